// Field conversions, display formats and the encoded row form that datasets keep.

#include "platform/net/field.h"
#include "platform/net/fieldcodec.h"
#include "platform/net/transport.h"
#include "platform/wire/rows.h"

#include <QCborArray>
#include <QCborValue>

#include <gtest/gtest.h>

using namespace net;

namespace {

// Holds one stored value, its column type and the text, integer, float and Boolean reads expected
// from it; DateTime cases only check the text read, so their other fields are never compared.
struct ReadCase
{
    QVariant stored;
    FieldType type;
    QString text;
    qint64 integer;
    double real;
    bool boolean;
};

TEST(FieldConvert, TypedReadsOfStoredValues)
{
    // Month comes before day in the expected text, so 2 January reads as "01/02/2003", and a
    // midnight value drops its time part altogether, as the last case expects.
    const QDateTime noon(QDate(2003, 1, 2), QTime(12, 0));
    // Expected rounding is half away from zero: 2.5 reads as 3, -2.5 as -3 and the decimal text
    // "1234.50" as 1235; a Text column trims " 17 " before reading 17, and a null or zero reads as
    // false.
    const ReadCase cases[] = {
        {QVariant(), FieldType::Integer, QString(), 0, 0.0, false},
        {QVariant(qint64(42)), FieldType::Integer, QStringLiteral("42"), 42, 42.0, true},
        {QVariant(qint64(0)), FieldType::Integer, QStringLiteral("0"), 0, 0.0, false},
        {QVariant(2.5), FieldType::Float, QStringLiteral("2.5"), 3, 2.5, true},
        {QVariant(-2.5), FieldType::Float, QStringLiteral("-2.5"), -3, -2.5, true},
        {QVariant(QStringLiteral("1234.50")), FieldType::Decimal, QStringLiteral("1234.50"), 1235,
         1234.5, true},
        {QVariant(QStringLiteral(" 17 ")), FieldType::Text, QStringLiteral(" 17 "), 17, 17.0, true},
        {QVariant(true), FieldType::Boolean, QStringLiteral("True"), 1, 1.0, true},
        {QVariant(noon), FieldType::DateTime, QStringLiteral("01/02/2003 12:00:00"), -1, -1, false},
        {QVariant(QDateTime(QDate(2003, 1, 2), QTime(0, 0))), FieldType::DateTime,
         QStringLiteral("01/02/2003"), -1, -1, false},
    };
    for (const ReadCase &c : cases) {
        // Labels each failing expectation with the stored value and the numeric column type, since
        // the cases carry no names of their own.
        const QString what = c.stored.toString() + QLatin1Char('/') + QString::number(int(c.type));
        EXPECT_EQ(convert::toText(c.stored, c.type), c.text) << qPrintable(what);
        // DateTime values have no numeric or Boolean read checked here, so the loop stops after
        // the text check.
        if (c.type == FieldType::DateTime)
            continue;
        EXPECT_EQ(convert::toInteger(c.stored, c.type), c.integer) << qPrintable(what);
        EXPECT_DOUBLE_EQ(convert::toFloat(c.stored, c.type), c.real) << qPrintable(what);
        EXPECT_EQ(convert::toBoolean(c.stored, c.type), c.boolean) << qPrintable(what);
    }
}

TEST(FieldConvert, WritesAreStoredAsTheColumnType)
{
    // A size of 0 places no length limit on Text, while 4 cuts "abcdef" to "abcd".
    struct WriteCase
    {
        QVariant given;
        FieldType type;
        int size;
        QVariant stored;
    };
    // Empty or blank input becomes null for Integer and DateTime but stays an empty string for
    // Text; Decimal values are kept as text, so "99.90" keeps its trailing zero and 7 becomes "7",
    // and commas are dropped only where they group thousands, as in "1,500.25" to "1500.25".
    const WriteCase cases[] = {
        {QStringLiteral("12"), FieldType::Integer, 0, QVariant(qint64(12))},
        {QStringLiteral(""), FieldType::Integer, 0, QVariant()},
        {QStringLiteral("  "), FieldType::DateTime, 0, QVariant()},
        {QStringLiteral(""), FieldType::Text, 0, QVariant(QString(QLatin1String("")))},
        {3, FieldType::Text, 0, QVariant(QStringLiteral("3"))},
        {QStringLiteral("abcdef"), FieldType::Text, 4, QVariant(QStringLiteral("abcd"))},
        {QStringLiteral("1.25"), FieldType::Float, 0, QVariant(1.25)},
        {QStringLiteral("99.90"), FieldType::Decimal, 0, QVariant(QStringLiteral("99.90"))},
        {qint64(7), FieldType::Decimal, 0, QVariant(QStringLiteral("7"))},
        // Money typed with thousands separators is kept as the number alone.
        {QStringLiteral("1,500.25"), FieldType::Decimal, 0, QVariant(QStringLiteral("1500.25"))},
        {QStringLiteral(" 2,750 "), FieldType::Decimal, 0, QVariant(QStringLiteral("2750"))},
        {QStringLiteral("12,345,678.90"), FieldType::Decimal, 0,
         QVariant(QStringLiteral("12345678.90"))},
        {QStringLiteral("1,500"), FieldType::Integer, 0, QVariant(qint64(1500))},
        {QStringLiteral("01/31/2003"), FieldType::DateTime, 0,
         QVariant(QDateTime(QDate(2003, 1, 31), QTime(0, 0)))},
        {QStringLiteral("2003-01-31T10:15:00"), FieldType::DateTime, 0,
         QVariant(QDateTime(QDate(2003, 1, 31), QTime(10, 15)))},
        {QDate(2003, 1, 31), FieldType::DateTime, 0,
         QVariant(QDateTime(QDate(2003, 1, 31), QTime(0, 0)))},
        {QStringLiteral("Y"), FieldType::Boolean, 0, QVariant(true)},
        {0, FieldType::Boolean, 0, QVariant(false)},
        {QStringLiteral("F"), FieldType::Boolean, 0, QVariant(false)},
    };
    // toStored is given the size as a third argument here, while the error test calls it with two.
    for (const WriteCase &c : cases)
        EXPECT_EQ(convert::toStored(c.given, c.type, c.size), c.stored)
            << qPrintable(c.given.toString()) << " as type " << int(c.type);
}

TEST(FieldConvert, ValuesThatDoNotFitRaiseAUserError)
{
    // Each message quotes the input as given, so the user sees exactly what was rejected.
    const std::tuple<QVariant, FieldType, const char *> cases[] = {
        {QStringLiteral("12a"), FieldType::Integer, "'12a' is not a valid integer value"},
        {QStringLiteral("1,5"), FieldType::Float, "'1,5' is not a valid floating point value"},
        {QStringLiteral("ten"), FieldType::Decimal, "'ten' is not a valid number"},
        // A comma that does not group thousands (a decimal comma) is no separator.
        {QStringLiteral("1,50"), FieldType::Decimal, "'1,50' is not a valid number"},
        {QStringLiteral("1,5,00"), FieldType::Decimal, "'1,5,00' is not a valid number"},
        {QStringLiteral("31/01/2003"), FieldType::DateTime,
         "'31/01/2003' is not a valid date and time"},
        {QStringLiteral("maybe"), FieldType::Boolean, "'maybe' is not a valid Boolean value"},
    };
    // A call that returns instead of throwing is recorded as a failure and the loop goes on; a
    // thrown Error is checked only for its text.
    for (const auto &[given, type, message] : cases) {
        try {
            convert::toStored(given, type);
            ADD_FAILURE() << "no error for " << qPrintable(given.toString());
        } catch (const Error &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(message));
        }
    }
}

