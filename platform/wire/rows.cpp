/*
 * Encodes rows of cells as CBOR arrays into one growing batch buffer and reads them back.
 * RowEncoder writes each cell straight into its buffer between beginRow() and endRow(), turning
 * the database's text forms into integers, floats, tagged decimal and date-time text, bytes and
 * Booleans; takeFrame(), takeRows() and takeRow() hand the bytes out and empty the batch. Cursor
 * is a bounded reader over one row that accepts only definite-length scalars, tags and strings,
 * and reads anything else as null with its bad flag set. compactRow rewrites whole-second
 * date-time text cells as a tag-1 integer of seconds, and RowView walks a row with a fresh Cursor
 * on each call, reading that short form back as a date-time.
 */
#include "platform/wire/rows.h"

#include "platform/wire/cborhead.h"
#include "platform/wire/message.h"

#include <QtEndian>

#include <cstring>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace wire {

namespace {

// Quotes at most the first 40 bytes of the text, so a long cell cannot swell the message.
[[noreturn]] void badText(const char *what, QByteArrayView text)
{
    throw std::invalid_argument(std::string("not ") + what + ": "
                                + std::string(text.data(), size_t(qMin<qsizetype>(text.size(), 40))));
}

// A bounded reader of the cells of one row: definite-length scalars, tags and strings.
struct Cursor
{
    const uchar *p;
    const uchar *end;
    bool bad = false;  // a cell could not be read (it read as null)

    // Reads one initial byte and its argument: info below 24 is the value itself, and 24 to 27
    // take 1, 2, 4 or 8 big-endian bytes, e.g. 0x19 0x01 0x00 gives major 0 and value 256. Info 28
    // to 31 and a truncated argument return false with p already past the initial byte.
    bool head(quint8 &major, quint64 &value, quint8 &info)
    {
        if (p >= end)
            return false;
        major = *p >> 5;
        info = *p & 0x1f;
        ++p;
        if (info < 24) {
            value = info;
            return true;
        }
        int n = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (n == 0 || end - p < n)
            return false;
        value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | p[i];
        p += n;
        return true;
    }

    // Steps over one cell, and one tag before it, without building a value; a string is skipped by
    // its length. Arrays and maps return false, since a row's cells never nest, and a float is
    // done once head has consumed its bytes.
    bool skipCell()
    {
        quint8 major, info;
        quint64 value;
        if (!head(major, value, info))
            return false;
        if (major == cbor::Tag && !head(major, value, info))
            return false;
        if (major == cbor::Bytes || major == cbor::Text) {
            if (value > quint64(end - p))
                return false;
            p += value;
        }
        return major != cbor::Array && major != cbor::Map;
    }

    // Marks the cursor bad and yields null, so a caller reading many cells can check bad once at
    // the end.
    Value fail()
    {
        bad = true;
        return {};
    }

    // A date-time in its short form: wall-clock seconds since 1970-01-01 00:00:00.
    Value wallClock(quint8 major, quint64 value)
    {
        if (value > quint64(kMaxWallClockSeconds))
            return fail();
        // A negative integer stores -1 minus the number, so argument 0 means -1 second.
        const qint64 seconds = major == cbor::Unsigned ? qint64(value) : qint64(-1) - qint64(value);
        // Days round toward minus infinity so rest stays in 0..86399: seconds -1 gives days -1 and
        // rest 86399, which is 1969-12-31 23:59:59.
        const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        const qint64 rest = seconds - days * 86400;
        return QDateTime(QDate::fromJulianDay(kJulianDayOf1970 + days), QTime::fromMSecsSinceStartOfDay(int(rest * 1000)));
    }

