// The invoice and check batches against the real appserver and PostgreSQL, printing onto the
// CUPS test queue fk-pdf through "DefaultReport", as NWST\clerk (a network no other test
// prints batches for): the QIF file of a check batch against its golden file, the numbers
// and marks the batch leaves on the server, a row that fails, advance checks that pay their
// own amount, a QIF file that cannot be written, and the printed invoices.

#include "cupsjobs.h"
#include "harness/smalldisk.h"
#include "serversession.h"

#include "frame/frmmain.h"
#include "output/batchactions.h"
#include "output/batchprint.h"
#include "output/frfassignmentbase.h"
#include "output/frfassignmentinvoice.h"
#include "output/frflist.h"
#include "output/qiffile.h"
#include "platform/net/dataset.h"
#include "platform/print/printers.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <functional>

namespace {

// Stands in for the batch dialogs. Each call is appended to `said` as "kind:text", so a test can
// compare the exact order of questions and messages. The answers come from answer, input,
// inputGiven and onRetry, which init() resets before every test.
class RecordingBatchUi : public TBatchUi
{
public:
    // Hints are not recorded, so they never show up when a test compares `said`.
    void hint(const QString &) override {}
    bool confirm(const QString &, const QString &question) override
    {
        // Only the question is kept and the caption is dropped, so comparisons do not depend on
        // dialog titles.
        said << QStringLiteral("confirm:") + question;
        return answer;
    }
    void information(const QString &, const QString &text) override
    {
        said << QStringLiteral("information:") + text;
    }
    void warning(const QString &, const QString &text) override
    {
        said << QStringLiteral("warning:") + text;
    }
    void error(const QString &, const QString &text) override
    {
        // Only the first line of an error is kept, so a test can match the leading sentence with
        // startsWith while any detail lines below it vary.
        said << QStringLiteral("error:") + text.section(QLatin1Char('\n'), 0, 0);
    }
    bool askText(const QString &, const QString &prompt, QString &value) override
    {
        said << QStringLiteral("ask:") + prompt;
        // The value is written even when inputGiven is false; the return value alone tells the
        // caller whether the prompt was cancelled.
        value = input;
        return inputGiven;
    }
    bool retry(const QString &, const QString &text) override
    {
        said << QStringLiteral("retry:") + text;
        // With no handler set, the retry offer is declined, which acts as Cancel.
        return onRetry ? onRetry() : false;
    }

