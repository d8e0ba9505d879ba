// The edit grid over the application server: the comments of one car, local and server-side
// filters, the title sort, the navigator's refresh, editing in the edit panel and through a
// one-row dialog with the change reasons in the log, and refused changes.

#include "test_editbase_dialog.h"
#include "test_editbase_session.h"

#include "frame/appuser.h"
#include "frame/frmeditgrid.h"
#include "frame/ucl/debuglog.h"
#include "platform/data/bindings.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using fk::test::LoggedInSession;
using fk::test::TdlgTestComment;
using fk::test::type;

namespace {

// Collects the debug log's lines while it lives. Other work of a logged-in program (the file
// synchronisation after the login) writes to the same log, so the last line alone proves
// nothing about who wrote when.
class DebugLines
{
public:
    // All instances share the static list, so creating one clears whatever an earlier instance had
    // collected.
    DebugLines()
    {
        s_lines.clear();
        // Switches on debug output for the debug log's category so handle gets to see those lines.
        QLoggingCategory::setFilterRules(QStringLiteral("fendrake.ucl.debuglog.debug=true"));
        // The handler it replaces is kept, so other output can still be passed on to it and it can
        // be put back later.
        s_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    // Puts the previous handler back and clears the filter rules again, which ends the collecting
    // for the rest of the program.
    ~DebugLines()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    const QStringList &lines() const { return s_lines; }

private:
    // Static, because qInstallMessageHandler takes a plain function; debug lines of the log's
    // category are kept here and not passed on, and everything else goes to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtDebugMsg && qstrcmp(context.category, "fendrake.ucl.debuglog") == 0)
            s_lines << text;
        else if (s_previous)
            s_previous(type, context, text);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The comments of one car, with a filter of its own and the comment's text in the edit
// panel.
class TfrmTestComments : public TfrmEditGrid
{
public:
    // serverFilter chooses between filtering the loaded rows locally and sending the filter's
    // condition to the server through the :filter macro of the statement.
    explicit TfrmTestComments(bool serverFilter = false)
    {
        setObjectName(QStringLiteral("frmTestComments"));
        setWindowTitle(QStringLiteral("Test Car Comments"));
        if (serverFilter) {
            // With LocalFilter off, a chosen filter is sent to the server as part of the
            // statement; serverFiltersSendTheCondition reads this from expandedSql.
            LocalFilter = false;
            adsMaster->setSql(QStringLiteral(
                "select id, assignment_id, username, cmts from nw_assignment_comment "
                "where assignment_id = :id and :filter order by id"));
            // The macro starts out as an always-true condition, so the statement runs before any
            // filter has been chosen.
            adsMaster->setMacro(QStringLiteral("filter"), QStringLiteral("(1=1)"));
        } else {
            adsMaster->setSql(QStringLiteral(
                "select id, assignment_id, username, cmts from nw_assignment_comment "
                "where assignment_id = :id order by id"));
        }
        adsMaster->setUpdateTableName(QStringLiteral("nw_assignment_comment"));
        adsMaster->setKeyFields(QStringLiteral("ID"));
        // Each new row gets its car from NewRowCar when that is set and otherwise from RecordID,
        // the car the grid was executed with, plus the user name "grid".
        adsMaster->onNewRecord = [this](net::Dataset &ds) {
            ds.fieldByName(u"ASSIGNMENT_ID")
                .setValue(NewRowCar.isEmpty() ? QVariant(RecordID) : QVariant(NewRowCar));
            ds.fieldByName(u"USERNAME").setValue(QStringLiteral("grid"));
        };
        // Once this has run, FilterNames holds All and Ann, which localFilters checks before any
        // Execute.
        ResetFilters();
        auto *row = new QVBoxLayout(pnlEdit);
        edtCmts = new QLineEdit(pnlEdit);
        edtCmts->setObjectName(QStringLiteral("edtCmts"));
        row->addWidget(edtCmts);
        // The binding keeps the edit panel's field on CMTS of the current row, so moving to a row
        // shows its text and typing changes it.
        new data::LineEditBinding(dsMaster, QStringLiteral("CMTS"), edtCmts);
    }

    QLineEdit *edtCmts = nullptr;
    // The car of rows inserted in the grid; empty: the dialog's record.
    QString NewRowCar;

protected:
    // All has an empty condition and stands for no filter; Ann keeps rows of that user. Their
    // order gives the combo indexes 0 and 1, so one Key_Down moves from All to Ann.
    void AddDefaultFilters() override
    {
        AddFilter(QStringLiteral("All"), QString());
        AddFilter(QStringLiteral("Ann"), QStringLiteral("username = 'ann'"));
    }
};

// Runs `script` once the widget shows; a widget still open after 20 s is closed so that a
// failing script cannot hang the test.
void whenShown(QDialog *dialog, std::function<void()> script)
{
    // Parented to the dialog, so the timer goes away with the dialog even if the script never
    // runs.
    auto *starter = new QTimer(dialog);
    starter->setInterval(5);
    // Fires every 5 ms but does nothing until the dialog is visible, because Execute can run an
    // event loop of its own while it opens the data, before the dialog shows.
    QObject::connect(starter, &QTimer::timeout, dialog, [starter, dialog, script] {
        if (!dialog->isVisible())
            return;
        // Stopped before the script runs, so the script runs just once even if it spins the event
        // loop itself.
        starter->stop();
        starter->deleteLater();
        script();
    });
    starter->start();
    auto *watchdog = new QTimer(dialog);
    watchdog->setSingleShot(true);
    // If the script fails or never closes the dialog, it is rejected after 20 s so the test run
    // does not hang.
    QObject::connect(watchdog, &QTimer::timeout, dialog, [dialog, watchdog] {
        watchdog->deleteLater();
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    });
    watchdog->start(20000);
}

// whenShown has to be set up before Execute, because Execute does not return until the dialog is
// closed; an id of -1 calls ExecuteAll instead.
void runGrid(TfrmEditGrid &grid, int id, std::function<void()> script)
{
    whenShown(&grid, std::move(script));
    if (id == -1)
        grid.ExecuteAll();
    else
        grid.Execute(id);
}

// Walks every row from first to eof and then goes back to the saved bookmark, so the current row
// the test is checking stays where it was.
QStringList column(net::Dataset *ds, const QString &field)
{
    QStringList out;
    const auto bm = ds->bookmark();
    for (ds->first(); !ds->eof(); ds->next())
        out << ds->fieldByName(field).asString();
    ds->gotoBookmark(bm);
    return out;
}

// Reads the field from the current row only; ID by default, because most checks are about which
// row is current.
QString current(net::Dataset *ds, const QString &field = QStringLiteral("ID"))
{
    return ds->fieldByName(field).asString();
}

} // namespace

// All slots share one session and two cars; comments that are created and deleted again during a
// test are noted in madeIds so cleanupTestCase can remove their log rows too.
class TestEditGrid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(s.login());
        carA = s.newCar(QStringLiteral("EDIT-GRID-A"));
        carB = s.newCar(QStringLiteral("EDIT-GRID-B"));
        QVERIFY(!carA.isEmpty() && !carB.isEmpty());
        // Texts b, f, d, a and users zed, ann, kim, ann give different orders by id, by CMTS and
        // by USERNAME then CMTS; ids keeps them in creation order, which the tests expect to be
        // the statement's order by id.
        ids << s.newComment(carA, QStringLiteral("zed"), QStringLiteral("b"))
            << s.newComment(carA, QStringLiteral("ann"), QStringLiteral("f"))
            << s.newComment(carA, QStringLiteral("kim"), QStringLiteral("d"))
            << s.newComment(carA, QStringLiteral("ann"), QStringLiteral("a"));
        // carB gets one comment of its own, so a grid of carB has to show just "other car".
        s.newComment(carB, QStringLiteral("bob"), QStringLiteral("other car"));
    }
    void init()
    {
        s.messages.messages.clear();
        // Confirmations are answered with yes unless a test says otherwise.
        s.messages.answer = true;
        s.dm->SendWhyString(QStringLiteral("Car List"));
    }
    void cleanupTestCase()
    {
        // The log rows of every comment made here, also of those deleted again.
        s.harness.query(
            QStringLiteral("delete from mossbridge.nw_translog where fk_type = "
                           "'NW_ASSIGNMENT_COMMENT' and (fk_id in (select id from "
                           "mossbridge.nw_assignment_comment where assignment_id in ($1, $2)) "
                           "or fk_id = any(string_to_array($3, ',')::bigint[]))"),
            {carA.isEmpty() ? QStringLiteral("0") : carA,
             carB.isEmpty() ? QStringLiteral("0") : carB, madeIds.join(QLatin1Char(','))});
        // The cars themselves are deleted last, after the log rows of their comments.
        for (const QString &car : {carA, carB})
            if (!car.isEmpty())
                s.harness.query(
                    QStringLiteral("delete from mossbridge.nw_assignment where id = $1"), {car});
    }

