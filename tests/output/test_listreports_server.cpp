// The list reports against the real appserver and PostgreSQL of the test harness: the
// statements of their callers in the client's dialect (the reports window's with their bound
// dates, its decodes run by the server's dialect), the header memo and variables, the
// direct prints on the CUPS test queue fk-pdf through "DefaultReport", and the closing of
// the cars whose received checks were printed.
#include "cupsjobs.h"
#include "serversession.h"

#include "output/frflist.h"
#include "output/frfpreview.h"
#include "output/listreports.h"
#include "output/reportstatements.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "platform/print/printers.h"
#include "platform/report/previewwidget.h"
#include "platform/report/textexport.h"

#include <QApplication>
#include <QDate>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The statements as the windows that call the list reports write them.
const QString kReceivedLosCloseSql = QStringLiteral(
    " SELECT A.ID , A.ASSIGNMENT_ID, A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, "
    "NVL(C.COMPANY_NAME, C.NAME) NAME ,  TRUNC(A.DATE_TIME) DATE_TIME, A.AMOUNT, (select "
    "sum(amount) from nw_assignment_charge where charge_type = 7  and  assignment_id = "
    "B.id) as network_charges  FROM  NW_ASSIGNMENT B, NW_ORGBOX C, NW_CHECK A, NW_POOL "
    "P  WHERE (A.ASSIGNMENT_ID = B.ID) AND (B.FILING_ID = C.ID)  AND "
    "(trunc(A.DATE_CREATED) = %s) AND (B.POOL_ID = P.ID) AND (A.INCOMING = 1) AND "
    "(A.CHECK_TYPE = 3)  AND (%d IN (B.NETWORK_ID, B.ORIGIN_NETWORK_ID)) ORDER BY "
    "CTRL_NUM ");
// The advance checks variant of the received statement: check type 2, no ASSIGNMENT_ID column, and
// network_charges fixed at 0. This test only inserts checks of type 3, so none of its checks match
// this filter. The "advance checks received" row therefore expects the list to print "0 row(s)".
const QString kReceivedLosListSql = QStringLiteral(
    " SELECT A.ID , A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, NVL(C.COMPANY_NAME, C.NAME) "
    "NAME , TRUNC(A.DATE_TIME) DATE_TIME,  A.AMOUNT, 0 as network_charges  FROM  "
    "NW_ASSIGNMENT B, NW_ORGBOX C, NW_CHECK A, NW_POOL P WHERE (A.ASSIGNMENT_ID = B.ID) "
    "AND (B.FILING_ID = C.ID)  AND (trunc(A.DATE_CREATED) = %s) AND (B.POOL_ID = P.ID) "
    "AND (A.INCOMING = 1) AND (A.CHECK_TYPE = 2)  AND (%d IN (B.NETWORK_ID, "
    "B.ORIGIN_NETWORK_ID)) ORDER BY CTRL_NUM ");
// The pool checks statement uses check type 1 and takes NAME from the pool's POOL_NAME instead of
// the orgbox. Like the other received statements, it is filled with a quoted date for %s and a
// network id for %d.
const QString kReceivedPoolSql = QStringLiteral(
    " SELECT A.ID , A.NUM , B.CTRL_NUM , P.CODE POOL_CODE, P.POOL_NAME NAME , "
    "TRUNC(A.DATE_TIME) DATE_TIME, A.AMOUNT,  (select sum(amount) from "
    "nw_assignment_charge where charge_type = 7 and  assignment_id = B.id) as "
    "network_charges  FROM  NW_ASSIGNMENT B, NW_ORGBOX C, NW_CHECK A, NW_POOL P WHERE "
    "(A.ASSIGNMENT_ID = B.ID) AND (B.FILING_ID = C.ID)  AND (trunc(A.DATE_CREATED) = %s) "
    "AND (B.POOL_ID = P.ID) AND (A.INCOMING = 1) AND (A.CHECK_TYPE = 1)  AND (%d IN "
    "(B.NETWORK_ID, B.ORIGIN_NETWORK_ID))  ORDER BY CTRL_NUM ");
// The invoice statement has no date or network filter; only the id list put in for %s limits its
// rows.
const QString kInvoicesSql = QStringLiteral(
    "SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , NVL(D.COMPANY_NAME, "
    "D.NAME) NAME, P.CODE AS POOL_CODE,  B.AMOUNT FROM NW_INVOICE B, NW_ASSIGNMENT C, "
    "NW_ORGBOX D, NW_POOL P WHERE (B.ASSIGNMENT_ID = C.ID) AND (C.FILING_ID = D.ID) AND "
    "C.POOL_ID = P.ID AND B.ID IN (%s)");
