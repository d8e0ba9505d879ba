#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace transfer {

class CurlTransfer;

// Fetches files from an FTP server over libcurl: passive mode, TLS (explicit FTPS) whenever
// the server offers it, paths taken from the folder the login lands in. One connection
// serves every download between connectToServer() and disconnectFromServer().
class FtpClient : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString host;    // "host" or "host:port"
        QString user;
        QString password; // never logged
        QString caFile;   // extra CA certificates (PEM) for FTPS
        int connectTimeoutMs = 30000;
        int stallTimeoutMs = 60000; // no byte for this long ends a download; 0: never
    };

    explicit FtpClient(Settings settings, QObject *parent = nullptr);
    ~FtpClient() override;

    // Connects and logs in. Throws transfer::Error with the server's reply.
    void connectToServer();
    bool isConnected() const { return m_connected; }
    void disconnectFromServer();

    // Fetches folder/.../fileName below the login folder into localFile (replaced).
    // False with the reason when a folder or the file is not there or the transfer fails;
    // never throws. The local file is not touched on failure.
    bool download(const QStringList &folder, const QString &fileName, const QString &localFile,
                  QString *error = nullptr);

    // The size the server reported for the last download (-1 when it reported none).
    qint64 lastSize() const { return m_lastSize; }

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void connected();
    void disconnected();
    void workBegin(qint64 total);
    void work(qint64 received);
    void workEnd();

private:
    QByteArray baseUrl() const;
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);

    Settings m_settings;
    std::unique_ptr<CurlTransfer> m_transfer;
    QIODevice *m_out = nullptr;
    bool m_connected = false;
    bool m_cancelled = false;
    qint64 m_lastSize = -1;
};

} // namespace transfer
