/*
 * Check and invoice batch printing started from the main window's actions. InstallBatchActions
 * connects each action to a handler that turns the action's tag into batch types. The handler then
 * holds a TBatchRun guard that disables every batch action, makes sure a report printer is chosen,
 * and reopens and prints each type's dataset in turn. The check handler also asks for a starting
 * number, weighs it against the highest number already used, and checks the row count against a
 * separate count. It carries the numbering across types in main.NextCheckNumber and names the QIF
 * files written, whether the run ends or stops.
 */
#include "output/batchactions.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/security.h"
#include "frame/ucl/widgets.h"
#include "output/batchprint.h"
#include "output/frfbase.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "platform/net/dataset.h"

#include <QAction>

#include <limits>

namespace {

// Captions of every message box the check and invoice batches show.
const QString kChecksCaption = QStringLiteral("Generate Checks");
const QString kInvoicesCaption = QStringLiteral("Generate Invoices");

// Every query below goes through this, so a missing data module ends the batch with EBatchError.
TdmMain &dataModule()
{
    TdmMain *dm = dmMain();
    if (!dm)
        throw EBatchError(QStringLiteral("The program is not connected to the server."));
    return *dm;
}

// The dataset is closed before its parameters change, so open() runs with the new type and the
// user's network. The wait cursor lasts until the first row is current.
void reopen(net::Dataset &batch, const QString &param, int type)
{
    const ucl::WaitCursor wait;
    batch.close();
    batch.setParam(param, type, net::FieldType::Integer);
    batch.setParam(QStringLiteral("network_id"), qvUser().NetworkID, net::FieldType::Integer);
    batch.open();
    batch.first();
}

net::Params networkParams()
{
    net::Params params;
    params.setValue(QStringLiteral("network_id"), qvUser().NetworkID, net::FieldType::Integer);
    return params;
}

// The highest number an outgoing check of the user's network carries, given by a batch or
// written by hand.
qint64 highestCheckNumber()
{
    // Only numbers made wholly of digits count. translate turns every digit into 0, so "1024"
    // gives "0000" and equals rpad('0', 4, '0'), while "12A" gives "00A" and is left out, keeping
    // to_number away from letters.
    return dataModule().QueryInteger(
        QStringLiteral("select max(to_number(c.num)) from nw_check c, nw_assignment a where "
                       "a.id = c.assignment_id and c.network_id = :network_id and c.incoming = 0 "
                       "and translate(c.num, '0123456789', '0000000000') = rpad('0', "
                       "length(c.num), '0')"),
        networkParams());
}

// The checks the batch of the type must print, counted without the joins of the batch.
qint64 checksToPrint(int checkType)
{
    net::Params params = networkParams();
    params.setValue(QStringLiteral("check_type"), checkType, net::FieldType::Integer);
    // Checks still to print have no reference and a number that is empty or '0'. The count is set
    // against the batch's row count before printing.
    return dataModule().QueryInteger(
        QStringLiteral("select count(*) from nw_check c, nw_assignment a where a.id = "
                       "c.assignment_id and c.network_id = :network_id and c.reference is null "
                       "and c.check_type = :check_type and c.incoming = 0 and nvl(c.num, '0') = "
                       "'0'"),
        params);
}

QList<QAction *> batchActions(TfrmMain &main)
{
    // This list's order ties m_enabled to its actions. The guard saves and restores states by
    // position and skips null actions both times, so the positions stay aligned.
    return {main.actOutgoingChecksAdvance,  main.actOutgoingChecksLOS,
            main.actOutgoingChecksProceeds, main.actOutgoingChecksAll,
            main.actOutgoingInvoiceAdvance, main.actOutgoingInvoiceCredit,
            main.actOutgoingInvoiceLOS,     main.actOutgoingInvoiceCancellation,
            main.actOutgoingInvoiceAll};
}

// One batch at a time: while one runs its printer choice, questions and printing, every
// batch action is disabled, and a second start that reaches a handler all the same (from
// an event loop the first one waits in) does nothing.
class TBatchRun
{
public:
    explicit TBatchRun(TfrmMain &main) : m_main(main)
    {
        // A second run leaves m_started false, so its destructor restores nothing and the first
        // run's saved states stand.
        if (s_running)
            return;
        s_running = true;
        m_started = true;
        for (QAction *action : batchActions(m_main)) {
            if (action) {
                m_enabled.append(action->isEnabled());
                action->setEnabled(false);
            }
        }
    }
    ~TBatchRun()
    {
        if (!m_started)
            return;
        qsizetype i = 0;
        for (QAction *action : batchActions(m_main)) {
            if (action)
                setEnabledSecured(action, m_enabled.value(i++, true));
        }
        // The progress of the last row is over.
        batchUi().hint(QString());
        s_running = false;
    }
    TBatchRun(const TBatchRun &) = delete;
    TBatchRun &operator=(const TBatchRun &) = delete;