// Names each check after the filing orgbox, company name first, and orders the rows by control
// number.
const QString kChecks1Sql = QStringLiteral(
    "SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , NVL(D.COMPANY_NAME, "
    "D.NAME) NAME, B.AMOUNT FROM NW_CHECK B, NW_ASSIGNMENT C, NW_ORGBOX D WHERE "
    "(B.ASSIGNMENT_ID = C.ID) AND (C.FILING_ID = D.ID) AND B.ID IN (%s) ORDER BY "
    "C.CTRL_NUM");
// Names each check after the car's pool rather than the filing orgbox. The "outgoing checks" row
// fills its id list with both of the test's checks.
const QString kChecks23Sql = QStringLiteral(
    "SELECT C.CTRL_NUM , B.NUM , B.ASSIGNMENT_ID , B.DATE_TIME , NVL(D.POOL_NAME, "
    "D.COMPANY_NAME) NAME, B.AMOUNT FROM NW_CHECK B, NW_ASSIGNMENT C, NW_POOL D WHERE "
    "(B.ASSIGNMENT_ID = C.ID) AND (C.POOL_ID = D.ID) AND B.ID IN (%s) ORDER BY C.CTRL_NUM");
// The statement with its "%s" and "%d" replaced by args in order.
QString fill(QString sql, const QStringList &args)
{
    // Each argument replaces the first placeholder still left in the text, so arguments must come
    // in the placeholders' order. For kReceivedLosCloseSql, {quoted(m_today), m_network} puts the
    // date into %s first and the network id into %d second. Surplus arguments are dropped by the
    // break, and missing ones leave later placeholders in place.
    for (const QString &arg : args) {
        // Both placeholders are two characters long, so a match found here is always replaced as
        // exactly two characters.
        const qsizetype at = sql.indexOf(QRegularExpression(QStringLiteral("%[sd]")));
        if (at < 0)
            break;
        sql.replace(at, 2, arg);
    }
    return sql;
}

// Wraps text in single quotes as a SQL literal. It is used here for the dates from oracleDate.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The English locale keeps the month abbreviation English whatever the system locale is. The
// result is a two-digit day, a three-letter month and a four-digit year, joined by hyphens, to
// compare against trunc(A.DATE_CREATED).
QString oracleDate(const QDate &date)
{
    return QLocale(QLocale::English).toString(date, QStringLiteral("dd-MMM-yyyy"));
}

// pdftotext writes the page text to standard output because of "-". -layout keeps the columns on
// their lines. NFKC folds compatibility characters such as ligatures, so plain contains() checks
// can match.
QString pdfText(const QString &file)
{
    return fk::test::runProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// The text of the one job a direct print queued on fk-pdf.
QString printedText(const TReportRun &run)
{
    // Exactly one job is expected. Any other count returns a marker instead of text, so each later
    // contains() check fails and the marker shows in the failure message.
    if (run.printJobs.size() != 1)
        return QStringLiteral("<%1 print jobs>").arg(run.printJobs.size());
    // Waits for the job, because CUPS may still be processing it when the report call returns.
    const fk::test::CupsJob job = fk::test::waitForCupsJob(run.printJobs.first());
    // A job that did not complete, or that ran on another queue, also yields a marker rather than
    // text.
    if (job.state != fk::test::kJobCompleted || job.printer != QStringLiteral("fk-pdf"))
        return QStringLiteral("<job state %1 on %2>").arg(job.state).arg(job.printer);
    // The queue's output file for the job. An empty path means no file was produced.
    const QString output = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), run.printJobs.first());
    return output.isEmpty() ? QStringLiteral("<no output>") : pdfText(output);
}

// Returns an empty string when the preview holds no document, which makes the callers' contains()
// checks fail.
QString previewText(const report::PreviewWidget &preview)
{
    return preview.document() ? report::exportText(*preview.document()) : QString();
}

} // namespace

// QtTest runs initTestCase once, then init before each private slot in declaration order, then
// cleanupTestCase. Data slots are called after initTestCase, which is why they can read the ids it
// stores.
class TestListReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Restores the state that single tests change: the default printer and the two cars' open
    // state.
    void init();

    void stillUnpaidRunsOnTheServer();
    void stillUnpaidInThePreviewWindow();
    void idListsAreIntegersOnly_data();
    void idListsAreIntegersOnly();
    void receivedChecksCloseCoveredCars_data();
    void receivedChecksCloseCoveredCars();
    void closingRunsWhenThePrinterIsRefused();
    void sqlErrorPrintsAndClosesNothing();
    void directPrintedLists_data();
    void directPrintedLists();
    void commissionTitleReachesTheHeaderWhole();
    void managementReportsInThePreview_data();
    void managementReportsInThePreview();
    void averagesRetentionsOnTheServer();
    void titlesSentToStateExportsAPdf();

