// The rules of a car's pool choice and auction dates: distances that are not known, the
// network's own partner pool, the close dates of the day buttons and the proposed close date,
// and what a start dialog refuses.

#include "workflow/auctiondates.h"
#include "workflow/poolchoice.h"

#include <gtest/gtest.h>

namespace {

// Monday 14 December 2026 starts the week of the cases.
QDateTime at(int day, int hour, int minute = 0)
{
    // The day numbers map to weekdays from Monday the 14th: 16 is Wednesday, 17 Thursday, 18
    // Friday, 19 Saturday, 20 Sunday, 22 Tuesday. Every expected close in these cases is at 18:00.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// One day-button case holds a label that is printed on failure, the start, the number of days
// pressed and the close it must give.
struct DayCase
{
    const char *what;
    QDateTime start;
    int days;
    QDateTime end;
};

class DayButton : public testing::TestWithParam<DayCase>
{
};

TEST_P(DayButton, ClosesOnAnAllowedWeekdayAfterTheStart)
{
    const DayCase &c = GetParam();
    // Example: Wednesday 16 at 14:30 plus 3 days lands on Saturday 19, and the expected close is
    // Friday 18 at 18:00. A close may therefore move to an earlier day than the plain sum, but
    // never to the start or before it.
    EXPECT_EQ(auctiondates::DayButtonEnd(c.start, c.days), c.end) << c.what;
}

// Example from the Friday 18:00 case: one day lands on Saturday, which becomes Friday 18:00. That
// equals the start, so it is not taken, and the close moves on to Tuesday 22. A 7-day press keeps
// the start's weekday, even Monday.
INSTANTIATE_TEST_SUITE_P(
    Weekdays, DayButton,
    testing::Values(
        DayCase{"Wed 14:30, 3 days: Saturday becomes Friday", at(16, 14, 30), 3, at(18, 18)},
        DayCase{"Thu, 1 day: Friday", at(17, 10), 1, at(18, 18)},
        DayCase{"Fri morning, 1 day: Saturday becomes the same Friday", at(18, 9), 1, at(18, 18)},
        DayCase{"Fri 19:00, 1 day: that Friday has passed, next Tuesday", at(18, 19), 1,
                at(22, 18)},
        DayCase{"Fri 18:00, 1 day: a close at the start is no close", at(18, 18), 1, at(22, 18)},
        DayCase{"Sat, 2 days: Monday becomes Wednesday", at(19, 9), 2, at(23, 18)},
        DayCase{"Mon, 1 day: Tuesday becomes Thursday", at(14, 10), 1, at(17, 18)},
        DayCase{"Tue 20:00, 1 day: Wednesday becomes Friday", at(15, 20), 1, at(18, 18)},
        DayCase{"Sun, 5 days: Friday stays", at(20, 12), 5, at(25, 18)},
        DayCase{"Mon, 7 days: the same weekday", at(14, 9), 7, at(21, 18)},
        DayCase{"Thu 23:00, 7 days: the same weekday", at(17, 23), 7, at(24, 18)}));

TEST(AuctionDates, ProposedCloseIsAfterTheStart)
{
    // Monday 10:00 closes the same day at 18:00, and Monday 19:00 closes on Tuesday because that
    // day's 18:00 has passed. Friday 18:30 and Saturday 20:00 both skip to Tuesday 22. An invalid
    // start gives an invalid close.
    EXPECT_EQ(auctiondates::DefaultEnd(at(14, 10)), at(14, 18));
    EXPECT_EQ(auctiondates::DefaultEnd(at(14, 19)), at(15, 18));
    EXPECT_EQ(auctiondates::DefaultEnd(at(18, 18, 30)), at(22, 18));
    EXPECT_EQ(auctiondates::DefaultEnd(at(19, 20)), at(22, 18));
    EXPECT_FALSE(auctiondates::DefaultEnd(QDateTime()).isValid());
}

struct ProblemCase
{
    const char *what;
    // The cases fill the auction as start, close, reserve, bid increment, in that order; {} leaves
    // a value empty.
    auctiondates::Auction auction;
    // True when the auction is for the network's partner pool, which adds the Start Date and
    // Reserve demands.
    bool partner;
    const char *expected; // a text the problems hold; empty: none
};

class Problems : public testing::TestWithParam<ProblemCase>
{
};

TEST_P(Problems, NamesWhatCannotBeSaved)
{
    const ProblemCase &c = GetParam();
    const QStringList problems = auctiondates::Problems(c.auction, c.partner);
    // An empty expected text means no problem may be reported. Otherwise exactly one problem must
    // be reported, and it must contain the expected text, so the wording around it may change.
    if (!*c.expected) {
        EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << problems.join(u'|').toStdString();
        return;
    }
    EXPECT_EQ(problems.size(), 1) << c.what << ": " << problems.join(u'|').toStdString();
    EXPECT_TRUE(problems.join(u'|').contains(QString::fromLatin1(c.expected))) << c.what;
}

// Without a partner, both dates may be empty but not only one of them, and the close must be
// strictly after the start. A partner auction needs a start and a reserve. A negative reserve or
// increment fails even at -0.01.
INSTANTIATE_TEST_SUITE_P(
    Cases, Problems,
    testing::Values(
        ProblemCase{"both set", {at(14, 10), at(15, 18), 100, 25}, true, ""},
        ProblemCase{"both empty without partner", {{}, {}, {}, {}}, false, ""},
        ProblemCase{"start only", {at(14, 10), {}, {}, {}}, false, "Bott dates must be empty"},
        ProblemCase{"close only", {{}, at(15, 18), {}, {}}, false, "Bott dates must be empty"},
        ProblemCase{
            "close before start", {at(15, 10), at(14, 18), {}, {}}, false, "after the Start Date"},
        ProblemCase{
            "close at the start", {at(14, 18), at(14, 18), {}, {}}, false, "after the Start Date"},
        ProblemCase{"both empty for the partner", {{}, {}, 0, 0}, true, "needs its Start Date"},
        ProblemCase{
            "negative reserve", {at(14, 10), at(15, 18), -1, 5}, false, "Reserve must be 0"},
        ProblemCase{"negative increment",
                    {at(14, 10), at(15, 18), 0, -0.01},
                    false,
                    "Bid Increment must be 0"},
        ProblemCase{
            "no reserve for the partner", {at(14, 10), at(15, 18), {}, 5}, true, "needs a Reserve"},
        ProblemCase{"no reserve without partner", {at(14, 10), at(15, 18), {}, {}}, false, ""}));

TEST(PoolChoice, UnknownPlacesShowAQuestionMarkAndSortLast)
{
    const poolchoice::Place dallas{32.7767, -96.7970};
    const poolchoice::Place houston{29.7604, -95.3698};
    const poolchoice::Place zipNotFound{QVariant(), QVariant()};
    const poolchoice::Place noCoordinates{0.0, 0.0};

    // Dallas to Houston must come out near 225 miles, with 5 miles of slack for the rounding and
    // the formula.
    const std::optional<int> known = poolchoice::Distance(dallas, houston, false);
    ASSERT_TRUE(known.has_value());
    EXPECT_NEAR(*known, 225, 5);
    // Each pair has a missing coordinate, or a place at 0,0. Such a distance is unknown: it shows
    // "?" and sorts after the known 225 miles.
    for (const auto &[car, pool] :
         {std::pair{zipNotFound, houston}, std::pair{dallas, noCoordinates},
          std::pair{dallas, poolchoice::Place{QVariant(), -95.0}}}) {
        const std::optional<int> miles = poolchoice::Distance(car, pool, false);
        EXPECT_FALSE(miles.has_value());
        EXPECT_EQ(poolchoice::DistanceText(miles), QStringLiteral("?"));
        EXPECT_GT(poolchoice::SortKey(miles, false), poolchoice::SortKey(known, false));
    }
    // The network's own pool is 0 miles away wherever the car stands, and comes before any
    // other pool, also one 0 miles away.
    EXPECT_EQ(poolchoice::Distance(zipNotFound, noCoordinates, true), std::optional<int>(0));
    EXPECT_LT(poolchoice::SortKey(0, true), poolchoice::SortKey(0, false));
}

TEST(PoolChoice, OwnPoolIsThePoolWhoseIdTheNetworkNames)
{
    // A pool is own only when its id equals the network's id. A zero or null id never matches, not
    // even 0 against 0.
    EXPECT_TRUE(poolchoice::IsOwnPool(qint64(41), 41));
    EXPECT_FALSE(poolchoice::IsOwnPool(qint64(42), 41));
    EXPECT_FALSE(poolchoice::IsOwnPool(qint64(0), 0));
    EXPECT_FALSE(poolchoice::IsOwnPool(QVariant(), 0));
    // In these cases a set, nonzero partner id counts as a partner pool, and 0 or null does not.
    EXPECT_TRUE(poolchoice::IsPartnerPool(7012));
    EXPECT_FALSE(poolchoice::IsPartnerPool(0));
    EXPECT_FALSE(poolchoice::IsPartnerPool(QVariant()));
}

TEST(PoolChoice, EnteredByKeepsTheColumnWidth)
{
    // The name is cut to 20 characters: "Bartholomew" is 11, the space 1 and "Feathers" 8. A
    // shorter name is kept as it is.
    EXPECT_EQ(poolchoice::EnteredBy(QStringLiteral("Bartholomew Featherstonehaugh")),
              QStringLiteral("Bartholomew Feathers"));
    EXPECT_EQ(poolchoice::EnteredBy(QStringLiteral("Pat Lee")), QStringLiteral("Pat Lee"));
}

} // namespace
