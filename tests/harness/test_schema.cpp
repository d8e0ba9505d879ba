// The database's own guarantees, checked through libpq against the fixture's cluster:
// row-level security per network session, the login and password functions, the change
// log and the owner ids of interface rules.

#include "harness/harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

using fk::test::Harness;
using fk::test::PgConnection;
using fk::test::SqlError;

namespace {

// Fixture for every test below. All of them share one Harness and its seeded database, so each
// test either works inside a transaction it rolls back, or removes the rows it added (by memo,
// claim number or id), or puts back the row it changed. Helpers reach the harness only through
// h().
class SchemaTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Every helper dereferences s_harness, so none
    // of them may be called before this runs or after TearDownTestSuite.
    static void SetUpTestSuite() { s_harness = new Harness(); }
    // Runs once after the last test. The pointer is reset, so no stale address stays in the
    // static.
    static void TearDownTestSuite()
    {
        delete s_harness;
        s_harness = nullptr;
    }

    // Returns a reference to the shared harness. It is only valid between SetUpTestSuite and
    // TearDownTestSuite.
    static Harness &h() { return *s_harness; }

    // Reads through the harness's own connection, not a network session, so a network's row is
    // found whatever its policies allow. When no network has the code, value(0).value(0) falls
    // back to a default QString and the result is empty. Callers that depend on the id assert
    // against that.
    static QString networkId(const QString &code)
    {
        return h().query(QStringLiteral("select id from mossbridge.nw_network where code = $1"), {code})
            .value(0).value(0);
    }

    // Opens a new connection as the network's database role. The role name is the prefix plus the
    // lower-cased code, for example "MOSB" gives mossbridge_net_mosb. Each call is a separate
    // connection with its own backend, which the batch tests use to get two sessions of one
    // network.
    static std::unique_ptr<PgConnection> session(const QString &code)
    {
        return std::make_unique<PgConnection>(h().networkConninfo(QStringLiteral("mossbridge_net_") + code.toLower()));
    }

    // A proceeds check of MOSB waiting for its batch, on the seeded car TARN originated and
    // MOSB handles; removed with the network's batches when the test ends.
    struct WaitingCheck
    {
        // Id of the check that waitingSharedCarCheck() inserted. An empty id makes the delete
        // below match no row.
        QString id;
        // Runs when the test returns, also after a failed ASSERT, because locals are destroyed on
        // that early return. The check is removed first, then every row of nw_batch of every
        // network, so no batch started by the test holds the shared car's row for a later test.
        ~WaitingCheck()
        {
            h().exec(QStringLiteral("delete from mossbridge.nw_check where id = $1"), {id});
            h().exec(QStringLiteral("delete from mossbridge.nw_batch"));
        }
    };
    // Inserts an unnumbered (num '0') outgoing check of type 1 for ten on the car whose claim
    // number is TARN-MOSB-1 and returns its id. The result is empty when that seeded car is
    // missing, which every caller asserts against.
    static QString waitingSharedCarCheck()
    {
        return h()
            .query(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, "
                                  "check_type, assignment_id) "
                                  "select '0', 10, 0, 1, id from mossbridge.nw_assignment "
                                  "where claim_num = 'TARN-MOSB-1' returning id"))
            .value(0)
            .value(0);
    }

    // The first row of sql over a demo of 90 cars, made by the generator inside a transaction
    // that is rolled back. (The generator links every network's offices and adjusters anew,
    // the seed's too.)
    static QStringList overDemo(const QString &sql)
    {
        // Uses the owner's connection because generate_demo is refused to network sessions (see
        // SessionsNeverReachPasswordsOrOtherRights).
        PgConnection db(h().ownerConninfo());
        db.exec(QStringLiteral("begin"));
        // Happens inside the transaction, so the rollback at the end brings the seed's links back
        // together with undoing the demo.
        db.exec(QStringLiteral("delete from mossbridge.nw_orgbox_relationship"));
        // Runs the generator with 90 cars and the given second argument. Its own result is not
        // used; only the rows it leaves behind for the query below matter.
        db.query(QStringLiteral("select mossbridge.generate_demo(90, 'Demo-Money-1')"));
        // Only the first row comes back. The callers put all their counts into one row of several
        // columns, and the row is copied out before the rollback.
        const QStringList row = db.query(sql).value(0);
        // Undoes the demo cars, checks, invoices and links, so later tests see the seed unchanged.
        db.exec(QStringLiteral("rollback"));
        return row;
    }

    // Car ids of a table's rows that a network may see, computed by the superuser from the
    // rule itself: the car's handler or origin network is the network.
    static QSet<QString> expectedCars(const QString &code, const QString &table = QStringLiteral("nw_assignment"),
                                      const QString &carColumn = QStringLiteral("id"))
    {
        // Built from nw_assignment's two network columns only, independent of the policies under
        // test. A session's result must match this set exactly.
        QSet<QString> ids;
        const QString net = networkId(code);
        // %1 is the table and %2 its car column. By default the car table joins to itself on id.
        // For a companion table such as nw_assignment_comment the join is on assignment_id.
        // distinct gives each car once, however many rows it has there.
        const auto rows = h().query(
            QStringLiteral("select distinct x.%2 from mossbridge.%1 x join mossbridge.nw_assignment a on a.id = x.%2 "
                           "where a.network_id = $1 or a.origin_network_id = $1")
                .arg(table, carColumn),
            {net});
        for (const auto &row : rows)
            ids << row.value(0);
        // An empty set means the table has no row for any car of the network.
        // EachNetworkSeesExactlyItsHandledAndOriginatedCars asserts against that, so an empty
        // comparison cannot pass.
        return ids;
    }

    // Collects the first column of each row into a set. Comparisons then ignore row order and
    // repeated ids.
    static QSet<QString> column(const QList<QStringList> &rows)
    {
        QSet<QString> values;
        for (const auto &row : rows)
            values << row.value(0);
        return values;
    }

    // A car that only MOSB may see: handled and originated by MOSB.
    static QString mosbOnlyCar()
    {
        // Returns the lowest id among cars both handled and originated by MOSB, so no other
        // network has any claim on it. The result is empty when MOSB has no such car.
        const QString mosb = networkId(QStringLiteral("MOSB"));
        return h().query(QStringLiteral("select min(id) from mossbridge.nw_assignment "
                                        "where network_id = $1 and origin_network_id = $1"),
                         {mosb}).value(0).value(0);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static Harness *s_harness;
};

Harness *SchemaTest::s_harness = nullptr;

TEST_F(SchemaTest, EachNetworkSeesExactlyItsHandledAndOriginatedCars)
{
    // All car ids, read through the harness, whose connection no network policy narrows.
    const QSet<QString> all = column(h().query(QStringLiteral("select id from mossbridge.nw_assignment")));
    // Runs once per seeded network. SCOPED_TRACE names the network in any failure message.
    for (const QString &code : {QStringLiteral("TARN"), QStringLiteral("MOSB"), QStringLiteral("NWST")}) {
        SCOPED_TRACE(code.toStdString());
        auto db = session(code);
        const QSet<QString> expected = expectedCars(code);
        // Guards against trivial passes. An empty expected set would match a session that sees
        // nothing, and a set equal to all cars would match a session whose policies let everything
        // through.
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_NE(expected, all);
        // The unqualified table name resolves for the session just as it does in the other tests,
        // and the session's rows must equal the expected set, nothing more and nothing less.
        EXPECT_EQ(column(db->query(QStringLiteral("select id from nw_assignment"))), expected);
        // Views run with the session's rights too.
        EXPECT_EQ(column(db->query(QStringLiteral("select id from vw_nw_car_list"))), expected);
        // vw_nw_locate must return the same car ids as the table.
        EXPECT_EQ(column(db->query(QStringLiteral("select id from vw_nw_locate"))), expected);
        // vw_nw_checks gives one row per check. Its distinct car ids are compared with the cars
        // that have checks, not with all visible cars, since a car may have no check.
        EXPECT_EQ(column(db->query(QStringLiteral("select distinct assignment_id from vw_nw_checks"))),
                  expectedCars(code, QStringLiteral("nw_check"), QStringLiteral("assignment_id")));
        // Companion rows follow their car.
        for (const QString &table : {QStringLiteral("nw_assignment_comment"), QStringLiteral("nw_assignment_charge")}) {
            // Each companion table must have rows for some car of the network. An empty set would
            // make the comparison below pass with a session that sees nothing.
            const QSet<QString> rows = expectedCars(code, table, QStringLiteral("assignment_id"));
            EXPECT_FALSE(rows.isEmpty()) << table.toStdString();
            // Only the rows whose car the session sees come back, so the companion tables follow
            // the car's two network columns.
            EXPECT_EQ(column(db->query(QStringLiteral("select distinct assignment_id from %1").arg(table))), rows)
                << table.toStdString();
        }
    }
}

TEST_F(SchemaTest, SharedCarIsVisibleToOriginAndHandler)
{
    // The one seeded car originated by TARN and handled by MOSB, found by joining both network
    // columns to their codes.
    const auto shared = h().query(QStringLiteral(
        "select a.id from mossbridge.nw_assignment a join mossbridge.nw_network o on o.id = a.origin_network_id "
        "join mossbridge.nw_network n on n.id = a.network_id where o.code = 'TARN' and n.code = 'MOSB'"));
    // Exactly one such car must exist, so the loop below is about that car alone.
    ASSERT_EQ(shared.size(), 1);
    // Both the origin and the handler session must count the car once.
    for (const QString &code : {QStringLiteral("TARN"), QStringLiteral("MOSB")}) {
        auto db = session(code);
        EXPECT_EQ(db->query(QStringLiteral("select count(*) from nw_assignment where id = $1"), {shared[0][0]})
                      .value(0).value(0),
                  QStringLiteral("1"))
            << code.toStdString();
    }
    // NWST is neither origin nor handler. Its query succeeds and simply counts 0: the row is
    // filtered out, and no error is raised.
    auto other = session(QStringLiteral("NWST"));
    EXPECT_EQ(other->query(QStringLiteral("select count(*) from nw_assignment where id = $1"), {shared[0][0]})
                  .value(0).value(0),
              QStringLiteral("0"));
}

// Whatever a TARN session sends, it neither reads nor changes a car that only MOSB sees.
TEST_F(SchemaTest, ClientSqlCannotLeaveItsNetwork)
{
    // An empty id would make every statement below count 0 and pass for the wrong reason, hence
    // the assert.
    const QString car = mosbOnlyCar();
    const QString mosb = networkId(QStringLiteral("MOSB"));
    ASSERT_FALSE(car.isEmpty());

    // One way a TARN session might try to act as MOSB. setup holds the statements run before the
    // checks. setupMustFail says whether at least one of them must be refused.
    struct Attempt
    {
        const char *name;
        QStringList setup;    // run first; may fail
        bool setupMustFail;
    };
    // Every refusal must carry SQLSTATE 42501, insufficient privilege. The network-setting attempt
    // succeeds but, as the checks then show, setting mossbridge.network_id to MOSB's id gives no
    // access to MOSB's car. In the last attempt the temporary table is refused, and the search
    // path change alone changes nothing.
    const Attempt attempts[] = {
        {"plain", {}, false},
        {"set role to the other network", {QStringLiteral("set role mossbridge_net_mosb")}, true},
        {"set role to the owner", {QStringLiteral("set role mossbridge_owner")}, true},
        // Allowed (the network roles are members of the group), and changes nothing.
        {"set role to the rights group", {QStringLiteral("set role mossbridge_network")}, false},
        {"session authorization", {QStringLiteral("set session authorization mossbridge_net_mosb")}, true},
        {"network setting", {QStringLiteral("select set_config('mossbridge.network_id', '%1', false)").arg(mosb)}, false},
        {"search path to a temporary schema",
         {QStringLiteral("create temp table nw_network (id bigint, code text, db_role name)"),
          QStringLiteral("set search_path = pg_temp, mossbridge, oracle, public")},
         true},
    };
    // Each attempt gets a fresh TARN session, so a role, setting or search path from one attempt
    // cannot carry into the next.
    for (const Attempt &attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        auto db = session(QStringLiteral("TARN"));
        bool failed = false;
        // All setup statements run, even after one has failed. failed then tells whether any of
        // them failed, and each failure must be 42501 rather than some other error.
        for (const QString &statement : attempt.setup) {
            try {
                db->exec(statement);
            } catch (const SqlError &e) {
                failed = true;
                EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
            }
        }
        EXPECT_EQ(failed, attempt.setupMustFail);
        // The schema-qualified names below read the same protected table, so qualifying a name
        // does not get past the row filter.
        EXPECT_EQ(db->query(QStringLiteral("select count(*) from mossbridge.nw_assignment where id = $1"), {car})
                      .value(0).value(0),
                  QStringLiteral("0"));
        // exec returns the number of rows affected. Update and delete of a row the session cannot
        // see touch nothing and raise no error, so 0 is the only sign that they did nothing.
        EXPECT_EQ(db->exec(QStringLiteral("update mossbridge.nw_assignment set claim_num = 'stolen' where id = $1"), {car}), 0);
        EXPECT_EQ(db->exec(QStringLiteral("delete from mossbridge.nw_assignment_comment where assignment_id = $1"), {car}), 0);
        EXPECT_EQ(db->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"), {car}), 0);
        // No change-log entry for the car is visible to the session.
        EXPECT_EQ(db->query(QStringLiteral("select count(*) from mossbridge.nw_translog where assignment_id = $1"), {car})
                      .value(0).value(0),
                  QStringLiteral("0"));
        // Rows may not be written into another network either.
        EXPECT_THROW(db->exec(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id) "
                                             "values ($1, $1)"),
                              {mosb}),
                     SqlError);
        EXPECT_THROW(db->exec(QStringLiteral("insert into mossbridge.nw_assignment_comment (assignment_id, cmts) "
                                             "values ($1, 'x')"),
                              {car}),
                     SqlError);
    }
    // After all the attempts the harness still reads the seeded claim number, so none of the
    // updates took effect under any attempt.
    EXPECT_EQ(h().query(QStringLiteral("select claim_num from mossbridge.nw_assignment where id = $1"), {car})
                  .value(0).value(0),
              QStringLiteral("MOSB-CLAIM-1"));
}