    void rowsOfOneRecordOnly();
    void executeAllLeavesTheIdAlone();
    void localFilters();
    void serverFiltersSendTheCondition();
    void titleSortKeepsTheRow();
    void refreshKeepsTheRow();
    void editPanelPostsOnOkWithTheCaptionAsReason();
    void insertAndDeleteWithTheNavigator();
    void addEditDeleteThroughTheEditDialog();
    void refusedInsertLeavesTheGridConsistent();
    void refusedEditInTheDialogLeavesTheGridAlone();
    void pickerKeepsTheRowsOfTheFirstShow();
    void reasonHintOnTheGrid();
    void printButtonHandsTitleAndFooterToThePrinter();

private:
    QString cmts(const QString &id) const
    {
        return s.harness
            .query(
                QStringLiteral("select cmts from mossbridge.nw_assignment_comment where id = $1"),
                {id})
            .value(0)
            .value(0);
    }
    // Counts the rows on the server, independent of what the grid's dataset holds.
    int commentCount(const QString &car) const
    {
        return s.harness
            .query(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment "
                                  "where assignment_id = $1"),
                   {car})
            .value(0)
            .value(0)
            .toInt();
    }
    QStringList reasons(const QString &id, const QString &kind) const
    {
        QStringList out;
        const auto rows = s.harness.query(
            QStringLiteral("select coalesce(whystring, '') from mossbridge.nw_translog "
                           "where fk_type = 'NW_ASSIGNMENT_COMMENT' and fk_id = $1 "
                           "and edittype = $2 order by id"),
            {id, kind});
        for (const QStringList &r : rows)
            out << r.value(0);
        return out;
    }
    // Joins kind and text as "kind: text", so one comparison checks the kinds and the order of all
    // recorded messages.
    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto &m : s.messages.messages)
            out << m.kind + QStringLiteral(": ") + m.text;
        return out;
    }

    LoggedInSession s;
    QString carA, carB;
    QStringList ids;
    // Listed separately because once they are deleted they can no longer be found by car in
    // cleanupTestCase.
    QStringList madeIds; // comments made and deleted again by the tests
};

