/*
 * Prints batches of outgoing invoices and checks from a dataset that stands on its first waiting
 * row. The rows are claimed on the server first; for checks the run of check numbers is then kept
 * before anything prints. One report is printed per owned row, and printing stops at the first
 * failure. Once the user agrees, the printed rows are marked, a QIF file is written for the marked
 * checks, and a list report is printed. All dialogs go through a TBatchUi: message boxes by
 * default, or whatever setBatchUi installs. WriteMissingQifFiles takes over earlier marked check
 * batches that have no file and writes it.
 */
#include "output/batchprint.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/frmmain.h"
#include "frame/frmmainbase.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/moneytext.h"
#include "frame/ucl/widgets.h"
#include "output/batchclaim.h"
#include "output/frfassignmentbase.h"
#include "output/frfassignmentinvoice.h"
#include "output/listreports.h"
#include "output/qiffile.h"
#include "platform/files/wholefile.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QStatusTipEvent>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcBatch, "fendrake.output.batch", QtWarningMsg)

namespace {

// The default TBatchUi: each dialog opens over the front window.
class TBoxBatchUi : public TBatchUi
{
public:
    // Sends the text as a status tip to every main window and repaints its first status panel, so
    // the progress text shows while the batch loop runs.
    void hint(const QString &text) override
    {
        qCInfo(lcBatch) << text;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *main = qobject_cast<TfrmMainBase *>(w)) {
                QStatusTipEvent tip(text);
                QCoreApplication::sendEvent(main, &tip);
                main->stbPanels[0]->repaint();
            }
        }
    }
    bool confirm(const QString &caption, const QString &question) override
    {
        return formMessages().confirm(ucl::FrontWindow(), caption, question);
    }
    void information(const QString &caption, const QString &text) override
    {
        QMessageBox::information(ucl::FrontWindow(), caption, text);
    }
    void warning(const QString &caption, const QString &text) override
    {
        formMessages().warning(ucl::FrontWindow(), caption, text);
    }
    void error(const QString &caption, const QString &text) override
    {
        formMessages().error(ucl::FrontWindow(), caption, text);
    }
    // value is both the prefilled text and the answer; a cancelled box leaves it unchanged and
    // returns false.
    bool askText(const QString &caption, const QString &prompt, QString &value) override
    {
        QInputDialog box(ucl::FrontWindow());
        box.setObjectName(QStringLiteral("InputBox"));
        box.setWindowTitle(caption);
        box.setLabelText(prompt);
        box.setTextValue(value);
        if (box.exec() != QDialog::Accepted)
            return false;
        value = box.textValue();
        return true;
    }
    // True only when Retry is chosen; Retry is the default button, so Enter retries.
    bool retry(const QString &caption, const QString &text) override
    {
        return QMessageBox::warning(ucl::FrontWindow(), caption, text,
                                    QMessageBox::Retry | QMessageBox::Cancel,
                                    QMessageBox::Retry) == QMessageBox::Retry;
    }
};

// Null selects the built-in dialog boxes; setBatchUi changes it.
TBatchUi *g_ui = nullptr;

// A function-local static; while it is empty, QifFolder falls back to the QIF folder under the
// user's documents.
QString &qifFolderOverride()
{
    static QString folder;
    return folder;
}

// What a batch prints for one type.
struct TypeSettings
{
    // The key settingsOf looks up; the values are the action's batch types.
    int type;
    QString report;  // empty: no report per row
    QString charges; // the charge filter of the report; empty: all charges
    QString title;
};

// Type 1 has no per-row report, so a credit invoice batch prints only its list. The charges text
// is passed to SetWhereCharges only when it is not empty.
const TypeSettings kInvoiceSettings[] = {
    {1, {}, {}, QStringLiteral("List of Credit Invoices")},
    {2, QStringLiteral("invoiceADV.frf"), QStringLiteral("qvtype.id = 5"),
     QStringLiteral("List of Invoice For Advance Charges")},
    {3, QStringLiteral("invoiceLOS.frf"), {}, QStringLiteral("List of Invoice For Loss On Sale")},
    {4, QStringLiteral("invoiceCancel.frf"), {}, QStringLiteral("List of Cancellation Invoices")},
};

// Paid checks print these reports. A check with a zero or empty amount prints kVehicleStatusReport
// instead and gets no QIF record.
const TypeSettings kCheckSettings[] = {
    {1,
     QStringLiteral("summaryofproceeds.frf"),
     {},
     QStringLiteral("List of Checks: Sales Proceeds to Ins Company")},
    {2, QStringLiteral("summaryadvpayment.frf"), QStringLiteral("qvtype.id = 5"),
     QStringLiteral("List of Checks: Payments to Pool for Advanced Charges")},
    {3, QStringLiteral("summarylospayment.frf"), QStringLiteral("qvtype.id <> 7"),
     QStringLiteral("List of Checks: Payments To Pool for L-O-S")},
};

