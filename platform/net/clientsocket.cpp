/*
 * Client end of a framed request-and-answer connection to the server, over TLS or plain TCP.
 * connectToServer opens the socket, and onConnected writes the login once the socket is ready. The
 * request, open, exec, apply and callProc methods each write a message with a fresh id and block
 * in wait, a nested event loop, until dispatch matches an answer's re field to the Pending
 * registered in m_pending. Bytes are read outside the readyRead signal by drain, which feeds the
 * frame decoder in chunks and yields to the event loop after a time slice. Socket failures,
 * decoder failures and time-outs end the waiting requests through failAll, and wait throws the
 * resulting Error.
 */
#include "platform/net/clientsocket.h"

#include "platform/wire/error.h"
#include "platform/wire/frame.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <optional>

// Only warnings and above are logged by default; the info messages about connecting and logging in
// appear only when the category is enabled.
Q_LOGGING_CATEGORY(lcClient, "fendrake.net.client", QtWarningMsg)

namespace net {

namespace {

// Converts a parameter value to the wire type its field declares. A null variant becomes an empty
// wire value whatever the type, and FieldType::Null lets the wire choose a type from the variant
// itself.
wire::Value toWire(const QVariant &v, FieldType type)
{
    if (v.isNull())
        return {};
    switch (type) {
    case FieldType::Null:
        return wire::Value::fromVariant(v);
    case FieldType::Integer:
        return v.toLongLong();
    case FieldType::Float:
        return v.toDouble();
    case FieldType::Decimal:
        return wire::Value::decimal(v.toString());
    case FieldType::Text:
        return v.toString();
    case FieldType::DateTime:
        // A plain date is sent as that date at midnight, because the wire field is a date-time.
        return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
    case FieldType::Bytes:
        return v.toByteArray();
    case FieldType::Boolean:
        return v.toBool();
    }
    return {};
}

wire::ParamList toWire(const Params &params)
{
    wire::ParamList out;
    out.reserve(params.size());
    for (const Param &p : params)
        out.append({p.name, toWire(p.value, p.type)});
    return out;
}

// Field values of a row change. A field with no entry in types is sent as FieldType::Null, so its
// type comes from its value.
wire::ParamList toWire(const QList<QPair<QString, QVariant>> &fields,
                       const QHash<QString, FieldType> &types)
{
    wire::ParamList out;
    out.reserve(fields.size());
    for (const auto &[name, value] : fields)
        out.append({name, toWire(value, types.value(name, FieldType::Null))});
    return out;
}

}  // namespace

// A request waiting for its answer. It lives on the stack of the waiting call, so the
// socket can be destroyed during the wait without leaving it dangling.
struct ClientSocket::Pending
{
    // The id of the request; answers are matched to it through their re field.
    quint64 id = 0;
    // Set only by open: Fields and Rows messages go to the sink instead of ending the wait.
    RowSink *sink = nullptr;
    // These three point to locals of wait and are null outside it.
    QEventLoop *loop = nullptr;
    QTimer *timer = nullptr;
    QTimer *slow = nullptr;  // fires when no frame came for SlowAnswerMs
    bool slowShown = false;
    // Whichever of answer or error is set first ends the wait; wait throws the error.
    std::optional<wire::Message> answer;
    std::optional<Error> error;
    // Rows handed to the sink so far, checked by open against the count in the End message.
    qint64 rows = 0;