private:
    // Inserts one open car of the test's network, office and pool, and returns its id.
    qint64 insertCar(int ctrlNum, const QString &claim, const QString &sale);
    // Puts both cars back to open with no closed date.
    void reopenCars();
    // Returns the car's state as text, for example "1 f" for open or "0 t" for closed today.
    QString carState(qint64 id);

    // Home folder of the logged-in data module; it also holds the exported titles PDF.
    QTemporaryDir m_home;
    // Direct database access used to set up and inspect rows around the report calls; its
    // parameters are strings written as $1, $2 and so on.
    std::unique_ptr<fk::test::Harness> m_harness;
    // Data module logged in as tarn_admin. It is reset in cleanupTestCase before the run folders
    // are removed.
    std::unique_ptr<TdmMain> m_dm;
    // The ids below are kept as strings because the harness takes string parameters; they are
    // converted with toLongLong where report parameters need numbers.
    QString m_network;
    QString m_vendor;
    QString m_office;
    QString m_pool;
    qint64 m_covered = 0; // network charges equal to the check
    qint64 m_short = 0;   // network charges below the check
    // Ids of the two incoming checks of 80.00, one on each car.
    qint64 m_coveredCheck = 0;
    qint64 m_shortCheck = 0;
    // Invoice of 92.25 on the covered car, printed by the "invoices" row.
    qint64 m_invoice = 0;
    net::Params m_params; // of the management reports: today's cars of the test's vendor
    // The date literal the received statements are filled with. It is fixed when the test object
    // is created.
    const QString m_today = oracleDate(QDate::currentDate());
};

// Sets both origin_network_id and network_id to the test network, so either side of "IN
// (B.NETWORK_ID, B.ORIGIN_NETWORK_ID)" matches. actual_value is 1000, the divisor of the averages'
// retentions. action_pending 1 makes the car open. If the query returns no row, the result reads
// as 0, which initTestCase's check catches.
qint64 TestListReports::insertCar(int ctrlNum, const QString &claim, const QString &sale)
{
    return m_harness
        ->query(QStringLiteral(
                    "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                    "ctrl_num, claim_num, insured, year, make, model, filing_id, pool_id, "
                    "sale_amount, actual_value, buyer_date, call_date, pickup_date, loss_date, "
                    "action_pending) values ($1, $1, $2, $3, 'List Insured', 2018, 'HONDA', "
                    "'CIVIC', $4, $5, $6, 1000, "
                    "localtimestamp, localtimestamp - interval '3 days', localtimestamp - interval "
                    "'2 days', localtimestamp - interval '10 days', 1) returning id"),
                {m_network, QString::number(ctrlNum), claim, m_office, m_pool, sale})
        .value(0)
        .value(0)
        .toLongLong();
}

