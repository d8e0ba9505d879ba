// The report host over rows held in memory: how values reach the engine, the id lists, the
// PDF export without a printer, and the datasets closed after every run, also a failed one.
#include "cupsjobs.h"

#include "frame/appuser.h"
#include "frame/ucl/runfolders.h"
#include "output/frfassignmentbase.h"
#include "output/frfbase.h"
#include "output/printerusages.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"
#include "platform/net/transport.h"
#include "platform/report/previewwidget.h"
#include "platform/report/report.h"
#include "platform/report/reporterror.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Layouts are found from the FK_SOURCE_DIR environment variable, so the test works from any build
// directory.
QString layoutFile(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
        .filePath(QStringLiteral("tests/output/layouts/") + name);
}

// Runs pdftotext with "-" as the output so the exported PDF's text comes back as a string. The
// tool must be installed for the output checks to pass.
QString pdfText(const QString &file)
{
    return fk::test::runProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")});
}

// A host whose data is opened for each run, as the car hosts open theirs.
class TestHost : public TfrmFRBase
{
public:
    using TfrmFRBase::TfrmFRBase;
    // prepares and closes count the calls of each hook, so tests can require one open and one
    // close per run.
    int prepares = 0;
    int closes = 0;

protected:
    // The master dataset is reopened on every run, so a parameter changed between runs is read
    // again.
    void PrepareReportData() override
    {
        ++prepares;
        ReopenDataset(adsMaster);
    }
    void CloseReportData() override
    {
        ++closes;
        // Closing here is what the tests observe through IsReportDataOpen() after successful,
        // refused and failed runs.
        adsMaster->close();
    }
};

} // namespace

class TestReportHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void idCondition_data();
    void idCondition();
    void assignmentIdsReachTheStatements();

    void variablesPrintAsWritten_data();
    void variablesPrintAsWritten();
    void memoTextsPrintLiterally();
    void nameGivenTwiceKeepsTheFirstValue();

    void exportNeedsNoPrinterAndCreatesTheFolder();
    void failedPrinterSelectionClosesTheData();
    void errorsCloseTheDataAndRestoreTheCursor();

    void shippedLayouts_data();
    void shippedLayouts();

private:
    std::unique_ptr<TestHost> newHost();

    // m_home is a temporary home, configuration and temp directory for the whole test case.
    QTemporaryDir m_home;
    // m_server is an in-memory server that answers the hosts' statements from the cars table.
    net::MemoryTransport m_server;
    // m_warnings collects the texts shown by printer-usage warnings instead of opening dialogs.
    QStringList m_warnings;
};

void TestReportHost::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The environment variables are set before InitRunFolders, so run folders and settings are
    // created inside the temporary directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.path()));
    ucl::InitRunFolders(QStringLiteral("reporthosttest"));
    // The cars table has two rows, and tests pick one through the :id parameter.
    m_server.addTable(QStringLiteral("cars"),
                      {{QStringLiteral("id"), net::FieldType::Integer},
                       {QStringLiteral("claim_num"), net::FieldType::Text}},
                      {{1, QStringLiteral("CLAIM-ONE")}, {2, QStringLiteral("CLAIM-TWO")}});
}

void TestReportHost::cleanupTestCase()
{
    ucl::RemoveRunFolders();
}

void TestReportHost::init()
{
    // No printer usage is set up: every selection fails, with a warning.
    qvUser().clear();
    // Warnings from an earlier test would otherwise count against the expectations of this one.
    m_warnings.clear();
    PrinterUsageUi().warning = [this](const QString &text) { m_warnings << text; };
    // The printer setup dialog is replaced with a no-op so a failed selection cannot block the
    // test.
    PrinterUsageUi().showPrinterSetup = [](const QString &) {};
}

std::unique_ptr<TestHost> TestReportHost::newHost()
{
    // Each test gets a fresh host whose master statement is bound to car 1.
    auto host = std::make_unique<TestHost>(&m_server);
    host->adsMaster->setSql(QStringLiteral("select * from cars where id = :id"));
    host->adsMaster->setParam(QStringLiteral("id"), 1, net::FieldType::Integer);
    return host;
}

// --- Id lists -----------------------------------------------------------------------------

void TestReportHost::idCondition_data()
{
    QTest::addColumn<int>("count");
    // The expected count of "in" lists assumes at most 1000 ids per list. For example, 2500 ids
    // give lists of 1000, 1000 and 500, which is 3 lists.
    QTest::addColumn<int>("lists");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("exactly 1000") << 1000 << 1;
    QTest::newRow("1001") << 1001 << 2;
    QTest::newRow("2500") << 2500 << 3;
}

