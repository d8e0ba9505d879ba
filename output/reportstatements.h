#pragma once

// The statements of the reports window and its batches, with their date ranges: every value
// a user chose (an id, a date, a sort column) goes in as a bound parameter or is checked
// against the program's own list, never pasted from what was typed.

#include "platform/net/params.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace reportsql {

// A range of whole days: start and end are both included.
struct DateRange
{
    QDate start;
    QDate end;
    friend bool operator==(const DateRange &, const DateRange &) = default;
};

// The first and the last day of the month before today's.
DateRange PreviousMonth(const QDate &today);
// The last complete Sunday-to-Saturday week before today: it ends on the latest Saturday
// before today (a week ending today is not complete yet).
DateRange LastCompleteWeek(const QDate &today);

// The bound dates of a range, for statements that compare date columns, which may hold a
// time of day: ":start_date" (the first day, 0:00), ":end_date" (the last day, 0:00, for
// trunc(column) between the two) and ":end_date_next" (the day after the last, 0:00, for
// column >= :start_date and column < :end_date_next).
void AddRange(net::Params &params, const DateRange &range);
net::Params RangeParams(const DateRange &range);

// A range as the reports print it: both days in the workstation's short date format.
QString RangeText(const DateRange &range);

// --- Lookups of the pick dialogs (ID and NAME), for the user's network --------------------
// Offices: "<name> - <address1>, <city>, <state> <zip>", a missing part left empty.
QString OfficesLookup(qint64 networkId);
QString VendorsLookup(qint64 networkId);
QString AllVendorsLookup(qint64 networkId); // averages and times
QString ConsolidatedVendorsLookup(qint64 networkId);

// --- Statistic and action-pending reports on frmFRAssignments (":whereclause") -------------
// The cars of one filing office (":filing_id") whose funds came in during the range.
QString OfficeStatisticWhere();
// The cars of every office of one vendor (":vendor_id") in the range.
QString VendorStatisticWhere();
// The cars of the range (the session's own network: the server shows no other).
QString MasterStatisticWhere();
// The cars of one filing office (":filing_id") with an action pending.
QString ActionPendingWhere();

// --- List reports on frmFRList ----------------------------------------------------------
// The sort choices of the averages and time reports; the first is preselected.
QStringList SortFields();
QString SortFieldsText();

// Averages and times of one vendor (":vendor_id") and network (":network_id") in the range,
// sorted by sortField (one of SortFields(); anything else throws std::invalid_argument).
QString AveragesSql(const QString &sortField);
QString TimesSql(const QString &sortField);
// The commission per car closed in the range, read through the server function that checks
// the user's right to it.
QString CommissionSql();
// The cars of every office of one vendor (":vendor_id") whose funds came in during the
// range, with their money; the two layouts of the consolidated report.
QString DunmarshSql();
QString HalvergateSql();
// The titles sent to the state in the range of one pool (":pool_id") in TX.
QString TitlesSentToStateSql();

// --- The batches' lists -----------------------------------------------------------------
// Filing offices of the network's cars sold in the range (":logged_in_network_id",
// ":startdate", ":enddate_next").
QString StatisticBatchSql();
// Filing offices of the network's cars with an action pending.
QString ActionPendingBatchSql();
// Pools in TX whose active cars had their titles sent to the state in the range.
QString TitleBatchSql();

// The right that shows the commission report; the server holds who has it.
inline const QString kCommissionRight = QStringLiteral("CommissionReport");
QString HasRightSql();

} // namespace reportsql
