// appserver against peers that do not play by the rules: frames that inflate far past what
// they announce, over-long statements, forged TLS records, control characters and wrong
// types in logins, guessed passwords, more sessions than the server holds, statements that
// stall other networks or switch off their own limits, defaults stored on a network's role,
// SQL that reaches for database roles, shared packages or ungranted sequences, for another
// network's money and numbers, for the shared lock table, notifications and session state
// that outlive a request, and for what keeps the watchdog waiting.

#include "scratchserver.h"
#include "wireclient.h"

#include "harness/harness.h"
#include "platform/wire/error.h"
#include "server/pgconnection.h"

#include <QCborStreamWriter>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

namespace {

using fk::test::Harness;

class HostilePeers : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_harness = std::make_unique<Harness>(); }
    static void TearDownTestSuite() { s_harness.reset(); }

    Harness &h() { return *s_harness; }

    std::unique_ptr<WireClient> connect(quint16 port = 0, const QString &from = {})
    {
        auto c = std::make_unique<WireClient>(h().host(), port ? port : h().port(), h().caFile());
        if (!from.isEmpty())
            c->setLocalAddress(from);
        EXPECT_TRUE(c->connectToServer());
        return c;
    }

    std::optional<wire::Verdict> login(WireClient &c, const QString &key, const QString &password = {})
    {
        return c.login(h().domain(key), h().user(key), password.isNull() ? h().password(key) : password);
    }

    std::unique_ptr<WireClient> session(const QString &key, quint16 port = 0)
    {
        auto c = connect(port);
        const auto verdict = login(*c, key);
        EXPECT_TRUE(verdict && verdict->accepted) << key.toStdString() << " "
                                                  << (verdict ? verdict->text.toStdString() : "no verdict");
        return c;
    }

    static std::unique_ptr<Harness> s_harness;
};

std::unique_ptr<Harness> HostilePeers::s_harness;

// Under AddressSanitizer freed memory is held back in quarantine and every block carries
// redzones: the server's memory says nothing about what it holds, so it is not measured.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

const wire::Error *errorOf(const std::optional<wire::Message> &m)
{
    return m ? m->get<wire::Error>() : nullptr;
}

// Milliseconds until the peer closes the connection (reads and drops what comes first),
// or -1 when it is still open after timeoutMs.
qint64 msUntilClosed(int fd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (timer.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeoutMs - timer.elapsed())) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return timer.elapsed();
    }
    return -1;
}

TEST_F(HostilePeers, InflationIsBoundedBeforeAndAfterLoginAndMemoryReturns)
{
    ScratchServer server(h(), {});
    ASSERT_TRUE(server.started()) << server.log().toStdString();
    const qint64 before = server.residentKiB();

    // 50 peers without a login, each with a frame of about 63 KiB that inflates to 63 MiB.
    const QByteArray bomb = wire::encodeFrame(QByteArray(63 * 1024 * 1024, ' '), true);
    ASSERT_LT(bomb.size(), 64 * 1024);
    std::vector<std::unique_ptr<WireClient>> peers;
    for (int i = 0; i < 50; ++i) {
        peers.push_back(connect(server.port()));
        peers.back()->sendRaw(bomb);
    }
    for (auto &peer : peers)
        EXPECT_TRUE(peer->waitForClosed(10000));
    const qint64 peakGrowth = server.peakKiB() - before;
    if (kMemoryMeasured) {
        EXPECT_LT(peakGrowth, 128 * 1024) << "peak grew by " << peakGrowth << " KiB";
    }

    // After a login a statement longer than the limit is refused, the session goes on, and
    // what the request took is given back.
    auto c = session(QStringLiteral("tarn_admin"), server.port());
    const qint64 beforeLarge = server.residentKiB();
    const auto large = c->request(wire::Exec{QStringLiteral("select 1 -- ") + QString(60 * 1024 * 1024, u'x'), {}}, 60000);
    ASSERT_TRUE(errorOf(large));
    EXPECT_EQ(errorOf(large)->code, int(wire::ErrorCode::TooLarge));
    const auto ok = c->request(wire::Exec{QStringLiteral("select 1"), {}});
    ASSERT_TRUE(ok && ok->is<wire::Affected>());
    if (kMemoryMeasured) {
        EXPECT_LT(server.residentKiB() - beforeLarge, 64 * 1024);
        EXPECT_LT(server.peakKiB() - before, 400 * 1024);
    }
}

TEST_F(HostilePeers, ATlsErrorEndsTheConnectionAtOnce)
{
    // A record of application data that no key made: its check fails on the server.
    QByteArray forged("\x17\x03\x03\x00\x40", 5);
    for (int i = 0; i < 64; ++i)
        forged.append(char(i * 37));
    for (const bool loggedIn : {false, true}) {
        auto c = loggedIn ? session(QStringLiteral("tarn_admin")) : connect();
        const int fd = int(c->descriptor());
        ASSERT_EQ(::send(fd, forged.constData(), size_t(forged.size()), MSG_NOSIGNAL), forged.size());
        const qint64 ms = msUntilClosed(fd, 5000);
        EXPECT_GE(ms, 0) << (loggedIn ? "logged in" : "before login") << ": still open after 5 s";
        EXPECT_LT(ms, 1000) << (loggedIn ? "logged in" : "before login");
    }
}

TEST_F(HostilePeers, ControlCharactersInLoginsAndNulInTextsAreRefused)
{
    ScratchServer server(h(), {});
    ASSERT_TRUE(server.started());
    const QString key = QStringLiteral("tarn_admin");
    const QString nul = QString::fromUtf8("\0junk", 5);
    const struct
    {
        const char *name;
        QString domain, user, password;
    } cases[] = {
        {"password + NUL", h().domain(key), h().user(key), h().password(key) + nul},
        {"user + NUL", h().domain(key), h().user(key) + nul, h().password(key)},
        {"domain + NUL", h().domain(key) + nul, h().user(key), h().password(key)},
        {"user with a newline", h().domain(key), h().user(key) + u'\n', h().password(key)},
    };
    for (const auto &tc : cases) {
        auto c = connect(server.port());
        const auto verdict = c->login(tc.domain, tc.user, tc.password);
        ASSERT_TRUE(verdict) << tc.name;
        EXPECT_FALSE(verdict->accepted) << tc.name;
        EXPECT_TRUE(c->waitForClosed()) << tc.name;
    }

    // A login field of another type than text is a broken message, not an empty text.
    auto typed = [](const std::function<void(QCborStreamWriter &)> &user) {
        QByteArray body;
        QCborStreamWriter w(&body);
        w.startMap(6);
        w.append(QLatin1String("t")), w.append(QLatin1String("login"));
        w.append(QLatin1String("id")), w.append(quint64(1));
        w.append(QLatin1String("program")), w.append(QLatin1String("Fendrake"));
        w.append(QLatin1String("version")), w.append(QLatin1String("2.05.00"));
        w.append(QLatin1String("password")), w.append(QLatin1String("x"));
        w.append(QLatin1String("user")), user(w);
        w.endMap();
        return wire::encodeFrame(body);
    };
    for (const QByteArray &frame : {typed([](QCborStreamWriter &w) { w.append(qint64(7)); }),
                                    typed([](QCborStreamWriter &w) { w.append(QByteArray("TARN\\admin")); }),
                                    typed([](QCborStreamWriter &w) { w.appendNull(); })}) {
        auto c = connect(server.port());
        c->sendRaw(frame);
        const auto error = c->waitForPush([](const wire::Message &m) { return m.is<wire::Error>(); }, 5000);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->as<wire::Error>().code, int(wire::ErrorCode::Protocol));
        EXPECT_TRUE(c->waitForClosed());
    }

    // The right login still gets in, and texts the database cannot hold are refused
    // rather than cut at the NUL.
    auto c = session(key, server.port());
    const wire::ParamList withNul{{QStringLiteral("p"), wire::Value(QStringLiteral("abc") + nul)}};
    for (const wire::Body &request : {wire::Body(wire::Open{QStringLiteral("select :p as v from dual"), withNul, -1}),
                                      wire::Body(wire::Exec{QStringLiteral("select :p from dual"), withNul}),
                                      wire::Body(wire::Exec{QStringLiteral("select 1") + nul, {}})}) {
        const auto answer = c->request(request);
        ASSERT_TRUE(errorOf(answer));
        EXPECT_TRUE(errorOf(answer)->text.contains(QLatin1String("NUL"))) << errorOf(answer)->text.toStdString();
    }
}

TEST_F(HostilePeers, RepeatedFailedLoginsAreSlowedPerUserAndAddress)
{
    ScratchServer server(h(), {QStringLiteral("--login-delay"), QStringLiteral("200"),
                               QStringLiteral("--login-max-delay"), QStringLiteral("800"),
                               QStringLiteral("--login-user-failures"), QStringLiteral("3"),
                               QStringLiteral("--login-address-failures"), QStringLiteral("6")});
    ASSERT_TRUE(server.started());
    const QString key = QStringLiteral("tarn_admin");
    auto attempt = [&](const QString &userKey, const QString &from, const QString &password) {
        auto c = connect(server.port(), from);
        const auto verdict = login(*c, userKey, password);
        return verdict ? *verdict : wire::Verdict{false, QStringLiteral("no verdict"), {}};
    };

    // One user from one address, one attempt after the other: three pass at once, then
    // the attempts are spaced 200, 400 and 800 ms apart.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(attempt(key, QStringLiteral("127.0.0.2"), QStringLiteral("wrong")).text,
                  QStringLiteral("Invalid user name or password"));
    EXPECT_GE(timer.elapsed(), 200 + 400 + 800);

    // More connections do not guess faster: parallel attempts share the slots, and those
    // whose slot lies too far ahead are refused unchecked.
    std::vector<std::unique_ptr<WireClient>> parallel;
    for (int i = 0; i < 6; ++i) {
        parallel.push_back(connect(server.port(), QStringLiteral("127.0.0.2")));
        parallel.back()->send(wire::Login{QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {},
                                          h().domain(key) + u'\\' + h().user(key), QStringLiteral("wrong")});
    }
    int unchecked = 0;
    for (auto &c : parallel) {
        const QList<wire::Message> answers = c->answers(1, 15000);
        ASSERT_FALSE(answers.isEmpty());
        unchecked += answers.last().as<wire::Verdict>().text.startsWith(QLatin1String("Too many failed logins"));
    }
    EXPECT_GE(unchecked, 3);

    // Other users from that address are slowed too, once the address has failed often;
    // another address and user get in.
    timer.restart();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(attempt(QStringLiteral("mosb_viewer"), QStringLiteral("127.0.0.2"), QStringLiteral("wrong")).text,
                  QStringLiteral("Invalid user name or password"));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_TRUE(attempt(QStringLiteral("demo_admin"), QStringLiteral("127.0.0.30"), QString()).accepted);

    // One log line per burst, not one per attempt.
    EXPECT_EQ(server.log().count(QStringLiteral("repeated failed logins of user TARN\\ADMIN")), 1)
        << server.log().toStdString();
}

TEST_F(HostilePeers, SessionCapsKeepRoomForEveryNetwork)
{
    ScratchServer server(h(), {QStringLiteral("--max-sessions"), QStringLiteral("5"),
                               QStringLiteral("--session-reserve"), QStringLiteral("2"),
                               QStringLiteral("--max-sessions-per-network"), QStringLiteral("10"),
                               QStringLiteral("--max-sessions-per-user"), QStringLiteral("3")});
    ASSERT_TRUE(server.started());
    auto refusal = [&](const QString &key) {
        auto c = connect(server.port());
        const auto verdict = login(*c, key);
        return verdict && !verdict->accepted ? verdict->text : QString();
    };
    std::vector<std::unique_ptr<WireClient>> tarn;
    for (int i = 0; i < 3; ++i)
        tarn.push_back(session(QStringLiteral("tarn_admin"), server.port()));
    EXPECT_TRUE(refusal(QStringLiteral("tarn_admin")).contains(QLatin1String("the most one user may have")));
    // TARN has taken all but the reserve: it gets no more, the other networks do.
    EXPECT_TRUE(refusal(QStringLiteral("tarn_clerk")).contains(QLatin1String("no room")));
    auto mosb = session(QStringLiteral("mosb_admin"), server.port());
    auto demo = session(QStringLiteral("demo_admin"), server.port());
    EXPECT_TRUE(refusal(QStringLiteral("nwst_clerk")).contains(QLatin1String("no room")));
    // Places are given back when sessions end.
    tarn.clear();
    QDeadlineTimer deadline(10000);
    QString last;
    do {
        QThread::msleep(100);
        auto c = connect(server.port());
        const auto verdict = login(*c, QStringLiteral("nwst_clerk"));
        last = verdict ? verdict->text : QString();
        if (verdict && verdict->accepted)
            break;
    } while (!deadline.hasExpired());
    EXPECT_EQ(last, QStringLiteral("Welcome"));
}