void TestEditGrid::rowsOfOneRecordOnly()
{
    TfrmTestComments grid;
    QStringList seenA, seenB, carsA;
    {
        // Scoped to the first run only, so it collects the lines of one Execute and then puts the
        // previous handler back.
        DebugLines log;
        runGrid(grid, carA.toInt(), [&] {
            seenA = column(grid.adsMaster, QStringLiteral("ID"));
            carsA = column(grid.adsMaster, QStringLiteral("ASSIGNMENT_ID"));
            QTest::mouseClick(grid.btnOk, Qt::LeftButton);
        });
        // The line only has to appear somewhere in the collected lines, because other work of the
        // program writes to the same log.
        QVERIFY2(log.lines().contains(TfrmEditGrid::DebugLine()), qPrintable(log.lines().join(u'|')));
    }
    QCOMPARE(seenA, ids);
    // QStringList(n, value) builds n copies of carA, so every loaded row has to belong to carA.
    QCOMPARE(carsA, QStringList(ids.size(), carA));
    // The same dialog again with the other car.
    runGrid(grid, carB.toInt(), [&] {
        seenB = column(grid.adsMaster, QStringLiteral("CMTS"));
        QTest::mouseClick(grid.btnOk, Qt::LeftButton);
    });
    QCOMPARE(seenB, QStringList{"other car"});
    QCOMPARE(grid.RecordID, carB.toInt());
    // The caller's reason is in force again.
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
}

void TestEditGrid::executeAllLeavesTheIdAlone()
{
    TfrmTestComments grid;
    // The first run sets the id parameter to carB; ExecuteAll then has to keep that parameter as
    // it is.
    runGrid(grid, carB.toInt(), [&] { grid.accept(); });
    QStringList seen;
    runGrid(grid, -1, [&] {
        seen = column(grid.adsMaster, QStringLiteral("CMTS"));
        grid.accept();
    });
    // RecordID is -1 after ExecuteAll, but the dataset's id parameter still holds carB and the
    // rows loaded are carB's.
    QCOMPARE(grid.RecordID, -1);
    QCOMPARE(grid.adsMaster->paramByName(u"id").value.toString(), carB);
    QCOMPARE(seen, QStringList{"other car"});
}

