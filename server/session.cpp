#include "server/session.h"

#include "server/applycheck.h"

#include "server/clientsql.h"
#include "server/codedmessages.h"
#include "server/heapmemory.h"
#include "server/loginchecks.h"
#include "server/loginguard.h"
#include "server/serverconfig.h"
#include "server/sessiondefaults.h"
#include "server/sessionlimits.h"
#include "server/sessionwatchdog.h"
#include "server/spareconnections.h"
#include "server/typemap.h"
#include "server/updatestore.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSession, "fendrake.server.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRequest, "fendrake.server.request", QtInfoMsg)

namespace {

// Unsent bytes above which an answer waits for the client to read.
constexpr qint64 kThrottleHigh = 4 * 1024 * 1024;
constexpr qint64 kThrottleLow = 1024 * 1024;
constexpr int kWriteTimeoutMs = 60 * 1000;
constexpr int kFetchRows = 1000;
// Rows of a cursor's first batch; the batches double from here up to kFetchRows.
constexpr int kFirstFetchRows = 125;
// Bytes of rows sent in one frame. A batch and its frame stay below the size from which
// blocks are mapped on their own (main.cpp): the session's buffers then come from the heap
// and are reused from batch to batch, not mapped, faulted in and zeroed for each one.
constexpr qsizetype kBatchBytes = 192 * 1024;
// Room for the frame header and the rows message around a batch.
constexpr qint64 kFrameSlack = 64;
// Requests a client may send ahead of the answers (a client is sequential; this bounds a flood).
constexpr qsizetype kMaxQueued = 1000;
// Largest frame a peer may send before it has logged in (a login is a few hundred bytes),
// as sent and after inflating: a peer without a login never makes the server hold more.
constexpr qsizetype kMaxLoginFrame = 64 * 1024;
// Bytes the socket reads ahead of the decoder. While a request is being answered nothing is
// decoded, so what a client sends meanwhile waits in the network, not in memory.
constexpr qint64 kReadBuffer = 1024 * 1024;
// Bytes taken from the socket at a time, so that decoding stops as soon as enough waits.
constexpr qint64 kReadChunk = 64 * 1024;
// After a request of at least this size the freed memory is given back to the system.
constexpr qsizetype kTrimAfter = 4 * 1024 * 1024;

// A login text may hold no control character: the database reads texts up to a NUL, and
// a user or domain name with control characters is never a real one.
bool isCleanLoginText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// A login's name as the log shows it: a peer's control characters cannot start lines of
// their own, and a long name is cut.
QString loggableName(const QString &name)
{
    constexpr qsizetype kShown = 64;
    QString shown = name.left(kShown);
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return name.size() > kShown ? shown + QStringLiteral("...") : shown;
}

// The session caps count a session only once its login has been accepted.

// The first statements of a session that the spare connections of its role are prepared with.
constexpr int kRememberedStatements = 24;

}  // namespace

Session::Session(quint64 id, qintptr descriptor, const ServerConfig &config,
                 std::optional<QSslConfiguration> tls, Repository &repository,
                 const UpdateStore &updates, LoginServices &logins)
    : m_id(id),
      m_descriptor(descriptor),
      m_config(config),
      m_tls(std::move(tls)),
      m_repository(repository),
      m_updates(updates),
      m_decoder(qMin<qsizetype>(kMaxLoginFrame, config.maxFrame)),
      m_logins(logins)
{
    m_context.sessionId = id;
    m_context.connectedAt = QDateTime::currentDateTime();
}

Session::~Session()
{
    if (m_ticket)
        m_ticket->cancel();
    closeDatabase();
    if (m_holdsPlace)
        m_logins.limits.release(m_context.networkId, m_context.userId);
}

void Session::start()
{
    if (m_tls) {
        auto *ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*m_tls);
        m_socket = ssl;
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            qCWarning(lcSession) << "session" << m_id << "TLS errors:" << errors;
        });
    } else {
        m_socket = new QTcpSocket(this);
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    // The client taking its answers: for TLS that is the records leaving, not the plain
    // bytes being encrypted.
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &Session::answersWritten);
    else
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Session::answersWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &Session::closeConnection);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::SslHandshakeFailedError || e == QAbstractSocket::SslInternalError
            || e == QAbstractSocket::SslInvalidUserDataError) {
            // A record that fails its check (forged or damaged) or a failed handshake: the
            // TLS stream cannot go on, so the connection ends now, not at a time-out.
            qCWarning(lcSession) << "session" << m_id << "TLS failure, connection ended:" << m_socket->errorString();
            m_closing = true;
            m_socket->abort();
            closeConnection();
            return;
        }
        if (e != QAbstractSocket::RemoteHostClosedError)
            qCInfo(lcSession) << "session" << m_id << "socket error:" << m_socket->errorString();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            closeConnection();
    });
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        qCWarning(lcSession) << "session" << m_id << "cannot take the connection:" << m_socket->errorString();
        closeConnection();
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Answers are written whole, frame by frame: the last small frame of an answer (its
    // end) must not wait for the acknowledgement of the rows before it.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(kMaxLoginFrame);
    if (m_config.idleSeconds > 0) {
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(m_config.idleSeconds * 1000);
        connect(m_idle, &QTimer::timeout, this, [this] {
            if (unsentBytes() > 0) {
                // Its answers wait unread: a goodbye would wait behind them.
                qCWarning(lcSession) << "session" << m_id << "client read nothing for" << m_config.idleSeconds << "s";
                m_closing = true;
                m_socket->abort();
                closeConnection();
                return;
            }
            qCInfo(lcSession) << "session" << m_id << "silent for" << m_config.idleSeconds << "s";
            fail(wire::ErrorCode::Timeout, QStringLiteral("No message for %1 seconds").arg(m_config.idleSeconds));
        });
        m_idle->start();
    }
    m_context.peer = m_socket->peerAddress().toString() + u':' + QString::number(m_socket->peerPort());
    qCInfo(lcSession) << "session" << m_id << "connected from" << m_context.peer;
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        ssl->startServerEncryption();
    QTimer::singleShot(kLoginTimeoutMs, this, [this] {
        // Once the login has arrived, its throttle slot and check take what they take:
        // the throttle refuses at once a slot that would not come within this time.
        if (!m_context.loggedIn && !m_closing && !m_loginTimer.isValid())
            fail(wire::ErrorCode::Timeout, QStringLiteral("No login within %1 seconds").arg(kLoginTimeoutMs / 1000));
    });
    emit contextChanged(m_id, m_context);
}