// Builds the fixture once: network, office, vendor and pool ids, the two cars with their charges,
// the checks and the invoice, then the login, the forms and the printer checks.
void TestListReports::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_harness = std::make_unique<fk::test::Harness>();
    // Takes the first row only; an unknown code leaves m_network empty, and the QVERIFY below
    // stops the run.
    m_network =
        m_harness->query(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
            .value(0)
            .value(0);
    // The first type-1 office of the network supplies both the filing orgbox and the vendor.
    const QStringList office =
        m_harness
            ->query(
                QStringLiteral("select orgbox_id, vendor_id from mossbridge.vw_nw_vendor_orgbox "
                               "where network_id = $1 and type = 1"),
                {m_network})
            .value(0);
    m_office = office.value(0);
    m_vendor = office.value(1);
    m_pool = m_harness
                 ->query(QStringLiteral("select id from mossbridge.nw_pool where network_id = $1"),
                         {m_network})
                 .value(0)
                 .value(0);
    QVERIFY(!m_network.isEmpty() && !m_office.isEmpty() && !m_vendor.isEmpty() &&
            !m_pool.isEmpty());

    // Yesterday through today, narrowed below to the test's vendor and network. The management
    // reports use it after they close the cars today.
    m_params = reportsql::RangeParams({QDate::currentDate().addDays(-1), QDate::currentDate()});
    m_params.setValue(QStringLiteral("vendor_id"), m_vendor.toLongLong());
    m_params.setValue(QStringLiteral("network_id"), m_network.toLongLong());

    // Cars a run that was stopped early left behind.
    m_harness->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num in "
                                   "('LIST-COVERED', 'LIST-SHORT')"));
    // Sale 500 against the actual value of 1000, which the averages test expects to be 50.00 gross
    // retention.
    m_covered = insertCar(1000901, QStringLiteral("LIST-COVERED"), QStringLiteral("500"));
    // Sale 900 against 1000, which the averages test expects to be 90.00.
    m_short = insertCar(1000902, QStringLiteral("LIST-SHORT"), QStringLiteral("900"));
    QVERIFY(m_covered > 0 && m_short > 0);
    // Inserts one charge. Type 7 charges are the ones the received statements sum as
    // network_charges.
    const auto charge = [this](qint64 car, int type, const QString &text, const QString &amount) {
        m_harness->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge "
                                       "(assignment_id, charge_type, charge_text, amount) "
                                       "values ($1, $2, $3, $4)"),
                        {QString::number(car), QString::number(type), text, amount});
    };
    // The two type-7 charges add up to 30 + 50 = 80.00, equal to the 80.00 check, so this car
    // counts as covered.
    charge(m_covered, 7, QStringLiteral("Service Fee"), QStringLiteral("30.00"));
    charge(m_covered, 7, QStringLiteral("Network Fee"), QStringLiteral("50.00"));
    // A type-6 charge outside the network sum. Its comma checks that the text reaches the printout
    // whole. All three charges add up to 92.25, the ALL_CHARGES_TOTAL and the invoice amount.
    charge(m_covered, 6, QStringLiteral("Storage, long"), QStringLiteral("12.25"));
    // 79.99 is one cent below the 80.00 check, so this car stays open when its check is printed.
    charge(m_short, 7, QStringLiteral("Network Fee"), QStringLiteral("79.99"));
    // Every check is incoming and of type 3 with amount 80.00, which matches the filters of
    // kReceivedLosCloseSql.
    const auto check = [this](qint64 car, const QString &num) {
        return m_harness
            ->query(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                   "incoming, check_type, assignment_id, memo) values ($1, "
                                   "oracle.sysdate(), 80.00, 1, 3, $2, 'LOS') returning id"),
                    {num, QString::number(car)})
            .value(0)
            .value(0)
            .toLongLong();
    };
    m_coveredCheck = check(m_covered, QStringLiteral("7701"));
    m_shortCheck = check(m_short, QStringLiteral("7702"));
    m_invoice =
        m_harness
            ->query(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, amount, "
                                   "date_time, invoice_type) values ($1, 8801, 92.25, "
                                   "oracle.sysdate(), 2) returning id"),
                    {QString::number(m_covered)})
            .value(0)
            .value(0)
            .toLongLong();

    // A failed login ends the whole test case with the exception's message.
    try {
        m_dm = fk::test::loginDataModule(*m_harness, m_home, QStringLiteral("tarn_admin"));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // Creates the global list and preview forms that the report functions use; later tests read
    // frmFRList->adsMaster after each run.
    TfrmFRList::CreateAutoForm(this);
    TfrmFRPreview::CreateAutoForm(this);
    QVERIFY(frmFRList && frmFRPreview);
    // Every direct print goes to this CUPS test queue, so without it no print test could pass.
    QVERIFY(print::printerNames().contains(QStringLiteral("fk-pdf")));
    // The printer warning and printer setup callbacks are replaced with no-ops, so a refused
    // printer does not open a window that waits for a user.
    PrinterUsageUi().warning = [](const QString &) {};
    PrinterUsageUi().showPrinterSetup = [](const QString &) {};
}

// Deletes the two cars, then releases the data module before its run folders are removed.
void TestListReports::cleanupTestCase()
{
    if (m_harness)
        m_harness->exec(QStringLiteral("delete from mossbridge.nw_assignment where id in ($1, $2)"),
                        {QString::number(m_covered), QString::number(m_short)});
    m_dm.reset();
    ucl::RemoveRunFolders();
}

void TestListReports::init()
{
    // Resets the default report printer to the usable fk-pdf, because several tests set it to
    // refused.
    fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
    // Closing tests leave cars closed, so each test starts with both cars open ("1 f").
    reopenCars();
}

void TestListReports::reopenCars()
{
    // Clears the closed date as well, so carState's second column reads false again.
    m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set action_pending = 1, "
                                   "closed_date = null where id in ($1, $2)"),
                    {QString::number(m_covered), QString::number(m_short)});
}

// "action_pending closed_date-is-today" of the car.
QString TestListReports::carState(qint64 id)
{
    // coalesce turns a null closed_date into false, so an open car reads "1 f" rather than having
    // an empty column.
    const QStringList row =
        m_harness
            ->query(QStringLiteral("select action_pending, coalesce(closed_date::date = "
                                   "current_date, false) from mossbridge.nw_assignment where id = "
                                   "$1"),
                    {QString::number(id)})
            .value(0);
    // Joins the two columns with a space; the expected strings of the tests are built to match
    // that form.
    return row.join(u' ');
}

