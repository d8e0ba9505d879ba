/*
 * Turns values into report text: numbers through a picture of up to three sections, dates through
 * a letter-token picture, and anything else through a general form. formatFloat splits the picture
 * and parses each section into a NumberPicture (prefix, digit counts, suffix); applyPicture then
 * rounds the magnitude and assembles the digits. formatDateTime scans its picture left to right,
 * measuring each run of one letter and emitting a date or time part for it. displayText picks
 * between these by the DisplayFormat kind and falls back by the value's type when the value does
 * not convert; toNumber and toDateTime are the conversions these paths share.
 */
#include "platform/report/displayformat.h"

#include <QStringList>

#include <cmath>

namespace report {

namespace {

// Splits a picture into sections at ';' outside quotes.
QStringList splitSections(const QString &pattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    // Quote characters stay in the section so parsePicture can still tell quoted text apart. Only
    // a ';' outside quotes splits, so "0;'x;y'0" gives "0" and "'x;y'0", and a trailing ';' yields
    // an empty last section, which formatFloat treats as absent.
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

// One parsed picture section. minInt counts '0' before the point, maxDec counts every placeholder
// after it, and minDec is the position of the last '0' after it. hasDigits is false when the
// section is only text. For example, "#,##0.0#" gives minInt 1, maxDec 2, minDec 1 and thousands
// on.
struct NumberPicture
{
    QString prefix;
    QString suffix;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool thousands = false;
    bool hasDigits = false;
};

// Text before the first placeholder becomes the prefix. Once a non-placeholder or a quote follows
// the placeholders, everything after goes to the suffix. "$#,##0.00 'USD'" gives prefix "$",
// minInt 1, maxDec 2, minDec 2, thousands on, and suffix " USD".
NumberPicture parsePicture(const QString &section)
{
    NumberPicture p;
    bool inNumber = false;
    bool afterNumber = false;
    bool afterPoint = false;
    QChar quote;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (afterNumber || inNumber ? p.suffix : p.prefix).append(c);
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            if (inNumber) {
                inNumber = false;
                afterNumber = true;
            }
            continue;
        }
        const bool placeholder = c == u'0' || c == u'#' || c == u'.' || c == u',';
        // After the number has ended, '0', '#', '.' and ',' are plain suffix text.
        if (placeholder && !afterNumber) {
            inNumber = true;
            p.hasDigits = p.hasDigits || c == u'0' || c == u'#';
            if (c == u'.') {
                afterPoint = true;
            } else if (c == u',') {
                if (!afterPoint)
                    p.thousands = true;
            } else if (afterPoint) {
                ++p.maxDec;
                // A '0' after '#' makes every earlier decimal mandatory too, so ".#0" gives minDec
                // 2.
                if (c == u'0')
                    p.minDec = p.maxDec;
            } else if (c == u'0') {
                ++p.minInt;
            }
            continue;
        }
        if (inNumber) {
            inNumber = false;
            afterNumber = true;
        }
        (afterNumber ? p.suffix : p.prefix).append(c);
    }
    return p;
}

// Inserts a comma before each position whose remaining digit count is a multiple of three:
// "1234567" becomes "1,234,567". The input is bare digits, without a sign.
QString groupThousands(const QString &digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out.append(u',');
        out.append(digits.at(i));
    }
    return out;
}

QString applyPicture(const NumberPicture &p, double magnitude)
{
    // A section with no digit placeholders prints only its text, whatever the value.
    if (!p.hasDigits)
        return p.prefix + p.suffix;
    const double factor = std::pow(10.0, p.maxDec);
    // Round half away from zero as the decimal text reads, so that 2.675 (stored as
    // 2.67499999...) prints as 2.68.
    const double rounded = std::round(magnitude * factor * (1.0 + 1e-12)) / factor;
    // Example with "#,##0.0#" and 1234.5: fixed is "1234.50", decPart is chopped to "5" (minDec
    // 1), and intPart "1234" is grouped to "1,234", giving "1,234.5".
    QString fixed = QString::number(rounded, 'f', p.maxDec);
    QString intPart = fixed.section(u'.', 0, 0);
    QString decPart = p.maxDec > 0 ? fixed.section(u'.', 1, 1) : QString();
    while (decPart.size() > p.minDec && decPart.endsWith(u'0'))
        decPart.chop(1);
    // With no '0' before the point, a zero integer part is dropped, so "#.##" prints 0.5 as ".5".
    // When both parts end up empty, as for 0 with "#.##", the number becomes "0".
    if (intPart == u"0" && p.minInt == 0)
        intPart.clear();
    while (intPart.size() < p.minInt)
        intPart.prepend(u'0');
    if (p.thousands)
        intPart = groupThousands(intPart);
    QString number = intPart;
    if (!decPart.isEmpty())
        number += u'.' + decPart;
    if (number.isEmpty())
        number = QStringLiteral("0");
    return p.prefix + number + p.suffix;
}

