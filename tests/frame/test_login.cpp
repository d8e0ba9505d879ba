// The login against the real application server: the first login fills the records, the
// tabs, the rights and the lookup lists; refusals, users without tabs or without a user
// row, a missing application row, the clock check, the Admin menu, the locate file, a
// first connection that needed a silent retry and a verdict that arrives while the
// handler is still busy.

#include "harness/harness.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/loginhandler.h"
#include "frame/security.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/system.h"
#include "frame/ucl/unit.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A car list window as the security model knows it: rules stored under "frmChildCarData"
// apply to it.
class TfrmChildCarData : public QWidget
{
    Q_OBJECT
public:
    // The buttons are children of the window, so they go with it, and each gets an object name.
    // The tests read them back through btnEdit and btnDelete after the role's rights have been
    // applied.
    TfrmChildCarData()
    {
        setObjectName(QStringLiteral("frmActive"));
        setWindowTitle(QStringLiteral("Active"));
        btnEdit = new QPushButton(QStringLiteral("Edit"), this);
        btnEdit->setObjectName(QStringLiteral("btnEdit"));
        btnDelete = new QPushButton(QStringLiteral("Delete"), this);
        btnDelete->setObjectName(QStringLiteral("btnDelete"));
    }
    QPushButton *btnEdit;
    QPushButton *btnDelete;
};

// It is global because a QtMessageHandler is a plain function pointer and cannot carry state. It
// holds every line logged while collectMessages is installed, each line as "category text".
QStringList g_messages;

// Every message type is recorded alike and nothing is passed on to another handler. A null
// category becomes an empty string, so such a line starts with a space.
void collectMessages(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    g_messages << QString::fromLatin1(context.category ? context.category : "") + u' ' + text;
}

// One login of the program: data module, main window and login handler, with the hooks
// recorded.
struct Login
{
    // Members are destroyed in reverse order: first the handler, then the data module, then the
    // main window. So the handler goes before the two objects it was given pointers to.
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TdmMain> dm;
    std::unique_ptr<TLoginHandler> handler;
    // This is a raw pointer, and this struct never deletes it.
    TfrmChildCarData *carList = nullptr;
    QStringList fatal; // "caption|text"
    // These are the sockets handed to the SyncPrinterSetup hook. A first login is expected to add
    // exactly one, the data module's own AstaClient.
    QList<net::ClientSocket *> printerSeeds;
    // This counts calls of the SyncClock hook, which clockCheck expects only when the clock
    // differs by more than five minutes.
    int clockSyncs = 0;
    // These are the files passed to the SendFileToWindow hook, filled only when a file switch was
    // set.
    QStringList files;
    int splashCloses = 0;
    // This holds every outcome from loginHandled, in order. Its size tells whether a later verdict
    // was handled at all.
    QList<TLoginHandler::Outcome> outcomes;

    // The result is None while nothing has been handled, so a timed-out wait shows up as a failed
    // comparison rather than a call of last() on an empty list.
    TLoginHandler::Outcome outcome() const
    {
        return outcomes.isEmpty() ? TLoginHandler::Outcome::None : outcomes.last();
    }
    QStringList tabs() const { return main->tabMain->Tabs()->strings(); }
    // Whether the Admin menu is offered is read from its menu action, because the QMenu widget
    // itself is visible only while it is popped up.
    bool adminMenu() const { return main->itmAdmin->menuAction()->isVisible(); }
};

} // namespace

