/*
 * Builds the server's settings from a key=value config file and the command line, then checks them
 * and derives a few counts. Both sources pass each setting through set(), which recognises a key
 * with or without a leading "--", checks numeric ranges and throws ConfigError for anything
 * unknown or out of range. fromArguments reads every --config file before the other arguments, so
 * a command-line value overrides the file's. validateForServer is meant to run once the settings
 * are complete; the count helpers use the settings together with figures given by the caller.
 */
#include "server/serverconfig.h"

#include <QFile>
#include <QTextStream>

namespace {

bool parseBool(const QString &v)
{
    // Any other text, such as "off" or "2", reads as false rather than as an error.
    const QString t = v.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")
           || t == QLatin1String("on");
}

qint64 parseNumber(const QString &key, const QString &value, qint64 min, qint64 max)
{
    bool ok = false;
    // The text is trimmed and read as a decimal integer; "70000" for port fails the range check
    // and throws with the key, the bounds and the value.
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < min || n > max)
        throw ConfigError(QStringLiteral("%1: not a number in %2..%3: %4").arg(key).arg(min).arg(max).arg(value));
    return n;
}

void readConfigFile(ServerConfig &config, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw ConfigError(QStringLiteral("cannot read config file %1: %2").arg(path, file.errorString()));
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        // Lines are trimmed before the comment test, so an indented "# note" is skipped too.
        const QString line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // The first '=' splits the line, so a value may itself contain '='; eq of 0 (an empty key)
        // or -1 (no '=') is refused with the file name and line number.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            throw ConfigError(QStringLiteral("%1:%2: expected key=value").arg(path).arg(lineNo));
        // A key given twice keeps its last value, except alternate, which adds one entry for each
        // line.
        config.set(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

}  // namespace

void ServerConfig::set(const QString &rawKey, const QString &value)
{
    // Stripping "--" lets the file and the command line share one set of names: "port=9201" and
    // "--port 9201" set the same field.
    const QString key = rawKey.startsWith(QLatin1String("--")) ? rawKey.mid(2) : rawKey;
    if (key == QLatin1String("listen"))
        listen = value;
    else if (key == QLatin1String("port"))
        port = quint16(parseNumber(key, value, 0, 65535));
    else if (key == QLatin1String("ready-file"))
        readyFile = value;
    else if (key == QLatin1String("db"))
        db = value;
    else if (key == QLatin1String("db-network"))
        dbNetwork = value;
    else if (key == QLatin1String("cert"))
        cert = value;
    else if (key == QLatin1String("key"))
        this->key = value;
    else if (key == QLatin1String("plain"))
        plain = value.isEmpty() || parseBool(value);
    else if (key == QLatin1String("repository"))
        repository = value;
    else if (key == QLatin1String("updates"))
        updates = value;
    else if (key == QLatin1String("admin-socket"))
        adminSocket = value;
    else if (key == QLatin1String("max-frame"))
        maxFrame = parseNumber(key, value, 1024, qint64(1) << 31);
    else if (key == QLatin1String("app-name"))
        appName = value;
    else if (key == QLatin1String("alternate"))
        alternates.append(value);
    else if (key == QLatin1String("compression"))
        compression = parseBool(value);
    else if (key == QLatin1String("encryption"))
        encryption = int(parseNumber(key, value, 0, 255));
    else if (key == QLatin1String("ftp-address"))
        ftpAddress = value;
    else if (key == QLatin1String("ftp-client-path"))
        ftpClientPath = value;
    else if (key == QLatin1String("transfer-secret-file"))
        transferSecretFile = value;
    else if (key == QLatin1String("transfer-token-seconds"))
        transferTokenSeconds = int(parseNumber(key, value, 10, 86400));
    else if (key == QLatin1String("idle-timeout"))
        idleSeconds = int(parseNumber(key, value, 0, 86400));
    else if (key == QLatin1String("max-sql"))
        maxSqlText = parseNumber(key, value, 1024, qint64(1) << 30);
    else if (key == QLatin1String("statement-timeout"))
        statementTimeoutSeconds = int(parseNumber(key, value, 0, 86400));
    else if (key == QLatin1String("lock-timeout"))
        lockTimeoutSeconds = int(parseNumber(key, value, 0, 86400));
    else if (key == QLatin1String("max-sessions"))
        maxSessions = int(parseNumber(key, value, 0, 100000));
    else if (key == QLatin1String("max-sessions-per-network"))
        maxSessionsPerNetwork = int(parseNumber(key, value, 0, 100000));
    else if (key == QLatin1String("max-sessions-per-user"))
        maxSessionsPerUser = int(parseNumber(key, value, 1, 100000));
    else if (key == QLatin1String("session-reserve"))
        sessionReserve = int(parseNumber(key, value, -1, 100000));
    else if (key == QLatin1String("session-reserve-per-network"))
        sessionReservePerNetwork = int(parseNumber(key, value, 0, 100000));
    else if (key == QLatin1String("login-workers"))
        loginWorkers = int(parseNumber(key, value, 0, 64));
    else if (key == QLatin1String("spare-connections"))
        spareConnections = int(parseNumber(key, value, 0, 256));
    else if (key == QLatin1String("login-user-failures"))
        loginUserFailures = int(parseNumber(key, value, 0, 1000));
    else if (key == QLatin1String("login-address-failures"))
        loginAddressFailures = int(parseNumber(key, value, 0, 100000));
    else if (key == QLatin1String("login-delay"))
        loginDelayMs = int(parseNumber(key, value, 1, 600000));
    else if (key == QLatin1String("login-max-delay"))
        loginMaxDelayMs = int(parseNumber(key, value, 1, 3600000));
    else
        throw ConfigError(QStringLiteral("unknown setting: %1").arg(key));
}

ServerConfig ServerConfig::fromArguments(const QStringList &arguments)
{
    ServerConfig config;
    // The config file is read first so that the command line overrides it.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--config"))
            readConfigFile(config, arguments.at(i + 1));
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // Takes the next argument as this one's value and advances the outer index past it; at the
        // end of the list it throws, naming the option.
        auto next = [&]() -> QString {
            if (i + 1 >= arguments.size())
                throw ConfigError(QStringLiteral("%1 needs a value").arg(arg));
            return arguments.at(++i);
        };
        if (arg == QLatin1String("--config")) {
            // The file was read in the first pass; here only its path is stepped over.
            next();
        } else if (arg == QLatin1String("--plain")) {
            // The exact "--plain" takes no value; "--plain=false" falls through to set() and
            // parseBool.
            config.plain = true;
        } else if (arg == QLatin1String("--send-broadcast")) {
            // --send-broadcast consumes three arguments in order: kind, seconds (0 to 86400) and
            // text.
            config.sendBroadcastKind = next();
            config.sendBroadcastSeconds = int(parseNumber(arg, next(), 0, 86400));
            config.sendBroadcastText = next();
        } else if (arg == QLatin1String("--to")) {
            config.sendBroadcastTarget = next();
        } else if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(u'=');
            // "--port=9201" splits at the first '='; "--port 9201" takes the next argument as the
            // value.
            if (eq > 0)
                config.set(arg.left(eq), arg.mid(eq + 1));
            else
                config.set(arg, next());
        } else {
            throw ConfigError(QStringLiteral("unexpected argument: %1").arg(arg));
        }
    }
    return config;
}

