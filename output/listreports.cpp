/*
 * Runs the program's list reports on a shared host form. Each public Print function fills a
 * ListRun with its layout, statement, variables and memos and hands it to runList, which reloads
 * the host's adsMaster dataset and then runs the layout from the reports folder. Because all runs
 * share that one dataset, each replaces the data of the last, and code that reads adsMaster after
 * a run sees that run's rows. The still-unpaid report builds its statement from a comma list of
 * ids and may open its own preview window; the received-checks report with closing reads the
 * printed rows afterwards to close assignments.
 */
#include "output/listreports.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/ucl/widgets.h"
#include "output/frfassignmentbase.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcListReports, "fendrake.output.listreports", QtWarningMsg)

namespace {

// The statement of the still-unpaid invoices as the client's dialect writes it; the id list
// takes the place of "c.id in (%s)".
const QString kStillUnpaidSql = QStringLiteral(
    "    select c.*,    n.name as network_name,n.address as network_address,n.city as "
    "network_city,    n.state as network_state,n.zip as network_zip,n.phone as "
    "network_phone,n.fax as network_fax,    f.name as filing_name,f.company_name as "
    "filing_company_name,f.address1 as filing_address1,    f.address2 as "
    "filing_address2,f.city as filing_city,f.state as filing_state,f.zip as "
    "filing_zip,    f.phone as filing_phone,f.fax as filing_fax,    a.name as "
    "adjuster_name,    p.pool_name as pool_name,    d.loss_code,d.loss_code_full,    "
    "ch_type.typedesc as charge_desc,ch.charge_text as charge_text,ch.amount as "
    "charge_amount,    (select sum(amount) from nw_assignment_charge     where "
    "charge_type = 5 and  assignment_id = c.id) as advance_charges_total,    (select "
    "sum(amount) from nw_assignment_charge     where charge_type = 6 and  assignment_id "
    "= c.id) as pool_charges_total,    (select sum(amount) from nw_assignment_charge     "
    "where charge_type = 7 and  assignment_id = c.id) as network_charges_total,    "
    "(select sum(amount) from nw_assignment_charge     where assignment_id = c.id) as "
    "all_charges_total,    (select sum(amount) from nw_check     where assignment_id = "
    "c.id and incoming = 1) as advance_payment_incoming_total,    (select sum(amount) "
    "from nw_check     where assignment_id = c.id and incoming = 0) as "
    "advance_payment_outgoing_total    from nw_assignment c,nw_network n,nw_orgbox "
    "f,nw_orgbox a,nw_pool p,    vw_nw_loss_codes d,nw_assignment_charge "
    "ch,qv_string_type ch_type    where n.id(+)=c.network_id    and "
    "f.id(+)=c.filing_id    and a.id(+)=c.adjuster_id    and p.id(+)=c.pool_id    and "
    "d.id(+)=c.id    and ch.assignment_id(+)=c.id    and ch_type.id=ch.charge_type    "
    "and c.id in (%s)    order by c.id,ch.charge_type,ch.charge_text");
// The replace is literal, so this text must match the placeholder in kStillUnpaidSql character for
// character; otherwise the statement keeps "%s".
const QString kStillUnpaidIds = QStringLiteral("c.id in (%s)");

// %1 takes the network id and %2 the id condition; closed_date gets the server's current day with
// the time cut off.
const QString kCloseAssignmentsSql = QStringLiteral(
    "update nw_assignment set action_pending=0, closed_date=trunc(sysdate) Where network_id = %1 "
    "and %2");

// The memo through which each list layout's header shows the title.
const QString kHeaderCenter = QStringLiteral("HeaderCenter");

// The common steps: the statement into adsMaster, read under the wait cursor, then the layout
// run with the title in the header memo.
struct ListRun
{
    QString sql;
    // A file name relative to the reports folder, joined to it by plain concatenation.
    QString layout;
    TReportValues variables;
    TReportValues memos;
    report::PreviewWidget *preview = nullptr;
    QString exportFile;
    bool directPrint = false;
    // Bound by name on adsMaster after the statement is set and before the dataset opens.
    net::Params params;
};

TReportRun runList(const ListRun &run)
{
    // Host throws when the host form does not exist, before any query runs.
    TfrmFRList &host = listreport::Host();
    {
        // The wait cursor lasts only while fetching; it ends with this block, before the report
        // runs or previews.
        ucl::WaitCursor wait;
        // The transport is taken from dmMain's socket only when none is set; with no dmMain the
        // dataset keeps no transport.
        if (!host.adsMaster->transport() && dmMain())
            host.adsMaster->setTransport(dmMain()->GetSocket());
        // Closing first lets the new statement and parameters take effect on open.
        host.adsMaster->close();
        host.adsMaster->setSql(run.sql);
        for (const net::Param &p : run.params)
            host.adsMaster->setParam(p.name, p.value, p.type);
        host.adsMaster->open();
    }
    const QString file = TdmMain::GetReportsFolder() + run.layout;
    return host.ExecuteReport({file}, true, run.variables, run.memos, {}, run.preview,
                              run.exportFile, run.directPrint, kDefaultReportUsage);
}

TReportValues headerMemo(const QString &title)
{
    // One memo, HeaderCenter, holds the title.
    return {{kHeaderCenter, title}};
}

TReportRun printConsolidatedVendor(const QString &layout, const QString &sql, const QString &title,
                                   report::PreviewWidget *preview, const net::Params &params)
{
    // Consolidated vendor layouts get the current user's full name as USERNAME and run with direct
    // printing off.
    return runList({sql,
                    layout,
                    {{QStringLiteral("USERNAME"), qvUser().FullName}},
                    headerMemo(title),
                    preview,
                    {},
                    false,
                    params});
}

} // namespace

