#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace transfer {

class CurlTransfer;

// Fetches files over HTTP and HTTPS (GET, over libcurl). get() waits in a local event loop,
// so windows keep painting; a watchdog ends a transfer that receives nothing for the stall
// time, and cancel() ends it at once.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString caFile;             // extra CA certificates (PEM) for HTTPS
        int connectTimeoutMs = 30000;
        int stallTimeoutMs = 60000; // no byte for this long ends the transfer; 0: never
        qint64 maxBytes = 0;        // a longer body ends the transfer; 0: no limit
        QString userAgent;
        // Sent as the Cookie header ("name=value; name2=value2"); never logged.
        QByteArray cookies;
        // Further request headers ("Name: value"), e.g. a sign-in token; never logged.
        QByteArrayList headers;
    };

    struct Reply
    {
        long status = 0; // the HTTP status code
        QByteArray body;
    };

    explicit HttpClient(Settings settings, QObject *parent = nullptr);
    ~HttpClient() override;

    // One GET. Only http and https addresses are taken; redirects are not followed. A body
    // cut short of its announced length is an error. Throws transfer::Error (the stall
    // included) or transfer::Cancelled.
    Reply get(const QUrl &url);

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    // Bytes received so far and the announced total (0 when unknown).
    void progress(qint64 received, qint64 total);

private:
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);

    Settings m_settings;
    CurlTransfer *m_active = nullptr;
    QByteArray m_body;
    QTimer m_watchdog;
    qint64 m_lastReceived = 0;
    bool m_stalled = false;
    bool m_tooLong = false;
};

} // namespace transfer
