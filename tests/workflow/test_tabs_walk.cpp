// The logged-in program as a user meets it, against the real application server: the tab
// bar, the caption and the list in front stay in step whatever brings a list up; the record
// count belongs to the list in front; a list's titles show while its rows are read; a held
// arrow key leaves the row, its highlight and its details together; a title click sorts
// with an arrow and keeps the car; Delete names what it deletes; a widened column survives
// a restart.

#include "../frame/test_periph_modal.h"
#include "harness/harness.h"

#include "app/clientrun.h"
#include "app/formorder.h"
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/loginhandler.h"
#include "frame/mainwindowtexts.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmsummary.h"
#include "workflow/subfiltermenuitem.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kUser = QStringLiteral("tabswalk");
const QString kPassword = QStringLiteral("Tabs-Walk-Through-9");
constexpr int kNewCars = 60;
} // namespace

class TestTabsWalk : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    qint64 m_net = 0;
    std::unique_ptr<ClientRun> m_run;

    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

    // Logs in through the program's run; the main window then shows the first tab.
    TfrmMain *start()
    {
        qvApplication() = TqvApplication();
        qvApplication().AppName = QStringLiteral("Fendrake");
        qvUser().clear();
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(QStringLiteral("NWST"), kUser);
        cs.SetUserCode(kPassword);
        m_run = std::make_unique<ClientRun>(QString(), ClientRunHooks{});
        ClientRun *run = m_run.get();
        RegisterCarTabs(RegisterFormFactory,
                        [run]() -> TfrmMainBase * { return run->mainWindow(); });
        RegisterSummaryTab(RegisterFormFactory,
                           [run]() -> TfrmMainBase * { return run->mainWindow(); });
        run->createForms();
        OpenSelectedTabAfterLogin(run->loginHandler(), run->mainWindow());
        if (!QTest::qWaitFor(
                [run] {
                    return run->loginHandler()->lastOutcome() == TLoginHandler::Outcome::FirstLogin;
                },
                30000))
            return nullptr;
        TfrmMain *main = run->mainWindow();
        main->activateWindow();
        auto *first = list<TfrmNewAssignment>("frmNewAssignment");
        if (!QTest::qWaitFor([first] { return first->adsMaster->isActive(); }, 30000))
            return nullptr;
        return main;
    }

    void stop()
    {
        if (m_run && m_run->mainWindow())
            m_run->mainWindow()->close();
        m_run.reset();
    }

    template <class T> T *list(const char *name) const
    {
        return m_run->mainWindow()->findChild<T *>(QLatin1String(name));
    }

    QWidget *front() const
    {
        QMdiSubWindow *sub = m_run->mainWindow()->mdiArea->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }

    // The tab bar, the caption panel and the list in front name the same tab; every other
    // list is hidden.
    bool inStep(const QString &tab) const
    {
        TfrmMain *main = m_run->mainWindow();
        if (main->GetActiveTabName() != tab || main->pnlTop->text() != tab || !front() ||
            front()->windowTitle() != tab)
            return false;
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
            if (sub != main->mdiArea->activeSubWindow() && sub->isVisible())
                return false;
        return true;
    }

    QString countText() const { return m_run->mainWindow()->stbPanels[2]->text(); }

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
        for (const char *var :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        m_h = std::make_unique<fk::test::Harness>();
        qputenv("FK_CA_FILE", QFile::encodeName(m_h->caFile()));
        ucl::UnitStartup(QStringLiteral("fendrake"));
        connectionSettings().SetAppName(QStringLiteral("Fendrake"));
        connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));

        // A user of its own in NWST with every tab, new cars enough to hold an arrow key
        // down on (every third one needs attention), and a few active ones.
        m_net = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        QVERIFY(m_net > 0);
        const qint64 user = scalar(QStringLiteral("insert into mossbridge.app_users (username, "
                                                  "logindomain, fullname) values ($1, 'NWST', "
                                                  "'Tabs Walk Test') returning id"),
                                   {kUser});
        QVERIFY(user > 0);
        m_h->query(QStringLiteral("select mossbridge.set_password($1, $2)"),
                   {QString::number(user), kPassword});
        m_h->exec(QStringLiteral(
                      "insert into mossbridge.app_access (appid, userid, roleid) "
                      "select a.id, $1, r.id from mossbridge.apps a join mossbridge.app_roles r "
                      "on r.appid = a.id where a.appname = 'Fendrake' and r.role = 'Admin'"),
                  {QString::number(user)});
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                           "ctrl_num, claim_num, "
                           "make, model, year, vin, action_pending, needs_attention, call_date) "
                           "select $1, $1, 7000 + g, 'TABSWALK-' || lpad(g::text, 4, '0'), "
                           "'MAZDA', 'MX-5', 2018, "
                           "'JM1NDAB7' || lpad(g::text, 9, '0'), 1, (g % 3 = 0)::int, now() - g * "
                           "interval '1 day' "
                           "from generate_series(1, $2::int) g"),
            {QString::number(m_net), QString::number(kNewCars)});
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                           "ctrl_num, claim_num, "
                           "make, model, year, action_pending, pool_id, pickup_date) "
                           "select $1, $1, 7500 + g, 'TABSWALK-A' || g, 'FORD', 'F-150', 2020, 1, "
                           "(select min(id) from mossbridge.nw_pool where network_id = $1), now() "
                           "from generate_series(1, 5) g"),
            {QString::number(m_net)});
    }

    void cleanup() { stop(); }

    void cleanupTestCase()
    {
        stop();
        ucl::UnitShutdown();
        if (m_h) {
            m_h->exec(QStringLiteral(
                "delete from mossbridge.nw_assignment where claim_num like 'TABSWALK-%'"));
            m_h->exec(QStringLiteral(
                          "delete from mossbridge.app_access where userid in (select id from "
                          "mossbridge.app_users where username = $1 and logindomain = 'NWST')"),
                      {kUser});
            m_h->exec(QStringLiteral("delete from mossbridge.app_users where username = $1 and "
                                     "logindomain = 'NWST'"),
                      {kUser});
        }
    }

    void tabBarCaptionAndListStayInStep()
    {
        TfrmMain *main = start();
        QVERIFY(main);
        QVERIFY(inStep(QStringLiteral("New Assignments")));

        // Tab walks through the controls of the list in front, never into another list.
        auto *grid = list<TfrmNewAssignment>("frmNewAssignment")->gridMain;
        grid->setFocus();
        for (int i = 0; i < 12; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            QVERIFY2(
                inStep(QStringLiteral("New Assignments")),
                qPrintable(
                    QStringLiteral("after Tab %1: %2").arg(i + 1).arg(main->GetActiveTabName())));
        }

        // Ctrl+Tab moves along the tabs, Ctrl+Shift+Tab back, round the ends.
        const QStringList tabs = main->tabMain->Tabs()->strings();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY2(inStep(tabs.at(1)), qPrintable(main->GetActiveTabName()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(inStep(tabs.at(0)));
        // Back from the first tab is the last one (a tab without a list of its own changes
        // only the caption).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(main->GetActiveTabName(), tabs.last());
        QCOMPARE(main->pnlTop->text(), tabs.last());

        // A list brought up some other way (the hand-over of a locate file, a list window
        // shown by another part of the program) takes the tab bar and the caption with it.
        ClientRun::ApplyLocateFile(main, QStringLiteral("Titles.1fd"));
        QVERIFY(inStep(QStringLiteral("Titles")));
        QMdiSubWindow *active =
            list<TfrmActive>("frmActive")->parentWidget()
                ? qobject_cast<QMdiSubWindow *>(list<TfrmActive>("frmActive")->parentWidget())
                : nullptr;
        QVERIFY(active);
        active->show();
        main->mdiArea->setActiveSubWindow(active);
        QVERIFY(inStep(QStringLiteral("Active")));
    }

    void theCountBelongsToTheListInFront()
    {
        TfrmMain *main = start();
        QVERIFY(main);
        const QString newCount = mainwindow::RecordCountText(newAssignmentCount(), -1);
        QCOMPARE(countText(), newCount);

        // Active is read for the first time; the user goes back to New Assignments while
        // its rows arrive. The titles were there already, the progress panel counted, and
        // the list finishing behind leaves the count in front alone.
        auto *active = list<TfrmActive>("frmActive");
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
        QVERIFY(countText().isEmpty()); // nothing of the list left behind
        QVERIFY(QTest::qWaitFor([active] { return active->adsMaster->isActive(); }, 30000));
        QVERIFY(switched);
        QCOMPARE(titleDuringRead, QStringLiteral("Control #"));
        QVERIFY(progressDuringRead.startsWith(QStringLiteral("Reading")) ||
                progressDuringRead.endsWith(QStringLiteral(" rows")));
        QVERIFY(inStep(QStringLiteral("New Assignments")));
        QTRY_COMPARE(countText(), newCount);
        QVERIFY(main->stbPanels[1]->text().isEmpty());

        // Going back shows Active's own count; the Summary has none.
        main->SelectTab(QStringLiteral("Active"));
        QTRY_COMPARE(countText(),
                     mainwindow::RecordCountText(active->adsMaster->recordCount(), -1));
        main->SelectTab(QStringLiteral("Summary"));
        QTRY_VERIFY(inStep(QStringLiteral("Summary")));
        QVERIFY(countText().isEmpty());

        // A sub-filter's count names it.
        main->SelectTab(QStringLiteral("New Assignments"));
        auto *tab = list<TfrmNewAssignment>("frmNewAssignment");
        QTRY_COMPARE(countText(), newCount);
        QAction *attention = nullptr;
        for (QAction *a : tab->popSubFilter->actions())
            if (a->text() == QStringLiteral("Needs Attention"))
                attention = a;
        QVERIFY(attention);
        attention->trigger();
        QCOMPARE(countText(), QStringLiteral("Needs Attention: %1")
                                  .arg(newAssignmentCount(QStringLiteral("needs_attention = 1"))));
    }

    void heldArrowKeyLeavesRowHighlightAndDetailsTogether()
    {
        TfrmMain *main = start();
        QVERIFY(main);
        auto *tab = list<TfrmNewAssignment>("frmNewAssignment");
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
        TfrmMain *main = start();
        QVERIFY(main);
        auto *tab = list<TfrmNewAssignment>("frmNewAssignment");
        data::DBGrid *grid = tab->gridMain;
        QVERIFY(
            tab->adsMaster->locate(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0007")));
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
        TfrmMain *main = start();
        QVERIFY(main);
        auto *tab = list<TfrmNewAssignment>("frmNewAssignment");
        QVERIFY(tab->MainMenu1->actions().contains(tab->actDelete));
        QVERIFY(
            tab->adsMaster->locate(QStringLiteral("CLAIM_NUM"), QStringLiteral("TABSWALK-0004")));
        const int rows = tab->adsMaster->recordCount();
        tab->gridMain->setFocus();
        QString question;
        answerMessageBox(&question, QMessageBox::No);
        QTest::keyClick(tab->gridMain, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(question, QStringLiteral("Delete car Control # 7004, TABSWALK-0004?"));

        // Two rows selected: the question counts them.
        auto *selection = tab->gridMain->selectionModel();
        selection->select(tab->gridMain->model()->index(tab->adsMaster->currentRow() + 1, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(tab->gridMain->selectedCount(), 2);
        answerMessageBox(&question, QMessageBox::No);
        tab->ExecuteAction(tab->actDelete);
        QCOMPARE(question, QStringLiteral("Delete 2 cars?"));
        QCOMPARE(tab->adsMaster->recordCount(), rows);
        QCOMPARE(newAssignmentCount(QStringLiteral("claim_num = 'TABSWALK-0004'")), 1);
    }

    void aWidenedColumnSurvivesARestart()
    {
        TfrmMain *main = start();
        QVERIFY(main);
        auto *tab = list<TfrmNewAssignment>("frmNewAssignment");
        QHeaderView *header = tab->gridMain->horizontalHeader();
        const int vin = tab->gridMain->datasetModel()->columnOfField(QStringLiteral("VIN"));
        const int adjuster =
            tab->gridMain->datasetModel()->columnOfField(QStringLiteral("ADJUSTER_NAME"));
        QVERIFY(vin >= 0 && adjuster >= 0);
        const int widened = header->sectionSize(vin) + 57;
        header->resizeSection(vin, widened); // as the user drags the title's edge
        stop();

        main = start();
        QVERIFY(main);
        tab = list<TfrmNewAssignment>("frmNewAssignment");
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
