// The VIN decoder against VINs whose check digit, year and maker are known.

#include "server/vindecoder.h"

#include <gtest/gtest.h>

namespace {

struct VinCase
{
    const char *vin;
    int currentYear;
    VinDecoder::Code code;
    int modelYear;
    const char *make;
};

class VinDecoderTest : public testing::TestWithParam<VinCase> {};

TEST_P(VinDecoderTest, Decodes)
{
    const VinCase &c = GetParam();
    const VinDecoder::Result r = VinDecoder::decode(QString::fromLatin1(c.vin), c.currentYear);
    EXPECT_EQ(r.code, c.code) << c.vin << ": " << r.message.toStdString();
    EXPECT_FALSE(r.message.isEmpty());
    if (c.code != VinDecoder::Invalid) {
        EXPECT_EQ(r.modelYear, c.modelYear) << c.vin;
        EXPECT_EQ(r.make, QString::fromLatin1(c.make)) << c.vin;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VinDecoderTest,
    testing::Values(
        // Valid check digits.
        VinCase{"1HGCM82633A004352", 2026, VinDecoder::Valid, 2003, "Honda"},
        VinCase{"JH4KA7561PC008269", 2026, VinDecoder::Valid, 1993, "Acura"},
        VinCase{"1M8GDM9AXKP042788", 2026, VinDecoder::Valid, 1989, ""},  // check character X
        VinCase{"11111111111111111", 2026, VinDecoder::Valid, 2001, ""},
        // Lower case and blanks around are the same VIN.
        VinCase{" 1hgcm82633a004352 ", 2026, VinDecoder::Valid, 2003, "Honda"},
        // One wrong digit: the check digit no longer fits, the rest still decodes.
        VinCase{"1HGCM82643A004352", 2026, VinDecoder::BadCheckDigit, 2003, "Honda"},
        VinCase{"1HGCM82633A004353", 2026, VinDecoder::BadCheckDigit, 2003, "Honda"},
        // A letter in position 7 moves the year code into the 2010 cycle...
        VinCase{"1FTFW1ET5DFC10312", 2026, VinDecoder::BadCheckDigit, 2013, "Ford"},
        // ...unless that would put the car more than a model year ahead.
        VinCase{"1FTFW1ET5RFC10312", 2020, VinDecoder::BadCheckDigit, 1994, "Ford"},
        VinCase{"1FTFW1ET5RFC10312", 2024, VinDecoder::BadCheckDigit, 2024, "Ford"},
        // Not a VIN.
        VinCase{"1HGCM82633A00435", 2026, VinDecoder::Invalid, 0, ""},
        VinCase{"1HGCM82633A0043521", 2026, VinDecoder::Invalid, 0, ""},
        VinCase{"1HGCM82633A0O4352", 2026, VinDecoder::Invalid, 0, ""},  // O is never used
        VinCase{"1HGCM8263IA004352", 2026, VinDecoder::Invalid, 0, ""},  // nor I
        VinCase{"", 2026, VinDecoder::Invalid, 0, ""}));

TEST(VinDecoder, CheckCharacterIsTheWeightedSumModuloEleven)
{
    // Changing any weighted position changes the check character; position 9 has weight 0.
    const QString vin = QStringLiteral("1HGCM82633A004352");
    EXPECT_EQ(VinDecoder::checkCharacter(vin), QLatin1Char('3'));
    QString other = vin;
    other[8] = u'7';
    EXPECT_EQ(VinDecoder::checkCharacter(other), QLatin1Char('3'));
    other[0] = u'2';
    EXPECT_NE(VinDecoder::checkCharacter(other), QLatin1Char('3'));
}

}  // namespace
