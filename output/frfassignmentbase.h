#pragma once

// The report host of car reports: the cars of an id list with their adjuster, filing office,
// vendor, pool, network, damage and charges.

#include "output/frfbase.h"

#include <QList>

// The most ids one "in" list of a statement carries; longer lists are split.
constexpr int kMaxIdsPerInList = 1000;

// An SQL condition that holds for the rows whose column is one of the ids: "column in (...)"
// with at most kMaxIdsPerInList ids per list, lists joined with "or", in parentheses. Ids are
// written by the program as integers (duplicates dropped); an empty list gives a condition
// that holds for no row. column must be the program's own column name.
QString SqlIdCondition(const QString &column, const QList<qint64> &ids);

class TfrmFRAssignmentBase : public TfrmFRBase
{
    Q_OBJECT
public:
    explicit TfrmFRAssignmentBase(net::IDataTransport *transport = nullptr,
                                  QObject *parent = nullptr);

    // The instance of the run, created at program start as frmFRAssignmentBase and reused by every
    // call; owned by owner. The global is cleared when it is destroyed.
    static TfrmFRAssignmentBase *CreateAutoForm(QObject *owner);

    // The cars of the report. Resets the charge filter (SetWhereCharges must follow).
    void SetAssignmentIds(const QList<qint64> &ids);
    void SetAssignmentIds(qint64 id) { SetAssignmentIds(QList<qint64>{id}); }
    QList<qint64> AssignmentIds() const { return m_assignmentIds; }

    // The charges listed: an SQL condition on "qvtype" (e.g. "qvtype.id = 5") built by the
    // program from known pieces, never from what a user typed.
    void SetWhereCharges(const QString &where);
    QString WhereCharges() const { return m_whereCharges; }

    net::Dataset *adsOrgBox = nullptr;
    net::Dataset *adsFilingOrgbox = nullptr;
    net::Dataset *adsVendor = nullptr;
    net::Dataset *adsPool = nullptr;
    net::Dataset *adsNetwork = nullptr;
    net::Dataset *adsDamage = nullptr;
    net::Dataset *adsCharges = nullptr;

protected:
    void PrepareReportData() override;
    void CloseReportData() override;

    // The statement of adsMaster: each car with its charge and advance check totals, for the
    // cars of the id list.
    static QString AssignmentSql();

private:
    QList<qint64> m_assignmentIds;
    QString m_whereCharges;
};

// Created at program start and reused by every call (null until then).
extern TfrmFRAssignmentBase *frmFRAssignmentBase;