const QString kVehicleStatusReport = QStringLiteral("summaryofvehiclestatus.frf");

// A linear search over the table; an unknown type throws, so check type 4 gives "There is no check
// batch of type 4."
template <size_t N>
const TypeSettings &settingsOf(const TypeSettings (&table)[N], int type, const char *kind)
{
    for (const TypeSettings &s : table) {
        if (s.type == type)
            return s;
    }
    throw EBatchError(
        QStringLiteral("There is no %1 batch of type %2.").arg(QLatin1String(kind)).arg(type));
}

// Year, month, day, then hour, minute, second; used only to stamp the debug log around a check
// batch.
QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

TdmMain &dataModule()
{
    TdmMain *dm = dmMain();
    if (!dm)
        throw EBatchError(QStringLiteral("The program is not connected to the server."));
    return *dm;
}

// Prints one report of a batch directly on "DefaultReport"; a printer that cannot be used
// fails the row like any other error.
QList<int> printRow(TfrmFRBase &host, const QString &report, const TReportValues &variables)
{
    // Prints straight to the printer set for "DefaultReport", passing the row's report variables.
    const TReportRun run =
        host.ExecuteReport({TdmMain::GetReportsFolder() + report}, true, variables, {}, {}, nullptr,
                           QString(), true, kDefaultReportUsage);
    // Turns a report that did not run into an exception, so the batch loop stops on that row as on
    // any other error.
    if (!run.ran)
        throw EBatchError(QStringLiteral("The report %1 was not printed: the printer of \"%2\" "
                                         "could not be used.")
                              .arg(report, kDefaultReportUsage));
    return run.printJobs;
}

// Builds the stop message. For kind "check", row 3 and total 10, it starts "The check 3 of 10
// could not be printed".
QString failureText(const QString &kind, int row, int total, const QString &reason)
{
    return QStringLiteral("The %1 %2 of %3 could not be printed; the batch stopped there and "
                          "that %1 is not marked printed.\n\n%4")
        .arg(kind)
        .arg(row)
        .arg(total)
        .arg(reason);
}

// The amount and most fields stay as text, and null dates become invalid. The payee is the filing
// name for type 1 and the pool name for the other types. The check number is the one this batch
// printed, not a column of the row.
qif::CheckRecord checkRecord(const net::Dataset &rows, int checkType, qint64 number)
{
    const auto text = [&rows](const char16_t *name) {
        return rows.fieldByName(QStringView(name)).asString();
    };
    const auto date = [&rows](const char16_t *name) {
        const net::Field &f = rows.fieldByName(QStringView(name));
        return f.isNull() ? QDateTime() : f.asDateTime();
    };
    qif::CheckRecord r;
    r.checkType = checkType;
    r.date = date(u"DATE_TIME");
    r.amount = text(u"AMOUNT");
    r.number = number;
    r.ctrlNum = rows.fieldByName(u"CTRL_NUM").asInteger();
    r.payee = text(checkType == 1 ? u"FILING_NAME" : u"POOL_NAME");
    r.claimNum = text(u"CLAIM_NUM");
    r.vehicle = text(u"VEHICLE");
    r.adjusterName = text(u"ADJUSTER_NAME");
    r.insured = text(u"INSURED");
    r.claimant = text(u"CLAIMANT");
    r.poolStockNum = text(u"POOL_STOCK_NUM");
    r.lossDate = date(u"LOSS_DATE");
    r.pickupDate = date(u"PICKUP_DATE");
    r.advanceCharges = text(u"ADVANCE_CHARGES");
    r.poolFees = text(u"POOL_FEES");
    return r;
}

// Writes the QIF file of marked checks; a file that cannot be written is offered again
// until it is written or the user gives up. Returns the file's name, empty when none.
QString writeQifFile(TBatchUi &ui, const QString &caption, const QByteArray &bytes,
                     const QString &name, bool closesCars)
{
    // Loops until the file is written or the user cancels. The folder is rebuilt on each try, so a
    // folder removed between tries is created again.
    const QString folder = QFileInfo(name).absolutePath();
    for (;;) {
        QString reason;
        if (!QDir().mkpath(folder)) {
            reason = QStringLiteral("the folder %1 cannot be created").arg(folder);
        } else {
            // The warning only pauses: once it is closed, the existing file is overwritten.
            if (QFileInfo::exists(name))
                ui.warning(caption, QStringLiteral("File ") + name +
                                        QStringLiteral(" already exists. It will be overwritten. "
                                                       "Please rename or move it before clicking "
                                                       "OK."));
            if (files::WriteWholeFile(name, bytes, &reason))
                return name;
        }
        qCWarning(lcBatch) << "QIF file" << name << "not written:" << reason;
        // The closing-cars sentence is added only for check types whose file closes the cars (1
        // and 3, as the callers pass).
        const QString cars = closesCars ? QStringLiteral("The cars of these checks stay open "
                                                         "until the file is written. ")
                                        : QString();
        // Cancel returns an empty name. The callers then record no file, so the batch stays marked
        // without a file, and WriteMissingQifFiles offers it again.
        if (!ui.retry(caption,
                      QStringLiteral("The checks are marked printed, but the QIF file %1 could "
                                     "not be written: %2.\n\n%3To write it again, make room on "
                                     "the disk or make the folder %4 writable, then choose "
                                     "Retry. Cancel leaves these checks without a QIF file "
                                     "for now: Outgoing Checks offers to write it when it "
                                     "starts next.")
                          .arg(name, reason, cars, folder)))
            return {};
    }
}

