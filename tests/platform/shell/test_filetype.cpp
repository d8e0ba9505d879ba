#include "platform/shell/filetype.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registering the program's file type into redirected per-user folders.
class TestFileType : public QObject
{
    Q_OBJECT

private slots:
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

    void registersInUserDataFolder()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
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
        QVERIFY(xml.contains("<glob pattern=\"*.1fd\"/>"));
        QVERIFY(xml.contains("<comment>Fendrake file</comment>"));

        QFile desktop(reg.desktopFile);
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QByteArray entry = desktop.readAll();
        QVERIFY2(
            entry.contains("Exec=\"/opt/fendrake app/fendrake\" /HOST:srv1 /PORT:9201 /FILE:%f\n"),
            entry.constData());
        QVERIFY(entry.contains("MimeType=application/x-fendrake;\n"));

        // The desktop's tools ran over the redirected folders.
        QVERIFY2(reg.warnings.isEmpty(), qPrintable(reg.warnings.join(u'\n')));
        QFile globs(home.filePath(QStringLiteral("data/mime/globs2")));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        QVERIFY(globs.readAll().contains("application/x-fendrake:*.1fd"));
        QFile defaults(home.filePath(QStringLiteral("config/mimeapps.list")));
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QVERIFY(defaults.readAll().contains("application/x-fendrake=fendrake-file.desktop"));
    }
};

QTEST_GUILESS_MAIN(TestFileType)
#include "test_filetype.moc"
