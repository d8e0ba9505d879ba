// The client socket against the real application server of the test fixture: TLS login
// with the seeded users, a refused login, a heartbeat round trip, typed rows of a query,
// and a request that runs past its time-out.

#include "harness/harness.h"

#include "platform/net/clientsocket.h"
#include "platform/wire/rows.h"

#include <QSignalSpy>
#include <QTest>

using namespace net;

namespace {

// Runs f and returns a copy of the net::Error it throws, or nullopt if it returns normally;
// exceptions of any other type are not caught here.
template<class F>
std::optional<Error> errorOf(F f)
{
    try {
        f();
    } catch (const Error &e) {
        return e;
    }
    return std::nullopt;
}

// Keeps what open() delivers: the latest field definitions and each row's raw bytes in arrival
// order, so the test can decode them afterwards with wire::RowView.
class CollectingSink : public RowSink
{
public:
    FieldDefs fields;
    QList<QByteArray> rows;
    void fieldDefs(const FieldDefs &f) override { fields = f; }
    void row(QByteArray r) override { rows.append(r); }
};

}  // namespace

class TestClientSocketServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_harness;

    // Points at the fixture's server and CA file. requestRunningPastItsTimeOut lowers the 20 s
    // request time-out and then restores it.
    ConnectionSettings settings() const
    {
        ConnectionSettings s;
        s.host = m_harness->host();
        s.port = m_harness->port();
        s.caFile = m_harness->caFile();
        s.connectTimeoutMs = 10000;
        s.requestTimeoutMs = 20000;
        return s;
    }

    LoginInfo login(const QString &key, const QString &password = {}) const
    {
        return {QStringLiteral("fendrake"), QStringLiteral("2.05.00"), {},
                m_harness->domain(key) + QLatin1Char('\\') + m_harness->user(key),
                password.isNull() ? m_harness->password(key) : password};
    }

    // A refused admin calls qFatal and ends the whole run, because the tests that use this need a
    // session.
    std::unique_ptr<ClientSocket> loggedIn()
    {
        auto c = std::make_unique<ClientSocket>();
        c->setSettings(settings());
        const wire::Verdict v = c->connectAndLogin(login(QStringLiteral("tarn_admin")));
        if (!v.accepted)
            qFatal("the seeded admin was refused: %s", qPrintable(v.text));
        return c;
    }

