/*
 * Listens for TCP connections and gives each one its own Session on its own thread, holding the
 * shared services those sessions use. start loads TLS material unless plain, sizes the session
 * caps, login workers and spare connections from the database's connection limit, then listens and
 * writes the ready file. Sessions report their context back through signals into m_sessions, which
 * answers the admin listing and selects targets for broadcasts and settings pushes. A finished
 * session's thread is quit and kept in m_ending until it has ended; a timer then hands the freed
 * heap memory back.
 */
#include "server/appserver.h"

#include "platform/files/wholefile.h"
#include "server/heapmemory.h"
#include "server/pgconnection.h"
#include "server/session.h"

#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

Q_LOGGING_CATEGORY(lcServer, "fendrake.server.main", QtInfoMsg)

namespace {

// How long after a session's thread ended the memory freed is handed back (at most once
// in this time while sessions keep ending).
constexpr int kGiveBackMs = 1000;

} // namespace

AppServer::AppServer(const ServerConfig &config, QObject *parent)
    : QTcpServer(parent), m_config(config), m_repository(config.repository),
      m_updates(config.updates,
                TransferTokens(config.transferSecretFile.isEmpty()
                                   ? QByteArray()
                                   : TransferTokens::readSecretFile(config.transferSecretFile),
                               config.transferTokenSeconds))
{
    // The registration lets SessionContext travel through the queued contextChanged connection
    // from a session thread.
    qRegisterMetaType<SessionContext>();
    m_giveBack.setSingleShot(true);
    m_giveBack.setInterval(kGiveBackMs);
    connect(&m_giveBack, &QTimer::timeout, this, &AppServer::giveMemoryBack);
}

AppServer::~AppServer()
{
    stopSessions();
}

