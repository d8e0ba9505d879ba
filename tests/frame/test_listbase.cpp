// The data list window inside the main window, over the application server: opening only
// after the login, rows and record count, refresh and the background re-read keeping the
// current row, saved layouts, title sort, delete by key, the change reason, and closing.

#include "test_editbase_dialog.h"
#include "test_editbase_session.h"

#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/mainwindowtexts.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

using fk::test::LoggedInSession;

namespace {

// The comments of one car, sorted by their text.
class TfrmTestComments : public TfrmMDIChildData
{
public:
    // Builds a comment list for the tests. TableName and KeyField are what the delete action works
    // on. The query orders by cmts, so the three comments made in init read as b, d, f, and row
    // index matches the ids index. The clock starts at 1000 and is read through a lambda, so a
    // test moves the window's time by adding to the member.
    TfrmTestComments(const QString &name, const QString &caption)
    {
        setObjectName(name);
        setWindowTitle(caption);
        TableName = QStringLiteral("nw_assignment_comment");
        KeyField = QStringLiteral("ID");
        adsMaster->setSql(QStringLiteral("select id, username, cmts from nw_assignment_comment "
                                         "where assignment_id = :car order by cmts"));
        // Only delete is made visible, so opensOnlyAfterLogin expects actAdd to stay hidden and
        // disabled until a test shows it.
        actDelete->setVisible(true);
        clock = 1000;
        // The lambda reads the member on each call rather than a copy, so later changes to clock
        // take effect at once.
        setClock([this] { return clock; });
    }

    // Binds :car from CarId on every open. The prepared counter lets tests check that the query is
    // prepared zero times before login and once after, however often the window is activated.
    void PrepareMasterQuery() override
    {
        adsMaster->setParam(QStringLiteral("car"), CarId.toLongLong(), net::FieldType::Integer);
        ++prepared;
    }
    // The test hooks clear themselves when they run, so a tab switch made from here happens during
    // the first open only.
    void adsMasterBeforeOpen() override
    {
        if (beforeOpen)
            beforeOpen();
    }
    // Counts opens before the base handling, so the edit and add tests can tell a single-row
    // re-read from a full re-open.
    void adsMasterAfterOpen() override
    {
        ++opens;
        TfrmMDIChildData::adsMasterAfterOpen();
    }
    // Re-reads only the current row, selected by its ID, and merges it into the dataset. rowReads
    // counts the calls: one after an edit confirmed with OK, none after Cancel.
    void RefreshCurrentRow() override
    {
        ++rowReads;
        net::Params p;
        p.setValue(QStringLiteral("id"), adsMaster->fieldByName(u"ID").value(),
                   net::FieldType::Integer);
        adsMaster->refetchRow(QStringLiteral("select id, username, cmts from nw_assignment_comment "
                                             "where id = :id"),
                              p);
    }

    // Actions of the list that record what they did.
    QAction *addLogged(const QString &name, int tag, bool safe)
    {
        // Tag 0 actions run but stay out of the history, and safe decides whether Enter and keypad
        // plus may repeat the action. The name is captured by value so each action logs its own
        // name.
        QAction *a = AddListAction(QStringLiteral("act") + name, QStringLiteral("Mark &") + name,
                                   QStringLiteral("Marks"), tag, [this, name] { log << name; });
        SetSafeToRepeat(a, safe);
        return a;
    }

    QString CarId;
    std::function<void()> beforeOpen;
    // Counters read by the tests: prepared per query preparation, opens per completed open,
    // rowReads per single-row refresh.
    int prepared = 0;
    int opens = 0;
    int rowReads = 0;
    QStringList log;
    qint64 clock;
};

} // namespace

// Each test gets a new main window from init with three list windows and a fresh car. cleanup
// drops the main window again while logged out.
class TestListBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Test mode sends QStandardPaths to test locations, so the run does not touch the user's
        // own folders.
        QStandardPaths::setTestModeEnabled(true);
        // The login happens once for the whole run. init and cleanup then only toggle LoggedIn to
        // control when windows may read data.
        QVERIFY(s.login());
        // No layout of an earlier run.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Mossbridge"),
                  QStringLiteral("Fendrake"))
            .remove(QStringLiteral("GridSettings"));
    }
    void init();
    void cleanup();

    void opensOnlyAfterLogin();
    void backgroundListIsReadAgainAfterThreeMinutes();
    void refreshKeepsCurrentRow();
    void savedLayoutIsRestored();
    void titleClickSorts();
    void sortFromAnotherGridSkipsMissingFields();
    void deleteByKey();
    void deleteSeveralSelectedRows();
    void deleteRefusesNamesThatAreNotIdentifiers_data();
    void deleteRefusesNamesThatAreNotIdentifiers();
    void changeReasonFollowsTheActiveWindow();
    void windowLeftWhileReadingKeepsTheOthersReason();
    void windowLeftAndBackWhileReadingOpensOnce();
    void forEachSelectedRowReportsFailure();
    void closeWaitsForTheMainWindow();
    void editRereadsOnlyAfterOk();
    void addRereadsOnlyAfterOk();
    void repeatHistory();
    void enterRepeatsOnlySafeActionsOutsideEditors();
    void disabledActionStopsTheRepeat();

