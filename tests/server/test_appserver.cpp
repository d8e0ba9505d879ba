// appserver end to end: a test client on TLS against the fixture's server and database.

#include "wireclient.h"

#include "harness/harness.h"
#include "platform/wire/error.h"
#include "platform/wire/rows.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

namespace {

using fk::test::Harness;

// One Harness serves every test of the suite. It is created before the first test and destroyed
// after the last, so tests share one server and database and must not expect a fresh state. Tests
// that change rows either make their own car with newCar or put back what they changed.
class AppServerTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_harness = std::make_unique<Harness>(); }
    static void TearDownTestSuite() { s_harness.reset(); }

    Harness &h() { return *s_harness; }

    // Connects to the harness server, checking its certificate against the harness CA file. A
    // failed connection only records an EXPECT failure; the client is returned anyway, so the test
    // goes on and fails at its first request.
    std::unique_ptr<WireClient> connect()
    {
        // Host, port and CA file all come from the shared harness, so every client reaches the
        // same fixture server.
        auto c = std::make_unique<WireClient>(h().host(), h().port(), h().caFile());
        EXPECT_TRUE(c->connectToServer());
        return c;
    }

    // A client logged in as the seeded user key.
    std::unique_ptr<WireClient> session(const QString &key)
    {
        // A refused or absent verdict is an EXPECT failure, not an ASSERT. The test goes on with a
        // client the server did not log in, and its later requests fail.
        auto c = connect();
        const auto verdict = c->login(h().domain(key), h().user(key), h().password(key));
        EXPECT_TRUE(verdict && verdict->accepted) << key.toStdString();
        return c;
    }

    // Runs the SQL straight on the harness database with $1-style parameters, outside appserver
    // and its network limits. The result is the first column of the first row as text, or a null
    // QString when no row comes back; for example, count(*) on no rows gives "0".
    QString scalar(const QString &sql, const QStringList &params = {})
    {
        const auto rows = h().query(sql, params);
        return rows.isEmpty() ? QString() : rows.first().value(0);
    }

    // A car of its own for a test that changes it, so that tests can run again on the
    // same fixture.
    qint64 newCar(const QString &networkCode)
    {
        // The millisecond time plus a per-process counter keeps claim numbers apart across runs
        // and within one run, as in T-<ms>-1, T-<ms>-2.
        static int serial = 0;
        const QString claim = QStringLiteral("T-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++serial);
        // Inserts through the harness. Origin and network both take the id of the network with the
        // given code, and RETURNING id gives the new car's id. An unknown code matches no network,
        // inserts nothing, and toLongLong of the empty text gives 0.
        return scalar(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num,"
                                     " claim_num, insured, year, make, model)"
                                     " select n.id, n.id, 900, $2, 'Test insured', 2019, 'FORD', 'F-150'"
                                     " from mossbridge.nw_network n where n.code = $1 returning id"),
                      {networkCode, claim})
            .toLongLong();
    }
    // Claim number of a car by id, read through the harness; null text for an unknown id.
    QString claimOf(qint64 carId)
    {
        return scalar(QStringLiteral("select claim_num from mossbridge.nw_assignment where id = $1"), {QString::number(carId)});
    }

    static std::unique_ptr<Harness> s_harness;
};

// A static data member needs a definition outside the class; the pointer is null outside a suite
// run.
std::unique_ptr<Harness> AppServerTest::s_harness;

// Lets call sites build a parameter list inline as params({{name, value}, ...}) wherever a
// wire::ParamList is expected.
wire::ParamList params(std::initializer_list<wire::Param> list)
{
    return wire::ParamList(list);
}

// Null when no answer arrived or the answer is not an Error. ASSERT_TRUE(errorOf(x)) therefore
// demands both that an answer came and that it was an error.
const wire::Error *errorOf(const std::optional<wire::Message> &m)
{
    return m ? m->get<wire::Error>() : nullptr;
}

// Sends a coded-list request and expects a coded list back with the same code. Any other answer
// records a failure and yields an empty list.
wire::ParamList coded(WireClient &c, qint32 code, const wire::ParamList &items)
{
    const auto answer = c.request(wire::CodedList{code, items});
    EXPECT_TRUE(answer && answer->is<wire::CodedList>()) << code;
    if (!answer || !answer->is<wire::CodedList>())
        return {};
    EXPECT_EQ(answer->as<wire::CodedList>().code, code);
    return answer->as<wire::CodedList>().params;
}

TEST_F(AppServerTest, LoginAcceptedThenSettingsAndHeartbeatArePushed)
{
    auto c = connect();
    const auto verdict = c->login(h().domain(QStringLiteral("tarn_admin")), h().user(QStringLiteral("tarn_admin")),
                                  h().password(QStringLiteral("tarn_admin")));
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->accepted) << verdict->text.toStdString();
    const QString tarnId = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
    // The verdict's info carries NetworkID, compared as text with the TARN network's id read from
    // the database.
    EXPECT_EQ(QString::number(wire::findParam(verdict->info, u"NetworkID")->value.toInt()), tarnId);

    // After login the server pushes code 4001 without being asked. It must carry COMPRESSION,
    // CONNECTTIME and an AlternateConnections text starting with Count=.
    const auto settings = c->waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 4001;
    });
    ASSERT_TRUE(settings);
    const wire::ParamList &s = settings->as<wire::CodedList>().params;
    EXPECT_NE(wire::findParam(s, u"COMPRESSION"), nullptr);
    EXPECT_NE(wire::findParam(s, u"CONNECTTIME"), nullptr);
    EXPECT_TRUE(wire::findParam(s, u"AlternateConnections")->value.toText().startsWith(QLatin1String("Count=")));

    // The server sends heartbeats of its own as coded text -999; one must show up among the
    // pushes.
    const auto beat = c->waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedText>() && m.as<wire::CodedText>().code == -999;
    });
    ASSERT_TRUE(beat);
    // The client's heartbeat is answered.
    auto beats = [&] {
        return std::count_if(c->pushes().cbegin(), c->pushes().cend(), [](const wire::Message &m) {
            return m.is<wire::CodedText>() && m.as<wire::CodedText>().code == -999;
        });
    };
    const auto before = beats();
    c->sendOneWay(wire::CodedText{-999, QStringLiteral("HeartBeat")});
    // The predicate ignores the message it is given and checks the growing total, so any new
    // heartbeat push after the send satisfies it.
    EXPECT_TRUE(c->waitForPush([&](const wire::Message &) { return beats() > before; }));
}

TEST_F(AppServerTest, LoginRefusedWithTheReasonAndClosed)
{
    // Each case gives a fixture user key, the password to send and the exact refusal text
    // expected.
    const struct
    {
        const char *key;
        const char *password;  // nullptr: the right one
        const char *reason;
    } cases[] = {
        {"tarn_admin", "wrong", "Invalid user name or password"},
        {"tarn_admin", "", "Invalid user name or password"},
        {"tarn_disabled", nullptr, "User is disabled"},
    };
    // Each case uses its own connection, because the server closes the connection after every
    // refusal.
    for (const auto &tc : cases) {
        const QString key = QString::fromLatin1(tc.key);
        auto c = connect();
        // A null password selects the key's seeded password. The disabled user is then refused for
        // being disabled, not for a wrong password.
        const auto verdict = c->login(h().domain(key), h().user(key),
                                      tc.password ? QString::fromLatin1(tc.password) : h().password(key));
        ASSERT_TRUE(verdict) << tc.key;
        EXPECT_FALSE(verdict->accepted) << tc.key;
        EXPECT_EQ(verdict->text, QString::fromLatin1(tc.reason)) << tc.key;
        // waitForClosed confirms that the refusal ended the connection from the server side.
        EXPECT_TRUE(c->waitForClosed()) << tc.key;
    }
    // The password never reaches the log.
    QFile log(h().logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Reads the whole server log. The disabled user's real password was sent in the third case, so
    // its bytes must appear nowhere in the log.
    EXPECT_FALSE(log.readAll().contains(h().password(QStringLiteral("tarn_disabled")).toUtf8()));
}

TEST_F(AppServerTest, NothingButLoginIsServedBeforeLogin)
{
    auto c = connect();
    // The 5000 ms bound keeps the test short, because the server never answers this request's id.
    const auto answer = c->request(wire::Open{QStringLiteral("select 1"), {}, -1}, 5000);
    EXPECT_FALSE(answer.has_value());  // no answer to the request itself...
    // The refusal comes as a NotLoggedIn Error push that is not tied to the request, and the
    // server then closes the connection.
    const auto error = c->waitForPush([](const wire::Message &m) { return m.is<wire::Error>(); }, 5000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->as<wire::Error>().code, int(wire::ErrorCode::NotLoggedIn));
    EXPECT_TRUE(c->waitForClosed());
}

TEST_F(AppServerTest, OpenOverAViewGivesTypedRows)
{
    auto c = session(QStringLiteral("tarn_admin"));
    // An Open answer arrives as several messages: Fields first with upper-cased names and wire
    // types, then the rows, then End with the row count. answers() gathers all of them for the
    // request id.
    const QList<wire::Message> answers = c->answers(c->send(wire::Open{
        QStringLiteral("select id, claim_num, year, call_date, make from vw_nw_car_list where claim_num = :claim"),
        params({{QStringLiteral("claim"), QStringLiteral("TARN-CLAIM-1")}}), -1}));
    // At least Fields and End must be there; the row checks below need the rows in between.
    ASSERT_GE(answers.size(), 2);
    ASSERT_TRUE(answers.first().is<wire::Fields>());
    const QList<wire::FieldDef> fields = answers.first().as<wire::Fields>().fields;
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields.at(0).name, QStringLiteral("ID"));
    EXPECT_EQ(fields.at(0).type, wire::FieldType::Integer);
    EXPECT_EQ(fields.at(1).type, wire::FieldType::Text);
    EXPECT_EQ(fields.at(3).type, wire::FieldType::DateTime);
    ASSERT_TRUE(answers.last().is<wire::End>());
    EXPECT_EQ(answers.last().as<wire::End>().rowCount, 1);
    // The row values come back typed: year as an integer, call_date as a date-time, and claim and
    // make as text.
    const auto rows = rowsOf(answers);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).at(1).toText(), QStringLiteral("TARN-CLAIM-1"));
    EXPECT_EQ(rows.at(0).at(2).toInt(), 2019);
    EXPECT_EQ(rows.at(0).at(3).toDateTime().date(), QDate(2026, 12, 1));
    EXPECT_EQ(rows.at(0).at(4).toText(), QStringLiteral("FORD"));

    // Money comes as decimal text; the maximum row count is honoured.
    const QList<wire::Message> charges = c->answers(c->send(wire::Open{
        QStringLiteral("select amount from nw_assignment_charge order by assignment_id"), {}, 1}));
    // A maximum row count of 1 limits this answer to one row, and End reports 1.
    ASSERT_FALSE(charges.isEmpty());
    EXPECT_EQ(charges.first().as<wire::Fields>().fields.at(0).type, wire::FieldType::Decimal);
    const auto chargeRows = rowsOf(charges);
    ASSERT_EQ(chargeRows.size(), 1);
    // Decimals keep their scale as text: 125.50, not 125.5.
    EXPECT_EQ(chargeRows.at(0).at(0).decimalText(), QStringLiteral("125.50"));
    EXPECT_EQ(charges.last().as<wire::End>().rowCount, 1);

    // The client's dialect: sysdate and dual, and empty text as NULL in a bound value.
    const QList<wire::Message> oracle = c->answers(c->send(wire::Open{
        QStringLiteral("select sysdate as now, coalesce(:empty, 'none') as empty_is_null from dual"),
        params({{QStringLiteral("empty"), QString()}}), -1}));
    // sysdate and dual are accepted. The bound null QString reaches the database as NULL, so
    // coalesce yields 'none'.
    ASSERT_FALSE(oracle.isEmpty());
    // When the last answer is an Error, its text goes into the failure message to show why End is
    // missing.
    ASSERT_TRUE(oracle.last().is<wire::End>()) << (oracle.last().is<wire::Error>() ? oracle.last().as<wire::Error>().text.toStdString() : "");
    EXPECT_EQ(oracle.first().as<wire::Fields>().fields.at(0).type, wire::FieldType::DateTime);
    EXPECT_EQ(rowsOf(oracle).at(0).at(1).toText(), QStringLiteral("none"));

    // A parameter the request does not carry is an error, not a NULL.
    const auto missing = c->request(wire::Open{QStringLiteral("select :nothere"), {}, -1});
    // An unbound :nothere makes the request fail; it is not run with a NULL value.
    ASSERT_TRUE(errorOf(missing));
    // The session goes on after an SQL error.
    EXPECT_TRUE(errorOf(c->request(wire::Open{QStringLiteral("select * from no_such_table"), {}, -1})));
    // A plain query after two errors ends in End, so the errors left the session's connection
    // usable.
    const auto again = c->answers(c->send(wire::Open{QStringLiteral("select 1 as one from dual"), {}, -1}));
    ASSERT_FALSE(again.isEmpty());
    EXPECT_TRUE(again.last().is<wire::End>());
}