void TestEditGrid::localFilters()
{
    TfrmTestComments grid;
    QCOMPARE(grid.FilterNames, (QStringList{"All", "Ann"}));
    QStringList items, all, ann, again;
    bool filtered = true;
    runGrid(grid, carA.toInt(), [&] {
        for (int i = 0; i < grid.cmbFilter->count(); ++i)
            items << grid.cmbFilter->itemText(i);
        all = column(grid.adsMaster, QStringLiteral("ID"));
        // With the All filter chosen the dataset is not filtered, so every row of carA is visible.
        filtered = grid.adsMaster->isFiltered();
        // Key_Down on the combo moves from All to Ann, which applies the local filter and leaves
        // two rows.
        QTest::keyClick(grid.cmbFilter, Qt::Key_Down);
        ann = column(grid.adsMaster, QStringLiteral("USERNAME"));
        grid.accept();
    });
    QCOMPARE(items, (QStringList{"All", "Ann"}));
    QCOMPARE(all, ids);
    QVERIFY(!filtered);
    QCOMPARE(ann, (QStringList{"ann", "ann"}));
    // The next run starts with the first filter again.
    int index = -1;
    // A second run of the same grid has to start again at index 0 with all rows visible.
    runGrid(grid, carA.toInt(), [&] {
        index = grid.cmbFilter->currentIndex();
        again = column(grid.adsMaster, QStringLiteral("ID"));
        grid.accept();
    });
    QCOMPARE(index, 0);
    QCOMPARE(again, ids);
}

void TestEditGrid::serverFiltersSendTheCondition()
{
    TfrmTestComments grid(true);
    QString sqlAll, sqlAnn;
    QStringList all, ann;
    runGrid(grid, carA.toInt(), [&] {
        // expandedSql shows the statement with the macro filled in, which is how the test sees the
        // condition that goes to the server.
        sqlAll = grid.adsMaster->expandedSql();
        all = column(grid.adsMaster, QStringLiteral("ID"));
        QTest::keyClick(grid.cmbFilter, Qt::Key_Down);
        sqlAnn = grid.adsMaster->expandedSql();
        ann = column(grid.adsMaster, QStringLiteral("USERNAME"));
        grid.accept();
    });
    QVERIFY2(sqlAll.contains(QStringLiteral("and 1=1 order")), qPrintable(sqlAll));
    QVERIFY2(sqlAnn.contains(QStringLiteral("and username = 'ann' order")), qPrintable(sqlAnn));
    // The Ann rows came from the server, so no local filter is set on the dataset.
    QVERIFY(!grid.adsMaster->isFiltered());
    QCOMPARE(all, ids);
    QCOMPARE(ann, (QStringList{"ann", "ann"}));
}

