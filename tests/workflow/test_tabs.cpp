// The status tabs on the real application server, driven offscreen: each tab opens its view
// under the user's network clause and lists the cars in that status; sub-filters narrow;
// checks and invoices open on "Active" and re-read one row by its own key; outgoing checks
// are red; the pools lists use the own-network clause; "Add For..." lists the network
// itself when it hands cars to no one; a car marked as picked up leaves Needs Pickup.
//
// The tests work as their own user in the NWST network, on cars whose claim numbers start
// with "TABS-", and remove them again.

#include "../frame/test_periph_modal.h"
#include "harness/harness.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "output/dlgfilter.h"
#include "workflow/frmcartabs.h"
#include "workflow/subfiltermenuitem.h"

#include <QAction>
#include <QDateEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::Harness;

namespace {

// Stands in for the program's message boxes: errors and warnings both go into one list that
// cleanup() requires to be empty after each test, and every confirmation is answered with false,
// so a code path that asks before acting is declined.
class RecordingMessages : public TFormMessages
{
public:
    QStringList errors;
    bool confirm(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &, const QString &text) override { errors.append(text); }
    void warning(QWidget *, const QString &, const QString &text) override { errors.append(text); }
};

// The test's own NWST user, inserted and given this password in initTestCase and deleted again in
// cleanupTestCase; the login goes through the connection settings with the same pair.
const QString kUser = QStringLiteral("tabs");
const QString kPassword = QStringLiteral("Status-Tabs-7");

// Builds a tab directly by its class, sized and shown before FormActivate the same way the
// factory-based tests below prepare theirs; the unique_ptr owns the window and deletes it when the
// test returns.
template <class T>
std::unique_ptr<T> openTab()
{
    auto w = std::make_unique<T>();
    w->resize(1400, 900);
    w->show();
    w->FormActivate();
    return w;
}

// Walks the dataset from first to eof and collects one integer field, so duplicates collapse into
// one entry; the cursor is left past the last row, and callers that need a row afterwards must
// locate it again.
QSet<qint64> column(net::Dataset &d, const char16_t *field)
{
    QSet<qint64> out;
    for (d.first(); !d.eof(); d.next())
        out.insert(d.fieldByName(QStringView(field)).asInteger());
    return out;
}

// Finds a sub-filter menu item by exact caption, returning the first match or nullptr; several
// tests call trigger() on the result directly, so an unknown caption there dereferences null
// instead of failing cleanly.
TSubFilterMenuItem *subFilter(TfrmChildCarData &w, const QString &caption)
{
    for (QAction *a : w.popSubFilter->actions())
        if (auto *item = qobject_cast<TSubFilterMenuItem *>(a); item && item->text() == caption)
            return item;
    return nullptr;
}

// Captions of the sub-filter items in menu order, skipping separators and any action that is not a
// TSubFilterMenuItem, so comparisons see only what the user can choose.
QStringList subFilterCaptions(TfrmChildCarData &w)
{
    QStringList out;
    for (QAction *a : w.popSubFilter->actions())
        if (qobject_cast<TSubFilterMenuItem *>(a) && !a->isSeparator())
            out << a->text();
    return out;
}

}  // namespace

class TestTabs : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Holds the ini file TdmMain is created with, so the run never touches a real settings file;
    // it is removed with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<TdmMain> m_dm;
    RecordingMessages m_messages;
    // Ids of the NWST and DEMO networks and of NWST's lowest-numbered pool, read once in
    // initTestCase; every later query and expected count uses them.
    qint64 m_net = 0;
    qint64 m_otherNet = 0;
    qint64 m_pool = 0;
    // Keys are short status names such as "new", "pickup" or "hold", which the data rows below
    // name in their listed and notListed columns.
    QHash<QString, qint64> m_car;  // by status
    qint64 m_otherCar = 0;
    // Four checks: one outgoing and one incoming on the active car, one dated long ago on the
    // title car, and one on a car with no pending action.
    qint64 m_checkOut = 0, m_checkIn = 0, m_checkOld = 0, m_checkClosed = 0;
    qint64 m_invoiceA = 0, m_invoiceB = 0;

    // Turns ids into text because the harness takes query parameters as a string list.
    QString n(qint64 v) const { return QString::number(v); }

    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        // First column of the first row of the result, as a 64-bit integer; every count and every
        // returned id goes through here.
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

    // A car of the test network; extra columns as "col = value" pairs set afterwards.
    qint64 car(const QString &claim, const QString &set = QString(), qint64 network = 0) const
    {
        // A network of 0 means the test network, so only the other-network car passes an id.
        const qint64 net = network ? network : m_net;
        // Inserts with fixed make, model and year and with action_pending = 1; any state a tab
        // needs, such as a pool or dates, is applied by the separate update so the insert stays
        // the same for every car.
        const qint64 id = scalar(QStringLiteral(
            "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, "
            "make, model, year, needs_attention, new_notes, action_pending) values ($1, $1, 0, $2, 'HONDA', "
            "'CIVIC', 2019, 0, 0, 1) returning id"),
            {n(net), claim});
        // The set text is pasted into the update as is, e.g. "pool_id = 5, pickup_date =
        // current_date - 3", so it must be valid SQL for the assignment table.
        if (!set.isEmpty())
            m_h->exec(QStringLiteral("update mossbridge.nw_assignment set ") + set +
                          QStringLiteral(" where id = $1"),
                      {n(id)});
        return id;
    }

    // The server's own count of a view under the same condition the tabs put into their Security
    // macro; extra is appended after it and must begin with " and (", as subFiltersNarrow builds
    // it.
    qint64 expected(const QString &view, const QString &extra = QString()) const
    {
        return scalar(QStringLiteral("select count(*) from mossbridge.") + view +
                          QStringLiteral(" where (network_id = $1 or origin_network_id = $1)") + extra,
                      {n(m_net)});
    }

