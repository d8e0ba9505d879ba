/*
 * Checks settings::IniFile for lookups, typed reads, rewrites, section erasure, refused names, new
 * files, encodings and a full disk, using fixture files found through the FK_SOURCE_DIR
 * environment variable. Tests that write work on copyOf, which copies a fixture into the fixture
 * class's temporary folder. Changes stay in memory until UpdateFile. The rewritten bytes are
 * compared with the fixture after plain text replacements, so comments, order and CRLF line ends
 * must all survive. The full-disk test installs a write-failure notice and resets it, together
 * with the failure state, before it ends.
 */
#include "harness/smalldisk.h"
#include "platform/settings/inifile.h"
#include "platform/settings/writefailure.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// If FK_SOURCE_DIR is unset, the path begins at the data folder's leading slash.
QString fixture(const char *name)
{
    return qEnvironmentVariable("FK_SOURCE_DIR") +
           QStringLiteral("/tests/platform/settings/data/") + QLatin1String(name);
}

// A missing or unreadable file gives an empty array, so a write that failed shows up as a content
// mismatch.
QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of a fixture in a temporary folder, so rewriting never touches the original.
class IniFixture : public ::testing::Test
{
protected:
    // The copy's result is not checked. The permissions are set so the copy is readable and
    // writable by its owner, whatever the fixture file carries.
    QString copyOf(const char *name)
    {
        const QString to = m_dir.filePath(QLatin1String(name));
        QFile::copy(fixture(name), to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
    // Removed with its contents when the fixture object is destroyed, so each test starts with an
    // empty folder.
    QTemporaryDir m_dir;
};

TEST_F(IniFixture, WindowsStyleLookups)
{
    // The fixture is opened in place because nothing is written. A case expecting "<default>" must
    // fall back to the default passed in.
    const settings::IniFile ini(fixture("windows_style.ini"));
    struct Case
    {
        const char *section, *key, *expected;
    };
    const Case cases[] = {
        {"General", "Host", "appsrv.example.net"}, // blanks around "=" dropped
        {"GENERAL", "host", "appsrv.example.net"}, // case-insensitive both ways
        {"general", "Port", "9201"},
        {"Connection", "ConnectString", "Provider=X;Data Source=srv;User=app"},
        {"Connection", "Filter", "name='a;b'"},
        {"Connection", "indented key", "spaced value"},
        {"Connection", "Empty", ""},
        {"Connection", "Port", "first"},               // first of two keys
        {"Connection", "Hidden", "<default>"},         // in the second, ignored section
        {"Paths", "Shared", "C:\\Fendrake\\Shared\\"}, // backslashes are not escapes
        {"Paths", "Missing", "<default>"},
        {"NoSuchSection", "Host", "<default>"},
    };
    // The streamed section and key show which case failed.
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key),
                                 QStringLiteral("<default>")),
                  QLatin1String(c.expected))
            << c.section << "/" << c.key;

    // Sections come back in file order, and the second [Connection] is not listed again.
    // ReadSection takes a lower-case name and lists each key once, spelt as in the file.
    EXPECT_EQ(ini.ReadSections(), QStringList({"General", "Connection", "Paths"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("connection")),
              QStringList({"ConnectString", "Filter", "Indented Key", "Empty", "port"}));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("Port"), 0), 9201);
    // The fixture's Hex value is $1F (see the rewrite test), read as hexadecimal: $1F gives 31.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Paths"), QStringLiteral("Hex"), 0), 31);
    // Host holds no integer, so the default of -5 comes back.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("Host"), -5), -5);
    // Booleans are read as integers. Flag and NoFlag are checked against the opposite defaults, so
    // the file's value decides.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Paths"), QStringLiteral("Flag"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Paths"), QStringLiteral("NoFlag"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Paths"), QStringLiteral("WordFlag"),
                             true)); // no integer: default
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Paths"), QStringLiteral("WordFlag"), false));
}

