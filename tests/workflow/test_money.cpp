// The charges and checks of a car against the real application server, as TARN\admin:
// the footer sum of the shown charge type, new charges, the "Charges Completed?" flag,
// new incoming and outgoing checks, the offered outgoing check and its amount. The cars
// ("MONEY-...") and presets are this test's own and removed at the end.

#include "../frame/test_editbase_session.h"
#include "../frame/test_periph_modal.h"

#include "frame/appuser.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/gridfooter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using fk::test::LoggedInSession;

namespace {

// Runs script inside the dialog's modal loop (reading the rows waits for the server
// before the dialog shows); a dialog still open after 20 s is closed.
void runGrid(TfrmEditGrid &dlg, qint64 carId, const std::function<void()> &script)
{
    whenShown<TfrmEditGrid>([script](TfrmEditGrid *) { script(); });
    // The dialog is used again by the next case: the watchdog ends with this run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&dlg] { dlg.done(QDialog::Rejected); });
    watchdog.start(20000);
    dlg.Execute(int(carId));
}

void choose(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

template <class T> T *child(QObject &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

class TestMoney : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    QString m_network;
    std::unique_ptr<TfrmEditCharges> m_charges;
    std::unique_ptr<TfrmEditChecks> m_checks;

    fk::test::Harness &harness() { return m_session->harness; }
    QString value(const QString &sql, const QStringList &params = {})
    {
        return harness().query(sql, params).value(0).value(0);
    }
    qint64 newCar(const QString &claim, const QString &saleAmount = QString())
    {
        const QString id = m_session->newCar(claim);
        harness().exec(QStringLiteral("update mossbridge.nw_assignment set sale_amount = "
                                      "$2::numeric where id = $1"),
                       {id, saleAmount});
        return id.toLongLong();
    }
    void addCharge(qint64 car, int type, const QString &text, const QString &amount)
    {
        harness().exec(QStringLiteral("insert into mossbridge.nw_assignment_charge "
                                      "(assignment_id, charge_type, charge_text, amount) "
                                      "values ($1, $2, $3, $4::numeric)"),
                       {QString::number(car), QString::number(type), text, amount});
    }
    QString addCheck(qint64 car, int incoming, int type, const QString &amount)
    {
        return value(
            QStringLiteral("insert into mossbridge.nw_check (num, date_time, amount, "
                           "incoming, check_type, assignment_id, edited_by) values "
                           "('900', now()::date, $1::numeric, $2, $3, $4, 'seed') "
                           "returning id"),
            {amount, QString::number(incoming), QString::number(type), QString::number(car)});
    }
    // The car's checks as "num|incoming|type|amount|edited_by", in the order entered.
    QStringList checks(qint64 car)
    {
        QStringList out;
        for (const QStringList &r :
             harness().query(QStringLiteral("select num, incoming, check_type, amount, edited_by "
                                            "from mossbridge.nw_check where assignment_id = $1 "
                                            "order by id"),
                             {QString::number(car)}))
            out << r.join(QLatin1Char('|'));
        return out;
    }
    fk::test::RecordingMessages &messages() { return m_session->messages; }
    QStringList questions()
    {
        QStringList out;
        for (const auto &m : messages().messages)
            out << m.kind + QLatin1Char(':') + m.text;
        return out;
    }
    // Answers "Is it outgoing check?" with outgoing and the offer with offer.
    void answer(bool outgoing, bool offer)
    {
        messages().onMessage = [this, outgoing, offer] {
            messages().answer =
                messages().messages.last().text == TfrmEditChecks::OutgoingQuestion() ? outgoing
                                                                                      : offer;
        };
    }
    void insertRow(TfrmEditGrid &grid)
    {
        grid.dbNavigator->button(data::DBNavigator::Insert)->click();
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        qvUser().NetworkID = m_network.toInt();
        qvUser().NetworkCode = QStringLiteral("TARN");
        qvUser().UserName = QStringLiteral("admin");
        harness().exec(QStringLiteral(
            "insert into mossbridge.qv_string (stringtype, skey, sdesc) values "
            "(5, 'TARN', 'MONEY-Advance'), (7, 'TARN', 'MONEY-Title'), (7, 'TARN', 'MONEY-Fax'), "
            "(7, 'MOSB', 'MONEY-Other network')"));
        m_charges = std::make_unique<TfrmEditCharges>();
        m_checks = std::make_unique<TfrmEditChecks>();
    }

    void cleanupTestCase()
    {
        if (!m_session)
            return;
        m_charges.reset();
        m_checks.reset();
        harness().exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'MONEY-%'"));
        harness().exec(
            QStringLiteral("delete from mossbridge.qv_string where sdesc like 'MONEY-%'"));
        m_session.reset();
    }

    void init()
    {
        messages().messages.clear();
        messages().onMessage = nullptr;
        messages().answer = true;
    }

    // --- Charges ------------------------------------------------------------------------

    // The footer holds the server's sum of the charges that pass the chosen filter, as
    // ten right-aligned characters; a car without charges shows 0.00.
    void chargesFooterSumsTheShownType_data()
    {
        QTest::addColumn<bool>("withCharges");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("footer");
        QTest::newRow("no charges") << false << "All" << 0 << "      0.00";
        QTest::newRow("all") << true << "All" << 4 << "    117.40";
        QTest::newRow("advance") << true << "Advance Charges" << 1 << "     10.25";
        QTest::newRow("pool") << true << "Pool Charges" << 2 << "      7.15";
        QTest::newRow("network") << true << "Network Charges" << 1 << "    100.00";
    }
    void chargesFooterSumsTheShownType()
    {
        QFETCH(bool, withCharges);
        QFETCH(QString, filter);
        QFETCH(int, rows);
        QFETCH(QString, footer);
        const qint64 car = newCar(QStringLiteral("MONEY-FOOTER"));
        if (withCharges) {
            addCharge(car, 5, QStringLiteral("Towing"), QStringLiteral("10.25"));
            addCharge(car, 6, QStringLiteral("Storage"), QStringLiteral("3.10"));
            addCharge(car, 6, QStringLiteral("Gate"), QStringLiteral("4.05"));
            addCharge(car, 7, QStringLiteral("Title"), QStringLiteral("100"));
        }
        int shown = -1;
        QString text, types;
        bool amountInView = false;
        runGrid(*m_charges, car, [&] {
            choose(child<QComboBox>(*m_charges, "cmbFilter"), filter);
            shown = m_charges->adsMaster->recordCount();
            text = child<TGridFooter>(*m_charges, "GridFooter")->cellText(QStringLiteral("amount"));
            // The amounts and their total show whole: the column ends inside the grid, beside
            // the row numbers, and holds the total.
            const QHeaderView *header = m_charges->Grid->horizontalHeader();
            const int amount =
                m_charges->Grid->datasetModel()->columnOfField(QStringLiteral("AMOUNT"));
            amountInView = header->sectionViewportPosition(amount) + header->sectionSize(amount) <=
                               m_charges->Grid->viewport()->width() &&
                           m_charges->GridFooter->fontMetrics().horizontalAdvance(text.trimmed()) <
                               header->sectionSize(amount);
            for (int r = 0; r < shown; ++r)
                types += m_charges->adsMaster->rowValue(r, u"CHARGE_TYPE_MEMO").toString() + ';';
            child<QPushButton>(*m_charges, "btnOk")->click();
        });
        QCOMPARE(shown, rows);
        QCOMPARE(text, footer);
        QVERIFY(amountInView);
        if (filter != QLatin1String("All"))
            QCOMPARE(types, QString(filter + ';').repeated(rows));
    }

    // A new charge takes the current date and time and the dialog's car; its type is
    // chosen only while inserting and narrows the presets to the user's network's texts of
    // that type; the footer follows the post.
    void newChargeIsDatedAndFiled()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-NEW"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QStringList presets;
        bool typeWhileInserting = false, typeAfterPost = true;
        QDateTime stamped;
        QString footer;
        runGrid(*m_charges, car, [&] {
            insertRow(*m_charges);
            stamped = m_charges->adsMaster->fieldByName(u"DATE_TIME").asDateTime();
            typeWhileInserting = m_charges->txtChargeType->isEnabled();
            choose(m_charges->txtChargeType, QStringLiteral("Network Charges"));
            for (int i = 0; i < m_charges->txtChargeDesc->count(); ++i)
                presets << m_charges->txtChargeDesc->itemText(i);
            QTest::keyClicks(m_charges->txtChargeDesc->lineEdit(), QStringLiteral("Fax fee"));
            typeInto(m_charges->txtAmount, QStringLiteral("12.50"));
            m_charges->dbNavigator->button(data::DBNavigator::Post)->click();
            typeAfterPost = m_charges->txtChargeType->isEnabled();
            footer = m_charges->GridFooter->cellText(QStringLiteral("AMOUNT"));
            m_charges->btnOk->click();
        });
        QVERIFY(stamped >= before && stamped <= QDateTime::currentDateTime());
        presets.sort();
        QCOMPARE(presets,
                 (QStringList{QStringLiteral("MONEY-Fax"), QStringLiteral("MONEY-Title")}));
        QVERIFY(typeWhileInserting);
        QVERIFY(!typeAfterPost);
        QCOMPARE(footer, QStringLiteral("     12.50"));
        const QStringList row =
            harness()
                .query(QStringLiteral("select charge_type, charge_text, amount, "
                                      "abs(extract(epoch from (date_time::timestamp - "
                                      "localtimestamp))) < 120 from "
                                      "mossbridge.nw_assignment_charge where assignment_id = $1"),
                       {QString::number(car)})
                .value(0);
        QCOMPARE(row, (QStringList{QStringLiteral("7"), QStringLiteral("Fax fee"),
                                   QStringLiteral("12.50"), QStringLiteral("t")}));
    }

    // A description typed on a new charge stays when the type is picked or corrected
    // afterwards (the presets offered change with it); Enter keeps the typed text and, as
    // anywhere in the dialog, confirms it with Ok.
    void typedDescriptionSurvivesTypeAndEnter()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-TYPED"));
        QStringList shown;
        runGrid(*m_charges, car, [&] {
            insertRow(*m_charges);
            QComboBox *desc = m_charges->txtChargeDesc;
            desc->setFocus();
            QTest::keyClicks(desc->lineEdit(), QStringLiteral("Fax fee"));
            choose(m_charges->txtChargeType, QStringLiteral("Network Charges"));
            shown << desc->currentText();
            choose(m_charges->txtChargeType, QStringLiteral("Advance Charges"));
            shown << desc->currentText();
            typeInto(m_charges->txtAmount, QStringLiteral("5.00"));
            desc->setFocus();
            QTest::keyClick(desc->lineEdit(), Qt::Key_Return);
            shown << desc->currentText();
        });
        QCOMPARE(m_charges->result(), int(QDialog::Accepted));
        QCOMPARE(shown, QStringList(3, QStringLiteral("Fax fee")));
        QCOMPARE(questions(), QStringList());
        QCOMPARE(harness().query(QStringLiteral("select charge_type::text, charge_text, amount::text "
                                                "from mossbridge.nw_assignment_charge where "
                                                "assignment_id = $1"),
                                 {QString::number(car)}),
                 (QList<QStringList>{
                     {QStringLiteral("5"), QStringLiteral("Fax fee"), QStringLiteral("5.00")}}));
    }