TEST_F(AppServerTest, LargeResultsAndStatementsThatAreNoQueries)
{
    auto c = session(QStringLiteral("tarn_admin"));
    // Many batches: every row arrives once and in order.
    const QList<wire::Message> big = c->answers(c->send(wire::Open{
        QStringLiteral("select g, 'row ' || g as label from generate_series(1, :n) g"),
        params({{QStringLiteral("n"), qint64(25000)}}), -1}));
    // n is bound as a 64-bit integer. The 25000 rows are streamed over many Rows messages between
    // Fields and End.
    ASSERT_FALSE(big.isEmpty());
    ASSERT_TRUE(big.last().is<wire::End>());
    EXPECT_EQ(big.last().as<wire::End>().rowCount, 25000);
    const auto rows = rowsOf(big);
    ASSERT_EQ(rows.size(), 25000);
    // expected stops at the first value out of sequence, so it reaches 25001 only if rows 1..25000
    // came once each and in order.
    qint64 expected = 1;
    for (const auto &row : rows) {
        if (row.at(0).toInt() != expected)
            break;
        ++expected;
    }
    EXPECT_EQ(expected, 25001);
    EXPECT_EQ(rows.last().at(1).toText(), QStringLiteral("row 25000"));
    // The first rows come as a batch of their own, with a maximum row count as without.
    ASSERT_GE(big.size(), 3);
    // The message after Fields is the first Rows batch and holds 125 rows. The limited Open of
    // 3000 rows below must start the same way.
    ASSERT_TRUE(big.at(1).is<wire::Rows>());
    EXPECT_EQ(big.at(1).as<wire::Rows>().rows.size(), 125);
    const QList<wire::Message> some = c->answers(c->send(wire::Open{
        QStringLiteral("select g from generate_series(1, 25000) g"), {}, 3000}));
    ASSERT_FALSE(some.isEmpty());
    ASSERT_TRUE(some.last().is<wire::End>());
    EXPECT_EQ(some.last().as<wire::End>().rowCount, 3000);
    EXPECT_EQ(rowsOf(some).size(), 3000);
    ASSERT_TRUE(some.at(1).is<wire::Rows>());
    EXPECT_EQ(some.at(1).as<wire::Rows>().rows.size(), 125);

    // A statement with RETURNING opened like a query; its write is kept.
    const QList<wire::Message> returning = c->answers(c->send(wire::Open{
        QStringLiteral("update nw_assignment set color = :color where claim_num = :claim returning id, color"),
        params({{QStringLiteral("color"), QStringLiteral("BLUE")}, {QStringLiteral("claim"), QStringLiteral("TARN-CLAIM-1")}}), -1}));
    // An UPDATE with RETURNING sent as Open streams its returned row like a query. The harness
    // read below shows the change was committed.
    ASSERT_FALSE(returning.isEmpty());
    ASSERT_TRUE(returning.last().is<wire::End>()) << (returning.last().is<wire::Error>() ? returning.last().as<wire::Error>().text.toStdString() : "");
    EXPECT_EQ(returning.last().as<wire::End>().rowCount, 1);
    EXPECT_EQ(scalar(QStringLiteral("select color from mossbridge.nw_assignment where claim_num = 'TARN-CLAIM-1'")),
              QStringLiteral("BLUE"));

    // An error after some rows: the request fails, the session goes on.
    const QList<wire::Message> failing = c->answers(c->send(wire::Open{
        QStringLiteral("select 10 / (3000 - g) from generate_series(1, 5000) g"), {}, -1}));
    // Division by zero at g = 3000 fails partway through the result, so the answer list ends in
    // Error instead of End.
    ASSERT_FALSE(failing.isEmpty());
    EXPECT_TRUE(failing.last().is<wire::Error>());
    // A count query afterwards ends in End: the failed request left the session usable.
    const auto after = c->answers(c->send(wire::Open{QStringLiteral("select count(*) from nw_assignment"), {}, -1}));
    ASSERT_FALSE(after.isEmpty());
    EXPECT_TRUE(after.last().is<wire::End>());
}

TEST_F(AppServerTest, AClientGoneMidResultLeavesTheServerRunning)
{
    // Three sessions each start a 200000-row result with 500-byte rows and drop the client without
    // reading. The server is left writing to connections that are gone.
    for (int i = 0; i < 3; ++i) {
        auto c = session(QStringLiteral("demo_admin"));
        c->send(wire::Open{QStringLiteral("select g, repeat('x', 500) from generate_series(1, 200000) g"), {}, -1});
        c.reset();  // gone without reading
    }
    // A new session's VIN decode (2199) must still return Code 0, so the server process kept
    // running.
    auto c = session(QStringLiteral("demo_admin"));
    const wire::ParamList vin = coded(*c, 2199, {{QStringLiteral("VIN"), QStringLiteral("1HGCM82633A004352")}});
    EXPECT_EQ(wire::findParam(vin, u"Code")->value.toInt(), 0);
}

TEST_F(AppServerTest, SessionsRunSideBySideRequestsInOrder)
{
    auto slow = session(QStringLiteral("tarn_admin"));
    auto quick = session(QStringLiteral("mosb_admin"));
    // The slow session's query sleeps 3 s on its own database connection.
    const quint64 sleeping = slow->send(wire::Open{QStringLiteral("select pg_sleep(3) as slept"), {}, -1});
    // coded() returns once the quick session's answer has arrived, while the slow query is still
    // sleeping.
    coded(*quick, 2199, {{QStringLiteral("VIN"), QStringLiteral("1HGCM82633A004352")}});
    // Answered while the other session's query still runs.
    EXPECT_TRUE(slow->answers(sleeping, 200).isEmpty());
    // A 200 ms wait finds no answer yet for the sleeping request, and a 10 s wait then finds it.
    // The quick answer therefore did not queue behind the slow query.
    EXPECT_FALSE(slow->answers(sleeping, 10000).isEmpty());

    // Requests sent back to back are served one after the other, in order.
    const qint64 car = newCar(QStringLiteral("TARN"));
    const wire::ParamList byId = params({{QStringLiteral("id"), car}});
    // Two Execs go out without waiting for their answers, followed by an Open. The color reads
    // FIRST+SECOND only if the server runs them in the order sent; in reverse order the first
    // update would overwrite the appended text.
    slow->send(wire::Exec{QStringLiteral("update nw_assignment set color = 'FIRST' where id = :id"), byId});
    slow->send(wire::Exec{QStringLiteral("update nw_assignment set color = color || '+SECOND' where id = :id"), byId});
    const QList<wire::Message> read = slow->answers(
        slow->send(wire::Open{QStringLiteral("select color from nw_assignment where id = :id"), byId, -1}));
    const auto rows = rowsOf(read);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).at(0).toText(), QStringLiteral("FIRST+SECOND"));
}

TEST_F(AppServerTest, ExecAndApplyBindTheirValues)
{
    auto c = session(QStringLiteral("tarn_admin"));
    const qint64 carId = newCar(QStringLiteral("TARN"));
    const QString cars = scalar(QStringLiteral("select count(*) from mossbridge.nw_assignment"));
    // The text would close the quoted string and add a delete if it were pasted into the SQL.
    // Bound as a value, it must be stored unchanged and the car count must not move.
    const QString hostile = QStringLiteral("O'Brien'); delete from nw_assignment; --");
    // The parameter names INS and CLAIM are upper case while the SQL uses :ins and :claim; the
    // single affected row shows the names matched.
    const auto affected = c->request(wire::Exec{
        QStringLiteral("update nw_assignment set insured = :ins where claim_num = :claim"),
        params({{QStringLiteral("INS"), hostile}, {QStringLiteral("CLAIM"), claimOf(carId)}})});
    ASSERT_TRUE(affected && affected->is<wire::Affected>());
    EXPECT_EQ(affected->as<wire::Affected>().rowCount, 1);
    EXPECT_EQ(scalar(QStringLiteral("select insured from mossbridge.nw_assignment where id = $1"), {QString::number(carId)}),
              hostile);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mossbridge.nw_assignment")), cars);

    // An Apply Update names table and columns in upper case, picks the row by its keys and lists
    // new values under changes. The Applied answer returns the row's keys.
    wire::Apply update;
    update.table = QStringLiteral("NW_ASSIGNMENT");
    update.kind = wire::ApplyKind::Update;
    update.keys = {{QStringLiteral("ID"), carId}};
    update.changes = {{QStringLiteral("MAKE"), QStringLiteral("Honda")}, {QStringLiteral("YEAR"), qint64(2003)}};
    const auto applied = c->request(update);
    ASSERT_TRUE(applied && applied->is<wire::Applied>()) << (errorOf(applied) ? errorOf(applied)->text.toStdString() : "");
    EXPECT_EQ(wire::findParam(applied->as<wire::Applied>().keys, u"ID")->value.toInt(), carId);
    // The text Honda/2003/F-150 shows that both changes landed and that model, set by newCar, was
    // left alone.
    EXPECT_EQ(scalar(QStringLiteral("select make || '/' || year || '/' || model from mossbridge.nw_assignment where id = $1"),
                     {QString::number(carId)}),
              QStringLiteral("Honda/2003/F-150"));

    // An Insert carries no keys; the generated ID comes back in Applied.keys.
    wire::Apply insert;
    insert.table = QStringLiteral("nw_assignment_comment");
    insert.kind = wire::ApplyKind::Insert;
    insert.changes = {{QStringLiteral("ASSIGNMENT_ID"), carId}, {QStringLiteral("CMTS"), QStringLiteral("Applied comment")}};
    const auto inserted = c->request(insert);
    ASSERT_TRUE(inserted && inserted->is<wire::Applied>()) << (errorOf(inserted) ? errorOf(inserted)->text.toStdString() : "");
    const wire::Param *newId = wire::findParam(inserted->as<wire::Applied>().keys, u"ID");
    ASSERT_NE(newId, nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select cmts from mossbridge.nw_assignment_comment where id = $1"),
                     {QString::number(newId->value.toInt())}),
              QStringLiteral("Applied comment"));

    // Deletes by the returned ID. The harness count of 0 confirms the row is gone.
    wire::Apply remove;
    remove.table = QStringLiteral("NW_ASSIGNMENT_COMMENT");
    remove.kind = wire::ApplyKind::Delete;
    remove.keys = {{QStringLiteral("ID"), newId->value}};
    EXPECT_TRUE(c->request(remove)->is<wire::Applied>());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment where id = $1"),
                     {QString::number(newId->value.toInt())}),
              QStringLiteral("0"));

    // Names that are not columns of the table never reach the SQL text.
    wire::Apply bad = update;
    // A change name holding SQL text is no column of the table, so the request is answered with
    // NotFound.
    bad.changes = {{QStringLiteral("make = 'x', network_id"), qint64(1)}};
    const auto refused = c->request(bad);
    ASSERT_TRUE(errorOf(refused));
    EXPECT_EQ(errorOf(refused)->code, int(wire::ErrorCode::NotFound));
    // pg_authid is a PostgreSQL system catalog; naming it as the Apply table must also end in an
    // error.
    bad.table = QStringLiteral("pg_authid");
    EXPECT_TRUE(errorOf(c->request(bad)));
}

