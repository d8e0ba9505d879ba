// The rights of roles, sub-roles and users as the server stores them, loaded by the main
// window and applied to its list windows.

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/security.h"
#include "frame/ucl/unit.h"
#include "harness/harness.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// A car list window as the rules see it: a class of that name with the buttons the seeded
// rules name.
class TfrmChildCarData : public QWidget
{
    Q_OBJECT
public:
    TfrmChildCarData(const QString &name, const QString &caption)
    {
        setObjectName(name);
        setWindowTitle(caption);
        auto *panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlTopInside"));
        btnEdit = new QPushButton(QStringLiteral("Edit"), panel);
        btnEdit->setObjectName(QStringLiteral("btnEdit"));
        btnEdit->setGeometry(4, 2, 40, 20);
        btnDelete = new QPushButton(QStringLiteral("Delete"), panel);
        btnDelete->setObjectName(QStringLiteral("btnDelete"));
        btnDelete->setGeometry(50, 2, 40, 20);
        btnFlag = new QPushButton(QStringLiteral("Flag"), panel);
        btnFlag->setObjectName(QStringLiteral("btnFlag"));
        btnFlag->setGeometry(96, 2, 40, 20);
    }
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnFlag;
};

class TestSecurityServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> h;
    QTemporaryDir home;
    qint64 appId = 0;
    QStringList createdUsers;
    QString viewerFlagRule;

    // A TARN user of this test's own with the given role (and sub-role); returns its id.
    QString makeUser(const QString &role, const QString &subRole = QString())
    {
        const QString name = QStringLiteral("sec%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(createdUsers.size());
        const QString id = h->query(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname, enabled, email) "
            "values ($1, 'TARN', 'Security Test', 1, 'sec@example.org') returning id"),
            {name}).first().first();
        h->exec(QStringLiteral("insert into mossbridge.app_access (appid, userid, roleid) "
                               "select $1, $2, r.id from mossbridge.app_roles r where r.appid = $1 and r.role = $3"),
                {QString::number(appId), id, role});
        if (!subRole.isEmpty())
            h->exec(QStringLiteral("insert into mossbridge.app_access (appid, userid, roleid) "
                                   "select $1, $2, s.id from mossbridge.app_subroles s where s.role = $3"),
                    {QString::number(appId), id, subRole});
        createdUsers << id;
        return id;
    }

    QString roleId(const QString &role) const
    {
        return h->query(QStringLiteral("select id from mossbridge.app_roles where appid = $1 and role = $2"),
                        {QString::number(appId), role}).first().first();
    }