// A row of a batch dataset: its id and how the user knows it.
struct BatchRow
{
    qint64 id = 0;
    QString name;
};

// The rows from the current one to the end; the dataset is left on the current row.
QList<BatchRow> waitingRows(net::Dataset &rows,
                            const std::function<QString(const net::Dataset &)> &nameOf)
{
    // Returns nothing when the dataset is empty or already at its end. Otherwise it reads to the
    // end and restores the record number, so printing starts on the same row.
    QList<BatchRow> waiting;
    if (rows.isEmpty() || rows.eof())
        return waiting;
    const int start = rows.recNo();
    for (; !rows.eof(); rows.next())
        waiting.append({rows.fieldByName(u"ID").asInteger(), nameOf(rows)});
    rows.setRecNo(start);
    return waiting;
}

// Falls back to the bare id when the row is not among the waiting rows.
QString nameOf(const QList<BatchRow> &rows, qint64 id)
{
    for (const BatchRow &row : rows) {
        if (row.id == id)
            return row.name;
    }
    return QString::number(id);
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("MM/dd/yyyy hh:mm"));
}

// An empty user name from the server reads as "another user" in the messages.
QString userText(const QString &user)
{
    return user.isEmpty() ? QStringLiteral("another user") : user;
}

// The rows held by batches whose programs have done nothing for longer than the server's set
// time: for each such batch the user is asked whether to release it, and the rows of the
// batches released are claimed again. Returns what is still unclaimed.
QList<TBatchClaim::Unclaimed> releaseIdleHolders(TBatchClaim &claim,
                                                 const QList<TBatchClaim::Unclaimed> &unclaimed,
                                                 const QString &kinds, TBatchUi &ui,
                                                 const QString &caption)
{
    // Collects each holding batch whose program is idle once, in the order first met, so the user
    // is asked once per batch. Rows held by busy batches, or no longer waiting, are not offered.
    QList<qint64> batches;
    for (const TBatchClaim::Unclaimed &row : unclaimed) {
        if (row.idleSince.isValid() && !batches.contains(row.batch))
            batches << row.batch;
    }
    QList<qint64> freed;
    for (const qint64 batch : std::as_const(batches)) {
        QList<qint64> rows;
        const TBatchClaim::Unclaimed *holder = nullptr;
        // holder ends on the last row of that batch; it cannot stay null, because the batch id
        // came from these rows.
        for (const TBatchClaim::Unclaimed &row : unclaimed) {
            if (row.batch == batch) {
                rows << row.id;
                holder = &row;
            }
        }
        const QString user = userText(holder->user);
        if (!ui.confirm(caption,
                        QStringLiteral("The batch of %1, started %2, holds %3 of these %4, and its "
                                       "program has done nothing since %5. Do you want to release "
                                       "that batch, so that this batch prints them? The program "
                                       "of %1 then marks none of them printed.")
                            .arg(user, timeText(holder->since))
                            .arg(rows.size())
                            .arg(kinds, timeText(holder->idleSince))))
            continue;
        // When the server answers false, that batch's program woke up meanwhile, and its rows stay
        // unclaimed.
        if (claim.release(batch))
            freed << rows;
    }
    if (freed.isEmpty())
        return unclaimed;
    // Keeps the rows that were not freed and adds what claiming the freed rows again failed to
    // get. Example: row 5 is held by idle batch 9 and row 7 by busy batch 12. Releasing 9 frees
    // {5}, and the result is [row 7] plus whatever claim({5}) leaves out.
    QList<TBatchClaim::Unclaimed> still;
    for (const TBatchClaim::Unclaimed &row : unclaimed) {
        if (!freed.contains(row.id))
            still << row;
    }
    still << claim.claim(freed);
    return still;
}

