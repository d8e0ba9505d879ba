#pragma once

// The stand-in claims site (claims_site.py) in its own process on a free loopback port, with
// the log of every request it answered.

#include "harness/pythonpeer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

class ClaimsSitePeer
{
public:
    ClaimsSitePeer(const QString &user, const QString &password)
        : m_peer(QStringLiteral("tests/workflow/claims_site.py"),
                 {QStringLiteral("--user"), user, QStringLiteral("--log"), logPath()},
                 environment(password))
    {
    }

    int port() const { return m_peer.port(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Every request so far: method, path (with its query), host, session (bool), body.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        }
        return out;
    }
    void clearLog() const { QFile::remove(logPath()); }

private:
    QString logPath() const { return m_folder.filePath(QStringLiteral("requests.jsonl")); }
    static QProcessEnvironment environment(const QString &password)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CLAIMS_SITE_PASSWORD"), password);
        return env;
    }

    QTemporaryDir m_folder;  // before the peer: its log lies here
    PythonPeer m_peer;
};
