// The connection dialogs and the change-password dialog against the real application
// server: reconnecting to an alternative server, the maintenance dialog's retry until the
// login, and changing the password from the main menu.

#include "frame/connectiondialogs.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmchangepassword.h"
#include "frame/frmmain.h"
#include "frame/ucl/unit.h"
#include "harness/harness.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/inifile.h"
#include "test_periph_modal.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs against a harness server and a user created once in initTestCase. The change-password rows
// alter that user's password, so later checks rely on each row leaving a known password behind.
class TestPeriphServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> h;
    QTemporaryDir iniDir;
    // Set in initTestCase from the current time in milliseconds, so each run gets a user of its
    // own.
    QString userName;
    // The password every test logs in with; the "changed back" row restores it after the "changed"
    // row.
    const QString userPassword = QStringLiteral("Periph-Pw-7");

    QString iniName() const { return iniDir.filePath(QStringLiteral("FENDRAKE.INI")); }

    // Writes into the shared connectionSettings(), so every test sets host, port and password
    // again before logging in.
    void configure(const QString &host, int port, const QString &password)
    {
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(host);
        cs.SetPort(port);
        cs.SetShowLogin(true);
        // NWST is the login domain the inserted user carries.
        cs.SetUserDomain(QStringLiteral("NWST"), userName);
        cs.SetUserCode(password);
    }

    std::unique_ptr<TdmMain> makeDm()
    {
        // The data module reads iniName(), where writeAlternatives stores the alternative servers.
        auto dm = std::make_unique<TdmMain>(nullptr, iniName());
        dm->ProgramFile = QStringLiteral("fendrake");
        return dm;
    }

    // A data module logged in with the password; nullptr when refused.
    std::unique_ptr<TdmMain> loggedIn(const QString &password)
    {
        // Waits up to 15 seconds for the first loginAttempt. Its first argument is the verdict,
        // and a timeout or false gives nullptr.
        configure(h->host(), int(h->port()), password);
        auto dm = makeDm();
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        if (!verdict.wait(15000) || !verdict.at(0).at(0).toBool())
            return nullptr;
        return dm;
    }

    void writeAlternatives(const QList<QPair<QString, int>> &servers)
    {
        settings::IniFile ini(iniName());
        // Erases the whole section first, so fewer servers leave no stale HostN or PortN entries.
        // An empty list writes Count=0.
        ini.EraseSection(QStringLiteral("AlternateConnections"));
        ini.WriteInteger(QStringLiteral("AlternateConnections"), QStringLiteral("Count"),
                         int(servers.size()));
        for (int i = 0; i < servers.size(); ++i) {
            // Entries are numbered from 1: Host1/Port1, Host2/Port2 and so on.
            ini.WriteString(QStringLiteral("AlternateConnections"),
                            QStringLiteral("Host%1").arg(i + 1), servers[i].first);
            ini.WriteInteger(QStringLiteral("AlternateConnections"),
                             QStringLiteral("Port%1").arg(i + 1), servers[i].second);
        }
        // Writes to disk, so a data module opened on the same file sees the list.
        ini.UpdateFile();
    }

