/*
 * Builds the status-panel texts from integers alone. RoundedQuotient turns a ratio into a value
 * scaled by 10^decimals, and FormatScaled prints such a value with comma grouping, so percentages
 * need no floating point. RecordCountText and ProgressPercentText chain the two.
 */
#include "frame/mainwindowtexts.h"

#include <cstdlib>

namespace mainwindow {

QString NormalisedName(const QString &name)
{
    return name.toUpper().trimmed();
}

bool SameName(const QString &a, const QString &b)
{
    return NormalisedName(a) == NormalisedName(b);
}

QString FormatScaled(qint64 scaled, int decimals)
{
    const bool negative = scaled < 0;
    // Through unsigned so that the most negative value has a magnitude too.
    quint64 magnitude = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    quint64 factor = 1;
    for (int i = 0; i < decimals; ++i)
        factor *= 10;
    const QString whole = QString::number(magnitude / factor);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for
        // "1234567" it goes in at i=1 (six remain) and i=4 (three remain), giving "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += whole.at(i);
    }
    QString text = negative && magnitude != 0 ? QStringLiteral("-") + grouped : grouped;
    // The fraction is zero-padded to the given number of digits: 123405 with 2 decimals leaves a
    // remainder of 5, shown as "05".
    if (decimals > 0)
        text += QLatin1Char('.') +
                QString::number(magnitude % factor).rightJustified(decimals, QLatin1Char('0'));
    return text;
}

qint64 RoundedQuotient(qint64 numerator, qint64 denominator, int decimals)
{
    for (int i = 0; i < decimals; ++i)
        numerator *= 10;
    const bool negative = (numerator < 0) != (denominator < 0);
    const qint64 n = std::llabs(numerator);
    const qint64 d = std::llabs(denominator);
    qint64 q = n / d;
    // Rounds half up on the magnitudes, so halves go away from zero. For 1,234 of 5,000 at one
    // decimal: 1,234,000 / 5,000 = 246 rest 4,000, and 8,000 >= 5,000 gives 247, shown as 24.7.
    if (2 * (n % d) >= d)
        ++q;
    return negative ? -q : q;
}

QString RecordCountText(qint64 count, qint64 total, const QString &label)
{
    const QString prefix = label.isEmpty() ? QString() : label.trimmed() + QStringLiteral(": ");
    if (total < 0)
        return (label.isEmpty() ? QStringLiteral("All Rows: ") : prefix) + FormatScaled(count, 0);
    // With a total of 0 no percentage is formed, since it would divide by zero.
    if (total == 0)
        return prefix + FormatScaled(count, 0) + QStringLiteral(" of 0");
    const QString percent = FormatScaled(RoundedQuotient(count * 100, total, 1), 1);
    return prefix + FormatScaled(count, 0) + QStringLiteral(" of ") + FormatScaled(total, 0) +
           QStringLiteral(" ( ") + percent + QStringLiteral("% )");
}

QString ReadProgressText(qint64 rows)
{
    return rows <= 0 ? QStringLiteral("Reading...")
                     : FormatScaled(rows, 0) + QStringLiteral(" rows");
}

QString ProgressPercentText(qint64 received, qint64 total)
{
    return FormatScaled(RoundedQuotient(received * 100, total, 2), 2) + QLatin1Char('%');
}

} // namespace mainwindow