bool Session::compress() const
{
    return m_config.compression && m_context.clientWantsCompression;
}

void Session::onReadyRead()
{
    // A message counts as a sign of life only from a client that has taken its answers:
    // one that sends but reads nothing is ended after the idle time-out all the same.
    if (m_idle && unsentBytes() == 0)
        m_idle->start();
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    try {
        // Frames are decoded (and inflated) only while the queue has room and the client
        // takes its answers; the rest waits in the socket, so a flood costs the network's
        // buffers, not the server's memory.
        while (!queueFull() && !answersBacklogged()) {
            auto body = m_decoder.next();
            if (!body) {
                if (m_socket->bytesAvailable() <= 0)
                    break;
                m_decoder.feed(m_socket->read(kReadChunk));
                continue;
            }
            if (!m_context.loggedIn && !m_queue.isEmpty())
                throw wire::ProtocolError(QStringLiteral("A message before the login verdict"));
            const qsizetype bytes = body->size();
            if (const auto refusal = tooLongStatement(*body)) {
                m_queue.enqueue(*refusal);
            } else {
                m_queue.enqueue({wire::decodeBody(*body), bytes, {}});
                m_queuedBytes += bytes;
            }
            if (m_queue.size() > kMaxQueued)
                throw wire::ProtocolError(QStringLiteral("More than %1 requests waiting").arg(kMaxQueued));
        }
    } catch (const wire::ProtocolError &e) {
        qCWarning(lcSession) << "session" << m_id << "protocol error:" << e.text();
        fail(wire::ErrorCode::Protocol, e.text());
        return;
    }
    processQueue();
}

void Session::processQueue()
{
    // Requests of one session run one at a time, in order; a message that arrives while
    // an answer is being written waits in the queue.
    if (m_busy)
        return;
    m_busy = true;
    while (!m_queue.isEmpty() && !m_closing && !m_loginPending && !answersBacklogged()) {
        Queued next = m_queue.dequeue();
        m_queuedBytes -= next.refusal.isEmpty() ? next.bytes : 0;
        if (next.refusal.isEmpty())
            handle(next.message);
        else
            sendError(next.message.id, wire::ErrorCode::TooLarge, next.refusal);
        if (next.bytes >= kTrimAfter) {
            // A large request leaves large free blocks behind; they go back to the system
            // rather than stay with the process.
            next = {};
            heapmemory::giveFreePagesBack();
        }
    }
    m_busy = false;
    // The time a request took is not silence of the client (unless it leaves the answer
    // unread).
    if (m_idle && !m_closing && unsentBytes() == 0)
        m_idle->start();
    if (m_closing) {
        closeConnection();
        return;
    }
    // Bytes that arrived while the answer was written raised no signal of their own (the
    // socket does not signal inside its own signal): they are taken up now.
    if (m_socket && !m_loginPending && !answersBacklogged()
        && (m_socket->bytesAvailable() > 0 || m_decoder.pendingBytes() > 0 || !m_queue.isEmpty()))
        QMetaObject::invokeMethod(this, &Session::onReadyRead, Qt::QueuedConnection);
}

std::optional<Session::Queued> Session::tooLongStatement(const QByteArray &body) const
{
    // A statement takes at least one byte per character: a smaller body holds no
    // statement over the limit, and a larger one is measured without being decoded.
    if (!m_context.loggedIn || body.size() <= m_config.maxSqlText)
        return std::nullopt;
    const std::optional<wire::TextProbe> sql = wire::probeText(body, QLatin1StringView("sql"));
    if (!sql || sql->length <= m_config.maxSqlText)
        return std::nullopt;
    Queued refused;
    refused.message.id = sql->id;
    refused.bytes = body.size();
    refused.refusal = statementTooLongText(m_config.maxSqlText);
    return refused;
}

bool Session::queueFull() const
{
    if (!m_context.loggedIn)
        return m_loginPending || !m_queue.isEmpty();
    return m_queuedBytes >= qMax<qint64>(m_config.maxFrame, kReadBuffer);
}

