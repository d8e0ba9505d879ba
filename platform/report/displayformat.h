#pragma once

// Number and date display formats of report texts (patterns like "#,##0.00" and "mm/dd/yyyy").

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace report {

struct DisplayFormat
{
    enum class Kind
    {
        None,
        Number,
        DateTime
    };
    Kind kind = Kind::None;
    QString pattern;
};

// Formats a number by a picture of up to three sections "positive;negative;zero": '0' a digit
// always shown, '#' a digit shown when significant, '.' the decimal point, ',' anywhere in the
// integer part switches thousands separators on, quoted text is copied. Rounds half away from
// zero. An empty pattern gives the general form.
QString formatFloat(const QString &pattern, double value);

// Formats a date-time by a picture: d dd ddd dddd, m mm mmm mmmm (minutes right after an
// hour), yy yyyy, h hh, n nn, s ss, z zzz, am/pm a/p, c, ddddd, t tt, '/' ':' and quoted text.
QString formatDateTime(const QString &pattern, const QDateTime &value);

// Tries to read a value as a number (numbers, booleans and numeric texts such as decimals that
// arrive as text).
bool toNumber(const QVariant &value, double *out);
bool isNumeric(const QVariant &value);
bool isDateTime(const QVariant &value);
QDateTime toDateTime(const QVariant &value);

// The text of a value as a report prints it: NULL is empty, numbers and dates by the format
// when one is given, else in the general form.
QString displayText(const QVariant &value, const DisplayFormat &format = {});

} // namespace report
