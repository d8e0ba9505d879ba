// Files written whole or not at all: on a disk that is full or read-only the older file of the
// same name stays byte for byte, no temporary file is left, and the error says the system's
// reason.

#include "harness/smalldisk.h"
#include "platform/files/wholefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kOlder = "the older file, as the user left it\n";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeOlder(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(kOlder), kOlder.size());
}

// The files and folders of a folder that are not the disk's fillers.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeIf([](const QString &n) { return n.startsWith(QLatin1String(".filler-")); });
    return names;
}

// A writer that writes the content in pieces, as the report exports do.
files::ContentWriter inPieces(const QByteArray &content)
{
    return [content](QIODevice &file, QString *) {
        for (qsizetype at = 0; at < content.size(); at += 700)
            if (file.write(content.mid(at, 700)) < 0)
                return false;
        return true;
    };
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.csv"));
        writeOlder(path);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QString error;
        QVERIFY2(files::WriteWholeFile(path, QByteArray("new;content\r\n"), &error),
                 qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("new;content\r\n"));
        // The user's rights on the file stay.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(files::WriteWholeFile(path, inPieces(QByteArray(5000, 'p'))));
        QCOMPARE(readAll(path), QByteArray(5000, 'p'));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("report.csv")});
    }

    void aFailedWriteLeavesTheOlderFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("pieces");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("reason");
        // A few bytes stay in the write buffer until the end: the case that put empty files in
        // place of the older ones.
        QTest::newRow("full, a few bytes") << false << false << 100 << "No space left on device";
        QTest::newRow("full, in pieces") << false << true << 20000 << "No space left on device";
        QTest::newRow("full, a large file") << false << false << 1 << "No space left on device";
        // Qt looks at the older file before the system is asked.
        QTest::newRow("read-only") << true << false << 100 << "statement.pdf is not writable";
    }
    void aFailedWriteLeavesTheOlderFile()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, pieces);
        QFETCH(int, size);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        fk::test::SmallDisk disk(dir.filePath(QStringLiteral("disk")));
        FK_REQUIRE_MOUNTED(disk);
        const QString path = disk.folder() + QStringLiteral("/statement.pdf");
        writeOlder(path);
        QVERIFY2(readOnly ? disk.setReadOnly() : disk.fill(), qPrintable(disk.error()));
        const QByteArray content(size == 1 ? 1024 * 1024 : size, 'n');
        QString error;
        const bool written = pieces ? files::WriteWholeFile(path, inPieces(content), &error)
                                    : files::WriteWholeFile(path, content, &error);
        QVERIFY(!written);
        QVERIFY2(error.endsWith(reason), qPrintable(error));
        QCOMPARE(readAll(path), kOlder);
        QCOMPARE(entries(disk.folder()), QStringList{QStringLiteral("statement.pdf")});
    }

    // A writer that cannot make the content gives its own reason; the older file stays.
    void aWriterThatFailsGivesItsReason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("labels.txt"));
        writeOlder(path);
        QString error;
        QVERIFY(!files::WriteWholeFile(
            path,
            [](QIODevice &file, QString *reason) {
                file.write("half");
                *reason = QStringLiteral("the report has no pages");
                return false;
            },
            &error));
        QCOMPARE(error, QStringLiteral("the report has no pages"));
        QCOMPARE(readAll(path), kOlder);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("labels.txt")});
        // A folder that is not there is the system's reason too.
        QVERIFY(!files::WriteWholeFile(dir.filePath(QStringLiteral("none/x.txt")), kOlder, &error));
        QCOMPARE(error, QStringLiteral("No such file or directory"));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_wholefile.moc"
