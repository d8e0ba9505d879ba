// Rows: cells appended from the database's text forms read back through RowView with
// their types; batches split into rows exactly as encoded.

#include "platform/wire/error.h"
#include "platform/wire/frame.h"
#include "platform/wire/message.h"
#include "platform/wire/rows.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <functional>
#include <limits>

using namespace wire;

namespace {

// A cell written by a single RowEncoder call, paired with the Value that RowView should read back.
// std::function lets each case call a different append method.
struct CellCase
{
    const char *name;
    std::function<void(RowEncoder &)> append;
    Value expected;
};

// The same zone-less construction as the message tests, so expected values match what RowView
// returns.
QDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Each case mirrors a database text form. Integer texts sit at both int64 limits, and a float text
// is "-Infinity". A decimal is too long for int64 and must stay a decimal. There is a
// 70000-character text. A timestamp with microseconds expects only its 123 milliseconds back. A
// timestamp with a +01 offset expects the same 09:05:07 wall time, and a bare date expects
// midnight. Hex bytes carry a leading backslash-x, and the bool text is "t".
QList<CellCase> cellCases()
{
    return {
        {"null", [](RowEncoder &e) { e.appendNull(); }, Value()},
        {"int", [](RowEncoder &e) { e.appendInt(-70000); }, qint64(-70000)},
        {"int text", [](RowEncoder &e) { e.appendIntText("9223372036854775807"); },
         std::numeric_limits<qint64>::max()},
        {"negative int text", [](RowEncoder &e) { e.appendIntText("-9223372036854775808"); },
         std::numeric_limits<qint64>::min()},
        {"float text", [](RowEncoder &e) { e.appendFloatText("0.1"); }, 0.1},
        {"float infinity", [](RowEncoder &e) { e.appendFloatText("-Infinity"); },
         -std::numeric_limits<double>::infinity()},
        {"decimal text", [](RowEncoder &e) { e.appendDecimalText("12345678901234567890.05"); },
         Value::decimal(QStringLiteral("12345678901234567890.05"))},
        {"text", [](RowEncoder &e) { e.appendText(QByteArrayView("Straße")); },
         QStringLiteral("Straße")},
        {"long text", [](RowEncoder &e) { e.appendText(QString(70000, QLatin1Char('z'))); },
         QString(70000, QLatin1Char('z'))},
        {"timestamp text", [](RowEncoder &e) { e.appendDateTimeText("2026-12-14 09:05:07.123456"); },
         dt(2026, 12, 14, 9, 5, 7, 123)},
        {"timestamp with zone", [](RowEncoder &e) { e.appendDateTimeText("2026-12-14 09:05:07+01"); },
         dt(2026, 12, 14, 9, 5, 7)},
        {"date text", [](RowEncoder &e) { e.appendDateTimeText("2024-02-29"); }, dt(2024, 2, 29)},
        {"date-time", [](RowEncoder &e) { e.appendDateTime(dt(2000, 1, 1, 12)); }, dt(2000, 1, 1, 12)},
        {"bytes hex", [](RowEncoder &e) { e.appendBytesHex("\\x00ff7f"); }, QByteArray("\x00\xff\x7f", 3)},
        {"bool text", [](RowEncoder &e) { e.appendBoolText("t"); }, true},
        {"bool", [](RowEncoder &e) { e.appendBool(false); }, false},
    };
}

}  // namespace

// All cases go into a single row with one cell each. Every cell is read three ways: singly through
// value(), all together through values(), and through isNull().
TEST(WireRows, CellsReadBackWithTheirTypes)
{
    const QList<CellCase> cases = cellCases();
    // The encoder is told how many cells a row has; endRow and the appends hold rows to that
    // count.
    RowEncoder e(int(cases.size()));
    e.beginRow();
    for (const CellCase &c : cases)
        c.append(e);
    e.endRow();
    // takeRows hands over what was encoded; with one row, that is the row itself.
    const QByteArray row = e.takeRows();

    const RowView view(row);
    ASSERT_EQ(view.count(), cases.size());
    const QList<Value> all = view.values();
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(view.value(i).type(), cases[i].expected.type());
        EXPECT_EQ(view.value(i), cases[i].expected);
        EXPECT_EQ(all[i], cases[i].expected);
        EXPECT_EQ(view.isNull(i), cases[i].expected.isNull());
    }
    // An index on either side of the range reads as null instead of throwing.
    EXPECT_TRUE(view.value(-1).isNull());
    EXPECT_TRUE(view.value(int(cases.size())).isNull());
}

