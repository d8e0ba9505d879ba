// The report preview window offscreen: its buttons and format menu, the save dialog, the
// files written for export and mail, and the position remembered per report name.
#include "cupsjobs.h"

#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/frfassignments.h"
#include "output/frfpreview.h"
#include "platform/report/datacursor.h"
#include "platform/report/previewwidget.h"
#include "platform/report/report.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// The grid printer's exports as a grid print offers them; each call writes its file.
class RecordingGrid : public IGridPrinterExport
{
public:
    QStringList calls;
    void ExportToCSV(const QString &fileName, bool titleRow, const QString &delimiter) override
    {
        calls << QStringLiteral("CSV %1 %2 %3").arg(fileName).arg(titleRow).arg(delimiter);
        write(fileName);
    }
    void ExportToXLS(const QString &fileName, bool titleRow) override
    {
        calls << QStringLiteral("XLS %1 %2").arg(fileName).arg(titleRow);
        write(fileName);
    }

private:
    // Writes the same two-line CSV text whichever format was asked for, so a mail test only needs
    // a non-empty file. If the file can't be opened, nothing is written and no error is reported.
    static void write(const QString &fileName)
    {
        QFile f(fileName);
        if (f.open(QIODevice::WriteOnly))
            f.write("id,claim\r\n1,CLAIM-ONE\r\n");
    }
};

// Runs action once the next modal widget of type T is showing (polling, so that it also
// finds a box opened from inside another modal loop).
template <class T> void whenModal(std::function<void(T *)> action, int triesLeft = 100)
{
    // Polls every 30 ms, so the default 100 tries give up after about 3 seconds. The action and
    // the counter are captured by value because the timer fires after this call has returned.
    QTimer::singleShot(30, qApp, [action, triesLeft] {
        // activeModalWidget is the topmost modal widget. A modal widget of another type, or one
        // not yet visible, leaves the cast null and the polling goes on.
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            action(w);
            return;
        }
        // When the tries run out there is only a warning and the action never runs. The values a
        // test captures then keep their initial values, and its later QCOMPARE fails.
        if (triesLeft > 0)
            whenModal<T>(action, triesLeft - 1);
        else
            qWarning() << "no modal" << QApplication::activeModalWidget();
    });
}

} // namespace

class TestReportPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void toolbarAndFormatMenu();
    void exportThroughTheSaveDialog_data();
    void exportThroughTheSaveDialog();
    void saveDialogCancelled();
    void mailWritesIntoTheRunFolder_data();
    void mailWritesIntoTheRunFolder();
    void mailWithoutMailClient();
    void positionRememberedPerReportName();
    void autoCreatedInstances();

private:
    // Temporary folder used as HOME, as the config folder and as TMPDIR. It is deleted with the
    // test object.
    QTemporaryDir m_home;
    // Built once in initTestCase and opened read-only by every test.
    std::shared_ptr<const report::Document> m_doc;
    // Replaced for each test function by init and destroyed by cleanup, so no state of the window
    // carries over between tests.
    std::unique_ptr<TfrmFRPreview> m_window;
};

// Sets up once for all rows: the temporary home and the run folders, then the one prepared
// document that each test opens in the preview.
void TestReportPreview::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The three variables are set before InitRunFolders and before any settings are read.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.path()));
    ucl::InitRunFolders(QStringLiteral("reportpreviewtest"));

    // One row, (1, CLAIM-ONE). The PDF export test later looks for the text "Car 1: CLAIM-ONE"
    // produced from it.
    report::MemoryCursor cars({QStringLiteral("ID"), QStringLiteral("CLAIM_NUM")});
    cars.addRow({1, QStringLiteral("CLAIM-ONE")});
    report::Report rep;
    // If FK_SOURCE_DIR is unset, QDir gets an empty path and the layout is looked up relative to
    // the current folder.
    rep.loadFile(QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
                     .filePath(QStringLiteral("tests/output/layouts/host_cars.frf")));
    // The cursor is passed by address, so it must stay alive until prepare below has read its row.
    rep.setDataSource(QStringLiteral("frDBMaster"), &cars);
    m_doc = std::make_shared<report::Document>(rep.prepare());
}

void TestReportPreview::cleanupTestCase()
{
    ucl::RemoveRunFolders();
}

void TestReportPreview::init()
{
    // init runs before each test function.
    m_window = std::make_unique<TfrmFRPreview>();
    // The sender is static. Resetting it here means a test that never sets one sees no mail
    // client, and a lambda left from an earlier test, which captures that test's locals, is never
    // called.
    TfrmFRPreview::SetMailSender(nullptr);
}