    // Decodes the cell at p and moves past it. A tag must wrap text, except the short date-time
    // tag over an integer; kDecimalTag gives a decimal and tag 0 a parsed date-time. Any other
    // tag, an integer beyond qint64, a string past end or a nested item reads as null with bad
    // set.
    Value readCell()
    {
        quint8 major, info;
        quint64 value;
        if (!head(major, value, info) || info == 31)
            return fail();
        quint64 tag = 0;
        bool tagged = false;
        if (major == cbor::Tag) {
            tag = value;
            tagged = true;
            if (!head(major, value, info) || info == 31)
                return fail();
            if (tag == kWallClockSecondsTag && (major == cbor::Unsigned || major == cbor::Negative))
                return wallClock(major, value);
            if (major != cbor::Text)
                return fail();
        }
        switch (major) {
        case cbor::Unsigned:
            // Integers above the largest qint64 fail rather than wrap.
            return value <= quint64(std::numeric_limits<qint64>::max()) ? Value(qint64(value)) : fail();
        case cbor::Negative:
            return value <= quint64(std::numeric_limits<qint64>::max()) ? Value(qint64(-1) - qint64(value))
                                                                         : fail();
        case cbor::Bytes:
        case cbor::Text: {
            // The length is checked against the bytes left before p moves, so a corrupt length
            // cannot read past the row.
            if (value > quint64(end - p))
                return fail();
            const char *s = reinterpret_cast<const char *>(p);
            p += value;
            if (major == cbor::Bytes)
                return QByteArray(s, qsizetype(value));
            const QString text = QString::fromUtf8(s, qsizetype(value));
            if (!tagged)
                return text;
            if (tag == kDecimalTag)
                return Value::decimal(text);
            // Date-time text that does not parse fails instead of being kept as plain text.
            if (tag == 0) {
                const QDateTime dt = parseDateTime(text);
                return dt.isValid() ? Value(dt) : fail();
            }
            return fail();
        }
        case cbor::Simple:
            // Info 20 is false and 21 true, so comparing with 21 gives the Boolean.
            if (info == 20 || info == 21)
                return info == 21;
            if (info == 22 || info == 23)
                return {};  // null, and undefined read as null
            // Info 25, 26 and 27 are half, single and double floats; head has already gathered
            // their bytes big-endian into value.
            if (info == 25) {
                // Half precision by hand: sign, 5-bit exponent, 10-bit fraction.
                const int exp = int(value >> 10) & 0x1f;
                const int frac = int(value) & 0x3ff;
                // Subnormals scale frac by 2^-24; normals add the hidden bit 1024 and scale by
                // 2^(exp-25): 0x3c00 has exp 15 and frac 0, giving 1024 * 2^-10 = 1.0.
                double d = exp == 0    ? std::ldexp(frac, -24)
                           : exp == 31 ? (frac ? std::nan("") : INFINITY)
                                       : std::ldexp(frac + 1024, exp - 25);
                return (value & 0x8000) ? -d : d;
            }
            if (info == 26) {
                quint32 bits = quint32(value);
                float f;
                memcpy(&f, &bits, 4);
                return double(f);
            }
            if (info == 27) {
                double d;
                memcpy(&d, &value, 8);
                return d;
            }
            // Any other simple value, such as a one-byte one, reads as null with bad set.
            return fail();
        default:
            return fail();
        }
    }
};

// A cursor on the first cell of a row (past the array's head).
// Days from 1970-01-01 to the civil date (proleptic Gregorian), for years 1 to 9999.
qint64 daysFromCivil(int y, int m, int d)
{
    // Shifts the year to start in March so a leap day ends it; era counts 400-year cycles of
    // 146097 days. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // So 2000-03-01 gives era 5, doe 0 and 730485 - 719468 = 11017 days.
    return qint64(era) * 146097 + doe - 719468;
}

// The seconds of a date-time text of the wire without a fraction ("YYYY-MM-DDTHH:MM:SSZ"),
// or false for any other text (kept as it is).
bool wallClockSeconds(const uchar *t, qsizetype n, qint64 &seconds)
{
    // Only the exact 20-byte form with its separators is taken; a fraction, an offset or any other
    // length returns false.
    if (n != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return false;
    auto digits = [t](int at, int count, int &out) {
        out = 0;
        for (int i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi)
        || !digits(17, 2, s))
        return false;
    // February allows 29 here; the leap test below removes it for other years.
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Year 0 and out-of-range fields return false, so 2023-02-29 or 24:00:00 is not converted.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23
        || mi > 59 || s > 59)
        return false;
    // E.g. 1970-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401.
    seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// The head is not checked here; each caller first tests m_count, which the constructor sets only
// for a valid array head.
Cursor firstCell(QByteArrayView row)
{
    Cursor c{reinterpret_cast<const uchar *>(row.data()), reinterpret_cast<const uchar *>(row.data()) + row.size()};
    quint8 major, info;
    quint64 value;
    c.head(major, value, info);
    return c;
}

}  // namespace

RowEncoder::RowEncoder(int columnCount, qsizetype reserve) : m_columns(columnCount)
{
    m_buffer.resize(qMax<qsizetype>(reserve, 64));
}

// Grows by doubling, or to exactly m_size + n when that is more, so a batch reallocates only a few
// times; the pointer is valid until the next growth.
char *RowEncoder::room(qsizetype n)
{
    if (m_buffer.size() - m_size < n)
        m_buffer.resize(qMax(m_buffer.size() * 2, m_size + n));
    return m_buffer.data() + m_size;
}

void RowEncoder::writeHead(quint8 major, quint64 value)
{
    // Nine bytes cover the longest head: one initial byte and an 8-byte argument.
    char *p = room(9);
    m_size += cbor::writeHead(p, cbor::Major(major), value) - p;
}

void RowEncoder::writeText(quint8 major, const char *data, qsizetype size)
{
    // Head and payload are reserved together so one growth covers both.
    char *p = room(9 + size);
    char *end = cbor::writeHead(p, cbor::Major(major), quint64(size));
    // An empty view's data may be null, and memcpy needs a valid source even for zero bytes.
    if (size > 0)
        memcpy(end, data, size_t(size));
    m_size += end - p + size;
}

void RowEncoder::writeByte(char c)
{
    *room(1) = c;
    ++m_size;
}

void RowEncoder::beginRow()
{
    // The array head written next already promises m_columns cells, so rows cannot overlap.
    if (m_cells >= 0)
        throw std::logic_error("RowEncoder: beginRow inside a row");
    writeHead(cbor::Array, quint64(m_columns));
    m_cells = 0;
}

void RowEncoder::endRow()
{
    // Fewer cells than the head promised would leave the batch unreadable.
    if (m_cells != m_columns)
        throw std::logic_error("RowEncoder: row with a wrong number of cells");
    m_cells = -1;
    ++m_rows;
}

void RowEncoder::cell()
{
    // Each append counts its cell here before writing anything.
    if (m_cells < 0 || m_cells >= m_columns)
        throw std::logic_error("RowEncoder: cell outside a row or past its last column");
    ++m_cells;
}

void RowEncoder::appendNull()
{
    cell();
    writeByte(char(0xf6));
}

void RowEncoder::appendInt(qint64 v)
{
    cell();
    // -1 - v never overflows: -1 gives 0, -500 gives 499, and the lowest qint64 gives the highest.
    if (v >= 0)
        writeHead(cbor::Unsigned, quint64(v));
    else
        writeHead(cbor::Negative, quint64(-1 - v));
}

// The text is parsed before cell() counts it, so bad text throws with the row unchanged.
void RowEncoder::appendIntText(QByteArrayView text)
{
    qint64 v = 0;
    const char *b = text.data();
    const char *e = b + text.size();
    // from_chars rejects a leading '+', so it is stepped over; "+" alone leaves b == e and is
    // refused.
    if (b != e && *b == '+')
        ++b;
    const auto [ptr, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || ptr != e || b == e)
        badText("an integer", text);
    appendInt(v);
}

void RowEncoder::appendFloat(double v)
{
    cell();
    // Always the 9-byte double form, 0xfb then the value big-endian, so the cell reads back as the
    // same double.
    char *p = room(9);
    *p = char(0xfb);
    qToBigEndian(v, p + 1);
    m_size += 9;
}

void RowEncoder::appendFloatText(QByteArrayView text)
{
    if (text == "NaN")
        return appendFloat(std::numeric_limits<double>::quiet_NaN());
    if (text == "Infinity")
        return appendFloat(std::numeric_limits<double>::infinity());
    if (text == "-Infinity")
        return appendFloat(-std::numeric_limits<double>::infinity());
    double v = 0;
    const char *e = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), e, v);
    if (ec != std::errc() || ptr != e || text.isEmpty())
        badText("a number", text);
    appendFloat(v);
}