    // Once done, feedPending ignores further messages for this request.
    bool done() const { return answer || error; }
    void finish()
    {
        if (loop)
            loop->quit();
    }
};

ClientSocket::ClientSocket(QObject *parent) : QObject(parent) {}

ClientSocket::~ClientSocket()
{
    // Callers still waiting see a disconnect; the socket's own signals must not reach
    // this half-destroyed object.
    for (Pending *p : std::as_const(m_pending)) {
        if (!p->done())
            p->error.emplace(tr("The connection to the server was closed"), Error::Disconnected);
        p->finish();
    }
    m_pending.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void ClientSocket::setSettings(const ConnectionSettings &settings)
{
    m_settings = settings;
}

// Over TLS a connected TCP socket is not enough: the handshake must also have finished, which is
// what lets requests be written.
bool ClientSocket::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState
           && (m_settings.plainTcp || m_socket->isEncrypted());
}

// Hardware addresses of the non-loopback interfaces, without separators and upper-cased, e.g.
// 00:1a:2b:3c:4d:5e becomes 001A2B3C4D5E. Addresses that are not 12 characters long, all-zero ones
// and duplicates are left out.
QStringList ClientSocket::adapterAddresses()
{
    QStringList out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QString hw = iface.hardwareAddress();
        hw.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        hw = hw.toUpper();
        if (hw.size() != 12 || hw == QLatin1String("000000000000") || out.contains(hw))
            continue;
        out.append(hw);
    }
    return out;
}

// Starts a new connection without waiting for it. Any old socket is dropped with its signals cut,
// every waiting request fails as disconnected, and the login is written later by onConnected.
// Throws Error before creating the socket if a configured certificate file cannot be read.
void ClientSocket::connectToServer(const LoginInfo &login)
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    failAll(tr("The connection to the server was closed"), Error::Disconnected);

    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    m_pinned = QSslCertificate();
    if (!m_settings.plainTcp) {
        QList<QSslCertificate> cas;
        if (!m_settings.pinnedCertificateFile.isEmpty()) {
            cas = QSslCertificate::fromPath(m_settings.pinnedCertificateFile, QSsl::Pem);
            // A pinned certificate file must hold exactly one certificate. It then also becomes
            // the only CA, and onConnected compares the peer's certificate with it.
            if (cas.size() != 1)
                throw Error(tr("Cannot read the server certificate %1").arg(m_settings.pinnedCertificateFile));
            m_pinned = cas.first();
        } else if (!m_settings.caFile.isEmpty()) {
            cas = QSslCertificate::fromPath(m_settings.caFile, QSsl::Pem);
            if (cas.isEmpty())
                throw Error(tr("Cannot read the CA certificates %1").arg(m_settings.caFile));
        }
        if (!cas.isEmpty())
            conf.setCaCertificates(cas);  // only these, not the system's
        // Peer verification applies in every TLS case; without a configured file the default
        // configuration's CAs are used.
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
    }

    // A fresh decoder per connection, so no partial frame of the old connection is carried over.
    // closeWithError resets it to stop all further reading.
    m_decoder = std::make_unique<wire::FrameDecoder>(m_settings.maxFrame);
    m_socket = new QSslSocket(this);
    // Bounded, so that a result read faster than it is handled waits with the server.
    m_socket->setReadBufferSize(1024 * 1024);
    m_login = login;
    // The adapters are looked up only when the caller gave none.
    if (m_login->adapters.isEmpty())
        m_login->adapters = adapterAddresses();
    // The login id is fixed here, so connectAndLogin can register its wait under it before the
    // login is written, and dispatch can recognise the verdict.
    m_loginId = nextId();
    m_loggedIn = false;
    m_wasConnected = false;
    m_lastError.clear();

    QSslSocket *s = m_socket;
    connect(s, &QSslSocket::readyRead, this, &ClientSocket::onReadyRead);
    connect(s, &QSslSocket::disconnected, this, &ClientSocket::onDisconnected);
    connect(s, &QSslSocket::errorOccurred, this, &ClientSocket::onSocketError);
    qCInfo(lcClient) << "connecting to" << m_settings.host << m_settings.port
                     << (m_settings.plainTcp ? "over plain TCP" : "over TLS");
    if (m_settings.plainTcp) {
        connect(s, &QSslSocket::connected, this, &ClientSocket::onConnected);
        s->connectToHost(m_settings.host, m_settings.port);
    } else {
        connect(s, &QSslSocket::encrypted, this, &ClientSocket::onConnected);
        connect(s, &QSslSocket::sslErrors, this, &ClientSocket::onSslErrors);
        s->setSslConfiguration(conf);
        s->connectToHostEncrypted(m_settings.host, m_settings.port,
                                  m_settings.peerName.isEmpty() ? m_settings.host : m_settings.peerName);
    }
    // The timer is parented to the socket, so it dies with it. The s == m_socket check ignores a
    // timer left over from a socket that a later call has already replaced.
    QTimer::singleShot(m_settings.connectTimeoutMs, s, [this, s] {
        // Only an attempt still under way times out: one that failed already has been
        // reported, and a second report would start another round of reconnecting.
        if (s == m_socket && !m_wasConnected && s->state() != QAbstractSocket::UnconnectedState)
            closeWithError(tr("Cannot connect to %1:%2: no answer in time")
                               .arg(m_settings.host)
                               .arg(m_settings.port),
                           Error::Disconnected);
    });
}

