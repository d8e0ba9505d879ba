// The logged-in program as a user meets it, against the real application server: the tab
// bar, the caption and the list in front stay in step whatever brings a list up; the record
// count belongs to the list in front; a list's titles show while its rows are read; a held
// arrow key leaves the row, its highlight and its details together; a title click sorts
// with an arrow and keeps the car; Delete names what it deletes; a widened column survives
// a restart; a list keeps its columns through filters and editors; a double click's row is
// highlighted with its details while its editor is open, and the details show its new
// values after OK; keys typed and a double click made while a list reads its rows go where
// they were meant once the rows are in.

#include "../frame/test_periph_modal.h"
#include "harness/faultproxy.h"
#include "harness/programsession.h"

#include "app/program.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmlogin.h"
#include "frame/frmmain.h"
#include "frame/mainwindowtexts.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmeditcar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {
constexpr int kNewCars = 60;
} // namespace

class TestTabsWalk : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    qint64 m_net = 0;

    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

    template <class T> static T *list(ProgramSession &s, const char *name)
    {
        return s.main()->findChild<T *>(QLatin1String(name));
    }

    // The tab bar, the caption panel and the list in front name the same tab; every other
    // list is hidden.
    static bool inStep(ProgramSession &s, const QString &tab)
    {
        TfrmMain *main = s.main();
        QWidget *front = main->ActiveListWindow();
        if (main->GetActiveTabName() != tab || main->pnlTop->text() != tab || !front ||
            front->windowTitle() != tab)
            return false;
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
            if (sub->widget() != front && sub->isVisible())
                return false;
        return true;
    }

    QString scalarText(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    static QString countText(ProgramSession &s) { return s.main()->stbPanels[2]->text(); }

    // Logs in through the proxy, the main window active.
    bool loginThrough(ProgramSession &s, const fk::test::FaultProxy &proxy)
    {
        s.setServerPort(proxy.port());
        if (!s.login(m_user))
            return false;
        QApplication::setActiveWindow(s.main());
        return QTest::qWaitForWindowActive(s.main());
    }

    qint64 newAssignmentCount(const QString &condition = QStringLiteral("true")) const
    {
        return scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_new_assignment "
                                     "where (network_id = $1 or origin_network_id = $1) and ") +
                          condition,
                      {QString::number(m_net)});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());

        // A user of its own in NWST with every tab, new cars enough to hold an arrow key
        // down on (every third one needs attention), and a few active ones.
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("tabswalk"),
                                       QStringLiteral("Tabs-Walk-Through-9"));
        QVERIFY(m_user.id > 0);
        m_net = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        QVERIFY(m_net > 0);
        m_h->exec(
            QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                "claim_num, make, model, year, vin, action_pending, needs_attention, call_date) "
                "select $1, $1, 7000 + g, 'TABSWALK-' || lpad(g::text, 4, '0'), 'MAZDA', 'MX-5', "
                "2018, 'JM1NDAB7' || lpad(g::text, 9, '0'), 1, (g % 3 = 0)::int, "
                "now() - g * interval '1 day' from generate_series(1, $2::int) g"),
            {QString::number(m_net), QString::number(kNewCars)});
        m_h->exec(
            QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                "claim_num, make, model, year, action_pending, pool_id, pickup_date) "
                "select $1, $1, 7500 + g, 'TABSWALK-A' || g, 'FORD', 'F-150', 2020, 1, "
                "(select min(id) from mossbridge.nw_pool where network_id = $1), now() "
                "from generate_series(1, 5) g"),
            {QString::number(m_net)});
    }

    void cleanupTestCase()
    {
        if (!m_h)
            return;
        m_h->exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'TABSWALK-%'"));
        ProgramSession::DropUser(*m_h, m_user);
    }

    void aWrongPasswordAsksAgainAndTheSecondTryLogsIn()
    {
        ProgramSession s(*m_h);
        QString refusal;
        bool reconnecting = true;
        onNextModal<QMessageBox>([&](QMessageBox *box) {
            refusal = box->text();
            TdmMain *dm = s.program()->run().dataModule();
            reconnecting = dm->Reconnecting || dm->tmrReconnect->isActive();
            onNextModal<TfrmLoginBase>([this](TfrmLoginBase *login) {
                login->cboDomain->setCurrentText(m_user.domain);
                login->txtUser->setText(m_user.name);
                login->txtPassword->setText(m_user.password);
                login->btnOk->click();
            });
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(s.login(m_user.domain, m_user.name, QStringLiteral("not-the-password")));
        QCOMPARE(refusal, QStringLiteral("ERROR: Login Failed!!!"));
        QVERIFY(!reconnecting);
        QVERIFY(s.main()->isVisible());
        QVERIFY(s.main()->windowTitle().startsWith(QStringLiteral("Corriden@NWST")));
        QVERIFY(inStep(s, QStringLiteral("New Assignments")));
    }

    void tabBarCaptionAndListStayInStep()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMain *main = s.main();
        QVERIFY(inStep(s, QStringLiteral("New Assignments")));

        // Tab walks through the controls of the list in front, never into another list.
        auto *grid = list<TfrmNewAssignment>(s, "frmNewAssignment")->gridMain;
        grid->setFocus();
        for (int i = 0; i < 12; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            QVERIFY2(
                inStep(s, QStringLiteral("New Assignments")),
                qPrintable(
                    QStringLiteral("after Tab %1: %2").arg(i + 1).arg(main->GetActiveTabName())));
        }

        // Ctrl+Tab moves along the tabs, Ctrl+Shift+Tab back, round the ends.
        const QStringList tabs = main->tabMain->Tabs()->strings();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY2(inStep(s, tabs.at(1)), qPrintable(main->GetActiveTabName()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(inStep(s, tabs.at(0)));
        // Back from the first tab is the last one (a tab without a list of its own changes
        // only the caption).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(main->GetActiveTabName(), tabs.last());
        QCOMPARE(main->pnlTop->text(), tabs.last());

        // A list brought up some other way (the hand-over of a locate file, a list window
        // shown by another part of the program) takes the tab bar and the caption with it.
        ClientRun::ApplyLocateFile(main, QStringLiteral("Titles.1fd"));
        QVERIFY(inStep(s, QStringLiteral("Titles")));
        auto *active =
            qobject_cast<QMdiSubWindow *>(list<TfrmActive>(s, "frmActive")->parentWidget());
        QVERIFY(active);
        active->show();
        main->mdiArea->setActiveSubWindow(active);
        QVERIFY(inStep(s, QStringLiteral("Active")));
    }

    void aTabReadsOnlyItsOwnListWhenFirstSelected()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMain *main = s.main();
        auto *pickup = list<TfrmMDIChildData>(s, "frmNeedsPickup");
        QVERIFY(pickup);
        main->SelectTab(QStringLiteral("Needs Pickup"));
        QVERIFY(QTest::qWaitFor([pickup] { return pickup->adsMaster->isActive(); }, 30000));
        QTest::qWait(50);
        QVERIFY(inStep(s, QStringLiteral("Needs Pickup")));
        // The lists behind were passed by the switch, not asked for: none of them was read.
        QStringList read;
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList()) {
            auto *other = qobject_cast<TfrmMDIChildData *>(sub->widget());
            if (other && other != pickup && other->objectName() != QLatin1String("frmNewAssignment") &&
                other->adsMaster->isActive())
                read << other->windowTitle();
        }
        QVERIFY2(read.isEmpty(), qPrintable(read.join(QLatin1String(", "))));
        // Each is read when it comes to the front.
        auto *legal = list<TfrmMDIChildData>(s, "frmLegalHold");
        QVERIFY(legal);
        main->SelectTab(QStringLiteral("Legal Hold"));
        QVERIFY(QTest::qWaitFor([legal] { return legal->adsMaster->isActive(); }, 30000));
        QVERIFY(inStep(s, QStringLiteral("Legal Hold")));
    }

    void theCountBelongsToTheListInFront()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMain *main = s.main();
        const QString newCount = mainwindow::RecordCountText(newAssignmentCount(), -1);
        QCOMPARE(countText(s), newCount);

        // Active is read for the first time; the user goes back to New Assignments while
        // its rows arrive. The titles were there already, the progress panel counted, and
        // the list finishing behind leaves the count in front alone.
        auto *active = list<TfrmActive>(s, "frmActive");
        QString titleDuringRead;
        QString progressDuringRead;
        bool switched = false;
        connect(active->adsMaster, &net::Dataset::readProgress, this, [&] {
            if (switched)
                return;
            switched = true;
            titleDuringRead = active->gridMain->model()->headerData(0, Qt::Horizontal).toString();
            progressDuringRead = main->stbPanels[1]->text();
            main->SelectTab(QStringLiteral("New Assignments"));
            QCOMPARE(main->GetActiveTabName(), QStringLiteral("New Assignments"));
        });
        main->SelectTab(QStringLiteral("Active"));
        QVERIFY(countText(s).isEmpty()); // nothing of the list left behind
        QVERIFY(QTest::qWaitFor([active] { return active->adsMaster->isActive(); }, 30000));
        QVERIFY(switched);
        QCOMPARE(titleDuringRead, QStringLiteral("Control #"));
        QVERIFY(progressDuringRead.startsWith(QStringLiteral("Reading")) ||
                progressDuringRead.endsWith(QStringLiteral(" rows")));
        QVERIFY(inStep(s, QStringLiteral("New Assignments")));
        QTRY_COMPARE(countText(s), newCount);
        QVERIFY(main->stbPanels[1]->text().isEmpty());

        // Going back shows Active's own count; the Summary has none.
        main->SelectTab(QStringLiteral("Active"));
        QTRY_COMPARE(countText(s),
                     mainwindow::RecordCountText(active->adsMaster->recordCount(), -1));
        main->SelectTab(QStringLiteral("Summary"));
        QTRY_VERIFY(inStep(s, QStringLiteral("Summary")));
        QVERIFY(countText(s).isEmpty());

        // A sub-filter's count names it.
        main->SelectTab(QStringLiteral("New Assignments"));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        QTRY_COMPARE(countText(s), newCount);
        QAction *attention = nullptr;
        for (QAction *a : tab->popSubFilter->actions())
            if (a->text() == QStringLiteral("Needs Attention"))
                attention = a;
        QVERIFY(attention);
        attention->trigger();
        QCOMPARE(countText(s), QStringLiteral("Needs Attention: %1")
                                   .arg(newAssignmentCount(QStringLiteral("needs_attention = 1"))));
    }

    void heldArrowKeyLeavesRowHighlightAndDetailsTogether()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        QVERIFY(tab->adsMaster->recordCount() > 41);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QTRY_COMPARE(tab->adsDetail->fieldByName(u"ID").asInteger(),
                     tab->adsMaster->fieldByName(u"ID").asInteger());

        // 40 presses of the arrow key, as key repeat delivers them: they arrive while the
        // details of the rows passed are still being read.
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down,
                                                            Qt::NoModifier, QString(), true));
            QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down,
                                                            Qt::NoModifier, QString(), true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(grid->currentIndex().row(), 40, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(tab->adsMaster->currentRow(), 40, 30000);
        QTRY_COMPARE(grid->selectionModel()->selectedRows().value(0).row(), 40);
        QCOMPARE(grid->selectedCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(tab->adsDetail->fieldByName(u"ID").asInteger(),
                                  tab->adsMaster->fieldByName(u"ID").asInteger(), 30000);
    }

    void titleSortKeepsTheCarAndShowsTheArrow()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        QVERIFY(s.pickRow(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0007")));
        QTRY_COMPARE(grid->currentIndex().row(), tab->adsMaster->currentRow());
        const qint64 car = tab->adsMaster->fieldByName(u"ID").asInteger();
        QHeaderView *header = grid->horizontalHeader();
        const int logical = grid->datasetModel()->columnOfField(QStringLiteral("CALL_DATE"));
        QVERIFY(logical >= 0);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                   header->height() / 2));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), logical);
        QCOMPARE(tab->adsMaster->fieldByName(u"ID").asInteger(), car);
        QCOMPARE(grid->currentIndex().row(), tab->adsMaster->currentRow());
        QCOMPARE(grid->selectionModel()->selectedRows().value(0).row(),
                 tab->adsMaster->currentRow());
        // F5 reads the rows anew without the sort.
        tab->ExecuteAction(tab->actRefreshData);
        QVERIFY(!header->isSortIndicatorShown());
    }

    void deleteNamesTheCarsItDeletes()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        QVERIFY(s.pickRow(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0004")));
        const int rows = tab->adsMaster->recordCount();
        tab->gridMain->setFocus();
        QString question;
        fk::test::answerNextMessageBox(QMessageBox::No, &question);
        QTest::keyClick(tab->gridMain, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(question, QStringLiteral("Delete car Control # 7004, TABSWALK-0004?"));

        // Action > Delete... asks the same.
        fk::test::answerNextMessageBox(QMessageBox::No, &question);
        question.clear();
        QVERIFY(s.trigger(QStringLiteral("actDelete")));
        QTRY_COMPARE(question, QStringLiteral("Delete car Control # 7004, TABSWALK-0004?"));

        // Two rows selected: the question counts them.
        tab->gridMain->selectionModel()->select(
            tab->gridMain->model()->index(tab->adsMaster->currentRow() + 1, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(tab->gridMain->selectedCount(), 2);
        fk::test::answerNextMessageBox(QMessageBox::No, &question);
        QVERIFY(s.trigger(QStringLiteral("actDelete")));
        QTRY_COMPARE(question, QStringLiteral("Delete 2 cars?"));
        QCOMPARE(tab->adsMaster->recordCount(), rows);
        QCOMPARE(newAssignmentCount(QStringLiteral("claim_num = 'TABSWALK-0004'")), 1);
    }

    // Every way of reading the rows again keeps the columns the list shows: the sub-filters
    // back and forth, a search and its clearing, the car editor left with Escape from Edit
    // and from Add, and F5.
    void aListKeepsItsColumnsThroughFiltersAndEditors()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        const QStringList columns = tab->SelectedFieldNames();
        QCOMPARE(columns.mid(0, 3), (QStringList{QStringLiteral("CTRL_NUM"),
                                                 QStringLiteral("ORIGIN_NETWORK_CODE"),
                                                 QStringLiteral("NETWORK_CODE")}));
        const auto widthOf = [grid](const char *field) {
            return grid->columnWidth(grid->datasetModel()->columnOfField(QLatin1String(field)));
        };
        const int claimWidth = widthOf("CLAIM_NUM");
        const auto subFilter = [tab](const QString &caption) {
            for (QAction *a : tab->popSubFilter->actions())
                if (a->text() == caption)
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        const auto escape = [](TfrmEditCar *editor) { QTest::keyClick(editor, Qt::Key_Escape); };
        QVERIFY(s.pickRow(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0010")));

        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"Needs Attention", [&] { subFilter(QStringLiteral("Needs Attention"))->trigger(); }},
            {"All", [&] { subFilter(QStringLiteral("All"))->trigger(); }},
            {"Find Needs Attention",
             [&] { tab->findChild<QAction *>(QStringLiteral("itmNeedsAttention"))->trigger(); }},
            {"Find None", [&] { tab->itmNone->trigger(); }},
            {"Edit, Escape",
             [&] {
                 onNextModal<TfrmEditCar>(escape);
                 QVERIFY(s.trigger(QStringLiteral("actEdit")));
             }},
            {"Add, Escape",
             [&] {
                 onNextModal<TfrmEditCar>(escape);
                 QVERIFY(s.trigger(QStringLiteral("actAdd")));
             }},
            {"F5", [&] { tab->ExecuteAction(tab->actRefreshData); }},
        };
        for (const auto &[name, step] : steps) {
            step();
            QTRY_VERIFY(!tab->adsMaster->isBusy());
            QVERIFY2(tab->SelectedFieldNames() == columns,
                     qPrintable(QStringLiteral("after %1: %2")
                                    .arg(QLatin1String(name),
                                         tab->SelectedFieldNames().mid(0, 6).join(u' '))));
            QCOMPARE(widthOf("CLAIM_NUM"), claimWidth);
        }
        QCOMPARE(countText(s), mainwindow::RecordCountText(newAssignmentCount(), -1));
    }

    // After a change the list and its details show the car as stored: the editor's OK shows
    // the new colour in the details; a car whose editor is open is the highlighted one and
    // its details stay.
    void theListShowsTheCarAsStoredAfterItsEditor()
    {
        const auto scripts = qScopeGuard([] { fk::test::CancelModalScripts(); });
        // Cars the editor takes on OK: with a filing entity, an adjuster and a disposition.
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set filing_id = $1, "
                                 "adjuster_id = $2, disposition_id = 1 "
                                 "where claim_num like 'TABSWALK-0%'"),
                  {orgs.office, orgs.adjuster});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        QVERIFY(s.pickRow(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0012")));
        const int first = tab->adsMaster->currentRow();
        QTRY_COMPARE(tab->adsDetail->fieldByName(u"ID").asInteger(),
                     tab->adsMaster->fieldByName(u"ID").asInteger());

        // A double click on the next row: while its editor is open, that row is highlighted
        // and the details are its own.
        const int second = first + 1;
        const qint64 secondCar = tab->adsMaster->rowValue(second, QStringView(u"ID")).toLongLong();
        QVERIFY(secondCar > 0);
        const int column = grid->datasetModel()->columnOfField(QStringLiteral("CLAIM_NUM"));
        const QRect cell = grid->visualRect(grid->model()->index(second, column));
        QVERIFY(cell.isValid());
        QList<int> highlighted;
        qint64 detailCar = -1;
        QString detailVin;
        QString refused;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            for (const QModelIndex &i : grid->selectionModel()->selectedRows())
                highlighted << i.row();
            detailCar = tab->adsDetail->isActive() && !tab->adsDetail->isEmpty()
                            ? tab->adsDetail->fieldByName(u"ID").asInteger()
                            : -1;
            detailVin = tab->findChild<QLabel *>(QStringLiteral("dbtVIN"))->text();
            auto *color = editor->findChild<QLineEdit *>(QStringLiteral("edtColor"));
            color->setFocus();
            color->selectAll();
            QTest::keyClicks(color, QStringLiteral("TEAL"));
            QTest::keyClick(color, Qt::Key_Tab);
            // A refusal of the OK is said, and the editor left.
            onNextModal<QMessageBox>([&refused, editor](QMessageBox *box) {
                refused = box->text();
                box->accept();
                QTimer::singleShot(0, editor, [editor] { editor->reject(); });
            });
            editor->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        });
        // The second click of the double click arrives while the first one's row is still
        // being read.
        const QPoint at = cell.center();
        QCoreApplication::postEvent(
            grid->viewport(),
            new QMouseEvent(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(detailCar != -1);
        QCOMPARE(highlighted, QList<int>{second});
        QCOMPARE(detailCar, secondCar);
        QCOMPARE(detailVin, tab->adsMaster->rowValue(second, QStringView(u"VIN")).toString());

        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        fk::test::CancelModalScripts();
        // The OK stored the colour; the details show it.
        QTRY_COMPARE(scalarText(QStringLiteral("select color from mossbridge.nw_assignment "
                                               "where id = $1"),
                                {QString::number(secondCar)}),
                     QStringLiteral("TEAL"));
        QTRY_COMPARE(tab->findChild<QLabel *>(QStringLiteral("dbtCOLOR"))->text(),
                     QStringLiteral("TEAL"));
        QCOMPARE(tab->adsMaster->fieldByName(u"ID").asInteger(), secondCar);
    }

    // After a read of the rows, an added car and a deleted one, the car highlighted is the
    // car the actions work on: the grid's focus and its one highlighted row stand on the
    // list's current car, F2 opens that car and the details pane shows it. Before, the read
    // left the highlight on the first row while the list went back to the clicked car.
    void theHighlightedCarIsTheCarActedOn_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("sameCar"); // the clicked car stays current (else the next one)
        QTest::newRow("F5") << "F5" << true;
        QTest::newRow("Add, OK") << "Add" << true;
        QTest::newRow("Delete") << "Delete" << false;
    }

    void theHighlightedCarIsTheCarActedOn()
    {
        QFETCH(QString, step);
        QFETCH(bool, sameCar);
        const auto scripts = qScopeGuard([] { fk::test::CancelModalScripts(); });
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        // A car of its own for the delete.
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                           "ctrl_num, claim_num, make, model, year, action_pending, call_date) "
                           "values ($1, $1, 7900, 'TABSWALK-DEL', 'KIA', 'RIO', 2017, 1, "
                           "now() - interval '3 days 1 hour')"),
            {QString::number(m_net)});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        net::Dataset *ds = tab->adsMaster;
        const QString claim =
            step == u"Delete" ? QStringLiteral("TABSWALK-DEL") : QStringLiteral("TABSWALK-0004");
        int row = -1;
        for (int r = 0; r < ds->recordCount() && row < 0; ++r)
            if (ds->rowValue(r, QStringView(u"CLAIM_NUM")).toString() == claim)
                row = r;
        QVERIFY(row > 0);
        const qint64 clicked = ds->rowValue(row, QStringView(u"ID")).toLongLong();
        // The car that follows a deleted one: the next row, the one before for the last row.
        const qint64 next =
            ds->rowValue(row + 1 < ds->recordCount() ? row + 1 : row - 1, QStringView(u"ID"))
                .toLongLong();
        // A click on the car's row, as a user makes it.
        const int column = grid->datasetModel()->columnOfField(QStringLiteral("CLAIM_NUM"));
        grid->scrollTo(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
        QTRY_VERIFY(!ds->isBusy() && ds->currentRow() == row);

        fk::test::MessageBoxScript boxes;
        if (step == u"F5") {
            QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
        } else if (step == u"Add") {
            bool added = false;
            onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
                net::Dataset *car = editor->adsMaster;
                car->edit();
                car->fieldByName(u"CLAIM_NUM").setAsString(QStringLiteral("TABSWALK-NEW"));
                car->fieldByName(u"FILING_ID").setValue(orgs.office.toLongLong());
                car->fieldByName(u"ADJUSTER_ID").setValue(orgs.adjuster.toLongLong());
                car->fieldByName(u"DISPOSITION_ID").setValue(1);
                added = editor->IsNew;
                editor->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            });
            QVERIFY(s.trigger(QStringLiteral("actAdd")));
            QVERIFY(added);
            QTRY_COMPARE(scalarText(QStringLiteral("select count(*) from mossbridge.nw_assignment "
                                                   "where claim_num = 'TABSWALK-NEW'")),
                         QStringLiteral("1"));
        } else {
            boxes.answer(QStringLiteral("Delete"), QMessageBox::Yes);
            QVERIFY(s.trigger(QStringLiteral("actDelete")));
            QTRY_COMPARE(scalarText(QStringLiteral("select count(*) from mossbridge.nw_assignment "
                                                   "where id = $1"),
                                    {QString::number(clicked)}),
                         QStringLiteral("0"));
        }
        QTRY_VERIFY(!ds->isBusy() && !tab->adsDetail->isBusy());
        QCoreApplication::processEvents();

        const qint64 expected = sameCar ? clicked : next;
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), expected);
        QCOMPARE(grid->currentIndex().row(), ds->currentRow());
        QList<int> highlighted;
        for (const QModelIndex &i : grid->selectionModel()->selectedRows())
            highlighted << i.row();
        QCOMPARE(highlighted, QList<int>{ds->currentRow()});
        QTRY_COMPARE(tab->adsDetail->fieldByName(u"ID").asInteger(), expected);
        // Edit (F2) opens the highlighted car.
        QVariant opened;
        onNextModal<TfrmEditCar>([&opened](TfrmEditCar *editor) {
            opened = editor->Key;
            editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));  // Edit, F2
        QTRY_VERIFY(opened.isValid());
        QCOMPARE(opened.toLongLong(), expected);
        QVERIFY2(boxes.texts.filter(QStringLiteral("must")).isEmpty(),
                 qPrintable(boxes.texts.join(u'|')));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num in "
                                 "('TABSWALK-DEL', 'TABSWALK-NEW')"));
    }

    // Keys typed as a tab is clicked go where the user meant them once the list's rows are
    // in, over a slow link: F4 and a control number find that car through the prompt
    // (the number typed before the prompt was there reaches it), Enter alone opens the
    // editor of the row the list stands on.
    void keysTypedWhileAListIsReadGoWhereTheyWereMeant_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("search");
        QTest::newRow("F4, a control number, Enter")
            << QList<int>{Qt::Key_F4, Qt::Key_7, Qt::Key_5, Qt::Key_0, Qt::Key_3, Qt::Key_Return}
            << true;
        QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << false;
    }
    void keysTypedWhileAListIsReadGoWhereTheyWereMeant()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, search);
        const auto scripts = qScopeGuard([] { fk::test::CancelModalScripts(); });
        fk::test::FaultProxy proxy(m_h->port());
        QVERIFY(proxy.start());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        TfrmMain *main = s.main();
        auto *active = list<TfrmActive>(s, "frmActive");
        QVERIFY(active && !active->adsMaster->isActive());

        int editors = 0;
        qint64 edited = -1;
        qint64 standingOn = -2;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            ++editors;
            edited = editor->Key.toLongLong();
            standingOn = active->adsMaster->fieldByName(u"ID").asInteger();
            editor->reject();
        });
        proxy.setDelay(300);
        main->SelectTab(QStringLiteral("Active"));
        // The first key at once, the others while the rows are on their way (the first
        // key's delivery runs the activation and its read).
        bool typedWhileReading = false;
        QTimer::singleShot(150, main, [&] {
            typedWhileReading = active->adsMaster->isBusy();
            for (int key : keys.mid(1))
                QTest::keyClick(main->windowHandle(), Qt::Key(key));
        });
        QTest::keyClick(main->windowHandle(), Qt::Key(keys.first()));
        if (search) {
            QTRY_VERIFY_WITH_TIMEOUT(active->adsMaster->isActive() &&
                                         active->lblFilter->text() ==
                                             QStringLiteral("CTRL_NUM = 7503"),
                                     15000);
            QVERIFY(typedWhileReading);
            QTRY_COMPARE(active->adsMaster->recordCount(), 1);
            QCOMPARE(active->adsMaster->fieldByName(u"CTRL_NUM").asString(),
                     QStringLiteral("7503"));
            QTest::qWait(300);
            QCOMPARE(editors, 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(editors, 1, 15000);
            QCOMPARE(edited, standingOn);
            QCOMPARE(active->lblFilter->text(), QStringLiteral("None"));
        }
    }

    // A double click on a row while the list reads its rows again (a refresh over a slow
    // link) opens the editor of the row it was on once the rows are in.
    void aDoubleClickWhileTheRowsAreReadOpensItsRow()
    {
        const auto scripts = qScopeGuard([] { fk::test::CancelModalScripts(); });
        fk::test::FaultProxy proxy(m_h->port());
        QVERIFY(proxy.start());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        TfrmMain *main = s.main();
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        const int row = 3;
        QVERIFY(tab->adsMaster->currentRow() != row);
        const qint64 car = tab->adsMaster->rowValue(row, QStringView(u"ID")).toLongLong();
        QVERIFY(car > 0);
        const int column = grid->datasetModel()->columnOfField(QStringLiteral("CLAIM_NUM"));
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        const QPoint global = grid->viewport()->mapToGlobal(at);

        int editors = 0;
        qint64 edited = -1;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            ++editors;
            edited = editor->Key.toLongLong();
            editor->reject();
        });
        proxy.setDelay(300);
        bool clickedWhileReading = false;
        QTimer::singleShot(150, main, [&] {
            clickedWhileReading = tab->adsMaster->isBusy();
            for (QEvent::Type type :
                 {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                const bool down = type != QEvent::MouseButtonRelease;
                QMouseEvent click(type, at, global, Qt::LeftButton,
                                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(grid->viewport(), &click);
            }
        });
        grid->setFocus();
        QTest::keyClick(main->windowHandle(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(editors, 1, 15000);
        QVERIFY(clickedWhileReading);
        QCOMPARE(edited, car);
    }

    void aWidenedColumnSurvivesARestart()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMain *main = s.main();
        auto *tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        QHeaderView *header = tab->gridMain->horizontalHeader();
        const int vin = tab->gridMain->datasetModel()->columnOfField(QStringLiteral("VIN"));
        const int adjuster =
            tab->gridMain->datasetModel()->columnOfField(QStringLiteral("ADJUSTER_NAME"));
        QVERIFY(vin >= 0 && adjuster >= 0);
        const int widened = header->sectionSize(vin) + 57;
        header->resizeSection(vin, widened); // as the user drags the title's edge
        // The program ends: its closed windows are deleted on the way out.
        main->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(s.login(m_user)); // and starts again
        main = s.main();
        tab = list<TfrmNewAssignment>(s, "frmNewAssignment");
        header = tab->gridMain->horizontalHeader();
        QCOMPARE(header->sectionSize(
                     tab->gridMain->datasetModel()->columnOfField(QStringLiteral("VIN"))),
                 widened);
        // The tab's own titles stay as they were.
        QCOMPARE(tab->gridMain->datasetModel()
                     ->headerData(tab->gridMain->datasetModel()->columnOfField(
                                      QStringLiteral("ADJUSTER_NAME")),
                                  Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Adjuster"));
    }
};

QTEST_MAIN(TestTabsWalk)
#include "test_tabs_walk.moc"
