#pragma once

// The stand-in claims site (claims_site.py) in its own process on a free loopback port, with
// the log of every request it answered.

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

class ClaimsSitePeer
{
public:
    ClaimsSitePeer(const QString &user, const QString &password)
    {
        const QString script = qEnvironmentVariable("FK_SOURCE_DIR") +
                               QStringLiteral("/tests/workflow/claims_site.py");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CLAIMS_SITE_PASSWORD"), password);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("--user"), user,
                                                             QStringLiteral("--log"), logPath()});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && !m_process.canReadLine() &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("READY "))
            m_port = line.mid(6).toInt();
    }
    ~ClaimsSitePeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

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

    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};