private slots:
    void initTestCase()
    {
        h = std::make_unique<fk::test::Harness>();
        QVERIFY(home.isValid());
        qputenv("FK_CA_FILE", h->caFile().toLocal8Bit());
        ucl::UnitStartup(QStringLiteral("test_security_server"));
        appId = h->query(QStringLiteral("select id from mossbridge.apps where appname = 'Fendrake'"))
                    .first().first().toLongLong();
        // A Disabled rule of the Viewer role on a button the program hides.
        viewerFlagRule = h->query(QStringLiteral(
            "insert into mossbridge.app_security (appid, userid, form, control, value, formmode) "
            "select $1, r.id, 'frmChildCarData', 'btnFlag', 1, 0 from mossbridge.app_roles r "
            "where r.appid = $1 and r.role = 'Viewer' returning rule_no"),
            {QString::number(appId)}).first().first();
    }

    void cleanupTestCase()
    {
        h->exec(QStringLiteral("delete from mossbridge.app_security where rule_no = $1"), {viewerFlagRule});
        for (const QString &id : std::as_const(createdUsers)) {
            h->exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"), {id});
            h->exec(QStringLiteral("delete from mossbridge.app_users where id = $1"), {id});
        }
        ucl::UnitShutdown();
    }

    // A refused security call is shown by the main window, not only logged: applying rules
    // before a user's rules are loaded, and configuration mode while they are.
    void refusalsAreShown()
    {
        std::unique_ptr<TfrmMain> main(CreateFrmMain());
        QStringList shown;
        main->onSecurityError = [&shown](const QString &text) { shown << text; };
        QWidget form;
        form.setObjectName(QStringLiteral("frmSomething"));
        QVERIFY(!main->Security->ApplySecurity(&form, 0));
        main->Security->LoadUserSecurity({}, QStringLiteral("5"), QStringLiteral("1"));
        QVERIFY(!main->Security->SetConfigurationMode(true));
        QCOMPARE(shown, (QStringList{TSecurity::applyRefusedText(), TSecurity::configRefusedText()}));
    }

    void rulesReachEveryCarList_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("subRole");
        QTest::addColumn<int>("userException"); // -1: none
        QTest::addColumn<bool>("deleteShown");
        QTest::addColumn<bool>("deleteEnabled");
        QTest::addColumn<bool>("editEnabled");

        // The Clerk role disables and hides Delete in every car list.
        QTest::newRow("role rule") << "Clerk" << "" << -1 << false << false << true;
        // The Clerk Titles sub-role's own exception gives Delete back to its users.
        QTest::newRow("sub-role merges") << "Clerk" << "Clerk Titles" << -1 << true << true << true;
        // A user's exception lifts exactly what it names: "Enabled" and "Visible" ...
        QTest::newRow("user exception") << "Clerk" << "" << 3 << true << true << true;
        // ... "Visible" alone shows the button, still disabled ...
        QTest::newRow("user exception: visible") << "Clerk" << "" << 2 << true << false << true;
        // ... and a stored 0 lifts nothing.
        QTest::newRow("user exception: none") << "Clerk" << "" << 0 << false << false << true;
        // The Viewer role disables Edit, and Flag, which the program hid: Flag stays hidden.
        QTest::newRow("disabled rule") << "Viewer" << "" << -1 << true << true << false;
    }

    void rulesReachEveryCarList()
    {
        QFETCH(QString, role);
        QFETCH(QString, subRole);
        QFETCH(int, userException);
        QFETCH(bool, deleteShown);
        QFETCH(bool, deleteEnabled);
        QFETCH(bool, editEnabled);

        const QString userId = makeUser(role, subRole);
        if (userException >= 0)
            h->exec(QStringLiteral("insert into mossbridge.app_security (appid, userid, form, control, value, formmode) "
                                   "values ($1, $2, 'frmChildCarData', 'btnDelete', $3, 0)"),
                    {QString::number(appId), userId, QString::number(userException)});

        // The rules are read over a logged-in connection of a seeded user.
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetHost(h->host());
        cs.SetPort(int(h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(h->domain(QStringLiteral("tarn_admin")), h->user(QStringLiteral("tarn_admin")));
        cs.SetUserCode(h->password(QStringLiteral("tarn_admin")));
        TdmMain dm(nullptr, home.filePath(QStringLiteral("FENDRAKE.INI")));
        dm.ProgramFile = QStringLiteral("fendrake");
        QSignalSpy verdict(&dm, &TdmMain::loginAttempt);
        dm.Activate();
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.first().first().toBool());
        qvApplication().ID = qint32(appId);

        std::unique_ptr<TfrmMain> main(CreateFrmMain());
        QList<TfrmChildCarData *> lists;
        for (const auto &[name, caption] : {std::pair{QStringLiteral("frmActive"), QStringLiteral("Active")},
                                            std::pair{QStringLiteral("frmTitles"), QStringLiteral("Titles")}}) {
            auto *w = new TfrmChildCarData(name, caption);
            w->btnFlag->hide(); // hidden on purpose by the program
            main->AddListWindow(w);
            lists << w;
        }
        QStringList errors;
        main->onSecurityError = [&errors](const QString &text) { errors << text; };
        main->ApplyUserSecurity(userId, roleId(role));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

        for (TfrmChildCarData *w : std::as_const(lists)) {
            QCOMPARE(!w->btnDelete->isHidden(), deleteShown);
            QCOMPARE(w->btnDelete->isEnabled(), deleteEnabled);
            QVERIFY(w->btnFlag->isHidden()); // no rule ever shows what the program hid
            if (role == QLatin1String("Viewer"))
                QVERIFY(!w->btnFlag->isEnabled());
            QCOMPARE(w->btnEdit->isEnabled(), editEnabled);
            QVERIFY(!w->btnEdit->isHidden());
        }
        main.reset();
        dm.Disconnect();
    }
};

QTEST_MAIN(TestSecurityServer)
#include "test_security_server.moc"
