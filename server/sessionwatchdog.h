#pragma once

// Keeps the limits of the network sessions from outside them, whatever SQL they send: a
// thread with a login-role connection of its own calls mossbridge.watch_sessions about
// once a second with the database backends of the sessions. A statement past the
// statement budget and a lock wait past the lock budget are cancelled (a session whose
// statement goes on regardless is ended); a session whose locks keep a statement of
// another network waiting for half the lock budget is ended;
// defaults a network role stored on itself are reset (server/sql/095_session_watchdog.sql).
// Sessions ask what was done to their backend, to tell their client why.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

class PgConnection;
class QThread;

class SessionWatchdog
{
public:
    enum class Action
    {
        None,
        Statement,
        LockWait,
        Blocking,
        StatementEnded // the statement went on after its cancel: its session was ended
    };

    // Budgets in seconds, 0: none. conninfo: the login role's connection.
    SessionWatchdog(QByteArray conninfo, int statementSeconds, int lockSeconds);
    ~SessionWatchdog();
    SessionWatchdog(const SessionWatchdog &) = delete;
    SessionWatchdog &operator=(const SessionWatchdog &) = delete;

    // The backend of a session is watched from now on, until forget(). budgetMs: a budget
    // of its own for each statement and lock wait (a spare connection while it plans);
    // 0: the sessions' budgets.
    void watch(int backendPid, qint64 budgetMs = 0);
    void forget(int backendPid);
    // What the watchdog last did to the backend, forgotten once asked. A round that is
    // running is waited for: its cancel may reach the session before the round ends.
    Action takeAction(int backendPid);

    int intervalMs() const { return m_intervalMs; }

private:
    void run();
    void tick(PgConnection &db);
    // One call of watch_sessions for the backends given, with their budgets.
    void watchRound(PgConnection &db, const QList<int> &pids, qint64 statementMs, qint64 lockMs);

    QByteArray m_conninfo;
    qint64 m_statementMs;
    qint64 m_lockMs;
    int m_intervalMs;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_roundDone;
    bool m_stopping = false;
    bool m_inRound = false;
    QHash<int, qint64> m_pids; // the watched backends and their own budgets (0: none)
    QHash<int, Action> m_actions;
    // Stored defaults that could not be reset (the watchdog's thread only).
    QSet<QString> m_unresettable;
    QThread *m_thread = nullptr;
};
