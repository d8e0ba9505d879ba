/*
 * Formats and tests money amounts held as decimal text by working on digit strings, so binary
 * floating point never enters. parse splits the text into sign, whole digits and fraction digits.
 * fixed2 joins them into a string of cents, rounds on the third decimal with increment, then puts
 * the point back in.
 */
#include "frame/ucl/moneytext.h"

#include <QRegularExpression>

namespace money {

namespace {

struct Decimal
{
    bool negative = false;
    QString whole;    // digits, at least one
    QString fraction; // digits, possibly none
};

bool parse(const QString &text, Decimal &out)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    // Both digit groups empty rejects text such as "." or "-"; "5." and ".5" pass, the latter with
    // whole "0".
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) == 0))
        return false;
    out.negative = m.captured(1) == QLatin1String("-");
    out.whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
    out.fraction = m.captured(3);
    return true;
}

// Adds one to a string of decimal digits.
QString increment(QString digits)
{
    int i = int(digits.size()) - 1;
    for (; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    // All nines carry past the front: "999" becomes "1000".
    return QLatin1Char('1') + digits;
}

} // namespace

QString fixed2(const QString &decimalText)
{
    if (decimalText.trimmed().isEmpty())
        return QStringLiteral("0.00");
    Decimal d;
    if (!parse(decimalText, d))
        return decimalText;
    // Example: "12.345" gives cents "1234" and, since the third decimal is 5, "1235", printed
    // "12.35"; only the third decimal decides, so "0.0049" gives "0.00".
    QString cents = d.whole + QString(d.fraction + QStringLiteral("00")).left(2);
    if (d.fraction.size() > 2 && d.fraction[2] >= QLatin1Char('5'))
        cents = increment(cents);
    // Leading zeros go, but two decimals and one whole digit stay.
    while (cents.size() > 3 && cents[0] == QLatin1Char('0'))
        cents.remove(0, 1);
    cents = cents.rightJustified(3, QLatin1Char('0'));
    // An amount that rounds to zero loses its sign, so "-0.004" prints "0.00".
    const bool zero = cents.count(QLatin1Char('0')) == cents.size();
    const QString sign = d.negative && !zero ? QStringLiteral("-") : QString();
    return sign + cents.left(cents.size() - 2) + QLatin1Char('.') + cents.right(2);
}

QString fixed2(const QString &decimalText, int width)
{
    return fixed2(decimalText).rightJustified(width, QLatin1Char(' '));
}

QString absolute(const QString &decimalText)
{
    const QString t = decimalText.trimmed();
    if (t.isEmpty())
        return QStringLiteral("0");
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return t.mid(1);
    return t;
}

bool isZeroOrEmpty(const QString &decimalText)
{
    if (decimalText.trimmed().isEmpty())
        return true;
    Decimal d;
    if (!parse(decimalText, d))
        return false;
    const QString digits = d.whole + d.fraction;
    return digits.count(QLatin1Char('0')) == digits.size();
}

} // namespace money