TEST_F(HostilePeers, TimeOutsCancelStalledStatementsAndLocksAreRefused)
{
    ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("2"),
                               QStringLiteral("--lock-timeout"), QStringLiteral("1")});
    ASSERT_TRUE(server.started());
    auto c = session(QStringLiteral("tarn_admin"), server.port());
    for (const char *sql : {"lock table nw_assignment in exclusive mode",
                            "begin lock table nw_assignment; end;",
                            "do $$ begin lock table nw_assignment; end $$",
                            "set statement_timeout = 0",
                            "select set_config('lock_timeout', '0', false) from dual"}) {
        const auto answer = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        ASSERT_TRUE(errorOf(answer)) << sql;
        EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::Denied)) << sql;
    }

    const auto slow = c->request(wire::Open{QStringLiteral("select pg_sleep(10) from dual"), {}, -1}, 20000);
    ASSERT_TRUE(errorOf(slow));
    EXPECT_EQ(errorOf(slow)->code, int(wire::ErrorCode::Timeout));
    EXPECT_TRUE(errorOf(slow)->text.contains(QLatin1String("longer than 2 seconds"))) << errorOf(slow)->text.toStdString();

    // A row another session holds: the wait ends at the lock time-out.
    const QString car = h().query(QStringLiteral("select min(a.id) from mossbridge.nw_assignment a "
                                                 "join mossbridge.nw_network n on n.id = a.network_id where n.code = 'TARN'"))
                            .value(0)
                            .value(0);
    fk::test::PgConnection holder(h().ownerConninfo());
    holder.exec(QStringLiteral("begin"));
    holder.exec(QStringLiteral("select id from mossbridge.nw_assignment where id = $1 for update"), {car});
    const auto blocked = c->request(wire::Exec{QStringLiteral("update nw_assignment set id = id where id = ") + car, {}});
    holder.exec(QStringLiteral("rollback"));
    ASSERT_TRUE(errorOf(blocked));
    EXPECT_EQ(errorOf(blocked)->code, int(wire::ErrorCode::Timeout));
    EXPECT_TRUE(errorOf(blocked)->text.contains(QLatin1String("another session holds"))) << errorOf(blocked)->text.toStdString();
    // The session goes on.
    const auto ok = c->request(wire::Exec{QStringLiteral("select 1 from dual"), {}});
    EXPECT_TRUE(ok && ok->is<wire::Affected>());
}

TEST_F(HostilePeers, NetworkRolesCannotLogInToTheDatabaseDirectly)
{
    auto c = session(QStringLiteral("tarn_admin"));
    for (const char *sql : {"alter role current_user password 'Guess1234'", "ALTER USER mossbridge_net_tarn PASSWORD 'x'",
                            "create role intruder login password 'x'"}) {
        const auto answer = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        ASSERT_TRUE(errorOf(answer)) << sql;
        EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::Denied)) << sql;
    }
    // Dynamic SQL is not read by the server; the password it may set opens no login.
    const auto dynamic = c->request(wire::Exec{
        QStringLiteral("do $$ begin execute format('alter role %I password %L', current_user, 'Guess1234'); end $$"), {}});
    ASSERT_TRUE(dynamic);
    try {
        fk::test::PgConnection direct(QStringLiteral("host=127.0.0.1 port=%1 dbname=mossbridge user=mossbridge_net_tarn "
                                                     "password=Guess1234 connect_timeout=10")
                                          .arg(h().databasePort()));
        ADD_FAILURE() << "a network role logged in over TCP";
    } catch (const fk::test::SqlError &e) {
        SUCCEED() << e.what();
    }
    h().exec(QStringLiteral("alter role mossbridge_net_tarn password null"));
}

TEST_F(HostilePeers, NetworkRolesExecuteNoSharedPackages)
{
    // Every schema in which a network role may run some function: its own, the dialect's
    // functions and the crypto functions; none of the packages shared across sessions.
    const auto schemas = h().query(QStringLiteral(
        "select distinct n.nspname from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname not in ('pg_catalog', 'information_schema') "
        "and has_schema_privilege('mossbridge_net_tarn', n.oid, 'USAGE') "
        "and has_function_privilege('mossbridge_net_tarn', p.oid, 'EXECUTE') order by 1"));
    EXPECT_EQ(schemas, (QList<QStringList>{{QStringLiteral("mossbridge")}, {QStringLiteral("oracle")},
                                           {QStringLiteral("public")}}));

    auto c = session(QStringLiteral("tarn_admin"));
    for (const char *sql : {"select dbms_pipe.send_message('side') from dual", "select dbms_alert.signal('a', 'b') from dual",
                            "select utl_file.fopen('/tmp', 'x', 'r') from dual"}) {
        const auto answer = c->request(wire::Open{QString::fromLatin1(sql), {}, -1});
        ASSERT_TRUE(errorOf(answer)) << sql;
        EXPECT_TRUE(errorOf(answer)->text.contains(QLatin1String("permission denied"))) << errorOf(answer)->text.toStdString();
    }
    const auto dialect = c->request(wire::Open{
        QStringLiteral("select nvl(cast(null as integer), 1) a, decode(1, 1, 'x', 'y') b, add_months(sysdate, 1) c from dual"), {}, -1});
    ASSERT_TRUE(dialect);
    EXPECT_TRUE(dialect->is<wire::End>()) << (errorOf(dialect) ? errorOf(dialect)->text.toStdString() : "");
}

TEST_F(HostilePeers, EveryTableANetworkWritesTakesAnInsert)
{
    // The insert draws the defaults (sequences) before anything else is checked: what a
    // table refuses then is its own rule, never a missing right.
    const auto tables = h().query(QStringLiteral(
        "select c.relname from pg_class c where c.relnamespace = 'mossbridge'::regnamespace "
        "and c.relkind in ('r', 'p') and has_table_privilege('mossbridge_net_tarn', c.oid, 'INSERT') order by 1"));
    ASSERT_GE(tables.size(), 10);
    fk::test::PgConnection tarn(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
    for (const QStringList &row : tables) {
        tarn.exec(QStringLiteral("begin"));
        try {
            tarn.exec(QStringLiteral("insert into mossbridge.%1 default values").arg(row.value(0)));
        } catch (const fk::test::SqlError &e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("permission denied"))) << e.what();
        }
        tarn.exec(QStringLiteral("rollback"));
    }
}

// A car of TARN, for tests that hold or wait for its row.
// A statement that switches its own statement time-out off and then runs past the budget,
// all within one request (a setting ends with its request): the cursor's later batches are
// statements of their own, which start with the time-out switched off. Only the watchdog
// stops it.
QString sleepsWithItsTimeOutOff(int seconds)
{
    // Past the first batch: batches hold at most 1,000 rows.
    return QStringLiteral(
               "select i, case when i = 1 then set_config('statement_' || 'timeout', '0', false) "
               "end as off, "
               "case when i = 1001 then pg_sleep(%1) end as slept from generate_series(1, 1001) i")
        .arg(seconds);
}

QString tarnCar(Harness &h)
{
    return h
        .query(QStringLiteral(
            "select min(a.id) from mossbridge.nw_assignment a "
            "join mossbridge.nw_network n on n.id = a.network_id where n.code = 'TARN'"))
        .value(0)
        .value(0);
}

TEST_F(HostilePeers, LimitsHoldWhateverTextSwitchedThemOff)
{
    ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("3"),
                               QStringLiteral("--lock-timeout"), QStringLiteral("1")});
    ASSERT_TRUE(server.started());
    const QString car = tarnCar(h());
    enum class Probe
    {
        LongStatement,
        LongStatementSwitchedOffWithin,
        LockWait,
        OpenTransaction
    };
    const struct
    {
        const char *sql;
        Probe probe;
    } cases[] = {
        {"do $$ begin execute 'set statement'||'_timeout = 1234567'; end $$", Probe::LongStatement},
        {"update pg_settings set setting = '0' where name = 'statement_timeout'",
         Probe::LongStatement},
        {"select set_config('statement_' || 'timeout', '0', false) from dual",
         Probe::LongStatement},
        {"set \"lock_timeout\" = 0", Probe::LockWait},
        {"do $$ begin execute 'set lock'||'_timeout = 0'; end $$", Probe::LockWait},
        {"select set_config('idle_in_transaction_' || 'session_timeout', '0', false) from dual",
         Probe::OpenTransaction},
        // A setting ends with its request: the probe switches the time-out off itself.
        {"select 1 from dual", Probe::LongStatementSwitchedOffWithin},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.sql);
        auto c = session(QStringLiteral("tarn_admin"), server.port());
        // Refused by its words, or run: either way the limit holds afterwards.
        const auto attempt = c->request(wire::Exec{QString::fromLatin1(tc.sql), {}});
        ASSERT_TRUE(attempt);
        if (errorOf(attempt)) {
            EXPECT_EQ(errorOf(attempt)->code, int(wire::ErrorCode::Denied))
                << errorOf(attempt)->text.toStdString();
        }
        QElapsedTimer timer;
        timer.start();
        switch (tc.probe) {
        case Probe::LongStatement:
        case Probe::LongStatementSwitchedOffWithin: {
            const auto slow =
                c->request(wire::Open{tc.probe == Probe::LongStatement
                                          ? QStringLiteral("select pg_sleep(30) from dual")
                                          : sleepsWithItsTimeOutOff(30),
                                      {},
                                      -1},
                           40000);
            ASSERT_TRUE(errorOf(slow));
            EXPECT_EQ(errorOf(slow)->code, int(wire::ErrorCode::Timeout));
            EXPECT_TRUE(errorOf(slow)->text.contains(QLatin1String("longer than 3 seconds")))
                << errorOf(slow)->text.toStdString();
            EXPECT_LT(timer.elapsed(), 10000);
            break;
        }
        case Probe::LockWait: {
            fk::test::PgConnection holder(h().ownerConninfo());
            holder.exec(QStringLiteral("begin"));
            holder.exec(
                QStringLiteral("select id from mossbridge.nw_assignment where id = $1 for update"),
                {car});
            const auto blocked = c->request(
                wire::Exec{QStringLiteral("update nw_assignment set id = id where id = ") + car,
                           {}},
                40000);
            holder.exec(QStringLiteral("rollback"));
            ASSERT_TRUE(errorOf(blocked));
            EXPECT_EQ(errorOf(blocked)->code, int(wire::ErrorCode::Timeout));
            EXPECT_TRUE(errorOf(blocked)->text.contains(QLatin1String("another session holds")))
                << errorOf(blocked)->text.toStdString();
            EXPECT_LT(timer.elapsed(), 10000);
            break;
        }
        case Probe::OpenTransaction: {
            // A transaction the client's SQL leaves open ends with its request: the session
            // holds nothing between requests that a time-out would have to end.
            const QList<QList<wire::Value>> pid = rowsOf(c->answers(
                c->send(wire::Open{QStringLiteral("select pg_backend_pid() from dual"), {}, -1})));
            ASSERT_EQ(pid.size(), 1);
            const QString backend = QString::number(pid.at(0).at(0).toInt());
            for (const char *sql : {"begin", "start transaction isolation level serializable"}) {
                const auto begun = c->request(wire::Open{QString::fromLatin1(sql), {}, -1});
                ASSERT_TRUE(begun && !errorOf(begun)) << sql;
                EXPECT_EQ(
                    h().query(QStringLiteral("select state from pg_stat_activity where pid = $1"),
                              {backend}),
                    (QList<QStringList>{{QStringLiteral("idle")}}))
                    << sql;
            }
            break;
        }
        }
        const auto ok = c->request(wire::Exec{QStringLiteral("select 1 from dual"), {}});
        EXPECT_TRUE(ok && ok->is<wire::Affected>());
    }
}