private:
    // Brings a window of the MDI area to the front and lets it handle its activation.
    void activate(QWidget *content)
    {
        // Finds the subwindow that holds the content widget. processEvents lets the activation
        // handlers run, and those handlers open the data, before the test checks anything.
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
            if (sub->widget() == content)
                main->mdiArea->setActiveSubWindow(sub);
        QCoreApplication::processEvents();
    }
    // Collects the display text of one field for every row in the dataset's current order. This is
    // how tests see sort and refresh results.
    QStringList column(const QString &field) const
    {
        QStringList out;
        net::Dataset *ds = list->adsMaster;
        const net::Field &f = ds->fieldByName(field);
        for (int r = 0; r < ds->recordCount(); ++r)
            out << ds->rowDisplayText(r, f.index());
        return out;
    }
    QString currentKey() const { return list->adsMaster->fieldByName(u"ID").asString(); }
    // Clears first so that only the given rows end up selected. Column 0 combined with the Rows
    // flag selects each whole row.
    void selectRows(const QList<int> &rows)
    {
        auto *sel = list->gridMain->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(list->gridMain->model()->index(r, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Returns the reason stored with the newest log entry for this comment and edit kind (UPD or
    // DEL). coalesce turns a missing reason into an empty string. The two value(0) calls take the
    // first column of the first row.
    QString whyOfLast(const QString &id, const QString &kind) const
    {
        return s.harness
            .query(QStringLiteral("select coalesce(whystring, '') from mossbridge.nw_translog "
                                  "where fk_type = 'NW_ASSIGNMENT_COMMENT' and fk_id = $1 and "
                                  "edittype = $2 order by id desc limit 1"),
                   {id, kind})
            .value(0)
            .value(0);
    }
    // Returns 1 while the comment exists on the server and 0 after it is deleted.
    int serverCount(const QString &id) const
    {
        return s.harness
            .query(QStringLiteral(
                       "select count(*) from mossbridge.nw_assignment_comment where id = $1"),
                   {id})
            .value(0)
            .value(0)
            .toInt();
    }

    LoggedInSession s;
    std::unique_ptr<TfrmMain> main;
    // QPointer members become null when their window is deleted, which closeWaitsForTheMainWindow
    // relies on. They are reassigned when a test rebuilds the main window.
    QPointer<TfrmTestComments> list;
    QPointer<TfrmTestComments> other;
    QPointer<QWidget> plain;
    QString car;
    QStringList ids; // comments "b", "d", "f" of the car
};

// Creates the test data while logged in. Every confirmation is answered Yes unless a test says
// otherwise, and Start Reason is set as the reason in force outside any list.
void TestListBase::init()
{
    s.dm->LoggedIn = true;
    s.messages.messages.clear();
    s.messages.answer = true;
    s.dm->SendWhyString(QStringLiteral("Start Reason"));
    car = s.newCar(QStringLiteral("LIST-BASE"));
    // Users and texts are chosen so that sorting by user (amy, kim, zed) gives a different order
    // from sorting by text (b, d, f).
    ids = {s.newComment(car, QStringLiteral("zed"), QStringLiteral("b")),
           s.newComment(car, QStringLiteral("amy"), QStringLiteral("d")),
           s.newComment(car, QStringLiteral("kim"), QStringLiteral("f"))};

    // Windows are created before the login, as at the program's start.
    s.dm->LoggedIn = false;
    main.reset(CreateFrmMain());
    list = new TfrmTestComments(QStringLiteral("frmTestComments"), QStringLiteral("Test Comments"));
    list->CarId = car;
    other = new TfrmTestComments(QStringLiteral("frmOtherList"), QStringLiteral("Other List"));
    other->CarId = car;
    plain = new QWidget;
    plain->setWindowTitle(QStringLiteral("Plain"));
    // Windows are added as plain, other, list. activate(plain) below leaves neither list active,
    // so no list opens before a test activates it.
    main->AddListWindow(plain);
    main->AddListWindow(other);
    main->AddListWindow(list);
    main->show();
    QApplication::setActiveWindow(main.get());
    QCoreApplication::processEvents();
    activate(plain);
    // Logged in again only after the plain window is active. Each list therefore opens on its
    // first activation inside the test.
    s.dm->LoggedIn = true;
}

void TestListBase::cleanup()
{
    s.dm->LoggedIn = false; // no window opens data while the frame goes
    main.reset();
    // Restored so that the next init can create its car and comments.
    s.dm->LoggedIn = true;
}

void TestListBase::opensOnlyAfterLogin()
{
    // Activating while logged out must show the window without preparing or opening the query, and
    // must leave the reason unchanged.
    s.dm->LoggedIn = false;
    activate(list);
    QVERIFY(list->isVisible());
    QVERIFY(!list->adsMaster->isActive());
    QCOMPARE(list->prepared, 0);
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Start Reason"));

    activate(plain);
    // Switches away first, because only a new activation after the login triggers the open.
    s.dm->LoggedIn = true;
    activate(list);
    QVERIFY(list->adsMaster->isActive());
    QCOMPARE(list->prepared, 1);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"b", "d", "f"}));
    QCOMPARE(list->gridMain->model()->rowCount(), 3);
    QCOMPARE(main->findChild<QLabel *>(QStringLiteral("stbRecordCount"))->text(),
             mainwindow::RecordCountText(3, -1));
    // While the list is active, its window title becomes the change reason.
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Test Comments"));
    // The highlighted row is the current row, the one the actions work on.
    QCOMPARE(list->gridMain->selectedCount(), 1);
    QCOMPARE(list->gridMain->selectionModel()->selectedRows().first().row(),
             list->adsMaster->currentRow());
    // Delete is enabled by the open with a current row, while add stays hidden from the
    // constructor.
    QVERIFY(list->actDelete->isEnabled());
    QVERIFY(!list->actAdd->isVisible());
    QVERIFY(!list->actAdd->isEnabled());

    // A second activation opens nothing anew.
    activate(plain);
    activate(list);
    // Still 1 after leaving and returning: an open list is not read again on activation.
    QCOMPARE(list->prepared, 1);
}

