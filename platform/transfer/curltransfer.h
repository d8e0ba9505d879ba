#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

class QEventLoop;
class QSocketNotifier;

namespace transfer {

// Runs one libcurl transfer (SMTP, HTTP and FTP alike) from the Qt event
// loop: the sockets curl waits for are watched with QSocketNotifier and its
// time-out with QTimer, so windows keep painting while perform() waits in a
// local loop.
// Sets the options common to every protocol: time-outs, TLS verification,
// progress and cancelling. The protocol classes set the rest on handle().
class CurlTransfer : public QObject
{
    Q_OBJECT

public:
    explicit CurlTransfer(QObject *parent = nullptr);
    ~CurlTransfer() override;

    CURL *handle() const { return m_easy; }

    // Whole-transfer and connect time-outs; 0 means none.
    void setTimeout(int milliseconds);
    void setConnectTimeout(int milliseconds);

    // Runs the transfer to its end. Returns CURLE_OK or curl's error code;
    // throws Cancelled when cancel() was called, Error when the event loop
    // was ended from outside (the application quitting) before the end.
    CURLcode perform();
    bool isRunning() const { return m_running; }

    // curl's own text for the last failure (its error buffer, else the code's text).
    QString errorText(CURLcode code) const;
    // The server's last failure reply (4xx or 5xx) of the transfer; empty
    // when it refused nothing (then the failure is on the client's side:
    // connection, time-out, TLS).
    QString serverReply() const { return m_failureReply.trimmed(); }

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    // Bytes sent and received so far, with the totals where known (0 otherwise).
    void progress(qint64 sent, qint64 sendTotal, qint64 received, qint64 receiveTotal);

private:
    static int progressCallback(void *self, curl_off_t dlTotal, curl_off_t dlNow,
                                curl_off_t ulTotal, curl_off_t ulNow);
    static int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *self);

    // Runs curl on whatever is ready, then watches what it waits for now.
    void drive();
    void rearm();
    void dropWatches();
    void checkDone();

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<int, Watch> m_watches;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QString m_currentReply;
    QString m_failureReply;
    bool m_replyComplete = true;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_aborting = false;
    CURLcode m_result = CURLE_OK;
    QEventLoop *m_loop = nullptr;
};

} // namespace transfer
