// SMTP against a real server on loopback (smtp_peer.py, aiosmtpd): what
// arrives, authentication, refused recipients, dead and silent servers,
// STARTTLS with certificate checks, progress and cancelling.
#include "platform/transfer/smtpclient.h"
#include "platform/transfer/transfererror.h"
#include "smtppeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using transfer::MailMessage;
using transfer::SmtpClient;

namespace {


// Settings for an unencrypted connection to the loopback peer with a 20 s timeout. Tests that need
// another host, TLS mode or timeout change the returned copy.
SmtpClient::Settings plain(int port)
{
    SmtpClient::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.tls = SmtpClient::Tls::None;
    s.timeoutMs = 20000;
    return s;
}

// One sender, one recipient and no attachments: the baseline that the send tests vary.
MailMessage simpleMail()
{
    MailMessage m;
    m.sender = QStringLiteral("capture@fendrake.test");
    m.to = {QStringLiteral("desk@fendrake.test")};
    m.subject = QStringLiteral("Simple");
    m.body = QStringLiteral("Hello");
    return m;
}

// Runs f and returns the transfer::Error it throws. When nothing is thrown it returns an Error
// with an empty message, which the tests read as success. Exceptions of other types are not caught
// here.
template <typename F> transfer::Error errorOf(F &&f)
{
    try {
        f();
    } catch (const transfer::Error &e) {
        return e;
    }
    return transfer::Error(QString());
}

// A value that is not an array gives an empty list, and a non-string element gives an empty
// string.
QStringList toStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out.append(x.toString());
    return out;
}

// Collects every log message of the program while alive.
QStringList *g_log = nullptr;
// A message handler that records only while g_log points at a list. authentication sets g_log just
// before the send and sets it back to null before the list goes out of scope.
void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (g_log)
        g_log->append(msg);
}

} // namespace

// Each slot starts its own SMTP peer process, so messages never mix between tests. m_tls holds the
// certificate and key that initTestCase makes for the STARTTLS rows.
class SmtpClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deliversEverything();
    void authentication_data();
    void authentication();
    void refusedRecipient();
    void deadPort();
    void silentServerTimesOut();
    void startTls_data();
    void startTls();
    void progressKeepsTheLoopAlive();
    void cancel();
    void applicationQuitIsNoSuccess();
    void badInput_data();
    void badInput();

private:
    QTemporaryDir m_tls;
    QString m_cert;
    QString m_key;
};

void SmtpClientTest::initTestCase()
{
    // A certificate for 127.0.0.1, the test's own CA.
    m_cert = m_tls.filePath(QStringLiteral("cert.pem"));
    m_key = m_tls.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), m_key, QStringLiteral("-out"), m_cert});
    // RSA key generation can be slow, so the call gets up to 60 s.
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
}

