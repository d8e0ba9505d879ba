// Who may change and delete a car's comment, by author, administrator and the day it was
// added; and the change-log statement of a car with its quoted lists and quoted id.

#include "workflow/commentrules.h"
#include "workflow/frmloghistory.h"

#include <gtest/gtest.h>

using namespace comments;

namespace {

const qint64 kMe = 7;
const qint64 kOther = 8;
// Noon on 11 March; midnight of 10 March is the earliest time still open.
const QDateTime kNow(QDate(2026, 3, 11), QTime(12, 0));

struct Case
{
    const char *name;
    QDateTime added;
    qint64 author;
    bool admin;
    bool canEdit;
    DeleteVerdict delete_;
};

class CommentRules : public testing::TestWithParam<Case>
{
};

TEST_P(CommentRules, EditAndDelete)
{
    const Case &c = GetParam();
    EXPECT_EQ(CanEdit(c.added, c.author, kMe, kNow), c.canEdit);
    EXPECT_EQ(CanDelete(c.added, c.author, kMe, c.admin, kNow), c.delete_);
}

const QDateTime kYesterdayEarly(QDate(2026, 3, 10), QTime(0, 1));
const QDateTime kTwoDaysLate(QDate(2026, 3, 9), QTime(23, 59));
const QDateTime kToday(QDate(2026, 3, 11), QTime(8, 30));

INSTANTIATE_TEST_SUITE_P(
    Cases, CommentRules,
    testing::Values(Case{"ownToday", kToday, kMe, false, true, DeleteVerdict::Allowed},
                    Case{"ownYesterdayJustAfterMidnight", kYesterdayEarly, kMe, false, true,
                         DeleteVerdict::Allowed},
                    Case{"ownDayBeforeYesterdayLate", kTwoDaysLate, kMe, false, false,
                         DeleteVerdict::TooOld},
                    Case{"othersToday", kToday, kOther, false, false, DeleteVerdict::NotOwn},
                    Case{"othersOld", kTwoDaysLate, kOther, false, false, DeleteVerdict::NotOwn},
                    Case{"adminOthersToday", kToday, kOther, true, false, DeleteVerdict::Allowed},
                    Case{"adminOwnOld", kTwoDaysLate, kMe, true, false, DeleteVerdict::Allowed},
                    Case{"othersUndated", QDateTime(), kOther, false, true, DeleteVerdict::NotOwn},
                    Case{"ownUndated", QDateTime(), kMe, false, true, DeleteVerdict::Allowed}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(CommentRules, RefusalsNameTheirReason)
{
    EXPECT_EQ(DeleteMessage(DeleteVerdict::NotOwn),
              QStringLiteral("You Can Not Delete anyone else's coments"));
    EXPECT_EQ(DeleteMessage(DeleteVerdict::TooOld),
              QStringLiteral("You Can Not Delete Yesterdays Comments"));
    EXPECT_TRUE(DeleteMessage(DeleteVerdict::Allowed).isEmpty());
}

// The lists go between the parentheses as they stand; the companion test quotes the id,
// so car 12's rows never match car 1 or 123.
TEST(HistorySql, ListsVerbatimAndTheIdQuoted)
{
    const QString sql =
        TfrmLogHistory::HistorySql(QStringLiteral("'INS','DEL'"), QStringLiteral("'NW_CHECK'"), 12);
    EXPECT_TRUE(sql.contains(QStringLiteral("where Upper(edittype) in ('INS','DEL') ")));
    EXPECT_TRUE(sql.contains(QStringLiteral(" and Upper(fk_type) in ('NW_CHECK') ")));
    EXPECT_TRUE(sql.contains(QStringLiteral("(notes like '%ASSIGNMENT_ID:= \"12\"%')")));
    EXPECT_TRUE(
        sql.trimmed().endsWith(QStringLiteral("order by ddate desc,fk_type,edittype,username")));
}

} // namespace
