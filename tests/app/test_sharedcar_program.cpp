// The whole program logged in against the real application server by the two networks of a
// car: TARN originated it and MOSB handles it. The origin's Tools > Checks Received lists the
// received checks of both networks' cars and closes only the cars its own network handles;
// the money windows of the handler's car open read-only for the origin and say whose the
// rows are, and a write the server still refuses says that the row is the handler's; the
// origin's own work on the car (what it entered) is saved as before.

#include "harness/programsession.h"

#include "../output/cupsjobs.h"
#include "../output/serversession.h"

#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "output/dlgfilter.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmeditinvoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

class TestSharedCarProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_origin;
    TestUser m_handler;
    QString m_tarn;
    QString m_mosb;
    int m_nextCtrl = 1000960;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    QString first(const char *table, const QString &network, const QString &condition = {}) const
    {
        return value(QStringLiteral("select min(id) from mossbridge.%1 where network_id = $1 %2")
                         .arg(QLatin1String(table), condition),
                     {network});
    }
    // A car of the test that origin created and handler handles: its id.
    QString car(const QString &origin, const QString &handler, const QString &claim, bool withPool)
    {
        const QString office = first("nw_orgbox", m_tarn, QStringLiteral("and type = 1"));
        const QString adjuster = first("nw_orgbox", m_tarn, QStringLiteral("and type = 3"));
        return value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                    "network_id, ctrl_num, claim_num, insured, make, model, year, "
                                    "isvalid, action_pending, filing_id, adjuster_id, "
                                    "disposition_id, pool_id) values ($1, $2, $3, $4, 'Insured', "
                                    "'MAZDA', 'MX-5', 2018, 1, 1, $5, $6, 1, $7) returning id"),
                     {origin, handler, QString::number(++m_nextCtrl), claim, office, adjuster,
                      withPool ? first("nw_pool", handler) : QString()});
    }
    QString ctrlNum(const QString &carId) const
    {
        return value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                     {carId});
    }
    // Open or closed: action_pending and whether the car has a closing date.
    QString carState(const QString &carId) const
    {
        return value(QStringLiteral("select action_pending || ' ' || (closed_date is not null) "
                                    "from mossbridge.nw_assignment where id = $1"),
                     {carId});
    }
    // A check, a charge and an invoice of the car's handler on the car.
    void moneyOf(const QString &carId)
    {
        m_h->exec(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                 "incoming, check_type, assignment_id) values ('5001', "
                                 "current_date, 75, 1, 1, $1)"),
                  {carId});
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, "
                                 "charge_type, charge_text, amount) values ($1, 6, 'Storage', 40)"),
                  {carId});
        m_h->exec(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, amount, "
                                 "date_time, incoming, invoice_type) values ($1, 7001, 90, "
                                 "current_date, 1, 2)"),
                  {carId});
    }
    // The car's money rows as they stand.
    QString money(const QString &carId) const
    {
        return value(
            QStringLiteral(
                "select (select string_agg(num || ':' || amount || ':' || network_id, ',') from "
                "mossbridge.nw_check where assignment_id = $1) || ' ' || (select "
                "string_agg(charge_text || ':' || amount || ':' || network_id, ',') from "
                "mossbridge.nw_assignment_charge where assignment_id = $1) || ' ' || (select "
                "string_agg(num || ':' || amount || ':' || network_id, ',') from "
                "mossbridge.nw_invoice where assignment_id = $1) || ' ' || (select charges_done "
                "from mossbridge.nw_assignment where id = $1)"),
            {carId});
    }
    // The car's money window ("frmEditCharges", ...), opened from the New Assignments
    // list as a click on its button does; script runs on it, and *ran says it did.
    static void runMoneyWindow(ProgramSession &s, const QString &grid, const QString &carId,
                               const std::function<void(TfrmEditGrid *)> &script, bool *ran);

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        // The lists of Checks Received print on the test queue.
        fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
        m_origin = ProgramSession::CreateUser(
            *m_h, QStringLiteral("TARN"), QStringLiteral("shared"), QStringLiteral("Shared-Car-1"));
        m_handler = ProgramSession::CreateUser(
            *m_h, QStringLiteral("MOSB"), QStringLiteral("shared"), QStringLiteral("Shared-Car-2"));
        QVERIFY(m_origin.id > 0 && m_handler.id > 0);
        m_tarn = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        m_mosb = value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
    }

    void cleanupTestCase()
    {
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'SHAREDPRG-%'"));
            ProgramSession::DropUser(*m_h, m_origin);
            ProgramSession::DropUser(*m_h, m_handler);
        }
        ucl::UnitShutdown();
    }

    // The received loss-on-sale checks of the day are listed for both networks' cars; of the
    // cars whose network charges cover the check, the origin closes its own and leaves the
    // handler's car open, without a word.
    void checksReceivedClosesOnlyTheCarsTheNetworkHandles()
    {
        const QString shared = car(m_tarn, m_mosb, QStringLiteral("SHAREDPRG-LOS-SHARED"), true);
        const QString own = car(m_tarn, m_tarn, QStringLiteral("SHAREDPRG-LOS-OWN"), true);
        for (const QString &id : {shared, own}) {
            m_h->exec(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                     "incoming, check_type, assignment_id) values ('L' || $1, "
                                     "current_date, 50, 1, 3, $1::bigint)"),
                      {id});
            m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, "
                                     "charge_type, charge_text, amount) values ($1, 7, 'Network "
                                     "Fee', 60)"),
                      {id});
        }
        const int before = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_origin));
        bool picked = false;
        onNextModal<TdlgFilter>([&picked](TdlgFilter *dialog) {
            // Today, as the dialog offers it.
            picked = dialog->dtDate->date() == QDate::currentDate();
            dialog->BitBtn1->click();
        });
        fk::test::MessageBoxScript boxes;
        QVERIFY(s.trigger(QStringLiteral("ChecksRecieved1")));
        QTRY_VERIFY_WITH_TIMEOUT(picked, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(fk::test::newestCupsJob(QStringLiteral("fk-pdf")) >= before + 3,
                                 60000);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(carState(own), QStringLiteral("0 true"));
        QCOMPARE(carState(shared), QStringLiteral("1 false"));

        // The loss-on-sale list named both cars.
        QString printed;
        const int after = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));
        for (int job = before + 1; job <= after; ++job) {
            if (fk::test::waitForCupsJob(job).printer != QStringLiteral("fk-pdf"))
                continue;
            const QString pdf = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job);
            if (!pdf.isEmpty())
                printed +=
                    fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        }
        QVERIFY2(printed.contains(QStringLiteral("from Vendor for Loss On Sale")),
                 qPrintable(printed));
        QVERIFY2(printed.contains(ctrlNum(shared)), qPrintable(printed));
        QVERIFY2(printed.contains(ctrlNum(own)), qPrintable(printed));
    }

    // The charges, checks and invoices of a car another network handles open for reading:
    // the window names that network, offers no new row, no change and no delete, and the
    // "Charges Completed?" flag stays as the handler set it. The handler's own windows of the
    // same car are open to changes.
    void theHandlersMoneyOpensReadOnly_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("asOrigin");
        const struct
        {
            const char *grid, *rows;
        } grids[] = {{"frmEditCharges", "charges"},
                     {"frmEditChecks", "checks"},
                     {"frmEditInvoices", "invoices"}};
        for (const auto &g : grids) {
            QTest::addRow("%s of the origin", g.rows) << g.grid << g.rows << true;
            QTest::addRow("%s of the handler", g.rows) << g.grid << g.rows << false;
        }
    }
    void theHandlersMoneyOpensReadOnly()
    {
        QFETCH(QString, grid);
        QFETCH(QString, rows);
        QFETCH(bool, asOrigin);
        const QString carId =
            car(m_tarn, m_mosb, QStringLiteral("SHAREDPRG-GRID-%1").arg(QTest::currentDataTag()),
                false);
        moneyOf(carId);
        m_h->exec(
            QStringLiteral("update mossbridge.nw_assignment set charges_done = 1 where id = $1"),
            {carId});
        const QString before = money(carId);

        ProgramSession s(*m_h);
        QVERIFY(s.login(asOrigin ? m_origin : m_handler));
        QString note = QStringLiteral("<no note>");
        bool noteShown = false;
        bool insertOffered = true;
        bool deleteOffered = true;
        bool panelOn = true;
        bool flagOn = true;
        int shownRows = 0;
        QStringList boxes;
        const auto script = [&](TfrmEditGrid *dialog) {
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lblReadOnly"))) {
                note = label->text();
                noteShown = label->isVisibleTo(dialog);
            }
            shownRows = dialog->adsMaster->recordCount();
            insertOffered = dialog->dbNavigator->button(data::DBNavigator::Insert)->isEnabled();
            deleteOffered = dialog->dbNavigator->button(data::DBNavigator::Delete)->isEnabled();
            panelOn = dialog->pnlEdit->isEnabled();
            if (auto *charges = qobject_cast<TfrmEditCharges *>(dialog)) {
                flagOn = charges->txtCharges_Done->isEnabled();
                if (asOrigin) {
                    // The user un-ticks the flag as a click does, and confirms with Ok.
                    fk::test::MessageBoxScript said;
                    QTest::mouseClick(charges->txtCharges_Done, Qt::LeftButton);
                    charges->btnOk->click();
                    QTest::qWait(200);
                    boxes = said.texts;
                }
            }
        };
        bool ran = false;
        runMoneyWindow(s, grid, carId, script, &ran);
        QVERIFY(ran);
        QCOMPARE(shownRows, 1);
        if (asOrigin) {
            QVERIFY(noteShown);
            QCOMPARE(note, QStringLiteral("Mossbridge Network handles this car: its %1 are "
                                          "entered and changed by Mossbridge Network, and are "
                                          "shown here read-only.")
                               .arg(rows));
            QVERIFY(!insertOffered);
            QVERIFY(!deleteOffered);
            QVERIFY(!panelOn);
            if (grid == QLatin1String("frmEditCharges"))
                QVERIFY(!flagOn);
            QCOMPARE(boxes, QStringList());
        } else {
            QVERIFY(!noteShown);
            QVERIFY(insertOffered);
            QVERIFY(deleteOffered);
            QVERIFY(panelOn);
            QVERIFY(flagOn);
        }
        QCOMPARE(money(carId), before);
    }

    // A window opened while the origin still handled the car is refused once the car and its
    // rows are the handler's: the refusal says whose the row is, in the program's own box.
    void aRefusedWriteSaysWhoseTheRowIs_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");
        const QString owned = QStringLiteral("This %1 belongs to Mossbridge Network, the network "
                                             "that handles the car (control # %2): only "
                                             "Mossbridge Network changes or deletes it.");
        const QString entered = QStringLiteral("Mossbridge Network handles this car (control # "
                                               "%2): its %1 are Mossbridge Network's, and only "
                                               "Mossbridge Network enters them.");
        QTest::newRow("charge changed") << "frmEditCharges"
                                        << "change" << owned.arg(QStringLiteral("charge"));
        QTest::newRow("charge deleted") << "frmEditCharges"
                                        << "delete" << owned.arg(QStringLiteral("charge"));
        QTest::newRow("charge added") << "frmEditCharges"
                                      << "add" << entered.arg(QStringLiteral("charges"));
        QTest::newRow("check changed") << "frmEditChecks"
                                       << "change" << owned.arg(QStringLiteral("check"));
        QTest::newRow("check deleted") << "frmEditChecks"
                                       << "delete" << owned.arg(QStringLiteral("check"));
        QTest::newRow("check added") << "frmEditChecks"
                                     << "add" << entered.arg(QStringLiteral("checks"));
        QTest::newRow("invoice changed") << "frmEditInvoices"
                                         << "change" << owned.arg(QStringLiteral("invoice"));
        QTest::newRow("invoice deleted") << "frmEditInvoices"
                                         << "delete" << owned.arg(QStringLiteral("invoice"));
    }
    void aRefusedWriteSaysWhoseTheRowIs()
    {
        QFETCH(QString, grid);
        QFETCH(QString, action);
        QFETCH(QString, said);
        const QString carId =
            car(m_tarn, m_tarn, QStringLiteral("SHAREDPRG-REFUSED-%1").arg(QTest::currentDataTag()),
                false);
        moneyOf(carId);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_origin));
        QString before;
        bool writable = false;
        QStringList boxes;
        const auto script = [&](TfrmEditGrid *dialog) {
            writable = dialog->dbNavigator->button(data::DBNavigator::Insert)->isEnabled();
            // Meanwhile the car is handed to MOSB, which takes its rows over.
            m_h->exec(
                QStringLiteral("update mossbridge.nw_assignment set network_id = $2 where id = $1"),
                {carId, m_mosb});
            for (const char *table : {"nw_check", "nw_assignment_charge", "nw_invoice"})
                m_h->exec(QStringLiteral("update mossbridge.%1 set network_id = $2 where "
                                         "assignment_id = $1")
                              .arg(QLatin1String(table)),
                          {carId, m_mosb});
            before = money(carId);
            fk::test::MessageBoxScript answers;
            // "Delete record?", "Is it outgoing ...?": Yes.
            answers.rules << qMakePair(QStringLiteral("Delete record?"), QMessageBox::Yes);
            auto *amount = dialog->findChild<QLineEdit *>(QStringLiteral("txtAmount"));
            if (action == QLatin1String("change")) {
                amount->setFocus();
                amount->selectAll();
                QTest::keyClicks(amount, QStringLiteral("12"));
                dialog->btnOk->click();
            } else if (action == QLatin1String("delete")) {
                dialog->dbNavigator->button(data::DBNavigator::Delete)->click();
            } else {
                dialog->dbNavigator->button(data::DBNavigator::Insert)->click();
                if (auto *charges = qobject_cast<TfrmEditCharges *>(dialog)) {
                    const int at = charges->txtChargeType->findText(QStringLiteral("Pool Charges"));
                    charges->txtChargeType->setCurrentIndex(at);
                    emit charges->txtChargeType->activated(at);
                    QLineEdit *text = charges->txtChargeDesc->lineEdit();
                    text->setFocus();
                    QTest::keyClicks(text, QStringLiteral("Towing"));
                }
                if (auto *checks = qobject_cast<TfrmEditChecks *>(dialog)) {
                    checks->cmbCheckType->setCurrentIndex(1);
                    emit checks->cmbCheckType->activated(1);
                }
                amount->setFocus();
                QTest::keyClicks(amount, QStringLiteral("12"));
                dialog->btnOk->click();
            }
            const bool refused = QTest::qWaitFor(
                [&answers, &said] { return answers.texts.join(u'\n').contains(said.left(20)); },
                10000);
            Q_UNUSED(refused); // the texts are compared below
            QTest::qWait(200);
            boxes = answers.texts;
        };
        bool ran = false;
        runMoneyWindow(s, grid, carId, script, &ran);
        QVERIFY(ran);
        QVERIFY(writable);
        const QString expected = said.arg(ctrlNum(carId));
        QVERIFY2(boxes.contains(expected), qPrintable(boxes.join(QStringLiteral("\n---\n"))));
        QCOMPARE(money(carId), before);
    }

    // What the origin entered it still changes in the car editor, on the handler's car.
    void theOriginStillEditsWhatItEntered()
    {
        const QString carId = car(m_tarn, m_mosb, QStringLiteral("SHAREDPRG-EDIT"), false);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_origin));
        auto *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), carId.toLongLong()));
        fk::test::MessageBoxScript boxes;
        onNextModal<TfrmEditCar>([](TfrmEditCar *editor) {
            auto *insured = editor->findChild<QLineEdit *>(QStringLiteral("edtInsured"));
            insured->setFocus();
            insured->selectAll();
            QTest::keyClicks(insured, QStringLiteral("Renamed Insured"));
            editor->btnOk->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QTRY_COMPARE_WITH_TIMEOUT(
            value(QStringLiteral("select insured from mossbridge.nw_assignment where id = $1"),
                  {carId}),
            QStringLiteral("Renamed Insured"), 20000);
        QCOMPARE(boxes.texts, QStringList());
    }
};

void TestSharedCarProgram::runMoneyWindow(ProgramSession &s, const QString &grid,
                                          const QString &carId,
                                          const std::function<void(TfrmEditGrid *)> &script,
                                          bool *ran)
{
    auto *list = s.selectTab(QStringLiteral("New Assignments"));
    if (!list || !s.pickRow(QStringLiteral("ID"), carId.toLongLong()))
        return;
    onNextModal<TfrmEditGrid>([script, ran](TfrmEditGrid *dialog) {
        script(dialog);
        *ran = true;
        if (dialog->isVisible())
            dialog->reject();
    });
    const QString button = grid == QLatin1String("frmEditCharges")  ? QStringLiteral("btnCharges")
                           : grid == QLatin1String("frmEditChecks") ? QStringLiteral("btnChecks")
                                                                    : QStringLiteral("btnInvoices");
    QTest::mouseClick(list->findChild<QToolButton *>(button), Qt::LeftButton);
    if (!QTest::qWaitFor([ran] { return *ran; }, 20000))
        qWarning() << grid << "did not open";
}

QTEST_MAIN(TestSharedCarProgram)
#include "test_sharedcar_program.moc"