// Each bad text must throw std::invalid_argument. The cases are letters in a number, one past the
// int64 maximum, an empty number, trailing junk, a non-leap Feb 29, a database infinity date,
// odd-length or non-hex bytes, and an unknown bool word.
TEST(WireRows, BadDatabaseTextIsRefused)
{
    const QList<std::pair<const char *, std::function<void(RowEncoder &)>>> bad = {
        {"int with letters", [](RowEncoder &e) { e.appendIntText("12a"); }},
        {"int too large", [](RowEncoder &e) { e.appendIntText("9223372036854775808"); }},
        {"empty int", [](RowEncoder &e) { e.appendIntText(""); }},
        {"float junk", [](RowEncoder &e) { e.appendFloatText("1.5x"); }},
        {"date junk", [](RowEncoder &e) { e.appendDateTimeText("yesterday"); }},
        {"date impossible", [](RowEncoder &e) { e.appendDateTimeText("2023-02-29 10:00:00"); }},
        {"date infinity", [](RowEncoder &e) { e.appendDateTimeText("infinity"); }},
        {"hex odd", [](RowEncoder &e) { e.appendBytesHex("\\xabc"); }},
        {"hex junk", [](RowEncoder &e) { e.appendBytesHex("zz"); }},
        {"bool junk", [](RowEncoder &e) { e.appendBoolText("maybe"); }},
    };
    for (const auto &[name, append] : bad) {
        SCOPED_TRACE(name);
        // A new one-cell encoder per case, so a failure cannot carry over between cases.
        RowEncoder e(1);
        e.beginRow();
        EXPECT_THROW(append(e), std::invalid_argument);
        // The refused cell left nothing behind: the row still takes its one cell.
        e.appendNull();
        // If the refused cell had been counted, this endRow would see two cells and throw
        // logic_error.
        EXPECT_NO_THROW(e.endRow());
    }
}

// The cell count is checked on both sides. Ending a two-cell row after one cell throws, and so
// does appending a third cell once two are in.
TEST(WireRows, WrongCellCountIsAProgrammingError)
{
    RowEncoder e(2);
    e.beginRow();
    e.appendInt(1);
    EXPECT_THROW(e.endRow(), std::logic_error);
    // The failed endRow left the row open with its first cell, so this append makes two and the
    // next is one too many.
    e.appendInt(2);
    EXPECT_THROW(e.appendInt(3), std::logic_error);
}