// One send that combines display names, a comma inside a quoted name, cc and bcc, a non-ASCII
// subject and body, lone and leading dots, and a random and a binary attachment. Then it compares
// what the peer's parser saw, field by field.
void SmtpClientTest::deliversEverything()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);

    // Random bytes cover every byte value, so any lossy encoding shows up as a mismatch after
    // decoding.
    QByteArray picture(70000, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(QRandomGenerator::global()->bounded(256));
    const QByteArray notes("line one\r\nline two\n\x01\x02 binary tail\xff");

    MailMessage m;
    m.sender = QStringLiteral("Screen Capture <capture@fendrake.test>");
    m.to = {QStringLiteral("desk@fendrake.test"),
            QStringLiteral("Lead, Team <lead@fendrake.test>")};
    m.cc = {QStringLiteral("copy@fendrake.test")};
    m.bcc = {QStringLiteral("hidden@fendrake.test")};
    m.subject = QStringLiteral("Car Editor – Überprüfung #42");
    // A lone dot would end the DATA phase unless the client escapes it.
    m.body = QStringLiteral("First line\n.\n..two dots\nGrüße\nlast line");
    m.attachments = {
        {QStringLiteral("screen.jpg"), picture, QString()},
        {QStringLiteral("notes.bin"), notes, QStringLiteral("application/octet-stream")}};

    SmtpClient client(plain(peer.port()));
    client.send(m);

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    const QJsonObject &msg = got.first();
    // The envelope sender is the bare address, without the display name.
    QCOMPARE(msg.value(QStringLiteral("mail_from")).toString(),
             QStringLiteral("capture@fendrake.test"));
    // RCPT order is to, then cc, then bcc. Every recipient goes into the envelope, the hidden one
    // included.
    QCOMPARE(toStrings(msg.value(QStringLiteral("rcpt_tos"))),
             QStringList(
                 {QStringLiteral("desk@fendrake.test"), QStringLiteral("lead@fendrake.test"),
                  QStringLiteral("copy@fendrake.test"), QStringLiteral("hidden@fendrake.test")}));

    const QJsonObject parsed = msg.value(QStringLiteral("parsed")).toObject();
    // Zero defects means Python's email parser read the message as well-formed.
    QCOMPARE(parsed.value(QStringLiteral("defects")).toInt(), 0);
    QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), m.subject);
    QVERIFY(parsed.value(QStringLiteral("from"))
                .toString()
                .contains(QStringLiteral("capture@fendrake.test")));
    const QString to = parsed.value(QStringLiteral("to")).toString();
    // The quoted display name must survive, so its comma is not read as an address separator.
    QVERIFY2(to.contains(QStringLiteral("desk@fendrake.test")) &&
                 to.contains(QStringLiteral("\"Lead, Team\"")),
             qPrintable(to));
    QCOMPARE(parsed.value(QStringLiteral("cc")).toString(), QStringLiteral("copy@fendrake.test"));
    QCOMPARE(parsed.value(QStringLiteral("has_bcc")).toBool(), false);
    // The bcc address must be absent from the raw data as well as from the parsed headers.
    QVERIFY(!msg.value(QStringLiteral("raw")).toString().contains(QStringLiteral("hidden@")));
    QVERIFY(!parsed.value(QStringLiteral("message_id")).toString().isEmpty());
    // Line endings are normalised before comparing. The lone-dot and double-dot lines must come
    // back unchanged, which shows that dot-stuffing was added and then undone.
    QCOMPARE(parsed.value(QStringLiteral("body"))
                 .toString()
                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                 .trimmed(),
             m.body);

    const QJsonArray attachments = parsed.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(attachments.size(), 2);
    const QJsonObject a0 = attachments[0].toObject();
    QCOMPARE(a0.value(QStringLiteral("filename")).toString(), QStringLiteral("screen.jpg"));
    // screen.jpg was given no type, so image/jpeg comes from its name. notes.bin keeps the type it
    // was given.
    QCOMPARE(a0.value(QStringLiteral("type")).toString(), QStringLiteral("image/jpeg"));
    QCOMPARE(QByteArray::fromBase64(a0.value(QStringLiteral("data")).toString().toLatin1()),
             picture);
    const QJsonObject a1 = attachments[1].toObject();
    QCOMPARE(a1.value(QStringLiteral("filename")).toString(), QStringLiteral("notes.bin"));
    QCOMPARE(a1.value(QStringLiteral("type")).toString(),
             QStringLiteral("application/octet-stream"));
    QCOMPARE(QByteArray::fromBase64(a1.value(QStringLiteral("data")).toString().toLatin1()), notes);
}

// The error column holds the reply code the failure must start with: 535 for rejected credentials,
// and 530 when the server requires authentication and the client sends none.
void SmtpClientTest::authentication_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: delivered

    QTest::newRow("right credentials") << "fkuser"
                                       << "S3cret-pass!" << QString();
    QTest::newRow("wrong password") << "fkuser"
                                    << "not-the-pass"
                                    << "535";
    QTest::newRow("unknown user") << "someone"
                                  << "S3cret-pass!"
                                  << "535";
    QTest::newRow("no credentials") << QString() << QString() << "530";
}