void TestEditGrid::titleSortKeepsTheRow()
{
    TfrmTestComments grid;
    QStringList asc, desc, twoKeys;
    QString keptAsc, keptDesc;
    QColor ascColor, descColor;
    runGrid(grid, carA.toInt(), [&] {
        // The third comment, with text "d", is made current so the test can check it stays current
        // through both sorts.
        QVERIFY(grid.adsMaster->locate(QStringLiteral("ID"), ids.at(2).toLongLong()));
        QHeaderView *header = grid.Grid->horizontalHeader();
        auto *model = grid.Grid->datasetModel();
        // Clicks the middle of the field's header section in viewport coordinates; mods lets a
        // Ctrl click add a second sort key.
        const auto clickTitle = [&](const QString &field, Qt::KeyboardModifiers mods = {}) {
            const int logical = model->columnOfField(field);
            const QPoint at(header->sectionViewportPosition(logical) +
                                header->sectionSize(logical) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
        };
        // Reads the header's background brush, which the grid uses to show the direction of the
        // sort.
        const auto titleColor = [&](const QString &field) {
            return model
                ->headerData(model->columnOfField(field), Qt::Horizontal, Qt::BackgroundRole)
                .value<QBrush>()
                .color();
        };
        clickTitle(QStringLiteral("CMTS"));
        asc = column(grid.adsMaster, QStringLiteral("CMTS"));
        keptAsc = current(grid.adsMaster);
        ascColor = titleColor(QStringLiteral("CMTS"));
        // A second click on the same title turns the sort around to descending.
        clickTitle(QStringLiteral("CMTS"));
        desc = column(grid.adsMaster, QStringLiteral("CMTS"));
        keptDesc = current(grid.adsMaster);
        descColor = titleColor(QStringLiteral("CMTS"));
        // A plain click on another title replaces the sort; the Ctrl click that follows adds CMTS
        // as a second key, giving two fields.
        clickTitle(QStringLiteral("USERNAME"));
        clickTitle(QStringLiteral("CMTS"), Qt::ControlModifier);
        twoKeys = column(grid.adsMaster, QStringLiteral("CMTS"));
        grid.accept();
    });
    QCOMPARE(asc, (QStringList{"a", "b", "d", "f"}));
    QCOMPARE(desc, (QStringList{"f", "d", "b", "a"}));
    QCOMPARE(keptAsc, ids.at(2));
    QCOMPARE(keptDesc, ids.at(2));
    // Grey marks an ascending title and yellow a descending one.
    QCOMPARE(ascColor, QColor(128, 128, 128));
    QCOMPARE(descColor, QColor(Qt::yellow));
    QCOMPARE(grid.SortList.fields().size(), 2);
    // ann (a, f), kim, zed.
    QCOMPARE(twoKeys, (QStringList{"a", "f", "d", "b"}));
}

void TestEditGrid::refreshKeepsTheRow()
{
    TfrmTestComments grid;
    QString before, after;
    int countBefore = 0, countAfter = 0;
    QString added;
    QStringList order;
    bool sortDropped = false;
    runGrid(grid, carA.toInt(), [&] {
        // The sort is set through SortList directly and applied to the dataset, so the refresh
        // below starts from a sorted grid.
        grid.SortList.click(QStringLiteral("CMTS"), false);
        grid.SortList.apply(*grid.adsMaster);
        QVERIFY(grid.adsMaster->locate(QStringLiteral("ID"), ids.at(1).toLongLong()));
        before = current(grid.adsMaster);
        countBefore = grid.adsMaster->recordCount();
        // Inserted straight into the database while the grid is open, so only the refresh can
        // bring it into the dataset; madeIds keeps it for cleanupTestCase.
        added = s.newComment(carA, QStringLiteral("sam"), QStringLiteral("added meanwhile"));
        madeIds << added;
        // The refresh has to keep the current row, load the new row and drop the sort.
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Refresh), Qt::LeftButton);
        after = current(grid.adsMaster);
        countAfter = grid.adsMaster->recordCount();
        order = column(grid.adsMaster, QStringLiteral("ID"));
        sortDropped = grid.SortList.isEmpty();
        grid.accept();
    });
    // Deleted after the run so it does not change carA's rows for the later tests.
    s.harness.query(QStringLiteral("delete from mossbridge.nw_assignment_comment where id = $1"),
                    {added});
    QCOMPARE(before, ids.at(1));
    QCOMPARE(after, ids.at(1));
    QCOMPARE(countAfter, countBefore + 1);
    // The statement's order again.
    QVERIFY(sortDropped);
    // QStringList(ids) is a copy, so appending the new id leaves ids unchanged: the statement's
    // order by id with the new comment last.
    QCOMPARE(order, QStringList(ids) << added);
}

void TestEditGrid::editPanelPostsOnOkWithTheCaptionAsReason()
{
    // On carB, whose comment count the later tests take relative to a count made at their start.
    const QString id = s.newComment(carB, QStringLiteral("pat"), QStringLiteral("panel before"));
    TfrmTestComments grid;
    QString shown;
    bool closed = false;
    runGrid(grid, carB.toInt(), [&] {
        QVERIFY(grid.adsMaster->locate(QStringLiteral("ID"), id.toLongLong()));
        shown = grid.edtCmts->text();
        type(grid.edtCmts, QStringLiteral("panel after"));
        // OK posts the pending edit in the panel and then closes the grid with Accepted.
        QTest::mouseClick(grid.btnOk, Qt::LeftButton);
        closed = !grid.isVisible();
    });
    QCOMPARE(shown, QStringLiteral("panel before"));
    QVERIFY(closed);
    QCOMPARE(grid.result(), int(QDialog::Accepted));
    QCOMPARE(cmts(id), QStringLiteral("panel after"));
    // The UPD entry carries the grid's window title as its reason.
    QCOMPARE(reasons(id, QStringLiteral("UPD")), QStringList{"Test Car Comments"});
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
}