void TestReportHost::idCondition()
{
    QFETCH(int, count);
    QFETCH(int, lists);
    QList<qint64> ids;
    for (int i = 0; i < count; ++i)
        ids << 7000000000LL + i * 3;
    if (count > 0)
        ids << ids.first(); // a repeated id goes in once

    const QString sql = SqlIdCondition(QStringLiteral("a.id"), ids);
    // An empty id list gives the always-false "(1=0)", so the statement matches no rows instead of
    // all of them.
    if (count == 0) {
        QCOMPARE(sql, QStringLiteral("(1=0)"));
        return;
    }
    // The regular expression captures the comma-separated numbers of each "a.id in (...)" list in
    // the condition.
    static const QRegularExpression list(QStringLiteral("a\\.id in \\(([0-9,]+)\\)"));
    QSet<qint64> seen;
    int found = 0;
    int total = 0;
    for (auto it = list.globalMatch(sql); it.hasNext();) {
        const QStringList items = it.next().captured(1).split(QLatin1Char(','));
        QVERIFY2(items.size() <= kMaxIdsPerInList, qPrintable(QString::number(items.size())));
        for (const QString &item : items)
            seen.insert(item.toLongLong());
        total += int(items.size());
        ++found;
    }
    QCOMPARE(found, lists);
    // The total equals count, not count + 1, so the repeated id was written once.
    QCOMPARE(total, count);
    QCOMPARE(seen, QSet<qint64>(ids.cbegin(), ids.cend()));
    // The outer parentheses keep the lists joined by " or " grouped when the condition is combined
    // with other terms.
    QVERIFY(sql.startsWith(QLatin1Char('(')) && sql.endsWith(QLatin1Char(')')));
    if (lists > 1)
        QCOMPARE(sql.count(QStringLiteral(" or ")), lists - 1);
}

void TestReportHost::assignmentIdsReachTheStatements()
{
    // This host has both a master statement and a charges statement.
    TfrmFRAssignmentBase host(&m_server);
    host.SetWhereCharges(QStringLiteral("qvtype.id = 5"));
    host.SetAssignmentIds({4, 9});
    // The id list reaches the master statement's where clause.
    QVERIFY(host.adsMaster->expandedSql().contains(QStringLiteral("where (a.id in (4,9))")));
    // The id list resets the charge filter, so SetWhereCharges must follow it.
    QCOMPARE(host.WhereCharges(), QStringLiteral("1=1"));
    // The charges statement filters by the same ids and by the charge filter.
    QVERIFY(host.adsCharges->expandedSql().contains(
        QStringLiteral("(assignment_id in (4,9)) and (1=1)")));
    host.SetWhereCharges(QStringLiteral("qvtype.id = 5"));
    QVERIFY(host.adsCharges->expandedSql().contains(QStringLiteral("and (qvtype.id = 5)")));
    // An empty id list turns the master statement into one that matches no rows.
    host.SetAssignmentIds(QList<qint64>{});
    QVERIFY(host.adsMaster->expandedSql().contains(QStringLiteral("where (1=0)")));
}

// --- Values -------------------------------------------------------------------------------

void TestReportHost::variablesPrintAsWritten_data()
{
    // The values hold apostrophes, quotes, commas and bracketed expression text, which must all
    // print unchanged.
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
    QTest::newRow("empty") << QString();
    QTest::newRow("quoted") << QStringLiteral("'quoted'");
    QTest::newRow("blanks and commas") << QStringLiteral("Mary Ann Smith, Jr.");
    QTest::newRow("brackets") << QStringLiteral("[DATE] and [frDBMaster.\"ID\"]");
    QTest::newRow("double quote") << QStringLiteral("the \"best\" car");
}

