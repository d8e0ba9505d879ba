#pragma once

// The SMTP test peer (smtp_peer.py, aiosmtpd on loopback) in its own process, saving what
// it receives into a temporary folder.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

// The python peer in its own process, saving what it receives into a folder.
class SmtpPeer
{
public:
    explicit SmtpPeer(const QStringList &options = {})
    {
        const QString script = qEnvironmentVariable("FK_SOURCE_DIR") +
                               QStringLiteral("/tests/platform/transfer/smtp_peer.py");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{script, QStringLiteral("--folder"), m_folder.path()} + options);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && !m_process.canReadLine() &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("READY "))
            m_port = line.mid(6).toInt();
    }
    ~SmtpPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    int port() const { return m_port; }

    // The messages received so far: the envelope and the parse of
    // Python's email package, with the raw data under "raw".
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        QDir dir(m_folder.path());
        const QStringList names = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (const QString &eml : names) {
            QFile json(dir.filePath(QFileInfo(eml).completeBaseName() + QStringLiteral(".json")));
            QFile raw(dir.filePath(eml));
            if (!json.open(QIODevice::ReadOnly) || !raw.open(QIODevice::ReadOnly))
                continue;
            QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
            o.insert(QStringLiteral("raw"), QString::fromLatin1(raw.readAll()));
            out.append(o);
        }
        return out;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};
