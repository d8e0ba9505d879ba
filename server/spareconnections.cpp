#include "server/spareconnections.h"

#include "server/sessionwatchdog.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcSpares, "fendrake.server.spares", QtWarningMsg)

SpareConnections::SpareConnections(QByteArray conninfo, int count, int openers,
                                   SessionWatchdog *watchdog)
    : m_conninfo(std::move(conninfo)), m_count(qMax(0, count)), m_watchdog(watchdog)
{
    m_clock.start();
    if (m_count == 0)
        return;
    for (int i = 0; i < qBound(1, openers, m_count); ++i) {
        QThread *thread = QThread::create([this] { work(); });
        thread->setObjectName(QStringLiteral("spares-%1").arg(i + 1));
        m_threads.append(thread);
        thread->start(QThread::LowPriority);
    }
}

SpareConnections::~SpareConnections()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    for (QThread *thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
    m_roles.clear();
}

std::unique_ptr<PgConnection> SpareConnections::take(const QString &dbRole)
{
    if (m_count == 0)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    Role &role = m_roles[dbRole];
    const qint64 now = m_clock.elapsed();
    role.lastWanted = ++m_logins;
    if (!role.bursts.isEmpty() && role.lastTakeMs >= 0 && now - role.lastTakeMs < kBurstGapMs) {
        ++role.bursts.last();
    } else {
        role.bursts.append(1);
        if (role.bursts.size() > kBurstsKept)
            role.bursts.removeFirst();
    }
    role.lastTakeMs = now;
    role.failed = false;
    std::unique_ptr<PgConnection> ready;
    if (!role.ready.empty()) {
        ready = std::move(role.ready.front());
        role.ready.pop_front();
    }
    m_wake.wakeAll();
    return ready;
}

void SpareConnections::remember(const QString &dbRole, const QByteArray &sql, int parameterCount)
{
    if (m_count == 0 || sql.size() > kLongestStatement)
        return;
    QMutexLocker lock(&m_mutex);
    Role &role = m_roles[dbRole];
    if (role.statements.size() >= kStatementsPerRole)
        return;
    const bool known = std::any_of(role.statements.cbegin(), role.statements.cend(),
                                   [&](const Statement &s) { return s.sql == sql; });
    if (!known)
        role.statements.append({sql, parameterCount});
}

void SpareConnections::share()
{
    const qint64 now = m_clock.elapsed();
    std::vector<Role *> recent;
    std::vector<Role *> older;
    for (auto &[name, role] : m_roles) {
        role.target = 0;
        if (role.lastWanted > 0)
            (now - role.lastTakeMs < kRecentMs ? recent : older).push_back(&role);
    }
    const auto latestFirst = [](const Role *a, const Role *b) {
        return a->lastWanted > b->lastWanted;
    };
    std::sort(recent.begin(), recent.end(), latestFirst);
    std::sort(older.begin(), older.end(), latestFirst);
    const auto asks = [this](const Role *role) {
        return qBound(1, *std::max_element(role->bursts.cbegin(), role->bursts.cend()), m_count);
    };
    // One connection at a time to each recent role still short of what it asks for: no
    // role gets another before each of the others has had its turn, so what a role that
    // logged in lately keeps is never less than its fair part of the budget.
    int budget = m_count;
    for (bool dealt = true; dealt && budget > 0;) {
        dealt = false;
        for (Role *role : recent) {
            if (budget > 0 && role->target < asks(role)) {
                ++role->target;
                --budget;
                dealt = true;
            }
        }
    }
    for (Role *role : older) {
        role->target = qMin(asks(role), budget);
        budget -= role->target;
    }
    for (auto &[name, role] : m_roles) {
        while (int(role.ready.size()) > role.target)
            role.ready.pop_back();
    }
}

double SpareConnections::planningOf(Role &role, qint64 now) const
{
    role.planMs *= std::exp2(-double(now - role.plannedAtMs) / double(kPlanWindowMs));
    role.plannedAtMs = now;
    return role.planMs;
}

QString SpareConnections::nextToPrepare(qint64 *waitMs)
{
    share();
    const qint64 now = m_clock.elapsed();
    *waitMs = -1;
    // The roles take turns: first the one with the fewest spares ready or under way, then
    // the one whose planning took least of late, then the one that logged in last.
    auto comesFirst = [&](Role &a, Role &b) {
        const size_t onHandA = a.ready.size() + size_t(a.preparing);
        const size_t onHandB = b.ready.size() + size_t(b.preparing);
        if (onHandA != onHandB)
            return onHandA < onHandB;
        const double planA = planningOf(a, now);
        const double planB = planningOf(b, now);
        if (planA != planB)
            return planA < planB;
        return a.lastWanted > b.lastWanted;
    };
    auto next = m_roles.end();
    for (auto it = m_roles.begin(); it != m_roles.end(); ++it) {
        Role &role = it->second;
        if (role.failed || int(role.ready.size()) + role.preparing >= role.target)
            continue;
        const qint64 pause = role.lastTakeMs + kRefillPauseMs - now;
        if (pause > 0) {
            *waitMs = *waitMs < 0 ? pause : qMin(*waitMs, pause);
            continue;
        }
        if (next == m_roles.end() || comesFirst(role, next->second))
            next = it;
    }
    return next == m_roles.end() ? QString() : next->first;
}

