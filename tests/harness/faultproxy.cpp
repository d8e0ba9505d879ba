/*
 * Runs a TCP proxy on localhost that forwards each client connection to a target port and injects
 * faults into the traffic. Each accepted client gets a Link pairing its socket with a new socket
 * to the target. Bytes from either side are queued as Chunks due after the set delay, and pump()
 * writes the due chunks and rearms a single-shot timer for the earliest chunk still queued. Faults
 * act only on traffic from the server: a stall holds every queue, a cut aborts all links, and the
 * counters record the bytes sent to clients and the number of cuts.
 */
#include "harness/faultproxy.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

namespace fk::test {

FaultProxy::FaultProxy(quint16 target, QObject *parent)
    : QObject(parent), m_target(target), m_pump(new QTimer(this))
{
    // Single-shot, because each pump() pass restarts the timer with the next due time.
    m_pump->setSingleShot(true);
    connect(m_pump, &QTimer::timeout, this, &FaultProxy::pump);
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

FaultProxy::~FaultProxy()
{
    stop();
}

qint64 FaultProxy::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool FaultProxy::start(quint16 port)
{
    // An argument of 0 reuses the port of an earlier start, so clients can reconnect to the same
    // address after stop().
    if (!m_server.listen(QHostAddress::LocalHost, port ? port : m_port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void FaultProxy::accept()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *link = new Link;
        link->client = client;
        link->server = new QTcpSocket(this);
        client->setParent(this);
        m_links.append(link);
        connect(client, &QTcpSocket::readyRead, this, [this, link] { arrived(link, true); });
        connect(link->server, &QTcpSocket::readyRead, this, [this, link] { arrived(link, false); });
        // A side that closes closes the other, once what it sent has gone on.
        for (QTcpSocket *side : {client, link->server.data()}) {
            // Unless the proxy is stalled, all queued data is made due and flushed before the
            // other side is closed. While stalled, the held data is dropped together with the
            // link.
            connect(side, &QTcpSocket::disconnected, this, [this, link] {
                if (!m_links.contains(link))
                    return;
                if (!m_stalled) {
                    for (Chunk &c : link->down)
                        c.due = 0;
                    for (Chunk &c : link->up)
                        c.due = 0;
                    pump();
                }
                // pump() runs in between, so the link is checked again before it is deleted.
                if (!m_links.contains(link))
                    return;
                m_links.removeOne(link);
                for (QTcpSocket *s : {link->client.data(), link->server.data()}) {
                    if (s) {
                        s->disconnectFromHost();
                        s->deleteLater();
                    }
                }
                delete link;
            });
        }
        link->server->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void FaultProxy::arrived(Link *link, bool fromClient)
{
    if (!m_links.contains(link))
        return;
    QTcpSocket *from = fromClient ? link->client : link->server;
    if (!from)
        return;
    QByteArray bytes = from->readAll();
    if (bytes.isEmpty())
        return;
    // Cuts and stalls act only on server-to-client bytes.
    if (!fromClient) {
        if (m_cutAtAnswer) {
            // The answer is lost on its way: the server has done its work, the client
            // never hears of it.
            m_cutAtAnswer = false;
            cutAll();
            return;
        }
        // m_cutAfter counts down across reads. With 10 and reads of 6 and then 8 bytes, the first
        // read leaves 4, and the second writes 4 bytes straight to the client, bypassing the
        // delay, then cuts all links.
        if (m_cutAfter >= 0) {
            if (bytes.size() >= m_cutAfter) {
                if (link->client)
                    link->client->write(bytes.left(m_cutAfter));
                m_toClient += m_cutAfter;
                m_cutAfter = -1;
                if (link->client)
                    link->client->flush();
                cutAll();
                return;
            }
            m_cutAfter -= bytes.size();
        }
        // With 10 and a read of 15, the first 10 bytes are queued and pumped, then the stall
        // begins and the other 5 bytes wait behind them.
        if (m_stallAfter >= 0) {
            if (bytes.size() >= m_stallAfter) {
                // What fits goes on; the rest is held like everything after it.
                link->down.append(Chunk{now() + m_delayMs, bytes.left(m_stallAfter)});
                bytes.remove(0, m_stallAfter);
                m_stallAfter = -1;
                // Pumps before setting m_stalled, so the part before the limit can still go out if
                // it is already due.
                pump();
                m_stalled = true;
                if (bytes.isEmpty())
                    return;
            } else {
                m_stallAfter -= bytes.size();
            }
        }
    }
    (fromClient ? link->up : link->down).append(Chunk{now() + m_delayMs, std::move(bytes)});
    pump();
}

void FaultProxy::pump()
{
    if (m_stalled)
        return;
    const qint64 t = now();
    qint64 next = -1;
    for (Link *link : std::as_const(m_links)) {
        for (bool down : {false, true}) {
            QList<Chunk> &queue = down ? link->down : link->up;
            QTcpSocket *to = down ? link->client : link->server;
            // Only the head of each queue is checked, so chunks leave in arrival order even if the
            // delay changes.
            while (!queue.isEmpty() && queue.first().due <= t) {
                const Chunk c = queue.takeFirst();
                if (to)
                    to->write(c.bytes);
                if (down)
                    m_toClient += c.bytes.size();
            }
            if (!queue.isEmpty() && (next < 0 || queue.first().due < next))
                next = queue.first().due;
        }
    }
    if (next >= 0)
        m_pump->start(int(qMax<qint64>(1, next - t)));
}

void FaultProxy::stall()
{
    m_stalled = true;
}

void FaultProxy::resume()
{
    m_stalled = false;
    pump();
}

void FaultProxy::cutAfterBytes(qint64 n)
{
    m_cutAfter = n;
}

void FaultProxy::stallAfterBytes(qint64 n)
{
    m_stallAfter = n;
}

void FaultProxy::cutAtNextAnswer()
{
    m_cutAtAnswer = true;
}

void FaultProxy::cut(Link *link)
{
    m_links.removeOne(link);
    for (QTcpSocket *s : {link->client.data(), link->server.data()}) {
        if (s) {
            // Signals are detached first, so the disconnected handler never runs for a link that
            // is already deleted. abort() drops any unsent data.
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    }
    delete link;
    ++m_cuts;
}

void FaultProxy::cutAll()
{
    // Iterates over a copy, because cut() removes entries from m_links.
    const QList<Link *> links = m_links;
    for (Link *link : links)
        cut(link);
}

void FaultProxy::stop()
{
    m_server.close();
    cutAll();
}

int FaultProxy::links() const
{
    return int(m_links.size());
}

} // namespace fk::test
