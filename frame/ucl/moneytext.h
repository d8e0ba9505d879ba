#pragma once

// Money amounts as the server sends them (decimal text such as "-12.50"), formatted and
// tested without going through binary floating point.

#include <QString>

namespace money {

// The amount with two decimals, rounded half away from zero ("12.345" -> "12.35",
// "-0.004" -> "0.00"); empty or null text reads as 0. Text that is not a decimal number
// is returned unchanged.
QString fixed2(const QString &decimalText);
// fixed2 right-aligned in width characters (a longer text is not cut).
QString fixed2(const QString &decimalText, int width);
// The amount without its sign ("-5.10" -> "5.10"); empty text reads as "0".
QString absolute(const QString &decimalText);
// True for an empty text and for any spelling of zero ("0", "0.00", "-0").
bool isZeroOrEmpty(const QString &decimalText);

} // namespace money