namespace listreport {

QString StillUnpaidSql(const QList<qint64> &ids)
{
    QString sql = kStillUnpaidSql;
    // The condition SqlIdCondition builds for the ids replaces the placeholder.
    return sql.replace(kStillUnpaidIds, SqlIdCondition(QStringLiteral("c.id"), ids));
}

QList<qint64> ParseIdList(const QString &ids)
{
    QList<qint64> result;
    // A blank list gets its own message; a list with an empty item, such as "12,,40", fails on
    // that item, since empty text does not parse.
    if (ids.trimmed().isEmpty())
        throw EListReportError(QStringLiteral("No cars were given for the report."));
    const QStringList items = ids.split(QLatin1Char(','));
    for (const QString &item : items) {
        bool ok = false;
        // " 12, 40 " gives 12 and 40; order and duplicates are kept.
        const qint64 id = item.trimmed().toLongLong(&ok);
        if (!ok)
            throw EListReportError(QStringLiteral("\"%1\" is not a car id.").arg(item.trimmed()));
        result << id;
    }
    return result;
}

QString CloseAssignmentsSql(const QList<qint64> &ids, qint64 networkId)
{
    return kCloseAssignmentsSql.arg(QString::number(networkId),
                                    SqlIdCondition(QStringLiteral("id"), ids));
}

QList<qint64> AssignmentsToClose(net::Dataset &rows)
{
    QList<qint64> ids;
    // Walks every row from the first and leaves the cursor at the end. An assignment is chosen
    // when its network charges reach its amount: 150 against 150 is chosen, 149.99 against 150 is
    // not; an assignment on several qualifying rows appears once per row.
    rows.first();
    while (!rows.eof()) {
        const double charges = rows.fieldByName(u"network_charges").asFloat();
        const double amount = rows.fieldByName(u"amount").asFloat();
        if (charges >= amount) {
            const net::Field &id = rows.fieldByName(u"ASSIGNMENT_ID");
            bool ok = false;
            // The id is read as text and trimmed, so " 42" still parses; any other text throws,
            // and then nothing is closed.
            const qint64 value = id.asString().trimmed().toLongLong(&ok);
            if (!ok)
                throw EListReportError(
                    QStringLiteral("\"%1\" is not a car id.").arg(id.asString()));
            ids << value;
        }
        rows.next();
    }
    return ids;
}

TfrmFRList &Host()
{
    // Until frmFRList is set, every report call throws here.
    if (!frmFRList)
        throw EListReportError(QStringLiteral("The list report host has not been created."));
    return *frmFRList;
}

} // namespace listreport

using namespace listreport;

TReportRun PrintCommissionReport(const QString &sql, const QString &title,
                                 report::PreviewWidget *preview, const net::Params &params)
{
    return runList({sql, kCommission, {}, headerMemo(title), preview, {}, false, params});
}

TReportRun PrintTitlesSentToState(const QString &sql, const TReportValues &variables,
                                  const QString &exportFile, const net::Params &params)
{
    // The one run that passes an export file and no memos.
    return runList({sql, kTitlesSentToState, variables, {}, nullptr, exportFile, false, params});
}