TEST_F(HostilePeers, AnotherNetworksStatementIsNotHeldPastTheLockBudget)
{
    ScratchServer server(h(), {QStringLiteral("--lock-timeout"), QStringLiteral("4")});
    ASSERT_TRUE(server.started());
    const QString holdExclusive = QStringLiteral(
        "do $$ begin execute 'lo'||'ck table nw_assignment in access exclusive mode'; "
        "perform pg_sleep(40); end $$");
    const struct
    {
        const char *name;
        QStringList before; // sent by the holder first, in requests of their own
        QString hold;
        QString lockMode;
        QString probe; // TARN's statement that the lock would hold up
        // Sent first by another session of the holder's network, which then holds
        // nw_label, so that the holder waits for its own network while it holds the table.
        QString accomplice = {};
    } cases[] = {
        {"the table taken through dynamic SQL",
         {},
         holdExclusive,
         QStringLiteral("AccessExclusiveLock"),
         QStringLiteral("select count(*) from nw_assignment")},
        {"after the holder switched off its own time-outs",
         {QStringLiteral("update pg_settings set setting = '0' where name = 'statement_timeout'"),
          QStringLiteral("set \"lock_timeout\" = 0"),
          QStringLiteral("do $$ begin execute 'set lock'||'_timeout = 0'; end $$")},
         holdExclusive,
         QStringLiteral("AccessExclusiveLock"),
         QStringLiteral("select count(*) from nw_assignment")},
        {"a share lock that holds up writes",
         {},
         QStringLiteral("do $$ begin execute 'lo'||'ck table nw_assignment in share mode'; "
                        "perform pg_sleep(40); end $$"),
         QStringLiteral("ShareLock"),
         QStringLiteral("update nw_assignment set id = id where id = -1")},
        {"a holder that waits for its own network",
         {QStringLiteral("do $$ begin execute 'set lock'||'_timeout = 0'; end $$")},
         QStringLiteral("do $$ begin execute 'lo'||'ck table nw_assignment in access exclusive "
                        "mode'; execute 'lo'||'ck table nw_label in access exclusive mode'; end "
                        "$$"),
         QStringLiteral("AccessExclusiveLock"),
         QStringLiteral("select count(*) from nw_assignment"),
         QStringLiteral("do $$ begin execute 'lo'||'ck table nw_label in access exclusive mode'; "
                        "perform pg_sleep(8); end $$")},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto mosb = session(QStringLiteral("mosb_viewer"), server.port());
        auto tarn = session(QStringLiteral("tarn_admin"), server.port());
        for (const QString &sql : tc.before)
            ASSERT_TRUE(mosb->request(wire::Exec{sql, {}})) << sql.toStdString();
        std::unique_ptr<WireClient> accomplice;
        if (!tc.accomplice.isEmpty()) {
            accomplice = session(QStringLiteral("mosb_admin"), server.port());
            accomplice->send(wire::Exec{tc.accomplice, {}});
            QDeadlineTimer labelHeld(10000);
            while (h().query(QStringLiteral("select count(*) from pg_locks where relation = "
                                            "'mossbridge.nw_label'::regclass and granted"))
                           .value(0)
                           .value(0) == QLatin1String("0") &&
                   !labelHeld.hasExpired())
                QThread::msleep(50);
        }
        const quint64 held = mosb->send(wire::Exec{tc.hold, {}});
        auto locked = [&] {
            return h().query(QStringLiteral(
                                 "select count(*) from pg_locks l join pg_stat_activity a on "
                                 "a.pid = l.pid where l.relation = "
                                 "'mossbridge.nw_assignment'::regclass and l.granted and l.mode "
                                 "= $1 and a.usename = 'mossbridge_net_mosb'"),
                             {tc.lockMode})
                       .value(0)
                       .value(0) != QLatin1String("0");
        };
        QDeadlineTimer deadline(10000);
        while (!locked() && !deadline.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(locked());

        // The other network's statement goes on within the lock budget, not after it.
        QElapsedTimer timer;
        timer.start();
        const auto probe = tarn->request(wire::Open{tc.probe, {}, -1}, 40000);
        ASSERT_TRUE(probe);
        EXPECT_TRUE(probe->is<wire::End>())
            << (errorOf(probe) ? errorOf(probe)->text.toStdString() : "");
        EXPECT_LT(timer.elapsed(), 4000);
        // The session that held the table was ended and told why.
        const QList<wire::Message> answers = mosb->answers(held, 10000);
        ASSERT_FALSE(answers.isEmpty());
        ASSERT_TRUE(answers.last().is<wire::Error>());
        EXPECT_TRUE(answers.last().as<wire::Error>().text.contains(QLatin1String("was ended")))
            << answers.last().as<wire::Error>().text.toStdString();
        EXPECT_TRUE(mosb->waitForClosed());
        EXPECT_FALSE(locked());
    }
}

// A session whose connection the database dropped opens it again: the new backend is the one
// the watchdog watches, so a limit the session switches off there still holds.
TEST_F(HostilePeers, LimitsHoldOnAConnectionOpenedAgainAfterADatabaseRestart)
{
    ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("2")});
    ASSERT_TRUE(server.started());
    auto c = session(QStringLiteral("tarn_admin"), server.port());
    auto backend = [&] {
        const QList<QList<wire::Value>> rows = rowsOf(
            c->answers(c->send(wire::Open{QStringLiteral("select pg_backend_pid() from dual"), {}, -1})));
        return rows.size() == 1 ? rows.at(0).at(0).toInt() : qint64(-1);
    };
    const qint64 before = backend();
    ASSERT_GT(before, 0);

    h().restartDatabase();

    // The first request finds the connection broken and runs on a new one.
    const auto off = c->request(
        wire::Exec{QStringLiteral("do $$ begin execute 'set statement'||'_timeout = 0'; end $$"), {}});
    ASSERT_TRUE(off);
    ASSERT_FALSE(errorOf(off)) << errorOf(off)->text.toStdString();
    const qint64 after = backend();
    EXPECT_GT(after, 0);
    EXPECT_NE(after, before);
    QElapsedTimer timer;
    timer.start();
    const auto slow = c->request(wire::Open{sleepsWithItsTimeOutOff(30), {}, -1}, 40000);
    ASSERT_TRUE(errorOf(slow));
    EXPECT_EQ(errorOf(slow)->code, int(wire::ErrorCode::Timeout)) << errorOf(slow)->text.toStdString();
    EXPECT_LT(timer.elapsed(), 8000);
}

TEST_F(HostilePeers, AStatementThatCatchesItsCancelEndsItsSession)
{
    ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("2")});
    ASSERT_TRUE(server.started());
    auto c = session(QStringLiteral("tarn_admin"), server.port());
    QElapsedTimer timer;
    timer.start();
    const auto answer = c->request(
        wire::Exec{QStringLiteral("do $$ begin for i in 1..1000 loop begin perform pg_sleep(30); "
                                  "exception when query_canceled then null; end; end loop; end $$"),
                   {}},
        60000);
    ASSERT_TRUE(errorOf(answer));
    EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::Timeout));
    EXPECT_TRUE(errorOf(answer)->text.contains(QLatin1String("the session was ended")))
        << errorOf(answer)->text.toStdString();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(c->waitForClosed());
    EXPECT_EQ(h().query(QStringLiteral("select count(*) from pg_stat_activity where query like "
                                       "'do $$ begin for i in 1..1000 loop%'"))
                  .value(0)
                  .value(0),
              QStringLiteral("0"));
}

TEST_F(HostilePeers, NoSessionChangesTheSettingsOfItsNetworksOtherSessions)
{
    const QString settingsSql = QStringLiteral(
        "select current_setting('default_transaction_read_only') ro, current_setting('DateStyle') "
        "ds, "
        "current_setting('default_transaction_isolation') iso, current_setting('work_mem') wm, "
        "current_setting('search_path') sp, current_setting('statement_timeout') st, "
        "case when current_user = session_user then 'own role' else current_user end r from dual");
    auto settingsOf = [&](WireClient &c) {
        QStringList values;
        const QList<QList<wire::Value>> rows =
            rowsOf(c.answers(c.send(wire::Open{settingsSql, {}, -1})));
        for (const wire::Value &v : rows.value(0))
            values << v.toText();
        return values;
    };
    const QStringList configured = settingsOf(*session(QStringLiteral("tarn_admin")));
    ASSERT_EQ(configured.size(), 7);
    const QString storedSql =
        QStringLiteral("select coalesce(string_agg(coalesce(d.datname, '*') || ':' || "
                       "array_to_string(s.setconfig, ';'), ' | '), '') "
                       "from pg_db_role_setting s left join pg_database d on d.oid = s.setdatabase "
                       "where s.setrole = 'mossbridge_net_mosb'::regrole");
    const QString stored = h().query(storedSql).value(0).value(0);
    const struct
    {
        const char *sql;
        bool removed; // from what the role stores, by the watchdog
    } cases[] = {
        {"do $$ begin execute 'alter '||'role current_user set default_transaction_read_only = "
         "on'; end $$",
         true},
        {"do $$ begin execute 'alter '||'role current_user set datestyle = ''SQL, DMY'''; end $$",
         true},
        {"do $$ begin execute 'alter '||'role current_user set default_transaction_isolation = "
         "serializable'; end $$",
         true},
        {"do $$ begin execute 'alter '||'role current_user set work_mem = ''1GB'''; end $$", true},
        {"do $$ begin execute 'alter '||'role current_user set search_path = public'; end $$",
         true},
        {"do $$ begin execute 'alter '||'role current_user set statement_timeout = 0'; end $$",
         true},
        {"do $$ begin execute format('alter '||'role %I in database %I set datestyle = %L', "
         "current_user, "
         "current_database(), 'German'); end $$",
         true},
        // A role of the network's group: the same rights, and the sessions start as their own.
        {"do $$ begin execute 'alter '||'role current_user set role = mossbridge_network'; end $$",
         false},
    };
    const QString car =
        h().query(QStringLiteral(
                      "select min(a.id) from mossbridge.nw_assignment a "
                      "join mossbridge.nw_network n on n.id = a.network_id where n.code = 'MOSB'"))
            .value(0)
            .value(0);
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.sql);
        auto viewer = session(QStringLiteral("mosb_viewer"));
        ASSERT_TRUE(viewer->request(wire::Exec{QString::fromLatin1(tc.sql), {}}));
        // The next session of the network starts with the configured settings, and writes.
        auto next = session(QStringLiteral("mosb_admin"));
        EXPECT_EQ(settingsOf(*next), configured);
        const auto write = next->request(wire::Exec{
            QStringLiteral("update nw_assignment set insured = insured where id = ") + car, {}});
        EXPECT_TRUE(write && write->is<wire::Affected>())
            << (errorOf(write) ? errorOf(write)->text.toStdString() : "");
        // Also after its requests, each of which ends with the settings it changed.
        EXPECT_EQ(settingsOf(*next), configured);
        if (!tc.removed) {
            h().exec(QStringLiteral("alter role mossbridge_net_mosb reset role"));
            continue;
        }
        // And what the role stores is put back.
        QDeadlineTimer deadline(5000);
        while (h().query(storedSql).value(0).value(0) != stored && !deadline.hasExpired())
            QThread::msleep(100);
        EXPECT_EQ(h().query(storedSql).value(0).value(0), stored);
    }
}

TEST_F(HostilePeers, AGuessingAttackKeepsNoRealUserOut)
{
    // Slots 1 s apart after the failures let pass, doubling to 4 s; an attempt whose slot
    // lies more than 8 s ahead is refused unchecked.
    ScratchServer server(h(), {QStringLiteral("--login-delay"), QStringLiteral("1000"),
                               QStringLiteral("--login-max-delay"), QStringLiteral("4000"),
                               QStringLiteral("--login-user-failures"), QStringLiteral("3"),
                               QStringLiteral("--login-address-failures"), QStringLiteral("6")});
    ASSERT_TRUE(server.started());
    const QString attacker = QStringLiteral("127.0.0.1");
    const QString elsewhere = QStringLiteral("127.0.0.2");
    const QString office = QStringLiteral("127.0.0.3"); // where the attacker sits among real users
    struct Outcome
    {
        wire::Verdict verdict;
        qint64 ms = 0;
    };
    auto attempt = [&](const QString &key, const QString &from) {
        QElapsedTimer timer;
        timer.start();
        auto c = connect(server.port(), from);
        const auto verdict = login(*c, key);
        return Outcome{verdict ? *verdict : wire::Verdict{false, QStringLiteral("no verdict"), {}},
                       timer.elapsed()};
    };
    // Wrong logins sent at once (the connections first, so that every login arrives before
    // the first verdict); collect() reads their verdicts.
    auto guess = [&](const QStringList &keys, const QString &from) {
        std::vector<std::unique_ptr<WireClient>> clients;
        for (qsizetype i = 0; i < keys.size(); ++i)
            clients.push_back(connect(server.port(), from));
        for (qsizetype i = 0; i < keys.size(); ++i)
            clients[size_t(i)]->send(wire::Login{QStringLiteral("Fendrake"),
                                                 QStringLiteral("2.05.00"),
                                                 {},
                                                 h().domain(keys[i]) + u'\\' + h().user(keys[i]),
                                                 QStringLiteral("wrong")});
        return clients;
    };
    auto collect = [](std::vector<std::unique_ptr<WireClient>> &clients) {
        QStringList verdicts;
        for (auto &c : clients) {
            const QList<wire::Message> answers = c->answers(1, 20000);
            verdicts << (answers.isEmpty() || !answers.last().is<wire::Verdict>()
                             ? QStringLiteral("no verdict")
                             : answers.last().as<wire::Verdict>().text);
        }
        return verdicts;
    };
    const QString wrong = QStringLiteral("Invalid user name or password");

    // Before the attack a user of the office logs in there.
    EXPECT_TRUE(attempt(QStringLiteral("demo_admin"), office).verdict.accepted);

    // The attacker guesses TARN\admin's password from its own address, and tries users of
    // several networks from the office; then it goes on, taking the next slots.
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << QStringList{QStringLiteral("tarn_admin"), QStringLiteral("mosb_admin"),
                             QStringLiteral("nwst_clerk"), QStringLiteral("tarn_clerk")}
                     .at(i % 4);
    auto first = guess(QStringList(8, QStringLiteral("tarn_admin")), attacker);
    auto atOffice = guess(names, office);
    EXPECT_EQ(collect(first), QStringList(8, wrong));
    EXPECT_EQ(collect(atOffice), QStringList(8, wrong));
    QElapsedTimer attackTimer;
    attackTimer.start();
    auto goingOn = guess(QStringList(3, QStringLiteral("tarn_admin")), attacker);
    auto goingOnAtOffice = guess(QStringList(3, QStringLiteral("nwst_clerk")), office);
    QThread::msleep(300); // their slots are taken

    // The real TARN\admin elsewhere gets in at once, not after a slot of the attack.
    const Outcome real = attempt(QStringLiteral("tarn_admin"), elsewhere);
    EXPECT_TRUE(real.verdict.accepted) << real.verdict.text.toStdString();
    EXPECT_LT(real.ms, 4000);
    // At the office, the user who got in there before passes the office's slowing.
    const Outcome regular = attempt(QStringLiteral("demo_admin"), office);
    EXPECT_TRUE(regular.verdict.accepted) << regular.verdict.text.toStdString();
    EXPECT_LT(regular.ms, 4000);
    // Someone new at the office, and TARN\admin at the attacker's own address, find the
    // slots taken for longer than they may wait: refused at once with the throttle's
    // message, not left to a time-out.
    for (const auto &[key, from] : {std::pair{QStringLiteral("mosb_viewer"), office},
                                    std::pair{QStringLiteral("tarn_admin"), attacker}}) {
        const Outcome o = attempt(key, from);
        EXPECT_EQ(o.verdict.text, QStringLiteral("Too many failed logins. Try again later."))
            << key.toStdString();
        EXPECT_LT(o.ms, 2000) << key.toStdString();
    }
    // Guessing stays slow: the attacker's last guesses were checked a slot apart.
    EXPECT_EQ(collect(goingOn), QStringList(3, wrong));
    EXPECT_EQ(collect(goingOnAtOffice), QStringList(3, wrong));
    EXPECT_GE(attackTimer.elapsed(), 8000);

    // Once the queue has moved on, the newcomer at the office waits for its slot and gets
    // in; after that success the office's failures no longer slow it down.
    const Outcome newcomer = attempt(QStringLiteral("mosb_viewer"), office);
    EXPECT_TRUE(newcomer.verdict.accepted) << newcomer.verdict.text.toStdString();
    const Outcome again = attempt(QStringLiteral("mosb_viewer"), office);
    EXPECT_TRUE(again.verdict.accepted) << again.verdict.text.toStdString();
    EXPECT_LT(again.ms, 4000);
}