void RowEncoder::appendDecimalText(QByteArrayView text)
{
    // The text goes out as given under kDecimalTag, with no check of its form.
    cell();
    writeHead(cbor::Tag, kDecimalTag);
    writeText(cbor::Text, text.data(), text.size());
}

void RowEncoder::appendText(QByteArrayView utf8)
{
    cell();
    writeText(cbor::Text, utf8.data(), utf8.size());
}

void RowEncoder::appendText(const QString &text)
{
    appendText(QByteArrayView(text.toUtf8()));
}

void RowEncoder::appendDateTime(const QDateTime &dt)
{
    // An invalid date-time is written as null, as Value(QDateTime) also treats it.
    if (!dt.isValid())
        return appendNull();
    cell();
    const QByteArray text = formatDateTime(dt).toLatin1() + 'Z';
    writeHead(cbor::Tag, 0);
    writeText(cbor::Text, text.data(), text.size());
}

void RowEncoder::appendDateTimeText(QByteArrayView text)
{
    // The database writes "2024-03-05 14:07:09.123456" and for zoned values an offset
    // ("+01", "+05:30"); the wire wants "2024-03-05T14:07:09.123456Z". Most cells are a
    // date or a time stamp without a fraction: checked in their bytes and written at once.
    if (text.size() == 10 || (text.size() == 19 && text[10] == ' ')) {
        // Both fast-path forms become YYYY-MM-DDTHH:MM:SSZ: "2024-03-05" becomes
        // "2024-03-05T00:00:00Z".
        char out[20];
        memcpy(out, text.data(), size_t(text.size()));
        if (text.size() == 10)
            memcpy(out + 10, "T00:00:00", 9);
        else
            out[10] = 'T';
        out[19] = 'Z';
        qint64 seconds;
        // A text that fails here, such as month 13, falls through to the general path, whose check
        // throws for it.
        if (wallClockSeconds(reinterpret_cast<const uchar *>(out), 20, seconds)) {
            cell();
            char *p = room(22);
            p[0] = char(0xc0);  // tag 0
            p[1] = char(0x74);  // text of 20 bytes
            memcpy(p + 2, out, 20);
            m_size += 22;
            return;
        }
    }
    qsizetype n = text.size();
    // After the seconds an optional fraction is skipped and a '+' or '-' cuts the zone off:
    // "2024-03-05 14:07:09+05:30" keeps 19 bytes, so the wall-clock fields stay and the offset is
    // not applied.
    if (n > 19) {
        qsizetype i = 19;
        if (text[i] == '.') {
            ++i;
            while (i < n && text[i] >= '0' && text[i] <= '9')
                ++i;
        }
        if (i < n && (text[i] == '+' || text[i] == '-'))
            n = i;
    }
    char buf[40];
    // Leaves room for the 'Z'; a bare date grows by 9 to 19 and still fits.
    if (n > qsizetype(sizeof buf) - 1)
        badText("a date-time", text);
    memcpy(buf, text.data(), size_t(n));
    if (n == 10) {
        memcpy(buf + n, "T00:00:00", 9);
        n += 9;
    } else if (n >= 19 && buf[10] == ' ') {
        buf[10] = 'T';
    }
    buf[n++] = 'Z';
    // Checked as UTF-16 on the stack: a string made for each cell cost more than the check.
    char16_t wide[sizeof buf];
    for (qsizetype i = 0; i < n; ++i)
        wide[i] = char16_t(uchar(buf[i]));
    // Checked before cell(), so a bad text throws with the row's count unchanged.
    if (!isDateTimeText(QStringView(wide, n)))
        badText("a date-time", text);
    cell();
    writeHead(cbor::Tag, 0);
    writeText(cbor::Text, buf, n);
}