// The expected bytes are the fixture with four text edits: Host changed in place with its blanks
// around "=", Timeout inserted after the section's last key line, the Hex line dropped, and the
// new section appended.
TEST_F(IniFixture, RewriteKeepsCommentsOrderAndLineEnds)
{
    const QString name = copyOf("windows_style.ini");
    {
        settings::IniFile ini(name);
        // Section and key are matched regardless of case, so this replaces Host in [General]
        // instead of adding a key.
        ini.WriteString(QStringLiteral("general"), QStringLiteral("HOST"),
                        QStringLiteral("10.1.2.3"));
        ini.WriteString(QStringLiteral("Connection"), QStringLiteral("Timeout"),
                        QStringLiteral("30"));
        // The "=" and ";" in the value are stored verbatim, and the read below gets them back
        // unchanged.
        ini.WriteString(QStringLiteral("New Section"), QStringLiteral("Key"),
                        QStringLiteral("a=b;c"));
        ini.DeleteKey(QStringLiteral("PATHS"), QStringLiteral("hex"));
        ini.UpdateFile();
    }
    const QByteArray after = readAll(name);
    QByteArray expected = readAll(fixture("windows_style.ini"));
    expected.replace("Host = appsrv.example.net", "Host = 10.1.2.3");
    expected.replace("PORT=second\r\n", "PORT=second\r\nTimeout=30\r\n");
    expected.replace("Hex=$1F\r\n", "");
    // A new section goes at the end after a blank line, using the file's CRLF line ends.
    expected.append("\r\n[New Section]\r\nKey=a=b;c\r\n");
    EXPECT_EQ(after.toStdString(), expected.toStdString());

    const settings::IniFile again(name);
    EXPECT_EQ(again.ReadString(QStringLiteral("new section"), QStringLiteral("key")),
              QStringLiteral("a=b;c"));
    EXPECT_EQ(again.ReadString(QStringLiteral("General"), QStringLiteral("Host")),
              QStringLiteral("10.1.2.3"));
}

TEST_F(IniFixture, EraseSectionAndUnchangedFileIsNotRewritten)
{
    const QString name = copyOf("windows_style.ini");
    settings::IniFile ini(name);
    // Writing the value already stored does not mark the file as modified; EraseSection does.
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Port"),
                    QStringLiteral("9201")); // same value
    EXPECT_FALSE(ini.isModified());
    ini.EraseSection(QStringLiteral("CONNECTION"));
    EXPECT_TRUE(ini.isModified());
    ini.UpdateFile();
    const settings::IniFile again(name);
    // Once the first section is erased, the later one spelt "connection" takes its place, so
    // Hidden becomes readable.
    EXPECT_EQ(again.ReadSections(), QStringList({"General", "connection", "Paths"}))
        << "the first [Connection] goes; the duplicate below becomes the section";
    EXPECT_EQ(again.ReadString(QStringLiteral("Connection"), QStringLiteral("Hidden")),
              QStringLiteral("duplicate section: ignored"));
    // The file's leading comment line is still first after the rewrite.
    EXPECT_TRUE(readAll(name).startsWith("; Fendrake workstation settings\r\n"));
}