void TestEditGrid::insertAndDeleteWithTheNavigator()
{
    TfrmTestComments grid;
    const int before = commentCount(carB);
    QString newId;
    int rowsAfterInsert = 0, rowsAfterDelete = 0;
    QStringList confirmations;
    runGrid(grid, carB.toInt(), [&] {
        // Insert starts a new row, which onNewRecord gives carB (RecordID) and the user "grid";
        // Post then sends it to the server.
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Insert), Qt::LeftButton);
        type(grid.edtCmts, QStringLiteral("from the navigator"));
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Post), Qt::LeftButton);
        // After the post the new row is current and holds the id the server gave it.
        newId = current(grid.adsMaster);
        madeIds << newId;
        rowsAfterInsert = grid.adsMaster->recordCount();

        // No keeps the row; Yes deletes it.
        s.messages.answer = false;
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Delete), Qt::LeftButton);
        QCOMPARE(current(grid.adsMaster), newId);
        s.messages.answer = true;
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Delete), Qt::LeftButton);
        rowsAfterDelete = grid.adsMaster->recordCount();
        grid.accept();
    });
    // Both deletes ask the same question: one answered No, one answered Yes.
    for (const auto &m : std::as_const(s.messages.messages))
        confirmations << m.kind + QStringLiteral(": ") + m.text;
    QCOMPARE(confirmations, (QStringList{"confirm: Delete record?", "confirm: Delete record?"}));
    QVERIFY(!newId.isEmpty());
    QCOMPARE(rowsAfterInsert, before + 1);
    QCOMPARE(rowsAfterDelete, before);
    QCOMPARE(commentCount(carB), before);
    QCOMPARE(reasons(newId, QStringLiteral("INS")), QStringList{"Test Car Comments"});
    // Both the insert and the delete are logged with the grid's caption as their reason.
    QCOMPARE(reasons(newId, QStringLiteral("DEL")), QStringList{"Test Car Comments"});
}

void TestEditGrid::addEditDeleteThroughTheEditDialog()
{
    TfrmTestComments grid;
    // Parented to the grid; after SetEditDialog, Insert and a double click open this dialog
    // instead of editing in the panel.
    TdlgTestComment editor(&grid);
    editor.CarId = carB;
    grid.SetEditDialog(&editor);
    const int before = commentCount(carB);
    QString added, edited, gridTextAfterEdit, reasonInDialog;
    int rowsAfterAdd = 0, rowsAfterDelete = 0;
    bool insertStateLeft = true;
    runGrid(grid, carB.toInt(), [&] {
        // Add: the navigator's insert runs the dialog for a new record.
        whenShown(&editor, [&] {
            // Read while the editor is open: the reason then in force has to be the editor's
            // caption.
            reasonInDialog = s.dm->LastWhyString;
            type(editor.edtCmts, QStringLiteral("added in the dialog"));
            QTest::mouseClick(editor.btnOk, Qt::LeftButton);
        });
        // An activation of the grid that Qt delivers while the dialog reads its record
        // must not replace the dialog's reason.
        grid.activateWindow();
        QCoreApplication::postEvent(&grid, new QEvent(QEvent::ActivationChange));
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Insert), Qt::LeftButton);
        // After the dialog's OK the grid must not be left in Insert or Edit.
        insertStateLeft = grid.adsMaster->state() != net::Dataset::State::Browse;
        added = current(grid.adsMaster);
        madeIds << added;
        rowsAfterAdd = grid.adsMaster->recordCount();

        // Edit: a double click on the row.
        whenShown(&editor, [&] {
            type(editor.edtCmts, QStringLiteral("edited in the dialog"));
            QTest::mouseClick(editor.btnOk, Qt::LeftButton);
        });
        // A cell in column 1 of the current row; the single click makes it the selected cell
        // before the double click opens the editor.
        const QModelIndex cell = grid.Grid->model()->index(grid.adsMaster->currentRow(), 1);
        QTest::mouseClick(grid.Grid->viewport(), Qt::LeftButton, {},
                          grid.Grid->visualRect(cell).center());
        QTest::mouseDClick(grid.Grid->viewport(), Qt::LeftButton, {},
                           grid.Grid->visualRect(cell).center());
        edited = current(grid.adsMaster);
        // The grid shows the text saved in the dialog without being refreshed by the test.
        gridTextAfterEdit = current(grid.adsMaster, QStringLiteral("CMTS"));

        // Delete.
        QVERIFY(grid.DeleteRecord(QStringLiteral("Do you want to delete this comment?")));
        rowsAfterDelete = grid.adsMaster->recordCount();
        grid.accept();
    });
    QCOMPARE(reasonInDialog, QStringLiteral("Test Comment"));
    QVERIFY(!insertStateLeft);
    QVERIFY(!added.isEmpty());
    QCOMPARE(rowsAfterAdd, before + 1);
    QCOMPARE(edited, added);
    QCOMPARE(gridTextAfterEdit, QStringLiteral("edited in the dialog"));
    QCOMPARE(rowsAfterDelete, before);
    QCOMPARE(commentCount(carB), before);
    QCOMPARE(messageTexts(), QStringList{"confirm: Do you want to delete this comment?"});
    QCOMPARE(reasons(added, QStringLiteral("INS")), QStringList{"Test Comment"});
    // Two UPD entries, both with the editor's caption: one from OK of the insert dialog, which
    // updates the row made before it showed, and one from the edit.
    QCOMPARE(reasons(added, QStringLiteral("UPD")), (QStringList{"Test Comment", "Test Comment"}));
    // The delete ran on the grid, so its reason is the grid's caption.
    QCOMPARE(reasons(added, QStringLiteral("DEL")), QStringList{"Test Car Comments"});
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
}

