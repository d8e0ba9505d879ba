// The car actions of the car lists in the whole program against the real application server:
// each action changes the car's row as it should, with the change log written; the dialogs
// the actions open (the invoices of the row's car on every tab, Assign To Pool with the
// network's own pool first, a charge lacking its type or description named before it is
// sent); select all and closing several cars; the lists whose rows are not cars.

#include "gridcolumns.h"
#include "harness/programsession.h"

#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/ucl/unit.h"
#include "output/dlgfilter.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "workflow/frmassigntopool.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmeditcarcomments.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmeditinvoices.h"
#include "workflow/frmloghistory.h"
#include "workflow/frmstartauction.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QInputDialog>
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

namespace {

using Columns = QList<std::pair<QString, QString>>;

} // namespace

// Data-driven Qt Test class. Each private slot logs a new ProgramSession in as the test user,
// selects rows in a car list, drives the real dialogs, and then reads the server's tables through
// the harness. Every car it inserts has a claim number starting "ACT-", and cleanupTestCase
// deletes by that prefix.
class TestCarActionsProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Temporary directory passed to PrepareProcess as the program's home. QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_home;
    // The user that initTestCase creates. Every session logs in as this user, and cleanupTestCase
    // drops it.
    TestUser m_user;
    // Id of the network with code NWST, kept as text so it can be passed directly as a query
    // parameter.
    QString m_network;
    // Lowest-id pool of that network. insertCar replaces every "<pool>" in a column value with it.
    QString m_pool;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        // The query result is taken as a list of rows, and QList::value returns a default value
        // when out of range. A query with no rows therefore yields a null QString instead of
        // failing, and column() uses that to report a missing row.
        return m_h->query(sql, params).value(0).value(0);
    }

    // A car of the test's network ("ACT-..." claim) with the given columns.
    qint64 insertCar(const QString &claim, const Columns &columns)
    {
        // These four columns are always written. Both network columns share $1, and claim_num is
        // $2. ctrl_num comes from the sequence plus 500000 inside the SQL itself, so it needs no
        // parameter.
        QStringList names{QStringLiteral("origin_network_id"), QStringLiteral("network_id"),
                          QStringLiteral("claim_num"), QStringLiteral("ctrl_num")};
        QStringList marks{QStringLiteral("$1"), QStringLiteral("$1"), QStringLiteral("$2"),
                          QStringLiteral("nextval('mossbridge.seq_nw_assignment') + 500000")};
        // Parameters must match the placeholders: $1 is the network and $2 the claim. Each extra
        // column appends one value, and its placeholder is the list size after the append, so the
        // first extra column becomes $3, the next $4.
        QStringList params{m_network, claim};
        for (const auto &[name, v] : columns) {
            names << name;
            // Only values are substituted; column names are spliced into the SQL text as given, so
            // they must be real column names.
            params << QString(v).replace(QStringLiteral("<pool>"), m_pool);
            marks << QStringLiteral("$%1").arg(params.size());
        }
        // Returns the new row's id. toLongLong gives 0 if nothing came back, which is why callers
        // verify the result is greater than 0.
        return value(QStringLiteral(
                         "insert into mossbridge.nw_assignment (%1) values (%2) returning id")
                         .arg(names.join(u','), marks.join(u',')),
                     params)
            .toLongLong();
    }

    // Casts the column to text in SQL, so dates compare as "yyyy-MM-dd..." prefixes and flags as
    // "0" or "1". A deleted car or a NULL value gives a null string. Later tests use column(car,
    // "id") to check whether the car still exists.
    QString column(qint64 id, const QString &name) const
    {
        return value(
            QStringLiteral("select %1::text from mossbridge.nw_assignment where id = $1").arg(name),
            {QString::number(id)});
    }

    static QList<qint64> ids(TfrmMDIChildData *list)
    {
        QList<qint64> out;
        // Walks the list's master dataset in row order and collects each row's ID. Tests use this
        // to check whether a car has left the list after an action.
        for (int row = 0; row < list->adsMaster->recordCount(); ++row)
            out << list->adsMaster->rowValue(row, QStringView(u"ID")).toLongLong();
        return out;
    }

    // The list shows the row of id and has it (only) selected, as a click on it would.
    static bool pick(TfrmMDIChildData *list, qint64 id)
    {
        // Returns false when the ID is not among the list's rows, for example when the car does
        // not qualify for that tab.
        if (!list->adsMaster->locate(QStringLiteral("ID"), id))
            return false;
        list->gridMain->clearSelection();
        list->gridMain->selectCurrentRow();
        // Makes the actions' enabled and visible state follow the newly selected car before any
        // action is fired.
        list->UpdateActions();
        return true;
    }

    static void selectAlso(TfrmMDIChildData *list, qint64 id)
    {
        // Adds the row to the existing selection. A QVERIFY inside this void helper only returns
        // from the helper, so a failure is recorded but the calling test keeps running.
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), id));
    }