TEST_F(HostilePeers, TheRealUserLogsInWhileAGuesserKeepsTrying)
{
    // The server's own throttle settings; the guesser sends about four wrong logins a
    // second for TARN\admin from its address, each on a connection of its own.
    ScratchServer server(h(), {});
    ASSERT_TRUE(server.started());
    const QString key = QStringLiteral("tarn_admin");
    const QString user = h().domain(key) + u'\\' + h().user(key);
    const QString host = h().host();
    const QString ca = h().caFile();
    const quint16 port = server.port();
    std::atomic<bool> stop = false;
    QStringList verdicts; // of the guesses, read by the guesser's thread
    std::unique_ptr<QThread> guesser(QThread::create([&] {
        std::vector<std::unique_ptr<WireClient>> waiting;
        auto take = [&](WireClient &c, int ms) {
            const QList<wire::Message> answers = c.answers(1, ms);
            if (answers.isEmpty() || !answers.last().is<wire::Verdict>())
                return false;
            verdicts << answers.last().as<wire::Verdict>().text;
            return true;
        };
        while (!stop) {
            QElapsedTimer pace;
            pace.start();
            auto c = std::make_unique<WireClient>(host, port, ca);
            c->setLocalAddress(QStringLiteral("127.0.0.5"));
            if (c->connectToServer()) {
                c->send(wire::Login{QStringLiteral("Fendrake"),
                                    QStringLiteral("2.05.00"),
                                    {},
                                    user,
                                    QStringLiteral("guess%1").arg(verdicts.size())});
                if (!take(*c, 200))
                    waiting.push_back(std::move(c));
            }
            QThread::msleep(quint64(std::max<qint64>(0, 250 - pace.elapsed())));
        }
        // Guesses still waiting for their slots are given up; those checked meanwhile count.
        for (auto &c : waiting)
            take(*c, 10);
    }));
    guesser->start();
    QThread::msleep(2000);

    // The real TARN\admin, with the right password from another address, gets in each
    // time within a normal login's time, however long the guessing goes on.
    for (int i = 0; i < 4; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto c = connect(server.port(), QStringLiteral("127.0.0.6"));
        const auto verdict = login(*c, key);
        ASSERT_TRUE(verdict) << i;
        EXPECT_TRUE(verdict->accepted) << i << ": " << verdict->text.toStdString();
        EXPECT_LT(timer.elapsed(), 4000) << i;
        QThread::msleep(1500);
    }
    stop = true;
    guesser->wait();

    // Guessing stayed slow: of the guesses over about 10 s, the three let pass and the
    // few whose slots came (1, 2 and 4 s apart) were checked; the rest refused unchecked.
    const qsizetype checked = verdicts.count(QStringLiteral("Invalid user name or password"));
    const qsizetype refused =
        verdicts.count(QStringLiteral("Too many failed logins. Try again later."));
    EXPECT_EQ(checked + refused, verdicts.size()) << verdicts.join(u'|').toStdString();
    EXPECT_GE(checked, 3);
    EXPECT_LE(checked, 9) << verdicts.join(u'|').toStdString();
    EXPECT_GE(refused, 10) << verdicts.join(u'|').toStdString();
}

TEST_F(HostilePeers, AnOverLongStatementIsRefusedBeforeItIsDecoded)
{
    // A small limit, and the server's own (1 Mi characters), which a 60 MiB statement
    // passes by far.
    const struct
    {
        QStringList arguments;
        qsizetype limit;
    } limits[] = {{{QStringLiteral("--max-sql"), QStringLiteral("2000")}, 2000}, {{}, 1024 * 1024}};
    for (const auto &l : limits) {
        SCOPED_TRACE(l.limit);
        ScratchServer server(h(), l.arguments);
        ASSERT_TRUE(server.started());
        auto c = session(QStringLiteral("tarn_admin"), server.port());
        // The limit counts characters: one of three bytes each is no longer than one of one.
        const QString wide = QStringLiteral("select '%1' as v from dual").arg(QString(l.limit - 100, u'車'));
        ASSERT_GT(wide.toUtf8().size(), l.limit);
        const auto fits = c->request(wire::Open{wide, {}, -1});
        ASSERT_TRUE(fits);
        EXPECT_TRUE(fits->is<wire::End>()) << (errorOf(fits) ? errorOf(fits)->text.toStdString() : "");
        const QStringList tooLong{
            QStringLiteral("select '%1' as v from dual").arg(QString(l.limit, u'車')),
            QStringLiteral("select 1 -- ") + QString(60 * 1024 * 1024, u'x')};
        for (const QString &sql : tooLong) {
            const qint64 before = server.peakKiB();
            const auto answer = c->request(wire::Exec{sql, {}}, 60000);
            ASSERT_TRUE(errorOf(answer));
            EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::TooLarge));
            EXPECT_TRUE(errorOf(answer)->text.contains(QStringLiteral("limit of %1 characters").arg(l.limit)))
                << errorOf(answer)->text.toStdString();
            // What is held is the frame as it came, not also its text decoded (twice its size).
            if (kMemoryMeasured) {
                EXPECT_LT(server.peakKiB() - before, qint64(sql.size()) / 1024 + 32 * 1024);
            }
        }
        const auto ok = c->request(wire::Exec{QStringLiteral("select 1 from dual"), {}});
        EXPECT_TRUE(ok && ok->is<wire::Affected>());
    }
}

// A client that asks and never reads its answers: the server stops serving it while its
// unsent answers exceed a few MiB (one large answer, or many small ones), holds no more than
// that, and ends the session once nothing was read for the idle time-out.
TEST_F(HostilePeers, UnreadAnswersStayBoundedAndTheSessionEnds)
{
    struct Case
    {
        const char *name;
        QString sql;
        int requests;
    };
    const Case cases[] = {
        // About 300 MB of rows in one answer.
        {"one large answer", QStringLiteral("select repeat('x', 1000) as filler from generate_series(1, 300000)"), 1},
        // 45 MB in 900 answers of 50 KB.
        {"many answers", QStringLiteral("select repeat('y', 50000) as filler"), 900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchServer server(h(), {QStringLiteral("--idle-timeout"), QStringLiteral("4")});
        ASSERT_TRUE(server.started()) << server.log().toStdString();
        auto client = session(QStringLiteral("tarn_admin"), server.port());
        const qint64 before = server.residentKiB();
        for (int i = 0; i < c.requests; ++i)
            client->send(wire::Open{c.sql, {}, -1});
        // Nothing is read from here on: the test sleeps instead of running its event loop.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && !server.log().contains(QStringLiteral("session 1 closed")))
            QThread::msleep(200);
        EXPECT_TRUE(server.log().contains(QStringLiteral("session 1 closed"))) << server.log().toStdString();
        // Ended by the idle time-out (4 s), not long after it.
        EXPECT_LT(waited.elapsed(), 12000);
        if (kMemoryMeasured) {
            EXPECT_LT(server.peakKiB() - before, 48 * 1024) << "peak grew by " << server.peakKiB() - before << " KiB";
        }
    }
}

// Sessions that come in a burst and leave give their memory back: each session's thread
// allocates from an arena of the allocator of its own, which kept what the session freed,
// so the server grew with every burst (200 sessions: 30 MB, more after each burst) though
// it held no more data. After a first burst (which also fills the spare connections and
// what is made once), each later burst's sessions each read a few MB of rows and leave: the
// server gives back at least three quarters of what they took, and a burst leaves it no
// larger than the burst before.
TEST_F(HostilePeers, SessionsThatLeaveGiveTheirMemoryBack)
{
    if (!kMemoryMeasured)
        GTEST_SKIP() << "memory is not measured under AddressSanitizer";
    constexpr int kSessions = 24;
    ScratchServer server(h(),
                         {QStringLiteral("--max-sessions-per-user"), QString::number(kSessions)});
    ASSERT_TRUE(server.started()) << server.log().toStdString();
    const qint64 threads = server.threads();
    // About 3 MB of rows for each session, in batches of 1,000 rows.
    const QString sql =
        QStringLiteral("select repeat('r', 1500) as filler from generate_series(1, 2000)");
    // The server's memory once the sessions' threads have ended and a moment has passed, as
    // soon as it is below `bound` (-1: after that moment whatever it is).
    auto afterTheyLeft = [&](qint64 bound) {
        QDeadlineTimer deadline(20000);
        while (server.threads() > threads && !deadline.hasExpired())
            QThread::msleep(50);
        EXPECT_LE(server.threads(), threads) << "session threads left running";
        QDeadlineTimer given(5000);
        QThread::msleep(1500);
        while (bound >= 0 && server.residentKiB() > bound && !given.hasExpired())
            QThread::msleep(100);
        return server.residentKiB();
    };
    auto burst = [&] {
        std::vector<std::unique_ptr<WireClient>> clients;
        for (int i = 0; i < kSessions; ++i) {
            clients.push_back(session(QStringLiteral("tarn_admin"), server.port()));
            const auto rows =
                clients.back()->answers(clients.back()->send(wire::Open{sql, {}, -1}), 60000);
            EXPECT_TRUE(!rows.isEmpty() && rows.last().is<wire::End>());
        }
    };
    burst();
    const qint64 before = afterTheyLeft(-1);
    qint64 previous = before;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        burst();
        const qint64 peak = server.peakKiB();
        const qint64 bound = before + (peak - before) / 4;
        const qint64 after = afterTheyLeft(bound);
        EXPECT_LE(after, bound) << "before " << before << " KiB, with the sessions up to " << peak
                                << " KiB, after " << after << " KiB";
        EXPECT_LT(after - previous, 4 * 1024)
            << "after the burst before " << previous << " KiB, now " << after;
        previous = after;
    }
}

// Rows affected by a statement sent as the client sends one; -1 for an error.
qint64 affected(WireClient &c, const QString &sql)
{
    const auto answer = c.request(wire::Exec{sql, {}});
    return answer && answer->is<wire::Affected>() ? answer->as<wire::Affected>().rowCount : -1;
}

// Two networks sharing a car: TARN originated it, MOSB handles it. On it MOSB's check and
// charge and an invoice of each network; beside it a car of TARN's own with TARN's check.
// All made and removed again as the installer.
class SharedCar
{
public:
    explicit SharedCar(Harness &h) : m_h(h)
    {
        tarn = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        mosb = value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
        car = value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, claim_num) "
                                   "values ($1, $2, 'HOSTILE-SHARED') returning id"),
                    {tarn, mosb});
        tarnCar = value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, claim_num) "
                                       "values ($1, $1, 'HOSTILE-TARN') returning id"),
                        {tarn});
        check = value(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, check_type, assignment_id) "
                                     "values ('0', 400, 0, 2, $1) returning id"),
                      {car});
        tarnCheck = value(QStringLiteral("insert into mossbridge.nw_check (num, amount, incoming, check_type, "
                                         "assignment_id) values ('0', 300, 0, 2, $1) returning id"),
                          {tarnCar});
        h.exec(QStringLiteral("insert into mossbridge.nw_assignment_charge (assignment_id, charge_type, charge_text, amount) "
                              "values ($1, 5, 'Towing', 400)"),
               {car});
        const QString invoice = QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, amount, incoming, "
                                               "invoice_type, network_id) values ($1, 250, 0, 2, $2) returning id");
        mosbInvoice = value(invoice, {car, mosb});
        tarnInvoice = value(invoice, {car, tarn});
    }
    ~SharedCar() { m_h.exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'HOSTILE-%'")); }

    // MOSB's money rows on the car and TARN's invoice as they stand: car, amount and mark of
    // each (and the invoices' networks).
    QString money() const
    {
        return value(QStringLiteral(
                         "select (select assignment_id || ':' || amount || ':' || coalesce(reference, '-') "
                         "from mossbridge.nw_check where id = $1) || ' ' || "
                         "(select coalesce(string_agg(charge_type || ':' || charge_text || ':' || amount, ','), '-') "
                         "from mossbridge.nw_assignment_charge where assignment_id = $2) || ' ' || "
                         "(select string_agg(id || ':' || assignment_id || ':' || amount || ':' || network_id || ':' || "
                         "coalesce(reference, '-'), ',' order by id) from mossbridge.nw_invoice where id in ($3, $4))"),
                     {check, car, mosbInvoice, tarnInvoice});
    }
    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h.query(sql, params).value(0).value(0);
    }

    QString tarn, mosb, car, tarnCar, check, tarnCheck, mosbInvoice, tarnInvoice;

private:
    Harness &m_h;
};