void RowEncoder::appendBytes(QByteArrayView data)
{
    cell();
    writeText(cbor::Bytes, data.data(), data.size());
}

void RowEncoder::appendBytesHex(QByteArrayView hex)
{
    if (hex.startsWith("\\x"))
        hex = hex.sliced(2);
    // QByteArray::fromHex skips characters it does not know, so odd length and non-hex digits are
    // refused here first.
    if (hex.size() % 2)
        badText("hex bytes", hex);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            badText("hex bytes", hex);
    appendBytes(QByteArray::fromHex(hex.toByteArray()));
}

void RowEncoder::appendBool(bool v)
{
    cell();
    writeByte(char(v ? 0xf5 : 0xf4));
}

void RowEncoder::appendBoolText(QByteArrayView text)
{
    if (text == "t" || text == "true" || text == "1")
        return appendBool(true);
    if (text == "f" || text == "false" || text == "0")
        return appendBool(false);
    badText("a Boolean", text);
}

void RowEncoder::appendValue(const Value &v)
{
    // Each FieldType goes to its typed append, so readCell gives back the same type; a decimal
    // goes as its text.
    switch (v.type()) {
    case FieldType::Null:
        return appendNull();
    case FieldType::Integer:
        return appendInt(v.toInt());
    case FieldType::Float:
        return appendFloat(v.toDouble());
    case FieldType::Decimal:
        return appendDecimalText(QByteArrayView(v.decimalText().toUtf8()));
    case FieldType::Text:
        return appendText(v.toText());
    case FieldType::DateTime:
        return appendDateTime(v.toDateTime());
    case FieldType::Bytes:
        return appendBytes(v.toBytes());
    case FieldType::Boolean:
        return appendBool(v.toBool());
    }
}