void TestListBase::backgroundListIsReadAgainAfterThreeMinutes()
{
    activate(list);
    // Standing on d, row 1, so the test can check that the current row is kept across the
    // background re-read.
    QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(1).toLongLong())); // "d"
    activate(other);
    // The new comment text a sorts before b, so a re-read shows up as a new first row.
    s.newComment(car, QStringLiteral("new"), QStringLiteral("a")); // sorts first

    // The list was read at clock 1000. Now the clock is at RefreshIntervalMs, which is 1000 ms
    // short of a full interval since that read, so the test expects the old three rows.
    list->clock += TfrmMDIChildData::RefreshIntervalMs - 1000;
    activate(list);
    QCOMPARE(list->adsMaster->recordCount(), 3);

    activate(other);
    // The clock is now at 2 × RefreshIntervalMs, well past the interval since the read at 1000, so
    // activation is expected to re-read the list.
    list->clock += TfrmMDIChildData::RefreshIntervalMs;
    activate(list);
    QCOMPARE(list->adsMaster->recordCount(), 4);
    QCOMPARE(column(QStringLiteral("CMTS")).first(), QStringLiteral("a"));
    QCOMPARE(currentKey(), ids.at(1));
    // The order is now a, b, d, f. The current row d moved from recNo 2 to 3, with recNo counted
    // from 1.
    QCOMPARE(list->adsMaster->recNo(), 3);
}

void TestListBase::refreshKeepsCurrentRow()
{
    activate(list);
    QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(2).toLongLong())); // "f"
    // Adding c gives b, c, d, f after the refresh, so f moves from recNo 3 to 4. Grid rows count
    // from 0, so f is grid row 3.
    s.newComment(car, QStringLiteral("new"), QStringLiteral("c"));
    list->gridMain->setFocus();
    QTest::keyClick(list->gridMain, Qt::Key_F5);
    QCOMPARE(list->adsMaster->recordCount(), 4);
    QCOMPARE(currentKey(), ids.at(2));
    QCOMPARE(list->adsMaster->recNo(), 4);
    QCOMPARE(list->gridMain->currentIndex().row(), 3);
}

