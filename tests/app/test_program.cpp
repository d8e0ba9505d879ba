// The whole program logged in against the real application server, driven as a user drives
// it: the active list's "&Action" menu in the menu bar, rights on menus and their items, the
// car editor from the car lists, the Tools menu's windows and a locate file's hand-over.

#include "harness/programsession.h"

#include "app/program.h"
#include "frame/controls/tabset.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/shell/handover.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmeditcar.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

class TestProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    qint64 m_network = 0;
    qint64 m_car = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // The names of the bar's shown menus, left to right.
    static QStringList barMenus(TfrmMain *main)
    {
        QStringList names;
        for (QAction *a : main->menuBar()->actions()) {
            if (a->isVisible())
                names << a->objectName();
        }
        return names;
    }

    // A car of the test's network waiting in New Assignments, valid for the car editor's OK.
    qint64 insertCar(const QString &claim)
    {
        const auto pair = m_h->query(
            QStringLiteral("select r.child_orgbox_id::text, r.parent_orgbox_id::text from "
                           "mossbridge.nw_orgbox_relationship r join mossbridge.nw_orgbox c on "
                           "c.id = r.child_orgbox_id where c.type = 3 and c.network_id = $1 "
                           "order by r.child_orgbox_id limit 1"),
            {QString::number(m_network)});
        return value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                    "network_id, ctrl_num, claim_num, make, model, year, "
                                    "action_pending, adjuster_id, filing_id, disposition_id) "
                                    "values ($1, $1, 0, $2, 'MAZDA', 'MX-5', 2018, 1, $3, $4, 1) "
                                    "returning id"),
                     {QString::number(m_network), claim, pair.value(0).value(0),
                      pair.value(0).value(1)})
            .toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("program"),
                                            QStringLiteral("Whole-Program-7"));
        QVERIFY(m_user.id > 0);
        m_network = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                        .toLongLong();
        m_car = insertCar(QStringLiteral("PROGRAM-1"));
        QVERIFY(m_car > 0);
    }

    void cleanupTestCase()
    {
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'PROGRAM-%'"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    // The list in front lends the bar its "&Action" menu between File and the main window's
    // own menus; another tab brings its own.
    void actionMenuFollowsTheActiveTab()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMain *main = s.main();
        QCOMPARE(barMenus(main), (QStringList{"File1", "MainMenu1", "itmAdmin", "itmTools", "Help1"}));

        auto *newAssignments = qobject_cast<TfrmNewAssignment *>(s.activeList());
        QVERIFY(newAssignments);
        QCOMPARE(s.barMenu(QStringLiteral("MainMenu1")), newAssignments->MainMenu1->menuAction());
        QVERIFY(s.menuItem(QStringLiteral("actAssignToPool")));
        QVERIFY(s.menuItem(QStringLiteral("itmAddFor")));

        TfrmMDIChildData *pickup = s.selectTab(QStringLiteral("Needs Pickup"));
        QVERIFY(pickup);
        QCOMPARE(s.barMenu(QStringLiteral("MainMenu1")), pickup->MainMenu1->menuAction());
        QVERIFY(s.menuItem(QStringLiteral("actMarkAsPickedUp")));
        QVERIFY(!s.menuItem(QStringLiteral("actAssignToPool")));
        QCOMPARE(barMenus(main), (QStringList{"File1", "MainMenu1", "itmAdmin", "itmTools", "Help1"}));

        // The menu's items are the list's own actions: the menu runs what F5 runs.
        QSignalSpy refreshed(pickup->actRefreshData, &QAction::triggered);
        QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
        QCOMPARE(refreshed.count(), 1);
    }

    // Rules of the user's role reach the main window's menus, the items in them and the menus
    // a list lends to the bar, and stay in force after the login showed the Admin menu and
    // after tab switches.
    void rulesReachMenusAndTheirItems()
    {
        const qint64 role = ProgramSession::CreateRole(*m_h, QStringLiteral("admin"));
        QVERIFY(role > 0);
        const TestUser ruled = ProgramSession::CreateUser(
            *m_h, QStringLiteral("TARN"), QStringLiteral("programruled"), QStringLiteral("Ruled-User-3"),
            QStringLiteral("admin"));
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"), QStringLiteral("itmAdmin"), 2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"), QStringLiteral("Pools1"), 2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"), QStringLiteral("itmAddressBook"), 1);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmNewAssignment"), QStringLiteral("itmAddFor"), 2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmChildCarData"), QStringLiteral("MainMenu1"), 1);

        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(ruled));
            TfrmMain *main = s.main();
            QVERIFY(!main->itmAdmin->menuAction()->isVisible());
            QVERIFY(!main->Pools1->isVisible());
            QVERIFY(main->itmAddressBook->isVisible());
            QVERIFY(!main->itmAddressBook->isEnabled());
            QVERIFY(!s.trigger(QStringLiteral("itmAddressBook")));
            QVERIFY(main->itmBuyers->isVisible() && main->itmBuyers->isEnabled());
            QVERIFY(!s.menuItem(QStringLiteral("itmAddFor"))->isVisible());
            QVERIFY(!s.barMenu(QStringLiteral("MainMenu1"))->isEnabled());

            QVERIFY(s.selectTab(QStringLiteral("Active")));
            QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
            QVERIFY(!main->itmAdmin->menuAction()->isVisible());
            QCOMPARE(barMenus(main), (QStringList{"File1", "MainMenu1", "itmTools", "Help1"}));
            QVERIFY(!s.barMenu(QStringLiteral("MainMenu1"))->isEnabled());
        }
        ProgramSession::DropUser(*m_h, ruled);
        ProgramSession::DropRole(*m_h, role);
    }

    // Every way of opening a car from a car list opens the car editor on that car.
    void carListsOpenTheCarEditor_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("how");
        QTest::newRow("double click") << "New Assignments" << "double click";
        QTest::newRow("F2") << "New Assignments" << "F2";
        QTest::newRow("Enter") << "New Assignments" << "Enter";
        QTest::newRow("Action menu") << "New Assignments" << "menu";
        QTest::newRow("a check's car") << "Checks" << "menu";
    }
    void carListsOpenTheCarEditor()
    {
        QFETCH(QString, tab);
        QFETCH(QString, how);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const QString checkId =
            tab == QLatin1String("Checks")
                ? value(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, "
                                       "date_time, amount, incoming, check_type) values ($1, "
                                       "'PRG1', current_date, 10, 1, 1) returning id"),
                        {QString::number(m_car)})
                : QString();
        TfrmMDIChildData *list = s.selectTab(tab);
        QVERIFY(list);
        if (!checkId.isEmpty()) {
            list->ExecuteAction(list->actRefreshData);
            QVERIFY(s.pickRow(QStringLiteral("CHECK_ID"), checkId.toLongLong()));
        } else {
            QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        }

        QVariant opened;
        onNextModal<TfrmEditCar>([&opened](TfrmEditCar *editor) {
            opened = editor->Key;
            editor->btnCancel->click();
        });
        data::DBGrid *grid = s.activeGrid();
        QHeaderView *header = grid->horizontalHeader();
        int column = 0;
        while (header->isSectionHidden(header->logicalIndex(column)))
            ++column;
        const QModelIndex cell =
            grid->model()->index(list->adsMaster->currentRow(), header->logicalIndex(column));
        if (how == QLatin1String("double click")) {
            grid->scrollTo(cell);
            const QRect rect = grid->visualRect(cell);
            QVERIFY(rect.isValid());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        } else if (how == QLatin1String("F2") || how == QLatin1String("Enter")) {
            grid->setFocus();
            QTest::keyClick(grid, how == QLatin1String("F2") ? Qt::Key_F2 : Qt::Key_Return);
        } else {
            QVERIFY(s.trigger(QStringLiteral("actEdit")));
        }
        QTRY_VERIFY(opened.isValid());
        QCOMPARE(opened.toLongLong(), m_car);
        if (!checkId.isEmpty())
            m_h->exec(QStringLiteral("delete from mossbridge.nw_check where id = $1"), {checkId});
    }

    // An edit in the car editor shows in the list after OK, read again for that one row.
    void anEditShowsInTheListAfterOk()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMDIChildData *list = s.activeList();
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        const QString claimant = QStringLiteral("Edited In The Editor");
        onNextModal<TfrmEditCar>([claimant](TfrmEditCar *editor) {
            auto *edit = editor->findChild<QLineEdit *>(QStringLiteral("edtClaimant"));
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, claimant);
            editor->btnOk->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QCOMPARE(value(QStringLiteral("select claimant from mossbridge.nw_assignment where id = $1"),
                       {QString::number(m_car)}),
                 claimant);
        QCOMPARE(list->adsMaster->fieldByName(u"ID").value().toLongLong(), m_car);
        QCOMPARE(list->adsMaster->fieldByName(u"CLAIMANT").asString(), claimant);
    }

    // "Add For..." offers the handler networks of the user's network; an item opens the car
    // editor on a new car that network handles.
    void addForOpensANewCarOfTheNetwork()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const qint64 mosb =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'")).toLongLong();
        QMenu *addFor = s.menuItem(QStringLiteral("itmAddFor"))->menu();
        QStringList offered;
        for (QAction *a : addFor->actions())
            offered << a->text();
        QCOMPARE(offered, (QStringList{"MOSB", "TARN"}));

        qint64 handler = 0;
        QVariant key;
        bool isNew = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            handler = editor->HandlerNetworkId();
            key = editor->Key;
            isNew = editor->IsNew;
            editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("itmAddFor%1").arg(mosb)));
        QCOMPARE(handler, mosb);
        QVERIFY(isNew);
        // Cancel takes the new car off the server again.
        QVERIFY(key.isValid());
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_assignment where id = $1"),
                       {key.toString()}),
                 QStringLiteral("0"));
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
