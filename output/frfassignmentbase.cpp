/*
 * Builds the shared data of the car reports. adsMaster reads the cars whose id condition
 * SetAssignmentIds pastes into its statement, and detail datasets read the adjuster and filing org
 * boxes, the vendor (through the adjuster's org box), the pool, the network and the damage codes
 * of the current car. The charges dataset has no master: it reads the charges of every listed car
 * through its own id condition and a filter set by SetWhereCharges. CreateAutoForm keeps the run's
 * shared instance in a global.
 */
#include "output/frfassignmentbase.h"

#include "platform/net/dataset.h"

#include <QSet>

TfrmFRAssignmentBase *frmFRAssignmentBase = nullptr;

QString SqlIdCondition(const QString &column, const QList<qint64> &ids)
{
    QStringList lists;
    QStringList current;
    QSet<qint64> seen;
    // Duplicates are dropped before counting, so with column "a.id" and ids 3, 3, 7 the result is
    // "(a.id in (3,7))", and 2500 distinct ids give lists of 1000, 1000 and 500 joined with " or
    // ".
    for (const qint64 id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        current << QString::number(id);
        if (current.size() == kMaxIdsPerInList) {
            lists << column + QStringLiteral(" in (") + current.join(QLatin1Char(',')) +
                         QLatin1Char(')');
            current.clear();
        }
    }
    // This is the last, partly filled list; it is skipped when the id count is an exact multiple
    // of kMaxIdsPerInList.
    if (!current.isEmpty())
        lists << column + QStringLiteral(" in (") + current.join(QLatin1Char(',')) +
                     QLatin1Char(')');
    // With no ids, a condition no row meets keeps the statement valid and returns nothing.
    if (lists.isEmpty())
        return QStringLiteral("(1=0)");
    return QLatin1Char('(') + lists.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString TfrmFRAssignmentBase::AssignmentSql()
{
    // The lines are joined with CRLF, and each total is a subquery per car; a sum over no rows
    // comes back null, not zero.
    return QStringList{
        QStringLiteral("select a.*, "),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 5 and "
                       " assignment_id = a.id) as advance_charges_total,"),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 6 and "
                       " assignment_id = a.id) as pool_charges_total,"),
        QStringLiteral("(select sum(amount) from nw_assignment_charge where charge_type = 7 and "
                       " assignment_id = a.id) as network_charges_total,"),
        QStringLiteral(
            "(select sum(amount) from nw_check where check_type = 2 and "
            " assignment_id = a.id and incoming = 1) as advance_payment_incoming_total,"),
        QStringLiteral("(select sum(amount) from nw_check where check_type = 2 and "
                       " assignment_id = a.id and incoming = 0) as advance_payment_outgoing_total"),
        QStringLiteral("from nw_assignment  a"),
        // The id condition is pasted in by SetAssignmentIds.
        QStringLiteral("where :assignment_ids"),
    }
        .join(QStringLiteral("\r\n"));
}