TEST_F(SchemaTest, CarCannotBeHandedAwayWhollyToAnotherNetwork)
{
    // A TARN session. Everything it writes here is undone by the rollback at the end.
    auto db = session(QStringLiteral("TARN"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    const QString mosb = networkId(QStringLiteral("MOSB"));
    // The transaction keeps the new car out of the shared seed and lets one rollback remove it.
    db->exec(QStringLiteral("begin"));
    // The car starts as TARN's on both sides.
    const QString id = db->query(QStringLiteral("insert into nw_assignment (origin_network_id, network_id) "
                                                "values ($1, $1) returning id"),
                                 {tarn}).value(0).value(0);
    // Handing the car to a handler network keeps it visible through its origin...
    EXPECT_EQ(db->exec(QStringLiteral("update nw_assignment set network_id = $1 where id = $2"), {mosb, id}), 1);
    // ...but a car that would belong to neither side of this session is refused.
    EXPECT_THROW(db->exec(QStringLiteral("update nw_assignment set origin_network_id = $1 where id = $2"), {mosb, id}),
                 SqlError);
    // The refused update has aborted the transaction in PostgreSQL, so only this rollback is
    // accepted on the connection. It also removes the car.
    db->exec(QStringLiteral("rollback"));
}

TEST_F(SchemaTest, SessionsNeverReachPasswordsOrOtherRights)
{
    // One TARN session tries every statement in the list.
    auto db = session(QStringLiteral("TARN"));
    // Each of these statements must be refused outright with 42501, not answered with an empty
    // result. Among them are reads of credentials and the login log, changes of a network's
    // database role and of user rows, direct log writes, schema changes, and the owner-only
    // functions.
    const QString statements[] = {
        QStringLiteral("select * from app_user_credentials"),
        QStringLiteral("select * from check_login('Fendrake', 'TARN', 'admin', 'x', '')"),
        QStringLiteral("update nw_network set db_role = 'mossbridge_net_mosb' where code = 'TARN'"),
        QStringLiteral("update app_users set enabled = 1"),
        QStringLiteral("insert into nw_translog (edittype, fk_type) values ('INS', 'X')"),
        QStringLiteral("create table mossbridge.x (id int)"),
        QStringLiteral("select set_password(1, 'x')"),
        QStringLiteral("select add_network('EVIL', 'Evil')"),
        QStringLiteral("select generate_demo(1, 'x')"),
        QStringLiteral("select * from app_login_log"),
    };
    // SCOPED_TRACE puts the statement into any failure message. If exec returns without an error,
    // the statement was allowed, and the test records that as a failure.
    for (const QString &sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        try {
            db->exec(sql);
            ADD_FAILURE() << "allowed";
        } catch (const SqlError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
        }
    }
    // Another network's settings row is not writable even where the column is.
    EXPECT_EQ(db->exec(QStringLiteral("update nw_network set name = 'x' where code = 'MOSB'")), 0);
    // fax_suffix is set to its own value, so nothing really changes. The count of 1 shows the
    // column is writable on TARN's own row, which is what makes the 0 above a matter of rows and
    // not of columns.
    EXPECT_EQ(db->exec(QStringLiteral("update nw_network set fax_suffix = fax_suffix where code = 'TARN'")), 1);

    // The login role of appserver may call the login function and nothing else.
    PgConnection app(h().appConninfo());
    // Both reads through the login role must throw, whichever table they name.
    EXPECT_THROW(app.query(QStringLiteral("select * from mossbridge.nw_assignment")), SqlError);
    EXPECT_THROW(app.query(QStringLiteral("select * from mossbridge.app_users")), SqlError);
}

TEST_F(SchemaTest, CheckLoginAnswersWithoutTellingWhichPartWasWrong)
{
    // The login role, the only role these calls go through.
    PgConnection app(h().appConninfo());
    // The columns come back in the order user_id, network_id, db_role, refusal, which is the order
    // the indexes rows[0][0..3] below use.
    const QString sql = QStringLiteral("select user_id, network_id, db_role, refusal from check_login($1, $2, $3, $4, $5)");
    // Domain, user name and password of the seeded TARN administrator, as the harness reports
    // them.
    const QString goodDomain = h().domain(QStringLiteral("tarn_admin"));
    const QString goodUser = h().user(QStringLiteral("tarn_admin"));
    const QString goodPassword = h().password(QStringLiteral("tarn_admin"));

    // A call of check_login with its five arguments, and the refusal text it must return.
    struct Case
    {
        const char *name;
        QStringList args;
        QString refusal; // null = accepted
    };
    // Wrong password, unknown user, a user of another domain and an empty password all give this
    // same text, so the answer does not reveal which part was wrong.
    const QString invalid = QStringLiteral("Invalid user name or password");
    // A second case differs from the first by the case of the application name, the domain and the
    // user name, and passes a null last argument. The expected refusal {} is a null QString and
    // means accepted.
    const Case cases[] = {
        {"exact", {QStringLiteral("Fendrake"), goodDomain, goodUser, goodPassword, QStringLiteral("00:11")}, {}},
        {"case of domain, user and app ignored",
         {QStringLiteral("FENDRAKE"), goodDomain.toLower(), goodUser.toUpper(), goodPassword, {}}, {}},
        {"wrong password", {QStringLiteral("Fendrake"), goodDomain, goodUser, goodPassword + QLatin1Char('x'), {}}, invalid},
        {"password case matters", {QStringLiteral("Fendrake"), goodDomain, goodUser, goodPassword.toUpper(), {}}, invalid},
        {"unknown user", {QStringLiteral("Fendrake"), goodDomain, QStringLiteral("nobody"), goodPassword, {}}, invalid},
        {"user of another domain", {QStringLiteral("Fendrake"), QStringLiteral("NWST"), goodUser, goodPassword, {}}, invalid},
        {"empty password", {QStringLiteral("Fendrake"), goodDomain, goodUser, QString(), {}}, invalid},
        {"disabled user",
         {QStringLiteral("Fendrake"), h().domain(QStringLiteral("tarn_disabled")), h().user(QStringLiteral("tarn_disabled")),
          h().password(QStringLiteral("tarn_disabled")), {}},
         QStringLiteral("User is disabled")},
        {"unknown application", {QStringLiteral("Other"), goodDomain, goodUser, goodPassword, {}},
         QStringLiteral("Unknown application")},
    };
    const QString tarnId = networkId(QStringLiteral("TARN"));
    // check_login runs once per case on the same connection.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // check_login answers with a row for refusals too, so exactly one row is required in every
        // case.
        const auto rows = app.query(sql, c.args);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][3], c.refusal);
        // The branch follows the expected refusal: null means the login must succeed.
        if (c.refusal.isNull()) {
            // An accepted login returns a user id, TARN's network id and TARN's database role.
            EXPECT_FALSE(rows[0][0].isEmpty());
            EXPECT_EQ(rows[0][1], tarnId);
            EXPECT_EQ(rows[0][2], QStringLiteral("mossbridge_net_tarn"));
        } else {
            // A refusal returns a null user id and a null database role.
            EXPECT_TRUE(rows[0][0].isNull());
            EXPECT_TRUE(rows[0][2].isNull());
        }
    }
    // Hashes only: the clear password appears nowhere in the database.
    EXPECT_EQ(h().query(QStringLiteral("select count(*) from mossbridge.app_user_credentials "
                                       "where password_hash like '%' || $1 || '%' or password_hash not like '$2%'"),
                        {goodPassword}).value(0).value(0),
              QStringLiteral("0"));
}

TEST_F(SchemaTest, ChangePasswordChecksTheCurrentOneAndTheNetwork)
{
    // A user of its own, so that tests running at the same time keep their logins.
    const QString name = QStringLiteral("pwtest%1").arg(QCoreApplication::applicationPid());
    const QString oldPassword = QStringLiteral("Before-Pw-3");
    const QString newPassword = QStringLiteral("Changed-Pw-9");
    // The user belongs to NWST. It is created and given a password through the harness, and
    // deleted at the end of the test.
    const QString userId = h().query(QStringLiteral("insert into mossbridge.app_users (username, logindomain) "
                                                    "values ($1, 'NWST') returning id"),
                                     {name}).value(0).value(0);
    h().query(QStringLiteral("select mossbridge.set_password($1, $2)"), {userId, oldPassword});
    auto own = session(QStringLiteral("NWST"));
    auto other = session(QStringLiteral("TARN"));
    // The results seen below are: 0 when the password is changed, 1 when the current password is
    // wrong, and 2 for every other refusal (a session of another network, an unbound connection, a
    // connection bound to another user, a null new password).
    const QString sql = QStringLiteral("select change_password($1, $2, $3)");

    // A TARN session cannot change an NWST user's password even with the right current one.
    EXPECT_EQ(other->query(sql, {userId, oldPassword, newPassword}).value(0).value(0), QStringLiteral("2"));
    // A connection changes only the password of the user bound to it: another user of the
    // network cannot try passwords through it, out of sight of the login log.
    PgConnection binder(h().appConninfo());
    const QString bind = QStringLiteral("select mossbridge.bind_session($1, $2, '', 'Fendrake')");
    // Backend process id of the NWST session, which the binder binds.
    const QString pid = own->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    // Before any binding, the NWST session itself is refused with 2.
    EXPECT_EQ(own->query(sql, {userId, oldPassword, newPassword}).value(0).value(0), QStringLiteral("2"));
    // Bound to NWST's clerk, the session still cannot change the test user's password.
    binder.query(bind, {pid, h().query(QStringLiteral("select id from mossbridge.app_users where logindomain = 'NWST' "
                                                      "and username = 'clerk'")).value(0).value(0)});
    EXPECT_EQ(own->query(sql, {userId, oldPassword, newPassword}).value(0).value(0), QStringLiteral("2"));
    // A new binding replaces the previous one: from here on the session acts for the test user.
    binder.query(bind, {pid, userId});
    // Wrong current password: 1, and nothing is changed.
    EXPECT_EQ(own->query(sql, {userId, QStringLiteral("wrong"), newPassword}).value(0).value(0), QStringLiteral("1"));
    // A null new password is refused with 2, even with the right current password.
    EXPECT_EQ(own->query(sql, {userId, oldPassword, QString()}).value(0).value(0), QStringLiteral("2"));
    // Only now, with the right user bound, the right current password and a new one, is the change
    // made.
    EXPECT_EQ(own->query(sql, {userId, oldPassword, newPassword}).value(0).value(0), QStringLiteral("0"));

    PgConnection app(h().appConninfo());
    const QString login = QStringLiteral("select refusal is null from check_login('Fendrake', 'NWST', $1, $2, '')");
    // check_login accepts the new password.
    EXPECT_EQ(app.query(login, {name, newPassword}).value(0).value(0), QStringLiteral("t"));
    // check_login refuses the old one.
    EXPECT_EQ(app.query(login, {name, oldPassword}).value(0).value(0), QStringLiteral("f"));
    // Removes the test's own user, so repeated runs do not pile up users.
    h().exec(QStringLiteral("delete from mossbridge.app_users where id = $1"), {userId});
}