void TestListBase::savedLayoutIsRestored()
{
    activate(list);
    QHeaderView *header = list->gridMain->horizontalHeader();
    const int cmts = list->gridMain->datasetModel()->columnOfField(QStringLiteral("CMTS"));
    const int user = list->gridMain->datasetModel()->columnOfField(QStringLiteral("USERNAME"));
    // The header is moved by visual index, as a drag would do. The resize uses the logical column,
    // which stays the same across the restart because the query's field order does not change.
    header->moveSection(header->visualIndex(cmts), 0); // as a drag by the user does
    header->resizeSection(user, 222);
    // SelectedFieldNames follows the visual column order, so the moved CMTS comes first.
    QCOMPARE(list->SelectedFieldNames(), (QStringList{"CMTS", "ID", "USERNAME"}));

    // A new window of the same name, as at the next start of the program.
    s.dm->LoggedIn = false;
    main.reset();
    s.dm->LoggedIn = true;
    main.reset(CreateFrmMain());
    // Same object name as before, so it should find the layout saved under that name.
    auto *again =
        new TfrmTestComments(QStringLiteral("frmTestComments"), QStringLiteral("Test Comments"));
    again->CarId = car;
    auto *fresh = new TfrmTestComments(QStringLiteral("frmFreshList"), QStringLiteral("Fresh"));
    fresh->CarId = car;
    main->AddListWindow(fresh);
    main->AddListWindow(again);
    main->show();
    QCoreApplication::processEvents();
    // The old pointer is null after the reset, so list is pointed at the new window for the
    // helpers.
    list = again;
    activate(again);
    QCOMPARE(again->SelectedFieldNames(), (QStringList{"CMTS", "ID", "USERNAME"}));
    QCOMPARE(again->gridMain->columnWidth(user), 222);
    QVERIFY(again->LayoutLoaded);
    // Layouts are per window.
    activate(fresh);
    // A window with a different name keeps the query's own field order.
    QCOMPARE(fresh->SelectedFieldNames(), (QStringList{"ID", "USERNAME", "CMTS"}));
}

void TestListBase::titleClickSorts()
{
    activate(list);
    QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(0).toLongLong()));
    QHeaderView *header = list->gridMain->horizontalHeader();
    auto *model = list->gridMain->datasetModel();
    const int user = model->columnOfField(QStringLiteral("USERNAME"));
    const int cmts = model->columnOfField(QStringLiteral("CMTS"));
    // Clicks at the centre of the section, in viewport coordinates, as a mouse click on the title
    // would.
    auto clickTitle = [&](int logical, Qt::KeyboardModifiers mods = {}) {
        const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
    };
    auto titleColor = [&](int logical) {
        return model->headerData(logical, Qt::Horizontal, Qt::BackgroundRole)
            .value<QBrush>()
            .color();
    };

    clickTitle(user);
    QCOMPARE(column(QStringLiteral("USERNAME")), (QStringList{"amy", "kim", "zed"}));
    QCOMPARE(titleColor(user), QColor(128, 128, 128));
    // ids[0] is the comment b by zed. Sorting moves it from the first row to the last, but it must
    // stay the current row.
    QCOMPARE(currentKey(), ids.at(0)); // the current row stays current

    clickTitle(user);
    QCOMPARE(column(QStringLiteral("USERNAME")), (QStringList{"zed", "kim", "amy"}));
    // A second click on the same title reverses the order, and the title colour changes with the
    // direction.
    QCOMPARE(titleColor(user), QColor(Qt::yellow));

    // Another title replaces the sort; with Ctrl it adds a key.
    clickTitle(cmts);
    QCOMPARE(list->SortList.fields().size(), 1);
    QCOMPARE(list->SortList.fields().first().field, QStringLiteral("CMTS"));
    clickTitle(user, Qt::ControlModifier);
    QCOMPARE(list->SortList.fields().size(), 2);

    // F5 drops the sort and its colours.
    list->ExecuteAction(list->actRefreshData);
    QVERIFY(list->SortList.isEmpty());
    QCOMPARE(model->headerData(user, Qt::Horizontal, Qt::BackgroundRole), QVariant());
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"b", "d", "f"}));
}

void TestListBase::sortFromAnotherGridSkipsMissingFields()
{
    activate(list);
    // A sort taken over from a detail grid whose first key the master lacks.
    list->SortList.click(QStringLiteral("DETAIL_ONLY"), false);
    list->SortList.click(QStringLiteral("USERNAME"), true);
    list->RefreshData(true);
    QVERIFY(s.messages.messages.isEmpty());
    QCOMPARE(column(QStringLiteral("USERNAME")), (QStringList{"amy", "kim", "zed"}));
}

