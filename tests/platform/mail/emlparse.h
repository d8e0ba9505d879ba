#pragma once

// A mail file as Python's own MIME parser reads it (parse_eml.py beside this header).

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

inline QJsonObject parseEml(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("FK_SOURCE_DIR") + QStringLiteral("/tests/platform/mail/parse_eml.py"),
             path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
