#pragma once

// A TCP proxy on loopback between a client and appserver that makes the faults a network
// makes: every byte late, the link stalled (bytes held until resumed), every link cut after
// a number of bytes towards the client, or cut while the server's next answer is on its
// way (the server committed; the client never hears of it). The TLS bytes pass through as
// they are. It runs in the test's thread: the client's waits run its events.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

namespace fk::test {

class FaultProxy : public QObject
{
    Q_OBJECT
public:
    explicit FaultProxy(quint16 target, QObject *parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1 (port 0: a free one); false when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }

    // Each chunk waits this long before it goes on, in both directions (0: at once).
    void setDelay(int ms) { m_delayMs = ms; }
    // Holds every byte in both directions until resume(), keeping the links open.
    void stall();
    void resume();
    bool stalled() const { return m_stalled; }
    // Once n more bytes have gone towards the client, every link is cut (the rest dropped).
    void cutAfterBytes(qint64 n);
    // Once n more bytes have gone towards the client, the link stalls (stall(); with a
    // delay, bytes still delayed then are held too).
    void stallAfterBytes(qint64 n);
    // The next bytes the server sends are dropped and every link is cut with them.
    void cutAtNextAnswer();
    // Cuts every link now; new connections are still taken.
    void cutAll();
    // Takes the server away: no new connections, every link cut. start() brings it back.
    void stop();

    int links() const;
    // Links cut by the faults above so far.
    int cuts() const { return m_cuts; }
    qint64 bytesToClient() const { return m_toClient; }

private:
    struct Chunk
    {
        qint64 due = 0;
        QByteArray bytes;
    };
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QList<Chunk> up;    // towards the server
        QList<Chunk> down;  // towards the client
    };

    void accept();
    void arrived(Link *link, bool fromClient);
    void pump();
    void cut(Link *link);
    qint64 now() const;

    QTcpServer m_server;
    quint16 m_target;
    quint16 m_port = 0;
    QList<Link *> m_links;
    QTimer *m_pump;
    int m_delayMs = 0;
    bool m_stalled = false;
    qint64 m_cutAfter = -1;
    qint64 m_stallAfter = -1;
    bool m_cutAtAnswer = false;
    int m_cuts = 0;
    qint64 m_toClient = 0;
};

} // namespace fk::test