// Claims the rows for the batch before anything prints. The rows another running batch
// holds (unless the user releases a batch whose program is idle), and those printed or
// numbered since the dataset was read, are left out and named in one message. Returns the
// ids the batch holds.
QSet<qint64> claimRows(TBatchClaim &claim, const QList<BatchRow> &waiting, const QString &kinds,
                       TBatchUi &ui, const QString &caption)
{
    // own starts with every waiting id, and each row still unclaimed after idle holders are
    // handled is removed.
    QList<qint64> ids;
    for (const BatchRow &row : waiting)
        ids << row.id;
    QSet<qint64> own(ids.cbegin(), ids.cend());
    QStringList held, gone;
    for (const TBatchClaim::Unclaimed &row :
         releaseIdleHolders(claim, claim.claim(ids), kinds, ui, caption)) {
        own.remove(row.id);
        // An invalid since means the row left the waiting state (printed or numbered). Otherwise
        // another running batch holds it.
        if (!row.since.isValid())
            gone << nameOf(waiting, row.id);
        else
            held << QStringLiteral("%1 (the batch of %2, started %3)")
                        .arg(nameOf(waiting, row.id), userText(row.user), timeText(row.since));
    }
    QStringList parts;
    if (!held.isEmpty())
        parts << QStringLiteral("Another batch is printing these %1, so this batch leaves them "
                                "out:\n")
                         .arg(kinds) +
                     held.join(QLatin1Char('\n'));
    if (!gone.isEmpty())
        parts << QStringLiteral("These %1 were printed or numbered meanwhile, so this batch "
                                "leaves them out:\n")
                         .arg(kinds) +
                     gone.join(QLatin1Char('\n'));
    // The held rows and the gone rows share a single warning, so the user sees one box however
    // many rows are left out.
    if (!parts.isEmpty())
        ui.warning(caption, parts.join(QStringLiteral("\n\n")));
    return own;
}

// Keeps for the count checks the batch holds the run of check numbers from first on. When
// numbers of it are given already (carried by checks, or kept by another running batch), the
// user is told what holds them and asked whether to print from the next free number on;
// first becomes the number kept. False when the user declines or no run is free.
bool keepCheckNumbers(TBatchClaim &claim, qsizetype count, int &first, TBatchUi &ui,
                      const QString &caption)
{
    // Loops because the server checks the new run again: the next free run can be taken by the
    // time it is asked for.
    for (;;) {
        const TBatchClaim::Numbers numbers = claim.keepNumbers(first);
        if (numbers.kept)
            return true;
        QStringList taken;
        for (const TBatchClaim::TakenNumbers &t : numbers.taken) {
            const QString which = t.first == t.last
                                      ? QStringLiteral("Check # %1").arg(t.first)
                                      : QStringLiteral("Check # %1 to %2").arg(t.first).arg(t.last);
            taken << (t.since.isValid() ? QStringLiteral("%1: the batch of %2, started %3")
                                              .arg(which, userText(t.user), timeText(t.since))
                                        : QStringLiteral("%1: the check of Control # %2")
                                              .arg(which)
                                              .arg(t.ctrlNum));
        }
        // Example: count 5 from 1001 asks for "check # 1001 to 1005". A count of 1 names a single
        // number.
        const QString need =
            count == 1
                ? QStringLiteral("The check of this batch needs check # %1, but that number is "
                                 "given already:\n")
                      .arg(first)
                : QStringLiteral("The %1 checks of this batch need check # %2 to %3, but some of "
                                 "these numbers are given already:\n")
                      .arg(count)
                      .arg(first)
                      .arg(first + count - 1);
        const QString text = need + taken.join(QLatin1Char('\n'));
        // first is an int, so a next free number above the int range is treated like none at all,
        // and nothing prints.
        if (numbers.nextFree <= 0 || numbers.nextFree > std::numeric_limits<int>::max()) {
            ui.error(caption, text + QStringLiteral("\n\nNo run of %1 free check numbers follows. "
                                                    "No check was printed.")
                                         .arg(count));
            return false;
        }
        if (!ui.confirm(caption,
                        text + QStringLiteral("\n\nThe next free check # for %1 is %2. "
                                              "Do you want to print %1 from check # %2 "
                                              "on?")
                                   .arg(count == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                                   .arg(numbers.nextFree)))
            return false;
        // first refers to the caller's nextCheckNumber, so the number the loop moves to also
        // becomes the batch's starting number.
        first = int(numbers.nextFree);
    }
}

// Moves from the current row to the first row the batch holds; false at the end.
bool toOwnRow(net::Dataset &rows, const QSet<qint64> &own)
{
    // Rows the batch does not hold (held elsewhere or gone) are skipped without printing, and the
    // row count in the loop does not count them.
    while (!rows.eof() && !own.contains(rows.fieldByName(u"ID").asInteger()))
        rows.next();
    return !rows.eof();
}

QString checkName(const net::Dataset &rows)
{
    return QStringLiteral("Control # %1, %2")
        .arg(rows.fieldByName(u"CTRL_NUM").asString(),
             money::fixed2(rows.fieldByName(u"AMOUNT").asString()));
}

QString invoiceName(const net::Dataset &rows)
{
    return QStringLiteral("Invoice # ") + rows.fieldByName(u"NUM").asString();
}

} // namespace