// One harness and one temporary home serve the whole run and are made in initTestCase. Each test
// builds its own Login through login().
class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_harness;
    QTemporaryDir m_home;

    // This returns the first column of the first row, or a null QString when the query returns no
    // rows.
    QString single(const QString &sql, const QStringList &params = {}) const
    {
        const auto rows = m_harness->query(sql, params);
        return rows.isEmpty() ? QString() : rows.first().value(0);
    }

    // Logs in with a seeded user (or domain, user and password given directly) and waits
    // until the handler has handled the verdict(s).
    std::unique_ptr<Login> login(const QString &domain, const QString &user,
                                 const QString &password,
                                 const std::function<void(Login &)> &prepare = {},
                                 const std::function<void(Login &)> &afterActivate = {},
                                 int verdicts = 1)
    {
        // The global application and user records are reset so that an ID or name from an earlier
        // test cannot leak into this one. AppName is set here, before prepare, so a test can still
        // override it.
        qvApplication() = TqvApplication();
        qvApplication().AppName = QStringLiteral("Fendrake");
        qvUser().clear();
        // The connection settings are global, and each login rewrites the host, the port and the
        // credentials before anything connects.
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(m_harness->host());
        cs.SetPort(int(m_harness->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(domain, user);
        cs.SetUserCode(password);

        auto l = std::make_unique<Login>();
        // The INI file lives in the temporary home, so the test never reads or writes a real
        // configuration.
        l->dm = std::make_unique<TdmMain>(nullptr, m_home.filePath(QStringLiteral("fendrake.INI")));
        l->main.reset(CreateFrmMain());
        l->carList = new TfrmChildCarData;
        // The car list window is registered with the main window so that the rights of the role
        // can reach its buttons.
        l->main->AddListWindow(l->carList);
        // Security errors go into the same list as the fatal hook, marked "security|", so one
        // comparison of fatal catches both.
        l->main->onSecurityError = [raw = l.get()](const QString &text) {
            raw->fatal << u"security|" + text;
        };
        // The hooks only record what they are asked to do. Capturing raw stays valid because the
        // handler that holds the hooks is a member of the Login and is destroyed before it.
        TLoginHooks hooks;
        Login *raw = l.get();
        hooks.startSplashClose = [raw] { ++raw->splashCloses; };
        hooks.SyncPrinterSetup = [raw](net::ClientSocket *socket) { raw->printerSeeds << socket; };
        hooks.SyncClock = [raw] { ++raw->clockSyncs; };
        hooks.SendFileToWindow = [raw](const QString &file) { raw->files << file; };
        hooks.fatal = [raw](const QString &caption, const QString &text) {
            raw->fatal << caption + u'|' + text;
        };
        // The hooks are moved into the handler, so later changes have to go through
        // handler->hooks(), as clockCheck and verdictWhileBusyWaitsItsTurn do.
        l->handler = std::make_unique<TLoginHandler>(l->dm.get(), l->main.get(), std::move(hooks));
        // The handler is the context of this connection, so the connection ends when the handler
        // is destroyed.
        QObject::connect(l->handler.get(), &TLoginHandler::loginHandled, l->handler.get(),
                         [raw](TLoginHandler::Outcome o) { raw->outcomes << o; });
        // prepare runs once everything is wired but before Activate, so whatever it changes is in
        // place when the login starts.
        if (prepare)
            prepare(*l);
        // Activate starts the connection. The verdict arrives later through the event loop, which
        // is why the wait below is needed.
        l->dm->Activate();
        if (afterActivate)
            afterActivate(*l);
        // This processes events until the expected number of verdicts has been handled. On timeout
        // it only warns, and the test's own comparisons then fail.
        if (!QTest::qWaitFor([raw, verdicts] { return raw->outcomes.size() >= verdicts; }, 30000))
            qWarning("no login verdict handled within 30 s");
        return l;
    }

    // This overload looks up the domain, user and password of a seeded user by its key.
    std::unique_ptr<Login> login(const QString &key,
                                 const std::function<void(Login &)> &prepare = {})
    {
        return login(m_harness->domain(key), m_harness->user(key), m_harness->password(key),
                     prepare);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Each XDG directory is pointed into the temporary home with owner-only rights, because Qt
        // complains about a runtime directory with wider permissions.
        for (const char *var :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        m_harness = std::make_unique<fk::test::Harness>();
        qputenv("FK_CA_FILE", QFile::encodeName(m_harness->caFile()));
        // The server knows the program by its file name.
        ucl::UnitStartup(QStringLiteral("fendrake"));
        connectionSettings().SetAppName(QStringLiteral("Fendrake"));
        connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));

        // A user the server lets in but who has no access row for the application.
        m_harness->exec(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname, enabled, email) "
            "select 'norole', 'TARN', 'Tarn Without Role', 1, 'norole@example.org' where not "
            "exists "
            "(select 1 from mossbridge.app_users where logindomain = 'TARN' and username = "
            "'norole')"));
        // query is used rather than exec because the set_password call is a select that returns a
        // row.
        m_harness->query(QStringLiteral(
            "select mossbridge.set_password(id, 'Tarn-NoRole-7') from "
            "mossbridge.app_users where logindomain = 'TARN' and username = 'norole'"));
    }
    void cleanupTestCase() { ucl::UnitShutdown(); }

    void firstLoginFillsRecordsAndSelectsTheFirstTab()
    {
        // Every category on, to see that the password never reaches a log line.
        g_messages.clear();
        // The filter rules are cleared again right after the login.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
        // The previous handler is restored right after the login, before any QCOMPARE can return
        // from the test early and leave the collector installed.
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        const QString password = m_harness->password(QStringLiteral("tarn_admin"));
        // LoginCount counts across all tests, so only the increase is checked.
        const int countBefore = TLoginHandler::LoginCount();
        // The domain typed in lower case: the records keep it as typed.
        auto l = login(QStringLiteral("tarn"), QStringLiteral("admin"), password);
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(l->fatal, QStringList());
        QCOMPARE(TLoginHandler::LoginCount(), countBefore + 1);
        // A non-empty log is required, so the password check below cannot pass simply because
        // nothing was logged.
        QVERIFY(!g_messages.isEmpty());
        for (const QString &line : std::as_const(g_messages))
            QVERIFY2(!line.contains(password), qPrintable(line));
        QVERIFY(!ucl::LastDebugLine().contains(password));

        QCOMPARE(QString::number(qvApplication().ID),
                 single(QStringLiteral(
                     "select id from mossbridge.apps where upper(appname) = 'FENDRAKE'")));
        const auto userRow = m_harness->query(
            QStringLiteral("select u.id, aa.roleid, u.fullname, r.tabs from mossbridge.app_users u "
                           "join mossbridge.app_access aa on aa.userid = u.id join "
                           "mossbridge.app_roles r on r.id = aa.roleid "
                           "where u.logindomain = 'TARN' and u.username = 'admin'"));
        // Exactly one access row must exist for the admin, otherwise the field comparisons below
        // would be ambiguous.
        QCOMPARE(userRow.size(), 1);
        const TqvUser &u = qvUser();
        QCOMPARE(QString::number(u.ID), userRow[0][0]);
        QCOMPARE(QString::number(u.RoleID), userRow[0][1]);
        QCOMPARE(u.FullName, userRow[0][2]);
        QCOMPARE(u.Tabs, userRow[0][3]);
        QCOMPARE(u.UserName, QStringLiteral("admin"));
        QCOMPARE(u.LoginDomain, QStringLiteral("tarn"));
        QVERIFY(u.IsAdmin);
        // coalesce turns null columns into 0, which compares equal to the numeric fields of the
        // user record.
        const auto network = m_harness->query(QStringLiteral(
            "select id, fax_suffix, coalesce(qv_pool_id, 0), coalesce(file_begin_label, 0) "
            "from mossbridge.nw_network where code = 'TARN'"));
        QCOMPARE(QString::number(u.NetworkID), network[0][0]);
        QCOMPARE(u.NetworkCode, QStringLiteral("TARN"));
        QCOMPARE(u.FaxSuffix, network[0][1]);
        QCOMPARE(QString::number(u.QV_Pool_ID), network[0][2]);
        QCOMPARE(QString::number(u.FileBeginLabel), network[0][3]);

        // Tabs of the role, blanks inside captions kept; the first one selected.
        QCOMPARE(l->tabs(), userRow[0][3].split(u','));
        QCOMPARE(l->tabs().first(), QStringLiteral("New Assignments"));
        // Selecting the first tab also puts its caption on the top panel.
        QCOMPARE(l->main->tabMain->TabIndex(), 0);
        QCOMPARE(l->main->pnlTop->text(), QStringLiteral("New Assignments"));

        // Rights loaded for this user; the lookup lists open, the login's own queries closed.
        QCOMPARE(l->main->Security->LoadedUserID, userRow[0][0]);
        QCOMPARE(l->main->Security->LoadedRoleID, userRow[0][1]);
        QVERIFY(!l->main->Security->Roles.isEmpty());
        QVERIFY(l->dm->qryOrgBoxType->isActive());
        QVERIFY(l->dm->adsDamage->isActive());
        QVERIFY(l->dm->qryAppUsers->isActive());
        QVERIFY(l->dm->qryNetwork->isActive());
        QVERIFY(l->dm->qryScanOptions->isActive());
        // The application and user queries are closed once the records have been filled, while the
        // lookup lists stay open.
        QVERIFY(!l->dm->qryAppInfo->isActive());
        QVERIFY(!l->dm->qryUserInfo->isActive());

        QVERIFY(l->dm->LoggedIn);
        QCOMPARE(l->splashCloses, 1);
        // The printer setup is seeded once, with the data module's own socket.
        QCOMPARE(l->printerSeeds, QList<net::ClientSocket *>{l->dm->AstaClient});
        QCOMPARE(l->files, QStringList());
        QVERIFY(l->adminMenu());
    }

    void refusedLoginEndsTheProgram()
    {
        const int countBefore = TLoginHandler::LoginCount();
        auto l = login(QStringLiteral("TARN"), QStringLiteral("admin"),
                       QStringLiteral("wrong-password"));
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::Refused);
        // The refusal goes through the fatal hook, with the application name as caption.
        QCOMPARE(l->fatal, QStringList{QStringLiteral("Fendrake|ERROR: Login Failed!!!")});
        QCOMPARE(TLoginHandler::LoginCount(), countBefore + 1);
        // The ID stays 0 and the splash is never closed, so no part of the first-login fill ran.
        QCOMPARE(qvApplication().ID, 0);
        QVERIFY(!l->dm->LoggedIn);
        QCOMPARE(l->splashCloses, 0);
        // Nothing more is handled after the end.
        emit l->dm->loginAttempt(true, QString());
        // The verdict emitted by hand above adds no outcome.
        QCOMPARE(l->outcomes.size(), 1);
    }

    void userWithoutTabsIsNotConfigured()
    {
        auto l = login(QStringLiteral("tarn_notabs"));
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::NotConfigured);
        QCOMPARE(l->fatal, QStringList{QStringLiteral("Error|User was not properly configured")});
        QCOMPARE(l->tabs(), QStringList());
        // The user row was read, because the ID is filled; only the tab list is missing, and
        // without it no Admin menu appears.
        QVERIFY(qvUser().ID > 0);
        QVERIFY(!l->adminMenu());
    }

    void userWithoutUserRowLoadsNoRules()
    {
        auto l = login(QStringLiteral("TARN"), QStringLiteral("norole"),
                       QStringLiteral("Tarn-NoRole-7"));
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::NotConfigured);
        QCOMPARE(l->fatal, QStringList{QStringLiteral("Error|User was not properly configured")});
        // Without an access row the user record stays empty, so both ID and user name keep their
        // cleared values.
        QCOMPARE(qvUser().ID, 0);
        QCOMPARE(qvUser().UserName, QString());
        // Id 0 would have selected every rule of the application.
        QCOMPARE(l->main->Security->LoadedUserID, QStringLiteral("0"));
        // No rule was loaded, so the Delete button keeps its default enabled state.
        QCOMPARE(l->main->Security->ListCount(), 0);
        QVERIFY(l->carList->btnDelete->isEnabled());
        QVERIFY(!l->adminMenu());
    }

    void missingApplicationRowIsFatal()
    {
        // prepare runs after login() has set AppName, so the lookup of the application row uses
        // this name and finds nothing.
        auto l = login(QStringLiteral("tarn_admin"), [](Login &) {
            qvApplication().AppName = QStringLiteral("Fendrake Unknown");
        });
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::Failed);
        QCOMPARE(l->fatal.size(), 1);
        // The fatal text names both the table and the name that was looked up.
        QVERIFY2(l->fatal.first().contains(QStringLiteral("APPS")), qPrintable(l->fatal.first()));
        QVERIFY(l->fatal.first().contains(QStringLiteral("Fendrake Unknown")));
        QCOMPARE(qvApplication().ID, 0);
        QVERIFY(!l->dm->LoggedIn);
        // The login stops before the printer setup hook is called.
        QCOMPARE(l->printerSeeds.size(), 0);
    }

    void rightsOfTheRoleApply_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("editEnabled");
        QTest::addColumn<bool>("deleteShown");
        QTest::addColumn<bool>("adminMenu");
        // The rows compare with the defaults of TfrmChildCarData: the clerk's rules hide Delete
        // and the viewer's rules disable Edit.
        QTest::newRow("admin: no rules, Admin menu") << "tarn_admin" << true << true << true;
        QTest::newRow("clerk: delete hidden") << "tarn_clerk" << true << false << false;
        QTest::newRow("viewer: edit disabled") << "mosb_viewer" << false << true << false;
    }
    void rightsOfTheRoleApply()
    {
        QFETCH(QString, key);
        QFETCH(bool, editEnabled);
        QFETCH(bool, deleteShown);
        QFETCH(bool, adminMenu);
        auto l = login(key);
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(l->carList->btnEdit->isEnabled(), editEnabled);
        // isHidden is used rather than isVisible because the window is never shown, so isVisible
        // would be false for every child.
        QCOMPARE(!l->carList->btnDelete->isHidden(), deleteShown);
        QCOMPARE(l->adminMenu(), adminMenu);
        // The domain typed as the seed stores it: the network's scan options are found.
        QCOMPARE(l->dm->qryScanOptions->recordCount(), 1);
    }

    void clockCheck_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("ftpAddress");
        QTest::addColumn<int>("syncs");
        // The rows compare a four-minute and a six-minute offset in both directions; only the
        // six-minute ones lead to a sync. With ftpAddress " " no sync happens even at six minutes.
        QTest::newRow("4 minutes ahead") << 4 * 60 << "No URL" << 0;
        QTest::newRow("4 minutes behind") << -4 * 60 << "No URL" << 0;
        QTest::newRow("6 minutes ahead") << 6 * 60 << "No URL" << 1;
        QTest::newRow("6 minutes behind") << -6 * 60 << "No URL" << 1;
        QTest::newRow("no file service") << 6 * 60 << " " << 0;
    }
    void clockCheck()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, ftpAddress);
        QFETCH(int, syncs);
        auto l = login(QStringLiteral("tarn_clerk"), [&](Login &login) {
            login.dm->FtpAddress = ftpAddress;
            // Only the local clock is shifted; the server keeps its real time. The inner lambda
            // copies offsetSeconds because it is called after prepare has returned.
            login.handler->hooks().localUtc = [offsetSeconds] {
                return ucl::UtcNow().addSecs(offsetSeconds);
            };
        });
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(l->clockSyncs, syncs);
    }

    void clockDifference_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("differs");
        QTest::newRow("same") << 0 << false;
        // Exactly 300 seconds is still the same time and 301 is not, so the limit is "more than
        // five minutes" in either direction.
        QTest::newRow("exactly 5 minutes") << 300 << false;
        QTest::newRow("5 minutes 1 second") << 301 << true;
        QTest::newRow("behind 5 minutes 1 second") << -301 << true;
    }
    void clockDifference()
    {
        QFETCH(int, seconds);
        QFETCH(bool, differs);
        // The server's fields may arrive without a zone; only the wall-clock fields count.
        const QDateTime server(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);
        // The server value is local time and the local value is UTC, both built from the same
        // wall-clock fields. So only the offset in seconds can make them differ.
        const QDateTime local =
            QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC).addSecs(seconds);
        QCOMPARE(TLoginHandler::ClockDiffers(server, local), differs);
        // The arguments are swapped to show that the result does not depend on their order.
        QCOMPARE(TLoginHandler::ClockDiffers(local, server), differs);
    }

    void fileSwitchGoesToTheMainWindow()
    {
        auto l = login(QStringLiteral("tarn_admin"), [](Login &login) {
            // The file switch is set before Activate and is delivered once, through
            // SendFileToWindow.
            login.handler->setFileSwitch(QStringLiteral("/home/u/Titles_12.1fd"));
        });
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(l->files, QStringList{QStringLiteral("/home/u/Titles_12.1fd")});
        // The first tab is not selected on top of the locate file.
        QCOMPARE(l->main->tabMain->TabIndex(), -1);
    }

    void firstLoginAfterSilentRetryOpensTheFirstTab()
    {
        // The real port is saved before prepare points the settings at port 1.
        const quint16 port = m_harness->port();
        auto l = login(
            m_harness->domain(QStringLiteral("tarn_admin")),
            m_harness->user(QStringLiteral("tarn_admin")),
            m_harness->password(QStringLiteral("tarn_admin")),
            [](Login &) { connectionSettings().SetPort(1); }, // nothing listens there
            [port](Login &) { connectionSettings().SetPort(int(port)); });
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(l->dm->ReconnectTag, 1); // the silent retry was used
        // Once the retry has led to a first login, the data module is no longer reconnecting, and
        // the first tab is still opened.
        QVERIFY(!l->dm->Reconnecting);
        QCOMPARE(l->main->tabMain->TabIndex(), 0);
        QCOMPARE(l->main->pnlTop->text(), QStringLiteral("New Assignments"));
    }

    void verdictWhileBusyWaitsItsTurn()
    {
        QList<TLoginHandler::Outcome> seenDuringFirst;
        auto l = login(
            m_harness->domain(QStringLiteral("tarn_admin")),
            m_harness->user(QStringLiteral("tarn_admin")),
            m_harness->password(QStringLiteral("tarn_admin")),
            [&seenDuringFirst](Login &login) {
                Login *raw = &login;
                // SyncPrinterSetup is called while the first verdict is being handled. Replacing
                // it here emits a second verdict in the middle of that handling.
                login.handler->hooks().SyncPrinterSetup = [raw,
                                                           &seenDuringFirst](net::ClientSocket *) {
                    // A reconnect's verdict arrives while the first login is still loading.
                    emit raw->dm->loginAttempt(true, QStringLiteral("Welcome"));
                    // This is a snapshot of the outcomes as they stand inside the hook.
                    seenDuringFirst = raw->outcomes;
                };
            },
            {}, 2);
        // An empty snapshot shows that neither verdict was recorded while the first was still
        // busy: the second is not handled inside the first.
        QCOMPARE(seenDuringFirst, QList<TLoginHandler::Outcome>());
        // The queued verdict is handled afterwards, and as a reconnect, because the first login is
        // already done.
        QCOMPARE(l->outcomes, (QList<TLoginHandler::Outcome>{TLoginHandler::Outcome::FirstLogin,
                                                             TLoginHandler::Outcome::Reconnected}));
        QCOMPARE(l->fatal, QStringList());
    }

    void reconnectOnlyFinishesTheReconnect()
    {
        auto l = login(QStringLiteral("tarn_clerk"));
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::FirstLogin);
        const qint32 userId = qvUser().ID;
        // A later tab is selected so that any reset to the first tab after the reconnect would
        // show.
        l->main->SelectTab(QStringLiteral("Active"));
        const int tab = l->main->tabMain->TabIndex();
        QVERIFY(tab > 0);
        const int countBefore = TLoginHandler::LoginCount();

        // The connection drops; the silent retry logs in again with the kept password.
        qvUser().FullName = QStringLiteral("changed since the first login");
        l->dm->AstaClient->disconnectFromServer();
        // If no second verdict is handled within 30 s, the test fails here.
        QVERIFY(QTest::qWaitFor([&l] { return l->outcomes.size() >= 2; }, 30000));
        QCOMPARE(l->outcome(), TLoginHandler::Outcome::Reconnected);
        // A reconnect also counts as one login.
        QCOMPARE(TLoginHandler::LoginCount(), countBefore + 1);
        QVERIFY(l->dm->AstaClient->isLoggedIn());
        QVERIFY(!l->dm->Reconnecting);
        // Nothing of the first login runs again.
        QCOMPARE(qvUser().ID, userId);
        // The name was changed before the drop, so any rerun of the first-login fill would have
        // overwritten it.
        QCOMPARE(qvUser().FullName, QStringLiteral("changed since the first login"));
        QCOMPARE(l->main->tabMain->TabIndex(), tab);
        // The hooks of the first login are not called again: still one splash close and one
        // printer seed.
        QCOMPARE(l->splashCloses, 1);
        QCOMPARE(l->printerSeeds.size(), 1);
        QCOMPARE(l->fatal, QStringList());
    }

    void tabListSplitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tabs");
        // The rows show that blanks around items are trimmed but kept inside a caption, and that
        // empty items are dropped. A quoted item keeps its commas, and a doubled quote inside
        // quotes gives one quote.
        QTest::newRow("blanks inside kept")
            << "New Assignments, Needs Pickup,Active"
            << QStringList{"New Assignments", "Needs Pickup", "Active"};
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("empty items dropped")
            << ",Active,,Titles," << QStringList{"Active", "Titles"};
        QTest::newRow("quoted with comma")
            << "\"Checks, Received\",Active" << QStringList{"Checks, Received", "Active"};
        QTest::newRow("doubled quote") << "\"Say \"\"Hi\"\"\"" << QStringList{"Say \"Hi\""};
    }
    void tabListSplitting()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tabs);
        QCOMPARE(TLoginHandler::SplitTabList(text), tabs);
    }
};

// QTEST_MAIN supplies main() with an application object. The moc include below is needed because
// both Q_OBJECT classes live in this .cpp file.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
