// The client socket against a scripted peer: login, requests answered by id (also out
// of order and from a nested wait), row streaming, errors, time-outs, malformed answers,
// disconnects, destruction during a wait, pushes, and TLS verification.

#include "fakepeer.h"

#include "platform/net/clientsocket.h"
#include "platform/net/fieldcodec.h"
#include "platform/wire/rows.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace net;

namespace {

// Drives ClientSocket against a FakePeer on localhost. The peer's onMessage callback replies to,
// pushes, or sends raw bytes for each message the client sends, and its received list records
// those messages in order. Each test connects a client, through connectTo or by hand with plain(),
// scripts the peer, and then calls a blocking request such as exec, open or heartbeatRoundTrip,
// which returns the answer or throws Error; errorOf turns that throw into an optional so the code
// and text can be checked. Signals and timers still run while a request waits, and several tests
// use this to nest requests or delete the socket mid-wait. initTestCase creates the TLS files once
// with the openssl command line, for the TLS test.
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

// Login data for the fake peer. The login test shows the peer accepting the password 'right' with
// 'Welcome' and refusing 'wrong'.
LoginInfo login(const QString &password = QStringLiteral("right"))
{
    return {QStringLiteral("fendrake"), QStringLiteral("2.05.00"), {}, QStringLiteral("NORTH\\jdoe"),
            password};
}

// Settings for an unencrypted connection to the peer on the loopback address. The five-second
// connect and request time-outs make a peer that never answers end in an error instead of a hung
// test.
ConnectionSettings plain(quint16 port)
{
    ConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.plainTcp = true;
    s.connectTimeoutMs = 5000;
    s.requestTimeoutMs = 5000;
    return s;
}

// Records what open() streams into it: the field list, each row's raw encoded bytes, and every
// progress count. The test then compares these with what the peer sent.
class CollectingSink : public RowSink
{
public:
    FieldDefs fields;
    QList<QByteArray> rows;
    QList<qint64> progressCalls;
    void fieldDefs(const FieldDefs &f) override { fields = f; }
    void row(QByteArray r) override { rows.append(r); }
    void progress(qint64 n) override { progressCalls.append(n); }
};

// Succeeds only if the program exits with code 0 within 30 seconds. A program that cannot start,
// or that runs longer, counts as a failure.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

}  // namespace

// Qt Test runs initTestCase first, then each private slot as a test. A slot ending in _data
// supplies the rows for the slot of the same name.
class TestClientSocket : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certs;
    // Server-side TLS built in initTestCase from the generated server certificate and key.
    QSslConfiguration m_serverTls;

    // A path inside the temporary directory. The directory and its files are removed with the test
    // object.
    QString cert(const char *name) const { return m_certs.filePath(QLatin1String(name)); }

    // A connected, logged-in client with its peer.
    std::unique_ptr<ClientSocket> connectTo(FakePeer &peer)
    {
        auto c = std::make_unique<ClientSocket>();
        c->setSettings(plain(peer.port()));
        const wire::Verdict v = c->connectAndLogin(login());
        // qFatal aborts the whole run, since everything the caller does next assumes a logged-in
        // client.
        if (!v.accepted)
            qFatal("login refused by the fake peer");
        return c;
    }

