// The report hosts against the real appserver and PostgreSQL of the test harness: the seeded
// cars' comments, invoice and list as PDF files, a direct print through the printer usage
// "DefaultReport" onto the CUPS test queue fk-pdf, and the preview window.
#include "cupsjobs.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"
#include "output/frfassignmentcomments.h"
#include "output/frfassignmentinvoice.h"
#include "output/frfassignments.h"
#include "output/frfpreview.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/print/printers.h"
#include "platform/report/previewwidget.h"
#include "platform/report/reporterror.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The text of a PDF; ligatures the text shaping made ("ffi") are read as their letters.
QString pdfText(const QString &file)
{
    // -layout keeps each printed line together, so a label and its value, as in "Claim #:
    // TARN-CLAIM-1", can be matched as one string.
    return fk::test::runProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// Runs action once the preview window is showing modally (polling: the data is read in local
// event loops before the window opens).
void whenPreviewShows(std::function<void(TfrmFRPreview *)> action, int triesLeft = 200)
{
    // 200 tries at 50 ms give about 10 seconds. No warning is given when they run out: the action
    // just never runs, and the captured values (pages -1, job 0) fail the checks.
    QTimer::singleShot(50, qApp, [action, triesLeft] {
        auto *w = qobject_cast<TfrmFRPreview *>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            action(w);
            return;
        }
        if (triesLeft > 0)
            whenPreviewShows(action, triesLeft - 1);
    });
}

QString reportFile(const QString &name)
{
    // The name is appended directly to the reports folder path.
    return TdmMain::GetReportsFolder() + name;
}

} // namespace

class TestReportServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void commentsOfASeedCarToPdf();
    void commentsPrintedOnTheDefaultReportUsage();
    void failedSelectionLeavesNoRowsForTheNextCar();
    void carWithoutCommentsPrintsNothing();
    void secondReportWhileTheFirstWaitsIsRefused();
    void longIdListsAreSplit();
    void invoiceWithItsCharges();
    void carListWithTitle();
    void commentsInThePreviewWindow();

private:
    void setUsage(const QString &printer, bool enabled = true);
    net::IDataTransport *socket() const { return m_dm->GetSocket(); }

    // Used as HOME, as the config folder and as TMPDIR for the whole run.
    QTemporaryDir m_home;
    std::unique_ptr<fk::test::Harness> m_harness;
    std::unique_ptr<TdmMain> m_dm;
    // Ids of the seeded cars with claims TARN-CLAIM-1 and TARN-MOSB-1, read in initTestCase.
    qint64 m_tarnCar = 0;
    qint64 m_sharedCar = 0;
    qint64 m_invoiceId = 0;
    QString m_invoiceNum;
    // Car inserted by initTestCase, with no comments. It is deleted in cleanupTestCase.
    qint64 m_ownCar = 0;
    // Filled by the PrinterUsageUi warning hook instead of a message box. init clears it.
    QStringList m_warnings;
};

