/*
 * Logs in to an FTP server once and keeps that CurlTransfer, with its control connection, for
 * later downloads. connectToServer runs a body-less request on the login folder; download builds a
 * percent-encoded path under baseUrl, streams the data through writeCallback into the device
 * WriteWholeFile hands over, and reports progress through workBegin, work and workEnd. A stall
 * watchdog cancels the transfer when no new bytes arrive for a while. An aborted, timed-out or
 * unconnectable download drops the connection, after which download fails until connectToServer
 * runs again.
 */
#include "platform/transfer/ftpclient.h"

#include "platform/files/wholefile.h"
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/transfererror.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcFtp, "fendrake.transfer.ftp", QtWarningMsg)

namespace transfer {

FtpClient::FtpClient(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{}

FtpClient::~FtpClient() = default;

QByteArray FtpClient::baseUrl() const
{
    // The host text is the server's own setting; it must not carry a path or credentials.
    QUrl u;
    u.setScheme(QStringLiteral("ftp"));
    // Only the last colon counts: "host:2121" gives host "host" and port 2121; when no number
    // follows it, or the colon is first, the whole text is the host.
    const qsizetype colon = m_settings.host.lastIndexOf(u':');
    bool portOk = false;
    const int port = colon > 0 ? m_settings.host.mid(colon + 1).toInt(&portOk) : 0;
    u.setHost(portOk ? m_settings.host.left(colon) : m_settings.host);
    if (portOk)
        u.setPort(port);
    if (!u.isValid() || u.host().isEmpty())
        throw Error(QStringLiteral("\"%1\" is not an FTP server address.").arg(m_settings.host));
    // The trailing slash makes the URL name the login folder, and download appends its path after
    // it.
    return u.toEncoded() + '/';
}

void FtpClient::cancel()
{
    m_cancelled = true;
    if (m_transfer)
        m_transfer->cancel();
}

void FtpClient::connectToServer()
{
    // Assigning destroys any earlier transfer, closing its connection, before the new login.
    m_transfer = std::make_unique<CurlTransfer>();
    CURL *h = m_transfer->handle();
    const QByteArray url = baseUrl();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray ca = m_settings.caFile.toLocal8Bit();
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // TLS is used when the server offers it; otherwise the session stays plain.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    m_transfer->setConnectTimeout(m_settings.connectTimeoutMs);
    // The login folder itself: logs in and stays connected for the downloads.
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // A body-less request on the folder URL logs in without listing or downloading; it is switched
    // off again so downloads receive their data.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = m_transfer->perform();
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
        // Both texts are read before the reset, since they live in the transfer being destroyed.
        const QString reply = m_transfer->serverReply();
        const QString why = m_transfer->errorText(rc);
        m_transfer.reset();
        throw Error(QStringLiteral("Cannot log in to the FTP server %1: %2")
                        .arg(m_settings.host, reply.isEmpty() ? why : reply),
                    reply);
    }
    m_connected = true;
    Q_EMIT connected();
}

void FtpClient::disconnectFromServer()
{
    // Does nothing when not connected, so disconnected is emitted once per connection.
    if (!m_connected)
        return;
    m_transfer.reset(); // closes the control connection
    m_connected = false;
    Q_EMIT disconnected();
}

size_t FtpClient::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *c = static_cast<FtpClient *>(self);
    const qint64 n = qint64(size * count);
    // Any return other than size*count makes curl end the transfer with CURLE_WRITE_ERROR; here
    // that happens with no device set or a short write.
    return c->m_out && c->m_out->write(data, n) == n ? size_t(n) : 0;
}

bool FtpClient::download(const QStringList &folder, const QString &fileName,
                         const QString &localFile, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        qCInfo(lcFtp).noquote() << "download failed:" << why;
        return false;
    };
    if (!m_connected || !m_transfer)
        return fail(QStringLiteral("not connected"));
    QByteArray path;
    // Each folder part and the file name is checked and encoded: {"a b","c"} with "f.txt" gives
    // "a%20b/c/f.txt"; an empty, ".", ".." or slash-containing part refuses the download.
    for (const QString &part : folder + QStringList{fileName}) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(u'/'))
            return fail(QStringLiteral("Invalid Directory \"%1\"!!!").arg(folder.join(u'/')));
        path += QUrl::toPercentEncoding(part) + '/';
    }
    path.chop(1);

    CURL *h = m_transfer->handle();
    const QByteArray url = baseUrl() + path;
    CURLcode rc = CURLE_OK;
    // Received into a temporary file beside the local file, which it replaces once all of it
    // arrived and is on the disk.
    const auto receive = [&](QIODevice &out, QString *reason) {
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &FtpClient::writeCallback);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        m_out = &out;
        m_lastSize = -1;
        m_cancelled = false;

        // Restarted on every progress report with new received bytes; when it fires, stalled lets
        // the Cancelled handler tell a stall from a user cancel.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool stalled = false;
        qint64 last = -1;
        bool begun = false;
        connect(&watchdog, &QTimer::timeout, this, [&] {
            stalled = true;
            m_transfer->cancel();
        });
        const QMetaObject::Connection progress =
            connect(m_transfer.get(), &CurlTransfer::progress, this,
                    [&](qint64, qint64, qint64 received, qint64 total) {
                        // The first report with a known total sets m_lastSize and emits workBegin
                        // exactly once.
                        if (!begun && total > 0) {
                            begun = true;
                            m_lastSize = total;
                            Q_EMIT workBegin(total);
                        }
                        if (received != last) {
                            last = received;
                            if (m_settings.stallTimeoutMs > 0)
                                watchdog.start(m_settings.stallTimeoutMs);
                            Q_EMIT work(received);
                        }
                    });
        if (m_settings.stallTimeoutMs > 0)
            watchdog.start(m_settings.stallTimeoutMs);
        try {
            rc = m_transfer->perform();
            // A write the local disk refused gives the file's own reason.
            if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) {
                const QString reply = m_transfer->serverReply();
                *reason = reply.isEmpty() ? m_transfer->errorText(rc) : reply;
            }
        } catch (const Cancelled &) {
            *reason = stalled ? QStringLiteral("no data arrived for %1 seconds")
                                    .arg(m_settings.stallTimeoutMs / 1000)
                              : QStringLiteral("cancelled");
            // Setting this code makes the caller below drop the connection.
            rc = CURLE_ABORTED_BY_CALLBACK;
        } catch (const std::exception &e) {
            *reason = QString::fromUtf8(e.what());
            rc = CURLE_ABORTED_BY_CALLBACK;
        }
        // The lambda captures locals of receive by reference, so it is disconnected before they
        // go; clearing m_out makes any later write callback refuse the data.
        disconnect(progress);
        m_out = nullptr;
        curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
        Q_EMIT workEnd();
        return rc == CURLE_OK;
    };
    QString why;
    if (!files::WriteWholeFile(localFile, receive, &why)) {
        // rc still holds the last code receive set, so the connection is dropped only for these
        // failures.
        if (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT ||
            rc == CURLE_COULDNT_CONNECT) {
            // The control connection is in an unknown state: a later download reconnects.
            disconnectFromServer();
        }
        return fail(why);
    }
    // After success the size curl reports replaces the progress total; m_lastSize stays as it was
    // when curl knows none.
    curl_off_t cl = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
        m_lastSize = cl;
    return true;
}

} // namespace transfer
