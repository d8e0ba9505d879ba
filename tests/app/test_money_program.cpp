// The whole program logged in against the real application server, as a user reaches the
// invoices and the batches: a car list's car editor opens the car's invoices, where an
// outgoing invoice takes the server's number and prints once it is stored; Tools > Outgoing
// Invoices and Outgoing Checks print their batches on the CUPS test queue fk-pdf
// ("DefaultReport"), mark them, and the check batch leaves its QIF file in the user's
// documents folder; each of two networks sharing a car prints, numbers, marks and closes only
// its own rows; two users of one network starting the same batch print each row once; a row
// marked by someone else while a batch printed it keeps that mark; the QIF file of a batch
// whose writing was given up is written later, closing its cars; a batch whose printer
// choice is cancelled prints, marks and asks nothing.
//
// The second user of a network is this program started again (FK_BATCH_PEER set): it logs in
// as that user, runs one batch action and writes what it was asked and told to its standard
// output.

#include "harness/programsession.h"

#include "../output/cupsjobs.h"
#include "../output/serversession.h"

#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "output/batchprint.h"
#include "output/frmprintsetup.h"
#include "output/printerusages.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmeditinvoices.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// Answers the message boxes that show one after the other with buttons, in order; their
// texts go to texts.
void answerBoxes(QStringList *texts, QList<QMessageBox::StandardButton> buttons)
{
    if (buttons.isEmpty())
        return;
    const QMessageBox::StandardButton button = buttons.takeFirst();
    onNextModal<QMessageBox>([texts, button, buttons](QMessageBox *box) {
        *texts << box->text();
        answerBoxes(texts, buttons);
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
    });
}

// Enters number as the starting check number once Outgoing Checks asks for it.
void enterCheckNumber(const QString &number)
{
    onNextModal<QInputDialog>([number](QInputDialog *box) {
        box->setTextValue(number);
        box->accept();
    });
}

// The second user's run (this program started with FK_BATCH_PEER): logs in with
// FK_PEER_DOMAIN, FK_PEER_USER and FK_PEER_PASSWORD, settings and files under
// FK_PEER_HOME, triggers the batch action FK_PEER_ACTION (giving FK_PEER_NUMBER as the
// starting check number), answers every question Yes, and writes {"login": bool, "said":
// [texts of the dialogs]} to its standard output.
int runPeer()
{
    const auto env = [](const char *name) { return qEnvironmentVariable(name); };
    fk::test::Harness harness;
    ProgramSession::PrepareProcess(harness, env("FK_PEER_HOME"));
    fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
    QJsonObject out;
    {
        ProgramSession s(harness);
        const bool in =
            s.login(env("FK_PEER_DOMAIN"), env("FK_PEER_USER"), env("FK_PEER_PASSWORD"));
        out[QStringLiteral("login")] = in;
        if (in) {
            QStringList said;
            const QString number = env("FK_PEER_NUMBER");
            onNextModal<QInputDialog>([&said, number](QInputDialog *box) {
                said << box->labelText();
                box->setTextValue(number);
                box->accept();
            });
            fk::test::MessageBoxScript boxes;
            s.trigger(env("FK_PEER_ACTION"));
            said << boxes.texts;
            out[QStringLiteral("said")] = QJsonArray::fromStringList(said);
        }
    }
    QFile stdOut;
    stdOut.open(stdout, QIODevice::WriteOnly);
    stdOut.write(QJsonDocument(out).toJson(QJsonDocument::Compact));
    stdOut.close();
    ucl::UnitShutdown();
    return 0;
}

} // namespace

class TestMoneyProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    // A second user of the same network.
    TestUser m_colleague;
    TestUser m_tarnUser;
    QString m_network;
    qint64 m_car = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    QString documentsFolder() const { return m_home.filePath(QStringLiteral("Documents")); }
    QString qifFolder() const { return QDir(documentsFolder()).filePath(QStringLiteral("QIF")); }
    // A car of the test: origin and handler network ids, control number and claim.
    QString car(const QString &origin, const QString &handler, int ctrlNum, const QString &claim)
    {
        return value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                    "network_id, ctrl_num, claim_num, make, model, year, "
                                    "action_pending, sale_amount) values ($1, $2, $3, $4, "
                                    "'MAZDA', 'MX-5', 2018, 1, 700) returning id"),
                     {origin, handler, QString::number(ctrlNum), claim});
    }
    QString waitingCheck(const QString &carId, const QString &amount, int type = 1)
    {
        return value(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                    "incoming, check_type, assignment_id) values ('0', "
                                    "current_date, $1::numeric, 0, $3, $2) returning id"),
                     {amount, carId, QString::number(type)});
    }
    // An outgoing loss-on-sale invoice that the network wrote.
    QString waitingInvoice(const QString &carId, const QString &network)
    {
        return value(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, amount, "
                                    "date_time, incoming, invoice_type, network_id) values ($1, "
                                    "40, current_date, 0, 3, $2) returning id"),
                     {carId, network});
    }
    QString checkMark(const QString &id) const
    {
        return value(QStringLiteral("select num || '|' || coalesce(reference, '-') from "
                                    "mossbridge.nw_check where id = $1"),
                     {id});
    }
    QString invoiceMark(const QString &id) const
    {
        return value(QStringLiteral("select coalesce(reference, '-') from mossbridge.nw_invoice "
                                    "where id = $1"),
                     {id});
    }
    QString carOpen(const QString &id) const
    {
        return value(QStringLiteral("select action_pending from mossbridge.nw_assignment where "
                                    "id = $1"),
                     {id});
    }
    // Tools > Outgoing Checks > Proceeds From Sale from number, then Tools > Outgoing
    // Invoices > Loss On Sale, each marked: said holds the two messages of each batch.
    void printProceedsAndLossOnSale(ProgramSession &s, const QString &number, QStringList &said)
    {
        onNextModal<QInputDialog>([&said, number](QInputDialog *box) {
            answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Ok});
            box->setTextValue(number);
            box->accept();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
        QTRY_COMPARE(said.size(), 2);
        answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Ok});
        QVERIFY(s.trigger(QStringLiteral("actOutgoingInvoiceLOS")));
        QTRY_COMPARE(said.size(), 4);
    }
    QByteArray qifOf(const QString &message) const
    {
        QFile file(message.section(QStringLiteral("QIF file: "), 1).trimmed());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // An outgoing loss-on-sale invoice written by the network, waiting for its batch.
    QString waitingLossInvoice(const QString &carId) { return waitingInvoice(carId, m_network); }
    // The colleague runs the batch action in a program of their own (this program started
    // again) to its end, every question answered Yes: the texts of its dialogs, and the texts
    // of the pages printed on fk-pdf meanwhile (the queue is shared: other programs' jobs
    // may be among them).
    QStringList colleagueRuns(const QString &action, const QString &number, QStringList *printed)
    {
        const QString home = m_home.filePath(QStringLiteral("colleague"));
        fk::test::WriteFile(
            QDir(home).filePath(QStringLiteral("XDG_CONFIG_HOME/user-dirs.dirs")),
            "XDG_DOCUMENTS_DIR=\"" +
                QFile::encodeName(QDir(home).filePath(QStringLiteral("Documents"))) + "\"\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FK_BATCH_PEER"), QStringLiteral("1"));
        env.insert(QStringLiteral("FK_PEER_HOME"), home);
        env.insert(QStringLiteral("FK_PEER_DOMAIN"), m_colleague.domain);
        env.insert(QStringLiteral("FK_PEER_USER"), m_colleague.name);
        env.insert(QStringLiteral("FK_PEER_PASSWORD"), m_colleague.password);
        env.insert(QStringLiteral("FK_PEER_ACTION"), action);
        env.insert(QStringLiteral("FK_PEER_NUMBER"), number);
        const int before = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));
        QProcess peer;
        peer.setProcessEnvironment(env);
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(QCoreApplication::applicationFilePath(), {});
        // This program's dialog stays open and its events go on meanwhile.
        const bool ended =
            QTest::qWaitFor([&peer] { return peer.state() == QProcess::NotRunning; }, 120000);
        if (!ended) {
            peer.kill();
            peer.waitForFinished();
        }
        const int after = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));
        for (int job = before + 1; printed && job <= after; ++job) {
            if (fk::test::waitForCupsJob(job).printer != QStringLiteral("fk-pdf"))
                continue;
            const QString pdf = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job);
            *printed << (pdf.isEmpty() ? QString()
                                       : fk::test::runProgram(QStringLiteral("pdftotext"),
                                                              {pdf, QStringLiteral("-")}));
        }
        const QJsonObject out = QJsonDocument::fromJson(peer.readAllStandardOutput()).object();
        if (!ended || !out.value(QStringLiteral("login")).toBool())
            return {QStringLiteral("<the colleague's program did not run: %1>")
                        .arg(ended ? QStringLiteral("no login") : QStringLiteral("no end"))};
        QStringList said;
        for (const QJsonValue &v : out.value(QStringLiteral("said")).toArray())
            said << v.toString();
        return said;
    }
    // A car of the network of the test with a waiting proceeds check or loss-on-sale
    // invoice; its check or invoice id.
    QString waitingRow(bool checks, int ctrlNum, const QString &claim, QString *carId = nullptr)
    {
        const QString id = car(m_network, m_network, ctrlNum, claim);
        if (carId)
            *carId = id;
        return checks ? waitingCheck(id, QStringLiteral("321")) : waitingLossInvoice(id);
    }
    QString invoiceNum(const QString &id) const
    {
        return value(QStringLiteral("select num::text from mossbridge.nw_invoice where id = $1"),
                     {id});
    }
    void removeCars(const QString &claimPattern)
    {
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like $1"),
                  {claimPattern});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        // Printed on the test queue: the workstation's usage exists before the login, which
        // keeps it.
        fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
        // The desktop's documents folder of this run.
        fk::test::WriteFile(m_home.filePath(QStringLiteral("XDG_CONFIG_HOME/user-dirs.dirs")),
                            "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documentsFolder()) + "\"\n");
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("MOSB"), QStringLiteral("money"),
                                            QStringLiteral("Money-Program-7"));
        QVERIFY(m_user.id > 0);
        m_tarnUser =
            ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("money"),
                                       QStringLiteral("Money-Program-8"));
        QVERIFY(m_tarnUser.id > 0);
        m_colleague =
            ProgramSession::CreateUser(*m_h, QStringLiteral("MOSB"), QStringLiteral("money2"),
                                       QStringLiteral("Money-Program-9"));
        QVERIFY(m_colleague.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
        m_car =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, make, model, year, "
                                 "action_pending, pool_id, filing_id, sale_amount) select $1, $1, "
                                 "1000931, 'MONEYPRG-1', 'MAZDA', 'MX-5', 2018, 1, "
                                 "(select min(id) from mossbridge.nw_pool where network_id = $1), "
                                 "(select min(id) from mossbridge.nw_orgbox where network_id = $1 "
                                 "and type = 1), 700 returning id"),
                  {m_network})
                .toLongLong();
        QVERIFY(m_car > 0);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, "
                                 "charge_type, charge_text, amount) values ($1, 5, 'Tow', 85)"),
                  {QString::number(m_car)});
    }

    void cleanupTestCase()
    {
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'MONEYPRG-%'"));
            ProgramSession::DropUser(*m_h, m_user);
            ProgramSession::DropUser(*m_h, m_tarnUser);
            ProgramSession::DropUser(*m_h, m_colleague);
        }
        ucl::UnitShutdown();
    }

    void init()
    {
        QFile::remove(qifFolder());
        QDir(qifFolder()).removeRecursively();
        // Marked check batches whose QIF files were never written would be offered first.
        m_h->exec(QStringLiteral("delete from mossbridge.nw_batch"));
    }

    // Needs Pickup > the car > the car editor's Invoices button: an outgoing invoice
    // entered there takes the network's next number when it is stored.
    void carEditorOpensTheInvoices()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Needs Pickup")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        QString grid, question, shownNum;
        bool printableUnsaved = true, printablePosted = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            onNextModal<TfrmEditInvoices>([&](TfrmEditInvoices *invoices) {
                grid = invoices->windowTitle();
                fk::test::answerNextMessageBox(QMessageBox::Yes, &question);
                invoices->dbNavigator->button(data::DBNavigator::Insert)->click();
                QTRY_VERIFY(invoices->adsMaster->state() == net::Dataset::State::Insert);
                const int advance =
                    invoices->cmbInvoiceType->findText(QStringLiteral("Advance Charges"));
                invoices->cmbInvoiceType->setCurrentIndex(advance);
                emit invoices->cmbInvoiceType->activated(advance);
                invoices->txtAmount->selectAll();
                QTest::keyClicks(invoices->txtAmount, QStringLiteral("85.00"));
                // Nothing to print before the row is stored.
                emit invoices->popInvoice->aboutToShow();
                printableUnsaved = invoices->itmAdvanceChargesInvoice->isEnabled();
                invoices->dbNavigator->button(data::DBNavigator::Post)->click();
                printablePosted = invoices->itmAdvanceChargesInvoice->isEnabled();
                invoices->btnOk->click();
                shownNum = invoices->adsMaster->fieldByName(u"NUM").asString();
            });
            editor->findChild<QPushButton *>(QStringLiteral("btnInvoices"))->click();
            editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QTRY_COMPARE(grid, QStringLiteral("Invoices"));
        QCOMPARE(question, TfrmEditInvoices::OutgoingQuestion());
        QVERIFY(!printableUnsaved);
        QVERIFY(printablePosted);
        const QStringList row =
            m_h->query(QStringLiteral("select num, amount, invoice_type from "
                                      "mossbridge.nw_invoice where assignment_id = $1 "
                                      "and incoming = 0"),
                       {QString::number(m_car)})
                .value(0);
        QCOMPARE(row.mid(1), (QStringList{QStringLiteral("85.00"), QStringLiteral("2")}));
        QVERIFY(row.value(0).toLongLong() > 0);
        QCOMPARE(shownNum, row.value(0));
    }

    // The Details page of a car list opens the invoices of the current car.
    void carListOpensTheInvoices()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMDIChildData *list = s.selectTab(QStringLiteral("Needs Pickup"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        int shownFor = 0;
        onNextModal<TfrmEditInvoices>([&shownFor](TfrmEditInvoices *invoices) {
            shownFor = invoices->RecordID;
            invoices->btnOk->click();
        });
        auto *button = list->findChild<QToolButton *>(QStringLiteral("btnInvoices"));
        QVERIFY(button && button->isEnabled());
        button->click();
        QCOMPARE(qint64(shownFor), m_car);
    }

    // Tools > Outgoing Invoices > Advance Charges prints the waiting invoices and their list,
    // marks them on Yes and says it has finished; Tools > Outgoing Checks > Proceeds asks the
    // first number, prints, numbers and marks the check and leaves the QIF file.
    void toolsMenuPrintsTheBatches()
    {
        const QString invoice =
            value(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, "
                                 "amount, date_time, incoming, invoice_type) values "
                                 "($1, 85, current_date, 0, 2) returning id"),
                  {QString::number(m_car)});
        const QString check =
            value(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                 "incoming, check_type, assignment_id) values ('0', "
                                 "current_date, 615, 0, 1, $1) returning id"),
                  {QString::number(m_car)});
        // What other cars of the network wait for these batches is printed as well: the
        // test counts only on its own rows.
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));

        QStringList said;
        answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Ok});
        QVERIFY(s.trigger(QStringLiteral("actOutgoingInvoiceAdvance")));
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(said, (QStringList{QStringLiteral("Do you want mark these invoices printed? "),
                                    QStringLiteral("Finished generating invoices")}));
        QCOMPARE(value(QStringLiteral("select reference = num::text from mossbridge.nw_invoice "
                                      "where id = $1"),
                       {invoice}),
                 QStringLiteral("t"));

        said.clear();
        onNextModal<QInputDialog>([&said](QInputDialog *box) {
            said << box->labelText();
            answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Ok});
            box->setTextValue(QStringLiteral("88001"));
            box->accept();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
        QTRY_COMPARE(said.size(), 3);
        QCOMPARE(said.mid(0, 2),
                 (QStringList{QStringLiteral("Please enter starting check number"),
                              QStringLiteral("Do you want mark these checks printed? ")}));
        QCOMPARE(value(QStringLiteral(
                           "select num || '|' || reference from mossbridge.nw_check where id = $1"),
                       {check}),
                 QStringLiteral("88001|88001"));
        // The file lies in the documents folder, never beside the program, and the closing
        // message names it.
        const QStringList files = QDir(qifFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString path = QDir(qifFolder()).filePath(files.first());
        QCOMPARE(said.at(2), QStringLiteral("Finished generating checks\n\nQIF file: ") + path);
        QVERIFY(!QFileInfo::exists(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QIF"))));
        const QByteArray content = qifOf(said.at(2));
        QVERIFY2(content.contains("\r\nT-615.00\r\nN88001\r\n") &&
                     content.contains("MNETWORK#1000931 REF:88001"),
                 content.constData());
    }

    // The car's Checks: an incoming advance payment of 278.00 from the insurer, whose
    // offered outgoing check the calculator fills, and an advance check of 175.00 the user
    // wrote by hand with its own number. Tools > Outgoing Checks > Advance Charges then pays
    // the pool the 278.00 of the offered check (not the car's sale amount of 2651.00) and
    // leaves the check written by hand as it is.
    void advanceChecksPayTheAdvancePayments()
    {
        const QString carId = value(
            QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                           "network_id, ctrl_num, claim_num, make, model, year, "
                           "action_pending, pool_id, filing_id, sale_amount, pool_stock_num) "
                           "select $1, $1, 1000951, 'MONEYPRG-ADV', 'FORD', 'F-150', 2016, 1, "
                           "(select min(id) from mossbridge.nw_pool where network_id = $1), "
                           "(select min(id) from mossbridge.nw_orgbox where network_id = $1 "
                           "and type = 1), 2651, 'STK-951' returning id"),
            {m_network});
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, "
                                 "charge_type, charge_text, amount) values ($1, 5, 'Towing', "
                                 "278), ($1, 6, 'Pool fee', 35)"),
                  {carId});
        const auto checksOfCar = [this, carId] {
            return value(QStringLiteral("select string_agg(num || '|' || incoming || '|' || "
                                        "amount || '|' || coalesce(reference, '-'), ',' order "
                                        "by id) from mossbridge.nw_check where assignment_id = "
                                        "$1"),
                         {carId});
        };

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMDIChildData *list = s.selectTab(QStringLiteral("Needs Pickup"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), carId.toLongLong()));
        bool entered = false;
        onNextModal<TfrmEditChecks>([&entered](TfrmEditChecks *checks) {
            fk::test::MessageBoxScript boxes;
            boxes.answer(TfrmEditChecks::OutgoingQuestion(), QMessageBox::No);
            boxes.answer(TfrmEditChecks::OfferQuestion(), QMessageBox::Yes);
            const auto enter = [checks](const QString &num, const QString &amount) {
                checks->dbNavigator->button(data::DBNavigator::Insert)->click();
                checks->txtCheckNum->selectAll();
                checks->txtCheckNum->del();
                QTest::keyClicks(checks->txtCheckNum, num);
                const int advance =
                    checks->cmbCheckType->findText(QStringLiteral("Advanced Charges"));
                checks->cmbCheckType->setCurrentIndex(advance);
                emit checks->cmbCheckType->activated(advance);
                checks->txtAmount->selectAll();
                checks->txtAmount->del();
                QTest::keyClicks(checks->txtAmount, amount);
                checks->dbNavigator->button(data::DBNavigator::Post)->click();
            };
            enter(QStringLiteral("INS-1"), QStringLiteral("278.00"));
            boxes.rules.clear();
            boxes.answer(TfrmEditChecks::OutgoingQuestion(), QMessageBox::Yes);
            enter(QStringLiteral("4711"), QStringLiteral("175.00"));
            entered = boxes.texts == QStringList{TfrmEditChecks::OutgoingQuestion(),
                                                 TfrmEditChecks::OfferQuestion(),
                                                 TfrmEditChecks::OutgoingQuestion()};
            checks->btnOk->click();
        });
        // The Details page's Checks button.
        auto *button = list->findChild<QToolButton *>(QStringLiteral("btnChecks"));
        QVERIFY(button && button->isEnabled());
        button->click();
        QVERIFY(entered);
        QCOMPARE(checksOfCar(), QStringLiteral("INS-1|1|278.00|-,0|0|278.00|-,4711|0|175.00|-"));

        QStringList said;
        onNextModal<QInputDialog>([&said](QInputDialog *box) {
            answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Ok});
            box->setTextValue(QStringLiteral("98001"));
            box->accept();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksAdvance")));
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(checksOfCar(),
                 QStringLiteral("INS-1|1|278.00|-,98001|0|278.00|98001,4711|0|175.00|-"));
        const QByteArray qif = qifOf(said.at(1));
        QVERIFY2(qif.contains("\r\nT-278.00\r\nN98001\r\nP") &&
                     qif.contains("MNETWORK#1000951 REF:98001\r\nA STK#: STK-951 ADVANCE\r\n") &&
                     qif.contains("\r\nAPDOUT: 278.00\r\nA FEES: 35.00\r\n") &&
                     !qif.contains("175.00") && !qif.contains("2651"),
                 qif.constData());
    }

    // TARN originated a car that MOSB handles; each network also has a car of its own. Each
    // network's batches print, number, mark and close only its rows: the check of the
    // shared car is MOSB's (it handles the car), each invoice is the network's that wrote
    // it. A statement of TARN's that would change MOSB's check finds no row to change.
    void eachNetworkPrintsItsOwnMoney()
    {
        const QString tarn = fk::test::OrgsOf(*m_h, QStringLiteral("TARN")).net;
        const QString mosb = m_network;
        const QString shared = car(tarn, mosb, 1000941, QStringLiteral("MONEYPRG-SHARED"));
        const QString tarnCar = car(tarn, tarn, 1000942, QStringLiteral("MONEYPRG-TARN"));
        const QString sharedCheck = waitingCheck(shared, QStringLiteral("321"));
        const QString tarnCheck = waitingCheck(tarnCar, QStringLiteral("123"));
        const QString mosbInvoice = waitingInvoice(shared, mosb);
        const QString tarnInvoice = waitingInvoice(shared, tarn);

        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_tarnUser));
            QStringList said;
            printProceedsAndLossOnSale(s, QStringLiteral("960001"), said);
            QCOMPARE(said.size(), 4);
            QCOMPARE(checkMark(tarnCheck), QStringLiteral("960001|960001"));
            QCOMPARE(checkMark(sharedCheck), QStringLiteral("0|-"));
            QCOMPARE(carOpen(tarnCar), QStringLiteral("0"));
            QCOMPARE(carOpen(shared), QStringLiteral("1"));
            const QByteArray qif = qifOf(said.at(1));
            QVERIFY2(qif.contains("MNETWORK#1000942 REF:960001") && !qif.contains("1000941"),
                     qif.constData());
            QCOMPARE(invoiceMark(tarnInvoice), value(QStringLiteral("select num::text from "
                                                                    "mossbridge.nw_invoice "
                                                                    "where id = $1"),
                                                     {tarnInvoice}));
            QCOMPARE(invoiceMark(mosbInvoice), QStringLiteral("-"));

            // The origin network reads the shared car's check; its update changes nothing.
            TdmMain *dm = dmMain();
            QVERIFY(dm);
            net::Params id;
            id.setValue(QStringLiteral("id"), sharedCheck.toLongLong(), net::FieldType::Integer);
            QCOMPARE(dm->QueryInteger(QStringLiteral("select count(*) from nw_check where id = "
                                                     ":id"),
                                      id),
                     1);
            QCOMPARE(dm->ExecuteSql(QStringLiteral("update nw_check set reference = '1', num = '1' "
                                                   "where id = :id"),
                                    id),
                     0);
            QCOMPARE(checkMark(sharedCheck), QStringLiteral("0|-"));
        }

        // A QIF file's name holds the second it was written in, and a batch that finds its
        // name taken warns first: TARN's file goes, as between tests, since MOSB's batch
        // may well come in the same second.
        QVERIFY(QDir(qifFolder()).removeRecursively());

        // TARN's next rows wait for TARN's next batches: MOSB's batches leave them alone.
        const QString tarnCar2 = car(tarn, tarn, 1000943, QStringLiteral("MONEYPRG-TARN2"));
        const QString tarnCheck2 = waitingCheck(tarnCar2, QStringLiteral("124"));
        const QString tarnInvoice2 = waitingInvoice(shared, tarn);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said;
        printProceedsAndLossOnSale(s, QStringLiteral("970001"), said);
        QCOMPARE(said.size(), 4);
        QCOMPARE(checkMark(sharedCheck), QStringLiteral("970001|970001"));
        QCOMPARE(checkMark(tarnCheck), QStringLiteral("960001|960001"));
        QCOMPARE(checkMark(tarnCheck2), QStringLiteral("0|-"));
        QCOMPARE(carOpen(tarnCar2), QStringLiteral("1"));
        QCOMPARE(invoiceMark(tarnInvoice2), QStringLiteral("-"));
        QCOMPARE(carOpen(shared), QStringLiteral("0"));
        const QByteArray qif = qifOf(said.at(1));
        QVERIFY2(qif.contains("MNETWORK#1000941 REF:970001") && !qif.contains("1000942") &&
                     !qif.contains("1000943"),
                 qif.constData());
        QVERIFY(invoiceMark(mosbInvoice) != QStringLiteral("-"));

        // The handler reads the invoice its origin network wrote; its marking changes nothing.
        net::Params id;
        id.setValue(QStringLiteral("id"), tarnInvoice2.toLongLong(), net::FieldType::Integer);
        QCOMPARE(dmMain()->ExecuteSql(QStringLiteral("update nw_invoice set reference = to_char(num) "
                                                     "where id = :id"),
                                      id),
                 0);
        QCOMPARE(invoiceMark(tarnInvoice2), QStringLiteral("-"));
    }

    // A workstation whose "DefaultReport" printer is not installed: Outgoing Invoices opens
    // Printer Setup first; closed without a printer, the batch stops after the one message
    // that says why. A usage switched off stops it the same way, without Printer Setup.
    // Either way the batch prints, asks and marks nothing, and while it runs no second batch
    // can start.
    void printerChoiceStopsTheBatch_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<int>("setups");
        QTest::addColumn<QString>("message");
        QTest::newRow("setup closed without a printer")
            << false << 1
            << "The printer \"no-such-printer\" of the printer usage \"DefaultReport\" is not "
               "installed.";
        QTest::newRow("usage switched off") << true << 0
                                            << "No invoices were printed: printing to the "
                                               "printer usage \"DefaultReport\" is switched "
                                               "off in Printer Setup.";
    }
    void printerChoiceStopsTheBatch()
    {
        QFETCH(bool, switchedOff);
        QFETCH(int, setups);
        QFETCH(QString, message);
        const QString invoice = waitingInvoice(QString::number(m_car), m_network);
        const auto restore = qScopeGuard([this, invoice] {
            fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_invoice where id = $1"), {invoice});
        });
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        if (switchedOff) {
            fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"), false);
        } else {
            settings::Registry reg = ucl::ProgramRegistry();
            reg.writeValue(QStringLiteral("Printers\\Default\\DefaultReport"),
                           QStringLiteral("PrinterName"), QStringLiteral("no-such-printer"));
            reg.sync();
            SetPrinterUsageConfigured(kDefaultReportUsage, false);
        }

        int shownSetups = 0;
        onNextModal<TfrmPrintSetup>([&shownSetups](TfrmPrintSetup *setup) {
            ++shownSetups;
            setup->reject();
        });
        QStringList said;
        bool secondStarted = true;
        onNextModal<QMessageBox>([&](QMessageBox *box) {
            said << box->text();
            secondStarted = s.trigger(QStringLiteral("actOutgoingInvoiceAll")) ||
                            s.trigger(QStringLiteral("actOutgoingChecksAll"));
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingInvoiceLOS")));
        // The batch has ended when the action returns.
        QCOMPARE(shownSetups, setups);
        QCOMPARE(said, QStringList{message});
        QVERIFY(!secondStarted);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(invoiceMark(invoice), QStringLiteral("-"));
        // The batch actions are back once it has ended.
        QVERIFY(s.menuItem(QStringLiteral("actOutgoingInvoiceAll"))->isEnabled());
    }

    // Two users of the network start the same batch at once: while the first one's batch
    // waits at its question, the colleague's batch (a program of its own) runs to its end. It
    // finds the rows held by the first batch, leaves them out and names them, and prints,
    // numbers and marks none of them; the first batch then marks them with its own numbers,
    // and its QIF file holds its checks.
    void twoUsersStartTheSameBatch_data()
    {
        QTest::addColumn<bool>("checks");
        QTest::addColumn<QString>("action");
        QTest::newRow("proceeds checks") << true << "actOutgoingChecksProceeds";
        QTest::newRow("loss-on-sale invoices") << false << "actOutgoingInvoiceLOS";
    }
    void twoUsersStartTheSameBatch()
    {
        QFETCH(bool, checks);
        QFETCH(QString, action);
        const auto remove = qScopeGuard([this] { removeCars(QStringLiteral("MONEYPRG-BOTH-%")); });
        const QString first = waitingRow(checks, 1000971, QStringLiteral("MONEYPRG-BOTH-1"));
        const QString second = waitingRow(checks, 1000972, QStringLiteral("MONEYPRG-BOTH-2"));

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said, colleagueSaid;
        QStringList colleaguePrinted;
        if (checks)
            enterCheckNumber(QStringLiteral("9970001"));
        onNextModal<QMessageBox>([&](QMessageBox *question) {
            said << question->text();
            colleagueSaid = colleagueRuns(action, QStringLiteral("9980001"), &colleaguePrinted);
            answerBoxes(&said, {QMessageBox::Ok});
            question->button(QMessageBox::Yes)->click();
        });
        QVERIFY(s.trigger(action));
        QTRY_COMPARE(said.size(), 2);

        const QString kinds = checks ? QStringLiteral("checks") : QStringLiteral("invoices");
        QCOMPARE(said.at(0), QStringLiteral("Do you want mark these %1 printed? ").arg(kinds));
        // The colleague was told which rows another batch prints, and printed none of them.
        const QString held = colleagueSaid.join(QStringLiteral(" | "));
        QVERIFY2(held.contains(QStringLiteral("Another batch is printing these %1, so this batch "
                                              "leaves them out:")
                                   .arg(kinds)) &&
                     held.contains(QStringLiteral("the batch of money, started")),
                 qPrintable(held));
        for (const QString &row : {first, second}) {
            const QString name =
                checks ? QStringLiteral("Control # %1,").arg(row == first ? 1000971 : 1000972)
                       : QStringLiteral("Invoice # ") + invoiceNum(row);
            QVERIFY2(held.contains(name), qPrintable(name + QStringLiteral(" in ") + held));
        }
        QVERIFY2(!held.contains(QStringLiteral("Do you want mark")), qPrintable(held));
        for (const QString &page : std::as_const(colleaguePrinted))
            QVERIFY2(!page.contains(QStringLiteral("1000971")) &&
                         !page.contains(QStringLiteral("1000972")),
                     qPrintable(page));
        if (checks) {
            QVERIFY2(held.endsWith(QStringLiteral("Finished generating checks\n\nNo QIF file was "
                                                  "written.")),
                     qPrintable(held));
            QCOMPARE(checkMark(first), QStringLiteral("9970001|9970001"));
            QCOMPARE(checkMark(second), QStringLiteral("9970002|9970002"));
            const QByteArray qif = qifOf(said.at(1));
            QVERIFY2(qif.contains("MNETWORK#1000971 REF:9970001") &&
                         qif.contains("MNETWORK#1000972 REF:9970002") && !qif.contains("998"),
                     qif.constData());
        } else {
            QVERIFY2(held.endsWith(QStringLiteral("Finished generating invoices")),
                     qPrintable(held));
            QCOMPARE(invoiceMark(first), invoiceNum(first));
            QCOMPARE(invoiceMark(second), invoiceNum(second));
        }
    }

    // Two users of the network start check batches of two types at once from one number: the
    // first one's batch keeps its numbers while it waits at its question, so the colleague's
    // batch is told which numbers are given and prints from the next free one. No two checks
    // take one number, in the records or in the QIF files; "All Checks At Once" goes on from
    // the numbers the colleague's checks carry.
    void twoBatchesNeverGiveOneNumberTwice_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("advance charges") << "actOutgoingChecksAdvance";
        QTest::newRow("all checks at once") << "actOutgoingChecksAll";
    }
    void twoBatchesNeverGiveOneNumberTwice()
    {
        QFETCH(QString, action);
        const auto remove = qScopeGuard([this] { removeCars(QStringLiteral("MONEYPRG-NUM-%")); });
        const auto newCheck = [this](int ctrlNum, int type) {
            const QString carId =
                car(m_network, m_network, ctrlNum, QStringLiteral("MONEYPRG-NUM-%1").arg(ctrlNum));
            return waitingCheck(carId, QStringLiteral("%1").arg(100 + ctrlNum % 100), type);
        };
        const QStringList advance{newCheck(1000981, 2), newCheck(1000982, 2)};
        const QStringList loss{newCheck(1000983, 3), newCheck(1000984, 3)};
        const QString proceeds = newCheck(1000985, 1);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said, colleagueSaid;
        enterCheckNumber(QStringLiteral("9930001"));
        fk::test::MessageBoxScript *rest = nullptr;
        onNextModal<QMessageBox>([&](QMessageBox *question) {
            said << question->text();
            colleagueSaid = colleagueRuns(QStringLiteral("actOutgoingChecksLOS"),
                                          QStringLiteral("9930001"), nullptr);
            // Every further box of this batch action is answered Yes or OK.
            rest = new fk::test::MessageBoxScript;
            question->button(QMessageBox::Yes)->click();
        });
        QVERIFY(s.trigger(action));
        const std::unique_ptr<fk::test::MessageBoxScript> script(rest);
        QVERIFY(script);
        QTRY_VERIFY(script->saw(QStringLiteral("Finished generating checks")));

        QCOMPARE(said.at(0), QStringLiteral("Do you want mark these checks printed? "));
        const QString told = colleagueSaid.join(QStringLiteral(" | "));
        QVERIFY2(told.contains(QStringLiteral("The 2 checks of this batch need check # 9930001 to "
                                              "9930002, but some of these numbers are given "
                                              "already:\nCheck # 9930001 to 9930002: the batch of "
                                              "money, started ")) &&
                     told.contains(QStringLiteral("The next free check # for them is 9930003. Do "
                                                  "you want to print them from check # 9930003 "
                                                  "on?")),
                 qPrintable(told));
        QCOMPARE(checkMark(advance.at(0)), QStringLiteral("9930001|9930001"));
        QCOMPARE(checkMark(advance.at(1)), QStringLiteral("9930002|9930002"));
        QCOMPARE(checkMark(loss.at(0)), QStringLiteral("9930003|9930003"));
        QCOMPARE(checkMark(loss.at(1)), QStringLiteral("9930004|9930004"));
        // All at once goes on to the proceeds check: 9930003 is carried by the colleague's check.
        if (action == QLatin1String("actOutgoingChecksAll")) {
            QVERIFY2(
                script->saw(QStringLiteral("The check of this batch needs check # 9930003, but "
                                           "that number is given already:\nCheck # 9930003: "
                                           "the check of Control # 1000983")),
                qPrintable(script->texts.join(QStringLiteral(" | "))));
            QCOMPARE(checkMark(proceeds), QStringLiteral("9930005|9930005"));
        } else {
            QCOMPARE(checkMark(proceeds), QStringLiteral("0|-"));
        }
        // No number is in two QIF files of the day (the test's and the colleague's folders).
        QMap<QByteArray, int> numbers;
        for (const QString &folder :
             {qifFolder(), m_home.filePath(QStringLiteral("colleague/Documents/QIF"))}) {
            for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
                QFile qif(file.filePath());
                QVERIFY(qif.open(QIODevice::ReadOnly));
                for (const QByteArray &line : qif.readAll().split('\n')) {
                    if (line.startsWith("N"))
                        ++numbers[line.trimmed()];
                }
            }
        }
        const QList<QByteArray> lines = numbers.keys();
        QVERIFY2(numbers.size() >= 4, lines.join(',').constData());
        for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
            QVERIFY2(it.value() == 1, it.key().constData());
        QDir(m_home.filePath(QStringLiteral("colleague/Documents/QIF"))).removeRecursively();
    }

    // A batch whose program has done nothing for longer than the server's set time holds its
    // checks no longer than a colleague wants: the colleague's batch names the holder and
    // asks whether to release it, prints and marks the checks; the holder's program then marks
    // nothing and says who released its batch.
    void anIdleBatchIsReleasedByAColleague()
    {
        const auto remove = qScopeGuard([this] {
            removeCars(QStringLiteral("MONEYPRG-IDLE-%"));
            m_h->exec(QStringLiteral("update mossbridge.batch_limits set idle_release = interval "
                                     "'30 minutes'"));
            QDir(m_home.filePath(QStringLiteral("colleague/Documents/QIF"))).removeRecursively();
        });
        const QString first = waitingRow(true, 1000991, QStringLiteral("MONEYPRG-IDLE-1"));
        const QString second = waitingRow(true, 1000992, QStringLiteral("MONEYPRG-IDLE-2"));
        m_h->exec(QStringLiteral(
            "update mossbridge.batch_limits set idle_release = interval '1 second'"));

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said, colleagueSaid;
        enterCheckNumber(QStringLiteral("9920001"));
        onNextModal<QMessageBox>([&](QMessageBox *question) {
            said << question->text();
            colleagueSaid = colleagueRuns(QStringLiteral("actOutgoingChecksProceeds"),
                                          QStringLiteral("9920101"), nullptr);
            answerBoxes(&said, {QMessageBox::Ok, QMessageBox::Ok});
            question->button(QMessageBox::Yes)->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
        QTRY_VERIFY2_WITH_TIMEOUT(said.size() == 3,
                                  qPrintable(said.join(QStringLiteral(" | ")) +
                                             QStringLiteral(" || the colleague: ") +
                                             colleagueSaid.join(QStringLiteral(" | "))),
                                  20000);

        const QString told = colleagueSaid.join(QStringLiteral(" | "));
        QVERIFY2(told.contains(QStringLiteral("The batch of money, started ")) &&
                     told.contains(QStringLiteral(", holds 2 of these checks, and its program has "
                                                  "done nothing since ")) &&
                     told.contains(QStringLiteral("Do you want to release that batch, so that this "
                                                  "batch prints them? The program of money then "
                                                  "marks none of them printed.")) &&
                     !told.contains(QStringLiteral("Another batch is printing")),
                 qPrintable(told));
        QCOMPARE(checkMark(first), QStringLiteral("9920101|9920101"));
        QCOMPARE(checkMark(second), QStringLiteral("9920102|9920102"));
        QVERIFY2(
            said.at(1).startsWith(QStringLiteral("The checks could not be marked printed; no "
                                                 "QIF file was written.")) &&
                said.at(1).contains(QStringLiteral("money2 released this batch on ")) &&
                said.at(1).contains(QStringLiteral("Nothing of this batch was marked printed")),
            qPrintable(said.at(1)));
        QCOMPARE(said.at(2),
                 QStringLiteral("Finished generating checks\n\nNo QIF file was written."));
        QVERIFY(QDir(qifFolder()).entryList(QDir::Files).isEmpty());
    }

    // While the batch waits at its question, someone numbers one of its checks by hand (or
    // marks one of its invoices): the batch marks only the other row and says that the paper
    // it printed for that one is void; the QIF file leaves that check out and its car open.
    void aRowMarkedMeanwhileKeepsItsMark_data()
    {
        QTest::addColumn<bool>("checks");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("meanwhile");
        // (4711 is the number of the check written by hand in the advance-charges test, and a
        // check number is given once in a network.)
        QTest::newRow("check numbered by hand") << true << "actOutgoingChecksProceeds"
                                                << "update nw_check set num = '4712' where id = $1";
        QTest::newRow("invoice marked") << false << "actOutgoingInvoiceLOS"
                                        << "update nw_invoice set reference = 'SENT' where id = $1";
    }
    void aRowMarkedMeanwhileKeepsItsMark()
    {
        QFETCH(bool, checks);
        QFETCH(QString, action);
        QFETCH(QString, meanwhile);
        const auto remove = qScopeGuard([this] { removeCars(QStringLiteral("MONEYPRG-MEAN-%")); });
        QString keptCar, takenCar;
        const QString kept =
            waitingRow(checks, 1000975, QStringLiteral("MONEYPRG-MEAN-1"), &keptCar);
        const QString taken =
            waitingRow(checks, 1000976, QStringLiteral("MONEYPRG-MEAN-2"), &takenCar);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said;
        if (checks)
            enterCheckNumber(QStringLiteral("9960001"));
        onNextModal<QMessageBox>([&](QMessageBox *question) {
            said << question->text();
            // Another session of the network, as the checks or invoices editor writes.
            fk::test::PgConnection other(
                m_h->networkConninfo(QStringLiteral("mossbridge_net_mosb")));
            other.exec(QStringLiteral("set search_path = mossbridge, oracle, public, pg_catalog"));
            QCOMPARE(other.exec(meanwhile, {taken}), 1);
            answerBoxes(&said, {QMessageBox::Ok, QMessageBox::Ok});
            question->button(QMessageBox::Yes)->click();
        });
        QVERIFY(s.trigger(action));
        QTRY_COMPARE(said.size(), 3);

        if (checks) {
            QVERIFY2(said.at(1).startsWith(QStringLiteral("These checks were marked printed by "
                                                          "someone else while this batch printed "
                                                          "them")) &&
                         said.at(1).contains(QStringLiteral("void")) &&
                         said.at(1).contains(QStringLiteral("Control # 1000976, ")) &&
                         said.at(1).contains(QStringLiteral("check # 9960002")) &&
                         !said.at(1).contains(QStringLiteral("1000975")),
                     qPrintable(said.at(1)));
            QCOMPARE(checkMark(kept), QStringLiteral("9960001|9960001"));
            QCOMPARE(checkMark(taken), QStringLiteral("4712|-"));
            const QByteArray qif = qifOf(said.at(2));
            QVERIFY2(qif.contains("REF:9960001") && !qif.contains("9960002") &&
                         !qif.contains("1000976"),
                     qif.constData());
            QCOMPARE(carOpen(keptCar), QStringLiteral("0"));
            QCOMPARE(carOpen(takenCar), QStringLiteral("1"));
        } else {
            QVERIFY2(said.at(1) == QStringLiteral("These invoices were marked printed by someone "
                                                  "else while this batch printed them; this "
                                                  "batch left them as they are:\nInvoice # ") +
                                       invoiceNum(taken),
                     qPrintable(said.at(1)));
            QCOMPARE(invoiceMark(kept), invoiceNum(kept));
            QCOMPARE(invoiceMark(taken), QStringLiteral("SENT"));
        }
    }

    // The checks are marked, but their QIF file cannot be written (a file stands where the
    // QIF folder should be) and the user gives up: the car stays open. The next Outgoing
    // Checks, here a colleague's, offers that batch's file first; written, it holds the
    // check with its number and the car is closed.
    void aMarkedBatchWritesItsQifFileLater()
    {
        const auto remove = qScopeGuard([this] {
            removeCars(QStringLiteral("MONEYPRG-LATER-%"));
            QFile::remove(qifFolder());
        });
        QString carId;
        const QString check = waitingRow(true, 1000978, QStringLiteral("MONEYPRG-LATER-1"), &carId);
        fk::test::WriteFile(qifFolder(), "not a folder");
        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_user));
            QStringList said;
            enterCheckNumber(QStringLiteral("9950001"));
            answerBoxes(&said, {QMessageBox::Yes, QMessageBox::Cancel, QMessageBox::Ok});
            QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
            QTRY_COMPARE(said.size(), 3);
            QVERIFY2(said.at(1).contains(QStringLiteral("The cars of these checks stay open until "
                                                        "the file is written.")) &&
                         said.at(1).contains(QStringLiteral("Outgoing Checks offers to write it "
                                                            "when it starts next")),
                     qPrintable(said.at(1)));
            QCOMPARE(said.at(2), QStringLiteral("Finished generating checks\n\nNo QIF file was "
                                                "written."));
        }
        QCOMPARE(checkMark(check), QStringLiteral("9950001|9950001"));
        QCOMPARE(carOpen(carId), QStringLiteral("1"));
        QVERIFY(QFile::remove(qifFolder()));

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_colleague));
        QStringList said;
        answerBoxes(&said, {QMessageBox::Yes});
        onNextModal<QInputDialog>([&said](QInputDialog *box) {
            said << box->labelText();
            answerBoxes(&said, {QMessageBox::Ok});
            box->reject();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
        QTRY_COMPARE(said.size(), 3);
        QVERIFY2(said.at(0).startsWith(QStringLiteral("The checks of the batch \"List of Checks: "
                                                      "Sales Proceeds to Ins Company\" that money "
                                                      "marked printed on ")) &&
                     said.at(0).endsWith(QStringLiteral(" (1 in all) have no QIF file. Their cars "
                                                        "stay open until it is written. Do you "
                                                        "want to write it now?")),
                 qPrintable(said.at(0)));
        QCOMPARE(said.at(1), QStringLiteral("Please enter starting check number"));
        const QStringList files = QDir(qifFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(said.at(2),
                 QStringLiteral("QIF file: ") + QDir(qifFolder()).filePath(files.first()));
        const QByteArray qif = qifOf(said.at(2));
        QVERIFY2(qif.contains("\r\nN9950001\r\n") && qif.contains("MNETWORK#1000978 REF:9950001"),
                 qif.constData());
        QCOMPARE(carOpen(carId), QStringLiteral("0"));
        // The server knows the file: the batch is not offered again.
        QCOMPARE(value(QStringLiteral("select b.qif_file from mossbridge.nw_batch b, "
                                      "mossbridge.nw_batch_row r where r.batch_id = b.id and "
                                      "b.kind = 'C' and r.row_id = $1"),
                       {check}),
                 QDir(qifFolder()).filePath(files.first()));
    }

    // A check the network wrote by hand with its own number counts as printed: a starting
    // number not above it is questioned, and No prints nothing.
    void handWrittenChecksCountForTheHighestNumber()
    {
        const auto remove = qScopeGuard([this] { removeCars(QStringLiteral("MONEYPRG-HAND-%")); });
        QString carId;
        const QString waiting =
            waitingRow(true, 1000979, QStringLiteral("MONEYPRG-HAND-1"), &carId);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                                 "incoming, check_type, assignment_id) values ('9990001', "
                                 "current_date, 15, 0, 1, $1)"),
                  {carId});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList said;
        onNextModal<QInputDialog>([&said](QInputDialog *box) {
            answerBoxes(&said, {QMessageBox::No});
            box->setTextValue(QStringLiteral("9989001"));
            box->accept();
        });
        QVERIFY(s.trigger(QStringLiteral("actOutgoingChecksProceeds")));
        QCOMPARE(said, QStringList{QStringLiteral("Check # 9989001 is not above the highest check "
                                                  "# already printed (9990001). Do you want to "
                                                  "print the checks from 9989001 on?")});
        QCOMPARE(checkMark(waiting), QStringLiteral("0|-"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("FK_BATCH_PEER"))
        return runPeer();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMoneyProgram test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_money_program.moc"