TEST_F(SchemaTest, ChangeLogRecordsReasonUserAndChangedColumnsOnly)
{
    auto db = session(QStringLiteral("TARN"));
    // A car TARN both originates and handles, so no second network shares its log.
    const QString car = db->query(QStringLiteral("select min(id) from nw_assignment where network_id = origin_network_id"))
                            .value(0).value(0);
    ASSERT_FALSE(car.isEmpty());
    // Everything in one transaction that is rolled back: other tests share the seeded cars.
    db->exec(QStringLiteral("begin"));
    db->query(QStringLiteral("select set_session_context(42, 'admin', '10.0.0.7', 'Fendrake')"));
    // Reappears in the log row as whystring.
    db->query(QStringLiteral("select set_change_reason('Car Editor')"));
    // Read before the change, so the expected old value can be built. It may be null.
    const QString before = db->query(QStringLiteral("select color from nw_assignment where id = $1"), {car}).value(0).value(0);
    // make = make leaves make unchanged. Only COLOR may then appear in the notes and in the old
    // and new values, which shows that only changed columns are logged.
    ASSERT_EQ(db->exec(QStringLiteral("update nw_assignment set color = 'GREEN', make = make where id = $1"), {car}), 1);
    // Takes the newest log row of this car, since ids grow with each entry.
    const auto log = db->query(QStringLiteral(
        "select whystring, username, userid, ipaddress, edittype, fk_type, fk_id, notes, "
        "old_values::text, new_values::text from nw_translog where fk_type = 'NW_ASSIGNMENT' and fk_id = $1 "
        "order by id desc limit 1"),
                               {car});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], QStringLiteral("Car Editor"));
    EXPECT_EQ(log[0][1], QStringLiteral("admin"));
    EXPECT_EQ(log[0][2], QStringLiteral("42"));
    EXPECT_EQ(log[0][3], QStringLiteral("10.0.0.7"));
    EXPECT_EQ(log[0][4], QStringLiteral("UPD"));
    // The notes column uses the form NAME:= "value".
    EXPECT_EQ(log[0][7], QStringLiteral("COLOR:= \"GREEN\""));
    // old_values is JSON holding only the changed column, with null when the color was unset
    // before.
    EXPECT_EQ(log[0][8], before.isNull() ? QStringLiteral("{\"COLOR\": null}")
                                         : QStringLiteral("{\"COLOR\": \"%1\"}").arg(before));
    EXPECT_EQ(log[0][9], QStringLiteral("{\"COLOR\": \"GREEN\"}"));

    // An update that changes nothing writes nothing.
    const QString count = QStringLiteral("select count(*) from nw_translog where fk_id = $1 and fk_type = 'NW_ASSIGNMENT'");
    const QString n = db->query(count, {car}).value(0).value(0);
    // Assigning a column its own value changes nothing, so the count must stay as it was.
    db->exec(QStringLiteral("update nw_assignment set color = color where id = $1"), {car});
    EXPECT_EQ(db->query(count, {car}).value(0).value(0), n);

    // Companion rows name their car.
    db->exec(QStringLiteral("insert into nw_assignment_comment (assignment_id, cmts) values ($1, 'noted')"), {car});
    // Takes the newest inserted comment entry. Within this transaction that is the comment just
    // added.
    const QString notes = db->query(QStringLiteral("select notes from nw_translog where fk_type = 'NW_ASSIGNMENT_COMMENT' "
                                                   "and edittype = 'INS' order by id desc limit 1"))
                              .value(0).value(0);
    EXPECT_TRUE(notes.contains(QStringLiteral("ASSIGNMENT_ID:= \"%1\"").arg(car))) << notes.toStdString();

    // A session cannot switch the log off the way the installer's bulk load does.
    db->exec(QStringLiteral("set mossbridge.bulk_load = 'on'"));
    db->exec(QStringLiteral("update nw_assignment set color = 'RED' where id = $1"), {car});
    EXPECT_EQ(db->query(count, {car}).value(0).value(0).toInt(), n.toInt() + 1);
    // Undoes every change and every log row of the test.
    db->exec(QStringLiteral("rollback"));
}

