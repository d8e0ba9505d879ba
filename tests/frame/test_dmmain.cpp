// The data module against the real application server: login, heartbeat, reconnect,
// broadcasts, connection settings, coded messages and the SQL services.

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/unit.h"
#include "platform/transfer/transfererror.h"
#include "harness/harness.h"
#include "platform/mail/standintools.h"
#include "platform/transfer/smtppeer.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "platform/pdf/form.h"
#include "platform/settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

// Records what the data module asks of the person at the workstation.
class RecordingUi : public TdmMainUi
{
public:
    // One call the data module made on the interface. kind names the method (info, warning, error,
    // countdown or maintenance), and seconds is set only for countdown and maintenance.
    struct Shown
    {
        QString kind;
        QString text;
        int seconds = 0;
    };
    QList<Shown> shown;
    // The answers to password questions, in order; none left: Cancel.
    QList<QPair<QString, bool>> passwords;
    int passwordQuestions = 0;
    // Counts every question and hands out the queued answers front first. It returns true when an
    // answer was given, filling both the password and the remember flag.
    bool askPassword(const QString &, const QString &, QString &password, bool &remember) override
    {
        ++passwordQuestions;
        if (passwords.isEmpty())
            return false;
        std::tie(password, remember) = passwords.takeFirst();
        return true;
    }
    int closeMainWindowCalls = 0;
    int reconnectShown = 0;
    int reconnectClosed = 0;
    // What serverMaintenance answers; broadcastKinds sets it for one broadcast and puts it back to
    // false at once.
    bool maintenanceAnswer = false;

    void information(const QString &, const QString &text) override { shown.append({"info", text}); }
    void warning(const QString &, const QString &text) override { shown.append({"warning", text}); }
    void error(const QString &, const QString &text) override { shown.append({"error", text}); }
    // Both modal kinds record their entry before running dialogRuns, so a broadcast handled during
    // the dialog finds the first one already in shown.
    void countDown(const QString &message, int seconds) override
    {
        shown.append({"countdown", message, seconds});
        dialogRuns();
    }
    bool serverMaintenance(const QString &message, int seconds) override
    {
        shown.append({"maintenance", message, seconds});
        dialogRuns();
        return maintenanceAnswer;
    }
    // What happens while a broadcast dialog is open (its modal loop runs socket events).
    std::function<void()> duringDialog;
    int dialogDepth = 0;
    int deepestDialog = 0;
    // Tracks how deeply dialogs nest and runs duringDialog at most once. std::exchange clears the
    // hook before the call, so a dialog opened inside it does not rerun the hook, and
    // deepestDialog exceeds 1 only if one dialog really opens inside another.
    void dialogRuns()
    {
        ++dialogDepth;
        deepestDialog = std::max(deepestDialog, dialogDepth);
        if (auto f = std::exchange(duringDialog, nullptr))
            f();
        --dialogDepth;
    }
    void showReconnect() override { ++reconnectShown; }
    void closeReconnect() override { ++reconnectClosed; }
    void closeMainWindow() override { ++closeMainWindowCalls; }
    void terminate() override { ++terminateCalls; }
    int terminateCalls = 0;
    void beep() override {}
};

// Sends one command line to the server's local admin socket and gathers reply lines until one
// starts with OK or ERR. It gives up after five seconds: a failed connect returns "ERR connect",
// and a timeout returns whatever lines came.
QString adminCommand(const QString &socketPath, const QString &command)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(5000))
        return QStringLiteral("ERR connect");
    s.write(command.toUtf8() + '\n');
    s.flush();
    QString out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        // Waits in 200 ms steps so the five-second limit is checked between waits.
        if (!s.canReadLine() && !s.waitForReadyRead(200))
            continue;
        while (s.canReadLine()) {
            const QString line = QString::fromUtf8(s.readLine());
            out += line;
            if (line.startsWith(QLatin1String("OK")) || line.startsWith(QLatin1String("ERR")))
                return out;
        }
    }
    return out;
}

// Stands between the client and the application server, so that a test can take the
// "server" away (every connection dropped, nothing listening) and bring it back on the
// same port, as a server restart does. The TLS bytes pass through untouched.
class ServerProxy : public QObject
{
public:
    // Each accepted client gets its own socket to the target port, parented to it so both are
    // freed together. Bytes are copied each way as they arrive, and when the server side drops,
    // the client side is disconnected too.
    explicit ServerProxy(quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection()) {
                auto *out = new QTcpSocket(in);
                connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                // The client socket deletes itself on disconnect; m_links holds QPointers, so
                // stop() skips sockets already gone.
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                out->connectToHost(QHostAddress::LocalHost, m_target);
                m_links.append(in);
            }
        });
    }
    // Listens on the port used before, or on any free port the first time while m_port is 0.
    // Keeping the chosen port lets a later start reuse it; a resulting port of 0 would make start
    // return false.
    bool start() { return m_server.listen(QHostAddress::LocalHost, m_port) && (m_port = m_server.serverPort()); }
    quint16 port() const { return m_port; }
    // The server goes away: connections drop and new ones are refused.
    void stop()
    {
        // The listener closes before the links are aborted, so no new connection can slip in while
        // the old ones drop.
        m_server.close();
        for (const QPointer<QTcpSocket> &in : std::as_const(m_links))
            if (in)
                in->abort();
        m_links.clear();
    }

private:
    QTcpServer m_server;
    quint16 m_target;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_links;
};

