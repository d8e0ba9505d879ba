// The Reports tab in the whole program, logged in against the real application server: its
// menu in the menu bar, every report of it over a small fixture vendor (an apostrophe and a
// "%" in the names, funds received at a time of day, a car without charges), the exports,
// the commission report only for holders of its right, the batches faxing through the
// loopback SMTP peer, and the network's rows only.

#include "cupsjobs.h"
#include "harness/programsession.h"
#include "harness/smalldisk.h"
#include "platform/mail/standintools.h"
#include "platform/transfer/smtppeer.h"
#include "relaymail.h"
#include "serversession.h"

#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "output/dlgfilter.h"
#include "output/email.h"
#include "output/frflist.h"
#include "output/frmreports.h"
#include "output/idselect.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/report/document.h"
#include "platform/report/previewwidget.h"
#include "platform/report/textexport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// The February 2003 range answered in every date dialog. The fixture puts cars on its last
// afternoon and one minute past its end.
const QDate kFebStart(2003, 2, 1);
const QDate kFebEnd(2003, 2, 28);

// On a failure to open, an empty array is returned. A missing file then compares unequal to the
// expected bytes, and the test goes on.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// pdftotext writes the text to standard output ("-"), keeping the layout. NFKC folds compatibility
// characters such as ligatures into plain letters, so contains() can match ordinary strings.
QString pdfText(const QString &file)
{
    return fk::test::runProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// The dialogs of the reports, answered as a user would.
void answerVendorDates(qint64 id, const QString &sortField = QString())
{
    // onNextModal arms the handler for the next dialog of this type. It must be called before the
    // menu item is triggered, because that dialog blocks until answered.
    onNextModal<TfrmVendorDateSelect>([id, sortField](TfrmVendorDateSelect *d) {
        // Items carry their id as string data. If the id is not listed, findData gives -1, which
        // leaves nothing selected.
        d->cmbID->setCurrentIndex(d->cmbID->findData(QString::number(id)));
        d->txtStartDate->setDate(kFebStart);
        d->txtEndDate->setDate(kFebEnd);
        // Only the sorting variant has txtSortBy. For the plain dialog the cast yields null and
        // sortField is ignored.
        if (auto *sorted = qobject_cast<TfrmVendorDateSelectAndSort *>(d);
            sorted && !sortField.isEmpty())
            sorted->txtSortBy->setCurrentText(sortField);
        // Button1 is the dialog's OK, which runs the report.
        d->Button1->click();
    });
}

void answerOffice(qint64 id)
{
    onNextModal<TfrmIDSelect>([id](TfrmIDSelect *d) {
        d->cmbID->setCurrentIndex(d->cmbID->findData(QString::number(id)));
        d->Button1->click();
    });
}

void answerFebruary()
{
    onNextModal<TdlgFilter>([](TdlgFilter *d) {
        d->dtFrom->setDate(kFebStart);
        d->dtTo->setDate(kFebEnd);
        // BitBtn1 accepts the filter with the two February dates.
        d->BitBtn1->click();
    });
}

} // namespace

// Runs the whole program against the application server. Fixture rows are made once in
// initTestCase and removed in cleanupTestCase, and each test opens its own ProgramSession on the
// shared harness.
class TestReportsProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // The home folder handed to PrepareProcess. Exports, the Documents folder and decoded faxes
    // are written under it.
    QTemporaryDir m_home;
    TestUser m_admin;
    TestUser m_noRight;
    qint64 m_noRightRole = 0;
    // Network ids are kept as strings because the query helpers take string parameters.
    QString m_tarn, m_mosb;
    qint64 m_vendor = 0, m_officeA = 0, m_officeB = 0, m_officeC = 0, m_pool = 0, m_poolNoFax = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        // Returns the first column of the first row of the result.
        return m_h->query(sql, params).value(0).value(0);
    }
    qint64 id(const QString &sql, const QStringList &params = {}) const
    {
        // QString::toLongLong gives 0 for text that is not a number.
        return value(sql, params).toLongLong();
    }
    void removeFixture();
    void makeFixture();
    qint64 office(const QString &network, qint64 vendor, const QString &name,
                  const QString &address, const QString &fax);
    qint64 pool(const QString &network, const QString &code, const QString &name,
                const QString &fax);
    qint64 car(const QString &network, int ctrl, const QString &claim, qint64 office, qint64 pool,
               const QString &sale, const QString &actual, const QString &buyerDate);

    // Logs in, shows the Reports tab and returns its window.
    TfrmReports *openReports(ProgramSession &s, const TestUser &user);
    QString shownText(TfrmReports *w) const
    {
        // With no document shown the text is empty, which is what aVendorReportAsksForItsVendor
        // expects.
        const auto doc = w->frPreview->document();
        return doc ? report::exportText(*doc) : QString();
    }
    void useRelay(TfrmReports *w, int port);
    // Runs a batch of February 2003 from its menu item as the user: returns the summary
    // shown at its end.
    QString runFebruaryBatch(const QString &item, int peerPort, bool asksDates = true);
    // The PDF a fax carried, as text.
    QString attachedPdfText(const QJsonObject &parsed);

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reportsTabMergesItsMenu();
    void everyReportRendersTheFixture();
    void exportsWriteEachFormat();
    void exportSavesUnderTheOfferedNameOnEnter();
    void exportsOnAFullDiskKeepTheOlderFiles();
    void commissionNeedsTheRight();
    void aVendorReportAsksForItsVendor_data();
    void aVendorReportAsksForItsVendor();
    void statisticBatchFaxesTwoOfThreeOffices();
    void titlesBatchFaxesTheNetworksPoolsOnly();
    void actionPendingBatchFaxesThePendingOffices();
    void emailAfterABatchStartsAFreshMessage();
};