void TestListReports::stillUnpaidRunsOnTheServer()
{
    // The spaces around the ids check that the list is read with blanks trimmed around each item.
    const QString ids = QStringLiteral(" %1 ,%2").arg(m_covered).arg(m_short);
    // true prints directly, so the run reports the queued CUPS job instead of showing a preview.
    const TReportRun run = PrintStillUnpaidInvoices(ids, true);
    QVERIFY(run.ran);
    // One row per charge of the two cars, the car's sums on each.
    net::Dataset &rows = *frmFRList->adsMaster;
    QVERIFY(rows.isActive());
    // One row per charge: three on the covered car and one on the short car.
    QCOMPARE(rows.recordCount(), 4);
    rows.first();
    QCOMPARE(rows.fieldByName(u"CTRL_NUM").asInteger(), 1000901);
    QCOMPARE(rows.fieldByName(u"CHARGE_DESC").asString(), QStringLiteral("Pool Charges"));
    // 30 + 50 + 12.25 = 92.25, the sum of every charge on the car.
    QCOMPARE(rows.fieldByName(u"ALL_CHARGES_TOTAL").asFloat(), 92.25);
    // Only the two type-7 charges: 30 + 50 = 80.
    QCOMPARE(rows.fieldByName(u"NETWORK_CHARGES_TOTAL").asFloat(), 80.0);
    QCOMPARE(rows.fieldByName(u"POOL_NAME").asString().isEmpty(), false);
    // This report sets the header memo to empty, so no title reaches the page, as the check below
    // confirms.
    QCOMPARE(frmFRList->MemoValues(), (TReportValues{{QStringLiteral("HeaderCenter"), {}}}));

    const QString text = printedText(run);
    for (const char *expected :
         {"Tarn Salvage Network", "Control #: 1000901", "Control #: 1000902", "Storage, long",
          "Service Fee", "Network Fee", "92.25", "79.99", "Claim #: LIST-SHORT"})
        QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + ("\n" + text)));
    // Each car on a page of its own, and the header memo cleared.
    QCOMPARE(run.pageCount, 2);
    QVERIFY(!text.contains(QStringLiteral("Still Unpaid Invoice")));
}

// With false the report opens a modal preview and the call does not return until that preview is
// closed. The timer's slot runs inside the modal event loop, reads the window title and text, and
// closes the window so the call can return.
void TestListReports::stillUnpaidInThePreviewWindow()
{
    QString caption;
    QString shown;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *w = qobject_cast<TfrmFRPreview *>(QApplication::activeModalWidget());
        // Ticks before the preview is shown do nothing, and the timer keeps polling.
        if (!w || !w->isVisible())
            return;
        // Stopped before reading, so a later tick cannot capture a second window.
        poll.stop();
        caption = w->windowTitle();
        shown = previewText(*w->frPreview1);
        w->close();
    });
    poll.start();
    const TReportRun run = PrintStillUnpaidInvoices(QString::number(m_short), false);
    QVERIFY(run.ran);
    // A preview run queues nothing on the printer.
    QVERIFY(run.printJobs.isEmpty());
    QCOMPARE(caption, QStringLiteral("Still Unpaid Invoice"));
    QVERIFY2(shown.contains(QStringLiteral("LIST-SHORT")), qPrintable(shown));
}

// Each row is an id list that is not a plain comma list of integers. The rows cover text, SQL
// fragments, an empty item, blanks only and a decimal.
void TestListReports::idListsAreIntegersOnly_data()
{
    QTest::addColumn<QString>("ids");
    QTest::newRow("text") << QStringLiteral("abc");
    QTest::newRow("condition") << QStringLiteral("1) or (1=1");
    QTest::newRow("second statement") << QStringLiteral("1; delete from nw_assignment");
    QTest::newRow("comment") << QStringLiteral("1 --");
    QTest::newRow("empty item") << QStringLiteral("1,,2");
    QTest::newRow("empty") << QStringLiteral("  ");
    QTest::newRow("decimal") << QStringLiteral("1.5");
}

// The report must reject the list with EListReportError before running any statement. An unchanged
// adsMaster statement shows nothing was sent to the server.
void TestListReports::idListsAreIntegersOnly()
{
    QFETCH(QString, ids);
    const QString before = frmFRList->adsMaster->sql();
    QVERIFY_THROWS_EXCEPTION(EListReportError, PrintStillUnpaidInvoices(ids, true));
    QCOMPARE(frmFRList->adsMaster->sql(), before);
}

// States are "action_pending closed-today". Reading m_coveredCheck works here because data slots
// run after initTestCase.
void TestListReports::receivedChecksCloseCoveredCars_data()
{
    QTest::addColumn<QList<qint64>>("checks");
    QTest::addColumn<QString>("coveredState");
    QTest::addColumn<QString>("shortState");
    // The covered car's charges of 80 equal its check, so it closes today. The short car's 79.99
    // stays open.
    QTest::newRow("one covered, one short") << QList<qint64>{m_coveredCheck, m_shortCheck} << "0 t"
                                            << "1 f";
    // Without the covered check in the list, neither car closes.
    QTest::newRow("none covered") << QList<qint64>{m_shortCheck} << "1 f"
                                  << "1 f";
}