void Session::handle(const wire::Message &m)
{
    QElapsedTimer timer;
    timer.start();
    const QString kind = wire::kindName(m.body);
    const bool login = !m_context.loggedIn && m.is<wire::Login>();
    for (bool retried = false;;) {
        m_db.markStatements();
        m_sentForRequest = false;
        try {
            serve(m);
        } catch (const RequestError &e) {
            sendError(m.id, e.code(), e.text());
        } catch (const DbError &e) {
            // A cancel or an end may come from the watchdog, when the session had switched
            // off its own time-outs or held others up: it says which, before anything else
            // reads the error (an ended session is not opened again).
            const bool broken = m_db.isBroken();
            const SessionWatchdog::Action watched = e.sqlState() == "57014" || broken
                                                        ? m_logins.watchdog.takeAction(m_backendPid)
                                                        : SessionWatchdog::Action::None;
            if (watched == SessionWatchdog::Action::Blocking) {
                sendError(m.id, wire::ErrorCode::Timeout,
                          QStringLiteral("The session held rows or tables that other sessions waited for "
                                         "longer than %1 seconds, and was ended")
                              .arg(m_config.lockTimeoutSeconds / 2.0));
                closeConnection();
            } else if (watched == SessionWatchdog::Action::StatementEnded) {
                sendError(m.id, wire::ErrorCode::Timeout,
                          QStringLiteral("The statement ran longer than %1 seconds and went on when it "
                                         "was cancelled; the session was ended")
                              .arg(m_config.statementTimeoutSeconds));
                closeConnection();
            } else if (broken) {
                // The database dropped the connection (a restart, a crash): libpq's text is
                // for the log, the client gets the server's own words.
                qCWarning(lcSession) << "session" << m_id << "lost its database connection:" << e.what();
                // A request whose first statement found the connection broken has done
                // nothing yet: it runs again on the new connection, unnoticed by the client.
                const bool untouched = m_db.statementsSinceMark() <= 1 && !m_sentForRequest;
                if (!reopenDatabase()) {
                    sendError(m.id, wire::ErrorCode::Unavailable,
                              QStringLiteral("The server cannot reach its database now."));
                    closeConnection();
                } else if (untouched && !retried) {
                    retried = true;
                    continue;
                } else {
                    // The client cannot tell what became of the request: it connects anew,
                    // as after a lost server, and repeats what it needs (row writes carry
                    // an id that the server writes only once).
                    sendError(m.id, wire::ErrorCode::Unavailable,
                              QStringLiteral("The server lost its database connection while it served "
                                             "the request; it may not have been carried out."));
                    closeConnection();
                }
            } else if ((e.sqlState() == "57014" && watched == SessionWatchdog::Action::LockWait)
                       || (e.sqlState() == "55P03" && m_config.lockTimeoutSeconds > 0)) {
                sendError(m.id, wire::ErrorCode::Timeout,
                          QStringLiteral("The statement waited longer than %1 seconds for rows or tables "
                                         "another session holds, and was cancelled")
                              .arg(m_config.lockTimeoutSeconds));
            } else if (e.sqlState() == "57014" && m_config.statementTimeoutSeconds > 0) {
                sendError(m.id, wire::ErrorCode::Timeout,
                          QStringLiteral("The statement ran longer than %1 seconds and was cancelled")
                              .arg(m_config.statementTimeoutSeconds));
            } else {
                sendError(m.id, wire::ErrorCode::Sql, QString::fromUtf8(e.what()));
            }
        } catch (const wire::ProtocolError &e) {
            sendError(m.id, wire::ErrorCode::Internal, e.text());
        } catch (const std::exception &e) {
            sendError(m.id, wire::ErrorCode::Internal, QString::fromUtf8(e.what()));
        }
        break;
    }
    // Every request is a transaction of its own: one the client's SQL left open ("begin")
    // is rolled back, so that a session holds no transaction and no lock between requests.
    if (m_context.loggedIn && m_db.isOpen()) {
        const PGTransactionStatusType status = PQtransactionStatus(m_db.handle());
        if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
            try {
                m_db.execCommand("ROLLBACK");
            } catch (const DbError &e) {
                qCWarning(lcSession)
                    << "session" << m_id << "cannot end the transaction left open:" << e.what();
            }
        }
        // Nor anything else of the client's SQL: what it listens to, prepared statements,
        // cursors kept past their transaction and the settings it changed end with the
        // request too (advisory locks the database refuses to network roles); the session's
        // own settings are set again. The next request takes the answer.
        if (m.is<wire::Open>() || m.is<wire::Exec>() || m.is<wire::Call>())
            m_db.resetSessionState(sessionSettings());
    }
    // A login is checked on other threads: its line is written with its verdict.
    if (lcRequest().isInfoEnabled() && !login)
        qCInfo(lcRequest).noquote() << "session" << m_id << kind << timer.elapsed() << "ms";
}

void Session::serve(const wire::Message &m)
{
    const QString kind = wire::kindName(m.body);
    if (!m_context.loggedIn) {
        if (m.is<wire::Login>())
            handleLogin(m);
        else
            fail(wire::ErrorCode::NotLoggedIn, QStringLiteral("Not logged in"));
    } else if (m.is<wire::Open>()) {
        handleOpen(m);
    } else if (m.is<wire::Exec>()) {
        handleExec(m);
    } else if (m.is<wire::Apply>()) {
        handleApply(m);
    } else if (m.is<wire::Call>()) {
        handleCall(m);
    } else if (m.is<wire::CodedText>()) {
        handleCodedText(m);
    } else if (m.is<wire::CodedList>()) {
        handleCodedList(m);
    } else if (m.is<wire::Heartbeat>()) {
        send(m.id, wire::Heartbeat{});
    } else if (m.is<wire::Disconnect>()) {
        closeConnection();
    } else {
        sendError(m.id, wire::ErrorCode::UnknownKind,
                  QStringLiteral("The server does not serve %1 requests").arg(kind));
    }
}

bool Session::reopenDatabase()
{
    closeDatabase();
    const QString appName = UpdateStore::programFolder(m_context.program).value_or(m_context.program);
    try {
        openNetworkConnection();
        // The new backend is bound to the user as at the login, on a login-role connection
        // of its own: this request waits for it in any case.
        PgConnection login;
        login.open(m_config.db.toUtf8());
        login.exec("select mossbridge.bind_session($1, $2, $3, $4)",
                   {{QByteArray::number(PQbackendPID(m_db.handle())), 0},
                    {QByteArray::number(m_context.userId), 0},
                    {m_socket->peerAddress().toString().toUtf8(), 0},
                    {appName.toUtf8(), 0}});
        if (!m_context.whyString.isEmpty())
            m_db.exec("select mossbridge.set_change_reason($1)", {{m_context.whyString.toUtf8(), 0}});
    } catch (const DbError &e) {
        qCWarning(lcSession) << "session" << m_id << "cannot reach the database:" << e.what();
        closeDatabase();
        return false;
    }
    qCInfo(lcSession) << "session" << m_id << "opened its database connection again";
    return true;
}