void TestReportServer::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.path()));
    ucl::InitRunFolders(QStringLiteral("fendrake"));
    m_harness = std::make_unique<fk::test::Harness>();

    // Takes the first column of the first row. With no row, value(0) gives empty defaults and the
    // id becomes 0, which the QVERIFY below catches.
    auto idOf = [this](const QString &claim) {
        return m_harness
            ->query(QStringLiteral("select id from mossbridge.nw_assignment where claim_num = $1"),
                    {claim})
            .value(0)
            .value(0)
            .toLongLong();
    };
    m_tarnCar = idOf(QStringLiteral("TARN-CLAIM-1"));
    m_sharedCar = idOf(QStringLiteral("TARN-MOSB-1"));
    QVERIFY(m_tarnCar > 0 && m_sharedCar > 0);
    const QStringList invoice =
        m_harness
            ->query(QStringLiteral(
                        "select id, num from mossbridge.nw_invoice where assignment_id = $1"),
                    {QString::number(m_tarnCar)})
            .value(0);
    m_invoiceId = invoice.value(0).toLongLong();
    m_invoiceNum = invoice.value(1);
    QVERIFY(m_invoiceId > 0);

    // A car of this test's own, without comments.
    m_ownCar = m_harness
                   ->query(QStringLiteral(
                       "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                       "ctrl_num, claim_num, insured) select id, id, 999, 'REPORT-NO-COMMENTS', "
                       "'Nobody' from mossbridge.nw_network where code = 'TARN' returning id"))
                   .value(0)
                   .value(0)
                   .toLongLong();
    QVERIFY(m_ownCar > 0);

    // Set before TdmMain is created and activated.
    qputenv("FK_CA_FILE", QFile::encodeName(m_harness->caFile()));
    TConnectionSettings &cs = connectionSettings();
    cs.SetAppName(QStringLiteral("Fendrake"));
    cs.SetAppVersion(QStringLiteral("2.05.00"));
    cs.SetHost(m_harness->host());
    cs.SetPort(int(m_harness->port()));
    cs.SetShowLogin(true);
    cs.SetUserDomain(m_harness->domain(QStringLiteral("tarn_admin")),
                     m_harness->user(QStringLiteral("tarn_admin")));
    cs.SetUserCode(m_harness->password(QStringLiteral("tarn_admin")));
    m_dm = std::make_unique<TdmMain>(nullptr, m_home.filePath(QStringLiteral("fendrake.ini")));
    m_dm->ProgramFile = QStringLiteral("fendrake");
    // The spy is created before Activate, so the signal cannot fire unseen. Its arguments are the
    // success flag and a message, shown on failure.
    QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
    m_dm->Activate();
    QVERIFY(login.wait(20000));
    QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));

    const QStringList printers = print::printerNames();
    QVERIFY2(printers.contains(QStringLiteral("fk-pdf")), qPrintable(printers.join(u',')));
    // Both hooks stop a printing run from opening a window that would block the test.
    PrinterUsageUi().warning = [this](const QString &text) { m_warnings << text; };
    PrinterUsageUi().showPrinterSetup = [](const QString &) {};
}

void TestReportServer::cleanupTestCase()
{
    // Deletes only a car that this test inserted.
    if (m_harness && m_ownCar > 0)
        m_harness->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                        {QString::number(m_ownCar)});
    m_dm.reset();
    ucl::RemoveRunFolders();
}

void TestReportServer::init()
{
    m_warnings.clear();
    // Resets the usage for each test, because failedSelectionLeavesNoRowsForTheNextCar switches it
    // off.
    setUsage(QStringLiteral("fk-pdf"));
}

// Gives the current user the location "Default" with the single usage DefaultReport marked 1, and
// stores that usage's printer and tray under Printers\Default\DefaultReport. Enabled is written as
// the string "1" or "0".
void TestReportServer::setUsage(const QString &printer, bool enabled)
{
    TqvUser &user = qvUser();
    user.PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
    user.PrinterUsages = QStringList{kDefaultReportUsage};
    user.PrinterUsageMarks = QList<int>{1};
    settings::Registry reg = ucl::ProgramRegistry();
    const QString section = QStringLiteral("Printers\\Default\\DefaultReport");
    reg.writeValue(section, QStringLiteral("PrinterName"), printer);
    reg.writeValue(section, QStringLiteral("TrayName"), QString());
    reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
    reg.writeValue(section, QStringLiteral("TraySelect"), QStringLiteral("0"));
    reg.writeValue(section, QStringLiteral("Enabled"),
                   enabled ? QStringLiteral("1") : QStringLiteral("0"));
    reg.sync();
}