void TestListReports::receivedChecksCloseCoveredCars()
{
    QFETCH(QList<qint64>, checks);
    QFETCH(QString, coveredState);
    QFETCH(QString, shortState);
    QStringList ids;
    for (qint64 id : checks)
        ids << QString::number(id);
    // The statement of the Checks Received item, narrowed to this test's checks.
    QString sql = fill(kReceivedLosCloseSql, {quoted(m_today), m_network});
    // Adds an id filter before ORDER BY, so only this test's checks are printed and can close
    // cars.
    sql.replace(QStringLiteral("ORDER BY"),
                QStringLiteral("AND A.ID IN (%1) ORDER BY").arg(ids.join(u',')));
    // The title holds a \r\n line break; only its second line is checked in the printed text.
    const QString title =
        QStringLiteral("Checks Received %1\r\nfrom Vendor for Loss On Sale").arg(m_today);

    const TReportRun run = PrintChecksReceivedLosAndClose(sql, title, {});
    QVERIFY(run.ran);
    QCOMPARE(carState(m_covered), coveredState);
    QCOMPARE(carState(m_short), shortState);
    const QString text = printedText(run);
    QVERIFY2(text.contains(QStringLiteral("from Vendor for Loss On Sale")), qPrintable(text));
    // The short car is printed in both rows, even though it never closes.
    QVERIFY2(text.contains(QStringLiteral("1000902")), qPrintable(text));
    // The covered car appears only when its check is part of the list.
    QCOMPARE(text.contains(QStringLiteral("1000901")), checks.contains(m_coveredCheck));
}

// The refused printer stops the print, so run.ran is false and no job is queued, yet the covered
// car still ends closed today.
void TestListReports::closingRunsWhenThePrinterIsRefused()
{
    // The second argument false leaves fk-pdf as the default but refused, as init's reset shows.
    fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"), false);
    QString sql = fill(kReceivedLosCloseSql, {quoted(m_today), m_network});
    sql.replace(QStringLiteral("ORDER BY"),
                QStringLiteral("AND A.ID = %1 ORDER BY").arg(m_coveredCheck));
    const TReportRun run = PrintChecksReceivedLosAndClose(sql, QStringLiteral("Refused"), {});
    QVERIFY(!run.ran);
    QVERIFY(run.printJobs.isEmpty());
    QCOMPARE(carState(m_covered), QStringLiteral("0 t"));
}

// A statement on a missing table throws net::Error out of the call. The covered car stays open, so
// nothing was closed.
void TestListReports::sqlErrorPrintsAndClosesNothing()
{
    QVERIFY_THROWS_EXCEPTION(
        net::Error, PrintChecksReceivedLosAndClose(
                        QStringLiteral("select assignment_id, amount, network_charges from "
                                       "no_such_table"),
                        QStringLiteral("Broken"), {}));
    QCOMPARE(carState(m_covered), QStringLiteral("1 f"));
}

// Print wraps the report functions' differing signatures into one (sql, title) call, so one test
// slot can run each row.
void TestListReports::directPrintedLists_data()
{
    using Print = std::function<TReportRun(const QString &sql, const QString &title)>;
    QTest::addColumn<Print>("print");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("expected");
    const TReportValues noVariables;
    QTest::newRow("outgoing checks")
        << Print([](const QString &sql, const QString &title) {
               return PrintChecksOutgoingList(sql, title);
           })
        << fill(kChecks23Sql, {QStringLiteral("%1,%2").arg(m_coveredCheck).arg(m_shortCheck)})
        << QStringLiteral("List of Checks: Payments To Pool for L-O-S\r\nFile: L20261214.qif")
        << QStringList{"File: L20261214.qif", "7701", "7702", "1000901", "160.00"};
    QTest::newRow("advance checks received")
        << Print([](const QString &sql, const QString &title) {
               return PrintChecksReceivedLosList(sql, title, {});
           })
        << fill(kReceivedLosListSql, {quoted(m_today), m_network})
        << QStringLiteral("Checks Received\r\nfrom Vendor for Advanced Charges")
        << QStringList{"from Vendor for Advanced Charges", "0 row(s)"};
    QTest::newRow("pool checks received")
        << Print([](const QString &sql, const QString &title) {
               return PrintChecksReceivedPoolList(sql, title, {});
           })
        << fill(kReceivedPoolSql, {quoted(m_today), m_network})
        << QStringLiteral("Checks Received\r\nfrom Pool for Sales Proceeds")
        << QStringList{"from Pool for Sales Proceeds", "TARN North Pool", "100.00"};
    QTest::newRow("invoices") << Print([](const QString &sql, const QString &title) {
        return PrintInvoiceList(sql, title, {});
    }) << fill(kInvoicesSql, {QString::number(m_invoice)})
                              << QStringLiteral("List of Invoice For Advance Charges")
                              << QStringList{"List of Invoice For Advance Charges", "8801", "92.25",
                                             "1000901"};
}

// Runs each row's report as a direct print. Each run must set the header memo to the title
// unchanged, \r\n included, and print every expected string.
void TestListReports::directPrintedLists()
{
    using Print = std::function<TReportRun(const QString &sql, const QString &title)>;
    QFETCH(Print, print);
    QFETCH(QString, sql);
    QFETCH(QString, title);
    QFETCH(QStringList, expected);
    const TReportRun run = print(sql, title);
    QVERIFY(run.ran);
    QCOMPARE(frmFRList->MemoValues(), (TReportValues{{QStringLiteral("HeaderCenter"), title}}));
    const QString text = printedText(run);
    for (const QString &item : expected)
        QVERIFY2(text.contains(item), qPrintable(item + u'\n' + text));
}