void AppServer::start()
{
    // In plain mode m_tls stays unset, and start later logs "in plain TCP".
    if (!m_config.plain) {
        QFile certFile(m_config.cert);
        QFile keyFile(m_config.key);
        if (!certFile.open(QIODevice::ReadOnly))
            throw ConfigError(QStringLiteral("cannot read the certificate %1").arg(m_config.cert));
        if (!keyFile.open(QIODevice::ReadOnly))
            throw ConfigError(QStringLiteral("cannot read the key %1").arg(m_config.key));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        QSslKey usableKey = key;
        if (usableKey.isNull()) {
            // readAll left the file at its end, so it is rewound before the key is tried again as
            // EC.
            keyFile.seek(0);
            usableKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty() || usableKey.isNull())
            throw ConfigError(QStringLiteral("the certificate or key cannot be read as PEM"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(chain.first());
        // The first certificate is the server's own; any more form the chain sent to clients.
        if (chain.size() > 1)
            tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(usableKey);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients prove themselves by their login
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        m_tls = tls;
    }
    // sessionLimits has to run first: it sets m_loginWorkers and m_spareConnections, which the
    // lines below read.
    m_limits = std::make_unique<SessionLimits>(sessionLimits());
    const SessionLimits::Settings &caps = m_limits->settings();
    qCInfo(lcServer) << "sessions: at most" << caps.maxSessions << "in all," << caps.perNetwork
                     << "per network," << caps.perUser << "per user;" << caps.reserve << "kept for networks with fewer than"
                     << caps.reservePerNetwork;
    LoginGuard::Settings guard;
    guard.freeUserFailures = m_config.loginUserFailures;
    guard.freeAddressFailures = m_config.loginAddressFailures;
    guard.baseDelayMs = m_config.loginDelayMs;
    guard.maxDelayMs = m_config.loginMaxDelayMs;
    // A slot must come within the login time-out, with room left for the check itself.
    guard.maxWaitMs = qMin(2 * m_config.loginMaxDelayMs, Session::kLoginTimeoutMs - 10 * 1000);
    m_guard = std::make_unique<LoginGuard>(guard);
    qCInfo(lcServer) << "password checks on" << m_loginWorkers << "login workers";
    m_checks = std::make_unique<LoginChecks>(m_config.db.toUtf8(), m_loginWorkers);
    m_watchdog = std::make_unique<SessionWatchdog>(m_config.db.toUtf8(), m_config.statementTimeoutSeconds,
                                                   m_config.lockTimeoutSeconds);
    // Spares start as the sessions' own connections do: with the same start-up options.
    qCInfo(lcServer) << "spare connections: at most" << m_spareConnections;
    m_spares = std::make_unique<SpareConnections>(
        m_config.dbNetwork.toUtf8() + ' ' + SessionDefaults::connectOptions(m_config),
        m_spareConnections, m_loginWorkers, m_watchdog.get());
    m_logins = std::make_unique<LoginServices>(
        LoginServices{*m_checks, *m_guard, *m_limits, *m_watchdog, m_defaults, *m_spares});

    QHostAddress address;
    // setAddress takes only numeric addresses; apart from those, only "localhost", "*" and empty
    // are accepted.
    if (!address.setAddress(m_config.listen)) {
        if (m_config.listen == QLatin1String("localhost"))
            address = QHostAddress::LocalHost;
        else if (m_config.listen == QLatin1String("*") || m_config.listen.isEmpty())
            address = QHostAddress::Any;
        else
            throw ConfigError(QStringLiteral("--listen needs an IP address, not %1").arg(m_config.listen));
    }
    if (!listen(address, m_config.port))
        throw ConfigError(QStringLiteral("cannot listen on %1:%2: %3")
                              .arg(m_config.listen).arg(m_config.port).arg(errorString()));
    qCInfo(lcServer) << "listening on" << serverAddress().toString() << serverPort()
                     << (m_tls ? "with TLS" : "in plain TCP");
    // An update that cannot be served is said now, not only at the first login it misses.
    m_updates.problems();
    // It is written last, so the file exists only once listening succeeded; serverPort gives the
    // bound port, which differs from the configured one when that is 0.
    writeReadyFile();
}

SessionLimits::Settings AppServer::sessionLimits()
{
    // Each logged-in session holds one database connection, each login worker, each spare
    // connection and the session watchdog one more; the database keeps some for superusers, and a few are
    // left for operators.
    constexpr int kOperatorConnections = 5;
    constexpr int kWatchdogConnections = 1;
    // The connections left for the sessions and the login workers (0: not known).
    int room = 0;
    try {
        PgConnection db;
        db.open(m_config.db.toUtf8());
        PgResult r = db.exec("select current_setting('max_connections')::int, "
                             "current_setting('superuser_reserved_connections')::int");
        // With max_connections 100 and 3 reserved, room is 100-3-1-5 = 91. qMax keeps any
        // successful reading at least 1, so 0 only means unknown.
        room = qMax(1, QByteArray(PQgetvalue(r.get(), 0, 0)).toInt() - QByteArray(PQgetvalue(r.get(), 0, 1)).toInt()
                           - kWatchdogConnections - kOperatorConnections);
        // The defaults come from the same connection; if the query fails, m_defaults is left as it
        // was.
        m_defaults.load(db);
    } catch (const DbError &e) {
        qCWarning(lcServer) << "cannot read the database's connection limit:" << e.what();
    }
    m_loginWorkers = m_config.loginWorkerCount(QThread::idealThreadCount(), room);
    m_spareConnections = m_config.spareConnectionCount(m_loginWorkers, room);
    // With room 91, 4 login workers and 4 spares, fitting is 83; unknown room gives 0.
    const int fitting = room > 0 ? qMax(1, room - m_loginWorkers - m_spareConnections) : 0;
    SessionLimits::Settings caps;
    // Without a configured cap this is fitting, but at least 10, so unknown room gives 10.
    caps.maxSessions = m_config.maxSessions > 0 ? m_config.maxSessions : qMax(fitting, 10);
    if (fitting > 0 && caps.maxSessions > fitting)
        qCWarning(lcServer) << "max-sessions" << caps.maxSessions << "exceeds the" << fitting
                            << "sessions the database's max_connections leaves room for";
    // For 83 sessions the default reserve is 8, and perNetwork then defaults to 75. The clamp
    // keeps one session unreserved, so a cap of 1 gives a reserve of 0.
    caps.reserve = m_config.sessionReserve >= 0 ? m_config.sessionReserve : qMax(2, caps.maxSessions / 10);
    caps.reserve = qMin(caps.reserve, caps.maxSessions - 1);
    caps.perNetwork = m_config.maxSessionsPerNetwork > 0 ? m_config.maxSessionsPerNetwork
                                                         : caps.maxSessions - caps.reserve;
    caps.perUser = m_config.maxSessionsPerUser;
    caps.reservePerNetwork = m_config.sessionReservePerNetwork;
    return caps;
}

void AppServer::writeReadyFile()
{
    if (m_config.readyFile.isEmpty())
        return;
    QString error;
    if (!files::WriteWholeFile(m_config.readyFile,
                               "port=" + QByteArray::number(serverPort()) + '\n', &error))
        throw ConfigError(
            QStringLiteral("cannot write the ready file %1: %2").arg(m_config.readyFile, error));
}

void AppServer::incomingConnection(qintptr descriptor)
{
    // Ids increase from m_nextId and are not reused within a run.
    const quint64 id = m_nextId++;
    auto *thread = new QThread(this);
    thread->setObjectName(QStringLiteral("session-%1").arg(id));
    auto *session = new Session(id, descriptor, m_config, m_tls, m_repository, m_updates, *m_logins);
    // The session is built here and then moved, so start runs in the new thread through its
    // started signal.
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &Session::start);
    // In the session's thread as it ends: the session goes, and with it the memory its
    // thread's arena kept.
    connect(
        thread, &QThread::finished, thread,
        [session] {
            // DirectConnection makes this run in the ending thread itself. Queued, it would run in
            // this object's thread instead and give back the wrong arena.
            delete session;
            heapmemory::giveThreadArenaBack();
        },
        Qt::DirectConnection);
    connect(session, &Session::contextChanged, this,
            [this](quint64 sid, const SessionContext &context) {
                // contextChanged can arrive after finished removed the entry, so unknown ids are
                // ignored.
                if (m_sessions.contains(sid))
                    m_sessions[sid].context = context;
            });
    connect(session, &Session::finished, this, [this](quint64 sid) {
        // An id already gone, for instance after stopSessions cleared the map, gives an Entry with
        // no thread, and nothing more is done.
        const Entry entry = m_sessions.take(sid);
        if (QThread *ending = entry.thread) {
            // Kept until it has ended: a thread object must outlive its thread.
            m_ending.append(ending);
            connect(ending, &QThread::finished, this, [this, ending] {
                m_ending.removeOne(ending);
                ending->deleteLater();
                // Starting the timer only while it is idle gives one give-back for a burst of
                // endings.
                if (!m_giveBack.isActive())
                    m_giveBack.start();
            });
            // quit ends the thread's event loop; its finished signal then deletes the session
            // inside that thread.
            ending->quit();
        }
    });
    m_sessions.insert(id, Entry{thread, session, {}});
    thread->start();
}

void AppServer::giveMemoryBack()
{
    // What the ended sessions' threads freed last (their small blocks kept for reuse, their
    // thread data) lies free between blocks still in use; the tops of their arenas went back
    // as each thread ended.
    heapmemory::giveFreePagesBack();
}

void AppServer::stopSessions()
{
    const QList<Entry> entries = m_sessions.values();
    // The map is cleared first, so finished signals handled later find no entry and do not queue a
    // second quit.
    m_sessions.clear();
    for (const Entry &e : entries) {
        // Both run in the session's thread, in this order, after the request in hand.
        QMetaObject::invokeMethod(e.session, &Session::shutdown, Qt::QueuedConnection);
        QThread *thread = e.thread;
        QMetaObject::invokeMethod(e.session, [thread] { thread->quit(); }, Qt::QueuedConnection);
    }
    for (const Entry &e : entries) {
        // Each thread gets 10 seconds before it is terminated.
        if (!e.thread->wait(10000)) {
            qCWarning(lcServer) << "session thread did not end in time";
            e.thread->terminate();
            e.thread->wait();
        }
        delete e.thread;
    }
    // These threads were already quit; they are only waited for, since deleteLater or their parent
    // removes them.
    for (QThread *ending : std::as_const(m_ending))
        ending->wait(10000);
}

QList<Session *> AppServer::targets(const QString &target) const
{
    QList<Session *> out;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        // "*" selects only logged-in sessions; a number selects that session id whether or not it
        // has logged in.
        if (target == QLatin1String("*") ? it->context.loggedIn : QString::number(it.key()) == target)
            out.append(it->session);
    }
    return out;
}

int AppServer::broadcast(const QString &target, const QString &text)
{
    const QList<Session *> sessions = targets(target);
    for (Session *s : sessions)
        QMetaObject::invokeMethod(s, "pushBroadcast", Qt::QueuedConnection, Q_ARG(QString, text));
    qCInfo(lcServer) << "broadcast to" << sessions.size() << "sessions";
    return int(sessions.size());
}

int AppServer::pushConnectionSettings(const QString &target)
{
    const QList<Session *> sessions = targets(target);
    for (Session *s : sessions)
        QMetaObject::invokeMethod(s, &Session::pushConnectionSettings, Qt::QueuedConnection);
    return int(sessions.size());
}

QList<SessionContext> AppServer::sessions() const
{
    QList<SessionContext> out;
    // Sessions that have not yet reported a context show the empty one inserted with their entry.
    for (const Entry &e : m_sessions)
        out.append(e.context);
    return out;
}
