/*
 * Checks file-type registration on an XDG-style desktop. The table slots cover how one Exec
 * argument is quoted for a desktop entry. registersInUserDataFolder redirects XDG_DATA_HOME and
 * XDG_CONFIG_HOME into a temporary folder, calls RegisterFileType, and reads back the MIME
 * package, the desktop entry and the two databases built from them. The full-disk case puts those
 * folders on a small filled file system and expects one exception, a reported write failure and an
 * unchanged folder tree. Both cases set the environment before the call, because registration
 * resolves its target folders from these variables.
 */
#include "harness/smalldisk.h"
#include "platform/settings/writefailure.h"
#include "platform/shell/filetype.h"

#include <QDirIterator>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registering the program's file type into redirected per-user folders.
class TestFileType : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs an argument with its Exec form. A blank or a shell character wraps the
    // argument in double quotes, and dollar and backquote are backslash-escaped inside them. A
    // percent sign is doubled, because Exec treats a single one as a field code. An empty argument
    // becomes an empty quoted pair so that it still counts as an argument.
    void quoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/HOST:srv1"
                               << "/HOST:srv1";
        QTest::newRow("blank") << "/opt/my apps/fendrake"
                               << "\"/opt/my apps/fendrake\"";
        QTest::newRow("shell characters") << "/HOST:a;b$c`d"
                                          << "\"/HOST:a;b\\$c\\`d\"";
        QTest::newRow("percent") << "/PORT:50%"
                                 << "/PORT:50%%";
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void quoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(shell::QuoteExecArgument(argument), expected);
    }

    // Only home itself exists beforehand, so files opening under data/ and config/ show that
    // registration created those folders. The expected names come from the display name, not from
    // the extension.
    void registersInUserDataFolder()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        // The last argument is the prefix put straight before the file placeholder, with no space,
        // as the Exec line below shows.
        const shell::FileTypeRegistration reg = shell::RegisterFileType(
            QStringLiteral(".1fd"), QStringLiteral("Fendrake"),
            QStringLiteral("/opt/fendrake app/fendrake"),
            {QStringLiteral("/HOST:srv1"), QStringLiteral("/PORT:9201")}, QStringLiteral("/FILE:"));

        QCOMPARE(reg.mimeType, QStringLiteral("application/x-fendrake"));
        QCOMPARE(reg.mimeFile, home.filePath(QStringLiteral("data/mime/packages/fendrake.xml")));
        QCOMPARE(reg.desktopFile,
                 home.filePath(QStringLiteral("data/applications/fendrake-file.desktop")));
        QFile mime(reg.mimeFile);
        QVERIFY(mime.open(QIODevice::ReadOnly));
        const QByteArray xml = mime.readAll();
        // Traced: extension ".1fd" gives the glob "*.1fd", and display name "Fendrake" gives the
        // comment "Fendrake file".
        QVERIFY(xml.contains("<glob pattern=\"*.1fd\"/>"));
        QVERIFY(xml.contains("<comment>Fendrake file</comment>"));

        QFile desktop(reg.desktopFile);
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QByteArray entry = desktop.readAll();
        // The program path has a blank and is quoted, the plain arguments stay bare, and "/FILE:"
        // is joined to %f, the placeholder for one local file. The entry is printed if the check
        // fails.
        QVERIFY2(
            entry.contains("Exec=\"/opt/fendrake app/fendrake\" /HOST:srv1 /PORT:9201 /FILE:%f\n"),
            entry.constData());
        QVERIFY(entry.contains("MimeType=application/x-fendrake;\n"));

        // The desktop's tools ran over the redirected folders.
        QVERIFY2(reg.warnings.isEmpty(), qPrintable(reg.warnings.join(u'\n')));
        // globs2 under the data folder and mimeapps.list under the config folder both tie the MIME
        // type to the glob and to the desktop file's base name.
        QFile globs(home.filePath(QStringLiteral("data/mime/globs2")));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        QVERIFY(globs.readAll().contains("application/x-fendrake:*.1fd"));
        QFile defaults(home.filePath(QStringLiteral("config/mimeapps.list")));
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QVERIFY(defaults.readAll().contains("application/x-fendrake=fendrake-file.desktop"));
    }

    // The folders are made before the disk is filled, so the failing write is a file, not a
    // folder. The listing taken before the call is compared with the one after it, which catches
    // any leftover or temporary file.
    void fullDiskLeavesNoPartialFiles()
    {
        // The user's folders on a full disk (a small file system of its own, filled up): the
        // registration fails, is said once, and leaves no half-written or temporary file.
        QTemporaryDir home;
        fk::test::SmallDisk disk(home.filePath(QStringLiteral("full")));
        FK_REQUIRE_MOUNTED(disk);
        const QString mountPoint = disk.folder();
        QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/config")));
        QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/data/mime/packages")));
        QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/data/applications")));
        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        const QStringList before = entries(mountPoint);
        qputenv("XDG_DATA_HOME", QFile::encodeName(mountPoint + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mountPoint + QStringLiteral("/config")));
        // The write-failure flag is global. It is cleared before the call so the check below sees
        // only this call, and cleared again so that later tests start clean.
        settings::ResetWriteFailures();
        bool failed = false;
        try {
            shell::RegisterFileType(QStringLiteral(".1fd"), QStringLiteral("Fendrake"),
                                    QStringLiteral("/opt/fendrake/fendrake"), {}, QStringLiteral("/FILE:"));
        } catch (const std::runtime_error &e) {
            failed = true;
            // The error names the MIME package file, which places the failure at that write.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("fendrake.xml")), e.what());
        }
        QVERIFY(failed);
        QVERIFY(settings::WriteFailureReported());
        QCOMPARE(entries(mountPoint), before);
        settings::ResetWriteFailures();
    }

private:
    // Every file and folder below root, relative to it.
    static QStringList entries(const QString &root)
    {
        QStringList out;
        // Hidden and system entries are included so dot-files and temporary names are counted.
        // Sorting makes two listings comparable whatever order the iterator uses.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

// Runs the slots without a GUI application. The moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFileType)
#include "test_filetype.moc"