void TestReportHost::variablesPrintAsWritten()
{
    QFETCH(QString, value);
    auto host = newHost();
    const QString pdf = m_home.filePath(QStringLiteral("variables.pdf"));
    // The variables are OWNER and NOTE, and the export path is given with no preview.
    const TReportRun run = host->ExecuteReport(
        {layoutFile(QStringLiteral("host_cars.frf"))}, true,
        {{QStringLiteral("OWNER"), value}, {QStringLiteral("NOTE"), QStringLiteral("x")}}, {}, {},
        nullptr, pdf, false);
    QVERIFY(run.ran);
    QCOMPARE(run.exportedFile, QFileInfo(pdf).absoluteFilePath());
    // The engine holds the variable wrapped by ReportStringLiteral, so it is printed as text
    // rather than evaluated.
    QCOMPARE(host->frMain.variable(QStringLiteral("OWNER")), ReportStringLiteral(value));
    const QString text = pdfText(pdf);
    // The angle brackets in the layout show the exact value, including an empty one.
    QVERIFY2(text.contains(QStringLiteral("Owner: <") + value + QStringLiteral("> Note: <x>")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Car 1: CLAIM-ONE")));
}

void TestReportHost::memoTextsPrintLiterally()
{
    auto host = newHost();
    const QString pdf = m_home.filePath(QStringLiteral("memo.pdf"));
    // The memo text contains "[OWNER]", which must print literally instead of being replaced. A
    // memo name the layout lacks is passed over.
    const TReportRun run = host->ExecuteReport(
        {layoutFile(QStringLiteral("host_cars.frf"))}, true, {},
        {{QStringLiteral("memHeader"), QStringLiteral("Cars of [OWNER] O'Brien")},
         {QStringLiteral("memNotInTheLayout"), QStringLiteral("ignored")}},
        {}, nullptr, pdf, false);
    QVERIFY(run.ran);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Cars of [OWNER] O'Brien")), qPrintable(text));

    // A name of a view that is not a memo is refused before anything runs.
    QVERIFY_THROWS_EXCEPTION(
        report::ReportError,
        host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))}, true, {},
                            {{QStringLiteral("linHeader"), QStringLiteral("x")}}, {}, nullptr, pdf,
                            false));
    // The refused run leaves no report data open.
    QVERIFY(!host->IsReportDataOpen());
}

// A variable, memo or parameter named twice takes the first value (names compared without
// case), as a value looked up by its name would.
void TestReportHost::nameGivenTwiceKeepsTheFirstValue()
{
    auto host = newHost();
    const QString pdf = m_home.filePath(QStringLiteral("twice.pdf"));
    const TReportRun run = host->ExecuteReport(
        {layoutFile(QStringLiteral("host_cars.frf"))}, true,
        {{QStringLiteral("OWNER"), QStringLiteral("First")},
         {QStringLiteral("owner"), QStringLiteral("Second")},
         {QStringLiteral("NOTE"), QStringLiteral("x")}},
        {{QStringLiteral("memHeader"), QStringLiteral("Header one")},
         {QStringLiteral("memHeader"), QStringLiteral("Header two")}},
        {}, nullptr, pdf, false);
    QVERIFY(run.ran);
    // The lower-case "owner" names the same variable and is ignored because OWNER came first.
    QCOMPARE(host->frMain.variable(QStringLiteral("OWNER")), ReportStringLiteral(QStringLiteral("First")));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Owner: <First>")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Header one")) && !text.contains(QStringLiteral("Header two")),
             qPrintable(text));
}

// --- Output -------------------------------------------------------------------------------

void TestReportHost::exportNeedsNoPrinterAndCreatesTheFolder()
{
    auto host = newHost();
    host->SetReportTitle(QStringLiteral("Cars of O'Brien"));
    // None of the three folders above the PDF exist yet, and the run must create them.
    const QString pdf = m_home.filePath(QStringLiteral("new/folder/below/cars.pdf"));
    QVERIFY(!QFileInfo::exists(QFileInfo(pdf).path()));
    // The parameter id = 2 replaces the host's bound value of 1 for this run.
    const TReportRun run =
        host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))}, true, {}, {},
                            {{QStringLiteral("id"), QStringLiteral("2")}}, nullptr, pdf, false);
    QVERIFY(run.ran);
    QCOMPARE(run.pageCount, 1);
    // With an export path, no print jobs are made.
    QVERIFY(run.printJobs.isEmpty());
    QCOMPARE(run.exportedFile, QFileInfo(pdf).absoluteFilePath());
    QVERIFY(QFileInfo(pdf).size() > 0);
    // No printer usage was asked for.
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Car 2: CLAIM-TWO")), qPrintable(text));
    // The absence of row 1 shows the parameter took effect.
    QVERIFY(!text.contains(QStringLiteral("CLAIM-ONE")));
    QVERIFY(!host->IsReportDataOpen());
    // The title names the document (print job, preview caption, PDF title).
    QCOMPARE(host->PreparedReport()->title, QStringLiteral("Cars of O'Brien"));
    // pdfinfo shows that the title reaches the PDF's document information.
    const QString info = fk::test::runProgram(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QStringLiteral("Cars of O'Brien")), qPrintable(info));
}