// The default boxes are a function-local static; an installed TBatchUi is used instead while g_ui
// is set.
TBatchUi &batchUi()
{
    static TBoxBatchUi boxes;
    return g_ui ? *g_ui : boxes;
}

// Stores the pointer without taking it over, so the object must outlive its use; null restores the
// dialog boxes.
void setBatchUi(TBatchUi *ui)
{
    g_ui = ui;
}

namespace batch {

QString InvoiceListTitle(int invoiceType)
{
    return settingsOf(kInvoiceSettings, invoiceType, "invoice").title;
}

QString CheckListTitle(int checkType)
{
    return settingsOf(kCheckSettings, checkType, "check").title;
}

// The lists join the car's filing entity and pool as outer joins: a car that lacks one is
// listed all the same.
QString InvoiceListSql(const QList<qint64> &invoiceIds)
{
    // The (+) markers make the filing entity and the pool outer joins, and SqlIdCondition limits
    // the list to the given invoice ids.
    return QStringLiteral("SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , "
                          "NVL(D.COMPANY_NAME, D.NAME) NAME, P.CODE AS POOL_CODE,  B.AMOUNT "
                          "FROM NW_INVOICE B, NW_ASSIGNMENT C, NW_ORGBOX D, NW_POOL P WHERE "
                          "(B.ASSIGNMENT_ID = C.ID) AND (C.FILING_ID = D.ID (+)) AND "
                          "C.POOL_ID = P.ID (+) AND ") +
           SqlIdCondition(QStringLiteral("B.ID"), invoiceIds);
}

// Type 1 names the filing entity, the company name when it has one, and the other types name the
// pool. Both are ordered by control number.
QString CheckListSql(int checkType, const QList<qint64> &checkIds)
{
    const QString ids = SqlIdCondition(QStringLiteral("B.ID"), checkIds);
    if (checkType == 1)
        return QStringLiteral("SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , "
                              "NVL(D.COMPANY_NAME, D.NAME) NAME, B.AMOUNT FROM NW_CHECK B, "
                              "NW_ASSIGNMENT C, NW_ORGBOX D WHERE (B.ASSIGNMENT_ID = C.ID) AND "
                              "(C.FILING_ID = D.ID (+)) AND ") +
               ids + QStringLiteral(" ORDER BY C.CTRL_NUM");
    return QStringLiteral("SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , "
                          "NVL(D.POOL_NAME, D.COMPANY_NAME) NAME, B.AMOUNT FROM NW_CHECK B, "
                          "NW_ASSIGNMENT C, NW_POOL D WHERE (B.ASSIGNMENT_ID = C.ID) AND "
                          "(C.POOL_ID = D.ID (+)) AND ") +
           ids + QStringLiteral(" ORDER BY C.CTRL_NUM");
}

// A user's files, never the program's folder: the bookkeeping program imports them from there.
QString QifFolder()
{
    // A folder set with SetQifFolder wins; an empty one restores the documents folder.
    if (!qifFolderOverride().isEmpty())
        return qifFolderOverride();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("QIF"));
}

void SetQifFolder(const QString &folder)
{
    qifFolderOverride() = folder;
}

} // namespace batch

