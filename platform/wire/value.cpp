/*
 * Holds a cell's value as one variant over null, integer, float, decimal text, text, date-time,
 * bytes and Boolean, with conversions between them, and reads and writes such values through Qt's
 * CBOR stream reader and writer. A Value's FieldType is the index of its variant alternative, and
 * the same index picks its name in kTypeNames. Date-times travel as tag 0 text of wall-clock
 * fields ending in 'Z': formatDateTime writes the fields, and readDateTimeFields checks and reads
 * them for both parseDateTime and isDateTimeText. readValue throws ProtocolError on any item it
 * cannot turn into a Value and otherwise leaves the reader on the next item.
 */
#include "platform/wire/value.h"

#include "platform/wire/error.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QLocale>

#include <cmath>
#include <limits>

namespace wire {

namespace {

// This order must match FieldType and the variant's alternatives, since fieldTypeName indexes by
// the enum and Value::type() casts the variant index.
const char *const kTypeNames[] = {"null",     "integer", "float",   "decimal",
                                  "text",     "datetime", "bytes",  "boolean"};

// Reads n digits at pos; ok is only ever cleared, so one flag collects many calls and is checked
// once. Past the end or a non-digit returns 0.
int digits(QStringView s, qsizetype pos, int n, bool *ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (pos + i >= s.size() || !s[pos + i].isDigit()) {
            *ok = false;
            return 0;
        }
        v = v * 10 + (s[pos + i].unicode() - '0');
    }
    return v;
}

// Reads the rest of a (possibly chunked) text string.
QString readText(QCborStreamReader &r)
{
    QString out;
    // Each readString gives one chunk; EndOfString ends the loop with the reader past the string,
    // and Error becomes a ProtocolError.
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        throw ProtocolError(QStringLiteral("Malformed text in message: %1")
                                .arg(r.lastError().toString()));
    return out;
}

QByteArray readBytes(QCborStreamReader &r)
{
    QByteArray out;
    auto chunk = r.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readByteArray();
    }
    if (chunk.status == QCborStreamReader::Error)
        throw ProtocolError(QStringLiteral("Malformed bytes in message: %1")
                                .arg(r.lastError().toString()));
    return out;
}

}  // namespace

QString fieldTypeName(FieldType type)
{
    const auto i = static_cast<unsigned>(type);
    // Values outside the table give an empty name.
    return i < std::size(kTypeNames) ? QString::fromLatin1(kTypeNames[i]) : QString();
}

std::optional<FieldType> fieldTypeFromName(QStringView name)
{
    // Exact, case-sensitive match; the index found is the FieldType.
    for (unsigned i = 0; i < std::size(kTypeNames); ++i)
        if (name == QLatin1String(kTypeNames[i]))
            return static_cast<FieldType>(i);
    return std::nullopt;
}

Value::Value(const QDateTime &v)
{
    // An invalid date-time leaves the value null.
    if (v.isValid())
        m_data = v;
}

Value Value::decimal(const QString &text)
{
    Value v;
    // The text is stored as given, with no check that it is a number.
    v.m_data = Decimal{text};
    return v;
}

Value Value::fromVariant(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return v.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Unsigned values above the largest qint64 become decimal text so no digit is lost, e.g.
        // 18446744073709551615.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return decimal(v.toString());
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return v.toByteArray();
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        // A plain date becomes that date at midnight.
        return QDateTime(v.toDate(), QTime(0, 0));
    default:
        // Any other variant type reads as null.
        return {};
    }
}

FieldType Value::type() const
{
    return static_cast<FieldType>(m_data.index());
}

