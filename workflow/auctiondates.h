#pragma once

// The dates of a car's auction: the close date the dialog proposes, the close date of the
// day buttons, and the rules a start date, close date, reserve and bid increment must meet.

#include <QDateTime>
#include <QStringList>
#include <QVariant>

namespace auctiondates {

// Auctions close at 18:00.
constexpr int kCloseHour = 18;

// 18:00 of the start's day; when that is not after the start, 18:00 of the next weekday
// from Tuesday to Friday.
QDateTime DefaultEnd(const QDateTime &start);

// The close of an auction of days (1, 2, 3, 5 or 7) days from the start's day, at 18:00.
// Below 7 days the close moves onto a weekday from Tuesday to Friday (Sunday to Wednesday
// two days on, Saturday one day back); 7 days keep the weekday. A close that would not be
// after the start moves on to the next weekday from Tuesday to Friday.
QDateTime DayButtonEnd(const QDateTime &start, int days);

// The values a start dialog leaves for the car (null: empty).
struct Auction
{
    QDateTime start;
    QDateTime end;
    QVariant reserve;
    QVariant increment;
};

// Why the values cannot be saved: empty when they can. partnerCall: the auction is opened in
// the partner system as well, which needs both dates.
QStringList Problems(const Auction &auction, bool partnerCall);

// The partner system's text of a date-time: "YYYY-MM-DD HH:NN:SS".
QString PartnerText(const QDateTime &value);

inline const QString kBothDatesOrNone =
    QStringLiteral("Both DATES must be set or Bott dates must be empty!");

} // namespace auctiondates
