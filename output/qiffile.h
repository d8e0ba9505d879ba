#pragma once

// QIF files of the check batches (bank account type, one transaction per check) for the
// bookkeeping program: records, line texts, file names and the bytes written.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qif {

// One check of a batch, as the batch dataset gives it.
struct CheckRecord
{
    int checkType = 0; // 1 proceeds from sale, 2 advance charges, 3 loss on sale
    QDateTime date;    // invalid: the zero date
    QString amount;    // decimal text, as the server sends it
    qint64 number = 0; // the check number printed on the check
    qint64 ctrlNum = 0;
    QString payee; // filing entity (type 1) or pool (types 2 and 3)
    QString claimNum;
    QString vehicle;
    QString adjusterName;
    QString insured;
    QString claimant;
    QString poolStockNum;
    QDateTime lossDate;
    QDateTime pickupDate;
    QString advanceCharges; // decimal text
    QString poolFees;       // decimal text
};

// The file-name letter of a check type: "P", "A", "L"; empty for another type.
QString Letter(int checkType);
// The category line of a check type: "L20005", "LADVANCE", "LL-O-S"; empty for another.
QString Category(int checkType);

// A text as it may stand in a line: every run of control characters (line breaks
// included) becomes one blank, so no value can end a line or start a record.
QString LineText(const QString &text);
// "MM/DD/YYYY"; an invalid date gives the zero date 12/30/1899.
QString DateText(const QDateTime &date);
// A decimal amount with two decimals and "." whatever the locale (half away from zero).
QString AmountText(const QString &decimal);
// The transaction line: "T" and the amount paid out as a negative number ("T-12.50").
QString TransactionLine(const QString &amount);

// The lines of one record, ending with "^". Types 1 to 3 carry payee, memo, address and
// category lines; another type only date, amount, check number and the end.
QStringList RecordLines(const CheckRecord &record);

// The lines of a file: "!Type:Bank" and the records in order.
class QifFile
{
public:
    QifFile();
    void add(const CheckRecord &record);
    const QStringList &lines() const { return m_lines; }
    int recordCount() const { return m_records; }
    // The file's content: lines ending in CR LF, in the Windows-1252 code page (characters
    // it lacks become "?").
    QByteArray bytes() const;

private:
    QStringList m_lines;
    int m_records = 0;
};

// "<folder>/<letter><YYYYMMDD_HHNNSS>.qif".
QString FileName(const QString &folder, const QString &letter, const QDateTime &time);

} // namespace qif