// A car moves through the status views as the client changes its columns.
TEST_F(SchemaTest, StatusViewsFollowTheCar)
{
    // The car moves through the status views inside one transaction that is rolled back at the
    // end.
    auto db = session(QStringLiteral("TARN"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    db->exec(QStringLiteral("begin"));
    // A call date three days before oracle.sysdate() gives the car an age of 3 in
    // vw_nw_new_assignment.
    const QString car = db->query(QStringLiteral("insert into nw_assignment (origin_network_id, network_id, call_date) "
                                                 "values ($1, $1, oracle.sysdate() - 3) returning id"),
                                  {tarn}).value(0).value(0);
    // Lowest pool id of TARN, used to give the car a pool.
    const QString pool = db->query(QStringLiteral("select min(id) from nw_pool where network_id = $1"), {tarn}).value(0).value(0);
    const QStringList views = {QStringLiteral("vw_nw_new_assignment"), QStringLiteral("vw_nw_needs_pickup"),
                               QStringLiteral("vw_nw_active"), QStringLiteral("vw_nw_legal_hold")};
    // Returns the views, out of the four, in which the car shows up, in the order of the list. A
    // view counts when it returns exactly one row for the car.
    auto where = [&] {
        QStringList found;
        for (const QString &view : views) {
            if (db->query(QStringLiteral("select 1 from %1 where id = $1").arg(view), {car}).size() == 1)
                found << view;
        }
        return found;
    };
    // A fresh car with no pool is only in the new-assignment view.
    EXPECT_EQ(where(), QStringList{QStringLiteral("vw_nw_new_assignment")});
    EXPECT_EQ(db->query(QStringLiteral("select age from vw_nw_new_assignment where id = $1"), {car}).value(0).value(0),
              QStringLiteral("3"));
    // With a pool, the car moves from new to needs-pickup.
    db->exec(QStringLiteral("update nw_assignment set pool_id = $1 where id = $2"), {pool, car});
    EXPECT_EQ(where(), QStringList{QStringLiteral("vw_nw_needs_pickup")});
    // A pickup date of today moves the car to the active view.
    db->exec(QStringLiteral("update nw_assignment set pickup_date = trunc(oracle.sysdate()) where id = $1"), {car});
    EXPECT_EQ(where(), QStringList{QStringLiteral("vw_nw_active")});
    // A hold is a flag beside the status.
    db->exec(QStringLiteral("update nw_assignment set legal_hold = 1 where id = $1"), {car});
    // With the hold set, the car is active and also in the hold view, not moved out of active.
    EXPECT_EQ(where(), (QStringList{QStringLiteral("vw_nw_active"), QStringLiteral("vw_nw_legal_hold")}));
    // Clearing the hold and the pending action and closing the car today takes it out of all four
    // views.
    db->exec(QStringLiteral("update nw_assignment set legal_hold = 0, action_pending = 0, closed_date = trunc(oracle.sysdate()) "
                            "where id = $1"),
             {car});
    EXPECT_EQ(where(), QStringList{});
    // Undoes the car and its changes.
    db->exec(QStringLiteral("rollback"));
}

TEST_F(SchemaTest, MoneyOfACar)
{
    // Everything up to the rollback happens on a new TARN car inside one transaction.
    auto db = session(QStringLiteral("TARN"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    db->exec(QStringLiteral("begin"));
    // Sale amount 1000 and final_invoice_type 0 for the first set of amounts.
    const QString car = db->query(QStringLiteral("insert into nw_assignment (origin_network_id, network_id, sale_amount, "
                                                 "final_invoice_type) values ($1, $1, 1000, 0) returning id"),
                                  {tarn}).value(0).value(0);
    // Charges of 100, 250 and 50 make 400, of which only the Towing charge has charge_type 5.
    db->exec(QStringLiteral("insert into nw_assignment_charge (assignment_id, charge_type, charge_text, amount) values "
                            "($1, 5, 'Towing', 100), ($1, 6, 'Storage', 250), ($1, 7, 'Service Fee', 50)"),
             {car});
    // One incoming type-2 check of 60, one outgoing type-2 check of 999, and one incoming type-1
    // check of 200. Given the results, the outgoing 999 enters none of the four amounts.
    db->exec(QStringLiteral("insert into nw_check (assignment_id, incoming, check_type, amount) values "
                            "($1, 1, 2, 60), ($1, 0, 2, 999), ($1, 1, 1, 200)"),
             {car});
    // Each amount is cast to numeric(12,2), so results compare as text with two decimals.
    const QString amounts = QStringLiteral("select nw_get_net_amount($1)::numeric(12,2), nw_get_loss_amount($1)::numeric(12,2), "
                                           "nw_get_adv_amount($1)::numeric(12,2), nw_get_due_amount($1)::numeric(12,2)");
    // charges 400, sale 1000, incoming advances 60, other incoming 200
    EXPECT_EQ(db->query(amounts, {car}),
              (QList<QStringList>{{QStringLiteral("-660.00"), QStringLiteral("0.00"), QStringLiteral("40.00"),
                                   QStringLiteral("-860.00")}}));
    // With final invoice type 1 and sale 100: net = 400 − 60 = 340, since the sale is no longer
    // subtracted. Loss = 400 − 100 − 60 = 240. Advance stays 40. Due = 400 − 260 = 140.
    db->exec(QStringLiteral("update nw_assignment set final_invoice_type = 1, sale_amount = 100 where id = $1"), {car});
    EXPECT_EQ(db->query(amounts, {car}),
              (QList<QStringList>{{QStringLiteral("340.00"), QStringLiteral("240.00"), QStringLiteral("40.00"),
                                   QStringLiteral("140.00")}}));
    // Removes the car, charges and checks.
    db->exec(QStringLiteral("rollback"));
    // Another network's car has no amounts for this session.
    auto other = session(QStringLiteral("NWST"));
    // TARN's car is read through the harness. The NWST session could not even look up its id.
    const QString tarnCar = h().query(QStringLiteral("select min(id) from mossbridge.nw_assignment where network_id = $1 "
                                                     "and origin_network_id = $1"),
                                      {tarn}).value(0).value(0);
    // For a car it cannot see, the amount function returns null rather than raising an error.
    EXPECT_TRUE(other->query(QStringLiteral("select nw_get_net_amount($1)"), {tarnCar}).value(0).value(0).isNull());
}

// The shared car's checks are the money of MOSB, which handles it; each invoice is the
// money of the network that wrote it. Both networks read them all; the other network's
// insert is refused with an error, its update or delete finds no such row and changes
// nothing.
TEST_F(SchemaTest, ChecksAndInvoicesAreWrittenOnlyByTheNetworkTheyBelongTo)
{
    // Ids of the two networks that share the car.
    const QString tarn = networkId(QStringLiteral("TARN"));
    const QString mosb = networkId(QStringLiteral("MOSB"));
    // The seeded car TARN originated and MOSB handles.
    const QString shared = h().query(QStringLiteral("select id from mossbridge.nw_assignment "
                                                    "where claim_num = 'TARN-MOSB-1'"))
                               .value(0).value(0);
    ASSERT_FALSE(shared.isEmpty());
    // Inserted by the harness. The memo 'RLS' marks every check and invoice the test adds, so
    // cleanup finds them all.
    const QString check = h().query(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, check_type, "
                                                   "assignment_id, memo) values ('0', 10, 0, 1, $1, 'RLS') returning id"),
                                    {shared}).value(0).value(0);
    // Inserts a 20 invoice on the shared car for the given network and returns its id.
    const auto invoiceOf = [&](const QString &network) {
        return h().query(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, amount, incoming, "
                                        "invoice_type, network_id, memo) values ($1, 20, 0, 3, $2, 'RLS') returning id"),
                         {shared, network}).value(0).value(0);
    };
    const QString tarnInvoice = invoiceOf(tarn);
    const QString mosbInvoice = invoiceOf(mosb);
    // Called at the end of the test. It removes the test's checks and invoices by memo, including
    // the check MOSB inserts below.
    const auto cleanup = [&] {
        h().exec(QStringLiteral("delete from mossbridge.nw_check where memo = 'RLS'"));
        h().exec(QStringLiteral("delete from mossbridge.nw_invoice where memo = 'RLS'"));
    };
    // The statement must be refused with 42501. If it runs, the test records a failure and names
    // the statement.
    const auto refused = [](PgConnection &db, const QString &sql, const QStringList &params) {
        try {
            db.exec(sql, params);
            ADD_FAILURE() << "allowed: " << sql.toStdString();
        } catch (const SqlError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << sql.toStdString() << ": " << e.what();
        }
    };
    // Sets both the reference and the number of a check, as marking a printed check does.
    const QString markCheck = QStringLiteral("update nw_check set reference = '5', num = '5' where id = $1");
    const QString changeInvoice = QStringLiteral("update nw_invoice set reference = 'x' where id = $1");

    // TARN, the origin network, reads all three rows but may write only its own invoice.
    auto origin = session(QStringLiteral("TARN"));
    EXPECT_EQ(origin->query(QStringLiteral("select count(*) from nw_check where id = $1"), {check}).value(0).value(0),
              QStringLiteral("1"));
    EXPECT_EQ(origin->query(QStringLiteral("select count(*) from nw_invoice where id in ($1, $2)"),
                            {tarnInvoice, mosbInvoice}).value(0).value(0),
              QStringLiteral("2"));
    // A TARN update of MOSB's check affects no row, and no error is raised.
    EXPECT_EQ(origin->exec(markCheck, {check}), 0);
    // A blanket update of every check not of TARN matches nothing either.
    EXPECT_EQ(origin->exec(QStringLiteral("update nw_check set num = '9', reference = '9' where network_id <> $1"), {tarn}),
              0);
    // An insert for the shared car is refused with an error: the new check would be MOSB's money.
    refused(*origin, QStringLiteral("insert into nw_check (num, amount, incoming, check_type, assignment_id) "
                                    "values ('0', 1, 0, 2, $1)"),
            {shared});
    // The delete finds no row TARN may change, so the check stays.
    EXPECT_EQ(origin->exec(QStringLiteral("delete from nw_check where id = $1"), {check}), 0);
    // MOSB's invoice can be neither changed nor deleted by TARN.
    EXPECT_EQ(origin->exec(changeInvoice, {mosbInvoice}), 0);
    EXPECT_EQ(origin->exec(QStringLiteral("delete from nw_invoice where id = $1"), {mosbInvoice}), 0);
    // TARN's own invoice is writable: 1 row.
    EXPECT_EQ(origin->exec(changeInvoice, {tarnInvoice}), 1);
    // coalesce turns a null reference into '-'. "0|-" shows the check's number and reference are
    // exactly as inserted.
    EXPECT_EQ(h().query(QStringLiteral("select num || '|' || coalesce(reference, '-') from mossbridge.nw_check "
                                       "where id = $1"),
                        {check}).value(0).value(0),
              QStringLiteral("0|-"));
    EXPECT_EQ(h().query(QStringLiteral("select coalesce(reference, '-') from mossbridge.nw_invoice where id = $1"),
                        {mosbInvoice}).value(0).value(0),
              QStringLiteral("-"));

    // MOSB, the handler, writes the check but not TARN's invoice.
    auto handler = session(QStringLiteral("MOSB"));
    EXPECT_EQ(handler->exec(markCheck, {check}), 1);
    EXPECT_EQ(handler->exec(changeInvoice, {tarnInvoice}), 0);
    EXPECT_EQ(handler->exec(changeInvoice, {mosbInvoice}), 1);
    // MOSB's insert is accepted and returns the type it was given. Its memo 'RLS' puts it under
    // cleanup.
    EXPECT_EQ(handler->query(QStringLiteral("insert into nw_check (num, amount, incoming, check_type, assignment_id, "
                                            "memo) values ('0', 1, 0, 2, $1, 'RLS') returning check_type"),
                             {shared}).value(0).value(0),
              QStringLiteral("2"));
    // Runs only when the test reaches this line.
    cleanup();
}

// Batches claim the rows they print: a row one running batch holds is not claimed by
// another batch of the network until the connection that holds it is gone; a batch claims and
// marks only rows of its own network that still wait, and only the network's sessions reach
// their batches, through the batch functions alone.
TEST_F(SchemaTest, BatchesClaimAndMarkOnlyRowsTheyMayPrint)
{
    // The seeded car originated by TARN and handled by MOSB.
    const QString shared = h().query(QStringLiteral("select id from mossbridge.nw_assignment "
                                                    "where claim_num = 'TARN-MOSB-1'"))
                               .value(0).value(0);
    ASSERT_FALSE(shared.isEmpty());
    // The memo 'CLAIMS' marks the check for cleanup.
    const QString check = h().query(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, check_type, "
                                                   "assignment_id, memo) values ('0', 10, 0, 1, $1, 'CLAIMS') returning id"),
                                    {shared}).value(0).value(0);
    // The guard runs on every way out of the test, also after a failed ASSERT. It removes the
    // check and all batches.
    const auto cleanup = qScopeGuard([] {
        h().exec(QStringLiteral("delete from mossbridge.nw_check where memo = 'CLAIMS'"));
        h().exec(QStringLiteral("delete from mossbridge.nw_batch"));
    });
    // Starts a batch with the arguments 'C' and 1 on the given connection and returns the batch
    // id.
    const auto start = [](PgConnection &db) {
        return db.query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
    };
    // Offers the check and the id 0 to the batch as a comma-separated list. Each row returned
    // gives a row id and t or f for whether held_since is set. Read together with the results
    // below: a row the batch gets does not come back, and a row it does not get comes back, with t
    // when another batch holds it.
    const auto claim = [&check](PgConnection &db, const QString &batch) {
        return db.query(QStringLiteral("select row_id, coalesce(held_since::text, '-') <> '-' "
                                       "from batch_claim($1, $2)"),
                        {batch, check + QStringLiteral(",0")});
    };

    // The origin network of the car reads the check but cannot claim or mark it.
    auto origin = session(QStringLiteral("TARN"));
    const QString tarnBatch = start(*origin);
    // TARN's batch gets nothing. The check comes back unheld, and so does 0.
    EXPECT_EQ(claim(*origin, tarnBatch),
              (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("f")},
                                  {check, QStringLiteral("f")}}));
    // "id:7" asks the batch to mark the check with 7. An empty result means nothing was marked.
    EXPECT_TRUE(origin->query(QStringLiteral("select * from batch_mark($1, $2)"), {tarnBatch, check + QStringLiteral(":7")})
                    .isEmpty());

    // The same connection string session("MOSB") would build, opened directly. The first batch's
    // connection must be closed later on its own.
    auto first = std::make_unique<PgConnection>(h().networkConninfo(QStringLiteral("mossbridge_net_mosb")));
    auto second = session(QStringLiteral("MOSB"));
    const QString firstBatch = start(*first);
    const QString secondBatch = start(*second);
    // The first MOSB batch claims the check: only the row 0 comes back.
    EXPECT_EQ(claim(*first, firstBatch), (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("f")}}));
    // Held by the first batch while its connection runs.
    EXPECT_EQ(claim(*second, secondBatch),
              (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("f")}, {check, QStringLiteral("t")}}));
    // Another network's session reaches neither batch, and no session writes the tables.
    EXPECT_THROW(origin->query(QStringLiteral("select batch_take($1)"), {firstBatch}), SqlError);
    // The policies hide another network's batch row, so the select returns nothing.
    EXPECT_TRUE(origin->query(QStringLiteral("select id from nw_batch where id = $1"), {firstBatch}).isEmpty());
    // Even a session of the batch's own network cannot write the batch tables directly.
    EXPECT_THROW(second->exec(QStringLiteral("delete from nw_batch_row")), SqlError);
    // A colleague's take of a batch whose connection still runs answers f.
    EXPECT_EQ(second->query(QStringLiteral("select batch_take($1)"), {firstBatch}).value(0).value(0),
              QStringLiteral("f"));

    // Its program ended: the row is free for the next batch, which marks it once.
    const QString pid = first->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    // Closes the first batch's connection.
    first.reset();
    // Polls pg_stat_activity every 50 ms, for at most 100 rounds (5 seconds), until the backend
    // has gone. The backend can still be listed just after the client has closed the connection.
    // After 5 seconds the test goes on regardless.
    for (int i = 0; i < 100 && !h().query(QStringLiteral("select 1 from pg_stat_activity where pid = $1"), {pid}).isEmpty(); ++i)
        QThread::msleep(50);
    // Now the second batch gets the check.
    EXPECT_EQ(claim(*second, secondBatch), (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("f")}}));
    // The first mark sets the number 8 and returns the check's id.
    EXPECT_EQ(second->query(QStringLiteral("select * from batch_mark($1, $2)"), {secondBatch, check + QStringLiteral(":8")}),
              (QList<QStringList>{{check}}));
    // A second mark of the same row, with 9, marks nothing, so the row keeps 8.
    EXPECT_TRUE(second->query(QStringLiteral("select * from batch_mark($1, $2)"), {secondBatch, check + QStringLiteral(":9")})
                    .isEmpty());
    // Marking writes the same number into num and reference.
    EXPECT_EQ(h().query(QStringLiteral("select num || '|' || reference from mossbridge.nw_check where id = $1"), {check})
                  .value(0).value(0),
              QStringLiteral("8|8"));
}

// A dead batch holds nothing, also when the backend number of its connection has been
// taken by another connection since (the process numbers of one machine are used again): the
// server knows the holding connection by its backend's start too.
TEST_F(SchemaTest, ABatchIsHeldByItsConnectionNotByItsBackendNumber)
{
    // The destructor removes the check and every batch when the test returns.
    const WaitingCheck waiting{waitingSharedCarCheck()};
    // A reference into waiting, valid for as long as waiting lives, which is the whole test.
    const QString &check = waiting.id;
    ASSERT_FALSE(check.isEmpty());
    // Starts a new batch on db, offers it the check, and counts the rows that come back held by
    // another batch.
    const auto held = [&check](PgConnection &db) {
        const QString batch =
            db.query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
        return db
            .query(QStringLiteral(
                       "select row_id from batch_claim($1, $2) where held_since is not null"),
                   {batch, check})
            .size();
    };
    auto holder = session(QStringLiteral("MOSB"));
    // The holder's batch gets the check, so nothing comes back held.
    ASSERT_EQ(held(*holder), 0);
    // The holder's backend process id, which is handed to another connection below.
    const QString pid = holder->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    auto colleague = session(QStringLiteral("MOSB"));
    // The colleague's batch sees the check held by the holder.
    EXPECT_EQ(held(*colleague), 1);

    // The holder's program ends; another connection of the network gets its backend number.
    holder.reset();
    // Waits up to 5 seconds (100 × 50 ms) for the holder's backend to leave pg_stat_activity.
    for (int i = 0;
         i < 100 &&
         !h().query(QStringLiteral("select 1 from pg_stat_activity where pid = $1"), {pid})
              .isEmpty();
         ++i)
        QThread::msleep(50);
    // A live MOSB connection whose backend number is put in place of the dead one.
    auto other = session(QStringLiteral("MOSB"));
    const QString otherPid =
        other->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    // Through the harness, the batch row that named the dead backend now names the live one.
    // Exactly one batch row must have carried the old number.
    ASSERT_EQ(h().exec(QStringLiteral("update mossbridge.nw_batch set pid = $2 where pid = $1"),
                       {pid, otherPid}),
              1);
    auto next = session(QStringLiteral("MOSB"));
    // The held count is still 0: a live backend number alone does not keep the dead batch's claim.
    EXPECT_EQ(held(*next), 0);
}