TfrmFRAssignmentBase::TfrmFRAssignmentBase(net::IDataTransport *transport, QObject *parent)
    : TfrmFRBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRAssignmentBase"));
    adsMaster->setSql(AssignmentSql());

    adsOrgBox = AddDataset(QStringLiteral("adsOrgBox"));
    adsOrgBox->setSql(QStringLiteral("select * from nw_orgbox where  id = :adjuster_id"));
    // adsVendor below hangs on this dataset, not on adsMaster, so the vendor read is the one of
    // the adjuster's org box.
    adsOrgBox->setMaster(adsMaster, QStringLiteral("ADJUSTER_ID"), QStringLiteral("adjuster_id"));

    adsVendor = AddDataset(QStringLiteral("adsVendor"));
    adsVendor->setSql(QStringLiteral("select * from nw_vendor where id = :vendor_id"));
    adsVendor->setMaster(adsOrgBox, QStringLiteral("VENDOR_ID"), QStringLiteral("vendor_id"));

    adsPool = AddDataset(QStringLiteral("adsPool"));
    adsPool->setSql(QStringLiteral("select * from nw_pool where id = :pool_id"));
    adsPool->setMaster(adsMaster, QStringLiteral("POOL_ID"), QStringLiteral("pool_id"));

    adsNetwork = AddDataset(QStringLiteral("adsNetwork"));
    adsNetwork->setSql(QStringLiteral("select * from nw_network where id = :network_id"));
    adsNetwork->setMaster(adsMaster, QStringLiteral("NETWORK_ID"), QStringLiteral("network_id"));

    adsDamage = AddDataset(QStringLiteral("adsDamage"));
    adsDamage->setSql(QStringLiteral("select * from vw_nw_loss_codes where id  = :assignment_id"));
    adsDamage->setMaster(adsMaster, QStringLiteral("ID"), QStringLiteral("assignment_id"));

    adsFilingOrgbox = AddDataset(QStringLiteral("adsFilingOrgbox"));
    adsFilingOrgbox->setSql(QStringLiteral("select * from nw_orgbox where  id = :filing_id"));
    adsFilingOrgbox->setMaster(adsMaster, QStringLiteral("FILING_ID"), QStringLiteral("filing_id"));

    // This dataset is also registered for the layouts as frDBCharges; :charge_ids reads the
    // charges of all report cars at once, and :where_charges narrows them.
    adsCharges = AddDataset(QStringLiteral("adsCharges"), QStringLiteral("frDBCharges"));
    adsCharges->setSql(QStringList{
        QStringLiteral("select typedesc, charge_text, amount"),
        QStringLiteral("from nw_assignment_charge charge,  qv_string_type qvtype"),
        QStringLiteral("where qvtype.id = charge.charge_type and "),
        QStringLiteral(":charge_ids and (:where_charges)"),
        QStringLiteral("order by charge_type"),
    });

    // Starting with no ids fills the macros with "(1=0)" and "1=1", so the statements are complete
    // before any ids are given.
    SetAssignmentIds(QList<qint64>{});
}

void TfrmFRAssignmentBase::SetAssignmentIds(const QList<qint64> &ids)
{
    RefuseWhileRunning();
    m_assignmentIds = ids;
    // The hasParam checks let a subclass drop a placeholder: TfrmFRAssignments gives adsMaster a
    // statement with only :whereclause, so its master is left alone here.
    if (adsMaster->hasParam(u"assignment_ids"))
        adsMaster->setMacro(QStringLiteral("assignment_ids"),
                            SqlIdCondition(QStringLiteral("a.id"), ids));
    if (adsCharges->hasParam(u"charge_ids"))
        adsCharges->setMacro(QStringLiteral("charge_ids"),
                             SqlIdCondition(QStringLiteral("assignment_id"), ids));
    // New ids drop any earlier charge filter.
    if (adsCharges->hasParam(u"where_charges")) {
        m_whereCharges = QStringLiteral("1=1");
        adsCharges->setMacro(QStringLiteral("where_charges"), m_whereCharges);
    }
}

void TfrmFRAssignmentBase::SetWhereCharges(const QString &where)
{
    RefuseWhileRunning();
    // A blank filter becomes "1=1" so that "(:where_charges)" never turns into empty parentheses.
    m_whereCharges = where.trimmed().isEmpty() ? QStringLiteral("1=1") : where;
    adsCharges->setMacro(QStringLiteral("where_charges"), m_whereCharges);
}

void TfrmFRAssignmentBase::PrepareReportData()
{
    TfrmFRBase::PrepareReportData();
    // The master is opened first and each detail after the dataset its parameter comes from, so
    // adsVendor follows adsOrgBox.
    for (net::Dataset *dataset :
         {adsMaster, adsOrgBox, adsFilingOrgbox, adsVendor, adsPool, adsNetwork, adsDamage})
        ReopenDataset(dataset);
    ReopenDataset(adsCharges);
}

void TfrmFRAssignmentBase::CloseReportData()
{
    TfrmFRBase::CloseReportData();
    // Datasets close in the reverse of the opening order, details before their masters.
    for (net::Dataset *dataset : {adsCharges, adsDamage, adsNetwork, adsPool, adsVendor,
                                  adsFilingOrgbox, adsOrgBox, adsMaster})
        dataset->close();
}

TfrmFRAssignmentBase *TfrmFRAssignmentBase::CreateAutoForm(QObject *owner)
{
    auto *form = new TfrmFRAssignmentBase(nullptr, owner);
    frmFRAssignmentBase = form;
    // This check keeps a destroyed older instance from clearing the global after a newer one has
    // replaced it.
    QObject::connect(form, &QObject::destroyed, [form] {
        if (frmFRAssignmentBase == form)
            frmFRAssignmentBase = nullptr;
    });
    return form;
}