qint64 Value::toInt(bool *ok) const
{
    bool good = true;
    qint64 out = 0;
    if (auto i = std::get_if<qint64>(&m_data)) {
        out = *i;
    } else if (auto d = std::get_if<double>(&m_data)) {
        // 9.2e18 stays under 2^63, about 9.22e18, so llround cannot overflow; halves round away
        // from zero, 2.5 giving 3.
        good = std::isfinite(*d) && std::fabs(*d) < 9.2e18;
        out = good ? qint64(std::llround(*d)) : 0;
    } else if (auto dec = std::get_if<Decimal>(&m_data)) {
        // A decimal is tried as an integer first, then as a double: "12.7" fails the first and
        // gives 13.
        out = dec->text.toLongLong(&good);
        if (!good) {
            const double d = dec->text.toDouble(&good);
            good = good && std::fabs(d) < 9.2e18;
            out = good ? qint64(std::llround(d)) : 0;
        }
    } else if (auto b = std::get_if<bool>(&m_data)) {
        out = *b ? 1 : 0;
    } else if (auto s = std::get_if<QString>(&m_data)) {
        // Text is trimmed, so " 42 " gives 42; date-times, bytes and null give 0 with ok false.
        out = s->trimmed().toLongLong(&good);
    } else {
        good = false;
    }
    if (ok)
        *ok = good;
    return out;
}

double Value::toDouble(bool *ok) const
{
    bool good = true;
    double out = 0;
    // Integers beyond 2^53 lose precision here; date-times, bytes and null give 0 with ok false.
    if (auto i = std::get_if<qint64>(&m_data))
        out = double(*i);
    else if (auto d = std::get_if<double>(&m_data))
        out = *d;
    else if (auto dec = std::get_if<Decimal>(&m_data))
        out = dec->text.toDouble(&good);
    else if (auto b = std::get_if<bool>(&m_data))
        out = *b ? 1 : 0;
    else if (auto s = std::get_if<QString>(&m_data))
        out = s->trimmed().toDouble(&good);
    else
        good = false;
    if (ok)
        *ok = good;
    return out;
}

QString Value::toText() const
{
    // Doubles keep 17 significant digits so the text reads back as the same double, e.g. 0.1 gives
    // 0.10000000000000001; bytes are taken as UTF-8.
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v, 'g', 17);
            else if constexpr (std::is_same_v<T, Decimal>)
                return v.text;
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, QDateTime>)
                return formatDateTime(v);
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QString::fromUtf8(v);
            else
                return v ? QStringLiteral("true") : QStringLiteral("false");
        },
        m_data);
}

QString Value::decimalText() const
{
    // Only decimals and numbers have a decimal text; any other type gives an empty string.
    if (auto dec = std::get_if<Decimal>(&m_data))
        return dec->text;
    if (auto i = std::get_if<qint64>(&m_data))
        return QString::number(*i);
    if (auto d = std::get_if<double>(&m_data))
        return QString::number(*d, 'g', 17);
    return {};
}

QDateTime Value::toDateTime() const
{
    if (auto dt = std::get_if<QDateTime>(&m_data))
        return *dt;
    // Text counts only in the wire's date-time form; anything else gives an invalid QDateTime.
    if (auto s = std::get_if<QString>(&m_data))
        return parseDateTime(*s);
    return {};
}

QByteArray Value::toBytes() const
{
    if (auto b = std::get_if<QByteArray>(&m_data))
        return *b;
    if (auto s = std::get_if<QString>(&m_data))
        return s->toUtf8();
    return {};
}

bool Value::toBool() const
{
    if (auto b = std::get_if<bool>(&m_data))
        return *b;
    if (auto i = std::get_if<qint64>(&m_data))
        return *i != 0;
    // Text is true for "true" or "t" in any case and for "1"; other text and the remaining types
    // are false.
    if (auto s = std::get_if<QString>(&m_data))
        return s->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
               || *s == QLatin1String("1") || s->compare(QLatin1String("t"), Qt::CaseInsensitive) == 0;
    return false;
}

QVariant Value::toVariant() const
{
    return std::visit(
        [](const auto &v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, Decimal>)
                return v.text;
            else
                return QVariant::fromValue(v);
        },
        m_data);
}

