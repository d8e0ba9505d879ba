/*
 * Computes the close date-times that the auction dialog proposes and checks the values an auction
 * start leaves before they are saved. DefaultEnd and DayButtonEnd both build an 18:00 close
 * through closeOn. When that close would not fall after the start, they hand the day to
 * nextAllowedClose, which steps forward to a Tuesday–Friday day. Problems checks the date pair,
 * the reserve and the increment each on its own, so one call returns at most three messages. The
 * functions share no state.
 */
#include "workflow/auctiondates.h"

namespace {

bool allowedWeekday(const QDate &day)
{
    const int d = day.dayOfWeek();
    // Qt numbers the days from Monday as 1 to Sunday as 7, so this accepts Tuesday (2) through
    // Friday (5), both included.
    return d >= Qt::Tuesday && d <= Qt::Friday;
}

QDateTime closeOn(const QDate &day)
{
    return QDateTime(day, QTime(auctiondates::kCloseHour, 0));
}

// 18:00 of the first weekday from Tuesday to Friday after day.
QDateTime nextAllowedClose(QDate day)
{
    // The loop steps before it tests, so the given day itself is never returned, even when it is a
    // Tuesday to Friday.
    do
        day = day.addDays(1);
    while (!allowedWeekday(day));
    return closeOn(day);
}

} // namespace

QDateTime auctiondates::DefaultEnd(const QDateTime &start)
{
    if (!start.isValid())
        return {};
    const QDateTime end = closeOn(start.date());
    // Example: a start on Thursday at 19:00 gives Thursday 18:00, which is not after the start, so
    // the result is Friday 18:00. A start on Friday at 19:00 skips Saturday to Monday and gives
    // Tuesday 18:00.
    return end > start ? end : nextAllowedClose(start.date());
}

QDateTime auctiondates::DayButtonEnd(const QDateTime &start, int days)
{
    if (!start.isValid())
        return {};
    QDate day = start.date().addDays(days);
    // Example: from a Monday, 2 days gives Wednesday, moved on to Friday, and 5 days gives
    // Saturday, moved back to Friday. Thursday and Friday stay as they are; 7 or more days skip
    // the move.
    if (days < 7) {
        switch (day.dayOfWeek()) {
        case Qt::Sunday:
        case Qt::Monday:
        case Qt::Tuesday:
        case Qt::Wednesday:
            day = day.addDays(2);
            break;
        case Qt::Saturday:
            day = day.addDays(-1);
            break;
        default:
            break;
        }
    }
    const QDateTime end = closeOn(day);
    // Example: a start on Friday at 20:00 with 1 day lands on Saturday, which moves back to Friday
    // 18:00. That is before the start, so the close becomes Tuesday 18:00.
    return end > start ? end : nextAllowedClose(day);
}

QStringList auctiondates::Problems(const Auction &auction, bool partnerCall)
{
    QStringList out;
    const bool hasStart = auction.start.isValid();
    const bool hasEnd = auction.end.isValid();
    // The date checks exclude one another: only the first rule that fails adds a message.
    if (hasStart != hasEnd)
        out << kBothDatesOrNone;
    else if (hasStart && auction.end <= auction.start)
        out << QStringLiteral("The Close Date must be after the Start Date.");
    else if (!hasStart && partnerCall)
        out << QStringLiteral(
            "The auction in the partner system needs its Start Date and Close Date.");
    // A null value is not negative, so an empty reserve or increment only fails when partnerCall
    // requires one.
    const auto negative = [](const QVariant &v) { return !v.isNull() && v.toDouble() < 0; };
    if (negative(auction.reserve))
        out << QStringLiteral("The Reserve must be 0 or more.");
    else if (partnerCall && auction.reserve.isNull())
        out << QStringLiteral("The auction in the partner system needs a Reserve.");
    if (negative(auction.increment))
        out << QStringLiteral("The Bid Increment must be 0 or more.");
    else if (partnerCall && auction.increment.isNull())
        out << QStringLiteral("The auction in the partner system needs a Bid Increment.");
    return out;
}

QString auctiondates::PartnerText(const QDateTime &value)
{
    // An invalid date-time gives a null string.
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}