void TestReportsProgram::removeFixture()
{
    // Rows that point at others are deleted first: cars, then offices by their vendor's code, then
    // vendors, then pools. Every fixture claim starts "RPT-", including the other network's car.
    m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'RPT-%'"));
    m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where vendor_id in (select id from "
                             "mossbridge.nw_vendor where code like 'RPTV%')"));
    m_h->exec(QStringLiteral("delete from mossbridge.nw_vendor where code like 'RPTV%'"));
    m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code like 'RPTP%'"));
}

qint64 TestReportsProgram::office(const QString &network, qint64 vendor, const QString &name,
                                  const QString &address, const QString &fax)
{
    // The name fills both name and display_name. The fixed city, state and ZIP reappear in titles
    // such as "1 Main St, Dallas, TX 75201".
    return id(
        QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, type, name, "
                       "display_name, address1, city, state, zip, fax) values ($1, $2, 1, $3, $3, "
                       "$4, 'Dallas', 'TX', '75201', $5) returning id"),
        {network, QString::number(vendor), name, address, fax});
}

qint64 TestReportsProgram::pool(const QString &network, const QString &code, const QString &name,
                                const QString &fax)
{
    return id(QStringLiteral(
                  "insert into mossbridge.nw_pool (network_id, code, pool_name, pool_city, "
                  "pool_state, pool_fax) values ($1, $2, $3, 'Houston', 'TX', $4) returning id"),
              {network, code, name, fax});
}

qint64 TestReportsProgram::car(const QString &network, int ctrl, const QString &claim,
                               qint64 office, qint64 pool, const QString &sale,
                               const QString &actual, const QString &buyerDate)
{
    // Origin and current network are the same. Pickup is fixed at 2003-01-10, before February, and
    // action_pending starts at 0. A pool of 0 is sent as an empty string. The buyer date is cast
    // to a timestamp, so "2003-04-01" means midnight.
    return id(QStringLiteral(
                  "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                  "claim_num, insured, year, make, model, filing_id, pool_id, sale_amount, "
                  "actual_value, buyer_date, pickup_date, action_pending) values ($1, $1, $2, "
                  "$3, 'Report Insured', 2018, 'HONDA', 'CIVIC', $4, $5, $6, $7, $8::timestamp, "
                  "timestamp '2003-01-10', 0) returning id"),
              {network, QString::number(ctrl), claim, QString::number(office),
               pool ? QString::number(pool) : QString(), sale, actual, buyerDate});
}