    // Preset reply to every confirm; a test sets it to false to answer No.
    bool answer = true;
    QString input;
    bool inputGiven = true;
    // Runs while the retry offer is shown, so a test can inspect or change state at that moment;
    // its result chooses Retry (true) or Cancel.
    std::function<bool()> onRetry;
    QStringList said;
};

// Extracts the text with pdftotext, keeping the layout, and writes it to stdout ("-"). The NFKC
// normalisation turns ligatures and other compatibility characters into plain letters, so
// contains() checks see ordinary text.
QString pdfText(const QString &file)
{
    return fk::test::runProgram(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// The text of a job printed on fk-pdf.
QString jobText(int job)
{
    // A job that did not complete, or that ran on another queue, yields a marker string instead of
    // text. The test's contains() checks then fail and print that marker.
    const fk::test::CupsJob state = fk::test::waitForCupsJob(job);
    if (state.state != fk::test::kJobCompleted || state.printer != QStringLiteral("fk-pdf"))
        return QStringLiteral("<job state %1 on %2>").arg(state.state).arg(state.printer);
    const QString output = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job);
    return output.isEmpty() ? QStringLiteral("<no output>") : pdfText(output);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array. That is why the golden file is checked
    // for non-emptiness before it is compared.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestBatches : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Database harness; it is also used directly for SQL setup and checks.
    std::unique_ptr<fk::test::Harness> m_h;
    std::unique_ptr<TdmMain> m_dm;
    std::unique_ptr<TfrmMain> m_main;
    // Kept as a member so the pointer handed to setBatchUi stays valid for the whole run.
    RecordingBatchUi m_ui;
    // Row ids read or inserted in initTestCase, held as strings so they can be passed straight as
    // query parameters.
    QString m_network, m_vendor, m_pool, m_office, m_adjuster;

    // Returns the first field of the first row the query yields.
    QString value(const QString &sql, const QStringList &params = {})
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    // Inserts an open car (action_pending 1, no closed date) on the test network, with a sale
    // amount of 900 and a claimant holding a CR LF. The claim number is expected to start with
    // "BATCH-", which is the prefix the cleanup deletes by. With complete false, the filing
    // entity, adjuster, pool and pickup date get null strings. The stock number is "STK-" plus the
    // control number, passed as $8 after the pickup date in $7.
    QString car(int ctrlNum, const QString &claim, bool complete)
    {
        return value(
            QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                "claim_num, insured, claimant, year, make, model, filing_id, adjuster_id, "
                "pool_id, pool_stock_num, sale_amount, loss_date, pickup_date, action_pending) "
                "values ($1, $1, $2, $3, 'Pat Doe', 'Ann\r\nLee', 2018, 'HONDA', 'CIVIC', $4, "
                "$5, $6, $8, 900, date '2026-11-02', $7::date, 1) returning id"),
            {m_network, QString::number(ctrlNum), claim, complete ? m_office : QString(),
             complete ? m_adjuster : QString(), complete ? m_pool : QString(),
             complete ? QStringLiteral("2026-11-05") : QString(),
             QStringLiteral("STK-%1").arg(ctrlNum)});
    }
    // Adds an unprinted outgoing check of the given type for a car. Its num is '0' and it has no
    // reference, which checkMark reports as "0|-". The amount is passed as text and cast to
    // numeric, so a value such as "1234.5" arrives exactly.
    QString check(const QString &carId, int type, const QString &amount)
    {
        return value(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                    "incoming, check_type, assignment_id, memo) values ('0', "
                                    "date '2026-12-01', $1::numeric, 0, $2, $3, 'BATCH') "
                                    "returning id"),
                     {amount, QString::number(type), carId});
    }
    // Adds an unprinted invoice of 310.40. Its reference stays null, shown as "-", until the batch
    // marks it.
    QString invoice(const QString &carId, int type, const QString &num)
    {
        return value(
            QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, amount, "
                           "date_time, incoming, invoice_type) values ($1, $2, 310.40, "
                           "date '2026-12-02', 0, $3) returning id"),
            {carId, num, QString::number(type)});
    }
    // num|reference of a check.
    QString checkMark(const QString &id)
    {
        // Example: a check printed as 5001 and marked reads "5001|5001"; an untouched one reads
        // "0|-".
        return m_h
            ->query(QStringLiteral("select num, coalesce(reference, '-') from "
                                   "mossbridge.nw_check where id = $1"),
                    {id})
            .value(0)
            .join(QLatin1Char('|'));
    }
    // Returns "action_pending|closed date". An open car reads "1|-"; a car the batch closed today
    // reads "0|YYYY-MM-DD".
    QString carOpen(const QString &id)
    {
        return value(
            QStringLiteral("select action_pending || '|' || coalesce(to_char(closed_date, "
                           "'YYYY-MM-DD'), '-') from mossbridge.nw_assignment where id = $1"),
            {id});
    }
    // Fills the main form's check batch dataset for the given check type and returns it;
    // PrintCheckBatch walks these rows.
    net::Dataset &checkBatch(int type)
    {
        batch::OpenCheckBatch(*m_main, type);
        return *m_main->adsCheckBatch;
    }
    net::Dataset &invoiceBatch(int type)
    {
        batch::OpenInvoiceBatch(*m_main, type);
        return *m_main->adsInvoiceBatch;
    }
    // Lives under the temporary home, and init() deletes it, so every test starts with no QIF
    // folder at all.
    QString qifFolder() const { return m_home.filePath(QStringLiteral("QIF")); }

