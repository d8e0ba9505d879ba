// Tray numbering: classic codes for the well-known names, position codes for
// the rest, and the way back from a stored code to the tray.
#include "platform/print/traycodes.h"

#include <gtest/gtest.h>

using print::Tray;
namespace tc = print::traycode;

namespace {

// Builds one InputSlot tray per name, in the given order, and then lets assignTrayCodes fill each
// code. A tray's list index is the position that its position code is counted from.
QList<Tray> traysNamed(std::initializer_list<const char *> choices)
{
    QList<Tray> trays;
    for (const char *c : choices)
        trays.append(Tray{QStringLiteral("InputSlot"), QString::fromUtf8(c), {}, 0, false});
    print::assignTrayCodes(trays);
    return trays;
}

} // namespace

// Matching ignores case and accepts hyphenated and spaced spellings ("LargeCapacity",
// "large-capacity", "Large Capacity"). Names it does not know, including the empty string, give 0.
TEST(TrayCodes, WellKnownNamesOfPpdAndIpp)
{
    const struct
    {
        const char *choice;
        int code;
    } cases[] = {
        {"Upper", tc::Upper},
        {"top", tc::Upper},
        {"Lower", tc::Lower},
        {"bottom", tc::Lower},
        {"Middle", tc::Middle},
        {"Manual", tc::Manual},
        {"ManualFeed", tc::Manual},
        {"Envelope", tc::Envelope},
        {"EnvManual", tc::EnvelopeManual},
        {"Auto", tc::Auto},
        {"AutoSelect", tc::Auto},
        {"auto", tc::Auto},
        {"Tractor", tc::Tractor},
        {"LargeCapacity", tc::LargeCapacity},
        {"large-capacity", tc::LargeCapacity},
        {"Large Capacity", tc::LargeCapacity},
        {"Cassette", tc::Cassette},
        {"Tray1", 0},
        {"main", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print::wellKnownTrayCode(QString::fromUtf8(c.choice)), c.code) << c.choice;
}

TEST(TrayCodes, UnknownTraysNumberedByPosition)
{
    const QList<Tray> trays = traysNamed({"Auto", "Tray1", "Upper", "Tray2", "Side"});
    ASSERT_EQ(trays.size(), 5);
    EXPECT_EQ(trays[0].code, tc::Auto);
    // A position code is FirstCustom plus the zero-based index, so slots taken by classic codes
    // leave gaps: FirstCustom + 0 and + 2 are unused here.
    EXPECT_EQ(trays[1].code, tc::FirstCustom + 1);
    EXPECT_EQ(trays[2].code, tc::Upper);
    EXPECT_EQ(trays[3].code, tc::FirstCustom + 3);
    EXPECT_EQ(trays[4].code, tc::FirstCustom + 4);
}

TEST(TrayCodes, TwoNamesForOneClassicCodeStayDistinct)
{
    // "Upper" and "Top" both mean bin 1; the second must not steal the code,
    // or a stored code would select two trays.
    const QList<Tray> trays = traysNamed({"Top", "Upper", "auto", "Auto"});
    EXPECT_EQ(trays[0].code, tc::Upper);
    // The second name for an already claimed classic code falls back to a position code, as an
    // unknown name does.
    EXPECT_EQ(trays[1].code, tc::FirstCustom + 1);
    EXPECT_EQ(trays[2].code, tc::Auto);
    EXPECT_EQ(trays[3].code, tc::FirstCustom + 3);
}

TEST(TrayCodes, CodeToTray)
{
    const QList<Tray> trays = traysNamed({"Auto", "Upper", "Lower", "PhotoTray"});
    const struct
    {
        int code;
        const char *choice; // nullptr: no tray
    } cases[] = {
        {tc::Auto, "Auto"},
        {tc::AutoLegacy, "Auto"},
        {tc::Upper, "Upper"},
        {tc::Lower, "Lower"},
        {tc::FirstCustom + 3, "PhotoTray"},
        {tc::Manual, nullptr},
        {tc::FirstCustom, nullptr},
        {0, nullptr},
    };
    for (const auto &c : cases) {
        const Tray *tray = print::trayForCode(trays, c.code);
        if (c.choice) {
            ASSERT_NE(tray, nullptr) << c.code;
            EXPECT_EQ(tray->choice, QString::fromUtf8(c.choice)) << c.code;
        } else {
            EXPECT_EQ(tray, nullptr) << c.code;
        }
    }
}

// isAutomaticTrayCode judges the code alone, so it stays true while trayForCode returns nullptr. A
// caller can thus tell automatic selection apart from an unknown code.
TEST(TrayCodes, AutomaticWithoutAnAutomaticTray)
{
    const QList<Tray> trays = traysNamed({"Upper", "Lower"});
    EXPECT_EQ(print::trayForCode(trays, tc::Auto), nullptr);
    EXPECT_TRUE(print::isAutomaticTrayCode(tc::Auto));
    EXPECT_TRUE(print::isAutomaticTrayCode(tc::AutoLegacy));
    EXPECT_FALSE(print::isAutomaticTrayCode(tc::Upper));
}