void TestReportsProgram::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_h = std::make_unique<fk::test::Harness>();
    // The process is prepared before any session exists, so every later login uses this home
    // folder.
    ProgramSession::PrepareProcess(*m_h, m_home.path());
    m_admin =
        ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("reportsadmin"),
                                   QStringLiteral("Reports-Admin-31"));
    m_noRightRole = ProgramSession::CreateRole(*m_h, QStringLiteral("Reports Without Commission"));
    m_noRight = ProgramSession::CreateUser(
        *m_h, QStringLiteral("TARN"), QStringLiteral("reportsplain"),
        QStringLiteral("Reports-Plain-31"), QStringLiteral("Reports Without Commission"));
    m_tarn = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
    m_mosb = value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
    // A failing statement throws. Catching it turns the server's message into a test failure, and
    // QFAIL returns at once.
    try {
        // Removing first clears rows left by an earlier run that did not reach cleanupTestCase.
        removeFixture();
        makeFixture();
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestReportsProgram::makeFixture()
{

    // The doubled quote is SQL escaping, so the stored name is "Rock & 100% O'Neil Salvage".
    m_vendor =
        id(QStringLiteral("insert into mossbridge.nw_vendor (network_id, code, name) values ($1, "
                          "'RPTV1', 'Rock & 100% O''Neil Salvage') returning id"),
           {m_tarn});
    // Office A has a ten-digit fax, B has an eleven-digit one with "+1", and C has none. The
    // statistic batch therefore faxes two of three offices.
    m_officeA = office(m_tarn, m_vendor, QStringLiteral("O'Neil 100% Office"),
                       QStringLiteral("1 Main St"), QStringLiteral("(214) 555-0147"));
    m_officeB = office(m_tarn, m_vendor, QStringLiteral("North % Office"),
                       QStringLiteral("2 Elm St"), QStringLiteral("+1 972-555-0199"));
    m_officeC = office(m_tarn, m_vendor, QStringLiteral("No Fax Office"),
                       QStringLiteral("3 Oak St"), QString());
    m_pool = pool(m_tarn, QStringLiteral("RPTP1"), QStringLiteral("O'Hare % Pool"),
                  QStringLiteral("214-555-0188"));
    m_poolNoFax = pool(m_tarn, QStringLiteral("RPTP2"), QStringLiteral("Faxless Pool"), QString());

    // February 2003: funds of the first car came in on the last day in the afternoon; the
    // second car has no charges at all; the third an advance check and a sale-proceeds check.
    const qint64 c1 =
        car(m_tarn, 1000801, QStringLiteral("RPT-O'NEIL-1"), m_officeA, m_pool,
            QStringLiteral("1000"), QStringLiteral("2000"), QStringLiteral("2003-02-28 15:30"));
    const qint64 c2 =
        car(m_tarn, 1000802, QStringLiteral("RPT-100%-2"), m_officeA, m_pool, QStringLiteral("500"),
            QStringLiteral("1000"), QStringLiteral("2003-02-03 09:00"));
    const qint64 c3 =
        car(m_tarn, 1000803, QStringLiteral("RPT-3"), m_officeB, 0, QStringLiteral("800"),
            QStringLiteral("1600"), QStringLiteral("2003-02-10 10:00"));
    car(m_tarn, 1000804, QStringLiteral("RPT-4"), m_officeC, 0, QStringLiteral("300"),
        QStringLiteral("0"), QStringLiteral("2003-02-11 12:00"));
    // This car's buyer date of 2003-03-01 00:00 lies just past the range, so no February report
    // may show RPT-MARCH-6.
    car(m_tarn, 1000806, QStringLiteral("RPT-MARCH-6"), m_officeA, 0, QStringLiteral("999"),
        QStringLiteral("1000"), QStringLiteral("2003-03-01 00:00"));
    // Car 7 has no sale or value and an April buyer date. It enters February only through its
    // pending action and title date.
    const qint64 c7 = car(m_tarn, 1000807, QStringLiteral("RPT-7"), m_officeB, m_poolNoFax,
                          QString(), QString(), QStringLiteral("2003-04-01"));
    // Only cars 1 and 2 get a closed date in February. That is why the commission report lists
    // 1000801 and 1000802 but not 1000803.
    m_h->exec(QStringLiteral(
                  "update mossbridge.nw_assignment set closed_date = timestamp '2003-02-20 11:00' "
                  "where id = $1"),
              {QString::number(c1)});
    // Car 2 goes to the faxed pool and car 7 to the faxless one, while car 3 has no pool. The
    // titles batch therefore counts two pools and faxes one.
    m_h->exec(QStringLiteral(
                  "update mossbridge.nw_assignment set closed_date = timestamp '2003-02-21 00:00', "
                  "action_pending = 1, title_state_sent_date = timestamp '2003-02-14 16:00' "
                  "where id = $1"),
              {QString::number(c2)});
    m_h->exec(QStringLiteral(
                  "update mossbridge.nw_assignment set action_pending = 1, title_state_sent_date = "
                  "timestamp '2003-02-15 10:00' where id in ($1, $2)"),
              {QString::number(c3), QString::number(c7)});
    const auto charge = [this](qint64 car, int type, const QString &text, const QString &amount) {
        m_h->exec(QStringLiteral(
                      "insert into mossbridge.nw_assignment_charge (assignment_id, charge_type, "
                      "charge_text, amount) values ($1, $2, $3, $4)"),
                  {QString::number(car), QString::number(type), text, amount});
    };
    // Only car 1 gets charges: Storage 100.00 and a Service Fee of 30.00.
    charge(c1, 6, QStringLiteral("Storage"), QStringLiteral("100.00"));
    charge(c1, 7, QStringLiteral("Service Fee"), QStringLiteral("30.00"));
    const auto check = [this](qint64 car, int type, const QString &amount) {
        m_h->exec(
            QStringLiteral(
                "insert into mossbridge.nw_check (num, date_time, amount, incoming, "
                "check_type, assignment_id) values ('RPT', timestamp '2003-02-12', $1, 1, $2, $3)"),
            {amount, QString::number(type), QString::number(car)});
    };
    // Both checks go to car 3, dated 2003-02-12 and marked incoming.
    check(c3, 2, QStringLiteral("50.00"));
    check(c3, 1, QStringLiteral("200.00"));

    // Another network's office, pool and car in the same month.
    const qint64 mosbVendor =
        id(QStringLiteral("insert into mossbridge.nw_vendor (network_id, code, name) "
                          "values ($1, 'RPTV2', 'Mossbridge Report Vendor') returning id"),
           {m_mosb});
    const qint64 mosbOffice = office(m_mosb, mosbVendor, QStringLiteral("Mossbridge Office"),
                                     QStringLiteral("9 Far St"), QStringLiteral("214-555-0166"));
    const qint64 mosbPool =
        pool(m_mosb, QStringLiteral("RPTP3"), QStringLiteral("Mossbridge TX Pool"),
             QStringLiteral("214-555-0177"));
    // This car is pending, has a title date in February and belongs to a pool with a fax. Any
    // batch or report that lets another network's rows in would show it.
    const qint64 m1 =
        car(m_mosb, 1000809, QStringLiteral("RPT-MOSB-9"), mosbOffice, mosbPool,
            QStringLiteral("700"), QStringLiteral("1000"), QStringLiteral("2003-02-12 08:00"));
    m_h->exec(QStringLiteral(
                  "update mossbridge.nw_assignment set action_pending = 1, title_state_sent_date = "
                  "timestamp '2003-02-14 09:00' where id = $1"),
              {QString::number(m1)});
}

void TestReportsProgram::cleanupTestCase()
{
    // If initTestCase failed before the harness was made, there is nothing to remove.
    if (!m_h)
        return;
    removeFixture();
    ProgramSession::DropUser(*m_h, m_admin);
    ProgramSession::DropUser(*m_h, m_noRight);
    ProgramSession::DropRole(*m_h, m_noRightRole);
}

TfrmReports *TestReportsProgram::openReports(ProgramSession &s, const TestUser &user)
{
    // A failed login returns null, which every caller checks with QVERIFY.
    if (!s.login(user))
        return nullptr;
    // Previews select the printer of "DefaultReport": the test queue.
    fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
    auto *w = qobject_cast<TfrmReports *>(s.showTab(QStringLiteral("Reports")));
    // The commission right is asked once the window is in front.
    if (w)
        QTest::qWait(200);
    return w;
}

void TestReportsProgram::useRelay(TfrmReports *w, int port)
{
    // Mail goes to the loopback peer. With BatchMailDialog off, runFebruaryBatch only has to
    // answer the date filter and the summary box.
    UseSmtpPeer(*w->Email1, port);
    w->BatchMailDialog = false;
}

void TestReportsProgram::reportsTabMergesItsMenu()
{
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    // "Reports" stands between the bar's File and Admin/Tools/Help menus.
    QStringList bar;
    // Only visible bar actions count, so a hidden menu cannot satisfy the order checks.
    for (QAction *a : s.main()->menuBar()->actions())
        if (a->isVisible())
            bar << a->objectName();
    // indexOf gives -1 for a missing menu, so a missing "Reports" menu fails here.
    QVERIFY2(bar.indexOf(QStringLiteral("MainMenu1")) > bar.indexOf(QStringLiteral("File1")),
             qPrintable(bar.join(u',')));
    QVERIFY2(bar.indexOf(QStringLiteral("MainMenu1")) < bar.indexOf(QStringLiteral("itmTools")),
             qPrintable(bar.join(u',')));
    QCOMPARE(s.barMenu(QStringLiteral("MainMenu1"))->text(), QStringLiteral("&Reports"));
    QVERIFY(s.menuItem(QStringLiteral("itmCommissionReport"))->isVisible());
    QVERIFY(!s.menuItem(QStringLiteral("SinglePool1"))->isVisible());

    // Nothing shown yet: Export and E-mail only say so; the preview's own Exit is not offered.
    QVERIFY(!w->frPreview->findChild<QAction *>(QStringLiteral("actClose"))->isVisible());
    // The message box answer is armed before the click, because the box is modal. The formats menu
    // must not open for an empty preview.
    for (QToolButton *button : {w->btnCSV, w->btnEMail}) {
        QString said;
        fk::test::answerNextMessageBox(QMessageBox::Ok, &said);
        button->click();
        QCOMPARE(said, TfrmReports::NothingToProcess());
        QVERIFY(!w->popFormats->isVisible());
    }
}

void TestReportsProgram::everyReportRendersTheFixture()
{
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);

    // item is the menu action's object name. answer arms that report's dialog. shown and notShown
    // are texts the rendered report must or must not contain.
    struct Case
    {
        const char *item;
        std::function<void()> answer;
        QStringList shown;
        QStringList notShown;
    };
    const QString vendorUpper = QStringLiteral("ROCK & 100% O'NEIL SALVAGE");
    const QList<Case> cases{
        {"itmStatisticReportSingleVendor",
         [this] { answerVendorDates(m_officeA); },
         {"O'Neil 100% Office - 1 Main St", "RPT-O'NEIL-1", "RPT-100%-2", "1,500.00",
          "2 vehicle(s)", "Funds received from", "by reportsadmin"},
         {"RPT-MARCH-6", "RPT-3"}},
        {"SingleVendor1",
         [this] { answerVendorDates(m_vendor); },
         {"Rock & 100% O'Neil Salvage", "No Fax Office", "RPT-4", "2,600.00", "4 vehicle(s)"},
         {"RPT-MARCH-6"}},
        {"itmStatisticalMasterReport",
         [] { answerFebruary(); },
         {"Rock & 100% O'Neil Salvage", "RPT-O'NEIL-1", "RPT-3", "RPT-4"},
         {"RPT-MOSB-9", "Mossbridge Report Vendor"}},
        {"itmActionPendingReportSingleVendor",
         [this] { answerOffice(m_officeB); },
         {"North % Office - 2 Elm St", "RPT-3", "RPT-7", "2 vehicle(s) with an action pending"},
         {"RPT-O'NEIL-1"}},
        {"AveragesReport1",
         [this] { answerVendorDates(m_vendor, QStringLiteral("CTRL_NUM")); },
         {"ACV Averages Report for Rock & 100% O'Neil Salvage", "1000801", "1000804", "45.00"},
         {}},
        {"TimeReport1",
         [this] { answerVendorDates(m_vendor, QStringLiteral("POOL_NAME")); },
         {"Timer Report for Rock & 100% O'Neil Salvage", "1000801", "1000802"},
         {"1000803"}},
        {"itmCommissionReport",
         [] { answerFebruary(); },
         {"Commission Report for assignments closed between", "1000801", "1000802", "15.00"},
         {"1000803"}},
        {"DunmarshStyle1",
         [this] { answerVendorDates(m_vendor); },
         {"Consolidated Vendor Report - " + vendorUpper, "RPT-3", "-850.00", "Prepared for"},
         {"RPT-MARCH-6"}},
        {"HalvergateStyle1",
         [this] { answerVendorDates(m_vendor); },
         {"Cars sold at a loss", "RPT-100%-2", "RPT-4"},
         {"Cars sold at a profit"}},
    };
    for (const Case &c : cases) {
        const QString item = QString::fromLatin1(c.item);
        // Clearing first keeps text from the previous report from satisfying this case's checks.
        w->btnClearClick();
        c.answer();
        QVERIFY2(s.trigger(item), c.item);
        const QString text = shownText(w);
        for (const QString &expected : c.shown)
            QVERIFY2(text.contains(expected), qPrintable(item + u' ' + expected + u'\n' + text));
        for (const QString &absent : c.notShown)
            QVERIFY2(!text.contains(absent), qPrintable(item + u' ' + absent + u'\n' + text));
        // This drops a handler that went unused, so it cannot answer the next case's dialog.
        fk::test::CancelModalScripts();
    }
    // The averages: a car without pool fees keeps its sale as net retention, one without an
    // actual value divides nothing.
    w->btnClearClick();
    answerVendorDates(m_vendor, QStringLiteral("CTRL_NUM"));
    QVERIFY(s.trigger(QStringLiteral("AveragesReport1")));
    // The report's rows stay in the list form's master dataset, and locate makes the matching car
    // the current row.
    net::Dataset &rows = *frmFRList->adsMaster;
    QVERIFY(rows.locate(QStringLiteral("CTRL_NUM"), 1000801));
    QCOMPARE(rows.fieldByName(u"NET_RETENTION").asString(), QStringLiteral("45.00"));
    QVERIFY(rows.locate(QStringLiteral("CTRL_NUM"), 1000802));
    QCOMPARE(rows.fieldByName(u"NET_RETENTION").asString(), QStringLiteral("50.00"));
    QVERIFY(rows.locate(QStringLiteral("CTRL_NUM"), 1000804));
    // Car 4 was entered with an actual value of 0, so its gross retention is 0.00.
    QCOMPARE(rows.fieldByName(u"GROSS_RETENTION").asString(), QStringLiteral("0.00"));
    QCOMPARE(w->CurrentReportTitle(), QStringLiteral("AveragesVendorReport"));
}

