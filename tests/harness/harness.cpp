/*
 * Reads the fixture's harness.ini into a Harness and gives tests SQL through libpq plus control of
 * the fixture's PostgreSQL and appserver through the source tree's scripts. PgConnection wraps one
 * PGconn. run() sends each statement with text parameters and turns a failed result into SqlError
 * with its SQLSTATE, and query() and exec() turn results into strings or a row count. Harness
 * opens its superuser connection on the first query() or exec() and drops it whenever the database
 * is stopped or started, so the next call reconnects. Seeded users come from the ini's user.*
 * groups.
 */
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <csignal>

#include <libpq-fe.h>

#include <vector>

namespace fk::test {

namespace {

QString lastError(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

PgConnection::PgConnection(const QString &conninfo)
{
    // PQconnectdb returns an object even when it fails, so the status decides. On failure the
    // message is copied before PQfinish frees it, and the constructor throws, so a built
    // PgConnection always holds an open connection.
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string message = lastError(m_conn).toStdString();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw SqlError(message, {});
    }
    // Parameters and results then travel as UTF-8 both ways.
    PQsetClientEncoding(m_conn, "UTF8");
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

namespace {

// Runs one statement with text parameters; the caller owns the result.
PGresult *run(PGconn *conn, const QString &sql, const QStringList &params)
{
    // values keeps each parameter's UTF-8 bytes alive until PQexecParams has read them; pointers
    // holds the C strings it is given.
    std::vector<QByteArray> values;
    values.reserve(params.size());
    std::vector<const char *> pointers;
    for (const QString &p : params) {
        values.push_back(p.toUtf8());
        // A null QString becomes a null pointer, which libpq sends as SQL NULL; an empty but
        // non-null QString sends an empty text.
        pointers.push_back(p.isNull() ? nullptr : values.back().constData());
    }
    // With no types, lengths or formats, the server infers the types, every parameter is text, and
    // the trailing 0 asks for text results.
    PGresult *result = PQexecParams(conn, sql.toUtf8().constData(), int(pointers.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    // Both statuses for success pass: COMMAND_OK for statements without rows, TUPLES_OK for those
    // with rows. Anything else clears the result and throws. The SQLSTATE is empty when absent,
    // and the message falls back to the connection's own when the result has none.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const std::string message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed().toStdString();
        const QString sqlState = state ? QString::fromLatin1(state) : QString();
        PQclear(result);
        throw SqlError(message.empty() ? lastError(conn).toStdString() : message, sqlState);
    }
    return result;
}

} // namespace

QList<QStringList> PgConnection::query(const QString &sql, const QStringList &params)
{
    PGresult *result = run(m_conn, sql, params);
    QList<QStringList> rows;
    const int nrows = PQntuples(result);
    const int ncols = PQnfields(result);
    // Cleared only after run() succeeded, so a query that throws leaves the previous column names
    // in place.
    m_columns.clear();
    for (int c = 0; c < ncols; ++c)
        m_columns << QString::fromUtf8(PQfname(result, c));
    rows.reserve(nrows);
    for (int r = 0; r < nrows; ++r) {
        QStringList row;
        row.reserve(ncols);
        for (int c = 0; c < ncols; ++c)
            row << (PQgetisnull(result, r, c) ? QString()
                                               : QString::fromUtf8(PQgetvalue(result, r, c),
                                                                   PQgetlength(result, r, c)));
        rows << row;
    }
    PQclear(result);
    return rows;
}

int PgConnection::exec(const QString &sql, const QStringList &params)
{
    PGresult *result = run(m_conn, sql, params);
    // PQcmdTuples gives the count as text and an empty text for commands without one, which toInt
    // makes 0.
    const int affected = QByteArray(PQcmdTuples(result)).toInt();
    PQclear(result);
    return affected;
}

Harness::Harness(const QString &dir)
{
    QString folder = dir;
    // An explicit folder wins over FK_HARNESS_DIR.
    if (folder.isEmpty())
        folder = qEnvironmentVariable("FK_HARNESS_DIR");
    if (folder.isEmpty())
        throw std::runtime_error("FK_HARNESS_DIR is not set: integration tests need the harness fixture");
    const QString iniPath = QDir(folder).filePath(QStringLiteral("harness.ini"));
    if (!QFile::exists(iniPath))
        throw std::runtime_error("No " + iniPath.toStdString() + ": the harness_start fixture did not run");

    QSettings ini(iniPath, QSettings::IniFormat);
    m_host = ini.value(QStringLiteral("server/host")).toString();
    // Missing keys read as empty strings or 0; nothing here checks them.
    m_port = quint16(ini.value(QStringLiteral("server/port")).toUInt());
    m_caFile = ini.value(QStringLiteral("server/ca_file")).toString();
    m_adminSocket = ini.value(QStringLiteral("server/admin_socket")).toString();
    m_repository = ini.value(QStringLiteral("server/repository")).toString();
    m_updates = ini.value(QStringLiteral("server/updates")).toString();
    m_transferSecret = ini.value(QStringLiteral("server/transfer_secret")).toString();
    m_log = ini.value(QStringLiteral("server/log")).toString();
    m_conninfo = ini.value(QStringLiteral("database/conninfo")).toString();
    m_networkConninfo = ini.value(QStringLiteral("database/network_conninfo")).toString();
    m_appConninfo = ini.value(QStringLiteral("database/app_conninfo")).toString();
    m_databasePort = quint16(ini.value(QStringLiteral("database/tcp_port")).toUInt());
    m_sourceDir = ini.value(QStringLiteral("control/source")).toString();
    m_appserver = ini.value(QStringLiteral("control/appserver")).toString();
    m_runDir = ini.value(QStringLiteral("control/run")).toString();
    // A group named "user.tarn_admin" becomes key "tarn_admin": mid(5) drops "user.". Other groups
    // are ignored.
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        if (!group.startsWith(QLatin1String("user.")))
            continue;
        ini.beginGroup(group);
        m_users.append({group.mid(5),
                        User{ini.value(QStringLiteral("domain")).toString(),
                             ini.value(QStringLiteral("name")).toString(),
                             ini.value(QStringLiteral("password")).toString()}});
        ini.endGroup();
    }
}

Harness::~Harness() = default;

QStringList Harness::users() const
{
    QStringList keys;
    for (const auto &entry : m_users)
        keys << entry.first;
    return keys;
}

const Harness::User &Harness::findUser(const QString &key) const
{
    // Linear search in ini order; an unknown key throws runtime_error rather than returning an
    // empty user.
    for (const auto &entry : m_users) {
        if (entry.first == key)
            return entry.second;
    }
    throw std::runtime_error("No seeded user " + key.toStdString() + " in harness.ini");
}

QString Harness::domain(const QString &key) const { return findUser(key).domain; }
QString Harness::user(const QString &key) const { return findUser(key).name; }
QString Harness::password(const QString &key) const { return findUser(key).password; }

QString Harness::networkConninfo(const QString &role) const
{
    // The role is appended as a user keyword, e.g. template + " user=mossbridge_net_tarn".
    return m_networkConninfo + QStringLiteral(" user=") + role;
}

QList<QStringList> Harness::query(const QString &sql, const QStringList &params) const
{
    // Made on first use and kept afterwards; m_owner is mutable so the const SQL methods can open
    // it.
    if (!m_owner)
        m_owner = std::make_unique<PgConnection>(m_conninfo);
    return m_owner->query(sql, params);
}

int Harness::exec(const QString &sql, const QStringList &params) const
{
    if (!m_owner)
        m_owner = std::make_unique<PgConnection>(m_conninfo);
    return m_owner->exec(sql, params);
}

void Harness::runScript(const QString &script, const QStringList &arguments) const
{
    // Both [control] folders are needed; otherwise it throws before starting anything.
    if (m_sourceDir.isEmpty() || m_runDir.isEmpty())
        throw std::runtime_error("harness.ini names no [control] folders: the fixture is too old");
    QProcess p;
    // Merged channels put stdout and stderr into one text, so the thrown message carries both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QDir(m_sourceDir).filePath(QStringLiteral("scripts/") + script), arguments);
    // Up to 90 seconds. On a timeout the process is killed, and whatever output it produced goes
    // into the message.
    if (!p.waitForFinished(90000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        const QString text = script + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
                             QString::fromLocal8Bit(p.readAll());
        throw std::runtime_error(text.toStdString());
    }
}

void Harness::stopDatabase() const
{
    // The superuser session is dropped before the cluster stops, so a later query() opens a fresh
    // connection instead of reusing a dead one.
    m_owner.reset();
    runScript(QStringLiteral("pg-cluster"), {QStringLiteral("stop"), m_runDir + QStringLiteral("/pg")});
}

void Harness::startDatabase() const
{
    // Dropped again here because any connection still held belongs to the server before the start.
    m_owner.reset();
    runScript(QStringLiteral("pg-cluster"), {QStringLiteral("start"), m_runDir + QStringLiteral("/pg"),
                                             QString::number(m_databasePort)});
}

void Harness::restartDatabase() const
{
    // Same data folder and TCP port as before, since startDatabase always passes m_databasePort.
    stopDatabase();
    startDatabase();
}

void Harness::stopAppserver(bool kill) const
{
    const QString run = m_runDir + QStringLiteral("/app");
    // SIGKILL goes straight to the pid in appserver.pid. A missing file or a pid of 0 or less
    // skips it. The script's stop runs in both cases.
    if (kill) {
        QFile pidFile(run + QStringLiteral("/appserver.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    runScript(QStringLiteral("appserver-ctl"), {QStringLiteral("stop"), run});
}

void Harness::startAppserver() const
{
    // Arguments: the appserver binary, then the app, pg and tls run folders, then the port from
    // harness.ini.
    runScript(QStringLiteral("appserver-ctl"),
              {QStringLiteral("start"), m_appserver, m_runDir + QStringLiteral("/app"),
               m_runDir + QStringLiteral("/pg"), m_runDir + QStringLiteral("/tls"), QString::number(m_port)});
}

} // namespace fk::test
