#pragma once

// Database connections of network roles opened ahead of the logins that take them. Opening a
// connection is the database's slowest step of a login: the postmaster starts a backend
// (35 ms on a quiet machine, far more while other backends start), and the new backend's
// first statements read the definitions of every table, view, policy and function they touch
// into its caches (a first list of the demo cost 150–250 ms where the next read of it cost
// 15–50). So the network roles that logged in lately keep connections ready, their caches
// filled by planning (EXPLAIN, nothing is run) the statements that the role's sessions opened
// first. A login takes one instead of connecting.
//
// The budget (`count` in all) is shared fairly among the roles that logged in within
// kRecentMs: each asks for what its recent bursts of logins took (logins less than a second
// apart; the largest of its last kBurstsKept bursts, at least one), and the budget is dealt
// out one connection at a time to the roles still short of what they ask, so that one role's
// burst cannot take the part of another role that logged in lately. What is left goes to
// older roles, the latest first.
//
// Several threads open and prepare connections side by side; a role is refilled once its
// logins have paused (kRefillPauseMs), so that a burst's password checks do not share the
// machine with the connections opened for the next burst. The threads serve the roles in
// turn (the role with the fewest spares under way, then the one whose planning took least of
// late), and the planning is bounded: each statement for kPlanStatementMs (a statement cut
// off is planned no more), each spare for kPlanSpareMs, and each role for kPlanRoleMs of
// planning in a decaying window of kPlanWindowMs; beyond that its spares are opened without
// planning. The session watchdog watches a spare while it plans, with the statement's
// budget: a plan that goes on after its cancel ends the spare's backend.
//
// A spare holds no user: the session binds it to its user as it binds a connection it
// opened itself. The statements are kept per role, so a spare is prepared only with what
// sessions of its own network asked.

#include "server/pgconnection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <map>
#include <memory>

class SessionWatchdog;

class SpareConnections
{
public:
    // conninfo: the network sessions' connection string with their start-up options, without
    // the user; count: the most spares kept in all (0 keeps none); openers: the threads that
    // open spares side by side; watchdog: watches each spare while it plans (may be null).
    SpareConnections(QByteArray conninfo, int count, int openers,
                     SessionWatchdog *watchdog = nullptr);
    ~SpareConnections();
    SpareConnections(const SpareConnections &) = delete;
    SpareConnections &operator=(const SpareConnections &) = delete;

    // A ready connection of the role, or null; either way the role is refilled.
    std::unique_ptr<PgConnection> take(const QString &dbRole);
    // A query the role's sessions open (PostgreSQL's text with $n parameters): the next
    // spares of the role plan it. The first statements of a session are the ones to give.
    void remember(const QString &dbRole, const QByteArray &sql, int parameterCount);

    // The statements kept for one role, and the longest kept.
    static constexpr int kStatementsPerRole = 48;
    static constexpr qsizetype kLongestStatement = 16 * 1024;
    // Logins of a role less than this apart are one burst.
    static constexpr qint64 kBurstGapMs = 1000;
    // A role is refilled once no login took one of its spares for this long.
    static constexpr qint64 kRefillPauseMs = 200;
    // A role that logged in within this time keeps its fair part of the budget.
    static constexpr qint64 kRecentMs = 10 * 60 * 1000;
    // The bursts of a role whose largest sets what it asks for.
    static constexpr int kBurstsKept = 4;
    // Planning: one statement (its statement and lock time-out), one spare, one role in a
    // window that decays by half every kPlanWindowMs.
    static constexpr qint64 kPlanStatementMs = 500;
    static constexpr qint64 kPlanSpareMs = 2000;
    static constexpr qint64 kPlanRoleMs = 20000;
    static constexpr qint64 kPlanWindowMs = 60000;

private:
    struct Statement
    {
        QByteArray sql;
        int parameters = 0;
    };
    struct Role
    {
        std::deque<std::unique_ptr<PgConnection>> ready;
        QList<Statement> statements;
        quint64 lastWanted = 0;  // the order of the last login that wanted one
        qint64 lastTakeMs = -1;  // when (m_clock) it was
        QList<int> bursts;       // logins of its last bursts, the one under way last
        int target = 0;          // spares to keep, within the budget (nextToPrepare)
        int preparing = 0;
        bool failed = false;     // the database refused the last one: wait for a login
        double planMs = 0;       // planning of its spares, decaying (chargePlanning)
        qint64 plannedAtMs = 0;  // when planMs was last brought up to date
    };
    // What one spare's preparation did.
    struct Planned
    {
        int statements = 0;
        qint64 ms = 0;
        QList<QByteArray> cutOff; // statements stopped by their time-out
    };
    void work();
    // Deals the budget out among the roles (their targets; spares beyond them are closed).
    void share();
    // The role whose spare is to be made next (under the lock), or empty; else *waitMs is
    // how long until a role's pause ends (-1: nothing to wait for).
    QString nextToPrepare(qint64 *waitMs);
    // The role's planning of late, decayed to now.
    double planningOf(Role &role, qint64 now) const;
    std::unique_ptr<PgConnection> prepare(const QString &dbRole, const QList<Statement> &statements,
                                          Planned *planned);

    const QByteArray m_conninfo;
    const int m_count;
    SessionWatchdog *const m_watchdog;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QElapsedTimer m_clock;
    bool m_stopping = false;
    quint64 m_logins = 0;
    std::map<QString, Role> m_roles;  // Role holds connections: a container that never copies
    QList<QThread *> m_threads;
};