void TestEditGrid::refusedInsertLeavesTheGridConsistent()
{
    TfrmTestComments grid;
    // New rows take this car instead of RecordID, so the server refuses the post.
    grid.NewRowCar = QStringLiteral("999999999"); // the server refuses a comment of no car
    const int before = commentCount(carA);
    QStringList rowsBefore, rowsAfter;
    net::Dataset::State stateAfterPost = net::Dataset::State::Inactive;
    QString typedAfterPost;
    bool openAfterOk = false;
    int errorsAfterPost = 0;
    runGrid(grid, carA.toInt(), [&] {
        rowsBefore = column(grid.adsMaster, QStringLiteral("ID"));
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Insert), Qt::LeftButton);
        type(grid.edtCmts, QStringLiteral("refused"));
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Post), Qt::LeftButton);
        // Counted at once, so it shows the post itself reported exactly one error.
        errorsAfterPost = int(s.messages.messages.size());
        stateAfterPost = grid.adsMaster->state();
        typedAfterPost = grid.edtCmts->text();
        // OK tries the post again; the dialog stays open.
        QTest::mouseClick(grid.btnOk, Qt::LeftButton);
        openAfterOk = grid.isVisible();
        // Cancel drops the refused new row from the dataset, after which OK has nothing to post
        // and can close.
        QTest::mouseClick(grid.dbNavigator->button(data::DBNavigator::Cancel), Qt::LeftButton);
        rowsAfter = column(grid.adsMaster, QStringLiteral("ID"));
        QTest::mouseClick(grid.btnOk, Qt::LeftButton);
    });
    QCOMPARE(errorsAfterPost, 1);
    // Two errors in all, one from the navigator's Post and one from OK, both with the grid's
    // caption.
    QCOMPARE(s.messages.messages.size(), 2);
    for (const auto &m : std::as_const(s.messages.messages)) {
        QCOMPARE(m.kind, QStringLiteral("error"));
        QCOMPARE(m.caption, QStringLiteral("Test Car Comments"));
        QVERIFY(!m.text.isEmpty());
    }
    // The refused row is still in Insert with the typed text kept, so the user can correct it or
    // cancel it.
    QCOMPARE(stateAfterPost, net::Dataset::State::Insert);
    QCOMPARE(typedAfterPost, QStringLiteral("refused"));
    QVERIFY(openAfterOk);
    QCOMPARE(rowsAfter, rowsBefore);
    QCOMPARE(commentCount(carA), before);
    QCOMPARE(grid.result(), int(QDialog::Accepted));
}

void TestEditGrid::refusedEditInTheDialogLeavesTheGridAlone()
{
    const QString id = s.newComment(carB, QStringLiteral("lee"), QStringLiteral("stays"));
    TfrmTestComments grid;
    TdlgTestComment editor(&grid);
    editor.CarId = carB;
    grid.SetEditDialog(&editor);
    bool editorOpenAfterOk = false, edited = true;
    QString gridText, gridRow;
    runGrid(grid, carB.toInt(), [&] {
        QVERIFY(grid.adsMaster->locate(QStringLiteral("ID"), id.toLongLong()));
        // In the editor, the comment is given a car the server refuses; OK fails and the editor
        // stays open, then Cancel closes it.
        whenShown(&editor, [&] {
            type(editor.edtCar, QStringLiteral("999999999"));
            type(editor.edtCmts, QStringLiteral("never stored"));
            QTest::mouseClick(editor.btnOk, Qt::LeftButton);
            editorOpenAfterOk = editor.isVisible();
            QTest::mouseClick(editor.btnCancel, Qt::LeftButton);
        });
        // EditRecord returns false because the dialog ended with Cancel.
        edited = grid.EditRecord();
        gridRow = current(grid.adsMaster);
        // The grid's row keeps its text, since nothing reached the server.
        gridText = current(grid.adsMaster, QStringLiteral("CMTS"));
        grid.accept();
    });
    QVERIFY(editorOpenAfterOk);
    QVERIFY(!edited);
    QCOMPARE(gridRow, id);
    QCOMPARE(gridText, QStringLiteral("stays"));
    QCOMPARE(cmts(id), QStringLiteral("stays"));
    QVERIFY(reasons(id, QStringLiteral("UPD")).isEmpty());
}

