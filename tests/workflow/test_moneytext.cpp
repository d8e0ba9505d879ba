// Money amounts as decimal text: two decimals, sign, zero test, without binary floating
// point (values a double cannot hold exactly round the right way here).

#include "frame/ucl/moneytext.h"

#include <gtest/gtest.h>

namespace {

// One row of the parameterized table: the text handed to money::fixed2 and the exact text it must
// return.
struct Case
{
    const char *in;
    const char *out;
};

class Fixed2 : public testing::TestWithParam<Case>
{
};

// Runs once per Case in the Amounts list below, and a failure names the parameter row that broke.
TEST_P(Fixed2, FormatsWithTwoDecimals)
{
    EXPECT_EQ(money::fixed2(QString::fromLatin1(GetParam().in)),
              QString::fromLatin1(GetParam().out));
}

// Rows cover empty and bare zero, a missing leading digit, halves at the third decimal rounding
// away from zero (2.675 to 2.68, 99.995 carrying to 100.00), a negative that rounds to zero and
// loses its sign, leading zeros dropped, a value past double precision, and non-numeric text
// returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Amounts, Fixed2,
    testing::Values(Case{"", "0.00"}, Case{"0", "0.00"}, Case{"12", "12.00"}, Case{"12.5", "12.50"},
                    Case{"-12.50", "-12.50"}, Case{".5", "0.50"}, Case{"0.005", "0.01"},
                    Case{"1.005", "1.01"}, Case{"2.675", "2.68"}, Case{"99.995", "100.00"},
                    Case{"-0.004", "0.00"}, Case{"-1.235", "-1.24"}, Case{"0012.30", "12.30"},
                    Case{"12345678901234567.895", "12345678901234567.90"}, Case{"abc", "abc"}));

// Padding goes on the left with spaces; a result longer than the width (12 characters against 10)
// is kept whole, not cut.
TEST(Fixed2, RightAlignsInWidth)
{
    EXPECT_EQ(money::fixed2(QString(), 10), QStringLiteral("      0.00"));
    EXPECT_EQ(money::fixed2(QStringLiteral("117.4"), 10), QStringLiteral("    117.40"));
    EXPECT_EQ(money::fixed2(QStringLiteral("123456789.1"), 10), QStringLiteral("123456789.10"));
}

TEST(Absolute, DropsTheSign)
{
    EXPECT_EQ(money::absolute(QStringLiteral("-900.00")), QStringLiteral("900.00"));
    EXPECT_EQ(money::absolute(QStringLiteral("45.10")), QStringLiteral("45.10"));
    // Empty input gives a bare "0", without the two decimals fixed2 adds.
    EXPECT_EQ(money::absolute(QString()), QStringLiteral("0"));
}

// Blank, whitespace, signed zero and zero without a leading digit all count as zero; non-numeric
// text such as "x" does not.
TEST(IsZeroOrEmpty, AnySpellingOfZero)
{
    for (const char *zero : {"", " ", "0", "0.00", "-0", ".0"})
        EXPECT_TRUE(money::isZeroOrEmpty(QString::fromLatin1(zero))) << zero;
    for (const char *other : {"0.01", "-5", "100", "x"})
        EXPECT_FALSE(money::isZeroOrEmpty(QString::fromLatin1(other))) << other;
}

} // namespace
