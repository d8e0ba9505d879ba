#include "server/loginchecks.h"

#include "server/pgconnection.h"

#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcLogin, "fendrake.server.session", QtInfoMsg)

void LoginTicket::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_receiver = nullptr;
}

void LoginTicket::deliver(std::function<void()> call)
{
    // Posted while the lock is held: a receiver that cancels in its destructor cannot be
    // destroyed in between, and Qt drops events of an object destroyed later.
    QMutexLocker lock(&m_mutex);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
}

LoginChecks::LoginChecks(QByteArray conninfo, int workers) : m_conninfo(std::move(conninfo))
{
    for (int i = 0; i < workers; ++i) {
        QThread *thread = QThread::create([this] { work(); });
        thread->setObjectName(QStringLiteral("login-%1").arg(i + 1));
        m_threads.append(thread);
        thread->start();
    }
}

LoginChecks::~LoginChecks()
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
}

bool LoginChecks::takeJob(Job &job)
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopping && m_binds.isEmpty() && m_turns.isEmpty())
        m_wake.wait(&m_mutex);
    if (m_stopping)
        return false;
    if (!m_binds.isEmpty()) {
        job = m_binds.dequeue();
        return true;
    }
    const QString address = m_turns.takeFirst();
    QQueue<Job> &queue = m_checks[address];
    job = queue.dequeue();
    if (queue.isEmpty())
        m_checks.remove(address);
    else
        m_turns.append(address);
    return true;
}

void LoginChecks::work()
{
    PgConnection db;
    Job job;
    while (takeJob(job)) {
        job.run(db);
        job = {};
    }
}

namespace {

// Runs work on the worker's connection, opening it when there is none. libpq learns that a
// connection died (the database restarted since its last use) only when it is used: work
// that fails on a reused connection that turns out broken runs once more on a fresh one,
// so no login is refused for a connection the database dropped long ago. Nothing ran on
// the broken one, so the second run is the only one.
void withConnection(PgConnection &db, const QByteArray &conninfo, const std::function<void(PgConnection &)> &work)
{
    const bool reused = db.isOpen() && !db.isBroken();
    if (!reused)
        db.open(conninfo);
    try {
        work(db);
    } catch (const DbError &e) {
        if (!reused || !db.isBroken())
            throw;
        qCInfo(lcLogin) << "login connection lost (" << e.what() << "), opening a new one";
        db.open(conninfo);
        work(db);
    }
}

}  // namespace

void LoginChecks::check(const QString &address, const LoginCheck &check,
                        std::shared_ptr<LoginTicket> ticket,
                        std::function<void(const LoginCheckResult &)> done)
{
    Job job{[this, check, ticket, done](PgConnection &db) {
        LoginCheckResult result;
        try {
            PgResult r;
            withConnection(db, m_conninfo, [&](PgConnection &c) {
                r = c.exec("select user_id, network_id, db_role, refusal "
                           "from mossbridge.check_login($1, $2, $3, $4, $5)",
                           {{check.appName.toUtf8(), 0},
                            {check.loginDomain.toUtf8(), 0},
                            {check.userName.toUtf8(), 0},
                            {check.password.toUtf8(), 0},
                            {check.adapters.toUtf8(), 0}});
            });
            if (PQntuples(r.get()) != 1)
                result.refusal = QStringLiteral("Login refused");
            else if (!PQgetisnull(r.get(), 0, 3))
                result.refusal = QString::fromUtf8(PQgetvalue(r.get(), 0, 3));
            else {
                result.userId = QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
                result.networkId = QByteArray(PQgetvalue(r.get(), 0, 1)).toLongLong();
                result.dbRole = QString::fromUtf8(PQgetvalue(r.get(), 0, 2));
            }
        } catch (const DbError &e) {
            qCWarning(lcLogin) << "login check failed:" << e.what();
            result.unavailable = true;
            result.refusal = QStringLiteral("The login cannot be checked now");
            db.close();
        }
        ticket->deliver([done, result] { done(result); });
    }};
    QMutexLocker lock(&m_mutex);
    QQueue<Job> &queue = m_checks[address];
    if (queue.isEmpty())
        m_turns.append(address);
    queue.enqueue(std::move(job));
    m_wake.wakeOne();
}

void LoginChecks::bind(int backendPid, qint64 userId, const QString &address, const QString &appName,
                       std::shared_ptr<LoginTicket> ticket, std::function<void(const QString &)> done)
{
    Job job{[this, backendPid, userId, address, appName, ticket, done](PgConnection &db) {
        QString error;
        try {
            withConnection(db, m_conninfo, [&](PgConnection &c) {
                c.exec("select mossbridge.bind_session($1, $2, $3, $4)",
                       {{QByteArray::number(backendPid), 0},
                        {QByteArray::number(userId), 0},
                        {address.toUtf8(), 0},
                        {appName.toUtf8(), 0}});
            });
        } catch (const DbError &e) {
            error = QString::fromUtf8(e.what());
            db.close();
        }
        ticket->deliver([done, error] { done(error); });
    }};
    QMutexLocker lock(&m_mutex);
    m_binds.enqueue(std::move(job));
    m_wake.wakeOne();
}
