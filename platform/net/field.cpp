/*
 * Converts column values between their stored forms, typed reads and display text; each Field
 * accessor fetches its value for the current row from the owning Dataset and passes it through one
 * of these conversions with the field's type. Writes are expected to go through toStored so that
 * later reads find one of the stored types. Text is parsed with the C locale and US month/day/year
 * dates before the wire's ISO form is tried. Any conversion that fails throws Error through
 * invalid with a text naming the bad value.
 */
#include "platform/net/field.h"

#include "platform/net/dataset.h"
#include "platform/net/fieldcodec.h"
#include "platform/net/transport.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace net {

namespace convert {

namespace {

// Both an invalid QVariant and a valid one holding a null value count as null.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

int typeId(const QVariant &v)
{
    return v.metaType().id();
}

bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isIntegerType(int id)
{
    // Every number type except Double and Float counts as an integer type.
    return isNumberType(id) && id != QMetaType::Double && id != QMetaType::Float;
}

QString dateTimeText(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    // A value at exactly 00:00:00 prints as the date alone, so a date stored as the start of its
    // day reads back without a time.
    if (dt.time() == QTime(0, 0))
        return dt.toString(QStringLiteral("MM/dd/yyyy"));
    return dt.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

QString floatText(double d)
{
    // Fifteen significant digits with 'g' drop the binary noise and trailing zeros, so 0.1 + 0.2
    // prints as "0.3".
    return QString::number(d, 'g', 15);
}

// Parses a number written with a point (never the workstation's decimal comma); commas
// are taken as thousands separators only where they group the digits by three ("1,500.25",
// not "1,50").
bool parseNumber(QString text, double *out)
{
    text = text.trimmed();
    bool ok = false;
    *out = QLocale::c().toDouble(text, &ok);
    // The isfinite check rejects infinities and NaN even when the locale parser accepts their
    // spellings.
    return ok && std::isfinite(*out);
}

[[noreturn]] void invalid(const QString &text, const char *what)
{
    // Produces messages such as "'abc' is not a valid integer value".
    throw Error(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

}  // namespace

QDateTime parseDateText(QStringView text)
{
    const QString s = text.trimmed().toString();
    if (s.isEmpty())
        return {};
    // Accepts month/day/four-digit year, optionally followed by hour:minute, optional seconds and
    // an optional AM/PM marker in any case; the expression is compiled once and shared.
    static const QRegularExpression us(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?$)"));
    const auto m = us.match(s);
    if (m.hasMatch()) {
        // Captures 3, 1 and 2 are year, month and day; an impossible date such as 13/40/yyyy makes
        // d invalid and the result null.
        const QDate d(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        // Without a time part the captures are empty and toInt gives 0, so the result is midnight.
        int h = m.captured(4).toInt();
        const QString ampm = m.captured(7).toUpper();
        // "1:05 pm" becomes 13:05, "12:30 PM" stays 12:30 and "12:00 AM" becomes 00:00; an hour of
        // 13 or more with PM is kept as written.
        if (ampm == QLatin1String("PM") && h < 12)
            h += 12;
        else if (ampm == QLatin1String("AM") && h == 12)
            h = 0;
        const QTime t(h, m.captured(5).toInt(), m.captured(6).toInt());
        if (!d.isValid() || !t.isValid())
            return {};
        return QDateTime(d, t);
    }
    // Text that is not in the US form falls back to the wire parser, whose result may be invalid.
    return parseWireDateTime(s);
}

QString toText(const QVariant &v, FieldType type)
{
    if (isNull(v))
        return {};
    const int id = typeId(v);
    if (id == QMetaType::QDateTime)
        return dateTimeText(v.toDateTime());
    if (id == QMetaType::QDate)
        return dateTimeText(v.toDate().startOfDay());
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (id == QMetaType::Double || id == QMetaType::Float)
        return floatText(v.toDouble());
    if (id == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    // The result depends only on the variant's own type, not on the column type.
    Q_UNUSED(type);
    return v.toString();
}

qint64 toInteger(const QVariant &v, FieldType type)
{
    Q_UNUSED(type);
    if (isNull(v))
        return 0;
    const int id = typeId(v);
    if (isIntegerType(id))
        return v.toLongLong();
    if (id == QMetaType::Double || id == QMetaType::Float)
        return qRound64(v.toDouble());
    if (id == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (id == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        // An exact integer parse comes first so that values too large for a double keep every
        // digit; "1,500.7" fails here and becomes 1501 through parseNumber.
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        double d = 0;
        if (parseNumber(s, &d))
            return qRound64(d);
        invalid(s, "integer value");
    }
    // Other types, such as a date-time, are reported by their text form.
    invalid(toText(v, type), "integer value");
}

double toFloat(const QVariant &v, FieldType type)
{
    if (isNull(v))
        return 0.0;
    const int id = typeId(v);
    if (isNumberType(id))
        return v.toDouble();
    if (id == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (id == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0.0;
        double d = 0;
        if (parseNumber(s, &d))
            return d;
        invalid(s, "floating point value");
    }
    invalid(toText(v, type), "floating point value");
}

QDateTime toDateTime(const QVariant &v, FieldType type)
{
    if (isNull(v))
        return {};
    const int id = typeId(v);
    if (id == QMetaType::QDateTime)
        return v.toDateTime();
    if (id == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (id == QMetaType::QString) {
        const QString s = v.toString();
        // Whitespace-only text reads as a null date rather than an error.
        if (s.trimmed().isEmpty())
            return {};
        const QDateTime dt = parseDateText(s);
        if (!dt.isValid())
            invalid(s, "date and time");
        return dt;
    }
    invalid(toText(v, type), "date and time");
}

bool toBoolean(const QVariant &v, FieldType type)
{
    if (isNull(v))
        return false;
    const int id = typeId(v);
    if (id == QMetaType::Bool)
        return v.toBool();
    if (isNumberType(id))
        return v.toDouble() != 0.0;
    if (id == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s.isEmpty())
            return false;
        // Words are compared after trimming and lowering, so "YES" and " T " are accepted.
        if (s == u"true" || s == u"t" || s == u"yes" || s == u"y" || s == u"1")
            return true;
        if (s == u"false" || s == u"f" || s == u"no" || s == u"n" || s == u"0")
            return false;
        double d = 0;
        // Any other number decides by zero: "2" is true, "0.0" is false.
        if (parseNumber(s, &d))
            return d != 0.0;
        // The message shows the text as given, before trimming.
        invalid(v.toString(), "Boolean value");
    }
    invalid(toText(v, type), "Boolean value");
}

QVariant toStored(const QVariant &value, FieldType type, int size)
{
    if (isNull(value))
        return {};
    // Empty or blank text becomes null for integer, float, decimal, date-time and Boolean columns;
    // text and bytes columns keep it.
    const bool emptyText = typeId(value) == QMetaType::QString && value.toString().trimmed().isEmpty();
    switch (type) {
    case FieldType::Null:
        return {};
    case FieldType::Text: {
        QString s = toText(value, type);
        // A size of zero or less means no limit; "abcdef" in a column of size 4 is kept as "abcd".
        if (size > 0 && s.size() > size)
            s.truncate(size);
        return s;
    }
    case FieldType::Integer:
        return emptyText ? QVariant() : QVariant(toInteger(value, type));
    case FieldType::Float:
        return emptyText ? QVariant() : QVariant(toFloat(value, type));
    case FieldType::Decimal: {
        if (emptyText)
            return {};
        const int id = typeId(value);
        if (id == QMetaType::QString) {
            QString s = value.toString().trimmed();
            double d = 0;
            if (!parseNumber(s, &d))
                invalid(s, "number");
            // Thousands separators, as people type them ("1,500.25"), are read only where
            // they group the digits by three; the number kept (and sent) is without them.
            return s.remove(QLatin1Char(','));
        }
        // Integer values are written as exact decimal digits rather than through a double.
        if (isIntegerType(id))
            return QString::number(value.toLongLong());
        // 'f' with precision -1 gives the shortest exact digits without an exponent: 0.1 gives
        // "0.1", 1e20 gives "100000000000000000000".
        return QString::number(toFloat(value, type), 'f', -1);
    }
    case FieldType::DateTime:
        if (emptyText)
            return {};
        return toDateTime(value, type);
    case FieldType::Bytes:
        // Text is stored as its UTF-8 bytes; empty text gives an empty byte array rather than
        // null.
        if (typeId(value) == QMetaType::QString)
            return value.toString().toUtf8();
        return value.toByteArray();
    case FieldType::Boolean:
        if (emptyText)
            return {};
        return toBoolean(value, type);
    }
    // Reached only for a type value outside the listed cases, which stores null.
    return {};
}

namespace {

QString formatNumber(double d, const QString &format)
{
    // Only the section before the first ';' is used, so any separate negative or zero sections are
    // ignored.
    QString f = format.section(QLatin1Char(';'), 0, 0);
    // A format may start at its decimal point (".00"): the point is part of the number.
    const qsizetype first = f.indexOf(QRegularExpression(QStringLiteral("[#0]|\\.[#0]")));
    // A format with no digit placeholder prints the plain number, dropping the format's literal
    // text.
    if (first < 0)
        return floatText(d);
    qsizetype last = first;
    // The body runs to the last placeholder, comma or point; for "$#,##0.00" the prefix is "$",
    // the body "#,##0.00" and the suffix empty.
    for (qsizetype i = first; i < f.size(); ++i)
        if (f[i] == u'#' || f[i] == u'0' || f[i] == u',' || f[i] == u'.')
            last = i;
    const QString prefix = f.left(first);
    const QString suffix = f.mid(last + 1);
    const QString body = f.mid(first, last - first + 1);
    const bool thousands = body.contains(QLatin1Char(','));
    const qsizetype point = body.indexOf(QLatin1Char('.'));
    int maxDec = 0, minDec = 0;
    // Each '0' after the point makes every position up to it required, so "0.0#" gives at most 2
    // and at least 1 decimal, while "0.#0" requires both.
    if (point >= 0) {
        for (qsizetype i = point + 1; i < body.size(); ++i) {
            if (body[i] == u'0') {
                ++maxDec;
                minDec = maxDec;
            } else if (body[i] == u'#') {
                ++maxDec;
            }
        }
    }
    const bool percent = suffix.contains(QLatin1Char('%'));
    // A '%' in the suffix scales first: 0.125 under "0.0%" gives "12.5%".
    if (percent)
        d *= 100.0;
    const bool negative = d < 0;
    QString digits = QString::number(std::fabs(d), 'f', maxDec);
    // Trailing optional zeros are cut back to minDec: 1.5 under "0.0#" goes "1.50" to "1.5", and 2
    // under "0.##" goes "2.00" to "2." and then to "2".
    if (maxDec > minDec) {
        qsizetype cut = digits.size();
        const qsizetype dot = digits.indexOf(QLatin1Char('.'));
        while (cut > dot + 1 + minDec && digits[cut - 1] == u'0')
            --cut;
        if (cut == dot + 1)
            cut = dot;
        digits.truncate(cut);
    }
    qsizetype dot = digits.indexOf(QLatin1Char('.'));
    QString intPart = dot >= 0 ? digits.left(dot) : digits;
    const QString fracPart = dot >= 0 ? digits.mid(dot) : QString();
    if (thousands) {
        // Commas are inserted from the right every three digits, so "1234567" becomes "1,234,567".
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char(','));
    }
    // A body without a leading 0 before the point shows no 0 for values below 1.
    const QString intPattern = point >= 0 ? body.left(point) : body;
    if (!intPattern.contains(QLatin1Char('0')) && intPart == u"0" && !fracPart.isEmpty())
        intPart.clear();
    // A value that rounds to all zeros shows no minus sign: -0.001 under "0.00" gives "0.00".
    const bool isZero = !(intPart.contains(QRegularExpression(QStringLiteral("[1-9]")))
                          || fracPart.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    // The sign goes before the literal prefix, giving "-$1.00".
    return (negative && !isZero ? QStringLiteral("-") : QString()) + prefix + intPart + fracPart
        + suffix;
}

QString formatDate(const QDateTime &dt, const QString &format)
{
    // Month and day names are always English, whatever the system locale.
    static const char *const months[] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
    static const char *const days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
    const QDate d = dt.date();
    const QTime t = dt.time();
    // A 12-hour marker anywhere in the format switches every hour token to 12-hour form.
    const bool twelveHour = format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    // Counts the run of the same letter from position i, ignoring case, so "MMM" counts as 3.
    auto count = [&](QChar c) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        return n;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < format.size()) {
        const QChar c = format[i].toLower();
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // format.
        if (format[i] == u'\'' || format[i] == u'"') {
            const QChar q = format[i];
            const qsizetype end = format.indexOf(q, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        // The am/pm and a/p markers are matched before letter tokens so that their 'm' and 'p' are
        // not read as a month or as literals.
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 3;
            continue;
        }
        const qsizetype n = (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u'n'
                             || c == u's' || c == u'z')
            ? count(c)
            : 0;
        if (n == 0) {
            out += format[i++];
            continue;
        }
        // Maps 0 to 12 and 13 to 1 for 12-hour display.
        int hour12 = t.hour() % 12;
        if (hour12 == 0)
            hour12 = 12;
        const int hour = twelveHour ? hour12 : t.hour();
        switch (c.unicode()) {
        case 'y':
            // One or two 'y' give a two-digit year; three or more give the full year.
            out += n <= 2 ? two(d.year() % 100) : QString::number(d.year());
            break;
        case 'm':
            // An 'm' run right after an hour token means minutes, so "hh:mm" shows minutes while
            // "mm/dd" shows the month; literal characters in between do not clear lastWasHour.
            if (lastWasHour && n <= 2)
                out += n == 2 ? two(t.minute()) : QString::number(t.minute());
            else if (n >= 4)
                out += QLatin1String(months[d.month() - 1]);
            else if (n == 3)
                out += QLatin1String(months[d.month() - 1]).left(3);
            else
                out += n == 2 ? two(d.month()) : QString::number(d.month());
            break;
        case 'd':
            if (n >= 4)
                out += QLatin1String(days[d.dayOfWeek() - 1]);
            else if (n == 3)
                out += QLatin1String(days[d.dayOfWeek() - 1]).left(3);
            else
                out += n == 2 ? two(d.day()) : QString::number(d.day());
            break;
        case 'h':
            out += n >= 2 ? two(hour) : QString::number(hour);
            break;
        case 'n':
            out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
            break;
        case 's':
            out += n >= 2 ? two(t.second()) : QString::number(t.second());
            break;
        case 'z':
            // Any run of 'z' gives milliseconds as three digits.
            out += QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
            break;
        }
        // Only letter tokens update this flag, which is what lets "h:mm" read its 'm' as minutes.
        lastWasHour = c == u'h';
        i += n;
    }
    return out;
}

}  // namespace

QString formatValue(const QVariant &v, FieldType type, const QString &format)
{
    if (isNull(v))
        return {};
    if (format.isEmpty())
        return toText(v, type);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Decimal:
        // Every numeric type, decimal text included, is formatted through a double read by
        // toFloat.
        return formatNumber(toFloat(v, type), format);
    case FieldType::DateTime:
        return formatDate(toDateTime(v, type), format);
    default:
        // Text, Boolean and bytes values ignore the display format.
        return toText(v, type);
    }
}

}  // namespace convert

QVariant Field::value() const
{
    // The dataset supplies the value of this field in its current row.
    return m_dataset->fieldValue(*this);
}

QVariant Field::oldValue() const
{
    return m_dataset->fieldOldValue(*this);
}

void Field::setValue(const QVariant &value)
{
    m_dataset->setFieldValue(*this, value);
}

bool Field::isNull() const
{
    // Uses the same null rule as the conversions, so a null field reads as each type's empty
    // value.
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    return convert::toText(value(), m_type);
}

qint64 Field::asInteger() const
{
    return convert::toInteger(value(), m_type);
}

double Field::asFloat() const
{
    return convert::toFloat(value(), m_type);
}

QDateTime Field::asDateTime() const
{
    return convert::toDateTime(value(), m_type);
}

bool Field::asBoolean() const
{
    return convert::toBoolean(value(), m_type);
}

QString Field::displayText() const
{
    // An empty display format gives the same text as asString.
    return convert::formatValue(value(), m_type, m_displayFormat);
}

}  // namespace net