TEST(FieldConvert, DisplayFormats)
{
    // A 14:07:09 time shows whether a format uses a 24 or 12 hour clock and whether "nn" and "mm"
    // give minutes.
    const QDateTime dt(QDate(2003, 1, 5), QTime(14, 7, 9));
    // "$" goes after the minus sign ("-$1,234.50"); "0.##" drops unused places (2.0 gives "2",
    // 2.345 gives "2.35"); "#" before the point gives no leading zero (0.5 gives ".50"); "0%"
    // multiplies by 100; "mm" after "hh" means minutes; "am/pm" turns 14 into "02 PM"; a null
    // value gives empty text.
    const std::tuple<QVariant, FieldType, const char *, const char *> cases[] = {
        {QStringLiteral("1234567.5"), FieldType::Decimal, "#,##0.00", "1,234,567.50"},
        {QStringLiteral("-1234.5"), FieldType::Decimal, "$#,##0.00", "-$1,234.50"},
        {2.0, FieldType::Float, "0.##", "2"},
        {2.345, FieldType::Float, "0.##", "2.35"},
        {qint64(0), FieldType::Integer, "#,##0", "0"},
        {0.5, FieldType::Float, "#.00", ".50"},
        {QStringLiteral("175"), FieldType::Decimal, ".00", "175.00"},
        {0.5, FieldType::Float, ".00", ".50"},
        {QStringLiteral("-1234.5"), FieldType::Decimal, ".00", "-1234.50"},
        {0.25, FieldType::Float, "0%", "25%"},
        {dt, FieldType::DateTime, "mm/dd/yyyy", "01/05/2003"},
        {dt, FieldType::DateTime, "m/d/yy hh:nn:ss", "1/5/03 14:07:09"},
        {dt, FieldType::DateTime, "dd-mmm-yyyy", "05-Jan-2003"},
        {dt, FieldType::DateTime, "hh:mm am/pm", "02:07 PM"},
        {dt, FieldType::DateTime, "mmmm d, yyyy", "January 5, 2003"},
        {QVariant(), FieldType::Decimal, "#,##0.00", ""},
    };
    for (const auto &[value, type, format, text] : cases)
        EXPECT_EQ(convert::formatValue(value, type, QString::fromUtf8(format)), QString::fromUtf8(text))
            << format;
}