void TestListReports::commissionTitleReachesTheHeaderWhole()
{
    // Closes both cars today, at the current time of day, so they fall on the last day of the
    // report's range.
    m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set closed_date = "
                                   "oracle.sysdate() where id in ($1, $2)"),
                    {QString::number(m_covered), QString::number(m_short)});
    const QString title =
        QStringLiteral("Commission Report, \"closed\" between yesterday and today");
    report::PreviewWidget preview;
    // Closed today, at a time of day: the range's last day counts whole.
    const TReportRun run = PrintCommissionReport(
        reportsql::CommissionSql(), title, &preview,
        reportsql::RangeParams({QDate::currentDate().addDays(-1), QDate::currentDate()}));
    QVERIFY(run.ran);
    QCOMPARE(frmFRList->MemoValues(), (TReportValues{{QStringLiteral("HeaderCenter"), title}}));
    const QString text = previewText(preview);
    QVERIFY2(text.contains(title), qPrintable(text));
    // Service fees of 30 pay the half, 15; a car without any pays 15 as well.
    QVERIFY2(text.contains(QStringLiteral("30.00")) && text.contains(QStringLiteral("15.00")),
             qPrintable(text));
    net::Dataset &rows = *frmFRList->adsMaster;
    // The covered car's 30 Service Fee gives SERVICE_AMOUNT 30 and AMOUNT 15, half of it.
    QVERIFY(rows.locate(QStringLiteral("CTRL_NUM"), 1000901));
    QCOMPARE(rows.fieldByName(u"SERVICE_AMOUNT").asFloat(), 30.0);
    QCOMPARE(rows.fieldByName(u"AMOUNT").asFloat(), 15.0);
    // The short car has no Service Fee, yet AMOUNT is still 15.
    QVERIFY(rows.locate(QStringLiteral("CTRL_NUM"), 1000902));
    QCOMPARE(rows.fieldByName(u"SERVICE_AMOUNT").asFloat(), 0.0);
    QCOMPARE(rows.fieldByName(u"AMOUNT").asFloat(), 15.0);
}

void TestListReports::managementReportsInThePreview_data()
{
    using Print =
        std::function<TReportRun(const QString &sql, const QString &title,
                                 report::PreviewWidget *preview, const net::Params &params)>;
    QTest::addColumn<Print>("print");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected");
    // The full name must differ from the user name; only then does "Prepared for" followed by the
    // full name prove the full name is printed.
    const QString fullName = qvUser().FullName;
    QVERIFY(!fullName.isEmpty() && fullName != qvUser().UserName);
    QTest::newRow("averages") << Print([](const QString &sql, const QString &title,
                                          report::PreviewWidget *preview, const net::Params &p) {
        return PrintAveragesReport(sql, title, {}, preview, p);
    }) << reportsql::AveragesSql(QStringLiteral("CTRL_NUM"))
                              << QStringList{"1000901", "1000902", "HONDA CIVIC"};
    QTest::newRow("times") << Print([](const QString &sql, const QString &title,
                                       report::PreviewWidget *preview, const net::Params &p) {
        return PrintTimesReport(sql, title, {}, preview, p);
    }) << reportsql::TimesSql(QStringLiteral("POOL_NAME"))
                           << QStringList{"1000901", "1000902"};
    QTest::newRow("dunmarsh") << Print([](const QString &sql, const QString &title,
                                          report::PreviewWidget *preview, const net::Params &p) {
        return PrintConsolidatedVendorDunmarsh(sql, title, preview, p);
    }) << reportsql::DunmarshSql()
                              << QStringList{"LIST-COVERED", "LIST-SHORT",
                                             "Prepared for " + fullName};
    QTest::newRow("halvergate") << Print([](const QString &sql, const QString &title,
                                            report::PreviewWidget *preview, const net::Params &p) {
        return PrintConsolidatedVendorHalvergate(sql, title, preview, p);
    }) << reportsql::HalvergateSql()
                                << QStringList{"Cars sold at a loss", "LIST-COVERED", "LIST-SHORT",
                                               "Prepared for " + fullName};
}