void Session::logLoginTime()
{
    if (lcRequest().isInfoEnabled() && m_loginTimer.isValid())
        qCInfo(lcRequest).noquote() << "session" << m_id << "login" << m_loginTimer.elapsed() << "ms";
}

void Session::handleLogin(const wire::Message &m)
{
    const auto &login = m.as<wire::Login>();
    const qsizetype slash = login.user.indexOf(u'\\');
    m_context.loginDomain = slash >= 0 ? login.user.left(slash) : QString();
    m_context.userName = slash >= 0 ? login.user.mid(slash + 1) : login.user;
    m_context.program = login.program;
    m_context.version = login.version;
    m_context.adapters = login.adapters.join(u',');
    m_loginRequest = m.id;
    m_loginPending = true;
    m_loginTimer.start();
    const QString address = m_socket->peerAddress().toString();

    bool clean = isCleanLoginText(login.user) && isCleanLoginText(login.password)
                 && isCleanLoginText(login.program) && isCleanLoginText(login.version);
    for (const QString &adapter : login.adapters)
        clean = clean && isCleanLoginText(adapter);
    // A login with control characters names no real user: the guard keeps nothing of its
    // name, and it counts against its address like every refused login, so that it is
    // slowed down with the others from there.
    const QString userKey = clean ? login.user.toUpper() : QString();
    const std::optional<qint64> wait = m_logins.guard.admit(userKey, address);
    if (!wait) {
        m_logins.guard.failed(QString(), address);
        refuseLogin(QStringLiteral("Too many failed logins. Try again later."));
        return;
    }
    if (!clean) {
        m_logins.guard.failed(QString(), address);
        refuseLogin(QStringLiteral("The login holds characters that are not allowed"));
        return;
    }
    const LoginCheck check{UpdateStore::programFolder(login.program).value_or(login.program),
                           m_context.loginDomain, m_context.userName, login.password, m_context.adapters};
    if (*wait == 0)
        checkLogin(check);
    else
        QTimer::singleShot(int(*wait), Qt::PreciseTimer, this,
                           [this, check] { checkLogin(check); });
}

void Session::checkLogin(const LoginCheck &check)
{
    if (m_closing)
        return;
    m_ticket = std::make_shared<LoginTicket>(this);
    m_logins.checks.check(m_socket->peerAddress().toString(), check, m_ticket,
                          [this](const LoginCheckResult &result) { loginChecked(result); });
}

void Session::loginChecked(const LoginCheckResult &result)
{
    if (m_closing)
        return;
    const QString userKey = (m_context.loginDomain + u'\\' + m_context.userName).toUpper();
    if (!result.refusal.isEmpty()) {
        if (!result.unavailable)
            m_logins.guard.failed(userKey, m_socket->peerAddress().toString());
        refuseLogin(result.refusal, result.unavailable);
        return;
    }
    m_logins.guard.succeeded(userKey, m_socket->peerAddress().toString());
    m_context.userId = result.userId;
    m_context.networkId = result.networkId;
    m_context.dbRole = result.dbRole;
    if (const auto full = m_logins.limits.acquire(m_context.networkId, m_context.userId)) {
        refuseLogin(*full);
        return;
    }
    m_holdsPlace = true;
    try {
        openNetworkConnection();
    } catch (const DbError &e) {
        qCWarning(lcSession) << "session" << m_id << "cannot open the network connection:" << e.what();
        closeDatabase();
        refuseLogin(QStringLiteral("The login cannot be checked now"), true);
        return;
    }
    // Binds the connection to its user where the client's own SQL cannot change it: the
    // change log and the administrator's rights read this binding.
    m_logins.checks.bind(PQbackendPID(m_db.handle()), m_context.userId, m_socket->peerAddress().toString(),
                         UpdateStore::programFolder(m_context.program).value_or(m_context.program), m_ticket,
                         [this](const QString &error) { loginBound(error); });
}

void Session::loginBound(const QString &error)
{
    if (m_closing)
        return;
    if (!error.isEmpty()) {
        qCWarning(lcSession) << "session" << m_id << "cannot bind the network connection:" << error;
        closeDatabase();
        refuseLogin(QStringLiteral("The login cannot be checked now"), true);
        return;
    }
    const QString appName = UpdateStore::programFolder(m_context.program).value_or(m_context.program);
    m_context.loggedIn = true;
    m_context.whyString = appName;
    m_catalogue = std::make_unique<Catalogue>(m_db);
    m_coded = std::make_unique<CodedMessages>(m_config, m_repository, m_updates, m_db, m_context);
    m_decoder.setMaxFrame(m_config.maxFrame);
    m_socket->setReadBufferSize(kReadBuffer);
    qCInfo(lcSession).noquote() << "session" << m_id << "logged in:"
                                << m_context.loginDomain + u'\\' + m_context.userName
                                << "network" << m_context.networkId;

    // Update orders go before the verdict: the client obeys them only until its login
    // has completed, and holds the login back while an update runs.
    if (auto order = m_updates.updateOrder(m_context.program, m_context.version))
        send(0, wire::CodedList{coded::UpdateOrder, *order});
    if (auto lists = m_updates.fileListOrder(m_context.program, m_context.loginDomain))
        send(0, wire::CodedList{coded::FileListOrder, *lists});

    const wire::ParamList info{{QStringLiteral("UserID"), m_context.userId},
                               {QStringLiteral("NetworkID"), m_context.networkId},
                               {QStringLiteral("UserName"), m_context.userName},
                               {QStringLiteral("LoginDomain"), m_context.loginDomain}};
    send(m_loginRequest, wire::Verdict{true, QStringLiteral("Welcome"), info});
    logLoginTime();
    afterLogin();
    m_loginPending = false;
    processQueue();
}