// Checks and invoice lists print directly with no preview widget; the others pass the caller's
// preview.
TReportRun PrintChecksOutgoingList(const QString &sql, const QString &title)
{
    return runList({sql, kChecksOutgoing, {}, headerMemo(title), nullptr, {}, true, {}});
}

TReportRun PrintChecksReceivedLosAndClose(const QString &sql, const QString &title,
                                          const TReportValues &variables)
{
    const TReportRun run =
        runList({sql, kChecksReceivedLos, variables, headerMemo(title), nullptr, {}, true, {}});
    // Closing happens whether or not the report ran; a run that did not print is only logged.
    if (!run.ran)
        qCInfo(lcListReports) << "the received checks were not printed; closing their cars";
    // The list also shows the received checks of cars the network originated and another
    // network handles: closing them is that network's work.
    const QList<qint64> ids = AssignmentsToClose(*Host().adsMaster);
    // With no assignment to close, no statement runs and no connection is needed.
    if (!ids.isEmpty()) {
        if (!dmMain())
            throw EListReportError(QStringLiteral("There is no connection to the server."));
        // The update is limited to the current user's network.
        dmMain()->ExecuteSql(CloseAssignmentsSql(ids, qvUser().NetworkID));
    }
    return run;
}

TReportRun PrintChecksReceivedLosList(const QString &sql, const QString &title,
                                      const TReportValues &variables)
{
    return runList({sql, kChecksReceivedLos, variables, headerMemo(title), nullptr, {}, true, {}});
}

TReportRun PrintChecksReceivedPoolList(const QString &sql, const QString &title,
                                       const TReportValues &variables)
{
    return runList({sql, kChecksReceivedPool, variables, headerMemo(title), nullptr, {}, true, {}});
}

TReportRun PrintInvoiceList(const QString &sql, const QString &title,
                            const TReportValues &variables)
{
    return runList({sql, kInvoiceList, variables, headerMemo(title), nullptr, {}, true, {}});
}

TReportRun PrintAveragesReport(const QString &sql, const QString &title,
                               const TReportValues &variables, report::PreviewWidget *preview,
                               const net::Params &params)
{
    return runList({sql, kAverages, variables, headerMemo(title), preview, {}, false, params});
}

TReportRun PrintTimesReport(const QString &sql, const QString &title,
                            const TReportValues &variables, report::PreviewWidget *preview,
                            const net::Params &params)
{
    return runList({sql, kTimes, variables, headerMemo(title), preview, {}, false, params});
}

TReportRun PrintStillUnpaidInvoices(const QString &ids, bool directPrint)
{
    // An id list that does not parse throws here, before any query runs.
    const QString sql = StillUnpaidSql(ParseIdList(ids));
    const TReportValues memo = headerMemo(QString());
    // Direct printing needs no preview window.
    if (directPrint)
        return runList({sql, kStillUnpaid, {}, memo, nullptr, {}, true, {}});

    // The preview window of the run, or one of this call's own before the program made it
    // or while it shows another report.
    std::unique_ptr<TfrmFRPreview> ownWindow;
    TfrmFRPreview *window = frmFRPreview;
    // The global preview window is used only while it exists and is hidden; otherwise ownWindow
    // holds a window made for this call and freed when it returns.
    if (!window || window->isVisible()) {
        ownWindow = std::make_unique<TfrmFRPreview>();
        window = ownWindow.get();
    }
    const TReportRun run =
        runList({sql, kStillUnpaid, {}, memo, window->frPreview1, {}, false, {}});
    // Without a printer for the usage nothing was prepared into the window: showing it would
    // show the report of an earlier run under this name.
    if (run.ran) {
        window->SetReportName(QStringLiteral("Still Unpaid Invoice"));
        window->ShowPreview(Host().PreparedReport(), nullptr);
    }
    return run;
}

TReportRun PrintConsolidatedVendorDunmarsh(const QString &sql, const QString &title,
                                           report::PreviewWidget *preview,
                                           const net::Params &params)
{
    return printConsolidatedVendor(kDunmarsh, sql, title, preview, params);
}

TReportRun PrintConsolidatedVendorHalvergate(const QString &sql, const QString &title,
                                             report::PreviewWidget *preview,
                                             const net::Params &params)
{
    return printConsolidatedVendor(kHalvergate, sql, title, preview, params);
}
