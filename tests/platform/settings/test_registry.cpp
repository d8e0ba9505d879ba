/*
 * Checks settings::Registry, which keeps values under backslash-separated key paths in per-program
 * .conf files under the XDG config folder. RegistryEnvironment points XDG_CONFIG_HOME at a
 * temporary folder before any test runs, and g_env keeps that folder reachable so tests can find
 * the files. Each test uses its own program name and so its own file. Family gives the root one
 * level above the program roots. The full-disk test mounts a small disk on the folder where these
 * files land and checks what a failed write leaves.
 */
#include "harness/smalldisk.h"
#include "platform/settings/registry.h"
#include "platform/settings/writefailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// QSettings reads XDG_CONFIG_HOME once per process: point it at a temporary folder first.
class RegistryEnvironment : public ::testing::Environment
{
public:
    // A temporary folder that cannot be made fails the whole run before any settings are written.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    // Owned by the environment, which gtest keeps until the run ends, so the folder outlives every
    // test.
    QTemporaryDir m_dir;
};
// AddGlobalTestEnvironment takes ownership and returns the same pointer, and the cast gives tests
// typed access to m_dir. As a namespace-scope initializer, it registers the environment before the
// tests run.
RegistryEnvironment *const g_env = static_cast<RegistryEnvironment *>(
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment));

TEST(Registry, RootsAndFiles)
{
    // The program root is the family root plus the program name. After sync, the values sit in a
    // file named after the program, inside a folder named after the family root's last part.
    settings::Registry reg(QStringLiteral("fendrake"));
    EXPECT_EQ(reg.rootPath(), QStringLiteral("Software\\Mossbridge\\fendrake"));
    EXPECT_EQ(settings::Registry::Family().rootPath(), QStringLiteral("Software\\Mossbridge"));
    reg.writeValue(QStringLiteral("GridSettings\\frmTitles_gridMain"), QStringLiteral("VIN"), 120);
    reg.sync();
    EXPECT_TRUE(QFile::exists(g_env->m_dir.filePath(QStringLiteral("Mossbridge/fendrake.conf"))));
}

TEST(Registry, CaseInsensitiveKeysAndValuesReadingCreatesNothing)
{
    // Reading a missing value returns the default and must not create the key, so keyExists and
    // subKeys still find nothing.
    settings::Registry reg(QStringLiteral("casetest"));
    EXPECT_EQ(reg.readString(QStringLiteral("Printers\\Front"), QStringLiteral("Labels"),
                             QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Printers")));
    EXPECT_TRUE(reg.subKeys(QString()).isEmpty());

    reg.writeValue(QStringLiteral("Printers\\Front"), QStringLiteral("Labels"),
                   QStringLiteral("Zebra"));
    // Separators may be "\\" or "/", and names may be in any case. This write finds the
    // "Printers\\Front" key and "Labels" value and replaces the value, keeping their first
    // spelling.
    reg.writeValue(QStringLiteral("printers/FRONT"), QStringLiteral("LABELS"),
                   QStringLiteral("Zebra 2"));
    // An empty value name is the key's default value. valueNames lists it as one empty string.
    reg.writeValue(QStringLiteral("PRINTERS\\Back"), QString(), QStringLiteral("default value"));
    EXPECT_EQ(reg.subKeys(QStringLiteral("printers")), QStringList({"Back", "Front"}));
    EXPECT_EQ(reg.valueNames(QStringLiteral("Printers\\front")), QStringList({"Labels"}))
        << "the second write found the first spelling";
    EXPECT_EQ(reg.readString(QStringLiteral("printers\\front"), QStringLiteral("labels")),
              QStringLiteral("Zebra 2"));
    EXPECT_EQ(reg.readString(QStringLiteral("Printers\\Back"), QString()),
              QStringLiteral("default value"));
    EXPECT_EQ(reg.valueNames(QStringLiteral("Printers\\Back")), QStringList({QString()}));
    // "Zebra 2" is not a number, so the integer default of 7 comes back.
    EXPECT_EQ(reg.readInteger(QStringLiteral("Printers\\Front"), QStringLiteral("Labels"), 7), 7);
}

TEST(Registry, DeleteSubtreeAndValues)
{
    settings::Registry reg(QStringLiteral("deletetest"));
    reg.writeValue(QStringLiteral("GridSettings\\frmActive_gridMain"), QStringLiteral("ID"), 40);
    reg.writeValue(QStringLiteral("GridSettings\\frmActive_gridMain\\Order"), QStringLiteral("0"),
                   QStringLiteral("ID"));
    reg.writeValue(QStringLiteral("GridSettings"), QStringLiteral("Version"), 2);
    reg.writeValue(QStringLiteral("Other"), QStringLiteral("Keep"), 1);
    reg.writeValue(QStringLiteral("GridSettingsOld"), QStringLiteral("Keep"), 1);

    reg.deleteValue(QStringLiteral("other"), QStringLiteral("missing")); // nothing happens
    // The key is matched regardless of case and goes with all its values and subkeys.
    // GridSettingsOld, which only starts with the same letters, stays.
    reg.deleteKey(QStringLiteral("gridsettings"));
    reg.deleteKey(QStringLiteral("NoSuchKey"));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("GridSettings")));
    EXPECT_FALSE(
        reg.valueExists(QStringLiteral("GridSettings\\frmActive_gridMain"), QStringLiteral("ID")));
    EXPECT_EQ(reg.readInteger(QStringLiteral("Other"), QStringLiteral("Keep"), 0), 1);
    EXPECT_EQ(reg.readInteger(QStringLiteral("GridSettingsOld"), QStringLiteral("Keep"), 0), 1);

    reg.deleteValue(QStringLiteral("OTHER"), QStringLiteral("keep"));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("Other"), QStringLiteral("Keep")));
    reg.deleteKey(QString()); // the root itself is never deleted
    EXPECT_TRUE(reg.keyExists(QStringLiteral("GridSettingsOld")));
}