void Session::refuseLogin(const QString &text, bool temporary)
{
    qCInfo(lcSession).noquote() << "session" << m_id << "login refused for"
                                << loggableName(m_context.loginDomain + u'\\' + m_context.userName)
                                << "-" << text;
    // A refusal because the database could not be asked says so, so that a client
    // reconnecting on its own keeps trying instead of giving up.
    wire::ParamList info;
    if (temporary)
        info.append({QStringLiteral("Temporary"), true});
    send(m_loginRequest, wire::Verdict{false, text, info});
    logLoginTime();
    m_loginPending = false;
    closeConnection();
}

void Session::openNetworkConnection()
{
    // The network's own role: row-level security keys on it, so nothing the client sends
    // can widen what this connection sees. A spare of the role, opened and prepared ahead,
    // is taken when there is one; should it have been lost meanwhile, a new one is opened.
    // Either way the search path and the time-outs are start-up options of the connection,
    // which win over any default the role holds; the time-outs bound what one statement of
    // this session can hold up: its own run and its waits for locks of other sessions.
    if (std::unique_ptr<PgConnection> spare = m_logins.spares.take(m_context.dbRole)) {
        m_db = std::move(*spare);
        watchBackend();
        try {
            // The name it waited under goes: the connection is named as one opened now.
            m_db.exec("reset application_name");
            setUpNetworkConnection();
            return;
        } catch (const DbError &e) {
            qCInfo(lcSession) << "session" << m_id << "spare connection unusable:" << e.what();
            closeDatabase();
        }
    }
    m_db.open(m_config.dbNetwork.toUtf8() + " user=" + PgConnection::conninfoValue(m_context.dbRole) + ' '
              + SessionDefaults::connectOptions(m_config));
    watchBackend();
    setUpNetworkConnection();
}

void Session::watchBackend()
{
    // Kept here: libpq forgets the backend of a connection that was ended.
    m_backendPid = PQbackendPID(m_db.handle());
    m_logins.watchdog.watch(m_backendPid);
}

void Session::setUpNetworkConnection()
{
    // The values are literals (quoted by libpq): the statement runs again after every request,
    // behind a RESET ALL in one message of the simple protocol, which binds no values.
    m_contextStatement =
        "select mossbridge.set_session_context(" + QByteArray::number(m_context.userId) + ", " +
        m_db.quoteLiteral(m_context.userName) + ", " +
        m_db.quoteLiteral(m_socket->peerAddress().toString()) + ", " +
        m_db.quoteLiteral(
            UpdateStore::programFolder(m_context.program).value_or(m_context.program)) +
        ')';
    const PgResult r = m_db.exec(m_contextStatement + ", " + SessionDefaults::kFromRoleDefaults);
    m_restoreDefaults.clear();
    if (!PQgetisnull(r.get(), 0, 1)) {
        // Another session of the network stored defaults on the role: this one does not
        // take them (the watchdog removes them from the role). They stay what a RESET
        // returns to on this connection, so they are put back after every request too.
        qCWarning(lcSession) << "session" << m_id
                             << "puts back settings its role's defaults changed:"
                             << PQgetvalue(r.get(), 0, 1);
        m_restoreDefaults = m_logins.defaults.restoreStatement(m_db);
        m_db.exec(m_restoreDefaults);
    }
}

QByteArray Session::sessionSettings() const
{
    // What setUpNetworkConnection and the change reason set; the context sets the program's
    // name as the change reason.
    QByteArray sql = m_contextStatement;
    if (m_context.whyString !=
        UpdateStore::programFolder(m_context.program).value_or(m_context.program))
        sql +=
            "; select mossbridge.set_change_reason(" + m_db.quoteLiteral(m_context.whyString) + ')';
    if (!m_restoreDefaults.isEmpty())
        sql += "; " + m_restoreDefaults;
    return sql;
}

void Session::closeDatabase()
{
    if (m_backendPid != 0)
        m_logins.watchdog.forget(m_backendPid);
    m_backendPid = 0;
    m_db.close();
}

void Session::afterLogin()
{
    pushConnectionSettings();
    // The client's heartbeat starts with the server's first one.
    send(0, wire::CodedText{coded::HeartBeat, QStringLiteral("HeartBeat")});
    emit contextChanged(m_id, m_context);
}

void Session::handleOpen(const wire::Message &m)
{
    const auto &open = m.as<wire::Open>();
    const PreparedSql prepared = prepareClientSql(open.sql, m_config.maxSqlText);
    const QList<PgParam> params = bindNamedParams(prepared.names, open.params);

    QList<wire::FieldType> types;
    std::optional<wire::RowEncoder> encoder;
    const qsizetype batchBytes = qMin<qsizetype>(kBatchBytes, m_config.maxFrame / 2);
    qint64 count = 0;
    auto sendFields = [&](const PGresult *result) {
        wire::Fields fields;
        const int columns = PQnfields(result);
        for (int i = 0; i < columns; ++i) {
            fields.fields.append(fieldDefFor(result, i));
            types.append(fields.fields.last().type);
        }
        send(m.id, std::move(fields));
        encoder.emplace(columns, batchBytes + batchBytes / 8);
    };
    auto addRow = [&](const PGresult *result, int row) -> bool {
        if (open.maxRows >= 0 && count >= open.maxRows)
            return false;
        encoder->beginRow();
        for (int i = 0; i < types.size(); ++i)
            appendCell(*encoder, result, row, i, types.at(i));
        encoder->endRow();
        ++count;
        if (encoder->byteSize() + kFrameSlack > m_config.maxFrame)
            throw RequestError(wire::ErrorCode::TooLarge,
                               QStringLiteral("A row exceeds the frame limit of %1 bytes").arg(m_config.maxFrame));
        if (encoder->full(batchBytes)) {
            sendFrame(encoder->takeFrame(m.id, compress()));
            // On its way now, not when the whole answer is encoded: the client reads this
            // batch while the next one is being made.
            m_socket->flush();
            throttle();
        }
        return !m_closing && (open.maxRows < 0 || count < open.maxRows);
    };
    // The rows of each batch the database gave go out at once: the client reads them
    // while the next batch is read and encoded.
    auto batchEnd = [&] {
        if (encoder && encoder->rowCount() > 0 && !m_closing) {
            sendFrame(encoder->takeFrame(m.id, compress()));
            m_socket->flush();
            throttle();
        }
    };
    // A query goes through a cursor in batches; anything else row by row.
    const int batch = open.maxRows >= 0 ? int(qBound(qint64(1), open.maxRows, qint64(kFetchRows))) : kFetchRows;
    if (m_db.streamCursor(prepared.sql, params, kFirstFetchRows, batch, sendFields, addRow, batchEnd)) {
        if (m_remembered < kRememberedStatements) {
            ++m_remembered;
            m_logins.spares.remember(m_context.dbRole, prepared.sql, int(params.size()));
        }
    } else {
        // Not a query: it runs in the transaction streamCursor began, so that it cannot
        // commit (a DO block, a procedure) within its request.
        PgTransaction tx(m_db, PgTransaction::Begun);
        m_db.stream(prepared.sql, params, sendFields, addRow);
        tx.commit();
    }
    if (!encoder)
        send(m.id, wire::Fields{});
    else if (encoder->rowCount() > 0)
        sendFrame(encoder->takeFrame(m.id, compress()));
    send(m.id, wire::End{count});
}