// Whatever statement the origin network sends, the handler's check stays where it is and
// what it is: an update finds no row of another network to change, a delete none to
// delete, and the forms that must report such a row (ON CONFLICT, MERGE) fail.
TEST_F(HostilePeers, TheOriginNetworkNeitherTakesNorChangesTheHandlersCheck)
{
    SharedCar shared(h());
    const QString before = shared.money();
    auto origin = session(QStringLiteral("tarn_admin"));
    const QString take = QStringLiteral("update nw_check set assignment_id = %1 where id = %2").arg(shared.tarnCar, shared.check);
    const QStringList attempts{
        take,
        QStringLiteral("with moved as (%1 returning id) delete from nw_check where id in (select id from moved)")
            .arg(take),
        QStringLiteral("insert into nw_check (id, assignment_id, num, amount, incoming, check_type) values "
                       "(%2, %1, '0', 1, 0, 2) on conflict (id) do update set assignment_id = %1, amount = 1")
            .arg(shared.tarnCar, shared.check),
        QStringLiteral("merge into nw_check k using (select %2 as id from dual) s on k.id = s.id "
                       "when matched then update set assignment_id = %1")
            .arg(shared.tarnCar, shared.check),
        QStringLiteral("do $$ begin execute '%1'; end $$").arg(take),
        QStringLiteral("do $$ begin execute 'prepare fk_take as %1'; execute 'execute fk_take'; end $$").arg(take),
        QStringLiteral("update nw_check set amount = 1, reference = '77' where id = %1").arg(shared.check),
        QStringLiteral("delete from nw_check where id = %1").arg(shared.check),
        QStringLiteral("merge into nw_check k using (select %1 as id from dual) s on k.id = s.id "
                       "when matched then delete")
            .arg(shared.check),
    };
    for (const QString &sql : attempts) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_LE(affected(*origin, sql), 0);
        EXPECT_EQ(shared.money(), before);
    }
    // The client's row writes, by key.
    wire::Apply move;
    move.table = QStringLiteral("NW_CHECK");
    move.kind = wire::ApplyKind::Update;
    move.keys = {{QStringLiteral("ID"), shared.check.toLongLong()}};
    move.changes = {{QStringLiteral("ASSIGNMENT_ID"), shared.tarnCar.toLongLong()}};
    wire::Apply remove = move;
    remove.kind = wire::ApplyKind::Delete;
    remove.changes = {};
    for (const wire::Apply &apply : {move, remove}) {
        const auto answer = origin->request(apply);
        ASSERT_TRUE(errorOf(answer));
        EXPECT_EQ(errorOf(answer)->code, int(wire::ErrorCode::Denied))
            << errorOf(answer)->text.toStdString();
        EXPECT_EQ(shared.money(), before);
    }
    // The origin changes its own check, on its own car only; the handler its own.
    EXPECT_EQ(affected(*origin, QStringLiteral("update nw_check set amount = 310 where id = %1").arg(shared.tarnCheck)), 1);
    EXPECT_EQ(affected(*origin, QStringLiteral("update nw_check set assignment_id = %1 where id = %2")
                                    .arg(shared.car, shared.tarnCheck)),
              -1);
    auto handler = session(QStringLiteral("mosb_admin"));
    EXPECT_EQ(affected(*handler, QStringLiteral("update nw_check set amount = 410 where id = %1").arg(shared.check)), 1);
    EXPECT_EQ(shared.value(QStringLiteral("select amount from mossbridge.nw_check where id = $1"), {shared.check}),
              QStringLiteral("410.00"));
}

// A row write of the origin network that reaches for the handler's check, charge or invoice
// is refused in words that say whose the row is; a key that finds no row at all is still
// "not found".
TEST_F(HostilePeers, ARefusedRowOfAnotherNetworkSaysWhoseItIs)
{
    SharedCar shared(h());
    const QString before = shared.money();
    auto origin = session(QStringLiteral("tarn_admin"));
    const auto write = [](const char *table, wire::ApplyKind kind, wire::ParamList keys,
                          wire::ParamList changes) {
        wire::Apply apply;
        apply.table = QLatin1String(table);
        apply.kind = kind;
        apply.keys = std::move(keys);
        apply.changes = std::move(changes);
        return apply;
    };
    const wire::ParamList check{{QStringLiteral("ID"), shared.check.toLongLong()}};
    const wire::ParamList charge{{QStringLiteral("CHARGE_TEXT"), QStringLiteral("Towing")},
                                 {QStringLiteral("CHARGE_TYPE"), qint64(5)},
                                 {QStringLiteral("ASSIGNMENT_ID"), shared.car.toLongLong()}};
    const wire::ParamList invoice{{QStringLiteral("ID"), shared.mosbInvoice.toLongLong()}};
    const wire::ParamList amount{{QStringLiteral("AMOUNT"), qint64(1)}};
    const QString owned =
        QStringLiteral("This %1 belongs to Mossbridge Network, the network that handles the car "
                       "(ID %2): only Mossbridge Network changes or deletes it.");
    const QString entered =
        QStringLiteral("Mossbridge Network handles this car (ID %1): its %2 are Mossbridge "
                       "Network's, and only Mossbridge Network enters them.");
    using wire::ApplyKind;
    const struct
    {
        wire::Apply apply;
        wire::ErrorCode code;
        QString text;
    } cases[] = {
        {write("NW_CHECK", ApplyKind::Update, check, amount), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("check"), shared.car)},
        {write("NW_CHECK", ApplyKind::Delete, check, {}), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("check"), shared.car)},
        {write("NW_ASSIGNMENT_CHARGE", ApplyKind::Update, charge, amount), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("charge"), shared.car)},
        {write("NW_ASSIGNMENT_CHARGE", ApplyKind::Delete, charge, {}), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("charge"), shared.car)},
        {write("NW_INVOICE", ApplyKind::Update, invoice, amount), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("invoice"), shared.car)},
        {write("NW_INVOICE", ApplyKind::Delete, invoice, {}), wire::ErrorCode::Denied,
         owned.arg(QStringLiteral("invoice"), shared.car)},
        {write("NW_CHECK", ApplyKind::Insert, {},
               {{QStringLiteral("ASSIGNMENT_ID"), shared.car.toLongLong()},
                {QStringLiteral("NUM"), QStringLiteral("0")},
                {QStringLiteral("AMOUNT"), qint64(5)},
                {QStringLiteral("INCOMING"), qint64(0)},
                {QStringLiteral("CHECK_TYPE"), qint64(2)}}),
         wire::ErrorCode::Sql, entered.arg(shared.car, QStringLiteral("checks"))},
        {write("NW_ASSIGNMENT_CHARGE", ApplyKind::Insert, {},
               {{QStringLiteral("ASSIGNMENT_ID"), shared.car.toLongLong()},
                {QStringLiteral("CHARGE_TYPE"), qint64(6)},
                {QStringLiteral("CHARGE_TEXT"), QStringLiteral("Storage")},
                {QStringLiteral("AMOUNT"), qint64(5)}}),
         wire::ErrorCode::Sql, entered.arg(shared.car, QStringLiteral("charges"))},
        // No such row: the words of a row someone else took away.
        {write("NW_CHECK", ApplyKind::Update, {{QStringLiteral("ID"), qint64(-5)}}, amount),
         wire::ErrorCode::Conflict, QStringLiteral("Record not found or changed by another user")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2").arg(c.apply.table).arg(int(c.apply.kind)).toStdString());
        const auto answer = origin->request(c.apply);
        ASSERT_TRUE(errorOf(answer));
        EXPECT_EQ(errorOf(answer)->code, int(c.code)) << errorOf(answer)->text.toStdString();
        EXPECT_EQ(errorOf(answer)->text, c.text);
        EXPECT_EQ(shared.money(), before);
    }
}

// Taking a car back, handing it on or deleting it never writes another network's money:
// the rows stay their network's, and a car that holds another network's rows is not
// deleted with them. A shared car's charges are its handler's, as its checks are.
TEST_F(HostilePeers, MovingOrDeletingACarLeavesAnotherNetworksMoneyAlone)
{
    SharedCar shared(h());
    const QString before = shared.money();
    auto origin = session(QStringLiteral("tarn_admin"));
    auto handler = session(QStringLiteral("mosb_admin"));
    const QString handTo = QStringLiteral("update nw_assignment set network_id = %1 where id = %2");
    const QStringList changes{
        QStringLiteral("update nw_check set amount = 0, reference = '1' where id = %1").arg(shared.check),
        QStringLiteral("delete from nw_check where id = %1").arg(shared.check),
        QStringLiteral("update nw_assignment_charge set amount = 0 where assignment_id = %1").arg(shared.car),
        QStringLiteral("delete from nw_assignment_charge where assignment_id = %1").arg(shared.car),
        QStringLiteral("update nw_invoice set amount = 0, reference = '1' where id = %1").arg(shared.mosbInvoice),
        QStringLiteral("delete from nw_invoice where id = %1").arg(shared.mosbInvoice),
    };

    // While MOSB handles the car, TARN writes none of its charges.
    EXPECT_EQ(affected(*origin, QStringLiteral("insert into nw_assignment_charge (assignment_id, charge_type, "
                                               "charge_text, amount) values (%1, 5, 'Storage', 1)")
                                    .arg(shared.car)),
              -1);
    for (const QString &sql : changes)
        EXPECT_EQ(affected(*origin, sql), 0) << sql.toStdString();
    EXPECT_EQ(shared.money(), before);

    // TARN takes the car back: MOSB's rows stay MOSB's.
    ASSERT_EQ(affected(*origin, handTo.arg(shared.tarn, shared.car)), 1);
    for (const QString &sql : changes)
        EXPECT_EQ(affected(*origin, sql), 0) << sql.toStdString();
    ASSERT_EQ(affected(*origin, handTo.arg(shared.mosb, shared.car)), 1);
    EXPECT_EQ(shared.money(), before);

    // Neither network deletes the car while it holds the other's money.
    for (WireClient *c : {origin.get(), handler.get()}) {
        const auto answer = c->request(wire::Exec{QStringLiteral("delete from nw_assignment where id = ") + shared.car, {}});
        ASSERT_TRUE(errorOf(answer));
        EXPECT_TRUE(errorOf(answer)->text.contains(QLatin1String("of another network"))) << errorOf(answer)->text.toStdString();
    }
    EXPECT_EQ(shared.money(), before);

    // The handler writes its charges; a network deletes a car whose money is all its own.
    EXPECT_EQ(affected(*handler, QStringLiteral("update nw_assignment_charge set amount = 450 where assignment_id = %1")
                                     .arg(shared.car)),
              1);
    EXPECT_EQ(affected(*origin, QStringLiteral("delete from nw_assignment where id = ") + shared.tarnCar), 1);
    EXPECT_EQ(shared.value(QStringLiteral("select count(*) from mossbridge.nw_check where id = $1"), {shared.tarnCheck}),
              QStringLiteral("0"));
}

