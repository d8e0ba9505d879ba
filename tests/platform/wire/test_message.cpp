// Messages: every kind and every value type survives encode and decode; malformed
// bodies raise ProtocolError and nothing else.

#include "platform/wire/error.h"
#include "platform/wire/frame.h"
#include "platform/wire/message.h"
#include "platform/wire/rows.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <cmath>
#include <limits>

using namespace wire;

namespace {

// Builds a date-time from calendar fields with no zone argument; the time parts default to zero,
// so dt(1899, 12, 30) is midnight of that day and dt(2024, 2, 29, 23, 59, 59) has zero
// milliseconds.
QDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// One entry per value kind, with edges picked on purpose: 23 and 24 sit either side of the CBOR
// limit for an integer held in the head byte, both int64 extremes, a very small double, a decimal
// too long for int64, text with characters of several UTF-8 lengths including one outside the BMP,
// an empty text, milliseconds, an 1899 date, bytes with a zero byte, both booleans, and a last
// entry with no name.
ParamList everyValue()
{
    return {
        {QStringLiteral("null"), Value()},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("small"), qint64(23)},
        {QStringLiteral("byte"), qint64(24)},
        {QStringLiteral("neg"), qint64(-1)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("float"), 3.25},
        {QStringLiteral("tiny"), 1e-300},
        {QStringLiteral("money"), Value::decimal(QStringLiteral("-1234567890123456789012.34"))},
        {QStringLiteral("text"), QStringLiteral("Grüße, 車 \U0001F697")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("when"), dt(2026, 12, 14, 9, 5, 7, 123)},
        {QStringLiteral("day"), dt(1899, 12, 30)},
        {QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QString(), QStringLiteral("unnamed")},
    };
}

// Requests in everyKind set id and their answers set re to that same number; for example Open has
// id 2, and Fields, Rows, End and Error have re 2. Messages with neither keep both at 0.
Message msg(Body body, quint64 id = 0, quint64 re = 0)
{
    Message m;
    m.id = id;
    m.re = re;
    m.body = std::move(body);
    return m;
}

