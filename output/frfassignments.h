#pragma once

// The report host of car lists: the cars of a condition with their charge totals and net and
// due amounts, in control number order.

#include "output/frfassignmentbase.h"

class TfrmFRAssignments : public TfrmFRAssignmentBase
{
    Q_OBJECT
public:
    explicit TfrmFRAssignments(net::IDataTransport *transport = nullptr, QObject *parent = nullptr);

    // The instance of the run, created at program start as frmFRAssignments and reused by every
    // call; owned by owner. The global is cleared when it is destroyed.
    static TfrmFRAssignments *CreateAutoForm(QObject *owner);

    // The cars listed: a full clause beginning with "where", built by the program from known
    // pieces (ids, dates and codes it formats itself), never from what a user typed.
    void SetWhereClause(const QString &where);
    QString WhereClause() const { return m_whereClause; }

private:
    QString m_whereClause;
};

extern TfrmFRAssignments *frmFRAssignments;