// A settings file on a full disk: the change is refused with the system's reason and said
// once through the notice; the file stays byte for byte.
TEST_F(IniFixture, AFullDiskKeepsTheFileAndIsSaidOnce)
{
    fk::test::SmallDisk disk(m_dir.filePath(QStringLiteral("full")));
    FK_GTEST_REQUIRE_MOUNTED(disk);
    const QString name = disk.folder() + QStringLiteral("/fendrake.INI");
    // The fixture is copied onto the small disk before it is filled, so the file starts with its
    // original bytes.
    ASSERT_TRUE(QFile::copy(fixture("windows_style.ini"), name));
    const QByteArray older = readAll(name);
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.error());
    QStringList notices;
    // The failure state is reset before and after the test, keeping it separate from other tests.
    // The notice lambda holds notices by reference, so it is replaced with an empty function
    // before notices goes out of scope.
    settings::ResetWriteFailures();
    settings::SetWriteFailureNotice([&notices](const QString &text) { notices << text; });
    settings::IniFile ini(name);
    ini.SetReportWriteFailures(true);
    // A different port each round gives UpdateFile a real change to write. Both rounds must throw,
    // but the notice is counted once.
    for (const char *port : {"9301", "9302"}) {
        ini.WriteString(QStringLiteral("General"), QStringLiteral("Port"), QLatin1String(port));
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(QStringLiteral(": No space left on device")))
                << e.what();
        }
    }
    settings::SetWriteFailureNotice({});
    settings::ResetWriteFailures();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("No space left on device")))
        << qPrintable(notices.first());
    EXPECT_EQ(readAll(name), older);
}

TEST_F(IniFixture, NamesTheFileCannotHoldAreRefused)
{
    // The file does not exist yet. Only Host1 is accepted.
    const QString name = m_dir.filePath(QStringLiteral("names.ini"));
    settings::IniFile ini(name);
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Host1"), QStringLiteral("a.example"));
    // The refused keys would read back as a section header, a comment, a split at "=", a second
    // line, or a blank key. The refused section names hold "]" or a line break, or are empty. Each
    // must throw invalid_argument and leave nothing in the file.
    const std::pair<const char *, const char *> bad[] = {
        {"General", "[Security]"}, {"General", "; note"}, {"General", "#x"},
        {"General", "a=b"},        {"General", "two\nlines"}, {"General", "  "},
        {"Sec]tion", "Key"},       {"Sec\ntion", "Key"},      {"", "Key"},
    };
    for (const auto &[section, key] : bad) {
        EXPECT_THROW(ini.WriteString(QString::fromUtf8(section), QString::fromUtf8(key),
                                     QStringLiteral("1")),
                     std::invalid_argument)
            << section << " / " << key;
    }
    ini.UpdateFile();
    // A file created from nothing is written with bare LF line ends.
    EXPECT_EQ(readAll(name), QByteArray("[General]\nHost1=a.example\n"));
}

TEST_F(IniFixture, NewFileEncodingAndLineBreaksInValues)
{
    const QString name = m_dir.filePath(QStringLiteral("new.ini"));
    {
        settings::IniFile ini(name);
        // A missing file reads as having no sections.
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString(QStringLiteral("General"), QStringLiteral("Note"),
                        QStringLiteral("two\nlines"));
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Count"), -3);
        ini.WriteBool(QStringLiteral("General"), QStringLiteral("On"), true);
        ini.UpdateFile();
    }
    // The line break in the value is written as a space. Integers are written as decimal text and
    // true as 1.
    EXPECT_EQ(readAll(name), QByteArray("[General]\nNote=two lines\nCount=-3\nOn=1\n"));

    // latin1.ini is read in its own encoding, and "CAFÉ" finds the section case-insensitively
    // across the accented letter. The rewrite keeps the section's and Name's spelling and encodes
    // the new value the same way.
    const QString latin = copyOf("latin1.ini");
    settings::IniFile ini(latin);
    EXPECT_EQ(ini.ReadString(QStringLiteral("CAFÉ"), QStringLiteral("name")),
              QStringLiteral("François"));
    ini.WriteString(QStringLiteral("Café"), QStringLiteral("Town"), QStringLiteral("Nîmes"));
    ini.UpdateFile();
    EXPECT_EQ(readAll(latin), QByteArray("[Caf\xe9]\nName=Fran\xe7ois\nTown=N\xeemes\n"))
        << "written back in the encoding it was read in";

    // The folder does not exist. The check passes if any of the three calls throws runtime_error.
    EXPECT_THROW(
        {
            settings::IniFile bad(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")));
            bad.WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
            bad.UpdateFile();
        },
        std::runtime_error);
}

} // namespace
