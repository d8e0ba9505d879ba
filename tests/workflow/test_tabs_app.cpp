// The program's run with the status tabs in the form order, against the real application
// server: after the login the role's first tab shows its list of cars, and selecting another
// tab brings up that tab's list.

#include "harness/harness.h"

#include "app/clientrun.h"
#include "app/formorder.h"
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/loginhandler.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmcartabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {
// Login name and password of the user that initTestCase creates; cleanupTestCase finds that user
// again by this name in the NWST domain.
const QString kUser = QStringLiteral("tabsapp");
const QString kPassword = QStringLiteral("Status-Tabs-App-7");
}  // namespace

// Every row the test needs is inserted in initTestCase, and cleanupTestCase deletes those rows.
// The single test slot then runs the client's own start-up and login against the harness server.
class TestTabsApp : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // The XDG variables are pointed into this temporary directory, so settings, data and cache
    // files written during the run land there and are removed with it.
    QTemporaryDir m_home;
    // The ids of the inserted network lookup, car, check and role. They stay 0 until initTestCase
    // sets them, and cleanupTestCase uses m_role to find the security and role rows.
    qint64 m_net = 0;
    qint64 m_car = 0;
    qint64 m_check = 0;
    qint64 m_role = 0;

    // Returns the first column of the first result row as an integer. Callers compare the result
    // with 0 to catch a lookup or insert that returned nothing.
    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The variables are set before the Harness and UnitStartup are created, so anything they
        // read or write under these paths starts out in the empty temporary directory.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            // Owner-only access (0700). Qt expects XDG_RUNTIME_DIR to have exactly these
            // permissions and warns otherwise.
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        m_h = std::make_unique<fk::test::Harness>();
        // The CA file comes from the harness, so this variable can only be set after the harness
        // exists.
        qputenv("FK_CA_FILE", QFile::encodeName(m_h->caFile()));
        ucl::UnitStartup(QStringLiteral("fendrake"));
        connectionSettings().SetAppName(QStringLiteral("Fendrake"));
        connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));

        // A user of its own in NWST with a role of its own (the Admin role's tabs, every car
        // tab) that hides the Active list's sub-filter button, and a car of its own.
        m_net = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        QVERIFY(m_net > 0);
        const qint64 user = scalar(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname) values ($1, 'NWST', "
            "'Status Tabs App Test') returning id"), {kUser});
        QVERIFY(user > 0);
        m_h->query(QStringLiteral("select mossbridge.set_password($1, $2)"), {QString::number(user), kPassword});
        // The new role copies the Admin role's tabs. It gets every car tab but has no security
        // rows, so the one row added below is the only control it hides.
        m_role = scalar(QStringLiteral(
            "insert into mossbridge.app_roles (appid, role, tabs) select appid, 'TabsAppRole', tabs "
            "from mossbridge.app_roles r join mossbridge.apps a on a.id = r.appid "
            "where a.appname = 'Fendrake' and r.role = 'Admin' returning id"));
        QVERIFY(m_role > 0);
        m_h->exec(QStringLiteral("insert into mossbridge.app_access (appid, userid, roleid) "
                                 "select appid, $1, id from mossbridge.app_roles where id = $2"),
                  {QString::number(user), QString::number(m_role)});
        // The role's id goes into the userid column. This is the row that the Active-tab check at
        // the end expects to keep btnSubFilter hidden, and cleanup deletes it by the same id.
        m_h->exec(QStringLiteral("insert into mossbridge.app_security (appid, userid, form, control, value, formmode) "
                                 "select appid, id, 'frmActive', 'btnSubFilter', 2, 0 from mossbridge.app_roles "
                                 "where id = $1"),
                  {QString::number(m_role)});
        // network_id and origin_network_id both hold m_net and action_pending is 1, so the car
        // falls under the Security filter that the New Assignments list is checked for.
        m_car = scalar(QStringLiteral(
            "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, make, "
            "model, year, action_pending) values ($1, $1, 0, 'TABSAPP-1', 'MAZDA', 'MX-5', 2018, 1) returning id"),
            {QString::number(m_net)});
        // The check belongs to m_car, so the Checks list row found by CHECK_ID carries this car in
        // its ID field.
        m_check = scalar(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, date_time, amount, "
                                        "incoming, check_type) values ($1, 'TA1', current_date, 10, 1, 1) "
                                        "returning id"),
                         {QString::number(m_car)});
    }

    // The rows are deleted in this order: the test's cars, then access, then the user, then
    // security, then the role.
    void cleanupTestCase()
    {
        ucl::UnitShutdown();
        // m_h is null when initTestCase failed before creating the harness, and then there is
        // nothing to delete.
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'TABSAPP-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.app_access where userid in (select id from "
                                     "mossbridge.app_users where username = $1 and logindomain = 'NWST')"),
                      {kUser});
            m_h->exec(QStringLiteral("delete from mossbridge.app_users where username = $1 and logindomain = 'NWST'"),
                      {kUser});
            m_h->exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"), {QString::number(m_role)});
            m_h->exec(QStringLiteral("delete from mossbridge.app_roles where id = $1"), {QString::number(m_role)});
        }
    }

    void afterTheLoginTheFirstTabListsItsCars()
    {
        // Resets the global application and user state, so the login starts from nothing left over
        // by an earlier run in the same process.
        qvApplication() = TqvApplication();
        qvApplication().AppName = QStringLiteral("Fendrake");
        qvUser().clear();
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(QStringLiteral("NWST"), kUser);
        cs.SetUserCode(kPassword);

        ClientRun run(QString(), {});
        // The car tab factories must be registered before createForms, otherwise the main window
        // is built without the car list windows.
        RegisterCarTabs(RegisterFormFactory, [&run]() -> TfrmMainBase * { return run.mainWindow(); });
        run.createForms();
        OpenSelectedTabAfterLogin(run.loginHandler(), run.mainWindow());
        // The login runs asynchronously, and loginHandler may still be null at first. The wait
        // ends once the outcome is no longer None, or after 30 s.
        QVERIFY(QTest::qWaitFor(
            [&run] {
                return run.loginHandler() &&
                       run.loginHandler()->lastOutcome() != TLoginHandler::Outcome::None;
            },
            30000));
        // The user was created just now, so its first login is the expected outcome.
        QCOMPARE(run.loginHandler()->lastOutcome(), TLoginHandler::Outcome::FirstLogin);
        TfrmMain *main = run.mainWindow();
        QCOMPARE(main->GetActiveTabName(), QStringLiteral("New Assignments"));

        // Every tab of the form order is a list window of the main window.
        for (const TCarTabFactory &f : CarTabFactories())
            QVERIFY2(main->findChild<TfrmChildCarData *>(QLatin1String(f.instanceName)), f.instanceName);

        auto *tab = main->findChild<TfrmNewAssignment *>(QStringLiteral("frmNewAssignment"));
        QVERIFY(tab);
        // The list reads its rows in the background, so its dataset becomes active some time after
        // the login.
        QVERIFY(QTest::qWaitFor([tab] { return tab->adsMaster->isActive(); }, 30000));
        QCOMPARE(main->mdiArea->activeSubWindow()->widget(), static_cast<QWidget *>(tab));
        QVERIFY(tab->isVisible());
        // The filter is built from the user's network. With m_net = 12 it reads "(network_id = 12
        // or origin_network_id = 12)".
        QCOMPARE(tab->adsMaster->macro(u"Security"),
                 QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(m_net));
        QVERIFY(tab->adsMaster->locate(QStringLiteral("ID"), m_car));
        // The grid must show every dataset row, and that row count must equal the view's count
        // under the same condition.
        QCOMPARE(tab->gridMain->model()->rowCount(), tab->adsMaster->recordCount());
        QCOMPARE(qint64(tab->adsMaster->recordCount()),
                 scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_new_assignment "
                                       "where network_id = $1 or origin_network_id = $1"),
                        {QString::number(m_net)}));

        // Another tab comes up with its own list.
        main->SelectTab(QStringLiteral("checks"));
        auto *checks = main->findChild<TfrmChecks *>(QStringLiteral("frmChecks"));
        QVERIFY(checks);
        QVERIFY(QTest::qWaitFor([checks] { return checks->adsMaster->isActive(); }, 30000));
        QCOMPARE(main->mdiArea->activeSubWindow()->widget(), static_cast<QWidget *>(checks));
        QCOMPARE(main->GetActiveTabName(), QStringLiteral("Checks"));
        // After locating the check by CHECK_ID, the current record's ID field is the car the check
        // was inserted for.
        QVERIFY(checks->adsMaster->locate(QStringLiteral("CHECK_ID"), m_check));
        QCOMPARE(checks->adsMaster->fieldByName(u"ID").asInteger(), m_car);

        // The role hides the Active list's sub-filter button: it stays hidden after the
        // list's first open, and the button row is packed from 1 with gaps of 5 (Titles
        // keeps all its buttons, packed the same way).
        for (const QString &caption : {QStringLiteral("Active"), QStringLiteral("Titles")}) {
            main->SelectTab(caption);
            auto *list = qobject_cast<TfrmChildCarData *>(main->mdiArea->activeSubWindow()->widget());
            QVERIFY(list);
            QVERIFY(QTest::qWaitFor([list] { return list->adsMaster->isActive(); }, 30000));
            // Gives queued layout work a moment, so that button positions are read after the first
            // open has settled.
            QTest::qWait(50);
            const bool hidden = caption == u"Active";
            QCOMPARE(list->btnSubFilter->isHidden(), hidden);
            QList<QWidget *> row;
            for (QWidget *w : {static_cast<QWidget *>(list->btnSubFilter),
                               static_cast<QWidget *>(list->btnFilter),
                               static_cast<QWidget *>(list->lblFilter)})
                if (!w->isHidden())
                    row << w;
            // The visible buttons are packed from x = 1. Each next one starts 1 + 5 pixels after
            // the previous one's right edge. A button at 1 that is 75 wide has right() 75, so the
            // next one sits at x 81.
            QCOMPARE(row.first()->x(), 1);
            for (int i = 1; i < row.size(); ++i)
                QCOMPARE(row[i]->x(), row[i - 1]->geometry().right() + 1 + 5);
        }
    }
};

// Creates the QApplication and runs the private slots in declaration order, with the init and
// cleanup slots around the test slot.
QTEST_MAIN(TestTabsApp)
#include "test_tabs_app.moc"