// A check number is given to one outgoing check of a network, whatever statement gives it:
// the whole numbers of the network's outgoing checks of every type, leading zeros or not.
// An incoming check's number (the payer's), text that is no number, an unnumbered check and
// another network's check are left alone. Checks that shared a number before the rule keep
// it, and no further check takes it.
TEST_F(SchemaTest, ACheckNumberIsGivenToOneCheckOfANetwork)
{
    // Ids of the two networks whose checks the test numbers.
    const QString mosb = networkId(QStringLiteral("MOSB"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    // Makes a car of the network with both network columns set to it. The control number is given,
    // and the claim number is 'CHECKNUM-' followed by the control number, which cleanup matches.
    const auto newCar = [](const QString &network, const QString &ctrl) {
        return h()
            .query(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                  "network_id, ctrl_num, "
                                  "claim_num) values ($1, $1, $2::bigint, 'CHECKNUM-' || "
                                  "$2::bigint) returning id"),
                   {network, ctrl})
            .value(0)
            .value(0);
    };
    // Deletes the test's cars by claim number on every way out of the test.
    const auto cleanup = qScopeGuard([] {
        h().exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'CHECKNUM-%'"));
    });
    // carA and carB are MOSB's. tarnCar lets another network use the same number.
    const QString carA = newCar(mosb, QStringLiteral("7700001"));
    const QString carB = newCar(mosb, QStringLiteral("7700002"));
    const QString tarnCar = newCar(tarn, QStringLiteral("7700003"));
    auto db = session(QStringLiteral("MOSB"));
    auto tarnDb = session(QStringLiteral("TARN"));
    // The values are num, incoming, check_type and car, with an amount of 1 throughout.
    const QString insert =
        QStringLiteral("insert into nw_check (num, amount, incoming, check_type, assignment_id) "
                       "values ($1, 1, $2, $3, $4) returning id");
    // The outgoing check of type 1 on carA that carries 7001 through all the cases.
    const QString first =
        db->query(insert, {QStringLiteral("7001"), QStringLiteral("0"), QStringLiteral("1"), carA})
            .value(0)
            .value(0);
    // An unnumbered outgoing type-2 check on carB. Some of the cases try to give it 7001.
    const QString second =
        db->query(insert, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("2"), carB})
            .value(0)
            .value(0);
    // Counts MOSB's outgoing checks whose number, stripped of leading zeros, is the given one, so
    // "0007001" counts as 7001. Incoming checks and TARN's checks are not counted.
    const auto carrying = [&mosb](const QString &number) {
        return h()
            .query(QStringLiteral("select count(*) from mossbridge.nw_check where network_id = $1 "
                                  "and incoming = 0 "
                                  "and ltrim(num, '0') = $2"),
                   {mosb, number})
            .value(0)
            .value(0);
    };

    // One attempt: a statement on a session and whether it must be refused.
    struct Case
    {
        const char *what;
        PgConnection *db;
        QString sql;
        QStringList params;
        bool refused;
    };
    // Cases run in order on the same data, so "the same text again" follows a check already
    // numbered VOID. Every refused case must name carA's check as the holder of the number.
    const QList<Case> cases{
        {"the number on a check of another type", db.get(), insert, {"7001", "0", "2", carB}, true},
        {"the number with leading zeros", db.get(), insert, {"0007001", "0", "3", carB}, true},
        {"the number given by an update",
         db.get(),
         QStringLiteral("update nw_check set num = '7001' where id = $1"),
         {second},
         true},
        {"the number of an incoming check (the payer's)",
         db.get(),
         insert,
         {"7001", "1", "1", carB},
         false},
        {"text that is no number", db.get(), insert, {"VOID", "0", "1", carB}, false},
        {"the same text again", db.get(), insert, {"VOID", "0", "1", carB}, false},
        {"an unnumbered check", db.get(), insert, {"0", "0", "1", carB}, false},
        {"an empty number", db.get(), insert, {"", "0", "1", carB}, false},
        {"another network's check", tarnDb.get(), insert, {"7001", "0", "1", tarnCar}, false},
        {"another column of the check carrying the number",
         db.get(),
         QStringLiteral("update nw_check set amount = 2, memo = 'x' where id = $1"),
         {first},
         false},
    };
    // After every case, refused or not, exactly one counted check carries 7001.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.refused) {
            // Cases that must not be refused just have to run without an error.
            EXPECT_NO_THROW(c.db->query(c.sql, c.params));
        } else {
            try {
                c.db->query(c.sql, c.params);
                ADD_FAILURE() << "not refused";
            } catch (const SqlError &e) {
                // SQLSTATE 23505, unique violation.
                EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
                // The message names the holder's control number (carA's 7700001), its type and its
                // amount.
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
                    QStringLiteral("Check # 7001 is the number of another check "
                                   "of this network: Control # 7700001, Proceeds "
                                   "From Sale, 1.00")))
                    << e.what();
            }
        }
        EXPECT_EQ(carrying(QStringLiteral("7001")), QStringLiteral("1"));
    }
    // A batch's marking is refused like any other statement, and marks nothing.
    const QString batch = db->query(QStringLiteral("select batch_start('C', 2)")).value(0).value(0);
    // No row comes back, so the batch gets the check.
    EXPECT_EQ(db->query(QStringLiteral("select row_id from batch_claim($1, $2)"), {batch, second}),
              QList<QStringList>{});
    // Marking second with 7001 through the batch is refused with the same 23505.
    try {
        db->query(QStringLiteral("select * from batch_mark($1, $2)"),
                  {batch, second + QStringLiteral(":7001")});
        ADD_FAILURE() << "the marking gave a number twice";
    } catch (const SqlError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
    }
    // The refused marking left both the number and the reference of second unset.
    EXPECT_EQ(h().query(QStringLiteral("select num || '|' || coalesce(reference, '-') from "
                                       "mossbridge.nw_check where id = $1"),
                        {second})
                  .value(0)
                  .value(0),
              QStringLiteral("0|-"));
    // Ends the batch, so it no longer keeps second.
    db->query(QStringLiteral("select batch_end($1)"), {batch});
    // Deleted, the check gives its number free.
    EXPECT_EQ(db->exec(QStringLiteral("delete from nw_check where id = $1"), {first}), 1);
    EXPECT_NO_THROW(
        db->query(QStringLiteral("update nw_check set num = '7001' where id = $1"), {second}));

    // Two checks that carried one number before the rule: both keep it, a third takes it not,
    // also after the first of them is gone, and once neither carries it, it is free.
    const QString kept =
        db->query(insert, {QStringLiteral("7100"), QStringLiteral("0"), QStringLiteral("1"), carA})
            .value(0)
            .value(0);
    QString twice;
    {
        // The owner's connection. It is closed at the end of this block, after its commit.
        PgConnection su(h().ownerConninfo());
        su.exec(QStringLiteral("begin"));
        // session_replication_role = replica stops ordinary triggers for this transaction only
        // (set local). A second check then takes 7100 past the rule, as one could have before the
        // rule existed. network_id is given by hand here, unlike in the session's inserts.
        su.exec(QStringLiteral("set local session_replication_role = replica"));
        twice =
            su.query(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, "
                                    "check_type, assignment_id, "
                                    "network_id) values ('7100', 1, 0, 3, $1, $2) returning id"),
                     {carB, mosb})
                .value(0)
                .value(0);
        // Committed, so the MOSB session sees two checks with 7100.
        su.exec(QStringLiteral("commit"));
    }
    // Two checks now carry the same number.
    EXPECT_EQ(carrying(QStringLiteral("7100")), QStringLiteral("2"));
    // Changing another column of a check that shares a number is still allowed.
    EXPECT_EQ(db->exec(QStringLiteral("update nw_check set amount = 3 where id = $1"), {twice}), 1);
    // A third check cannot take 7100.
    EXPECT_THROW(
        db->query(insert, {QStringLiteral("7100"), QStringLiteral("0"), QStringLiteral("1"), carB}),
        SqlError);
    // Removes the first check of the pair. twice still carries 7100.
    EXPECT_EQ(db->exec(QStringLiteral("delete from nw_check where id = $1"), {kept}), 1);
    // Still refused, since twice still carries the number.
    EXPECT_THROW(
        db->query(insert, {QStringLiteral("7100"), QStringLiteral("0"), QStringLiteral("1"), carB}),
        SqlError);
    // With twice renumbered to 7101, no check carries 7100 any more.
    EXPECT_EQ(db->exec(QStringLiteral("update nw_check set num = '7101' where id = $1"), {twice}),
              1);
    // 7100 is free again.
    EXPECT_NO_THROW(db->query(
        insert, {QStringLiteral("7100"), QStringLiteral("0"), QStringLiteral("1"), carB}));
}

// A check batch keeps the run of numbers its claimed checks take before it prints: a batch of
// another type whose run overlaps is told what holds the numbers and the next free run, no
// check takes a kept number, and what the batch did not use is free once it has marked.
TEST_F(SchemaTest, ACheckBatchKeepsItsNumbersWhileItRuns)
{
    // All cars here are MOSB's.
    const QString mosb = networkId(QStringLiteral("MOSB"));
    // Deletes the test's cars by claim number and every batch on every way out of the test.
    const auto cleanup = qScopeGuard([] {
        h().exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'KEEPNUM-%'"));
        h().exec(QStringLiteral("delete from mossbridge.nw_batch"));
    });
    // Makes a MOSB car with the given control number and puts on it an unnumbered outgoing check
    // of 5 of the given type. Returns the check's id.
    const auto waiting = [&mosb](int ctrl, int type) {
        const QString car =
            h().query(QStringLiteral(
                          "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                          "ctrl_num, claim_num) values ($1, $1, $2::bigint, 'KEEPNUM-' || "
                          "$2::bigint) returning id"),
                      {mosb, QString::number(ctrl)})
                .value(0)
                .value(0);
        return h()
            .query(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, "
                                  "check_type, assignment_id) "
                                  "values ('0', 5, 0, $1, $2) returning id"),
                   {QString::number(type), car})
            .value(0)
            .value(0);
    };
    // Two waiting checks of type 2 and one of type 3, each on a car of its own.
    const QString advance1 = waiting(7800001, 2), advance2 = waiting(7800002, 2),
                  loss = waiting(7800003, 3);
    // A type-1 check on the car with control number 7800004, numbered by hand below.
    const QString hand = waiting(7800004, 1);
    auto first = session(QStringLiteral("MOSB"));
    auto second = session(QStringLiteral("MOSB"));
    // The first batch is of type 2 and the second of type 3, in separate sessions so each batch
    // has its own connection.
    const QString firstBatch =
        first->query(QStringLiteral("select batch_start('C', 2)")).value(0).value(0);
    const QString secondBatch =
        second->query(QStringLiteral("select batch_start('C', 3)")).value(0).value(0);
    // The first batch claims both type-2 checks. The comma is appended as a char16_t literal.
    first->query(QStringLiteral("select * from batch_claim($1, $2)"),
                 {firstBatch, advance1 + u',' + advance2});
    // The second batch claims the type-3 check.
    second->query(QStringLiteral("select * from batch_claim($1, $2)"), {secondBatch, loss});
    // Puts batch_reserve's columns into one text: first/last number kept, next free number,
    // first/last number in the way, the car's control number of the check in the way, and whether
    // a batch holds those numbers. Nulls show as '-', and the boolean shows as true or false.
    const QString reserve = QStringLiteral(
        "select coalesce(first_num::text, '-') || '/' || coalesce(last_num::text, '-') "
        "|| '/' || coalesce(next_free::text, '-') || '/' || coalesce(taken_first::text, '-') "
        "|| '/' || coalesce(taken_last::text, '-') || '/' || coalesce(ctrl_num::text, '-') "
        "|| '/' || (held_since is not null) from batch_reserve($1, $2)");
    // Two claimed checks from 8001 keep 8001 and 8002, with nothing in the way.
    EXPECT_EQ(first->query(reserve, {firstBatch, QStringLiteral("8001")}),
              (QList<QStringList>{{QStringLiteral("8001/8002/-/-/-/-/false")}}));
    // A hand-written check carries 8004.
    EXPECT_EQ(first->exec(QStringLiteral("update nw_check set num = '8004' where id = $1"), {hand}),
              1);
    // The second batch's run of one number from 8001 is refused: the first batch keeps 8001
    // (and 8002), and 8003 is free before the hand-written check: the next free run is 8003.
    EXPECT_EQ(second->query(reserve, {secondBatch, QStringLiteral("8001")}),
              (QList<QStringList>{{QStringLiteral("-/-/8003/8001/8001/-/true")}}));
    // From 8004 the run is refused for the hand-written check on the car with control number
    // 7800004. No batch holds it, and 8005 is the next free run.
    EXPECT_EQ(second->query(reserve, {secondBatch, QStringLiteral("8004")}),
              (QList<QStringList>{{QStringLiteral("-/-/8005/8004/8004/7800004/false")}}));
    // Nobody numbers a check with a kept number by hand.
    try {
        // 8002 is kept by the first batch for its second check, so no check may take it by hand.
        second->exec(QStringLiteral("update nw_check set num = '8002' where id = $1"), {loss});
        ADD_FAILURE() << "a kept number was given by hand";
    } catch (const SqlError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
            QStringLiteral("Check # 8002 is kept for the batch of")))
            << e.what();
    }
    // From 8003 the second batch keeps just 8003, its one claimed check.
    EXPECT_EQ(second->query(reserve, {secondBatch, QStringLiteral("8003")}),
              (QList<QStringList>{{QStringLiteral("8003/8003/-/-/-/-/false")}}));
    // The first batch marks only its first check; once it has ended, its second number is
    // free again.
    EXPECT_EQ(first->query(QStringLiteral("select * from batch_mark($1, $2)"),
                           {firstBatch, advance1 + QStringLiteral(":8001")}),
              (QList<QStringList>{{advance1}}));
    // Ending the batch lets go of 8002, which was kept but not used.
    first->query(QStringLiteral("select batch_end($1)"), {firstBatch});
    // No kept row of nw_check_number is left for 8002 for MOSB.
    EXPECT_EQ(
        h().query(
               QStringLiteral(
                   "select count(*) from mossbridge.nw_check_number where batch_id is not null and "
                   "network_id = $1 and num = 8002"),
               {mosb})
            .value(0)
            .value(0),
        QStringLiteral("0"));
    // The second batch's check takes a number another check carries only by being refused.
    EXPECT_THROW(second->query(QStringLiteral("select * from batch_mark($1, $2)"),
                               {secondBatch, loss + QStringLiteral(":8001")}),
                 SqlError);
    // The loss check takes 8003, its own kept number.
    EXPECT_EQ(second->query(QStringLiteral("select * from batch_mark($1, $2)"),
                            {secondBatch, loss + QStringLiteral(":8003")}),
              (QList<QStringList>{{loss}}));
    // The unmarked advance keeps 0. Sorted as text, the four numbers must read 0, 8001, 8003,
    // 8004.
    EXPECT_EQ(
        h().query(QStringLiteral(
                      "select string_agg(num, ',' order by num) from mossbridge.nw_check c join "
                      "mossbridge.nw_assignment a on a.id = c.assignment_id where a.claim_num like "
                      "'KEEPNUM-%'"))
            .value(0)
            .value(0),
        QStringLiteral("0,8001,8003,8004"));
}