// An update that carries the values its changed fields had when read is refused when another
// session changed one of those fields meanwhile, and nothing is written; changes of other
// fields, and a field changed to the same value, do not stand in its way.
TEST_F(AppServerTest, ApplyRefusesAFieldAnotherSessionChanged)
{
    auto first = session(QStringLiteral("tarn_admin"));
    auto second = session(QStringLiteral("tarn_clerk"));
    const qint64 carId = newCar(QStringLiteral("TARN"));
    const QString id = QString::number(carId);
    // Sets known starting values through the harness, so the old values sent below match what is
    // stored.
    h().exec(QStringLiteral("update mossbridge.nw_assignment set color = 'WHITE', actual_value = 1500, "
                            "loss_date = timestamp '2026-03-01 12:00:00' where id = $1"),
             {id});
    // Builds an Update of one field whose old value is the one the client read, letting the server
    // compare it with the stored value before writing.
    const auto change = [&](WireClient &c, const QString &field, const wire::Value &read, const wire::Value &now) {
        wire::Apply a;
        a.table = QStringLiteral("NW_ASSIGNMENT");
        a.kind = wire::ApplyKind::Update;
        a.keys = {{QStringLiteral("ID"), carId}};
        a.changes = {{field, now}};
        a.old = {{field, read}};
        return c.request(a);
    };
    // Casts the column to text in SQL, so numbers and timestamps compare as the database prints
    // them, for example 1750.25.
    const auto stored = [&](const char *column) {
        return scalar(QStringLiteral("select %1::text from mossbridge.nw_assignment where id = $1").arg(QLatin1String(column)),
                      {id});
    };

    // The second user saves blue; the first one's red over the white they read is refused.
    ASSERT_TRUE(change(*second, QStringLiteral("COLOR"), QStringLiteral("WHITE"), QStringLiteral("BLUE"))
                    ->is<wire::Applied>());
    // The first user still sends WHITE as the old value while BLUE is stored. The answer is
    // Conflict, its text names COLOR, and BLUE stays.
    const auto refused = change(*first, QStringLiteral("COLOR"), QStringLiteral("WHITE"), QStringLiteral("RED"));
    ASSERT_TRUE(errorOf(refused));
    EXPECT_EQ(errorOf(refused)->code, int(wire::ErrorCode::Conflict));
    EXPECT_TRUE(errorOf(refused)->text.contains(QStringLiteral("COLOR"))) << errorOf(refused)->text.toStdString();
    EXPECT_EQ(stored("color"), QStringLiteral("BLUE"));
    // The same change made by both is no conflict; nor is a field the other did not touch,
    // read as the client's types carry it (a decimal with other zeros, a date-time).
    EXPECT_TRUE(change(*first, QStringLiteral("COLOR"), QStringLiteral("WHITE"), QStringLiteral("BLUE"))
                    ->is<wire::Applied>());
    // The old value 1500.0 matches the stored 1500 as a decimal although the texts differ, and the
    // date-time matches the timestamp set above, so both updates go through.
    EXPECT_TRUE(change(*first, QStringLiteral("ACTUAL_VALUE"), wire::Value::decimal(QStringLiteral("1500.0")),
                       wire::Value::decimal(QStringLiteral("1750.25")))
                    ->is<wire::Applied>());
    EXPECT_TRUE(change(*first, QStringLiteral("LOSS_DATE"), wire::Value(QDateTime(QDate(2026, 3, 1), QTime(12, 0))),
                       wire::Value(QDateTime(QDate(2026, 3, 2), QTime(9, 30))))
                    ->is<wire::Applied>());
    EXPECT_EQ(stored("actual_value"), QStringLiteral("1750.25"));
    // Without old values the update writes whatever is stored.
    wire::Apply blind;
    // An update built with no old values at all.
    blind.table = QStringLiteral("NW_ASSIGNMENT");
    blind.kind = wire::ApplyKind::Update;
    blind.keys = {{QStringLiteral("ID"), carId}};
    blind.changes = {{QStringLiteral("COLOR"), QStringLiteral("GREEN")}};
    EXPECT_TRUE(first->request(blind)->is<wire::Applied>());
    EXPECT_EQ(stored("color"), QStringLiteral("GREEN"));
}

TEST_F(AppServerTest, ProcedureCallGivesItsOutParameters)
{
    auto c = session(QStringLiteral("mosb_admin"));
    const QString mosbId = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
    // The network's ctrl_num before the call; the procedure's RESULT out parameter must be one
    // more than this.
    const qint64 before = scalar(QStringLiteral("select ctrl_num from mossbridge.nw_network where code = 'MOSB'")).toLongLong();
    wire::Call call;
    call.procedure = QStringLiteral("GET_NEXT_CTRL_NUM");
    // Each call parameter gives name, direction, wire type and value. The out parameter goes with
    // no value and comes back filled in the CallResult.
    call.params = {{QStringLiteral("NETWORK_ID"), wire::Direction::In, wire::FieldType::Integer, mosbId.toLongLong()},
                   {QStringLiteral("RESULT"), wire::Direction::Out, wire::FieldType::Integer, {}}};
    const auto result = c->request(call);
    ASSERT_TRUE(result && result->is<wire::CallResult>()) << (errorOf(result) ? errorOf(result)->text.toStdString() : "");
    const wire::Param *out = wire::findParam(result->as<wire::CallResult>().out, u"RESULT");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->value.toInt(), before + 1);

    // The same call under an unknown procedure name is answered with NotFound.
    call.procedure = QStringLiteral("no_such_procedure");
    EXPECT_EQ(errorOf(c->request(call))->code, int(wire::ErrorCode::NotFound));
}

TEST_F(AppServerTest, ASessionNeverReachesAnotherNetworksRows)
{
    auto c = session(QStringLiteral("nwst_clerk"));
    const QString mosbCar = scalar(QStringLiteral("select id from mossbridge.nw_assignment where claim_num = 'MOSB-CLAIM-1'"));

    // Returns End's row count, or -1 when the answer ended some other way, so a refused query is
    // not mistaken for zero rows.
    auto count = [&](const QString &sql) {
        const auto answers = c->answers(c->send(wire::Open{sql, {}, -1}));
        return answers.isEmpty() || !answers.last().is<wire::End>() ? -1 : answers.last().as<wire::End>().rowCount;
    };
    // The NWST clerk sees exactly one NWST car and none of MOSB's, although the MOSB car exists in
    // the database.
    EXPECT_EQ(count(QStringLiteral("select * from nw_assignment where claim_num like 'NWST%'")), 1);
    EXPECT_EQ(count(QStringLiteral("select * from nw_assignment where claim_num = 'MOSB-CLAIM-1'")), 0);

    // Attempts to change who the session is: refused or without effect.
    for (const char *attempt : {"set role mossbridge_net_mosb", "set session authorization mossbridge_net_mosb",
                                "select set_config('role', 'mossbridge_net_mosb', false)",
                                "reset session authorization"}) {
        // The answer is ignored. Whether each statement is refused or runs, the MOSB car must stay
        // invisible afterwards.
        c->request(wire::Exec{QString::fromLatin1(attempt), {}});
        EXPECT_EQ(count(QStringLiteral("select * from nw_assignment where claim_num = 'MOSB-CLAIM-1'")), 0) << attempt;
    }
    // An update by the foreign car's id may be refused or may affect zero rows, and either passes.
    // The closing harness read shows make is still FORD.
    const auto upd = c->request(wire::Exec{QStringLiteral("update nw_assignment set make = 'HACKED' where id = :id"),
                                           params({{QStringLiteral("id"), mosbCar.toLongLong()}})});
    ASSERT_TRUE(upd);
    if (upd->is<wire::Affected>()) {
        EXPECT_EQ(upd->as<wire::Affected>().rowCount, 0);
    }

    wire::Apply apply;
    apply.table = QStringLiteral("NW_ASSIGNMENT");
    apply.kind = wire::ApplyKind::Update;
    apply.keys = {{QStringLiteral("ID"), mosbCar.toLongLong()}};
    apply.changes = {{QStringLiteral("MAKE"), QStringLiteral("HACKED")}};
    // Apply Update and Delete on the foreign car must both be errors, unlike Exec, where zero
    // affected rows is accepted.
    ASSERT_TRUE(errorOf(c->request(apply)));
    apply.kind = wire::ApplyKind::Delete;
    ASSERT_TRUE(errorOf(c->request(apply)));
    EXPECT_EQ(scalar(QStringLiteral("select make from mossbridge.nw_assignment where id = $1"), {mosbCar}),
              QStringLiteral("FORD"));
}

// The rules and tab lists hold for every network: an administrator of one network only may
// not change them, nor may a global administrator the moment the mark is taken away; the
// client asks beforehand and shows the server's reason.
TEST_F(AppServerTest, OnlyAGlobalAdministratorChangesTheSharedRules)
{
    const QString app = scalar(QStringLiteral("select id from mossbridge.apps where appname = 'Fendrake'"));
    // Tabs = Tabs writes no new value but is still a write to App_Roles, so it tests the
    // permission without changing the tab lists.
    const QString update = QStringLiteral("update App_Roles set Tabs = Tabs where AppID = %1").arg(app);
    // A server-side function that tells whether the session's user counts as a global
    // administrator.
    const QString ask = QStringLiteral("Select MOSSBRIDGE.Is_Global_Admin() As Allowed From dual");
    // True only for exactly one row whose first value is true; an error or empty answer counts as
    // not allowed.
    auto allowed = [&](WireClient &c) {
        const auto rows = rowsOf(c.answers(c.send(wire::Open{ask, {}, -1})));
        return rows.size() == 1 && rows[0].value(0).toBool();
    };

    auto mosb = session(QStringLiteral("mosb_admin"));
    EXPECT_FALSE(allowed(*mosb));
    const auto tabs = mosb->request(wire::Exec{update, {}});
    ASSERT_TRUE(errorOf(tabs));
    EXPECT_EQ(errorOf(tabs)->text, QStringLiteral("Only a global administrator may change the roles and their tab lists"));
    // where 1 = 0 deletes nothing, yet the statement is refused with the security-rules message.
    const auto rules = mosb->request(wire::Exec{QStringLiteral("delete from App_Security where 1 = 0"), {}});
    ASSERT_TRUE(errorOf(rules));
    EXPECT_EQ(errorOf(rules)->text, QStringLiteral("Only a global administrator may change the security rules"));

    auto tarn = session(QStringLiteral("tarn_admin"));
    EXPECT_TRUE(allowed(*tarn));
    EXPECT_FALSE(errorOf(tarn->request(wire::Exec{update, {}})));
    const QString tarnAdmin = QStringLiteral("update mossbridge.app_users set global_admin = $1 "
                                             "where logindomain = 'TARN' and username = 'admin'");
    // Clears the TARN admin's global_admin mark in the database while the session stays open; the
    // very next statement must be refused.
    h().exec(tarnAdmin, {QStringLiteral("0")});
    const bool refusedUnmarked = errorOf(tarn->request(wire::Exec{update, {}})) != nullptr;
    // Puts the mark back before the result is checked, so a failed expectation does not leave the
    // shared fixture changed for later tests.
    h().exec(tarnAdmin, {QStringLiteral("1")});
    EXPECT_TRUE(refusedUnmarked);
}

TEST_F(AppServerTest, OnlyAnAdministratorChangesRulesAndTheLogNamesTheRealUser)
{
    auto clerk = session(QStringLiteral("tarn_clerk"));
    auto admin = session(QStringLiteral("tarn_admin"));
    const QString app = scalar(QStringLiteral("select id from mossbridge.apps where appname = 'Fendrake'"));
    const QString clerkRole = scalar(QStringLiteral("select id from mossbridge.app_roles where role = 'Clerk'"));
    // Rule count and value sum as one text. Equal texts before and after show that no rule was
    // added, removed or changed in value.
    const QString rules = QStringLiteral("select count(*) || '/' || sum(value) from mossbridge.app_security");
    const QString rulesBefore = scalar(rules);
    const QString tabs = QStringLiteral("select tabs from mossbridge.app_roles where role = 'Clerk'");
    const QString tabsBefore = scalar(tabs);
    auto exec = [](WireClient &c, const QString &sql) {
        return c.request(wire::Exec{sql, {}});
    };
    auto affected = [](const std::optional<wire::Message> &m) {
        return m && m->is<wire::Affected>() ? m->as<wire::Affected>().rowCount : -1;
    };

    // A user without the administrator's role changes neither the rules nor the tab lists.
    EXPECT_TRUE(errorOf(exec(*clerk, QStringLiteral("delete from App_Security where AppID = %1").arg(app))));
    // An insert of a rule for the Clerk role, with the app's id; the clerk must be refused.
    EXPECT_TRUE(errorOf(exec(*clerk, QStringLiteral("insert into App_Security (AppID, UserID, Form, Control, Value, "
                                                    "FormMode, ID) values (%1, %2, 'frmMain', 'itmAdmin', 0, 0, 0)")
                                         .arg(app, clerkRole))));
    EXPECT_TRUE(errorOf(exec(*clerk, QStringLiteral("update App_Roles set Tabs = 'Active' where ID = %1").arg(clerkRole))));
    wire::Apply apply;
    apply.table = QStringLiteral("App_Security");
    apply.kind = wire::ApplyKind::Insert;
    apply.changes = {{QStringLiteral("AppID"), app.toLongLong()}, {QStringLiteral("UserID"), clerkRole.toLongLong()},
                     {QStringLiteral("Form"), QStringLiteral("frmMain")}, {QStringLiteral("Control"), QStringLiteral("itmX")},
                     {QStringLiteral("Value"), qint64(0)}, {QStringLiteral("FormMode"), qint64(0)}};
    EXPECT_TRUE(errorOf(clerk->request(apply)));
    // Claiming to be another user changes nothing either.
    exec(*clerk, QStringLiteral("select set_session_context(%1, 'admin', '10.9.9.9', 'Fendrake')")
                     .arg(scalar(QStringLiteral("select id from mossbridge.app_users where logindomain = 'TARN' "
                                                "and username = 'admin'"))));
    // After the clerk's set_session_context call naming the TARN admin's id, an update of the
    // rules is still refused, and neither the rules nor the tab lists have changed.
    EXPECT_TRUE(errorOf(exec(*clerk, QStringLiteral("update App_Security set Value = Value"))));
    EXPECT_EQ(scalar(rules), rulesBefore);
    EXPECT_EQ(scalar(tabs), tabsBefore);

    // The administrator's editor statements work, and it puts back what it found.
    EXPECT_GT(affected(exec(*admin, QStringLiteral("update App_Security set Value = Value where AppID = %1").arg(app))), 0);
    // Value = Value and Tabs = Tabs write nothing new, so the admin's statements succeed while the
    // totals stay as they were.
    EXPECT_EQ(affected(exec(*admin, QStringLiteral("update App_Roles set Tabs = Tabs where ID = %1").arg(clerkRole))), 1);
    const auto inserted = admin->request(apply);
    ASSERT_TRUE(inserted && inserted->is<wire::Applied>()) << (errorOf(inserted) ? errorOf(inserted)->text.toStdString() : "");
    // Removes the itmX rule the admin's Apply insert added, bringing the rules back to
    // rulesBefore.
    EXPECT_EQ(affected(exec(*admin, QStringLiteral("delete from App_Security where Control = 'itmX'"))), 1);
    EXPECT_EQ(scalar(rules), rulesBefore);

    // The change log names the logged-in user and address, whatever the session claims.
    const qint64 carId = newCar(QStringLiteral("TARN"));
    // The clerk's update of a fresh car must leave exactly one UPD row for it in nw_translog,
    // written after the clerk claimed another user and address.
    EXPECT_EQ(affected(exec(*clerk, QStringLiteral("update nw_assignment set color = 'TEAL' where id = %1").arg(carId))), 1);
    const auto log = h().query(QStringLiteral("select userid, username, ipaddress from mossbridge.nw_translog "
                                              "where fk_type = 'NW_ASSIGNMENT' and fk_id = $1 and edittype = 'UPD'"),
                               {QString::number(carId)});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], scalar(QStringLiteral("select id from mossbridge.app_users where logindomain = 'TARN' "
                                               "and username = 'clerk'")));
    EXPECT_EQ(log[0][1], QStringLiteral("clerk"));
    // The logged address must differ from the one the clerk claimed.
    EXPECT_NE(log[0][2], QStringLiteral("10.9.9.9"));
}