void SpareConnections::work()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopping) {
        qint64 waitMs = -1;
        const QString dbRole = nextToPrepare(&waitMs);
        if (dbRole.isEmpty()) {
            if (waitMs < 0)
                m_wake.wait(&m_mutex);
            else
                m_wake.wait(&m_mutex, QDeadlineTimer(waitMs));
            continue;
        }
        Role &role = m_roles[dbRole];
        ++role.preparing;
        // A role whose planning took its share of late gets spares that plan nothing, until
        // that share has decayed.
        const bool plans = planningOf(role, m_clock.elapsed()) < kPlanRoleMs;
        if (!plans && !role.statements.isEmpty())
            qCInfo(lcSpares) << "spare connections for" << dbRole
                             << "plan nothing now: their planning took" << qint64(role.planMs)
                             << "ms of late";
        const QList<Statement> statements = plans ? role.statements : QList<Statement>();
        lock.unlock();
        Planned planned;
        std::unique_ptr<PgConnection> spare = prepare(dbRole, statements, &planned);
        lock.relock();
        Role &after = m_roles[dbRole];
        --after.preparing;
        after.planMs = planningOf(after, m_clock.elapsed()) + double(planned.ms);
        for (const QByteArray &sql : std::as_const(planned.cutOff)) {
            after.statements.removeIf([&](const Statement &s) { return s.sql == sql; });
            qCWarning(lcSpares) << "a statement of" << dbRole << "was not planned within"
                                << kPlanStatementMs << "ms: spare connections plan it no more";
        }
        if (!spare) {
            // The database does not take it now: tried again at the role's next login.
            after.failed = true;
            continue;
        }
        if (!m_stopping && int(after.ready.size()) < after.target)
            after.ready.push_back(std::move(spare));
    }
}

std::unique_ptr<PgConnection> SpareConnections::prepare(const QString &dbRole,
                                                        const QList<Statement> &statements,
                                                        Planned *planned)
{
    auto db = std::make_unique<PgConnection>();
    try {
        db->open(m_conninfo + " user=" + PgConnection::conninfoValue(dbRole));
    } catch (const DbError &e) {
        qCWarning(lcSpares) << "no spare connection for" << dbRole << "now:" << e.what();
        return nullptr;
    }
    if (!statements.isEmpty()) {
        // The search path and time-outs are the sessions' own (start-up options); while it
        // plans, the spare has time-outs of its own, and the watchdog watches it with them.
        const int pid = PQbackendPID(db->handle());
        if (m_watchdog)
            m_watchdog->watch(pid, kPlanStatementMs);
        const auto unwatched = qScopeGuard([&] {
            if (m_watchdog)
                m_watchdog->forget(pid);
        });
        QElapsedTimer timer;
        timer.start();
        const auto done = qScopeGuard([&] { planned->ms = timer.elapsed(); });
        try {
            // A lock wait ends first, as a lock time-out: only a statement that takes long
            // to plan is cut off for good.
            db->exec("select pg_catalog.set_config('statement_timeout', $1, false), "
                     "pg_catalog.set_config('lock_timeout', $2, false)",
                     {{QByteArray::number(kPlanStatementMs), 0},
                      {QByteArray::number(kPlanStatementMs / 2), 0}});
            for (const Statement &s : statements) {
                if (timer.elapsed() >= kPlanSpareMs)
                    break;
                // Planned with every parameter null: reading the definitions is what fills the
                // caches, whatever the values. A statement that cannot be planned so is skipped.
                const QList<PgParam> nulls(s.parameters);
                try {
                    db->exec("explain " + s.sql, nulls);
                    ++planned->statements;
                } catch (const DbError &e) {
                    // Cancelled by its time-out or by the watchdog (which ends the spare's
                    // backend when the plan goes on after the cancel).
                    const bool watched =
                        m_watchdog && db->isBroken() &&
                        m_watchdog->takeAction(pid) != SessionWatchdog::Action::None;
                    if (e.sqlState() == "57014" || watched)
                        planned->cutOff.append(s.sql);
                }
                if (!db->isOpen() || PQstatus(db->handle()) != CONNECTION_OK)
                    return nullptr;
            }
            // Back to the time-outs the connection started with (its start-up options).
            db->exec("reset statement_timeout");
            db->exec("reset lock_timeout");
        } catch (const DbError &) {
            return nullptr;
        }
    }
    try {
        // Named for the operators while it waits (the session that takes it resets the name).
        db->exec("select pg_catalog.set_config('application_name', 'appserver spare', false)");
    } catch (const DbError &) {
        return nullptr;
    }
    qCInfo(lcSpares) << "spare connection for" << dbRole << "ready," << planned->statements
                     << "statements planned in" << planned->ms << "ms";
    return db;
}
