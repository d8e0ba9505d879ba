// The splash, the login dialog with the values it remembers per server, and the three
// connection dialogs, driven offscreen through their named widgets.

#include "frame/connectiondialogs.h"
#include "frame/connectionsettings.h"
#include "frame/frmlogin.h"
#include "frame/frmsplash.h"
#include "frame/logindefaults.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/unit.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/inifile.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs action on the first modal dialog of the given class once it is shown.
template <class Dialog> void whenShown(const std::function<void(Dialog *)> &action)
{
    // The timer has no parent and polls every 20 ms, so the action can be queued before the caller
    // blocks in the dialog's own modal loop; it acts only once a visible dialog of the requested
    // class is the active modal widget.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            d && d->isVisible()) {
            // Stopping before the action matters because the action may spin the event loop itself
            // (QTest::qWait, the QTRY macros, a click that starts work), and a further timeout
            // would otherwise run the same action a second time on the same dialog.
            timer->stop();
            timer->deleteLater();
            // The action runs inside the dialog's modal event loop; whatever it does to end the
            // dialog (a key, a click, done()) is what lets the blocked Execute or exec call in the
            // test return.
            action(d);
        }
    });
    timer->start();
}

// Reads the whole profile file as UTF-8; a file that does not exist or cannot be opened gives an
// empty string, which the tests treat as nothing having been written.
QString profileText()
{
    QFile f(ucl::WinIniFileName());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// What runLogin puts into the dialog; ok picks Return (accept) when true and Escape (cancel) when
// false, and defaults to accepting.
struct Typed
{
    QString domain, user, password;
    bool ok = true;
};

// Runs the login dialog, types the values and presses OK or Cancel.
bool runLogin(const Typed &typed, QWidget *splash = nullptr, QString *shownPassword = nullptr,
              QString *shownDomain = nullptr, QString *shownUser = nullptr,
              QStringList *shownDomains = nullptr, QString *focused = nullptr,
              QRect *geometry = nullptr)
{
    // Every out-pointer that is not null gets what the dialog showed on opening, before anything
    // is typed, so callers can check remembered values and focus; the pointers stay valid because
    // Execute blocks until this lambda has ended the dialog.
    whenShown<TfrmLoginBase>([=](TfrmLoginBase *d) {
        if (shownPassword)
            *shownPassword = d->txtPassword->text();
        if (shownDomain)
            *shownDomain = d->cboDomain->currentText();
        if (shownUser)
            *shownUser = d->txtUser->text();
        if (shownDomains) {
            shownDomains->clear();
            for (int i = 0; i < d->cboDomain->count(); ++i)
                shownDomains->append(d->cboDomain->itemText(i));
        }
        if (focused && d->focusWidget())
            *focused = d->focusWidget()->objectName();
        if (geometry)
            *geometry = d->frameGeometry();
        // Domain and user are set straight into their boxes, while the password is typed key by
        // key and Return or Escape goes to the password box, so the dialog's own key handling
        // decides between OK and Cancel.
        d->cboDomain->setEditText(typed.domain);
        d->txtUser->setText(typed.user);
        QTest::keyClicks(d->txtPassword, typed.password);
        if (typed.ok)
            QTest::keyClick(d->txtPassword, Qt::Key_Return);
        else
            QTest::keyClick(d->txtPassword, Qt::Key_Escape);
    });
    // Execute builds the dialog through the factory and takes the splash it is to sit under, null
    // for none; its result is true after OK and false after Cancel, as the tests below assert.
    return TfrmLoginBase::Execute([] { return std::unique_ptr<TfrmLoginBase>(new TfrmLogin); },
                                  splash);
}

} // namespace

// All tests share the process-wide connectionSettings object and one profile file, so a test that
// depends on remembered values starts with resetProfile.
class TestLoginDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Removing the file gives the next test an empty set of remembered values; a file that is
    // already missing is no error here.
    void resetProfile() { QFile::remove(ucl::WinIniFileName()); }

