#pragma once

// A report batch: one report per vendor office or pool, exported as a PDF into the run's
// private folder and faxed through the mail component to the row's fax number at the
// network's fax gateway. Rows that cannot be faxed are skipped and listed at the end.

#include "output/frfbase.h"

#include <QChar>
#include <QList>
#include <QString>

#include <functional>

class TEmail;

namespace reportbatch {

// One office or pool of a batch.
struct Row
{
    qint64 id = 0;
    QString name;
    QString address;
    QString fax;
};

// A row that was not faxed, with the reason for the user.
struct Skipped
{
    Row row;
    QString reason;
};

struct Outcome
{
    QList<Row> faxed;
    QList<Skipped> skipped;
    // The error that ended the batch at a row (the rows after it were not tried); empty when
    // the batch went through, cancelled when the user stopped it.
    QString error;
    bool cancelled = false;
};

// A text made fit for a file name: only letters and digits (ASCII), blanks, "-" and "_" are
// kept; everything else is dropped.
QString SafeFileName(const QString &text);
// The PDF of a row: "<id> - <name>.pdf" in folder, the name made safe. It never leaves the
// folder.
QString PdfFile(const QString &folder, qint64 id, const QString &name);
// The digits dialled for a fax number: "+" and "-" removed, then only digits and the
// decimal separator kept. Empty unless exactly 10 or 11 digits remain (a separator left in
// the number makes it no fax number either).
QString FaxDigits(const QString &fax, QChar decimalSeparator);

class TReportBatch
{
public:
    struct Settings
    {
        QString folder; // where the PDFs are written (the run's private folder)
        QChar decimalSeparator = u'.';
        bool showDialog = true; // the mail client shows each message before it goes
    };
    // Writes the row's report as a PDF to pdfFile.
    using ExportRow = std::function<TReportRun(const Row &row, const QString &pdfFile)>;
    // The subject of the row's fax.
    using Subject = std::function<QString(const Row &row)>;
    // Called before each row with its number (from 1) and the row count; false stops the
    // batch before that row.
    using Progress = std::function<bool(int number, int count, const Row &row)>;

    TReportBatch(TEmail &email, Settings settings);

    // For each row: a fax number of 10 or 11 digits, then its PDF deleted, exported anew and
    // found written in this run, then the fax sent. A row failing any step is skipped with
    // the reason. An error of the export (the server, the report) ends the batch there.
    Outcome Run(const QList<Row> &rows, const ExportRow &exportRow, const Subject &subject,
                const Progress &progress = {});

    // What the user is told at the end.
    static QString Summary(const Outcome &outcome, int rowCount);

private:
    TEmail &m_email;
    Settings m_settings;
};

} // namespace reportbatch
