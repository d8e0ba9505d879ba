#pragma once

// Stand-ins for the desktop's tools (xdg-email, xdg-open, secret-tool) first on PATH: each
// call is recorded with its arguments (standin_tool.py beside this header); the exit code,
// output and time to stay running are set per tool.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class StandInTools
{
public:
    StandInTools()
    {
        const QString script =
            qEnvironmentVariable("FK_SOURCE_DIR") + QStringLiteral("/tests/platform/mail/standin_tool.py");
        for (const char *tool : {"xdg-email", "xdg-open", "secret-tool"})
            QFile::link(script, m_dir.filePath(QString::fromLatin1(tool)));
        m_log = m_dir.filePath(QStringLiteral("calls.jsonl"));
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
        qputenv("FK_TOOL_LOG", QFile::encodeName(m_log));
    }
    ~StandInTools()
    {
        qputenv("PATH", m_oldPath);
        for (const char *tool : {"XDG_EMAIL", "XDG_OPEN", "SECRET_TOOL"})
            for (const char *what : {"FK_TOOL_EXIT_", "FK_TOOL_STDOUT_", "FK_TOOL_SLEEP_"})
                qunsetenv(QByteArray(QByteArray(what) + tool).constData());
    }

    // tool: "XDG_EMAIL", "XDG_OPEN" or "SECRET_TOOL".
    void setExit(const char *tool, int code) { set("FK_TOOL_EXIT_", tool, QByteArray::number(code)); }
    void setOutput(const char *tool, const QByteArray &text) { set("FK_TOOL_STDOUT_", tool, text); }
    void setSleep(const char *tool, double seconds) { set("FK_TOOL_SLEEP_", tool, QByteArray::number(seconds)); }

    // The calls so far: {"program", "args", "stdin"}.
    QList<QJsonObject> calls() const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        }
        return out;
    }
    void clear() { QFile::remove(m_log); }

    // The desktop's real tools while it lives: the stand-ins leave PATH.
    class Suspended
    {
    public:
        explicit Suspended(const StandInTools &tools) : m_path(qgetenv("PATH"))
        {
            qputenv("PATH", tools.m_oldPath);
        }
        ~Suspended() { qputenv("PATH", m_path); }
        Suspended(const Suspended &) = delete;
        Suspended &operator=(const Suspended &) = delete;

    private:
        QByteArray m_path;
    };

private:
    static void set(const char *what, const char *tool, const QByteArray &value)
    {
        qputenv(QByteArray(QByteArray(what) + tool).constData(), value);
    }

    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_oldPath;
};
