#include "platform/transfer/curltransfer.h"

#include "platform/transfer/transfererror.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <mutex>

#ifndef _WIN32
#include <sys/select.h>
#endif

Q_LOGGING_CATEGORY(lcCurl, "fendrake.transfer.curl", QtWarningMsg)

namespace transfer {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlTransfer::CurlTransfer(QObject *parent) : QObject(parent)
{
    globalInit();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_easy || !m_multi)
        throw Error(QStringLiteral("Cannot start a network transfer."));

    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressCallback);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    // The debug hook only collects what the server says: outgoing data
    // (passwords, AUTH exchanges, mail content) is never looked at.
    curl_easy_setopt(m_easy, CURLOPT_DEBUGFUNCTION, &CurlTransfer::debugCallback);
    curl_easy_setopt(m_easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_VERBOSE, 1L);
    // TLS is always verified; callers may only add a CA file.
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CurlTransfer::drive);
}

CurlTransfer::~CurlTransfer()
{
    if (m_running)
        curl_multi_remove_handle(m_multi, m_easy);
    dropWatches();
    curl_easy_cleanup(m_easy);
    curl_multi_cleanup(m_multi);
}

void CurlTransfer::setTimeout(int milliseconds)
{
    curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, long(milliseconds));
}

void CurlTransfer::setConnectTimeout(int milliseconds)
{
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(milliseconds));
}

CURLcode CurlTransfer::perform()
{
    if (m_running)
        throw Error(QStringLiteral("A transfer is already running."));
    m_errorBuffer[0] = '\0';
    m_currentReply.clear();
    m_failureReply.clear();
    m_replyComplete = true;
    m_cancelled = false;
    m_finished = false;
    m_result = CURLE_OK;

    CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added != CURLM_OK)
        throw Error(QString::fromUtf8(curl_multi_strerror(added)));
    m_running = true;

    QEventLoop loop;
    m_loop = &loop;
    // The loop runs until checkDone() sees the transfer finished.
    QTimer::singleShot(0, this, &CurlTransfer::drive);
    loop.exec();
    m_loop = nullptr;

    if (!m_finished && !m_cancelled) {
        // The loop ended from outside (the application quitting). Removing
        // a running handle counts as a clean end for curl: an SMTP upload
        // would be closed with the end-of-data mark and a truncated mail
        // delivered. The transfer is failed through the progress callback
        // instead, which curl calls on each step; curl_multi_perform runs
        // the handle whatever its sockets and timers are waiting for.
        m_aborting = true;
        for (int i = 0; i < 100 && !m_finished; ++i) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            checkDone();
        }
        m_aborting = false;
    }

    m_timer.stop();
    curl_multi_remove_handle(m_multi, m_easy);
    m_running = false;
    dropWatches();

    if (m_cancelled)
        throw Cancelled();
    if (!m_finished || m_result == CURLE_ABORTED_BY_CALLBACK)
        throw Error(QStringLiteral("The transfer was interrupted."));
    return m_result;
}

QString CurlTransfer::errorText(CURLcode code) const
{
    QString text = QString::fromUtf8(m_errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return text;
}

void CurlTransfer::cancel()
{
    m_cancelled = true;
}

// The sockets to watch are asked from curl after every step (curl_multi_fdset),
// the way curl's own wait does it, rather than kept from its socket callback:
// the curl of Debian 12 does not always call that callback for a connection it
// keeps from one transfer to the next, or for a new socket that gets the number
// of one it closed (an FTP data connection), and the transfer then waits on a
// socket nobody watches ("Bad PASV/EPSV response" after a stall).
void CurlTransfer::drive()
{
    if (!m_running || m_finished)
        return;
    int running = 0;
    curl_multi_perform(m_multi, &running);
    checkDone();
    if (m_running && !m_finished)
        rearm();
}

void CurlTransfer::rearm()
{
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    curl_multi_fdset(m_multi, &readSet, &writeSet, &errorSet, &maxFd);

    // Notifiers can be asked to go from inside their own activation, so they
    // are switched off at once and deleted later.
    const auto drop = [](QSocketNotifier *&n) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
            n = nullptr;
        }
    };
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it.key() > maxFd) {
            drop(it->read);
            drop(it->write);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    for (int fd = 0; fd <= maxFd; ++fd) {
        const bool wantRead = FD_ISSET(fd, &readSet) || FD_ISSET(fd, &errorSet);
        const bool wantWrite = FD_ISSET(fd, &writeSet);
        if (!wantRead && !wantWrite && !m_watches.contains(fd))
            continue;
        Watch &w = m_watches[fd];
        if (wantRead && !w.read) {
            w.read = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
            connect(w.read, &QSocketNotifier::activated, this, &CurlTransfer::drive);
        } else if (!wantRead) {
            drop(w.read);
        }
        if (wantWrite && !w.write) {
            w.write = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
            connect(w.write, &QSocketNotifier::activated, this, &CurlTransfer::drive);
        } else if (!wantWrite) {
            drop(w.write);
        }
        if (!w.read && !w.write)
            m_watches.remove(fd);
    }

    // curl's own time-out, and at the latest a second later a look anyway.
    long timeoutMs = -1;
    curl_multi_timeout(m_multi, &timeoutMs);
    m_timer.start(int(timeoutMs < 0 || timeoutMs > 1000 ? 1000 : timeoutMs));
}

void CurlTransfer::dropWatches()
{
    for (Watch &w : m_watches) {
        delete w.read;
        delete w.write;
    }
    m_watches.clear();
}

void CurlTransfer::checkDone()
{
    int pending = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
            m_result = msg->data.result;
            m_finished = true;
            if (m_loop)
                m_loop->quit();
        }
    }
}

int CurlTransfer::progressCallback(void *self, curl_off_t dlTotal, curl_off_t dlNow,
                                   curl_off_t ulTotal, curl_off_t ulNow)
{
    auto *t = static_cast<CurlTransfer *>(self);
    if (t->m_cancelled || t->m_aborting)
        return 1; // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    Q_EMIT t->progress(ulNow, ulTotal, dlNow, dlTotal);
    return 0;
}

int CurlTransfer::debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    if (type == CURLINFO_HEADER_IN) {
        // For SMTP and FTP the "headers in" are the server's reply lines. A
        // new reply replaces the previous one, continuation lines of a
        // multi-line reply ("250-...") stay together. A failure reply (4xx,
        // 5xx) is kept apart: after it curl still says QUIT, and the
        // server's goodbye must not hide the reason.
        const QString line = QString::fromUtf8(data, qsizetype(size));
        if (t->m_replyComplete)
            t->m_currentReply.clear();
        t->m_currentReply += line;
        t->m_replyComplete = !(line.size() > 3 && line.at(3) == u'-');
        if (t->m_replyComplete) {
            const QChar kind = t->m_currentReply.isEmpty() ? QChar() : t->m_currentReply.at(0);
            if (kind == u'4' || kind == u'5')
                t->m_failureReply = t->m_currentReply;
        }
        // A session cookie the server sets is a secret of its own.
        if (line.startsWith(QLatin1String("set-cookie:"), Qt::CaseInsensitive))
            qCDebug(lcCurl).noquote() << "< Set-Cookie: ...";
        else
            qCDebug(lcCurl).noquote() << "<" << line.trimmed();
    }
    return 0;
}

} // namespace transfer
