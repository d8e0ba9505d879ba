#pragma once

// Text and number helpers of the utility unit: quoting, searching, case, number pictures,
// address checks, great-circle distance and comma texts.

#include <QString>
#include <QStringList>

namespace ucl {

// The text with every quote character doubled, enclosed in the quote. Throws
// std::logic_error ("UCL: ...") when the quote is not exactly one character.
QString QuoteString(const QString &text, const QString &quote);

// 1-based position of the first occurrence of sub at or after start; 0 when none (an empty
// sub is never found). Throws std::logic_error ("UCL: ...") when start is below 1.
qsizetype PosFrom(const QString &text, const QString &sub, qsizetype start);

// Lower-cases the text, then upper-cases the first letter of the text and every first
// letter after a ".", "!" or blank ("1st" gives "1St").
QString ProperCase(const QString &text);

// The text as a floating-point number (C locale, surrounding blanks allowed), else the default.
double StrToFloatDef(const QString &text, double defaultValue);

// Formats a number with a picture: "0" digit, "#" optional digit, "." decimal point, ","
// thousands separators, text in quotes and every other character literal, up to three
// sections separated by ";" (positive;negative;zero).
QString FormatFloat(const QString &picture, double value);

// The text formatted with the picture when the whole text converts to a number, else the
// text unchanged.
QString FormatIfNumber(const QString &text, const QString &picture);

// True for exactly four "."-separated parts of one or more decimal digits (no range check).
bool IsIPAddress(const QString &text);

// Great-circle distance in miles between two points given in degrees; the earth's diameter
// is taken at the first latitude (7926 - 26 * sin(lat1) miles).
double GreatCircleMiles(double lat1, double lon1, double lat2, double lon2);

// Comma texts: items separated by commas; an item holding a blank, a control character, a
// comma or a double quote is written in double quotes with inner quotes doubled. Reading
// also splits unquoted items at blanks, as the comma-text format always has.
QString ToCommaText(const QStringList &items);
QStringList FromCommaText(const QString &text);

// The same with any delimiter and quote character.
QString ToDelimitedText(const QStringList &items, QChar delimiter, QChar quote);
QStringList FromDelimitedText(const QString &text, QChar delimiter, QChar quote);

} // namespace ucl
