#pragma once

// The local admin socket: a line protocol for operators and tests (see docs/appserver.md).

#include <QLocalServer>
#include <QString>

class AppServer;

class AdminServer : public QObject
{
    Q_OBJECT
public:
    AdminServer(AppServer &server, QObject *parent = nullptr);

    // Listens at path, owner-only; a stale socket file is replaced. Throws ConfigError.
    void listen(const QString &path);
    // Answers one command line; the answer ends with a line "OK ..." or "ERR ...".
    QString execute(const QString &line);

private:
    AppServer &m_server;
    QLocalServer m_local;
};

// Client mode: sends one command and prints the answer. Returns the exit code.
int runAdminCommand(const QString &socketPath, const QString &command);