// Gives one message of each kind, and several kinds in more than one shape: empty lists, a refused
// verdict, every ApplyKind, and heartbeats as request, answer and unsolicited. Row cells are
// encoded here with RowEncoder::encodeRow, because Rows carries encoded row bytes and not Values.
QList<Message> everyKind()
{
    // Three rows of the same six cells (int, text, null, decimal, a leap-day date-time, bool);
    // only the integer and the text change with i.
    QList<QByteArray> rows;
    for (int i = 0; i < 3; ++i)
        rows.append(RowEncoder::encodeRow({qint64(i), QStringLiteral("row %1").arg(i), Value(),
                                          Value::decimal(QStringLiteral("1.50")),
                                          dt(2024, 2, 29, 23, 59, 59), true}));
    // everyValue appears twice, as Exec parameters and as the CodedList with code 4001, so both
    // ways of carrying parameter lists meet every value type.
    return {
        msg(Login{QStringLiteral("fendrake"), QStringLiteral("2.05.00"),
                  {QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("001122334455")},
                  QStringLiteral("NORTH\\jdoe"), QStringLiteral("s3cret")},
            1),
        msg(Verdict{true, QStringLiteral("Welcome"), {{QStringLiteral("USERID"), qint64(42)}}}, 0, 1),
        msg(Verdict{false, QStringLiteral("Invalid user name or password"), {}}, 0, 1),
        msg(Open{QStringLiteral("select * from cars where carid = :carid"),
                 {{QStringLiteral("carid"), qint64(5)}}, 100},
            2),
        msg(Open{QStringLiteral("select 1 from dual"), {}, -1}, 3),
        msg(Fields{{{QStringLiteral("CARID"), FieldType::Integer, 0, 10, 0, false},
                    {QStringLiteral("VIN"), FieldType::Text, 17, 0, 0, true},
                    {QStringLiteral("PRICE"), FieldType::Decimal, 0, 12, 2, true},
                    {QStringLiteral("PHOTO"), FieldType::Bytes, 0, 0, 0, true},
                    {QStringLiteral("SOLD"), FieldType::DateTime, 0, 0, 0, true},
                    {QStringLiteral("ACTIVE"), FieldType::Boolean, 0, 0, 0, true},
                    {QStringLiteral("RATE"), FieldType::Float, 0, 0, 0, true}}},
            0, 2),
        msg(Rows{rows}, 0, 2),
        msg(Rows{}, 0, 2),
        msg(End{3}, 0, 2),
        msg(Exec{QStringLiteral("update cars set vin = :vin"), everyValue()}, 4),
        msg(Affected{17}, 0, 4),
        msg(Apply{QStringLiteral("CARS"), ApplyKind::Update, {{QStringLiteral("CARID"), qint64(9)}},
                  {{QStringLiteral("VIN"), QStringLiteral("1HGCM82633A004352")}}, {}, {}},
            5),
        msg(Apply{QStringLiteral("CARS"), ApplyKind::Update, {{QStringLiteral("CARID"), qint64(9)}},
                  {{QStringLiteral("COLOR"), QStringLiteral("RED")}},
                  {{QStringLiteral("COLOR"), Value()}}, {}},
            5),
        msg(Apply{QStringLiteral("CARS"), ApplyKind::Insert, {}, {{QStringLiteral("VIN"), QStringLiteral("X")}}, {}, {}}, 5),
        msg(Apply{QStringLiteral("CARS"), ApplyKind::Delete, {{QStringLiteral("CARID"), qint64(9)}}, {}, {}, {}}, 5),
        msg(Apply{{}, ApplyKind::Outcome, {}, {}, {}, QStringLiteral("3f0c-outcome")}, 5),
        msg(Applied{{{QStringLiteral("CARID"), qint64(10)}},
                    {{QStringLiteral("CREATED"), dt(2026, 1, 2, 3, 4, 5)}}, 1},
            0, 5),
        msg(Applied{{}, {}, 0}, 0, 5),
        msg(Call{QStringLiteral("assign_car"),
                 {{QStringLiteral("p_carid"), Direction::In, FieldType::Integer, qint64(9)},
                  {QStringLiteral("p_pool"), Direction::InOut, FieldType::Text, QStringLiteral("A")},
                  {QStringLiteral("p_result"), Direction::Out, FieldType::Decimal, Value()}}},
            6),
        msg(CallResult{{{QStringLiteral("p_result"), Value::decimal(QStringLiteral("0.00"))}}}, 0, 6),
        msg(CodedText{-999, QStringLiteral("HeartBeat")}),
        msg(CodedText{2421, QStringLiteral("why")}, 7),
        msg(CodedList{2411, {{QString(), QStringLiteral("old")}, {QString(), QStringLiteral("new")}}}, 8),
        msg(CodedList{2411, {{QStringLiteral("Result"), qint64(0)}}}, 0, 8),
        msg(CodedList{4001, everyValue()}),
        msg(Heartbeat{}, 9),
        msg(Heartbeat{}, 0, 9),
        msg(Heartbeat{}),
        msg(Broadcast{QStringLiteral("Server going down,30,0")}),
        msg(Error{int(ErrorCode::Sql), QStringLiteral("ORA-00942: table or view does not exist")}, 0, 2),
        msg(Disconnect{QStringLiteral("bye")}),
    };
}

}  // namespace

// Each message is checked on two paths: the bare body through encodeBody and decodeBody, and a
// whole compressed frame read back by a FrameDecoder. Message equality means every field has to
// survive both paths.
TEST(WireMessage, EveryKindRoundTrips)
{
    for (const Message &m : everyKind()) {
        // The loop runs every kind inside one test, so the trace names the kind in any failure.
        SCOPED_TRACE(kindName(m.body).toStdString());
        const QByteArray body = encodeBody(m);
        const Message back = decodeBody(body);
        EXPECT_EQ(back, m);
        // The compressed frame path gives the same message.
        FrameDecoder d;
        // A new decoder for each message, so bytes left over from one case cannot spill into the
        // next. The true argument selects the compressed frame.
        d.feed(encodeMessage(m, true));
        const auto again = d.next();
        // If no body comes out, the test stops here before dereferencing an empty result.
        ASSERT_TRUE(again);
        EXPECT_EQ(decodeBody(*again), m);
    }
}