    bool started() const { return m_started; }

private:
    // Shared by every run, so it guards check and invoice batches alike.
    static inline bool s_running = false;
    TfrmMain &m_main;
    bool m_started = false;
    QList<bool> m_enabled;
};

// The printer of the batch's reports, chosen before anything prints: a usage without a
// printer opens Printer Setup, and a choice cancelled there (or a usage switched off)
// stops the batch before it starts. The selection itself says why a printer is missing;
// a usage switched off is said here.
bool batchPrinterReady(TBatchUi &ui, const QString &caption, const QString &rows)
{
    // A selection that throws is reported with its message and stops the batch. A false result
    // without an exception falls through to the check below.
    try {
        if (SelectPrinterForUsage(kDefaultReportUsage))
            return true;
    } catch (const std::exception &e) {
        ui.error(caption, QString::fromUtf8(e.what()));
        return false;
    }
    // Only a switched-off usage is explained here; for any other false result the selection has
    // already told the user.
    if (!TPrinterLocation(qvUser().PrinterKey).read(kDefaultReportUsage).Enabled)
        ui.information(caption, QStringLiteral("No %1 were printed: printing to the printer "
                                               "usage \"%2\" is switched off in Printer Setup.")
                                    .arg(rows, kDefaultReportUsage));
    return false;
}

QString qifFilesText(const QStringList &files)
{
    // One file gives "QIF file: " and its path; several give a heading and one path per line.
    if (files.isEmpty())
        return QStringLiteral("No QIF file was written.");
    return (files.size() == 1 ? QStringLiteral("QIF file: ") : QStringLiteral("QIF files:\n")) +
           files.join(QLatin1Char('\n'));
}

} // namespace