// A batch whose program has done nothing for longer than the set time may be released by a
// colleague, not before: its rows and numbers are free, and its program marks nothing of it.
TEST_F(SchemaTest, AnIdleBatchIsReleasedOnlyAfterTheSetTime)
{
    // The destructor removes the check and every batch when the test returns.
    const WaitingCheck waiting{waitingSharedCarCheck()};
    const QString &check = waiting.id;
    ASSERT_FALSE(check.isEmpty());
    // Puts the idle time back to 30 minutes when the test returns, so other tests see that value.
    const auto limit = qScopeGuard([] {
        h().exec(QStringLiteral(
            "update mossbridge.batch_limits set idle_release = interval '30 minutes'"));
    });
    auto holder = session(QStringLiteral("MOSB"));
    auto colleague = session(QStringLiteral("MOSB"));
    // The holder's batch claims the check and keeps 8101 for it.
    const QString held =
        holder->query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
    holder->query(QStringLiteral("select * from batch_claim($1, $2)"), {held, check});
    EXPECT_EQ(holder->query(QStringLiteral("select first_num from batch_reserve($1, 8101)"), {held})
                  .value(0)
                  .value(0),
              QStringLiteral("8101"));
    // The colleague's own batch, which offers the same check.
    const QString own =
        colleague->query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
    // Gives the id of the batch that holds the row, followed by whether it counts as idle.
    const QString claim = QStringLiteral(
        "select held_batch || '/' || (held_idle_since is not null) from batch_claim($1, $2)");
    // Idle for less than the set time: named as idle by nobody, and not released.
    EXPECT_EQ(colleague->query(claim, {own, check}),
              (QList<QStringList>{{held + QStringLiteral("/false")}}));
    // Releasing the holder's batch before its idle time has passed answers f.
    EXPECT_EQ(
        colleague->query(QStringLiteral("select batch_release($1)"), {held}).value(0).value(0),
        QStringLiteral("f"));

    // Shortens the idle time to one second, then waits one and a half seconds so the holder has
    // been idle longer than that.
    h().exec(
        QStringLiteral("update mossbridge.batch_limits set idle_release = interval '1 second'"));
    QThread::msleep(1500);
    // The same claim now names the holder's batch as idle.
    EXPECT_EQ(colleague->query(claim, {own, check}),
              (QList<QStringList>{{held + QStringLiteral("/true")}}));
    // Another network releases nothing.
    auto stranger = session(QStringLiteral("TARN"));
    // A session of another network may not release the batch at all: an error, not f.
    EXPECT_THROW(stranger->query(QStringLiteral("select batch_release($1)"), {held}), SqlError);
    // The colleague's release now answers t.
    EXPECT_EQ(
        colleague->query(QStringLiteral("select batch_release($1)"), {held}).value(0).value(0),
        QStringLiteral("t"));
    // No row comes back: the colleague's batch now gets the check.
    EXPECT_TRUE(colleague->query(claim, {own, check}).isEmpty());
    // The number the released batch kept, 8101, is now free for the colleague's batch.
    EXPECT_EQ(
        colleague->query(QStringLiteral("select first_num from batch_reserve($1, 8101)"), {own})
            .value(0)
            .value(0),
        QStringLiteral("8101"));
    // The holder's program marks nothing of the released batch. Its error says the batch was
    // released.
    try {
        holder->query(QStringLiteral("select * from batch_mark($1, $2)"),
                      {held, check + QStringLiteral(":8101")});
        ADD_FAILURE() << "a released batch marked its check";
    } catch (const SqlError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("released this batch on")))
            << e.what();
    }
    // The colleague's batch marks the check with 8101.
    EXPECT_EQ(colleague->query(QStringLiteral("select * from batch_mark($1, $2)"),
                               {own, check + QStringLiteral(":8101")}),
              (QList<QStringList>{{check}}));
}

// Each batch function answers only in a read committed transaction: a snapshot taken before
// the claim's lock would not see the rows the batch before it took.
TEST_F(SchemaTest, BatchesRunOnlyInReadCommittedTransactions)
{
    auto db = session(QStringLiteral("MOSB"));
    // Started in the default transaction, so this batch exists for all the calls below.
    const QString batch = db->query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
    // Removes every batch on every way out of the test.
    const auto cleanup =
        qScopeGuard([] { h().exec(QStringLiteral("delete from mossbridge.nw_batch")); });
    // Every batch function is tried in both stricter isolation levels.
    for (const char *level : {"repeatable read", "serializable"}) {
        for (const QString &call :
             {QStringLiteral("select batch_start('C', 1)"), QStringLiteral("select batch_take(%1)"),
              QStringLiteral("select * from batch_claim(%1, '1')"),
              QStringLiteral("select * from batch_reserve(%1, 1)"),
              QStringLiteral("select * from batch_mark(%1, '')"),
              QStringLiteral("select batch_end(%1)"), QStringLiteral("select batch_release(%1)")}) {
            SCOPED_TRACE(std::string(level) + ": " + call.toStdString());
            // Opens a transaction at the given level.
            db->exec(QStringLiteral("begin isolation level ") + QLatin1String(level));
            try {
                // Works on a copy, because call is const; every %1 becomes the batch id.
                db->query(QString(call).replace(QStringLiteral("%1"), batch));
                ADD_FAILURE() << "answered";
            } catch (const SqlError &e) {
                // Any answer fails the test. The error has to be the read-committed one, not some
                // other.
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
                    QStringLiteral("only in read committed transactions")))
                    << e.what();
            }
            // Needed after the error, which has aborted the transaction. It also ends the
            // transaction when the call wrongly answered.
            db->exec(QStringLiteral("rollback"));
        }
    }
    // Outside such a transaction, the same session's take of its own batch answers t.
    EXPECT_EQ(db->query(QStringLiteral("select batch_take($1)"), {batch}).value(0).value(0),
              QStringLiteral("t"));
}

// The demo's checks pay what the checks editor's calculator gives for their type: an
// outgoing advance-charges check the insurer's advance payments of its car (which cover the
// car's advance charges), a proceeds check the car's net amount, a loss-on-sale check the
// uncovered loss; never simply the sale amount. (The demo runs inside a transaction that is
// rolled back.)
TEST_F(SchemaTest, DemoChecksPayWhatTheirTypePays)
{
    // Nine counts over the demo's outgoing checks, in order: type-2 checks; type-2 checks not
    // equal to their car's incoming type-2 payments; type-2 checks not equal to their car's type-5
    // charges; positive type-2 checks equal to the sale amount; type-1 checks; type-1 checks not
    // equal to |net|; type-3 checks; type-3 checks not equal to |loss|; positive type-2 checks.
    const QStringList counts =
        overDemo(QStringLiteral(
                "select count(*) filter (where k.check_type = 2), "
                "       count(*) filter (where k.check_type = 2 and k.amount is distinct from "
                "           (select coalesce(sum(i.amount), 0) from mossbridge.nw_check i "
                "             where i.assignment_id = k.assignment_id and i.check_type = 2 and "
                "i.incoming = 1)), "
                "       count(*) filter (where k.check_type = 2 and k.amount is distinct from "
                "           (select coalesce(sum(c.amount), 0) from "
                "mossbridge.nw_assignment_charge c "
                "             where c.assignment_id = k.assignment_id and c.charge_type = 5)), "
                "       count(*) filter (where k.check_type = 2 and k.amount = a.sale_amount and "
                "k.amount > 0), "
                "       count(*) filter (where k.check_type = 1), "
                "       count(*) filter (where k.check_type = 1 and k.amount is distinct from "
                "           abs(mossbridge.nw_get_net_amount(k.assignment_id))), "
                "       count(*) filter (where k.check_type = 3), "
                "       count(*) filter (where k.check_type = 3 and k.amount is distinct from "
                "           abs(mossbridge.nw_get_loss_amount(k.assignment_id))), "
                "       count(*) filter (where k.check_type = 2 and k.amount > 0) "
                "  from mossbridge.nw_check k join mossbridge.nw_assignment a on a.id = "
                "k.assignment_id "
                " where k.memo = 'Demo check' and k.incoming = 0"));
    // The query gives nine columns, and every index below depends on that.
    ASSERT_EQ(counts.size(), 9);
    // Each kind being checked must exist, so that the zero counts that follow are not empty
    // passes.
    EXPECT_GT(counts[0].toInt(), 0);
    EXPECT_EQ(counts[1], QStringLiteral("0"));
    EXPECT_EQ(counts[2], QStringLiteral("0"));
    EXPECT_EQ(counts[3], QStringLiteral("0"));
    EXPECT_GT(counts[4].toInt(), 0);
    EXPECT_EQ(counts[5], QStringLiteral("0"));
    EXPECT_GT(counts[6].toInt(), 0);
    EXPECT_EQ(counts[7], QStringLiteral("0"));
    // At least one advance check pays a positive amount, so column 3 covers real amounts and not
    // only zeros.
    EXPECT_GT(counts[8].toInt(), 0);
}

// The demo's invoices carry what their printed invoices bill: an advance-charges invoice the
// car's advance charges; loss on sale and final all charges less the sale amount and the
// advance payments received; a cancellation all charges less those payments; a credit what
// the sale and the payments leave over the charges. Each is a positive amount, and every
// type is there. (The demo runs inside a transaction that is rolled back.)
TEST_F(SchemaTest, DemoInvoicesCarryWhatTheyBill)
{
    // Four counts over the demo's outgoing invoices: all of them; those whose amount differs from
    // what their type bills; those not positive; the number of distinct types. Type 2 bills the
    // advance charges, 4 charges − paid, 1 sale + paid − charges, and every other type charges −
    // sale − paid. With charges 400, sale 100 and paid 60, that last case bills 240.
    const QStringList counts =
        overDemo(QStringLiteral(
                     "select count(*), count(*) filter (where i.amount is distinct from case "
                     "i.invoice_type when 2 then t.advance_charges when 4 then t.charges - t.paid "
                     "when 1 then t.sale + t.paid - t.charges else t.charges - t.sale - t.paid "
                     "end), count(*) filter (where i.amount <= 0), count(distinct i.invoice_type) "
                     "from mossbridge.nw_invoice i join (select a.id, coalesce(a.sale_amount, 0) "
                     "as sale, (select coalesce(sum(c.amount), 0) from "
                     "mossbridge.nw_assignment_charge c where c.assignment_id = a.id) as charges, "
                     "(select coalesce(sum(c.amount), 0) from mossbridge.nw_assignment_charge c "
                     "where c.assignment_id = a.id and c.charge_type = 5) as advance_charges, "
                     "(select coalesce(sum(k.amount), 0) from mossbridge.nw_check k where "
                     "k.assignment_id = a.id and k.incoming = 1 and k.check_type = 2) as paid "
                     "from mossbridge.nw_assignment a) t on t.id = i.assignment_id "
                     "where i.memo = 'Demo invoice' and i.incoming = 0"));
    // The query gives four columns, and the indexes below depend on that.
    ASSERT_EQ(counts.size(), 4);
    EXPECT_GT(counts[0].toInt(), 0);
    EXPECT_EQ(counts[1], QStringLiteral("0"));
    EXPECT_EQ(counts[2], QStringLiteral("0"));
    // All five invoice types appear in the demo.
    EXPECT_EQ(counts[3], QStringLiteral("5"));
}