private slots:
    // settings() and login() dereference the harness, so it must exist before any test function
    // runs.
    void initTestCase() { m_harness = std::make_unique<fk::test::Harness>(); }

    void loginWithTheSeededUsers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("admin") << QStringLiteral("tarn_admin") << QString() << true;
        QTest::newRow("other network") << QStringLiteral("mosb_viewer") << QString() << true;
        QTest::newRow("wrong password") << QStringLiteral("tarn_admin") << QStringLiteral("not-it") << false;
        QTest::newRow("disabled user") << QStringLiteral("tarn_disabled") << QString() << false;
    }
    void loginWithTheSeededUsers()
    {
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        ClientSocket c;
        c.setSettings(settings());
        // The spy is attached before connectAndLogin so that a verdict emitted during the call is
        // counted. Each login, accepted or refused, must emit exactly one.
        QSignalSpy verdicts(&c, &ClientSocket::loginVerdict);
        const wire::Verdict v = c.connectAndLogin(login(key, password));
        QCOMPARE(v.accepted, accepted);
        QCOMPARE(c.isLoggedIn(), accepted);
        QCOMPARE(verdicts.size(), 1);
        if (!accepted) {
            // A refusal must carry a reason text, and the socket must then throw on an ordinary
            // statement.
            QVERIFY(!v.text.isEmpty());
            // Nothing but a login is served before an accepting verdict.
            const auto e = errorOf([&] { c.exec(QStringLiteral("select 1 from dual"), {}); });
            QVERIFY(e);
        }
    }

    void heartbeatRoundTrip()
    {
        auto c = loggedIn();
        c->heartbeatRoundTrip();
        // A second round trip shows the connection stays usable after a heartbeat, not only for
        // the first one.
        c->heartbeatRoundTrip();
        QVERIFY(c->isConnected());
    }

    void openReturnsTypedRows()
    {
        auto c = loggedIn();
        CollectingSink sink;
        Params params;
        params.setValue(QStringLiteral("n"), 41);
        params.setValue(QStringLiteral("price"), QStringLiteral("12.50"), FieldType::Decimal);
        // With n = 41 the first column is 42. The price goes out as Decimal text and comes back as
        // the double 12.5. The non-ASCII literal checks text encoding both ways, and the last
        // column is a SQL null.
        c->open(QStringLiteral("select :n + 1 as i, :price as price, 'Straße' as t, "
                               "to_date('14-12-2026 09:05:07', 'DD-MM-YYYY HH24:MI:SS') as d, "
                               "null as nothing from dual"),
                params, -1, sink);
        QCOMPARE(sink.rows.size(), 1);
        QCOMPARE(sink.fields.size(), 5);
        // The name is upper-cased so the check holds whichever case the server gives the alias.
        QCOMPARE(sink.fields[0].name.toUpper(), QStringLiteral("I"));
        const wire::RowView row(sink.rows[0]);
        QCOMPARE(row.count(), 5);
        QCOMPARE(row.value(0).toInt(), qint64(42));
        QCOMPARE(row.value(1).toDouble(), 12.5);
        QCOMPARE(row.value(2).toText(), QStringLiteral("Straße"));
        QCOMPARE(row.value(3).type(), wire::FieldType::DateTime);
        QCOMPARE(row.value(3).toDateTime(), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
        QVERIFY(row.isNull(4));
    }

    void manyRowsStreamInOrder_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::newRow("plain frames") << false;
        QTest::newRow("compressed requests") << true;
    }
    // Both data rows run the same 50,000-row query; only outgoing compression differs. Row 0 must
    // hold 1 and row 49999 the label 'row 50000', so every row arrived and in order.
    void manyRowsStreamInOrder()
    {
        QFETCH(bool, compress);
        auto c = loggedIn();
        c->setCompressOutgoing(compress);
        CollectingSink sink;
        c->open(QStringLiteral("select g as n, 'row ' || g as label from generate_series(1, 50000) g order by g"),
                {}, -1, sink);
        QCOMPARE(sink.rows.size(), 50000);
        QCOMPARE(wire::RowView(sink.rows[0]).value(0).toInt(), qint64(1));
        QCOMPARE(wire::RowView(sink.rows[49999]).value(1).toText(), QStringLiteral("row 50000"));
    }

    void sqlErrorsComeBackAsErrors()
    {
        auto c = loggedIn();
        const auto e = errorOf([&] { c->exec(QStringLiteral("update no_such_table set x = 1"), {}); });
        QVERIFY(e);
        // A failing statement surfaces as an Error with code Sql, yet the session survives, and
        // the following heartbeat must still succeed.
        QCOMPARE(e->code(), int(Error::Sql));
        QVERIFY(c->isConnected());
        c->heartbeatRoundTrip();
    }

    void requestRunningPastItsTimeOut()
    {
        auto c = loggedIn();
        ConnectionSettings s = c->settings();
        // 300 ms is far below the two-second sleep, so the request must end with a Timeout error.
        s.requestTimeoutMs = 300;
        c->setSettings(s);
        CollectingSink sink;
        const auto e = errorOf(
            [&] { c->open(QStringLiteral("select pg_sleep(2) as slept from dual"), {}, -1, sink); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Timeout));
        // The late answer is dropped; the connection serves the next request.
        s.requestTimeoutMs = 20000;
        c->setSettings(s);
        c->heartbeatRoundTrip();
        QVERIFY(c->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestClientSocketServer)
#include "test_clientsocket_server.moc"
