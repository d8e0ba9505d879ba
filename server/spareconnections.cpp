#include "server/spareconnections.h"

#include <QLoggingCategory>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcSpares, "fendrake.server.spares", QtWarningMsg)

SpareConnections::SpareConnections(QByteArray conninfo, int count, int openers)
    : m_conninfo(std::move(conninfo)), m_count(qMax(0, count))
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

QString SpareConnections::nextToPrepare(qint64 *waitMs)
{
    share();
    // The role that logged in last first.
    std::vector<std::map<QString, Role>::iterator> byLogin;
    for (auto it = m_roles.begin(); it != m_roles.end(); ++it) {
        if (it->second.lastWanted > 0)
            byLogin.push_back(it);
    }
    std::sort(byLogin.begin(), byLogin.end(),
              [](auto a, auto b) { return a->second.lastWanted > b->second.lastWanted; });
    const qint64 now = m_clock.elapsed();
    *waitMs = -1;
    for (auto it : byLogin) {
        Role &role = it->second;
        if (role.failed || int(role.ready.size()) + role.preparing >= role.target)
            continue;
        const qint64 pause = role.lastTakeMs + kRefillPauseMs - now;
        if (pause <= 0)
            return it->first;
        *waitMs = *waitMs < 0 ? pause : qMin(*waitMs, pause);
    }
    return {};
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
        const QList<Statement> statements = role.statements;
        lock.unlock();
        std::unique_ptr<PgConnection> spare = prepare(dbRole, statements);
        lock.relock();
        Role &after = m_roles[dbRole];
        --after.preparing;
        if (!spare) {
            // The database does not take it now: tried again at the role's next login.
            after.failed = true;
            continue;
        }
        if (!m_stopping && int(after.ready.size()) < after.target)
            after.ready.push_back(std::move(spare));
    }
}

std::unique_ptr<PgConnection> SpareConnections::prepare(const QString &dbRole, const QList<Statement> &statements)
{
    auto db = std::make_unique<PgConnection>();
    try {
        db->open(m_conninfo + " user=" + PgConnection::conninfoValue(dbRole));
        // The search path and time-outs are the sessions' own (start-up options); a
        // statement that plans for long does not hold the spare up.
        db->exec("select pg_catalog.set_config('statement_timeout', '5000', false)");
    } catch (const DbError &e) {
        qCWarning(lcSpares) << "no spare connection for" << dbRole << "now:" << e.what();
        return nullptr;
    }
    int planned = 0;
    for (const Statement &s : statements) {
        // Planned with every parameter null: reading the definitions is what fills the
        // caches, whatever the values. A statement that cannot be planned so is skipped.
        const QList<PgParam> nulls(s.parameters);
        try {
            db->exec("explain " + s.sql, nulls);
            ++planned;
        } catch (const DbError &) {
        }
        if (!db->isOpen() || PQstatus(db->handle()) != CONNECTION_OK)
            return nullptr;
    }
    try {
        // Back to the time-out the connection started with (its start-up options); named
        // for the operators while it waits (the session that takes it resets the name).
        db->exec("reset statement_timeout");
        db->exec("select pg_catalog.set_config('application_name', 'appserver spare', false)");
    } catch (const DbError &) {
        return nullptr;
    }
    qCInfo(lcSpares) << "spare connection for" << dbRole << "ready," << planned << "statements planned";
    return db;
}
