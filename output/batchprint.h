#pragma once

// The day's batches of outgoing invoices and checks: one report per row printed directly,
// the list of the batch, and, after the user's confirmation, the rows marked printed on the
// server; a check batch also numbers its checks, writes the QIF file of the bookkeeping
// program and closes the cars whose proceeds or loss-on-sale checks went out. A batch claims
// its rows on the server before it prints them (TBatchClaim), so that two users of one
// network never print the same check or invoice.

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace net {
class Dataset;
}

// How a batch reaches the user. The program shows message boxes and puts the progress into
// the main window's status bar; tests record.
class TBatchUi
{
public:
    virtual ~TBatchUi() = default;
    // Progress of the walk ("Processing check 2 of 7").
    virtual void hint(const QString &text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(const QString &caption, const QString &question) = 0;
    virtual void information(const QString &caption, const QString &text) = 0;
    virtual void warning(const QString &caption, const QString &text) = 0;
    virtual void error(const QString &caption, const QString &text) = 0;
    // One line of input (value holds the default and takes the answer); false on Cancel.
    virtual bool askText(const QString &caption, const QString &prompt, QString &value) = 0;
    // A failure that the user may mend and try again: Retry and Cancel; true for Retry.
    virtual bool retry(const QString &caption, const QString &text) = 0;
};

// The handler in force: the one installed, else message boxes (hints only logged).
TBatchUi &batchUi();
// Installs a handler (not owned); nullptr goes back to message boxes.
void setBatchUi(TBatchUi *ui);

// A batch that cannot start (a type without settings, report hosts not created).
class EBatchError : public std::runtime_error
{
public:
    explicit EBatchError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct TBatchResult
{
    // Rows whose report was printed (for checks: with the number each one took).
    int printed = 0;
    // A row failed: the walk ended at it and it was left out of the list and the marking.
    bool failed = false;
    // The batch printed nothing: its check numbers were given already and the user did not
    // take the next free ones.
    bool stopped = false;
    // The printed rows were marked printed on the server (those still unmarked: see taken).
    bool marked = false;
    // Printed rows that someone else marked printed while the batch printed them: the batch
    // left them as they were (their paper from this batch is void).
    QList<qint64> taken;
    // The QIF file written; empty when none was.
    QString qifFile;
    // The print jobs queued: the rows' reports in order, then the list.
    QList<int> printJobs;
};

namespace batch {

// Invoice types 1 credit, 2 advance charges, 3 loss on sale, 4 cancellation.
inline constexpr int kInvoiceTypes[] = {1, 2, 3, 4};
// Check types 1 proceeds from sale, 2 advance charges, 3 loss on sale.
inline constexpr int kCheckTypes[] = {1, 2, 3};

QString InvoiceListTitle(int invoiceType);
QString CheckListTitle(int checkType);

// The statements of the lists, for the printed rows' ids (at most 1000 ids per "in" list).
QString InvoiceListSql(const QList<qint64> &invoiceIds);
QString CheckListSql(int checkType, const QList<qint64> &checkIds);

// The folder QIF files go into: "QIF" in the user's documents folder. SetQifFolder
// replaces it (empty: the default).
QString QifFolder();
void SetQifFolder(const QString &folder);

} // namespace batch

// Walks rows (id, assignment_id, num) from the current row to the end, printing each
// invoice's report on "DefaultReport" (credit invoices have none). Before the first report
// the batch claims the rows: those another running batch holds, or that were printed
// meanwhile, are left out and named in a warning. Then prints the list of the printed
// invoices and asks whether to mark them printed; only those still unmarked are marked (a
// warning names the others). A row that fails ends the walk; the error is shown before the
// list and the question, and the row is not marked.
TBatchResult PrintInvoiceBatch(net::Dataset &rows, int invoiceType);

// Walks the check batch rows from the current row to the end, claiming them first as
// invoices do, and keeping on the server the run of check numbers from nextCheckNumber on
// for the checks it holds. When numbers of that run are given already (carried by checks,
// or kept by another running batch), the user is told which and asked whether to print from
// the next free number on; No prints nothing (stopped). The first check printed takes the
// first number kept, each further one the next number (zero-amount checks print the
// vehicle's status summary and take a number too). nextCheckNumber ends one past the last
// number printed. After the user confirms the
// marking: the numbers and marks on the server (only checks still unmarked; a warning names
// the others, whose paper checks are void), the QIF file of the checks marked, and once it is
// written the cars closed (proceeds and loss-on-sale batches); a file that cannot be written
// is offered again, and when the user gives up it waits for WriteMissingQifFiles (the cars
// stay open until it is written). Then the list.
TBatchResult PrintCheckBatch(net::Dataset &rows, int checkType, int &nextCheckNumber);

// The check batches of the user's network whose checks are marked printed but whose QIF file
// was never written (its writing was given up, or the program ended first), unless another
// session holds them: each is offered ("Do you want to write it now?"); Yes writes the file
// from the checks as they are now, offered again while it cannot be written, and closes the
// batch's cars (proceeds and loss on sale). Returns the files written.
QStringList WriteMissingQifFiles();