void TestReportsProgram::exportsWriteEachFormat()
{
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    answerVendorDates(m_officeA);
    QVERIFY(s.trigger(QStringLiteral("itmStatisticReportSingleVendor")));
    // The title joins the report name, the office and its address. It is also the name the exports
    // and the mail attachment build on.
    QCOMPARE(w->CurrentReportTitle(),
             QStringLiteral("Statistic Report - O'Neil 100% Office - 1 Main St, Dallas, TX 75201"));

    const QString folder = m_home.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    struct Export
    {
        int tag;
        QString typed;
        QString written;
        QByteArray contains;
    };
    // The tag indexes the PDF, CSV and XLS actions in that order. A name typed without an
    // extension gets ".CSV" appended. Names typed with one are kept as typed.
    const QList<Export> exports{
        {0, QStringLiteral("office.pdf"), QStringLiteral("office.pdf"), QByteArray("%PDF")},
        {1, QStringLiteral("office"), QStringLiteral("office.CSV"), QByteArray("RPT-O'NEIL-1")},
        {2, QStringLiteral("office.xls"), QStringLiteral("office.xls"), QByteArray("RPT-100%-2;")},
    };
    for (const Export &e : exports) {
        // As the user does: Export, the format, the name typed, then no to opening it.
        QString question;
        // The open-file question is armed inside the dialog's handler, so it waits for the
        // question that follows the save. No keeps any viewer from starting.
        onNextModal<QFileDialog>([&](QFileDialog *dialog) {
            dialog->setDirectory(folder);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(e.typed);
            static_cast<QDialog *>(dialog)->accept();
            fk::test::answerNextMessageBox(QMessageBox::No, &question);
        });
        w->btnCSV->click();
        QVERIFY(!w->MailMode());
        // Closing the formats menu that the button opened lets the test trigger the chosen action
        // directly.
        w->popFormats->close();
        const QList<QAction *> items{w->itmPDF, w->itmCSV, w->itmXLS};
        items.at(e.tag)->trigger();
        const QString path = QDir(folder).filePath(e.written);
        // The question quotes the full path of the written file, which shows the name the export
        // actually used.
        QCOMPARE(question, QStringLiteral("Do You Want To Open the File \"%1\"?").arg(path));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains(e.contains), bytes.left(400).constData());
    }
    // Exactly three files shows that no export left a second or temporary file behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
    // The CSV of the engine's filter and the delimited XLS text keep their rows apart.
    QFile csv(QDir(folder).filePath(QStringLiteral("office.CSV")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().contains(";"));

    // Clear empties the preview.
    w->btnClear->click();
    QVERIFY(!w->frPreview->document() || w->frPreview->document()->pageCount() == 0);
}

