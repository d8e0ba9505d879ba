// The lines and bytes of the QIF file of a check batch: amounts with "." under any locale,
// no control character inside a line, the Windows-1252 code page, dates and the record of
// a check type without payee lines.

#include "output/qiffile.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Sets the default locale for as long as the object lives, and on destruction puts back the C
// locale rather than the earlier default. A failed expectation therefore cannot leave German
// number formats in place for later tests.
struct LocaleScope
{
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

TEST(Qif, AmountsArePaidOutWithTwoDecimalsAndAPointUnderAnyLocale)
{
    // German formats use a comma for the decimal point, so every expected line below with a "."
    // shows that amounts ignore the default locale.
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // Each amount is negated on its T line and rounded to two places. For example, "0.005" gives
    // "T-0.01", "-12.30" gives "T12.30", and an empty amount gives "T0.00".
    const struct
    {
        const char *amount, *line;
    } cases[] = {
        {"1234.5", "T-1234.50"}, {"1234567.891", "T-1234567.89"},
        {"0.005", "T-0.01"},     {"80", "T-80.00"},
        {"-12.30", "T12.30"},    {"", "T0.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qif::TransactionLine(QString::fromLatin1(c.amount)), QString::fromLatin1(c.line))
            << c.amount;
    // AmountText gives the same two-decimal text without the T prefix and without the negation.
    EXPECT_EQ(qif::AmountText(QStringLiteral("1234.5")), QStringLiteral("1234.50"));
}

TEST(Qif, ControlCharactersNeverReachALine)
{
    EXPECT_EQ(qif::LineText(QStringLiteral("O'Brien\rMutual")), QStringLiteral("O'Brien Mutual"));
    // A run of control characters becomes a single space, so "\r\n\t" between the names yields one
    // blank. The trailing "\n" still leaves a trailing space.
    EXPECT_EQ(qif::LineText(QStringLiteral("Ann\r\n\tLee\n")), QStringLiteral("Ann Lee "));
    // NEL (U+0085), the line separator (U+2028) and DEL (0x7f) are each replaced by a space, just
    // like ASCII controls.
    EXPECT_EQ(qif::LineText(QStringLiteral("A\u0085B\u2028C\x7f"
                                           "D")),
              QStringLiteral("A B C D"));

    qif::CheckRecord r;
    r.checkType = 3;
    r.amount = QStringLiteral("10");
    r.number = 41;
    // Raw, this payee would start an end-of-record "^" line and a new D line. Every line of the
    // record must therefore hold no character below 0x20.
    r.payee = QStringLiteral("Pool\n^\nD01/01/2000");
    r.poolStockNum = QStringLiteral("S\r1");
    for (const QString &line : qif::RecordLines(r))
        for (const QChar c : line)
            EXPECT_GE(c.unicode(), 0x20) << qPrintable(line);
}

TEST(Qif, RecordsOfEachCheckType)
{
    qif::CheckRecord r;
    // Only the date part appears on the D line; the time of day is dropped.
    r.date = QDateTime(QDate(2003, 3, 14), QTime(17, 15, 2));
    r.amount = QStringLiteral("99.999");
    r.number = 1207;
    r.ctrlNum = 4711;
    r.payee = QStringLiteral("North Pool");
    r.poolStockNum = QStringLiteral("A-17");
    r.vehicle = QStringLiteral("2001 FORD TAURUS");
    r.advanceCharges = QStringLiteral("125.5");
    r.lossDate = QDateTime(QDate(2003, 1, 2), QTime());

    // For check type 2, the amount 99.999 rounds to "T-100.00". The pickup date was never set and
    // prints as 12/30/1899, and the unset fees print as 0.00.
    r.checkType = 2;
    EXPECT_EQ(
        qif::RecordLines(r),
        (QStringList{"D03/14/2003", "T-100.00", "N1207", "PNorth Pool", "MNETWORK#4711 REF:1207",
                     "A STK#: A-17 ADVANCE", "A  VEH: 2001 FORD TAURUS", "A PKUP: 12/30/1899",
                     "APDOUT: 125.50", "A FEES: 0.00", "AD-O-L: 01/02/2003", "LADVANCE", "^"}));
    // Check type 9 writes only the date, amount and number lines before the "^" terminator.
    r.checkType = 9;
    EXPECT_EQ(qif::RecordLines(r), (QStringList{"D03/14/2003", "T-100.00", "N1207", "^"}));
}

TEST(Qif, FileIsWindows1252WithCrLf)
{
    qif::QifFile file;
    qif::CheckRecord r;
    r.checkType = 9;
    r.amount = QStringLiteral("5");
    r.number = 1;
    file.add(r);
    EXPECT_EQ(file.recordCount(), 1);
    // The file opens with the "!Type:Bank" header, and every line ends in CR LF.
    EXPECT_EQ(file.bytes(), QByteArray("!Type:Bank\r\nD12/30/1899\r\nT-5.00\r\nN1\r\n^\r\n"));

    qif::QifFile names;
    r.checkType = 1;
    r.payee = QString::fromUtf8("Müller € Ō 中");
    names.add(r);
    // In Windows-1252, ü is byte 0xFC and € is 0x80. Ō and 中 are outside the code page and come
    // out as '?'.
    EXPECT_TRUE(names.bytes().contains(QByteArray("PM\xfc"
                                                  "ller \x80 ? ?\r\n")));

    // The file name joins the folder with a letter prefix and the timestamp to the second.
    EXPECT_EQ(qif::FileName(QStringLiteral("/x/QIF"), qif::Letter(1),
                            QDateTime(QDate(2003, 3, 14), QTime(17, 15, 2))),
              QStringLiteral("/x/QIF/P20030314_171502.qif"));
}

} // namespace
