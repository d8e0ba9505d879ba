// The program's run after the start sequence against the real application server: the
// forms in their order, the login with the File switch opening its tab, a second start's
// hand-over to the running main window, the printer seeding plugged in, and a refused
// login that asks again (or ends the run when the user gives up).

#include "../frame/test_periph_modal.h"
#include "harness/harness.h"

#include "app/clientrun.h"
#include "app/formorder.h"
#include "frame/appuser.h"
#include "frame/connectiondialogs.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmlogin.h"
#include "frame/frmmain.h"
#include "frame/frmsplash.h"
#include "frame/logindefaults.h"
#include "frame/loginhandler.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/unit.h"
#include "output/printerusages.h"
#include "platform/net/clientsocket.h"
#include "platform/shell/handover.h"
#include "workflow/frmcartabs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestClientLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_harness;
    QTemporaryDir m_home;

    void loginAs(const QString &key, const QString &password = QString())
    {
        qvApplication() = TqvApplication();
        qvApplication().AppName = QStringLiteral("Fendrake");
        qvUser().clear();
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(m_harness->host());
        cs.SetPort(int(m_harness->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(m_harness->domain(key), m_harness->user(key));
        cs.SetUserCode(password.isNull() ? m_harness->password(key) : password);
    }

    static bool handled(ClientRun &run)
    {
        return QTest::qWaitFor(
            [&run] {
                return run.loginHandler() &&
                       run.loginHandler()->lastOutcome() != TLoginHandler::Outcome::None;
            },
            30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *var :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        m_harness = std::make_unique<fk::test::Harness>();
        qputenv("FK_CA_FILE", QFile::encodeName(m_harness->caFile()));
        ucl::UnitStartup(QStringLiteral("fendrake"));
        connectionSettings().SetAppName(QStringLiteral("Fendrake"));
        connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));
    }
    void cleanupTestCase() { ucl::UnitShutdown(); }

    void fileSwitchOpensItsTabAndHandOverReachesTheWindow()
    {
        loginAs(QStringLiteral("tarn_admin"));
        ClientRunHooks hooks;
        int seeded = 0;
        hooks.SyncPrinterSetup = [&seeded](net::ClientSocket *socket) {
            ++seeded;
            SyncPrinterSetup(*socket);
        };
        ClientRun run(QStringLiteral("/tmp/locate/Titles_12.1fd"), std::move(hooks));
        run.createForms();

        // Data module first, main window second; the dialogs of the connection exist.
        QVERIFY(run.dataModule());
        QCOMPARE(run.dataModule()->objectName(), QStringLiteral("dmMain"));
        QCOMPARE(run.mainWindow()->objectName(), QStringLiteral("frmMain"));
        QVERIFY(run.mainWindow()->findChild<TfrmTimerDialog *>(QStringLiteral("frmTimerDialog")));
        QVERIFY(run.mainWindow()->findChild<TfrmServerMaintenance *>(
            QStringLiteral("frmServerMaintenance")));
        QVERIFY(run.mainWindow()->findChild<TfrmReconnect *>(QStringLiteral("frmReconnect")));
        QCOMPARE(run.dataModule()->ui() != nullptr, true);

        QVERIFY(handled(run));
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::FirstLogin);
        TfrmMain *main = run.mainWindow();
        QCOMPARE(main->GetActiveTabName(), QStringLiteral("Titles"));
        QCOMPARE(main->pnlTop->text(), QStringLiteral("Titles"));
        QVERIFY(main->windowTitle().startsWith(QStringLiteral("Fendrake")));
        QCOMPARE(seeded, 1);

        // Help > About shows the splash modally.
        QString aboutProgram;
        QTimer::singleShot(100, this, [&aboutProgram] {
            if (auto *about = qobject_cast<TfrmSplash *>(QApplication::activeModalWidget())) {
                aboutProgram = about->fclProgram->text();
                about->close();
            }
        });
        main->itmAbout->trigger();
        QCOMPARE(aboutProgram, QStringLiteral("Fendrake"));
        QVERIFY(!qvUser().PrinterKey.isEmpty());

        // A second start with a locate file finds this window and hands the file to it.
        QVERIFY(run.handOverReceiver());
        QCOMPARE(run.handOverReceiver()->parent(), static_cast<QObject *>(main));
        shell::HandOverSender sender;
        QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QCOMPARE(sender.SendFileToWindow(QStringLiteral("Active.1fd")), int(shell::Taken));
        QCOMPARE(main->GetActiveTabName(), QStringLiteral("Active"));
    }

    void withoutFileTheFirstTabOpens()
    {
        loginAs(QStringLiteral("mosb_viewer"));
        ClientRun run(QString(), {});
        run.createForms();
        QVERIFY(handled(run));
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(run.mainWindow()->GetActiveTabName(), QStringLiteral("Active"));
        QVERIFY(!run.mainWindow()->itmAdmin->menuAction()->isVisible());
    }

    void formsTheLoginDoesNotNeedComeAfterItsFirstList_data()
    {
        QTest::addColumn<bool>("keyPressedAtOnce");
        QTest::newRow("made in later turns") << false;
        QTest::newRow("made at the user's first key") << true;
    }

    // The windows of the tabs are there before the login's verdict is handled; the other
    // forms are made after the first list, with the rights of the user who logged in, and
    // all of them before any input of the user is handled.
    void formsTheLoginDoesNotNeedComeAfterItsFirstList()
    {
        QFETCH(bool, keyPressedAtOnce);
        QCOMPARE(m_harness->exec(QStringLiteral(
                     "insert into mossbridge.app_security (appid, userid, form, control, value, formmode) "
                     "select a.id, r.id, 'frmEditOrgbox', 'btnLater', 1, 0 from mossbridge.apps a "
                     "join mossbridge.app_roles r on r.appid = a.id "
                     "where a.appname = 'Fendrake' and r.role = 'Viewer'")),
                 1);
        loginAs(QStringLiteral("mosb_viewer"));
        ClientRun run(QString(), {});
        TLoginHandler::Outcome atSummary = TLoginHandler::Outcome::FirstLogin;
        TLoginHandler::Outcome atOrgbox = TLoginHandler::Outcome::None;
        bool summaryMadeBeforeOrgbox = false;
        QPointer<QDialog> orgbox;
        RegisterFormFactory(QStringLiteral("frmSummary"), [&](QObject *owner) -> QObject * {
            atSummary = run.loginHandler()->lastOutcome();
            summaryMadeBeforeOrgbox = orgbox.isNull();
            return new QObject(owner);
        });
        RegisterFormFactory(QStringLiteral("frmEditOrgbox"), [&](QObject *) -> QObject * {
            atOrgbox = run.loginHandler()->lastOutcome();
            orgbox = new QDialog;
            orgbox->setObjectName(QStringLiteral("frmEditOrgbox"));
            (new QPushButton(orgbox))->setObjectName(QStringLiteral("btnLater"));
            return orgbox.data();
        });
        bool madeAtTheKey = false;
        run.createForms();
        QVERIFY(run.loginHandler());
        QVERIFY(orgbox.isNull());
        if (keyPressedAtOnce) {
            // Connected after the run's own handling of the first login: the main window
            // shows, and the user presses a key before any later turn of the loop.
            connect(run.loginHandler(), &TLoginHandler::loginHandled, this, [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
                QApplication::sendEvent(run.mainWindow(), &press);
                madeAtTheKey = !orgbox.isNull() && run.formsComplete();
            });
        }
        QVERIFY(handled(run));
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::FirstLogin);
        QCOMPARE(atSummary, TLoginHandler::Outcome::None);
        QVERIFY(summaryMadeBeforeOrgbox);
        QVERIFY(QTest::qWaitFor([&run] { return run.settled(); }, 30000));
        QCOMPARE(madeAtTheKey, keyPressedAtOnce);
        QVERIFY(!orgbox.isNull());
        QCOMPARE(atOrgbox, TLoginHandler::Outcome::FirstLogin);
        // The rule of the user's role reached the form made after the login.
        QVERIFY(!orgbox->findChild<QPushButton *>(QStringLiteral("btnLater"))->isEnabled());

        RegisterFormFactory(QStringLiteral("frmSummary"), [](QObject *) -> QObject * { return nullptr; });
        RegisterFormFactory(QStringLiteral("frmEditOrgbox"), [](QObject *) -> QObject * { return nullptr; });
        m_harness->exec(QStringLiteral("delete from mossbridge.app_security where form = 'frmEditOrgbox'"));
    }

    // A list window made after the login gets the rules as the login gives them to the
    // list windows: those every car list shares, then its own.
    void listWindowMadeAfterTheLoginGetsItsRules()
    {
        const auto rule = [this](const char *form, const char *control, int value) {
            QCOMPARE(m_harness->exec(
                         QStringLiteral("insert into mossbridge.app_security (appid, userid, "
                                        "form, control, value, formmode) select a.id, r.id, $1, "
                                        "$2, $3, 0 from mossbridge.apps a join "
                                        "mossbridge.app_roles r on r.appid = a.id where "
                                        "a.appname = 'Fendrake' and r.role = 'Viewer'"),
                         {QLatin1String(form), QLatin1String(control), QString::number(value)}),
                     1);
        };
        rule("frmChildCarData", "btnWeb", 2);
        rule("frmActive", "btnAddWatch", 3);
        const auto dropRules = qScopeGuard([this] {
            m_harness->exec(QStringLiteral("delete from mossbridge.app_security where control "
                                           "in ('btnWeb', 'btnAddWatch')"));
            RegisterFormFactory(QStringLiteral("frmBuyerBook"),
                                [](QObject *) -> QObject * { return nullptr; });
        });
        loginAs(QStringLiteral("mosb_viewer"));
        ClientRun run(QString(), {});
        QPointer<TfrmActive> list;
        TLoginHandler::Outcome made = TLoginHandler::Outcome::None;
        // A form the login does not wait for, made as a list window of the main window.
        RegisterFormFactory(QStringLiteral("frmBuyerBook"), [&](QObject *) -> QObject * {
            made = run.loginHandler()->lastOutcome();
            list = new TfrmActive;
            run.mainWindow()->AddListWindow(list);
            return list.data();
        });
        run.createForms();
        QVERIFY(handled(run));
        QVERIFY(QTest::qWaitFor([&run] { return run.settled(); }, 30000));
        QVERIFY(list);
        QCOMPARE(made, TLoginHandler::Outcome::FirstLogin);
        auto *web = list->findChild<QWidget *>(QStringLiteral("btnWeb"));
        auto *watch = list->findChild<QWidget *>(QStringLiteral("btnAddWatch"));
        QVERIFY(web && watch);
        QVERIFY(web->isHidden());
        QVERIFY(watch->isHidden() && !watch->isEnabled());
    }

    void exitFromTheReconnectDialogEndsTheRun()
    {
        // Nothing listens on the port: a silent retry, then the reconnect dialog; its Exit
        // ends the program although the splash is still shown.
        loginAs(QStringLiteral("tarn_clerk"));
        connectionSettings().SetPort(1);
        connectionSettings().SetShowLogin(false);
        ClientRun run(QString(), {});
        QVERIFY(run.showSplashAndLogin());
        QVERIFY(run.splash()->isVisible());
        bool reconnectShown = false;
        QTimer exitClicker;
        exitClicker.setInterval(50);
        connect(&exitClicker, &QTimer::timeout, this, [&] {
            if (auto *d = qobject_cast<TfrmReconnect *>(QApplication::activeModalWidget())) {
                reconnectShown = true;
                d->btnExit->click();
            }
        });
        exitClicker.start();
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(30000);
        run.createForms();
        QCOMPARE(run.exec(), 0);
        QVERIFY(reconnectShown);
        QVERIFY(!run.mainWindow()->isVisible());
        connectionSettings().SetShowLogin(true);
    }

    void aRefusedLoginAsksAgainAndTheSecondTrySucceeds()
    {
        // The wrong password in the login dialog; the refusal shows on top of the splash,
        // then the login dialog asks again, keeping the domain and user name typed (nothing
        // is remembered yet) with an empty password that has the focus, and the right
        // password logs in.
        const QString key = QStringLiteral("tarn_clerk");
        loginAs(key);
        QFile::remove(ucl::WinIniFileName());
        auto type = [this, key](TfrmLoginBase *login, const QString &password) {
            login->cboDomain->setCurrentText(m_harness->domain(key));
            login->txtUser->setText(m_harness->user(key));
            login->txtPassword->setText(password);
            login->btnOk->click();
        };
        ClientRun run(QString(), {});
        whenShown<TfrmLoginBase>(
            [&](TfrmLoginBase *login) { type(login, QStringLiteral("not-the-password")); });
        QVERIFY(run.showSplashAndLogin());

        QString refusal;
        QWidget *refusalOwner = nullptr;
        bool mainShownBeforeLogin = true;
        bool reconnectAfterRefusal = true;
        QString captionBeforeLogin;
        QString againDomain, againUser, againFocusName;
        QString againPassword = QStringLiteral("not shown");
        whenShown<QMessageBox>([&](QMessageBox *box) {
            refusal = box->text();
            refusalOwner = box->parentWidget();
            mainShownBeforeLogin = run.mainWindow()->isVisible();
            captionBeforeLogin = run.mainWindow()->windowTitle();
            // The server answered: this is no lost connection.
            reconnectAfterRefusal =
                run.dataModule()->Reconnecting || run.dataModule()->tmrReconnect->isActive();
            whenShown<TfrmLoginBase>([&](TfrmLoginBase *login) {
                againDomain = login->cboDomain->currentText();
                againUser = login->txtUser->text();
                againPassword = login->txtPassword->text();
                const QWidget *focus = login->focusWidget();
                againFocusName = focus ? focus->objectName() : QString();
                type(login, m_harness->password(key));
            });
            box->button(QMessageBox::Ok)->click();
        });
        run.createForms();
        QVERIFY(QTest::qWaitFor(
            [&run] {
                return run.loginHandler()->lastOutcome() == TLoginHandler::Outcome::FirstLogin;
            },
            30000));
        QCOMPARE(againDomain, m_harness->domain(key));
        QCOMPARE(againUser, m_harness->user(key));
        QCOMPARE(againPassword, QString());
        QCOMPARE(againFocusName, QStringLiteral("txtPassword"));
        QCOMPARE(refusal, TLoginHandler::refusedText());
        QCOMPARE(refusalOwner, static_cast<QWidget *>(run.splash()));
        QVERIFY(!mainShownBeforeLogin);
        QVERIFY(!reconnectAfterRefusal);
        QCOMPARE(captionBeforeLogin, QStringLiteral("Fendrake"));
        // Logged in: the splash is gone, the main window shows who is logged in where.
        QVERIFY(run.mainWindow()->isVisible());
        QVERIFY(!run.splash()->isVisible());
        QVERIFY(run.mainWindow()->windowTitle().startsWith(QStringLiteral("Fendrake@TARN")));
        QCOMPARE(run.mainWindow()->GetActiveTabName(), QStringLiteral("New Assignments"));
        // Neither a silent retry nor the reconnect dialog ever ran.
        QCOMPARE(run.dataModule()->ReconnectTag, 0);
    }

    void aDomainIsRememberedOnlyAfterItsLoginSucceeds()
    {
        // The password typed by mistake into the domain box: the server refuses the login,
        // and nothing of it reaches the profile. The right login then remembers its domain
        // and user.
        const QString key = QStringLiteral("tarn_clerk");
        loginAs(key);
        const TLoginDefaults defaults = TLoginDefaults::current();
        QFile::remove(ucl::WinIniFileName());
        const QString secret = m_harness->password(key);
        auto type = [this, key](TfrmLoginBase *login, const QString &domain,
                                const QString &password) {
            login->cboDomain->setCurrentText(domain);
            login->txtUser->setText(m_harness->user(key));
            login->txtPassword->setText(password);
            login->btnOk->click();
        };
        ClientRun run(QString(), {});
        whenShown<TfrmLoginBase>([&](TfrmLoginBase *login) { type(login, secret, QString()); });
        QVERIFY(run.showSplashAndLogin());
        QString profileAtRefusal = QStringLiteral("not read");
        whenShown<QMessageBox>([&](QMessageBox *box) {
            QFile profile(ucl::WinIniFileName());
            profileAtRefusal = profile.open(QIODevice::ReadOnly)
                                   ? QString::fromUtf8(profile.readAll())
                                   : QString();
            whenShown<TfrmLoginBase>(
                [&](TfrmLoginBase *login) { type(login, m_harness->domain(key), secret); });
            box->button(QMessageBox::Ok)->click();
        });
        run.createForms();
        QVERIFY(QTest::qWaitFor(
            [&run] {
                return run.loginHandler()->lastOutcome() == TLoginHandler::Outcome::FirstLogin;
            },
            30000));
        QCOMPARE(profileAtRefusal, QString());
        const TLoginValues v = defaults.read();
        QCOMPARE(v.domains, QStringList{m_harness->domain(key)});
        QCOMPARE(v.domain, m_harness->domain(key));
        QCOMPARE(v.userName, m_harness->user(key));
        QFile profile(ucl::WinIniFileName());
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(profile.readAll()).contains(secret));
    }

    void cancellingTheSecondTryEndsTheRun()
    {
        loginAs(QStringLiteral("tarn_clerk"), QStringLiteral("not-the-password"));
        ClientRun run(QString(), {});
        whenShown<QMessageBox>([](QMessageBox *box) {
            whenShown<TfrmLoginBase>([](TfrmLoginBase *login) { login->btnCancel->click(); });
            box->button(QMessageBox::Ok)->click();
        });
        run.createForms();
        // The message loop ends by itself, as after Cancel in the first login dialog.
        QCOMPARE(run.exec(), 0);
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::Refused);
        QVERIFY(!run.mainWindow()->isVisible());
    }

    void aRefusalWithoutTheLoginDialogEndsTheRun()
    {
        // Logins made without the dialog cannot be typed again.
        loginAs(QStringLiteral("tarn_clerk"), QStringLiteral("not-the-password"));
        connectionSettings().SetShowLogin(false);
        ClientRun run(QString(), {});
        QString boxText;
        answerMessageBox(&boxText);
        run.createForms();
        QCOMPARE(run.exec(), 1);
        connectionSettings().SetShowLogin(true);
        QCOMPARE(boxText, QStringLiteral("ERROR: Login Failed!!!"));
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::Refused);
    }
};

QTEST_MAIN(TestClientLogin)
#include "test_client_login.moc"