private slots:
    void initTestCase()
    {
        // A CA, a server certificate it signed for localhost, and an unrelated CA.
        QVERIFY(m_certs.isValid());
        // The extension file gives the server certificate both the name localhost and the address
        // 127.0.0.1. The 'by address' TLS row relies on this.
        QFile ext(cert("ext.cnf"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        const QString ssl = QStringLiteral("openssl");
        // Shared key options: a new P-256 EC key, written without a passphrase so it can be loaded
        // without one.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // Two self-signed CAs. 'ca' signs the server certificate. 'other' is unrelated, and the
        // TLS rows use it as the wrong CA and the wrong pin.
        for (const char *ca : {"ca", "other"})
            QVERIFY(run(ssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                                 + QStringList{QStringLiteral("-keyout"), cert(ca) + QStringLiteral(".key"),
                                               QStringLiteral("-out"), cert(ca) + QStringLiteral(".pem"),
                                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                               QStringLiteral("/CN=Test CA ") + QLatin1String(ca)}));
        // A key and a signing request for CN=localhost. The next step has 'ca' sign it with the
        // extension file; -CAcreateserial creates the serial file that signing needs.
        QVERIFY(run(ssl, QStringList{QStringLiteral("req")} + ec
                             + QStringList{QStringLiteral("-keyout"), cert("server.key"), QStringLiteral("-out"),
                                           cert("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}));
        QVERIFY(run(ssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), cert("server.csr"),
                          QStringLiteral("-CA"), cert("ca.pem"), QStringLiteral("-CAkey"), cert("ca.key"),
                          QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), cert("server.pem"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), cert("ext.cnf")}));
        QFile key(cert("server.key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The server presents the signed certificate with its EC key. VerifyNone keeps it from
        // asking the client for a certificate.
        m_serverTls = QSslConfiguration::defaultConfiguration();
        m_serverTls.setLocalCertificate(QSslCertificate::fromPath(cert("server.pem")).value(0));
        m_serverTls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        m_serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
        // A null certificate or key here would mean a generation step produced no usable file.
        QVERIFY(!m_serverTls.localCertificate().isNull());
        QVERIFY(!m_serverTls.privateKey().isNull());
    }

    void loginSendsWhoAndGetsTheVerdict_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        // The password decides the outcome. The texts are those the fake peer answers with.
        QTest::newRow("right") << QStringLiteral("right") << true << QStringLiteral("Welcome");
        QTest::newRow("wrong") << QStringLiteral("wrong") << false
                               << QStringLiteral("Invalid user name or password");
    }
    void loginSendsWhoAndGetsTheVerdict()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        FakePeer peer;
        ClientSocket c;
        c.setSettings(plain(peer.port()));
        QSignalSpy verdicts(&c, &ClientSocket::loginVerdict);
        const wire::Verdict v = c.connectAndLogin(login(password));
        QCOMPARE(v.accepted, accepted);
        QCOMPARE(v.text, text);
        QCOMPARE(c.isLoggedIn(), accepted);
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(verdicts[0][0].toBool(), accepted);

        // The login must be the only message the peer has seen. Each adapter address it carries is
        // 12 uppercase hex digits, the same list adapterAddresses() returns.
        QCOMPARE(peer.received.size(), 1);
        const auto &l = peer.received[0].as<wire::Login>();
        QCOMPARE(l.program, QStringLiteral("fendrake"));
        QCOMPARE(l.version, QStringLiteral("2.05.00"));
        QCOMPARE(l.user, QStringLiteral("NORTH\\jdoe"));
        QCOMPARE(l.password, password);
        QCOMPARE(l.adapters, ClientSocket::adapterAddresses());
        static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{12}$"));
        for (const QString &a : l.adapters)
            QVERIFY2(hex.match(a).hasMatch(), qPrintable(a));
    }

    void nestedRequestsAreAnsweredByIdInAnyOrder()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        // exec('first') waits, and the peer pushes a broadcast. The broadcast handler runs inside
        // that wait and calls exec('second'), which waits in turn. The peer then answers 'second'
        // with 2 before it answers 'first' with 1. Each call must get its own value, so answers
        // are matched by id and not by arrival order.
        quint64 firstId = 0;
        peer.onMessage = [&](const wire::Message &m) {
            const auto *e = m.get<wire::Exec>();
            if (!e)
                return;
            if (e->sql == QLatin1String("first")) {
                firstId = m.id;
                peer.push(wire::Broadcast{QStringLiteral("hello,0,0")});
            } else {
                // The second request is answered first, then the first.
                peer.reply(m.id, wire::Affected{2});
                peer.reply(firstId, wire::Affected{1});
            }
        };
        qint64 nested = -1;
        // A socket event during the wait starts another waiting request.
        connect(c.get(), &ClientSocket::serverBroadcast, this,
                [&] { nested = c->exec(QStringLiteral("second"), {}); });
        QCOMPARE(c->exec(QStringLiteral("first"), {}), qint64(1));
        QCOMPARE(nested, qint64(2));
    }

    // A request without a sign of the server for a second is a wait for the server, and
    // its answer ends the wait, also while a loop opened meanwhile (a dialog) still runs
    // above the request's own: the wait is not reported again for an answered request.
    void aLateAnswerIsAWaitForTheServerUntilItComes()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (!m.is<wire::Exec>())
                return;
            peer.push(wire::Broadcast{QStringLiteral("hello,0,0")});
            const quint64 id = m.id;
            // The answer comes 300 ms past the client's slow-answer mark. So the client first
            // reports waiting (true), and the answer ends the wait (false).
            QTimer::singleShot(ClientSocket::SlowAnswerMs + 300, &peer,
                               [&peer, id] { peer.reply(id, wire::Affected{7}); });
        };
        QList<bool> changes;
        connect(c.get(), &ClientSocket::serverWaitChanged, this, [&](bool waiting) { changes << waiting; });
        bool waitingAfterAnswer = true;
        // The broadcast arrives during the exec wait. Its handler keeps an inner loop running for
        // three slow-answer periods, past the time of the answer, and then samples the waiting
        // state. The reply lands while this inner loop still runs above exec's own.
        connect(c.get(), &ClientSocket::serverBroadcast, this, [&] {
            // A dialog's loop, open well past the answer and past another second.
            QTest::qWait(ClientSocket::SlowAnswerMs * 3);
            waitingAfterAnswer = c->isWaitingForServer();
        });
        QCOMPARE(c->exec(QStringLiteral("late"), {}), qint64(7));
        // Exactly one true and one false. The answer ends the wait even though the inner loop
        // outlasts it, and no second wait is reported.
        QCOMPARE(changes, (QList<bool>{true, false}));
        QVERIFY(!waitingAfterAnswer);
        QVERIFY(!c->isWaitingForServer());
    }

    void openStreamsFieldsAndEveryRow()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        QList<QByteArray> sent;
        peer.onMessage = [&](const wire::Message &m) {
            const auto *o = m.get<wire::Open>();
            if (!o)
                return;
            peer.reply(m.id, wire::Fields{{{QStringLiteral("CARID"), wire::FieldType::Integer},
                                           {QStringLiteral("PRICE"), wire::FieldType::Decimal, 0, 12, 2}}});
            // Rows of two cells are packed into frames. A frame goes out whenever it reaches 64
            // KiB, and the call with true afterwards sends the remainder.
            wire::RowEncoder e(2);
            for (int i = 0; i < 30000; ++i) {
                e.beginRow();
                e.appendInt(i);
                e.appendDecimalText(QByteArray(QByteArray::number(i) + ".50"));
                e.endRow();
                // Each row is also encoded on its own, so the test can check that the rows cut out
                // of the frames match these bytes one for one.
                sent.append(wire::RowEncoder::encodeRow(
                    {qint64(i), wire::Value::decimal(QString::number(i) + QStringLiteral(".50"))}));
                if (e.full(64 * 1024))
                    peer.sendRaw(e.takeFrame(m.id));
            }
            peer.sendRaw(e.takeFrame(m.id, true));
            // End gives the row count, 30000, which matches what was streamed.
            peer.reply(m.id, wire::End{30000});
        };
        CollectingSink sink;
        Params params;
        params.setValue(QStringLiteral("pool"), 7);
        // The :pool parameter goes to the peer with the value 7, and the last check reads it back
        // from the Open message.
        c->open(QStringLiteral("select carid, price from cars where pool = :pool"), params, -1, sink);

        QCOMPARE(sink.fields.size(), 2);
        QCOMPARE(sink.fields[1].type, FieldType::Decimal);
        QCOMPARE(sink.fields[1].scale, 2);
        QCOMPARE(sink.rows.size(), 30000);
        QVERIFY(sink.rows == sent);
        QCOMPARE(wire::RowView(sink.rows[29999]).value(1).decimalText(), QStringLiteral("29999.50"));
        // The datasets' own row decoder reads the same bytes alike.
        QCOMPARE(decodeCell(sink.rows[29999], 1), QVariant(QStringLiteral("29999.50")));
        QCOMPARE(decodeCell(sink.rows[29999], 0), QVariant(qint64(29999)));
        // More than one progress call shows that rows are reported as frames arrive. The last call
        // equals the total.
        QVERIFY(sink.progressCalls.size() > 1);
        QCOMPARE(sink.progressCalls.last(), qint64(30000));
        const auto &open = peer.received.last().as<wire::Open>();
        QCOMPARE(open.params.value(0).value, wire::Value(qint64(7)));
    }

    void openFailsWhenRowsGoMissing()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (!m.is<wire::Open>())
                return;
            // End announces 2 rows, but only 1 is streamed. The client must notice the mismatch
            // and fail with a protocol error instead of returning a short result.
            peer.reply(m.id, wire::Fields{{{QStringLiteral("A"), wire::FieldType::Integer}}});
            peer.reply(m.id, wire::Rows{{wire::RowEncoder::encodeRow({qint64(1)})}});
            peer.reply(m.id, wire::End{2});
        };
        CollectingSink sink;
        const auto e = errorOf([&] { c->open(QStringLiteral("select a from t"), {}, -1, sink); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Protocol));
    }

    void errorAnswerBecomesAnError()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (m.is<wire::Exec>())
                peer.reply(m.id, wire::Error{int(wire::ErrorCode::Sql),
                                             QStringLiteral("relation \"carz\" does not exist")});
        };
        const auto e = errorOf([&] { c->exec(QStringLiteral("delete from carz"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Sql));
        QCOMPARE(e->text(), QStringLiteral("relation \"carz\" does not exist"));
        QVERIFY(c->isConnected());
    }

    void requestTimesOutAndTheLateAnswerIsDropped()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        ConnectionSettings s = c->settings();
        // A 200 ms time-out makes the first request fail quickly. The 150 ms lower bound leaves
        // room for timer slack.
        s.requestTimeoutMs = 200;
        c->setSettings(s);
        quint64 slowId = 0;
        peer.onMessage = [&](const wire::Message &m) {
            const auto *e = m.get<wire::Exec>();
            if (!e)
                return;
            // 'slow' is answered only when 'fast' arrives, after 'slow' has already timed out. The
            // late 99 must be dropped, so 'fast' still gets 5.
            if (e->sql == QLatin1String("slow")) {
                slowId = m.id;  // no answer for now
            } else {
                peer.reply(slowId, wire::Affected{99});
                peer.reply(m.id, wire::Affected{5});
            }
        };
        QElapsedTimer t;
        t.start();
        const auto e = errorOf([&] { c->exec(QStringLiteral("slow"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Timeout));
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(c->exec(QStringLiteral("fast"), {}), qint64(5));
    }

    void malformedAnswerClosesWithAClearError_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray header;
        // A frame header with no body, used for the 'oversized frame' row.
        wire::appendFrameHeader(header, 0x7fffffff, 0);
        QTest::newRow("garbage body") << wire::encodeFrame("\xff\x00garbage");
        QTest::newRow("not a message") << wire::encodeFrame("\x83\x01\x02\x03");
        QTest::newRow("oversized frame") << header;
        QByteArray zlib;
        // A header that marks 8 bytes as compressed, followed by 8 bytes that are not zlib data.
        wire::appendFrameHeader(zlib, 8, wire::kFlagCompressed);
        QTest::newRow("bad zlib") << zlib + "notzlib!";
    }
    void malformedAnswerClosesWithAClearError()
    {
        QFETCH(QByteArray, bytes);
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (m.is<wire::Exec>())
                peer.sendRaw(bytes);
        };
        QSignalSpy errors(c.get(), &ClientSocket::errorOccurred);
        QSignalSpy closed(c.get(), &ClientSocket::disconnected);
        const auto e = errorOf([&] { c->exec(QStringLiteral("select 1 from dual"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Protocol));
        QVERIFY2(e->text().startsWith(QLatin1String("The server sent a malformed answer")), qPrintable(e->text()));
        // One errorOccurred signal, then the close. QTRY_COMPARE keeps checking because the
        // disconnected signal may arrive after the exception.
        QCOMPARE(errors.size(), 1);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!c->isConnected());
        // Once closed, a new request fails with Disconnected, not with another protocol error.
        const auto again = errorOf([&] { c->exec(QStringLiteral("select 1 from dual"), {}); });
        QVERIFY(again);
        QCOMPARE(again->code(), int(Error::Disconnected));
    }

    void peerClosingDuringAWaitFailsTheRequest()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (m.is<wire::Exec>()) {
                // The Disconnect push carries a reason, and the client's error text must include
                // it. The peer then drops the connection while exec is still waiting.
                peer.push(wire::Disconnect{QStringLiteral("server shutting down")});
                peer.close();
            }
        };
        QSignalSpy closed(c.get(), &ClientSocket::disconnected);
        const auto e = errorOf([&] { c->exec(QStringLiteral("select 1 from dual"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Disconnected));
        QVERIFY2(e->text().contains(QLatin1String("server shutting down")), qPrintable(e->text()));
        QCOMPARE(closed.size(), 1);
        QVERIFY(!c->isLoggedIn());
    }

    void destroyingTheSocketDuringAWaitEndsTheWait()
    {
        FakePeer peer;
        auto owned = connectTo(peer);
        // The socket leaves the unique_ptr because the timer deletes it during the exec below.
        ClientSocket *c = owned.release();
        peer.onMessage = [](const wire::Message &) {};  // never answers
        // 50 ms later, inside exec's wait, the socket is deleted. exec must see this and throw
        // Disconnected instead of waiting for an answer that never comes.
        QTimer::singleShot(50, [c] { delete c; });
        const auto e = errorOf([&] { c->exec(QStringLiteral("select 1 from dual"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Disconnected));
    }

    void destroyingTheSocketInAHandlerDuringAWait()
    {
        FakePeer peer;
        auto owned = connectTo(peer);
        ClientSocket *c = owned.release();
        peer.onMessage = [&](const wire::Message &m) {
            if (m.is<wire::Exec>()) {
                // Two broadcasts and the answer arrive together. The handler deletes the socket on
                // the first broadcast, so the second is never delivered and the answer is not
                // returned. exec throws Disconnected, and the handler runs once.
                peer.push(wire::Broadcast{QStringLiteral("bye,0,1")});
                peer.push(wire::Broadcast{QStringLiteral("never seen,0,0")});
                peer.reply(m.id, wire::Affected{1});
            }
        };
        int broadcasts = 0;
        connect(c, &ClientSocket::serverBroadcast, this, [&] {
            ++broadcasts;
            delete c;
        });
        const auto e = errorOf([&] { c->exec(QStringLiteral("select 1 from dual"), {}); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Disconnected));
        QCOMPARE(broadcasts, 1);
    }

    void readProgressReportsAFrameArrivingInParts()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        // One broadcast of 200000 characters, encoded as a single frame far larger than the
        // 1000-byte first part.
        const QByteArray frame = wire::encodeMessage(
            [] {
                wire::Message m;
                m.body = wire::Broadcast{QString(200000, QLatin1Char('x'))};
                return m;
            }());
        peer.onMessage = [&](const wire::Message &m) {
            if (!m.is<wire::Heartbeat>())
                return;
            // The first 1000 bytes go now. The rest follows 100 ms later with the heartbeat
            // answer, so the client holds a partial frame while it waits.
            peer.sendRaw(frame.first(1000));
            QTimer::singleShot(100, &peer, [&peer, &frame, id = m.id] {
                peer.sendRaw(frame.sliced(1000));
                peer.reply(id, wire::Heartbeat{});
            });
        };
        QSignalSpy progress(c.get(), &ClientSocket::readProgress);
        QSignalSpy broadcasts(c.get(), &ClientSocket::serverBroadcast);
        c->heartbeatRoundTrip();
        QVERIFY(!progress.isEmpty());
        // Each report is (frame size, bytes received so far). The first report can count only the
        // first part, so it is at most 1000.
        QCOMPARE(progress[0][0].toLongLong(), frame.size());
        QVERIFY(progress[0][1].toLongLong() > 0);
        QVERIFY(progress[0][1].toLongLong() <= 1000);
        // The last report says the frame is complete.
        QCOMPARE(progress.last()[0].toLongLong(), frame.size());
        QCOMPARE(progress.last()[1].toLongLong(), frame.size());
        QCOMPARE(broadcasts.size(), 1);
        QCOMPARE(broadcasts[0][0].toString().size(), 200000);
    }

    void pushesArriveAsSignals()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            // A heartbeat with id 0 is ignored, so only the client's own request triggers the
            // pushes.
            if (!m.is<wire::Heartbeat>() || !m.id)
                return;
            peer.push(wire::CodedText{-999, QStringLiteral("HeartBeat")});
            peer.push(wire::CodedList{4001, {{QStringLiteral("COMPRESSION"), false},
                                             {QStringLiteral("ENCRYPTION"), qint64(0)}}});
            peer.push(wire::Broadcast{QStringLiteral("Going down,10,2")});
            peer.push(wire::Heartbeat{}, 555);  // wants an answer
            peer.reply(m.id, wire::Heartbeat{});
        };
        QSignalSpy texts(c.get(), &ClientSocket::codedMessage);
        QSignalSpy lists(c.get(), &ClientSocket::codedParamList);
        QSignalSpy broadcasts(c.get(), &ClientSocket::serverBroadcast);
        QSignalSpy beats(c.get(), &ClientSocket::heartbeat);
        c->heartbeatRoundTrip();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0][0].toInt(), -999);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0][0].toInt(), 4001);
        const auto params = lists[0][1].value<wire::ParamList>();
        QCOMPARE(params.size(), 2);
        QCOMPARE(params[0].value, wire::Value(false));
        QCOMPARE(broadcasts.size(), 1);
        QCOMPARE(broadcasts[0][0].toString(), QStringLiteral("Going down,10,2"));
        QCOMPARE(beats.size(), 1);  // the push; the answer ends the wait instead
        // The client's answer to push 555 need not arrive before heartbeatRoundTrip returns, so
        // the check retries.
        QTRY_VERIFY(std::any_of(peer.received.begin(), peer.received.end(),
                                [](const wire::Message &m) { return m.is<wire::Heartbeat>() && m.re == 555; }));
    }

    void codedListRequestProcedureCallAndApply()
    {
        FakePeer peer;
        auto c = connectTo(peer);
        peer.onMessage = [&](const wire::Message &m) {
            if (const auto *l = m.get<wire::CodedList>())
                peer.reply(m.id, wire::CodedList{l->code, {{QStringLiteral("Result"), qint64(1)}}});
            else if (m.is<wire::Call>())
                peer.reply(m.id, wire::CallResult{{{QStringLiteral("p_total"), wire::Value::decimal(QStringLiteral("12.30"))},
                                                  {QStringLiteral("p_pool"), QStringLiteral("B")}}});
            else if (m.is<wire::Apply>())
                peer.reply(m.id, wire::Applied{{{QStringLiteral("CARID"), qint64(77)}},
                                               {{QStringLiteral("CREATED_BY"), QStringLiteral("jdoe")}}, 1});
        };

        // The peer answers a coded list with the same code. The two entries sent have empty names.
        const wire::ParamList answer = c->requestCodedList(
            2411, {{QString(), QStringLiteral("old")}, {QString(), QStringLiteral("new")}});
        QCOMPARE(wire::findParam(answer, u"Result")->value.toInt(), qint64(1));

        Params params;
        params.add(QStringLiteral("p_carid"), FieldType::Integer).value = 9;
        params.add(QStringLiteral("p_pool"), FieldType::Text, ParamDirection::InOut).value = QStringLiteral("A");
        params.add(QStringLiteral("p_total"), FieldType::Decimal, ParamDirection::Out);
        // callProc writes the values the peer returns back into params: p_total gets 12.30, and
        // p_pool goes from A to B. p_carid is In only and is not among the two out values.
        const ProcResult r = c->callProc(QStringLiteral("assign_car"), params);
        QCOMPARE(params.value(u"p_total"), QVariant(QStringLiteral("12.30")));
        QCOMPARE(params.value(u"p_pool"), QVariant(QStringLiteral("B")));
        QCOMPARE(r.outParams.size(), 2);
        const auto &call = peer.received.last().as<wire::Call>();
        // The Out parameter is sent with its direction and type even though it has no value.
        QCOMPARE(call.params[2].direction, wire::Direction::Out);
        QCOMPARE(call.params[2].type, wire::FieldType::Decimal);

        ApplyRequest a;
        a.table = QStringLiteral("CARS");
        a.kind = ApplyRequest::Update;
        a.keyFields = {{QStringLiteral("CARID"), 77}};
        a.changedFields = {{QStringLiteral("PRICE"), QStringLiteral("100.10")}};
        a.types.insert(QStringLiteral("PRICE"), FieldType::Decimal);
        // The Decimal type in types makes PRICE go out as a decimal value rather than text, as the
        // last check confirms.
        const ApplyResult applied = c->apply(a);
        QCOMPARE(applied.returnedColumns.value(QStringLiteral("CARID")), QVariant(qint64(77)));
        QCOMPARE(applied.returnedColumns.value(QStringLiteral("CREATED_BY")), QVariant(QStringLiteral("jdoe")));
        const auto &sent = peer.received.last().as<wire::Apply>();
        QCOMPARE(sent.kind, wire::ApplyKind::Update);
        QCOMPARE(sent.changes[0].value, wire::Value::decimal(QStringLiteral("100.10")));
    }

    void unreachableServerFailsCleanly()
    {
        // The port comes from a listener that closes at the end of the block, so nothing listens
        // there when the client connects.
        quint16 port;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        ClientSocket c;
        c.setSettings(plain(port));
        QSignalSpy errors(&c, &ClientSocket::errorOccurred);
        const auto e = errorOf([&] { c.connectAndLogin(login()); });
        QVERIFY(e);
        QCOMPARE(e->code(), int(Error::Disconnected));
        QVERIFY2(e->text().startsWith(QLatin1String("Cannot connect to 127.0.0.1:")), qPrintable(e->text()));
        QCOMPARE(errors.size(), 1);
        // After the failed connect, later requests throw as well.
        QVERIFY(errorOf([&] { c.exec(QStringLiteral("select 1 from dual"), {}); }));
    }

    void tlsVerifiesTheServer_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("ok");
        // The rows cover: trust through the configured CA, by host name and by address; the wrong
        // CA; no CA, which falls back to the system store that lacks the test CA; and a pin on the
        // exact server certificate or on an unrelated one.
        QTest::newRow("signed by the configured CA") << cert("ca.pem") << QString() << QStringLiteral("localhost") << true;
        QTest::newRow("by address") << cert("ca.pem") << QString() << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("another CA") << cert("other.pem") << QString() << QStringLiteral("localhost") << false;
        QTest::newRow("no CA: system store") << QString() << QString() << QStringLiteral("localhost") << false;
        QTest::newRow("pinned, the same") << QString() << cert("server.pem") << QStringLiteral("localhost") << true;
        QTest::newRow("pinned, another") << QString() << cert("other.pem") << QStringLiteral("localhost") << false;
    }
    void tlsVerifiesTheServer()
    {
        QFETCH(QString, caFile);
        QFETCH(QString, pinned);
        QFETCH(QString, host);
        QFETCH(bool, ok);
        // The peer serves TLS with the certificate and key from initTestCase.
        FakePeer peer(&m_serverTls);
        ClientSocket c;
        ConnectionSettings s = plain(peer.port());
        s.plainTcp = false;
        s.host = host;
        s.caFile = caFile;
        s.pinnedCertificateFile = pinned;
        c.setSettings(s);
        // A failing QVERIFY inside the lambda only returns from the lambda. The checks below
        // decide the row.
        const auto e = errorOf([&] {
            const wire::Verdict v = c.connectAndLogin(login());
            QVERIFY(v.accepted);
        });
        if (ok) {
            QVERIFY2(!e, e ? qPrintable(e->text()) : "");
            QVERIFY(c.isConnected());
            c.heartbeatRoundTrip();
        } else {
            QVERIFY(e);
            // Every refusal must mention a certificate in its text.
            QVERIFY2(e->text().contains(QLatin1String("certificate")), qPrintable(e->text()));
            QVERIFY(peer.received.isEmpty());  // the password never left the client
        }
    }
};

// Runs the tests without a GUI application. The moc include supplies the generated Q_OBJECT code
// for this class, which is defined in the .cpp file.
QTEST_GUILESS_MAIN(TestClientSocket)
#include "test_clientsocket.moc"