// Runs each management report into a preview for today's closed cars and checks the title and row
// texts.
void TestListReports::managementReportsInThePreview()
{
    using Print =
        std::function<TReportRun(const QString &sql, const QString &title,
                                 report::PreviewWidget *preview, const net::Params &params)>;
    QFETCH(Print, print);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    // Closing the cars today puts them inside m_params' range of yesterday through today.
    m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set closed_date = "
                                   "oracle.sysdate() where id in ($1, $2)"),
                    {QString::number(m_covered), QString::number(m_short)});
    const QString title = QStringLiteral("Report for TARN Vendor\r\nfrom a to b");
    report::PreviewWidget preview;
    const TReportRun run = print(sql, title, &preview, m_params);
    QVERIFY(run.ran);
    // With a preview widget given, nothing goes to the printer.
    QVERIFY(run.printJobs.isEmpty());
    const QString text = previewText(preview);
    QVERIFY2(text.contains(QStringLiteral("Report for TARN Vendor")), qPrintable(text));
    for (const QString &item : expected)
        QVERIFY2(text.contains(item), qPrintable(item + u'\n' + text));
}

// The averages' decodes run through the server's dialect: a car without pool fees keeps its
// whole sale as net retention, and a car without an actual value divides nothing.
void TestListReports::averagesRetentionsOnTheServer()
{
    // Runs the averages report on each call and finds the car's row by ID. A failed run or a
    // missing row returns a marker that fails the comparison and shows in the message.
    const auto retentions = [this](qint64 car) -> QString {
        report::PreviewWidget preview;
        if (!PrintAveragesReport(reportsql::AveragesSql(QStringLiteral("CTRL_NUM")),
                                 QStringLiteral("Averages"), {}, &preview, m_params)
                 .ran)
            return QStringLiteral("<not run>");
        net::Dataset &rows = *frmFRList->adsMaster;
        if (!rows.locate(QStringLiteral("ID"), car))
            return QStringLiteral("<no row>");
        return rows.fieldByName(u"GROSS_RETENTION").asString() + u' ' +
               rows.fieldByName(u"NET_RETENTION").asString();
    };
    // Sale 500 of 1000, pool fees 12.25; sale 900 of 1000 without pool fees.
    QCOMPARE(retentions(m_covered), QStringLiteral("50.00 48.77"));
    // No pool fees on this car, so net equals gross: 900 / 1000 = 90.00.
    QCOMPARE(retentions(m_short), QStringLiteral("90.00 90.00"));
    // An actual value of 0 makes the report's decode return zeros instead of dividing.
    m_harness->exec(
        QStringLiteral("update mossbridge.nw_assignment set actual_value = 0 where id = $1"),
        {QString::number(m_short)});
    const QString zero = retentions(m_short);
    // The actual value is restored before the comparison, so a failing QCOMPARE, which returns at
    // once, cannot leave the car at 0 for later tests.
    m_harness->exec(
        QStringLiteral("update mossbridge.nw_assignment set actual_value = 1000 where id = $1"),
        {QString::number(m_short)});
    QCOMPARE(zero, QStringLiteral("0.00 0.00"));
}

void TestListReports::titlesSentToStateExportsAPdf()
{
    // Gives the pool a state for the titles report. Nothing in this test sets it back.
    m_harness->exec(QStringLiteral("update mossbridge.nw_pool set pool_state = 'TX' where id = $1"),
                    {m_pool});
    // A car without a model: the vehicle column still shows its year and make.
    m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set title_state_sent_date = "
                                   "oracle.sysdate(), pool_stock_num = 'STK-77', model = null "
                                   "where id = $1"),
                    {QString::number(m_covered)});
    // The titles report is limited by pool and not by vendor, so it gets its own parameters.
    net::Params params =
        reportsql::RangeParams({QDate::currentDate().addDays(-1), QDate::currentDate()});
    params.setValue(QStringLiteral("pool_id"), m_pool.toLongLong());
    const QString pdf = m_home.filePath(QStringLiteral("titles/pool.pdf"));
    // No printer is needed for the export.
    fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"), false);
    // The variables contain an apostrophe, a comma and double quotes. The PDF must show each of
    // them unchanged.
    const TReportRun run =
        PrintTitlesSentToState(reportsql::TitlesSentToStateSql(),
                               {{QStringLiteral("POOL_NAME"), QStringLiteral("O'Hare Pool, North")},
                                {QStringLiteral("POOL_ADDRESS"), QStringLiteral("1 \"Main\" St")}},
                               pdf, params);
    QVERIFY(run.ran);
    // The run reports the file it exported, which must be the path passed in.
    QCOMPARE(run.exportedFile, pdf);
    // The PDF's text is read before the model is restored, since the export holds the null model.
    const QString text = pdfText(pdf);
    // The model is restored before the checks, so a failing check cannot leave the car without a
    // model.
    m_harness->exec(
        QStringLiteral("update mossbridge.nw_assignment set model = 'CIVIC' where id = $1"),
        {QString::number(m_covered)});
    // "2018 HONDA": the year and make still show without the model.
    for (const char *expected : {"Titles Sent To State", "O'Hare Pool, North", "1 \"Main\" St",
                                 "STK-77", "1000901", "2018 HONDA"})
        QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + ("\n" + text)));
}

// Creates the application object that the forms and preview widgets need, then runs the slots.
QTEST_MAIN(TestListReports)
#include "test_listreports_server.moc"