const Param *findParam(const ParamList &list, QStringView name)
{
    // The first case-insensitive match wins; the pointer is into list and holds only while list is
    // unchanged.
    for (const Param &p : list)
        if (name.compare(p.name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

namespace {

struct DateTimeFields
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // Ranges are left to QDate and QTime, so 2023-02-29 or hour 24 fails here even when the form
    // is right.
    bool valid() const { return QDate::isValid(y, mo, d) && QTime::isValid(h, mi, sec, ms); }
};

// The numbers of the wire's date-time text; false when its form is not one.
bool readDateTimeFields(QStringView s, DateTimeFields &f)
{
    // YYYY-MM-DD[(T| )HH:MM[:SS[.f...]]][Z|(+|-)HH[[:]MM]]
    bool ok = true;
    // The year is read before the length check; digits() stops at the end of s, so a short string
    // only clears ok.
    const int y = digits(s, 0, 4, &ok);
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return false;
    const int mo = digits(s, 5, 2, &ok);
    const int d = digits(s, 8, 2, &ok);
    int h = 0, mi = 0, sec = 0, ms = 0;
    qsizetype pos = 10;
    // 'T' or a space starts the time, which needs at least HH:MM; seconds and a fraction are
    // optional.
    if (pos < s.size() && (s[pos] == u'T' || s[pos] == u' ')) {
        if (s.size() < pos + 6 || s[pos + 3] != u':')
            return false;
        h = digits(s, pos + 1, 2, &ok);
        mi = digits(s, pos + 4, 2, &ok);
        pos += 6;
        if (pos < s.size() && s[pos] == u':') {
            sec = digits(s, pos + 1, 2, &ok);
            pos += 3;
            if (pos < s.size() && s[pos] == u'.') {
                ++pos;
                // Fraction digits weigh 100, 10, 1 and then 0, so only three count: ".123456"
                // gives 123 ms and ".5" gives 500.
                int scale = 100;
                const qsizetype start = pos;
                while (pos < s.size() && s[pos].isDigit()) {
                    ms += (s[pos].unicode() - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
                // A dot with no digit after it is refused.
                if (pos == start)
                    return false;
            }
        }
    }
    if (pos < s.size()) {
        const QChar c = s[pos];
        if (c == u'Z' && pos + 1 == s.size())
            pos = s.size();
        else if ((c == u'+' || c == u'-') && pos + 3 <= s.size()) {
            digits(s, pos + 1, 2, &ok);
            pos += 3;
            if (pos < s.size() && s[pos] == u':')
                ++pos;
            if (pos < s.size()) {
                digits(s, pos, 2, &ok);
                pos += 2;
            }
        }
    }
    // Anything left over, such as text after 'Z' or a short offset, fails the whole text.
    if (!ok || pos != s.size())
        return false;
    f = {y, mo, d, h, mi, sec, ms};
    return true;
}

// The fields of the wire's date-time text; false when it is not one.
bool parseDateTimeFields(QStringView s, QDate &date, QTime &time)
{
    DateTimeFields f;
    if (!readDateTimeFields(s, f) || !f.valid())
        return false;
    date = QDate(f.y, f.mo, f.d);
    time = QTime(f.h, f.mi, f.sec, f.ms);
    return true;
}

}  // namespace

QDateTime parseDateTime(QStringView s)
{
    QDate date;
    QTime time;
    if (!parseDateTimeFields(s, date, time))
        return {};
    // The fields are used as written; no offset is applied.
    return QDateTime(date, time);
}

bool isDateTimeText(QStringView s)
{
    // Checked without making a date: this runs for every date cell the server sends.
    DateTimeFields f;
    return readDateTimeFields(s, f) && f.valid();
}

QString formatDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Seconds are always written and milliseconds only when non-zero, as three digits:
    // 14:07:09.050 gives "T14:07:09.050". No 'Z' is added here; the callers add it.
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6")
                      .arg(d.year(), 4, 10, QLatin1Char('0'))
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0'))
                      .arg(t.hour(), 2, 10, QLatin1Char('0'))
                      .arg(t.minute(), 2, 10, QLatin1Char('0'))
                      .arg(t.second(), 2, 10, QLatin1Char('0'));
    if (t.msec())
        out += QStringLiteral(".%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    return out;
}

void writeDateTime(QCborStreamWriter &w, const QDateTime &dt)
{
    // RFC 3339 wants an offset; the fields are the wall-clock ones and "Z" is only there
    // to satisfy the format. Readers ignore it.
    w.append(QCborKnownTags::DateTimeString);
    w.append(QString(formatDateTime(dt) + QLatin1Char('Z')));
}

void writeValue(QCborStreamWriter &w, const Value &v)
{
    // Mirrors RowEncoder::appendValue: decimals go under kDecimalTag and date-times as tag 0 text.
    switch (v.type()) {
    case FieldType::Null:
        w.appendNull();
        break;
    case FieldType::Integer:
        w.append(v.toInt());
        break;
    case FieldType::Float:
        w.append(v.toDouble());
        break;
    case FieldType::Decimal:
        w.append(QCborTag(kDecimalTag));
        w.append(v.decimalText());
        break;
    case FieldType::Text:
        w.append(v.toText());
        break;
    case FieldType::DateTime:
        writeDateTime(w, v.toDateTime());
        break;
    case FieldType::Bytes:
        w.append(v.toBytes());
        break;
    case FieldType::Boolean:
        w.append(v.toBool());
        break;
    }
}

Value readValue(QCborStreamReader &r)
{
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger: {
        const quint64 u = r.toUnsignedInteger();
        // Values above the largest qint64 are refused rather than wrapped.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            throw ProtocolError(QStringLiteral("Integer out of range in message"));
        r.next();
        return qint64(u);
    }
    case QCborStreamReader::NegativeInteger: {
        // The absolute value; 0 stands for 2^64.
        const quint64 n = quint64(r.toNegativeInteger());
        // n - 1 is the CBOR argument: -1 arrives as n = 1 and gives -1 - 0, and the lowest qint64
        // arrives as n = 2^63 and gives -1 - (2^63 - 1).
        if (n == 0 || n - 1 > quint64(std::numeric_limits<qint64>::max()))
            throw ProtocolError(QStringLiteral("Integer out of range in message"));
        r.next();
        return qint64(-1) - qint64(n - 1);
    }
    case QCborStreamReader::ByteArray:
        // readBytes and readText read to the string's end, which moves the reader on, so these
        // branches need no next().
        return readBytes(r);
    case QCborStreamReader::String:
        return readText(r);
    case QCborStreamReader::Tag: {
        const quint64 tag = quint64(r.toTag());
        r.next();
        // Every tag must wrap text, so tag kWallClockSecondsTag over an integer is refused here.
        if (!r.isString())
            throw ProtocolError(QStringLiteral("Tagged value without text in message"));
        const QString text = readText(r);
        // Tag 0 text that does not parse, e.g. month 13, throws, quoting at most 40 characters.
        if (tag == quint64(QCborKnownTags::DateTimeString)) {
            const QDateTime dt = parseDateTime(text);
            if (!dt.isValid())
                throw ProtocolError(QStringLiteral("Bad date-time \"%1\" in message").arg(text.left(40)));
            return dt;
        }
        if (tag == kDecimalTag)
            return Value::decimal(text);
        throw ProtocolError(QStringLiteral("Unknown tag %1 in message").arg(tag));
    }
    case QCborStreamReader::SimpleType:
        if (r.isFalse() || r.isTrue()) {
            const bool b = r.isTrue();
            r.next();
            return b;
        }
        // Undefined reads as null, as in Cursor::readCell; any other simple value throws.
        if (r.isNull() || r.isUndefined()) {
            r.next();
            return {};
        }
        throw ProtocolError(QStringLiteral("Unknown simple value in message"));
    case QCborStreamReader::Float16: {
        // A half float passes through float to double without loss.
        const double d = double(float(r.toFloat16()));
        r.next();
        return d;
    }
    case QCborStreamReader::Float: {
        const double d = r.toFloat();
        r.next();
        return d;
    }
    case QCborStreamReader::Double: {
        const double d = r.toDouble();
        r.next();
        return d;
    }
    case QCborStreamReader::Invalid:
        throw ProtocolError(QStringLiteral("Truncated or malformed message: %1")
                                .arg(r.lastError().toString()));
    default:
        // Arrays, maps and any other item where one value belongs throw.
        throw ProtocolError(QStringLiteral("Unexpected item where a value belongs in message"));
    }
}

}  // namespace wire
