/*
 * Replaces the car report's master statement with one over a car view that adds net and due
 * amounts, and filters it by a whole where clause instead of the id list.
 */
#include "output/frfassignments.h"

#include "platform/net/dataset.h"

TfrmFRAssignments *frmFRAssignments = nullptr;

TfrmFRAssignments::TfrmFRAssignments(net::IDataTransport *transport, QObject *parent)
    : TfrmFRAssignmentBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRAssignments"));
    // This statement has no :assignment_ids, so the base's SetAssignmentIds leaves it alone, while
    // the detail datasets still follow the master's rows.
    adsMaster->setSql(QStringList{
        QStringLiteral("select a.*, "),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 5 and "
                       " assignment_id = a.id) as advance_charges_total,"),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 6 and "
                       " assignment_id = a.id) as pool_charges_total,"),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 7 and "
                       " assignment_id = a.id) as network_charges_total,"),
        QStringLiteral("nw_get_net_amount(a.id) as total_net,"),
        QStringLiteral("nw_get_due_amount(a.id) as total_due"),
        QStringLiteral("from VW_NW_ASSIGNMENT_POOL_VENDOR  a "),
        QStringLiteral(":whereclause"),
        QStringLiteral("order by a.ctrl_num"),
    });
    // The default clause holds for every row, so until a caller narrows it the list covers the
    // whole view.
    SetWhereClause(QStringLiteral("where (1=1)"));
}

void TfrmFRAssignments::SetWhereClause(const QString &where)
{
    RefuseWhileRunning();
    m_whereClause = where;
    // The clause is pasted as text with its "where" included, so that word must be part of it.
    adsMaster->setMacro(QStringLiteral("whereclause"), where);
}

TfrmFRAssignments *TfrmFRAssignments::CreateAutoForm(QObject *owner)
{
    auto *form = new TfrmFRAssignments(nullptr, owner);
    frmFRAssignments = form;
    QObject::connect(form, &QObject::destroyed, [form] {
        if (frmFRAssignments == form)
            frmFRAssignments = nullptr;
    });
    return form;
}
