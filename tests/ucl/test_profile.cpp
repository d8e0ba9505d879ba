/*
 * Tests the per-user profile helpers, with XDG_CONFIG_HOME and TMPDIR pointed into a fresh
 * temporary folder so the ini file and the settings store are written there. One test checks that
 * ini lookups ignore case, keep key order and cut long values. The other checks the
 * printer-location list built from registry subkeys, and the current location, which is stored
 * outside the program's own root. TearDown puts back only TMPDIR.
 */
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "platform/settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedTmp = qgetenv("TMPDIR");
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("TMPDIR", QFile::encodeName(m_home.path()));
        // Called after the environment is set, so the helpers read the redirected roots.
        ucl::InitRunFolders(QStringLiteral("profiletest"));
    }
    void TearDown() override
    {
        ucl::RemoveRunFolders();
        if (m_savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }
    QByteArray m_savedTmp;
    QTemporaryDir m_home;
};

TEST_F(ProfileTest, WinIniValuesPersistInPerUserFile)
{
    EXPECT_TRUE(ucl::WinIniFileName().startsWith(m_home.path()));
    EXPECT_EQ(ucl::ReadWinIniString(QStringLiteral("fendrake:9201:srv"), QStringLiteral("UserName"),
                                    QStringLiteral("none")),
              QStringLiteral("none"));
    ucl::WriteWinIniString(QStringLiteral("fendrake:9201:srv"), QStringLiteral("UserName"),
                           QStringLiteral("jdoe"));
    ucl::WriteWinIniString(QStringLiteral("fendrake:9201:srv"), QStringLiteral("Domains"),
                           QStringLiteral("TARN,ELM"));
    EXPECT_EQ(
        ucl::ReadWinIniString(QStringLiteral("FENDRAKE:9201:SRV"), QStringLiteral("username")),
        QStringLiteral("jdoe"));
    const settings::IniFile ini(ucl::WinIniFileName());
    // Keys come back in the order first written, in the spelling first used, not the one of the
    // later lookup.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("fendrake:9201:srv")),
              QStringList({QStringLiteral("UserName"), QStringLiteral("Domains")}));
    // Long values come back cut to 255 characters.
    ucl::WriteWinIniString(QStringLiteral("s"), QStringLiteral("long"), QString(300, u'x'));
    EXPECT_EQ(ucl::ReadWinIniString(QStringLiteral("s"), QStringLiteral("long")).size(), 255);
}

TEST_F(ProfileTest, PrinterLocationsAndCurrentLocation)
{
    EXPECT_EQ(ucl::RegistryRoot(), QStringLiteral("Software\\Mossbridge\\profiletest"));
    EXPECT_EQ(ucl::GetPrinterLocations(), QStringLiteral("Default"));
    EXPECT_FALSE(ucl::ProgramRegistry().keyExists(QStringLiteral("Printers")))
        << "reading creates no keys";
    {
        // The scope ends the Registry object after sync, before GetPrinterLocations reads the
        // store.
        settings::Registry reg = ucl::ProgramRegistry();
        reg.writeValue(QStringLiteral("Printers\\Front Desk"), QStringLiteral("Labels"),
                       QStringLiteral("Zebra"));
        reg.writeValue(QStringLiteral("Printers\\Yard"), QStringLiteral("Labels"),
                       QStringLiteral("Zebra 2"));
        reg.sync();
    }
    // Subkey names form comma text: the one with a blank is quoted, the other is bare.
    EXPECT_EQ(ucl::GetPrinterLocations(), QStringLiteral("\"Front Desk\",Yard"));

    EXPECT_EQ(ucl::GetCurrentLocation(), QStringLiteral("Default"));
    ucl::SetCurrentLocation(QStringLiteral("Yard"));
    EXPECT_EQ(ucl::GetCurrentLocation(), QStringLiteral("Yard"));
    // Family-wide: not a value of the program's own root.
    EXPECT_FALSE(ucl::ProgramRegistry().valueExists(QString(), QStringLiteral("CurrentLocation")));
    EXPECT_TRUE(QFile::exists(m_home.filePath(QStringLiteral("config/Mossbridge.conf"))));
}

} // namespace