// Whole values below 1e15 print through a 64-bit integer with no decimal part. Others use up to 15
// significant digits, which may switch to exponent form.
QString generalNumber(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

const char *const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};
const char *const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// Left-pads with zeros to the width and never cuts a longer number, so pad(2024, 2) stays "2024".
QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

} // namespace

QString formatFloat(const QString &pattern, double value)
{
    // NaN and infinities bypass the picture and print as Qt's number text.
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    if (pattern.isEmpty())
        return generalNumber(value);
    const QStringList sections = splitSections(pattern);
    // The positive section also decides the rounding for the zero test and for negatives without a
    // section of their own.
    const NumberPicture positive = parsePicture(sections.at(0));
    const double magnitude = std::fabs(value);
    // The zero section is chosen when the value rounds to zero at the positive section's decimals,
    // sign ignored. So 0.004 and -0.004 with "0.00;;'none'" both print "none".
    if (sections.size() >= 3 && !sections.at(2).isEmpty()) {
        const double factor = std::pow(10.0, positive.maxDec);
        if (std::round(magnitude * factor * (1.0 + 1e-12)) == 0)
            return applyPicture(parsePicture(sections.at(2)), 0);
    }
    if (value < 0) {
        // A negative section receives the magnitude, so it must carry its own sign or brackets:
        // "0;(0)" prints -5 as "(5)".
        if (sections.size() >= 2 && !sections.at(1).isEmpty())
            return applyPicture(parsePicture(sections.at(1)), magnitude);
        const QString text = applyPicture(positive, magnitude);
        // A negative value that rounds to zero prints without a sign.
        const double factor = std::pow(10.0, positive.maxDec);
        if (std::round(magnitude * factor * (1.0 + 1e-12)) == 0)
            return text;
        return u'-' + text;
    }
    return applyPicture(positive, magnitude);
}

