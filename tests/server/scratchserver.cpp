/*
 * Starts a private appserver process for one test against the harness database, with its own
 * temporary repository, updates folder, admin socket and log file. It learns the listening port by
 * polling a ready file that the server writes. The destructor stops the process. log() and the
 * /proc readers report on the process while it runs.
 */
#include "scratchserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

ScratchServer::ScratchServer(const fk::test::Harness &h, const QStringList &extra)
{
    const QString tls = QFileInfo(h.caFile()).absolutePath();
    QDir(m_dir.path()).mkpath(QStringLiteral("repository"));
    QDir(m_dir.path()).mkpath(QStringLiteral("updates"));
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    // Port 0 lets the server pick a free port and report it as "port=N" in the ready file, which
    // the loop below parses; the certificate and key are taken from the folder of the harness CA
    // file.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--ready-file"), ready,
                     QStringLiteral("--db"), h.appConninfo(),
                     QStringLiteral("--db-network"), h.networkConninfoTemplate(),
                     QStringLiteral("--cert"), tls + QStringLiteral("/server.crt"),
                     QStringLiteral("--key"), tls + QStringLiteral("/server.key"),
                     QStringLiteral("--repository"), m_dir.filePath(QStringLiteral("repository")),
                     QStringLiteral("--updates"), m_dir.filePath(QStringLiteral("updates")),
                     QStringLiteral("--admin-socket"), m_dir.filePath(QStringLiteral("admin.sock"))};
    args += extra;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("appserver.log")));
    m_process.start(QStringLiteral(FK_APPSERVER_BIN), args);
    // Polls every 50 ms for up to 20 s. If the process exits or the deadline passes first, the
    // constructor returns with m_port still 0, so started() is false.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        QFile f(ready);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray line = f.readAll().trimmed();
            if (line.startsWith("port=")) {
                m_port = quint16(line.mid(5).toUInt());
                return;
            }
        }
        QThread::msleep(50);
    }
}

ScratchServer::~ScratchServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // terminate() asks for an orderly exit; kill() follows only after 15 s without one.
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString ScratchServer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("appserver.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

qint64 ScratchServer::status(const char *field) const
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Each status line reads "Field:<spaces>value unit", so "VmRSS:   1234 kB" gives 1234. The
    // result is -1 when the file cannot be opened or no line starts with the field.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