void TestListBase::deleteByKey()
{
    activate(list);
    QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(1).toLongLong()));

    // With the confirmation answered No, nothing may change on the server or in the list.
    s.messages.answer = false;
    list->ExecuteAction(list->actDelete);
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().caption, QStringLiteral("Really Delete?"));
    QCOMPARE(s.messages.messages.first().text, QStringLiteral("Delete?"));
    QCOMPARE(serverCount(ids.at(1)), 1);
    QCOMPARE(list->adsMaster->recordCount(), 3);

    // With Yes, only the current row d is deleted. The list drops it, the record count follows,
    // and the delete is logged with the window title as its reason.
    s.messages.answer = true;
    list->ExecuteAction(list->actDelete);
    QCOMPARE(serverCount(ids.at(1)), 0);
    QCOMPARE(serverCount(ids.at(0)) + serverCount(ids.at(2)), 2);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"b", "f"}));
    QCOMPARE(main->findChild<QLabel *>(QStringLiteral("stbRecordCount"))->text(),
             mainwindow::RecordCountText(2, -1));
    QCOMPARE(whyOfLast(ids.at(1), QStringLiteral("DEL")), QStringLiteral("Test Comments"));
}

void TestListBase::deleteSeveralSelectedRows()
{
    activate(list);
    // Rows b and f are selected while the current row stays where the open put it. The delete acts
    // on the selection and asks a single question that names the count.
    selectRows({0, 2});
    s.messages.answer = true;
    list->ExecuteAction(list->actDelete);
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().text, QStringLiteral("Delete 2 records?"));
    QCOMPARE(serverCount(ids.at(0)) + serverCount(ids.at(2)), 0);
    QCOMPARE(serverCount(ids.at(1)), 1);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"d"}));
}

void TestListBase::deleteRefusesNamesThatAreNotIdentifiers_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    // Each row gives either a table name or a key name that is not a plain identifier, including
    // an empty table name.
    QTest::newRow("statement in the table") << "nw_assignment_comment; delete from nw_assignment"
                                            << "ID";
    QTest::newRow("condition in the key") << "nw_assignment_comment"
                                          << "ID=ID or 1";
    QTest::newRow("empty table") << ""
                                 << "ID";
}

void TestListBase::deleteRefusesNamesThatAreNotIdentifiers()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    activate(list);
    list->TableName = table;
    list->KeyField = key;
    // The confirmation would be answered Yes, so a result of nothing deleted and only an error
    // message shows that the names were refused before any delete was tried.
    list->ExecuteAction(list->actDelete); // a confirmation would be answered Yes
    QCOMPARE(serverCount(ids.at(0)) + serverCount(ids.at(1)) + serverCount(ids.at(2)), 3);
    QCOMPARE(list->adsMaster->recordCount(), 3);
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().kind, QStringLiteral("error"));
    QVERIFY(s.messages.messages.first().text.contains(QStringLiteral("is not a valid")));
}

void TestListBase::changeReasonFollowsTheActiveWindow()
{
    auto update = [&](const QString &id, const QString &text) {
        // The update runs through the data module, so the server logs it with whatever reason is
        // in force at that moment.
        s.dm->ExecuteSql(
            QStringLiteral("update nw_assignment_comment set cmts = :t where id = :id"),
            {{QStringLiteral("t"), net::FieldType::Text, text},
             {QStringLiteral("id"), net::FieldType::Integer, id.toLongLong()}});
    };
    activate(list);
    update(ids.at(0), QStringLiteral("in list"));
    QCOMPARE(whyOfLast(ids.at(0), QStringLiteral("UPD")), QStringLiteral("Test Comments"));

    // Another list takes over, and hands back what was in force before it.
    activate(other);
    update(ids.at(0), QStringLiteral("in other"));
    QCOMPARE(whyOfLast(ids.at(0), QStringLiteral("UPD")), QStringLiteral("Other List"));

    activate(plain);
    update(ids.at(0), QStringLiteral("outside the lists"));
    QCOMPARE(whyOfLast(ids.at(0), QStringLiteral("UPD")), QStringLiteral("Start Reason"));
}