void TestReportPreview::cleanup()
{
    // A test may leave the modal window open, so it is rejected before the window is destroyed.
    if (m_window && m_window->isVisible())
        m_window->reject();
    m_window.reset();
}

void TestReportPreview::toolbarAndFormatMenu()
{
    TfrmFRPreview &w = *m_window;
    // Before a report name is set, the caption is "Report Preview". A newly built window reads its
    // stored left edge under that caption (see the end of positionRememberedPerReportName).
    QCOMPARE(w.windowTitle(), QStringLiteral("Report Preview"));
    w.SetReportName(QStringLiteral("Cars"));
    w.OpenPreview(m_doc);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Cars"));
    QVERIFY(w.isModal());
    QCOMPARE(w.frPreview1->pageCount(), 1);

    // The two buttons sit on the preview's tool bar, after its own; its Exit is hidden.
    auto *bar = w.frPreview1->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QVERIFY(bar);
    auto *btnCSV = bar->findChild<QToolButton *>(QStringLiteral("btnCSV"));
    auto *btnEMail = bar->findChild<QToolButton *>(QStringLiteral("btnEMail"));
    QVERIFY(btnCSV && btnEMail);
    QCOMPARE(btnCSV->toolTip(), QStringLiteral("Export"));
    QCOMPARE(btnEMail->toolTip(), QStringLiteral("EMail"));
    QVERIFY(btnCSV->isVisible() && btnEMail->isVisible());
    QVERIFY(btnCSV->x() < btnEMail->x());
    auto *print = w.frPreview1->findChild<QAction *>(QStringLiteral("actPrint"));
    QVERIFY(print && print->isVisible());
    // The preview's own Print action lies left of the added Export button, so the added buttons
    // follow the bar's existing actions.
    QVERIFY(bar->widgetForAction(print)->x() < btnCSV->x());
    auto *exit = w.frPreview1->findChild<QAction *>(QStringLiteral("actClose"));
    QVERIFY(exit && !exit->isVisible());

    auto *menu = w.findChild<QMenu *>(QStringLiteral("popFormats"));
    QVERIFY(menu);
    auto *pdf = menu->findChild<QAction *>(QStringLiteral("itmPDF"));
    auto *csv = menu->findChild<QAction *>(QStringLiteral("itmCSV"));
    auto *xls = menu->findChild<QAction *>(QStringLiteral("itmXLS"));
    QVERIFY(pdf && csv && xls);
    QCOMPARE(pdf->text(), QStringLiteral("PDF..."));
    QCOMPARE(csv->text(), QStringLiteral("CSV..."));
    QCOMPARE(xls->text(), QStringLiteral("XLS..."));

    // Without a grid printer only PDF is offered; the menu opens below the pressed button.
    QTest::mouseClick(btnCSV, Qt::LeftButton);
    // QTRY_VERIFY keeps retrying for a while, because the menu may not be visible yet when the
    // click returns.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(!w.MailMode());
    QVERIFY(pdf->isEnabled());
    QVERIFY(!csv->isEnabled());
    QVERIFY(!xls->isEnabled());
    // The menu's top-left corner is 1.5 button heights below the button's top-left corner. For a
    // 30-pixel button, (0, 45) is mapped to global coordinates.
    QCOMPARE(menu->pos(), btnCSV->mapToGlobal(QPoint(0, qRound(btnCSV->height() * 1.5))));
    menu->close();
    // Closed before the second OpenPreview, so that call starts from a hidden window.
    w.reject();

    // A grid print offers CSV and XLS too; the E-mail button switches to mail mode.
    RecordingGrid grid;
    w.OpenPreview(m_doc, &grid);
    QTest::mouseClick(btnEMail, Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(w.MailMode());
    QVERIFY(pdf->isEnabled());
    QVERIFY(csv->isEnabled());
    QVERIFY(xls->isEnabled());
    menu->close();
}

void TestReportPreview::exportThroughTheSaveDialog_data()
{
    // "typed" is what goes into the name box and "written" is the file expected in the exports
    // folder. ".PDF" is appended unless the name already ends in .pdf in any case, so "cars.txt"
    // becomes "cars.txt.PDF".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "cars"
                                  << "cars.PDF";
    QTest::newRow("with the extension") << "cars.PDF"
                                        << "cars.PDF";
    QTest::newRow("lower-case extension") << "cars.pdf"
                                          << "cars.pdf";
    QTest::newRow("other extension") << "cars.txt"
                                     << "cars.txt.PDF";
}

void TestReportPreview::exportThroughTheSaveDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QDir folder(m_home.filePath(QStringLiteral("exports")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString expected = folder.filePath(written);
    // Removes a file left by an earlier run, so pdftotext below reads only what this row wrote.
    QFile::remove(expected);

    TfrmFRPreview &w = *m_window;
    w.SetReportName(QStringLiteral("Cars"));
    w.OpenPreview(m_doc);

    QString filter;
    QString question;
    // Scheduled before itmFormatClick, because that call blocks in the dialog's modal loop. The
    // inner whenModal runs after accept, while the question box has its own loop.
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("dlgSave"));
        filter = dialog->selectedNameFilter();
        // As the user does: the folder, then the name typed into the name box.
        dialog->setDirectory(folder.path());
        // QVERIFY inside the lambda only returns from the lambda. A missing name box then leaves
        // file and question wrong, and the checks after itmFormatClick fail.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(typed);
        static_cast<QDialog *>(dialog)->accept();
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            // Answers No, so the written file is only checked and never opened.
            box->button(QMessageBox::No)->click();
        });
    });
    // Tag 0 is PDF. The tags follow the menu order PDF, CSV, XLS, as the mail data rows also show.
    // The call returns the full path of the written file.
    const QString file = w.itmFormatClick(0);
    QCOMPARE(filter, QStringLiteral("PDF Files (*.PDF)"));
    QCOMPARE(file, expected);
    QCOMPARE(question, QStringLiteral("Do You Want To Open the File \"%1\"?").arg(expected));
    const QString text =
        fk::test::runProgram(QStringLiteral("pdftotext"), {expected, QStringLiteral("-")});
    // The text comes from the single row of the memory cursor.
    QVERIFY2(text.contains(QStringLiteral("Car 1: CLAIM-ONE")), qPrintable(text));
}