// The export of the master statistic report as a user does it: the dialog opens in the
// documents folder (one file and one sub-folder there) with the report's title as the name,
// without the dash its empty vendor name leaves; Enter saves under that name and touches
// nothing else (the name box took the folder's first entry in its place: the report went into
// the sub-folder under that entry's name).
void TestReportsProgram::exportSavesUnderTheOfferedNameOnEnter()
{
    const QString documents = m_home.filePath(QStringLiteral("Documents"));
    // Pointing user-dirs.dirs at the temporary Documents folder makes Qt's documents location
    // resolve there. The next line checks this took effect before the test relies on it.
    fk::test::WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                        "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    fk::test::WriteFile(documents + QStringLiteral("/Older.PDF"), "an older report");
    fk::test::WriteFile(documents + QStringLiteral("/QIF/TARN.qif"), "!Type:Bank\n");
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    answerFebruary();
    QVERIFY(s.trigger(QStringLiteral("itmStatisticalMasterReport")));
    fk::test::FileDialogEnter enter;
    fk::test::MessageBoxScript boxes;
    boxes.answer(QStringLiteral("Do You Want To Open the File"), QMessageBox::No);
    onNextModal<QFileDialog>([&](QFileDialog *dialog) {
        // Older.PDF and QIF are the folder's two entries. The helper presses Enter and reports the
        // name offered and any entry it stayed in.
        enter = fk::test::PressEnterInFileDialog(dialog,
                                                 {QStringLiteral("Older.PDF"), QStringLiteral("QIF")});
    });
    w->btnCSV->click();
    w->popFormats->close();
    w->itmPDF->trigger();
    QCOMPARE(enter.shown, QStringLiteral("Statistic Report.PDF"));
    QVERIFY2(enter.stayedIn.isEmpty(), qPrintable(enter.stayedIn));
    const QString saved = documents + QStringLiteral("/Statistic Report.PDF");
    QCOMPARE(boxes.texts,
             QStringList{QStringLiteral("Do You Want To Open the File \"%1\"?").arg(saved)});
    QVERIFY(readFile(saved).startsWith("%PDF"));
    // The older file keeps its bytes, and the folder holds only it and the new report.
    QCOMPARE(readFile(documents + QStringLiteral("/Older.PDF")), QByteArray("an older report"));
    QCOMPARE(QDir(documents).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("Older.PDF"), QStringLiteral("Statistic Report.PDF")}));
    QCOMPARE(QDir(documents + QStringLiteral("/QIF")).entryList(QDir::Files),
             QStringList{QStringLiteral("TARN.qif")});
}

