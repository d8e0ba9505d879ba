// The whole program logged in against the real application server, driven as a user drives
// it: the active list's "&Action" menu in the menu bar, the bar menus' access keys, rights on
// menus and their items, the car editor from the car lists, the Tools menu's windows and a
// locate file's hand-over.

#include "harness/programsession.h"
#include "platform/settings/writefailure.h"

#include "app/program.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/shell/handover.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmeditcar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    qint64 m_activeCar = 0; // picked up and in a pool: in the Active tab

    static QString readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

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
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                .toLongLong();
        m_car = insertCar(QStringLiteral("PROGRAM-1"));
        QVERIFY(m_car > 0);
        // Two cars in the Active tab, so that showing one of them leaves the other out.
        m_activeCar = insertCar(QStringLiteral("PROGRAM-ACTIVE-1"));
        const qint64 otherActive = insertCar(QStringLiteral("PROGRAM-ACTIVE-2"));
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set pickup_date = current_date, "
                                 "pool_id = (select min(id) from mossbridge.nw_pool where "
                                 "network_id = $3) where id in ($1, $2)"),
                  {QString::number(m_activeCar), QString::number(otherActive),
                   QString::number(m_network)});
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
        QCOMPARE(barMenus(main),
                 (QStringList{"File1", "MainMenu1", "itmAdmin", "itmTools", "Help1"}));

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
        QCOMPARE(barMenus(main),
                 (QStringList{"File1", "MainMenu1", "itmAdmin", "itmTools", "Help1"}));

        // The menu's items are the list's own actions: the menu runs what F5 runs.
        QSignalSpy refreshed(pickup->actRefreshData, &QAction::triggered);
        QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
        QCOMPARE(refreshed.count(), 1);
    }

    // Every menu the bar shows, with a list or the Reports tab in front, has an access key of
    // its own, and Alt with that key opens that menu.
    void eachBarMenuHasItsOwnAccessKey_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("list") << QStringLiteral("New Assignments");
        QTest::newRow("reports") << QStringLiteral("Reports");
    }
    void eachBarMenuHasItsOwnAccessKey()
    {
        QFETCH(QString, tab);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.showTab(tab));
        TfrmMain *main = s.main();
        QVERIFY(main->itmAdmin->menuAction()->isVisible());
        QHash<QChar, QString> owner;
        for (QAction *a : main->menuBar()->actions()) {
            if (!a->isVisible() || !a->menu())
                continue;
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            QVERIFY2(!key.isEmpty(), qPrintable(a->text() + QStringLiteral(" has no access key")));
            const QChar letter = a->text().at(a->text().indexOf(QLatin1Char('&')) + 1).toUpper();
            QVERIFY2(!owner.contains(letter),
                     qPrintable(QStringLiteral("%1 and %2 share Alt+%3")
                                    .arg(owner.value(letter), a->text(), letter)));
            owner.insert(letter, a->text());

            main->activateWindow();
            QTest::keyClick(main, key[0].key(), Qt::AltModifier);
            QTRY_VERIFY2(QApplication::activePopupWidget() == a->menu(),
                         qPrintable(QStringLiteral("Alt+%1 did not open %2").arg(letter, a->text())));
            a->menu()->close();
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        QVERIFY(owner.size() >= 5);
    }

    // Rules of the user's role reach the main window's menus, the items in them and the menus
    // a list lends to the bar, and stay in force after the login showed the Admin menu and
    // after tab switches.
    void rulesReachMenusAndTheirItems()
    {
        const qint64 role = ProgramSession::CreateRole(*m_h, QStringLiteral("admin"));
        QVERIFY(role > 0);
        const TestUser ruled =
            ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("programruled"),
                                       QStringLiteral("Ruled-User-3"), QStringLiteral("admin"));
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"), QStringLiteral("itmAdmin"),
                                2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"), QStringLiteral("Pools1"), 2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmMain"),
                                QStringLiteral("itmAddressBook"), 1);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmNewAssignment"),
                                QStringLiteral("itmAddFor"), 2);
        ProgramSession::AddRule(*m_h, role, QStringLiteral("frmChildCarData"),
                                QStringLiteral("MainMenu1"), 1);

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
        QTest::newRow("double click") << "New Assignments"
                                      << "double click";
        QTest::newRow("F2") << "New Assignments"
                            << "F2";
        QTest::newRow("Enter") << "New Assignments"
                               << "Enter";
        QTest::newRow("Action menu") << "New Assignments"
                                     << "menu";
        QTest::newRow("a check's car") << "Checks"
                                       << "menu";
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
        QCOMPARE(
            value(QStringLiteral("select claimant from mossbridge.nw_assignment where id = $1"),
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
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"))
                .toLongLong();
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
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_assignment where id = $1"),
                  {key.toString()}),
            QStringLiteral("0"));
    }

    // Each item of the File, Tools and Help menus opens its window; items whose windows the
    // program does not have are not there to click.
    void menuItemsOpenTheirWindows()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const QList<std::pair<const char *, const char *>> items{
            {"Pools1", "frmPools"},
            {"Vendors1", "frmVendors"},
            {"Labels1", "frmLabel"},
            {"itmAddressBook", "frmAddressBook"},
            {"itmBuyers", "frmBuyerBook"},
            {"DistanceCalculator1", "frmDistance"},
            {"ChecksRecieved1", "dlgFilter"},
            {"itmOptions", "frmConfiguration"},
            {"itmSyncTime", "dlgTimeSynchronize"},
            {"mniChangePassword", "frmChangePassword"},
            {"mniPrinterSetup", "frmPrintSetup"},
            {"itmAbout", "frmSplash"},
        };
        for (const auto &[item, window] : items) {
            QString shown;
            onNextModal<QDialog>([&shown](QDialog *dialog) {
                shown = dialog->objectName();
                dialog->reject();
            });
            QVERIFY2(s.trigger(QLatin1String(item)), item);
            QTRY_COMPARE(shown, QLatin1String(window));
            QTRY_VERIFY(!QApplication::activeModalWidget());
            // The list the user worked in is still in front.
            QCOMPARE(s.main()->ActiveListWindow()->objectName(),
                     QStringLiteral("frmNewAssignment"));
            QCOMPARE(s.main()->GetActiveTabName(), QStringLiteral("New Assignments"));
        }
        // The Admin menu offers the security editors (test_security_admin.cpp); saving and
        // cancelling security changes wait for the configuration mode, and the items with
        // nothing to open are not there to click.
        for (const char *item : {"itmSaveSecurityChanges", "itmCancelSecurityChanges", "itmUsers",
                                 "itmBroadcastMessage"}) {
            QVERIFY2(s.menuItem(QLatin1String(item)), item);
            QVERIFY2(!s.trigger(QLatin1String(item)), item);
        }
        QVERIFY(s.barMenu(QStringLiteral("itmAdmin"))->isVisible());
        QVERIFY(s.barMenu(QStringLiteral("itmAdmin"))->isEnabled());
    }

    // The caption names the program for the own networks and "Corriden" for others; the
    // locate-file type is registered for this server.
    void captionAndLocateFileType_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("caption");
        QTest::newRow("own network") << "tarn_admin"
                                     << "Fendrake@TARN (Ver:2.05.00) HOST:%1";
        QTest::newRow("other network") << "nwst_clerk"
                                       << "Corriden@NWST (Ver:2.05.00) HOST:%1";
    }
    void captionAndLocateFileType()
    {
        QFETCH(QString, user);
        QFETCH(QString, caption);
        ProgramSession s(*m_h);
        QVERIFY(s.loginAs(user));
        QCOMPARE(s.main()->windowTitle(), caption.arg(m_h->host()));

        const QDir data(qEnvironmentVariable("XDG_DATA_HOME"));
        QString mime;
        for (const QFileInfo &f :
             QDir(data.filePath(QStringLiteral("mime/packages"))).entryInfoList({"*.xml"}))
            mime += readAll(f.filePath());
        QVERIFY2(mime.contains(QStringLiteral("*.1fd")), qPrintable(mime));
        QString desktop;
        for (const QFileInfo &f :
             QDir(data.filePath(QStringLiteral("applications"))).entryInfoList({"*.desktop"}))
            desktop += readAll(f.filePath());
        QVERIFY2(desktop.contains(QStringLiteral("/HOST:%1").arg(m_h->host())),
                 qPrintable(desktop));
        QVERIFY2(desktop.contains(QStringLiteral("/PORT:%1").arg(m_h->port())),
                 qPrintable(desktop));
        QVERIFY2(desktop.contains(QStringLiteral("/FILE:")), qPrintable(desktop));

        // A double click on the caption panel copies the tab list.
        QTest::mouseDClick(s.main()->pnlTop, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 ucl::ToCommaText(s.main()->tabMain->Tabs()->strings()));
    }

    // Settings that cannot be saved (here the settings folder lies where nobody may write,
    // not even root) are said once in one box; the program logs in and works all the same,
    // and nothing of its settings lands beside the program. The box belongs to the main
    // window and shows over it: the first failures come while the login dialog is closing
    // and no window is active, and a box of its own would open behind the main window.
    void unwritableSettingsAreSaidOnce()
    {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/proc/fendrake-settings");
        settings::ResetWriteFailures();
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const QString beside = program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".INI"));
        QFile::remove(beside);
        int boxes = 0;
        QString text;
        QPointer<QWidget> owner;
        bool ownerShown = false;
        auto *watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("dlgSettingsNotSaved") && w->isVisible()) {
                    ++boxes;
                    text = static_cast<QMessageBox *>(w)->text();
                    owner = w->parentWidget();
                    ownerShown = owner && owner->isVisible();
                    w->close();
                    // The window manager gives the focus back to the window under the box;
                    // the offscreen platform has none that does (and the box took the
                    // platform's focus when it showed).
                    if (ownerShown)
                        owner->window()->activateWindow();
                }
        });
        watch->start(20);
        {
            ProgramSession s(*m_h);
            const bool loggedIn = s.login(m_user);
            // Work that writes settings: a grid layout, another tab, the first tab again.
            const bool tabs = loggedIn && s.selectTab(QStringLiteral("Active")) &&
                              s.selectTab(QStringLiteral("New Assignments"));
            if (auto *grid = s.activeGrid())
                grid->horizontalHeader()->resizeSection(0, 120);
            QTest::qWait(300);
            qputenv("XDG_CONFIG_HOME", config);
            QVERIFY(loggedIn);
            QVERIFY(tabs);
            QCOMPARE(boxes, 1);
            QCOMPARE(owner.data(), static_cast<QWidget *>(s.main()));
            QVERIFY(ownerShown);
        }
        QTest::qWait(200);
        watch->stop();
        qputenv("XDG_CONFIG_HOME", config);
        QCOMPARE(boxes, 1);
        QVERIFY2(text.startsWith(QStringLiteral("Your settings cannot be saved in")), qPrintable(text));
        QVERIFY(settings::WriteFailureReported());
        QVERIFY(!QFileInfo::exists(beside));
        settings::ResetWriteFailures();
    }

    // A locate file handed over by a second start selects its tab and shows only its car;
    // a name without a car id, or with a tab that does not exist, filters nothing.
    void handOverSelectsTheTabAndTheCar()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        shell::HandOverReceiver *receiver = s.program()->run().handOverReceiver();
        QVERIFY(receiver);

        // The Active list is read after the hand-over: the car shows once it is.
        QCOMPARE(receiver->apply(QStringLiteral("/tmp/any folder/Active_%1.1fd").arg(m_activeCar)),
                 int(shell::TakenAndLocated));
        QCOMPARE(s.main()->GetActiveTabName(), QStringLiteral("Active"));
        auto *active = qobject_cast<TfrmChildCarData *>(s.activeList());
        QVERIFY(active);
        QTRY_VERIFY(active->adsMaster->isActive());
        QCOMPARE(active->adsMaster->recordCount(), 1);
        QCOMPARE(active->adsMaster->fieldByName(u"ID").asInteger(), m_activeCar);
        QCOMPARE(active->lblFilter->text(), QStringLiteral("ID = %1").arg(m_activeCar));
        QVERIFY(active->adsMaster->totalRecordCount() > 1);

        // A click on the filter's caption shows every car again.
        QTest::mouseClick(active->lblFilter, Qt::LeftButton);
        QCOMPARE(active->lblFilter->text(), QStringLiteral("None"));
        QCOMPARE(active->adsMaster->recordCount(), active->adsMaster->totalRecordCount());

        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QCOMPARE(receiver->apply(QStringLiteral("Active_x%1.1fd").arg(m_activeCar)),
                 int(shell::Taken));
        QCOMPARE(s.main()->GetActiveTabName(), QStringLiteral("Active"));
        QVERIFY(!active->adsMaster->isFiltered());

        QCOMPARE(receiver->apply(QStringLiteral("No Such Tab_%1.1fd").arg(m_activeCar)),
                 int(shell::Taken));
        QCOMPARE(s.main()->GetActiveTabName(), QStringLiteral("Active"));
        QVERIFY(!active->adsMaster->isFiltered());
    }

    // The received-checks lists read the day's incoming checks of the user's network.
    void checksReceivedListsTheDaysChecks()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const QString check =
            value(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, "
                                 "date_time, amount, incoming, check_type) values ($1, "
                                 "'PRG-POOL', current_date, 25, 1, 1) returning id"),
                  {QString::number(m_activeCar)});
        using namespace checksreceived;
        for (const List list : {LossOnSaleAndClose, AdvanceCharges, PoolProceeds}) {
            std::unique_ptr<net::Dataset> rows =
                dmMain()->NewDataset(Sql(list, QDate::currentDate(), m_network));
            rows->open();
            QCOMPARE(rows->locate(QStringLiteral("ID"), check.toLongLong()), list == PoolProceeds);
            QVERIFY(!rows->locate(QStringLiteral("ID"), check.toLongLong()) ||
                    rows->fieldByName(u"NAME").asString().size() > 0);
        }
        // Another day's lists leave it out.
        std::unique_ptr<net::Dataset> yesterday =
            dmMain()->NewDataset(Sql(PoolProceeds, QDate::currentDate().addDays(-1), m_network));
        yesterday->open();
        QVERIFY(!yesterday->locate(QStringLiteral("ID"), check.toLongLong()));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_check where id = $1"), {check});
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