private slots:
    void initTestCase()
    {
        // Creates the harness and the NWST user once for all tests. A missing pool fails here
        // because many data rows rely on "<pool>" resolving to a real id.
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("actions"),
                                            QStringLiteral("Car-Actions-7"));
        QVERIFY(m_user.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        m_pool = value(QStringLiteral("select id from mossbridge.nw_pool where network_id = $1 "
                                      "order by id limit 1"),
                       {m_network});
        QVERIFY(!m_pool.isEmpty());
    }

    void cleanupTestCase()
    {
        // Skips the database cleanup when initTestCase never built the harness. UnitShutdown runs
        // in either case.
        if (m_h) {
            // The "ACT-" prefix covers every car these tests insert, including each data row's own
            // car.
            m_h->exec(QStringLiteral(
                "delete from mossbridge.nw_assignment where claim_num like 'ACT-%'"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    // Each action writes what its table says to the car, and the change log records it under
    // the list's caption.
    void actionsChangeTheCar_data()
    {
        // The caption passed to selectTab. It is also the whystring expected on the car's newest
        // UPD entry in the change log.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<Columns>("before");
        QTest::addColumn<QString>("how");    // "btn..." a button, "act..." a menu item or action
        QTest::addColumn<QString>("answer"); // "yes", a date "yyyy-MM-dd", or a comment
        QTest::addColumn<Columns>("after");  // column = value; "null"; a date's first characters
        // True when the action must remove the car from the list it was picked in.
        QTest::addColumn<bool>("leavesList");

        // Cars with only the four base columns show up under New Assignments.
        const Columns none;
        // A car assigned to the pool and picked up. The Active and Titles rows start from this
        // state.
        const Columns picked{{"pool_id", "<pool>"}, {"pickup_date", "2026-01-05"}};
        // "it's urgent" is neither "yes" nor an ISO date, so it is typed into the input dialog. It
        // is then expected as the car's comment with the "ATTENTION : " prefix.
        QTest::newRow("flag") << "New Assignments" << none << "btnAddWatch"
                              << "it's urgent" << Columns{{"needs_attention", "1"}} << false;
        QTest::newRow("clear flag")
            << "New Assignments" << Columns{{"needs_attention", "1"}} << "btnDelWatch"
            << "yes" << Columns{{"needs_attention", "0"}} << false;
        QTest::newRow("clear new notes")
            << "New Assignments" << Columns{{"new_notes", "1"}} << "actClearNewNotes"
            << "yes" << Columns{{"new_notes", "0"}} << false;
        // The expected closed_date is today in ISO form. Because the check matches by prefix, any
        // time part stored after the date does not matter.
        QTest::newRow("close car")
            << "New Assignments" << none << "actCloseCar"
            << "yes"
            << Columns{{"action_pending", "0"},
                       {"closed_date", QDate::currentDate().toString(Qt::ISODate)}}
            << true;
        QTest::newRow("legal hold") << "New Assignments" << none << "actSetLegalHold"
                                    << "yes" << Columns{{"legal_hold", "1"}} << false;
        QTest::newRow("clear legal hold")
            << "New Assignments" << Columns{{"legal_hold", "1"}} << "actClearLegalHold"
            << "yes" << Columns{{"legal_hold", "0"}} << false;
        // A car that no longer belongs to the list leaves it at once.
        QTest::newRow("clear legal hold in its tab")
            << "Legal Hold" << Columns{{"legal_hold", "1"}} << "actClearLegalHold"
            << "yes" << Columns{{"legal_hold", "0"}} << true;
        // A picked-up car in Active is marked completed and its action_pending drops to 0. That
        // removes it from the Active list.
        QTest::newRow("mark completed") << "Active" << picked << "btnMarkComplete"
                                        << "yes" << Columns{{"action_pending", "0"}} << true;
        // The car is in the pool but not picked up. Unassigning also expects pickup_date to be
        // NULL, even though it was never set.
        QTest::newRow("unassign from pool")
            << "Needs Pickup"
            << Columns{{"pool_id", "<pool>"}, {"date_assigned_to_pool", "2026-01-02"}}
            << "btnUnassignFromPool"
            << "yes"
            << Columns{{"pool_id", "null"},
                       {"date_assigned_to_pool", "null"},
                       {"pickup_date", "null"}}
            << true;
        // An ISO answer is entered through the TdlgFilter date dialog. The chosen day lands in the
        // matching title column; only "title out to pool" makes the car leave Titles.
        QTest::newRow("title in from vendor")
            << "Titles" << picked << "actTitleInFromVendor"
            << "2026-03-04" << Columns{{"title_vendor_received_date", "2026-03-04"}} << false;
        QTest::newRow("title out to state")
            << "Titles" << picked << "actTitleOutToState"
            << "2026-03-04" << Columns{{"title_state_sent_date", "2026-03-04"}} << false;
        QTest::newRow("title in from state")
            << "Titles" << picked << "actTitleInFromState"
            << "2026-03-04" << Columns{{"title_state_received_date", "2026-03-04"}} << false;
        QTest::newRow("title out to pool")
            << "Titles" << picked << "actTitleOutToPool"
            << "2026-03-04" << Columns{{"title_pool_sent_date", "2026-03-04"}} << true;
        // Sent to the state and forwarded to the pool: both dates are the picked one.
        QTest::newRow("title to state and pool") << "Titles"
                                                 << Columns{{"pool_id", "<pool>"},
                                                            {"pickup_date", "2026-01-05"},
                                                            {"title_state_sent_date", "2026-02-01"}}
                                                 << "actTitleOutToStateFwdToPool"
                                                 << "2026-03-04"
                                                 << Columns{{"title_state_sent_date", "2026-03-04"},
                                                            {"title_pool_sent_date", "2026-03-04"}}
                                                 << true;
        // When the vendor date is already set, the same action clears it instead. The answer is a
        // Yes to its question, and the column becomes NULL.
        QTest::newRow("clear title in from vendor")
            << "Titles"
            << Columns{{"pool_id", "<pool>"},
                       {"pickup_date", "2026-01-05"},
                       {"title_vendor_received_date", "2026-02-01"}}
            << "actTitleInFromVendor"
            << "yes" << Columns{{"title_vendor_received_date", "null"}} << false;
    }

    void actionsChangeTheCar()
    {
        QFETCH(QString, tab);
        QFETCH(Columns, before);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(Columns, after);
        QFETCH(bool, leavesList);

        // Each row gets its own car, for example claim "ACT-flag", so rows don't interfere and
        // cleanup finds them all.
        const qint64 car = insertCar(QStringLiteral("ACT-%1").arg(QTest::currentDataTag()), before);
        QVERIFY(car > 0);
        const QString id = QString::number(car);
        // Counts the car's existing UPD entries first, so the later check requires a new entry
        // rather than accepting an old one.
        const QString logged = value(QStringLiteral("select count(*) from mossbridge.nw_translog "
                                                    "where fk_id = $1 and edittype = 'UPD'"),
                                     {id});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(tab));
        QVERIFY(list);
        QVERIFY(pick(list, car));

        QString comment;
        // The answer decides which modal gets scripted: "yes" a message box, an ISO date the date
        // dialog, anything else the text input dialog. The script must be registered before the
        // action fires, because the action shows its dialog modally.
        if (answer == u"yes") {
            answerNextMessageBox(QMessageBox::Yes);
        } else if (QDate::fromString(answer, Qt::ISODate).isValid()) {
            const QDate day = QDate::fromString(answer, Qt::ISODate);
            onNextModal<TdlgFilter>([day](TdlgFilter *dialog) {
                dialog->dtDate->setDate(day);
                dialog->BitBtn1->click();
            });
        } else {
            comment = answer;
            onNextModal<QInputDialog>([answer](QInputDialog *dialog) {
                dialog->setTextValue(answer);
                dialog->accept();
            });
        }
        // A "btn" name is clicked as a tool button, after checking it is visible and enabled. An
        // "actTitle" name must belong to the title button's menu and is triggered directly.
        // Anything else goes through the session's trigger by object name.
        if (how.startsWith(u"btn")) {
            auto *button = list->findChild<QToolButton *>(how);
            QVERIFY(button && button->isVisible() && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how.startsWith(u"actTitle")) {
            // The title button's menu.
            QVERIFY(list->btnTitle->isVisible() && list->btnTitle->isEnabled());
            auto *action = list->findChild<QAction *>(how);
            QVERIFY(list->popTitle->actions().contains(action));
            action->trigger();
        } else {
            QVERIFY2(s.trigger(how), qPrintable(how));
        }

        // "null" requires a null string. Any other expected value need only be a prefix, so
        // "2026-03-04" also matches a stored timestamp on that day.
        for (const auto &[name, expected] : after) {
            const QString got = column(car, name);
            if (expected == u"null")
                QVERIFY2(got.isNull(), qPrintable(name + QStringLiteral(" = ") + got));
            else
                QVERIFY2(got.startsWith(expected), qPrintable(name + QStringLiteral(" = ") + got));
        }
        // The change log has the change, under the list's caption.
        QTRY_VERIFY(
            value(QStringLiteral("select count(*) from mossbridge.nw_translog where fk_id = $1 "
                                 "and edittype = 'UPD'"),
                  {id})
                .toInt() > logged.toInt());
        // The newest UPD entry for this car must carry the tab's caption as its reason.
        QCOMPARE(
            value(QStringLiteral("select whystring from mossbridge.nw_translog where fk_id = $1 "
                                 "and fk_type = 'NW_ASSIGNMENT' and edittype = 'UPD' order by "
                                 "id desc limit 1"),
                  {id}),
            tab);
        // The list is re-read from its dataset. leavesList true means the car must be missing from
        // it.
        QCOMPARE(!ids(list).contains(car), leavesList);
        // Only the flag row types a comment. Its text is stored with the prefix, and the tracking
        // dataset below the list must show that one comment.
        if (!comment.isEmpty()) {
            QCOMPARE(value(QStringLiteral("select cmts from mossbridge.nw_assignment_comment where "
                                          "assignment_id = $1"),
                           {id}),
                     QStringLiteral("ATTENTION : ") + comment);
            // The comment shows under the list.
            QCOMPARE(list->adsTracking->recordCount(), 1);
        }
        // Right after setting a legal hold, Clear becomes enabled and Set disabled, without
        // picking the row again.
        if (how == u"actSetLegalHold") {
            // The actions follow the car's new state at once.
            QVERIFY(list->actClearLegalHold->isEnabled());
            QVERIFY(!list->actSetLegalHold->isEnabled());
        }
    }

    // The Invoices button of the Details page opens the invoices of the row's car on every
    // tab that carries it, also where the row is a check or an invoice of the car.
    void invoicesButtonOpensTheRowsCar_data()
    {
        // The tab whose Details page carries the Invoices button being tested.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<Columns>("car");

        // In the pool but not picked up: the state the Needs Pickup tab lists.
        const Columns inPool{{"pool_id", "<pool>"}, {"date_assigned_to_pool", "2026-01-02"}};
        const Columns picked{{"pool_id", "<pool>"}, {"pickup_date", "2026-01-05"}};
        QTest::newRow("New Assignments") << "New Assignments" << Columns{};
        QTest::newRow("Needs Pickup") << "Needs Pickup" << inPool;
        QTest::newRow("Active") << "Active" << picked;
        QTest::newRow("Titles") << "Titles" << picked;
        // Picked up with an auction start date: the Live tab's car.
        QTest::newRow("Live") << "Live" << picked + Columns{{"auction_start_date", "2026-01-06"}};
        // Auction start and end dates far in the past, so the car is listed under UnAwarded.
        QTest::newRow("UnAwarded") << "UnAwarded"
                                   << picked + Columns{{"auction_start_date", "2020-01-06"},
                                                       {"auction_end_date", "2020-01-09"}};
        QTest::newRow("Legal Hold") << "Legal Hold" << Columns{{"legal_hold", "1"}};
        // Checks, Invoices and Locate use a plain car. The first two reach it through the check
        // and invoice inserted below.
        QTest::newRow("Checks") << "Checks" << Columns{};
        QTest::newRow("Invoices") << "Invoices" << Columns{};
        QTest::newRow("Locate") << "Locate" << Columns{};
    }

    void invoicesButtonOpensTheRowsCar()
    {
        QFETCH(QString, tab);
        QFETCH(Columns, car);

        // The claim includes the tag, for example "ACT-INV-Checks", so every row has its own car.
        const qint64 id = insertCar(QStringLiteral("ACT-INV-%1").arg(QTest::currentDataTag()), car);
        QVERIFY(id > 0);
        const QString carId = QString::number(id);
        // One invoice and one check: the rows of the Invoices and Checks tabs, with ids of
        // their own.
        const qint64 invoice =
            value(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, "
                                 "date_time, amount, incoming, invoice_type, network_id) values "
                                 "($1, 4711, current_date, 12, 1, 2, $2) returning id"),
                  {carId, m_network})
                .toLongLong();
        // The result is only needed for its side effect; the returned check id is discarded.
        value(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, date_time, "
                             "amount, incoming, check_type) values ($1, 'INV1', current_date, 1, "
                             "1, 1) returning id"),
              {carId});

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmChildCarData *list = nullptr;
        // Locate is not opened by tab. LocateFile is given a file name carrying the car's id, and
        // 2 is its expected return value.
        if (tab == u"Locate") {
            // A locate file names the car.
            QCOMPARE(s.main()->LocateFile(QStringLiteral("Locate_%1.1fd").arg(id)), 2);
            list = qobject_cast<TfrmChildCarData *>(s.activeList());
            QVERIFY(list && list->objectName() == u"frmLocate");
            // Waits until the Locate list has loaded and holds exactly this car.
            QTRY_COMPARE(ids(list), QList<qint64>{id});
        } else {
            list = qobject_cast<TfrmChildCarData *>(s.selectTab(tab));
        }
        QVERIFY(list);
        // Located by ID, which on Checks and Invoices must still be the car's id even though those
        // rows have ids of their own.
        QVERIFY2(pick(list, id), qPrintable(tab));
        QVERIFY(list->btnInvoices->isVisible() && list->btnInvoices->isEnabled());

        // shownFor stays 0 if the invoices dialog never opens, so the comparison below fails
        // instead of passing by default.
        int shownFor = 0;
        QList<qint64> shown;
        // Records which car the invoices dialog was opened for and which invoice rows it loaded,
        // then closes it without changes.
        onNextModal<TfrmEditInvoices>([&](TfrmEditInvoices *grid) {
            shownFor = grid->RecordID;
            for (int row = 0; row < grid->adsMaster->recordCount(); ++row)
                shown << grid->adsMaster->rowValue(row, QStringView(u"ID")).toLongLong();
            grid->reject();
        });
        QTest::mouseClick(list->btnInvoices, Qt::LeftButton);
        // RecordID is compared as an int, so the car id is narrowed to match.
        QCOMPARE(shownFor, int(id));
        // Exactly the one invoice inserted above, not the check, and not invoices of other cars.
        QCOMPARE(shown, QList<qint64>{invoice});
    }

    // Assign To Pool lists the network's own pool first and chooses it, also when another
    // pool of the network lies as near (the same ZIP) and its code comes first.
    void ownPoolComesFirst()
    {
        // ZIP 30301 must exist in the locate table. Both pools get its coordinates, so their
        // distances to the car are equal.
        const QString zip = QStringLiteral("30301");
        const QStringList place =
            m_h->query(QStringLiteral("select latitude::text, longitude::text from "
                                      "mossbridge.locate where zip_code = $1"),
                       {zip})
                .value(0);
        QVERIFY(!place.value(0).isEmpty());
        // Inserts an active pool of the test network at that ZIP and its coordinates, using the
        // code as the name as well. Returns the new id as text.
        const auto pool = [&](const QString &code) {
            return value(QStringLiteral("insert into mossbridge.nw_pool (network_id, code, "
                                        "pool_name, pool_zip, latitude, longitude, active) values "
                                        "($1, $2, $2, $3, $4::numeric, $5::numeric, 1) returning "
                                        "id"),
                         {m_network, code, zip, place.value(0), place.value(1)});
        };
        // "AAOTH" sorts before "ZZOWN", so ZZOWN appearing first cannot come from ordering by
        // code.
        const QString other = pool(QStringLiteral("AAOTH"));
        const QString own = pool(QStringLiteral("ZZOWN"));
        // Makes ZZOWN the network's own pool through qv_pool_id.
        m_h->exec(QStringLiteral("update mossbridge.nw_network set qv_pool_id = $2 where id = $1"),
                  {m_network, own});
        // The guard runs on every exit, including a failed QVERIFY's early return. Later tests
        // therefore see the network without an own pool and without these two pools.
        const auto restore = qScopeGuard([&] {
            m_h->exec(QStringLiteral("update mossbridge.nw_network set qv_pool_id = null where "
                                     "id = $1"),
                      {m_network});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where id in ($1, $2)"),
                      {other, own});
        });
        // The car has only a location ZIP and no pool, so Assign To Pool must choose one.
        const qint64 car = insertCar(QStringLiteral("ACT-OWNPOOL"), {{"location_zip", zip}});
        QVERIFY(car > 0);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list && pick(list, car));
        // The seeded pool without coordinates is listed last, with a word about it.
        fk::test::MessageBoxScript boxes;
        QStringList order;
        QString chosen, distance;
        onNextModal<TfrmAssignToPool>([&](TfrmAssignToPool *dialog) {
            // The dialog's script waits until the message box about the pool without coordinates
            // has been captured, then reads the list.
            QTRY_VERIFY(!boxes.texts.isEmpty());
            for (int row = 0; row < dialog->adsPool->recordCount(); ++row)
                order << dialog->adsPool->rowValue(row, QStringView(u"CODE")).toString();
            // chosen is the pool the dialog preselected on the car's row. distance is read from
            // the current pool row, and is expected as "0" because the coordinates match exactly.
            chosen = dialog->adsMaster->fieldByName(u"POOL_ID").asString();
            distance = dialog->adsPool->fieldByName(u"DISTANCE").asString();
            dialog->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));
        // Only the first two codes are compared, since the seeded pool without coordinates comes
        // after them.
        QCOMPARE(order.mid(0, 2), (QStringList{QStringLiteral("ZZOWN"), QStringLiteral("AAOTH")}));
        QCOMPARE(chosen, own);
        QCOMPARE(distance, QStringLiteral("0"));
        // Cancel wrote nothing.
        QVERIFY(column(car, QStringLiteral("pool_id")).isNull());
    }

    // Clearing the flag of a car without one asks nothing; a clear of a date asks first, and
    // No changes nothing. The Locate window offers no title button.
    void questionsAndClearing()
    {
        // A plain car with no flag, so clearing the flag has nothing to clear.
        const qint64 plain = insertCar(QStringLiteral("ACT-QUESTIONS"), {});
        const Columns picked{{"pool_id", "<pool>"}, {"pickup_date", "2026-01-05"}};
        // Columns(picked) copies the list, so the append does not change picked.
        const qint64 received =
            insertCar(QStringLiteral("ACT-RECEIVED"),
                      Columns(picked) << std::pair{QStringLiteral("title_vendor_received_date"),
                                                   QStringLiteral("2026-02-01")});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list && pick(list, plain));
        bool asked = false;
        // If clearing the flag asks anything, this script records that and rejects the box.
        onNextModal<QMessageBox>([&asked](QMessageBox *box) {
            asked = true;
            box->reject();
        });
        QTest::mouseClick(list->btnDelWatch, Qt::LeftButton);
        // Gives a question time to appear, then removes the unused script so it cannot answer a
        // later box.
        QTest::qWait(200);
        fk::test::CancelModalScripts();
        QVERIFY(!asked);

        auto *locate = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Locate")));
        QVERIFY(locate);
        // isVisibleTo checks visibility relative to the list, independent of whether its window is
        // on screen.
        QVERIFY(!locate->btnTitle->isVisibleTo(locate));
        QVERIFY(!locate->actTitle->isVisible());

        // Titles: a clear asks first; No changes nothing.
        auto *titles = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Titles")));
        QVERIFY(titles && pick(titles, received));
        auto *action = titles->findChild<QAction *>(QStringLiteral("actTitleInFromVendor"));
        QString question;
        // Answers No and captures the question's text for the comparison below.
        answerNextMessageBox(QMessageBox::No, &question);
        action->trigger();
        QCOMPARE(question, QStringLiteral("Clear Title Received From Vendor Date?"));
        // Answering No leaves the earlier vendor date in place.
        QVERIFY(column(received, QStringLiteral("title_vendor_received_date"))
                    .startsWith(QStringLiteral("2026-02-01")));
        fk::test::CancelModalScripts();
    }

    // Select All takes every row, Unselect All leaves the current one; closing several cars
    // closes each, and one that cannot be closed is reported, not hidden.
    void selectAllAndCloseSeveral()
    {
        // Three plain cars, all of which appear in New Assignments.
        QList<qint64> cars;
        for (int i = 0; i < 3; ++i)
            cars << insertCar(QStringLiteral("ACT-MULTI-%1").arg(i), {});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list);
        // The grid needs focus for Ctrl+A to reach it.
        list->gridMain->setFocus();
        QTest::keyClick(list->gridMain, Qt::Key_A, Qt::ControlModifier);
        // Select All takes every row of the list, not only the three cars inserted here.
        QCOMPARE(list->gridMain->selectedCount(), list->adsMaster->recordCount());
        QVERIFY(s.trigger(QStringLiteral("actUnselectAll")));
        // Unselect All keeps just the current row selected.
        QCOMPARE(list->gridMain->selectedCount(), 1);

        QVERIFY(pick(list, cars[0]));
        selectAlso(list, cars[1]);
        selectAlso(list, cars[2]);
        QCOMPARE(list->gridMain->selectedCount(), 3);
        // One of them is gone from the server meanwhile.
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                  {QString::number(cars[1])});
        QString report;
        // Yes answers the confirmation question that Close Car asks first.
        answerNextMessageBox(QMessageBox::Yes);
        // This script reacts only to the box whose text contains "closed", that is the report, and
        // records and accepts it. It is given 20000 as its wait, longer than the default.
        onNextModal<QMessageBox>(
            [&report](QMessageBox *box) {
                // The question comes first; the report after it.
                if (box->text().contains(QStringLiteral("closed"))) {
                    report = box->text();
                    box->accept();
                }
            },
            20000);
        QVERIFY(s.trigger(QStringLiteral("actCloseCar")));
        QTRY_VERIFY(!report.isEmpty());
        // The car deleted on the server counts as not closed, so the report starts "2 of 3
        // closed.".
        QVERIFY2(report.startsWith(QStringLiteral("2 of 3 closed.")), qPrintable(report));
        QCOMPARE(column(cars[0], QStringLiteral("action_pending")), QStringLiteral("0"));
        QCOMPARE(column(cars[2], QStringLiteral("action_pending")), QStringLiteral("0"));
        QVERIFY(!ids(list).contains(cars[0]) && !ids(list).contains(cars[2]));
        // Removes any scripts left over, so they cannot answer boxes in later tests.
        fk::test::CancelModalScripts();
    }

    // A car on legal hold is closed, marked completed or put to auction only when the user
    // says so a second time; No leaves it as it was; a car without legal hold among the
    // selection is not asked about.
    void carsOnLegalHoldAskAgain()
    {
        // Both cars are picked up and belong to Active, but only the first is on legal hold.
        const qint64 held = insertCar(QStringLiteral("ACT-HELD-1"),
                                      {{"legal_hold", "1"}, {"pool_id", "<pool>"},
                                       {"pickup_date", "2026-01-05"}});
        const qint64 free = insertCar(QStringLiteral("ACT-HELD-2"),
                                      {{"pool_id", "<pool>"}, {"pickup_date", "2026-01-05"}});
        // The held car's control number, which the expected question texts include.
        const QString heldNumber = column(held, QStringLiteral("ctrl_num"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        QVERIFY(pick(list, held));
        selectAlso(list, free);
        QStringList asked;
        // answer sets up a chain of message box scripts, one per button in order. Each step
        // records the box's text, takes the next button, registers the following step if more
        // buttons remain, and then clicks.
        const auto answer = [&asked](QList<QMessageBox::StandardButton> buttons) {
            // Shared by every step of one chain, so each box consumes the next button in turn.
            auto remaining = std::make_shared<QList<QMessageBox::StandardButton>>(buttons);
            auto again = std::make_shared<std::function<void()>>();
            // The waiting script holds the next step; the step holds itself only weakly.
            const std::weak_ptr<std::function<void()>> self = again;
            *again = [&asked, remaining, self] {
                // next is locked when the script is registered, which keeps the following step
                // alive while the script waits. Once the chain ends, nothing holds the step any
                // more.
                onNextModal<QMessageBox>([&asked, remaining, next = self.lock()](QMessageBox *box) {
                    asked << box->text();
                    const QMessageBox::StandardButton b = remaining->takeFirst();
                    // The next script is registered before the click, because the click can open
                    // the following box straight away.
                    if (!remaining->isEmpty())
                        (*next)();
                    box->button(b)->click();
                });
            };
            (*again)();
        };

        // Close Car on both: the second question names the held car; No closes neither.
        answer({QMessageBox::Yes, QMessageBox::No});
        // Yes answers the ordinary close question. No answers the second question, which names the
        // held car.
        QVERIFY(s.trigger(QStringLiteral("actCloseCar")));
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1),
                 QStringLiteral("1 of the 2 selected cars are on legal hold (Control # %1).\n\n"
                                "Close all 2 anyway?")
                     .arg(heldNumber));
        // A No on the legal hold question closes neither car, not just the held one, and both stay
        // in the list.
        QCOMPARE(column(held, QStringLiteral("action_pending")), QStringLiteral("1"));
        QCOMPARE(column(free, QStringLiteral("action_pending")), QStringLiteral("1"));
        QVERIFY(ids(list).contains(held) && ids(list).contains(free));

        // Start Auction on the held car asks first; No opens nothing.
        QVERIFY(pick(list, held));
        // Waits until the detail dataset follows the held car, then refreshes the actions so Start
        // Auction applies to it.
        QTRY_COMPARE(list->adsDetail->fieldByName(u"ID").asInteger(), held);
        list->UpdateActions();
        asked.clear();
        bool auctionShown = false;
        onNextModal<TfrmStartAuction>([&auctionShown](TfrmStartAuction *dialog) {
            auctionShown = true;
            dialog->reject();
        });
        answer({QMessageBox::No});
        QVERIFY(s.trigger(QStringLiteral("actStartAuction")));
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0),
                 QStringLiteral("This car is on legal hold.\n\nStart an auction for it anyway?"));
        // Leaves time for the auction dialog to open if it would; it must not.
        QTest::qWait(200);
        QVERIFY(!auctionShown);
        fk::test::CancelModalScripts();

        // Mark Completed on the held car, answered Yes twice, closes it; the car without
        // legal hold is closed after one question.
        asked.clear();
        // Two Yes answers: the first for the close question, the second for the legal hold
        // question.
        answer({QMessageBox::Yes, QMessageBox::Yes});
        auto *complete = list->findChild<QToolButton *>(QStringLiteral("btnMarkComplete"));
        QVERIFY(complete && complete->isVisible() && complete->isEnabled());
        QTest::mouseClick(complete, Qt::LeftButton);
        QTRY_COMPARE(column(held, QStringLiteral("action_pending")), QStringLiteral("0"));
        // Two questions were asked for the held car, and the second names its control number.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1),
                 QStringLiteral("Car Control # %1 is on legal hold.\n\nClose it anyway?")
                     .arg(heldNumber));
        // Only the car without legal hold is selected now, so a single question is expected.
        QVERIFY(pick(list, free));
        asked.clear();
        answer({QMessageBox::Yes});
        QVERIFY(s.trigger(QStringLiteral("actCloseCar")));
        QTRY_COMPARE(column(free, QStringLiteral("action_pending")), QStringLiteral("0"));
        QCOMPARE(asked.size(), 1);
        // Both cars are completed and have left the Active list.
        QVERIFY(!ids(list).contains(held) && !ids(list).contains(free));
    }

    // The actions open their windows on the current car; the delete asks first and the server's
    // change log names the deleted car; the output actions are offered, and buttons of actions
    // the list does not offer are not shown.
    void windowsDeleteAndHiddenActions()
    {
        // A plain car in New Assignments, the list on which the windows, menus and delete are
        // checked.
        const qint64 car = insertCar(QStringLiteral("ACT-WINDOWS"), {});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list && pick(list, car));

        int comments = 0;
        onNextModal<TfrmEditCarComments>([&comments](TfrmEditCarComments *dialog) {
            // RecordID tells which car the comments dialog opened for. The same check is made
            // below for checks and charges.
            comments = dialog->RecordID;
            dialog->reject();
        });
        QTest::mouseClick(list->btnComments, Qt::LeftButton);
        QCOMPARE(comments, int(car));
        QVariant history;
        onNextModal<TfrmLogHistory>([&history](TfrmLogHistory *dialog) {
            history = dialog->Key;
            dialog->reject();
        });
        // Back in the main window after the dialog, as the desktop makes it.
        QApplication::setActiveWindow(s.main());
        QVERIFY(QTest::qWaitForWindowActive(s.main()));
        list->gridMain->setFocus();
        // Ctrl+H on the grid opens the log history. It is checked with QTRY because the shortcut
        // needs the main window to be active first.
        QTest::keyClick(list->gridMain, Qt::Key_H, Qt::ControlModifier);
        QTRY_COMPARE(history.toLongLong(), car);
        int checks = 0;
        onNextModal<TfrmEditChecks>([&checks](TfrmEditChecks *dialog) {
            checks = dialog->RecordID;
            dialog->reject();
        });
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnChecks")),
                          Qt::LeftButton);
        QCOMPARE(checks, int(car));
        int charges = 0;
        onNextModal<TfrmEditCharges>([&charges](TfrmEditCharges *dialog) {
            charges = dialog->RecordID;
            dialog->reject();
        });
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnCharges")),
                          Qt::LeftButton);
        QCOMPARE(charges, int(car));

        // The output actions are offered here too: in the menus, and the grid print by its
        // button.
        for (const char *shown :
             {"actPrintLabel", "actSetHallowickCar", "actDocManagement", "itmReports"}) {
            // The session looks the item up among the menus; it must exist and be visible for this
            // list.
            QAction *a = s.menuItem(QString::fromLatin1(shown));
            QVERIFY2(a && a->isVisible(), shown);
        }
        QVERIFY(list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid"))->isVisibleTo(list));
        // The buttons of actions this list does not offer are not shown (not left greyed).
        for (const char *name : {"btnChangeStatus", "btnMarkComplete", "btnUnassignFromPool",
                                 "btnTitle", "btnPrintCarPhotos"}) {
            // A missing button also fails, because b must be non-null before its visibility
            // counts.
            auto *b = list->findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY2(b && !b->isVisibleTo(list), name);
        }
        // Buttons of actions the list does offer stay shown, for example the watch flag.
        QVERIFY(list->btnAddWatch->isVisibleTo(list));

        // Delete: No leaves the car; Yes deletes it and the change log names it.
        const QString ctrl = column(car, QStringLiteral("ctrl_num"));
        // No must leave both the row and the change log untouched.
        answerNextMessageBox(QMessageBox::No);
        QVERIFY(s.trigger(QStringLiteral("actDelete")));
        // column returns the id while the row exists and a null string once it is deleted.
        QCOMPARE(column(car, QStringLiteral("id")), QString::number(car));
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_translog where fk_id = $1 "
                                 "and fk_type = 'NW_ASSIGNMENT' and edittype = 'DEL'"),
                  {QString::number(car)}),
            QStringLiteral("0"));
        answerNextMessageBox(QMessageBox::Yes);
        QVERIFY(s.trigger(QStringLiteral("actDelete")));
        QVERIFY(column(car, QStringLiteral("id")).isNull());
        QVERIFY(!ids(list).contains(car));
        // The DEL entry names the table, the car id, its control number and the login "actions" of
        // the test user.
        QCOMPARE(
            value(QStringLiteral("select whystring from mossbridge.nw_translog where fk_id = $1 "
                                 "and fk_type = 'NW_ASSIGNMENT' and edittype = 'DEL'"),
                  {QString::number(car)}),
            QStringLiteral("NW_ASSIGNMENT %1 Control # %2 deleted by user actions")
                .arg(car)
                .arg(ctrl));
        // The list's own reason is in force again.
        QCOMPARE(dmMain()->LastWhyString, QStringLiteral("New Assignments"));

        // A tab that offers an action shows its button.
        auto *active = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(active);
        // Active offers Mark Completed and shows its button, but hides Unassign From Pool.
        QVERIFY(active->btnMarkComplete->isVisibleTo(active));
        QVERIFY(!active->btnUnassignFromPool->isVisibleTo(active));
    }

    // A charge typed without its type or its description is named in the program's words
    // before anything is sent (the server would refuse it with its own text); the row stays
    // as typed, and once completed it is written.
    void aChargeNamesWhatItLacks_data()
    {
        // The caption chosen in the charge type box; empty leaves the type unchosen.
        QTest::addColumn<QString>("type");
        // Text for the description. Empty deletes it, and spaces only count as missing too.
        QTest::addColumn<QString>("description");
        // The exact refusal text expected in the message box.
        QTest::addColumn<QString>("said");
        // Object name of the control expected to hold the focus after the refusal.
        QTest::addColumn<QString>("focus");
        QTest::newRow("no description")
            << QStringLiteral("Network Charges") << QString()
            << QStringLiteral("Description must be entered") << QStringLiteral("txtChargeDesc");
        QTest::newRow("blank description")
            << QStringLiteral("Pool Charges") << QStringLiteral("   ")
            << QStringLiteral("Description must be entered") << QStringLiteral("txtChargeDesc");
        QTest::newRow("no type") << QString() << QStringLiteral("Storage")
                                 << QStringLiteral("Charge Type must be selected")
                                 << QStringLiteral("txtChargeType");
        // With both missing, both messages appear, type first and newline separated, and the focus
        // goes to the type.
        QTest::newRow("neither")
            << QString() << QString()
            << QStringLiteral("Charge Type must be selected\nDescription must be entered")
            << QStringLiteral("txtChargeType");
    }
    void aChargeNamesWhatItLacks()
    {
        QFETCH(QString, type);
        QFETCH(QString, description);
        QFETCH(QString, said);
        QFETCH(QString, focus);
        const qint64 car =
            insertCar(QStringLiteral("ACT-CHARGE-%1").arg(QTest::currentDataTag()), {});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list && pick(list, car));

        const auto chooseType = [](TfrmEditCharges *charges, const QString &caption) {
            // findText returns -1 for an unknown caption, which would leave no type chosen.
            const int at = charges->txtChargeType->findText(caption);
            charges->txtChargeType->setCurrentIndex(at);
            // setCurrentIndex does not emit activated, since Qt emits that only for user
            // interaction. It is emitted by hand so the dialog reacts as it would to a user.
            emit charges->txtChargeType->activated(at);
        };
        // Types as a user would. An empty text just deletes the selection, and moving the focus to
        // the amount ends the edit of the description.
        const auto typeDescription = [](TfrmEditCharges *charges, const QString &text) {
            QLineEdit *edit = charges->txtChargeDesc->lineEdit();
            edit->setFocus();
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, text);
            charges->txtAmount->setFocus();
        };
        // "no box" stays unless a message box was captured, so the QTRY inside the script waits
        // for a real refusal.
        QString refusal = QStringLiteral("no box");
        QString focused;
        QString stateAfter;
        QStringList columns;
        // The whole charge session runs inside the dialog's modal script, and the values captured
        // here are compared after the dialog closes.
        onNextModal<TfrmEditCharges>([&](TfrmEditCharges *charges) {
            // Captured before inserting, so the titles are those of the grid as opened.
            columns = VisibleColumnTitles(*charges->Grid);
            charges->dbNavigator->button(data::DBNavigator::Insert)->click();
            if (!type.isEmpty())
                chooseType(charges, type);
            typeDescription(charges, description);
            QTest::keyClicks(charges->txtAmount, QStringLiteral("40.00"));
            // The refusal box is answered Ok and its text captured into refusal.
            answerNextMessageBox(QMessageBox::Ok, &refusal);
            charges->btnOk->click();
            QTRY_VERIFY(refusal != QStringLiteral("no box"));
            // For the description the focus sits on the combo box's line edit, so its parent's
            // name is reported instead.
            const QWidget *f = charges->focusWidget();
            // The description's combo box holds the focus through its line edit.
            focused = f && f->parentWidget() == charges->txtChargeDesc
                          ? charges->txtChargeDesc->objectName()
                          : (f ? f->objectName() : QString());
            // Still in Insert means the refused row was kept as typed, not cancelled.
            stateAfter = charges->adsMaster->state() == net::Dataset::State::Insert
                             ? QStringLiteral("insert")
                             : QStringLiteral("other");
            // Completed, the same row is written.
            if (type.isEmpty())
                chooseType(charges, QStringLiteral("Advance Charges"));
            // Spaces only count as missing, so the blank row is completed with "Towing" as well.
            if (description.trimmed().isEmpty())
                typeDescription(charges, QStringLiteral("Towing"));
            // The second Ok writes the completed row, which the count below must show exactly
            // once.
            charges->btnOk->click();
        });
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnCharges")),
                          Qt::LeftButton);
        // The grid shows the charge in the program's words, none of the row's own ids.
        QCOMPARE(columns, (QStringList{QStringLiteral("Date"), QStringLiteral("Charge Type"),
                                       QStringLiteral("Description"), QStringLiteral("Amount")}));
        QCOMPARE(refusal, said);
        QCOMPARE(focused, focus);
        QCOMPARE(stateAfter, QStringLiteral("insert"));
        // Count, text and amount are joined with spaces, for example "1 Storage 40.00". Rows with
        // a missing description expect "Towing".
        QCOMPARE(value(QStringLiteral("select count(*) || ' ' || min(charge_text) || ' ' || "
                                      "min(amount) from mossbridge.nw_assignment_charge where "
                                      "assignment_id = $1"),
                       {QString::number(car)}),
                 QStringLiteral("1 %1 40.00")
                     .arg(description.trimmed().isEmpty() ? QStringLiteral("Towing")
                                                          : description));
    }

    // A check without its type is not sent, incoming or outgoing: the dialog names the type in
    // its own words and puts the focus on it; the row stays as typed and, with its type, is
    // written.
    void aCheckNamesItsMissingType_data()
    {
        QTest::addColumn<bool>("outgoing");
        // Each row inserts one check, answering the direction question differently.
        QTest::newRow("incoming") << false;
        QTest::newRow("outgoing") << true;
    }
    void aCheckNamesItsMissingType()
    {
        QFETCH(bool, outgoing);
        const qint64 car =
            insertCar(QStringLiteral("ACT-CHECK-%1").arg(QTest::currentDataTag()), {});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list =
            qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(list && pick(list, car));
        QString refusal = QStringLiteral("no box");
        QString focused;
        QString stateAfter;
        int rowsWhileRefused = -1;
        onNextModal<TfrmEditChecks>([&](TfrmEditChecks *checks) {
            // Clicking insert asks a question. Yes makes the outgoing row and No the incoming one,
            // stored as incoming 0 or 1.
            answerNextMessageBox(outgoing ? QMessageBox::Yes : QMessageBox::No);
            checks->dbNavigator->button(data::DBNavigator::Insert)->click();
            // Only the incoming check gets a check number typed in.
            if (!outgoing)
                QTest::keyClicks(checks->txtCheckNum, QStringLiteral("C-77"));
            checks->txtAmount->setFocus();
            checks->txtAmount->selectAll();
            QTest::keyClicks(checks->txtAmount, QStringLiteral("310.00"));
            // Moving the focus out of the amount ends its edit before Ok is clicked.
            checks->txtReference->setFocus();
            answerNextMessageBox(QMessageBox::Ok, &refusal);
            checks->btnOk->click();
            QTRY_VERIFY(refusal != QStringLiteral("no box"));
            // Read after the refusal was answered. Zero rows shows nothing reached the server.
            rowsWhileRefused =
                value(QStringLiteral("select count(*) from mossbridge.nw_check where "
                                     "assignment_id = $1"),
                      {QString::number(car)})
                    .toInt();
            focused = checks->focusWidget() ? checks->focusWidget()->objectName() : QString();
            stateAfter = checks->adsMaster->state() == net::Dataset::State::Insert
                             ? QStringLiteral("insert")
                             : QStringLiteral("other");
            // Completed, the same row is written; an incoming one is offered its outgoing
            // check, which is declined here.
            const int at = checks->cmbCheckType->findText(QStringLiteral("Advanced Charges"));
            checks->cmbCheckType->setCurrentIndex(at);
            emit checks->cmbCheckType->activated(at);
            // Once an incoming check is written, the dialog offers its outgoing check; No declines
            // it, so only one row is expected.
            if (!outgoing)
                answerNextMessageBox(QMessageBox::No);
            checks->btnOk->click();
        });
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnChecks")),
                          Qt::LeftButton);
        QCOMPARE(refusal, QStringLiteral("Check Type must be selected"));
        QCOMPARE(focused, QStringLiteral("cmbCheckType"));
        QCOMPARE(stateAfter, QStringLiteral("insert"));
        QCOMPARE(rowsWhileRefused, 0);
        // Count, type, direction and amount joined, for example "1 2 0 310.00" for the outgoing
        // row.
        QCOMPARE(
            value(QStringLiteral("select count(*) || ' ' || min(check_type) || ' ' || "
                                 "min(incoming) || ' ' || min(amount) from mossbridge.nw_check "
                                 "where assignment_id = $1"),
                  {QString::number(car)}),
            QStringLiteral("1 2 %1 310.00").arg(outgoing ? 0 : 1));
    }

    // Lists whose rows are not cars: the pools offer their own searches and no car action; the
    // checks list finds the selected checks, not every check of their cars.
    void listsOfOtherRows()
    {
        // One car with two checks. Only the first check is selected, so the search must return one
        // row, not both.
        const qint64 car = insertCar(QStringLiteral("ACT-CHECKS"), {});
        const QString first =
            value(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, "
                                 "date_time, amount, incoming, check_type) values "
                                 "($1, 'ACT1', current_date, 1, 1, 1) returning id"),
                  {QString::number(car)});
        value(QStringLiteral(
                  "insert into mossbridge.nw_check (assignment_id, num, date_time, amount, "
                  "incoming, check_type) values ($1, 'ACT2', current_date, 1, 1, 1) returning id"),
              {QString::number(car)});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *checks = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Checks")));
        QVERIFY(checks);
        // Rows of the Checks list are located by CHECK_ID, the check's own id, rather than by the
        // car's ID.
        QVERIFY(checks->adsMaster->locate(QStringLiteral("CHECK_ID"), first.toLongLong()));
        checks->gridMain->clearSelection();
        checks->gridMain->selectCurrentRow();
        // Runs the action through the list, the same path its menu item takes.
        checks->ExecuteAction(checks->actFindSelectedItems);
        // Only the selected check is found, although its car has two.
        QCOMPARE(checks->adsMaster->recordCount(), 1);
        QCOMPARE(checks->adsMaster->fieldByName(u"CHECK_ID").asString(), first);
        // Car searches such as by VIN are hidden here, and the search by check number is offered
        // instead.
        QVERIFY(!checks->findChild<QAction *>(QStringLiteral("actFindCarVIN"))->isVisible());
        QVERIFY(checks->findChild<QAction *>(QStringLiteral("itmCheckNumber"))->isVisible());

        auto *pools = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Pools")));
        QVERIFY(pools);
        QStringList shown;
        for (QAction *a : pools->PopMenu->actions()) {
            if (a->isVisible())
                shown << a->objectName();
        }
        // Exactly these three searches are visible on the pools list, in this order.
        QCOMPARE(shown, (QStringList{"itmNone", "itmCode", "itmName"}));
        // Car actions do not apply to pools, so they are hidden there.
        for (QAction *a :
             {pools->actCloseCar, pools->actAddToWatch, pools->actSetLegalHold, pools->actChecks})
            QVERIFY2(!a->isVisible(), qPrintable(a->objectName()));
        // Their buttons go with them.
        for (QToolButton *b : {pools->btnAddWatch, pools->btnDelWatch, pools->btnComments})
            QVERIFY2(!b->isVisibleTo(pools), qPrintable(b->objectName()));
    }
};

// QTEST_MAIN supplies main, which runs every private slot. The moc include is needed because this
// Q_OBJECT class is declared inside the .cpp file.
QTEST_MAIN(TestCarActionsProgram)
#include "test_caractions_program.moc"