// A row written by the program and one written by any CBOR encoder read back the same.
TEST(RowCodec, RoundTripAndForeignEncoding)
{
    // One column of each type the row codec handles, with a trailing Text column left null.
    const FieldDefs defs = {{QStringLiteral("ID"), FieldType::Integer},
                            {QStringLiteral("AMT"), FieldType::Decimal},
                            {QStringLiteral("NAME"), FieldType::Text},
                            {QStringLiteral("AT"), FieldType::DateTime},
                            {QStringLiteral("PIC"), FieldType::Bytes},
                            {QStringLiteral("OK"), FieldType::Boolean},
                            {QStringLiteral("F"), FieldType::Float},
                            {QStringLiteral("NOTHING"), FieldType::Text}};
    // A leap day with milliseconds checks that dates and sub-second time survive the encoding.
    const QDateTime at(QDate(2024, 2, 29), QTime(23, 59, 58, 120));
    // -9000000000 needs more than 32 bits, the bytes begin with a zero byte, 0.1 has no exact
    // binary form, and "Zoë" needs more than one UTF-8 byte for a character.
    const QVariantList cells = {qint64(-9000000000LL), QStringLiteral("-12.50"), QStringLiteral("Zoë"),
                                at, QByteArray("\x00\x01", 2), true, 0.1, QVariant()};
    const QByteArray raw = encodeRow(cells, defs);
    QVariantList back;
    // decodeRow fills the list passed in; the same list is reused for the foreign row below.
    decodeRow(raw, back);
    EXPECT_EQ(back, cells);
    // decodeCell takes one cell by its index straight from the encoded row.
    EXPECT_EQ(decodeCell(raw, 2), QVariant(QStringLiteral("Zoë")));
    EXPECT_EQ(decodeCell(raw, 3), QVariant(at));

    QCborArray foreign;
    // CBOR tag 40100 marks the text "3.10" as a decimal, which decodes back as that string, and
    // the standard date-time string tag decodes to a QDateTime.
    foreign << 5 << QCborValue(QCborTag(40100), QStringLiteral("3.10"))
            << QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("2003-01-31T10:00:00Z"))
            << QCborValue(QCborValue::Null);
    // Any CBOR array of plain values is accepted as a row; integers come back as qint64 and CBOR
    // null as an empty QVariant.
    decodeRow(QCborValue(foreign).toCbor(), back);
    EXPECT_EQ(back, (QVariantList{qint64(5), QStringLiteral("3.10"),
                                  QDateTime(QDate(2003, 1, 31), QTime(10, 0)), QVariant()}));

    // Malformed input throws Error instead of returning a partial row.
    EXPECT_THROW(decodeRow(QByteArray("\xa0", 1), back), Error);  // a map, not a row
    EXPECT_THROW(decodeRow(QByteArray("\x82\x01", 2), back), Error);  // truncated
}

// Rows as the server's encoder writes them from database text read the same here.
TEST(RowCodec, RowsOfTheWireEncoderDecode)
{
    // The encoder is built for 8 columns, matching the eight appends of the row below.
    wire::RowEncoder enc(8);
    enc.beginRow();
    enc.appendIntText("42");
    enc.appendDecimalText("-1234.50");
    enc.appendText(QStringLiteral("O'Brien"));
    // Database text forms are parsed on encoding: "t" becomes true, a space-separated timestamp
    // becomes a QDateTime, and the "\x" hex form becomes raw bytes.
    enc.appendDateTimeText("2003-01-31 10:15:00");
    enc.appendBoolText("t");
    enc.appendFloatText("0.25");
    enc.appendNull();
    enc.appendBytesHex("\\x0a1b");
    enc.endRow();
    // takeRows hands back the encoded bytes, which decodeRow reads like any row the dataset
    // writes.
    const QByteArray raw = enc.takeRows();
    QVariantList cells;
    decodeRow(raw, cells);
    EXPECT_EQ(cells, (QVariantList{qint64(42), QStringLiteral("-1234.50"), QStringLiteral("O'Brien"),
                                   QDateTime(QDate(2003, 1, 31), QTime(10, 15)), true, 0.25, QVariant(),
                                   QByteArray("\x0a\x1b", 2)}));
    EXPECT_EQ(decodeCell(raw, 3), QVariant(QDateTime(QDate(2003, 1, 31), QTime(10, 15))));

    // And a row the dataset writes back reads the same through the wire's reader.
    const FieldDefs defs = {{QStringLiteral("A"), FieldType::Decimal}, {QStringLiteral("B"), FieldType::DateTime}};
    // The view reads the row in place: the row must outlive it.
    const QByteArray row = encodeRow({QStringLiteral("9.99"), QDateTime(QDate(2020, 2, 2), QTime(2, 2))}, defs);
    // Built on the row bytes declared above, which must stay alive while the view is read.
    const wire::RowView view(row);
    ASSERT_EQ(view.count(), 2);
    // The dataset's encoding marks a Decimal column so that the wire reader reports its type and
    // returns the text "9.99" unchanged.
    EXPECT_EQ(view.value(0).type(), wire::FieldType::Decimal);
    EXPECT_EQ(view.value(0).decimalText(), QStringLiteral("9.99"));
    EXPECT_EQ(view.value(1).toDateTime(), QDateTime(QDate(2020, 2, 2), QTime(2, 2)));
}

}  // namespace