// Each export format onto a full disk that holds an older file of the name: one error naming
// the file and the system's reason, and the older file byte for byte (the PDF export had
// emptied it first and left a broken PDF with "Unknown error"; CSV and XLS had put empty
// files in place without a word).
void TestReportsProgram::exportsOnAFullDiskKeepTheOlderFiles()
{
    fk::test::SmallDisk disk(m_home.filePath(QStringLiteral("full")));
    FK_REQUIRE_MOUNTED(disk);
    const QByteArray older = "an older export, as the user left it";
    struct Export
    {
        // A pointer to member lets one table name each format's action, and the loop calls it as
        // (w->*e.item).
        QAction *TfrmReports::*item;
        QString name;
        QString error;
    };
    const QList<Export> exports{
        {&TfrmReports::itmPDF, QStringLiteral("Statistic Report.PDF"),
         QStringLiteral("Cannot write the PDF file \"%1\": No space left on device")},
        {&TfrmReports::itmCSV, QStringLiteral("Statistic Report.CSV"),
         QStringLiteral("Cannot write the file \"%1\": No space left on device")},
        {&TfrmReports::itmXLS, QStringLiteral("Statistic Report.XLS"),
         QStringLiteral("Cannot write the file \"%1\": No space left on device")},
    };
    // The older files are written before the disk is filled, so each export meets an existing file
    // and no free space.
    for (const Export &e : exports)
        fk::test::WriteFile(disk.folder() + u'/' + e.name, older);
    QVERIFY2(disk.fill(), qPrintable(disk.error()));
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    answerFebruary();
    QVERIFY(s.trigger(QStringLiteral("itmStatisticalMasterReport")));
    for (const Export &e : exports) {
        const QString target = disk.folder() + u'/' + e.name;
        // The dialog asks before replacing the older file; Yes, as the user answers.
        fk::test::MessageBoxScript boxes;
        onNextModal<QFileDialog>([&](QFileDialog *dialog) {
            dialog->setDirectory(disk.folder());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(e.name);
            static_cast<QDialog *>(dialog)->accept();
        });
        w->btnCSV->click();
        w->popFormats->close();
        (w->*e.item)->trigger();
        QCOMPARE(boxes.texts.filter(QStringLiteral("Cannot write")), QStringList{e.error.arg(target)});
        // Exactly two boxes are expected: the question about replacing the existing file, then the
        // error. An export must not add a third.
        QVERIFY2(boxes.texts.size() == 2 && boxes.texts.first().contains(QStringLiteral("already exists")),
                 qPrintable(boxes.seen()));
        // The older file is unchanged after the failed write.
        QCOMPARE(readFile(target), older);
    }
}

