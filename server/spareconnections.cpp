#include "server/spareconnections.h"

#include <QLoggingCategory>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcSpares, "fendrake.server.spares", QtWarningMsg)

SpareConnections::SpareConnections(QByteArray conninfo, int count)
    : m_conninfo(std::move(conninfo)), m_count(qMax(0, count))
{
    if (m_count == 0)
        return;
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("spares"));
    m_thread->start(QThread::LowPriority);
}

SpareConnections::~SpareConnections()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

std::unique_ptr<PgConnection> SpareConnections::take(const QString &dbRole)
{
    if (m_count == 0)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    Role &role = m_roles[dbRole];
    role.lastWanted = ++m_logins;
    std::unique_ptr<PgConnection> ready = std::move(role.ready);
    m_wake.wakeOne();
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

QString SpareConnections::nextToPrepare()
{
    // The roles by their last login, the latest first: the first m_count of them keep a
    // spare; an older one gives its spare up for a role that logged in later.
    std::vector<std::map<QString, Role>::iterator> byLogin;
    for (auto it = m_roles.begin(); it != m_roles.end(); ++it) {
        if (it->second.lastWanted > 0)
            byLogin.push_back(it);
    }
    std::sort(byLogin.begin(), byLogin.end(),
              [](auto a, auto b) { return a->second.lastWanted > b->second.lastWanted; });
    for (size_t i = size_t(m_count); i < byLogin.size(); ++i)
        byLogin[i]->second.ready.reset();
    for (size_t i = 0; i < byLogin.size() && i < size_t(m_count); ++i) {
        if (!byLogin[i]->second.ready && !byLogin[i]->second.preparing)
            return byLogin[i]->first;
    }
    return {};
}

void SpareConnections::work()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopping) {
        const QString dbRole = nextToPrepare();
        if (dbRole.isEmpty()) {
            m_wake.wait(&m_mutex);
            continue;
        }
        Role &role = m_roles[dbRole];
        role.preparing = true;
        const QList<Statement> statements = role.statements;
        lock.unlock();
        std::unique_ptr<PgConnection> spare = prepare(dbRole, statements);
        lock.relock();
        Role &after = m_roles[dbRole];
        after.preparing = false;
        if (!spare) {
            // The database does not take it now: tried again at the role's next login.
            after.lastWanted = 0;
            continue;
        }
        if (!m_stopping)
            after.ready = std::move(spare);
    }
    // Closed outside the lock would be nicer, but nothing waits for it any more.
    for (auto &entry : m_roles)
        entry.second.ready.reset();
}

std::unique_ptr<PgConnection> SpareConnections::prepare(const QString &dbRole, const QList<Statement> &statements)
{
    auto db = std::make_unique<PgConnection>();
    try {
        db->open(m_conninfo + " user=" + PgConnection::conninfoValue(dbRole));
        // The search path and time-outs are the sessions' own (start-up options). Named for
        // the operators while it waits (the session that takes it resets the name); a
        // statement that plans for long does not hold the spare up.
        db->exec("select pg_catalog.set_config('statement_timeout', '5000', false), "
                 "pg_catalog.set_config('application_name', 'appserver spare', false)");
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
        // Back to the time-out the connection started with (its start-up options).
        db->exec("reset statement_timeout");
    } catch (const DbError &) {
        return nullptr;
    }
    qCInfo(lcSpares) << "spare connection for" << dbRole << "ready," << planned << "statements planned";
    return db;
}
