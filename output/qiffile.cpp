/*
 * Writes check batches as QIF bank files. RecordLines turns one CheckRecord into its lines,
 * passing free text through LineText, dates through DateText and amounts through AmountText.
 * QifFile starts with the "!Type:Bank" line and appends records in the order add is called.
 * bytes() joins them with CR LF and encodes them as Windows-1252.
 */
#include "output/qiffile.h"

#include "frame/ucl/moneytext.h"

#include <QDir>

namespace qif {

namespace {

const QDate kZeroDate(1899, 12, 30);

// The characters of Windows-1252 at 0x80..0x9F (0: unassigned).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One code point in Windows-1252; "?" for one the code page lacks.
char cp1252(char32_t c)
{
    // ASCII and 0xA0..0xFF have the same values in Windows-1252 as in Unicode, so they map to
    // themselves; everything else goes through the table search.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // A linear search of the 32 entries, where index i stands for byte 0x80 + i.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QString Letter(int checkType)
{
    switch (checkType) {
    case 1:
        return QStringLiteral("P");
    case 2:
        return QStringLiteral("A");
    case 3:
        return QStringLiteral("L");
    default:
        return {};
    }
}

QString Category(int checkType)
{
    switch (checkType) {
    case 1:
        return QStringLiteral("L20005");
    case 2:
        return QStringLiteral("LADVANCE");
    case 3:
        return QStringLiteral("LL-O-S");
    default:
        return {};
    }
}

QString LineText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inControl = false;
    for (const QChar c : text) {
        // C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
        const bool control = c.category() == QChar::Other_Control ||
                             c.category() == QChar::Separator_Line ||
                             c.category() == QChar::Separator_Paragraph;
        // A run of controls collapses to one blank, so "a\r\nb" becomes "a b" and a value cannot
        // break into a new QIF line.
        if (control) {
            if (!inControl)
                out += QLatin1Char(' ');
            inControl = true;
            continue;
        }
        inControl = false;
        out += c;
    }
    return out;
}

QString DateText(const QDateTime &date)
{
    const QDate d = date.isValid() ? date.date() : kZeroDate;
    return QStringLiteral("%1/%2/%3")
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString AmountText(const QString &decimal)
{
    return money::fixed2(decimal);
}

QString TransactionLine(const QString &amount)
{
    const QString text = AmountText(amount);
    // A check is money paid out, so the sign flips: "12.50" gives "T-12.50" and "-3.00" gives
    // "T3.00". A zero or empty amount gives "T0.00", never "T-" followed by nothing or by zero.
    if (text.startsWith(QLatin1Char('-')))
        return QLatin1Char('T') + text.mid(1);
    if (money::isZeroOrEmpty(text))
        return QStringLiteral("T0.00");
    return QStringLiteral("T-") + text;
}

QStringList RecordLines(const CheckRecord &r)
{
    QStringList lines;
    lines << QLatin1Char('D') + DateText(r.date);
    lines << TransactionLine(r.amount);
    lines << QLatin1Char('N') + QString::number(r.number);
    // Each address line is "A", a seven-character label and the cleaned value, so the values line
    // up in one column.
    const auto address = [&lines](const char *label, const QString &value) {
        lines << QLatin1Char('A') + QLatin1String(label) + LineText(value);
    };
    switch (r.checkType) {
    case 1:
    case 2:
    case 3:
        lines << QLatin1Char('P') + LineText(r.payee);
        // The memo line carries both numbers, e.g. control number 77 and check 1001 give
        // "MNETWORK#77 REF:1001".
        lines << QStringLiteral("MNETWORK#%1 REF:%2").arg(r.ctrlNum).arg(r.number);
        break;
    default:
        lines << QStringLiteral("^");
        return lines;
    }
    switch (r.checkType) {
    case 1:
        address(" CLM#: ", r.claimNum);
        address("  VEH: ", r.vehicle);
        address("  ADJ: ", r.adjusterName);
        address(" INSD: ", r.insured);
        address("CLMNT: ", r.claimant);
        address("D-O-L: ", DateText(r.lossDate));
        break;
    case 2:
        // Built by hand because the value sits between the label and the word ADVANCE.
        lines << QStringLiteral("A STK#: %1 ADVANCE").arg(LineText(r.poolStockNum));
        address("  VEH: ", r.vehicle);
        address(" PKUP: ", DateText(r.pickupDate));
        address("PDOUT: ", AmountText(r.advanceCharges));
        address(" FEES: ", AmountText(r.poolFees));
        address("D-O-L: ", DateText(r.lossDate));
        break;
    case 3:
        lines << QStringLiteral("A STK#: %1 L-O-S").arg(LineText(r.poolStockNum));
        address("  VEH: ", r.vehicle);
        address("D-O-L: ", DateText(r.lossDate));
        break;
    }
    lines << Category(r.checkType);
    lines << QStringLiteral("^");
    return lines;
}

// With no records, lines() is just this header line.
QifFile::QifFile() : m_lines{QStringLiteral("!Type:Bank")} {}

void QifFile::add(const CheckRecord &record)
{
    m_lines << RecordLines(record);
    // Counts records, not lines, since a record's line count varies with its type.
    ++m_records;
}

QByteArray QifFile::bytes() const
{
    // The join puts no break after the last line, hence the extra CR LF.
    const QString text = m_lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray out;
    out.reserve(text.size());
    // toUcs4 merges a surrogate pair into one code point, so a character outside the BMP becomes a
    // single "?".
    for (const char32_t c : text.toUcs4())
        out += cp1252(c);
    return out;
}

QString FileName(const QString &folder, const QString &letter, const QDateTime &time)
{
    return QDir(folder).filePath(letter + time.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                                 QStringLiteral(".qif"));
}

} // namespace qif