void TestReportHost::failedPrinterSelectionClosesTheData()
{
    auto host = newHost();
    report::PreviewWidget preview;
    // The run has no export path, so it needs a printer, and with no printer usage set up it
    // fails. This happens the same way for direct printing and for preview.
    for (const bool directPrint : {true, false}) {
        // The counters and warnings are reset on each pass so each direction is checked alone.
        host->prepares = host->closes = 0;
        m_warnings.clear();
        const TReportRun run =
            host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))}, true, {}, {}, {},
                                &preview, QString(), directPrint);
        QVERIFY(!run.ran);
        QVERIFY(!run);
        QVERIFY(run.printJobs.isEmpty());
        // Even a run that fails at printer selection prepares the data once and closes it once.
        QCOMPARE(host->prepares, 1);
        QCOMPARE(host->closes, 1);
        QVERIFY(!host->IsReportDataOpen());
        QVERIFY(!preview.document()); // nothing shown
        QCOMPARE(m_warnings.size(), 1);
        // The warning names the DefaultReport usage that could not be selected.
        QVERIFY2(m_warnings.first().contains(QStringLiteral("DefaultReport")),
                 qPrintable(m_warnings.first()));
    }

    // The next run of the same host reads the rows of its own car.
    host->adsMaster->setParam(QStringLiteral("id"), 2, net::FieldType::Integer);
    // The failed runs must not leave the host tied to car 1's rows.
    const QString pdf = m_home.filePath(QStringLiteral("second.pdf"));
    QVERIFY(host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))}, true, {}, {}, {},
                                nullptr, pdf, false)
                .ran);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("CLAIM-TWO")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("CLAIM-ONE")));
}

void TestReportHost::errorsCloseTheDataAndRestoreTheCursor()
{
    auto host = newHost();
    const QString pdf = m_home.filePath(QStringLiteral("never.pdf"));

    // A layout file that cannot be read.
    QVERIFY_THROWS_EXCEPTION(report::ReportError,
                             host->ExecuteReport({layoutFile(QStringLiteral("missing.frf"))}, true,
                                                 {}, {}, {}, nullptr, pdf, false));
    // The busy cursor set during the run is taken away again when the run throws.
    QVERIFY(!QApplication::overrideCursor());

    // A server error while the data opens: what was opened is closed again.
    host->adsMaster->setSql(QStringLiteral("select * from no_such_table where id = :id"));
    // The counter is reset so only the closes of the failing run are counted.
    host->closes = 0;
    // The server error comes out as net::Error and is not turned into a ReportError.
    QVERIFY_THROWS_EXCEPTION(net::Error,
                             host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))},
                                                 true, {}, {}, {}, nullptr, pdf, false));
    // The data the run began to open is closed once, even though opening failed.
    QCOMPARE(host->closes, 1);
    QVERIFY(!host->IsReportDataOpen());
    QVERIFY(!QApplication::overrideCursor());
    // A run that fails before printing writes no PDF.
    QVERIFY(!QFileInfo::exists(pdf));

    // A parameter the data does not have.
    QVERIFY_THROWS_EXCEPTION(
        report::ReportError,
        host->ExecuteReport({layoutFile(QStringLiteral("host_cars.frf"))}, true, {}, {},
                            {{QStringLiteral("nope"), QStringLiteral("1")}}, nullptr, pdf, false));
    // A refused parameter also restores the cursor.
    QVERIFY(!QApplication::overrideCursor());
}

// --- The program's layouts against reference dumps -------------------------------------------

void TestReportHost::shippedLayouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("comments") << QStringLiteral("salvagecomments.frf");
    QTest::newRow("invoice") << QStringLiteral("invoiceADV.frf");
    QTest::newRow("car list") << QStringLiteral("vehiclessold.frf");
}