// Starts no server batch when nothing waits. Otherwise it claims, prints, lists, and marks only
// after the user agrees. The claim is released when the function returns, whatever path it takes.
TBatchResult PrintInvoiceBatch(net::Dataset &rows, int invoiceType)
{
    const TypeSettings &settings = settingsOf(kInvoiceSettings, invoiceType, "invoice");
    if (!frmFRAssignmentInvoice)
        throw EBatchError(QStringLiteral("The invoice report is not available."));
    TBatchUi &ui = batchUi();
    TBatchResult result;
    const QString caption = QStringLiteral("Generating invoices");
    const QList<BatchRow> waiting = waitingRows(rows, invoiceName);
    if (waiting.isEmpty())
        return result;
    TBatchClaim claim(TBatchClaim::Kind::Invoices, invoiceType);
    const QSet<qint64> own = claimRows(claim, waiting, QStringLiteral("invoices"), ui, caption);

    QList<qint64> printed;
    QString failure;
    // total counts only the owned rows, so the hint "Processing invoice 3 of 10" numbers them and
    // leaves out the skipped ones.
    const int total = int(own.size());
    for (int rowNo = 1; toOwnRow(rows, own); rows.next(), ++rowNo) {
        const qint64 id = rows.fieldByName(u"ID").asInteger();
        ui.hint(QStringLiteral("Processing invoice %1 of %2").arg(rowNo).arg(total));
        try {
            TfrmFRAssignmentInvoice &host = *frmFRAssignmentInvoice;
            host.SetAssignmentIds(rows.fieldByName(u"ASSIGNMENT_ID").asInteger());
            host.SetInvoiceId(id);
            if (!settings.charges.isEmpty())
                host.SetWhereCharges(settings.charges);
            // With no report for the type, the row still counts as printed, so it is listed and
            // can be marked.
            if (!settings.report.isEmpty())
                result.printJobs << printRow(host, settings.report, {});
            printed << id;
        } catch (const std::exception &e) {
            // Breaking here leaves the failing row and every row after it unprinted and unmarked;
            // the rows before it go on to the list and the marking.
            failure = failureText(QStringLiteral("invoice"), rowNo, total, errorText(e));
            break;
        }
    }
    result.printed = int(printed.size());
    result.failed = !failure.isEmpty();

    if (result.failed)
        ui.error(caption, failure);
    // When nothing printed, there is no list and no marking question.
    if (printed.isEmpty())
        return result;
    // A list that fails is only reported; the marking question still follows.
    try {
        result.printJobs
            << PrintInvoiceList(batch::InvoiceListSql(printed), settings.title, {}).printJobs;
    } catch (const std::exception &e) {
        ui.error(caption, errorText(e));
    }
    const QString question = result.failed
                                 ? QStringLiteral("Do you want to mark only the printed invoices "
                                                  "printed? ")
                                 : QStringLiteral("Do you want mark these invoices printed? ");
    // Declining leaves every invoice unmarked, and the claim's destructor frees the rows for other
    // batches.
    if (!ui.confirm(caption, question))
        return result;
    try {
        // An id that was printed but not returned as marked was marked by someone else. It goes to
        // result.taken and is named in a warning.
        const QSet<qint64> marked = claim.markInvoices(printed);
        result.marked = true;
        QStringList taken;
        for (const qint64 id : std::as_const(printed)) {
            if (!marked.contains(id)) {
                result.taken << id;
                taken << nameOf(waiting, id);
            }
        }
        if (!taken.isEmpty())
            ui.warning(caption, QStringLiteral("These invoices were marked printed by someone "
                                               "else while this batch printed them; this batch "
                                               "left them as they are:\n") +
                                    taken.join(QLatin1Char('\n')));
    } catch (const std::exception &e) {
        ui.error(caption, errorText(e));
    }
    return result;
}

