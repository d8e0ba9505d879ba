// The self-update and the file synchronisation against the real appserver, with the HTTP
// and FTP file servers of update_peers.py on the loopback and a shell script standing in
// for the program that is updated and restarted.

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmclientupdate.h"
#include "frame/ucl/filelock.h"
#include "harness/harness.h"
#include "platform/settings/inifile.h"
#include "platform/update/manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kProgram = QStringLiteral("fendrake");
const QString kNewPiece = QStringLiteral("fendrake-2");

class RecordingUi : public TdmMainUi
{
public:
    QStringList errors, infos, retries;
    bool retryAnswer = false;
    void information(const QString &, const QString &text) override { infos << text; }
    void warning(const QString &, const QString &text) override { errors << text; }
    void error(const QString &, const QString &text) override { errors << text; }
    bool retry(const QString &, const QString &text) override
    {
        retries << text;
        return std::exchange(retryAnswer, false);
    }
    void countDown(const QString &, int) override {}
    bool serverMaintenance(const QString &, int) override { return false; }
    void showReconnect() override {}
    void closeReconnect() override {}
    void closeMainWindow() override {}
    void terminate() override {}
    void beep() override {}
};

QByteArray script(int version)
{
    return "#!/bin/sh\n# version " + QByteArray::number(version) +
           "\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

class TestSelfUpdate : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<fk::test::Harness> h;
    QTemporaryDir tmp;
    QProcess peers;
    int httpPort = 0;
    int ftpPort = 0;
    QString secretKey;
    QString publicKey;
    RecordingUi ui;
    std::unique_ptr<TdmMain> dm;
    const QStringList arguments{QStringLiteral("Demo"), QStringLiteral("/HOST:127.0.0.1"),
                                QStringLiteral("an argument with blanks")};

    QString peerRoot() const { return tmp.filePath(QStringLiteral("peer")); }
    QString updateDir() const { return h->updatesDir() + u'/' + kProgram; }
    QString installDir() const { return tmp.filePath(QStringLiteral("install")); }
    QString program() const { return installDir() + u'/' + kProgram; }

    void publish(bool lists)
    {
        QStringList args{QStringLiteral("publish"), updateDir(), secretKey};
        if (lists)
            args << QStringLiteral("--lists");
        QCOMPARE(QProcess::execute(qEnvironmentVariable("FK_BINARY_DIR") + QStringLiteral("/server/fk-update-sign"),
                                   args),
                 0);
    }

    // A fresh update folder with the new program; extra lines go into update.ini.
    void prepareOrder(const QByteArray &iniLines = {})
    {
        QDir(updateDir()).removeRecursively();
        QVERIFY(writeFile(updateDir() + u'/' + kNewPiece, script(2)));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/update.ini"),
                          "[Update]\nVersion=9.99.99\nEXE=" + kNewPiece.toUtf8() + "\n" + iniLines));
    }

    // Runs one connection: the order arrives before the verdict and is carried out. Without
    // an order the verdict is awaited.
    void run(const std::function<void(TdmMain &)> &before = {}, bool expectOrder = true)
    {
        dm.reset();
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(h->host());
        cs.SetPort(int(h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(h->domain(QStringLiteral("tarn_admin")), h->user(QStringLiteral("tarn_admin")));
        cs.SetUserCode(h->password(QStringLiteral("tarn_admin")));
        qvApplication().ID = 0;
        dm = std::make_unique<TdmMain>(nullptr, tmp.filePath(QStringLiteral("FKSELFTEST.INI")));
        dm->setUi(&ui);
        dm->ProgramFile = kProgram;
        dm->ProgramPath = program();
        dm->RestartArguments = arguments;
        if (before)
            before(*dm);
        QSignalSpy order(dm.get(), &TdmMain::updateOrderReceived);
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        if (!expectOrder) {
            QVERIFY(verdict.wait(15000));
            QVERIFY(verdict.at(0).at(0).toBool());
            QVERIFY(order.isEmpty());
            return;
        }
        QVERIFY(order.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!IsUpdateBusy(), 60000);
    }

    void setIni(const QString &section, const QString &key, const QString &value)
    {
        settings::IniFile ini(tmp.filePath(QStringLiteral("FKSELFTEST.INI")));
        ini.WriteString(section, key, value);
        ini.UpdateFile();
    }

    void verifyUpdatedAndRestarted()
    {
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(readFile(program()), script(2));
        QCOMPARE(readFile(program() + QStringLiteral(".old")), script(1));
        QVERIFY(QFileInfo(program()).isExecutable());
        QVERIFY(!QFile::exists(program() + QStringLiteral(".new")));
        QVERIFY(!ucl::IsFileLocked(program()));
        QVERIFY(!IsUpdateWindowShown());
        QVERIFY(dm->tmrTerminate->isActive());
        // The restarted program got the same arguments, blanks and all.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(program() + QStringLiteral(".args")),
                                  (arguments.join(u'\n') + u'\n').toUtf8(), 10000);
    }

    void verifyUntouched()
    {
        QCOMPARE(readFile(program()), script(1));
        for (const char *suffix : {".new", ".old", ".tmp", ".dif", ".args"})
            QVERIFY2(!QFile::exists(program() + QLatin1String(suffix)), suffix);
        QVERIFY(!ucl::IsFileLocked(program()));
    }

private slots:
    void initTestCase()
    {
        h = std::make_unique<fk::test::Harness>();
        qputenv("FK_CA_FILE", h->caFile().toLocal8Bit());
        QVERIFY(tmp.isValid());
        secretKey = tmp.filePath(QStringLiteral("publisher.key"));
        const QString pub = tmp.filePath(QStringLiteral("publisher.pub"));
        QCOMPARE(QProcess::execute(qEnvironmentVariable("FK_BINARY_DIR") + QStringLiteral("/server/fk-update-sign"),
                                   {QStringLiteral("keygen"), pub, secretKey}),
                 0);
        publicKey = QString::fromLatin1(readFile(pub).trimmed());
        QDir().mkpath(peerRoot());
        const QString ports = tmp.filePath(QStringLiteral("ports"));
        peers.setProcessChannelMode(QProcess::ForwardedChannels);
        peers.start(QStringLiteral("/usr/bin/python3"),
                    {qEnvironmentVariable("FK_SOURCE_DIR") + QStringLiteral("/tests/frame/update_peers.py"),
                     peerRoot(), h->transferSecretFile(), ports});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ports), 15000);
        const QString text = QString::fromLatin1(readFile(ports));
        httpPort = text.section(QStringLiteral("http="), 1).section(u'\n', 0, 0).toInt();
        ftpPort = text.section(QStringLiteral("ftp="), 1).section(u'\n', 0, 0).toInt();
        QVERIFY(httpPort > 0 && ftpPort > 0);
    }

    void cleanupTestCase()
    {
        dm.reset();
        QDir(updateDir()).removeRecursively();
        peers.kill();
        peers.waitForFinished();
    }

    void init()
    {
        ui = RecordingUi();
        QDir(installDir()).removeRecursively();
        QVERIFY(writeFile(program(), script(1)));
        QFile(program()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
        QFile::remove(tmp.filePath(QStringLiteral("FKSELFTEST.INI")));
        setIni(QStringLiteral("Update"), QStringLiteral("PublicKey"), publicKey);
        setIni(QStringLiteral("Update"), QStringLiteral("AnswerTimeoutSeconds"), QStringLiteral("20"));
        QDir(peerRoot()).removeRecursively();
        QDir().mkpath(peerRoot());
    }

    void httpUpdateInstallsAndRestarts()
    {
        prepareOrder("DownloadURL=127.0.0.1:" + QByteArray::number(httpPort) + "/dl\n");
        publish(false);
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, script(2)));
        run();
        verifyUpdatedAndRestarted();
        const QString requests = QString::fromLatin1(readFile(peerRoot() + QStringLiteral("/.requests")));
        QVERIFY(requests.startsWith(QStringLiteral("id=0&file=") + kNewPiece +
                                    QStringLiteral("&prefix=Fendrake&dir=ClientPath&ds=")));
        QVERIFY(requests.contains(QStringLiteral("&chk=")));
        QVERIFY(ui.retries.isEmpty()); // the token was accepted at the first attempt
    }

    void tamperedPieceIsRefusedAndNothingRenamed()
    {
        prepareOrder("DownloadURL=127.0.0.1:" + QByteArray::number(httpPort) + "/dl\n");
        publish(false);
        QByteArray evil = script(2);
        evil.replace("version 2", "version X");
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, evil));
        run();
        verifyUntouched();
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY(ui.errors.first().startsWith(QStringLiteral("Error upgrading application! ")));
        QVERIFY(ui.errors.first().contains(QStringLiteral("not the one the update is signed for")));
        QVERIFY(dm->tmrTerminate->isActive());
    }

    void truncatedBodyIsRefused()
    {
        // The file server cuts the reply short (no "<OK>"): the user is asked, declines, and
        // the pieces come through the server connection instead.
        prepareOrder("DownloadURL=127.0.0.1:" + QByteArray::number(httpPort) + "/dl\n");
        publish(false);
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, script(2).left(20)));
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/.mode"), "truncate"));
        run();
        QCOMPARE(ui.retries, QStringList{QStringLiteral("Error getting file \"%1\".\r\nDo you want to retry?").arg(kNewPiece)});
        verifyUpdatedAndRestarted();
    }

    void differenceFileThroughTheServerConnection()
    {
        prepareOrder("DIFF=fendrake.diff\n");
        QVERIFY(writeFile(tmp.filePath(QStringLiteral("old")), script(1)));
        QCOMPARE(QProcess::execute(QStringLiteral("bsdiff"),
                                   {tmp.filePath(QStringLiteral("old")), updateDir() + u'/' + kNewPiece,
                                    updateDir() + QStringLiteral("/fendrake.diff")}),
                 0);
        publish(false);
        run([](TdmMain &d) { d.FtpAddress.clear(); }); // no FTP server: the server connection
        verifyUpdatedAndRestarted();
        QVERIFY(!QFile::exists(program() + QStringLiteral(".dif")));
    }

    void ftpRoute()
    {
        prepareOrder();
        publish(false);
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/updates/fendrake/") + kNewPiece, script(2)));
        setIni(QStringLiteral("FTP"), QStringLiteral("ClientPath"), QStringLiteral("updates/"));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(ftpPort);
        run([address](TdmMain &d) { d.FtpAddress = address; });
        verifyUpdatedAndRestarted();
    }

    void ftpMissingFolderIsAFailure()
    {
        prepareOrder();
        publish(false);
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/") + kNewPiece, script(2))); // not in updates/fendrake
        setIni(QStringLiteral("FTP"), QStringLiteral("ClientPath"), QStringLiteral("updates/"));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(ftpPort);
        run([address](TdmMain &d) { d.FtpAddress = address; });
        verifyUntouched();
        QCOMPARE(ui.errors, QStringList{QStringLiteral("Error upgrading application! Cannot download EXE file!!!")});
    }

    void orderWithoutAFittingSignatureLeavesTheProgram()
    {
        prepareOrder();
        publish(false);
        setIni(QStringLiteral("Update"), QStringLiteral("PublicKey"),
               QString::fromLatin1(update::GenerateKeyPair().publicKey.toBase64()));
        run();
        verifyUntouched();
        QCOMPARE(ui.errors, QStringList{QStringLiteral("Error upgrading application! The update's signature does not verify.")});
        // The login goes on: no termination is pending.
        QVERIFY(!dm->tmrTerminate->isActive());
    }

    void answersThatWereNotAskedForAreIgnored()
    {
        QDir(updateDir()).removeRecursively();
        run({}, false);
        dm->GetBinaryFiles({{QStringLiteral("EXE"), script(3)}});
        dm->SaveSharedFiles({{QStringLiteral("Shared\\planted.txt"), QByteArray("PLANTED")}});
        dm->SaveToolFiles({{QStringLiteral("Scanner"), QStringLiteral("Scanner")},
                           {QStringLiteral("Scanner"), QByteArray("PLANTED")}});
        verifyUntouched();
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Shared/planted.txt")));
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Scanner/Scanner")));
        QVERIFY(ui.errors.isEmpty());
    }

    void toolIsBroughtUpToDateVerifiedAndStarted()
    {
        QDir(updateDir()).removeRecursively();
        const QByteArray tool = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Tools/Scanner/Scanner"), tool));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Tools/Scanner/scan.cfg"), "CFG"));
        publish(true);
        run({}, false);
        const QString folder = installDir() + QStringLiteral("/Scanner/");
        QVERIFY(dm->GetToolFiles(QStringLiteral("Scanner"), QStringLiteral("/a folder"),
                                 QStringLiteral("say \"hi\""), {}, true, true));
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(readFile(folder + QStringLiteral("Scanner.args")), QByteArray("Fendrake\n/a folder\nsay \"hi\"\n"));
        QCOMPARE(readFile(folder + QStringLiteral("scan.cfg")), QByteArray("CFG"));
        QVERIFY(QFile::exists(folder + QStringLiteral("filelist.ini")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("filelist.ini.new")));
        QVERIFY(!IsUpdateWindowShown());
        QVERIFY(!ucl::IsFileLocked(program()));

        // A program changed on disk is not started again, even without a new look at the server.
        QVERIFY(writeFile(folder + QStringLiteral("Scanner"), tool + "# changed\n"));
        QFile::remove(folder + QStringLiteral("Scanner.args"));
        QVERIFY(!dm->GetToolFiles(QStringLiteral("Scanner"), QString(), QString(), {}, true, true));
        QVERIFY(!QFile::exists(folder + QStringLiteral("Scanner.args")));
        QCOMPARE(ui.errors, QStringList{QStringLiteral("The tool \"Scanner\" cannot be verified; it is not started.")});
        QDir(updateDir()).removeRecursively();
    }

    void toolLockRefusalKeepsTheProgramRunning()
    {
        QDir(updateDir()).removeRecursively();
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Tools/Scanner/Scanner"), "#!/bin/sh\n"));
        publish(true);
        run({}, false);
        QVERIFY(ucl::LockFile(program(), false)); // another update holds the program file
        QVERIFY(!dm->GetToolFiles(QStringLiteral("Scanner"), QString(), QString(), {}, true, true));
        ucl::UnlockFile(program());
        QCOMPARE(ui.errors, QStringList{QStringLiteral("Application file is being updated, come back in a couple of minutes.")});
        QVERIFY(!dm->tmrTerminate->isActive());
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Scanner/Scanner")));
        QDir(updateDir()).removeRecursively();
    }

    void fileListsSynchroniseAndHostileListsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::newRow("dot-dot") << QByteArray("Shared\\..\\escape.txt");
        QTest::newRow("absolute") << QByteArray("/tmp/escape.txt");
        QTest::newRow("link") << QByteArray("Shared\\link\\escape.txt");
        QTest::newRow("other area") << QByteArray("Custom\\TARN\\escape.txt");
    }

    void fileListsSynchroniseAndHostileListsAreRefused()
    {
        QFETCH(QByteArray, section);
        QDir(updateDir()).removeRecursively();
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Shared/Reports/a.frf"), "REPORT A"));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Custom/TARN/Labels/b.txt"), "LABEL B"));
        publish(true);
        // The shared list is replaced by one naming a place outside its folder, signed by
        // the publisher all the same.
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Shared/filelist.ini"),
                          "[General]\r\nDateTime=5\r\n[" + section + "]\r\nDateTime=1\r\nCRC=2\r\n"));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Shared/escape.txt"), "ESCAPE"));
        publish(false);
        QDir().mkpath(tmp.filePath(QStringLiteral("elsewhere")));
        QDir().mkpath(installDir() + QStringLiteral("/Shared"));
        QFile::link(tmp.filePath(QStringLiteral("elsewhere")), installDir() + QStringLiteral("/Shared/link"));
        QVERIFY(writeFile(installDir() + QStringLiteral("/Custom/TARN/stale.txt"), "STALE"));

        run();
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY2(ui.errors.first().contains(QStringLiteral("lies outside its folder")), qPrintable(ui.errors.first()));
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Shared/filelist.ini")));
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/escape.txt")));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("elsewhere/escape.txt"))));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/escape.txt")));
        // The good custom list is installed, its dropped file moved aside, the list in place.
        QCOMPARE(readFile(installDir() + QStringLiteral("/Custom/TARN/Labels/b.txt")), QByteArray("LABEL B"));
        QVERIFY(QFile::exists(installDir() + QStringLiteral("/Custom/TARN/stale.txt.deleted1")));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Custom/TARN/filelist.ini")),
                 readFile(updateDir() + QStringLiteral("/Custom/TARN/filelist.ini")));
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Custom/TARN/filelist.ini.new")));
        QVERIFY(!ucl::IsFileLocked(installDir() + QStringLiteral("/Custom/TARN/Labels/b.txt")));
        QVERIFY(!dm->tmrTerminate->isActive());
        QDir(updateDir()).removeRecursively();
    }
};

QTEST_MAIN(TestSelfUpdate)
#include "test_selfupdate.moc"