void SmtpClientTest::authentication()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    // The peer accepts only this user and password.
    SmtpPeer peer({QStringLiteral("--auth"), QStringLiteral("fkuser:S3cret-pass!")});
    QVERIFY(peer.port() > 0);

    // Every category of the program on, to show the password never reaches a log.
    QStringList log;
    g_log = &log;
    QLoggingCategory::setFilterRules(QStringLiteral("fendrake.*=true"));
    // The handler and the filter rules are undone right after the send, before any QVERIFY can
    // return early and leave them in place for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(collect);

    SmtpClient::Settings s = plain(peer.port());
    s.user = user;
    s.password = password;
    SmtpClient client(s);
    const transfer::Error e = errorOf([&] { client.send(simpleMail()); });

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    g_log = nullptr;

    if (error.isEmpty()) {
        QVERIFY2(e.message().isEmpty(), qPrintable(e.message()));
        QCOMPARE(peer.messages().size(), 1);
        // The peer records which user logged in.
        QCOMPARE(peer.messages().first().value(QStringLiteral("login")).toString(), user);
    } else {
        // serverReply holds the server's reply line, and the message shown to the user repeats it.
        QVERIFY2(e.serverReply().startsWith(error), qPrintable(e.serverReply()));
        QVERIFY2(e.message().contains(e.serverReply()), qPrintable(e.message()));
        QCOMPARE(peer.messages().size(), 0);
    }
    QVERIFY2(!log.isEmpty(), "nothing was logged; the check below would prove nothing");
    if (!password.isEmpty()) {
        // Builds the AUTH PLAIN blob, base64 of NUL, user, NUL, password; AUTH LOGIN sends the
        // password base64-encoded on its own. Neither form, nor the plain password, may appear in
        // any log line.
        QByteArray plainCredentials(1, '\0');
        plainCredentials += user.toUtf8();
        plainCredentials += '\0';
        plainCredentials += password.toUtf8();
        const QString plainAuth = QString::fromLatin1(plainCredentials.toBase64());
        const QString loginAuth = QString::fromLatin1(password.toUtf8().toBase64());
        for (const QString &line : log) {
            QVERIFY2(!line.contains(password), qPrintable(line));
            QVERIFY2(!line.contains(plainAuth), qPrintable(line));
            QVERIFY2(!line.contains(loginAuth), qPrintable(line));
        }
        // The error message must not carry the password either.
        QVERIFY(!e.message().contains(password));
    }
}

// The peer rejects one address at RCPT. The whole send must fail with the server's 550 reply
// instead of delivering only to the accepted recipient.
void SmtpClientTest::refusedRecipient()
{
    SmtpPeer peer({QStringLiteral("--refuse"), QStringLiteral("nobody@fendrake.test")});
    QVERIFY(peer.port() > 0);
    MailMessage m = simpleMail();
    m.to = {QStringLiteral("desk@fendrake.test"), QStringLiteral("nobody@fendrake.test")};
    SmtpClient client(plain(peer.port()));
    const transfer::Error e = errorOf([&] { client.send(m); });
    QVERIFY2(e.serverReply().contains(
                 QStringLiteral("550 5.1.1 <nobody@fendrake.test>: Recipient address rejected")),
             qPrintable(e.serverReply()));
    QVERIFY2(e.message().contains(QStringLiteral("Recipient address rejected")),
             qPrintable(e.message()));
    // Nothing reaches the other recipient either.
    QCOMPARE(peer.messages().size(), 0);
}

// Listening on port 0 takes a free loopback port. Closing the server leaves that port with no
// listener, so the connect is refused.
void SmtpClientTest::deadPort()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();

    SmtpClient client(plain(port));
    const transfer::Error e = errorOf([&] { client.send(simpleMail()); });
    QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
             qPrintable(e.message()));
    QVERIFY2(e.message().contains(QStringLiteral("connect"), Qt::CaseInsensitive),
             qPrintable(e.message()));
    // No reply was ever read, so serverReply stays empty, and the message names host:port and the
    // connect step.
    QVERIFY(e.serverReply().isEmpty());
}