void TestListBase::windowLeftWhileReadingKeepsTheOthersReason()
{
    // The user goes to another tab while the list still reads its rows.
    list->beforeOpen = [this] {
        list->beforeOpen = nullptr;
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
            if (sub->widget() == other)
                main->mdiArea->setActiveSubWindow(sub);
    };
    activate(list);
    // QTRY polls until both lists have finished their reads. processEvents then lets any pending
    // activation handling settle.
    QTRY_VERIFY(list->adsMaster->isActive() && other->adsMaster->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Other List"));
    // The other list keeps Start Reason to hand back. The list it interrupted never replaced the
    // reason that was in force.
    QCOMPARE(other->KeptWhyString, QStringLiteral("Start Reason"));
}

void TestListBase::windowLeftAndBackWhileReadingOpensOnce()
{
    // The list comes back to the front while its first read still waits for the server: the
    // read in progress finishes the activation; no second open is started beside it.
    list->beforeOpen = [this] {
        list->beforeOpen = nullptr;
        for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
            if (sub->widget() == other)
                main->mdiArea->setActiveSubWindow(sub);
        QTimer::singleShot(0, this, [this] {
            for (QMdiSubWindow *sub : main->mdiArea->subWindowList())
                if (sub->widget() == list)
                    main->mdiArea->setActiveSubWindow(sub);
        });
    };
    activate(list);
    QTRY_VERIFY(list->adsMaster->isActive() && other->adsMaster->isActive());
    // The reason must end as the list's title, the list must have opened once, and no error
    // message may appear.
    QTRY_COMPARE(s.dm->LastWhyString, QStringLiteral("Test Comments"));
    QCOMPARE(list->opens, 1);
    // value(0) gives an empty entry when there are no messages, so the failure text is printed
    // only when a message exists.
    QVERIFY2(s.messages.messages.isEmpty(), qPrintable(s.messages.messages.value(0).text));
    QCOMPARE(main->mdiArea->activeSubWindow()->widget(), list);
}

void TestListBase::forEachSelectedRowReportsFailure()
{
    activate(list);
    selectRows({0, 1, 2});
    QStringList seen;
    // Every selected row becomes current in turn, in row order, so the callback sees b, d, f.
    // Afterwards the dataset controls must be enabled again.
    const TForEachResult all = list->ForEachSelectedRow(QStringLiteral("Row %d of %d"), true, [&] {
        seen << list->adsMaster->fieldByName(u"CMTS").asString();
    });
    QVERIFY(all.Completed);
    QCOMPARE(all.Processed, 3);
    QCOMPARE(seen, (QStringList{"b", "d", "f"}));
    QVERIFY(!list->adsMaster->controlsDisabled());

    // Rows 0 and 2 chosen, the user standing on row 1: a run that stops halfway leaves both
    // as they were.
    list->adsMaster->setRecNo(2);
    selectRows({0, 2});
    // The callback throws on f, the second selected row. That leaves one row processed and the
    // error text captured in the result instead of passed on.
    const TForEachResult failed = list->ForEachSelectedRow(QString(), true, [&] {
        if (list->adsMaster->fieldByName(u"CMTS").asString() == u"f")
            throw net::Error(QStringLiteral("second row refused"));
    });
    QVERIFY(!failed.Completed);
    QCOMPARE(failed.Processed, 1);
    QCOMPARE(failed.Error, QStringLiteral("second row refused"));
    QVERIFY(!list->adsMaster->controlsDisabled());
    // After the failed run the status bar is empty, the selection is still rows 0 and 2, and the
    // current row is back on row 1 in both the dataset and the grid.
    QVERIFY(main->statusBar()->currentMessage().isEmpty());
    QList<int> selected;
    for (const QModelIndex &i : list->gridMain->selectionModel()->selectedRows())
        selected << i.row();
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{0, 2}));
    QCOMPARE(list->adsMaster->currentRow(), 1);
    QCOMPARE(list->gridMain->currentIndex().row(), 1);
}

void TestListBase::closeWaitsForTheMainWindow()
{
    activate(list);
    QVERIFY(list->adsMaster->isActive());
    // An update holds the program open: nothing of the list is closed.
    main->setUpdateBusy(true);
    QVERIFY(!main->close());
    QVERIFY(s.dm->LoggedIn);
    QVERIFY(list);
    QVERIFY(list->adsMaster->isActive());

    QSettings registry(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Mossbridge"),
                       QStringLiteral("Fendrake"));
    // The saved layouts are cleared here, so the checks below see only what the close itself
    // writes.
    registry.remove(QStringLiteral("GridSettings"));
    registry.sync();

    main->setUpdateBusy(false);
    QVERIFY(main->close());
    QVERIFY(!s.dm->LoggedIn);
    // QTRY polls because the list window may be deleted later in the event loop rather than during
    // close.
    QTRY_VERIFY(!list);
    // The open list saved its layout; the one never opened had none to save.
    registry.sync();
    QCOMPARE(registry.value(QStringLiteral("GridSettings/frmTestComments.gridMain/Count")).toInt(),
             3);
    QVERIFY(!registry.contains(QStringLiteral("GridSettings/frmOtherList.gridMain/Count")));
}

