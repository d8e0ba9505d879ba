/*
 * Serves a line-based command protocol on a local socket, and provides the client side that sends
 * one command and prints the reply. The constructor wires each accepted connection so that every
 * complete line goes to execute and its answer is written back. execute dispatches on the first
 * word, either to listings read from the AppServer or to its broadcast and settings pushes. Each
 * answer ends in a line starting with "OK" or "ERR", and runAdminCommand reads until that line to
 * choose its exit code.
 */
#include "server/adminserver.h"

#include "server/appserver.h"
#include "server/broadcast.h"

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcAdmin, "fendrake.server.admin", QtInfoMsg)

AdminServer::AdminServer(AppServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    connect(&m_local, &QLocalServer::newConnection, this, [this] {
        // Several connections can queue before this slot runs, so all pending ones are taken in
        // one pass.
        while (QLocalSocket *socket = m_local.nextPendingConnection()) {
            // The socket deletes itself once it disconnects; no list of clients is kept.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // Only complete lines are answered; a partial line stays buffered until its
                // newline arrives.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    if (!line.isEmpty())
                        socket->write(execute(line).toUtf8());
                }
                // More than 64 KiB left without a newline would let the buffer grow without bound,
                // so the connection is dropped.
                if (socket->bytesAvailable() > 64 * 1024)
                    socket->abort();
            });
        }
    });
}

void AdminServer::listen(const QString &path)
{
    m_local.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by an earlier run would make listen fail, so it is removed first.
    QLocalServer::removeServer(path);
    if (!m_local.listen(path))
        throw ConfigError(QStringLiteral("cannot listen on the admin socket %1: %2").arg(path, m_local.errorString()));
    // Owner only, whatever the umask made of it.
    QFile::setPermissions(m_local.fullServerName(), QFile::ReadOwner | QFile::WriteOwner);
}

QString AdminServer::execute(const QString &line)
{
    // words gives the command name and the SETTINGS target; BROADCAST matches the raw line
    // instead, so its text keeps its inner spacing.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString command = words.value(0).toUpper();
    qCInfo(lcAdmin).noquote() << "admin command" << command;
    if (command == QLatin1String("LIST")) {
        QString out;
        const QList<SessionContext> sessions = m_server.sessions();
        for (const SessionContext &s : sessions) {
            out += QStringLiteral("SESSION %1 %2 %3 %4 %5\n")
                       .arg(s.sessionId)
                       .arg(s.peer.isEmpty() ? QStringLiteral("-") : s.peer)
                       .arg(s.loggedIn ? s.loginDomain + u'\\' + s.userName : QStringLiteral("-"))
                       .arg(s.networkId)
                       .arg(s.connectedAt.toString(Qt::ISODate));
        }
        // With two sessions the answer is two SESSION lines, then "OK 2".
        return out + QStringLiteral("OK %1\n").arg(sessions.size());
    }
    if (command == QLatin1String("BROADCAST")) {
        // BROADCAST <kind> <seconds> <target> <text...>; the text is the rest of the line.
        static const QRegularExpression re(
            QStringLiteral("^\\s*\\S+\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.+)$"));
        // The pattern skips the command word and takes kind, seconds and target as single tokens,
        // with the rest as text: "BROADCAST message 30 * back soon" gives kind "message", 30, "*"
        // and "back soon".
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            return QStringLiteral("ERR usage: BROADCAST <kind> <seconds> <*|session> <text>\n");
        const auto kind = parseBroadcastKind(m.captured(1));
        bool ok = false;
        const int seconds = m.captured(2).toInt(&ok);
        // An unknown kind, non-numeric seconds or a negative count is refused; 0 seconds is
        // accepted.
        if (!kind || !ok || seconds < 0)
            return QStringLiteral("ERR bad kind or seconds\n");
        const QString text = m.captured(4).trimmed();
        // The count is the number of sessions the message was queued for; it is 0 when the target
        // matches none.
        const int reached = m_server.broadcast(m.captured(3), broadcastText(text, seconds, *kind));
        return QStringLiteral("OK %1\n").arg(reached);
    }
    if (command == QLatin1String("SETTINGS")) {
        // Without a target the push goes to every logged-in session.
        const int reached = m_server.pushConnectionSettings(words.value(1, QStringLiteral("*")));
        return QStringLiteral("OK %1\n").arg(reached);
    }
    if (command == QLatin1String("STATUS")) {
        QString out;
        const QStringList problems = m_server.updateProblems();
        for (const QString &problem : problems)
            out += QStringLiteral("UPDATE %1\n").arg(problem);
        return out + QStringLiteral("OK %1\n").arg(problems.size());
    }
    if (command == QLatin1String("HELP")) {
        // HELP also ends with a bare "OK" line, so the client knows the answer is complete.
        return QStringLiteral(
            "LIST\nBROADCAST <message|maintenance|close> <seconds> <*|session> <text>\n"
            "SETTINGS [*|session]\nSTATUS\nOK\n");
    }
    return QStringLiteral("ERR unknown command\n");
}

int runAdminCommand(const QString &socketPath, const QString &command)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000)) {
        err << "cannot reach " << socketPath << ": " << socket.errorString() << Qt::endl;
        return 2;
    }
    socket.write(command.toUtf8() + '\n');
    socket.flush();
    // Lines before the final one, such as SESSION or UPDATE, are echoed as they come.
    while (true) {
        while (!socket.canReadLine()) {
            // The 10-second limit applies to each silence between data, not to the whole answer.
            if (!socket.waitForReadyRead(10000)) {
                err << "no answer from the server" << Qt::endl;
                return 2;
            }
        }
        const QString line = QString::fromUtf8(socket.readLine()).trimmed();
        out << line << Qt::endl;
        if (line.startsWith(QLatin1String("OK")))
            return 0;
        if (line.startsWith(QLatin1String("ERR")))
            return 1;
    }
}
