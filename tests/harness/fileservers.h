#pragma once

// The update file servers a site runs, for integration tests: scripts/update-servers starts
// a stock nginx (HTTPS) and, as root, a stock vsftpd (explicit TLS, passive ports on
// 127.0.0.1) on free loopback ports, each with its own configuration in a folder of its
// own, serving one folder and checking transfer tokens as docs/self-update.md tells a site
// to. Both are stopped again when the object goes.

#include <QString>

namespace fk::test {

class FileServers
{
public:
    // certFile/keyFile: the server certificate (PEM); secretFile: the transfer secret
    // shared with appserver.
    FileServers(const QString &certFile, const QString &keyFile, const QString &secretFile);
    ~FileServers();
    FileServers(const FileServers &) = delete;
    FileServers &operator=(const FileServers &) = delete;

    // The folder both serve.
    QString root() const;

    // Starts nginx, and vsftpd when withFtp is set; false with the reason (the script's).
    bool start(bool withFtp, QString *why);
    // Why vsftpd cannot run here; empty when it can.
    static QString ftpUnavailable();

    quint16 ftpPort() const { return m_ftpPort; }
    quint16 httpsPort() const { return m_httpsPort; }

    // The web server's access log (one line per request, as a site logs them).
    QString httpAccessLog() const;

    // Makes what root() holds readable for the servers' accounts (after a test wrote there).
    void publish() const;

private:
    QString m_dir, m_cert, m_key, m_secret;
    quint16 m_ftpPort = 0, m_httpsPort = 0;
};

} // namespace fk::test