// Blocks until the login verdict arrives; the time allowed is the connect time-out plus the
// request time-out. A refused login comes back as a Verdict with accepted false, while a
// connection failure or time-out is thrown.
wire::Verdict ClientSocket::connectAndLogin(const LoginInfo &login)
{
    connectToServer(login);
    Pending p;
    p.id = m_loginId;
    const wire::Message m = wait(p, m_settings.connectTimeoutMs + m_settings.requestTimeoutMs);
    if (const auto *v = m.get<wire::Verdict>())
        return *v;
    throw Error(tr("The server answered the login with a %1 message").arg(wire::kindName(m.body)),
                Error::Protocol);
}

// Closes the connection politely: a Disconnect message if still connected, then at most 3 seconds
// in a local event loop for the close, then an abort. m_lastError is set first so that
// onDisconnected reports the close as the client's own.
void ClientSocket::disconnectFromServer()
{
    if (!m_socket)
        return;
    if (isConnected())
        send(wire::Disconnect{tr("The client closed the connection")});
    m_lastError = tr("The client closed the connection");
    // A QPointer, because handlers running in the nested loop may replace and delete the socket.
    QPointer<QSslSocket> s = m_socket;
    s->disconnectFromHost();
    if (s && s->state() != QAbstractSocket::UnconnectedState) {
        QEventLoop loop;
        connect(s, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (s && s->state() != QAbstractSocket::UnconnectedState)
        s->abort();
}

void ClientSocket::drop(const QString &reason)
{
    if (m_socket)
        closeWithError(reason, Error::Disconnected);
}

// Runs after the TCP connect in plain mode, or after the TLS handshake otherwise. It is the only
// place where the login is written.
void ClientSocket::onConnected()
{
    if (!m_settings.plainTcp && !m_pinned.isNull()) {
        // With a pin, the peer must present exactly the configured certificate, even when the
        // chain check passed.
        if (m_socket->peerCertificate() != m_pinned) {
            closeWithError(tr("The server's certificate is not the one configured"), Error::Disconnected);
            return;
        }
    }
    m_wasConnected = true;
    // Requests are written whole; a small one must not wait for the acknowledgement of the
    // one before.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qCInfo(lcClient) << "connected to" << m_settings.host << m_settings.port;
    QPointer<ClientSocket> self(this);
    // A handler of connected may destroy this object, so self is checked before touching members.
    emit connected();
    if (!self || !m_login)
        return;
    wire::Message m;
    m.id = m_loginId;
    m.body = wire::Login{m_login->program, m_login->version, m_login->adapters, m_login->user,
                         m_login->password};
    qCInfo(lcClient) << "logging in as" << m_login->user;
    m_login.reset();  // the password is not kept
    write(m);
}

// Unless ignoreSslErrors is called, the handshake fails. The joined reasons are kept so that
// onSocketError reports them instead of the socket's generic handshake text.
void ClientSocket::onSslErrors(const QList<QSslError> &errors)
{
    // A pinned certificate stands for itself: the chain behind it does not matter.
    if (!m_pinned.isNull() && m_socket->peerCertificate() == m_pinned) {
        m_socket->ignoreSslErrors(errors);
        return;
    }
    QStringList texts;
    for (const QSslError &e : errors)
        texts.append(e.errorString());
    m_lastError = tr("The server's certificate was refused: %1").arg(texts.join(QLatin1String("; ")));
    qCInfo(lcClient) << m_lastError;
}

void ClientSocket::onSocketError()
{
    if (!m_socket)
        return;
    const auto code = m_socket->error();
    if (code == QAbstractSocket::RemoteHostClosedError && m_wasConnected)
        return;  // onDisconnected follows
    QString text = m_lastError;
    // The certificate reasons stored by onSslErrors are used only for a handshake failure. Any
    // other error builds its own text, worded by whether the connection had already been made.
    if (text.isEmpty() || code != QAbstractSocket::SslHandshakeFailedError)
        text = m_wasConnected ? tr("The connection to the server failed: %1").arg(m_socket->errorString())
                              : tr("Cannot connect to %1:%2: %3")
                                    .arg(m_settings.host)
                                    .arg(m_settings.port)
                                    .arg(m_socket->errorString());
    m_lastError = text;
    qCWarning(lcClient) << text;
    QPointer<ClientSocket> self(this);
    m_loggedIn = false;
    failAll(text, Error::Disconnected);
    emit errorOccurred(text);
    // Handlers of errorOccurred may destroy this object or replace the socket. A failed attempt is
    // then aborted, so the socket stops trying.
    if (self && m_socket && !m_wasConnected)
        m_socket->abort();
}

void ClientSocket::onDisconnected()
{
    // What arrived before the close (a disconnect message with its reason, answers)
    // still counts.
    QPointer<ClientSocket> self(this);
    // toEnd ignores the time slice: everything the server sent before closing is handled before
    // the close is reported.
    drain(true);
    if (!self)
        return;
    const QString reason =
        m_lastError.isEmpty() ? tr("The connection to the server was closed") : m_lastError;
    m_loggedIn = false;
    qCInfo(lcClient) << "disconnected:" << reason;
    failAll(reason, Error::Disconnected);
    // Only a connection that was established reports disconnected; a failed attempt was already
    // reported through errorOccurred.
    if (m_wasConnected) {
        m_wasConnected = false;
        emit disconnected(reason);
    }
}

// Ends the connection on a local decision, such as a time-out, a wrong certificate or malformed
// data. Waiting requests fail with code, errorOccurred is emitted, and the socket is aborted.
void ClientSocket::closeWithError(const QString &text, int code)
{
    m_decoder.reset();  // nothing more is read from this connection
    m_lastError = text;
    qCWarning(lcClient) << text;
    QPointer<ClientSocket> self(this);
    m_loggedIn = false;
    failAll(text, code);
    emit errorOccurred(text);
    if (!self)
        return;
    if (m_socket) {
        // An established connection is aborted with its signals still connected, so onDisconnected
        // emits disconnected. A failed attempt has its signals cut first, so onSocketError does
        // not report it a second time.
        if (m_wasConnected) {
            m_socket->abort();  // onDisconnected reports it
        } else {
            m_socket->disconnect(this);
            m_socket->abort();
        }
    }
}

void ClientSocket::failAll(const QString &text, int code)
{
    const auto pending = m_pending.values();
    for (Pending *p : pending) {
        // A request that already has its answer or error keeps it; only unfinished ones get this
        // error, but every one is woken and loses its slow state.
        if (!p->done())
            p->error.emplace(text, code);
        setSlow(*p, false);
        p->finish();
    }
}

void ClientSocket::write(const wire::Message &m)
{
    if (!m_socket)
        throw Error(tr("Not connected to the server"), Error::Disconnected);
    // The encoded message is written whole into the socket's buffer; m_compress decides how it is
    // encoded.
    m_socket->write(wire::encodeMessage(m, m_compress));
}

void ClientSocket::onReadyRead()
{
    // The socket does not signal readyRead again while a slot of it runs, so a request
    // waiting inside a handler would never see its answer. The reading therefore runs
    // outside the signal.
    scheduleDrain();
}

// At most one drain is queued at a time. drain clears the flag as it starts, so bytes arriving
// during a run queue the next one.
void ClientSocket::scheduleDrain()
{
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, [this] { drain(false); }, Qt::QueuedConnection);
}

void ClientSocket::drain(bool toEnd)
{
    // Bytes taken from the socket at a time: about one row batch. The socket's bounded
    // read buffer keeps the rest with the server while messages are being handled.
    constexpr qint64 kReadChunk = 256 * 1024;
    // Handling stops after this long and goes on in the next turn of the event loop, so
    // that a long stream of rows never holds the user interface up.
    constexpr qint64 kTurnNs = 20'000'000;

    m_drainScheduled = false;
    QPointer<ClientSocket> self(this);
    QPointer<QSslSocket> s = m_socket;
    if (!s || !m_decoder || m_decoder->failed())
        return;
    QElapsedTimer turn;
    turn.start();
    // A handler may run a nested event loop (a waiting request, a dialog), in which this
    // function runs again and takes the following messages; their order is kept.
    while (self && s && s == m_socket && m_decoder) {
        // Normal runs give the event loop back after 20 ms and queue the rest of the work.
        if (!toEnd && turn.nsecsElapsed() > kTurnNs) {
            scheduleDrain();
            return;
        }
        std::optional<wire::Message> m;
        try {
            auto body = m_decoder->next();
            if (!body) {
                // With no complete frame buffered, up to 256 KiB more is fed to the decoder, or
                // the loop stops when the socket has nothing more to give.
                if (!s->isReadable() || s->bytesAvailable() <= 0)
                    break;
                m_decoder->feed(s->read(kReadChunk));
                continue;
            }
            // The frame whose parts were reported is complete: the read is over.
            if (m_reportedFrameSize > 0) {
                const qint64 size = std::exchange(m_reportedFrameSize, 0);
                emit readProgress(size, size);
            }
            m = wire::decodeBody(*body);
        } catch (const wire::ProtocolError &e) {
            closeWithError(tr("The server sent a malformed answer: %1").arg(e.text()), Error::Protocol);
            return;
        }
        // A failing handler costs only its own message; the loop goes on with the next one.
        try {
            dispatch(*m);
        } catch (const std::exception &e) {
            qCWarning(lcClient) << "a handler of a" << wire::kindName(m->body)
                                << "message failed:" << e.what();
        }
    }
    // A frame left incomplete reports its size and the bytes buffered, e.g. 4096 of 1048576. The
    // size is remembered so that readProgress(size, size) follows when the frame completes.
    if (self && s && s == m_socket && m_decoder && m_decoder->pendingFrameSize() > 0) {
        m_reportedFrameSize = m_decoder->pendingFrameSize();
        emit readProgress(m_reportedFrameSize, m_decoder->pendingBytes());
    }
}

void ClientSocket::dispatch(const wire::Message &m)
{
    // A zero re means the message is not an answer but a push from the server.
    if (!m.re) {
        dispatchPush(m);
        return;
    }
    QPointer<ClientSocket> self(this);
    // A login verdict updates the login state and is signalled before it reaches connectAndLogin's
    // wait, if one is registered for it.
    if (m.re == m_loginId) {
        if (const auto *v = m.get<wire::Verdict>()) {
            m_loggedIn = v->accepted;
            qCInfo(lcClient) << "login" << (v->accepted ? "accepted" : "refused");
            emit loginVerdict(v->accepted, v->text, v->info);
            if (!self)
                return;
        }
    }
    if (Pending *p = m_pending.value(m.re)) {
        feedPending(*p, m);
        return;
    }
    // Answers no one waits for any more (the caller timed out).
    if (const auto *t = m.get<wire::CodedText>())
        emit codedMessage(t->code, t->text);
    else if (const auto *l = m.get<wire::CodedList>())
        emit codedParamList(l->code, l->params, 0);
    else if (m.is<wire::Heartbeat>())
        emit heartbeat();
    else if (!m.is<wire::Verdict>())
        qCDebug(lcClient) << "late" << wire::kindName(m.body) << "answer to" << m.re << "dropped";
}

// Turns a server push into a signal. A heartbeat that carries an id is a question from the server
// and is answered with a heartbeat of its own.
void ClientSocket::dispatchPush(const wire::Message &m)
{
    if (const auto *t = m.get<wire::CodedText>()) {
        emit codedMessage(t->code, t->text);
    } else if (const auto *l = m.get<wire::CodedList>()) {
        emit codedParamList(l->code, l->params, m.id);
    } else if (const auto *b = m.get<wire::Broadcast>()) {
        emit serverBroadcast(b->text);
    } else if (m.is<wire::Heartbeat>()) {
        if (m.id)
            answer(m.id, wire::Heartbeat{});
        emit heartbeat();
    } else if (const auto *d = m.get<wire::Disconnect>()) {
        // A Disconnect only records its reason; onDisconnected reports it when the connection
        // closes.
        m_lastError = d->reason.isEmpty() ? tr("The server closed the connection")
                                          : tr("The server closed the connection: %1").arg(d->reason);
    } else if (const auto *e = m.get<wire::Error>()) {
        qCWarning(lcClient) << "server error" << e->code << e->text;
        emit errorOccurred(e->text);
    } else {
        qCWarning(lcClient) << "unexpected" << wire::kindName(m.body) << "message ignored";
    }
}

// Routes one answer to its waiting request. An Error ends the request with that error; Fields and
// Rows go to the sink of an open without ending it; any other message becomes the answer.
// Exceptions from the sink become the request's error.
void ClientSocket::feedPending(Pending &p, const wire::Message &m)
{
    if (p.done())
        return;
    if (p.timer)
        p.timer->start();  // the time-out counts from the last sign of life
    if (p.slow)
        setSlow(p, false);
    try {
        if (const auto *e = m.get<wire::Error>()) {
            // The server ends a session whose database went away: nothing more is asked
            // on this connection.
            if (e->code == Error::Unavailable)
                m_loggedIn = false;
            p.error.emplace(e->text, e->code);
        } else if (p.sink && m.is<wire::Fields>()) {
            p.sink->fieldDefs(m.as<wire::Fields>().fields);  // net::FieldDef is wire::FieldDef
        } else if (p.sink && m.is<wire::Rows>()) {
            for (const QByteArray &row : m.as<wire::Rows>().rows) {
                p.sink->row(row);
                ++p.rows;
            }
            // The sink gets the running total after each batch, e.g. 500 and then 1000 for two
            // batches of 500 rows.
            p.sink->progress(p.rows);
        } else {
            p.answer = m;
        }
    } catch (const Error &e) {
        p.error = e;
    } catch (const std::exception &e) {
        p.error.emplace(QString::fromUtf8(e.what()), Error::Local);
    }
    if (p.done()) {
        p.finish();
    } else if (p.slow) {
        p.slow->start();
    }
}

// Runs a nested event loop until the request is answered, fails, or goes timeoutMs without any
// message for it, because feedPending restarts the timer. p lives on the caller's stack and stays
// in m_pending only for the wait's duration.
wire::Message ClientSocket::wait(Pending &p, int timeoutMs)
{
    QPointer<ClientSocket> self(this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(timeoutMs);
    bool timedOut = false;
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QTimer slow;
    slow.setSingleShot(true);
    slow.setInterval(SlowAnswerMs);
    // A request already answered is no wait for the server, even while its caller has not
    // returned yet (a dialog opened meanwhile runs a loop of its own above this one).
    connect(&slow, &QTimer::timeout, this, [this, &p] {
        if (!p.done())
            setSlow(p, true);
    });
    p.loop = &loop;
    p.timer = &timer;
    p.slow = &slow;
    m_pending.insert(p.id, &p);
    timer.start();
    slow.start();
    if (!p.done())
        loop.exec();
    if (!self) {
        // Destroyed while waiting: nothing of this object may be touched any more.
        throw p.error ? *p.error : Error(tr("The connection to the server was closed"), Error::Disconnected);
    }
    setSlow(p, false);
    m_pending.remove(p.id);
    p.loop = nullptr;
    p.timer = nullptr;
    p.slow = nullptr;
    if (p.error)
        throw *p.error;
    if (!p.answer) {
        Q_ASSERT(timedOut);
        // The seconds are rounded up and at least 1, e.g. 1500 ms gives 2 and 0 ms gives 1.
        throw Error(tr("The server did not answer within %1 seconds.").arg(qMax(1, (timeoutMs + 999) / 1000)), Error::Timeout);
    }
    return *p.answer;
}

// Counts the requests marked slow across all waits. serverWaitChanged fires only when the count
// goes from 0 to 1 or back to 0, so overlapping waits produce a single pair of signals.
void ClientSocket::setSlow(Pending &p, bool slow)
{
    if (p.slowShown == slow)
        return;
    p.slowShown = slow;
    m_slowWaits += slow ? 1 : -1;
    if (m_slowWaits == (slow ? 1 : 0))
        emit serverWaitChanged(slow);
}

bool ClientSocket::waitForReconnect()
{
    // False unless a reconnect waiter is set and it reports success.
    return m_reconnectWaiter && m_reconnectWaiter();
}

// Ends the unfinished open requests whose id is greater than mark with a Cancelled error. Other
// requests keep waiting.
void ClientSocket::cancelReadsAfter(quint64 mark)
{
    // Only opens have a row sink; their late answers find no one waiting and are dropped.
    for (Pending *p : std::as_const(m_pending)) {
        if (p->id <= mark || !p->sink || p->done())
            continue;
        qCInfo(lcClient) << "read" << p->id << "given up";
        p->error.emplace(tr("The read was cancelled."), Error::Cancelled);
        p->finish();
    }
}

// A negative timeoutMs means the configured request time-out. Throws at once when not connected,
// so no request is written into a closed socket.
wire::Message ClientSocket::request(const wire::Body &body, int timeoutMs)
{
    if (!isConnected())
        throw Error(tr("Not connected to the server"), Error::Disconnected);
    wire::Message m;
    m.id = nextId();
    m.body = body;
    write(m);
    Pending p;
    p.id = m.id;
    return wait(p, timeoutMs < 0 ? m_settings.requestTimeoutMs : timeoutMs);
}

// Has no id: the server's reply, if any, cannot be matched to it.
void ClientSocket::send(const wire::Body &body)
{
    if (!isConnected())
        throw Error(tr("Not connected to the server"), Error::Disconnected);
    wire::Message m;
    m.body = body;
    write(m);
}

// re makes the message an answer to the server's request with that id.
void ClientSocket::answer(quint64 re, const wire::Body &body)
{
    if (!isConnected())
        throw Error(tr("Not connected to the server"), Error::Disconnected);
    wire::Message m;
    m.re = re;
    m.body = body;
    write(m);
}

void ClientSocket::sendCodedText(qint32 code, const QString &text)
{
    send(wire::CodedText{code, text});
}

void ClientSocket::sendCodedList(qint32 code, const wire::ParamList &params)
{
    send(wire::CodedList{code, params});
}

wire::ParamList ClientSocket::requestCodedList(qint32 code, const wire::ParamList &params)
{
    const wire::Message m = request(wire::CodedList{code, params});
    if (const auto *l = m.get<wire::CodedList>())
        return l->params;
    throw Error(tr("The server answered coded list %1 with a %2 message").arg(code).arg(wire::kindName(m.body)),
                Error::Protocol);
}

void ClientSocket::heartbeatRoundTrip()
{
    const wire::Message m = request(wire::Heartbeat{});
    if (!m.is<wire::Heartbeat>())
        throw Error(tr("The server answered a heartbeat with a %1 message").arg(wire::kindName(m.body)),
                    Error::Protocol);
}

// Streams a query's result into sink: Fields and Rows messages, ended by End. The count in End
// must match the rows handed to the sink. The time-out restarts with each message, so a long
// result does not expire while rows keep coming.
void ClientSocket::open(const QString &sql, const Params &params, int maxRows, RowSink &sink)
{
    if (!isConnected())
        throw Error(tr("Not connected to the server"), Error::Disconnected);
    wire::Message m;
    m.id = nextId();
    // Any negative maxRows is sent as -1.
    m.body = wire::Open{sql, toWire(params), maxRows < 0 ? -1 : maxRows};
    write(m);
    Pending p;
    p.id = m.id;
    p.sink = &sink;
    const wire::Message end = wait(p, m_settings.requestTimeoutMs);
    const auto *e = end.get<wire::End>();
    if (!e)
        throw Error(tr("The server answered a query with a %1 message").arg(wire::kindName(end.body)),
                    Error::Protocol);
    if (e->rowCount != p.rows)
        throw Error(tr("The server announced %1 rows but sent %2").arg(e->rowCount).arg(p.rows),
                    Error::Protocol);
}

qint64 ClientSocket::exec(const QString &sql, const Params &params)
{
    const wire::Message m = request(wire::Exec{sql, toWire(params)});
    if (const auto *a = m.get<wire::Affected>())
        return a->rowCount;
    throw Error(tr("The server answered a statement with a %1 message").arg(wire::kindName(m.body)),
                Error::Protocol);
}

namespace {

// Keys and filled columns go into one map; a filled column with the same name as a key replaces
// the key's value.
ApplyResult applyResultOf(const wire::Applied &applied)
{
    ApplyResult out;
    for (const wire::Param &p : applied.keys)
        out.returnedColumns.insert(p.name, p.value.toVariant());
    for (const wire::Param &p : applied.filled)
        out.returnedColumns.insert(p.name, p.value.toVariant());
    out.rowsAffected = applied.rowCount;
    return out;
}

} // namespace

ApplyResult ClientSocket::apply(const ApplyRequest &request)
{
    wire::Apply a;
    a.table = request.table;
    a.kind = static_cast<wire::ApplyKind>(request.kind);
    a.keys = toWire(request.keyFields, request.types);
    a.changes = toWire(request.changedFields, request.types);
    a.old = toWire(request.oldValues, request.types);
    a.applyId = request.applyId;
    const wire::Message m = this->request(a);
    const auto *applied = m.get<wire::Applied>();
    if (!applied)
        throw Error(tr("The server answered a row change with a %1 message").arg(wire::kindName(m.body)),
                    Error::Protocol);
    return applyResultOf(*applied);
}

// Asks, by applyId alone, whether an earlier row change was made. Returns its result, or nullopt
// when the server reports no row written.
std::optional<ApplyResult> ClientSocket::applyOutcome(const QString &applyId)
{
    wire::Apply a;
    a.kind = wire::ApplyKind::Outcome;
    a.applyId = applyId;
    const wire::Message m = request(a);
    const auto *applied = m.get<wire::Applied>();
    if (!applied)
        throw Error(tr("The server answered the question about a row change with a %1 message")
                        .arg(wire::kindName(m.body)),
                    Error::Protocol);
    // A write the server made wrote its row; one it did not make wrote none.
    if (applied->rowCount == 0)
        return std::nullopt;
    return applyResultOf(*applied);
}

// An untyped parameter takes its type from its value, and falls back to Text when that gives none.
// Out parameters are sent without a value.
ProcResult ClientSocket::callProc(const QString &name, Params &params)
{
    wire::Call call;
    call.procedure = name;
    for (const Param &p : params) {
        FieldType type = p.type == FieldType::Null ? fieldTypeOf(p.value) : p.type;
        if (type == FieldType::Null)
            type = FieldType::Text;
        call.params.append({p.name, static_cast<wire::Direction>(p.dir),
                            static_cast<wire::FieldType>(type),
                            p.dir == ParamDirection::Out ? wire::Value() : toWire(p.value, p.type)});
    }
    const wire::Message m = request(call);
    const auto *r = m.get<wire::CallResult>();
    if (!r)
        throw Error(tr("The server answered a procedure call with a %1 message").arg(wire::kindName(m.body)),
                    Error::Protocol);
    // Returned values are written back into params by name, and names not in params are skipped. A
    // parameter still untyped takes the type of the returned value.
    for (const wire::Param &out : r->out) {
        if (Param *p = params.find(out.name)) {
            p->value = out.value.toVariant();
            if (p->type == FieldType::Null)
                p->type = static_cast<FieldType>(out.value.type());
        }
    }
    ProcResult result;
    // The result holds every parameter except the In ones, with its final value.
    for (const Param &p : params)
        if (p.dir != ParamDirection::In)
            result.outParams.add(p.name, p.type, p.dir).value = p.value;
    return result;
}

}  // namespace net