QByteArray RowEncoder::takeFrame(quint64 re, bool compress)
{
    // A half-written row cannot be sent, since its array head promises more cells.
    if (m_cells >= 0)
        throw std::logic_error("RowEncoder: takeFrame inside a row");
    // The prefix carries re and the number of whole rows, and is built before the counters reset.
    const QByteArray prefix = rowsBodyPrefix(re, m_rows);
    const QByteArrayView rows(m_buffer.constData(), m_size);
    QByteArray frame;
    if (compress) {
        frame = encodeFrame(QByteArray(prefix + rows), true);
    } else {
        // Uncompressed, the header takes the body length and the rows are appended into a frame
        // reserved at its final size.
        frame.reserve(kHeaderSize + prefix.size() + m_size);
        appendFrameHeader(frame, quint32(prefix.size() + m_size), 0);
        frame += prefix;
        frame += rows;
    }
    // Only the counters reset; the buffer keeps its storage for the next batch.
    m_size = 0;
    m_rows = 0;
    return frame;
}

QByteArray RowEncoder::takeRows()
{
    if (m_cells >= 0)
        throw std::logic_error("RowEncoder: takeRows inside a row");
    QByteArray out(m_buffer.constData(), m_size);
    m_size = 0;
    m_rows = 0;
    return out;
}

QByteArray RowEncoder::encodeRow(const QList<Value> &cells)
{
    // Sixteen bytes per cell is a first guess; room() grows the buffer for longer cells.
    RowEncoder e(int(cells.size()), 16 + cells.size() * 16);
    e.beginRow();
    for (const Value &v : cells)
        e.appendValue(v);
    e.endRow();
    return e.takeRow();
}

QByteArray RowEncoder::takeRow()
{
    if (m_rows != 1 || m_cells >= 0)
        throw std::logic_error("RowEncoder: takeRow without exactly one whole row");
    // The buffer is moved out and trimmed rather than copied, leaving an empty one that room()
    // regrows on the next write.
    QByteArray out = std::move(m_buffer);
    out.resize(m_size);
    out.squeeze();  // kept as it is, possibly for long
    m_buffer = QByteArray();
    m_size = 0;
    m_rows = 0;
    return out;
}