void ServerConfig::validateForServer() const
{
    if (db.isEmpty())
        throw ConfigError(QStringLiteral("--db is required"));
    if (dbNetwork.isEmpty())
        throw ConfigError(QStringLiteral("--db-network is required"));
    // Certificate and key are both needed unless plain is set.
    if (!plain && (cert.isEmpty() || key.isEmpty()))
        throw ConfigError(QStringLiteral("--cert and --key are required unless --plain is given"));
    if (repository.isEmpty())
        throw ConfigError(QStringLiteral("--repository is required"));
    if (updates.isEmpty())
        throw ConfigError(QStringLiteral("--updates is required"));
}

int ServerConfig::loginWorkerCount(int cores, int room) const
{
    // Any positive setting is used as is; 0 selects the computed count.
    if (loginWorkers > 0)
        return loginWorkers;
    // Clamped to between 4 and 32, then capped by room: 8 cores with room 20 give min(8, 20/4) = 5
    // workers, and room 2 still gives 1. A room of 0 or less means no cap.
    int workers = qBound(4, cores, 32);
    // The sessions keep at least three quarters of the connections the database allows.
    if (room > 0)
        workers = qMin(workers, qMax(1, room / 4));
    return workers;
}

int ServerConfig::spareConnectionCount(int workers, int room) const
{
    // Any setting of zero or more wins; only a negative one reaches the computed count.
    if (spareConnections >= 0)
        return spareConnections;
    // Four per worker, at least four; 5 workers with room 20 give min(20, 5) = 5 spares. Unlike
    // the worker count there is no floor of 1, so a room of 1 to 3 gives 0 spares.
    int spares = 4 * qMax(1, workers);
    if (room > 0)
        spares = qMin(spares, room / 4);
    return spares;
}

QString ServerConfig::alternateConnectionsText() const
{
    QStringList lines;
    lines << QStringLiteral("Count=%1").arg(alternates.size());
    for (qsizetype i = 0; i < alternates.size(); ++i) {
        const QString entry = alternates.at(i);
        // The last ':' splits host from port: "alpha:9300" gives Host1=alpha and Port1=9300, while
        // "beta" gets Port 9201. A leading ':' (colon 0) keeps the whole entry as the host.
        const qsizetype colon = entry.lastIndexOf(u':');
        const QString host = colon > 0 ? entry.left(colon) : entry;
        const QString port = colon > 0 ? entry.mid(colon + 1) : QStringLiteral("9201");
        lines << QStringLiteral("Host%1=%2").arg(i + 1).arg(host)
              << QStringLiteral("Port%1=%2").arg(i + 1).arg(port);
    }
    // The text is "Count=N" followed by a numbered Host and Port line per entry, numbered from 1,
    // joined by newlines.
    return lines.join(u'\n');
}