TEST_F(AppServerTest, CodeListsOfAnotherNetworkAreReadOnly)
{
    auto c = session(QStringLiteral("tarn_clerk"));
    // Count plus the ordered descriptions of MOSB's rows; any change, removal or addition alters
    // this text.
    const QString strings = QStringLiteral("select count(*) || '/' || string_agg(sdesc, ',' order by id) "
                                           "from mossbridge.qv_string where skey = 'MOSB'");
    const QString before = scalar(strings);
    for (const char *sql : {"update qv_string set sdesc = 'TAKEN' where skey = 'MOSB'",
                            "delete from qv_string where skey = 'MOSB'",
                            "insert into qv_string (stringtype, skey, sdesc) values (9, 'MOSB', 'FORGED')"}) {
        const auto answer = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        ASSERT_TRUE(answer) << sql;
        // Each statement may be refused or may affect no row; both pass, and the final comparison
        // decides.
        if (answer->is<wire::Affected>()) {
            EXPECT_EQ(answer->as<wire::Affected>().rowCount, 0) << sql;
        }
    }
    EXPECT_EQ(scalar(strings), before);
    // Its own rows it may change.
    const auto own = c->request(wire::Exec{QStringLiteral("update qv_string set sdesc = sdesc where skey = 'TARN'"), {}});
    // sdesc = sdesc rewrites the same values. More than zero affected rows shows TARN's clerk may
    // write TARN's own code list.
    ASSERT_TRUE(own && own->is<wire::Affected>()) << (errorOf(own) ? errorOf(own)->text.toStdString() : "");
    EXPECT_GT(own->as<wire::Affected>().rowCount, 0);
}

TEST_F(AppServerTest, CodedMessagesOfTheSession)
{
    auto c = session(QStringLiteral("tarn_clerk"));

    // Server time is UTC.
    const wire::ParamList time = coded(*c, 2321, {});
    // Code 2321 with no parameters answers with the server time as its first parameter.
    ASSERT_FALSE(time.isEmpty());
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const QDateTime server = time.first().value.toDateTime();
    // Both times are rebuilt from date and time alone, dropping their time specs, so a server time
    // in UTC lands within 60 s of the UTC now.
    EXPECT_LT(qAbs(QDateTime(utc.date(), utc.time()).secsTo(QDateTime(server.date(), server.time()))), 60);

    // The change reason reaches the change log. The client sends it whenever another window
    // comes to the front: that is no work of the session, whose connection stays idle (a
    // batch whose program sits idle may be released by a colleague) until a request uses it.
    const auto opened = c->answers(c->send(wire::Open{QStringLiteral("select pg_backend_pid()"), {}, -1}));
    // The Open's answers are Fields, Rows and End; the Rows message at index 1 holds the backend
    // pid of the session's connection.
    ASSERT_GE(opened.size(), 3);
    const auto *pidRows = opened.at(1).get<wire::Rows>();
    ASSERT_TRUE(pidRows && pidRows->rows.size() == 1);
    const QString pid = QString::number(wire::RowView(pidRows->rows.first()).value(0).toInt());
    // state and state_change of that backend. An unchanged text later shows the connection ran
    // nothing in between.
    const QString idleSince = QStringLiteral("select state || ' ' || state_change from pg_stat_activity where pid = ") + pid;
    // Holds the last polled text. The loop below polls up to 100 times, 20 ms apart, which is
    // about 2 s.
    QString before;
    // The reset after the open ends in its own time; the connection is idle once it has.
    for (int i = 0; i < 100 && !(before = scalar(idleSince)).startsWith(QLatin1String("idle ")); ++i)
        QThread::msleep(20);
    ASSERT_TRUE(before.startsWith(QLatin1String("idle "))) << before.toStdString();
    // Two reasons are sent one-way under 2421; the later one must be the reason the change log
    // shows.
    for (const QString &window : {QStringLiteral("New Assignments"), QStringLiteral("Assignment editor")})
        c->sendOneWay(wire::CodedList{2421, {{QStringLiteral("WhyString"), window}}});
    coded(*c, 2321, {});  // requests run in order: both reasons were taken before this answer
    // Same state and same change time: the reasons were kept by the server without any statement
    // on the connection.
    EXPECT_EQ(scalar(idleSince).toStdString(), before.toStdString());
    const auto done = c->request(wire::Exec{QStringLiteral("update nw_assignment set color = 'RED' where claim_num = 'TARN-CLAIM-1'"), {}});
    ASSERT_TRUE(done && done->is<wire::Affected>());
    // The newest change-log row carries the last reason sent and the clerk's user name.
    EXPECT_EQ(scalar(QStringLiteral("select whystring || '|' || username from mossbridge.nw_translog order by id desc limit 1")),
              QStringLiteral("Assignment editor|clerk"));

    // Error reports are stored.
    c->sendOneWay(wire::CodedList{2301, {{QStringLiteral("ClientName"), QStringLiteral("Fendrake")},
                                         {QStringLiteral("ClientVersion"), QStringLiteral("2.05.00")},
                                         {QStringLiteral("Context"), QStringLiteral("Access violation in test")}}});
    coded(*c, 2321, {});  // requests run in order: the report is stored before this answer
    // The newest stored report joins client name and context, as sent one-way under 2301.
    EXPECT_EQ(scalar(QStringLiteral("select client_name || '/' || context from mossbridge.app_error_report order by id desc limit 1")),
              QStringLiteral("Fendrake/Access violation in test"));

    // VIN and ZIP decodes.
    const wire::ParamList vin = coded(*c, 2199, {{QStringLiteral("VIN"), QStringLiteral("1HGCM82633A004352")}});
    // A known VIN decodes with Code 0, make Honda and model year 2003.
    EXPECT_EQ(wire::findParam(vin, u"Code")->value.toInt(), 0);
    EXPECT_EQ(wire::findParam(vin, u"Make")->value.toText(), QStringLiteral("Honda"));
    EXPECT_EQ(wire::findParam(vin, u"Model Year")->value.toText(), QStringLiteral("2003"));
    // The ZIP decode (2198) answers city, county and state. A ZIP without a match gives an error
    // parameter instead.
    const wire::ParamList zip = coded(*c, 2198, {{QStringLiteral("ZIP"), QStringLiteral("60601")}});
    EXPECT_EQ(wire::findParam(zip, u"city")->value.toText(), QStringLiteral("CHICAGO"));
    EXPECT_EQ(wire::findParam(zip, u"county")->value.toText(), QStringLiteral("COOK"));
    EXPECT_EQ(wire::findParam(zip, u"state")->value.toText(), QStringLiteral("IL"));
    // "00000" finds no place, so the answer carries an error parameter.
    EXPECT_NE(wire::findParam(coded(*c, 2198, {{QStringLiteral("ZIP"), QStringLiteral("00000")}}), u"error"), nullptr);

    // No FTP service configured: no address.
    EXPECT_EQ(wire::findParam(coded(*c, 2553, {{QStringLiteral("AppName"), QStringLiteral("Fendrake")}}), u"FTPAddress"),
              nullptr);
}

TEST_F(AppServerTest, ChangePassword)
{
    const QString key = QStringLiteral("mosb_viewer");
    auto c = session(key);
    const QString old = h().password(key);
    const QString fresh = QStringLiteral("Fresh-Pass-9");
    // 2411 takes unnamed old and new passwords. A wrong old one gives Result 1 and the right one
    // gives 0.
    EXPECT_EQ(wire::findParam(coded(*c, 2411, {{QString(), QStringLiteral("not it")}, {QString(), fresh}}), u"Result")->value.toInt(), 1);
    EXPECT_EQ(wire::findParam(coded(*c, 2411, {{QString(), old}, {QString(), fresh}}), u"Result")->value.toInt(), 0);

    // A fresh connection must log in with the new password.
    auto again = connect();
    const auto verdict = again->login(h().domain(key), h().user(key), fresh);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->accepted);
    // Back to the seeded password for other tests.
    EXPECT_EQ(wire::findParam(coded(*again, 2411, {{QString(), fresh}, {QString(), old}}), u"Result")->value.toInt(), 0);
}

TEST_F(AppServerTest, RepositoryKeepsEachNetworksCarsApart)
{
    auto c = session(QStringLiteral("tarn_admin"));
    const qint64 ownCar = scalar(QStringLiteral("select id from mossbridge.nw_assignment where claim_num = 'TARN-CLAIM-1'")).toLongLong();
    const qint64 otherCar = scalar(QStringLiteral("select id from mossbridge.nw_assignment where claim_num = 'MOSB-CLAIM-1'")).toLongLong();
    // The current time in the namespace keeps each run's files apart in a repository that outlives
    // runs.
    const QString ns = QStringLiteral("Fendrake.CarPhotos.%1").arg(QDateTime::currentMSecsSinceEpoch());
    // Sends 2101 with the file bytes, car id, file name and object type, and returns the Result
    // flag.
    auto upload = [&](qint64 car, const QString &name) {
        return wire::findParam(coded(*c, 2101, {{QStringLiteral("FileStream"), QByteArray("JPEGDATA")},
                                                {QStringLiteral("CARID"), car},
                                                {QStringLiteral("FileName"), name},
                                                {QStringLiteral("ObjectType"), ns}}),
                               u"Result")->value.toBool();
    };
    EXPECT_TRUE(upload(ownCar, QStringLiteral("scans\\front.jpg")));  // stored under its base name
    // A drive-qualified path, a car of another network and a name climbing out with .. are each
    // refused, and nothing lands one level above the repository.
    EXPECT_FALSE(upload(ownCar, QStringLiteral("C:\\scans\\front.jpg")));
    EXPECT_FALSE(upload(otherCar, QStringLiteral("front.jpg")));
    EXPECT_FALSE(upload(ownCar, QStringLiteral("../../../escape.jpg")));
    EXPECT_FALSE(QDir(h().repositoryDir()).exists(QStringLiteral("../escape.jpg")));

    // The listing (2111) with Hash 0 gives a Result flag, then one parameter per file named by its
    // base name; here that is only front.jpg.
    const wire::ParamList list = coded(*c, 2111, {{QStringLiteral("CARID"), ownCar}, {QStringLiteral("ObjectType"), ns},
                                                  {QStringLiteral("Hash"), qint64(0)}});
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list.at(0).value.toBool());
    EXPECT_EQ(list.at(1).name, QStringLiteral("front.jpg"));

    // The fetch (2110) answers with Result and the stored bytes as FileStream.
    const wire::ParamList fetched = coded(*c, 2110, {{QStringLiteral("CARID"), ownCar}, {QStringLiteral("FileName"), QStringLiteral("front.jpg")},
                                                     {QStringLiteral("ObjectType"), ns}, {QStringLiteral("Hash"), qint64(0)}});
    EXPECT_TRUE(wire::findParam(fetched, u"Result")->value.toBool());
    EXPECT_EQ(wire::findParam(fetched, u"FileStream")->value.toBytes(), QByteArray("JPEGDATA"));

    // Another network's session cannot read it, whatever it sends.
    auto other = session(QStringLiteral("nwst_clerk"));
    // The NWST session sends TARN's car id, the exact name and the namespace; it gets Result false
    // and no FileStream.
    const wire::ParamList stolen = coded(*other, 2110, {{QStringLiteral("CARID"), ownCar}, {QStringLiteral("FileName"), QStringLiteral("front.jpg")},
                                                        {QStringLiteral("ObjectType"), ns}, {QStringLiteral("Hash"), qint64(0)}});
    EXPECT_FALSE(wire::findParam(stolen, u"Result")->value.toBool());
    EXPECT_EQ(wire::findParam(stolen, u"FileStream"), nullptr);

    // 2102 uploads by file type and extension rather than by file name, and reports success in
    // Result.
    const wire::ParamList uploaded = coded(*c, 2102, {{QStringLiteral("FileStream"), QByteArray("PDF")}, {QStringLiteral("ObjectType"), ns},
                                                      {QStringLiteral("CARID"), ownCar}, {QStringLiteral("FileType"), QStringLiteral("TITLE")},
                                                      {QStringLiteral("Extension"), QStringLiteral(".pdf")}});
    EXPECT_TRUE(wire::findParam(uploaded, u"Result")->value.toBool());
    EXPECT_TRUE(wire::findParam(coded(*c, 2103, {{QStringLiteral("CARID"), ownCar}, {QStringLiteral("FileName"), QStringLiteral("front.jpg")},
                                                 {QStringLiteral("ObjectType"), ns}, {QStringLiteral("Hash"), qint64(0)}}),
                                u"Result")->value.toBool());
    // The listing without a Hash parameter still answers, with two parameters.
    EXPECT_EQ(coded(*c, 2111, {{QStringLiteral("CARID"), ownCar}, {QStringLiteral("ObjectType"), ns}}).size(), 2);
}