// Walks the cells once, copying untouched bytes lazily: copied marks the first byte not yet
// written to out, so each converted cell first flushes the bytes before it.
qsizetype compactRow(QByteArrayView row, char *out)
{
    Cursor c{reinterpret_cast<const uchar *>(row.data()), reinterpret_cast<const uchar *>(row.data()) + row.size()};
    quint8 major, info;
    quint64 cells;
    // Every cell takes at least one byte, so a count above the row's size is refused before the
    // loop.
    if (!c.head(major, cells, info) || major != cbor::Array || info == 31 || cells > quint64(row.size()))
        return -1;
    const uchar *copied = reinterpret_cast<const uchar *>(row.data());
    char *to = out;
    for (quint64 i = 0; i < cells; ++i) {
        const uchar *cell = c.p;
        quint64 value;
        // A date-time: tag 0, then its text of 20 characters (head 0x74).
        if (c.end - cell >= 22 && cell[0] == 0xc0 && cell[1] == 0x74) {
            qint64 seconds;
            if (wallClockSeconds(cell + 2, 20, seconds)) {
                memcpy(to, copied, size_t(cell - copied));
                to += cell - copied;
                *to++ = char(0xc0 | quint8(kWallClockSecondsTag));
                const quint8 intMajor = seconds >= 0 ? cbor::Unsigned : cbor::Negative;
                value = seconds >= 0 ? quint64(seconds) : quint64(-1 - seconds);
                // Below 24 fits the initial byte, else the 4-byte form or, past 32 bits, the
                // 8-byte one: 86400 seconds take 0xc1, 0x1a and four bytes, 6 bytes in place of
                // 22.
                if (value < 24) {
                    *to++ = char(intMajor << 5 | quint8(value));
                } else if (value <= 0xffffffffu) {
                    *to++ = char(intMajor << 5 | 26);
                    qToBigEndian(quint32(value), to);
                    to += 4;
                } else {
                    *to++ = char(intMajor << 5 | 27);
                    qToBigEndian(value, to);
                    to += 8;
                }
                c.p = cell + 22;
                copied = c.p;
                continue;
            }
        }
        // A nested cell or one running past the end refuses the whole row.
        if (!c.skipCell())
            return -1;
    }
    // Bytes left after the last cell mean this is not one row.
    if (c.p != c.end)
        return -1;
    // The bytes after the last converted cell, or the whole row if none, go in one copy.
    memcpy(to, copied, size_t(c.end - copied));
    to += c.end - copied;
    return to - out;
}

// Only a definite-length array whose count does not exceed the byte size sets m_count; otherwise
// it stays -1. The view holds no copy, so the bytes must outlive it.
RowView::RowView(QByteArrayView row) : m_row(row)
{
    Cursor c{reinterpret_cast<const uchar *>(row.data()), reinterpret_cast<const uchar *>(row.data()) + row.size()};
    quint8 major, info;
    quint64 value;
    if (c.head(major, value, info) && major == cbor::Array && info != 31
        && value <= quint64(row.size()))
        m_count = int(value);
}

// Skips i cells from the start on every call, so reading each cell this way walks the row once per
// cell; values() and readValues() read in one pass.
Value RowView::value(int i) const
{
    if (i < 0 || i >= m_count)
        return {};
    Cursor c = firstCell(m_row);
    for (int k = 0; k < i; ++k)
        if (!c.skipCell())
            return {};
    return c.readCell();
}

bool RowView::isNull(int i) const
{
    if (i < 0 || i >= m_count)
        return true;
    Cursor c = firstCell(m_row);
    for (int k = 0; k < i; ++k)
        if (!c.skipCell())
            return true;
    // Null is the one-byte simple value 22; anything unreadable reads as null as well.
    return c.p >= c.end || *c.p == 0xf6 || c.readCell().isNull();
}

bool RowView::readValues(QList<Value> &out) const
{
    // out is sized before the check, so an invalid row leaves it empty.
    out.resize(qMax(m_count, 0));
    if (m_count < 0)
        return false;
    Cursor c = firstCell(m_row);
    for (int k = 0; k < m_count; ++k)
        out[k] = c.readCell();
    // True only when no cell failed and the cells used every byte.
    return !c.bad && c.p == c.end;
}

QList<Value> RowView::values() const
{
    QList<Value> out;
    // An invalid row and an empty one both give an empty list; unlike readValues, failures are not
    // reported.
    if (m_count <= 0)
        return out;
    out.reserve(m_count);
    Cursor c = firstCell(m_row);
    for (int k = 0; k < m_count; ++k)
        out.append(c.readCell());
    return out;
}

}  // namespace wire
