#pragma once

// Password checks (bcrypt in the database) and session bindings run here, on a few worker
// threads with a login-role connection each, never on the threads that serve logged-in
// sessions. At most `workers` checks run at once, so guessing peers take at most that
// many cores however many connections they open. Waiting checks are served one address
// after another in turn, so that one address with many waiting attempts does not hold
// up the logins of others; bindings of accepted logins go before any check.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

class LoginGuard;
class PgConnection;
class SessionDefaults;
class SessionLimits;
class SessionWatchdog;
class SpareConnections;

// Where an answer goes: it is delivered in the thread of the receiver, and dropped once
// the receiver has called cancel() (before it is destroyed).
class LoginTicket
{
public:
    explicit LoginTicket(QObject *receiver) : m_receiver(receiver) {}
    void cancel();
    void deliver(std::function<void()> call);

private:
    QMutex m_mutex;
    QObject *m_receiver;
};

struct LoginCheck
{
    QString appName, loginDomain, userName, password, adapters;
};

struct LoginCheckResult
{
    qint64 userId = 0;
    qint64 networkId = 0;
    QString dbRole;
    QString refusal;       // empty: accepted
    bool unavailable = false;  // the database could not be asked
};

class LoginChecks
{
public:
    // conninfo: the login role's connection.
    LoginChecks(QByteArray conninfo, int workers);
    ~LoginChecks();

    void check(const QString &address, const LoginCheck &check, std::shared_ptr<LoginTicket> ticket,
               std::function<void(const LoginCheckResult &)> done);
    // mossbridge.bind_session; done(empty) on success, else the database's message.
    void bind(int backendPid, qint64 userId, const QString &address, const QString &appName,
              std::shared_ptr<LoginTicket> ticket, std::function<void(const QString &error)> done);

private:
    struct Job
    {
        std::function<void(PgConnection &)> run;
    };
    void work();
    bool takeJob(Job &job);

    QByteArray m_conninfo;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stopping = false;
    QQueue<Job> m_binds;
    QHash<QString, QQueue<Job>> m_checks;  // by address
    QList<QString> m_turns;                // addresses with waiting checks, in turn
    QList<QThread *> m_threads;
};

// What the sessions share for their logins and their database connections.
struct LoginServices
{
    LoginChecks &checks;
    LoginGuard &guard;
    SessionLimits &limits;
    SessionWatchdog &watchdog;
    const SessionDefaults &defaults;
    SpareConnections &spares;
};