// Like the invoice batch, but it keeps check numbers before printing. nextCheckNumber moves past
// each check printed, so the caller can start the next type's batch from it.
TBatchResult PrintCheckBatch(net::Dataset &rows, int checkType, int &nextCheckNumber)
{
    const TypeSettings &settings = settingsOf(kCheckSettings, checkType, "check");
    if (!frmFRAssignmentBase)
        throw EBatchError(QStringLiteral("The check reports are not available."));
    ucl::DebugLog(QStringLiteral("Before loop : ") + timeStamp());
    TBatchUi &ui = batchUi();
    TBatchResult result;
    const QString caption = QStringLiteral("Generating checks");
    const QList<BatchRow> waiting = waitingRows(rows, checkName);
    if (waiting.isEmpty()) {
        ucl::DebugLog(QStringLiteral("After loop : ") + timeStamp());
        return result;
    }
    TBatchClaim claim(TBatchClaim::Kind::Checks, checkType);
    const QSet<qint64> own = claimRows(claim, waiting, QStringLiteral("checks"), ui, caption);
    // The numbers are kept before anything prints, so that no other batch prints them too.
    if (!own.isEmpty() && !keepCheckNumbers(claim, own.size(), nextCheckNumber, ui, caption)) {
        // A declined or unavailable number run stops the batch before anything prints.
        result.stopped = true;
        ucl::DebugLog(QStringLiteral("After loop : ") + timeStamp());
        return result;
    }

    // What the file, the marking and the list need of each printed check; record stays empty for a
    // check with a zero or empty amount.
    struct Printed
    {
        qint64 id;
        qint64 number;
        std::optional<qif::CheckRecord> record; // none for a zero-amount check
    };
    QList<Printed> printed;
    QString failure;
    const int total = int(own.size());
    for (int rowNo = 1; toOwnRow(rows, own); rows.next(), ++rowNo) {
        const qint64 id = rows.fieldByName(u"ID").asInteger();
        ui.hint(QStringLiteral("Processing check %1 of %2").arg(rowNo).arg(total));
        try {
            const qint64 car = rows.fieldByName(u"ASSIGNMENT_ID").asInteger();
            const QString amount = rows.fieldByName(u"AMOUNT").asString();
            // The number comes from the run keepCheckNumbers kept, which can start past the number
            // the user typed.
            const qint64 number = nextCheckNumber;
            TfrmFRAssignmentBase &host = *frmFRAssignmentBase;
            host.SetAssignmentIds(car);
            std::optional<qif::CheckRecord> record;
            // A zero or empty amount prints the vehicle status summary, with no charge filter and
            // no QIF record.
            QString report = kVehicleStatusReport;
            if (!money::isZeroOrEmpty(amount)) {
                record = checkRecord(rows, checkType, number);
                report = settings.report;
                if (!settings.charges.isEmpty())
                    host.SetWhereCharges(settings.charges);
            }
            // CHECK_NUM and CHECK_AMOUNT are the report variables that put the number and amount
            // on the paper check.
            result.printJobs << printRow(host, report,
                                         {{QStringLiteral("CHECK_NUM"), QString::number(number)},
                                          {QStringLiteral("CHECK_AMOUNT"), money::fixed2(amount)}});
            printed.append({id, number, record});
            // Counted up only after the report printed, so after a failure nextCheckNumber holds
            // the failing check's number.
            ++nextCheckNumber;
        } catch (const std::exception &e) {
            failure = failureText(QStringLiteral("check"), rowNo, total, errorText(e));
            break;
        }
    }
    result.printed = int(printed.size());
    result.failed = !failure.isEmpty();

    if (result.failed)
        ui.error(caption, failure);
    if (printed.isEmpty()) {
        ucl::DebugLog(QStringLiteral("After loop : ") + timeStamp());
        return result;
    }

    // The checks the list names: those this batch marked, or (unmarked) those it printed.
    QList<Printed> listed = printed;
    const QString question = result.failed
                                 ? QStringLiteral("Do you want to mark only the printed checks "
                                                  "printed? ")
                                 : QStringLiteral("Do you want mark these checks printed? ");
    // Declining leaves the checks unmarked, writes no file, and lists every printed check.
    if (ui.confirm(caption, question)) {
        QList<QPair<qint64, qint64>> numbers;
        for (const Printed &p : std::as_const(printed))
            numbers.append({p.id, p.number});
        QSet<qint64> marked;
        try {
            // On failure result.marked stays false, which skips the void-check warning and the QIF
            // file below.
            marked = claim.markChecks(numbers);
            result.marked = true;
        } catch (const std::exception &e) {
            ui.error(caption, QStringLiteral("The checks could not be marked printed; no QIF file "
                                             "was written.\n\n") +
                                  errorText(e));
        }
        if (result.marked) {
            // A check someone marked while this batch printed it keeps that mark and number:
            // the paper check of this batch is void, and the file and the list leave it out.
            QStringList taken;
            // listed is rebuilt from the marked checks only, so the QIF file and the list leave
            // out the voided ones.
            listed.clear();
            for (const Printed &p : std::as_const(printed)) {
                if (marked.contains(p.id)) {
                    listed.append(p);
                } else {
                    result.taken << p.id;
                    taken << QStringLiteral("%1, check # %2")
                                 .arg(nameOf(waiting, p.id))
                                 .arg(p.number);
                }
            }
            if (!taken.isEmpty())
                ui.warning(caption,
                           QStringLiteral("These checks were marked printed by someone else while "
                                          "this batch printed them; this batch left them as they "
                                          "are, and the paper checks it printed for them are "
                                          "void:\n") +
                               taken.join(QLatin1Char('\n')));
        }
        // The file is written once the checks are marked: a batch left unmarked, or whose
        // marking failed, leaves no file a bookkeeping program could import.
        if (!listed.isEmpty() && result.marked) {
            qif::QifFile file;
            // paid records whether any record went into the file. Without one, qif::FileName gets
            // no type letter.
            bool paid = false;
            for (const Printed &p : std::as_const(listed)) {
                if (p.record) {
                    file.add(*p.record);
                    paid = true;
                }
            }
            // Checks of type 1 (proceeds) and type 3 (loss on sale) close their cars once the file
            // is recorded.
            const bool closesCars = checkType == 1 || checkType == 3;
            result.qifFile = writeQifFile(ui, caption, file.bytes(),
                                          qif::FileName(batch::QifFolder(),
                                                        paid ? qif::Letter(checkType) : QString(),
                                                        QDateTime::currentDateTime()),
                                          closesCars);
            // An empty name means the user cancelled writing. Nothing is recorded, so the batch is
            // offered again when the action next starts.
            if (!result.qifFile.isEmpty()) {
                try {
                    claim.qifWritten(result.qifFile);
                } catch (const std::exception &e) {
                    ui.error(caption, QStringLiteral("The QIF file %1 was written, but the server "
                                                     "did not record it: the cars of these checks "
                                                     "may still be open.\n\n")
                                              .arg(result.qifFile) +
                                          errorText(e));
                }
            }
        }
    }

    // A batch of zero-amount checks only has status summaries: no list of checks paid.
    QList<qint64> ids;
    // A list is printed only when some listed check is paid, because a batch of zero-amount checks
    // has only status summaries.
    bool anyPaid = false;
    for (const Printed &p : std::as_const(listed)) {
        ids << p.id;
        anyPaid = anyPaid || p.record.has_value();
    }
    if (anyPaid) {
        QString title = settings.title;
        // Adds the QIF file's name as a further line of the list's title.
        if (!result.qifFile.isEmpty())
            title += QStringLiteral("\r\nFile: ") + result.qifFile;
        try {
            result.printJobs
                << PrintChecksOutgoingList(batch::CheckListSql(checkType, ids), title).printJobs;
        } catch (const std::exception &e) {
            ui.error(caption, errorText(e));
        }
    }
    ucl::DebugLog(QStringLiteral("After loop : ") + timeStamp());
    return result;
}