private slots:
    void initTestCase()
    {
        // m_home lives as long as the test object, so the directories made below go away when the
        // run ends.
        QVERIFY(m_home.isValid());
        // Pointing the XDG and temporary directories into m_home keeps the profile and other
        // per-user files out of the real home; owner-only permissions are what Qt requires of a
        // runtime directory.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        // Started before the connection settings below are written, and shut down again in
        // cleanupTestCase.
        ucl::UnitStartup(QStringLiteral("fendrake.exe"));
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        // The program name, port and host set here are what TLoginDefaults::current builds its
        // profile section from, as profileAfterOkAndCancel checks.
        cs.SetHost(QStringLiteral("appsrv.example.net"));
        cs.SetPort(9201);
        cs.SetShowLogin(true);
    }
    void cleanupTestCase() { ucl::UnitShutdown(); }

    void splashShowsProgramVersionAndServer()
    {
        // Shown directly rather than modally, so its labels and close timer can be inspected
        // without any dialog loop.
        TfrmSplash splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // Fixed at 550 by 285, without a frame and kept on top of other windows.
        QCOMPARE(splash.size(), QSize(550, 285));
        QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("fclProgram"))->text(),
                 QStringLiteral("Fendrake"));
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("Version: 2.05.00"));
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("lblConnection"))->text(),
                 QStringLiteral("Host: appsrv.example.net   -   Port: 9201"));
        // Showing the splash does not start its close timer; once something starts it, it fires
        // after 2500 ms.
        QVERIFY(!splash.tmrClose->isActive());
        QCOMPARE(splash.tmrClose->interval(), 2500);
    }

    // Each row names one way to dismiss the splash: the object name of a child label to click,
    // "esc" for the Escape key, or "timer" for the close timer.
    void splashCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on the picture") << "imgSplash";
        QTest::newRow("click on a label") << "lblVersion";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close timer") << "timer";
    }
    void splashCloses()
    {
        QFETCH(QString, how);
        TfrmSplash splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        if (how == QLatin1String("esc")) {
            QTest::keyClick(&splash, Qt::Key_Escape);
        } else if (how == QLatin1String("timer")) {
            // A 10 ms interval keeps this row short; the timer is inactive again once it has
            // fired, which QTRY_VERIFY waits for before the splash is checked.
            splash.tmrClose->setInterval(10);
            splash.tmrClose->start();
            QTRY_VERIFY(!splash.tmrClose->isActive());
        } else {
            // Any other row is taken as the object name of a QLabel child, so a click on the
            // picture and one on a text label both close the splash.
            QTest::mouseClick(splash.findChild<QLabel *>(how), Qt::LeftButton);
        }
        // Polled with the default timeout because the splash may hide only after the click or key
        // has been processed.
        QTRY_VERIFY(!splash.isVisible());
    }

    // The remembered values per server and after OK and Cancel.
    void profileAfterOkAndCancel()
    {
        resetProfile();
        const TLoginDefaults defaults = TLoginDefaults::current();
        // The section joins a program name, the port and the host with colons, which is what gives
        // each server its own remembered values.
        QCOMPARE(defaults.section(), QStringLiteral("fendrake:9201:appsrv.example.net"));

        // First OK on an empty profile: the typed values go to the connection, nothing to
        // the profile until the server has accepted them; then all three values are
        // written (as the login handler does), no password anywhere.
        QVERIFY(runLogin(
            {QStringLiteral("TARN"), QStringLiteral("admin"), QStringLiteral("Tarn-Admin-7")}));
        // GetUserCode holds the typed password; it lives in the connection settings only, as the
        // checks after writeAccepted below show.
        QCOMPARE(connectionSettings().GetDomain(), QStringLiteral("TARN"));
        QCOMPARE(connectionSettings().GetLoginUser(), QStringLiteral("admin"));
        QCOMPARE(connectionSettings().GetUserCode(), QStringLiteral("Tarn-Admin-7"));
        // Still empty: OK alone writes no profile file.
        QCOMPARE(profileText(), QString());
        // The test calls writeAccepted itself, standing in for the login handler after the server
        // has accepted the login; only domain and user are passed, so there is no password to
        // store.
        defaults.writeAccepted(connectionSettings().GetDomain(),
                               connectionSettings().GetLoginUser());
        // read returns the domain list, the current domain and the user name of the section; after
        // one accepted login the list holds just that domain.
        TLoginValues v = defaults.read();
        QCOMPARE(v.domains, QStringList{QStringLiteral("TARN")});
        QCOMPARE(v.domain, QStringLiteral("TARN"));
        QCOMPARE(v.userName, QStringLiteral("admin"));
        // Neither the typed password nor a UserCode key in any case appears in the file.
        QVERIFY(!profileText().contains(QStringLiteral("Tarn-Admin-7")));
        QVERIFY(!profileText().contains(QStringLiteral("UserCode"), Qt::CaseInsensitive));

        // The next start shows them; the user is known, so the password box has the focus.
        QString password = QStringLiteral("x"), domain, user, focused;
        // password starts as "x" so that an empty result proves the dialog cleared the password
        // box, not that the callback never ran.
        QStringList domains;
        QVERIFY(runLogin({QStringLiteral("MOSB"), QStringLiteral("viewer"), QStringLiteral("p")},
                         nullptr, &password, &domain, &user, &domains, &focused));
        QCOMPARE(password, QString());
        QCOMPARE(domain, QStringLiteral("TARN"));
        QCOMPARE(user, QStringLiteral("admin"));
        QCOMPARE(domains, QStringList{QStringLiteral("TARN")});
        // With a remembered user, the focus starts in the password box.
        QCOMPARE(focused, QStringLiteral("txtPassword"));
        defaults.writeAccepted(connectionSettings().GetDomain(),
                               connectionSettings().GetLoginUser());
        v = defaults.read();
        // The newly accepted domain is appended after the remembered one and becomes the current
        // domain, and the user name is replaced.
        QCOMPARE(v.domains, (QStringList{QStringLiteral("TARN"), QStringLiteral("MOSB")}));
        QCOMPARE(v.domain, QStringLiteral("MOSB"));
        QCOMPARE(v.userName, QStringLiteral("viewer"));

        // Cancel: the typed values reach the connection settings, the profile stays.
        const QString before = profileText();
        QVERIFY(!runLogin(
            {QStringLiteral("NWST"), QStringLiteral("clerk"), QStringLiteral("c"), false}));
        // Cancel still copies the typed domain and user into the connection settings; the profile
        // stays the same because no writeAccepted follows.
        QCOMPARE(connectionSettings().GetDomain(), QStringLiteral("NWST"));
        QCOMPARE(connectionSettings().GetLoginUser(), QStringLiteral("clerk"));
        QCOMPARE(profileText(), before);
    }

    // domainsAfter gives the domain list that accepting the typed domain leaves behind.
    void domainList_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        const QStringList tarnMosb{QStringLiteral("TARN"), QStringLiteral("MOSB")};
        // A typed domain is appended as typed when no listed entry equals it ignoring case: "nwst"
        // joins TARN and MOSB, while "mosb" changes nothing.
        QTest::newRow("new domain appended")
            << tarnMosb << "nwst" << (tarnMosb + QStringList{"nwst"});
        QTest::newRow("listed, other case") << tarnMosb << "mosb" << tarnMosb;
        QTest::newRow("part of a listed one") << tarnMosb << "TAR" << tarnMosb;
        // Neither part of a name nor a text spanning two entries with the comma between them is
        // added; "TAR" and "N,M" leave the list as it was.
        QTest::newRow("across the comma") << tarnMosb << "N,M" << tarnMosb;
        // An empty list takes the domain as its only entry, and an empty domain leaves the list
        // unchanged.
        QTest::newRow("empty list") << QStringList() << "DEMO" << QStringList{"DEMO"};
        QTest::newRow("empty domain") << tarnMosb << "" << tarnMosb;
    }
    void domainList()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        // Compared as whole lists, so order counts: a new domain goes to the end.
        QCOMPARE(TLoginDefaults::domainsAfter(listed, typed), after);
    }

    void remembersPasswordNever()
    {
        // A profile from an older program that kept the password: it is not shown.
        resetProfile();
        // The section of the current server, so the dialog below reads exactly the values written
        // here.
        const QString section = TLoginDefaults::current().section();
        // UserName and UserCode are written straight into the section to imitate a profile that
        // kept a password.
        ucl::WriteWinIniString(section, QStringLiteral("UserName"), QStringLiteral("admin"));
        ucl::WriteWinIniString(section, QStringLiteral("UserCode"), QStringLiteral("old-secret"));
        QString password = QStringLiteral("x");
        QVERIFY(runLogin({QStringLiteral("TARN"), QStringLiteral("admin"), QStringLiteral("typed")},
                         nullptr, &password));
        // The password box opens empty despite the stored UserCode.
        QCOMPARE(password, QString());
        // The typed password reaches the connection settings, yet the profile never contains it.
        QCOMPARE(connectionSettings().GetUserCode(), QStringLiteral("typed"));
        QVERIFY(!profileText().contains(QStringLiteral("typed")));
    }

    void eachServerHasItsOwnSection()
    {
        resetProfile();
        // Each login accepted by its server, as the login handler then remembers it.
        const auto accepted = [] {
            // Writes the section of whatever server the connection settings name at the moment it
            // is called.
            TLoginDefaults::current().writeAccepted(connectionSettings().GetDomain(),
                                                    connectionSettings().GetLoginUser());
        };
        QVERIFY(runLogin({QStringLiteral("TARN"), QStringLiteral("admin"), QStringLiteral("a")}));
        accepted();
        // Changing first the port and then the host gives three sections: 9201 on the first host,
        // 9300 on the first host and 9300 on the second.
        connectionSettings().SetPort(9300);
        QVERIFY(runLogin({QStringLiteral("MOSB"), QStringLiteral("viewer"), QStringLiteral("b")}));
        accepted();
        connectionSettings().SetHost(QStringLiteral("10.1.2.3"));
        QVERIFY(runLogin({QStringLiteral("DEMO"), QStringLiteral("demo"), QStringLiteral("c")}));
        accepted();

        // A TLoginDefaults built from name, port and host reads the same section current() used at
        // the time, so each check looks at one server's values only.
        QCOMPARE(
            TLoginDefaults(QStringLiteral("fendrake"), 9201, QStringLiteral("appsrv.example.net"))
                .read()
                .domain,
            QStringLiteral("TARN"));
        QCOMPARE(
            TLoginDefaults(QStringLiteral("fendrake"), 9300, QStringLiteral("appsrv.example.net"))
                .read()
                .userName,
            QStringLiteral("viewer"));
        QCOMPARE(TLoginDefaults(QStringLiteral("fendrake"), 9300, QStringLiteral("10.1.2.3"))
                     .read()
                     .domain,
                 QStringLiteral("DEMO"));
        // Host and port go back to the values of initTestCase for the tests that follow.
        connectionSettings().SetHost(QStringLiteral("appsrv.example.net"));
        connectionSettings().SetPort(9201);
    }

    void dialogSitsUnderTheSplash()
    {
        resetProfile();
        TfrmSplash splash;
        // A fixed position lets the expected dialog geometry follow from the splash alone.
        splash.move(100, 80);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QRect geometry;
        // The splash is passed to Execute; the last out-pointer takes the dialog's frame geometry
        // as shown.
        QVERIFY(runLogin({QStringLiteral("TARN"), QStringLiteral("admin"), QStringLiteral("a")},
                         &splash, nullptr, nullptr, nullptr, nullptr, nullptr, &geometry));
        const QRect s = splash.frameGeometry();
        // The dialog starts at the splash's left edge, has its width and begins just below it: its
        // top equals splash top plus splash height.
        QCOMPARE(geometry.left(), s.left());
        QCOMPARE(geometry.width(), s.width());
        QCOMPARE(geometry.top(), s.top() + s.height());
    }

    void loginDialogLayout()
    {
        TfrmLogin d;
        // The size is fixed at 549 by 92 before the dialog is ever shown, and the password box
        // hides what is typed.
        QCOMPARE(d.size(), QSize(549, 92));
        QCOMPARE(d.txtPassword->echoMode(), QLineEdit::Password);
        // The OK caption begins with a blank.
        QCOMPARE(d.btnOk->text(), QStringLiteral(" OK"));
        QCOMPARE(d.btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lblDomain"))->text(),
                 QStringLiteral("Domain:"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lblUser"))->text(),
                 QStringLiteral("User Name:"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lblPassword"))->text(),
                 QStringLiteral("Password:"));
    }

    void enterInTheDomainBoxMeansOk()
    {
        resetProfile();
        whenShown<TfrmLoginBase>([](TfrmLoginBase *d) {
            d->cboDomain->setEditText(QStringLiteral("DEMO"));
            // The key goes to the editable combo box's line edit; Return there accepts the dialog
            // like OK, with user and password left as they were.
            QTest::keyClick(d->cboDomain->lineEdit(), Qt::Key_Return);
        });
        // Execute returns true, the OK result, and the edited domain reaches the connection
        // settings.
        QVERIFY(TfrmLoginBase::Execute([] { return std::unique_ptr<TfrmLoginBase>(new TfrmLogin); },
                                       nullptr));
        QCOMPARE(connectionSettings().GetDomain(), QStringLiteral("DEMO"));
    }

    void aboutBoxIsAModalSplash()
    {
        QString program;
        whenShown<TfrmSplash>([&program](TfrmSplash *about) {
            program = about->fclProgram->text();
            QTest::keyClick(about, Qt::Key_Escape);
        });
        // ShowAbout runs the splash class modally, so whenShown finds it as the active modal
        // widget; Escape ends it and lets ShowAbout return.
        TfrmSplashBase::ShowAbout<TfrmSplash>();
        QCOMPARE(program, QStringLiteral("Fendrake"));
    }

    // --- Connection dialogs -------------------------------------------------------------------

    void countDownShowsEachSecondAndCloses()
    {
        TfrmTimerDialog d;
        QStringList shown;
        // Records the label as it stands at each tick of the count-down timer, for the checks on
        // the texts shown.
        QObject::connect(d.tmrCountDown, &QTimer::timeout, &d,
                         [&] { shown << d.lblTimer->text(); });
        QElapsedTimer clock;
        clock.start();
        // Counting from 2 down to 0 and closing a tick after 0 takes about three seconds; the 2800
        // ms lower bound leaves room for timer jitter.
        const int result = d.Execute(QStringLiteral("Server restarts soon"), 2);
        QCOMPARE(result, int(mrOk));
        QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(d.memText->toPlainText(), QStringLiteral("Server restarts soon"));
        // The title ends with a blank.
        QCOMPARE(d.windowTitle(), QStringLiteral("Incoming Message "));
        QVERIFY(!d.tmrCountDown->isActive());
        QVERIFY(shown.contains(QStringLiteral("Close in 1 seconds")));
        QVERIFY(shown.contains(QStringLiteral("Close in 0 seconds")));
    }

    void countDownOfZeroShowsZeroThenCloses()
    {
        TfrmTimerDialog d;
        QString first;
        whenShown<TfrmTimerDialog>(
            [&first](TfrmTimerDialog *dialog) { first = dialog->lblTimer->text(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(d.Execute(QStringLiteral("now"), 0), int(mrOk));
        QCOMPARE(first, QStringLiteral("Close in 0 seconds"));
        // With 0 the label reads 0 at once and the dialog still stays about one tick, a second,
        // before closing.
        QVERIFY(clock.elapsed() >= 900);
    }

    void countDownCancel()
    {
        TfrmTimerDialog d;
        whenShown<TfrmTimerDialog>([](TfrmTimerDialog *dialog) { dialog->btnCancel->click(); });
        // Cancel ends the dialog with mrAbort rather than mrOk and stops the count-down timer.
        QCOMPARE(d.Execute(QStringLiteral("m"), 30), int(mrAbort));
        QVERIFY(!d.tmrCountDown->isActive());
    }

    void maintenanceRetryKeepsTheDialog()
    {
        QTemporaryDir dir;
        connectionSettings().SetHost(QStringLiteral("127.0.0.1"));
        connectionSettings().SetPort(1); // nothing listens: every attempt fails
        // Each data module gets an INI file in its own temporary directory, so no alternate
        // servers or other settings carry over between tests.
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        TdmMainWidgetUi ui(&dm);
        // With the widget UI attached, the data module's steps can open dialogs such as the
        // reconnect dialog; setUi(nullptr) at the end detaches it again.
        dm.setUi(&ui);
        TfrmServerMaintenance *d = ui.serverMaintenanceDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Server Maintenance"));
        QVERIFY(!d->btnRetry->isHidden());

        bool stayed = false;
        bool reconnectShown = false;
        whenShown<TfrmServerMaintenance>([&](TfrmServerMaintenance *dialog) {
            // While the maintenance dialog is shown the module counts as reconnecting, and the
            // HeartBeatPending flag set just before the call has been cleared.
            QVERIFY(dm.Reconnecting);
            QVERIFY(!dm.HeartBeatPending);
            // Retry while the server is still away: the dialog stays and counts down anew.
            dialog->RemainingSeconds = 1;
            dialog->btnRetry->click();
            // RemainingSeconds was forced to 1 just before, so finding it back at TotalSeconds
            // proves Retry restarted the count-down.
            QCOMPARE(dialog->RemainingSeconds, dialog->TotalSeconds);
            QVERIFY(dialog->tmrCountDown->isActive());
            // The failed attempt runs the data module's reconnect steps; they neither
            // close this dialog nor put the reconnect dialog over it.
            QTest::qWait(400);
            // Read after the 400 ms wait, by which time the failed attempt has been handled inside
            // this modal loop.
            stayed = dialog->isVisible();
            // reconnectDialog may be null when the UI has never built it, hence the check before
            // isVisible.
            reconnectShown = ui.reconnectDialog() && ui.reconnectDialog()->isVisible();
            dialog->btnCancel->click();
        });
        // Set true so the check inside the dialog shows that opening maintenance clears it.
        dm.HeartBeatPending = true;
        // serverMaintenance returns true here although the dialog ends through Cancel, as
        // maintenanceCancel also shows.
        QVERIFY(ui.serverMaintenance(QStringLiteral("Maintenance"), 5));
        QVERIFY(stayed);
        QVERIFY(!reconnectShown);
        // The reconnect timer is stopped and the UI detached before Disconnect, so no later
        // reconnect step reaches the widget UI as the test ends.
        dm.tmrReconnect->stop();
        dm.setUi(nullptr);
        dm.Disconnect();
    }

    void maintenanceClosesOnceLoggedIn()
    {
        QTemporaryDir dir;
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        TfrmServerMaintenance d(&dm);
        // Clearing Reconnecting from inside the shown dialog stands for a login that succeeded
        // meanwhile.
        whenShown<TfrmServerMaintenance>(
            [&dm](TfrmServerMaintenance *) { dm.Reconnecting = false; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(d.Execute(QStringLiteral("Maintenance"), 30), int(mrOk));
        QVERIFY(clock.elapsed() < 10000);
        // The label still reads 30 seconds, so the dialog closed with mrOk before its count-down
        // moved.
        QCOMPARE(d.lblTimer->text(), QStringLiteral("Will retry in 30 seconds"));
    }

    void maintenanceCancel()
    {
        QTemporaryDir dir;
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        TdmMainWidgetUi ui(&dm);
        whenShown<TfrmServerMaintenance>(
            [](TfrmServerMaintenance *dialog) { dialog->btnCancel->click(); });
        // Cancel ends the dialog and serverMaintenance returns true; here the UI is not attached
        // to the module.
        QVERIFY(ui.serverMaintenance(QStringLiteral("Going down"), 30));
    }

    void reconnectPreselectsAndSwitchesServer()
    {
        QTemporaryDir dir;
        const QString iniName = dir.filePath(QStringLiteral("fendrake.INI"));
        {
            // The IniFile lives only in this block; UpdateFile writes the values to disk before
            // TdmMain opens the same file.
            settings::IniFile ini(iniName);
            // Count gives the number of entries, and HostN and PortN are numbered from 1.
            ini.WriteInteger(QStringLiteral("AlternateConnections"), QStringLiteral("Count"), 2);
            ini.WriteString(QStringLiteral("AlternateConnections"), QStringLiteral("Host1"),
                            QStringLiteral("127.0.0.1"));
            ini.WriteInteger(QStringLiteral("AlternateConnections"), QStringLiteral("Port1"), 1);
            ini.WriteString(QStringLiteral("AlternateConnections"), QStringLiteral("Host2"),
                            QStringLiteral("127.0.0.2"));
            ini.WriteInteger(QStringLiteral("AlternateConnections"), QStringLiteral("Port2"), 9300);
            ini.UpdateFile();
        }
        // The current server equals the second alternate.
        connectionSettings().SetHost(QStringLiteral("127.0.0.2"));
        connectionSettings().SetPort(9300);
        TdmMain dm(nullptr, iniName);
        int captions = 0;
        // The second callback counts caption updates and runs once after the switch; the first,
        // left empty here, is what Exit calls in the Esc and Exit tests.
        TfrmReconnect d(&dm, {{}, [&captions] { ++captions; }});
        QCOMPARE(d.windowTitle(), QStringLiteral("Fendrake - Waiting for Reconnect"));
        // Each server gets a radio button named by its number and labelled host:port.
        QCOMPARE(d.AltServerCount(), 2);
        QCOMPARE(d.findChild<QRadioButton *>(QStringLiteral("rbAltServer1"))->text(),
                 QStringLiteral("127.0.0.1:1"));
        QCOMPARE(d.SelectedAltServer(), 1);
        // The group takes 16 pixels per server plus 28: 60 for two servers.
        QCOMPARE(d.rgAltServers->height(), 16 * 2 + 28);

        // Reconnect starts an attempt to the chosen server; the dialog stays, saying so,
        // until the login closes it (here the test does).
        bool stayed = false;
        QString status;
        whenShown<TfrmReconnect>([&](TfrmReconnect *dialog) {
            // ConnectTag holds the seconds left before an attempt starts by itself, 30 at first,
            // and the Reconnect caption shows them.
            QCOMPARE(dialog->ConnectTag, 30);
            QCOMPARE(dialog->btnReconnect->text(), QStringLiteral("&Reconnect (30 sec)"));
            dialog->findChild<QRadioButton *>(QStringLiteral("rbAltServer1"))->setChecked(true);
            dialog->btnReconnect->click();
            // Read right after the click: starting the attempt does not close the dialog.
            stayed = dialog->isVisible();
            status = dialog->lblStatus[0]->text();
            // done(mrOk) stands in for the successful login that would close the dialog.
            dialog->done(mrOk);
        });
        QCOMPARE(d.exec(), int(mrOk));
        QVERIFY(stayed);
        QCOMPARE(status, QStringLiteral("Connecting to 127.0.0.1:1..."));
        // After Reconnect the connection settings name the chosen server, and the module is left
        // reconnecting until Disconnect.
        QCOMPARE(connectionSettings().GetHostAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(connectionSettings().GetPort(), 1);
        QCOMPARE(captions, 1);
        QVERIFY(dm.Reconnecting);
        dm.Disconnect();
    }

    void reconnectCountsDownAndReconnectsByItself()
    {
        QTemporaryDir dir;
        connectionSettings().SetHost(QStringLiteral("127.0.0.1"));
        connectionSettings().SetPort(1);
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        TfrmReconnect d(&dm, {});
        // With no alternates in the INI file the group is hidden and the dialog ends 12 pixels
        // below the Exit button.
        QVERIFY(d.rgAltServers->isHidden());
        QCOMPARE(d.height(), d.btnExit->geometry().bottom() + 12);
        QStringList captions;
        bool attempted = false;
        whenShown<TfrmReconnect>([&](TfrmReconnect *dialog) {
            // The first tick turns the caption from 30 to 29 seconds; 5000 ms leaves room for a
            // slow start.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->btnReconnect->text(),
                                      QStringLiteral("&Reconnect (29 sec)"), 5000);
            captions << dialog->btnReconnect->text();
            dialog->ConnectTag = 1; // skip most of the half minute
            // The count-down runs out: an attempt starts by itself, the dialog stays.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->Attempting(), 5000);
            // Both at once: the dialog is still shown and the module reports reconnecting.
            attempted = dialog->isVisible() && dm.Reconnecting;
            dialog->done(mrOk);
        });
        QCOMPARE(d.exec(), int(mrOk));
        // Only one caption is recorded because the callback reads it once, after the first tick.
        QCOMPARE(captions, QStringList{QStringLiteral("&Reconnect (29 sec)")});
        QVERIFY(attempted);
        dm.Disconnect();
    }

    // With the program's user interface the dialog stays open across its attempts: while one
    // runs it says so (the count-down does not stand at 0), a failed one is named and the
    // count-down starts again from 30, and the dialog is neither closed nor shown again in
    // between.
    void reconnectCountsDownSteadilyAcrossAttempts()
    {
        QTemporaryDir dir;
        connectionSettings().SetHost(QStringLiteral("127.0.0.1"));
        connectionSettings().SetPort(1); // nothing listens: every attempt fails
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        TdmMainWidgetUi ui(&dm);
        dm.setUi(&ui);
        dm.ReconnectTag = 1; // the dialog comes at the next step
        QStringList during;
        QStringList failures;
        QList<int> restarts;
        int hidden = 0;
        bool done = false;
        whenShown<TfrmReconnect>([&](TfrmReconnect *dialog) {
            // Each tick of tmrConnect checks visibility, so hidden counts ticks that found the
            // dialog hidden between attempts.
            QObject::connect(dialog->tmrConnect, &QTimer::timeout, dialog, [&hidden, dialog] {
                if (!dialog->isVisible())
                    ++hidden;
            });
            // The moment an attempt fails, before the dialog hears of it: what it shows then.
            QObject::connect(dm.AstaClient, &net::ClientSocket::errorOccurred, dialog, [&during, dialog] {
                during << dialog->btnReconnect->text() + u'|' + dialog->lblStatus[0]->text();
            });
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Cutting the count to 1 makes the next tick start an attempt; the wait ends once
                // this attempt's failure has been recorded and the dialog no longer attempts.
                dialog->ConnectTag = 1;
                QTRY_VERIFY_WITH_TIMEOUT(during.size() == attempt + 1 && !dialog->Attempting(), 10000);
                failures << dialog->lblStatus[0]->text();
                // ConnectTag read straight after the failure shows where the count-down started
                // again; one tick may already have passed, hence the bound of CountDownSeconds - 1
                // below.
                restarts << dialog->ConnectTag;
            }
            // Reaching CountDownSeconds - 2 shows the count-down still ticks after the second
            // failure and the dialog stays open.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->ConnectTag, TfrmReconnect::CountDownSeconds - 2, 5000);
            QVERIFY(dialog->isVisible());
            done = true;
            dialog->done(mrOk);
        });
        // Starting the module's reconnect timer is what opens the dialog; the callback above runs
        // inside that dialog's modal loop.
        dm.tmrReconnect->start();
        // done is polled here because the module, not an exec call in the test, opens the dialog.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(during, QStringList(2, QStringLiteral("&Reconnect|Connecting to 127.0.0.1:1...")));
        QCOMPARE(failures.size(), 2);
        for (const QString &status : std::as_const(failures))
            QVERIFY2(status.startsWith(QLatin1String("Not connected: Cannot connect to 127.0.0.1:1")),
                     qPrintable(status));
        for (int left : std::as_const(restarts))
            QVERIFY(left >= TfrmReconnect::CountDownSeconds - 1);
        QCOMPARE(hidden, 0);
        dm.tmrReconnect->stop();
        dm.setUi(nullptr);
        dm.Disconnect();
    }

    // Esc does not end the program: the dialog keeps waiting for a reconnect, and only Exit
    // Application (or the window's close button) closes the main window.
    void reconnectEscKeepsWaiting()
    {
        QTemporaryDir dir;
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        int closed = 0;
        // The first callback is the one that closes the main window; here it only counts.
        TfrmReconnect d(&dm, {[&closed] { ++closed; }, {}});
        bool stillShown = false;
        int closedByEsc = -1;
        whenShown<TfrmReconnect>([&](TfrmReconnect *dialog) {
            // Escape goes both to the dialog and to the Reconnect button, and neither ends the
            // dialog nor calls the close callback.
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTest::keyClick(dialog->btnReconnect, Qt::Key_Escape);
            stillShown = dialog->isVisible();
            closedByEsc = closed;
            dialog->btnExit->click();
        });
        // Exit ends the dialog with mrCancel and calls the close callback once.
        QCOMPARE(d.exec(), int(mrCancel));
        QVERIFY(stillShown);
        QCOMPARE(closedByEsc, 0);
        QCOMPARE(closed, 1);
    }

    void reconnectExitClosesTheMainWindow()
    {
        QTemporaryDir dir;
        TdmMain dm(nullptr, dir.filePath(QStringLiteral("fendrake.INI")));
        int closed = 0;
        TfrmReconnect d(&dm, {[&closed] { ++closed; }, {}});
        whenShown<TfrmReconnect>([](TfrmReconnect *dialog) { dialog->btnExit->click(); });
        QCOMPARE(d.exec(), int(mrCancel));
        QCOMPARE(closed, 1);
        // Exit also ends the module's reconnecting state.
        QVERIFY(!dm.Reconnecting);
    }
};

QTEST_MAIN(TestLoginDialogs)
#include "test_login_dialogs.moc"