void TestReportPreview::saveDialogCancelled()
{
    TfrmFRPreview &w = *m_window;
    RecordingGrid grid;
    w.OpenPreview(m_doc, &grid);
    QString filter;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        filter = dialog->selectedNameFilter();
        dialog->reject();
    });
    // Cancelling the XLS dialog (tag 2) returns an empty path. The grid is never asked to export,
    // and no open-file question follows.
    QCOMPARE(w.itmFormatClick(2), QString());
    QCOMPARE(filter, QStringLiteral("XLS Files (*.XLS)"));
    QVERIFY(grid.calls.isEmpty());
    QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
}

void TestReportPreview::mailWritesIntoTheRunFolder_data()
{
    // The file is the report name plus the upper-case extension of the tag, in the run temp
    // folder. An empty name becomes "Report". The last row checks that the name keeps no path
    // separator, so the file stays inside the run folders.
    QTest::addColumn<QString>("reportName");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("pdf") << "Assignment Comments" << 0 << "Assignment Comments.PDF";
    QTest::newRow("csv") << "Car List" << 1 << "Car List.CSV";
    QTest::newRow("xls") << "Car List" << 2 << "Car List.XLS";
    QTest::newRow("empty name") << "" << 0 << "Report.PDF";
    QTest::newRow("name with folders") << "../../etc/Cars 1/2" << 0 << "_.._etc_Cars 1_2.PDF";
}

void TestReportPreview::mailWritesIntoTheRunFolder()
{
    QFETCH(QString, reportName);
    QFETCH(int, tag);
    QFETCH(QString, fileName);
    QStringList sent;
    // The lambda holds a reference to the local list. This is why init resets the sender before
    // the next test.
    TfrmFRPreview::SetMailSender([&sent](const QString &subject, const QString &attachment) {
        sent << subject << attachment;
    });
    TfrmFRPreview &w = *m_window;
    RecordingGrid grid;
    w.SetReportName(reportName);
    w.OpenPreview(m_doc, &grid);
    // Calls the click slot with the E-mail button as sender. This opens the format menu, which is
    // closed at once so itmFormatClick runs with no menu showing.
    w.btnCSVClick(w.btnEMail);
    QVERIFY(w.MailMode());
    w.popFormats->close();

    // The file name is appended to RunTempFolder with no separator added.
    const QString expected = ucl::RunTempFolder() + fileName;
    const QString file = w.itmFormatClick(tag);
    QCOMPARE(file, expected);
    QVERIFY(ucl::IsInsideOwnFolders(file));
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(sent, QStringList({QStringLiteral("Attached File"), expected}));
    if (tag == 1)
        QCOMPARE(grid.calls, QStringList{QStringLiteral("CSV %1 1 ,").arg(expected)});
    if (tag == 2)
        QCOMPARE(grid.calls, QStringList{QStringLiteral("XLS %1 1").arg(expected)});
    // Removed so that the rows do not leave files in the run folder.
    QFile::remove(file);
}