private slots:
    void initTestCase()
    {
        h = std::make_unique<fk::test::Harness>();
        QVERIFY(iniDir.isValid());
        // Set before any connection, so the client can verify the harness server's certificate
        // chain.
        qputenv("FK_CA_FILE", h->caFile().toLocal8Bit());
        // Paired with UnitShutdown in cleanupTestCase.
        ucl::UnitStartup(QStringLiteral("test_periph_server"));
        // A user of this test's own: its password changes here.
        userName = QStringLiteral("periph%1").arg(QDateTime::currentMSecsSinceEpoch());
        // Returns the new user's id in the first column of the first row; both later statements
        // use it.
        const auto id = h->query(
            QStringLiteral(
                "insert into mossbridge.app_users (username, logindomain, fullname, enabled, "
                "email) "
                "values ($1, 'NWST', 'Peripheral Test', 1, 'periph@example.org') returning id"),
            {userName});
        h->query(QStringLiteral("select mossbridge.set_password($1, $2)"),
                 {id.first().first(), userPassword});
        // Grants the Clerk role of the Fendrake application, so the login is allowed.
        h->exec(
            QStringLiteral(
                "insert into mossbridge.app_access (appid, userid, roleid) select a.id, $1, r.id "
                "from mossbridge.apps a join mossbridge.app_roles r on r.appid = a.id "
                "where a.appname = 'Fendrake' and r.role = 'Clerk'"),
            {id.first().first()});
    }

    void cleanupTestCase() { ucl::UnitShutdown(); }

    // The server cannot be reached; the reconnect dialog offers the alternatives of the INI
    // file, preselects the current one, and Reconnect with another logs in there.
    void reconnectToAlternativeServer()
    {
        // Port 1 on the loopback address is used as a server that cannot be reached.
        const QString dead = QStringLiteral("127.0.0.1");
        // The unreachable server comes first, so the current server matches alternative index 0.
        writeAlternatives({{dead, 1}, {h->host(), int(h->port())}});
        configure(dead, 1, userPassword);
        auto dm = makeDm();
        TdmMainWidgetUi ui(dm.get());
        dm->setUi(&ui);
        int captions = 0;
        // Counts caption refreshes; exactly one is expected after the successful reconnect.
        ui.setRefreshCaption([&captions] { ++captions; });
        dm->ReconnectTag = 1; // the next loss shows the dialog at once

        QStringList items;
        int preselected = -1;
        // The radio buttons are named rbAltServer1..N from 1, while SelectedAltServer counts from
        // 0. Choosing rbAltServer2 picks the harness server.
        whenShown<TfrmReconnect>([&](TfrmReconnect *d) {
            for (int i = 1; i <= d->AltServerCount(); ++i)
                items
                    << d->findChild<QRadioButton *>(QStringLiteral("rbAltServer%1").arg(i))->text();
            preselected = d->SelectedAltServer();
            d->findChild<QRadioButton *>(QStringLiteral("rbAltServer2"))->setChecked(true);
            d->btnReconnect->click();
        });
        // Created before Activate, so no verdict can be missed.
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        QVERIFY(verdict.wait(20000));
        // The last verdict counts; earlier failed attempts against the unreachable server may
        // precede it.
        QVERIFY(verdict.last().at(0).toBool());
        QCOMPARE(items, (QStringList{dead + QStringLiteral(":1"),
                                     h->host() + u':' + QString::number(h->port())}));
        QCOMPARE(preselected, 0);
        // Reconnecting stores the chosen server in the shared connection settings.
        QCOMPARE(connectionSettings().GetHost(), h->host());
        QCOMPARE(connectionSettings().GetPort(), int(h->port()));
        QCOMPARE(captions, 1);
        QVERIFY(!dm->Reconnecting);
        QVERIFY(dm->AstaClient->isLoggedIn());
        // The login freed the dialog.
        QTRY_VERIFY(!ui.reconnectDialog());
        // Detaches the UI, disconnects and empties the alternatives, so later tests start without
        // them.
        dm->setUi(nullptr);
        dm->Disconnect();
        writeAlternatives({});
    }

    // The maintenance dialog cuts the connection, retries on its count-down and closes with
    // OK once the login is back.
    void maintenanceRetriesUntilLoggedIn()
    {
        auto dm = loggedIn(userPassword);
        QVERIFY(dm);
        TdmMainWidgetUi ui(dm.get());
        dm->setUi(&ui);
        bool cut = false;
        QString firstLine;
        // The action only records; the dialog closes by itself once the login is back.
        whenShown<TfrmServerMaintenance>([&](TfrmServerMaintenance *d) {
            cut = !dm->AstaClient->isConnected() && dm->Reconnecting;
            firstLine = d->lblTimer->text();
        });
        QSignalSpy verdict(dm.get(), &TdmMain::loginAttempt);
        // false: the dialog closed with OK, the program goes on.
        QVERIFY(!ui.serverMaintenance(QStringLiteral("Server maintenance"), 1));
        // The connection must already be cut, with Reconnecting set, when the dialog appears.
        QVERIFY(cut);
        QCOMPARE(firstLine, QStringLiteral("Will retry in 1 seconds"));
        QVERIFY(!verdict.isEmpty());
        QVERIFY(verdict.last().at(0).toBool());
        QVERIFY(dm->AstaClient->isLoggedIn());
        QVERIFY(!dm->Reconnecting);
        dm->setUi(nullptr);
        dm->Disconnect();
    }

    // From the main menu through the dialog to the server and its verdict.
    void changePasswordFromTheMenu_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("passwordAfter");
        // Rows run in order and share the user: "changed" sets Changed-Pw-9 and "changed back"
        // restores Periph-Pw-7 for later rows.
        QTest::newRow("wrong current") << "not-the-password"
                                       << "Whatever-9" << true << "Invalid password"
                                       << "Periph-Pw-7";
        QTest::newRow("changed") << "Periph-Pw-7"
                                 << "Changed-Pw-9" << true << "Password changed"
                                 << "Changed-Pw-9";
        QTest::newRow("changed back") << "Changed-Pw-9"
                                      << "Periph-Pw-7" << true << "Password changed"
                                      << "Periph-Pw-7";
        QTest::newRow("connection down") << "Periph-Pw-7"
                                         << "Other-Pw-3" << false << "Cannot change password"
                                         << "Periph-Pw-7";
    }
    void changePasswordFromTheMenu()
    {
        QFETCH(QString, current);
        QFETCH(QString, newPassword);
        QFETCH(bool, connected);
        QFETCH(QString, message);
        QFETCH(QString, passwordAfter);

        // A wrong current password can only be typed into the dialog; the login itself needs the
        // real one.
        auto dm = loggedIn(current == QLatin1String("not-the-password") ? userPassword : current);
        QVERIFY(dm);
        if (!connected) {
            // Down for good: no reconnect behind the request's back.
            dm->Reconnecting = true;
            dm->Disconnect();
            // The disconnect completes asynchronously, so the check retries until it is seen.
            QTRY_VERIFY(!dm->AstaClient->isConnected());
        }
        std::unique_ptr<TfrmMain> main{CreateFrmMain()};
        TfrmMainHooks hooks;
        // The dialog gets the login user from the connection settings and the main form as parent.
        hooks.RunChangePasswordDialog = [&main](QString &oldPassword, QString &typed) {
            return TfrmChangePassword::Execute(connectionSettings().GetLoginUser(), oldPassword,
                                               typed, main.get());
        };
        hooks.ChangePassword = [&dm](const QString &oldPassword, const QString &typed) {
            return dm->ChangePassword(oldPassword, typed);
        };
        main->setHooks(hooks);
        main->show();

        QString shown;
        // Registered before the menu trigger, whose modal dialog blocks until this action closes
        // it with Ok.
        whenShown<TfrmChangePassword>([&](TfrmChangePassword *d) {
            d->txtPassword0->setText(current);
            d->txtPassword1->setText(newPassword);
            d->txtPassword2->setText(newPassword);
            answerMessageBox(&shown);
            d->btnOk->click();
        });
        main->findChild<QAction *>(QStringLiteral("mniChangePassword"))->trigger();
        QCOMPARE(shown, message);
        // Disconnects and destroys the module before fresh logins test which password the server
        // now takes.
        dm->Disconnect();
        dm.reset();
        // The server now takes exactly the password it should.
        QVERIFY(loggedIn(passwordAfter));
        // When the password was not changed, the rejected new one must also fail to log in.
        if (passwordAfter != newPassword)
            QVERIFY(!loggedIn(newPassword));
    }

    // A new password equal to the login name never reaches the server.
    void localCheckSendsNothing()
    {
        auto dm = loggedIn(userPassword);
        QVERIFY(dm);
        std::unique_ptr<TfrmMain> main{CreateFrmMain()};
        int sent = 0;
        TfrmMainHooks hooks;
        hooks.RunChangePasswordDialog = [&main](QString &oldPassword, QString &typed) {
            return TfrmChangePassword::Execute(connectionSettings().GetLoginUser(), oldPassword,
                                               typed, main.get());
        };
        hooks.ChangePassword = [&dm, &sent](const QString &oldPassword, const QString &typed) {
            ++sent;
            return dm->ChangePassword(oldPassword, typed);
        };
        main->setHooks(hooks);
        main->show();
        QString shown;
        whenShown<TfrmChangePassword>([&](TfrmChangePassword *d) {
            d->txtPassword0->setText(userPassword);
            // Upper case, so this also relies on the name check ignoring case.
            d->txtPassword1->setText(userName.toUpper());
            d->txtPassword2->setText(userName.toUpper());
            answerMessageBox(&shown);
            d->btnOk->click();
            // Cancel is needed because a refusal leaves the dialog open.
            d->btnCancel->click();
        });
        main->findChild<QAction *>(QStringLiteral("mniChangePassword"))->trigger();
        QCOMPARE(shown, QStringLiteral("Password cannot be the same as your Username"));
        // The refusal happens before the ChangePassword hook, so nothing reaches the server.
        QCOMPARE(sent, 0);
        dm->Disconnect();
        dm.reset();
        // The password must still be the original one.
        QVERIFY(loggedIn(userPassword));
    }
};

QTEST_MAIN(TestPeriphServer)
#include "test_periph_server.moc"