void TestEditGrid::reasonHintOnTheGrid()
{
    TfrmTestComments grid;
    QString whileDown, afterRelease;
    runGrid(grid, carB.toInt(), [&] {
        QWidget *cells = grid.Grid->viewport();
        const QPointF at(5, 5);
        // A right press while both buttons are down on the cells shows the reason hint.
        QMouseEvent both(QEvent::MouseButtonPress, at, at, Qt::RightButton,
                         Qt::LeftButton | Qt::RightButton, {});
        QApplication::sendEvent(cells, &both);
        whileDown = cells->toolTip();
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::LeftButton,
                            {});
        QApplication::sendEvent(cells, &release);
        afterRelease = cells->toolTip();
        grid.accept();
    });
    // The dialog's caption is the reason in force while it runs.
    QCOMPARE(whileDown, QStringLiteral("WhyString of Log Changes Procedure: Test Car Comments..."));
    // The viewport had no tooltip of its own, so after the release it is empty again.
    QCOMPARE(afterRelease, QString());
}

void TestEditGrid::pickerKeepsTheRowsOfTheFirstShow()
{
    TfrmTestComments list, picker;
    // With KeepRowsOnShow the picker keeps the rows it loaded on its first show instead of
    // reopening on each show.
    picker.KeepRowsOnShow = true;
    // Opens the grid for one car, notes how many rows it holds and closes it again.
    const auto rowCount = [](TfrmEditGrid &grid, int id) {
        int rows = -1;
        runGrid(grid, id, [&] {
            rows = grid.adsMaster->recordCount();
            grid.accept();
        });
        return rows;
    };
    const int first = rowCount(list, carA.toInt());
    QCOMPARE(rowCount(picker, carA.toInt()), first);
    // Added after both grids were shown once, so only a grid that reopens on show can see it.
    const QString added = s.newComment(carA, QStringLiteral("sam"), QStringLiteral("later"));
    madeIds << added;
    const int listAgain = rowCount(list, carA.toInt());
    const int pickerAgain = rowCount(picker, carA.toInt());
    s.harness.query(QStringLiteral("delete from mossbridge.nw_assignment_comment where id = $1"),
                    {added});
    QCOMPARE(listAgain, first + 1);
    // The picker still shows its first rows; the list reopened and saw the new one.
    QCOMPARE(pickerAgain, first);
    QVERIFY(!picker.ReopenOnShow);
    QVERIFY(list.ReopenOnShow);
}

void TestEditGrid::printButtonHandsTitleAndFooterToThePrinter()
{
    TfrmTestComments grid;
    QStringList calls;
    const QString userBefore = qvUser().UserName;
    qvUser().UserName = QStringLiteral("printing user");
    // The static handler gets the grid, its title and the footer when the print button is clicked.
    TfrmEditGrid::SetPrintHandler(
        [&](TfrmEditGrid &g, const QString &title, const QString &footer) {
            calls << g.objectName() + QLatin1Char('|') + title + QLatin1Char('|') + footer;
        });
    runGrid(grid, carB.toInt(), [&] {
        QTest::mouseClick(grid.btnPrintGrid, Qt::LeftButton);
        grid.accept();
    });
    // An empty handler removes the printer, which has to turn the print button off.
    TfrmEditGrid::SetPrintHandler({});
    // Without a grid printer the button is off.
    bool enabled = true;
    runGrid(grid, carB.toInt(), [&] {
        enabled = grid.btnPrintGrid->isEnabled();
        // Clicking the disabled button must not reach any handler, so calls stays at one.
        QTest::mouseClick(grid.btnPrintGrid, Qt::LeftButton);
        grid.accept();
    });
    QVERIFY(!enabled);
    QCOMPARE(calls.size(), 1);
    // The user name is put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave it changed for later tests.
    qvUser().UserName = userBefore;
    // The footer is the current user's name, and the title is the grid's window title.
    QCOMPARE(calls, QStringList{"frmTestComments|Test Car Comments|printing user"});
    // GetTitle passes on the title it is given unchanged.
    QCOMPARE(grid.GetTitle(QStringLiteral("Given")), QStringLiteral("Given"));
}

// Builds the application object and runs the private test slots of TestEditGrid in declaration
// order.
QTEST_MAIN(TestEditGrid)
#include "test_editgrid.moc"
