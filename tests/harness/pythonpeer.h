#pragma once

// A python test peer (a script of the source tree) in its own process on a free loopback
// port: the script prints "READY <port>" once it listens and ends when its standard input
// closes.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

class PythonPeer
{
public:
    // script: the path under the source tree, e.g. "tests/workflow/claims_site.py".
    PythonPeer(const QString &script, const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{qEnvironmentVariable("FK_SOURCE_DIR") + u'/' + script} +
                            arguments);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && !m_process.canReadLine() &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("READY "))
            m_port = line.mid(6).toInt();
    }
    ~PythonPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    PythonPeer(const PythonPeer &) = delete;
    PythonPeer &operator=(const PythonPeer &) = delete;

    // 0 when the peer did not start.
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};