// Finds the check batches of the user's network that are marked but have no QIF file recorded,
// oldest id first. It offers each one the session can take over and writes its file from the
// checks that batch marked. Returns the names of the files written.
QStringList WriteMissingQifFiles()
{
    TBatchUi &ui = batchUi();
    const QString caption = QStringLiteral("Generating checks");
    struct Missing
    {
        qint64 id;
        int type;
        QString user;
        QDateTime marked;
        qint64 checks;
    };
    QList<Missing> missing;
    {
        // The checks of a batch that were deleted since have nothing to write.
        const std::unique_ptr<net::Dataset> batches = dataModule().NewDataset(QStringLiteral(
            "select b.id, b.row_type, b.user_name, b.marked, count(*) as checks from nw_batch b, "
            "nw_batch_row r, nw_check c where r.batch_id = b.id and r.marked = 1 and c.id = "
            "r.row_id and b.kind = 'C' and b.marked is not null and b.qif_written is null and "
            "b.network_id = :network_id group by b.id, b.row_type, b.user_name, b.marked order "
            "by b.id"));
        batches->setParam(QStringLiteral("network_id"), qvUser().NetworkID,
                          net::FieldType::Integer);
        batches->open();
        for (batches->first(); !batches->eof(); batches->next())
            missing.append({batches->fieldByName(u"ID").asInteger(),
                            int(batches->fieldByName(u"ROW_TYPE").asInteger()),
                            batches->fieldByName(u"USER_NAME").asString(),
                            batches->fieldByName(u"MARKED").asDateTime(),
                            batches->fieldByName(u"CHECKS").asInteger()});
    }
    QStringList files;
    for (const Missing &m : std::as_const(missing)) {
        // Another session holds it: its own batch still runs, or it writes the file now.
        const std::unique_ptr<TBatchClaim> claim = TBatchClaim::Take(m.id);
        if (!claim)
            continue;
        // The same rule as in PrintCheckBatch: types 1 and 3 leave their cars open until the file
        // is recorded.
        const bool closesCars = m.type == 1 || m.type == 3;
        const QString question =
            QStringLiteral("The checks of the batch \"%1\" that %2 marked printed on %3 (%4 in "
                           "all) have no QIF file.%5 Do you want to write it now?")
                .arg(batch::CheckListTitle(m.type),
                     m.user.isEmpty() ? QStringLiteral("a user") : m.user,
                     m.marked.toString(QStringLiteral("MM/dd/yyyy hh:mm")))
                .arg(m.checks)
                .arg(closesCars ? QStringLiteral(" Their cars stay open until it is written.")
                                : QString());
        // Declining skips the batch; the claim taken above is released at the end of the
        // iteration, so the batch is offered again later.
        if (!ui.confirm(caption, question))
            continue;
        const std::unique_ptr<net::Dataset> rows = dataModule().NewDataset();
        // Reads only the checks this batch marked; their check number comes from the NUM column
        // rather than a kept run.
        rows->setSql(TfrmMain::CheckBatchSql(
            {QStringLiteral(" AND C.ID IN (select row_id from nw_batch_row where batch_id = "
                            ":batch_id and marked = 1)")}));
        rows->setParam(QStringLiteral("batch_id"), m.id, net::FieldType::Integer);
        rows->open();
        qif::QifFile file;
        bool paid = false;
        for (rows->first(); !rows->eof(); rows->next()) {
            // Zero or empty amounts get no record, as in PrintCheckBatch.
            if (money::isZeroOrEmpty(rows->fieldByName(u"AMOUNT").asString()))
                continue;
            file.add(checkRecord(*rows, m.type, rows->fieldByName(u"NUM").asString().toLongLong()));
            paid = true;
        }
        const QString name =
            writeQifFile(ui, caption, file.bytes(),
                         qif::FileName(batch::QifFolder(), paid ? qif::Letter(m.type) : QString(),
                                       QDateTime::currentDateTime()),
                         closesCars);
        // A cancelled write records nothing, and the batch stays in the list of missing files.
        if (name.isEmpty())
            continue;
        // The name is kept even when recording it fails below, because the file is on disk.
        files << name;
        try {
            claim->qifWritten(name);
        } catch (const std::exception &e) {
            ui.error(caption, QStringLiteral("The QIF file %1 was written, but the server did not "
                                             "record it: the cars of these checks may still be "
                                             "open.\n\n")
                                      .arg(name) +
                                  errorText(e));
        }
    }
    return files;
}