// Each step consumes a quoted run, an am/pm or a/p marker, or a run of one letter in either case
// whose length picks the form. Any other character is copied one at a time.
QString formatDateTime(const QString &pattern, const QDateTime &value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    // Lets 'm' or 'mm' right after an hour, with only spaces or colons between, mean minutes. So
    // "hh:mm" shows minutes and "mm/dd" shows the month.
    bool lastWasHour = false;
    const int n = int(pattern.size());
    auto run = [&](int i, QChar c) {
        int j = i;
        while (j < n && pattern.at(j).toLower() == c)
            ++j;
        return j - i;
    };
    for (int i = 0; i < n;) {
        const QChar c = pattern.at(i);
        const QChar lc = c.toLower();
        if (c == u'\'' || c == u'"') {
            // An unclosed quote copies the rest of the pattern.
            const int end = int(pattern.indexOf(c, i + 1));
            const int stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (pattern.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        if (pattern.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += time.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 3;
            continue;
        }
        // An am/pm or a/p anywhere in the pattern switches every hour to 12-hour form, so 0:30
        // with "h:nn am/pm" gives "12:30 AM".
        const bool twelveHour = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                                pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
        int count = run(i, lc);
        switch (lc.unicode()) {
        // 'c' consumes one letter and recurses for the date, adding the time only when it is not
        // midnight.
        case 'c':
            out += formatDateTime(QStringLiteral("mm/dd/yyyy"), value);
            if (time != QTime(0, 0))
                out += u' ' + formatDateTime(QStringLiteral("hh:nn:ss"), value);
            count = 1;
            lastWasHour = false;
            break;
        case 'd':
            // "ddddd" is the short date form; a longer run of d's is consumed five at a time.
            if (count >= 5) {
                out += formatDateTime(QStringLiteral("mm/dd/yyyy"), value);
                count = 5;
            } else if (count == 4) {
                out += QLatin1String(kLongDays[date.dayOfWeek() - 1]);
            } else if (count == 3) {
                out += QLatin1String(kShortDays[date.dayOfWeek() - 1]);
            } else {
                out += pad(date.day(), count);
            }
            lastWasHour = false;
            break;
        case 'm':
            if (lastWasHour && count <= 2) {
                out += pad(time.minute(), count);
            } else if (count >= 4) {
                out += QLatin1String(kLongMonths[date.month() - 1]);
                count = 4;
            } else if (count == 3) {
                out += QLatin1String(kShortMonths[date.month() - 1]);
            } else {
                out += pad(date.month(), count);
            }
            lastWasHour = false;
            break;
        case 'y':
            // One or two y's give the last two digits (2024 gives "24"); three or more give four
            // digits.
            if (count <= 2) {
                out += pad(date.year() % 100, 2);
            } else {
                out += pad(date.year(), 4);
                count = std::max(count, 4);
            }
            lastWasHour = false;
            break;
        case 'h': {
            int hour = time.hour();
            if (twelveHour) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            count = std::min(count, 2);
            out += pad(hour, count);
            lastWasHour = true;
            break;
        }
        case 'n':
            count = std::min(count, 2);
            out += pad(time.minute(), count);
            lastWasHour = false;
            break;
        case 's':
            count = std::min(count, 2);
            out += pad(time.second(), count);
            lastWasHour = false;
            break;
        case 'z':
            // One or two z's print the milliseconds unpadded; three or more print three digits and
            // consume at most three letters.
            count = count >= 3 ? 3 : 1;
            out += count == 3 ? pad(time.msec(), 3) : QString::number(time.msec());
            break;
        // 't' gives hours and minutes, and "tt" adds seconds.
        case 't':
            count = std::min(count, 2);
            out += formatDateTime(count == 2 ? QStringLiteral("hh:nn:ss") : QStringLiteral("hh:nn"),
                                  value);
            break;
        default:
            out += c;
            count = 1;
            if (c != u' ' && c != u':')
                lastWasHour = lastWasHour && c == u':';
            break;
        }
        i += count;
    }
    return out;
}

bool toNumber(const QVariant &value, double *out)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        *out = value.toDouble();
        return true;
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok)
            *out = d;
        return ok;
    }
    default:
        return false;
    }
}

// Unlike toNumber, neither booleans nor numeric texts count here.
bool isNumeric(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isDateTime(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate ||
           value.typeId() == QMetaType::QTime;
}

// A bare time gets the fixed date 1899-12-30, so two times compare by their clock values. Text is
// tried as an ISO date-time, then as an ISO date at midnight; other types give an invalid
// QDateTime.
QDateTime toDateTime(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return QDateTime(QDate(1899, 12, 30), value.toTime());
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
        return dt;
    }
    default:
        return {};
    }
}

// Formatting is tried first. A value the format cannot convert, such as a non-numeric text under a
// number format, falls through to the type-based default below.
QString displayText(const QVariant &value, const DisplayFormat &format)
{
    if (!value.isValid() || value.isNull())
        return {};
    double number = 0;
    switch (format.kind) {
    case DisplayFormat::Kind::Number:
        if (toNumber(value, &number))
            return formatFloat(format.pattern, number);
        break;
    case DisplayFormat::Kind::DateTime: {
        const QDateTime dt = toDateTime(value);
        if (dt.isValid())
            return formatDateTime(format.pattern, dt);
        break;
    }
    case DisplayFormat::Kind::None:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return generalNumber(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return formatDateTime(QStringLiteral("mm/dd/yyyy"), toDateTime(value));
    case QMetaType::QTime:
        return formatDateTime(QStringLiteral("hh:nn:ss"), toDateTime(value));
    case QMetaType::QDateTime:
        // Date-times without a format use "c": the short date, plus the time when it is not
        // midnight.
        return formatDateTime(QStringLiteral("c"), value.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

} // namespace report
