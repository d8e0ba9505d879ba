/*
 * Runs one HTTP or HTTPS GET at a time through a CurlTransfer, collecting the body in m_body
 * through writeCallback and turning curl failures, stalls and size overruns into transfer::Error.
 * m_active points at the running transfer only while perform() runs, so cancel() and the watchdog
 * can reach it and a second get() in that time is refused. Each progress report that shows new
 * bytes restarts the watchdog. When the watchdog fires, it sets m_stalled and cancels, so get()
 * can report a stall instead of passing on a plain cancellation.
 */
#include "platform/transfer/httpclient.h"

#include "platform/transfer/curltransfer.h"
#include "platform/transfer/transfererror.h"

#include <QLoggingCategory>

// With QtWarningMsg as the default threshold, the info line for a failed GET shows only when this
// category is enabled.
Q_LOGGING_CATEGORY(lcHttp, "fendrake.transfer.http", QtWarningMsg)

namespace transfer {

HttpClient::HttpClient(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Single-shot: the timer fires once per silence. The lambda sets m_stalled before cancelling
    // so the Cancelled handler in get() can tell a stall from the user's cancel.
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        m_stalled = true;
        if (m_active)
            m_active->cancel();
    });
}

HttpClient::~HttpClient() = default;

// Does nothing when no transfer runs; if perform() then throws Cancelled with m_stalled false,
// get() passes it on unchanged.
void HttpClient::cancel()
{
    if (m_active)
        m_active->cancel();
}

size_t HttpClient::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *c = static_cast<HttpClient *>(self);
    const size_t n = size * count;
    // maxBytes 0 means no limit. For example, with maxBytes 1000, 900 bytes held and 200 more
    // arriving, 1100 exceeds 1000: m_tooLong is set and nothing of this chunk is kept.
    if (c->m_settings.maxBytes > 0 && c->m_body.size() + qint64(n) > c->m_settings.maxBytes) {
        c->m_tooLong = true;
        return 0; // curl ends the transfer with a write error
    }
    c->m_body.append(data, qsizetype(n));
    return n;
}

HttpClient::Reply HttpClient::get(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Error(QStringLiteral("\"%1\" is not a web address.").arg(url.toDisplayString()));
    if (m_active)
        throw Error(QStringLiteral("A transfer is already running."));

    CurlTransfer transfer;
    CURL *h = transfer.handle();
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    // curl itself may speak only http and https, and with redirects off a 3xx reply comes back as
    // its status and body.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // An empty cookie file turns on curl's cookie engine without reading any file.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    if (!m_settings.cookies.isEmpty())
        curl_easy_setopt(h, CURLOPT_COOKIE, m_settings.cookies.constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpClient::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    const QByteArray agent = m_settings.userAgent.toUtf8();
    if (!agent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
    // The Accept line is always first; the caller's headers follow it in order.
    struct curl_slist *headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    for (const QByteArray &header : std::as_const(m_settings.headers)) {
        // A header is one line: a line break would start another header or the body.
        if (header.contains('\r') || header.contains('\n') || !header.contains(':')) {
            // Nothing owns the partly built list yet, so it must be freed before throwing.
            curl_slist_free_all(headers);
            throw Error(QStringLiteral("A request header is not valid."));
        }
        headers = curl_slist_append(headers, header.constData());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const QByteArray ca = m_settings.caFile.toLocal8Bit();
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    transfer.setConnectTimeout(m_settings.connectTimeoutMs);

    // The client object is reused, so every per-call flag and the body are reset before the
    // transfer starts.
    m_body.clear();
    m_stalled = false;
    m_tooLong = false;
    m_lastReceived = 0;
    connect(&transfer, &CurlTransfer::progress, this,
            [this](qint64, qint64, qint64 received, qint64 total) {
                // The watchdog counts from the last byte that arrived.
                if (m_settings.stallTimeoutMs > 0 && received != m_lastReceived)
                    m_watchdog.start(m_settings.stallTimeoutMs);
                m_lastReceived = received;
                Q_EMIT progress(received, total);
            });
    // This first start covers connecting and waiting for the first byte; with stallTimeoutMs 0 the
    // watchdog never runs.
    if (m_settings.stallTimeoutMs > 0)
        m_watchdog.start(m_settings.stallTimeoutMs);
    // The transfer lives on this stack frame, so every exit below clears m_active and stops the
    // watchdog before it is destroyed.
    m_active = &transfer;
    CURLcode rc = CURLE_OK;
    try {
        rc = transfer.perform();
    } catch (const Cancelled &) {
        m_active = nullptr;
        m_watchdog.stop();
        curl_slist_free_all(headers);
        // The seconds come from integer division: 60000 gives "60 seconds", 1500 gives "1
        // seconds".
        if (m_stalled)
            throw Error(QStringLiteral("No data arrived from %1 for %2 seconds.")
                            .arg(url.host())
                            .arg(m_settings.stallTimeoutMs / 1000));
        throw;
    } catch (...) {
        m_active = nullptr;
        m_watchdog.stop();
        curl_slist_free_all(headers);
        throw;
    }
    m_active = nullptr;
    m_watchdog.stop();
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        // m_tooLong is checked first because curl's own write-error text says nothing about the
        // size limit.
        const QString why = m_tooLong ? QStringLiteral("the file is larger than expected")
                                      : transfer.errorText(rc);
        qCInfo(lcHttp) << "GET failed:" << why;
        throw Error(QStringLiteral("Fetching from %1 failed: %2").arg(url.host(), why));
    }
    Reply reply;
    // The status is read only after a successful transfer; a 404 or 500 still returns normally, so
    // callers must check it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(m_body);
    m_body = QByteArray();
    return reply;
}

} // namespace transfer
