#pragma once

// A desktop with a registered mail client for the real xdg-email script: private XDG data
// and settings folders (the data folder named as asked), a mailto handler (mailto_handler.py
// beside this header, copied under the program name chosen) that records what it is started
// with and the attachments it cannot find, set as the desktop's default in mimeapps.list. The script is slow to start on a busy machine (it runs a few
// dozen small programs): wait for the client's start. xdg-email hands a client whose name holds
// "thunderbird" a
// "-compose" list and any other client the mailto: link itself.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

class MailtoHandler
{
public:
    explicit MailtoHandler(const QString &programName,
                           const QString &dataFolderName = QStringLiteral("data"))
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        const QString data = m_dir.filePath(dataFolderName);
        const QString apps = QDir(data).filePath(QStringLiteral("applications"));
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QDir().mkpath(bin);
        QDir().mkpath(apps);
        QDir().mkpath(config);
        // A copy, not a link: xdg-email names the client by the file a link resolves to.
        m_program = QDir(bin).filePath(programName);
        QFile::copy(qEnvironmentVariable("FK_SOURCE_DIR") +
                        QStringLiteral("/tests/platform/mail/mailto_handler.py"),
                    m_program);
        QFile::setPermissions(m_program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
        write(QDir(apps).filePath(QStringLiteral("fk-mail.desktop")),
              "[Desktop Entry]\nType=Application\nName=Test mail client\nExec=" +
                  QFile::encodeName(m_program) + " %u\nMimeType=x-scheme-handler/mailto;\n");
        write(QDir(config).filePath(QStringLiteral("mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/mailto=fk-mail.desktop\n");
        m_log = m_dir.filePath(QStringLiteral("handler.jsonl"));
        // A plain desktop: no desktop environment's own mail tools, no MAILER.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "MAILER",
                                 "FK_MAILTO_LOG", "FK_MAILTO_STAY", "WAYLAND_DISPLAY"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "MAILER"})
            qunsetenv(name);
        qputenv("FK_MAILTO_LOG", QFile::encodeName(m_log));
        qunsetenv("FK_MAILTO_STAY");
        // A desktop has a display; xdg-open asks the desktop's handlers only then. Nothing
        // connects to it.
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("WAYLAND_DISPLAY", "fk-test-display");
    }
    ~MailtoHandler()
    {
        for (const Saved &s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    MailtoHandler(const MailtoHandler &) = delete;
    MailtoHandler &operator=(const MailtoHandler &) = delete;

    // How long the client stays open after it was started, as one showing the new message.
    void setStay(double seconds) { qputenv("FK_MAILTO_STAY", QByteArray::number(seconds)); }

    // The argument lists the client was started with.
    QList<QStringList> starts() const { return logged(QStringLiteral("args")); }
    // Per start, the attachments the client did not find.
    QList<QStringList> missing() const { return logged(QStringLiteral("missing")); }

    // The address a start hands to the client (a mailto: link's path or its "to"
    // parameters), empty when none.
    static QString address(const QStringList &args)
    {
        for (const QString &a : args) {
            if (!a.startsWith(QStringLiteral("mailto:")))
                continue;
            const QUrl url(a);
            QStringList to;
            if (!url.path().isEmpty())
                to << url.path();
            to << QUrlQuery(url.query(QUrl::FullyEncoded)).allQueryItemValues(QStringLiteral("to"), QUrl::FullyDecoded);
            return to.join(u',');
        }
        return {};
    }

    // The body a start hands to the client (a mailto: link's body parameter).
    static QString body(const QStringList &args)
    {
        for (const QString &a : args)
            if (a.startsWith(QStringLiteral("mailto:")))
                return QUrlQuery(QUrl(a).query(QUrl::FullyEncoded))
                    .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        return {};
    }

    void clear() { QFile::remove(m_log); }

    // The files a start hands to the client, read as the client reads them: the
    // "attachment='...'" item of a "-compose" list split at its commas, or the attach
    // parameters of a mailto: link.
    static QStringList attachments(const QStringList &args)
    {
        QStringList files;
        const qsizetype compose = args.indexOf(QStringLiteral("-compose"));
        if (compose >= 0 && compose + 1 < args.size()) {
            static const QRegularExpression item(QStringLiteral("attachment='([^']*)'"));
            const QRegularExpressionMatch m = item.match(args.at(compose + 1));
            if (m.hasMatch())
                for (const QString &f : m.captured(1).split(u','))
                    files << QUrl::fromUserInput(f).toLocalFile();
            return files;
        }
        for (const QString &a : args) {
            if (!a.startsWith(QStringLiteral("mailto:")))
                continue;
            const QUrlQuery query(QUrl(a).query(QUrl::FullyEncoded));
            for (const QString &f :
                 query.allQueryItemValues(QStringLiteral("attach"), QUrl::FullyDecoded))
                files << f;
        }
        return files;
    }

private:
    // One list of the log's lines each.
    QList<QStringList> logged(const QString &key) const
    {
        QList<QStringList> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QStringList values;
            for (const QJsonValue &v : QJsonDocument::fromJson(line).object().value(key).toArray())
                values << v.toString();
            out << values;
        }
        return out;
    }

    static void write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool set;
    };

    QTemporaryDir m_dir;
    QString m_program;
    QString m_log;
    QList<Saved> m_saved;
};