void TestReportServer::commentsOfASeedCarToPdf()
{
    TfrmFRAssignmentComments host(socket());
    host.SetAssignmentIds(m_tarnCar);
    const QString pdf = m_home.filePath(QStringLiteral("comments/tarn.pdf"));
    // The USERNAME variable appears in the footer as "Printed by Pat O'Brien". With an export
    // path, the run writes that PDF and returns it in exportedFile.
    const TReportRun run = host.ExecuteReport(
        {reportFile(QStringLiteral("salvagecomments.frf"))}, true,
        {{QStringLiteral("USERNAME"), QStringLiteral("Pat O'Brien")}}, {}, {}, nullptr, pdf, false);
    QVERIFY(run.ran);
    QCOMPARE(run.pageCount, 1);
    QCOMPARE(run.exportedFile, pdf);
    // After the run, the host's report data is closed again.
    QVERIFY(!host.IsReportDataOpen());
    const QString text = pdfText(pdf);
    for (const char *expected : {"Assignment Comments", "Tarn Salvage Network", "Control #: 1",
                                 "Claim #: TARN-CLAIM-1", "Insured: Insured of TARN",
                                 "Vehicle: 2019 FORD F-150", "Filing office: TARN Insurance Office",
                                 "Pool: TARN North Pool", "First comment of TARN-CLAIM-1", "seed",
                                 "1 comment(s)", "Printed by Pat O'Brien", "Page 1 of 1"})
        QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + ("\n" + text)));
    // Only the selected car appears, not the other seeded car.
    QVERIFY(!text.contains(QStringLiteral("TARN-MOSB-1")));
}

