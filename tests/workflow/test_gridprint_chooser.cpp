// Printing a grid after the column chooser: the grid printer prints custom columns where the
// chosen columns name them (exact name), with their value and their width in inches; the
// edit grid's print button runs the chooser and shows the print in the preview window.

#include "frame/appuser.h"
#include "frame/frmeditgrid.h"
#include "frame/frmeditmessages.h"
#include "frame/test_periph_modal.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/frfpreview.h"
#include "output/gridprinter.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"
#include "platform/report/previewwidget.h"
#include "workflow/frmchecklist.h"
#include "workflow/gridprint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace net;

namespace {

void addCars(MemoryTransport &transport)
{
    transport.addTable(QStringLiteral("CARS"),
                       {{QStringLiteral("ID"), FieldType::Integer},
                        {QStringLiteral("OWNER"), FieldType::Text},
                        {QStringLiteral("NOTE"), FieldType::Text}},
                       {{qint64(1), QStringLiteral("Alpha"), QStringLiteral("plain")},
                        {qint64(2), QStringLiteral("Beta"), QString()}});
}

void check(TfrmCheckList &dlg, const QString &name)
{
    const auto found = dlg.lstCheck->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    found.first()->setCheckState(Qt::Checked);
}

} // namespace

class TestGridPrintChooser : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MemoryTransport> transport;
    std::unique_ptr<Dataset> dataset;
    std::unique_ptr<data::DataSource> source;
    std::unique_ptr<data::DBGrid> grid;
    std::unique_ptr<TfrPrintwwGridEx> printer;
    QObject m_forms;