// Each layout of shared/Reports over rows shaped as the hosts' statements return them (upper
// case names, decimals as text), dumped and compared with tests/output/golden/<layout>.txt.
// FK_UPDATE_GOLDEN=1 rewrites the references after a deliberate change.
void TestReportHost::shippedLayouts()
{
    // The cursors copy the column names of the hosts' statements. Decimals are given as text and
    // dates as QDateTime.
    QFETCH(QString, layout);
    using report::MemoryCursor;
    // Fixed dates keep the dump identical across runs.
    const QDateTime added(QDate(2026, 12, 1), QTime(9, 30));
    MemoryCursor master({"ID", "CTRL_NUM", "CLAIM_NUM", "INSURED", "YEAR", "MAKE", "MODEL", "VIN",
                         "POOL_NAME", "BUYER_DATE", "SALE_AMOUNT", "TOTAL_NET", "TOTAL_DUE"});
    master.addRow({11, 1, "TARN-CLAIM-1", "Pat O'Brien", 2019, "FORD", "F-150", "1FTEW1E50KFA00001",
                   "North Pool", added, "1500.00", "1374.50", "0.00"});
    // The second car has null pool, date and sale amount to show how the layouts print empty
    // fields.
    master.addRow({12, 2, "TARN-CLAIM-2", "Shared Insured", 2020, "TOYOTA", "CAMRY",
                   "4T1B11HK5LU000002", QVariant(), QVariant(), QVariant(), "-125.50", "125.50"});
    MemoryCursor network({"NAME", "ADDRESS", "CITY", "STATE", "ZIP", "PHONE", "FAX"});
    network.addRow({"Tarn Salvage Network", "1 Main Street", "Dallas", "TX", "75201",
                    "214-555-0100", "214-555-0101"});
    MemoryCursor filing({"NAME", "ADDRESS1", "CITY", "STATE", "ZIP"});
    filing.addRow({"TARN Insurance Office", "5 Claims Road", "Dallas", "TX", "75202"});
    MemoryCursor pool({"POOL_NAME"});
    pool.addRow({"TARN North Pool"});
    MemoryCursor damage({"DAMAGE_TEXT"});
    damage.addRow({"FRONT,HAIL"});
    MemoryCursor invoice({"NUM", "DATE_TIME", "AMOUNT"});
    invoice.addRow({1011, QDateTime(QDate(2026, 12, 5), QTime()), "250.00"});
    MemoryCursor charges({"TYPEDESC", "CHARGE_TEXT", "AMOUNT"});
    charges.addRow({"Advance Charges", "Towing", "85.00"});
    charges.addRow({"Pool Charges", "Storage", "125.50"});
    MemoryCursor comments({"ADDED_DATE", "USERNAME", "CMTS"});
    comments.addRow({added, "seed", "First comment of TARN-CLAIM-1"});
    // This comment is long enough to need several lines, so its band grows and the next band moves
    // down.
    comments.addRow({added.addSecs(3600), "clerk",
                     "A longer comment that does not fit on one line of the comment column, so "
                     "that its band grows to hold every line of it, and the next comment moves "
                     "down."});

    report::Report rep;
    rep.loadFile(QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
                     .filePath(QStringLiteral("shared/Reports/") + layout));
    // A fixed "now" keeps printed current dates equal to the reference.
    rep.setNow(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    // The names match the data sources the layouts refer to.
    const QList<QPair<const char *, MemoryCursor *>> sources = {
        {"frDBMaster", &master},   {"adsNetwork", &network},   {"adsFilingOrgbox", &filing},
        {"adsPool", &pool},        {"adsDamage", &damage},     {"adsInvoice", &invoice},
        {"frDBCharges", &charges}, {"frDBComments", &comments}};
    for (const auto &[name, cursor] : sources)
        rep.setDataSource(QLatin1String(name), cursor);
    // USERNAME is set as a string literal with an apostrophe, as the hosts pass it.
    rep.setVariable(QStringLiteral("USERNAME"), ReportStringLiteral(QStringLiteral("O'Brien")));
    const QString dump = rep.prepare().dump();

    const QString golden =
        QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
            .filePath(QStringLiteral("tests/output/golden/") + layout + QStringLiteral(".txt"));
    QFile file(golden);
    // In update mode the dump replaces the reference and the test returns without comparing.
    if (qEnvironmentVariable("FK_UPDATE_GOLDEN") == u"1") {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dump.toUtf8());
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(golden));
    const QStringList want = QString::fromUtf8(file.readAll()).split(u'\n');
    const QStringList got = dump.split(u'\n');
    // The comparison runs to the longer list, where value() returns an empty string past the end.
    // Missing or extra lines therefore fail with their line number.
    for (int i = 0; i < std::max(want.size(), got.size()); ++i)
        QVERIFY2(want.value(i) == got.value(i),
                 qPrintable(QStringLiteral("line %1\n  expected: %2\n  actual:   %3")
                                .arg(i + 1)
                                .arg(want.value(i), got.value(i))));
}

// QTEST_MAIN creates the QApplication that the cursor checks and the preview widget need.
QTEST_MAIN(TestReportHost)
#include "test_report_host.moc"