void TestListBase::editRereadsOnlyAfterOk()
{
    // The dialog lives on the stack for this test. The list only holds a pointer to it in
    // EditForm.
    fk::test::TdlgTestComment dlg;
    list->EditForm = &dlg;
    activate(list);
    QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(1).toLongLong()));
    selectRows({1});
    const int opens = list->opens;

    QString shown;
    // The edit action shows the dialog and returns only after it closes. A 5 ms timer therefore
    // waits until the dialog is visible, then types, clicks OK or Cancel, and stops itself. The
    // dialog is the connection context, so the handler belongs to the dialog's lifetime.
    auto run = [&](bool ok) {
        QTimer starter;
        starter.setInterval(5);
        connect(&starter, &QTimer::timeout, &dlg, [&] {
            if (!dlg.isVisible())
                return;
            starter.stop();
            shown = dlg.edtCmts->text();
            fk::test::type(dlg.edtCmts, QStringLiteral("edited d"));
            QTest::mouseClick(ok ? dlg.btnOk : dlg.btnCancel, Qt::LeftButton);
        });
        starter.start();
        list->ExecuteAction(list->actEdit);
    };
    // Edit is hidden by default. After showing it, UpdateActions recomputes its enabled state
    // before the action is run.
    list->actEdit->setVisible(true);
    list->UpdateActions();

    run(false);
    // The dialog opened with d, the text of the current row.
    QCOMPARE(shown, QStringLiteral("d"));
    QCOMPARE(list->rowReads, 0);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"b", "d", "f"}));

    // With OK, exactly one row is re-read and shows the new text, and the whole list is not opened
    // again.
    run(true);
    QCOMPARE(list->rowReads, 1);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"b", "edited d", "f"}));
    QCOMPARE(list->opens, opens); // one row re-read, not the list
}

void TestListBase::addRereadsOnlyAfterOk()
{
    fk::test::TdlgTestComment dlg;
    // The dialog gets the car, so the new comment belongs to the car the list shows.
    dlg.CarId = car;
    list->EditForm = &dlg;
    list->actAdd->setVisible(true);
    activate(list);
    const int opens = list->opens;
    auto run = [&](bool ok) {
        QTimer starter;
        starter.setInterval(5);
        connect(&starter, &QTimer::timeout, &dlg, [&] {
            if (!dlg.isVisible())
                return;
            starter.stop();
            fk::test::type(dlg.edtCmts, QStringLiteral("added"));
            QTest::mouseClick(ok ? dlg.btnOk : dlg.btnCancel, Qt::LeftButton);
        });
        starter.start();
        list->ExecuteAction(list->actAdd);
    };
    run(false);
    QCOMPARE(list->opens, opens);
    QCOMPARE(list->adsMaster->recordCount(), 3);
    run(true);
    // An add confirmed with OK re-opens the whole list once. The text added sorts before b.
    QCOMPARE(list->opens, opens + 1);
    QCOMPARE(column(QStringLiteral("CMTS")), (QStringList{"added", "b", "d", "f"}));
}