TEST(Registry, FamilyKeyIsSeparateFromProgramRoot)
{
    // A value on the family root must not show under a program root below it. A fresh Family
    // object reads it back case-insensitively after the sync.
    settings::Registry family = settings::Registry::Family();
    family.writeValue(QString(), QStringLiteral("CurrentLocation"), QStringLiteral("Yard"));
    family.sync();
    settings::Registry program(QStringLiteral("familytest"));
    EXPECT_FALSE(program.valueExists(QString(), QStringLiteral("CurrentLocation")));
    EXPECT_EQ(settings::Registry::Family().readString(QString(), QStringLiteral("currentlocation")),
              QStringLiteral("Yard"));
}

// Settings on a full disk: the file stays as it was, and the failure is said once with the
// system's reason (it had only said that the file could not be written).
TEST(Registry, AFullDiskKeepsTheFileAndGivesTheReason)
{
    // The small disk is mounted on the family folder under the temporary config home, so the
    // program's .conf file lies on the full disk.
    fk::test::SmallDisk disk(g_env->m_dir.filePath(QStringLiteral("Mossbridge")));
    FK_GTEST_REQUIRE_MOUNTED(disk);
    const QString file = disk.folder() + QStringLiteral("/fulltest.conf");
    // Written before the disk is filled, so an existing file's bytes must survive.
    const QByteArray older = "[GridSettings]\nfrmTitles_gridMain\\VIN=120\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(older) == older.size());
    }
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.error());
    QStringList notices;
    settings::ResetWriteFailures();
    settings::SetWriteFailureNotice([&notices](const QString &text) { notices << text; });
    {
        settings::Registry reg(QStringLiteral("fulltest"));
        reg.writeValue(QStringLiteral("GridSettings\\frmTitles_gridMain"), QStringLiteral("VIN"), 240);
        reg.sync();
        reg.writeValue(QStringLiteral("GridSettings\\frmTitles_gridMain"), QStringLiteral("VIN"), 360);
    }
    settings::SetWriteFailureNotice({});
    settings::ResetWriteFailures();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral(": No space left on device.")))
        << qPrintable(notices.first());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), older);
    // No file with "probe" in its name, hidden files included, may be left in the folder.
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("probe")),
              QStringList());
}

} // namespace
