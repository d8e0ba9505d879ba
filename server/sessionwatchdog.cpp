/*
 * Runs a background thread that, every interval, opens or reopens its own connection, groups the
 * watched backends by budget and calls watch_sessions once per group. Session threads add and drop
 * backends with watch and forget, and read the outcome with takeAction. One mutex guards the
 * backend map, the actions and the round flag, and it is released while a round talks to the
 * database.
 */
#include "server/sessionwatchdog.h"

#include "server/pgconnection.h"

#include <QLoggingCategory>
#include <QMap>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWatchdog, "fendrake.server.db", QtInfoMsg)

SessionWatchdog::SessionWatchdog(QByteArray conninfo, int statementSeconds, int lockSeconds)
    : m_conninfo(std::move(conninfo)), m_statementMs(qint64(std::max(statementSeconds, 0)) * 1000),
      m_lockMs(qint64(std::max(lockSeconds, 0)) * 1000)
{
    // A quarter of the shorter budget, between 0.1 and 1 s: a limit holds within that
    // much of its budget, and the watchdog costs one small query a second.
    qint64 shortest = 4000;
    for (const qint64 budget : {m_statementMs, m_lockMs}) {
        if (budget > 0)
            shortest = std::min(shortest, budget);
    }
    // With a 30 s statement budget and a 5 s lock budget, the shortest is 5000 ms and its quarter
    // 1250, clamped to 1000. With both budgets 0 it stays 4000, giving 1000. A 200 ms budget gives
    // 50, raised to 100.
    m_intervalMs = int(std::clamp<qint64>(shortest / 4, 100, 1000));
    // The thread starts last, once the budgets and interval it reads are set.
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("watchdog"));
    m_thread->start();
}

SessionWatchdog::~SessionWatchdog()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

void SessionWatchdog::watch(int backendPid, qint64 budgetMs)
{
    QMutexLocker lock(&m_mutex);
    // A repeated watch of the same pid replaces its budget and clears any action left from before,
    // so takeAction does not report it.
    m_pids.insert(backendPid, std::max<qint64>(budgetMs, 0));
    m_actions.remove(backendPid);
}

void SessionWatchdog::forget(int backendPid)
{
    QMutexLocker lock(&m_mutex);
    m_pids.remove(backendPid);
    m_actions.remove(backendPid);
}

SessionWatchdog::Action SessionWatchdog::takeAction(int backendPid)
{
    QMutexLocker lock(&m_mutex);
    // Waits at most 2 s for the running round so that an action stored by it is seen; if the round
    // outlasts that, the action is read as it stands.
    if (m_inRound)
        m_roundDone.wait(&m_mutex, 2000);
    return m_actions.take(backendPid);
}

void SessionWatchdog::run()
{
    PgConnection db;
    bool failing = false;
    QMutexLocker lock(&m_mutex);
    while (!m_stopping) {
        m_wake.wait(&m_mutex, m_intervalMs);
        if (m_stopping)
            break;
        // The flag makes takeAction wait for this round; the lock is dropped so that watch, forget
        // and takeAction are not held up by the database call.
        m_inRound = true;
        lock.unlock();
        try {
            if (!db.isOpen() || PQstatus(db.handle()) != CONNECTION_OK)
                db.open(m_conninfo);
            tick(db);
            if (failing)
                qCInfo(lcWatchdog) << "the session watchdog reaches the database again";
            failing = false;
        } catch (const DbError &e) {
            // Said once, not every second while the database is away.
            if (!failing)
                qCWarning(lcWatchdog)
                    << "the session watchdog cannot reach the database:" << e.what();
            failing = true;
            // The next round then reopens the connection instead of reusing the failed one.
            db.close();
        }
        lock.relock();
        m_inRound = false;
        m_roundDone.wakeAll();
    }
}

void SessionWatchdog::tick(PgConnection &db)
{
    // The sessions under the configured budgets (the round also resets stored defaults, so
    // it runs with no session too), then each group of backends with a budget of its own.
    QMap<qint64, QList<int>> byBudget;
    {
        QMutexLocker lock(&m_mutex);
        // The 0 group is always present, so watch_sessions runs each round even with nothing
        // watched, and it runs first because the map is ordered by budget.
        byBudget.insert(0, {});
        for (auto it = m_pids.cbegin(); it != m_pids.cend(); ++it)
            byBudget[it.value()].append(it.key());
    }
    for (auto it = byBudget.cbegin(); it != byBudget.cend(); ++it) {
        if (it.key() == 0)
            watchRound(db, it.value(), m_statementMs, m_lockMs);
        else
            watchRound(db, it.value(), it.key(), it.key());
    }
}

void SessionWatchdog::watchRound(PgConnection &db, const QList<int> &backends, qint64 statementMs,
                                 qint64 lockMs)
{
    // Builds an array literal: pids 12 and 34 give {12,34}, and no backends give {}.
    QByteArray pids = "{";
    for (const int pid : backends)
        pids += QByteArray::number(pid) + ',';
    if (pids.endsWith(','))
        pids.chop(1);
    pids += '}';
    const PgResult r = db.exec(
        "select backend, action, detail from mossbridge.watch_sessions($1::integer[], $2, $3, $4)",
        {{pids, 0},
         {QByteArray::number(statementMs), 0},
         {QByteArray::number(lockMs), 0},
         {QByteArray::number(m_intervalMs), 0}});
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const int pid = QByteArray(PQgetvalue(r.get(), row, 0)).toInt();
        const QByteArray action = PQgetvalue(r.get(), row, 1);
        const QString detail = QString::fromUtf8(PQgetvalue(r.get(), row, 2));
        if (action == "defaults") {
            qCWarning(lcWatchdog).noquote()
                << "reset the defaults a network role stored on itself:" << detail;
            continue;
        }
        if (action == "defaults-failed") {
            // Found again every round while it stays: said once.
            if (!m_unresettable.contains(detail))
                qCWarning(lcWatchdog).noquote()
                    << "cannot reset the defaults a network role stored on itself:" << detail;
            m_unresettable.insert(detail);
            continue;
        }
        // Any action other than the three named ones counts as Blocking.
        const Action done = action == "statement"         ? Action::Statement
                            : action == "lock-wait"       ? Action::LockWait
                            : action == "statement-ended" ? Action::StatementEnded
                                                          : Action::Blocking;
        const bool ended = done == Action::Blocking || done == Action::StatementEnded;
        qCWarning(lcWatchdog).noquote()
            << (ended ? "ended backend" : "cancelled the statement of backend") << pid
            << "(" + QString::fromLatin1(action) + "):" << detail;
        QMutexLocker lock(&m_mutex);
        // Only a backend still watched gets an action, so one already forgotten leaves nothing
        // behind.
        if (m_pids.contains(pid))
            m_actions.insert(pid, done);
    }
}