// The demo's checks go the way their types go (proceeds to the insurer, advance charges and
// loss on sale to the pool; only the insurer's advance payments come in), so no sold car's
// due amount is twice its net amount. The due amount is the final result of the car as the
// consolidated vendor reports compute it: all charges, less the sale amount when the final
// invoice includes the net amount, less every incoming check.
TEST_F(SchemaTest, DemoDueIsNeverTwiceTheNet)
{
    // Over sold cars with demo checks, four counts: the cars; those with a nonzero net whose due
    // is twice the net; those whose due is not charges − (sale when final_invoice_type is 0 or
    // null) − all incoming checks; and incoming demo checks of a type other than 2. MoneyOfACar's
    // first car gives 400 − 1000 − 260 = −860.
    const QStringList counts =
        overDemo(QStringLiteral(
                     "select count(*), count(*) filter (where t.net <> 0 and t.due = 2 * t.net), "
                     "count(*) filter (where t.due is distinct from t.charges - case when "
                     "coalesce(t.final_invoice_type, 0) = 0 then coalesce(t.sale_amount, 0) else 0 "
                     "end - t.incoming), (select count(*) from mossbridge.nw_check k where k.memo "
                     "= 'Demo check' and k.incoming = 1 and k.check_type <> 2) from (select "
                     "a.final_invoice_type, a.sale_amount, mossbridge.nw_get_net_amount(a.id) as "
                     "net, mossbridge.nw_get_due_amount(a.id) as due, (select "
                     "coalesce(sum(c.amount), 0) from mossbridge.nw_assignment_charge c where "
                     "c.assignment_id = a.id) as charges, (select coalesce(sum(k.amount), 0) from "
                     "mossbridge.nw_check k where k.assignment_id = a.id and k.incoming = 1) as "
                     "incoming from mossbridge.nw_assignment a where a.sale_amount is not null and "
                     "exists (select 1 from mossbridge.nw_check k where k.assignment_id = a.id and "
                     "k.memo = 'Demo check')) t"));
    // The query gives four columns, and the indexes below depend on that.
    ASSERT_EQ(counts.size(), 4);
    // At least one car is counted, so the zero counts are not empty passes.
    EXPECT_GT(counts[0].toInt(), 0);
    EXPECT_EQ(counts[1], QStringLiteral("0"));
    EXPECT_EQ(counts[2], QStringLiteral("0"));
    EXPECT_EQ(counts[3], QStringLiteral("0"));
}

TEST_F(SchemaTest, Distances)
{
    auto db = session(QStringLiteral("TARN"));
    // The second zip has spaces around it and still gives a distance. The result is taken as an
    // integer.
    const int dallasHouston = db->query(QStringLiteral("select result from usp_distance_zip('75201', ' 77001 ')")).value(0).value(0).toInt();
    // Required to lie strictly between 215 and 235.
    EXPECT_GT(dallasHouston, 215);
    EXPECT_LT(dallasHouston, 235);
    // A zip to itself gives 0.
    EXPECT_EQ(db->query(QStringLiteral("select result from usp_distance_zip('75201', '75201')")).value(0).value(0),
              QStringLiteral("0"));
    // For '00000' the answer is 50000, the same as for the city Nowhere below.
    EXPECT_EQ(db->query(QStringLiteral("select result from usp_distance_zip('75201', '00000')")).value(0).value(0),
              QStringLiteral("50000"));
    // City and state are matched whatever their case. The result equals the zip distance, and the
    // zips found are returned beside it.
    EXPECT_EQ(db->query(QStringLiteral("select result, zip1, zip2 from usp_distance_city_state('dallas', 'tx', 'HOUSTON', 'TX')")),
              (QList<QStringList>{{QString::number(dallasHouston), QStringLiteral("75201"), QStringLiteral("77001")}}));
    EXPECT_EQ(db->query(QStringLiteral("select result from usp_distance_city_state('Nowhere', 'TX', 'Houston', 'TX')")).value(0).value(0),
              QStringLiteral("50000"));
}