void SmtpClientTest::silentServerTimesOut()
{
    // Takes the connection and never greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SmtpClient::Settings s = plain(silent.serverPort());
    // With an 800 ms timeout, a duration of at least 700 ms shows the client waited for the
    // greeting. A duration under 10 s shows the client used this timeout instead of the 20 s
    // default.
    s.timeoutMs = 800;
    SmtpClient client(s);
    QElapsedTimer clock;
    clock.start();
    const transfer::Error e = errorOf([&] { client.send(simpleMail()); });
    const qint64 took = clock.elapsed();
    QVERIFY2(e.message().contains(QStringLiteral("time"), Qt::CaseInsensitive),
             qPrintable(e.message()));
    QVERIFY2(took >= 700 && took < 10000, qPrintable(QString::number(took)));
}

// Each row gives whether the peer offers STARTTLS, the client's Tls mode, whether the test
// certificate is trusted, the expected error fragment, and whether the mail arrived encrypted.
// Optional uses TLS when it is offered and continues in plain text otherwise. Required fails when
// TLS is missing or the certificate is untrusted.
void SmtpClientTest::startTls_data()
{
    QTest::addColumn<bool>("serverTls");
    QTest::addColumn<int>("tls");
    QTest::addColumn<bool>("trustCert");
    QTest::addColumn<QString>("error"); // empty: delivered
    QTest::addColumn<bool>("encrypted");

    const int optional = int(SmtpClient::Tls::Optional);
    const int required = int(SmtpClient::Tls::Required);
    QTest::newRow("required, trusted") << true << required << true << QString() << true;
    QTest::newRow("optional, offered") << true << optional << true << QString() << true;
    QTest::newRow("optional, not offered") << false << optional << false << QString() << false;
    QTest::newRow("required, not offered") << false << required << false << "STARTTLS" << false;
    QTest::newRow("required, untrusted certificate")
        << true << required << false << "certificate" << false;
}

void SmtpClientTest::startTls()
{
    QFETCH(bool, serverTls);
    QFETCH(int, tls);
    QFETCH(bool, trustCert);
    QFETCH(QString, error);
    QFETCH(bool, encrypted);

    // With a certificate and key the peer offers STARTTLS; without them it does not.
    SmtpPeer peer(serverTls
                  ? QStringList{QStringLiteral("--cert"), m_cert, QStringLiteral("--key"), m_key}
                  : QStringList{});
    QVERIFY(peer.port() > 0);
    SmtpClient::Settings s = plain(peer.port());
    s.tls = SmtpClient::Tls(tls);
    // Setting caFile to the self-signed certificate makes it its own trusted root. Left unset, the
    // certificate is rejected, as the last row expects.
    if (trustCert)
        s.caFile = m_cert;
    SmtpClient client(s);
    const transfer::Error e = errorOf([&] { client.send(simpleMail()); });
    if (error.isEmpty()) {
        QVERIFY2(e.message().isEmpty(), qPrintable(e.message()));
        QCOMPARE(peer.messages().size(), 1);
        // The peer's tls flag tells whether the mail came over an encrypted session.
        QCOMPARE(peer.messages().first().value(QStringLiteral("tls")).toBool(), encrypted);
    } else {
        QVERIFY2(e.message().contains(error, Qt::CaseInsensitive), qPrintable(e.message()));
        QCOMPARE(peer.messages().size(), 0);
    }
}

// A 1 ms timer runs during a 6 MiB send. Any tick shows that send runs an event loop instead of
// blocking. Progress must never go backwards and must end with sent equal to total.
void SmtpClientTest::progressKeepsTheLoopAlive()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    MailMessage m = simpleMail();
    m.attachments = {{QStringLiteral("big.bin"), QByteArray(6 * 1024 * 1024, 'x'), QString()}};

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(1);

    SmtpClient client(plain(peer.port()));
    qint64 lastSent = 0, lastTotal = 0;
    bool backwards = false;
    connect(&client, &SmtpClient::progress, this, [&](qint64 sent, qint64 total) {
        backwards = backwards || sent < lastSent;
        lastSent = sent;
        lastTotal = total;
    });
    client.send(m);
    ticker.stop();

    QVERIFY2(ticks > 0, "the event loop did not run while sending");
    QVERIFY(!backwards);
    // Base64 turns 6 MiB into exactly 8 MiB (4 bytes for every 3). Line breaks and headers add
    // more, so a total above 8 MiB shows progress counts encoded wire bytes.
    QVERIFY2(lastTotal > 8 * 1024 * 1024,
             qPrintable(QString::number(lastTotal))); // base64 grows it
    QCOMPARE(lastSent, lastTotal);
    QCOMPARE(peer.messages().size(), 1);
}