// The work on a shared car is its handler's: the pool and the pickup, the auction, the award
// and the sale, the fees, the titles, the charges being complete, the status and the
// closing. Whatever statement the origin network sends to change one of those columns is
// refused in words that name the handler, and the car stays as it was; the origin still
// changes what it entered, takes the car back and hands it on, and the handler works it.
TEST_F(HostilePeers, TheOriginNetworkLeavesTheHandlersWorkOnTheCarAlone)
{
    SharedCar shared(h());
    const QString pool =
        shared.value(QStringLiteral("select min(id) from mossbridge.nw_pool where network_id = $1"),
                     {shared.mosb});
    ASSERT_FALSE(pool.isEmpty());
    // A column of the handler's work, a value that differs from the car's (as SQL and as the
    // client's row write sends it).
    struct Work
    {
        const char *column;
        QString sql;
        wire::Value value;
    };
    const QString day = QStringLiteral("timestamp '2027-03-04 00:00:00'");
    const wire::Value dayValue = QDateTime(QDate(2027, 3, 4), QTime(0, 0));
    const auto text = [](const char *t) {
        return std::pair{QStringLiteral("'%1'").arg(QLatin1String(t)), wire::Value(t)};
    };
    const auto number = [](qint64 n) { return std::pair{QString::number(n), wire::Value(n)}; };
    QList<Work> work;
    const auto add = [&work](const char *column, const std::pair<QString, wire::Value> &v) {
        work.append({column, v.first, v.second});
    };
    const std::pair<QString, wire::Value> date{day, dayValue};
    // Pool and pickup.
    add("pool_id", number(pool.toLongLong()));
    add("date_assigned_to_pool", date);
    add("entered_by", text("Origin"));
    add("pickup_date", date);
    add("pool_stock_num", text("S-1"));
    for (const char *c : {"pool_pool_id", "pool_ctrl_num", "pool_inventory_id"})
        add(c, number(7));
    // Auction, award and sale.
    add("auction_start_date", date);
    add("auction_end_date", date);
    add("min_bid", number(7));
    add("bid_inc", number(7));
    add("qv_carid", number(7));
    add("auction_award_date", date);
    add("sale_date", date);
    add("sale_amount", number(7));
    for (const char *c : {"buyer_name", "buyer_address", "buyer_city", "buyer_zip", "buyer_phone"})
        add(c, text("B"));
    add("buyer_state", text("TX"));
    add("buyer_date", date);
    // Fees.
    for (const char *c :
         {"paid_out_storage", "paid_out_wrecker", "paid_out_other", "pool_fee", "pool_wrecker",
          "pool_other", "network_fee", "title_fee", "trip_fee", "telex_fee"})
        add(c, number(7));
    // Titles.
    add("title_num", text("T-1"));
    for (const char *c : {"title_vendor_received_date", "title_state_sent_date",
                          "title_state_received_date", "title_pool_sent_date"})
        add(c, date);
    add("name_for_title", text("N"));
    add("previous_owner_info", text("P"));
    add("send_title_to_pool", number(1));
    add("title_code", text("CLEAR"));
    add("title_state", text("TX"));
    // Charges, status and closing.
    for (const char *c : {"charges_done", "status_new_assignment", "status_needs_pickup",
                          "status_active", "status_titles", "status_closed"})
        add(c, number(1));
    add("action_pending", number(0));
    add("closed_date", date);

    const QString row =
        QStringLiteral("select to_jsonb(a)::text from mossbridge.nw_assignment a where id = $1");
    const QString before = shared.value(row, {shared.car});
    auto origin = session(QStringLiteral("tarn_admin"));
    // Refused in the handler's name, and the car as it was.
    const auto refused = [&](const std::optional<wire::Message> &answer, const QString &what,
                             const QString &unchanged) {
        ASSERT_TRUE(errorOf(answer)) << what.toStdString() << " was not refused";
        EXPECT_TRUE(
            errorOf(answer)->text.startsWith(QLatin1String("Mossbridge Network handles this car")))
            << what.toStdString() << ": " << errorOf(answer)->text.toStdString();
        EXPECT_EQ(shared.value(row, {shared.car}), unchanged) << what.toStdString();
    };
    for (const Work &w : work) {
        const QString set = QStringLiteral("%1 = %2").arg(QLatin1String(w.column), w.sql);
        const QString update =
            QStringLiteral("update nw_assignment set %1 where id = %2").arg(set, shared.car);
        QString quoted = update;
        quoted.replace(u'\'', QStringLiteral("''"));
        const QStringList statements{
            update,
            QStringLiteral("with w as (%1 returning id) select count(*) from w").arg(update),
            QStringLiteral("do $$ begin execute '%1'; end $$").arg(quoted),
            QStringLiteral(
                "do $$ begin execute 'prepare fk_work as %1'; execute 'execute fk_work'; end $$")
                .arg(quoted),
            QStringLiteral(
                "insert into nw_assignment (id, origin_network_id, network_id) values (%1, %2, %2) "
                "on conflict (id) do update set %3")
                .arg(shared.car, shared.tarn, set),
            QStringLiteral(
                "merge into nw_assignment a using (select %1 as id from dual) s on a.id = s.id "
                "when matched then update set %2")
                .arg(shared.car, set),
        };
        for (const QString &sql : statements)
            refused(origin->request(wire::Exec{sql, {}}), sql, before);
        // The client's row write, as the car editor and the money windows post it.
        wire::Apply apply;
        apply.table = QStringLiteral("NW_ASSIGNMENT");
        apply.keys = {{QStringLiteral("ID"), shared.car.toLongLong()}};
        apply.changes = {{QString::fromLatin1(w.column).toUpper(), w.value}};
        refused(origin->request(apply), QStringLiteral("row write of ") + QLatin1String(w.column),
                before);
    }
    // A function of the server that writes the handler's columns with the caller's rights.
    const QString auction =
        QStringLiteral("select * from nw_start_auction(%1, timestamp '2027-03-04 09:00:00', "
                       "timestamp '2027-03-05 18:00:00', 10, 5)")
            .arg(shared.car);
    refused(origin->request(wire::Exec{auction, {}}), auction, before);

    // What the origin entered stays its to change.
    for (const QString &own :
         {QStringLiteral("insured = 'Other Insured'"), QStringLiteral("vin = 'VIN-ORIGIN-1'"),
          QStringLiteral("location_city = 'Austin'"), QStringLiteral("released = 1"),
          QStringLiteral("lawsuit = 1"), QStringLiteral("spinst1 = 'Call first'"),
          QStringLiteral("text_status = 'Waiting'"), QStringLiteral("needs_attention = 1")})
        EXPECT_EQ(affected(*origin, QStringLiteral("update nw_assignment set %1 where id = %2")
                                        .arg(own, shared.car)),
                  1)
            << own.toStdString();

    // The handler works the car: every column in one statement.
    auto handler = session(QStringLiteral("mosb_admin"));
    QStringList sets;
    for (const Work &w : work)
        sets << QStringLiteral("%1 = %2").arg(QLatin1String(w.column), w.sql);
    EXPECT_EQ(affected(*handler, QStringLiteral("update nw_assignment set %1 where id = %2")
                                     .arg(sets.join(QStringLiteral(", ")), shared.car)),
              1);
    EXPECT_EQ(shared.value(
                  QStringLiteral("select action_pending || ' ' || charges_done || ' ' || pool_id "
                                 "from mossbridge.nw_assignment where id = $1"),
                  {shared.car}),
              QStringLiteral("0 1 ") + pool);

    // The origin takes the car back (and with it the work) and hands it on again.
    EXPECT_EQ(affected(*origin, QStringLiteral(
                                    "update nw_assignment set network_id = %1, action_pending = 1 "
                                    "where id = %2")
                                    .arg(shared.tarn, shared.car)),
              1);
    EXPECT_EQ(
        affected(*origin, QStringLiteral("update nw_assignment set network_id = %1 where id = %2")
                              .arg(shared.mosb, shared.car)),
        1);
    const QString handedOn = shared.value(row, {shared.car});
    refused(
        origin->request(wire::Exec{
            QStringLiteral("update nw_assignment set action_pending = 0 where id = ") + shared.car,
            {}}),
        QStringLiteral("closing after handing it on"), handedOn);
}

// Check and invoice numbers come from the network's own counters; control numbers also
// from a handler network's, for the car the origin creates for it.
TEST_F(HostilePeers, ANetworkDrawsOnlyItsOwnCheckAndInvoiceNumbers)
{
    SharedCar shared(h());
    const QString counters = QStringLiteral("select ctrl_num || '/' || check_num || '/' || invoice_num "
                                            "from mossbridge.nw_network where id = $1");
    auto draw = [&](WireClient &c, const char *procedure, const QString &network) {
        wire::Call call;
        call.procedure = QLatin1String(procedure);
        call.params = {{QStringLiteral("NETWORK_ID"), wire::Direction::In, wire::FieldType::Integer, network.toLongLong()},
                       {QStringLiteral("RESULT"), wire::Direction::Out, wire::FieldType::Integer, {}}};
        const auto answer = c.request(call);
        return answer && answer->is<wire::CallResult>();
    };
    auto origin = session(QStringLiteral("tarn_admin"));
    const QString mosbBefore = shared.value(counters, {shared.mosb});
    EXPECT_FALSE(draw(*origin, "GET_NEXT_CHECK_NUM", shared.mosb));
    EXPECT_FALSE(draw(*origin, "GET_NEXT_INVOICE_NUM", shared.mosb));
    EXPECT_EQ(affected(*origin, QStringLiteral("select next_network_number(%1, 'CHECK') from dual").arg(shared.mosb)), -1);
    EXPECT_EQ(shared.value(counters, {shared.mosb}), mosbBefore);

    EXPECT_TRUE(draw(*origin, "GET_NEXT_CHECK_NUM", shared.tarn));
    EXPECT_TRUE(draw(*origin, "GET_NEXT_INVOICE_NUM", shared.tarn));
    EXPECT_TRUE(draw(*origin, "GET_NEXT_CTRL_NUM", shared.mosb));
    auto stranger = session(QStringLiteral("nwst_clerk"));
    EXPECT_FALSE(draw(*stranger, "GET_NEXT_CTRL_NUM", shared.mosb));
    const QStringList after = shared.value(counters, {shared.mosb}).split(u'/');
    const QStringList was = mosbBefore.split(u'/');
    EXPECT_EQ(after.value(0).toLongLong(), was.value(0).toLongLong() + 1);
    EXPECT_EQ(after.mid(1), was.mid(1));
}

// Advisory locks fill the lock table every session of the database shares, and a
// session-level one outlives its request: they are refused. Prepared statements, cursors
// kept past their transaction and listening end with the request that made them.
TEST_F(HostilePeers, ARequestLeavesNoLocksOrSessionStateBehind)
{
    auto c = session(QStringLiteral("tarn_admin"));
    for (const char *sql : {"select count(pg_advisory_lock(i)) from generate_series(1, 5000) i",
                            "do $$ begin for i in 1..5000 loop perform pg_advisory_lock_shared(i); end loop; end $$",
                            "select pg_try_advisory_lock(1, 2) from dual",
                            "select count(pg_advisory_xact_lock(i)) from generate_series(1, 5000) i"}) {
        const auto answer = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        ASSERT_TRUE(errorOf(answer)) << sql;
        EXPECT_TRUE(errorOf(answer)->text.contains(QLatin1String("permission denied"))) << errorOf(answer)->text.toStdString();
        EXPECT_EQ(h().query(QStringLiteral("select count(*) from pg_locks where locktype = 'advisory'")).value(0).value(0),
                  QStringLiteral("0"))
            << sql;
    }

    for (const char *sql : {"prepare fk_kept as select 1",
                            "do $$ begin execute 'declare fk_held cursor with hold for select 1'; end $$",
                            "do $$ begin execute 'lis'||'ten fk_channel'; execute 'prepare fk_inner as select 2'; end $$"}) {
        const auto answer = c->request(wire::Exec{QString::fromLatin1(sql), {}});
        ASSERT_TRUE(answer && !errorOf(answer)) << sql << ": " << errorOf(answer)->text.toStdString();
    }
    const QList<QList<wire::Value>> left = rowsOf(c->answers(c->send(wire::Open{
        QStringLiteral("select (select count(*) from pg_prepared_statements where name in ('fk_kept', 'fk_inner')) "
                       "|| '/' || (select count(*) from pg_cursors where name = 'fk_held') "
                       "|| '/' || (select count(*) from pg_listening_channels()) as left_over from dual"),
        {},
        -1})));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).at(0).toText(), QStringLiteral("0/0/0"));

    // Another network's session and an operator's connection go on as ever.
    auto other = session(QStringLiteral("mosb_admin"));
    EXPECT_EQ(affected(*other, QStringLiteral("update nw_assignment set insured = insured where claim_num = 'MOSB-CLAIM-1'")), 1);
    EXPECT_EQ(h().query(QStringLiteral("select count(*) from pg_stat_activity where pid = pg_backend_pid()")).value(0).value(0),
              QStringLiteral("1"));
}

// A session that holds the row of its role's stored settings (changed again in its still
// open transaction, a long statement after it) keeps the watchdog from nothing: the reset
// of that row is tried again next round, the rest of the round goes on, and the budgets
// hold for every network, the holder's too.
TEST_F(HostilePeers, TheWatchdogWaitsForNothingASessionHolds)
{
    ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("4"),
                               QStringLiteral("--lock-timeout"), QStringLiteral("2")});
    ASSERT_TRUE(server.started());
    const QString stored = QStringLiteral("select coalesce(string_agg(array_to_string(s.setconfig, ';'), ' | '), '') "
                                          "from pg_db_role_setting s where s.setrole = $1::regrole");
    const QString tarnStored = h().query(stored, {QStringLiteral("mossbridge_net_tarn")}).value(0).value(0);
    // A default the watchdog is to remove lies committed in the row (stored by the operator:
    // a request commits nothing before it ends), and the holder changes that row in its
    // request, which then catches every cancel. Should the watchdog have removed the default
    // before the holder reached the row, the holder gives up and the default is stored again.
    const QString hold = QStringLiteral(
        "do $$ begin "
        "if not exists (select 1 from pg_db_role_setting where setrole = current_user::regrole and "
        "setdatabase = 0 "
        "and 'work_mem=1MB' = any (setconfig)) then raise exception 'too late'; end if; "
        "execute 'alter '||'role current_user set work_mem = ''2MB'''; "
        "for i in 1..100 loop begin perform pg_sleep(40); exception when query_canceled then null; "
        "end; end loop; "
        "end $$");
    auto holder = session(QStringLiteral("mosb_viewer"), server.port());
    auto holding = [&] {
        return h().query(QStringLiteral("select count(*) from pg_stat_activity where usename = 'mossbridge_net_mosb' "
                                        "and wait_event = 'PgSleep'"))
                   .value(0)
                   .value(0) != QLatin1String("0");
    };
    QElapsedTimer held;
    quint64 holdId = 0;
    for (int attempt = 0; attempt < 10 && !holding(); ++attempt) {
        h().exec(QStringLiteral("alter role mossbridge_net_mosb set work_mem = '1MB'"));
        held.start();
        holdId = holder->send(wire::Open{hold, {}, -1});
        QDeadlineTimer sleeping(10000);
        bool gaveUp = false;
        while (!holding() && !gaveUp && !sleeping.hasExpired())
            gaveUp = !holder->answers(holdId, 50).isEmpty();
    }
    ASSERT_TRUE(holding());

    // Another network stores a default on its role, and runs past the statement budget with
    // its own time-out switched off.
    auto tarn = session(QStringLiteral("tarn_admin"), server.port());
    ASSERT_EQ(affected(*tarn, QStringLiteral("do $$ begin execute 'alter '||'role current_user set datestyle = "
                                             "''German'''; end $$")),
              0);
    QElapsedTimer timer;
    timer.start();
    const auto slow = tarn->request(wire::Open{sleepsWithItsTimeOutOff(30), {}, -1}, 40000);
    ASSERT_TRUE(errorOf(slow));
    EXPECT_EQ(errorOf(slow)->code, int(wire::ErrorCode::Timeout)) << errorOf(slow)->text.toStdString();
    EXPECT_LT(timer.elapsed(), 9000);
    EXPECT_EQ(h().query(stored, {QStringLiteral("mossbridge_net_tarn")}).value(0).value(0), tarnStored);

    // The holder's statement did not run on either, and the row it held was tried.
    const QList<wire::Message> answers = holder->answers(holdId, 30000);
    ASSERT_FALSE(answers.isEmpty());
    EXPECT_TRUE(answers.last().is<wire::Error>());
    EXPECT_LT(held.elapsed(), 15000);
    EXPECT_TRUE(server.log().contains(
        QLatin1String("cannot reset the defaults a network role stored on itself: "
                      "mossbridge_net_mosb")))
        << server.log().toStdString();
    h().exec(QStringLiteral("alter role mossbridge_net_mosb reset work_mem"));
    h().exec(QStringLiteral("alter role mossbridge_net_tarn reset datestyle"));
}