namespace batch {

QList<int> CheckTypesOfTag(int tag)
{
    // Tags 1 to 3 print one check type, and tag 4 prints all three in the order 2, 3, 1. Any other
    // tag gives nothing, and the handler then does nothing.
    switch (tag) {
    case 1:
    case 2:
    case 3:
        return {tag};
    case 4:
        return {2, 3, 1};
    default:
        return {};
    }
}

QList<int> InvoiceTypesOfTag(int tag)
{
    // Tags 1 to 4 print their own invoice type and tag 5 prints all four in order; any other tag
    // gives an empty list.
    if (tag >= 1 && tag <= 4)
        return {tag};
    if (tag == 5)
        return {1, 2, 3, 4};
    return {};
}

std::optional<int> ParseCheckNumber(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    // The number must be positive and fit in int: " 1200 " gives 1200, while "0", "-5", "12a" and
    // "3000000000" give nullopt.
    if (!ok || number <= 0 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

void OpenCheckBatch(TfrmMain &main, int checkType)
{
    reopen(*main.adsCheckBatch, QStringLiteral("check_type"), checkType);
}

void OpenInvoiceBatch(TfrmMain &main, int invoiceType)
{
    reopen(*main.adsInvoiceBatch, QStringLiteral("invoice_type"), invoiceType);
}

} // namespace batch

bool itmChecksAdvanceChargesClick(TfrmMain &main, int tag)
{
    const QList<int> types = batch::CheckTypesOfTag(tag);
    // An unknown tag returns before the guard, so no action is disabled.
    if (types.isEmpty())
        return false;
    // The guard lives until the handler returns, so the actions stay disabled through every
    // question and print.
    const TBatchRun run(main);
    if (!run.started())
        return false;
    TBatchUi &ui = batchUi();
    // The files of earlier batches that were marked without their file come first.
    QStringList files = WriteMissingQifFiles();
    // An action that stops names the files written before, since no closing message follows.
    const auto stopped = [&ui, &files] {
        // Files collected so far, from earlier batches and from types printed before the stop, are
        // named once. The lambda always returns false for the handler.
        if (!files.isEmpty())
            ui.information(kChecksCaption, qifFilesText(files));
        return false;
    };
    if (!batchPrinterReady(ui, kChecksCaption, QStringLiteral("checks")))
        return stopped();
    QString answer;
    if (!ui.askText(kChecksCaption, QStringLiteral("Please enter starting check number"), answer))
        return stopped();
    const std::optional<int> number = batch::ParseCheckNumber(answer);
    if (!number) {
        ui.error(kChecksCaption, QStringLiteral("You did not enter valid check #"));
        return stopped();
    }
    // A number at or below the highest asks first: with 1500 printed, 1200 asks and 1501 does not.
    const qint64 highest = highestCheckNumber();
    if (*number <= highest &&
        !ui.confirm(kChecksCaption,
                    QStringLiteral("Check # %1 is not above the highest check # already printed "
                                   "(%2). Do you want to print the checks from %1 on?")
                        .arg(*number)
                        .arg(highest)))
        return stopped();
    // NextCheckNumber carries the numbering from one check type to the next.
    main.NextCheckNumber = *number;

    for (const int type : types) {
        net::Dataset &rows = *main.adsCheckBatch;
        batch::OpenCheckBatch(main, type);
        const qint64 expected = checksToPrint(type);
        // A mismatch stops before this type prints anything, while types printed earlier in the
        // same run stay printed.
        if (expected != rows.recordCount()) {
            ui.error(kChecksCaption,
                     QStringLiteral("The batch lists %1 of the %2 checks of type %3 to print. No "
                                    "check of that type was printed.")
                         .arg(rows.recordCount())
                         .arg(expected)
                         .arg(type));
            return stopped();
        }
        // next is handed to PrintCheckBatch and its value afterwards is stored back, so the
        // following type continues where this one ended.
        int next = main.NextCheckNumber;
        const TBatchResult result = PrintCheckBatch(rows, type, next);
        main.NextCheckNumber = next;
        // A QIF file is kept even from a failed or stopped print, so the stop message still names
        // it.
        if (!result.qifFile.isEmpty())
            files << result.qifFile;
        if (result.failed || result.stopped)
            return stopped();
    }
    ui.information(kChecksCaption,
                   QStringLiteral("Finished generating checks\n\n") + qifFilesText(files));
    return true;
}

bool itmInvoicesAdvanceChargesClick(TfrmMain &main, int tag)
{
    const QList<int> types = batch::InvoiceTypesOfTag(tag);
    if (types.isEmpty())
        return false;
    const TBatchRun run(main);
    if (!run.started())
        return false;
    TBatchUi &ui = batchUi();
    // Invoice batches collect no QIF files, so a stop returns without a message of its own.
    if (!batchPrinterReady(ui, kInvoicesCaption, QStringLiteral("invoices")))
        return false;
    for (const int type : types) {
        batch::OpenInvoiceBatch(main, type);
        // The first failing type ends the run, and the types after it are not opened.
        if (PrintInvoiceBatch(*main.adsInvoiceBatch, type).failed)
            return false;
    }
    ui.information(kInvoicesCaption, QStringLiteral("Finished generating invoices"));
    return true;
}

void InstallBatchActions(TfrmMain &main)
{
    // Each action's data holds the tag that selects the batch types; the handlers' results are not
    // used here.
    for (QAction *action : {main.actOutgoingChecksAdvance, main.actOutgoingChecksLOS,
                            main.actOutgoingChecksProceeds, main.actOutgoingChecksAll})
        QObject::connect(action, &QAction::triggered, &main, [&main, action] {
            // main is the connection's context, so the connection ends with the window the lambda
            // refers to.
            itmChecksAdvanceChargesClick(main, action->data().toInt());
        });
    for (QAction *action :
         {main.actOutgoingInvoiceAdvance, main.actOutgoingInvoiceCredit, main.actOutgoingInvoiceLOS,
          main.actOutgoingInvoiceCancellation, main.actOutgoingInvoiceAll})
        QObject::connect(action, &QAction::triggered, &main, [&main, action] {
            itmInvoicesAdvanceChargesClick(main, action->data().toInt());
        });
}