// A fillable form with the given text fields, made here with qpdf.
void writeForm(const QString &path, const QStringList &fields)
{
    // Each name becomes a text-field widget listed both in the form's field array and on the one
    // page's annotations. Fields are 30 points apart from y=700 down, and all use the font
    // resource named Helv declared in the form's defaults.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fieldArray = QPDFObjectHandle::newArray();
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    int y = 700;
    for (const QString &name : fields) {
        QPDFObjectHandle f = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            QStringLiteral("<< /FT /Tx /T (%1) /Type /Annot /Subtype /Widget /Rect [50 %2 300 %3] "
                           "/DA (/Helv 10 Tf 0 g) /V () >>")
                .arg(name)
                .arg(y)
                .arg(y + 20)
                .toStdString()));
        fieldArray.appendItem(f);
        annots.appendItem(f);
        y -= 30;
    }
    QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    QPDFObjectHandle dr = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/Helv", font);
    dr.replaceKey("/Font", fonts);
    QPDFObjectHandle acro = QPDFObjectHandle::newDictionary();
    acro.replaceKey("/Fields", fieldArray);
    acro.replaceKey("/DR", dr);
    acro.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 10 Tf 0 g"));
    pdf.getRoot().replaceKey("/AcroForm", acro);
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    page.replaceKey("/Annots", annots);
    pdf.addPage(page, true);
    QPDFWriter w(pdf, path.toLocal8Bit().constData());
    w.write();
}

} // namespace

// Runs every test against one harness and one ini folder. Each test that logs in replaces the data
// module, so no test depends on another's session, while the shared RecordingUi keeps its counters
// and is reset by the tests that read them.
class TestDmMain : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<fk::test::Harness> h;
    QTemporaryDir iniDir;
    RecordingUi ui;
    std::unique_ptr<TdmMain> dm;
    // An assignment of the NWST network used by the document, SQL and form tests; its insured
    // value is put back in cleanupTestCase.
    qint64 carId = 0;
    QString userName;
    QString originalInsured;
    const QString userPassword = QStringLiteral("Dm-Test-Pw-7");

    // Fills the global connection settings with the harness's host and port; for "own" the caller
    // sets the NWST credentials of this test's user itself.
    void configure(const QString &userKey, const QString &password = QString())
    {
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(h->host());
        cs.SetPort(int(h->port()));
        cs.SetShowLogin(true);
        if (userKey != QLatin1String("own")) {
            cs.SetUserDomain(h->domain(userKey), h->user(userKey));
            // A null password means the harness's password for that user, while an empty but
            // non-null one is passed as given, which lets refused logins be tested.
            cs.SetUserCode(password.isNull() ? h->password(userKey) : password);
        }
    }

    // A fresh data module, logged in (or refused); returns the verdict.
    bool login(const QString &userKey, const QString &password = QString())
    {
        // The old module is destroyed before the new one is built. The verdict is the argument of
        // the first loginAttempt signal, and no signal within 15 s counts as refused.
        dm.reset();
        configure(userKey, password);
        if (userKey == QLatin1String("own")) {
            connectionSettings().SetUserDomain(QStringLiteral("NWST"), userName);
            connectionSettings().SetUserCode(password.isNull() ? userPassword : password);
        }
        dm = std::make_unique<TdmMain>(nullptr, iniDir.filePath(QStringLiteral("FENDRAKE.INI")));
        dm->setUi(&ui);
        dm->ProgramFile = QStringLiteral("fendrake");
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        if (!verdict.wait(15000))
            return false;
        return verdict.at(0).at(0).toBool();
    }