// The first progress signal with sent above zero calls cancel while send is still running. send
// must throw transfer::Cancelled, and nothing may be stored.
void SmtpClientTest::cancel()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    MailMessage m = simpleMail();
    m.attachments = {{QStringLiteral("big.bin"), QByteArray(16 * 1024 * 1024, 'y'), QString()}};
    SmtpClient client(plain(peer.port()));
    connect(&client, &SmtpClient::progress, &client, [&](qint64 sent, qint64) {
        if (sent > 0)
            client.cancel();
    });
    bool cancelled = false;
    try {
        client.send(m);
    } catch (const transfer::Cancelled &) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    QCOMPARE(peer.messages().size(), 0);
    // The client is usable again afterwards.
    client.disconnect();
    client.send(simpleMail());
    QCOMPARE(peer.messages().size(), 1);
}

// exit stops the client's own loop from inside send. The client must report an interrupted send
// rather than treat the end of the loop as completion, and no message may arrive.
void SmtpClientTest::applicationQuitIsNoSuccess()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    MailMessage m = simpleMail();
    m.attachments = {{QStringLiteral("big.bin"), QByteArray(16 * 1024 * 1024, 'z'), QString()}};
    SmtpClient client(plain(peer.port()));
    bool quitSent = false;
    connect(&client, &SmtpClient::progress, &client, [&](qint64 sent, qint64) {
        if (sent > 0 && !quitSent) {
            quitSent = true;
            QCoreApplication::exit(0); // ends every running event loop, the client's too
        }
    });
    const transfer::Error e = errorOf([&] { client.send(m); });
    QVERIFY(quitSent);
    QVERIFY2(e.message().contains(QStringLiteral("interrupted")), qPrintable(e.message()));
    QCOMPARE(peer.messages().size(), 0);
}

// Inputs that must be refused before any connection. The last row hides an SMTP command behind a
// CRLF in the sender.
void SmtpClientTest::badInput_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("error");

    QTest::newRow("no host") << QString() << "a@fendrake.test"
                             << QStringList{QStringLiteral("b@fendrake.test")} << "No mail server";
    QTest::newRow("no recipient") << "127.0.0.1"
                                  << "a@fendrake.test" << QStringList{} << "no recipient";
    QTest::newRow("no sender") << "127.0.0.1" << QString()
                               << QStringList{QStringLiteral("b@fendrake.test")}
                               << "exactly one sender";
    QTest::newRow("command in the sender")
        << "127.0.0.1"
        << "a@fendrake.test>\r\nRCPT TO:<x@y.test" << QStringList{QStringLiteral("b@fendrake.test")}
        << "not a valid mail address";
}

void SmtpClientTest::badInput()
{
    QFETCH(QString, host);
    QFETCH(QString, sender);
    QFETCH(QStringList, to);
    QFETCH(QString, error);
    // Port 1 is never reached because every row fails validation first. A real connection attempt
    // would give a connect error instead of the expected text.
    SmtpClient::Settings s = plain(1); // never contacted
    s.host = host;
    SmtpClient client(s);
    MailMessage m = simpleMail();
    m.sender = sender;
    m.to = to;
    const transfer::Error e = errorOf([&] { client.send(m); });
    QVERIFY2(e.message().contains(error), qPrintable(e.message()));
}

// Runs the slots without a GUI application. The moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(SmtpClientTest)
#include "tst_smtpclient.moc"