private slots:
    void initTestCase()
    {
        // Every other path is built under this folder, so the run stops here if it could not be
        // created.
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        m_vendor =
            value(QStringLiteral("select id from mossbridge.nw_vendor where network_id = $1"),
                  {m_network});
        m_pool = value(QStringLiteral("select id from mossbridge.nw_pool where network_id = $1"),
                       {m_network});
        // The test network and its vendor and pool must already be in the database; nothing here
        // creates them.
        QVERIFY(!m_network.isEmpty() && !m_vendor.isEmpty() && !m_pool.isEmpty());
        // Removes leftovers of an earlier run that stopped before cleanup.
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'BATCH-%'"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where display_name = 'BATCH'"));
        // A payee name and an adjuster with an apostrophe and a carriage return.
        const auto orgbox = [this](int type, const QString &name, const QString &company) {
            return value(QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, "
                                        "type, display_name, name, company_name, city, state, zip) "
                                        "values ($1, $2, $3, 'BATCH', $4, $5, 'Dallas', 'TX', "
                                        "'75201') returning id"),
                         {m_network, m_vendor, QString::number(type), name, company});
        };
        // The type 1 entry is used as each complete car's filing entity and the type 3 entry as
        // its adjuster, so the apostrophe and CR reach the printed reports and the QIF file.
        m_office = orgbox(1, QStringLiteral("Claims Office"), QStringLiteral("O'Brien\rMutual"));
        m_adjuster = orgbox(3, QStringLiteral("Dana O'Neil"), QString());

        try {
            // A failed login turns into a test failure that carries the exception's message.
            m_dm = fk::test::loginDataModule(*m_h, m_home, QStringLiteral("nwst_clerk"));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        m_main = std::make_unique<TfrmMain>();
        TfrmFRAssignmentBase::CreateAutoForm(this);
        TfrmFRAssignmentInvoice::CreateAutoForm(this);
        TfrmFRList::CreateAutoForm(this);
        // Every printed job is read back from this CUPS queue, so without it no job text could be
        // checked.
        QVERIFY(print::printerNames().contains(QStringLiteral("fk-pdf")));
        // The printer warning and setup hooks are replaced by handlers that do nothing, so no
        // prompt waits for a user during the run.
        PrinterUsageUi().warning = [](const QString &) {};
        PrinterUsageUi().showPrinterSetup = [](const QString &) {};
        // Batch dialogs go to the recorder, and QIF files go to the temporary folder.
        setBatchUi(&m_ui);
        batch::SetQifFolder(qifFolder());
    }

    void cleanupTestCase()
    {
        // Detaches the recorder and the QIF folder before their owners go away. The main form is
        // released before the data module.
        setBatchUi(nullptr);
        batch::SetQifFolder(QString());
        m_main.reset();
        // m_h is null if initTestCase stopped before creating it, for example when the temporary
        // home was invalid.
        if (m_h) {
            m_h->exec(QStringLiteral(
                "delete from mossbridge.nw_assignment where claim_num like 'BATCH-%'"));
            m_h->exec(
                QStringLiteral("delete from mossbridge.nw_orgbox where display_name = 'BATCH'"));
        }
        m_dm.reset();
        ucl::RemoveRunFolders();
    }

    // Runs before each test. It resets the default printer because the invoice test switches it
    // off, and it resets every recorder answer to the defaults.
    void init()
    {
        fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
        m_ui.said.clear();
        m_ui.answer = true;
        m_ui.input.clear();
        m_ui.inputGiven = true;
        m_ui.onRetry = nullptr;
        // A test may leave a plain file where the folder goes, so the path is removed both as a
        // file and as a folder.
        QFile::remove(qifFolder());
        QDir(qifFolder()).removeRecursively();
    }

    void cleanup()
    {
        // Removes this test's cars, so the next test's batch sees only its own checks and
        // invoices.
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'BATCH-%'"));
    }

    // Two proceeds checks, one of a car without filing entity, adjuster or pool: both are
    // printed, numbered from the number given and written to the QIF file, which matches
    // its golden file byte for byte; the cars are closed. Answered No, nothing is marked and
    // no file is left.
    void checkBatchWritesTheQifOnlyWhenMarked_data()
    {
        QTest::addColumn<bool>("mark");
        QTest::newRow("marked") << true;
        QTest::newRow("not marked") << false;
    }
    // Worked numbers: starting at 5001, the two checks take 5001 and 5002, leaving next at 5003.
    // There are three jobs: the two proceeds summaries and then the list at index 2. The 1234.5
    // check prints as $1,234.50.
    void checkBatchWritesTheQifOnlyWhenMarked()
    {
        QFETCH(bool, mark);
        const QString full = car(1000951, QStringLiteral("BATCH-Q1"), true);
        const QString bare = car(1000952, QStringLiteral("BATCH-Q2"), false);
        const QString first = check(full, 1, QStringLiteral("1234.5"));
        const QString second = check(bare, 1, QStringLiteral("80"));
        // The answer given to the mark question decides whether the checks are marked and a QIF
        // file is written.
        m_ui.answer = mark;

        net::Dataset &rows = checkBatch(1);
        QCOMPARE(rows.recordCount(), 2);
        int next = 5001;
        const TBatchResult result = PrintCheckBatch(rows, 1, next);

        QCOMPARE(m_ui.said,
                 QStringList{QStringLiteral("confirm:Do you want mark these checks printed? ")});
        QCOMPARE(result.printed, 2);
        QCOMPARE(next, 5003);
        QCOMPARE(result.printJobs.size(), 3);
        const QString proceeds = jobText(result.printJobs.at(0));
        QVERIFY2(proceeds.contains(QStringLiteral("SUMMARY OF PROCEEDS")) &&
                     proceeds.contains(QStringLiteral("Check #: 5001")) &&
                     proceeds.contains(QStringLiteral("$1,234.50")),
                 qPrintable(proceeds));
        const QString list = jobText(result.printJobs.at(2));
        QVERIFY2(list.contains(QStringLiteral("List of Checks: Sales Proceeds to Ins Company")) &&
                     list.contains(QStringLiteral("1000951")) &&
                     list.contains(QStringLiteral("1000952")),
                 qPrintable(list));

        const QStringList files = QDir(qifFolder()).entryList(QDir::Files);
        // Answered No: no number is stored, the car stays open, no QIF file exists, and the list
        // names no file.
        if (!mark) {
            QVERIFY(!result.marked);
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(','))));
            QCOMPARE(checkMark(first), QStringLiteral("0|-"));
            QCOMPARE(carOpen(full), QStringLiteral("1|-"));
            QVERIFY(!list.contains(QStringLiteral("File:")));
            return;
        }
        QVERIFY(result.marked);
        QCOMPARE(files.size(), 1);
        // The file name is a letter followed by a date and time stamp. Type 1 batches use 'P',
        // while the type 2 test below expects 'A'.
        QVERIFY2(QRegularExpression(QStringLiteral("^P\\d{8}_\\d{6}\\.qif$"))
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        QCOMPARE(result.qifFile, QDir(qifFolder()).filePath(files.first()));
        const QByteArray golden = readFile(QFINDTESTDATA("golden/checkbatch_proceeds.qif"));
        QVERIFY(!golden.isEmpty());
        // Byte-for-byte comparison against the golden file, including the CR LF line ends and the
        // apostrophe and CR in the payee.
        QCOMPARE(readFile(result.qifFile), golden);
        QVERIFY2(list.contains(QStringLiteral("File: ")) && list.contains(files.first()),
                 qPrintable(list));
        QCOMPARE(checkMark(first), QStringLiteral("5001|5001"));
        QCOMPARE(checkMark(second), QStringLiteral("5002|5002"));
        // Marking closes each car with today's date, the car without filing entity, adjuster or
        // pool included.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QCOMPARE(carOpen(full), QStringLiteral("0|") + today);
        QCOMPARE(carOpen(bare), QStringLiteral("0|") + today);
    }

    // The second check cannot be printed (its report is missing): the error is shown before
    // the question, which asks to mark only the printed checks; the failed check and the one
    // after it keep no number and no mark, and the QIF file holds the first check alone.
    void aFailedCheckIsNotMarked()
    {
        // All three checks are type 2; the middle one has amount 0, so it is the one that needs
        // the missing summary layout.
        const QString a = car(1000961, QStringLiteral("BATCH-F1"), true);
        const QString b = car(1000962, QStringLiteral("BATCH-F2"), true);
        const QString c = car(1000963, QStringLiteral("BATCH-F3"), true);
        const QString printedCheck = check(a, 2, QStringLiteral("50"));
        const QString failedCheck = check(b, 2, QStringLiteral("0"));
        const QString notReached = check(c, 2, QStringLiteral("20"));
        // Zero-amount checks print the vehicle status summary, which this run does not have.
        const QString layout =
            TdmMain::GetReportsFolder() + QStringLiteral("summaryofvehiclestatus.frf");
        // The layout is renamed away to make the second print fail. The scope guard renames it
        // back even when a QVERIFY returns early.
        QVERIFY(QFile::rename(layout, layout + QStringLiteral(".hidden")));
        const auto restore =
            qScopeGuard([&layout] { QFile::rename(layout + QStringLiteral(".hidden"), layout); });

        int next = 6001;
        const TBatchResult result = PrintCheckBatch(checkBatch(2), 2, next);

        // Exactly two entries: the error for check 2, and then the narrower mark question. No
        // other message comes between them.
        QCOMPARE(m_ui.said.size(), 2);
        QVERIFY2(m_ui.said.at(0).startsWith(
                     QStringLiteral("error:The check 2 of 3 could not be printed")),
                 qPrintable(m_ui.said.at(0)));
        QCOMPARE(m_ui.said.at(1),
                 QStringLiteral("confirm:Do you want to mark only the printed checks printed? "));
        QVERIFY(result.failed && result.marked);
        QCOMPARE(result.printed, 1);
        // Only one number is used: 6001 goes to the printed check, and the batch does not go on to
        // the third check.
        QCOMPARE(next, 6002);
        QCOMPARE(checkMark(printedCheck), QStringLiteral("6001|6001"));
        QCOMPARE(checkMark(failedCheck), QStringLiteral("0|-"));
        QCOMPARE(checkMark(notReached), QStringLiteral("0|-"));
        const QByteArray qif = readFile(result.qifFile);
        // One record separator means the file holds a single transaction; it is written as an
        // outgoing amount, -50.00.
        QCOMPARE(qif.count("\r\n^\r\n"), 1);
        QVERIFY2(qif.contains("\r\nN6001\r\n") && qif.contains("T-50.00"), qif.constData());
        QVERIFY(QFileInfo(result.qifFile).fileName().startsWith(QLatin1Char('A')));
    }

    // An advance-charges check pays its own amount (the car's advance charges), not the
    // car's sale amount; a check the network already wrote by hand (it has its number) is
    // not taken again.
    void advanceChecksPayTheirAmount()
    {
        // Towing (278) and Storage (40) are added as charges on the car. The waiting check pays
        // 278, which differs from the car's 900 sale amount.
        const QString a = car(1000965, QStringLiteral("BATCH-A1"), true);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, "
                                 "charge_type, charge_text, amount) values ($1, 5, 'Towing', "
                                 "278), ($1, 6, 'Storage', 40)"),
                  {a});
        const QString waiting = check(a, 2, QStringLiteral("278"));
        // Already numbered 4711 by hand, so the batch leaves it out; recordCount is 1, not 2.
        const QString byHand =
            value(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                 "incoming, check_type, assignment_id) values ('4711', "
                                 "date '2026-11-20', 175, 0, 2, $1) returning id"),
                  {a});

        net::Dataset &rows = checkBatch(2);
        QCOMPARE(rows.recordCount(), 1);
        int next = 8101;
        const TBatchResult result = PrintCheckBatch(rows, 2, next);

        QCOMPARE(result.printed, 1);
        const QString summary = jobText(result.printJobs.first());
        QVERIFY2(summary.contains(QStringLiteral("ADVANCE CHARGES PAYMENT")) &&
                     summary.contains(QStringLiteral("Towing")) &&
                     summary.contains(QStringLiteral("$278.00")) &&
                     !summary.contains(QStringLiteral("900.00")),
                 qPrintable(summary));
        const QByteArray qif = readFile(result.qifFile);
        // The amount and number come from the check itself. The car's charges follow as split
        // lines, and neither the hand check's 175 nor the sale amount 900 appears anywhere.
        QVERIFY2(qif.contains("\r\nT-278.00\r\nN8101\r\n") &&
                     qif.contains("\r\nAPDOUT: 278.00\r\nA FEES: 40.00\r\n") &&
                     !qif.contains("175") && !qif.contains("900"),
                 qif.constData());
        QCOMPARE(checkMark(waiting), QStringLiteral("8101|8101"));
        // The hand check keeps its number and gets no reference.
        QCOMPARE(checkMark(byHand), QStringLiteral("4711|-"));
    }

    // The checks are marked, but their QIF file cannot be written (a file stands where its
    // folder should be): the message says that the cars stay open and how to write the file
    // again. Retry, once the folder can be made, writes it and closes the cars; Cancel leaves
    // them open.
    void qifFileOfferedAgainWhenItCannotBeWritten_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("retry") << true;
        QTest::newRow("cancel") << false;
    }
    void qifFileOfferedAgainWhenItCannotBeWritten()
    {
        QFETCH(bool, retry);
        const QString a = car(1000966, QStringLiteral("BATCH-W1"), true);
        const QString paid = check(a, 1, QStringLiteral("55"));
        // A plain file at the folder's path makes creating the QIF folder fail after the checks
        // are marked.
        QFile blocker(qifFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("not a folder") > 0);
        blocker.close();
        QString carWhenOffered;
        // Records the car's state while the offer is shown, which proves the car is still open at
        // that moment. Removing the blocker lets the retried write create the folder.
        m_ui.onRetry = [&] {
            carWhenOffered = carOpen(a);
            if (retry)
                QFile::remove(qifFolder());
            return retry;
        };
        int next = 8201;
        const TBatchResult result = PrintCheckBatch(checkBatch(1), 1, next);

        QVERIFY(result.marked);
        QCOMPARE(checkMark(paid), QStringLiteral("8201|8201"));
        QCOMPARE(carWhenOffered, QStringLiteral("1|-"));
        // Two entries: the mark question and then the retry offer; no further offer follows a
        // successful retry.
        QCOMPARE(m_ui.said.size(), 2);
        const QString offer = m_ui.said.at(1);
        QVERIFY2(offer.startsWith(QStringLiteral("retry:The checks are marked printed, but the "
                                                 "QIF file ")) &&
                     offer.contains(QStringLiteral("The cars of these checks stay open until "
                                                   "the file is written.")) &&
                     offer.contains(QStringLiteral("then choose Retry")),
                 qPrintable(offer));
        if (retry) {
            QVERIFY(QFileInfo(result.qifFile).isFile());
            QVERIFY(readFile(result.qifFile).contains("\r\nT-55.00\r\nN8201\r\n"));
            QCOMPARE(carOpen(a).left(2), QStringLiteral("0|"));
        } else {
            // On Cancel no file name is returned and the car stays open.
            QVERIFY(result.qifFile.isEmpty());
            QCOMPARE(carOpen(a), QStringLiteral("1|-"));
        }
    }

    // The checks are marked, but the QIF folder's disk is full and holds an older file of the
    // name: the message gives the system's reason, once; Cancel leaves the cars open and the
    // older file byte for byte (an empty file had taken its place, counted as written, and the
    // cars were closed).
    void qifFileOnAFullDiskKeepsTheOlderFile()
    {
        const QString a = car(1000967, QStringLiteral("BATCH-F1"), true);
        check(a, 1, QStringLiteral("66"));
        // A small disk of 1 MiB is mounted at the QIF folder so that it can be filled later.
        fk::test::SmallDisk disk(qifFolder(), 1024 * 1024);
        FK_REQUIRE_MOUNTED(disk);
        // An older file of every name the batch may give its file in the next minute and a half.
        const QByteArray older = "!Type:Bank\r\n^\r\n";
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 90; ++second) {
            QFile f(qif::FileName(qifFolder(), qif::Letter(1), now.addSecs(second)));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(older) == older.size());
        }
        // The disk is filled after the older files are written, so writing the batch's file fails
        // for lack of space.
        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        int next = 8301;
        const TBatchResult result = PrintCheckBatch(checkBatch(1), 1, next);

        QVERIFY(result.marked);
        QVERIFY(result.qifFile.isEmpty());
        const QStringList announced = m_ui.said.filter(QStringLiteral("already exists"));
        QCOMPARE(announced.size(), 1);
        // The path is taken as the second space-separated word of the recorded "already exists"
        // message.
        const QString name = announced.first().section(QLatin1Char(' '), 1, 1);
        QVERIFY2(name.startsWith(qifFolder()), qPrintable(announced.first()));
        const QStringList offers = m_ui.said.filter(QStringLiteral("retry:"));
        QCOMPARE(offers.size(), 1);
        // The offer carries the system's reason, and the test checks that it appears exactly once.
        QVERIFY2(offers.first().contains(name + QStringLiteral(" could not be written: No space "
                                                               "left on device.")),
                 qPrintable(offers.first()));
        // The older file survives unchanged, and the car is not closed.
        QCOMPARE(readFile(name), older);
        QCOMPARE(carOpen(a), QStringLiteral("1|-"));
    }

    // Checks of amount 0 only print the vehicle status summaries and take their numbers; the
    // list of paid checks is left out (nothing was paid) and the QIF file is only its header.
    void zeroAmountBatchPrintsNoList()
    {
        const QString a = car(1000971, QStringLiteral("BATCH-Z1"), true);
        const QString zero = check(a, 3, QStringLiteral("0.00"));
        int next = 7001;
        // Type 3 batch: a single 0.00 check takes number 7001 and prints only the vehicle status
        // summary, marked "(void)".
        const TBatchResult result = PrintCheckBatch(checkBatch(3), 3, next);
        QCOMPARE(m_ui.said,
                 QStringList{QStringLiteral("confirm:Do you want mark these checks printed? ")});
        // One job only, because no list of paid checks is printed.
        QCOMPARE(result.printJobs.size(), 1);
        const QString summary = jobText(result.printJobs.first());
        QVERIFY2(summary.contains(QStringLiteral("VEHICLE STATUS SUMMARY")) &&
                     summary.contains(QStringLiteral("Check #: 7001 (void)")),
                 qPrintable(summary));
        QCOMPARE(checkMark(zero), QStringLiteral("7001|7001"));
        // The QIF file holds just its header line.
        QCOMPARE(readFile(result.qifFile), QByteArray("!Type:Bank\r\n"));
        // Here a slash comes right before the digits, so this file name has no leading letter.
        QVERIFY(QRegularExpression(QStringLiteral("/\\d{8}_\\d{6}\\.qif$"))
                    .match(result.qifFile)
                    .hasMatch());
        QCOMPARE(carOpen(a).left(2), QStringLiteral("0|"));
    }

    // Each invoice of the batch prints its report, then the list; on Yes the invoices are
    // marked. A credit batch has no report per invoice; a printer switched off prints
    // nothing, asks nothing and marks nothing.
    void invoiceBatchPrintsEachInvoiceAndTheList_data()
    {
        // jobs counts the expected print jobs: two invoice reports plus the list for loss on sale,
        // the list alone for credit, and none with the printer off. An empty report string makes
        // its contains() check always true.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("printer");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("title");
        QTest::newRow("loss on sale") << 3 << true << true << 3 << "Loss On Sale"
                                      << "List of Invoice For Loss On Sale";
        QTest::newRow("credit, not marked") << 1 << true << false << 1 << ""
                                            << "List of Credit Invoices";
        QTest::newRow("printer off") << 4 << false << true << 0 << ""
                                     << "";
    }
    void invoiceBatchPrintsEachInvoiceAndTheList()
    {
        QFETCH(int, type);
        QFETCH(bool, printer);
        QFETCH(bool, mark);
        QFETCH(int, jobs);
        QFETCH(QString, report);
        QFETCH(QString, title);
        const QString a = car(1000981, QStringLiteral("BATCH-I1"), true);
        const QString b = car(1000982, QStringLiteral("BATCH-I2"), false);
        const QString first = invoice(a, type, QStringLiteral("918801"));
        const QString second = invoice(b, type, QStringLiteral("918802"));
        // The second argument switches the default report printer off for the "printer off" row.
        fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"), printer);
        m_ui.answer = mark;

        const TBatchResult result = PrintInvoiceBatch(invoiceBatch(type), type);

        QCOMPARE(result.printJobs.size(), jobs);
        // With the printer off, the first invoice fails and the batch stops. There is one error,
        // no question, and nothing is marked.
        if (!printer) {
            QVERIFY(result.failed);
            QCOMPARE(m_ui.said.size(), 1);
            QVERIFY2(m_ui.said.first().startsWith(QStringLiteral("error:The invoice 1 of 2")),
                     qPrintable(m_ui.said.first()));
        } else {
            QCOMPARE(m_ui.said, QStringList{QStringLiteral(
                                    "confirm:Do you want mark these invoices printed? ")});
            // Every job except the last is an invoice report. Invoice i+1 is expected to end in
            // i+1, which assumes the jobs come out in invoice number order.
            for (int i = 0; i + 1 < jobs; ++i) {
                const QString text = jobText(result.printJobs.at(i));
                QVERIFY2(text.contains(QStringLiteral("INVOICE")) && text.contains(report) &&
                             text.contains(QStringLiteral("Invoice #: 91880%1").arg(i + 1)) &&
                             text.contains(QStringLiteral("$310.40")),
                         qPrintable(text));
            }
            const QString list = jobText(result.printJobs.last());
            QVERIFY2(list.contains(title) && list.contains(QStringLiteral("918801")) &&
                         list.contains(QStringLiteral("918802")),
                     qPrintable(list));
        }
        // A marked invoice gets its own number as its reference; otherwise the reference stays
        // null, shown as "-".
        const QString expected = printer && mark ? QStringLiteral("918801") : QStringLiteral("-");
        QCOMPARE(
            value(QStringLiteral(
                      "select coalesce(reference, '-') from mossbridge.nw_invoice where id = $1"),
                  {first}),
            expected);
        QCOMPARE(
            value(QStringLiteral(
                      "select coalesce(reference, '-') from mossbridge.nw_invoice where id = $1"),
                  {second}),
            printer && mark ? QStringLiteral("918802") : QStringLiteral("-"));
    }

    // The starting check number must be a positive whole number; one not above the highest
    // number a batch has printed is questioned, and No prints nothing. Cancel asks nothing
    // more.
    void checkNumberIsAskedFirst_data()
    {
        // Rows: empty input with Cancel; text; zero; negative; 2147483648, one more than the
        // largest 32-bit int; and " 9050 ". The last is trimmed and accepted as a number, then
        // questioned because 9051 has already been printed.
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QStringList>("said");
        const QString ask = QStringLiteral("ask:Please enter starting check number");
        const QString invalid = QStringLiteral("error:You did not enter valid check #");
        QTest::newRow("cancel") << "" << false << QStringList{ask};
        QTest::newRow("text") << "12a" << true << QStringList{ask, invalid};
        QTest::newRow("zero") << "0" << true << QStringList{ask, invalid};
        QTest::newRow("negative") << "-40" << true << QStringList{ask, invalid};
        QTest::newRow("too large") << "2147483648" << true << QStringList{ask, invalid};
        QTest::newRow("used") << " 9050 " << true
                              << QStringList{
                                     ask,
                                     QStringLiteral("confirm:Check # 9050 is not above the highest "
                                                    "check # already printed (9051). Do you want "
                                                    "to print the checks from 9050 on?")};
    }
    void checkNumberIsAskedFirst()
    {
        QFETCH(QString, input);
        QFETCH(bool, given);
        QFETCH(QStringList, said);
        const QString a = car(1000991, QStringLiteral("BATCH-N1"), true);
        // A check an earlier batch printed as 9051, and one waiting.
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_check (num, reference, amount, incoming, "
                           "check_type, assignment_id) values ('9051', '9051', 5, 0, 1, $1)"),
            {a});
        const QString waiting = check(a, 1, QStringLiteral("5"));
        m_ui.input = input;
        m_ui.inputGiven = given;
        // No to the question, so the batch prints nothing; in every row the call returns false and
        // the waiting check stays unnumbered.
        m_ui.answer = false;
        QVERIFY(!itmChecksAdvanceChargesClick(*m_main, 1));
        QCOMPARE(m_ui.said, said);
        QCOMPARE(checkMark(waiting), QStringLiteral("0|-"));
    }

    // "Finished generating invoices" only once the batches of the action ran (even without
    // rows); an action without invoice types runs none and says nothing.
    void finishedOnlyWhenABatchRan()
    {
        // Type 0 has no invoice types, so no batch runs and nothing is said. Type 3 runs its
        // batches with no rows and still reports that it finished.
        QVERIFY(!itmInvoicesAdvanceChargesClick(*m_main, 0));
        QVERIFY(m_ui.said.isEmpty());
        QVERIFY(itmInvoicesAdvanceChargesClick(*m_main, 3));
        QCOMPARE(m_ui.said,
                 QStringList{QStringLiteral("information:Finished generating invoices")});
    }
};

QTEST_MAIN(TestBatches)
#include "test_batches_server.moc"