private slots:
    void initTestCase()
    {
        h = std::make_unique<fk::test::Harness>();
        QVERIFY(iniDir.isValid());
        // The client takes its CA file from FK_CA_FILE, so it trusts the harness's certificate;
        // connectRefusedBeforeCredentials changes it for one row and restores it.
        qputenv("FK_CA_FILE", h->caFile().toLocal8Bit());
        ucl::UnitStartup(QStringLiteral("test_dmmain"));
        const auto rows = h->query(QStringLiteral(
            "select a.id from mossbridge.nw_assignment a join mossbridge.nw_network n "
            "on n.id = a.network_id where n.code = 'NWST' order by a.id limit 1"));
        QVERIFY(!rows.isEmpty());
        carId = rows.first().first().toLongLong();
        originalInsured = h->query(QStringLiteral("select insured from mossbridge.nw_assignment where id = $1"),
                                   {QString::number(carId)})
                              .first()
                              .first();

        // A user of this test's own, so that changing its password disturbs no other test.
        userName = QStringLiteral("dmtest%1").arg(QDateTime::currentMSecsSinceEpoch());
        // The user gets a password through the server's set_password function and the Clerk role
        // of the Fendrake application, which the login tests need.
        const auto id = h->query(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname, enabled, email) "
            "values ($1, 'NWST', 'Data Module Test', 1, 'dmtest@example.org') returning id"),
            {userName});
        h->query(QStringLiteral("select mossbridge.set_password($1, $2)"), {id.first().first(), userPassword});
        h->exec(QStringLiteral(
            "insert into mossbridge.app_access (appid, userid, roleid) select a.id, $1, r.id "
            "from mossbridge.apps a join mossbridge.app_roles r on r.appid = a.id "
            "where a.appname = 'Fendrake' and r.role = 'Clerk'"),
            {id.first().first()});
    }

    void cleanupTestCase()
    {
        // The module goes first, then the harness-side restore, and UnitShutdown undoes
        // UnitStartup last.
        dm.reset();
        h->exec(QStringLiteral("update mossbridge.nw_assignment set insured = $2 where id = $1"),
                {QString::number(carId), originalInsured});
        ucl::UnitShutdown();
    }

    void refusedLogin()
    {
        // A wrong password yields a false verdict rather than a timeout and leaves the client not
        // logged in.
        QVERIFY(!login(QStringLiteral("own"), QStringLiteral("not the password")));
        QVERIFY(!dm->AstaClient->isLoggedIn());
    }

    // Two ways Activate must stop before sending credentials: the program file is locked, or the
    // CA file named in FK_CA_FILE cannot be read.
    void connectRefusedBeforeCredentials_data()
    {
        QTest::addColumn<bool>("lockProgram");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("error");
        QTest::newRow("program file being updated")
            << true << QString()
            << QStringLiteral("Application file is being updated, come back in a couple of minutes.");
        QTest::newRow("unreadable CA file")
            << false << QStringLiteral("/nonexistent/fendrake-ca.pem")
            << QStringLiteral("Cannot read the CA certificates /nonexistent/fendrake-ca.pem");
    }

    void connectRefusedBeforeCredentials()
    {
        QFETCH(bool, lockProgram);
        QFETCH(QString, caFile);
        QFETCH(QString, error);
        dm.reset();
        configure(QStringLiteral("own"));
        connectionSettings().SetUserDomain(QStringLiteral("NWST"), userName);
        connectionSettings().SetUserCode(userPassword);
        const QString program = QCoreApplication::applicationFilePath();
        if (lockProgram)
            QVERIFY(ucl::LockFile(program, false, 0));
        // FK_CA_FILE is saved so it can be put back right after Activate.
        const QByteArray savedCa = qgetenv("FK_CA_FILE");
        if (!caFile.isEmpty())
            qputenv("FK_CA_FILE", caFile.toLocal8Bit());
        dm = std::make_unique<TdmMain>(nullptr, iniDir.filePath(QStringLiteral("FENDRAKE.INI")));
        dm->setUi(&ui);
        ui.shown.clear();
        ui.terminateCalls = 0;
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        QSignalSpy connected(dm->AstaClient, &net::ClientSocket::connected);
        dm->Activate(); // must neither throw nor connect
        // 300 ms gives any connect attempt time to reach the spies before the checks.
        QTest::qWait(300);
        // The lock and the environment are undone before any check, so a failing QCOMPARE cannot
        // leave them for later tests.
        if (lockProgram)
            ucl::UnlockFile(program);
        qputenv("FK_CA_FILE", savedCa);
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown.first().kind, QStringLiteral("error"));
        QCOMPARE(ui.shown.first().text, error);
        QCOMPARE(ui.terminateCalls, 1);
        QVERIFY(connected.isEmpty());
        QVERIFY(verdict.isEmpty());
        QVERIFY(!dm->AstaClient->isConnected());
        dm.reset();
    }

    void loginAndHeartbeat()
    {
        QVERIFY(login(QStringLiteral("own")));
        // The server's first heartbeat arms the heartbeat timer.
        QTRY_VERIFY_WITH_TIMEOUT(dm->tmrHeartBeat->isActive(), 10000);
        // Right after the timer starts, no heartbeat is still waiting for its answer.
        QVERIFY(!dm->HeartBeatPending);
        QVERIFY(dm->AstaClient->isLoggedIn());
    }

    void heartbeatRoundTrip()
    {
        QVERIFY(login(QStringLiteral("own")));
        QTRY_VERIFY_WITH_TIMEOUT(dm->tmrHeartBeat->isActive(), 10000);
        // A 200 ms interval makes a heartbeat go out soon. HeartBeatPending must turn true while
        // its answer is due and false once it arrives, without the main window being closed.
        dm->tmrHeartBeat->setInterval(200);
        QTRY_VERIFY_WITH_TIMEOUT(dm->HeartBeatPending, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!dm->HeartBeatPending, 5000);
        QCOMPARE(ui.closeMainWindowCalls, 0);
    }

    void silentRetryAfterDisconnect()
    {
        QVERIFY(login(QStringLiteral("own")));
        ui.reconnectShown = 0;
        // ReconnectTag 0 selects the silent first step; the spy made before the disconnect catches
        // the new login.
        dm->ReconnectTag = 0;
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        // The connection drops: the first step retries silently and logs in again.
        dm->AstaClient->disconnectFromServer();
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.last().at(0).toBool());
        QVERIFY(!dm->Reconnecting);
        QCOMPARE(ui.reconnectShown, 0);
        QCOMPARE(dm->ReconnectTag, 1); // the next loss shows the reconnect dialog
        QVERIFY(dm->AstaClient->isLoggedIn());
    }

    void serverRestart()
    {
        // The client is pointed at the proxy, which forwards to the harness's port, so stopping
        // the proxy looks to the client like the server going away.
        ServerProxy proxy(h->port());
        QVERIFY(proxy.start());
        dm.reset();
        configure(QStringLiteral("own"));
        connectionSettings().SetHost(QStringLiteral("127.0.0.1"));
        connectionSettings().SetPort(int(proxy.port()));
        connectionSettings().SetUserDomain(QStringLiteral("NWST"), userName);
        connectionSettings().SetUserCode(userPassword);
        dm = std::make_unique<TdmMain>(nullptr, iniDir.filePath(QStringLiteral("FENDRAKE.INI")));
        dm->setUi(&ui);
        dm->ProgramFile = QStringLiteral("fendrake");
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.last().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(dm->tmrHeartBeat->isActive(), 10000);

        // A short restart: the connection drops and the silent retry finds the server back.
        ui.reconnectShown = 0;
        dm->ReconnectTag = 0;
        verdict.clear();
        // Stopping and starting at once brings the same port back before the silent retry
        // connects.
        proxy.stop();
        QVERIFY(proxy.start());
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.last().at(0).toBool());
        QVERIFY(dm->AstaClient->isLoggedIn());
        QCOMPARE(ui.reconnectShown, 0);
        QCOMPARE(dm->QueryInteger(QStringLiteral("select 6 * 7 from dual")), 42);

        // A longer one: the silent retry fails, so the reconnect dialog comes next; from it
        // the user connects again once the server is back.
        dm->ReconnectTag = 0;
        verdict.clear();
        proxy.stop();
        // With nothing listening the silent retry fails, the reconnect dialog is shown once, and
        // no login verdict comes.
        QTRY_COMPARE_WITH_TIMEOUT(ui.reconnectShown, 1, 15000);
        QVERIFY(!dm->AstaClient->isLoggedIn());
        QVERIFY(verdict.isEmpty());
        QVERIFY(proxy.start());
        // Calling Activate plays the user's reconnect from the dialog once the proxy listens
        // again.
        dm->Activate();
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.last().at(0).toBool());
        QVERIFY(dm->AstaClient->isLoggedIn());
        QCOMPARE(dm->QueryInteger(QStringLiteral("select 6 * 7 from dual")), 42);
        dm.reset();
        proxy.stop();
    }

    void broadcasts()
    {
        QVERIFY(login(QStringLiteral("own")));
        // Two broadcasts in a row both reach the user, in order.
        ui.shown.clear();
        // Broadcast text is comma-separated as message, seconds and kind. Kind 0 with 0 seconds is
        // information and with seconds a countdown, kind 7 gives a fixed unknown-message text, and
        // text without commas is information.
        dm->HandleBroadcast(QStringLiteral("First,0,0"));
        dm->HandleBroadcast(QStringLiteral("Second,30,0"));
        dm->HandleBroadcast(QStringLiteral("Odd,0,7"));
        dm->HandleBroadcast(QStringLiteral("Only a message"));
        QCOMPARE(ui.shown.size(), 4);
        QCOMPARE(ui.shown[0].kind, QStringLiteral("info"));
        QCOMPARE(ui.shown[0].text, QStringLiteral("First"));
        QCOMPARE(ui.shown[1].kind, QStringLiteral("countdown"));
        QCOMPARE(ui.shown[1].seconds, 30);
        QCOMPARE(ui.shown[2].text, QStringLiteral("Unknown broadcasted message from the server"));
        QCOMPARE(ui.shown[3].kind, QStringLiteral("info"));

        // A forced close with no seconds closes at once.
        ui.closeMainWindowCalls = 0;
        // Quotes keep the message as one field. Kind 2 is a forced close: the close notice is
        // added to the message, and with 0 seconds the main window closes at once.
        dm->HandleBroadcast(QStringLiteral("\"Going down\",0,2"));
        QCOMPARE(ui.shown.last().text,
                 QStringLiteral("Going down\nProgram will automatically close in 0 sec."));
        QTRY_COMPARE_WITH_TIMEOUT(ui.closeMainWindowCalls, 1, 2000);

        // A broadcast pushed by the server through its admin interface arrives the same way.
        ui.shown.clear();
        const QString sessions = adminCommand(h->adminSocket(), QStringLiteral("LIST"));
        QString session;
        // Earlier logins of the same user may still be listed, so the last matching line is kept;
        // the session id is the second space-separated word.
        for (const QString &line : sessions.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("NWST\\") + userName))
                session = line.section(QLatin1Char(' '), 1, 1); // the newest comes last
        }
        QVERIFY2(!session.isEmpty(), qPrintable(sessions));
        // Sends a message-kind broadcast with 0 seconds to that one session and expects the admin
        // reply to start with OK 1.
        QVERIFY(adminCommand(h->adminSocket(),
                             QStringLiteral("BROADCAST message 0 %1 Hello from the server").arg(session))
                    .startsWith(QLatin1String("OK 1")));
        QTRY_VERIFY_WITH_TIMEOUT(!ui.shown.isEmpty(), 5000);
        QCOMPARE(ui.shown.first().text, QStringLiteral("Hello from the server"));
    }

    void broadcastKinds_data()
    {
        // Worked rows: "Bye,10,2" schedules the close after 10000 ms, empty or non-numeric seconds
        // give 0 ms, and "Maint,15,1" closes after 2000 ms only when the user says yes.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("maintenanceAnswer");
        QTest::addColumn<QString>("shownKind");
        QTest::addColumn<int>("shownSeconds");
        QTest::addColumn<int>("terminateAfterMs"); // -1: the program does not close

        QTest::newRow("count-down") << "Soon,30,0" << false << "countdown" << 30 << -1;
        QTest::newRow("information") << "Note,0,0" << false << "info" << 0 << -1;
        QTest::newRow("maintenance kept") << "Maint,15,1" << false << "maintenance" << 15 << -1;
        QTest::newRow("maintenance closes") << "Maint,15,1" << true << "maintenance" << 15 << 2000;
        QTest::newRow("forced close") << "Bye,10,2" << false << "info" << 0 << 10000;
        QTest::newRow("forced close, no seconds") << "Bye,,2" << false << "info" << 0 << 0;
        QTest::newRow("forced close, not a number") << "Bye,x,2" << false << "info" << 0 << 0;
        QTest::newRow("unknown kind") << "Odd,0,7" << false << "warning" << 0 << -1;
    }

    void broadcastKinds()
    {
        QFETCH(QString, text);
        QFETCH(bool, maintenanceAnswer);
        QFETCH(QString, shownKind);
        QFETCH(int, shownSeconds);
        QFETCH(int, terminateAfterMs);
        if (!dm)
            QVERIFY(login(QStringLiteral("own")));
        // An earlier forced close without seconds must not shorten a later close.
        dm->tmrTerminate->setInterval(0);
        // Stopped here too, so a close scheduled by an earlier row cannot fire during this one.
        dm->tmrTerminate->stop();
        ui.shown.clear();
        ui.maintenanceAnswer = maintenanceAnswer;
        dm->HandleBroadcast(text);
        // The answer is put back before any check, so a failing row cannot carry it into the next.
        ui.maintenanceAnswer = false;
        // The timer's state is captured and the timer stopped at once, so a close this row
        // scheduled never fires during later rows.
        const bool closing = dm->tmrTerminate->isActive();
        const int interval = dm->tmrTerminate->interval();
        dm->tmrTerminate->stop();
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown.first().kind, shownKind);
        QCOMPARE(ui.shown.first().seconds, shownSeconds);
        QCOMPARE(closing, terminateAfterMs >= 0);
        if (closing)
            QCOMPARE(interval, terminateAfterMs);
    }

    void broadcastDuringABroadcastDialog()
    {
        if (!dm)
            QVERIFY(login(QStringLiteral("own")));
        ui.shown.clear();
        ui.deepestDialog = 0;
        // A second count-down arrives while the first dialog is open: it is shown after
        // the first closes, never as a second modal dialog inside the first.
        ui.duringDialog = [this] {
            dm->HandleBroadcast(QStringLiteral("Second,20,0"));
            QCOMPARE(ui.shown.size(), 1);
        };
        // The first countdown runs the hook inside its dialog. The second broadcast reaches ui
        // only after the first returns, which gives two entries and a nesting depth of 1.
        dm->HandleBroadcast(QStringLiteral("First,10,0"));
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[0].text, QStringLiteral("First"));
        QCOMPARE(ui.shown[1].text, QStringLiteral("Second"));
        QCOMPARE(ui.deepestDialog, 1);
        // Afterwards a broadcast is shown at once again.
        dm->HandleBroadcast(QStringLiteral("Third,0,0"));
        QCOMPARE(ui.shown.size(), 3);

        // A forced close arriving meanwhile waits with its message, not with the close: the
        // program closes on time even while nobody answers the open dialog.
        ui.shown.clear();
        dm->tmrTerminate->stop();
        bool closingDuringDialog = false;
        int intervalDuringDialog = -1;
        // Captures the terminate timer while the first dialog is still open: the close is already
        // scheduled then, 5 seconds becoming 5000 ms, though its message is shown only afterwards.
        ui.duringDialog = [&] {
            dm->HandleBroadcast(QStringLiteral("Closing,5,2"));
            closingDuringDialog = dm->tmrTerminate->isActive();
            intervalDuringDialog = dm->tmrTerminate->interval();
        };
        dm->HandleBroadcast(QStringLiteral("\"Open dialog\",10,0"));
        dm->tmrTerminate->stop();
        QVERIFY(closingDuringDialog);
        QCOMPARE(intervalDuringDialog, 5000);
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[1].text, QStringLiteral("Closing\nProgram will automatically close in 5 sec."));
    }

    void connectionSettingsAnswered()
    {
        QVERIFY(login(QStringLiteral("own")));
        // The settings come as name-value pairs. The alternate list is ini-style text with CRLF
        // line ends and ends up in the AlternateConnections section of the ini file.
        dm->ApplyServerSettings({{QStringLiteral("CONNECTTIME"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))},
                                 {QStringLiteral("ENCRYPTION"), 3},
                                 {QStringLiteral("AlternateConnections"),
                                  QStringLiteral("Count=1\r\nHost1=alt.example\r\nPort1=9301")}});
        QCOMPARE(dm->EncryptionMode, 3);
        QCOMPARE(dm->ConnectTime.date(), QDate(2026, 1, 2));
        QCOMPARE(dm->iniFile()->ReadString(QStringLiteral("AlternateConnections"), QStringLiteral("Host1")),
                 QStringLiteral("alt.example"));
        // Alternate servers named over a connection whose server was not verified are not taken.
        net::ConnectionSettings plain = dm->AstaClient->settings();
        // plainTcp is on only for this one call and off again before the check, so later queries
        // run over the usual connection.
        plain.plainTcp = true;
        dm->AstaClient->setSettings(plain);
        dm->ApplyServerSettings({{QStringLiteral("AlternateConnections"),
                                  QStringLiteral("Count=1\r\nHost1=evil.example\r\nPort1=1")}});
        plain.plainTcp = false;
        dm->AstaClient->setSettings(plain);
        QCOMPARE(dm->iniFile()->ReadString(QStringLiteral("AlternateConnections"), QStringLiteral("Host1")),
                 QStringLiteral("alt.example"));
        // The reply goes out 1 ms later, outside the socket event, and the connection stays up.
        QTRY_VERIFY_WITH_TIMEOUT(!dm->tmrEncComp->isActive(), 2000);
        QCOMPARE(dm->QueryInteger(QStringLiteral("select 41 + 1 from dual")), 42);
    }

    void codedMessages()
    {
        QVERIFY(login(QStringLiteral("own")));
        const QDateTime server = dm->GetServerTime();
        // The server time is compared with the UTC clock, allowing two minutes of difference.
        QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTimeUtc())) < 120);

        const wire::ParamList vin = dm->DecodeVin(QStringLiteral("1FTEW1E50KFA00001"));
        QVERIFY(!vin.isEmpty());

        QString city, county, state;
        QVERIFY(dm->DecodeZipAddress(QStringLiteral("10001"), city, county, state));
        QCOMPARE(city, QStringLiteral("NEW YORK"));
        QCOMPARE(state, QStringLiteral("NY"));
        ui.shown.clear();
        // An unknown ZIP returns false, leaves the outputs empty and reports an error text through
        // the interface.
        QVERIFY(!dm->DecodeZipAddress(QStringLiteral("00000"), city, county, state));
        QVERIFY(city.isEmpty());
        QCOMPARE(ui.shown.last().text, QStringLiteral("Cannot decode ZIP: 00000"));

        // The change reason reaches the change log.
        dm->SendWhyString(QStringLiteral("Test Change Reason"));
        QCOMPARE(dm->LastWhyString, QStringLiteral("Test Change Reason"));
        // The update of one row through named parameters returns 1, and the newest UPD log row for
        // the car must carry the reason sent before it.
        net::Params p;
        p.setValue(QStringLiteral("id"), carId, net::FieldType::Integer);
        p.setValue(QStringLiteral("txt"), QStringLiteral("Reason check"), net::FieldType::Text);
        QCOMPARE(dm->ExecuteSql(QStringLiteral("update nw_assignment set insured = :txt where id = :id"), p), 1);
        const auto log = h->query(QStringLiteral(
            "select whystring from mossbridge.nw_translog where fk_id = $1 and edittype = 'UPD' "
            "order by id desc limit 1"),
            {QString::number(carId)});
        QVERIFY(!log.isEmpty());
        QCOMPARE(log.first().first(), QStringLiteral("Test Change Reason"));
    }

    void errorReport()
    {
        QVERIFY(login(QStringLiteral("own")));
        // A context made unique by the clock lets this report be found and deleted without
        // touching others.
        const QString context = QStringLiteral("Error report check %1").arg(QDateTime::currentMSecsSinceEpoch());
        // The two parts of the last log entry are expected joined with a space in last_logit.
        ucl::DebugLog(QStringLiteral("Opening"), QStringLiteral("the car list"));
        dm->ReportError(context);
        const QString count = QStringLiteral("select count(*) from mossbridge.app_error_report where context = $1");
        // The report is polled for up to 10 s until exactly one row with this context exists.
        QTRY_COMPARE_WITH_TIMEOUT(h->query(count, {context}).first().first(), QStringLiteral("1"), 10000);
        const QStringList row = h->query(QStringLiteral(
            "select client_name, client_version, last_logit, user_name, user_domain "
            "from mossbridge.app_error_report where context = $1"), {context}).first();
        // The row is deleted before the comparisons so a failing check leaves nothing behind.
        h->exec(QStringLiteral("delete from mossbridge.app_error_report where context = $1"), {context});
        QCOMPARE(row, (QStringList{QStringLiteral("Fendrake"), QStringLiteral("2.05.00"),
                                   QStringLiteral("Opening the car list"), userName,
                                   QStringLiteral("NWST")}));
        // The user's password must appear in none of the stored fields.
        QVERIFY(!row.join(QLatin1Char(' ')).contains(userPassword));
    }

    void changePassword()
    {
        QVERIFY(login(QStringLiteral("own")));
        const QString original = userPassword;
        // ChangePassword returns 1 for a wrong old password and 0 on success; the second change
        // puts the original back, so later tests still log in with userPassword.
        QCOMPARE(dm->ChangePassword(QStringLiteral("wrong"), QStringLiteral("Whatever-9")), 1);
        QCOMPARE(dm->ChangePassword(original, QStringLiteral("Changed-Pw-9")), 0);
        // The kept password follows, so a reconnect still logs in.
        QCOMPARE(connectionSettings().GetUserCode(), QStringLiteral("Changed-Pw-9"));
        QCOMPARE(dm->ChangePassword(QStringLiteral("Changed-Pw-9"), original), 0);
        QCOMPARE(connectionSettings().GetUserCode(), original);
    }

    void repository()
    {
        QVERIFY(login(QStringLiteral("own")));
        // A namespace made unique by the clock keeps these documents apart from any earlier run.
        const QString ns =
            QStringLiteral("Fendrake.TestDocs%1").arg(QDateTime::currentMSecsSinceEpoch());
        QTemporaryDir src;
        const QString file = src.filePath(QStringLiteral("scan one.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("document body");
        f.close();

        QVERIFY(dm->UploadNamedFile(carId, file, ns));
        QList<TdmMainBASE::DocumentEntry> docs;
        QVERIFY(dm->ListDocuments(carId, ns, docs));
        QVERIFY(std::any_of(docs.begin(), docs.end(), [](const auto &d) {
            return d.name == QLatin1String("scan one.txt");
        }));

        // The target is inside the run's cache folder, which FetchDocument accepts.
        const QString target = QDir(ucl::CacheFolder()).filePath(QStringLiteral("docs/scan one.txt"));
        QVERIFY(dm->FetchDocument(carId, {QStringLiteral("scan one.txt")}, ns, {target}));
        QFile back(target);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("document body"));

        // Targets outside the run's own folders are refused; a refused second file stops
        // the loop after the first.
        QVERIFY(!dm->FetchDocument(carId, {QStringLiteral("scan one.txt")}, ns,
                                   {src.filePath(QStringLiteral("escaped.txt"))}));
        QVERIFY(!QFile::exists(src.filePath(QStringLiteral("escaped.txt"))));
        const QString t1 = QDir(ucl::CacheFolder()).filePath(QStringLiteral("a.txt"));
        const QString t2 = QDir(ucl::CacheFolder()).filePath(QStringLiteral("b.txt"));
        const QString t3 = QDir(ucl::CacheFolder()).filePath(QStringLiteral("c.txt"));
        // The second name does not exist, so the fetch stops there: a.txt is written, b.txt and
        // c.txt are not.
        QVERIFY(!dm->FetchDocument(carId,
                                   {QStringLiteral("scan one.txt"), QStringLiteral("missing.txt"),
                                    QStringLiteral("scan one.txt")},
                                   ns, {t1, t2, t3}));
        QVERIFY(QFile::exists(t1));
        QVERIFY(!QFile::exists(t2));
        QVERIFY(!QFile::exists(t3));

        QVERIFY(dm->DeleteDocument(carId, QStringLiteral("scan one.txt"), ns));
        // After the delete, listing still succeeds but returns no entries.
        QVERIFY(dm->ListDocuments(carId, ns, docs));
        QVERIFY(docs.isEmpty());

        // Both operations were logged, in upper case.
        const auto logged = h->query(QStringLiteral(
            "select action, file_name, directory, app_name, domain_name from mossbridge.app_scanned_images "
            "where car_id = $1 and directory = $2 order by 1"),
            {QString::number(carId), ns.toUpper()});
        QCOMPARE(logged.size(), 2);
        QCOMPARE(logged[0], (QStringList{"ADD", "SCAN ONE.TXT", ns.toUpper(), "FENDRAKE", "NWST"}));
        QCOMPARE(logged[1].first(), QStringLiteral("DELETE"));

        // A car of another network is not reachable.
        const auto other = h->query(QStringLiteral(
            "select a.id from mossbridge.nw_assignment a join mossbridge.nw_network n on n.id = a.network_id "
            "where n.code = 'TARN' limit 1"));
        QVERIFY(!dm->UploadNamedFile(other.first().first().toLongLong(), file, ns));
    }

    void sqlServices()
    {
        QVERIFY(login(QStringLiteral("own")));
        net::Params none;
        // QueryInteger gives 0 for no rows and for a null value alike.
        QCOMPARE(dm->QueryInteger(QStringLiteral("select count(*) from nw_assignment where id = -1")), 0);
        QCOMPARE(dm->QueryInteger(QStringLiteral("select id from nw_assignment where id = -1")), 0);
        QCOMPARE(dm->QueryInteger(QStringLiteral("select null from dual")), 0);
        // An id with no row gives an empty string.
        QVERIFY(dm->GetRowValues({QStringLiteral("claim_num")}, QStringLiteral("nw_assignment"), -5).isEmpty());
        const QStringList row = dm->GetRowValueList({QStringLiteral("claim_num"), QStringLiteral("spinst3")},
                                                    QStringLiteral("nw_assignment"), carId);
        QCOMPARE(row.size(), 2);
        QVERIFY(dm->GetRowValues({QStringLiteral("claim_num"), QStringLiteral("spinst3")},
                                 QStringLiteral("nw_assignment"), carId)
                    .endsWith(QLatin1Char(',')));
        // A column name that is not a plain name makes GetRowValues throw net::Error.
        QVERIFY_THROWS_EXCEPTION(net::Error, dm->GetRowValues({QStringLiteral("1; drop table x")},
                                                              QStringLiteral("nw_assignment"), carId));

        // A quote in a parameter is data, never statement text.
        net::Params p;
        p.setValue(QStringLiteral("name"), QStringLiteral("O'Brien' or '1'='1"), net::FieldType::Text);
        QCOMPARE(dm->QueryInteger(QStringLiteral("select count(*) from nw_assignment where insured = :name"), p), 0);
        p.setValue(QStringLiteral("id"), carId, net::FieldType::Integer);
        QCOMPARE(dm->ExecuteSql(QStringLiteral("update nw_assignment set insured = :name where id = :id"), p), 1);
        QCOMPARE(dm->QueryRowValueList(QStringLiteral("select insured from nw_assignment where id = :id"), p),
                 QStringList{QStringLiteral("O'Brien' or '1'='1")});

        QMenu menu;
        int clicked = 0;
        const QString menuSql = QStringLiteral("select 'One' as sDesc, 'first' as sValue from dual union all "
                                               "select 'Two', 'second' from dual");
        // Building twice on the same menu appends, 2 + 2 = 4 actions; sValue becomes each action's
        // status tip, and triggering one action calls the callback once.
        dm->BuildMenuFromStrings(menuSql, none, &menu, [&](QAction *) { ++clicked; });
        dm->BuildMenuFromStrings(menuSql, none, &menu, [&](QAction *) { ++clicked; });
        QCOMPARE(menu.actions().size(), 4);
        QCOMPARE(menu.actions().at(1)->statusTip(), QStringLiteral("second"));
        menu.actions().at(0)->trigger();
        QCOMPARE(clicked, 1);

        // A menu whose window closes while the rows are on their way is left alone.
        QPointer<QMenu> doomed = new QMenu;
        // The deletion is queued on a zero timer so it runs while BuildMenuFromStrings waits for
        // its rows; afterwards the QPointer is null, and the call must not have touched the
        // deleted menu.
        QTimer::singleShot(0, doomed, [doomed] { doomed->deleteLater(); });
        dm->BuildMenuFromStrings(menuSql, none, doomed, [&](QAction *) { ++clicked; });
        QVERIFY(doomed.isNull());
    }

    void mapUrl()
    {
        QVERIFY(login(QStringLiteral("own")));
        // Spaces become plus signs, and the empty ZIP still appears as an empty zipcode parameter.
        const QUrl url = dm->MapUrl(QStringLiteral("12 Main St"), QStringLiteral("Fort Worth"),
                                    QStringLiteral("TX"), QString());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY2(url.toString().contains(QLatin1String("address=12+Main+St&city=Fort+Worth&state=TX&zipcode=&")),
                 qPrintable(url.toString()));
    }

    void mapTemplateFromTheServer()
    {
        QVERIFY(login(QStringLiteral("own")));
        const QString provider = QStringLiteral("MAPTEST%1").arg(QDateTime::currentMSecsSinceEpoch());
        // The ini holds the provider in lower case while the server row uses upper case, and the
        // template must still be found.
        dm->iniFile()->WriteString(QStringLiteral("General"), QStringLiteral("MapProvider"), provider.toLower());
        const auto setTemplate = [&](const QString &tmpl) {
            // Each call replaces the provider's one template row in qv_string.
            h->exec(QStringLiteral("delete from mossbridge.qv_string where stringtype = 24 and sdesc = $1"), {provider});
            h->exec(QStringLiteral("insert into mossbridge.qv_string (stringtype, skey, sdesc, svalue) "
                                   "values (24, '*', $1, $2)"), {provider, tmpl});
        };
        // Each placeholder takes one value; a placeholder inside a value stays text.
        setTemplate(QStringLiteral("https://maps.test/find?a=%s&c=%s&s=%s&z=%s"));
        // A %s typed in the address is encoded as %25s and & as %26, so it fills no placeholder;
        // the template's four %s take address, city, state and ZIP in order.
        QCOMPARE(dm->MapUrl(QStringLiteral("1 %s & Co"), QStringLiteral("Fort Worth"), QStringLiteral("TX"),
                            QStringLiteral("76101"))
                     .toString(QUrl::FullyEncoded),
                 QStringLiteral("https://maps.test/find?a=1+%25s+%26+Co&c=Fort+Worth&s=TX&z=76101"));
        // Only web addresses are opened.
        setTemplate(QStringLiteral("file:///etc/passwd?%s%s%s%s"));
        ui.shown.clear();
        dm->ShowMap(QStringLiteral("x"), QString(), QString(), QString());
        // The template row and the General section are removed before the checks, so a failing
        // check leaves no setting behind.
        h->exec(QStringLiteral("delete from mossbridge.qv_string where stringtype = 24 and sdesc = $1"), {provider});
        dm->iniFile()->EraseSection(QStringLiteral("General"));
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown.first().text, QStringLiteral("The map address is not a web address."));
    }

    void privilegedUser()
    {
        QVERIFY(login(QStringLiteral("own")));
        dm->iniFile()->WriteString(QStringLiteral("General"), QStringLiteral("PrivilegedUsers"),
                                   QStringLiteral("ALICE,BOBBY"));
        qvUser().UserName = QStringLiteral("bob");
        // The name is compared whole: "bobby " matches BOBBY, so case and the trailing space do
        // not count, while "bob" does not match and an empty name never does.
        QVERIFY(!dm->IsPrivilegedUser()); // a part of a listed name is not enough
        qvUser().UserName = QStringLiteral("bobby ");
        QVERIFY(dm->IsPrivilegedUser());
        qvUser().UserName.clear();
        QVERIFY(!dm->IsPrivilegedUser());
    }

    void sendMailSmtp()
    {
        QVERIFY(login(QStringLiteral("own")));
        // A local SMTP peer records each message as JSON, holding the raw text and the envelope;
        // TLS is turned off for it.
        SmtpPeer peer;
        QVERIFY(peer.port() > 0);
        settings::IniFile *ini = dm->iniFile();
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini->WriteInteger(QStringLiteral("SMTP"), QStringLiteral("Port"), peer.port());
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Tls"), QStringLiteral("None"));
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("capture.png"));
        QFile f(shot);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG picture bytes");
        f.close();
        dm->SendMailSmtp({QStringLiteral("support@fendrake.test")}, QStringLiteral("clerk@fendrake.test"),
                         QStringLiteral("See the picture."), QStringLiteral("Screen capture"), {shot},
                         {QStringLiteral("audit@fendrake.test")}, {QStringLiteral("lead@fendrake.test")});
        const QList<QJsonObject> got = peer.messages();
        QCOMPARE(got.size(), 1);
        const QString raw = got.first().value(QStringLiteral("raw")).toString();
        QVERIFY(raw.contains(QLatin1String("Subject: Screen capture")));
        QVERIFY(raw.contains(QLatin1String("capture.png")));
        // Blind copies are missing from the raw headers but present in the envelope, as is the
        // copy recipient.
        QVERIFY(!raw.contains(QLatin1String("audit@fendrake.test"))); // blind copies stay hidden
        const QString envelope = QString::fromUtf8(QJsonDocument(got.first()).toJson());
        QVERIFY(envelope.contains(QLatin1String("audit@fendrake.test")));
        QVERIFY(envelope.contains(QLatin1String("lead@fendrake.test")));
    }

    void relayPasswordFromTheKeyringOrAsked()
    {
        QVERIFY(login(QStringLiteral("own")));
        // This peer accepts only the clerk user with the given password.
        SmtpPeer peer({QStringLiteral("--auth"), QStringLiteral("clerk:s3cret pass")});
        QVERIFY(peer.port() > 0);
        StandInTools tools;
        // A local RecordingUi counts password questions from zero. It is detached again at the end
        // because it is destroyed with this function.
        RecordingUi ui;
        dm->setUi(&ui);
        // Clearing the held password makes the next mail look it up again.
        dm->SetSmtpPassword(QString());
        settings::IniFile *ini = dm->iniFile();
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini->WriteInteger(QStringLiteral("SMTP"), QStringLiteral("Port"), peer.port());
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Tls"), QStringLiteral("None"));
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("User"), QStringLiteral("clerk"));
        const auto send = [this] {
            dm->SendMailSmtp({QStringLiteral("support@fendrake.test")}, QStringLiteral("clerk@fendrake.test"),
                             {}, QStringLiteral("Screen capture"), {}, {}, {});
        };
        // The attribute list the keyring lookup and store must both use, naming application,
        // service, server, port and user.
        const QStringList attributes{"application", "fendrake", "service", "smtp", "server", "127.0.0.1",
                                     "port", QString::number(peer.port()), "user", "clerk"};

        // The keyring holds it: nobody is asked.
        tools.setOutput("SECRET_TOOL", "s3cret pass");
        send();
        QCOMPARE(peer.messages().size(), 1);
        QCOMPARE(ui.passwordQuestions, 0);
        QCOMPARE(tools.calls().size(), 1);
        QCOMPARE(tools.calls()[0].value(QStringLiteral("args")).toVariant().toStringList(),
                 QStringList{"lookup"} + attributes);

        // Not in the keyring: asked, and a wrong answer is asked again at the next mail.
        dm->SetSmtpPassword(QString());
        // The keyring finds nothing and exits with 1. The wrong first answer makes the send throw,
        // and the next send asks again and succeeds with remember set, giving three tool calls: a
        // lookup before each send and one store.
        tools.clear();
        tools.setOutput("SECRET_TOOL", "");
        tools.setExit("SECRET_TOOL", 1);
        ui.passwords = {{QStringLiteral("wrong"), false}, {QStringLiteral("s3cret pass"), true}};
        QVERIFY_THROWS_EXCEPTION(transfer::Error, send());
        send();
        QCOMPARE(peer.messages().size(), 2);
        QCOMPARE(ui.passwordQuestions, 2);
        // Kept in the keyring when the user wanted that: on standard input, never as an argument.
        const QList<QJsonObject> calls = tools.calls();
        QCOMPARE(calls.size(), 3);
        const QStringList store = calls[2].value(QStringLiteral("args")).toVariant().toStringList();
        QCOMPARE(store.value(0), QStringLiteral("store"));
        // mid(2) skips the store call's second argument, which is not checked here.
        QCOMPARE(store.mid(2), attributes);
        QCOMPARE(calls[2].value(QStringLiteral("stdin")).toString(), QStringLiteral("s3cret pass"));
        // Never in the program's settings file.
        ini->UpdateFile();
        QFile file(ini->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));
        dm->setUi(nullptr);
        dm->SetSmtpPassword(QString());
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("User"), QString());
    }

    void fillPdfForm()
    {
        QVERIFY(login(QStringLiteral("own")));
        const QString reports = TdmMain::GetReportsFolder();
        QDir().mkpath(reports);
        // The form goes into the reports folder under the name FillPdfForm looks for, with three
        // text fields.
        writeForm(QDir(reports).filePath(QStringLiteral("TX_TitleApp_vtr-441a.pdf")),
                  {QStringLiteral("vin"), QStringLiteral("USER_NAME"), QStringLiteral("make")});
        qvUser().FullName = QStringLiteral("Pat O'Neil");
        const QString out = dm->FillPdfForm(carId, QStringLiteral("NW-77"), false);
        // The filled copy must land in the cache folder, its name ending in the given id.
        QVERIFY(out.startsWith(ucl::CacheFolder()));
        QVERIFY(out.endsWith(QLatin1String("_NW-77.pdf")));
        pdf::Form filled(out);
        QCOMPARE(filled.value(QStringLiteral("USER_NAME")), QStringLiteral("Pat O'Neil"));
        QCOMPARE(filled.value(QStringLiteral("make")), QStringLiteral("FORD"));
        QVERIFY(filled.value(QStringLiteral("vin")).startsWith(QLatin1String("1FTEW1E50KFA0000")));
    }
};

QTEST_MAIN(TestDmMain)
#include "test_dmmain.moc"