void Session::handleExec(const wire::Message &m)
{
    const auto &exec = m.as<wire::Exec>();
    const PreparedSql prepared = prepareClientSql(exec.sql, m_config.maxSqlText);
    const QList<PgParam> params = bindNamedParams(prepared.names, exec.params);
    PgTransaction tx(m_db);
    PgResult r = m_db.exec(prepared.sql, params);
    tx.commit();
    send(m.id, wire::Affected{QByteArray(PQcmdTuples(r.get())).toLongLong()});
}

namespace {

QByteArray byteaText(const QByteArray &bytes)
{
    return "\\x" + bytes.toHex();
}

QByteArray byteaValue(const PGresult *r, int row, int column)
{
    const QByteArray text(PQgetvalue(r, row, column));
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : QByteArray();
}

// A row the session reads but may not write (another network's check, charge or invoice)
// is not found by a change or a delete: the database says whose it is. Empty for any other
// row the key did not find.
QString anotherNetworksRow(PgConnection &db, const wire::Apply &apply)
{
    QJsonObject keys;
    for (const wire::Param &k : apply.keys)
        keys.insert(k.name, k.value.isNull() ? QJsonValue() : QJsonValue(k.value.toText()));
    PgResult r = db.exec(
        "select mossbridge.money_row_refusal($1, $2::jsonb)",
        {{apply.table.toUtf8(), 0}, {QJsonDocument(keys).toJson(QJsonDocument::Compact), 0}});
    return PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)
               ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0))
               : QString();
}

}  // namespace

void Session::handleApplyOutcome(const wire::Message &m, const QString &applyId)
{
    if (applyId.isEmpty())
        throw RequestError(wire::ErrorCode::Protocol,
                           QStringLiteral("The outcome of a write is asked by its id"));
    PgTransaction tx(m_db);
    // Claimed as a write claims its id: a write of that id under way in another session (its
    // connection lost) is waited for here until it has committed or rolled back, and a copy
    // of it that reaches the server later finds the claim and writes nothing. The claim of a
    // given-up write holds no answer.
    PgResult claim = m_db.exec("insert into mossbridge.app_apply_log (apply_id, request_hash) "
                               "values ($1, ''::bytea) on conflict do nothing returning 1",
                               {{applyId.toUtf8(), 0}});
    std::optional<wire::Applied> made;
    if (PQntuples(claim.get()) == 0) {
        PgResult kept =
            m_db.exec("select answer from mossbridge.app_apply_log "
                      "where network_id = mossbridge.current_network_id() and apply_id = $1",
                      {{applyId.toUtf8(), 0}});
        if (PQntuples(kept.get()) == 1 && !PQgetisnull(kept.get(), 0, 0)) {
            const wire::Message answer = wire::decodeBody(byteaValue(kept.get(), 0, 0));
            if (const auto *a = answer.get<wire::Applied>())
                made = *a;
        }
    }
    tx.commit();
    qCInfo(lcSession) << "session" << m_id << "write" << applyId
                      << (made ? "was made" : "was not made");
    send(m.id, made ? *made : wire::Applied{{}, {}, 0});
}