// A session of one network listens, another floods the channel with about 100 MB of
// notifications. The listening ends with the request that began it, also when the request
// would commit it and go on listening (refused: a request commits nothing before it ends),
// so the server holds none of them.
TEST_F(HostilePeers, NotificationsNeitherPileUpInTheServerNorOutliveTheirRequest)
{
    const QString flood = QStringLiteral(
        "select count(pg_notify('fk_flood', i || repeat('x', 7000))) from generate_series(1, 15000) i");
    const struct
    {
        const char *name;
        QString listen;
        bool refused;
    } cases[] = {
        {"listening in a request of its own",
         QStringLiteral("do $$ begin execute 'lis'||'ten fk_flood'; end $$"), false},
        {"listening committed while its request goes on",
         QStringLiteral(
             "do $$ begin execute 'lis'||'ten fk_flood'; commit; perform pg_sleep(8); end $$"),
         true},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        ScratchServer server(h(), {QStringLiteral("--statement-timeout"), QStringLiteral("60")});
        ASSERT_TRUE(server.started());
        auto listener = session(QStringLiteral("tarn_admin"), server.port());
        auto sender = session(QStringLiteral("mosb_admin"), server.port());
        const qint64 before = server.residentKiB();
        QElapsedTimer timer;
        timer.start();
        const QList<wire::Message> answers =
            listener->answers(listener->send(wire::Open{tc.listen, {}, -1}), 30000);
        ASSERT_FALSE(answers.isEmpty());
        if (tc.refused) {
            ASSERT_TRUE(answers.last().is<wire::Error>());
            EXPECT_TRUE(answers.last().as<wire::Error>().text.contains(
                QLatin1String("invalid transaction termination")))
                << answers.last().as<wire::Error>().text.toStdString();
            EXPECT_LT(timer.elapsed(), 8000);
        } else {
            ASSERT_TRUE(answers.last().is<wire::End>()) << answers.last().as<wire::Error>().text.toStdString();
        }
        const auto sent = sender->request(wire::Exec{flood, {}}, 60000);
        ASSERT_TRUE(sent && sent->is<wire::Affected>())
            << (errorOf(sent) ? errorOf(sent)->text.toStdString() : "");
        // The listener's next requests: served, and it listens no more.
        for (int i = 0; i < 2; ++i) {
            const QList<QList<wire::Value>> channels = rowsOf(listener->answers(
                listener->send(wire::Open{QStringLiteral("select count(*) from pg_listening_channels()"), {}, -1}), 60000));
            ASSERT_EQ(channels.size(), 1);
            EXPECT_EQ(channels.at(0).at(0).toInt(), 0);
        }
        if (kMemoryMeasured) {
            EXPECT_LT(server.peakKiB() - before, 32 * 1024) << "peak grew by " << server.peakKiB() - before << " KiB";
            EXPECT_LT(server.residentKiB() - before, 16 * 1024);
        }
    }
}

// What reaches one of the server's database connections unasked (a session listened in the
// moment between its request's commit and the end of its listening) is dropped as it
// arrives: about 100 MB of notifications leave nothing behind in the process.
TEST_F(HostilePeers, ADatabaseConnectionDropsTheNotificationsThatReachIt)
{
    PgConnection db;
    db.open(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")).toUtf8());
    db.exec("listen fk_unasked");
    h().exec(QStringLiteral("select count(pg_notify('fk_unasked', i || repeat('x', 7000))) from "
                            "generate_series(1, 15000) i"));
    const struct mallinfo2 before = mallinfo2();
    db.exec("select 1");
    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(PQnotifies(db.handle()), nullptr);
    if (kMemoryMeasured) {
        const qint64 held =
            qint64(after.uordblks + after.hblkhd) - qint64(before.uordblks + before.hblkhd);
        EXPECT_LT(held, 8 * 1024 * 1024) << "held " << held << " bytes";
    }
}

// Each request is a transaction of its own, whatever kind it is and whatever its statement
// runs: a DO block or a procedure that commits within it is refused, and what it wrote
// before that commit is not kept.
TEST_F(HostilePeers, ARequestCommitsNothingBeforeItEnds)
{
    h().exec(QStringLiteral(
        "create or replace procedure public.fk_commits_within(p_car bigint) language plpgsql as $$ "
        "begin update mossbridge.nw_assignment set color = 'COMMITTED' where id = p_car; commit; "
        "raise exception 'after its commit'; end $$"));
    const QString car = tarnCar(h());
    const QString colorSql =
        QStringLiteral("select coalesce(color, '') from mossbridge.nw_assignment where id = $1");
    const QString color = h().query(colorSql, {car}).value(0).value(0);
    const QString block =
        QStringLiteral("do $$ begin update nw_assignment set color = 'COMMITTED' where id = %1; "
                       "commit; raise exception 'after its commit'; end $$")
            .arg(car);
    wire::Call call;
    call.procedure = QStringLiteral("fk_commits_within");
    call.params = {
        {QStringLiteral("P_CAR"), wire::Direction::In, wire::FieldType::Integer, car.toLongLong()}};
    const struct
    {
        const char *name;
        wire::Body request;
    } cases[] = {
        {"open of a block", wire::Open{block, {}, -1}},
        {"exec of a block", wire::Exec{block, {}}},
        {"open of a procedure's call",
         wire::Open{QStringLiteral("call public.fk_commits_within(%1)").arg(car), {}, -1}},
        {"exec of a procedure's call",
         wire::Exec{QStringLiteral("call public.fk_commits_within(%1)").arg(car), {}}},
        {"call of the procedure", call},
    };
    auto c = session(QStringLiteral("tarn_admin"));
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto answer = c->request(tc.request);
        ASSERT_TRUE(errorOf(answer));
        EXPECT_TRUE(
            errorOf(answer)->text.contains(QLatin1String("invalid transaction termination")))
            << errorOf(answer)->text.toStdString();
        EXPECT_EQ(h().query(colorSql, {car}).value(0).value(0), color);
    }
    // The session goes on, its writes commit when its request ends.
    EXPECT_EQ(
        affected(*c, QStringLiteral("update nw_assignment set color = color where id = ") + car),
        1);
    h().exec(QStringLiteral("drop procedure public.fk_commits_within(bigint)"));
}

// Settings a request changes end with it, however they were changed: the session's next
// request runs with its role's settings. What the session itself keeps set stays: its
// start-up settings (search path, time-outs, its own role) and the context the change log
// reads (its change reason).
TEST_F(HostilePeers, SettingsARequestChangesEndWithIt)
{
    const QString settingsSql = QStringLiteral(
        "select current_setting('work_mem') wm, current_setting('DateStyle') ds, "
        "current_setting('default_transaction_read_only') ro, current_setting('search_path') sp, "
        "current_setting('statement_timeout') st, current_setting('lock_timeout') lt, "
        "case when current_user = session_user then 'own role' else current_user end r, "
        "current_setting('mossbridge.why_string') why, current_setting('mossbridge.user_name') "
        "who, "
        "current_setting('mossbridge.app_name') app from dual");
    auto c = session(QStringLiteral("tarn_clerk"));
    auto settingsOf = [&] {
        QStringList values;
        for (const wire::Value &v :
             rowsOf(c->answers(c->send(wire::Open{settingsSql, {}, -1}))).value(0))
            values << v.toText();
        return values;
    };
    c->sendOneWay(
        wire::CodedList{2421, {{QStringLiteral("WhyString"), QStringLiteral("Settings' editor")}}});
    const QStringList own = settingsOf();
    ASSERT_EQ(own.size(), 10);
    EXPECT_NE(own.at(0), QStringLiteral("2GB"));
    EXPECT_EQ(own.at(6), QStringLiteral("own role"));
    EXPECT_EQ(own.at(7), QStringLiteral("Settings' editor"));
    EXPECT_EQ(own.at(8), h().user(QStringLiteral("tarn_clerk")));
    const struct
    {
        const char *name;
        wire::Body request;
    } cases[] = {
        {"set_config",
         wire::Exec{QStringLiteral("select set_config('work_mem', '2GB', false) from dual"), {}}},
        {"set_config in an open",
         wire::Open{
             QStringLiteral("select set_config('work_mem', '2GB', false) from dual"), {}, -1}},
        {"SET", wire::Exec{QStringLiteral("set datestyle = 'German, DMY'"), {}}},
        {"SET in a block",
         wire::Exec{QStringLiteral("do $$ begin execute 'set search_path = public'; end $$"), {}}},
        {"pg_settings",
         wire::Exec{
             QStringLiteral("update pg_settings set setting = '1GB' where name = 'work_mem'"), {}}},
        {"read-only transactions",
         wire::Exec{QStringLiteral("set session characteristics as transaction read only"), {}}},
        {"another role", wire::Exec{QStringLiteral("set role mossbridge_network"), {}}},
        {"the change reason",
         wire::Exec{QStringLiteral(
                        "select set_config('mossbridge.why_string', 'forged', false) from dual"),
                    {}}},
    };
    const QString car = tarnCar(h());
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto answer = c->request(tc.request);
        ASSERT_TRUE(answer && !errorOf(answer)) << errorOf(answer)->text.toStdString();
        EXPECT_EQ(settingsOf(), own);
    }
    // A write after them is the session's own: it writes, and the change log names its reason.
    const QString color =
        h().query(QStringLiteral("select color from mossbridge.nw_assignment where id = $1"), {car})
            .value(0)
            .value(0);
    const auto write =
        c->request(wire::Exec{QStringLiteral("update nw_assignment set color = '%1' where id = %2")
                                  .arg(color == QLatin1String("GREEN") ? "BLUE" : "GREEN", car),
                              {}});
    ASSERT_TRUE(write && write->is<wire::Affected>())
        << (errorOf(write) ? errorOf(write)->text.toStdString() : "");
    EXPECT_EQ(h().query(QStringLiteral("select whystring from mossbridge.nw_translog where fk_id = "
                                       "$1 order by id desc limit 1"),
                        {car})
                  .value(0)
                  .value(0),
              QStringLiteral("Settings' editor"));
}

// The connections kept ready for a network role, idle and waiting for a login, opened since
// the time given (by a server of the test's own, not the fixture's).
QSet<QString> sparesOf(Harness &h, const QString &role, const QString &since)
{
    QSet<QString> pids;
    for (const QStringList &row :
         h.query(QStringLiteral("select pid from pg_stat_activity where usename = $1 "
                                "and application_name = 'appserver spare' and state = 'idle' "
                                "and backend_start >= $2::timestamptz"),
                 {role, since}))
        pids.insert(row.value(0));
    return pids;
}

// Waits up to timeoutMs until the role has at least `count` connections ready; how many it has.
qsizetype waitForSpares(Harness &h, const QString &role, const QString &since, qsizetype count,
                        int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (sparesOf(h, role, since).size() < count && !deadline.hasExpired())
        QThread::msleep(50);
    return sparesOf(h, role, since).size();
}

QString databaseNow(Harness &h)
{
    return h.query(QStringLiteral("select now()::text")).value(0).value(0);
}

// Two networks that log in by turns, in bursts as large as the budget of ready connections:
// each keeps its part of the budget while the other's burst takes its own, so that every
// burst finds connections ready.
TEST_F(HostilePeers, NetworksLoggingInByTurnsBothFindConnectionsReady)
{
    constexpr int kBudget = 4;
    const QString since = databaseNow(h());
    ScratchServer server(h(), {QStringLiteral("--spare-connections"), QString::number(kBudget),
                               QStringLiteral("--login-workers"), QStringLiteral("2")});
    ASSERT_TRUE(server.started());
    const struct
    {
        QString key, role;
    } networks[] = {{QStringLiteral("tarn_clerk"), QStringLiteral("mossbridge_net_tarn")},
                    {QStringLiteral("mosb_viewer"), QStringLiteral("mossbridge_net_mosb")}};
    // Logins less than a second apart; how many of them took a connection kept ready.
    auto burst = [&](const QString &key, const QString &role) {
        const QSet<QString> ready = sparesOf(h(), role, since);
        std::vector<std::unique_ptr<WireClient>> clients;
        int took = 0;
        for (int i = 0; i < kBudget; ++i) {
            clients.push_back(session(key, server.port()));
            const QList<QList<wire::Value>> pid =
                rowsOf(clients.back()->answers(clients.back()->send(
                    wire::Open{QStringLiteral("select pg_backend_pid() from dual"), {}, -1})));
            took +=
                pid.size() == 1 && ready.contains(QString::number(pid.at(0).at(0).toInt())) ? 1 : 0;
        }
        return took;
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto &n : networks) {
            SCOPED_TRACE(n.role.toStdString() + " in round " + std::to_string(round));
            // Its part: half the budget once both have logged in.
            if (round > 0) {
                ASSERT_GE(waitForSpares(h(), n.role, since, kBudget / 2, 20000), kBudget / 2);
            }
            const int took = burst(n.key, n.role);
            if (round > 0) {
                EXPECT_GE(took, kBudget / 2);
            }
            ASSERT_GE(waitForSpares(h(), n.role, since, kBudget / 2, 20000), kBudget / 2);
        }
    }
}

