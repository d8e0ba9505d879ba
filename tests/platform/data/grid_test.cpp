// The data grid over a dataset: rows read on demand, title sort and its colours, cell
// colours, incremental search, selected rows as bookmarks, a saved layout restored by a new
// grid as after a restart of the program, and a model that Qt's model tester and the
// accessibility interfaces find consistent through every change of the rows.

#include "harness/eventloopwatchdog.h"
#include "platform/data/dbgrid.h"
#include "platform/net/memorytransport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace net;

class GridTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    MemoryTransport *t = nullptr;
    Dataset *ds = nullptr;
    data::DataSource *src = nullptr;
    QWidget *form = nullptr;
    data::DBGrid *grid = nullptr;

    QWidget *makeForm(data::DataSource *source, data::DBGrid **out)
    {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("frmActive"));
        w->resize(800, 400);
        auto *lay = new QVBoxLayout(w);
        auto *g = new data::DBGrid(w);
        g->setObjectName(QStringLiteral("gridMain"));
        lay->addWidget(g);
        g->setDataSource(source);
        w->show();
        *out = w->findChild<data::DBGrid *>(QStringLiteral("gridMain"));
        return w;
    }

    QList<qint64> order(Dataset *d)
    {
        QList<qint64> ids;
        for (int r = 0; r < d->recordCount(); ++r)
            ids << d->rowValue(r, u"ID").toLongLong();
        return ids;
    }

    void clickTitle(data::DBGrid *g, const QString &field, Qt::KeyboardModifiers mods = {})
    {
        QHeaderView *h = g->horizontalHeader();
        const int logical = g->datasetModel()->columnOfField(field);
        const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, QPoint(x, h->height() / 2));
    }

    // The grid shows what the dataset holds: as many rows, the dataset's current row as the
    // grid's current and only highlighted row, and (with the accessibility bridge on) the
    // same rows and texts to the accessibility interfaces.
    void checkTheGridShowsTheDataset(const char *step)
    {
        QCoreApplication::processEvents();
        auto *m = grid->datasetModel();
        const QByteArray where(step);
        QVERIFY2(m->rowCount() == ds->recordCount(), where.constData());
        QVERIFY2(grid->currentIndex().row() == ds->currentRow(), where.constData());
        const QModelIndexList rows = grid->selectionModel()->selectedRows();
        QVERIFY2(rows.size() == 1 && rows.first().row() == ds->currentRow(), where.constData());
        if (!QAccessible::isActive())
            return;
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(grid);
        QVERIFY2(view && view->tableInterface(), where.constData());
        QAccessibleTableInterface *table = view->tableInterface();
        QVERIFY2(table->rowCount() == ds->recordCount(), where.constData());
        for (int row = 0; row < ds->recordCount(); ++row) {
            QAccessibleInterface *cell = table->cellAt(row, 1);
            QVERIFY2(cell, where.constData());
            QVERIFY2(cell->text(QAccessible::Name) == ds->rowValue(row, u"NAME").toString(),
                     QByteArray(where + " row " + QByteArray::number(row)).constData());
        }
    }

    static FieldDefs defs()
    {
        return {{QStringLiteral("ID"), FieldType::Integer},
                {QStringLiteral("NAME"), FieldType::Text},
                {QStringLiteral("AMOUNT"), FieldType::Decimal},
                {QStringLiteral("NEW_NOTES"), FieldType::Integer}};
    }

