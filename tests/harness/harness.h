#pragma once

// Access to the integration-test fixture (tests/harness/harness): where appserver listens,
// the seeded users, and SQL on the fixture's PostgreSQL for checking what a test did.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

#include <ostream>

struct pg_conn;

// Readable QStrings in GoogleTest's failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace fk::test {

// A failed SQL statement or connection; what() carries PostgreSQL's message.
class SqlError : public std::runtime_error
{
public:
    SqlError(const std::string &message, QString sqlState)
        : std::runtime_error(message), m_sqlState(std::move(sqlState)) {}
    // The five-character SQLSTATE, e.g. "42501" for a refused right; empty when unknown.
    QString sqlState() const { return m_sqlState; }

private:
    QString m_sqlState;
};

// One libpq connection. Values travel as text: a null QString in a parameter list is
// SQL NULL, and an SQL NULL in a result is a null QString.
class PgConnection
{
public:
    explicit PgConnection(const QString &conninfo);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    QList<QStringList> query(const QString &sql, const QStringList &params = {});
    // Rows affected.
    int exec(const QString &sql, const QStringList &params = {});
    // Column names of the last query().
    QStringList columns() const { return m_columns; }

private:
    pg_conn *m_conn = nullptr;
    QStringList m_columns;
};

class Harness
{
public:
    // Reads <dir>/harness.ini; without a folder, the one FK_HARNESS_DIR names.
    // Throws std::runtime_error when the fixture is not there.
    explicit Harness(const QString &dir = {});
    ~Harness();

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString caFile() const { return m_caFile; }
    QString adminSocket() const { return m_adminSocket; }
    QString repositoryDir() const { return m_repository; }
    QString updatesDir() const { return m_updates; }
    // The secret appserver shares with the update file servers.
    QString transferSecretFile() const { return m_transferSecret; }
    QString logFile() const { return m_log; }

    // Seeded users by key (e.g. "tarn_admin"): login domain, user name and test password.
    QStringList users() const;
    QString domain(const QString &key) const;
    QString user(const QString &key) const;
    QString password(const QString &key) const;

    // libpq connection strings: the superuser, and a network role's session as appserver
    // opens it (role e.g. "mossbridge_net_tarn").
    QString ownerConninfo() const { return m_conninfo; }
    QString networkConninfo(const QString &role) const;
    QString appConninfo() const { return m_appConninfo; }
    // The network sessions' conninfo without a user (appserver's --db-network), and the
    // cluster's TCP port on 127.0.0.1.
    QString networkConninfoTemplate() const { return m_networkConninfo; }
    quint16 databasePort() const { return m_databasePort; }

    // SQL as the superuser, for checking what a test did. Throws SqlError.
    QList<QStringList> query(const QString &sql, const QStringList &params = {}) const;
    int exec(const QString &sql, const QStringList &params = {}) const;

    // The fixture's PostgreSQL and appserver, stopped and started under the running test
    // (on the same ports). Each waits until done and throws std::runtime_error on failure.
    // A test that stops one starts it again before it ends.
    void stopDatabase() const;   // a fast shut-down: sessions are ended
    void startDatabase() const;
    void restartDatabase() const;
    // kill: SIGKILL (no goodbye to the clients), else SIGTERM (a disconnect to each).
    void stopAppserver(bool kill = false) const;
    void startAppserver() const;

private:
    struct User
    {
        QString domain, name, password;
    };
    const User &findUser(const QString &key) const;

    QString m_host, m_caFile, m_adminSocket, m_repository, m_updates, m_transferSecret, m_log;
    quint16 m_port = 0;
    quint16 m_databasePort = 0;
    QString m_conninfo, m_networkConninfo, m_appConninfo;
    // What starts and stops the fixture's programs: the source tree's scripts, appserver,
    // and the fixture's run folder.
    QString m_sourceDir, m_appserver, m_runDir;
    void runScript(const QString &script, const QStringList &arguments) const;
    QList<QPair<QString, User>> m_users;
    mutable std::unique_ptr<PgConnection> m_owner;
};

} // namespace fk::test