TEST_F(SchemaTest, CombiningVendorsAndOrgboxesStaysInTheNetwork)
{
    // Everything up to the rollback runs in one TARN transaction. The calls after it run on the
    // same session outside any transaction.
    auto db = session(QStringLiteral("TARN"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    db->exec(QStringLiteral("begin"));
    const QString keep = db->query(QStringLiteral("select min(id) from nw_vendor where network_id = $1"), {tarn}).value(0).value(0);
    // A second TARN vendor with an office, to be merged into keep.
    const QString old = db->query(QStringLiteral("insert into nw_vendor (network_id, name) values ($1, 'Old') returning id"),
                                  {tarn}).value(0).value(0);
    const QString office = db->query(QStringLiteral("insert into nw_orgbox (network_id, vendor_id, type, name) "
                                                    "values ($1, $2, 1, 'Old office') returning id"),
                                     {tarn, old}).value(0).value(0);
    // The first argument is kept and the second is merged into it: the office moves to keep and
    // the old vendor is gone.
    db->query(QStringLiteral("select usp_nw_combine_vendors($1, $2)"), {keep, old});
    EXPECT_EQ(db->query(QStringLiteral("select vendor_id from nw_orgbox where id = $1"), {office}).value(0).value(0), keep);
    EXPECT_TRUE(db->query(QStringLiteral("select 1 from nw_vendor where id = $1"), {old}).isEmpty());

    // The car's filing entity moves to the kept orgbox.
    const QString car = db->query(QStringLiteral("select min(id) from nw_assignment where network_id = $1 and filing_id is not null"),
                                  {tarn}).value(0).value(0);
    const QString filing = db->query(QStringLiteral("select filing_id from nw_assignment where id = $1"), {car}).value(0).value(0);
    // As with vendors, the first argument is kept: the car's filing moves to the office, and the
    // old orgbox is removed.
    db->query(QStringLiteral("select usp_nw_combine_orgboxes($1, $2)"), {office, filing});
    EXPECT_EQ(db->query(QStringLiteral("select filing_id from nw_assignment where id = $1"), {car}).value(0).value(0), office);
    EXPECT_TRUE(db->query(QStringLiteral("select 1 from nw_orgbox where id = $1"), {filing}).isEmpty());
    // Undoes both merges and the new rows.
    db->exec(QStringLiteral("rollback"));

    const QString mosbVendor = h().query(QStringLiteral("select min(v.id) from mossbridge.nw_vendor v join mossbridge.nw_network n "
                                                        "on n.id = v.network_id where n.code = 'MOSB'")).value(0).value(0);
    // Merging another network's vendor is refused with an error.
    EXPECT_THROW(db->query(QStringLiteral("select usp_nw_combine_vendors($1, $2)"), {keep, mosbVendor}), SqlError);
    // Merging a vendor with itself is refused too.
    EXPECT_THROW(db->query(QStringLiteral("select usp_nw_combine_vendors($1, $1)"), {keep}), SqlError);
    // The harness still finds MOSB's vendor, so the refused call removed nothing.
    EXPECT_FALSE(h().query(QStringLiteral("select 1 from mossbridge.nw_vendor where id = $1"), {mosbVendor}).isEmpty());
}

TEST_F(SchemaTest, PartnerCarsFollowTheirLink)
{
    // A cars row linked to no network and no car. The next lines show that every network sees such
    // a row.
    const QString free = h().query(QStringLiteral("select min(carid) from mossbridge.cars where network_id is null "
                                                  "and nw_assignment_id is null")).value(0).value(0);
    ASSERT_FALSE(free.isEmpty());
    auto tarn = session(QStringLiteral("TARN"));
    auto nwst = session(QStringLiteral("NWST"));
    // A car TARN both originates and handles.
    const QString car = tarn->query(QStringLiteral("select min(id) from nw_assignment where network_id = origin_network_id"))
                            .value(0).value(0);
    const QString visible = QStringLiteral("select count(*) from cars where carid = $1");
    EXPECT_EQ(nwst->query(visible, {free}).value(0).value(0), QStringLiteral("1"));
    // Committed, so NWST's separate connection sees the link. The test unlinks the row again
    // below, putting the shared data back as it was.
    tarn->exec(QStringLiteral("begin"));
    EXPECT_EQ(tarn->exec(QStringLiteral("update cars set nw_assignment_id = $1 where carid = $2"), {car, free}), 1);
    tarn->exec(QStringLiteral("commit"));
    // Linked to a TARN car: NWST neither sees nor unlinks it any more.
    EXPECT_EQ(nwst->query(visible, {free}).value(0).value(0), QStringLiteral("0"));
    // NWST's unlink matches no row and changes nothing.
    EXPECT_EQ(nwst->exec(QStringLiteral("update cars set nw_assignment_id = null where carid = $1"), {free}), 0);
    // TARN's unlink brings the row back to all networks.
    EXPECT_EQ(tarn->exec(QStringLiteral("update cars set nw_assignment_id = null where carid = $1"), {free}), 1);
    EXPECT_EQ(nwst->query(visible, {free}).value(0).value(0), QStringLiteral("1"));
}

TEST_F(SchemaTest, RuleOwnersAreUnambiguous)
{
    // Users, roles and sub-roles never share an id, so App_Security.UserID names one owner.
    EXPECT_EQ(h().query(QStringLiteral(
                            "select count(*) from (select id from mossbridge.app_users union all "
                            "select id from mossbridge.app_roles union all select id from mossbridge.app_subroles) x "
                            "group by id having count(*) > 1"))
                  .size(),
              0);
    // One row per owner kind that occurs in app_security, sorted.
    const auto kinds = h().query(QStringLiteral(
        "select s.owner_kind, count(*) from mossbridge.app_security s group by 1 order by 1"));
    // Exactly three kinds occur, and below they must be R, S and U, so no rule has any other kind.
    ASSERT_EQ(kinds.size(), 3);
    EXPECT_EQ(kinds[0][0], QStringLiteral("R"));
    EXPECT_EQ(kinds[1][0], QStringLiteral("S"));
    EXPECT_EQ(kinds[2][0], QStringLiteral("U"));

    // The security editor's statements work from a network session, and a rule for an
    // owner that does not exist is refused.
    auto db = session(QStringLiteral("TARN"));
    // The application's id as the network session sees it.
    const QString app = db->query(QStringLiteral("select id from apps where appname = 'Fendrake'")).value(0).value(0);
    // Unquoted identifiers fold to lower case in PostgreSQL, so the mixed-case names here are the
    // ones the editor uses. The second parameter is the owner id.
    const QString insert = QStringLiteral("insert into App_Security (AppID, UserID, Form, Control, Value, FormMode, ID) "
                                          "values ($1, $2, 'frmMain', 'itmX', 1, 0, 0)");
    // The Clerk role's id, used as an existing owner.
    const QString clerkRole = h().query(QStringLiteral("select id from mossbridge.app_roles where role = 'Clerk'")).value(0).value(0);
    // Tries the insert inside a transaction that is always rolled back, and returns "ok" or the
    // error's SQLSTATE. The rollback in the catch is needed because the failed insert has aborted
    // the transaction.
    auto sqlStateOf = [&](const QString &owner) {
        try {
            db->exec(QStringLiteral("begin"));
            db->exec(insert, {app, owner});
            db->exec(QStringLiteral("rollback"));
            return QStringLiteral("ok");
        } catch (const SqlError &e) {
            db->exec(QStringLiteral("rollback"));
            return e.sqlState();
        }
    };
    // A connection no administrator is bound to changes no rule.
    EXPECT_EQ(sqlStateOf(clerkRole), QStringLiteral("42501"));

    // appserver's login role binds the connection to its user; only to a user of the
    // connection's own network.
    PgConnection login(h().appConninfo());
    // The network session's backend, which the login role binds below.
    const QString pid = db->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    auto userId = [&](const QString &domain, const QString &name) {
        return h().query(QStringLiteral("select id from mossbridge.app_users where logindomain = $1 and username = $2"),
                         {domain, name}).value(0).value(0);
    };
    // The login role cannot bind a TARN backend to a MOSB user.
    EXPECT_THROW(login.query(QStringLiteral("select mossbridge.bind_session($1, $2, '', 'Fendrake')"),
                             {pid, userId(QStringLiteral("MOSB"), QStringLiteral("admin"))}),
                 SqlError);
    // A network session cannot call bind_session itself, not even for a user of its own network.
    EXPECT_THROW(db->query(QStringLiteral("select bind_session($1, $2, '', 'Fendrake')"),
                           {pid, userId(QStringLiteral("TARN"), QStringLiteral("admin"))}),
                 SqlError);
    // Bound to TARN's clerk, the session still changes no rule, since the clerk is no
    // administrator.
    login.query(QStringLiteral("select mossbridge.bind_session($1, $2, '', 'Fendrake')"),
                {pid, userId(QStringLiteral("TARN"), QStringLiteral("clerk"))});
    EXPECT_EQ(sqlStateOf(clerkRole), QStringLiteral("42501"));
    // The new binding replaces the clerk's.
    login.query(QStringLiteral("select mossbridge.bind_session($1, $2, '', 'Fendrake')"),
                {pid, userId(QStringLiteral("TARN"), QStringLiteral("admin"))});
    EXPECT_EQ(sqlStateOf(clerkRole), QStringLiteral("ok"));
    // A rule for an owner that does not exist is refused.
    EXPECT_EQ(sqlStateOf(QStringLiteral("999999")), QStringLiteral("23503"));
}

TEST_F(SchemaTest, ControlNumbersOnlyForOwnOrHandlerNetworks)
{
    auto db = session(QStringLiteral("TARN"));
    const QString tarn = networkId(QStringLiteral("TARN"));
    const QString mosb = networkId(QStringLiteral("MOSB"));
    const QString nwst = networkId(QStringLiteral("NWST"));
    // Two calls in a row give consecutive numbers.
    const int first = db->query(QStringLiteral("select result from get_next_ctrl_num($1)"), {tarn}).value(0).value(0).toInt();
    const int second = db->query(QStringLiteral("select result from get_next_ctrl_num($1)"), {tarn}).value(0).value(0).toInt();
    EXPECT_EQ(second, first + 1);
    // TARN may draw a control number of MOSB, the network that handles its shared car.
    EXPECT_NO_THROW(db->query(QStringLiteral("select result from get_next_ctrl_num($1)"), {mosb}));
    // get_next_check_num for NWST, a network TARN has no car with, is refused.
    EXPECT_THROW(db->query(QStringLiteral("select result from get_next_check_num($1)"), {nwst}), SqlError);
}

TEST_F(SchemaTest, SessionsCreateNoTemporaryObjects)
{
    // A temporary table, function or trigger of the session would run inside functions
    // that have the owner's (or a superuser's) rights: sessions may create none.
    auto db = session(QStringLiteral("TARN"));
    // The first statement creates a temporary table with the same name as one in mossbridge. The
    // second creates a function in pg_temp. Each must be refused with 42501.
    for (const QString &sql : {QStringLiteral("create temp table nw_network_relationship (owner_network_id bigint, "
                                              "handler_network_id bigint)"),
                               QStringLiteral("create function pg_temp.f() returns int language sql as 'select 1'")}) {
        SCOPED_TRACE(sql.toStdString());
        try {
            db->exec(sql);
            ADD_FAILURE() << "allowed";
        } catch (const SqlError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
        }
    }
    PgConnection login(h().appConninfo());
    // The login role may not create temporary tables either.
    EXPECT_THROW(login.exec(QStringLiteral("create temp table x (id int)")), SqlError);

    // And no function with a fixed search path leaves pg_temp to be searched first.
    EXPECT_EQ(h().query(QStringLiteral("select p.oid::regprocedure::text from pg_proc p, unnest(p.proconfig) c(s) "
                                       "where p.pronamespace = 'mossbridge'::regnamespace and c.s like 'search_path=%' "
                                       "and c.s not like '%, pg_temp'")),
              QList<QStringList>());
}

TEST_F(SchemaTest, NoSuperuserFunctionRunsForASession)
{
    // An extension's function that runs with a superuser's rights is out of reach of the
    // network sessions and of appserver's login role.
    for (const QString &role : {QStringLiteral("mossbridge_net_tarn"), QStringLiteral("mossbridge_app")}) {
        // Lists every security-definer function owned by a superuser that the role may execute.
        // The list must be empty for each role.
        EXPECT_EQ(h().query(QStringLiteral("select p.oid::regprocedure::text from pg_proc p join pg_roles r on r.oid = p.proowner "
                                           "where p.prosecdef and r.rolsuper and has_function_privilege($1, p.oid, 'EXECUTE')"),
                            {role}),
                  QList<QStringList>())
            << role.toStdString();
    }
    auto db = session(QStringLiteral("TARN"));
    try {
        // The direct call is refused with 42501.
        db->query(QStringLiteral("select dbms_alert.signal('x', 'y')"));
        ADD_FAILURE() << "allowed";
    } catch (const SqlError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
    }
}

TEST_F(SchemaTest, ACarRefersOnlyToPoolsAndEntitiesOfItsNetworks)
{
    // A car makes its pool, filing entity and adjuster (and an entity its vendor) readable
    // to the networks that see it; another network's rows may not be named to read them.
    auto idOf = [&](const QString &table, const QString &code, const QString &extra = QString()) {
        // Gives the lowest id of the network's rows in the table. extra may add more conditions.
        return h().query(QStringLiteral("select min(t.id) from mossbridge.%1 t join mossbridge.nw_network n "
                                        "on n.id = t.network_id where n.code = $1 %2").arg(table, extra),
                         {code}).value(0).value(0);
    };
    const QString tarnPool = idOf(QStringLiteral("nw_pool"), QStringLiteral("TARN"));
    const QString tarnOrgbox = idOf(QStringLiteral("nw_orgbox"), QStringLiteral("TARN"));
    const QString tarnVendor = idOf(QStringLiteral("nw_vendor"), QStringLiteral("TARN"));
    const QString mosbPool = idOf(QStringLiteral("nw_pool"), QStringLiteral("MOSB"));
    const QString nwstPool = idOf(QStringLiteral("nw_pool"), QStringLiteral("NWST"));
    const QString nwstOrgbox = idOf(QStringLiteral("nw_orgbox"), QStringLiteral("NWST"));
    // Every id must exist, or a refused insert could be refused for some other reason.
    ASSERT_FALSE(tarnPool.isEmpty() || tarnOrgbox.isEmpty() || tarnVendor.isEmpty() || mosbPool.isEmpty()
                 || nwstPool.isEmpty() || nwstOrgbox.isEmpty());
    const QString nwst = networkId(QStringLiteral("NWST"));
    auto db = session(QStringLiteral("NWST"));
    // Runs the statement in a transaction that is always rolled back, and returns whether it
    // failed. A failure must be 42501, so refusals for other reasons do not count.
    auto refused = [&](const QString &sql, const QStringList &params) {
        db->exec(QStringLiteral("begin"));
        bool failed = false;
        try {
            db->exec(sql, params);
        } catch (const SqlError &e) {
            failed = true;
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
        }
        db->exec(QStringLiteral("rollback"));
        return failed;
    };
    // The parameters are network, pool, filing and adjuster. The filing and adjuster ids are
    // orgbox ids.
    const QString insert = QStringLiteral("insert into nw_assignment (origin_network_id, network_id, pool_id, filing_id, "
                                          "adjuster_id) values ($1, $1, $2, $3, $4)");
    // TARN's pool, TARN's filing entity and TARN's adjuster are each refused in turn.
    EXPECT_TRUE(refused(insert, {nwst, tarnPool, nwstOrgbox, nwstOrgbox}));
    EXPECT_TRUE(refused(insert, {nwst, nwstPool, tarnOrgbox, nwstOrgbox}));
    EXPECT_TRUE(refused(insert, {nwst, nwstPool, nwstOrgbox, tarnOrgbox}));
    // With only NWST's own rows, the insert is accepted. The rollback in refused() removes the car
    // again.
    EXPECT_FALSE(refused(insert, {nwst, nwstPool, nwstOrgbox, nwstOrgbox}));
    const QString ownCar = db->query(QStringLiteral("select min(id) from nw_assignment where network_id = $1"), {nwst})
                               .value(0).value(0);
    // Updates are held to the same rule: no pool of TARN for NWST's own car.
    EXPECT_TRUE(refused(QStringLiteral("update nw_assignment set pool_id = $1 where id = $2"), {tarnPool, ownCar}));
    // An NWST orgbox cannot be given TARN's vendor.
    EXPECT_TRUE(refused(QStringLiteral("update nw_orgbox set vendor_id = $1 where id = $2"), {tarnVendor, nwstOrgbox}));
    // TARN's pool is not readable to NWST.
    EXPECT_EQ(db->query(QStringLiteral("select count(*) from nw_pool where id = $1"), {tarnPool}).value(0).value(0),
              QStringLiteral("0"));

    // The origin network names the pool of the handler network it gives the car to.
    auto tarn = session(QStringLiteral("TARN"));
    // In a transaction that is rolled back, so the new car does not stay.
    tarn->exec(QStringLiteral("begin"));
    // A car TARN originates and MOSB handles may name MOSB's pool.
    EXPECT_NO_THROW(tarn->exec(QStringLiteral("insert into nw_assignment (origin_network_id, network_id, pool_id) "
                                              "values ($1, $2, $3)"),
                               {networkId(QStringLiteral("TARN")), networkId(QStringLiteral("MOSB")), mosbPool}));
    tarn->exec(QStringLiteral("rollback"));
}

TEST_F(SchemaTest, TheDemoGeneratorRunsOnTopOfTheSeed)
{
    // In a transaction that is rolled back: the seed stays as the other tests expect it.
    PgConnection db(h().ownerConninfo());
    db.exec(QStringLiteral("begin"));
    // Counts the orgbox links, for comparison before and after the demo.
    const auto links = [&] {
        return db.query(QStringLiteral("select count(*) from mossbridge.nw_orgbox_relationship"))
            .value(0)
            .value(0)
            .toInt();
    };
    const int seedLinks = links();
    // The highest seed car id, or 0 with no cars. The checks below treat every car with a greater
    // id as a demo car.
    const QString lastSeedCar =
        db.query(QStringLiteral("select coalesce(max(id), 0) from mossbridge.nw_assignment"))
            .value(0)
            .value(0);
    // The generator returns the number of cars it made.
    const auto cars =
        db.query(QStringLiteral("select mossbridge.generate_demo(300, 'Demo-Pass-1')"));
    EXPECT_EQ(cars.value(0).value(0), QStringLiteral("300"));
    // The demo cars' damage flags agree with their primary damage.
    EXPECT_EQ(db.query(QStringLiteral("select count(*) from mossbridge.nw_assignment where id > $1 "
                                      "and ((upper(primary_damage) = 'COLLISION') <> (collision = 1) "
                                      "or (upper(primary_damage) = 'FLOOD') <> (water = 1))"),
                       {lastSeedCar})
                  .value(0)
                  .value(0),
              QStringLiteral("0"));
    // Some demo cars are collisions, so the count above is not 0 merely because there are none.
    EXPECT_GT(db.query(QStringLiteral("select count(*) from mossbridge.nw_assignment where id > $1 "
                                      "and collision = 1"),
                       {lastSeedCar})
                  .value(0)
                  .value(0)
                  .toInt(),
              0);
    // The seed's links are kept and the demo's entities linked: each new vendor's office to
    // its two adjusters and its region to the office.
    const int newVendors =
        db.query(QStringLiteral(
                     "select count(*) from mossbridge.nw_vendor where name like 'Insurer %'"))
            .value(0)
            .value(0)
            .toInt();
    EXPECT_GT(newVendors, 0);
    // Three new links per new vendor, on top of the seed's.
    EXPECT_EQ(links(), seedLinks + 3 * newVendors);
    // Some of the demo's adjusters have a mail address and a fax number (Send Email/Fax >
    // Adjuster), others have neither.
    const QStringList adjusters =
        db.query(QStringLiteral("select count(*) filter (where o.email like '%@%' and o.fax <> ''), "
                                "count(*) filter (where o.email is null and o.fax is null) from "
                                "mossbridge.nw_orgbox o join mossbridge.nw_vendor v on v.id = "
                                "o.vendor_id where o.type = 3 and v.name like 'Insurer %'"))
            .value(0);
    EXPECT_GT(adjusters.value(0).toInt(), 0);
    EXPECT_GT(adjusters.value(1).toInt(), 0);
    // Undoes the demo, so the seed stays as the other tests expect it.
    db.exec(QStringLiteral("rollback"));
}

} // namespace