// Packs every value into one CodedList. Each value's type is compared before its value, so a
// failure shows whether the type or the content changed.
TEST(WireMessage, EveryValueTypeRoundTripsWithItsType)
{
    const ParamList values = everyValue();
    const Message back = decodeBody(encodeBody(msg(CodedList{1, values})));
    const ParamList &got = back.as<CodedList>().params;
    // Stopping on a size mismatch keeps got[i] below in range.
    ASSERT_EQ(got.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].name.toStdString());
        EXPECT_EQ(got[i].value.type(), values[i].value.type());
        EXPECT_EQ(got[i].value, values[i].value);
    }
    // NaN is not equal to itself, so it gets its own check.
    const Message nan = decodeBody(encodeBody(msg(CodedList{1, {{QString(), std::nan("")}}})));
    // Only the NaN-ness is checked, because any comparison with NaN is false.
    EXPECT_TRUE(std::isnan(nan.as<CodedList>().params[0].value.toDouble()));
}

// The source is explicitly UTC, yet only date() and time() are compared. The check therefore
// passes whatever zone the decoded value carries, as long as it reads 2026-06-01 22:30.
TEST(WireMessage, DateTimesAreWallClockWhateverTheirZone)
{
    // The fields travel as they are; a UTC value reads back as the same wall-clock time.
    const QDateTime utc(QDate(2026, 6, 1), QTime(22, 30), Qt::UTC);
    const Message back = decodeBody(encodeBody(msg(CodedList{1, {{QString(), utc}}})));
    const QDateTime got = back.as<CodedList>().params[0].value.toDateTime();
    EXPECT_EQ(got.date(), utc.date());
    EXPECT_EQ(got.time(), utc.time());
}

// One malformed body with its case name. The name is also turned into the test's name, so it
// should stay unique.
struct BadBody
{
    const char *name;
    QByteArray body;
};

class WireMessageBad : public ::testing::TestWithParam<BadBody>
{
};

// EXPECT_THROW fails both when nothing is thrown and when another exception type escapes. That is
// how the rule that nothing but ProtocolError comes out is enforced for each body.
TEST_P(WireMessageBad, RaisesProtocolError)
{
    EXPECT_THROW(decodeBody(GetParam().body), ProtocolError) << GetParam().name;
}

// Builds well-formed CBOR through Qt, for bodies that parse as CBOR but are wrong as messages.
QByteArray cbor(const QCborValue &v)
{
    return v.toCbor();
}

// Writes a fixed prefix, then the same byte depth times, then one closing byte. The "deep nesting"
// case calls it with 200000, and the result must end in ProtocolError like every other bad body.
QByteArray nested(int depth)
{
    QByteArray out("\xa2\x61t\x64open\x63sql", 11);
    out += QByteArray(depth, '\x81');
    out += '\x01';
    return out;
}

// A valid single-row Rows body, which "rows truncated" cuts short by one byte.
QByteArray validRows()
{
    return encodeBody(msg(Rows{{RowEncoder::encodeRow({qint64(1)})}}, 0, 1));
}

// A rows message laid out as the server writes it, with the rows' bytes given.
QByteArray rowsLike(qsizetype announced, const char *hexRows)
{
    // announced is the row count the prefix declares, while hexRows holds the actual row bytes.
    // The "fewer rows" and "more rows" cases make the two disagree.
    return rowsBodyPrefix(7, announced) + QByteArray::fromHex(hexRows);
}

