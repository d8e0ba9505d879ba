#pragma once

// The SMTP test peer (smtp_peer.py, aiosmtpd on loopback) in its own process, saving what
// it receives into a temporary folder.

#include "harness/pythonpeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

// The python peer in its own process, saving what it receives into a folder.
class SmtpPeer
{
public:
    explicit SmtpPeer(const QStringList &options = {})
        : m_peer(QStringLiteral("tests/platform/transfer/smtp_peer.py"),
                 QStringList{QStringLiteral("--folder"), m_folder.path()} + options)
    {
    }

    int port() const { return m_peer.port(); }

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
    QTemporaryDir m_folder;  // before the peer: it saves into it
    PythonPeer m_peer;
};
