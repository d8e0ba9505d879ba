/*
 * Runs the update file servers for a test through scripts/update-servers. The constructor makes a
 * private folder under /tmp. start() picks free loopback ports and passes the folder, the binary
 * folder, the certificate, key, secret and ports to the script's start command. The destructor
 * runs its stop command and removes the folder. root() and the access log live inside that folder.
 * When the folder could not be made, start() refuses and the destructor does nothing.
 */
#include "fileservers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace fk::test {

namespace {

// A run of free loopback ports (closed again: the server takes them a moment later).
quint16 freePorts(int count)
{
    // Up to 50 tries. Each asks the system for one free port as base, then tries to hold the
    // count-1 ports above it. For example, count 4 with base 40000 also needs 40001 to 40003.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        // A base whose run would pass 65535 is skipped.
        if (!first.listen(QHostAddress::LocalHost, 0) || first.serverPort() + count > 65535)
            continue;
        const quint16 base = first.serverPort();
        std::vector<std::unique_ptr<QTcpServer>> rest;
        bool free = true;
        for (int i = 1; i < count && free; ++i) {
            rest.push_back(std::make_unique<QTcpServer>());
            free = rest.back()->listen(QHostAddress::LocalHost, quint16(base + i));
        }
        // Every server closes when it leaves scope at return, so the run is only known free at
        // that moment.
        if (free)
            return base;
    }
    // 0 when no try found a whole run.
    return 0;
}

QString script()
{
    return qEnvironmentVariable("FK_SOURCE_DIR") + QStringLiteral("/scripts/update-servers");
}

} // namespace

FileServers::FileServers(const QString &certFile, const QString &keyFile, const QString &secretFile)
    : m_cert(certFile), m_key(keyFile), m_secret(secretFile)
{
    // mkdtemp fills in the Xs in place; on failure m_dir stays empty, which start() and the
    // destructor check.
    QByteArray tmpl = "/tmp/fk-files-XXXXXX";
    if (::mkdtemp(tmpl.data()))
        m_dir = QString::fromLocal8Bit(tmpl);
}

FileServers::~FileServers()
{
    if (m_dir.isEmpty())
        return;
    QProcess::execute(script(), {QStringLiteral("stop"), m_dir});
    // Only a folder with the mkdtemp prefix is ever removed recursively.
    if (m_dir.startsWith(QLatin1String("/tmp/fk-files-")))
        QDir(m_dir).removeRecursively();
}

QString FileServers::root() const
{
    return m_dir + QStringLiteral("/root");
}

QString FileServers::httpAccessLog() const
{
    QFile f(m_dir + QStringLiteral("/nginx/access.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void FileServers::publish() const
{
    const auto open = [](const QString &path, bool dir) {
        // Files become 0644 and folders 0755, so the servers' accounts can read files and enter
        // folders.
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther |
                      (dir ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                           : QFileDevice::Permissions()));
    };
    open(root(), true);
    QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        open(path, QFileInfo(path).isDir());
    }
}

QString FileServers::ftpUnavailable()
{
    // The root check comes first, so a non-root run reports that even where vsftpd is missing.
    if (::geteuid() != 0)
        return QStringLiteral("vsftpd checks passwords only when it runs as root");
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd")) || !::getpwnam("ftp"))
        return QStringLiteral("vsftpd is not installed (scripts/setup)");
    return {};
}

bool FileServers::start(bool withFtp, QString *why)
{
    // why is written without a null check, so callers must pass one.
    if (m_dir.isEmpty()) {
        *why = QStringLiteral("no folder for the file servers");
        return false;
    }
    m_httpsPort = freePorts(1);
    QStringList args{QStringLiteral("start"),
                     m_dir,
                     qEnvironmentVariable("FK_BINARY_DIR"),
                     m_cert,
                     m_key,
                     m_secret,
                     QString::number(m_httpsPort)};
    if (withFtp) {
        m_ftpPort = freePorts(1);
        // After the HTTPS port come the FTP port and the base of four consecutive ports.
        args << QString::number(m_ftpPort) << QString::number(freePorts(4));
    }
    QProcess p;
    p.start(script(), args);
    // A run over 60 seconds, a crash or a nonzero exit fails; the script's trimmed stderr becomes
    // the reason, or a fixed text when it said nothing.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (why->isEmpty())
            *why = QStringLiteral("scripts/update-servers did not start the servers");
        return false;
    }
    return true;
}

} // namespace fk::test