// The cases fall into groups. First come broken message structure: empty, not a map, a missing,
// unknown or non-text kind, and a negative id. Then cut or trailing bytes, and short bodies that
// declare very large lengths or nest very deeply. Then bad values: an unknown tag, an impossible
// date, integers past 64 bits. Then bad parameter and row shapes, and rows that fail individually
// or in number. Last come enumeration names and a code the decoder does not accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireMessageBad,
    ::testing::Values(
        BadBody{"empty", {}},
        BadBody{"not a map", cbor(QCborArray{1, 2})},
        BadBody{"no kind", cbor(QCborMap{{QStringLiteral("id"), 1}})},
        BadBody{"unknown kind", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("launch")}})},
        BadBody{"kind not text", cbor(QCborMap{{QStringLiteral("t"), 5}})},
        BadBody{"negative id", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("heartbeat")},
                                             {QStringLiteral("id"), -3}})},
        BadBody{"truncated", encodeBody(msg(Exec{QStringLiteral("select 1"), {}}, 1)).chopped(3)},
        BadBody{"junk after", encodeBody(msg(Heartbeat{}, 1)) + '\x00'},
        BadBody{"huge declared text", QByteArray("\xa1\x61t\x7b\x7f\xff\xff\xff\xff\xff\xff\xff", 12)},
        BadBody{"huge declared array", QByteArray("\xa2\x61t\x64rows\x64rows\x9b\x00\x00\x00\xff\xff\xff\xff\xff", 21)},
        BadBody{"deep nesting", nested(200000)},
        BadBody{"unknown tag", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("coded-list")},
                                             {QStringLiteral("params"),
                                              QCborArray{QCborArray{QString(), QCborValue(QCborTag(99), 1)}}}})},
        BadBody{"bad date", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("coded-list")},
                                          {QStringLiteral("params"),
                                           QCborArray{QCborArray{QString(), QCborValue(QCborKnownTags::DateTimeString,
                                                                                       QStringLiteral("2026-13-45"))}}}})},
        BadBody{"integer past 64 bits", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("coded-list")},
                                                      {QStringLiteral("params"),
                                                       QCborArray{QCborArray{QString(), QCborValue(QCborTag(2), QByteArray(9, '\x01'))}}}})},
        BadBody{"unsigned past int64", QByteArray("\xa2\x61t\x63""end\x65""count\x1b\xff\xff\xff\xff\xff\xff\xff\xff", 22)},
        BadBody{"param without value", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("exec")},
                                                     {QStringLiteral("params"), QCborArray{QCborArray{QStringLiteral("a")}}}})},
        BadBody{"param with nested array", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("exec")},
                                                         {QStringLiteral("params"),
                                                          QCborArray{QCborArray{QStringLiteral("a"), QCborArray{1}}}}})},
        BadBody{"row cell is a map", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("rows")},
                                                   {QStringLiteral("rows"), QCborArray{QCborArray{QCborMap{}}}}})},
        BadBody{"row is not an array", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("rows")},
                                                     {QStringLiteral("rows"), QCborArray{5}}})},
        BadBody{"rows truncated", validRows().chopped(1)},
        BadBody{"row text not UTF8", rowsLike(1, "8262fffe")},
        BadBody{"row date out of range", rowsLike(1, "81c06a323032342d31332d3031")},
        BadBody{"row integer past int64 range", rowsLike(1, "811bffffffffffffffff")},
        BadBody{"row cell undefined", rowsLike(1, "81f7")},
        BadBody{"row text of unknown length", rowsLike(1, "817f6161ff")},
        BadBody{"row tag unknown", rowsLike(1, "81c1616a")},
        BadBody{"fewer rows than announced", rowsLike(2, "8101")},
        BadBody{"more rows than announced", rowsLike(1, "81018102")},
        BadBody{"unknown apply kind", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("apply")},
                                                    {QStringLiteral("op"), QStringLiteral("merge")}})},
        BadBody{"unknown field type", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("fields")},
                                                    {QStringLiteral("fields"),
                                                     QCborArray{QCborMap{{QStringLiteral("type"), QStringLiteral("blob")}}}}})},
        BadBody{"code past 32 bits", cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("coded-text")},
                                                   {QStringLiteral("code"), qint64(1) << 40}})}),
    [](const auto &info) {
        // The test name is the case name with spaces replaced by underscores, so "not a map"
        // becomes not_a_map.
        QString n = QString::fromLatin1(info.param.name);
        n.replace(QLatin1Char(' '), QLatin1Char('_'));
        return n.toStdString();
    });

