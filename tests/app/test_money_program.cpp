// The whole program logged in against the real application server, as a user reaches the
// invoices and the batches: a car list's car editor opens the car's invoices, where an
// outgoing invoice takes the server's number; Tools > Outgoing Invoices and Outgoing Checks
// print their batches on the CUPS test queue fk-pdf ("DefaultReport"), mark them, and the
// check batch leaves its QIF file.

#include "harness/programsession.h"

#include "../output/serversession.h"

#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "output/batchprint.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditinvoices.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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

} // namespace

class TestMoneyProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    QString m_network;
    qint64 m_car = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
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
        batch::SetQifFolder(m_home.filePath(QStringLiteral("QIF")));
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("MOSB"), QStringLiteral("money"),
                                            QStringLiteral("Money-Program-7"));
        QVERIFY(m_user.id > 0);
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
        batch::SetQifFolder(QString());
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'MONEYPRG-%'"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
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
        QCOMPARE(said, (QStringList{QStringLiteral("Please enter starting check number"),
                                    QStringLiteral("Do you want mark these checks printed? "),
                                    QStringLiteral("Finished generating checks")}));
        QCOMPARE(value(QStringLiteral(
                           "select num || '|' || reference from mossbridge.nw_check where id = $1"),
                       {check}),
                 QStringLiteral("88001|88001"));
        const QStringList files =
            QDir(m_home.filePath(QStringLiteral("QIF"))).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile qif(QDir(m_home.filePath(QStringLiteral("QIF"))).filePath(files.first()));
        QVERIFY(qif.open(QIODevice::ReadOnly));
        const QByteArray content = qif.readAll();
        QVERIFY2(content.contains("\r\nT-615.00\r\nN88001\r\n") &&
                     content.contains("MNETWORK#1000931 REF:88001"),
                 content.constData());
    }
};

QTEST_MAIN(TestMoneyProgram)
#include "test_money_program.moc"
