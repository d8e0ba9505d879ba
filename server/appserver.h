#pragma once

// The listening server: accepts connections, runs one Session per connection in its own
// thread, and reaches the sessions for broadcasts and the admin interface.

#include "server/loginchecks.h"
#include "server/loginguard.h"
#include "server/repository.h"
#include "server/serverconfig.h"
#include "server/sessioncontext.h"
#include "server/sessiondefaults.h"
#include "server/sessionlimits.h"
#include "server/sessionwatchdog.h"
#include "server/spareconnections.h"
#include "server/updatestore.h"

#include <QMap>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>

class QThread;
class Session;

class AppServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit AppServer(const ServerConfig &config, QObject *parent = nullptr);
    ~AppServer() override;

    // Loads the certificate, listens and writes the ready file; throws ConfigError.
    void start();
    // Ends every session and waits for their threads.
    void stopSessions();

    // target: "*" for all logged-in sessions, else a session id. Returns the number reached.
    int broadcast(const QString &target, const QString &text);
    int pushConnectionSettings(const QString &target);
    QList<SessionContext> sessions() const;
    // What the update folder cannot serve now (UpdateStore::problems).
    QStringList updateProblems() const { return m_updates.problems(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Entry
    {
        QThread *thread = nullptr;
        Session *session = nullptr;
        SessionContext context;
    };
    QList<Session *> targets(const QString &target) const;
    void writeReadyFile();
    // The session caps and the number of login workers, from the settings and the
    // database's connection limit; the configured session settings (SessionDefaults) on
    // the same connection.
    SessionLimits::Settings sessionLimits();
    // Hands the memory freed by ended sessions back to the system (malloc_trim).
    void giveMemoryBack();

    const ServerConfig &m_config;
    // Threads of the password checks (ServerConfig::loginWorkerCount).
    int m_loginWorkers = 4;
    // Connections kept ready for the next logins (ServerConfig::spareConnectionCount).
    int m_spareConnections = 0;
    std::optional<QSslConfiguration> m_tls;
    Repository m_repository;
    UpdateStore m_updates;
    std::unique_ptr<SessionLimits> m_limits;
    std::unique_ptr<LoginGuard> m_guard;
    std::unique_ptr<LoginChecks> m_checks;
    std::unique_ptr<SessionWatchdog> m_watchdog;
    SessionDefaults m_defaults;
    std::unique_ptr<SpareConnections> m_spares;
    std::unique_ptr<LoginServices> m_logins;
    QMap<quint64, Entry> m_sessions;
    QList<QThread *> m_ending;  // threads of closed sessions, until they have ended
    // Runs giveMemoryBack a moment after a session's thread has ended: at most once in that
    // time while sessions keep ending, and once after the last.
    QTimer m_giveBack;
    quint64 m_nextId = 1;
};
