#pragma once

// Texts of the main window's status panels, and the rule by which tab and window names match.

#include <QString>

namespace mainwindow {

// Upper-cased and trimmed: the form in which tab texts and window captions are compared.
QString NormalisedName(const QString &name);
bool SameName(const QString &a, const QString &b);

// A number with thousands separators and a fixed number of decimals, given as an integer
// scaled by 10^decimals ("#,##0", "#,##0.0", "#,##0.00"): FormatScaled(123456, 2) = "1,234.56".
QString FormatScaled(qint64 scaled, int decimals);
// numerator / denominator scaled by 10^decimals, rounded half away from zero, exactly.
qint64 RoundedQuotient(qint64 numerator, qint64 denominator, int decimals);

// "All Rows: 12", "1,234 of 5,000 ( 24.7% )", "0 of 0". A list narrowed to a category on
// the server names it instead of "All Rows": "Needs Attention: 12", and before a local
// filter's count: "Needs Attention: 5 of 12 ( 41.7% )".
QString RecordCountText(qint64 count, qint64 total, const QString &label = {});
// The rows of a list read so far: "Reading..." before the first, then "1,234 rows".
QString ReadProgressText(qint64 rows);
// "37.50%" for a transfer of Total bytes of which Received have arrived; Total must be > 0.
QString ProgressPercentText(qint64 received, qint64 total);

inline constexpr int TransferReportThreshold = 4096; // smaller transfers show no progress

} // namespace mainwindow