    // Ok writes the ticked flag to the car; an untouched flag writes nothing, and a flag
    // ticked but left with the window's close button is not written either.
    void chargesCompletedIsWrittenOnOk_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ticked, Ok") << true << true << "1";
        QTest::newRow("untouched, Ok") << false << true << "";
        QTest::newRow("ticked, closed") << true << false << "";
    }
    void chargesCompletedIsWrittenOnOk()
    {
        QFETCH(bool, tick);
        QFETCH(bool, ok);
        QFETCH(QString, stored);
        const qint64 car = newCar(QStringLiteral("MONEY-DONE"));
        harness().exec(QStringLiteral("update mossbridge.nw_assignment set charges_done = null "
                                      "where id = $1"),
                       {QString::number(car)});
        bool typeLocked = false;
        runGrid(*m_charges, car, [&] {
            if (tick) {
                m_charges->txtCharges_Done->click();
                typeLocked = !m_charges->txtChargeType->isEnabled();
            }
            if (ok)
                m_charges->btnOk->click();
            else
                m_charges->reject();
        });
        if (tick)
            QVERIFY(typeLocked);
        QCOMPARE(value(QStringLiteral("select charges_done from mossbridge.nw_assignment "
                                      "where id = $1"),
                       {QString::number(car)}),
                 stored);
        QVERIFY(m_charges->adsCar->state() != net::Dataset::State::Edit);
    }

    // The car editor's Checks and Charges buttons run the program's own grids for the
    // car; a grid the run has not created (invoices, here) is passed over.
    void carEditorRunsTheMoneyGrids()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-EDITOR"));
        addCharge(car, 6, QStringLiteral("Storage"), QStringLiteral("3.10"));
        addCheck(car, 1, 2, QStringLiteral("30.00"));
        QObject owner;
        TfrmEditCar *editor = TfrmEditCar::CreateAutoForm(&owner);
        TfrmEditCharges::CreateAutoForm(&owner);
        TfrmEditChecks::CreateAutoForm(&owner);
        QVERIFY(editor->RunMoneyGrid);
        QStringList shown;
        for (const char *name : {"frmEditCharges", "frmEditChecks"}) {
            whenShown<TfrmEditGrid>([&shown](TfrmEditGrid *grid) {
                shown << QStringLiteral("%1:%2:%3")
                             .arg(grid->objectName())
                             .arg(grid->RecordID)
                             .arg(grid->adsMaster->recordCount());
                grid->btnOk->click();
            });
            editor->RunMoneyGrid(QString::fromLatin1(name), car);
        }
        // Returns at once: this run created no invoices grid.
        editor->RunMoneyGrid(QStringLiteral("frmEditInvoices"), car);
        const QString id = QString::number(car);
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("frmEditCharges:") + id + QStringLiteral(":1"),
                              QStringLiteral("frmEditChecks:") + id + QStringLiteral(":1")}));
        QVERIFY(frmEditCharges() && frmEditChecks());
    }

    // --- Checks -------------------------------------------------------------------------

    // No to "Is it outgoing check?": an incoming check dated today, entered by the user,
    // with the number typed; its post offers the outgoing check (declined here).
    void incomingCheckWhenNotOutgoing()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-IN"));
        answer(false, false);
        QVariant date;
        runGrid(*m_checks, car, [&] {
            insertRow(*m_checks);
            date = m_checks->adsMaster->fieldByName(u"DATE_TIME").value();
            typeInto(m_checks->txtCheckNum, QStringLiteral("1234"));
            choose(m_checks->cmbCheckType, QStringLiteral("Advanced Charges"));
            typeInto(m_checks->txtAmount, QStringLiteral("50.00"));
            m_checks->btnOk->click();
        });
        QCOMPARE(date.toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
        QCOMPARE(questions(),
                 (QStringList{QStringLiteral("confirm:") + TfrmEditChecks::OutgoingQuestion(),
                              QStringLiteral("confirm:") + TfrmEditChecks::OfferQuestion()}));
        QCOMPARE(checks(car), QStringList{QStringLiteral("1234|1|2|50.00|admin")});
        QCOMPARE(value(QStringLiteral("select date_time::date = current_date from "
                                      "mossbridge.nw_check where assignment_id = $1"),
                       {QString::number(car)}),
                 QStringLiteral("t"));
    }

    // Yes to the offer after a new incoming advance-charges check: an outgoing check
    // numbered "0" for the total of the car's incoming advance checks, the new one
    // included; a network check number was drawn for it.
    void offeredOutgoingAdvanceCheck()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-OFFER"));
        addCheck(car, 1, 2, QStringLiteral("30.00"));
        const QString counter =
            QStringLiteral("select check_num from mossbridge.nw_network where code = 'TARN'");
        const qint64 numberBefore = value(counter).toLongLong();
        answer(false, true);
        runGrid(*m_checks, car, [&] {
            insertRow(*m_checks);
            typeInto(m_checks->txtCheckNum, QStringLiteral("77"));
            choose(m_checks->cmbCheckType, QStringLiteral("Advanced Charges"));
            typeInto(m_checks->txtAmount, QStringLiteral("20.05"));
            m_checks->btnOk->click();
        });
        QCOMPARE(checks(car), (QStringList{QStringLiteral("900|1|2|30.00|seed"),
                                           QStringLiteral("77|1|2|20.05|admin"),
                                           QStringLiteral("0|0|2|50.05|admin")}));
        QCOMPARE(value(counter).toLongLong(), numberBefore + 1);
        // The offered check's own post offers nothing further.
        QCOMPARE(questions().count(QStringLiteral("confirm:") + TfrmEditChecks::OfferQuestion()),
                 1);
    }

    // Yes to the offer after a new proceeds check of a car without sale price: the warning,
    // and no outgoing check is left; the next new check is asked about again.
    // (Loss on sale as well; a sale price of 0 counts as none.)
    void offeredProceedsWithoutSalePrice_data()
    {
        QTest::addColumn<QString>("salePrice");
        QTest::addColumn<QString>("type");
        QTest::newRow("proceeds, no sale price") << QString() << "Proceeds From Sale";
        QTest::newRow("loss, sale price 0") << QStringLiteral("0") << "Loss On Sale";
    }
    void offeredProceedsWithoutSalePrice()
    {
        QFETCH(QString, salePrice);
        QFETCH(QString, type);
        const qint64 car = newCar(QStringLiteral("MONEY-NOSALE"), salePrice);
        answer(false, true);
        bool insertingAfter = true;
        int rows = -1;
        QStringList afterPost;
        runGrid(*m_checks, car, [&] {
            insertRow(*m_checks);
            typeInto(m_checks->txtCheckNum, QStringLiteral("55"));
            choose(m_checks->cmbCheckType, type);
            typeInto(m_checks->txtAmount, QStringLiteral("10.00"));
            m_checks->dbNavigator->button(data::DBNavigator::Post)->click();
            insertingAfter = m_checks->adsMaster->state() == net::Dataset::State::Insert;
            rows = m_checks->adsMaster->recordCount();
            afterPost = questions();
            messages().messages.clear();
            insertRow(*m_checks);
            m_checks->reject();
        });
        const QString confirm = QStringLiteral("confirm:");
        QCOMPARE(afterPost,
                 (QStringList{confirm + TfrmEditChecks::OutgoingQuestion(),
                              confirm + TfrmEditChecks::OfferQuestion(),
                              QStringLiteral("warning:") + TfrmEditChecks::NoSalePriceWarning()}));
        QVERIFY(!insertingAfter);
        QCOMPARE(rows, 1);
        QCOMPARE(checks(car), QStringList{QStringLiteral("55|1|%1|10.00|admin")
                                              .arg(type == QLatin1String("Loss On Sale") ? 3 : 1)});
        // The next new row is asked about again (and, closed without Ok, not written).
        QCOMPARE(questions(), QStringList{confirm + TfrmEditChecks::OutgoingQuestion()});
    }

    // Editing an existing incoming check offers nothing.
    void editedIncomingCheckOffersNothing()
    {
        const qint64 car = newCar(QStringLiteral("MONEY-EDIT"));
        addCheck(car, 1, 2, QStringLiteral("30.00"));
        runGrid(*m_checks, car, [&] {
            typeInto(m_checks->txtReference, QStringLiteral("changed"));
            m_checks->btnOk->click();
        });
        QVERIFY(questions().isEmpty());
        QCOMPARE(value(QStringLiteral("select reference from mossbridge.nw_check where "
                                      "assignment_id = $1"),
                       {QString::number(car)}),
                 QStringLiteral("changed"));
    }

    // The calculator on an outgoing row: the server's amount without its sign; an
    // unknown type is told; an incoming row is left alone.
    void calculator_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("message");
        // Charges 100, sale 1000, incoming advances 30: the net amount is -930.
        QTest::newRow("proceeds, negative net") << true << "Proceeds From Sale"
                                                << "930.00"
                                                << "";
        QTest::newRow("loss, none") << true << "Loss On Sale"
                                    << "0"
                                    << "";
        QTest::newRow("advance") << true << "Advanced Charges"
                                 << "30.00"
                                 << "";
        QTest::newRow("no type") << true << ""
                                 << "" << TfrmEditChecks::UnknownTypeMessage();
        QTest::newRow("incoming row") << false << "Proceeds From Sale"
                                      << ""
                                      << "";
    }
    void calculator()
    {
        QFETCH(bool, outgoing);
        QFETCH(QString, type);
        QFETCH(QString, amount);
        QFETCH(QString, message);
        const qint64 car = newCar(QStringLiteral("MONEY-CALC"), QStringLiteral("1000"));
        addCharge(car, 5, QStringLiteral("Towing"), QStringLiteral("100"));
        addCheck(car, 1, 2, QStringLiteral("30.00"));
        answer(outgoing, false);
        QString calculated;
        runGrid(*m_checks, car, [&] {
            insertRow(*m_checks);
            if (!type.isEmpty())
                choose(m_checks->cmbCheckType, type);
            messages().messages.clear();
            m_checks->btnCalcCheckAmount->click();
            calculated = m_checks->adsMaster->fieldByName(u"AMOUNT").asString();
            m_checks->reject();
        });
        QCOMPARE(calculated, amount);
        QCOMPARE(questions(), message.isEmpty()
                                  ? QStringList()
                                  : QStringList{QStringLiteral("warning:") + message});
        QCOMPARE(checks(car).size(), 1);
    }
};

QTEST_MAIN(TestMoney)
#include "test_money.moc"