// Writes 20000 four-cell rows. Whenever the encoder reports full(), and once after the last row,
// it emits a Rows frame answering re 77. Odd-numbered batches are compressed and even ones are
// not, so both frame kinds reach the decoder from one stream.
TEST(WireRows, BatchFramesDecodeToTheSameRows)
{
    // Enough rows for several batches, sent as the server sends them.
    RowEncoder e(4);
    QList<QByteArray> expected;
    QByteArray stream;
    int batches = 0;
    for (int i = 0; i < 20000; ++i) {
        e.beginRow();
        e.appendInt(i);
        e.appendText(QByteArrayView("VIN-") );
        e.appendDecimalText(QByteArray(QByteArray::number(i) + ".25"));
        // Every fifth row, 0, 5, 10 and so on, gets a null date; the rest get the date text.
        if (i % 5)
            e.appendDateTimeText("2025-05-05 05:05:05");
        else
            e.appendNull();
        e.endRow();
        // The expected row is built from Values with encodeRow. The final comparison is on bytes,
        // so both encoding routes must produce identical row bytes.
        expected.append(RowEncoder::encodeRow({qint64(i), QStringLiteral("VIN-"),
                                               Value::decimal(QString::number(i) + QStringLiteral(".25")),
                                               i % 5 ? Value(dt(2025, 5, 5, 5, 5, 5)) : Value()}));
        // Checking i == 19999 flushes the last, partly filled batch; without it the rows after the
        // final full batch would never be framed.
        if (e.full() || i == 19999) {
            stream += e.takeFrame(77, batches % 2 == 1);
            ++batches;
        }
    }
    // Three or more batches ensure batch numbers 0, 1 and 2 occur, so at least one compressed and
    // one plain frame are decoded.
    EXPECT_GE(batches, 3);

    FrameDecoder d;
    d.feed(stream);
    QList<QByteArray> got;
    while (auto body = d.next()) {
        const Message m = decodeBody(*body);
        EXPECT_EQ(m.re, 77u);
        got += m.as<Rows>().rows;
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
    // Row 12345 was written from the text "12345.25"; its decimal reads back as exactly that text.
    EXPECT_EQ(RowView(got[12345]).value(2).decimalText(), QStringLiteral("12345.25"));
}

// A fixed seed of 99 makes the 2000 inputs the same on every run. Only the first byte is steered,
// to a row head. The checks are that count never exceeds the byte length, that values() has count
// entries (none when count is negative), and that value(i) can be called for every index.
TEST(WireRows, RowViewOverGarbageReadsNullsAndNeverCrashes)
{
    QRandomGenerator rng(99);
    for (int round = 0; round < 2000; ++round) {
        QByteArray junk(qsizetype(rng.bounded(64)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng.bounded(256));
        if (!junk.isEmpty())
            junk[0] = char(0x80 | rng.bounded(24));  // an array head of up to 23 cells
        const RowView v(junk);
        const QList<Value> cells = v.values();
        EXPECT_LE(v.count(), junk.size());
        // qMax covers a negative count, which a view over unreadable bytes may report; values()
        // then gives an empty list.
        EXPECT_EQ(cells.size(), qMax(0, v.count()));
        for (int i = 0; i < v.count(); ++i)
            v.value(i);
    }
}

// readValues returns false for any damage, yet still fills the list with count() entries, or none
// when count is negative. values() on its own cannot tell a whole row from a damaged one.
TEST(WireRows, ReadValuesTellsWholeRowsFromDamagedOnes)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    const QByteArray good = RowEncoder::encodeRow({qint64(-7), QStringLiteral("Zoë"), Value(),
                                                   Value::decimal(QStringLiteral("19.99")), at, true});
    QList<Value> cells;
    ASSERT_TRUE(RowView(good).readValues(cells));
    EXPECT_EQ(cells, RowView(good).values());
    EXPECT_EQ(cells.at(4).toDateTime(), at);
    // encodeRow's result is expected to have capacity equal to size.
    EXPECT_EQ(good.capacity(), good.size());  // a row of its own is kept without slack

    // Returns true when readValues reports a damaged row, and also checks that the list size
    // follows count() either way.
    const auto damaged = [&](const QByteArray &row) {
        QList<Value> out;
        const bool ok = RowView(row).readValues(out);
        EXPECT_EQ(out.size(), qMax(0, RowView(row).count()));
        return !ok;
    };
    EXPECT_TRUE(damaged(good.left(good.size() - 1)));                       // truncated
    EXPECT_TRUE(damaged(good + char(0xf6)));                                // bytes after the row
    EXPECT_TRUE(damaged(QByteArray::fromHex("a0")));                        // a map
    EXPECT_TRUE(damaged(QByteArray::fromHex("81c1616a")));                  // unknown tag
    EXPECT_TRUE(damaged(QByteArray::fromHex("81c06a323032342d31332d3031")));  // month 13
    EXPECT_TRUE(damaged(QByteArray::fromHex("811bffffffffffffffff")));      // past 64-bit range
    EXPECT_TRUE(damaged(QByteArray::fromHex("817f6161ff")));                // indefinite text
    // readValues accepts an undefined cell, unlike the message decoder, whose "row cell undefined"
    // case raises ProtocolError.
    EXPECT_FALSE(damaged(QByteArray::fromHex("82f6f7")));                   // null and undefined
}

// isDateTimeText must give the same answer as parseDateTime(...).isValid() for every sample. The
// valid ones use T or a space, fractions, Z or an offset. The invalid ones are Feb 30, hour 25, a
// dangling dot, trailing junk and an empty text.
TEST(WireRows, DateTimeTextCheckAgreesWithTheParser)
{
    for (const char *text : {"2024-03-05", "2024-03-05T14:07", "2024-03-05 14:07:09.123456",
                             "2024-03-05T14:07:09Z", "2024-03-05T14:07:09+05:30", "2024-02-30",
                             "2024-03-05T25:00", "2024-03-05T14:07:09.", "2024-03-05junk", ""}) {
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(isDateTimeText(s), parseDateTime(s).isValid()) << text;
    }
    // The UTF-16 literal overload is checked too, not only the QString built from Latin-1.
    EXPECT_TRUE(isDateTimeText(u"2024-03-05T14:07:09Z"));
    EXPECT_FALSE(isDateTimeText(u"2024-02-30"));
}

// What a client keeps: each date-time without a fraction of a second in its short form,
// 16 bytes shorter, read back as the same value; everything else byte for byte.
TEST(WireRows, CompactRowsKeepDatesShortAndReadTheSame)
{
    // saved is how many bytes compactRow should remove from this cell.
    struct Case
    {
        const char *name;
        std::function<void(RowEncoder &)> append;
        qsizetype saved;  // bytes the short form saves
    };
    // Whole-second date-times mostly save 16 bytes. The three cases right at 1970 save 20, and
    // years 1 and 9999 save 12. A fractional second and every non-date cell save nothing. The
    // savings total 148 bytes, the size the row must shrink by.
    const QList<Case> cases = {
        {"date", [](RowEncoder &e) { e.appendDateTimeText("2026-12-15"); }, 16},
        {"the first day of 1970", [](RowEncoder &e) { e.appendDateTimeText("1970-01-01"); }, 20},
        {"a second into 1970", [](RowEncoder &e) { e.appendDateTimeText("1970-01-01 00:00:01"); }, 20},
        {"a second before 1970", [](RowEncoder &e) { e.appendDateTimeText("1969-12-31 23:59:59"); }, 20},
        {"leap day", [](RowEncoder &e) { e.appendDateTimeText("2024-02-29 23:59:59"); }, 16},
        {"year 1", [](RowEncoder &e) { e.appendDateTimeText("0001-01-01"); }, 12},
        {"year 9999", [](RowEncoder &e) { e.appendDateTimeText("9999-12-31 23:59:59"); }, 12},
        {"before 1901", [](RowEncoder &e) { e.appendDateTimeText("1850-06-30 12:00:00"); }, 16},
        {"fraction of a second", [](RowEncoder &e) { e.appendDateTimeText("2026-12-15 09:05:07.25"); }, 0},
        {"date-time value", [](RowEncoder &e) { e.appendDateTime(dt(2003, 1, 1, 8, 30)); }, 16},
        {"null", [](RowEncoder &e) { e.appendNull(); }, 0},
        {"text like a date", [](RowEncoder &e) { e.appendText(QByteArrayView("2026-12-15T00:00:00Z")); }, 0},
        {"decimal", [](RowEncoder &e) { e.appendDecimalText("-12.50"); }, 0},
        {"int", [](RowEncoder &e) { e.appendInt(1234567); }, 0},
    };
    RowEncoder e(int(cases.size()));
    e.beginRow();
    qsizetype saved = 0;
    for (const Case &c : cases) {
        c.append(e);
        saved += c.saved;
    }
    e.endRow();
    const QByteArray row = e.takeRows();

    // out is as large as the input, which is enough because compaction here only shrinks.
    // compactRow writes through the raw pointer and returns the new length, or -1 on refusal.
    QByteArray out(row.size(), '\0');
    const qsizetype n = compactRow(row, out.data());
    ASSERT_EQ(n, row.size() - saved);
    out.truncate(n);
    QList<Value> before, after;
    ASSERT_TRUE(RowView(row).readValues(before));
    ASSERT_TRUE(RowView(out).readValues(after));
    ASSERT_EQ(after.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Type and value must match cell by cell, and date-times also field by field, so the short
        // form changes neither the calendar fields nor the clock fields.
        EXPECT_EQ(after[i].type(), before[i].type());
        EXPECT_EQ(after[i], before[i]);
        EXPECT_EQ(RowView(out).value(i), before[i]);
        if (before[i].type() == FieldType::DateTime) {
            EXPECT_EQ(after[i].toDateTime().date(), before[i].toDateTime().date());
            EXPECT_EQ(after[i].toDateTime().time(), before[i].toDateTime().time());
        }
    }
    // A compacted row compacts no further; bytes that are not a row are refused.
    QByteArray again(out.size(), '\0');
    // A second pass removes nothing: the length returned equals the input's.
    EXPECT_EQ(compactRow(out, again.data()), out.size());
    for (const char *hex : {"", "a0", "82f6", "81c07432303236", "81f6f6"}) {
        const QByteArray bad = QByteArray::fromHex(hex);
        // Each refused input gets one spare byte beyond its own size, so any bytes written stay
        // inside the buffer; the result must be -1.
        QByteArray room(bad.size() + 1, '\0');
        EXPECT_EQ(compactRow(bad, room.data()), -1) << hex;
    }
}