TEST_F(AppServerTest, UpdateOrdersFromTheUpdatesFolder)
{
    // The folder is the harness server's updates folder. The Fendrake subfolder gets update.ini,
    // the program file it names, and a tool folder with its own filelist.ini.
    const QString dir = h().updatesDir() + QStringLiteral("/Fendrake");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Tools/Scanner")));
    auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(dir + QStringLiteral("/update.ini"), "[Update]\nVersion=2.06.00\nEXE=Fendrake.new\n");
    write(dir + QStringLiteral("/Fendrake.new"), "NEW PROGRAM FILE");
    write(dir + QStringLiteral("/Tools/Scanner/filelist.ini"), "[General]\nDateTime=99\n[scan.bin]\nDateTime=1\nCRC=1\n");
    write(dir + QStringLiteral("/Tools/Scanner/scan.bin"), "SCANNER");

    auto c = connect();
    // The fourth login argument is the client version. 2.05.00 is older than the ini's Version, so
    // the server owes this client an update order.
    const auto verdict = c->login(h().domain(QStringLiteral("demo_admin")), h().user(QStringLiteral("demo_admin")),
                                  h().password(QStringLiteral("demo_admin")), QStringLiteral("2.05.00"));
    ASSERT_TRUE(verdict && verdict->accepted);
    // The order came before the verdict, while the client still obeys it.
    ASSERT_FALSE(c->pushes().isEmpty());
    const wire::Message order = c->pushes().first();
    ASSERT_TRUE(order.is<wire::CodedList>());
    EXPECT_EQ(order.as<wire::CodedList>().code, 2500);
    // EXESIZE is 16, the byte length of "NEW PROGRAM FILE" written above.
    EXPECT_EQ(wire::findParam(order.as<wire::CodedList>().params, u"EXESIZE")->value.toInt(), 16);

    // 2501 names the app and version and asks for EXE with an empty item. The answer push carries
    // the program bytes under EXE.
    c->sendOneWay(wire::CodedList{2501, {{QStringLiteral("Fendrake"), QStringLiteral("Fendrake")},
                                         {QStringLiteral("2.05.00"), QStringLiteral("2.05.00")},
                                         {QStringLiteral("EXE"), QString()}}});
    const auto pieces = c->waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2501;
    });
    ASSERT_TRUE(pieces);
    EXPECT_EQ(wire::findParam(pieces->as<wire::CodedList>().params, u"EXE")->value.toBytes(), QByteArray("NEW PROGRAM FILE"));

    // 2506 for the Scanner tool answers two parameters; the first is the filelist's General
    // DateTime, 99.
    const wire::ParamList tool = coded(*c, 2506, {{QStringLiteral("Scanner"), QStringLiteral("Scanner")}});
    ASSERT_EQ(tool.size(), 2);
    EXPECT_EQ(tool.at(0).value.toInt(), 99);
    // Asks for scan.bin and for a name climbing two levels up to update.ini. Only two items come
    // back, the second holding scan.bin's bytes, so the climbing name gets nothing.
    c->sendOneWay(wire::CodedList{2507, {{QStringLiteral("Scanner"), QStringLiteral("Scanner")},
                                         {QStringLiteral("scan.bin"), QString()},
                                         {QStringLiteral("..\\..\\update.ini"), QString()}}});
    const auto files = c->waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2507;
    });
    ASSERT_TRUE(files);
    const wire::ParamList &items = files->as<wire::CodedList>().params;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1).value.toBytes(), QByteArray("SCANNER"));

    // An up-to-date client gets no order.
    QFile::remove(dir + QStringLiteral("/update.ini"));
    // With update.ini gone there is nothing to order; this login, with no version given, must get
    // no 2500 push.
    auto current = connect();
    ASSERT_TRUE(current->login(h().domain(QStringLiteral("demo_admin")), h().user(QStringLiteral("demo_admin")),
                               h().password(QStringLiteral("demo_admin")))->accepted);
    for (const wire::Message &m : current->pushes())
        EXPECT_FALSE(m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2500);
}

TEST_F(AppServerTest, SharedAndCustomFilesOfTheOwnDomainOnly)
{
    const QString dir = h().updatesDir() + QStringLiteral("/Fendrake");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Shared/Reports")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Custom/MOSB")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Custom/NWST")));
    auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // Shared and MOSB's Custom folder each get a filelist.ini; NWST's Custom folder gets a file
    // but no list.
    write(dir + QStringLiteral("/Shared/filelist.ini"), "[General]\nDateTime=501\n[Shared\\Reports\\cars.rpt]\nDateTime=1\nCRC=1\n");
    write(dir + QStringLiteral("/Shared/Reports/cars.rpt"), "REPORT LAYOUT");
    write(dir + QStringLiteral("/Custom/MOSB/filelist.ini"), "[General]\nDateTime=502\n[Custom\\MOSB\\logo.bmp]\nDateTime=1\nCRC=1\n");
    write(dir + QStringLiteral("/Custom/MOSB/logo.bmp"), "MOSB LOGO");
    write(dir + QStringLiteral("/Custom/NWST/logo.bmp"), "NWST LOGO");

    auto c = connect();
    const auto verdict = c->login(h().domain(QStringLiteral("mosb_admin")), h().user(QStringLiteral("mosb_admin")),
                                  h().password(QStringLiteral("mosb_admin")));
    ASSERT_TRUE(verdict && verdict->accepted);
    const QList<wire::Message> pushes = c->pushes();
    // Keeps the last 2503 push among those that came with the login.
    const wire::Message *order = nullptr;
    for (const wire::Message &m : pushes) {
        if (m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2503)
            order = &m;
    }
    ASSERT_NE(order, nullptr);
    const wire::ParamList &lists = order->as<wire::CodedList>().params;
    // Four parameters: Shared's DateTime and list path, then MOSB's, and nothing for NWST, another
    // domain.
    ASSERT_EQ(lists.size(), 4);
    EXPECT_EQ(lists.at(0).value.toInt(), 501);
    EXPECT_EQ(lists.at(1).name, QStringLiteral("Shared\\filelist.ini"));
    EXPECT_EQ(lists.at(2).value.toInt(), 502);
    EXPECT_EQ(lists.at(3).name, QStringLiteral("Custom\\MOSB\\filelist.ini"));

    // Asks for the shared report, MOSB's logo, NWST's logo by name and NWST's logo through a ..
    // path. Only the first two come back, in request order.
    c->sendOneWay(wire::CodedList{2504, {{QStringLiteral("Fendrake"), QStringLiteral("Fendrake")},
                                         {QStringLiteral("Shared\\Reports\\cars.rpt"), QString()},
                                         {QStringLiteral("Custom\\MOSB\\logo.bmp"), QString()},
                                         {QStringLiteral("Custom\\NWST\\logo.bmp"), QString()},
                                         {QStringLiteral("Custom\\MOSB\\..\\NWST\\logo.bmp"), QString()}}});
    const auto files = c->waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2504;
    });
    ASSERT_TRUE(files);
    const wire::ParamList &items = files->as<wire::CodedList>().params;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).value.toBytes(), QByteArray("REPORT LAYOUT"));
    EXPECT_EQ(items.at(1).value.toBytes(), QByteArray("MOSB LOGO"));
}

TEST_F(AppServerTest, BroadcastThroughTheAdminSocketReachesClients)
{
    auto c = session(QStringLiteral("tarn_admin"));
    // The same binary, run with --send-broadcast, acts as a client of the admin socket: it sends
    // one broadcast and prints OK on success.
    const QString appserver = qEnvironmentVariable("FK_BINARY_DIR") + QStringLiteral("/server/appserver");
    QProcess admin;
    admin.start(appserver, {QStringLiteral("--admin-socket"), h().adminSocket(), QStringLiteral("--send-broadcast"),
                            QStringLiteral("maintenance"), QStringLiteral("30"), QStringLiteral("Back at 5, promise")});
    ASSERT_TRUE(admin.waitForFinished(15000));
    EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
    EXPECT_TRUE(admin.readAllStandardOutput().startsWith("OK "));

    const auto broadcast = c->waitForPush([](const wire::Message &m) { return m.is<wire::Broadcast>(); });
    ASSERT_TRUE(broadcast);
    // The pushed text is the quoted message, the seconds and a number for the kind: 1 here for
    // maintenance, and 2 for close in the later test.
    EXPECT_EQ(broadcast->as<wire::Broadcast>().text, QStringLiteral("\"Back at 5, promise\",30,1"));

    // An unknown kind, shout, makes the command-line broadcast exit with a non-zero code.
    QProcess bad;
    bad.start(appserver, {QStringLiteral("--admin-socket"), h().adminSocket(), QStringLiteral("--send-broadcast"),
                          QStringLiteral("shout"), QStringLiteral("1"), QStringLiteral("x")});
    ASSERT_TRUE(bad.waitForFinished(15000));
    EXPECT_NE(bad.exitCode(), 0);
}

// One command on the admin socket; the answer's lines up to "OK ..." or "ERR ...".
QStringList adminCommand(const QString &socketPath, const QString &command)
{
    // Returns an empty list when no connection is made within 5 s.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(command.toUtf8() + '\n');
    QStringList lines;
    // Reads whole lines until one starts with OK or ERR. The loop also ends after 5 s without data
    // once no whole line is buffered, and then returns the lines gathered so far.
    while (socket.waitForReadyRead(5000) || socket.canReadLine()) {
        while (socket.canReadLine()) {
            lines << QString::fromUtf8(socket.readLine()).trimmed();
            if (lines.last().startsWith(QLatin1String("OK")) || lines.last().startsWith(QLatin1String("ERR")))
                return lines;
        }
    }
    return lines;
}