// OK in the vendor dialog of a report with no vendor chosen asks for one and keeps the dialog
// open; nothing is shown (the report ran for no vendor: "ACV Averages Report for" over no
// rows).
void TestReportsProgram::aVendorReportAsksForItsVendor_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("question");
    QTest::newRow("averages") << "AveragesReport1"
                              << "Please select a vendor.";
    QTest::newRow("times") << "TimeReport1"
                           << "Please select a vendor.";
    QTest::newRow("consolidated") << "DunmarshStyle1"
                                  << "Please select a vendor.";
    QTest::newRow("office statistic") << "itmStatisticReportSingleVendor"
                                      << "Please select a vendor office.";
}

void TestReportsProgram::aVendorReportAsksForItsVendor()
{
    QFETCH(QString, item);
    QFETCH(QString, question);
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    w->btnClearClick();
    fk::test::MessageBoxScript boxes;
    bool stayedOpen = false;
    // OK is pressed with nothing chosen, and the dialog must still be visible afterwards. Button2
    // then closes it, so the menu action returns.
    onNextModal<TfrmVendorDateSelect>([&](TfrmVendorDateSelect *d) {
        d->Button1->click();
        stayedOpen = d->isVisible();
        d->Button2->click();
    });
    QVERIFY(s.trigger(item));
    // The office statistic report asks for a vendor office. The three vendor reports ask for a
    // vendor.
    QCOMPARE(boxes.texts, QStringList{question});
    QVERIFY(stayedOpen);
    QCOMPARE(shownText(w), QString());
}

void TestReportsProgram::commissionNeedsTheRight()
{
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_noRight);
    QVERIFY(w);
    QVERIFY(!s.menuItem(QStringLiteral("itmCommissionReport"))->isVisible());
    // trigger returns false for a hidden item, so the user cannot reach the report from the menu.
    QVERIFY(!s.trigger(QStringLiteral("itmCommissionReport")));
    // The server refuses the statement to this user whatever the menu shows.
    try {
        // The statement is sent to the server without the menu, so the refusal must come from the
        // server itself.
        dmMain()->QueryInteger(
            QStringLiteral("select count(*) from nw_commission_report(sysdate - 30, sysdate)"));
        QFAIL("the commission report was read without the right");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(
                     QStringLiteral("You may not read the commission report.")),
                 e.what());
    }
}

QString TestReportsProgram::runFebruaryBatch(const QString &item, int peerPort, bool asksDates)
{
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    // Each step that can fail returns a marked string instead of failing. The caller's QVERIFY2
    // then prints which step it was.
    if (!w)
        return QStringLiteral("<no reports window>");
    useRelay(w, peerPort);
    if (asksDates)
        answerFebruary();
    QString summary = QStringLiteral("<no summary>");
    // Armed before the trigger, this handler copies the summary box's text and accepts it. The
    // 120000 argument gives the whole batch time to finish before the box appears.
    onNextModal<QMessageBox>(
        [&](QMessageBox *box) {
            summary = box->text();
            box->accept();
        },
        120000);
    if (!s.trigger(item))
        return QStringLiteral("<item not reachable>");
    return summary;
}

void TestReportsProgram::statisticBatchFaxesTwoOfThreeOffices()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    const QString summary =
        runFebruaryBatch(QStringLiteral("itmStatisticReportBatchMode"), peer.port());
    // Offices A, B and C have February cars, and C has no fax number. That gives "2 of 3", with C
    // named by its id.
    QVERIFY2(summary.startsWith(QStringLiteral("2 of 3 report(s) faxed.")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("%1 - No Fax Office: no fax number").arg(m_officeC)),
             qPrintable(summary));

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 2);
    QMap<QString, QJsonObject> byRecipient;
    // A QMap sorts by recipient, so the check does not depend on the order the peer received the
    // messages.
    for (const QJsonObject &m : got)
        byRecipient.insert(m.value(QStringLiteral("rcpt_tos")).toArray().at(0).toString(),
                           m.value(QStringLiteral("parsed")).toObject());
    QCOMPARE(byRecipient.keys(), (QStringList{QStringLiteral("12145550147@fax.tarn.example.org"),
                                              QStringLiteral("19725550199@fax.tarn.example.org")}));
    const QJsonObject a = byRecipient.value(QStringLiteral("12145550147@fax.tarn.example.org"));
    QCOMPARE(a.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Statistic Report - O'Neil 100% Office"));
    const QJsonArray att = a.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(att.size(), 1);
    // The attachment uses the batch's cleaned file name with office A's id.
    QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(),
             QStringLiteral("%1 - ONeil 100 Office.pdf").arg(m_officeA));
    const QString text = attachedPdfText(a);
    for (const char *expected : {"RPT-O'NEIL-1", "RPT-100%-2",
                                 "O'Neil 100% Office-1 Main St, Dallas, TX 75201", "1,500.00"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(expected + ("\n" + text)));
    // The faxed PDF must stop at February, so the March car stays out.
    QVERIFY2(!text.contains(QStringLiteral("RPT-MARCH-6")), qPrintable(text));
}

