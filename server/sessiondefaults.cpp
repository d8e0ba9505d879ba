#include "server/sessiondefaults.h"

#include "server/pgconnection.h"
#include "server/serverconfig.h"

#include <QJsonDocument>
#include <QJsonObject>

// Only settings any user may change: those a role can store on itself. What only a
// superuser may set for a role (logging an operator asked for) is the operator's.
const char *const SessionDefaults::kFromRoleDefaults =
    "(select pg_catalog.string_agg(s.name, ',') from pg_catalog.pg_settings s "
    "where s.source in ('user', 'database user') and s.context = 'user')";

void SessionDefaults::load(PgConnection &loginDb)
{
    // What a role may store on itself are the settings any user may change; their values
    // here come from the server's configuration, unless the login role holds a default
    // of its own (its search path), which a network session never takes.
    const PgResult r =
        loginDb.exec("select name, setting from pg_catalog.pg_settings where context = 'user' "
                     "and source not in ('user', 'database user', 'session', 'client')");
    m_configured.clear();
    for (int row = 0; row < PQntuples(r.get()); ++row)
        m_configured.insert(QString::fromUtf8(PQgetvalue(r.get(), row, 0)),
                            QString::fromUtf8(PQgetvalue(r.get(), row, 1)));
}

QByteArray SessionDefaults::connectOptions(const ServerConfig &config)
{
    // Start-up options win over the role's defaults; a RESET in the session returns to
    // them. The role stays the login's own (a role may store another as its default).
    return "options='-c role=none -c search_path=mossbridge,oracle,public,pg_catalog -c "
           "statement_timeout=" +
           QByteArray::number(qint64(config.statementTimeoutSeconds) * 1000) +
           " -c lock_timeout=" + QByteArray::number(qint64(config.lockTimeoutSeconds) * 1000) + "'";
}

QByteArray SessionDefaults::restoreStatement(const PgConnection &db) const
{
    QJsonObject configured;
    for (auto it = m_configured.cbegin(); it != m_configured.cend(); ++it)
        configured.insert(it.key(), it.value());
    // A setting the configuration did not show is put back to the server's built-in value.
    return "select pg_catalog.set_config(s.name, coalesce(c.value, s.boot_val), false) "
           "from pg_catalog.pg_settings s left join pg_catalog.json_each_text(" +
           db.quoteLiteral(
               QString::fromUtf8(QJsonDocument(configured).toJson(QJsonDocument::Compact))) +
           "::json) c on c.key = s.name "
           "where s.source in ('user', 'database user') and s.context = 'user'";
}