private slots:
    void initTestCase()
    {
        // Run with the desktop's accessibility bridge (scripts/with-accessibility), the bridge
        // comes on once the accessibility bus has answered.
        if (qEnvironmentVariableIntValue("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") == 1)
            QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    }

    void init()
    {
        QVERIFY(dir.isValid());
        t = new MemoryTransport;
        t->addTable(QStringLiteral("VW_NW_ACTIVE"), defs(),
                    {{qint64(1), QStringLiteral("delta"), QStringLiteral("1200.5"), qint64(0)},
                     {qint64(2), QStringLiteral("Alpha"), QStringLiteral("3"), qint64(1)},
                     {qint64(3), QStringLiteral("gamma"), QVariant(), qint64(0)},
                     {qint64(4), QStringLiteral("Beta"), QStringLiteral("-7.25"), qint64(1)}});
        ds = new Dataset(t);
        ds->setSql(QStringLiteral("select * from VW_NW_ACTIVE"));
        ds->setKeyFields(QStringLiteral("ID"));
        ds->fieldSettings(QStringLiteral("AMOUNT")).setDisplayFormat(QStringLiteral("#,##0.00"));
        ds->open();
        src = new data::DataSource(ds);
        form = makeForm(src, &grid);
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    void cleanup()
    {
        delete form;
        delete src;
        delete ds;
        delete t;
    }

    void modelReadsTheDatasetRows()
    {
        auto *m = grid->datasetModel();
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(m->columnCount(), 4);
        QCOMPARE(m->data(m->index(0, 2)).toString(), QStringLiteral("1,200.50"));
        QCOMPARE(m->data(m->index(3, 2)).toString(), QStringLiteral("-7.25"));
        QCOMPARE(m->data(m->index(2, 2)).toString(), QString());
        QCOMPARE(m->data(m->index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("NAME"));

        // Rows inserted and posted in the dataset show in the grid.
        ds->append();
        QCOMPARE(m->rowCount(), 5);
        ds->fieldByName(u"NAME").setAsString(QStringLiteral("epsilon"));
        QCOMPARE(m->data(m->index(4, 1)).toString(), QStringLiteral("epsilon"));
        ds->cancel();
        QCOMPARE(m->rowCount(), 4);
    }

    void checkBoxColumnsShowTheirState()
    {
        auto *m = grid->datasetModel();
        m->setCheckBoxField(QStringLiteral("NEW_NOTES"), 1);
        QCOMPARE(m->data(m->index(1, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(m->data(m->index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(m->data(m->index(0, 3), Qt::DisplayRole).toString().isEmpty());
    }

    void gridAndDatasetShareTheCurrentRow()
    {
        auto *m = grid->datasetModel();
        grid->setCurrentIndex(m->index(2, 1));
        QCOMPARE(ds->recNo(), 3);
        ds->last();
        QCOMPARE(grid->currentIndex().row(), 3);
    }

    void titleClicksSortAndColourTheTitles()
    {
        data::TitleSort sort;
        grid->setTitleSort(&sort);
        auto *m = grid->datasetModel();
        ds->locate(QStringLiteral("ID"), 3);

        clickTitle(grid, QStringLiteral("NAME"));
        QCOMPARE(order(ds), (QList<qint64>{2, 4, 1, 3}));
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 3);  // the current row stays
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(128, 128, 128));

        clickTitle(grid, QStringLiteral("NAME"));
        QCOMPARE(order(ds), (QList<qint64>{3, 1, 4, 2}));
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::yellow));

        clickTitle(grid, QStringLiteral("NEW_NOTES"), Qt::ControlModifier);
        QCOMPARE(sort.fields().size(), 2);
        clickTitle(grid, QStringLiteral("AMOUNT"));
        QCOMPARE(sort.fields().size(), 1);
        QCOMPARE(order(ds), (QList<qint64>{3, 4, 2, 1}));
        QVERIFY(!m->headerData(1, Qt::Horizontal, Qt::BackgroundRole).isValid());
    }

    void cellColoursComeFromTheCallback()
    {
        grid->setCellColors([](const data::GridCell &c, data::GridCellColors &colors) {
            if (c.dataset->rowValue(c.row, u"NEW_NOTES").toInt() != 1)
                return;
            colors.background = c.selected ? QColor(Qt::darkBlue) : QColor(Qt::cyan);
            colors.foreground = c.selected ? QColor(Qt::cyan) : QColor();
        });
        QCOMPARE(grid->cellColors(1, 0, false).background, QColor(Qt::cyan));
        QCOMPARE(grid->cellColors(1, 0, true).background, QColor(Qt::darkBlue));
        QCOMPARE(grid->cellColors(1, 0, true).foreground, QColor(Qt::cyan));
        QVERIFY(!grid->cellColors(0, 0, false).background.isValid());
        QVERIFY(!grid->grab().isNull());  // painting runs the callback without trouble
    }

    void typingFindsTheRowInTheCurrentColumn()
    {
        grid->setFocus();
        grid->setCurrentIndex(grid->datasetModel()->index(0, 1));
        QTest::keyClicks(grid, QStringLiteral("ga"));
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 3);
        QCOMPARE(grid->searchText(), QStringLiteral("ga"));
        QTest::keyClick(grid, Qt::Key_Backspace);
        QTest::keyClicks(grid, QStringLiteral("x"));
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 3);  // "gx" matches nothing: no move
    }

    void cancellingANewRowInTheGridStoresNothing_data()
    {
        QTest::addColumn<bool>("append");
        QTest::newRow("inserted before the current row") << false;
        QTest::newRow("appended at the end") << true;
    }

    void cancellingANewRowInTheGridStoresNothing()
    {
        QFETCH(bool, append);
        ds->setUpdateTableName(QStringLiteral("VW_NW_ACTIVE"));
        ds->setRecNo(2);
        append ? ds->append() : ds->insert();
        ds->fieldByName(u"ID").setAsInteger(99);
        ds->fieldByName(u"NAME").setAsString(QStringLiteral("never stored"));
        QCoreApplication::processEvents();
        ds->cancel();
        QCoreApplication::processEvents();
        QCOMPARE(ds->state(), Dataset::State::Browse);
        QCOMPARE(ds->recordCount(), 4);
        QCOMPARE(t->table(u"VW_NW_ACTIVE")->rows.size(), 4);
        for (const auto &r : std::as_const(t->requests))
            QVERIFY(r.kind != MemoryTransport::Request::Apply);
    }

    void selectedRowsAreBookmarks()
    {
        grid->setMultiSelect(true);
        auto *m = grid->datasetModel();
        grid->selectionModel()->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->selectionModel()->select(m->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(grid->selectedCount(), 2);
        QList<qint64> ids;
        for (const Bookmark &bm : grid->selectedBookmarks()) {
            QVERIFY(ds->gotoBookmark(bm));
            ids << ds->fieldByName(u"ID").asInteger();
        }
        QCOMPARE(ids, (QList<qint64>{1, 4}));
    }

    void disabledControlsHoldTheGridUntilEnabled()
    {
        grid->setCurrentIndex(grid->datasetModel()->index(0, 0));
        ds->disableControls();
        ds->last();
        ds->removeCurrentRow();
        QCOMPARE(grid->datasetModel()->rowCount(), 4);  // not told yet
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(!grid->datasetModel()->data(grid->datasetModel()->index(3, 0)).isValid());
        ds->enableControls();
        QCOMPARE(grid->datasetModel()->rowCount(), 3);
        QCOMPARE(grid->currentIndex().row(), 2);
    }

    // Every change of the rows reaches the grid, its selection and the accessibility
    // interfaces as Qt's models must give it: Qt's model tester ends the test at the first
    // fault. The grid selects several rows, as the car lists' grids do.
    void theModelStaysConsistentThroughEveryChange()
    {
        const fk::test::EventLoopWatchdog watchdog(std::chrono::seconds(20),
                                                   "theModelStaysConsistentThroughEveryChange");
        grid->setMultiSelect(true);
        grid->setFocus();
        const QAbstractItemModelTester tester(
            grid->datasetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        ds->setRecNo(2);
        checkTheGridShowsTheDataset("open");
        ds->refresh();
        checkTheGridShowsTheDataset("refresh");
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 2);

        ds->insert();
        ds->fieldByName(u"NAME").setAsString(QStringLiteral("epsilon"));
        checkTheGridShowsTheDataset("insert");
        ds->post();
        checkTheGridShowsTheDataset("post");
        ds->append();
        checkTheGridShowsTheDataset("append");
        ds->cancel();
        checkTheGridShowsTheDataset("cancel");
        QCOMPARE(ds->recordCount(), 5);

        // The current row in the middle leaves: the next row is current and highlighted.
        ds->locate(QStringLiteral("NAME"), QStringLiteral("Alpha"));
        ds->removeCurrentRow();
        checkTheGridShowsTheDataset("remove the current row");
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("gamma"));
        // The last row leaves: the one before it is current.
        ds->last();
        ds->removeCurrentRow();
        checkTheGridShowsTheDataset("remove the last row");
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("gamma"));

        // A sort and a filter keep the current row where it is shown now.
        ds->sort({{QStringLiteral("NAME"), true}});
        checkTheGridShowsTheDataset("sort");
        QCOMPARE(order(ds), (QList<qint64>{3, 0, 1}));
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("gamma"));
        ds->setFilter(QStringLiteral("NAME <> 'delta'"));
        ds->setFiltered(true);
        checkTheGridShowsTheDataset("filter");
        QCOMPARE(order(ds), (QList<qint64>{3, 0}));
        ds->setFiltered(false);
        checkTheGridShowsTheDataset("filter off");
        ds->clearSort();
        checkTheGridShowsTheDataset("sort cleared");
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("gamma"));
        // A filter that hides the current row makes the first row shown current.
        ds->setFilter(QStringLiteral("NAME <> 'gamma'"));
        ds->setFiltered(true);
        checkTheGridShowsTheDataset("current row filtered out");
        ds->setFiltered(false);
        ds->close();
        ds->open();
        checkTheGridShowsTheDataset("open again");
    }

    // Anything may happen while a moved dataset waits for its new row's details, a reading
    // of the rows too. The grid's current row moves by itself when the dataset removes it;
    // the dataset must not follow it in the middle of the removal (it would wait for the
    // details there, and a reading of the rows meanwhile breaks the model's removal).
    void aReadWhileTheNextRowsDetailsAreReadLeavesTheGridConsistent()
    {
        const fk::test::EventLoopWatchdog watchdog(
            std::chrono::seconds(20), "aReadWhileTheNextRowsDetailsAreReadLeavesTheGridConsistent");
        grid->setMultiSelect(true);
        grid->setFocus();
        const QAbstractItemModelTester tester(
            grid->datasetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        ds->setRecNo(2);
        checkTheGridShowsTheDataset("before");
        bool readAgain = true;
        ds->onAfterScroll = [&](Dataset &d) {
            QEventLoop details;
            if (std::exchange(readAgain, false))
                QTimer::singleShot(0, &d, [&d] { d.refresh(); });
            QTimer::singleShot(20, &details, &QEventLoop::quit);
            details.exec();
        };
        ds->removeCurrentRow();
        ds->onAfterScroll = nullptr;
        QVERIFY(!readAgain);
        // The rows were read again after the removal (which was local only): all four.
        checkTheGridShowsTheDataset("after");
        QCOMPARE(ds->recordCount(), 4);
    }

    void movingAColumnSavesTheLayoutWhenAsked()
    {
        QSettings settings(dir.filePath(QStringLiteral("auto.ini")), QSettings::IniFormat);
        data::SettingsGridLayoutStore store(&settings);
        grid->setLayoutStore(&store);
        grid->setAutoSaveLayout(true);
        QHeaderView *h = grid->horizontalHeader();
        h->moveSection(h->visualIndex(2), 0);  // AMOUNT first
        const QList<data::GridColumnLayout> saved = store.read(QStringLiteral("frmActive.gridMain"));
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved.first().field, QStringLiteral("AMOUNT"));
        QCOMPARE(settings.value(QStringLiteral("GridSettings/frmActive.gridMain/Column0")).toString().section(QStringLiteral(";;"), 0, 0),
                 QStringLiteral("AMOUNT"));
        grid->setLayoutStore(nullptr);
    }

    void savedLayoutIsRestoredByANewGrid()
    {
        const QString file = dir.filePath(QStringLiteral("registry.ini"));
        {
            QSettings settings(file, QSettings::IniFormat);
            data::SettingsGridLayoutStore store(&settings);
            grid->setLayoutStore(&store);
            QCOMPARE(grid->layoutName(), QStringLiteral("frmActive.gridMain"));
            QHeaderView *h = grid->horizontalHeader();
            h->moveSection(h->visualIndex(1), 0);  // NAME first
            grid->setColumnWidth(QStringLiteral("AMOUNT"), 140);
            grid->setColumnVisible(QStringLiteral("NEW_NOTES"), false);
            grid->setColumnTitle(QStringLiteral("ID"), QStringLiteral("Key"));
            // A sort reads the rows anew; the arrangement stays.
            data::TitleSort sort;
            grid->setTitleSort(&sort);
            clickTitle(grid, QStringLiteral("ID"));
            QCOMPARE(grid->fieldNamesInDisplayOrder(),
                     (QStringList{QStringLiteral("NAME"), QStringLiteral("ID"), QStringLiteral("AMOUNT")}));
            grid->saveLayout();
            grid->setLayoutStore(nullptr);
        }
        delete form;
        form = nullptr;
        delete src;
        delete ds;

        // The restart: new settings object, a new dataset whose query has a new column.
        t->table(u"VW_NW_ACTIVE")->defs.append({QStringLiteral("EXTRA"), FieldType::Text});
        ds = new Dataset(t);
        ds->setSql(QStringLiteral("select * from VW_NW_ACTIVE"));
        ds->open();
        src = new data::DataSource(ds);
        QSettings settings(file, QSettings::IniFormat);
        QVERIFY(settings.childGroups().contains(QStringLiteral("GridSettings")));
        data::SettingsGridLayoutStore store(&settings);
        data::DBGrid *fresh = nullptr;
        form = makeForm(src, &fresh);
        fresh->setLayoutStore(&store);
        QVERIFY(fresh->loadLayout());
        QCOMPARE(fresh->fieldNamesInDisplayOrder(),
                 (QStringList{QStringLiteral("NAME"), QStringLiteral("ID"), QStringLiteral("AMOUNT"),
                              QStringLiteral("EXTRA")}));
        QCOMPARE(fresh->columnWidth(fresh->datasetModel()->columnOfField(QStringLiteral("AMOUNT"))), 140);
        QVERIFY(!fresh->isColumnVisible(QStringLiteral("NEW_NOTES")));
        QCOMPARE(fresh->datasetModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Key"));

        // A grid of another window keeps its own layout.
        fresh->setLayoutStore(&store, QStringLiteral("frmTitles.gridMain"));
        QVERIFY(!fresh->loadLayout());
        // Start-up can forget every layout.
        store.clear();
        QVERIFY(store.read(QStringLiteral("frmActive.gridMain")).isEmpty());
        QVERIFY(!settings.childGroups().contains(QStringLiteral("GridSettings")));
        fresh->setLayoutStore(nullptr);
    }

    void titleSortShowsItsArrowAndKeepsTheSelectedRows()
    {
        data::TitleSort sort;
        grid->setTitleSort(&sort);
        grid->setMultiSelect(true);
        QHeaderView *h = grid->horizontalHeader();
        grid->setCurrentIndex(grid->datasetModel()->index(2, 1));  // ID 3, "gamma"
        QVERIFY(!h->isSortIndicatorShown());

        clickTitle(grid, QStringLiteral("NAME"));
        QVERIFY(h->isSortIndicatorShown());
        QCOMPARE(h->sortIndicatorSection(), 1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        // The same car stays current and highlighted, wherever the sort put it.
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 3);
        QCOMPARE(grid->currentIndex().row(), ds->currentRow());
        QCOMPARE(grid->selectedCount(), 1);
        QCOMPARE(grid->selectionModel()->selectedRows().first().row(), ds->currentRow());

        clickTitle(grid, QStringLiteral("NAME"));
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        // Two selected rows stay selected through a sort by another column.
        grid->selectionModel()->select(grid->datasetModel()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QList<qint64> before;
        for (const Bookmark &b : grid->selectedBookmarks())
            before << ds->rowValue(ds->positionOf(b), u"ID").toLongLong();
        clickTitle(grid, QStringLiteral("AMOUNT"));
        QCOMPARE(h->sortIndicatorSection(), 2);
        QList<qint64> after;
        for (const Bookmark &b : grid->selectedBookmarks())
            after << ds->rowValue(ds->positionOf(b), u"ID").toLongLong();
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        QCOMPARE(after, before);

        // Rows read anew drop the sort and its arrow.
        ds->close();
        ds->open();
        QVERIFY(!h->isSortIndicatorShown());
    }

    void keysPressedWhileTheRowMovesAreFollowed()
    {
        // Moving to a row waits for its details (a local event loop, as a detail dataset's
        // read does); the keys of a held arrow key arrive during that wait.
        FieldDefs longDefs{{QStringLiteral("ID"), FieldType::Integer}};
        QList<QVariantList> rows;
        for (qint64 i = 1; i <= 60; ++i)
            rows.append(QVariantList{i});
        t->addTable(QStringLiteral("MANY"), longDefs, rows);
        ds->close();
        ds->setSql(QStringLiteral("select * from MANY"));
        ds->open();
        int waits = 0;
        ds->onAfterScroll = [&waits](Dataset &) {
            ++waits;
            QEventLoop wait;
            QTimer::singleShot(2, &wait, &QEventLoop::quit);
            wait.exec();
        };
        grid->setMultiSelect(true);
        grid->setCurrentIndex(grid->datasetModel()->index(0, 0));
        QCOMPARE(ds->currentRow(), 0);
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
        }
        QTRY_COMPARE(grid->currentIndex().row(), 40);
        QTRY_COMPARE(ds->currentRow(), 40);
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 41);
        // The highlight stands on the same row.
        QTRY_COMPARE(grid->selectionModel()->selectedRows().value(0).row(), 40);
        QCOMPARE(grid->selectedCount(), 1);
        QVERIFY(waits < 40);  // the dataset skipped the rows the view had left already
        ds->onAfterScroll = nullptr;
    }

    void widthsInCharactersFitTitlesAndValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("widest");  // the text the column must show whole
        QTest::addColumn<bool>("capped");     // a long text stays within half again its width
        QTest::newRow("a date in 9 characters") << "CALL_DATE" << 9 << "Call Date"
                                                << "12/28/2088 23:58:58" << false;
        QTest::newRow("a VIN in 16") << "VIN" << 16 << "VIN" << "1FTFW1ET5DFC10312" << false;
        QTest::newRow("a title wider than the values") << "STATE" << 2 << "Title State" << "TX"
                                                       << false;
        QTest::newRow("free text") << "CMTS" << 30 << "Comments"
                                   << QString(200, QLatin1Char('m')) << true;
    }

    void widthsInCharactersFitTitlesAndValues()
    {
        QFETCH(QString, field);
        QFETCH(int, chars);
        QFETCH(QString, title);
        QFETCH(QString, widest);
        QFETCH(bool, capped);
        QVariant value = widest;
        FieldType type = FieldType::Text;
        if (field == u"CALL_DATE") {
            type = FieldType::DateTime;
            value = QDateTime(QDate(2088, 12, 28), QTime(23, 58, 58));
        }
        t->addTable(QStringLiteral("ONE"), {{field, type}}, {{QVariant()}, {value}});
        ds->close();
        ds->setSql(QStringLiteral("select * from ONE"));
        ds->fieldSettings(field).setDisplayLabel(title);
        ds->open();
        const int width = grid->widthForChars(field, chars);
        const QFontMetrics fm = grid->fontMetrics();
        QVERIFY(width >= chars * fm.averageCharWidth());
        QVERIFY2(width > grid->horizontalHeader()->fontMetrics().horizontalAdvance(title),
                 qPrintable(QString::number(width)));
        const int shown = fm.horizontalAdvance(ds->rowDisplayText(1, 0));
        if (capped)
            QVERIFY(width <= (chars * fm.averageCharWidth() + 8) * 3 / 2);
        else
            QVERIFY2(width > shown, qPrintable(QStringLiteral("%1 <= %2").arg(width).arg(shown)));
        // A date column fits a whole date even before it holds one.
        if (type == FieldType::DateTime) {
            ds->close();
            t->table(u"ONE")->rows = {{QVariant()}};
            ds->open();
            QVERIFY(grid->widthForChars(field, chars) > fm.horizontalAdvance(QStringLiteral("12/28/2088")));
        }
    }
};

QTEST_MAIN(GridTest)
#include "grid_test.moc"