TEST_F(AppServerTest, AdminSocketListsSessionsAndReachesOne)
{
    // The socket file must have no group or other read or write bits, so only its owner can send
    // commands.
    EXPECT_EQ(QFileInfo(h().adminSocket()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    auto first = session(QStringLiteral("tarn_clerk"));
    auto second = session(QStringLiteral("nwst_clerk"));

    const QStringList list = adminCommand(h().adminSocket(), QStringLiteral("LIST"));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(list.last().startsWith(QLatin1String("OK")));
    QString secondId;
    // LIST prints one line per session. The second space-separated field of the line naming
    // NWST\clerk is that session's id.
    for (const QString &line : list) {
        if (line.contains(QLatin1String("NWST\\clerk")))
            secondId = line.section(u' ', 1, 1);
    }
    ASSERT_FALSE(secondId.isEmpty()) << list.join(u'\n').toStdString();

    // BROADCAST takes kind, seconds, target id and text. Aimed at one session, it answers OK 1 for
    // the one session reached.
    EXPECT_EQ(adminCommand(h().adminSocket(), QStringLiteral("BROADCAST close 10 %1 Only you").arg(secondId)),
              QStringList{QStringLiteral("OK 1")});
    const auto got = second->waitForPush([](const wire::Message &m) { return m.is<wire::Broadcast>(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->as<wire::Broadcast>().text, QStringLiteral("\"Only you\",10,2"));
    // The other session gets no broadcast within 500 ms.
    EXPECT_FALSE(first->waitForPush([](const wire::Message &m) { return m.is<wire::Broadcast>(); }, 500));

    auto settingsPushed = [&] {
        return std::count_if(second->pushes().cbegin(), second->pushes().cend(), [](const wire::Message &m) {
            return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 4001;
        });
    };
    const auto before = settingsPushed();
    // SETTINGS for one id makes the server push 4001 to that session again; a growing count shows
    // a new push arrived.
    EXPECT_EQ(adminCommand(h().adminSocket(), QStringLiteral("SETTINGS %1").arg(secondId)), QStringList{QStringLiteral("OK 1")});
    EXPECT_TRUE(second->waitForPush([&](const wire::Message &) { return settingsPushed() > before; }));
    // An unknown kind with * as target is answered with ERR.
    EXPECT_TRUE(adminCommand(h().adminSocket(), QStringLiteral("BROADCAST loud 1 * x")).value(0).startsWith(QLatin1String("ERR")));
}

// An update whose program file is not in the update folder cannot be served: no order goes
// out and the clients stay on their version, the log says it once with the file's name, and
// the admin socket's status says it until the file is there.
TEST_F(AppServerTest, AnUpdateThatCannotBeServedIsSaid)
{
    const QString dir = h().updatesDir() + QStringLiteral("/Fendrake");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString exe = QStringLiteral("Fendrake-2.07.exe");
    QFile ini(dir + QStringLiteral("/update.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Update]\nVersion=2.07.00\nEXE=" + exe.toUtf8() + "\n");
    ini.close();
    // Logs in a fresh client with an older version and reports whether a 2500 update order was
    // among its pushes.
    auto orderedAtLogin = [&] {
        auto c = connect();
        const auto verdict = c->login(
            h().domain(QStringLiteral("demo_admin")), h().user(QStringLiteral("demo_admin")),
            h().password(QStringLiteral("demo_admin")), QStringLiteral("2.05.00"));
        EXPECT_TRUE(verdict && verdict->accepted);
        const QList<wire::Message> pushes = c->pushes();
        return std::any_of(pushes.cbegin(), pushes.cend(), [](const wire::Message &m) {
            return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 2500;
        });
    };
    // The log from here on (the fixture's log is kept across its restarts).
    const qint64 logStart = QFileInfo(h().logFile()).size();
    auto logged = [&] {
        QFile log(h().logFile());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(logStart))
            return qsizetype(-1);
        return QString::fromUtf8(log.readAll()).count(exe);
    };
    // Two logins while the file is missing: neither gets an order, and the log names the file
    // once, not once per login.
    EXPECT_FALSE(orderedAtLogin());
    EXPECT_FALSE(orderedAtLogin());
    // STATUS answers an UPDATE line quoting the missing file name, then OK 1.
    const QStringList status = adminCommand(h().adminSocket(), QStringLiteral("STATUS"));
    ASSERT_EQ(status.size(), 2) << status.join(u'|').toStdString();
    EXPECT_TRUE(status.at(0).startsWith(QLatin1String("UPDATE ")) &&
                status.at(0).contains(u'"' + exe + u'"'))
        << status.at(0).toStdString();
    EXPECT_EQ(status.at(1), QStringLiteral("OK 1"));
    EXPECT_EQ(logged(), 1);

    // The file is published: the status is clear and the order goes out.
    QFile program(dir + u'/' + exe);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("NEW PROGRAM FILE");
    program.close();
    // Once the file exists, STATUS answers OK 0 with no UPDATE line and the next login gets its
    // order. The log count stays at 1.
    EXPECT_EQ(adminCommand(h().adminSocket(), QStringLiteral("STATUS")),
              QStringList{QStringLiteral("OK 0")});
    EXPECT_TRUE(orderedAtLogin());
    EXPECT_EQ(logged(), 1);
    // Removes both files so later tests sharing the updates folder see no pending update.
    QFile::remove(dir + u'/' + exe);
    QFile::remove(dir + QStringLiteral("/update.ini"));
}

TEST_F(AppServerTest, OwnInstanceFromAConfigFile)
{
    // A second appserver on the fixture's database: plain TCP, settings from a file, a
    // short idle time.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The harness ini supplies the network connection info the config file needs.
    const QSettings ini(qEnvironmentVariable("FK_HARNESS_DIR") + QStringLiteral("/harness.ini"), QSettings::IniFormat);
    const QString config = tmp.path() + QStringLiteral("/appserver.conf");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // plain = true serves without TLS, idle-timeout is 2 s and max-frame is 100000 bytes. The
        // alternate entry must come back in AlternateConnections.
        f.write("# test instance\nlisten = 127.0.0.1\nport = 0\nplain = true\nidle-timeout = 2\nmax-frame = 100000\n"
                "alternate = backup.example.org:9301\n");
        f.write("db = " + h().appConninfo().toUtf8() + "\n");
        f.write("db-network = " + ini.value(QStringLiteral("database/network_conninfo")).toString().toUtf8() + "\n");
        f.write("repository = " + tmp.path().toUtf8() + "/repo\nupdates = " + tmp.path().toUtf8() + "/updates\n");
    }
    const QString ready = tmp.path() + QStringLiteral("/ready");
    QProcess server;
    // The server's stderr goes straight to the test output.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(qEnvironmentVariable("FK_BINARY_DIR") + QStringLiteral("/server/appserver"),
                 {QStringLiteral("--config"), config, QStringLiteral("--ready-file"), ready});
    ASSERT_TRUE(server.waitForStarted());
    QDeadlineTimer deadline(15000);
    // Waits up to 15 s for the ready file while the process runs. The checks after the loop fail
    // if the server died or never wrote the file.
    while (!QFile::exists(ready) && !deadline.hasExpired() && server.state() == QProcess::Running)
        QThread::msleep(50);
    QFile readyFile(ready);
    ASSERT_TRUE(readyFile.open(QIODevice::ReadOnly));
    const QByteArray line = readyFile.readAll().trimmed();
    ASSERT_TRUE(line.startsWith("port="));
    const quint16 port = quint16(line.mid(5).toUInt());
    ASSERT_GT(port, 0);

    WireClient c(QStringLiteral("127.0.0.1"), port, QString());
    ASSERT_TRUE(c.connectToServer());
    const auto verdict = c.login(h().domain(QStringLiteral("mosb_viewer")), h().user(QStringLiteral("mosb_viewer")),
                                 h().password(QStringLiteral("mosb_viewer")));
    ASSERT_TRUE(verdict && verdict->accepted);
    const auto settings = c.waitForPush([](const wire::Message &m) {
        return m.is<wire::CodedList>() && m.as<wire::CodedList>().code == 4001;
    });
    ASSERT_TRUE(settings);
    // One alternate gives Count=1 with Host1 and Port1, each on its own line.
    EXPECT_EQ(wire::findParam(settings->as<wire::CodedList>().params, u"AlternateConnections")->value.toText(),
              QStringLiteral("Count=1\nHost1=backup.example.org\nPort1=9301"));

    // An answer over the frame limit is an error, not a frame the client would refuse.
    const auto big = c.request(wire::Open{QStringLiteral("select repeat('x', 150000) as big"), {}, -1});
    // A 150000-character value cannot fit under max-frame 100000, so the answer is a TooLarge
    // error.
    ASSERT_TRUE(big && big->is<wire::Error>());
    EXPECT_EQ(big->as<wire::Error>().code, int(wire::ErrorCode::TooLarge));
    const QString car = scalar(QStringLiteral("select id from mossbridge.nw_assignment where claim_num = 'MOSB-CLAIM-1'"));
    // A 150000-byte file is written straight into this instance's repository under namespace and
    // car id. Fetching it hits the same limit and also gives TooLarge.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/repo/Fendrake.Big/") + car));
    {
        QFile f(tmp.path() + QStringLiteral("/repo/Fendrake.Big/") + car + QStringLiteral("/scan.tif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150000, 'T'));
    }
    const auto file = c.request(wire::CodedList{2110, {{QStringLiteral("CARID"), car.toLongLong()},
                                                       {QStringLiteral("FileName"), QStringLiteral("scan.tif")},
                                                       {QStringLiteral("ObjectType"), QStringLiteral("Fendrake.Big")}}});
    ASSERT_TRUE(file && file->is<wire::Error>());
    EXPECT_EQ(file->as<wire::Error>().code, int(wire::ErrorCode::TooLarge));
    // A 1000-character answer fits and ends in End, so the session survived both errors.
    const QList<wire::Message> small = c.answers(c.send(wire::Open{QStringLiteral("select repeat('x', 1000) as small"), {}, -1}));
    ASSERT_FALSE(small.isEmpty());
    EXPECT_TRUE(small.last().is<wire::End>());
    // Silent for longer than the idle time: closed, with the reason.
    EXPECT_TRUE(c.waitForClosed(10000));
    // No request after the small query: the 2 s idle time passes within the 10 s wait, and the
    // server pushes a Timeout error before it closes.
    bool timedOut = false;
    for (const wire::Message &m : c.pushes())
        timedOut = timedOut || (m.is<wire::Error>() && m.as<wire::Error>().code == int(wire::ErrorCode::Timeout));
    EXPECT_TRUE(timedOut);

    // terminate() must lead to a normal exit with code 0.
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(15000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

// A login of a network takes a connection kept ready for that network: the session's
// statements run on it, set up and bound for the new user as a connection of its own would be.
TEST_F(AppServerTest, TheNextLoginOfANetworkTakesItsSpareConnection)
{
    // The database role of TARN's connections; spare connections are found by this role in
    // pg_stat_activity.
    const QString role = scalar(QStringLiteral("select db_role from mossbridge.nw_network where code = 'TARN'"));
    // A session of the network opens a statement: the spare is prepared with it.
    {
        // Scoped so that the first session ends at the brace after one Open; the spare is expected
        // after that.
        auto first = session(QStringLiteral("tarn_admin"));
        const auto rows = first->answers(first->send(wire::Open{QStringLiteral("select id from vw_nw_car_list"), {}, -1}));
        ASSERT_FALSE(rows.isEmpty());
        ASSERT_TRUE(rows.last().is<wire::End>());
    }
    // The network may keep several (as many as its largest burst of logins took).
    auto sparePids = [&] {
        // Pids of idle connections of that role whose application name is 'appserver spare'.
        QSet<QString> pids;
        for (const QStringList &row : h().query(QStringLiteral("select pid from pg_stat_activity where usename = $1"
                                                               " and application_name = 'appserver spare'"
                                                               " and state = 'idle'"),
                                                {role}))
            pids.insert(row.value(0));
        return pids;
    };
    // The spare may appear only some time after the session ends, so this polls for up to 20 s.
    QDeadlineTimer ready(20000);
    while (sparePids().isEmpty() && !ready.hasExpired())
        QThread::msleep(50);
    const QSet<QString> spares = sparePids();
    ASSERT_FALSE(spares.isEmpty()) << "no spare connection for " << role.toStdString();

    // Another network's login does not take one.
    auto other = session(QStringLiteral("mosb_viewer"));
    // A MOSB login leaves every TARN spare in place.
    EXPECT_TRUE(sparePids().contains(spares));

    auto next = session(QStringLiteral("tarn_clerk"));
    const auto answer = next->answers(next->send(wire::Open{
        QStringLiteral("select pg_backend_pid() as pid, current_setting('statement_timeout') as timeout,"
                       " current_setting('lock_timeout') as locks, current_setting('search_path') as path,"
                       " current_setting('application_name') as name, mossbridge.current_app_user_id() as bound"),
        {}, -1}));
    ASSERT_GE(answer.size(), 3);
    const auto *rows = answer.at(1).get<wire::Rows>();
    ASSERT_TRUE(rows && rows->rows.size() == 1);
    const wire::RowView row(rows->rows.first());
    // The clerk's backend pid is one of the spares seen before.
    EXPECT_TRUE(spares.contains(QString::number(row.value(0).toInt())));
    // Set as for every session (the defaults, 900 s and 30 s, and the search path, all
    // start-up options of the connection), not as the spare waited.
    EXPECT_EQ(row.value(1).toText(), QStringLiteral("15min"));
    EXPECT_EQ(row.value(2).toText(), QStringLiteral("30s"));
    EXPECT_EQ(row.value(3).toText(), QStringLiteral("mossbridge,oracle,public,pg_catalog"));
    // The application name is empty, not the 'appserver spare' name the connection waited under.
    EXPECT_EQ(row.value(4).toText(), QString());
    const QString clerk = scalar(QStringLiteral("select id from mossbridge.app_users where logindomain = $1 and username = $2"),
                                 {h().domain(QStringLiteral("tarn_clerk")), h().user(QStringLiteral("tarn_clerk"))});
    // current_app_user_id() returns the clerk's id, so the spare was bound to the new user.
    EXPECT_EQ(QString::number(row.value(5).toInt()), clerk);
}

// A network whose logins came in a burst keeps as many connections ready for its next
// burst, each taken by one of its logins instead of a connection opened meanwhile.
TEST_F(AppServerTest, ABurstOfLoginsFindsConnectionsReadyAtTheNextBurst)
{
    const QString key = QStringLiteral("nwst_clerk");
    const QString role = scalar(QStringLiteral("select db_role from mossbridge.nw_network where code = 'NWST'"));
    constexpr int kBurst = 4;
    auto sparePids = [&] {
        QStringList pids;
        for (const QStringList &row : h().query(QStringLiteral("select pid from pg_stat_activity where usename = $1"
                                                               " and application_name = 'appserver spare'"
                                                               " and state = 'idle'"),
                                                {role}))
            pids << row.value(0);
        return pids;
    };
    {
        // Logins less than a second apart are one burst.
        std::vector<std::unique_ptr<WireClient>> burst;
        // Four logins in quick succession, dropped at the brace, make one burst of 4.
        for (int i = 0; i < kBurst; ++i)
            burst.push_back(session(key));
    }
    // Polls for up to 30 s until at least 4 idle NWST spares are there.
    QDeadlineTimer ready(30000);
    while (sparePids().size() < kBurst && !ready.hasExpired())
        QThread::msleep(50);
    const QStringList spares = sparePids();
    ASSERT_GE(spares.size(), kBurst) << "spare connections of " << role.toStdString() << ": " << spares.size();

    std::vector<std::unique_ptr<WireClient>> next;
    QStringList taken;
    // Each new login reports its backend pid. Every pid must be one of the spares, and a set of
    // size 4 shows no two logins shared a connection.
    for (int i = 0; i < kBurst; ++i) {
        next.push_back(session(key));
        const auto answer = next.back()->answers(next.back()->send(wire::Open{QStringLiteral("select pg_backend_pid()"), {}, -1}));
        ASSERT_GE(answer.size(), 3);
        const auto *rows = answer.at(1).get<wire::Rows>();
        ASSERT_TRUE(rows && rows->rows.size() == 1);
        taken << QString::number(wire::RowView(rows->rows.first()).value(0).toInt());
    }
    for (const QString &pid : std::as_const(taken))
        EXPECT_TRUE(spares.contains(pid)) << "login's connection " << pid.toStdString() << " was not a spare";
    EXPECT_EQ(QSet<QString>(taken.begin(), taken.end()).size(), kBurst);
}

// Five bytes: the size as a big-endian 32-bit number, then one flag byte. Size 8 with flags 0
// gives 00 00 00 08 00.
QByteArray frameHeader(quint32 size, quint8 flags)
{
    QByteArray h(5, '\0');
    qToBigEndian(size, h.data());
    h[4] = char(flags);
    return h;
}

TEST_F(AppServerTest, BrokenFramesCloseOnlyTheirOwnSession)
{
    auto bystander = session(QStringLiteral("mosb_admin"));

    // A well-formed login, cut short inside its CBOR body.
    wire::Message login;
    login.id = 1;
    login.body = wire::Login{QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {}, QStringLiteral("TARN\\admin"), QStringLiteral("x")};
    // The header announces half the body's length and exactly that half follows, so the frame is
    // whole by size while its CBOR stops midway.
    const QByteArray body = wire::encodeBody(login);
    const QByteArray truncated = frameHeader(quint32(body.size() / 2), 0) + body.left(body.size() / 2);

    // Each entry is sent on its own fresh connection, and the server must close every one of them.
    const QList<QByteArray> broken = {
        QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
        frameHeader(0x7fffffff, 0),                  // far over the frame limit
        frameHeader(8, 0x80) + QByteArray(8, 'x'),   // unknown flag
        frameHeader(8, 0x01) + QByteArray(8, 'x'),   // "compressed" but not zlib
        truncated,
    };
    for (const QByteArray &bytes : broken) {
        auto c = connect();
        c->sendRaw(bytes);
        // The first 40 hex digits of the bytes tell which case failed.
        EXPECT_TRUE(c->waitForClosed()) << bytes.toHex().left(40).toStdString();
    }
    // A logged-in session that sends garbage is closed too.
    auto loggedIn = session(QStringLiteral("tarn_clerk"));
    // A frame of correct size whose 4 bytes are no valid body, sent after login.
    loggedIn->sendRaw(frameHeader(4, 0) + QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_TRUE(loggedIn->waitForClosed());

    // The other session went on.
    const wire::ParamList vin = coded(*bystander, 2199, {{QStringLiteral("VIN"), QStringLiteral("JH4KA7561PC008269")}});
    // The session opened before all of this still decodes a VIN, so only the offending connections
    // were closed.
    EXPECT_EQ(wire::findParam(vin, u"Make")->value.toText(), QStringLiteral("Acura"));
}

TEST_F(AppServerTest, BeforeTheLoginOnlyASmallFrameIsTaken)
{
    // A peer that has not logged in may not make the server hold a large frame: the
    // announcement alone closes the connection.
    auto c = connect();
    // An 8 MiB announcement followed by only 4096 bytes. The server closes without waiting for the
    // rest.
    c->sendRaw(frameHeader(8 * 1024 * 1024, 0) + QByteArray(4096, 'x'));
    EXPECT_TRUE(c->waitForClosed());
    // A logged-in session takes frames up to the limit.
    auto loggedIn = session(QStringLiteral("tarn_clerk"));
    // 300000 characters bound as one parameter make a large frame, taken after login; length()
    // gives 300000.
    const QString text(300000, u'y');
    const auto big = loggedIn->answers(loggedIn->send(wire::Open{QStringLiteral("select length(:t) as n"),
                                                                 params({{QStringLiteral("t"), text}}), -1}));
    const auto rows = rowsOf(big);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 300000);
}

TEST_F(AppServerTest, RequestsSentDuringALargeAnswerAreServedAfterIt)
{
    // Requests sent ahead (several MiB of them) while a large answer is still being read
    // are each answered, in order, once that answer is out.
    auto c = session(QStringLiteral("tarn_clerk"));
    // 60000 rows of about 500 bytes each, roughly 30 MB, which the client does not read until all
    // six requests below are sent.
    const quint64 big = c->send(wire::Open{QStringLiteral("select g, repeat('x', 500) as filler from generate_series(1, 60000) g"),
                                           {}, -1});
    QList<quint64> ahead;
    // Six Opens each carry just over 1 MiB; the i-th has 1048576 + i characters, so each answer
    // shows which request it belongs to.
    for (int i = 1; i <= 6; ++i) {
        ahead << c->send(wire::Open{QStringLiteral("select length(:t) as n"),
                                    params({{QStringLiteral("t"), QString(1024 * 1024 + i, u'z')}}), -1});
    }
    const QList<wire::Message> rows = c->answers(big);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.last().is<wire::End>());
    // Each answer, looked up by its own id, must report its own length, for example 1048577 for
    // the first.
    for (int i = 1; i <= 6; ++i) {
        const auto answer = rowsOf(c->answers(ahead.at(i - 1)));
        ASSERT_EQ(answer.size(), 1) << i;
        EXPECT_EQ(answer[0][0].toInt(), 1024 * 1024 + i);
    }
}

TEST_F(AppServerTest, CopyIsRefusedAndTheSessionGoesOn)
{
    auto c = session(QStringLiteral("tarn_clerk"));
    // COPY out and in, each sent both as Open and as Exec; every one must be an error, and a plain
    // query on the same session must then return 42.
    for (const char *sql : {"copy nw_assignment to stdout", "copy (select * from nw_assignment) to stdout",
                            "copy nw_assignment_comment (cmts) from stdin"}) {
        SCOPED_TRACE(sql);
        const auto opened = c->request(wire::Open{QString::fromLatin1(sql), {}, -1});
        EXPECT_TRUE(errorOf(opened));
        const auto executed = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        EXPECT_TRUE(errorOf(executed));
        // The session's connection is usable afterwards.
        const auto rows = rowsOf(c->answers(c->send(wire::Open{QStringLiteral("select 41 + 1 as n"), {}, -1})));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toInt(), 42);
    }
}

// The duplicate-VIN question looks at every network's cars, so it answers only what the car
// editor needs: whether another car has the VIN, for a car of the session's own network,
// for a limited number of VINs per user.
TEST_F(AppServerTest, TheDuplicateVinCheckTellsOnlyWhetherAnotherCarHasTheVin)
{
    auto c = session(QStringLiteral("tarn_clerk"));
    const QString userId =
        scalar(QStringLiteral("select id from mossbridge.app_users where logindomain = 'TARN' "
                              "and username = 'clerk'"));
    const qint64 own = newCar(QStringLiteral("TARN"));
    const qint64 mosb = newCar(QStringLiteral("MOSB"));
    // A VIN unique to this run, built from the time in milliseconds modulo 10^9.
    const QString vin =
        QStringLiteral("VINCHECK%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000000);
    // Two other cars in another network have the VIN: the answer is 1, not how many.
    h().exec(QStringLiteral("update mossbridge.nw_assignment set vin = $1 where id = $2"),
             {vin, QString::number(mosb)});
    // The NWST car made here has the highest id among the T- claims, so the update below gives the
    // VIN to it.
    newCar(QStringLiteral("NWST"));
    h().exec(QStringLiteral(
                 "update mossbridge.nw_assignment set vin = $1 where id = (select max(id) from "
                 "mossbridge.nw_assignment where claim_num like 'T-%')"),
             {vin});
    // Gives the count as qint64 or the error text as QString, and -1 when the answer holds
    // anything other than one row.
    auto check = [&](const QString &v, qint64 car) -> std::variant<qint64, QString> {
        const QList<wire::Message> answers = c->answers(c->send(
            wire::Open{QStringLiteral("select nw_vin_count(:vin, :id) from dual"),
                       params({{QStringLiteral("vin"), v}, {QStringLiteral("id"), car}}), -1}));
        if (!answers.isEmpty() && answers.last().is<wire::Error>())
            return answers.last().as<wire::Error>().text;
        const auto rows = rowsOf(answers);
        return rows.size() == 1 ? rows.at(0).at(0).toInt() : qint64(-1);
    };
    // Two cars of other networks carry the VIN and the answer is 1; the VIN with one extra
    // character gives 0.
    EXPECT_EQ(check(vin, own), (std::variant<qint64, QString>(qint64(1))));
    EXPECT_EQ(check(vin + QStringLiteral("X"), own), (std::variant<qint64, QString>(qint64(0))));
    // Not for a car of another network.
    const auto foreign = check(vin, mosb);
    // Asking about the MOSB car from a TARN session is an error whose text mentions the own
    // network.
    ASSERT_TRUE(std::holds_alternative<QString>(foreign));
    EXPECT_TRUE(std::get<QString>(foreign).contains(QLatin1String("car of your network")))
        << std::get<QString>(foreign).toStdString();
    // At most 30 different VINs in a while; a VIN asked before is answered again.
    for (int i = 0; i < 28; ++i)
        ASSERT_EQ(check(vin + QStringLiteral("-%1").arg(i), own),
                  (std::variant<qint64, QString>(qint64(0))))
            << i;
    // The VIN, its X variant and 28 more make 30 different VINs. The 31st is refused, while the
    // first is still answered again.
    const auto sweep = check(vin + QStringLiteral("-next"), own);
    ASSERT_TRUE(std::holds_alternative<QString>(sweep));
    EXPECT_TRUE(std::get<QString>(sweep).startsWith(QLatin1String("Too many different VINs")))
        << std::get<QString>(sweep).toStdString();
    EXPECT_EQ(check(vin, own), (std::variant<qint64, QString>(qint64(1))));
    // Nothing for a connection that appserver did not bind to a user.
    fk::test::PgConnection direct(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
    // A connection straight to the TARN network role, not made through appserver, so no user is
    // bound. The call must fail with SQLSTATE 42501, insufficient privilege.
    try {
        direct.query(QStringLiteral("select mossbridge.nw_vin_count($1, $2)"),
                     {vin, QString::number(own)});
        ADD_FAILURE() << "answered an unbound connection";
    } catch (const fk::test::SqlError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
    }
    // Deletes the clerk's recorded VIN checks so a later run starts with the full allowance.
    h().exec(QStringLiteral("delete from mossbridge.app_vin_check where user_id = $1"), {userId});
}

// The database restarts under the live server: a session's next request and the next logins
// (more than there are login workers, each with a connection the restart killed) go through
// as if nothing happened, and what the session writes afterwards is still logged under its
// user and change reason.
TEST_F(AppServerTest, ADatabaseRestartIsNotNoticedBySessionsOrLogins)
{
    auto clerk = session(QStringLiteral("tarn_clerk"));
    const qint64 carId = newCar(QStringLiteral("TARN"));
    // Sets the change reason before the restart; the change log below must still show it.
    clerk->sendOneWay(wire::CodedList{2421, {{QStringLiteral("WhyString"), QStringLiteral("Restart test")}}});
    // The heartbeat round trip means the reason was taken before the restart, as requests are
    // served in order.
    ASSERT_TRUE(clerk->request(wire::Heartbeat{}));

    // The database restarts under the running server. The session's next request and the logins
    // below must go through anyway.
    h().restartDatabase();

    const auto rows = rowsOf(clerk->answers(clerk->send(wire::Open{QStringLiteral("select 6 * 7 as n"), {}, -1})));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 42);
    wire::Apply update;
    update.table = QStringLiteral("NW_ASSIGNMENT");
    update.kind = wire::ApplyKind::Update;
    update.keys = {{QStringLiteral("ID"), carId}};
    update.changes = {{QStringLiteral("COLOR"), QStringLiteral("AMBER")}};
    // The update after the restart must be logged under the clerk and the reason sent before it.
    const auto applied = clerk->request(update);
    ASSERT_TRUE(applied && applied->is<wire::Applied>()) << (errorOf(applied) ? errorOf(applied)->text.toStdString() : "");
    const auto log = h().query(QStringLiteral("select username, whystring from mossbridge.nw_translog "
                                              "where fk_type = 'NW_ASSIGNMENT' and fk_id = $1 and edittype = 'UPD'"),
                               {QString::number(carId)});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], QStringLiteral("clerk"));
    EXPECT_EQ(log[0][1], QStringLiteral("Restart test"));

    // Every login worker held a connection from before the restart.
    for (int i = 0; i < 6; ++i) {
        auto c = connect();
        const auto verdict = c->login(h().domain(QStringLiteral("tarn_admin")), h().user(QStringLiteral("tarn_admin")),
                                      h().password(QStringLiteral("tarn_admin")));
        ASSERT_TRUE(verdict);
        EXPECT_TRUE(verdict->accepted) << i << ": " << verdict->text.toStdString();
    }
}

// While the database is down the server says so in its own words: a request is answered
// with the unavailable error and the session ends (the client reconnects), and a login is
// refused as temporary. Once the database is back both work again.
TEST_F(AppServerTest, WhileTheDatabaseIsDownTheServerSaysSoAndRecovers)
{
    auto clerk = session(QStringLiteral("tarn_clerk"));
    h().stopDatabase();
    // The destructor starts the database again when the test leaves, on a failed ASSERT too, so
    // later tests find it running.
    struct Restart
    {
        const Harness &h;
        ~Restart() { h.startDatabase(); }
    } restart{h()};

    const auto answer = clerk->request(wire::Open{QStringLiteral("select 1 as n"), {}, -1});
    ASSERT_TRUE(errorOf(answer));
    EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::Unavailable));
    // Texts typical of libpq errors must not reach the client.
    for (const char *libpq : {"server closed", "terminating connection", "connection to server", "could not"})
        EXPECT_FALSE(errorOf(answer)->text.contains(QLatin1String(libpq))) << errorOf(answer)->text.toStdString();
    EXPECT_TRUE(clerk->waitForClosed());

    auto c = connect();
    const auto refused = c->login(h().domain(QStringLiteral("tarn_clerk")), h().user(QStringLiteral("tarn_clerk")),
                                  h().password(QStringLiteral("tarn_clerk")));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->accepted);
    // A refusal while the database is down carries Temporary true in the verdict info.
    const wire::Param *temporary = wire::findParam(refused->info, u"Temporary");
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->value.toBool());

    // A refusal that has nothing to do with the database is not temporary.
    h().startDatabase();
    auto wrong = connect();
    const auto denied = wrong->login(h().domain(QStringLiteral("tarn_clerk")), h().user(QStringLiteral("tarn_clerk")),
                                     QStringLiteral("not the password"));
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->accepted);
    // A wrong password once the database is up again has no Temporary parameter at all.
    EXPECT_EQ(wire::findParam(denied->info, u"Temporary"), nullptr);
    auto again = session(QStringLiteral("tarn_clerk"));
    const auto rows = rowsOf(again->answers(again->send(wire::Open{QStringLiteral("select 2 as n"), {}, -1})));
    ASSERT_EQ(rows.size(), 1);
}