void TestReportPreview::mailWithoutMailClient()
{
    TfrmFRPreview &w = *m_window;
    w.SetReportName(QStringLiteral("Cars"));
    w.OpenPreview(m_doc);
    w.btnCSVClick(w.btnEMail);
    w.popFormats->close();
    QString said;
    QString boxName;
    // With no sender set, a box named dlgMailNotAvailable is expected. The file is still written
    // and its path returned.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        said = box->text();
        boxName = box->objectName();
        box->button(QMessageBox::Ok)->click();
    });
    const QString file = w.itmFormatClick(0);
    QCOMPARE(said, QStringLiteral("The mail client is not available."));
    QCOMPARE(boxName, QStringLiteral("dlgMailNotAvailable"));
    QCOMPARE(file, ucl::RunTempFolder() + QStringLiteral("Cars.PDF"));
}

void TestReportPreview::positionRememberedPerReportName()
{
    settings::Registry reg = ucl::ProgramRegistry();
    // Drops all stored positions, so both report names below count as shown for the first time.
    reg.deleteKey(QStringLiteral("FormPositions"));
    reg.sync();
    TfrmFRPreview &w = *m_window;

    // A name shown for the first time opens maximised at the left edge 0.
    w.SetReportName(QStringLiteral("First Report"));
    w.OpenPreview(m_doc);
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.x(), 0);
    // The window is taken out of the maximised state before the move. The values stored on close
    // are then a left edge of 123 and a state of 0.
    w.setWindowState(Qt::WindowNoState);
    w.move(123, w.y());
    QCOMPARE(w.x(), 123);
    w.reject();
    {
        // A new Registry object is used, so the values are read from what reject stored.
        const settings::Registry stored = ucl::ProgramRegistry();
        QCOMPARE(stored.readInteger(QStringLiteral("FormPositions\\First Report"),
                                    QStringLiteral("LEFT"), -1),
                 123);
        QCOMPARE(stored.readInteger(QStringLiteral("FormPositions\\First Report"),
                                    QStringLiteral("STATE"), -1),
                 0);
    }

    // Another name keeps its own values.
    w.SetReportName(QStringLiteral("Second Report"));
    w.OpenPreview(m_doc);
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.x(), 0);
    w.reject();

    // The first name opens where it was left.
    w.SetReportName(QStringLiteral("First Report"));
    w.OpenPreview(m_doc);
    // Neither maximised nor minimised: the stored state 0 is restored together with the left edge.
    QVERIFY(!(w.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
    QCOMPARE(w.x(), 123);
    w.reject();

    // A new window takes its left edge from the design caption's section.
    reg.writeValue(QStringLiteral("FormPositions\\Report Preview"), QStringLiteral("LEFT"), 77);
    reg.sync();
    // Built after the write and before any report name is set, so its constructor reads the
    // "Report Preview" section.
    TfrmFRPreview fresh;
    QCOMPARE(fresh.x(), 77);
}

void TestReportPreview::autoCreatedInstances()
{
    auto owner = std::make_unique<QObject>();
    // CreateAutoForm fills the global pointers and sets the object names. Deleting the owner sets
    // both globals back to null, as the last two checks show.
    TfrmFRPreview *window = TfrmFRPreview::CreateAutoForm(owner.get());
    TfrmFRAssignments *host = TfrmFRAssignments::CreateAutoForm(owner.get());
    QCOMPARE(frmFRPreview, window);
    QCOMPARE(window->objectName(), QStringLiteral("frmFRPreview"));
    QCOMPARE(frmFRAssignments, host);
    QCOMPARE(host->objectName(), QStringLiteral("frmFRAssignments"));
    // With no clause set, the host's default is the always-true "where (1=1)".
    QCOMPARE(host->WhereClause(), QStringLiteral("where (1=1)"));
    owner.reset();
    QCOMPARE(frmFRPreview, nullptr);
    QCOMPARE(frmFRAssignments, nullptr);
}

QTEST_MAIN(TestReportPreview)
#include "test_report_preview.moc"
