#pragma once

// Database connections of network roles opened ahead of the logins that take them. A new
// connection's first statements are slow: the database reads the definitions of every table,
// view, policy and function they touch into the connection's caches (a first list of the
// demo cost 150–250 ms where the next read of it cost 15–50). So for each network role that
// logged in lately one connection is kept ready, its caches filled by planning (EXPLAIN,
// nothing is run) the statements that the role's sessions opened first. A login takes it
// instead of connecting, and a thread of its own opens and prepares the next one.
//
// A spare holds no user: the session binds it to its user as it binds a connection it
// opened itself. The statements are kept per role, so a spare is prepared only with what
// sessions of its own network asked.

#include "server/pgconnection.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <map>
#include <memory>

class SpareConnections
{
public:
    // conninfo: the network sessions' connection string with their start-up options, without
    // the user; count: the most spares kept in all (one per role at most); 0 keeps none.
    SpareConnections(QByteArray conninfo, int count);
    ~SpareConnections();
    SpareConnections(const SpareConnections &) = delete;
    SpareConnections &operator=(const SpareConnections &) = delete;

    // The ready connection of the role, or null; either way the role gets one again.
    std::unique_ptr<PgConnection> take(const QString &dbRole);
    // A query the role's sessions open (PostgreSQL's text with $n parameters): the next
    // spares of the role plan it. The first statements of a session are the ones to give.
    void remember(const QString &dbRole, const QByteArray &sql, int parameterCount);

    // The statements kept for one role, and the longest kept.
    static constexpr int kStatementsPerRole = 48;
    static constexpr qsizetype kLongestStatement = 16 * 1024;

private:
    struct Statement
    {
        QByteArray sql;
        int parameters = 0;
    };
    struct Role
    {
        std::unique_ptr<PgConnection> ready;
        QList<Statement> statements;
        quint64 lastWanted = 0;  // the order of the last login that wanted it
        bool preparing = false;
    };
    void work();
    // The role whose spare is to be made next (under the lock); empty when none.
    QString nextToPrepare();
    std::unique_ptr<PgConnection> prepare(const QString &dbRole, const QList<Statement> &statements);

    const QByteArray m_conninfo;
    const int m_count;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stopping = false;
    quint64 m_logins = 0;
    std::map<QString, Role> m_roles;  // Role holds a connection: a container that never copies
    QThread *m_thread = nullptr;
};
