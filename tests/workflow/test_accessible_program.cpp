// The car lists in the whole program as a screen reader user has them: on an X display with
// the desktop's accessibility bridge on (ctest runs this test through
// scripts/with-accessibility), so that every view keeps the accessibility interfaces of its
// cells in step with its model. A car that leaves a list (assigned to a pool, its legal hold
// cleared) leaves the program answering, the grid, its accessibility interfaces and the dataset
// agreeing, and the car highlighted the one the actions work on. A hang ends the test with a
// message (the watchdog) instead of waiting for the runner's time-out.

#include "harness/eventloopwatchdog.h"
#include "harness/faultproxy.h"
#include "harness/programsession.h"

#include "frame/ucl/profile.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/settings/registry.h"
#include "workflow/frmassigntopool.h"
#include "workflow/frmchildcardata.h"

#include <QAccessible>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

class TestAccessibleProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    QString m_network;
    std::unique_ptr<fk::test::EventLoopWatchdog> m_watchdog;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // A car of the test's network ("A11Y-..." claim); set: more columns, as SQL.
    qint64 car(const QString &claim, const QString &set = {}) const
    {
        const qint64 id =
            value(QStringLiteral(
                      "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                      "ctrl_num, claim_num, make, model, year, vin, location_address, "
                      "location_city, location_state, location_zip, isvalid, action_pending) "
                      "values ($1, $1, nextval('mossbridge.seq_nw_assignment') + 700000, $2, "
                      "'HONDA', 'CIVIC', 2019, '1HGCM82633A004352', '5 Elm Street', 'Dallas', "
                      "'TX', '75201', 1, 1) returning id"),
                  {m_network, claim})
                .toLongLong();
        if (!set.isEmpty())
            m_h->exec(QStringLiteral("update mossbridge.nw_assignment set ") + set +
                          QStringLiteral(" where id = $1"),
                      {QString::number(id)});
        return id;
    }

    static qint64 idAt(TfrmMDIChildData *list, int row)
    {
        return list->adsMaster->rowValue(row, QStringView(u"ID")).toLongLong();
    }

    // The list shows the row of id current and only highlighted, as a click on it does.
    static bool click(TfrmMDIChildData *list, qint64 id)
    {
        net::Dataset *ds = list->adsMaster;
        for (int row = 0; row < ds->recordCount(); ++row) {
            if (idAt(list, row) != id)
                continue;
            data::DBGrid *grid = list->gridMain;
            const int column = qobject_cast<data::DatasetModel *>(grid->model())
                                   ->columnOfField(QStringLiteral("CLAIM_NUM"));
            const QModelIndex cell = grid->model()->index(row, column);
            grid->scrollTo(cell);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(cell).center());
            return QTest::qWaitFor(
                [&] { return !ds->isBusy() && idAt(list, ds->currentRow()) == id; });
        }
        return false;
    }

    // After a car left the list: the program answers, and the grid, its accessibility
    // interface and the dataset show the same rows, with the current car highlighted.
    void checkTheListAnswers(TfrmMDIChildData *list, qint64 gone)
    {
        // The event loop turns again (the watchdog ends a hang before this returns).
        bool turned = false;
        QTimer::singleShot(0, list, [&turned] { turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(turned, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->adsMaster->isBusy(), 10000);
        net::Dataset *ds = list->adsMaster;
        data::DBGrid *grid = list->gridMain;
        for (int row = 0; row < ds->recordCount(); ++row)
            QVERIFY(idAt(list, row) != gone);
        QCOMPARE(grid->model()->rowCount(), ds->recordCount());
        QVERIFY(ds->currentRow() >= 0);
        QCOMPARE(grid->currentIndex().row(), ds->currentRow());
        const QModelIndexList highlighted = grid->selectionModel()->selectedRows();
        QCOMPARE(highlighted.size(), 1);
        QCOMPARE(highlighted.first().row(), ds->currentRow());

        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(view && view->tableInterface());
        QAccessibleTableInterface *table = view->tableInterface();
        QCOMPARE(table->rowCount(), ds->recordCount());
        const int idColumn =
            qobject_cast<data::DatasetModel *>(grid->model())->columnOfField(QStringLiteral("ID"));
        QVERIFY(idColumn >= 0);
        for (int row = 0; row < ds->recordCount(); ++row) {
            QAccessibleInterface *cell = table->cellAt(row, idColumn);
            QVERIFY(cell);
            QCOMPARE(cell->text(QAccessible::Name), QString::number(idAt(list, row)));
        }
        // The list goes on working: another row can be chosen.
        const qint64 other = idAt(list, ds->currentRow() == 0 ? ds->recordCount() - 1 : 0);
        QVERIFY(click(list, other));
    }

private slots:
    void initTestCase()
    {
        // What is tested here lives only where the accessibility bridge runs (it comes on once
        // the accessibility bus has answered).
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                                  "the accessibility bridge is not active: run this test "
                                  "through scripts/with-accessibility (an X display, a D-Bus "
                                  "session with the accessibility bus and "
                                  "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)",
                                  10000);
        m_watchdog = std::make_unique<fk::test::EventLoopWatchdog>(std::chrono::seconds(30),
                                                                   "TestAccessibleProgram");
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("a11y"),
                                            QStringLiteral("Screen-Reader-5"));
        QVERIFY(m_user.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        // A pool beside the cars, so that Assign To Pool has a nearest one.
        m_h->exec(QStringLiteral(
                      "insert into mossbridge.nw_pool (network_id, code, pool_name, pool_city, "
                      "pool_state, pool_zip, latitude, longitude, active) select $1, 'A11YP', "
                      "'A11Y Yard', l.city, l.state, l.zip_code, l.latitude, l.longitude, 1 "
                      "from mossbridge.locate l where l.zip_code = '75201'"),
                  {m_network});
        // The network's copy of an assignment prints on the test queue.
        settings::Registry reg = ucl::ProgramRegistry();
        const QString section = QStringLiteral("Printers\\Default\\DefaultReport");
        reg.writeValue(section, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
        reg.writeValue(section, QStringLiteral("TrayName"), QString());
        reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
        reg.sync();
    }

    void cleanupTestCase()
    {
        if (!m_h)
            return;
        m_h->exec(QStringLiteral(
            "delete from mossbridge.partner_calls where assignment_id in (select id from "
            "mossbridge.nw_assignment where claim_num like 'A11Y-%')"));
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'A11Y-%'"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code = 'A11YP'"));
        ProgramSession::DropUser(*m_h, m_user);
        m_watchdog.reset();
    }

    // A car assigned to a pool leaves New Assignments: a car in the middle of the list and the
    // last car, while the server answers slowly (each car's details take a while to come).
    void aCarAssignedToAPoolLeavesTheListAnswering()
    {
        const qint64 first = car(QStringLiteral("A11Y-POOL-1"));
        const qint64 middle = car(QStringLiteral("A11Y-POOL-2"));
        const qint64 last = car(QStringLiteral("A11Y-POOL-3"));
        fk::test::FaultProxy proxy(m_h->port());
        QVERIFY(proxy.start());
        proxy.setDelay(150);
        ProgramSession s(*m_h);
        s.setServerPort(proxy.port());
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list);
        list->gridMain->setFocus();
        const fk::test::NoMailClient noMailClient;
        for (const qint64 id : {middle, last}) {
            // The last car of the list: the rows of the list are sorted by the key.
            if (id == last)
                list->adsMaster->sort({{QStringLiteral("ID"), false}});
            QVERIFY(click(list, id));
            if (id == last)
                QCOMPARE(list->adsMaster->currentRow(), list->adsMaster->recordCount() - 1);
            fk::test::MessageBoxScript boxes;
            boxes.answer(QStringLiteral("Do You Want To Send This Assignment Electronically?"),
                         QMessageBox::No);
            boxes.answer(QStringLiteral("No mail client took the message"), QMessageBox::No);
            onNextModal<TfrmAssignToPool>([](TfrmAssignToPool *dialog) {
                QVERIFY(QTest::qWaitFor([dialog] { return dialog->btnOk->isEnabled(); }));
                QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
            });
            QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));
            QTRY_VERIFY_WITH_TIMEOUT(
                !value(QStringLiteral("select pool_id from mossbridge.nw_assignment where id = $1"),
                       {QString::number(id)})
                     .isEmpty(),
                10000);
            checkTheListAnswers(list, id);
        }
        Q_UNUSED(first);
    }

    // A car whose legal hold is cleared leaves the Legal Hold list.
    void aCarWhoseLegalHoldIsClearedLeavesTheListAnswering()
    {
        car(QStringLiteral("A11Y-HOLD-1"), QStringLiteral("legal_hold = 1"));
        const qint64 held = car(QStringLiteral("A11Y-HOLD-2"), QStringLiteral("legal_hold = 1"));
        car(QStringLiteral("A11Y-HOLD-3"), QStringLiteral("legal_hold = 1"));
        fk::test::FaultProxy proxy(m_h->port());
        QVERIFY(proxy.start());
        proxy.setDelay(150);
        ProgramSession s(*m_h);
        s.setServerPort(proxy.port());
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Legal Hold")));
        QVERIFY(list);
        list->gridMain->setFocus();
        QVERIFY(click(list, held));
        fk::test::answerNextMessageBox(QMessageBox::Yes);
        QVERIFY(s.trigger(QStringLiteral("actClearLegalHold")));
        QTRY_COMPARE_WITH_TIMEOUT(
            value(QStringLiteral("select legal_hold from mossbridge.nw_assignment where id = $1"),
                  {QString::number(held)}),
            QStringLiteral("0"), 10000);
        checkTheListAnswers(list, held);
    }
};

QTEST_MAIN(TestAccessibleProgram)
#include "test_accessible_program.moc"
