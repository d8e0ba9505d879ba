// The self-update and the file synchronisation against the real appserver and the file
// servers sites run (a stock vsftpd with explicit TLS, a stock nginx over HTTPS, both
// checking the transfer token), with update_peers.py for the faults a stock server cannot
// make (a dropped or stalled transfer), a scripted stand-in for appserver for a login
// verdict that comes while the update waits for the server, and a shell script standing in
// for the program that is updated and restarted.

#include "test_periph_modal.h"

#include "frame/appuser.h"
#include "frame/connectiondialogs.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmclientupdate.h"
#include "frame/frmmain.h"
#include "frame/loginhandler.h"
#include "frame/ucl/crc32.h"
#include "frame/ucl/files.h"
#include "frame/ucl/filelock.h"
#include "frame/updateservice.h"
#include "harness/fileservers.h"
#include "harness/harness.h"
#include "platform/net/fakepeer.h"
#include "platform/settings/inifile.h"
#include "platform/shell/handover.h"
#include "platform/transfer/ftpclient.h"
#include "platform/transfer/httpclient.h"
#include "platform/transfer/transfererror.h"
#include "platform/update/manifest.h"

#include <QDirIterator>
#include <QSslCertificate>
#include <QSslKey>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTcpServer>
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
    std::unique_ptr<fk::test::FileServers> servers;
    QString ftpMissing; // why the stock FTP server cannot run here
    QString secretKey;
    QString publicKey;
    RecordingUi ui;
    std::unique_ptr<TdmMain> dm;
    const QStringList arguments{QStringLiteral("Demo"), QStringLiteral("/HOST:127.0.0.1"),
                                QStringLiteral("an argument with blanks")};

    QString peerRoot() const { return tmp.filePath(QStringLiteral("peer")); }
    QString tlsFile(const char *name) const { return QFileInfo(h->caFile()).absolutePath() + u'/' + QLatin1String(name); }
    QString ftpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(servers->ftpPort()); }
    QString httpsUrl(const char *location = "updates") const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2/dl").arg(servers->httpsPort()).arg(QLatin1String(location));
    }

    // The update folder as a site publishes it on its file servers: the pieces below the
    // program name (the HTTP prefix), and the same below "Updates/" for FTP.
    void copyToSites()
    {
        const QString site = servers->root();
        QDir(site).removeRecursively();
        QDir().mkpath(site);
        for (const QString &top : QStringList{site + QStringLiteral("/Fendrake"), site + QStringLiteral("/Updates/Fendrake")}) {
            QDirIterator it(updateDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString target = top + u'/' + QDir(updateDir()).relativeFilePath(file);
                QDir().mkpath(QFileInfo(target).absolutePath());
                QFile::copy(file, target);
            }
        }
        servers->publish();
    }

    void requireFtp()
    {
        if (!ftpMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the stock FTP server cannot run here: ") + ftpMissing));
        setIni(QStringLiteral("FTP"), QStringLiteral("ClientPath"), QStringLiteral("Updates/"));
    }
    QString updateDir() const { return h->updatesDir() + u'/' + kProgram; }
    QString installDir() const { return tmp.filePath(QStringLiteral("install")); }
    QString program() const { return installDir() + u'/' + kProgram; }

    void publish(bool lists)
    {
        QStringList args{QStringLiteral("publish"), updateDir(), secretKey};
        if (lists) {
            args << QStringLiteral("--lists");
            // A file list is dated in DOS time, to two seconds: workstations take a list as
            // newer only when it was made in a later slot than the one they hold.
            QTRY_VERIFY_WITH_TIMEOUT(ucl::ToDosDateTime(QDateTime::currentDateTimeUtc()) != m_listSlot, 5000);
        }
        QCOMPARE(QProcess::execute(qEnvironmentVariable("FK_BINARY_DIR") + QStringLiteral("/server/fk-update-sign"),
                                   args),
                 0);
        if (lists)
            m_listSlot = ucl::ToDosDateTime(QDateTime::currentDateTimeUtc());
    }
    quint32 m_listSlot = 0;  // the DOS time slot of the last published file lists

    // A fresh update folder with the new program; extra lines go into update.ini.
    void prepareOrder(const QByteArray &iniLines = {})
    {
        QDir(updateDir()).removeRecursively();
        QVERIFY(writeFile(updateDir() + u'/' + kNewPiece, script(2)));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/update.ini"),
                          "[Update]\nVersion=9.99.99\nEXE=" + kNewPiece.toUtf8() + "\n" + iniLines));
    }

    // A data module before its first login, updating the test's program.
    void newDataModule()
    {
        qvApplication().ID = 0;
        dm = std::make_unique<TdmMain>(nullptr, tmp.filePath(QStringLiteral("FKSELFTEST.INI")));
        dm->setUi(&ui);
        dm->ProgramFile = kProgram;
        dm->ProgramPath = program();
        dm->RestartArguments = arguments;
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
        newDataModule();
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

    // The question whether to fetch again names the file and, on a line of its own, why
    // the transfer failed.
    static void verifyRetryQuestion(const QString &question)
    {
        const QStringList lines = question.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Error getting file \"%1\".").arg(kNewPiece));
        QVERIFY2(!lines.at(1).trimmed().isEmpty(), qPrintable(question));
        QCOMPARE(lines.at(2), QStringLiteral("Do you want to retry?"));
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
        QVERIFY(httpPort > 0);

        servers = std::make_unique<fk::test::FileServers>(tlsFile("server.crt"), tlsFile("server.key"),
                                                          h->transferSecretFile());
        ftpMissing = fk::test::FileServers::ftpUnavailable();
        QString why;
        QVERIFY2(servers->start(ftpMissing.isEmpty(), &why), qPrintable(why));
    }

    void cleanupTestCase()
    {
        dm.reset();
        servers.reset();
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
        // The token came in its header, not in the address.
        QVERIFY(requests.trimmed().endsWith(QStringLiteral(" token")));
        QVERIFY(!requests.contains(QStringLiteral("chk=")));
        QVERIFY(ui.retries.isEmpty()); // the token was accepted at the first attempt
    }

    void tamperedPieceIsRefusedAndNothingRenamed()
    {
        // The file server and the server connection both bring a file other than the signed
        // one: nothing is installed.
        prepareOrder("DownloadURL=127.0.0.1:" + QByteArray::number(httpPort) + "/dl\n");
        publish(false);
        QByteArray evil = script(2);
        evil.replace("version 2", "version X");
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, evil));
        QVERIFY(writeFile(updateDir() + u'/' + kNewPiece, evil));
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
        QCOMPARE(ui.retries.size(), 1);
        verifyRetryQuestion(ui.retries.first());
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

    void ftpRouteTwiceInOneSession()
    {
        // The program is updated over vsftpd (explicit TLS, the token as the password, the
        // folders "Updates/Fendrake" in their own letter case), then a second order of the
        // same run's process is carried out the same way.
        requireFtp();
        prepareOrder();
        publish(false);
        copyToSites();
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                init();
            requireFtp();
            run([this](TdmMain &d) { d.FtpAddress = ftpAddress(); });
            verifyUpdatedAndRestarted();
        }
    }

    void ftpConnectionServesManyTransfers()
    {
        // One sign-in, then one file after another over the same control connection.
        requireFtp();
        QDir(updateDir()).removeRecursively();
        const QString site = servers->root();
        QDir(site).removeRecursively();
        for (int i = 0; i < 6; ++i)
            QVERIFY(writeFile(site + QStringLiteral("/Updates/Mixed/File%1.TXT").arg(i), QByteArray(1000 * (i + 1), char('a' + i))));
        servers->publish();
        run({}, false); // a logged-in session gives the token
        transfer::FtpClient::Settings settings;
        settings.host = ftpAddress();
        settings.user = QStringLiteral("download");
        settings.password = dm->TransferToken();
        settings.caFile = h->caFile();
        settings.stallTimeoutMs = 10000;
        transfer::FtpClient ftp(settings);
        ftp.connectToServer();
        for (int i = 0; i < 6; ++i) {
            const QString local = tmp.filePath(QStringLiteral("many/%1").arg(i));
            QDir().mkpath(QFileInfo(local).absolutePath());
            QString why;
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(ftp.download({QStringLiteral("Updates"), QStringLiteral("Mixed")}, QStringLiteral("File%1.TXT").arg(i),
                                  local, &why),
                     qPrintable(QStringLiteral("transfer %1: %2").arg(i).arg(why)));
            QCOMPARE(readFile(local), QByteArray(1000 * (i + 1), char('a' + i)));
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("transfer %1 took %2 ms").arg(i).arg(clock.elapsed())));
        }
        // A wrong token is refused at the sign-in.
        settings.password = QStringLiteral("0-0-0-00");
        transfer::FtpClient refused(settings);
        QVERIFY_THROWS_EXCEPTION(transfer::Error, refused.connectToServer());
    }

    void ftpFaultsTakeTheServerConnection_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("retried"); // how often the user answers Retry
        QTest::addColumn<int>("asked");   // questions whether to try again
        QTest::newRow("broken file on the server") << QStringLiteral("tampered") << 0 << 0;
        // Folders are entered in the letter case the order gives.
        QTest::newRow("missing folder") << QStringLiteral("other case") << 0 << 1;
        QTest::newRow("missing folder, tried again") << QStringLiteral("other case") << 1 << 2;
        QTest::newRow("no FTP server") << QStringLiteral("away") << 0 << 1;
    }

    void ftpFaultsTakeTheServerConnection()
    {
        // A piece the FTP server does not give, or gives other than signed, is asked for
        // through the server connection, and the update completes: a broken FTP server
        // does not keep every login from getting past the update.
        requireFtp();
        QFETCH(QString, fault);
        QFETCH(int, retried);
        QFETCH(int, asked);
        prepareOrder();
        publish(false);
        copyToSites();
        const QString folder = servers->root() + QStringLiteral("/Updates/Fendrake");
        if (fault == QLatin1String("tampered")) {
            QByteArray evil = script(2);
            evil.replace("version 2", "version X");
            QVERIFY(writeFile(folder + u'/' + kNewPiece, evil));
        } else if (fault == QLatin1String("other case")) {
            QDir(folder).removeRecursively();
            QVERIFY(writeFile(servers->root() + QStringLiteral("/Updates/fendrake/") + kNewPiece, script(2)));
        }
        servers->publish();
        QString address = ftpAddress();
        if (fault == QLatin1String("away")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        }
        ui.retryAnswer = retried > 0; // the first question only
        run([address](TdmMain &d) { d.FtpAddress = address; });
        QCOMPARE(ui.retries.size(), asked);
        for (const QString &question : std::as_const(ui.retries))
            verifyRetryQuestion(question);
        verifyUpdatedAndRestarted();
    }

    void theRetryQuestionOpensOverTheUpdateWindow()
    {
        // With the program's own boxes: the question whether to fetch again belongs to the
        // update window, which shows the transfer (the main window is not shown yet).
        requireFtp();
        prepareOrder();
        publish(false);
        copyToSites();
        QDir(servers->root() + QStringLiteral("/Updates/Fendrake")).removeRecursively();
        servers->publish();
        TdmMainWidgetUi widgets(nullptr);
        // The data module goes before the boxes it was given, whatever the outcome.
        const auto dropModule = qScopeGuard([this] { dm.reset(); });
        bool updateWindowShown = false;
        QString parent = QStringLiteral("no box");
        QString question;
        whenShown<QMessageBox>([&](QMessageBox *box) {
            updateWindowShown = IsUpdateWindowShown();
            const QWidget *owner = box->parentWidget();
            parent = owner ? owner->objectName() : QStringLiteral("none");
            question = box->text();
            if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
                cancel->click();
            else
                box->reject();
        });
        run([&](TdmMain &d) {
            d.FtpAddress = ftpAddress();
            d.setUi(&widgets);
        });
        QVERIFY(updateWindowShown);
        QCOMPARE(parent, QStringLiteral("frmClientUpdate"));
        verifyRetryQuestion(question);
        QCOMPARE(readFile(program()), script(2));
    }

    void plainStaticHttpsServer()
    {
        // nginx serves the file as it is (no "<OK>"), after its sign-in check has taken the
        // token from the request header; the token never shows in its access log.
        prepareOrder("DownloadURL=" + httpsUrl().toUtf8() + "\n");
        publish(false);
        copyToSites();
        run();
        verifyUpdatedAndRestarted();
        QVERIFY(ui.retries.isEmpty());
        const QString log = servers->httpAccessLog();
        QVERIFY2(log.contains(QStringLiteral("GET /updates/dl?id=0&file=") + kNewPiece + QStringLiteral("&prefix=Fendrake")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("\" 200 ")));
        const QString token = dm->TransferToken();
        QVERIFY(!token.isEmpty());
        QVERIFY2(!log.contains(token.section(u'-', -1)), "the token reached the access log");

        // Without the token, or with a forged one, the server refuses the file.
        for (const QByteArray &header : {QByteArray(), QByteArray("X-Transfer-Token: 9999999999-1-00-00")}) {
            transfer::HttpClient::Settings settings;
            settings.caFile = h->caFile();
            if (!header.isEmpty())
                settings.headers << header;
            transfer::HttpClient http(settings);
            const auto reply = http.get(QUrl(httpsUrl() + QStringLiteral("?id=0&file=") + kNewPiece + QStringLiteral("&prefix=Fendrake")));
            QCOMPARE(reply.status, 403L);
        }
    }

    void slowServerAndALoginThatWaits()
    {
        // The real login handler gets the verdict right after the order; it returns, the update
        // runs from the slow server to its end, and the login goes on (and stops, since the
        // program restarts).
        prepareOrder("DownloadURL=" + httpsUrl("slow").toUtf8() + "\n");
        QByteArray big = script(2);
        big.append(QByteArray(12000, '#')).append('\n');
        QVERIFY(writeFile(updateDir() + u'/' + kNewPiece, big));
        publish(false);
        copyToSites();
        std::unique_ptr<TLoginHandler> login;
        QList<TLoginHandler::Outcome> outcomes;
        run([&](TdmMain &d) {
            TLoginHooks hooks;
            hooks.fatal = [](const QString &, const QString &text) { QFAIL(qPrintable(text)); };
            login = std::make_unique<TLoginHandler>(&d, nullptr, hooks);
            QObject::connect(login.get(), &TLoginHandler::loginHandled,
                             [&](TLoginHandler::Outcome o) { outcomes << o; });
        });
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(readFile(program()), big);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes, (QList{TLoginHandler::Outcome::Waiting, TLoginHandler::Outcome::Stopped}), 10000);
    }

    void httpFaultsTakeTheServerConnection_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("asked"); // the user was asked whether to try again
        QTest::newRow("tampered") << QStringLiteral("tampered") << false;
        QTest::newRow("wrong size") << QStringLiteral("wrong size") << true;
        QTest::newRow("dropped connection") << QStringLiteral("drop") << true;
        QTest::newRow("stalled") << QStringLiteral("stall") << true;
    }

    void httpFaultsTakeTheServerConnection()
    {
        // A fetch that fails by HTTP, or brings a file other than the signed one, is asked for
        // again through the server connection, and the update completes.
        QFETCH(QString, fault);
        QFETCH(bool, asked);
        const bool stock = fault == QLatin1String("tampered") || fault == QLatin1String("wrong size");
        const QByteArray url = stock ? httpsUrl().toUtf8() : "127.0.0.1:" + QByteArray::number(httpPort) + "/dl";
        prepareOrder("DownloadURL=" + url + "\n");
        publish(false);
        copyToSites();
        const QString served = servers->root() + QStringLiteral("/Fendrake/") + kNewPiece;
        if (fault == QLatin1String("tampered")) {
            QByteArray evil = script(2);
            evil.replace("version 2", "version X");
            QVERIFY(writeFile(served, evil));
        } else if (fault == QLatin1String("wrong size")) {
            QVERIFY(writeFile(served, script(2) + "# more\n"));
        } else if (!stock) {
            QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, script(2)));
            QVERIFY(writeFile(peerRoot() + QStringLiteral("/.mode"), fault.toUtf8()));
            setIni(QStringLiteral("Update"), QStringLiteral("StallSeconds"), QStringLiteral("2"));
        }
        servers->publish();
        run();
        QCOMPARE(ui.retries.size(), asked ? 1 : 0);
        verifyUpdatedAndRestarted();
    }

    void sharedAndCustomFilesOverFtp()
    {
        // Mixed-case folders fetched over vsftpd in the case the lists give. Another
        // workstation's lock and landing file are left as they are. A file the server lacks
        // ends the synchronisation with one message and nothing half-done; the next login
        // completes it.
        requireFtp();
        QDir(updateDir()).removeRecursively();
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Shared/Reports/Summary/A.frf"), "REPORT A"));
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Custom/TARN/Labels/B.txt"), "LABEL B"));
        publish(true);
        copyToSites();
        const QString shared = installDir() + QStringLiteral("/Shared/Reports/Summary/");
        QVERIFY(writeFile(shared + QStringLiteral("Other.frf.LCK"), ""));
        QVERIFY(writeFile(shared + QStringLiteral("Other.frf.tmp"), "BEING WRITTEN"));
        QVERIFY(writeFile(shared + QStringLiteral("Stale.frf"), "STALE"));
        const auto ftp = [this](TdmMain &d) { d.FtpAddress = ftpAddress(); };
        run(ftp);
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(readFile(shared + QStringLiteral("A.frf")), QByteArray("REPORT A"));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Custom/TARN/Labels/B.txt")), QByteArray("LABEL B"));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Shared/filelist.ini")),
                 readFile(updateDir() + QStringLiteral("/Shared/filelist.ini")));
        QVERIFY(QFile::exists(shared + QStringLiteral("Other.frf.LCK")));
        QCOMPARE(readFile(shared + QStringLiteral("Other.frf.tmp")), QByteArray("BEING WRITTEN"));
        QVERIFY(QFile::exists(shared + QStringLiteral("Stale.frf.deleted1")));
        QVERIFY(!QFile::exists(shared + QStringLiteral("A.frf.tmp")));
        QVERIFY(!dm->Updates->isBusy());

        // The next list names a file the FTP server does not have.
        QVERIFY(writeFile(updateDir() + QStringLiteral("/Shared/Reports/Summary/C.frf"), "REPORT C"));
        publish(true);
        copyToSites();
        QVERIFY(QFile::remove(servers->root() + QStringLiteral("/Updates/Fendrake/Shared/Reports/Summary/C.frf")));
        const QByteArray oldList = readFile(installDir() + QStringLiteral("/Shared/filelist.ini"));
        ui = RecordingUi();
        run(ftp);
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY2(ui.errors.first().startsWith(QStringLiteral("Error upgrading files!")) &&
                     ui.errors.first().contains(QStringLiteral("Shared\\Reports\\Summary\\C.frf")),
                 qPrintable(ui.errors.first()));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Shared/filelist.ini")), oldList);
        QVERIFY(!QFile::exists(installDir() + QStringLiteral("/Shared/filelist.ini.new")));
        QVERIFY(!QFile::exists(shared + QStringLiteral("C.frf.tmp")));
        QVERIFY(!QFile::exists(shared + QStringLiteral("C.frf")));
        QVERIFY(!ucl::IsFileLocked(shared + QStringLiteral("C.frf")));
        QVERIFY(!IsUpdateWindowShown());
        QVERIFY(!dm->Updates->isBusy());
        QVERIFY(!dm->Updates->lastError().isEmpty());

        copyToSites();
        ui = RecordingUi();
        run(ftp);
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QCOMPARE(readFile(shared + QStringLiteral("C.frf")), QByteArray("REPORT C"));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Shared/filelist.ini")),
                 readFile(updateDir() + QStringLiteral("/Shared/filelist.ini")));
        QDir(updateDir()).removeRecursively();
    }

    void unzippedFilesTakeTheListsDate()
    {
        // A piece that arrives zipped is unpacked and dated as the list says, so that a later
        // change of the list finds it up to date (no ".backup", no new fetch).
        QDir(updateDir()).removeRecursively();
        const QString reports = updateDir() + QStringLiteral("/Shared/Reports/");
        QVERIFY(writeFile(reports + QStringLiteral("other.frf"), "OTHER"));
        publish(true);
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import sys, zipfile\n"
                                                   "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('z.frf', 'ZIPPED')"),
                                    reports + QStringLiteral("z.frf")}),
                 0);
        const quint32 date = ucl::ToDosDateTime(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC));
        const QString list = updateDir() + QStringLiteral("/Shared/filelist.ini");
        const QByteArray section = "[Shared\\Reports\\z.frf]\r\nDateTime=" + QByteArray::number(qint32(date)) +
                                   "\r\nCRC=" + QByteArray::number(qint32(ucl::Crc32(QByteArray("ZIPPED")))) + "\r\n";
        QByteArray text = readFile(list) + section;
        QVERIFY(writeFile(list, text));
        publish(false);
        run([](TdmMain &d) { d.FtpAddress.clear(); });
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        const QString unpacked = installDir() + QStringLiteral("/Shared/Reports/z.frf");
        QCOMPARE(readFile(unpacked), QByteArray("ZIPPED"));
        QCOMPARE(quint32(ucl::GetFileDosTime(unpacked)), date);

        // The list changes (a new stamp); the unpacked file is up to date.
        const qsizetype at = text.indexOf("DateTime=") + 9;
        const qsizetype end = text.indexOf('\r', at);
        text.replace(at, end - at, QByteArray::number(text.mid(at, end - at).toInt() + 1));
        QVERIFY(writeFile(list, text));
        publish(false);
        ui = RecordingUi();
        run([](TdmMain &d) { d.FtpAddress.clear(); });
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QVERIFY(!QFile::exists(unpacked + QStringLiteral(".backup")));
        QCOMPARE(readFile(installDir() + QStringLiteral("/Shared/filelist.ini")), text);
        QDir(updateDir()).removeRecursively();
    }

    void restartedProgramRunsOnItsOwn()
    {
        // Started from a ".1fd" file, the program is restarted with the same File switch. By
        // then the program file's lock is free and this run takes no more hand-overs, so the
        // new program neither refuses to start nor hands its file back to this one.
        prepareOrder("DownloadURL=127.0.0.1:" + QByteArray::number(httpPort) + "/dl\n");
        publish(false);
        QVERIFY(writeFile(peerRoot() + QStringLiteral("/Fendrake/") + kNewPiece, script(2)));
        shell::HandOverReceiver receiver(QStringLiteral("TfrmMain"), [] { return QStringLiteral("Fendrake"); },
                                         [](const QString &) { return int(shell::Taken); });
        QVERIFY(receiver.listen());
        bool lockFree = false, listening = true;
        run([&](TdmMain &d) {
            d.RestartArguments = {QStringLiteral("/HOST:127.0.0.1"), QStringLiteral("/FILE:/tmp/Active_12.1fd")};
            QObject::connect(&d, &TdmMain::aboutToRestart, &receiver, &shell::HandOverReceiver::close);
            const auto start = d.startProgram;
            d.startProgram = [&, start](const QString &program, const QStringList &args) {
                // Another process tries the program file's lock as a starting copy would.
                lockFree = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                             {QStringLiteral("-c"),
                                              QStringLiteral("import fcntl, sys\n"
                                                             "f = open(sys.argv[1], 'a')\n"
                                                             "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)"),
                                              program + QStringLiteral(".LCK")}) == 0;
                listening = receiver.isListening();
                return start(program, args);
            };
        });
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join(u'\n')));
        QVERIFY(lockFree);
        QVERIFY(!listening);
        shell::HandOverSender sender;
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(program() + QStringLiteral(".args")),
                                  QByteArray("/HOST:127.0.0.1\n/FILE:/tmp/Active_12.1fd\n"), 10000);
    }

    void loginVerdictWhileTheUpdateWaitsForTheServer()
    {
        // A stand-in for appserver sends the order, and the verdict only once the update waits
        // for the server's answer about the FTP server: the login returns at once, the
        // update goes on through the server connection, and the login ends when it has.
        prepareOrder();
        publish(false);
        const QByteArray manifest = readFile(updateDir() + QStringLiteral("/update.manifest"));
        const QByteArray signature = readFile(updateDir() + QStringLiteral("/update.manifest.sig")).trimmed();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile certFile(tlsFile("server.crt")), keyFile(tlsFile("server.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        tls.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        FakePeer peer(&tls);
        quint64 loginId = 0;
        peer.onMessage = [&](const wire::Message &m) {
            if (m.get<wire::Login>()) {
                loginId = m.id;
                peer.push(wire::CodedList{2500, {{QStringLiteral("EXE"), kNewPiece},
                                                 {QStringLiteral("MANIFEST"), manifest},
                                                 {QStringLiteral("SIGNATURE"), QString::fromLatin1(signature)}}});
            } else if (const auto *c = m.get<wire::CodedList>()) {
                if (c->code == 2553) {
                    peer.reply(loginId, wire::Verdict{true, QStringLiteral("Welcome"), {}});
                    QTimer::singleShot(500, &peer, [&peer, id = m.id] { peer.reply(id, wire::CodedList{2553, {}}); });
                } else if (c->code == 2501) {
                    peer.push(wire::CodedList{2501, {{QStringLiteral("EXE"), script(2)}}});
                }
            }
        };
        dm.reset();
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(QStringLiteral("127.0.0.1"));
        cs.SetPort(int(peer.port()));
        cs.SetUserDomain(QStringLiteral("TARN"), QStringLiteral("admin"));
        cs.SetUserCode(QStringLiteral("right"));
        newDataModule();
        TLoginHooks hooks;
        QStringList fatal;
        hooks.fatal = [&](const QString &, const QString &text) { fatal << text; };
        TLoginHandler login(dm.get(), nullptr, hooks);
        QList<TLoginHandler::Outcome> outcomes;
        connect(&login, &TLoginHandler::loginHandled, this, [&](TLoginHandler::Outcome o) { outcomes << o; });
        dm->Activate();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes, (QList{TLoginHandler::Outcome::Waiting, TLoginHandler::Outcome::Stopped}), 30000);
        QVERIFY(fatal.isEmpty());
        verifyUpdatedAndRestarted();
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