void Session::handleApply(const wire::Message &m)
{
    wire::Apply apply = m.as<wire::Apply>();
    if (apply.kind == wire::ApplyKind::Outcome) {
        handleApplyOutcome(m, apply.applyId);
        return;
    }
    const std::optional<TableInfo> table = m_catalogue->table(apply.table);
    if (!table)
        throw RequestError(wire::ErrorCode::NotFound, QStringLiteral("Table %1 not found").arg(apply.table));

    PgTransaction tx(m_db);
    QByteArray requestHash;
    bool repeated = false;  // the id was written before, by this client's earlier send
    if (!apply.applyId.isEmpty()) {
        if (!m_applyLogPruned) {
            // Repeats come within minutes of the first send; days-old ids are of no use.
            m_db.exec("delete from mossbridge.app_apply_log where network_id = mossbridge.current_network_id() "
                      "and created < localtimestamp - interval '2 days'");
            m_applyLogPruned = true;
        }
        wire::Message request;
        request.body = wire::Apply{apply.table, apply.kind, apply.keys, apply.changes, apply.old, {}};
        requestHash = QCryptographicHash::hash(wire::encodeBody(request), QCryptographicHash::Sha256);
        // The id is claimed in this transaction: a second session sending the same id
        // meanwhile waits here until this one has committed or rolled back.
        PgResult claim = m_db.exec("insert into mossbridge.app_apply_log (apply_id, request_hash) "
                                   "values ($1, $2::bytea) on conflict do nothing returning 1",
                                   {{apply.applyId.toUtf8(), 0}, {byteaText(requestHash), 0}});
        if (PQntuples(claim.get()) == 0) {
            PgResult kept = m_db.exec("select request_hash, answer from mossbridge.app_apply_log "
                                      "where network_id = mossbridge.current_network_id() and apply_id = $1",
                                      {{apply.applyId.toUtf8(), 0}});
            // The client was told that this write was not made (it asked for its outcome
            // while the write was on its way): it is not made now either.
            if (PQntuples(kept.get()) == 1 && PQgetisnull(kept.get(), 0, 1))
                throw RequestError(wire::ErrorCode::Conflict,
                                   QStringLiteral("The change was given up before it reached the "
                                                  "server and was not written"));
            const bool found = PQntuples(kept.get()) == 1 && !PQgetisnull(kept.get(), 0, 1);
            std::optional<wire::Applied> earlier;
            if (found) {
                const wire::Message answer = wire::decodeBody(byteaValue(kept.get(), 0, 1));
                if (const auto *a = answer.get<wire::Applied>())
                    earlier = *a;
            }
            repeated = earlier.has_value();
            if (earlier && byteaValue(kept.get(), 0, 0) == requestHash) {
                qCInfo(lcSession) << "session" << m_id << "repeated write" << apply.applyId << "answered as before";
                tx.commit();
                send(m.id, *earlier);
                return;
            }
            if (earlier && apply.kind == wire::ApplyKind::Insert) {
                // The row exists from the first send; what changed since goes onto it.
                apply.kind = wire::ApplyKind::Update;
                apply.keys = earlier->keys;
                if (apply.changes.isEmpty()) {
                    tx.commit();
                    send(m.id, *earlier);
                    return;
                }
            }
        }
    }

    // A field someone else changed since the client read it is not overwritten. A repeat of
    // this client's own earlier write finds its own values there, which are no one else's.
    if (!repeated)
        if (const std::optional<BoundStatement> check = buildApplyCheck(*table, apply))
            refuseChangedSinceRead(m_db.exec(check->sql, check->params).get(), apply);

    const BoundStatement st = buildApply(*table, apply);
    PgResult r = m_db.exec(st.sql, st.params);
    const int rows = PQntuples(r.get());
    if (rows != 1) {
        // Nothing written (the transaction rolls back) when the key found no row or more than one.
        if (rows == 0 && apply.kind != wire::ApplyKind::Insert)
            if (const QString owner = anotherNetworksRow(m_db, apply); !owner.isEmpty())
                throw RequestError(wire::ErrorCode::Denied, owner);
        throw RequestError(wire::ErrorCode::Conflict,
                           rows == 0 ? QStringLiteral("Record not found or changed by another user")
                                     : QStringLiteral("The key of %1 matches more than one record").arg(apply.table));
    }

    wire::Applied applied;
    QStringList keyNames;
    if (apply.kind == wire::ApplyKind::Insert) {
        for (const ColumnInfo *c : table->keyColumns())
            keyNames << c->name;
    } else {
        for (const wire::Param &k : apply.keys)
            keyNames << k.name;
    }
    const int columns = PQnfields(r.get());
    for (int i = 0; i < columns; ++i) {
        const QString column = QString::fromUtf8(PQfname(r.get(), i));
        const QString clientName = clientColumnName(PQfname(r.get(), i));
        bool isKey = false;
        for (const QString &k : keyNames) {
            if (k.compare(column, Qt::CaseInsensitive) == 0) {
                applied.keys.append({k, valueOfCell(r.get(), 0, i)});
                isKey = true;
            }
        }
        if (isKey || apply.kind == wire::ApplyKind::Delete)
            continue;
        // A written column goes back too when the database stored another value than the one
        // sent (a trigger's, a date without the fraction of a second): the client then holds
        // what a later change of that column is compared with.
        const wire::Param *written = wire::findParam(apply.changes, column);
        wire::Value stored = valueOfCell(r.get(), 0, i);
        if (!written || !sameStoredValue(stored, written->value))
            applied.filled.append({clientName, std::move(stored)});
    }
    if (!apply.applyId.isEmpty()) {
        wire::Message answer;
        answer.body = applied;
        m_db.exec("update mossbridge.app_apply_log set request_hash = $2::bytea, answer = $3::bytea "
                  "where network_id = mossbridge.current_network_id() and apply_id = $1",
                  {{apply.applyId.toUtf8(), 0}, {byteaText(requestHash), 0},
                   {byteaText(wire::encodeBody(answer)), 0}});
    }
    tx.commit();
    send(m.id, std::move(applied));
}

void Session::handleCall(const wire::Message &m)
{
    const auto &call = m.as<wire::Call>();
    const std::optional<FunctionInfo> function = m_catalogue->function(call.procedure);
    if (!function)
        throw RequestError(wire::ErrorCode::NotFound,
                           QStringLiteral("Procedure %1 not found").arg(call.procedure));
    const BoundStatement st = buildCall(*function, call);
    PgTransaction tx(m_db);
    PgResult r = m_db.exec(st.sql, st.params);
    tx.commit();

    wire::CallResult out;
    const int columns = PQnfields(r.get());
    const bool hasRow = PQntuples(r.get()) > 0;
    QList<const wire::ProcParam *> wanted;
    for (const wire::ProcParam &p : call.params) {
        if (p.direction != wire::Direction::In)
            wanted.append(&p);
    }
    if (wanted.isEmpty()) {
        for (int i = 0; i < columns; ++i)
            out.out.append({clientColumnName(PQfname(r.get(), i)),
                            hasRow ? valueOfCell(r.get(), 0, i) : wire::Value()});
    }
    for (const wire::ProcParam *p : wanted) {
        int column = -1;
        for (int i = 0; i < columns; ++i) {
            if (p->name.compare(QString::fromUtf8(PQfname(r.get(), i)), Qt::CaseInsensitive) == 0)
                column = i;
        }
        // A function with one result gives it under its own name.
        if (column < 0 && columns == 1 && wanted.size() == 1)
            column = 0;
        out.out.append({p->name, hasRow && column >= 0 ? valueOfCell(r.get(), 0, column) : wire::Value()});
    }
    send(m.id, std::move(out));
}