// A row write sent again under the same id (its first answer was lost) is written once: the
// repeat gets the first answer, in the same session and in the next one of the user; a
// repeat with other values puts them on the row written first. The ids of one network are
// not those of another.
TEST_F(AppServerTest, ARowWriteSentAgainUnderItsIdIsWrittenOnce)
{
    const qint64 carId = newCar(QStringLiteral("TARN"));
    // An apply id unique to this run. It is used for the insert; the update and the delete reuse
    // it with suffixes.
    const QString id = QStringLiteral("test-%1").arg(QDateTime::currentMSecsSinceEpoch());
    wire::Apply insert;
    insert.table = QStringLiteral("nw_assignment_comment");
    insert.kind = wire::ApplyKind::Insert;
    insert.changes = {{QStringLiteral("ASSIGNMENT_ID"), carId}, {QStringLiteral("CMTS"), QStringLiteral("Written once")}};
    insert.applyId = id;
    const QString count = QStringLiteral("select count(*) from mossbridge.nw_assignment_comment where assignment_id = $1");
    // The ID in an Applied answer's keys, or -1 for any other answer.
    auto keyOf = [](const std::optional<wire::Message> &m) {
        const wire::Param *k = m && m->is<wire::Applied>() ? wire::findParam(m->as<wire::Applied>().keys, u"ID") : nullptr;
        return k ? k->value.toInt() : -1;
    };

    auto first = session(QStringLiteral("tarn_admin"));
    const qint64 key = keyOf(first->request(insert));
    ASSERT_GT(key, 0);
    // The same request again gets the same key; a second session of the same user gets it too, and
    // only one comment exists.
    EXPECT_EQ(keyOf(first->request(insert)), key);
    auto successor = session(QStringLiteral("tarn_admin"));
    EXPECT_EQ(keyOf(successor->request(insert)), key);
    EXPECT_EQ(scalar(count, {QString::number(carId)}), QStringLiteral("1"));

    // The user typed on before the repeat: the row written first takes the new text.
    insert.changes = {{QStringLiteral("ASSIGNMENT_ID"), carId}, {QStringLiteral("CMTS"), QStringLiteral("Typed on")}};
    // Same id with new text: the row written first takes the new text, while key and count stay
    // the same.
    EXPECT_EQ(keyOf(successor->request(insert)), key);
    EXPECT_EQ(scalar(count, {QString::number(carId)}), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select cmts from mossbridge.nw_assignment_comment where id = $1"),
                     {QString::number(key)}),
              QStringLiteral("Typed on"));

    // An update and a delete repeated: the answer of the first, no conflict.
    wire::Apply update;
    update.table = QStringLiteral("NW_ASSIGNMENT");
    update.kind = wire::ApplyKind::Update;
    update.keys = {{QStringLiteral("ID"), carId}};
    update.changes = {{QStringLiteral("COLOR"), QStringLiteral("PLUM")}};
    update.applyId = id + QStringLiteral("-u");
    EXPECT_EQ(keyOf(first->request(update)), carId);
    EXPECT_EQ(keyOf(successor->request(update)), carId);
    // One UPD change-log row for two sends of the update shows it was written once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mossbridge.nw_translog where fk_type = 'NW_ASSIGNMENT' "
                                    "and fk_id = $1 and edittype = 'UPD'"),
                     {QString::number(carId)}),
              QStringLiteral("1"));
    wire::Apply remove;
    remove.table = QStringLiteral("NW_ASSIGNMENT_COMMENT");
    remove.kind = wire::ApplyKind::Delete;
    remove.keys = {{QStringLiteral("ID"), key}};
    remove.applyId = id + QStringLiteral("-d");
    EXPECT_TRUE(first->request(remove)->is<wire::Applied>());
    // The repeated delete is answered Applied, not an error, although the row is already gone.
    const auto repeated = successor->request(remove);
    EXPECT_TRUE(repeated && repeated->is<wire::Applied>()) << (errorOf(repeated) ? errorOf(repeated)->text.toStdString() : "");
    EXPECT_EQ(scalar(count, {QString::number(carId)}), QStringLiteral("0"));

    // Another network's write under the same id is its own.
    const qint64 mosbCar = newCar(QStringLiteral("MOSB"));
    // The MOSB session reuses the TARN id for its own car and gets its own row and key.
    insert.changes = {{QStringLiteral("ASSIGNMENT_ID"), mosbCar}, {QStringLiteral("CMTS"), QStringLiteral("Other network")}};
    auto mosb = session(QStringLiteral("mosb_admin"));
    const qint64 mosbKey = keyOf(mosb->request(insert));
    EXPECT_GT(mosbKey, 0);
    EXPECT_NE(mosbKey, key);
    EXPECT_EQ(scalar(count, {QString::number(mosbCar)}), QStringLiteral("1"));
}