void TestListBase::repeatHistory()
{
    activate(list);
    QAction *a = list->addLogged(QStringLiteral("A"), 1, true);
    QAction *b = list->addLogged(QStringLiteral("B"), 1, true);
    // Tag 0 keeps an action out of the history. A hidden action does not run even when triggered
    // directly.
    QAction *untagged = list->addLogged(QStringLiteral("N"), 0, true);
    QAction *hidden = list->addLogged(QStringLiteral("H"), 1, true);
    hidden->setVisible(false);

    QVERIFY(!list->actRepeatLastAction->isEnabled());
    list->ExecuteAction(a);
    list->ExecuteAction(b);
    list->ExecuteAction(untagged); // runs, is not recorded
    hidden->trigger();             // never runs
    QCOMPARE(list->log, (QStringList{"A", "B", "N"}));
    QCOMPARE(list->ActionHistory.size(), 2);
    // The repeat caption keeps the ampersand of the action text. The tooltips drop it and list the
    // history newest first, separated by CR LF, while the group caption shows the count in
    // brackets.
    QCOMPARE(list->actRepeatLastAction->text(), QStringLiteral("Mark &B"));
    QCOMPARE(list->actRepeatAllActions->text(), QStringLiteral("[2]"));
    QCOMPARE(list->actRepeatLastAction->toolTip(), QStringLiteral("Repeat last action:\r\nMark B"));
    QCOMPARE(list->actRepeatAllActions->toolTip(),
             QStringLiteral("Repeat last actions:\r\nMark B\r\nMark A"));

    // F11 repeats the newest; the group runs in the order the user ran it.
    list->log.clear();
    // Repeating the last action runs B only. Repeating all runs the group in the order the user
    // ran it, A then B, and neither repeat adds to the history.
    list->ExecuteAction(list->actRepeatLastAction);
    QCOMPARE(list->log, QStringList{"B"});
    list->log.clear();
    list->ExecuteAction(list->actRepeatAllActions);
    QCOMPARE(list->log, (QStringList{"A", "B"}));
    QCOMPARE(list->ActionHistory.size(), 2); // repeats are not recorded again

    // Clearing empties the history: the caption falls back to NotAvailableCaption, the count shows
    // [0], and repeating the last action is disabled.
    list->ExecuteAction(list->actRepeatClear);
    QCOMPARE(list->actRepeatLastAction->text(), TfrmMDIChildData::NotAvailableCaption());
    QCOMPARE(list->actRepeatAllActions->text(), QStringLiteral("[0]"));
    QVERIFY(!list->actRepeatLastAction->isEnabled());
}

void TestListBase::enterRepeatsOnlySafeActionsOutsideEditors()
{
    activate(list);
    QAction *a = list->addLogged(QStringLiteral("A"), 1, true);
    QAction *b = list->addLogged(QStringLiteral("B"), 1, true);
    QAction *unsafe = list->addLogged(QStringLiteral("U"), 1, false);
    // A line editor inside the list's top panel, used to check that keys typed into an editor do
    // not trigger repeats.
    auto *edit = new QLineEdit(list->pnlTopInside);
    edit->setObjectName(QStringLiteral("edtSearch"));
    edit->show();

    list->gridMain->setFocus();
    QTest::keyClick(list->gridMain, Qt::Key_Return); // empty history: nothing
    QVERIFY(list->log.isEmpty());

    list->ExecuteAction(a);
    list->ExecuteAction(b);
    list->log.clear();
    QTest::keyClick(list->gridMain, Qt::Key_Return);
    QCOMPARE(list->log, QStringList{"B"});
    // After Enter repeated B, keypad plus repeats the whole group, A then B, so the log reads B,
    // A, B.
    QTest::keyClick(list->gridMain, Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(list->log, (QStringList{"B", "A", "B"}));

    // Typing in an editor is never a repeat.
    list->log.clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Plus, Qt::KeypadModifier);
    QVERIFY(list->log.isEmpty());
    // The editor kept the plus sign as typed text instead of passing it on as a repeat.
    QCOMPARE(edit->text(), QStringLiteral("+"));

    // An action not marked safe repeats only on request.
    list->ExecuteAction(unsafe);
    list->log.clear();
    list->gridMain->setFocus();
    QTest::keyClick(list->gridMain, Qt::Key_Return);
    QTest::keyClick(list->gridMain, Qt::Key_Plus, Qt::KeypadModifier);
    QVERIFY(list->log.isEmpty());
    list->ExecuteAction(list->actRepeatLastAction);
    QCOMPARE(list->log, QStringList{"U"});
}

void TestListBase::disabledActionStopsTheRepeat()
{
    activate(list);
    QAction *a = list->addLogged(QStringLiteral("A"), 1, true);
    QAction *b = list->addLogged(QStringLiteral("B"), 1, true);
    bool aEnabled = true;
    // A's enabled state now comes from aEnabled, so the test can disable it after it has been
    // recorded.
    list->SetActionUpdate(a, [&] { return aEnabled; });
    list->ExecuteAction(a);
    list->ExecuteAction(b);
    list->log.clear();
    aEnabled = false;
    // Because A, the first action of the group, is disabled, repeating all runs nothing, not even
    // B. One message names A by its caption, ampersand included.
    list->ExecuteAction(list->actRepeatAllActions);
    QVERIFY(list->log.isEmpty());
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().text, QStringLiteral("Action Mark &A is disabled!"));
}

// QTEST_MAIN builds the application and runs the test slots. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestListBase)
#include "test_listbase.moc"
