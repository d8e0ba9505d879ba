// The invoices of a car against the real application server, as TARN\admin: outgoing
// invoices numbered by the server, the posted row found again by its id, incoming invoices
// that need a number, the amount calculator, and the print menu with the previews of one
// invoice and of the remaining balance (printer usage "DefaultReport" on the CUPS test
// queue fk-pdf). The cars ("INVOICES-...") are this test's own and removed at the end.

#include "../frame/test_editbase_session.h"
#include "../output/serversession.h"
#include "gridcolumns.h"
#include "test_workflow_support.h"

#include "frame/appuser.h"
#include "output/frfassignmentinvoice.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/report/previewwidget.h"
#include "platform/report/textexport.h"
#include "workflow/frmeditinvoices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using fk::test::LoggedInSession;

namespace {

// Runs script inside the dialog's modal loop (reading the rows waits for the server before
// the dialog shows).
void runGrid(TfrmEditGrid &dlg, qint64 carId, std::function<void()> script)
{
    RunWithScript(dlg, std::move(script), [&dlg, carId] { dlg.Execute(int(carId)); });
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

void choose(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

} // namespace

class TestInvoices : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    std::unique_ptr<TfrmEditInvoices> m_grid;
    QObject m_forms;

    fk::test::Harness &harness() { return m_session->harness; }
    fk::test::RecordingMessages &messages() { return m_session->messages; }
    QString value(const QString &sql, const QStringList &params = {})
    {
        return harness().query(sql, params).value(0).value(0);
    }
    qint64 newCar(const QString &claim) { return m_session->newCar(claim).toLongLong(); }
    QString addInvoice(qint64 car, const QString &num, int incoming, int type,
                       const QString &amount)
    {
        return value(
            QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, amount, "
                           "date_time, incoming, invoice_type) values ($1, $2, $3, "
                           "current_date, $4, $5) returning id"),
            {QString::number(car), num, amount, QString::number(incoming), QString::number(type)});
    }
    QStringList texts()
    {
        QStringList out;
        for (const auto &m : messages().messages)
            out << m.kind + QLatin1Char(':') + m.text;
        return out;
    }
    // Answers "Is it outgoing invoice?".
    void answerOutgoing(bool outgoing) { messages().answer = outgoing; }
    void insertRow() { m_grid->dbNavigator->button(data::DBNavigator::Insert)->click(); }
    void postRow() { m_grid->dbNavigator->button(data::DBNavigator::Post)->click(); }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        qvUser().NetworkID =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                .toInt();
        qvUser().UserName = QStringLiteral("admin");
        m_grid = std::make_unique<TfrmEditInvoices>();
        TfrmFRAssignmentInvoice::CreateAutoForm(&m_forms);
        TfrmFRList::CreateAutoForm(&m_forms);
        TfrmFRPreview::CreateAutoForm(&m_forms);
        PrinterUsageUi().warning = [](const QString &) {};
        PrinterUsageUi().showPrinterSetup = [](const QString &) {};
    }

    void cleanupTestCase()
    {
        if (!m_session)
            return;
        m_grid.reset();
        harness().exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'INVOICES-%'"));
        m_session.reset();
    }

    void cleanup()
    {
        harness().exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'INVOICES-%'"));
    }

    void init()
    {
        messages().messages.clear();
        messages().onMessage = nullptr;
        messages().answer = true;
    }

    // Yes to "Is it outgoing invoice?": the number is the server's (shown, not typed), the
    // row is dated today, the type is chosen from the list; after the post the rows are read
    // again and the new row, with the number the server gave it, is current.
    void outgoingInvoiceTakesTheServersNumber()
    {
        const qint64 car = newCar(QStringLiteral("INVOICES-OUT"));
        addInvoice(car, QStringLiteral("1"), 1, 2, QStringLiteral("5"));
        answerOutgoing(true);
        bool numReadOnly = false, typeEditable = true;
        QVariant numBeforePost, date;
        qint64 currentId = 0;
        QString currentNum, shownType;
        QStringList columns;
        runGrid(*m_grid, car, [&] {
            insertRow();
            numReadOnly = m_grid->txtInvoiceNum->isReadOnly();
            numBeforePost = m_grid->adsMaster->fieldByName(u"NUM").value();
            date = m_grid->adsMaster->fieldByName(u"DATE_TIME").value();
            typeEditable = m_grid->cmbInvoiceType->isEditable();
            choose(m_grid->cmbInvoiceType, QStringLiteral("Cancellation"));
            typeInto(m_grid->txtAmount, QStringLiteral("410.25"));
            postRow();
            currentId = m_grid->adsMaster->fieldByName(u"ID").asInteger();
            currentNum = m_grid->adsMaster->fieldByName(u"NUM").asString();
            shownType = m_grid->adsMaster->fieldByName(u"INVOICE_TYPE_MEMO").asString();
            columns = VisibleColumnTitles(*m_grid->Grid);
            m_grid->btnOk->click();
        });
        QVERIFY(texts().contains(QStringLiteral("confirm:Is it outgoing invoice?")));
        QVERIFY(numReadOnly);
        QVERIFY(!typeEditable);
        QVERIFY(numBeforePost.isNull());
        QCOMPARE(date.toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
        const QStringList row =
            harness()
                .query(
                    QStringLiteral(
                        "select id, num, incoming, invoice_type, amount from mossbridge.nw_invoice "
                        "where assignment_id = $1 and incoming = 0"),
                    {QString::number(car)})
                .value(0);
        QCOMPARE(row.mid(2),
                 (QStringList{QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("410.25")}));
        QCOMPARE(QString::number(currentId), row.value(0));
        QCOMPARE(currentNum, row.value(1));
        QVERIFY(currentNum.toLongLong() > 0);
        QCOMPARE(shownType, QStringLiteral("Cancellation"));
        // The rows read again keep the grid's column order.
        QCOMPARE(columns, (QStringList{"Invoice #", "Date", "Amount", "Invoice Type"}));
    }

    // No: an incoming invoice needs the number its sender gave. Without one the post is
    // refused and nothing reaches the server; a number that an earlier invoice of the car
    // carries too is stored, and the cursor stands on the new row, not on the older one.
    void incomingInvoiceNeedsItsNumber()
    {
        const qint64 car = newCar(QStringLiteral("INVOICES-IN"));
        const QString older = addInvoice(car, QStringLiteral("500"), 1, 3, QStringLiteral("20"));
        answerOutgoing(false);
        bool stillInserting = false, numReadOnly = true;
        QStringList afterRefusal;
        qint64 currentId = 0;
        runGrid(*m_grid, car, [&] {
            insertRow();
            numReadOnly = m_grid->txtInvoiceNum->isReadOnly();
            choose(m_grid->cmbInvoiceType, QStringLiteral("Loss On Sale"));
            postRow();
            stillInserting = m_grid->adsMaster->state() == net::Dataset::State::Insert;
            afterRefusal = texts();
            typeInto(m_grid->txtInvoiceNum, QStringLiteral("500"));
            postRow();
            currentId = m_grid->adsMaster->fieldByName(u"ID").asInteger();
            m_grid->btnOk->click();
        });
        QVERIFY(!numReadOnly);
        QVERIFY(stillInserting);
        QCOMPARE(afterRefusal, (QStringList{QStringLiteral("confirm:Is it outgoing invoice?"),
                                            QStringLiteral("warning:Please enter invoice#.")}));
        const QString newer =
            value(QStringLiteral("select max(id) from mossbridge.nw_invoice where "
                                 "assignment_id = $1 and num = 500 and incoming = 1"),
                  {QString::number(car)});
        QVERIFY(newer != older);
        QCOMPARE(QString::number(currentId), newer);
    }

    // The calculator fills the amount of an outgoing invoice being edited from the server:
    // the advance amount for Advance Charges, the net amount for Loss On Sale, Cancellation
    // and Final, never negative; a Credit invoice gets the message, an incoming one nothing.
    void calculatorByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QStringList>("said");
        const QString unknown =
            QStringLiteral("warning:Can not calculate amount for specified invoice type");
        // Charges 150.75 (40.25 of them advance), sale 400, incoming advances 10: net -259.25.
        QTest::newRow("advance") << "Advance Charges" << true << "30.25" << QStringList{};
        QTest::newRow("loss on sale") << "Loss On Sale" << true << "259.25" << QStringList{};
        QTest::newRow("cancellation") << "Cancellation" << true << "259.25" << QStringList{};
        QTest::newRow("final") << "Final" << true << "259.25" << QStringList{};
        QTest::newRow("credit") << "Credit" << true << "1.00" << QStringList{unknown};
        QTest::newRow("incoming") << "Final" << false << "1.00" << QStringList{};
    }
    void calculatorByType()
    {
        QFETCH(QString, type);
        QFETCH(bool, outgoing);
        QFETCH(QString, amount);
        QFETCH(QStringList, said);
        const qint64 car = newCar(QStringLiteral("INVOICES-CALC"));
        const QString id = QString::number(car);
        harness().exec(
            QStringLiteral("update mossbridge.nw_assignment set sale_amount = 400 where id = $1"),
            {id});
        harness().exec(
            QStringLiteral(
                "insert into mossbridge.nw_assignment_charge (assignment_id, charge_type, "
                "charge_text, amount) values ($1, 5, 'Tow', 40.25), ($1, 6, 'Storage', 110.50)"),
            {id});
        harness().exec(
            QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, check_type, "
                           "assignment_id) values ('1', 10, 1, 2, $1)"),
            {id});
        addInvoice(car, QStringLiteral("77"), outgoing ? 0 : 1, 1, QStringLiteral("1"));
        QString shown;
        runGrid(*m_grid, car, [&] {
            choose(m_grid->cmbInvoiceType, type);
            messages().messages.clear();
            m_grid->btnCalcInvoiceAmt->click();
            shown = m_grid->adsMaster->fieldByName(u"AMOUNT").asString();
            // Closed without Ok: the row is not written.
            m_grid->reject();
        });
        QCOMPARE(texts(), said);
        QCOMPARE(shown.toDouble(), amount.toDouble());
    }

    // Only the item of the current invoice's type can be printed; the remaining balance
    // always can. An empty list offers no invoice.
    void printMenuFollowsTheType()
    {
        const qint64 car = newCar(QStringLiteral("INVOICES-MENU"));
        for (int type = 1; type <= 5; ++type)
            addInvoice(car, QString::number(7000 + type), 1, type, QStringLiteral("10"));
        const qint64 empty = newCar(QStringLiteral("INVOICES-NONE"));
        QStringList enabled;
        const auto snapshot = [&] {
            QString items;
            for (QAction *a : {m_grid->itmAdvanceChargesInvoice, m_grid->itmLossOnSaleInvoice,
                               m_grid->itmCancellationInvoice, m_grid->itmFinalInvoice,
                               m_grid->StillUnpaidInvoice1})
                items += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            return items;
        };
        runGrid(*m_grid, car, [&] {
            for (int type = 1; type <= 5; ++type) {
                QVERIFY(m_grid->adsMaster->locate(QStringLiteral("INVOICE_TYPE"), type));
                enabled << QString::number(type) + QLatin1Char(':') + snapshot();
            }
            m_grid->btnOk->click();
        });
        runGrid(*m_grid, empty, [&] {
            enabled << QStringLiteral("none:") + snapshot();
            m_grid->btnOk->click();
        });
        QCOMPARE(enabled, (QStringList{"1:00001", "2:10001", "3:01001", "4:00101", "5:00011",
                                       "none:00001"}));
    }

    // The item shows the current invoice with its type's report in the preview window,
    // titled with the item's caption; Remaining Balance Invoice shows the car's still
    // unpaid invoice there.
    void printMenuShowsThePreview_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("final") << 5 << "itmFinalInvoice"
                               << "Final Invoice"
                               << "Invoice #: 7105";
        QTest::newRow("advance") << 2 << "itmAdvanceChargesInvoice"
                                 << "Advanced Charges"
                                 << "Advance Charges";
        QTest::newRow("remaining balance") << 5 << "StillUnpaidInvoice1"
                                           << "Still Unpaid Invoice"
                                           << "INVOICES-PRINT";
    }
    void printMenuShowsThePreview()
    {
        QFETCH(int, type);
        QFETCH(QString, item);
        QFETCH(QString, title);
        QFETCH(QString, text);
        fk::test::setDefaultReportPrinter(QStringLiteral("fk-pdf"));
        const qint64 car = newCar(QStringLiteral("INVOICES-PRINT"));
        harness().exec(
            QStringLiteral(
                "update mossbridge.nw_assignment set filing_id = (select min(id) from "
                "mossbridge.nw_orgbox where network_id = origin_network_id and type = 1) "
                "where id = $1"),
            {QString::number(car)});
        harness().exec(
            QStringLiteral(
                "insert into mossbridge.nw_assignment_charge (assignment_id, charge_type, "
                "charge_text, amount) values ($1, 5, 'Tow', 99.50)"),
            {QString::number(car)});
        addInvoice(car, QStringLiteral("7105"), 0, type, QStringLiteral("99.50"));
        QString shownTitle, shownText;
        runGrid(*m_grid, car, [&] {
            whenShown<TfrmFRPreview>([&](TfrmFRPreview *preview) {
                shownTitle = preview->windowTitle();
                if (preview->frPreview1->document())
                    shownText = report::exportText(*preview->frPreview1->document());
                preview->reject();
            });
            QAction *action = m_grid->popInvoice->findChild<QAction *>(item);
            QVERIFY(action && action->isEnabled());
            action->trigger();
            m_grid->btnOk->click();
        });
        QVERIFY2(texts().isEmpty(), qPrintable(texts().join(QLatin1Char('\n'))));
        QCOMPARE(shownTitle, title);
        QVERIFY2(shownText.contains(text), qPrintable(shownText));
    }
};

QTEST_MAIN(TestInvoices)
#include "test_invoices.moc"