void TestReportsProgram::titlesBatchFaxesTheNetworksPoolsOnly()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    const QString summary =
        runFebruaryBatch(QStringLiteral("itmTitleToStateReportBatchMode"), peer.port());
    // The pool of the other network's car is not in the list at all.
    QVERIFY2(summary.startsWith(QStringLiteral("1 of 2 report(s) faxed.")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("%1 - Faxless Pool: no fax number").arg(m_poolNoFax)),
             qPrintable(summary));
    QVERIFY2(!summary.contains(QStringLiteral("Mossbridge")), qPrintable(summary));
    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value(QStringLiteral("rcpt_tos")).toArray().at(0).toString(),
             QStringLiteral("12145550188@fax.tarn.example.org"));
    QCOMPARE(got.first()
                 .value(QStringLiteral("parsed"))
                 .toObject()
                 .value(QStringLiteral("subject"))
                 .toString(),
             QStringLiteral("Title Report for O'Hare % Pool"));
}

// The attachment is decoded into faxed.pdf under the home folder, replacing any earlier one, and
// read with pdftotext. A count other than one returns a marked string instead.
QString TestReportsProgram::attachedPdfText(const QJsonObject &parsed)
{
    const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
    if (att.size() != 1)
        return QStringLiteral("<%1 attachments>").arg(att.size());
    const QString pdf = m_home.filePath(QStringLiteral("faxed.pdf"));
    QFile f(pdf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("<cannot write>");
    f.write(QByteArray::fromBase64(
        att[0].toObject().value(QStringLiteral("data")).toString().toLatin1()));
    f.close();
    return pdfText(pdf);
}

void TestReportsProgram::actionPendingBatchFaxesThePendingOffices()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    // This batch asks for no dates, so no filter answer is armed.
    const QString summary =
        runFebruaryBatch(QStringLiteral("itmActionPendingReportBatchMode"), peer.port(), false);
    QVERIFY2(summary.contains(QStringLiteral("report(s) faxed.")), qPrintable(summary));
    // The office without a car pending is not in the list.
    QVERIFY2(!summary.contains(QStringLiteral("No Fax Office")), qPrintable(summary));
    QJsonObject north;
    // The message for office B is found by its recipient. If none went there, north stays empty
    // and the subject check fails.
    for (const QJsonObject &m : peer.messages()) {
        if (m.value(QStringLiteral("rcpt_tos")).toArray().at(0).toString() ==
            QStringLiteral("19725550199@fax.tarn.example.org"))
            north = m.value(QStringLiteral("parsed")).toObject();
    }
    QCOMPARE(north.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Action Pending Report - North % Office"));
    const QString text = attachedPdfText(north);
    for (const char *expected : {"North % Office", "2 Elm St, Dallas, TX 75201", "RPT-3", "RPT-7",
                                 "2 vehicle(s) with an action pending"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(expected + ("\n" + text)));
}

void TestReportsProgram::emailAfterABatchStartsAFreshMessage()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    ProgramSession s(*m_h);
    TfrmReports *w = openReports(s, m_admin);
    QVERIFY(w);
    useRelay(w, peer.port());
    answerFebruary();
    onNextModal<QMessageBox>([](QMessageBox *box) { box->accept(); }, 120000);
    QVERIFY(s.trigger(QStringLiteral("itmStatisticReportBatchMode")));
    // Two messages show that the batch ran, as in statisticBatchFaxesTwoOfThreeOffices, before the
    // single report is mailed.
    QCOMPARE(peer.messages().size(), 2);

    answerVendorDates(m_officeA);
    QVERIFY(s.trigger(QStringLiteral("itmStatisticReportSingleVendor")));
    // The report goes to the desktop's mail client as a new message of its own.
    StandInTools tools;
    w->btnEMail->click();
    QVERIFY(w->MailMode());
    w->popFormats->close();
    w->itmPDF->trigger();
    const QList<QJsonObject> calls = tools.calls();
    QCOMPARE(calls.size(), 1);
    QStringList args;
    for (const QJsonValue &v : calls.first().value(QStringLiteral("args")).toArray())
        args << v.toString();
    QVERIFY2(args.contains(QStringLiteral("Attached File")), qPrintable(args.join(u' ')));
    // With no "--to", the message is not addressed to a recipient of the batch that ran before.
    QVERIFY2(!args.contains(QStringLiteral("--to")), qPrintable(args.join(u' ')));
    const qsizetype attach = args.indexOf(QStringLiteral("--attach"));
    QVERIFY2(attach >= 0, qPrintable(args.join(u' ')));
    // The attachment name is the report's title with its apostrophe, "%" and commas removed. So
    // "O'Neil 100% Office - 1 Main St, Dallas, TX 75201" becomes "ONeil 100 Office - 1 Main St
    // Dallas TX 75201", with ".PDF" added.
    QCOMPARE(QFileInfo(args.value(attach + 1)).fileName(),
             QStringLiteral("Statistic Report - ONeil 100 Office - 1 Main St Dallas TX 75201.PDF"));
}

// The program's windows need a full QApplication.
QTEST_MAIN(TestReportsProgram)
#include "test_reports_program.moc"
