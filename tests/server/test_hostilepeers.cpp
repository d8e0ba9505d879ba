// appserver against peers that do not play by the rules: frames that inflate far past what
// they announce, forged TLS records, control characters and wrong types in logins, guessed
// passwords, more sessions than the server holds, statements that stall other networks,
// and SQL that reaches for database roles, shared packages or ungranted sequences.

#include "scratchserver.h"
#include "wireclient.h"

#include "harness/harness.h"
#include "platform/wire/error.h"

#include <QCborStreamWriter>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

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
    EXPECT_LT(peakGrowth, 128 * 1024) << "peak grew by " << peakGrowth << " KiB";

    // After a login a statement longer than the limit is refused, the session goes on, and
    // what the request took is given back.
    auto c = session(QStringLiteral("tarn_admin"), server.port());
    const qint64 beforeLarge = server.residentKiB();
    const auto large = c->request(wire::Exec{QStringLiteral("select 1 -- ") + QString(60 * 1024 * 1024, u'x'), {}}, 60000);
    ASSERT_TRUE(errorOf(large));
    EXPECT_EQ(errorOf(large)->code, int(wire::ErrorCode::TooLarge));
    const auto ok = c->request(wire::Exec{QStringLiteral("select 1"), {}});
    ASSERT_TRUE(ok && ok->is<wire::Affected>());
    EXPECT_LT(server.residentKiB() - beforeLarge, 64 * 1024);
    EXPECT_LT(server.peakKiB() - before, 400 * 1024);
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
        parallel.push_back(connect(server.port(), QStringLiteral("127.0.0.%1").arg(10 + i)));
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
        EXPECT_LT(server.peakKiB() - before, 48 * 1024) << "peak grew by " << server.peakKiB() - before << " KiB";
    }
}

}  // namespace