private slots:
    void initTestCase()
    {
        ucl::InitRunFolders(QStringLiteral("gridprintchoosertest"));
        TfrmFRPreview::CreateAutoForm(&m_forms);
    }
    void cleanupTestCase() { ucl::RemoveRunFolders(); }

    void init()
    {
        ucl::ProgramRegistry().deleteKey(QStringLiteral("ReportColumns"));
        transport = std::make_unique<MemoryTransport>();
        addCars(*transport);
        dataset = std::make_unique<Dataset>(transport.get());
        dataset->setSql(QStringLiteral("select * from CARS"));
        dataset->open();
        source = std::make_unique<data::DataSource>(dataset.get());
        grid = std::make_unique<data::DBGrid>();
        grid->setDataSource(source.get());
        grid->setColumnTitle(QStringLiteral("OWNER"), QStringLiteral("Owner Name"));
        printer = std::make_unique<TfrPrintwwGridEx>();
        printer->SetDBGrid(grid.get());
    }
    void cleanup()
    {
        printer.reset();
        grid.reset();
        source.reset();
        dataset.reset();
        transport.reset();
    }

    // A chosen name that is no field prints the custom field of exactly that name; a name
    // that matches only without case, or no custom field, is left out.
    void customColumnsPrintTheirValueWhereChosen()
    {
        TGridPrintChoice choice;
        choice.Columns = QStringList{"OWNER", "Stamp", "ID", "stamp2", "Unknown"};
        choice.CustomFields.Add({QStringLiteral("Stamp"), 1.5, QStringLiteral("OK; 1")});
        choice.CustomFields.Add({QStringLiteral("Stamp2"), 0.5, QStringLiteral("case")});
        choice.CustomFields.Add({QStringLiteral("Not chosen"), 0.5, QStringLiteral("no")});
        printer->ApplyChoice(choice);
        QCOMPARE(printer->CsvBytes(true, QStringLiteral(";")), QByteArray("Owner Name;Stamp;ID;"
                                                                          "\r\nAlpha;\"OK; 1\";1;"
                                                                          "\r\nBeta;\"OK; 1\";2;"));

        // Width: inches at the grid's resolution, magnified like the grid's columns.
        QList<int> widths;
        printer->OnPrintColumn = [&](int, int &width) { widths << width; };
        printer->Magnification = 2.0;
        QVERIFY(printer->PrepareReport());
        QCOMPARE(widths.size(), 3);
        QCOMPARE(widths.at(1), int(std::lround(std::lround(1.5 * grid->logicalDpiX()) * 2.0)));

        // The cell hook sees the custom column by its name with its value.
        QStringList seen;
        printer->OnGetCellData = [&](TfrCustomPrintGridEx *, int row, int column,
                                     const QString &field, QColor &, report::FontStyle &,
                                     QString &text) {
            if (column == 1) {
                seen << QString::number(row) + u':' + field + u'=' + text;
                text = QStringLiteral("row %1").arg(row);
            }
        };
        QCOMPARE(printer->CsvBytes(false, QStringLiteral(",")),
                 QByteArray("\r\nAlpha,row 1,1,\r\nBeta,row 2,2,"));
        QCOMPARE(seen, (QStringList{"1:Stamp=OK; 1", "2:Stamp=OK; 1"}));
    }

    // The edit grid's print button: the chooser with the dialog's caption and grid fields,
    // then the preview with the chosen columns; the choice stays with the dialog.
    void editGridPrintButtonRunsChooserAndPreview()
    {
        qvUser().UserName = QStringLiteral("jsmith");
        InstallEditGridPrinting();
        TfrmEditGrid dialog;
        dialog.setWindowTitle(QStringLiteral("Car Comments"));
        dialog.adsMaster->setTransport(transport.get());
        dialog.adsMaster->setSql(QStringLiteral("select * from CARS"));
        dialog.adsMaster->open();

        QStringList offered;
        QString reportName, footer;
        QString printed;
        bool exports = false;
        whenShown<TfrmCheckList>([&](TfrmCheckList *dlg) {
            for (int i = 0; i < dlg->lstCheck->count(); ++i)
                offered << dlg->lstCheck->item(i)->text();
            footer = dlg->cboFooter->currentText();
            check(*dlg, QStringLiteral("NOTE"));
            whenShown<QInputDialog>([](QInputDialog *box) {
                box->setTextValue(QStringLiteral("Signed"));
                box->accept();
            });
            QTest::mouseClick(dlg->btnAddField, Qt::LeftButton);
            dlg->txtValue->setEditText(QStringLiteral("yes"));
            check(*dlg, QStringLiteral("Signed"));
            dlg->chkShading->setChecked(false);
            // The preview shows once the chooser is done.
            whenShown<TfrmFRPreview>([&](TfrmFRPreview *preview) {
                reportName = preview->windowTitle();
                if (const auto doc = preview->frPreview1->document())
                    printed = doc->dump();
                preview->popFormatsPopup();
                exports = preview->itmCSV->isEnabled() && preview->itmXLS->isEnabled();
                preview->reject();
            });
            QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
        watchdog.start(20000);
        QVERIFY(TfrmEditGrid::HasPrintHandler());
        dialog.btnPrintGridClick();
        TfrmEditGrid::SetPrintHandler({});
        qvUser().clear();

        QCOMPARE(offered, (QStringList{"ID", "OWNER", "NOTE"}));
        QCOMPARE(footer, QStringLiteral("jsmith"));
        QCOMPARE(dialog.PrintColumns, (QStringList{"NOTE", "Signed"}));
        QCOMPARE(dialog.PrintCustomFields.Count(), 1);
        QCOMPARE(dialog.PrintCustomFields[0].Value, QStringLiteral("yes"));
        QVERIFY(!dialog.AlternateShading);
        QVERIFY(reportName.contains(QStringLiteral("Car Comments")));
        QVERIFY(exports);
        // The page shows the chosen field and the custom column, not the others.
        QVERIFY2(printed.contains(QStringLiteral("plain")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("Signed")));
        QVERIFY(printed.contains(QStringLiteral("yes")));
        QVERIFY(!printed.contains(QStringLiteral("Alpha")));
        QVERIFY(printed.contains(QStringLiteral("jsmith")));
    }
};

int main(int argc, char **argv)
{
    // Layouts and the preview's remembered position go to a registry of this test's own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    QApplication app(argc, argv);
    TestGridPrintChooser test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gridprint_chooser.moc"
