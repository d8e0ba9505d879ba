#pragma once

// Settings of appserver, from its command line and an optional config file of the same keys.

#include <QString>
#include <QStringList>

#include <stdexcept>

class ServerConfig
{
public:
    QString listen = QStringLiteral("127.0.0.1");
    quint16 port = 9201;
    QString readyFile;
    QString db;              // conninfo of the login role
    QString dbNetwork;       // conninfo template of the network roles (user= is added)
    QString cert;
    QString key;
    bool plain = false;
    QString repository;
    QString updates;
    QString adminSocket;
    qint64 maxFrame = 64 * 1024 * 1024;
    QString appName = QStringLiteral("Fendrake");
    // Pushed with the connection settings: "host:port" of other servers.
    QStringList alternates;
    bool compression = false;
    int encryption = 0;
    // Answer to the FTP information request; empty address: no FTP service.
    QString ftpAddress;
    QString ftpClientPath;
    // The secret shared with the file servers, from which sign-in tokens are made; empty:
    // no tokens. Tokens live this many seconds.
    QString transferSecretFile;
    int transferTokenSeconds = 600;
    // A logged-in client sends a heartbeat every minute; a session silent for this many
    // seconds is closed (0: never).
    int idleSeconds = 300;
    // Longest client statement, in characters.
    qint64 maxSqlText = 1024 * 1024;
    // Time-outs of the network sessions' statements and lock waits (0: none). The default
    // lets the largest report over a million cars finish.
    int statementTimeoutSeconds = 900;
    int lockTimeoutSeconds = 30;

    // Logged-in sessions: in all (0: from the database's connection limit), per network
    // (0: all but the reserve), per user; the last `sessionReserve` of them (-1: a tenth)
    // only for networks with fewer than `sessionReservePerNetwork` sessions.
    int maxSessions = 0;
    int maxSessionsPerNetwork = 0;
    int maxSessionsPerUser = 10;
    int sessionReserve = -1;
    int sessionReservePerNetwork = 2;

    // Password checks run on this many threads, each with a login-role connection (0: as
    // many as fit the machine, see loginWorkerCount).
    int loginWorkers = 0;
    // Connections of network roles kept ready for the next logins, in all (-1: as many as
    // spareConnectionCount gives, 0: none).
    int spareConnections = -1;
    // Failed logins let pass before attempts of that user / from that address are slowed
    // down; the delay starts at loginDelayMs and doubles up to loginMaxDelayMs.
    int loginUserFailures = 3;
    int loginAddressFailures = 10;
    int loginDelayMs = 1000;
    int loginMaxDelayMs = 30000;

    // Client mode of the admin interface.
    QString sendBroadcastKind;
    int sendBroadcastSeconds = 0;
    QString sendBroadcastText;
    QString sendBroadcastTarget = QStringLiteral("*");

    bool isAdminClient() const { return !sendBroadcastKind.isEmpty(); }

    // Throws ConfigError with a text for the operator.
    static ServerConfig fromArguments(const QStringList &arguments);
    // Applies one key of the config file or the command line.
    void set(const QString &key, const QString &value);
    // Checks what a server run needs; throws ConfigError.
    void validateForServer() const;
    // The login workers to run: `loginWorkers` when set; else one per core, so that logins
    // arriving together are checked side by side (a check is a CPU-bound hash), at least 4
    // and at most 32, and no more than a quarter of `room`, the database connections left
    // for the sessions and the workers (0: not known).
    int loginWorkerCount(int cores, int room) const;
    // The spare connections to keep: `spareConnections` when set; else enough for a burst of
    // logins, four per login worker (a burst's logins end at the pace of the workers'
    // checks, and a connection opened during the burst costs as much as a check), and no
    // more than a quarter of `room` (0: not known).
    int spareConnectionCount(int workers, int room) const;
    // The "AlternateConnections" text of the connection settings ("Count=n", "Host1=...", ...).
    QString alternateConnectionsText() const;
};

class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