void TestReportServer::commentsPrintedOnTheDefaultReportUsage()
{
    // Prints straight to the DefaultReport usage: one CUPS job and no exported file.
    const TReportRun run = PrintAssignmentComments(m_tarnCar, true, socket());
    QVERIFY(run.ran);
    QCOMPARE(run.printJobs.size(), 1);
    QVERIFY(run.exportedFile.isEmpty());
    const fk::test::CupsJob job = fk::test::waitForCupsJob(run.printJobs.first());
    QCOMPARE(job.state, fk::test::kJobCompleted);
    QCOMPARE(job.printer, QStringLiteral("fk-pdf"));
    QCOMPARE(job.copies, 1);
    // The test queue turns the job into a PDF file, which is read back as text.
    const QString output = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), run.printJobs.first());
    QVERIFY2(!output.isEmpty(), "the queue wrote no PDF");
    const QString text = pdfText(output);
    QVERIFY2(text.contains(QStringLiteral("First comment of TARN-CLAIM-1")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Claim #: TARN-CLAIM-1")));
}

void TestReportServer::failedSelectionLeavesNoRowsForTheNextCar()
{
    TfrmFRAssignmentComments host(socket());
    const QStringList file{reportFile(QStringLiteral("salvagecomments.frf"))};

    // The usage is switched off: nothing prints, and the data of this car is closed again.
    setUsage(QStringLiteral("fk-pdf"), false);
    host.SetAssignmentIds(m_tarnCar);
    // With the usage disabled and no export path, the run does not happen and no job is created,
    // yet the car's data is still closed.
    const TReportRun refused = host.ExecuteReport(file, true, {}, {}, {}, nullptr, {}, true);
    QVERIFY(!refused.ran);
    QVERIFY(refused.printJobs.isEmpty());
    QVERIFY(!host.IsReportDataOpen());

    // The same host then prints another car: only that car's rows.
    host.SetAssignmentIds(m_sharedCar);
    const QString pdf = m_home.filePath(QStringLiteral("shared.pdf"));
    // The same host, after the refused run, prints only the second car's rows.
    QVERIFY(host.ExecuteReport(file, true, {}, {}, {}, nullptr, pdf, false).ran);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("First comment of TARN-MOSB-1")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Claim #: TARN-MOSB-1")));
    QVERIFY(!text.contains(QStringLiteral("TARN-CLAIM-1")));
}

// The host is shared: a second report started while the first waits for the server (here
// from a timer that fires inside that wait) is refused, setters and run alike, and the first
// prints the rows of its own car.
void TestReportServer::secondReportWhileTheFirstWaitsIsRefused()
{
    TfrmFRAssignmentComments host(socket());
    const QStringList file{reportFile(QStringLiteral("salvagecomments.frf"))};
    host.SetAssignmentIds(m_tarnCar);
    const QString first = m_home.filePath(QStringLiteral("first.pdf"));
    const QString second = m_home.filePath(QStringLiteral("second.pdf"));
    QStringList refused;
    bool firedWhileRunning = false;
    // A zero timer with the host as context fires at the first event processing, which happens
    // inside the first ExecuteReport's wait for the server.
    QTimer::singleShot(0, &host, [&] {
        firedWhileRunning = host.IsRunning();
        // Each attempt has its own try, so both refusals are counted even when the first one
        // throws.
        try {
            host.SetAssignmentIds(m_sharedCar);
        } catch (const report::ReportError &e) {
            refused << e.message();
        }
        try {
            host.ExecuteReport(file, true, {}, {}, {}, nullptr, second, false);
        } catch (const report::ReportError &e) {
            refused << e.message();
        }
    });
    QVERIFY(host.ExecuteReport(file, true, {}, {}, {}, nullptr, first, false).ran);
    QVERIFY(firedWhileRunning);
    QCOMPARE(refused.size(), 2);
    // The refused run wrote no file.
    QVERIFY(!QFileInfo::exists(second));
    const QString text = pdfText(first);
    QVERIFY2(text.contains(QStringLiteral("Claim #: TARN-CLAIM-1")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("TARN-MOSB-1")));

    // Done, the host takes the next report.
    host.SetAssignmentIds(m_sharedCar);
    QVERIFY(host.ExecuteReport(file, true, {}, {}, {}, nullptr, second, false).ran);
    QVERIFY(pdfText(second).contains(QStringLiteral("Claim #: TARN-MOSB-1")));
}

void TestReportServer::carWithoutCommentsPrintsNothing()
{
    // A car with no comments still counts as run, but gives zero pages, no print job and no
    // warning.
    const TReportRun run = PrintAssignmentComments(m_ownCar, true, socket());
    QVERIFY(run.ran);
    QCOMPARE(run.pageCount, 0);
    QVERIFY(run.printJobs.isEmpty());
    QVERIFY(m_warnings.isEmpty());
}

void TestReportServer::longIdListsAreSplit()
{
    TfrmFRAssignmentBase host(socket());
    QList<qint64> ids;
    // 2498 ids that no car is expected to have, plus the two real cars: 2500 in all. The tarn car
    // sits at index 10 and the shared car at the end.
    for (qint64 i = 0; i < 2498; ++i)
        ids << 900000000 + i;
    ids.insert(10, m_tarnCar);
    ids.append(m_sharedCar);
    host.SetAssignmentIds(ids);
    // The id list is split into three "in (" groups, both in the master query and in the charges
    // query.
    QCOMPARE(host.adsMaster->expandedSql().count(QStringLiteral("a.id in (")), 3);
    QCOMPARE(host.adsCharges->expandedSql().count(QStringLiteral("assignment_id in (")), 3);

    const QString pdf = m_home.filePath(QStringLiteral("split.pdf"));
    const QString layout = QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
                               .filePath(QStringLiteral("tests/output/layouts/host_claims.frf"));
    QVERIFY(host.ExecuteReport({layout}, true, {}, {}, {}, nullptr, pdf, false).ran);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Claim TARN-CLAIM-1 of TARN")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Claim TARN-MOSB-1 of MOSB")));
    // Only the two real cars are printed.
    QVERIFY(text.contains(QStringLiteral("2 cars")));
}