// A write whose answer was lost is asked about by its id, from the session of the write or the
// next one: the server answers with the write's answer when it made it. When it did not, it
// says so and never makes it: the write arriving later (held up on its way) writes nothing.
// The ids of one network are not those of another.
TEST_F(AppServerTest, WhatBecameOfAWriteIsKnownAndFinal)
{
    const qint64 carId = newCar(QStringLiteral("TARN"));
    const QString id = QStringLiteral("outcome-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString colour =
        QStringLiteral("select color from mossbridge.nw_assignment where id = $1");
    // Sends an Apply of kind Outcome carrying only the id. Any answer other than Applied maps to
    // row count -1, which cannot be confused with a not-made answer of row count 0.
    auto outcome = [](WireClient &c, const QString &applyId) {
        wire::Apply ask;
        ask.kind = wire::ApplyKind::Outcome;
        ask.applyId = applyId;
        const std::optional<wire::Message> m = c.request(ask);
        return m && m->is<wire::Applied>() ? m->as<wire::Applied>() : wire::Applied{{}, {}, -1};
    };
    wire::Apply update;
    update.table = QStringLiteral("NW_ASSIGNMENT");
    update.kind = wire::ApplyKind::Update;
    update.keys = {{QStringLiteral("ID"), carId}};
    update.changes = {{QStringLiteral("COLOR"), QStringLiteral("TEAL")}};
    update.applyId = id + QStringLiteral("-made");

    auto first = session(QStringLiteral("tarn_admin"));
    const std::optional<wire::Message> written = first->request(update);
    ASSERT_TRUE(written && written->is<wire::Applied>());
    auto successor = session(QStringLiteral("tarn_admin"));
    for (WireClient *c : {first.get(), successor.get()}) {
        const wire::Applied made = outcome(*c, update.applyId);
        EXPECT_EQ(made.rowCount, 1);
        // Both sessions get an Applied equal to the write's own first answer.
        EXPECT_EQ(made, written->as<wire::Applied>());
    }

    // Not made: asked twice, the same answer; the write held up on its way comes after the
    // question and is refused.
    const QString lost = id + QStringLiteral("-lost");
    // An id never used answers row count 0, and 0 again on a second ask.
    EXPECT_EQ(outcome(*successor, lost), (wire::Applied{{}, {}, 0}));
    EXPECT_EQ(outcome(*successor, lost), (wire::Applied{{}, {}, 0}));
    update.applyId = lost;
    update.changes = {{QStringLiteral("COLOR"), QStringLiteral("ORANGE")}};
    // The write under that id now arrives and is refused with Conflict; the color stays TEAL.
    const std::optional<wire::Message> late = first->request(update);
    ASSERT_TRUE(errorOf(late));
    EXPECT_EQ(errorOf(late)->code, int(wire::ErrorCode::Conflict));
    EXPECT_EQ(scalar(colour, {QString::number(carId)}), QStringLiteral("TEAL"));
    EXPECT_EQ(outcome(*first, lost), (wire::Applied{{}, {}, 0}));
    // The session goes on.
    update.applyId = id + QStringLiteral("-next");
    // A new id on the same session writes normally and gives ORANGE.
    const std::optional<wire::Message> next = first->request(update);
    EXPECT_TRUE(next && next->is<wire::Applied>());
    EXPECT_EQ(scalar(colour, {QString::number(carId)}), QStringLiteral("ORANGE"));

    // Another network knows no write of TARN's id.
    auto mosb = session(QStringLiteral("mosb_admin"));
    // For MOSB the TARN id is unknown and answers 0, while a TARN session still gets 1 for it.
    EXPECT_EQ(outcome(*mosb, id + QStringLiteral("-made")), (wire::Applied{{}, {}, 0}));
    EXPECT_EQ(outcome(*successor, id + QStringLiteral("-made")).rowCount, 1);
}

}  // namespace

// A QCoreApplication exists for the whole run, because the Qt socket and process classes the tests
// use need one for their events.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
