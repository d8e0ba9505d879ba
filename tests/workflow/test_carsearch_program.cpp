// The car lists' Find menu and list filter, and the Locate tab's server searches, in the whole
// program logged in against the real application server: searches by control number (F4, F3),
// the local filters of a car list, the Locate tab's searches, every search box under hostile
// input, and the proof that typed values reach the server as parameters.

#include "harness/injectioncorpus.h"
#include "harness/programsession.h"

#include "frame/dlgmruprompt.h"
#include "frame/frmmain.h"
#include "frame/ucl/unit.h"
#include "output/dlgfilter.h"
#include "output/idselect.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmlocate.h"
#include "workflow/frmyearmakemodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::answerNextMessageBox;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

class TestCarSearchProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    QString m_network; // NWST
    QString m_other;   // TARN
    QString m_role;    // NWST's database role
    qint64 m_a = 0, m_b = 0, m_c = 0, m_d = 0, m_e = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // A car of a network with the given columns (text values; null for an empty text).
    qint64 insertCar(const QString &network, const QList<std::pair<QString, QString>> &columns)
    {
        QStringList names{QStringLiteral("origin_network_id"), QStringLiteral("network_id")};
        QStringList marks{QStringLiteral("$1"), QStringLiteral("$1")};
        QStringList params{network};
        for (const auto &[name, v] : columns) {
            names << name;
            params << v;
            marks << QStringLiteral("$%1").arg(params.size());
        }
        return value(QStringLiteral(
                         "insert into mossbridge.nw_assignment (%1) values (%2) returning id")
                         .arg(names.join(u','), marks.join(u',')),
                     params)
            .toLongLong();
    }

    // The ids of the list's rows, in row order.
    static QList<qint64> ids(TfrmMDIChildData *list)
    {
        QList<qint64> out;
        net::Dataset *d = list->adsMaster;
        for (int row = 0; row < d->recordCount(); ++row)
            out << d->rowValue(row, QStringView(u"ID")).toLongLong();
        return out;
    }

    // The search's cars among those this test made (the lists also hold other cars).
    QList<qint64> mine(TfrmMDIChildData *list) const
    {
        QList<qint64> out;
        for (qint64 id : ids(list)) {
            if (QList<qint64>{m_a, m_b, m_c, m_d, m_e}.contains(id))
                out << id;
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Answers the next remembered-answers prompt with text; a prompt that refuses the answer
    // (and stays open) is cancelled.
    static void answerPrompt(const QString &text)
    {
        onNextModal<TdlgMRUPrompt>([text](TdlgMRUPrompt *prompt) {
            prompt->cboLookup->setEditText(text);
            prompt->btnOk->click();
            if (prompt->isVisible())
                prompt->btnCancel->click();
        });
    }

    // Answers the filter dialog's text page with text.
    static void answerText(const QString &text)
    {
        onNextModal<TdlgFilter>([text](TdlgFilter *dialog) {
            dialog->txtJobCity->setText(text);
            dialog->BitBtn1->click();
        });
    }

    static QAction *findItem(TfrmMDIChildData *list, const char *name)
    {
        return list->findChild<QAction *>(QString::fromLatin1(name));
    }

    // Runs an item of the list's Find menu as a click on it would, answering what it asks with
    // text; returns the text of a message box it showed (empty: none).
    static QString search(TfrmMDIChildData *list, const char *item, const QString &text,
                          bool prompt = true)
    {
        QString message;
        if (prompt)
            answerPrompt(text);
        else
            answerText(text);
        answerNextMessageBox(QMessageBox::Ok, &message);
        QAction *a = findItem(list, item);
        if (!a || !a->isVisible())
            return QStringLiteral("no item %1").arg(QLatin1String(item));
        a->trigger();
        QTest::qWait(50);
        fk::test::CancelModalScripts();
        return message;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("search"),
                                            QStringLiteral("Car-Search-7"));
        QVERIFY(m_user.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        m_other = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        m_role =
            value(QStringLiteral("select db_role from mossbridge.nw_network where code = 'NWST'"));
        QVERIFY(!m_role.isEmpty());
        const QString filing = value(
            QStringLiteral("select id from mossbridge.nw_orgbox where network_id = $1 and type = 1 "
                           "order by id limit 1"),
            {m_network});
        using C = QList<std::pair<QString, QString>>;
        m_a = insertCar(m_network, C{{"ctrl_num", "93001"},
                                     {"claim_num", "SRCH-A-123"},
                                     {"vin", "1SRCHVINAAA00001"},
                                     {"insured", "Alice Insured"},
                                     {"claimant", "Carl Claimant"},
                                     {"call_date", "2003-01-31 00:00"},
                                     {"license_plate_num", "PLT-A1"},
                                     {"year", "2018"},
                                     {"make", "MAZDA"},
                                     {"model", "MX-5"},
                                     {"action_pending", "1"},
                                     {"pool_stock_num", "STK-A"},
                                     {"filing_id", filing}});
        m_b = insertCar(m_network, C{{"ctrl_num", "93002"},
                                     {"claim_num", "SRCH-B-456"},
                                     {"vin", "1SRCHVINBBB00002"},
                                     {"insured", "Bob Insured"},
                                     {"call_date", "2003-01-31 10:00"},
                                     {"license_plate_num", "ABC123"},
                                     {"year", "2015"},
                                     {"make", "HONDA"},
                                     {"model", "CIVIC"},
                                     {"action_pending", "1"},
                                     {"needs_attention", "1"},
                                     {"text_status", "Waiting for title"}});
        m_c = insertCar(m_network, C{{"ctrl_num", "93003"},
                                     {"claim_num", "O'BRIEN 50%_OFF"},
                                     {"action_pending", "0"},
                                     {"lawsuit", "1"},
                                     {"new_notes", "1"},
                                     {"sale_date", "2020-05-01"},
                                     {"year", "2018"},
                                     {"make", "MAZDA"},
                                     {"model", "RX-8"}});
        m_d = insertCar(m_network, C{{"ctrl_num", "93004"},
                                     {"claim_num", "SRCH-B-456"},
                                     {"vin", "1SRCHVINDDD00004"},
                                     {"make", "MAZDA"},
                                     {"action_pending", "1"}});
        // Another network's car that matches every search: it must never show.
        m_e = insertCar(m_other, C{{"ctrl_num", "93005"},
                                   {"claim_num", "O'BRIEN 50%_OFF"},
                                   {"vin", "1SRCHVINAAA00009"},
                                   {"make", "MAZDA"},
                                   {"model", "MX-5"},
                                   {"year", "2018"},
                                   {"license_plate_num", "PLT-A2"},
                                   {"insured", "Alice Insured"},
                                   {"lawsuit", "1"},
                                   {"new_notes", "1"},
                                   {"action_pending", "1"},
                                   {"sale_date", "2020-05-01"}});
        QVERIFY(m_a && m_b && m_c && m_d && m_e);
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, date_time, "
                           "amount, incoming, invoice_type) values ($1, 7070, current_date, 1, "
                           "0, 2), ($2, 7070, current_date, 1, 0, 2)"),
            {QString::number(m_a), QString::number(m_e)});
        m_h->exec(
            QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, date_time, "
                           "amount, incoming, check_type) values ($1, '0012', current_date, 1, "
                           "1, 1), ($2, '12', current_date, 1, 1, 1), ($3, '0012', "
                           "current_date, 1, 1, 1)"),
            {QString::number(m_b), QString::number(m_d), QString::number(m_e)});
    }

    void cleanupTestCase()
    {
        if (m_h) {
            m_h->exec(QStringLiteral("alter system reset log_statement"));
            m_h->exec(QStringLiteral("select pg_reload_conf()"));
            for (qint64 id : {m_a, m_b, m_c, m_d, m_e})
                m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                          {QString::number(id)});
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    // F4 asks for a control number and shows that car only; F3 finds the last one again, in
    // another list too, without asking.
    void controlNumberAndLastControlNumber()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list);
        QVERIFY(mine(list).size() >= 3);

        answerPrompt(QStringLiteral(" 93002 "));
        list->gridMain->setFocus();
        QTest::keyClick(list->gridMain, Qt::Key_F4);
        QTRY_COMPARE(ids(list), QList<qint64>{m_b});
        QCOMPARE(list->lblFilter->text(), QStringLiteral("CTRL_NUM = 93002"));
        QCOMPARE(s.main()->LastAssignmentID, 93002);
        // A click on the caption shows every row again.
        QTest::mouseClick(list->lblFilter, Qt::LeftButton);
        QCOMPARE(list->lblFilter->text(), QStringLiteral("None"));
        QVERIFY(mine(list).size() >= 3);

        // The Locate tab searches the server: F3 there finds the car without a question.
        auto *locate = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);
        QCOMPARE(locate->adsMaster->recordCount(), 0);
        locate->gridMain->setFocus();
        QTest::keyClick(locate->gridMain, Qt::Key_F3);
        QTRY_COMPARE(ids(locate), QList<qint64>{m_b});
        QCOMPARE(locate->lblFilter->text(), QStringLiteral("CTRL_NUM = 93002"));
    }

    // A locate file names a tab and a car: the tab comes up showing that car only, through the
    // list filter (Locate asks the server, so a closed car is found too).
    void locateFileShowsItsCar()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QCOMPARE(s.main()->LocateFile(QStringLiteral("/tmp/Locate_%1.1fd").arg(m_c)), 2);
        auto *locate = qobject_cast<TfrmChildCarData *>(s.activeList());
        QVERIFY(locate && locate->objectName() == u"frmLocate");
        QTRY_COMPARE(ids(locate), QList<qint64>{m_c});
        QCOMPARE(s.main()->LocateFile(QStringLiteral("New Assignments_%1.1fd").arg(m_a)), 2);
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list);
        QTRY_COMPARE(ids(list), QList<qint64>{m_a});
        QCOMPARE(list->lblFilter->text(), QStringLiteral("ID = %1").arg(m_a));
        // Another network's car is not found.
        QCOMPARE(s.main()->LocateFile(QStringLiteral("Locate_%1.1fd").arg(m_e)), 2);
        QTRY_VERIFY(ids(locate).isEmpty());
    }

    // The searches of a car list test the rows it holds.
    void findMenuFiltersTheList()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list);

        // VIN by Shift+F4: contains, case ignored.
        answerPrompt(QStringLiteral("srchvinbbb"));
        list->gridMain->setFocus();
        QTest::keyClick(list->gridMain, Qt::Key_F4, Qt::ShiftModifier);
        QTRY_COMPARE(mine(list), QList<qint64>{m_b});
        QCOMPARE(list->lblFilter->text(), QStringLiteral("srchvinbbb in VIN"));

        // A tilde turns the claim search round.
        QCOMPARE(search(list, "itmClaimNum", QStringLiteral("~SRCH-B")), QString());
        QCOMPARE(mine(list), QList<qint64>{m_a});
        QCOMPARE(list->lblFilter->text(), QStringLiteral("SRCH-B in CLAIM_NUM"));

        // Too short: the message, then every row.
        QCOMPARE(search(list, "itmInsured", QStringLiteral("ab")),
                 QStringLiteral("Filter String Too Short!  Minimum Size is 3"));
        QCOMPARE(list->lblFilter->text(), QStringLiteral("None"));
        QCOMPARE(mine(list), (QList<qint64>{m_a, m_b, m_d}));

        QCOMPARE(search(list, "itmClaimant", QStringLiteral("carl")), QString());
        QCOMPARE(mine(list), QList<qint64>{m_a});
        QCOMPARE(search(list, "itmPoolStockNum", QStringLiteral("stk-a")), QString());
        QCOMPARE(mine(list), QList<qint64>{m_a});

        // The same claim number as the current car, also with more rows selected.
        list->ClearKeyFilter();
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_a));
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), m_b));
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), m_b));
        QCOMPARE(list->gridMain->selectedCount(), 2);
        list->UpdateActions();
        QVERIFY(list->actSameClaimNumber->isEnabled());
        list->actSameClaimNumber->trigger();
        QCOMPARE(mine(list), (QList<qint64>{m_b, m_d}));
        QCOMPARE(list->lblFilter->text(), QStringLiteral("CLAIM_NUM ~ SRCH-B-456"));

        // A date range keeps midnight of its last day and drops a later time of that day.
        onNextModal<TdlgFilter>([](TdlgFilter *dialog) {
            dialog->dtFrom->setDate(QDate(2003, 1, 1));
            dialog->dtTo->setDate(QDate(2003, 1, 31));
            dialog->BitBtn1->click();
        });
        findItem(list, "itmCallDate")->trigger();
        QCOMPARE(mine(list), QList<qint64>{m_a});
        QCOMPARE(list->lblFilter->text(),
                 QStringLiteral("CALL_DATE between 01/01/2003 and 01/31/2003"));

        // Status: needs attention, and the text status.
        findItem(list, "itmNeedsAttention")->trigger();
        QCOMPARE(mine(list), QList<qint64>{m_b});
        QCOMPARE(search(list, "TextStatusContain1", QStringLiteral("for title"), false), QString());
        QCOMPARE(mine(list), QList<qint64>{m_b});

        // The selected rows only.
        list->ClearKeyFilter();
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_a));
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), m_d));
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), m_d));
        list->ExecuteAction(list->actFindSelectedItems);
        QCOMPARE(ids(list), (QList<qint64>{m_a, m_d}));
        QCOMPARE(list->lblFilter->text(), QStringLiteral("Selected Rows"));
        // The filter stays through a refresh.
        list->ExecuteAction(list->actRefreshData);
        QCOMPARE(ids(list), (QList<qint64>{m_a, m_d}));
        findItem(list, "itmNone")->trigger();
        QCOMPARE(list->lblFilter->text(), QStringLiteral("None"));
    }

    // The Locate tab reads the matching cars of the user's networks from the server: open or
    // closed, never another network's.
    void locateSearchesTheServer()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *locate = qobject_cast<TfrmLocate *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);

        QCOMPARE(search(locate, "actFindCarVIN", QStringLiteral("srchvinaaa")), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_a});
        QCOMPARE(search(locate, "itmLicensePlate", QStringLiteral("plt-a")), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_a});
        QCOMPARE(search(locate, "itmLicensePlate", QStringLiteral("pl")),
                 QStringLiteral("Filter String Too Short!  Minimum Size is 3"));
        // The closed car with its quote, percent and underscore, found as typed.
        QCOMPARE(search(locate, "itmClaimNum", QStringLiteral("o'brien 50%_")), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_c});
        QCOMPARE(search(locate, "itmInvoiceNum", QStringLiteral("7070"), false), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_a});
        QCOMPARE(locate->lblFilter->text(), QStringLiteral("Invoice #=7070"));
        QCOMPARE(search(locate, "itmInvoiceNum", QStringLiteral("70 70"), false),
                 QStringLiteral("Invoice # \"70 70\" is not a number."));
        // Check numbers are texts: "0012" is not "12".
        QCOMPARE(search(locate, "itmCheckNum", QStringLiteral("0012"), false), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_b});
        QCOMPARE(locate->lblFilter->text(), QStringLiteral("check #=0012"));
        findItem(locate, "itmNewNotes")->trigger();
        QCOMPARE(ids(locate), QList<qint64>{m_c});
        findItem(locate, "itmLegalHold")->trigger();
        QCOMPARE(mine(locate), QList<qint64>{m_c});

        // Year, make and model, with and without "Sold Only".
        const auto ymm = [&](const QString &year, const QString &make, bool active, bool sold) {
            onNextModal<TfrmYearMakeModel>([=](TfrmYearMakeModel *dialog) {
                dialog->txtYear->setText(year);
                dialog->txtMake->setText(make);
                dialog->cbxActive->setChecked(active);
                dialog->cbxSold->setChecked(sold);
                dialog->btnOK->click();
            });
            findItem(locate, "itmYearMakeModel")->trigger();
        };
        ymm(QStringLiteral("2018"), QStringLiteral("mazd"), false, false);
        QCOMPARE(mine(locate), (QList<qint64>{m_a, m_c}));
        QCOMPARE(locate->lblFilter->text(),
                 QStringLiteral("Year=2018, Make=mazd, Model=ANY, ALL, ALL"));
        ymm(QStringLiteral("2018"), QStringLiteral("mazd"), false, true);
        QCOMPARE(mine(locate), QList<qint64>{m_c});
        QCOMPARE(locate->lblFilter->text(),
                 QStringLiteral("Year=2018, Make=mazd, Model=ANY, ALL, SOLD ONLY"));
        // Nothing filled in, "Active Only": the open cars that have a year, a make and a
        // model (not the one with a make only).
        ymm(QString(), QString(), true, false);
        QCOMPARE(mine(locate), (QList<qint64>{m_a, m_b}));
        ymm(QString(), QStringLiteral("mazd"), false, false);
        QCOMPARE(mine(locate), (QList<qint64>{m_a, m_c}));
        // Any year of the calendar is searched, also one of two digits.
        ymm(QStringLiteral("18"), QString(), false, false);
        QCOMPARE(mine(locate), QList<qint64>{});
        QCOMPARE(locate->lblFilter->text(),
                 QStringLiteral("Year=18, Make=ANY, Model=ANY, ALL, ALL"));
        // A year outside the calendar is refused in the dialog, which stays open.
        QString refusal;
        bool stayedOpen = false;
        onNextModal<TfrmYearMakeModel>([&](TfrmYearMakeModel *dialog) {
            dialog->txtYear->setText(QStringLiteral("10000"));
            answerNextMessageBox(QMessageBox::Ok, &refusal);
            dialog->btnOK->click();
            stayedOpen = dialog->isVisible();
            dialog->btnCancel->click();
        });
        findItem(locate, "itmYearMakeModel")->trigger();
        QCOMPARE(refusal, QStringLiteral("Incorrect year."));
        QVERIFY(stayedOpen);

        // Change Status is for one closed car only; it shows that car in the other tabs again.
        findItem(locate, "itmLegalHold")->trigger();
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_c));
        QVERIFY(locate->actChangeStatus->isEnabled());
        answerNextMessageBox(QMessageBox::Yes);
        QTest::mouseClick(locate->findChild<QToolButton *>(QStringLiteral("btnChangeStatus")),
                          Qt::LeftButton);
        QCOMPARE(value(QStringLiteral(
                           "select action_pending from mossbridge.nw_assignment where id = $1"),
                       {QString::number(m_c)}),
                 QStringLiteral("1"));
        QCOMPARE(locate->adsMaster->fieldByName(u"ACTION_PENDING").asInteger(), 1);
        QVERIFY(!locate->actChangeStatus->isEnabled());
        m_h->exec(
            QStringLiteral("update mossbridge.nw_assignment set action_pending = 0 where id = $1"),
            {QString::number(m_c)});
    }

    // "Pool Name..." lists a pool without a city by its name and state (the missing city
    // joins as empty text) and finds its car, which has no model.
    // The Locate tab shows a found car's control number, claim number, VIN and dates whole,
    // as the status tabs do (its columns had their widths from before any row was read:
    // "F187A23C3EE68…").
    void locateShowsNumbersVinsAndDatesWhole()
    {
        using C = QList<std::pair<QString, QString>>;
        const qint64 car = insertCar(m_network, C{{"ctrl_num", "93006"},
                                                  {"claim_num", "F187A23C3EE68D0B"},
                                                  {"vin", "WDDGF8AB9EA931234"},
                                                  {"call_date", "2003-12-28 00:00"},
                                                  {"action_pending", "1"}});
        const auto remove = qScopeGuard([this, car] {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                      {QString::number(car)});
        });
        // The fields' texts of the car's row that its grid does not show whole.
        const auto cut = [car](TfrmMDIChildData *list) {
            QStringList out;
            const data::DBGrid *grid = list->gridMain;
            net::Dataset *rows = list->adsMaster;
            if (!rows->locate(QStringLiteral("ID"), car))
                return QStringList{QStringLiteral("no row")};
            for (const char *name : {"CTRL_NUM", "CLAIM_NUM", "VIN", "CALL_DATE"}) {
                const net::Field *field = rows->findField(QString::fromLatin1(name));
                const int column = grid->datasetModel()->columnOfField(QString::fromLatin1(name));
                if (!field || column < 0 || grid->isColumnHidden(column)) {
                    out << QStringLiteral("%1 not shown").arg(QLatin1String(name));
                    continue;
                }
                const QString text = rows->rowDisplayText(rows->currentRow(), field->index());
                if (grid->fontMetrics().horizontalAdvance(text) >= grid->columnWidth(column))
                    out << text;
            }
            return out;
        };
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMDIChildData *tab = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(tab);
        QCOMPARE(cut(tab), QStringList());
        auto *locate = qobject_cast<TfrmLocate *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);
        QCOMPARE(search(locate, "actFindCarVIN", QStringLiteral("WDDGF8AB9EA931234")), QString());
        QCOMPARE(ids(locate), QList<qint64>{car});
        QCOMPARE(cut(locate), QStringList());
    }

    void poolNameListShowsAPoolWithoutACity()
    {
        const QString pool =
            value(QStringLiteral("insert into mossbridge.nw_pool (network_id, code, pool_name, "
                                 "pool_state, active) values ($1, 'SRCHNC', 'Srch Nocity Pool', "
                                 "'TX', 1) returning id"),
                  {m_network});
        const qint64 car = insertCar(m_network, {{"ctrl_num", "93006"},
                                                 {"claim_num", "SRCH-NOCITY"},
                                                 {"year", "2011"},
                                                 {"make", "SAAB"},
                                                 {"pool_id", pool},
                                                 {"action_pending", "1"}});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *locate = qobject_cast<TfrmLocate *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);
        QStringList offered;
        onNextModal<TfrmIDSelect>([&](TfrmIDSelect *dialog) {
            for (int i = 0; i < dialog->cmbID->count(); ++i)
                offered << dialog->cmbID->itemText(i);
            dialog->cmbID->setCurrentIndex(
                dialog->cmbID->findText(QStringLiteral("Srch Nocity Pool - , TX")));
            dialog->Button1->click();
        });
        findItem(locate, "itmPoolName")->trigger();
        const QList<qint64> found = ids(locate);
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                  {QString::number(car)});
        m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where id = $1"), {pool});
        QVERIFY2(offered.contains(QStringLiteral("Srch Nocity Pool - , TX")),
                 qPrintable(offered.join(u'|')));
        QCOMPARE(found, QList<qint64>{car});
    }

    // Every search box takes hostile text and gives the honest rows or a clear message, never
    // another network's car; the values reach the server as parameters, which the server's
    // log shows.
    void hostileTextInEverySearchBox()
    {
        // For the whole server and at once: a connection kept ready for the next login was opened
        // before a role's default could change.
        m_h->exec(QStringLiteral("alter system set log_statement = 'all'"));
        m_h->exec(QStringLiteral("select pg_reload_conf()"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *locate = qobject_cast<TfrmLocate *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);
        const QString network = m_network;
        // Each search box with the column it searches.
        const QList<std::pair<const char *, const char *>> boxes = {
            {"actFindAssignmentID", "ctrl_num"},
            {"actFindCarVIN", "vin"},
            {"itmClaimNum", "claim_num"},
            {"itmVendorName", "vendor_name"},
            {"itmInsured", "insured"},
            {"itmClaimant", "claimant"},
            {"itmPoolStockNum", "pool_stock_num"},
            {"itmLicensePlate", "license_plate_num"}};
        for (const QString &typed : fk::test::InjectionCorpus()) {
            for (const auto &[item, column] : boxes) {
                const QString message = search(locate, item, typed);
                const QString what =
                    QStringLiteral("%1 <- %2").arg(QLatin1String(item), typed.left(30));
                if (!message.isEmpty()) {
                    // A refusal names the problem; it never shows a server's raw error.
                    QVERIFY2(message.contains(QStringLiteral("Too Short")) ||
                                 message.contains(QStringLiteral("NOT a Number")),
                             qPrintable(what + QStringLiteral(": ") + message));
                    continue;
                }
                for (qint64 id : ids(locate)) {
                    const QString network = value(
                        QStringLiteral("select network_id::text || ',' || origin_network_id::text "
                                       "from mossbridge.nw_assignment where id = $1"),
                        {QString::number(id)});
                    QVERIFY2(network.split(u',').contains(m_network), qPrintable(what));
                    // The row holds the text (the control number: is it).
                    const QString held = value(
                        QStringLiteral(
                            "select upper(%1::text) from mossbridge.vw_nw_locate where id = $1")
                            .arg(QLatin1String(column)),
                        {QString::number(id)});
                    QVERIFY2(held.contains(typed.toUpper()) ||
                                 QLatin1String(column) == QLatin1String("ctrl_num"),
                             qPrintable(what + QStringLiteral(": ") + held));
                }
            }
            // Make and model of the year, make and model search, and the invoice and check
            // numbers.
            onNextModal<TfrmYearMakeModel>([typed](TfrmYearMakeModel *dialog) {
                dialog->txtMake->setText(typed);
                dialog->txtModel->setText(typed);
                dialog->btnOK->click();
            });
            findItem(locate, "itmYearMakeModel")->trigger();
            QVERIFY2(mine(locate).isEmpty(), qPrintable(typed.left(30)));
            QString message = search(locate, "itmCheckNum", typed, false);
            QVERIFY2(message.isEmpty() && !ids(locate).contains(m_e), qPrintable(message));
            message = search(locate, "itmInvoiceNum", typed, false);
            QVERIFY2(message.contains(QStringLiteral("is not a number")),
                     qPrintable(typed.left(30) + QStringLiteral(": ") + message));
        }

        // A value that would widen a pasted condition finds nothing, and the server was
        // given it as a parameter of a statement of the program's own.
        QCOMPARE(search(locate, "itmClaimNum", QStringLiteral("' or 1=1 or 'x")), QString());
        QCOMPARE(locate->adsMaster->recordCount(), 0);
        QCOMPARE(search(locate, "itmClaimNum", QStringLiteral("o'brien")), QString());
        QCOMPARE(ids(locate), QList<qint64>{m_c});
        m_h->exec(QStringLiteral("alter system reset log_statement"));
        m_h->exec(QStringLiteral("select pg_reload_conf()"));
        QFile log(QString::fromLocal8Bit(qgetenv("FK_HARNESS_DIR")) +
                  QStringLiteral("/run/pg/server.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        const qsizetype statement =
            text.lastIndexOf(QStringLiteral("(network_id = %1 or origin_network_id = %1)) and "
                                            "(upper(CLAIM_NUM) like upper($1) escape '!')")
                                 .arg(m_network));
        QVERIFY2(statement >= 0, "the search statement is not in the server's log");
        QVERIFY(text.indexOf(QStringLiteral("$1 = '%'' or 1=1 or ''x%'")) >= 0);
        // (The prompt's completion may give the spelling remembered before.)
        QVERIFY(text.indexOf(QStringLiteral("$1 = '%o''brien%'"), statement, Qt::CaseInsensitive) >
                statement);
        QVERIFY(!text.contains(QStringLiteral("like upper('%' or 1=1")));
    }
};

QTEST_MAIN(TestCarSearchProgram)
#include "test_carsearch_program.moc"