// One network whose statements take long to plan (a function the database folds while it
// plans, slow when its argument is null, as every parameter is when a ready connection
// plans) keeps no other network from its ready connections: each statement's planning is
// cut off and the statement planned no more, and a plan that goes on after its cancel has
// its connection ended by the watchdog.
TEST_F(HostilePeers, OneNetworksSlowPlansLeaveTheOthersTheirReadyConnections)
{
    const struct
    {
        const char *name;
        const char *body;
        const char *logged;
    } cases[] = {
        {"slow to plan", "if n is null then perform pg_sleep(5); end if; return n;",
         "was not planned within"},
        {"going on after its cancel",
         "if n is null then for i in 1..600 loop begin perform pg_sleep(0.1); exception when "
         "query_canceled then "
         "null; end; end loop; end if; return n;",
         "(statement-ended)"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        h().exec(QStringLiteral("create or replace function public.fk_slow_plan(n integer) returns "
                                "integer immutable "
                                "language plpgsql as $$ begin %1 end $$")
                     .arg(QString::fromLatin1(tc.body)));
        const QString since = databaseNow(h());
        ScratchServer server(h(), {QStringLiteral("--spare-connections"), QStringLiteral("4"),
                                   QStringLiteral("--login-workers"), QStringLiteral("2"),
                                   QStringLiteral("--lock-timeout"), QStringLiteral("2")});
        ASSERT_TRUE(server.started());
        {
            // TARN's sessions open statements that plan fast with their values.
            auto tarn = session(QStringLiteral("tarn_clerk"), server.port());
            for (int k = 0; k < 8; ++k) {
                const QList<wire::Message> answers = tarn->answers(tarn->send(wire::Open{
                    QStringLiteral("select public.fk_slow_plan(:n) as v%1 from dual").arg(k),
                    {{QStringLiteral("n"), qint64(k)}},
                    -1}));
                ASSERT_FALSE(answers.isEmpty());
                ASSERT_TRUE(answers.last().is<wire::End>())
                    << answers.last().as<wire::Error>().text.toStdString();
            }
            // Its next logins: both threads that open ready connections plan for TARN.
            auto second = session(QStringLiteral("tarn_clerk"), server.port());
            auto third = session(QStringLiteral("tarn_clerk"), server.port());
        }
        QThread::msleep(1000);
        {
            auto mosb = session(QStringLiteral("mosb_viewer"), server.port());
        }
        EXPECT_GE(waitForSpares(h(), QStringLiteral("mossbridge_net_mosb"), since, 1, 8000), 1);
        EXPECT_TRUE(server.log().contains(QLatin1String(tc.logged))) << server.log().toStdString();
        h().exec(QStringLiteral("drop function public.fk_slow_plan(integer)"));
    }
}

// Logins whose names hold control characters, each name some 60,000 characters long, from
// one address: they are refused, count against their address, are slowed down with the
// other logins from there, and the server keeps nothing of their names (nor logs them).
TEST_F(HostilePeers, GarbageLoginsAreSlowedDownAndKeepNothing)
{
    ScratchServer server(h(), {QStringLiteral("--login-delay"), QStringLiteral("100"),
                               QStringLiteral("--login-max-delay"), QStringLiteral("400"),
                               QStringLiteral("--login-user-failures"), QStringLiteral("3"),
                               QStringLiteral("--login-address-failures"), QStringLiteral("6")});
    ASSERT_TRUE(server.started());
    const QString flooder = QStringLiteral("127.0.0.8");
    const qint64 before = server.residentKiB();
    QStringList verdicts;
    for (int i = 0; i < 300; ++i) {
        auto c = connect(server.port(), flooder);
        const auto verdict = c->login(QStringLiteral("TARN"), QString::number(i) + u'\n' + QString(60000, u'x'),
                                      QStringLiteral("guess"));
        verdicts << (verdict ? verdict->text : QStringLiteral("no verdict"));
    }
    const qsizetype garbage = verdicts.count(QStringLiteral("The login holds characters that are not allowed"));
    const qsizetype slowed = verdicts.count(QStringLiteral("Too many failed logins. Try again later."));
    EXPECT_EQ(garbage + slowed, verdicts.size()) << verdicts.join(u'|').toStdString();
    EXPECT_GE(slowed, 200);
    if (kMemoryMeasured) {
        EXPECT_LT(server.peakKiB() - before, 16 * 1024) << "peak grew by " << server.peakKiB() - before << " KiB";
    }
    EXPECT_FALSE(server.log().contains(QString(100, u'x')));

    // The address's failures slow its real users down too; elsewhere a user gets in.
    auto there = connect(server.port(), flooder);
    EXPECT_EQ(login(*there, QStringLiteral("tarn_admin"))->text, QStringLiteral("Too many failed logins. Try again later."));
    auto elsewhere = connect(server.port(), QStringLiteral("127.0.0.9"));
    EXPECT_TRUE(login(*elsewhere, QStringLiteral("tarn_admin"))->accepted);
}

// The first value of the first row of a statement sent as the client sends one; empty for an
// error.
QString firstValue(WireClient &c, const QString &sql)
{
    const QList<QList<wire::Value>> rows = rowsOf(c.answers(c.send(wire::Open{sql, {}, -1})));
    return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first().toText();
}

// Two batches of a network claim 150 waiting checks at once while a third holds the claims'
// lock, each session having asked for repeatable-read transactions as its own default: a
// snapshot taken before the lock would let both take every check. That default ends with the
// request that set it (and the batch functions refuse any isolation but read committed), so
// the claims run in read committed transactions: one takes the checks, the other finds them
// held, and no check is held by both.
TEST_F(HostilePeers, TwoClaimsWaitingForOneLockNeverHoldOneCheckBoth)
{
    const QString mosb =
        h().query(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"))
            .value(0)
            .value(0);
    const QString car = h().query(QStringLiteral("insert into mossbridge.nw_assignment "
                                                 "(origin_network_id, network_id, claim_num) "
                                                 "values ($1, $1, 'HOSTILE-CLAIMS') returning id"),
                                  {mosb})
                            .value(0)
                            .value(0);
    const auto cleanup = qScopeGuard([this] {
        h().exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num = 'HOSTILE-CLAIMS'"));
        h().exec(QStringLiteral("delete from mossbridge.nw_batch"));
    });
    const QString ids =
        h().query(
               QStringLiteral(
                   "with c as (insert into mossbridge.nw_check (num, amount, incoming, check_type, "
                   "assignment_id) select '0', 1, 0, 1, $1 from generate_series(1, 150) "
                   "returning id) select string_agg(id::text, ',') from c"),
               {car})
            .value(0)
            .value(0);
    auto first = session(QStringLiteral("mosb_admin"));
    auto second = session(QStringLiteral("mosb_admin"));
    const QString firstBatch =
        firstValue(*first, QStringLiteral("select batch_start('C', 1) as id from dual"));
    const QString secondBatch =
        firstValue(*second, QStringLiteral("select batch_start('C', 1) as id from dual"));
    ASSERT_FALSE(firstBatch.isEmpty());
    ASSERT_FALSE(secondBatch.isEmpty());
    for (WireClient *c : {first.get(), second.get()}) {
        ASSERT_NE(
            affected(
                *c,
                QStringLiteral(
                    "set session characteristics as transaction isolation level repeatable read")),
            -1);
        EXPECT_EQ(firstValue(*c, QStringLiteral("select current_setting('transaction_isolation') "
                                                "as isolation from dual")),
                  QStringLiteral("read committed"));
    }

    fk::test::PgConnection lock(h().networkConninfo(QStringLiteral("mossbridge_net_mosb")));
    lock.exec(QStringLiteral("begin"));
    const QString lockBatch =
        lock.query(QStringLiteral("select batch_start('C', 1)")).value(0).value(0);
    lock.query(QStringLiteral("select * from batch_claim($1, '0')"), {lockBatch});

    const QString claim = QStringLiteral("select row_id, held_by from batch_claim(%1, '%2')");
    const quint64 firstClaim = first->send(wire::Open{claim.arg(firstBatch, ids), {}, -1});
    const quint64 secondClaim = second->send(wire::Open{claim.arg(secondBatch, ids), {}, -1});
    QList<wire::Message> firstAnswer, secondAnswer;
    const auto waiting = [this] {
        return h()
            .query(QStringLiteral(
                "select count(*) from pg_locks where locktype = 'advisory' and not granted"))
            .value(0)
            .value(0)
            .toInt();
    };
    QDeadlineTimer deadline(20000);
    while ((firstAnswer.isEmpty() || secondAnswer.isEmpty()) && waiting() < 2 &&
           !deadline.hasExpired()) {
        if (firstAnswer.isEmpty())
            firstAnswer = first->answers(firstClaim, 20);
        if (secondAnswer.isEmpty())
            secondAnswer = second->answers(secondClaim, 20);
    }
    lock.exec(QStringLiteral("rollback"));
    if (firstAnswer.isEmpty())
        firstAnswer = first->answers(firstClaim);
    if (secondAnswer.isEmpty())
        secondAnswer = second->answers(secondClaim);

    EXPECT_EQ(
        h().query(QStringLiteral(
                      "select count(*) from (select r.row_id from mossbridge.nw_batch_row r "
                      "where r.batch_id in ($1, $2) group by r.row_id having count(*) > 1) x"),
                  {firstBatch, secondBatch})
            .value(0)
            .value(0),
        QStringLiteral("0"));
    for (const QList<wire::Message> *answer : {&firstAnswer, &secondAnswer}) {
        ASSERT_FALSE(answer->isEmpty());
        EXPECT_FALSE(answer->last().get<wire::Error>())
            << answer->last().get<wire::Error>()->text.toStdString();
    }
    // The claim that came second lists every check as held by the other batch.
    EXPECT_EQ(rowsOf(firstAnswer).size() + rowsOf(secondAnswer).size(), 150);
    EXPECT_EQ(h().query(QStringLiteral("select count(*) from mossbridge.nw_batch_row "
                                       "where batch_id in ($1, $2)"),
                        {firstBatch, secondBatch})
                  .value(0)
                  .value(0),
              QStringLiteral("150"));
}

// A user holds a bounded number of batches at once: a request that starts twenty thousand is
// refused whole, requests one by one stop at the bound (for all the user's sessions, not for
// a colleague), and batches that ended, or whose connection is gone, leave no rows behind.
TEST_F(HostilePeers, BatchesOfAUserAreBoundedAndLeaveNothingBehind)
{
    h().exec(QStringLiteral("delete from mossbridge.nw_batch"));
    const auto cleanup =
        qScopeGuard([this] { h().exec(QStringLiteral("delete from mossbridge.nw_batch")); });
    const QString rows = QStringLiteral("select count(*) from mossbridge.nw_batch");
    const QString start = QStringLiteral("select batch_start('C', 1) as id from dual");

    auto c = session(QStringLiteral("mosb_admin"));
    QElapsedTimer timer;
    timer.start();
    const auto flood = c->request(
        wire::Exec{
            QStringLiteral("select count(batch_start('C', 1)) from generate_series(1, 20000)"), {}},
        60000);
    EXPECT_TRUE(errorOf(flood) &&
                errorOf(flood)->text.contains(QLatin1String("the most one user may")));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(h().query(rows).value(0).value(0), QStringLiteral("0"));

    const QString limit =
        h().query(QStringLiteral("select held_per_user from mossbridge.batch_limits"))
            .value(0)
            .value(0);
    ASSERT_EQ(limit, QStringLiteral("10"));

    QStringList started;
    for (int i = 0; i < 10; ++i)
        started << firstValue(*c, start);
    EXPECT_FALSE(started.contains(QString()));
    EXPECT_TRUE(firstValue(*c, start).isEmpty());
    auto sameUser = session(QStringLiteral("mosb_admin"));
    EXPECT_TRUE(firstValue(*sameUser, start).isEmpty());
    auto colleague = session(QStringLiteral("mosb_viewer"));
    EXPECT_FALSE(firstValue(*colleague, start).isEmpty());
    EXPECT_EQ(h().query(rows).value(0).value(0), QStringLiteral("11"));

    // Ended batches that marked nothing are gone; so are those of a session that ended.
    for (const QString &id : std::as_const(started))
        EXPECT_NE(affected(*c, QStringLiteral("select batch_end(%1) from dual").arg(id)), -1);
    EXPECT_NE(
        affected(*c, QStringLiteral(
                         "do $$ begin for i in 1..500 loop perform batch_end(batch_start('C', 1)); "
                         "end loop; end $$")),
        -1);
    EXPECT_EQ(h().query(rows).value(0).value(0), QStringLiteral("1"));
    const QString colleaguePid =
        firstValue(*colleague, QStringLiteral("select pg_backend_pid() as pid from dual"));
    colleague.reset();
    QDeadlineTimer gone(10000);
    while (
        !h().query(QStringLiteral("select 1 from pg_stat_activity where pid = $1"), {colleaguePid})
             .isEmpty() &&
        !gone.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(firstValue(*sameUser, start).isEmpty());
    EXPECT_EQ(h().query(rows).value(0).value(0), QStringLiteral("1"));
}

}  // namespace
