/*
 * Table test of ParseLocateFileName, which splits a file name into a tab caption and an optional
 * car id. Folder parts, surrounding quotes and the last extension are removed. The caption is the
 * text before the first underscore. Everything after that underscore must be a non-negative
 * decimal that fits in qint32; otherwise the id is empty and the caption stays.
 */
#include "platform/shell/locatefile.h"

#include <gtest/gtest.h>

namespace {

TEST(LocateFileName, Table)
{
    struct Case
    {
        const char *name;
        const char *tab;
        std::optional<qint32> car;
    };
    const Case cases[] = {
        {"Titles", "Titles", std::nullopt},
        {"Titles_12", "Titles", 12},
        {"Titles_abc", "Titles", std::nullopt},
        {"Titles_12.1fd", "Titles", 12},
        {"/home/jdoe/Desktop/Titles_12.1fd", "Titles", 12},
        {"C:\\Temp\\Active_4711.1hw", "Active", 4711},
        {"\"C:\\My Files\\Titles_7.1fd\"", "Titles", 7},
        {"Locate_", "Locate", std::nullopt},
        {"Locate_-5", "Locate", std::nullopt},
        {"Locate_12a", "Locate", std::nullopt},
        {"Locate_99999999999", "Locate", std::nullopt}, // beyond a 32-bit id
        {"Needs Pickup_3_4", "Needs Pickup",
         std::nullopt}, // the id is everything after the first "_"
        {"folder.with.dots/Titles", "Titles", std::nullopt},
        {"Titles.tar.1fd", "Titles.tar", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case &c : cases) {
        const shell::LocateRequest r = shell::ParseLocateFileName(QString::fromUtf8(c.name));
        EXPECT_EQ(r.tabCaption, QString::fromUtf8(c.tab)) << c.name;
        EXPECT_EQ(r.carId, c.car) << c.name;
    }
}

} // namespace