void TestReportServer::invoiceWithItsCharges()
{
    TfrmFRAssignmentInvoice host(socket());
    host.SetAssignmentIds(m_tarnCar);
    host.SetInvoiceId(m_invoiceId);
    const QStringList file{reportFile(QStringLiteral("invoiceADV.frf"))};
    const QString all = m_home.filePath(QStringLiteral("invoice-all.pdf"));
    QVERIFY(host.ExecuteReport(file, true, {}, {}, {}, nullptr, all, false).ran);
    QVERIFY(!host.IsReportDataOpen());
    QString text = pdfText(all);
    for (const QString &expected : QStringList{
             QStringLiteral("INVOICE"), QStringLiteral("Invoice #: ") + m_invoiceNum,
             QStringLiteral("Date: 12/05/2026"), QStringLiteral("Tarn Salvage Network"),
             QStringLiteral("TARN Insurance Office"), QStringLiteral("Claim #: TARN-CLAIM-1"),
             QStringLiteral("Pool Charges"), QStringLiteral("Storage"), QStringLiteral("$125.50")})
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
    // The regex allows the column spacing that -layout puts between the label and the amount.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Total due\\s+\\$125\\.50"))));

    // Only the advance charges: the car has none.
    host.SetAssignmentIds(m_tarnCar);
    // Limits the charges to qvtype id 5. This car has none, so Storage disappears and the total is
    // $0.00.
    host.SetWhereCharges(QStringLiteral("qvtype.id = 5"));
    const QString advance = m_home.filePath(QStringLiteral("invoice-advance.pdf"));
    QVERIFY(host.ExecuteReport(file, true, {}, {}, {}, nullptr, advance, false).ran);
    text = pdfText(advance);
    QVERIFY2(!text.contains(QStringLiteral("Storage")), qPrintable(text));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Total due\\s+\\$0\\.00"))));
}

void TestReportServer::carListWithTitle()
{
    TfrmFRAssignments host(socket());
    // The clause is built here from integers, as the reports window builds it.
    host.SetWhereClause(QStringLiteral("where a.id in (%1, %2)").arg(m_tarnCar).arg(m_sharedCar));
    const QString pdf = m_home.filePath(QStringLiteral("list.pdf"));
    // The first map fills the VENDOR_NAME variable and the second sets HeaderCenter. Apostrophe,
    // ampersand, comma and quotes must reach the PDF unchanged.
    const TReportRun run = host.ExecuteReport(
        {reportFile(QStringLiteral("vehiclessold.frf"))}, true,
        {{QStringLiteral("VENDOR_NAME"), QStringLiteral("O'Brien & Sons, \"Salvage\"")}},
        {{QStringLiteral("HeaderCenter"), QStringLiteral("Vehicles Sold [12/2026]")}}, {}, nullptr,
        pdf, false);
    QVERIFY(run.ran);
    const QString text = pdfText(pdf);
    for (const char *expected : {"Vehicles Sold [12/2026]", "O'Brien & Sons, \"Salvage\"",
                                 "TARN-CLAIM-1", "TARN-MOSB-1", "2019 FORD F-150", "2 vehicle(s)"})
        QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + ("\n" + text)));
}

void TestReportServer::commentsInThePreviewWindow()
{
    TfrmFRPreview window;
    // Set so that PrintAssignmentComments opens this window, as ReportName below confirms. It is
    // reset to null before the window is destroyed.
    frmFRPreview = &window;
    QString caption;
    int pages = -1;
    int job = 0;
    // Starts as true, so an action that never runs fails the check.
    bool waitCursorShown = true;
    whenPreviewShows([&](TfrmFRPreview *shown) {
        waitCursorShown = QApplication::overrideCursor() != nullptr;
        caption = shown->windowTitle();
        pages = shown->frPreview1->pageCount();
        // The preview's Print button prints what is shown on the usage's printer.
        job = shown->frPreview1Print();
        shown->reject();
    });
    // Passing false shows the preview instead of printing. The call returns after the action
    // rejects the window, and the print from the preview is not counted in run.printJobs.
    const TReportRun run = PrintAssignmentComments(m_tarnCar, false, socket());
    frmFRPreview = nullptr;
    QVERIFY(run.ran);
    QVERIFY(run.printJobs.isEmpty());
    QCOMPARE(caption, QStringLiteral("Assignment Comments"));
    QCOMPARE(pages, 1);
    QVERIFY(!waitCursorShown); // the user looks at the report with the normal cursor
    QCOMPARE(window.ReportName(), QStringLiteral("Assignment Comments"));
    QVERIFY(job > 0);
    QCOMPARE(fk::test::waitForCupsJob(job).state, fk::test::kJobCompleted);
    const QString text = pdfText(fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job));
    QVERIFY2(text.contains(QStringLiteral("First comment of TARN-CLAIM-1")), qPrintable(text));
}

QTEST_MAIN(TestReportServer)
#include "test_report_server.moc"
