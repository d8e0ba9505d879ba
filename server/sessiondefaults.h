#pragma once

// The settings a network session starts with, whatever defaults its database role holds.
// Every session of a network logs in as the network's role, and a login role may store
// defaults on itself (ALTER ROLE ... SET, also through dynamic SQL) that each later login
// of the role takes: read-only transactions, another date style or isolation, a search
// path. appserver's own settings travel in the connection's start-up options, which win
// over a role's defaults; every other setting that a connection took from its role's
// defaults is put back to the value the server's configuration gives, read once on the
// login role's connection (the watchdog removes the stored defaults themselves).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class PgConnection;
class ServerConfig;

class SessionDefaults
{
public:
    // Reads the configured value of each setting a role may store, on a connection whose
    // role holds no defaults of a network (the login role).
    void load(PgConnection &loginDb);

    // The conninfo option of a network connection: search path and time-outs.
    static QByteArray connectOptions(const ServerConfig &config);
    // An SQL expression: the names of the settings this connection took from its role's
    // defaults, comma-separated; NULL when none.
    static const char *const kFromRoleDefaults;
    // The statement that puts those settings of the connection back to the configured
    // values (the values as literals: it also runs in the simple protocol).
    QByteArray restoreStatement(const PgConnection &db) const;

private:
    QHash<QString, QString> m_configured;
};