void Session::handleCodedText(const wire::Message &m)
{
    const auto &coded = m.as<wire::CodedText>();
    if (coded.code == coded::HeartBeat) {
        send(m.id, wire::CodedText{coded::HeartBeat, QStringLiteral("HeartBeat")});
        return;
    }
    qCInfo(lcSession) << "session" << m_id << "ignores coded text" << coded.code;
    if (m.id)
        sendError(m.id, wire::ErrorCode::UnknownKind, QStringLiteral("Unknown coded message %1").arg(coded.code));
}

void Session::handleCodedList(const wire::Message &m)
{
    const auto &coded = m.as<wire::CodedList>();
    const auto answer = m_coded->handleList(coded.code, coded.params);
    if (answer)
        send(m.id, wire::CodedList{coded.code, *answer});
}

void Session::pushBroadcast(const QString &text)
{
    if (m_context.loggedIn && !m_closing)
        send(0, wire::Broadcast{text});
}

void Session::pushConnectionSettings()
{
    if (m_context.loggedIn && !m_closing && m_coded)
        send(0, wire::CodedList{coded::ConnectionSettings, m_coded->connectionSettings()});
}

void Session::shutdown()
{
    if (!m_closing && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        send(0, wire::Disconnect{QStringLiteral("The server is shutting down")});
        // The thread ends right after this: the message goes out now or not at all.
        m_socket->waitForBytesWritten(1000);
    }
    closeConnection();
}

void Session::send(quint64 re, wire::Body body)
{
    wire::Message message;
    message.re = re;
    message.body = std::move(body);
    QByteArray frame = wire::encodeMessage(message, compress());
    if (frame.size() - wire::kHeaderSize > m_config.maxFrame) {
        // The client would refuse it and drop the connection; it gets the reason instead.
        qCWarning(lcSession) << "session" << m_id << wire::kindName(message.body) << "answer of"
                             << frame.size() << "bytes exceeds the frame limit";
        message.body = wire::Error{int(wire::ErrorCode::TooLarge),
                                   QStringLiteral("The answer exceeds the frame limit of %1 bytes").arg(m_config.maxFrame)};
        frame = wire::encodeMessage(message, compress());
    }
    sendFrame(frame);
}

void Session::sendFrame(const QByteArray &frame)
{
    if (m_socket && !m_closing) {
        m_socket->write(frame);
        m_sentForRequest = true;
    }
}

void Session::sendError(quint64 re, wire::ErrorCode code, const QString &text)
{
    qCInfo(lcSession).noquote() << "session" << m_id << "error" << int(code) << text;
    send(re, wire::Error{int(code), text});
}

void Session::fail(wire::ErrorCode code, const QString &text)
{
    if (m_closing)
        return;
    sendError(0, code, text);
    closeConnection();
}

qint64 Session::unsentBytes() const
{
    if (!m_socket)
        return 0;
    // A TLS socket encrypts what it is given into a buffer of its own (a flush does that at
    // once): both count, or an unread answer would grow there unseen.
    qint64 unsent = m_socket->bytesToWrite();
    if (const auto *ssl = qobject_cast<const QSslSocket *>(m_socket))
        unsent += ssl->encryptedBytesToWrite();
    return unsent;
}

bool Session::answersBacklogged() const
{
    return unsentBytes() >= kThrottleHigh;
}

void Session::answersWritten()
{
    // The client reads: it is alive, whatever it sends.
    if (m_idle && !m_closing)
        m_idle->start();
    // Reading stopped while the answers piled up; it goes on once most of them are gone.
    if (!m_busy && !m_closing && unsentBytes() <= kThrottleLow
        && (m_socket->bytesAvailable() > 0 || m_decoder.pendingBytes() > 0 || !m_queue.isEmpty()))
        QMetaObject::invokeMethod(this, &Session::onReadyRead, Qt::QueuedConnection);
}

void Session::throttle()
{
    if (unsentBytes() < kThrottleHigh)
        return;
    // A client that takes nothing of its answer for the idle time-out is gone in effect.
    const int stallMs = m_config.idleSeconds > 0 ? m_config.idleSeconds * 1000 : kWriteTimeoutMs;
    while (unsentBytes() > kThrottleLow && !m_closing && m_socket->state() == QAbstractSocket::ConnectedState) {
        if (!m_socket->waitForBytesWritten(stallMs)) {
            if (m_socket->state() == QAbstractSocket::ConnectedState)
                qCWarning(lcSession) << "session" << m_id << "client does not read its answer";
            m_closing = true;
            m_socket->abort();
            break;
        }
    }
}

void Session::closeConnection()
{
    if (m_finished)
        return;
    m_closing = true;
    m_queue.clear();
    m_queuedBytes = 0;
    if (m_ticket)
        m_ticket->cancel();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // Let written answers (the error or the verdict) go out first; give up after a while.
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            QTimer::singleShot(5000, this, [this] {
                if (m_socket)
                    m_socket->abort();
            });
            return;
        }
    }
    // The socket can close under a request that is still writing its answer (a client
    // gone mid-result); the database connection stays until that request has returned.
    if (m_busy)
        return;
    m_finished = true;
    closeDatabase();
    if (m_holdsPlace) {
        m_holdsPlace = false;
        m_logins.limits.release(m_context.networkId, m_context.userId);
    }
    qCInfo(lcSession) << "session" << m_id << "closed";
    emit finished(m_id);
}