private slots:
    // Runs before every test function and every data row: clears the recorded messages and makes
    // any warning containing "has no column" fail the test.
    void init()
    {
        m_messages.errors.clear();
        // A column the grid should show but the list's rows lack is a fault, not a silence.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("has no column")));
    }
    // Runs after every test function: a recorded error or warning fails it, with all texts joined
    // so the failure shows each one.
    void cleanup()
    {
        QVERIFY2(m_messages.errors.isEmpty(), qPrintable(m_messages.errors.join(QStringLiteral("; "))));
    }

    // Builds all test data through the harness first, then logs the application in as the test
    // user; the car ids stored here are shared by every later test.
    void initTestCase()
    {
        m_h = std::make_unique<Harness>();
        // TdmMain writes its ini file into this directory, so a failed temporary directory would
        // break the login below.
        QVERIFY(m_dir.isValid());
        m_net = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        m_otherNet = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'DEMO'"));
        // min(id) picks one fixed pool of NWST; the QVERIFY below stops the run if either network
        // or the pool is missing, since every car and expected count depends on them.
        m_pool = scalar(QStringLiteral("select min(id) from mossbridge.nw_pool where network_id = $1"), {n(m_net)});
        QVERIFY(m_net > 0 && m_otherNet > 0 && m_pool > 0);

        // With "on conflict do nothing" an existing user yields no returned row; the id is not
        // used, and the password is set by username and domain so it applies in both cases.
        const qint64 userId = scalar(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname) values ($1, 'NWST', "
            "'Status Tabs Test') on conflict do nothing returning id"), {kUser});
        Q_UNUSED(userId);
        m_h->query(QStringLiteral("select mossbridge.set_password(id, $2) from mossbridge.app_users "
                                  "where username = $1 and logindomain = 'NWST'"),
                   {kUser, kPassword});

        // The server dates the pool as the car gets it.
        const QString pool = QStringLiteral("pool_id = %1").arg(m_pool);
        // One car per status: no pool gives a new assignment, a pool without pickup gives Needs
        // Pickup, a pickup date gives Active, a vendor-received title date gives Titles, auction
        // dates around or before today give Live or UnAwarded, and legal_hold gives Legal Hold.
        m_car[QStringLiteral("new")] = car(QStringLiteral("TABS-NEW"));
        m_car[QStringLiteral("newAttention")] = car(QStringLiteral("TABS-NEW-ATT"), QStringLiteral("needs_attention = 1"));
        m_car[QStringLiteral("pickup")] = car(QStringLiteral("TABS-PICKUP"), pool);
        m_car[QStringLiteral("pickup2")] = car(QStringLiteral("TABS-PICKUP-2"), pool);
        m_car[QStringLiteral("active")] = car(QStringLiteral("TABS-ACTIVE"),
                                              pool + QStringLiteral(", pickup_date = current_date - 3, new_notes = 1"));
        m_car[QStringLiteral("title")] = car(QStringLiteral("TABS-TITLE"),
                                             pool + QStringLiteral(", pickup_date = current_date - 9, "
                                                                   "title_vendor_received_date = current_date - 2"));
        // The auction started 1 day ago and ends in 5, so the Live list's age for this car is 1,
        // as agesOfTheLists expects.
        m_car[QStringLiteral("live")] = car(QStringLiteral("TABS-LIVE"),
                                            pool + QStringLiteral(", pickup_date = current_date - 9, "
                                                                  "auction_start_date = current_date - 1, "
                                                                  "auction_end_date = current_date + 5"));
        // The auction ended 2 days ago, which is the UnAwarded age agesOfTheLists expects.
        m_car[QStringLiteral("unawarded")] = car(QStringLiteral("TABS-UNAWARDED"),
                                                 pool + QStringLiteral(", pickup_date = current_date - 9, "
                                                                       "auction_start_date = current_date - 9, "
                                                                       "auction_end_date = current_date - 2"));
        m_car[QStringLiteral("hold")] = car(QStringLiteral("TABS-HOLD"), QStringLiteral("legal_hold = 1"));
        // Belongs to DEMO, so no tab opened under NWST's clause may list it.
        m_otherCar = car(QStringLiteral("TABS-OTHER"), QString(), m_otherNet);

        // Inserts a check of 125.50; incoming 0 marks an outgoing check, which the Checks grid
        // shows in red, and the date is an SQL expression spliced into the statement, not a
        // parameter.
        auto check = [this](qint64 carId, const QString &num, int incoming, int type, const QString &date) {
            return scalar(QStringLiteral("insert into mossbridge.nw_check (assignment_id, num, date_time, amount, "
                                         "incoming, check_type) values ($1, $2, ") + date +
                              QStringLiteral(", 125.50, $3, $4) returning id"),
                          {n(carId), num, n(incoming), n(type)});
        };
        // Two checks on one car: the rows share ID (the car) and differ in CHECK_ID.
        m_checkOut = check(m_car[QStringLiteral("active")], QStringLiteral("TB1001"), 0, 1, QStringLiteral("current_date"));
        // The incoming check on the same car as m_checkOut, used to show that a row re-read goes
        // by CHECK_ID and not by the shared car ID.
        m_checkIn = check(m_car[QStringLiteral("active")], QStringLiteral("TB1002"), 1, 2, QStringLiteral("current_date"));
        // Dated 800 days back, so it falls outside Month To Date but still shows under Active, its
        // car having a pending action.
        m_checkOld = check(m_car[QStringLiteral("title")], QStringLiteral("TB1003"), 1, 3,
                           QStringLiteral("current_date - 800"));
        // action_pending = 0 keeps this car's check out of the Checks tab's Active filter while
        // All and Month To Date still list it.
        const qint64 closedCar = car(QStringLiteral("TABS-CLOSED"), QStringLiteral("action_pending = 0"));
        m_checkClosed = check(closedCar, QStringLiteral("TB1004"), 1, 9, QStringLiteral("current_date"));
        // Inserts an incoming invoice of 40 dated today; the type decides the memo, 4 showing
        // "Cancellation" and 5 an empty memo in invoicesOpenOnActiveAndRereadByTheirKey.
        auto invoice = [this](qint64 carId, int num, int type) {
            return scalar(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, date_time, amount, "
                                         "incoming, invoice_type) values ($1, $2, current_date, 40, 1, $3) returning id"),
                          {n(carId), n(num), n(type)});
        };
        m_invoiceA = invoice(m_car[QStringLiteral("active")], 770001, 4);
        m_invoiceB = invoice(m_car[QStringLiteral("active")], 770002, 5);

        // From here on every message the program raises lands in m_messages, so cleanup() can fail
        // a test on any error or warning.
        setFormMessages(&m_messages);
        ucl::InitRunFolders(QStringLiteral("fendrake"));
        // Points the client at the harness's CA file before the connection settings and the data
        // module are created.
        qputenv("FK_CA_FILE", m_h->caFile().toUtf8());
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        // The domain and user are the test's own, so the login runs through the same path as a
        // real user's.
        cs.SetUserDomain(QStringLiteral("NWST"), kUser);
        cs.SetUserCode(kPassword);
        // Activate starts the login, and loginAttempt reports success in its first argument and
        // the reason in its second.
        m_dm = std::make_unique<TdmMain>(nullptr, m_dir.filePath(QStringLiteral("fendrake.ini")));
        QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
        m_dm->Activate();
        // If the signal was emitted before wait() started, the spy already holds it and wait()
        // runs out; the size check accepts that case, and the next line reads the result either
        // way.
        QVERIFY(login.wait(20000) || login.size() == 1);
        QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));
        // Set by hand, like the user's network id and code, since the tabs read them when they
        // build their Security clause and their menus.
        m_dm->LoggedIn = true;
        qvUser().NetworkID = qint32(m_net);
        qvUser().NetworkCode = QStringLiteral("NWST");
    }

    // Disconnects the data module before deleting rows, then removes every TABS- car, including
    // those made inside tests, and the test user.
    void cleanupTestCase()
    {
        if (m_dm)
            m_dm->Disconnect();
        m_dm.reset();
        ucl::RemoveRunFolders();
        setFormMessages(nullptr);
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'TABS-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.app_users where username = $1 and logindomain = 'NWST'"),
                      {kUser});
        }
    }

    // Each car tab: its view under the network clause, the car of its status among the
    // rows, the other network's car never, and the count of the view for the network.
    void eachTabListsTheCarsOfItsStatus_data()
    {
        // tab is the factory's instanceName, view the server view the dataset must query, caption
        // the window title, listed and notListed keys of m_car.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("notListed");
        QTest::newRow("new") << "frmNewAssignment" << "vw_nw_new_assignment" << "New Assignments"
                             << QStringList{"new", "newAttention"} << QStringList{"pickup", "active"};
        QTest::newRow("pickup") << "frmNeedsPickup" << "vw_nw_needs_pickup" << "Needs Pickup"
                                << QStringList{"pickup"} << QStringList{"new", "active"};
        QTest::newRow("active") << "frmActive" << "vw_nw_active" << "Active"
                                << QStringList{"active"} << QStringList{"new", "pickup"};
        // The active car is expected in Titles as well as in Active.
        QTest::newRow("titles") << "frmTitles" << "vw_nw_titles" << "Titles"
                                << QStringList{"title", "active"} << QStringList{"new", "pickup"};
        QTest::newRow("live") << "frmLive" << "vw_nw_live" << "Live"
                              << QStringList{"live"} << QStringList{"unawarded", "new"};
        QTest::newRow("unawarded") << "frmUnAwarded" << "vw_nw_unawarded" << "UnAwarded"
                                   << QStringList{"unawarded"} << QStringList{"live", "new"};
        QTest::newRow("hold") << "frmLegalHold" << "vw_nw_legal_hold" << "Legal Hold"
                              << QStringList{"hold"} << QStringList{"new", "active"};
    }

    // Opens one tab through the factory list and checks that the list is the server's own count of
    // its view for NWST, with the status cars in or out and the DEMO car never present.
    void eachTabListsTheCarsOfItsStatus()
    {
        QFETCH(QString, tab);
        QFETCH(QString, view);
        QFETCH(QString, caption);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, notListed);
        std::unique_ptr<TfrmChildCarData> w;
        // The loop does not stop at a match, so the last factory with this instanceName wins;
        // QVERIFY(w) fails the row when none matches.
        for (const TCarTabFactory &f : CarTabFactories())
            if (QLatin1String(f.instanceName) == tab)
                w.reset(f.create());
        QVERIFY(w);
        QCOMPARE(w->objectName(), tab);
        QCOMPARE(w->windowTitle(), caption);
        w->resize(1400, 900);
        w->show();
        w->FormActivate();
        net::Dataset *d = w->adsMaster;
        QVERIFY(d->isActive());
        QVERIFY(d->expandedSql().contains(view, Qt::CaseInsensitive));
        // The Security macro must equal the clause expected() uses, so the record count compared
        // next is the count of the same rows.
        QCOMPARE(d->macro(u"Security"), QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(m_net));
        // A freshly activated car tab starts on the All sub-filter.
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("All"));
        QCOMPARE(qint64(d->recordCount()), expected(view));
        const QSet<qint64> ids = column(*d, u"ID");
        for (const QString &status : listed)
            QVERIFY2(ids.contains(m_car.value(status)), qPrintable(status));
        for (const QString &status : notListed)
            QVERIFY2(!ids.contains(m_car.value(status)), qPrintable(status));
        QVERIFY(!ids.contains(m_otherCar));
        // Every dataset row reaches the grid model, so the grid shows the whole list.
        QCOMPARE(w->gridMain->model()->rowCount(), d->recordCount());
    }

    // The sub-filters after "All", in order, and one of them narrowing the list.
    void subFiltersNarrow_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("chosen");
        // The condition is appended to expected()'s where clause, so the server counts exactly the
        // rows the sub-filter should leave.
        QTest::addColumn<QString>("condition");  // the same condition for the server's count
        QTest::newRow("new") << "frmNewAssignment" << "vw_nw_new_assignment"
                             << QStringList{"All", "Needs Attention"} << "Needs Attention"
                             << "needs_attention = 1";
        QTest::newRow("active") << "frmActive" << "vw_nw_active"
                                << QStringList{"All", "Needs Attention", "Has new notes",
                                               "Missing adjuster or filing entity", "TARN handling",
                                               "MOSB assignment", "In Mossbridge All Cars",
                                               "In Mossbridge Ready For Auction"}
                                << "Has new notes" << "new_notes = 1";
        QTest::newRow("titles") << "frmTitles" << "vw_nw_titles"
                                << QStringList{"All", "Needs Attention", "Original Title In",
                                               "Original Title Not In", "Final Title In", "Final Title Not In"}
                                << "Original Title In" << "title_vendor_received_date is not null";
        // Captions are compared exactly, character for character, as they appear in the menu.
        QTest::newRow("unawarded") << "frmUnAwarded" << "vw_nw_unawarded"
                                   << QStringList{"All", "Cars In Mossbridge "} << "Cars In Mossbridge "
                                   << "qv_carid is not null";
        QTest::newRow("live") << "frmLive" << "vw_nw_live" << QStringList{"All", "Cars In Mossbridge"}
                              << "Cars In Mossbridge" << "qv_carid is not null";
        // Legal Hold offers only All; the condition "true" makes the expected count the whole
        // view.
        QTest::newRow("hold") << "frmLegalHold" << "vw_nw_legal_hold" << QStringList{"All"} << "All"
                              << "true";
    }

    // Checks the menu's captions, triggers one sub-filter, and compares the list with the server's
    // count under the same condition.
    void subFiltersNarrow()
    {
        QFETCH(QString, tab);
        QFETCH(QString, view);
        QFETCH(QStringList, captions);
        QFETCH(QString, chosen);
        QFETCH(QString, condition);
        std::unique_ptr<TfrmChildCarData> w;
        for (const TCarTabFactory &f : CarTabFactories())
            if (QLatin1String(f.instanceName) == tab)
                w.reset(f.create());
        QVERIFY(w);
        w->show();
        w->FormActivate();
        QCOMPARE(subFilterCaptions(*w), captions);
        TSubFilterMenuItem *item = subFilter(*w, chosen);
        QVERIFY(item);
        item->trigger();
        QCOMPARE(w->btnSubFilter->text(), chosen);
        QCOMPARE(qint64(w->adsMaster->recordCount()),
                 expected(view, QStringLiteral(" and (") + condition + QLatin1Char(')')));
        // A real filter must leave fewer rows than the whole view, unless the view is empty for
        // the network.
        if (chosen != u"All")
            QVERIFY(w->adsMaster->recordCount() < expected(view) || expected(view) == 0);
    }

    // The Active list's network sub-filters name the networks by their code: the cars handled
    // by TARN, and the cars that MOSB assigned, whatever ids the networks have.
    void networkSubFiltersByCode_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("notListed");
        QTest::newRow("TARN handling") << "TARN handling" << "TABS-TARN-HANDLES" << "TABS-MOSB-ASSIGNED";
        QTest::newRow("MOSB assignment") << "MOSB assignment" << "TABS-MOSB-ASSIGNED" << "TABS-TARN-HANDLES";
    }
    // Adds two active cars across networks: one from NWST handled by TARN and one from MOSB
    // handled by NWST, both visible under NWST's clause, so only the code-based sub-filter can
    // tell them apart.
    void networkSubFiltersByCode()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, listed);
        QFETCH(QString, notListed);
        // Networks are looked up by code inside the insert, so the test does not depend on their
        // ids; the car gets the test pool and pool and pickup dates in the past, which makes it
        // Active.
        const auto activeCar = [this](const QString &claim, const QString &origin, const QString &handler) {
            return scalar(QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, "
                "action_pending, pool_id, date_assigned_to_pool, pickup_date) select o.id, h.id, 0, $3, 1, $4, "
                "current_date - 5, current_date - 4 from mossbridge.nw_network o, mossbridge.nw_network h "
                "where o.code = $1 and h.code = $2 returning id"),
                {origin, handler, claim, n(m_pool)});
        };
        const qint64 handledByTarn = activeCar(QStringLiteral("TABS-TARN-HANDLES"), QStringLiteral("NWST"),
                                               QStringLiteral("TARN"));
        const qint64 assignedByMosb = activeCar(QStringLiteral("TABS-MOSB-ASSIGNED"), QStringLiteral("MOSB"),
                                                QStringLiteral("NWST"));
        QVERIFY(handledByTarn > 0 && assignedByMosb > 0);
        std::unique_ptr<TfrmChildCarData> w;
        for (const TCarTabFactory &f : CarTabFactories())
            if (QLatin1String(f.instanceName) == u"frmActive")
                w.reset(f.create());
        w->show();
        w->FormActivate();
        // The chosen caption must exist on the Active tab, since subFilter's result is used
        // without a null check.
        subFilter(*w, chosen)->trigger();
        QStringList claims;
        for (w->adsMaster->first(); !w->adsMaster->eof(); w->adsMaster->next())
            claims << w->adsMaster->fieldByName(u"CLAIM_NUM").asString();
        // The two cars are deleted before the assertions, so a failing check does not leave them
        // in the list for later tests.
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id in ($1, $2)"),
                  {n(handledByTarn), n(assignedByMosb)});
        QVERIFY2(claims.contains(listed), qPrintable(claims.join(u',')));
        QVERIFY2(!claims.contains(notListed), qPrintable(claims.join(u',')));
    }

    // Every list that shows an age has it in its rows: whole days in the state of the list.
    void agesOfTheLists_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("car");
        QTest::addColumn<int>("age");
        QTest::newRow("live: since the auction started") << "frmLive" << "live" << 1;
        QTest::newRow("unawarded: since the auction ended") << "frmUnAwarded" << "unawarded" << 2;
        QTest::newRow("legal hold: since the car came") << "frmLegalHold" << "hold" << 0;
    }
    // Locates the status car in its tab and reads AGE straight from the row, then checks the grid
    // does not hide the column.
    void agesOfTheLists()
    {
        QFETCH(QString, tab);
        QFETCH(QString, car);
        QFETCH(int, age);
        std::unique_ptr<TfrmChildCarData> w;
        for (const TCarTabFactory &f : CarTabFactories())
            if (QLatin1String(f.instanceName) == tab)
                w.reset(f.create());
        w->resize(1400, 900);
        w->show();
        w->FormActivate();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_car.value(car)));
        QCOMPARE(w->adsMaster->fieldByName(u"AGE").asInteger(), age);
        QVERIFY(w->gridMain->isColumnVisible(QStringLiteral("AGE")));
    }

    // Every sub-filter the server runs: none of the conditions is refused.
    void everySubFilterRuns()
    {
        for (const TCarTabFactory &f : CarTabFactories()) {
            std::unique_ptr<TfrmChildCarData> w(f.create());
            w->show();
            w->FormActivate();
            QVERIFY2(w->adsMaster->isActive(), f.instanceName);
            for (QAction *a : w->popSubFilter->actions()) {
                auto *item = qobject_cast<TSubFilterMenuItem *>(a);
                if (!item || item->isSeparator())
                    continue;
                item->trigger();
                QVERIFY2(m_messages.errors.isEmpty(),
                         qPrintable(QLatin1String(f.instanceName) + u' ' + item->text() + u": " +
                                    m_messages.errors.join(u';')));
                // The sub-filter button shows the caption of the filter just applied.
                QCOMPARE(w->btnSubFilter->text(), item->text());
            }
        }
    }

    // Marks the active car's charges as done on the server before opening the tab, then expects
    // the value in the row, a column headed "Charges?" and a checked box in the grid cell.
    void activeShowsChargesAndTheCheckBox()
    {
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set charges_done = 1 where id = $1"),
                  {n(m_car[QStringLiteral("active")])});
        auto w = openTab<TfrmActive>();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_car[QStringLiteral("active")]));
        QCOMPARE(w->adsMaster->fieldByName(u"CHARGES_DONE").asInteger(), 1);
        QVERIFY(w->adsMaster->findField(u"TOTAL_CHARGES"));
        QVERIFY(w->adsMaster->findField(u"QV_RELEASE_DATE"));
        data::DatasetModel *model = w->gridMain->datasetModel();
        const int col = model->columnOfField(QStringLiteral("CHARGES_DONE"));
        QVERIFY(col >= 0);
        QCOMPARE(model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Charges?"));
        // The dataset's current row is also the model's row here, as set by the locate above.
        const QModelIndex cell = model->index(w->adsMaster->currentRow(), col);
        QCOMPARE(model->data(cell, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // Checks: "Active" first, then the rest; All shows every check of the network; the
    // re-read of a row goes by CHECK_ID even though two rows share the car's ID.
    void checksOpenOnActiveAndRereadByTheirKey()
    {
        // Checks open on the Active sub-filter, which lists checks of cars with a pending action,
        // the old one included.
        auto w = openTab<TfrmChecks>();
        QCOMPARE(subFilterCaptions(*w),
                 (QStringList{"Active", "Month To Date", "Year To Date", "All"}));
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("Active"));
        QSet<qint64> checks = column(*w->adsMaster, u"CHECK_ID");
        QVERIFY(checks.contains(m_checkOut) && checks.contains(m_checkIn) && checks.contains(m_checkOld));
        QVERIFY(!checks.contains(m_checkClosed));
        // The same network clause without the outer parentheses, which gives the same rows.
        const qint64 all = scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_checks "
                                                 "where network_id = $1 or origin_network_id = $1"), {n(m_net)});
        subFilter(*w, QStringLiteral("All"))->trigger();
        QCOMPARE(qint64(w->adsMaster->recordCount()), all);
        QVERIFY(column(*w->adsMaster, u"CHECK_ID").contains(m_checkClosed));
        // Month To Date drops the 800-day-old check and keeps today's, including the check of the
        // car with no pending action.
        subFilter(*w, QStringLiteral("Month To Date"))->trigger();
        checks = column(*w->adsMaster, u"CHECK_ID");
        QVERIFY(checks.contains(m_checkOut) && checks.contains(m_checkClosed));
        QVERIFY(!checks.contains(m_checkOld));

        subFilter(*w, QStringLiteral("All"))->trigger();
        // The incoming check's row carries the active car's ID, the same ID as the outgoing
        // check's row, so only CHECK_ID tells them apart.
        QVERIFY(w->adsMaster->locate(QStringLiteral("CHECK_ID"), m_checkIn));
        QCOMPARE(w->adsMaster->fieldByName(u"ID").asInteger(), m_car[QStringLiteral("active")]);
        // Both checks change on the server, but only the current row is re-read, so the other row
        // keeps 125.50 in the list.
        m_h->exec(QStringLiteral("update mossbridge.nw_check set amount = 999.99 where id = $1"), {n(m_checkIn)});
        m_h->exec(QStringLiteral("update mossbridge.nw_check set amount = 1.00 where id = $1"), {n(m_checkOut)});
        w->RefreshCurrentRow();
        QCOMPARE(w->adsMaster->fieldByName(u"CHECK_ID").asInteger(), m_checkIn);
        QCOMPARE(w->adsMaster->fieldByName(u"AMOUNT").asFloat(), 999.99);
        QVERIFY(w->adsMaster->locate(QStringLiteral("CHECK_ID"), m_checkOut));
        QCOMPARE(w->adsMaster->fieldByName(u"AMOUNT").asFloat(), 125.50);  // not re-read
        // Puts the amounts back to the inserted value for the tests that follow.
        m_h->exec(QStringLiteral("update mossbridge.nw_check set amount = 125.50 where id in ($1, $2)"),
                  {n(m_checkIn), n(m_checkOut)});
    }

    // The check type shows by name, the insurance control number column is hidden, and only an
    // outgoing check's amount cell is painted red.
    void checksShowTypeNamesAndOutgoingAmountsInRed()
    {
        auto w = openTab<TfrmChecks>();
        data::DatasetModel *model = w->gridMain->datasetModel();
        const int amount = model->columnOfField(QStringLiteral("AMOUNT"));
        QVERIFY(amount >= 0);
        QCOMPARE(model->headerData(model->columnOfField(QStringLiteral("CHECK_TYPE_MEMO")), Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Check Type"));
        QVERIFY(!w->gridMain->isColumnVisible(QStringLiteral("INSURANCE_CTRL_NUM")));
        struct Case
        {
            qint64 check;
            QString type;
            bool red;
        };
        // Only m_checkOut is outgoing (incoming 0); the other two are incoming and so are not red.
        for (const Case &c : {Case{m_checkOut, QStringLiteral("Proceeds From Sale"), true},
                              Case{m_checkIn, QStringLiteral("Advanced Charges"), false},
                              Case{m_checkOld, QStringLiteral("Loss On Sale"), false}}) {
            QVERIFY(w->adsMaster->locate(QStringLiteral("CHECK_ID"), c.check));
            QCOMPARE(w->adsMaster->fieldByName(u"CHECK_TYPE_MEMO").asString(), c.type);
            const int row = w->adsMaster->currentRow();
            QCOMPARE(w->gridMain->cellColors(row, amount, false).foreground == QColor(Qt::red), c.red);
            // Only the amount is red.
            QVERIFY(w->gridMain->cellColors(row, model->columnOfField(QStringLiteral("NUM")), false).foreground
                    != QColor(Qt::red));
        }
        // Type 9, as used for the check of the car with no pending action, has no name.
        QCOMPARE(cartabs::checkTypeName(9), QString());
    }

    // Same as the checks: the row last located, m_invoiceB, is the only one re-read after both
    // amounts change on the server.
    void invoicesOpenOnActiveAndRereadByTheirKey()
    {
        auto w = openTab<TfrmInvoices>();
        QCOMPARE(subFilterCaptions(*w),
                 (QStringList{"Active", "Month To Date", "Year To Date", "All"}));
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("Active"));
        QVERIFY(w->adsMaster->locate(QStringLiteral("INVOICE_ID"), m_invoiceA));
        QCOMPARE(w->adsMaster->fieldByName(u"INVOICE_TYPE_MEMO").asString(), QStringLiteral("Cancellation"));
        QVERIFY(w->adsMaster->locate(QStringLiteral("INVOICE_ID"), m_invoiceB));
        QCOMPARE(w->adsMaster->fieldByName(u"INVOICE_TYPE_MEMO").asString(), QString());  // a final invoice
        m_h->exec(QStringLiteral("update mossbridge.nw_invoice set amount = 55 where id in ($1, $2)"),
                  {n(m_invoiceA), n(m_invoiceB)});
        w->RefreshCurrentRow();
        QCOMPARE(w->adsMaster->fieldByName(u"INVOICE_ID").asInteger(), m_invoiceB);
        QCOMPARE(w->adsMaster->fieldByName(u"AMOUNT").asFloat(), 55.0);
        QVERIFY(w->adsMaster->locate(QStringLiteral("INVOICE_ID"), m_invoiceA));
        QCOMPARE(w->adsMaster->fieldByName(u"AMOUNT").asFloat(), 40.0);
    }

    // The two pool lists: vendors and pools, both built over the same pool table.
    void poolListsUseTheOwnNetworkClause_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("vendors") << "frmVendorsGrid";
        QTest::newRow("pools") << "frmPoolsGrid";
    }

    // Pool lists use only network_id in their clause, count NWST's pools, hide the bottom panel,
    // allow add and delete, and offer their own sub-filters.
    void poolListsUseTheOwnNetworkClause()
    {
        QFETCH(QString, tab);
        std::unique_ptr<TfrmChildCarData> w;
        for (const TCarTabFactory &f : CarTabFactories())
            if (QLatin1String(f.instanceName) == tab)
                w.reset(f.create());
        QVERIFY(w);
        w->show();
        w->FormActivate();
        QCOMPARE(w->adsMaster->macro(u"Security"), QStringLiteral("(network_id = %1)").arg(m_net));
        QCOMPARE(qint64(w->adsMaster->recordCount()),
                 scalar(QStringLiteral("select count(*) from mossbridge.nw_pool where network_id = $1"), {n(m_net)}));
        QVERIFY(column(*w->adsMaster, u"ID").contains(m_pool));
        QCOMPARE(w->TableName, QStringLiteral("NW_POOL"));
        QVERIFY(!w->pnlBottom->isVisible());
        QVERIFY(w->actAdd->isVisible() && w->actDelete->isVisible());
        QCOMPARE(subFilterCaptions(*w),
                 (QStringList{"All", "Bad Zip Codes", "Inactive", "Active", "Blank E-Mail"}));
        // Inactive narrows to pools with active = 0; the test pool is expected to be active, so it
        // drops out.
        subFilter(*w, QStringLiteral("Inactive"))->trigger();
        QCOMPARE(qint64(w->adsMaster->recordCount()),
                 scalar(QStringLiteral("select count(*) from mossbridge.nw_pool where network_id = $1 and active = 0"),
                        {n(m_net)}));
        QVERIFY(!column(*w->adsMaster, u"ID").contains(m_pool));
        // The comments of a car never show under a pool.
        QVERIFY(!w->adsTracking->isActive() || w->adsTracking->isEmpty());
    }

    // NWST hands cars to no one: "Add For..." holds the network itself.
    void addForListsTheOwnNetwork()
    {
        // NWST hands cars to no network, so the Add For menu holds NWST itself, carrying its id as
        // the action's data.
        auto w = openTab<TfrmNewAssignment>();
        QVERIFY(w->itmAddFor->menuAction()->isVisible());
        const QList<QAction *> items = w->itmAddFor->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->text(), QStringLiteral("NWST"));
        QCOMPARE(items.first()->data().toLongLong(), m_net);
        QList<qint64> asked;
        // Replaces what the menu runs with a recorder that reports success, so triggering shows
        // which network id would be used without adding anything.
        w->ExecuteForNetwork = [&asked](qint64 id) {
            asked << id;
            return true;
        };
        items.first()->trigger();
        QCOMPARE(asked, QList<qint64>{m_net});
        QVERIFY(w->actAdd->isVisible() && w->actDelete->isVisible());
        QCOMPARE(w->TableName, QStringLiteral("NW_ASSIGNMENT"));
    }

    // The menu is built when the tab is activated, so the user's network is DEMO only while
    // openTab runs and is put back right after; the menu keeps DEMO's entries.
    void addForListsTheHandlerNetworks()
    {
        qvUser().NetworkID = qint32(m_otherNet);
        qvUser().NetworkCode = QStringLiteral("DEMO");
        auto w = openTab<TfrmNewAssignment>();
        qvUser().NetworkID = qint32(m_net);
        qvUser().NetworkCode = QStringLiteral("NWST");
        QStringList codes;
        for (QAction *a : w->itmAddFor->actions())
            codes << a->text();
        // The relationship view is shared reference data; DEMO hands cars to every network.
        const QStringList expectedCodes = [this] {
            QStringList out;
            const auto rows = m_h->query(QStringLiteral(
                "select code from (select handler_network_code code from mossbridge.vw_nw_network_relationship "
                "where owner_network_id = $1 union select 'DEMO') x order by code"), {n(m_otherNet)});
            for (const auto &r : rows)
                out << r.value(0);
            return out;
        }();
        QCOMPARE(codes, expectedCodes);
    }

    // Selects the new car and runs Assign To Pool through a stub: answering false leaves the list
    // unchanged, answering true takes exactly that row out of the list.
    void assignToPoolTakesTheRowOutOnlyWhenAssigned()
    {
        auto w = openTab<TfrmNewAssignment>();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_car[QStringLiteral("new")]));
        w->gridMain->clearSelection();
        w->gridMain->selectCurrentRow();
        const int before = w->adsMaster->recordCount();
        bool assign = false;
        qint64 askedFor = 0;
        // The stub records which car id the action asked about and returns whatever assign holds
        // at the time of the call.
        w->AssignToPool = [&](qint64 id, const QVariant &) {
            askedFor = id;
            return assign;
        };
        // The action is enabled only after UpdateActions sees the selected row.
        w->UpdateActions();
        QVERIFY(w->actAssignToPool->isEnabled());
        w->ExecuteAction(w->actAssignToPool);  // Cancel: nothing changes
        QCOMPARE(askedFor, m_car[QStringLiteral("new")]);
        QCOMPARE(w->adsMaster->recordCount(), before);
        assign = true;
        w->ExecuteAction(w->actAssignToPool);
        QCOMPARE(w->adsMaster->recordCount(), before - 1);
        QVERIFY(!column(*w->adsMaster, u"ID").contains(m_car[QStringLiteral("new")]));
    }

    // Marks a Needs Pickup car as picked up through the program's date dialog: Cancel leaves the
    // car and its empty pickup date, OK stores the chosen date and takes the row out.
    void markedAsPickedUpLeavesTheList()
    {
        auto w = openTab<TfrmNeedsPickup>();
        const qint64 id = m_car[QStringLiteral("pickup2")];
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), id));
        // Dated by the server when the car got its pool: the list counts its age from then.
        QCOMPARE(w->adsMaster->fieldByName(u"DATE_ASSIGNED_TO_POOL").value().toDate(), QDate::currentDate());
        QCOMPARE(w->adsMaster->fieldByName(u"AGE").asInteger(), 0);
        w->gridMain->clearSelection();
        w->gridMain->selectCurrentRow();
        const int before = w->adsMaster->recordCount();
        // The program's one filter dialog asks, in its date form, preset to today.
        QObject forms;
        // Registers the dialog for automatic creation under a local owner that lives until the
        // test returns.
        TdlgFilter::CreateAutoForm(&forms);
        QStringList asked;
        // Arranges for the next shown filter dialog to record its name, title, page and preset
        // date, set the given date if valid, and press the named button.
        const auto answer = [&asked](const char *button, const QDate &date) {
            whenShown<TdlgFilter>([&asked, button, date](TdlgFilter *d) {
                asked << d->objectName() + u'|' + d->windowTitle() + u'|' + d->pgMain->currentWidget()->objectName() +
                             u'|' + d->dtDate->date().toString(Qt::ISODate);
                if (date.isValid())
                    d->dtDate->setDate(date);
                d->findChild<QPushButton *>(QLatin1String(button))->click();
            });
        };
        w->UpdateActions();
        QVERIFY(w->actMarkAsPickedUp->isEnabled());
        // BitBtn2 is used as Cancel; the recorded line proves the dialog opened on its date page
        // preset to today.
        answer("BitBtn2", QDate()); // Cancel
        w->ExecuteAction(w->actMarkAsPickedUp);
        QCOMPARE(asked, QStringList{QStringLiteral("dlgFilter|Select Pickup Date|tshDate|") +
                                    QDate::currentDate().toString(Qt::ISODate)});
        QCOMPARE(w->adsMaster->recordCount(), before);
        QVERIFY(m_h->query(QStringLiteral("select pickup_date from mossbridge.nw_assignment where id = $1"), {n(id)})
                    .value(0).value(0).isNull());
        // BitBtn1 confirms with a chosen date, which the server must then hold as the car's pickup
        // date.
        answer("BitBtn1", QDate(2026, 3, 4));
        w->ExecuteAction(w->actMarkAsPickedUp);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(w->adsMaster->recordCount(), before - 1);
        QCOMPARE(m_h->query(QStringLiteral("select to_char(pickup_date, 'YYYY-MM-DD') from mossbridge.nw_assignment "
                                           "where id = $1"), {n(id)}).value(0).value(0),
                 QStringLiteral("2026-03-04"));
        // Re-reads the list from the server, so the car stays out because its pickup date is now
        // set, not only because the row was removed locally.
        w->RefreshData(false);
        QVERIFY(!column(*w->adsMaster, u"ID").contains(id));
    }
};

// Generates main, which creates the QApplication and runs the private slots in declaration order,
// with init and cleanup around each test function.
QTEST_MAIN(TestTabs)
#include "test_tabs.moc"
