// The utility routines over groups of datasets, a grid's column widths in the registry and
// the highlighted item of open menus.

#include "frame/ucl/datasets.h"
#include "frame/ucl/profile.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"

#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

using net::Dataset;
using net::FieldType;

// One MemoryTransport holds tables A, B and C for all slots, and the slots change them in
// declaration order. groupsOfDatasets leaves B with four rows and A with five, and countRecords
// runs on that state.
class TestUclDatasets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    net::MemoryTransport m_t;

    // Each dataset selects its whole table, posts back to it and keys on ID, and is returned
    // already open.
    std::unique_ptr<Dataset> open(const QString &table)
    {
        auto ds = std::make_unique<Dataset>(&m_t);
        ds->setSql(QStringLiteral("select * from ") + table);
        ds->setUpdateTableName(table);
        ds->setKeyFields(QStringLiteral("ID"));
        ds->open();
        return ds;
    }
    // Reads the transport's stored rows (column 1 is NAME), so it shows only what was actually
    // posted.
    QStringList names(const QString &table)
    {
        QStringList out;
        for (const QVariantList &r : m_t.table(table)->rows)
            out << r.at(1).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Config files looked up through XDG_CONFIG_HOME go to the temporary home for the whole
        // run.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        for (const char *table : {"A", "B", "C"})
            m_t.addTable(QLatin1String(table),
                         {{QStringLiteral("ID"), FieldType::Integer},
                          {QStringLiteral("NAME"), FieldType::Text, 20}},
                         {{qint64(1), QStringLiteral("one")},
                          {qint64(2), QStringLiteral("two")},
                          {qint64(3), QStringLiteral("three")}},
                         QStringLiteral("ID"));
    }

    // Only datasets in edit or insert state are posted, cancelled or closed; the others are
    // left as they are.
    void groupsOfDatasets()
    {
        auto a = open(QStringLiteral("A")), b = open(QStringLiteral("B")), c = open(QStringLiteral("C"));
        // The nullptr entry checks that each group routine skips null datasets.
        const QList<Dataset *> all{a.get(), nullptr, b.get(), c.get()};
        a->edit();
        a->fieldByName(u"NAME").setValue(QStringLiteral("edited"));
        // b is in insert state with a new row of ID 4; c stays in browse and has nothing to post.
        b->append();
        b->fieldByName(u"ID").setValue(qint64(4));
        b->fieldByName(u"NAME").setValue(QStringLiteral("new"));
        ucl::PostDataSets(all);
        QCOMPARE(names(QStringLiteral("A")).first(), QStringLiteral("edited"));
        QCOMPARE(names(QStringLiteral("B")).last(), QStringLiteral("new"));

        a->edit();
        a->fieldByName(u"NAME").setValue(QStringLiteral("dropped"));
        // a's unposted "dropped" is discarded, so the posted "edited" shows again.
        ucl::CancelDataSets(all);
        QCOMPARE(a->state(), Dataset::State::Browse);
        QCOMPARE(a->fieldByName(u"NAME").asString(), QStringLiteral("edited"));

        c->edit();
        // Only c is in edit, so only c is closed; a and b are in browse and stay open.
        ucl::CloseDataSets(all);
        QVERIFY(!c->isActive());
        QVERIFY(a->isActive() && b->isActive());

        // Reopened, a dataset reads the rows again and starts on the first.
        m_t.table(u"A")->rows.append({qint64(9), QStringLiteral("later")});
        // Moving to the last row shows that the reopen returns to the first.
        a->last();
        ucl::ReopenDataSet(nullptr);
        ucl::ReopenDataSets({a.get(), c.get()});
        // The three original rows plus ID 9 make four; the closed c is opened as well.
        QCOMPARE(a->recordCount(), 4);
        QCOMPARE(a->recNo(), 1);
        QVERIFY(c->isActive());
    }

    // The rows that pass the local filter; the dataset is left on its first row and its
    // controls as they were.
    void countRecords()
    {
        // B holds IDs 1 to 4 by now, so the filter ID >= 2 leaves three rows, starting with ID 2.
        auto a = open(QStringLiteral("B"));
        a->setFilter(QStringLiteral("ID >= 2"));
        a->setFiltered(true);
        a->last();
        QCOMPARE(ucl::CountRecords(*a), a->recordCount());
        QCOMPARE(a->recNo(), 1);
        QCOMPARE(a->fieldByName(u"ID").asInteger(), 2);
        QVERIFY(!a->controlsDisabled());
        // Controls disabled before counting must still be disabled after it.
        a->disableControls();
        a->last();
        ucl::CountRecords(*a);
        QVERIFY(a->controlsDisabled());
        a->enableControls();
    }

    // Widths saved under "<root>\<prefix>_<grid>" by field name come back on another grid.
    void columnWidths()
    {
        auto ds = open(QStringLiteral("C"));
        data::DataSource source(ds.get());
        data::DBGrid grid;
        grid.setObjectName(QStringLiteral("gridMain"));
        grid.setDataSource(&source);
        grid.setColumnWidth(QStringLiteral("ID"), 37);
        grid.setColumnWidth(QStringLiteral("NAME"), 141);
        // Widths go under the section "frmTest_gridMain", keyed by field name.
        ucl::SaveColumnWidths(QStringLiteral("frmTest"), grid);
        QCOMPARE(ucl::ProgramRegistry().readInteger(QStringLiteral("frmTest_gridMain"),
                                                    QStringLiteral("NAME"), 0),
                 141);

        // The second grid shares the object name, so it reads the same section; its NAME width of
        // 20 is replaced.
        data::DBGrid other;
        other.setObjectName(QStringLiteral("gridMain"));
        other.setDataSource(&source);
        other.setColumnWidth(QStringLiteral("NAME"), 20);
        ucl::LoadColumnWidths(QStringLiteral("frmTest"), other);
        QCOMPARE(other.columnWidth(other.datasetModel()->columnOfField(QStringLiteral("ID"))), 37);
        QCOMPARE(other.columnWidth(other.datasetModel()->columnOfField(QStringLiteral("NAME"))), 141);
    }

    // The deepest highlighted item of the open menus, with the position on each level; an
    // open pop-up menu of the form is found, a closed one is not.
    void highlightedMenuItems()
    {
        QWidget form;
        form.setObjectName(QStringLiteral("frmMain"));
        auto *bar = new QMenuBar(&form);
        QMenu *file = bar->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("Open"));
        file->addSeparator();
        QMenu *reports = file->addMenu(QStringLiteral("Reports"));
        reports->addAction(QStringLiteral("Daily"));
        QAction *weekly = reports->addAction(QStringLiteral("Weekly"));
        auto *popup = new QMenu(&form);
        QAction *copy = popup->addAction(QStringLiteral("Copy"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QList<int> path;
        // With no menu open, the result is nullptr and path stays empty.
        QCOMPARE(ucl::GetHighlightedMenuCommand(bar, &path), nullptr);
        QVERIFY(path.isEmpty());
        QCOMPARE(ucl::FindOpenPopupMenu(&form), nullptr);

        // File, then Reports, are opened and Weekly is highlighted, to build a three-level path.
        bar->setActiveAction(file->menuAction());
        QTRY_VERIFY(file->isVisible());
        file->setActiveAction(reports->menuAction());
        QTRY_VERIFY(reports->isVisible());
        reports->setActiveAction(weekly);
        QCOMPARE(ucl::GetHighlightedMenuCommand(bar, &path), weekly);
        // File is 0 on the bar, Reports is 2 in File because the separator counts, and Weekly is 1
        // in Reports.
        QCOMPARE(path, (QList<int>{0, 2, 1}));
        file->close();
        // Closing File and clearing the bar keeps the bar's menus out of the pop-up checks.
        bar->setActiveAction(nullptr);

        popup->popup(form.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(popup->isVisible());
        // A visible pop-up with no highlighted action is not reported.
        QCOMPARE(ucl::FindOpenPopupMenu(&form), nullptr); // open, nothing highlighted
        popup->setActiveAction(copy);
        QCOMPARE(ucl::FindOpenPopupMenu(&form), popup);
        // Called on the pop-up directly, without a path argument.
        QCOMPARE(ucl::GetHighlightedMenuCommand(popup), copy);
        popup->close();
    }
};

QTEST_MAIN(TestUclDatasets)
#include "test_datasets.moc"