// Two rows use every cell type, including negative zero, an empty text and empty bytes. The same
// rows are decoded from the encoder's layout and from a hand-built body with the keys reordered.
TEST(WireMessage, RowsReadTheSameInAnyLayout)
{
    // The server's layout and the same message with its keys in another order.
    const QList<QByteArray> rows = {
        RowEncoder::encodeRow({qint64(-7), QStringLiteral("Zoë"), Value(), Value::decimal(QStringLiteral("19.99")),
                               QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), true, 2.5, QByteArray("\x00\x01", 2)}),
        RowEncoder::encodeRow({qint64(1), QString(), Value(), Value::decimal(QStringLiteral("0")),
                               QDateTime(QDate(1999, 12, 31), QTime(0, 0)), false, -0.0, QByteArray()})};
    // Encoding through encodeBody gives the layout the server writes.
    const Message server = decodeBody(encodeBody(msg(Rows{rows}, 0, 12)));
    // {"rows": [...], "re": 12, "t": "rows"}
    const QByteArray reordered = QByteArray::fromHex("a364726f777382") + rows.at(0) + rows.at(1)
                                 + QByteArray::fromHex("6272650c617464726f7773");
    const Message other = decodeBody(reordered);
    EXPECT_EQ(server.re, 12u);
    EXPECT_EQ(other.re, 12u);
    ASSERT_EQ(server.as<Rows>().rows.size(), 2);
    // Only the server layout is compared byte for byte with the input rows. The reordered body is
    // compared through the values RowView reads, so its row bytes need not be identical.
    EXPECT_EQ(server.as<Rows>().rows, rows);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(RowView(server.as<Rows>().rows.at(i)).values(), RowView(other.as<Rows>().rows.at(i)).values());
}

TEST(WireMessage, UnknownKeysAreSkipped)
{
    // A newer peer may add keys; an older one reads what it knows.
    const QByteArray body = cbor(QCborMap{{QStringLiteral("t"), QStringLiteral("broadcast")},
                                          {QStringLiteral("text"), QStringLiteral("hello")},
                                          {QStringLiteral("extra"), QCborArray{1, QCborMap{}}},
                                          {QStringLiteral("id"), 4}});
    // The unknown "extra" key holds an array with a map inside it. Skipping it therefore means
    // stepping over a whole nested value, and the id written after it must still be read.
    const Message m = decodeBody(body);
    EXPECT_EQ(m.id, 4u);
    EXPECT_EQ(m.as<Broadcast>().text, QStringLiteral("hello"));
}

// probeText looks up the text under a key and reports the message id together with the text's
// length in UTF-16 code units, the unit QString::size counts. This is why a four-byte character
// counts as two here.
TEST(WireMessage, ProbedTextLengthIsWhatTheDecodedTextCounts)
{
    // Characters of one, two, three and four UTF-8 bytes; the last is two code units.
    // Short and long texts: a long one is counted to its end, not to some buffer's size.
    for (const qsizetype filler : {3000, 300000}) {
        const QString text =
            QStringLiteral("select 'a é 車 \U0001F697' from dual ") + QString(filler, u'x') + QString(filler, u'車');
        // Exec and Open both carry their text under "sql". Open has fields after it, and Exec has
        // none.
        for (const Message &m : {msg(Exec{text, {}}, 17), msg(Open{text, {}, 5}, 18)}) {
            const QByteArray body = encodeBody(m);
            const auto probe = probeText(body, QLatin1StringView("sql"));
            ASSERT_TRUE(probe) << filler;
            EXPECT_EQ(probe->id, m.id);
            EXPECT_EQ(probe->length, text.size()) << filler;
        }
    }
    // The id after the text, and a text in chunks of indefinite length, one of them long.
    const QByteArray longChunk(70000, 'y');
    // The sql key comes before the id key here, so the probe has to read past the whole chunked
    // text to reach the id.
    const QByteArray chunked =
        QByteArray::fromHex("a2") + QByteArray::fromHex("63") + "sql" + QByteArray::fromHex("7f") +
        QByteArray::fromHex("62") + "ab" + QByteArray::fromHex("63") + QString(u'車').toUtf8() +
        QByteArray::fromHex("7a00011170") + longChunk + QByteArray::fromHex("ff") +
        QByteArray::fromHex("626964") + QByteArray::fromHex("1864");
    const auto probe = probeText(chunked, QLatin1StringView("sql"));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->id, 100u);
    // The chunks hold "ab" (2 units), '車' (1 unit) and 70000 'y', so the expected length is 2 + 1
    // + 70000 = 70003, i.e. 3 + longChunk.size().
    EXPECT_EQ(probe->length, 3 + longChunk.size());
    // No such text, or no message at all.
    EXPECT_FALSE(probeText(encodeBody(msg(Heartbeat{}, 3)), QLatin1StringView("sql")));
    EXPECT_FALSE(probeText(QByteArray::fromHex("a1"), QLatin1StringView("sql")));
}
