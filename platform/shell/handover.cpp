/*
 * Hands a file name from a newly started copy of the program to a copy already running for the
 * same user, over a local socket whose name includes a tag for the user. HandOverReceiver listens
 * and, for each connection from the same user, first announces its magic number, class name and
 * caption, then reads one file name, passes it to the handler and writes back the handler's
 * integer answer. HandOverSender::FindAppWindow connects, reads that announcement and keeps the
 * connection only when class name and caption prefix match; SendFileToWindow then uses that
 * connection. A receiver in the same process is called directly instead of through the socket.
 */
#include "platform/shell/handover.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <exception>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcShellHandOver, "fendrake.shell.handover", QtWarningMsg)

namespace shell {
namespace {

// Sent first on every connection, so a sender can tell a hand-over receiver from any other server
// on the name.
constexpr quint32 kMagic = 0x4F524C42; // "ORLB"
constexpr int kMaxFileName = 255;
// Limit on bytes waiting without a complete frame; each side aborts a peer that sends more.
constexpr qint64 kMaxPending = 8192;
constexpr int kClientTimeoutMs = 5000;

QString userTag()
{
#ifdef Q_OS_UNIX
    // On Unix the numeric user id, which differs from user to user.
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
}

// True when the process at the other end of the socket runs as this user.
bool peerIsSameUser(const QLocalSocket &socket)
{
#if defined(Q_OS_LINUX)
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    // SO_PEERCRED gives the user id of the process at the other end; a failed query counts as
    // another user.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true; // the socket itself is open to this user only
#endif
}

void setVersion(QDataStream &s)
{
    // Both ends must read and write with the same stream version, so every stream is set here.
    s.setVersion(QDataStream::Qt_6_4);
}

// The receiver listening in this process, if any: a hand-over to it is a direct call, since
// waiting for an answer from our own event loop could only time out.
HandOverReceiver *g_localReceiver = nullptr;

} // namespace

QString HandOverChannelName()
{
    // Qt creates the runtime folder private to the user (0700) or refuses an unsafe one.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QLatin1String(HandOverMessageName) + u'-' + userTag());
}

HandOverReceiver::HandOverReceiver(const QString &className, CaptionProvider caption,
                                   Handler handler, QObject *parent)
    : QObject(parent), m_className(className), m_caption(std::move(caption)),
      m_handler(std::move(handler))
{}

HandOverReceiver::~HandOverReceiver()
{
    if (g_localReceiver == this)
        g_localReceiver = nullptr;
}

QString HandOverReceiver::announcedClassName() const
{
    return m_className;
}

QString HandOverReceiver::announcedCaption() const
{
    return m_caption ? m_caption() : QString();
}

int HandOverReceiver::apply(const QString &fileName)
{
    if (!m_handler)
        return Taken;
    try {
        // The name is cut to 255 characters here as well, so a direct call in this process sees
        // the same name as one sent over the socket.
        return m_handler(fileName.left(kMaxFileName));
    } catch (const std::exception &e) {
        qCWarning(lcShellHandOver) << "hand-over of" << fileName << "failed:" << e.what();
        // A throwing handler counts as no answer, and the exception does not reach the event loop.
        return NoAnswer;
    }
}

bool HandOverReceiver::isListening() const
{
    return m_server && m_server->isListening();
}

void HandOverReceiver::close()
{
    // Closing removes the channel's socket file, so a copy starting now finds nobody.
    if (m_server)
        m_server->close();
    if (g_localReceiver == this)
        g_localReceiver = nullptr;
}

bool HandOverReceiver::listen()
{
    const QString name = HandOverChannelName();
    // Listening replaces a socket file of the same name, so first make sure that no live
    // copy answers there; a file left by an ended process is simply replaced.
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        // A connection within 500 ms means a running copy answers; only a failed probe lets this
        // copy take the name.
        if (probe.waitForConnected(500)) {
            qCInfo(lcShellHandOver) << "hand-over channel held by another copy";
            return false;
        }
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &HandOverReceiver::onNewConnection);
    // A socket file left by an ended process makes listen fail with AddressInUseError; the file is
    // removed and listening tried once more.
    if (!m_server->listen(name) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    if (!m_server->isListening()) {
        qCWarning(lcShellHandOver)
            << "cannot open the hand-over channel" << name << m_server->errorString();
        return false;
    }
    // From here on a FindAppWindow call in this process reaches this receiver directly.
    g_localReceiver = this;
    return true;
}

void HandOverReceiver::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            qCWarning(lcShellHandOver) << "hand-over from another user refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A sender that has not finished within 5 s is cut off; the timer's context is the socket,
        // so it never fires after the socket is gone.
        QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        setVersion(out);
        // The announcement goes out before anything is read, because the sender waits for it
        // before writing a name.
        out << kMagic << m_className << (m_caption ? m_caption() : QString());
        socket->write(frame);
        socket->flush();
    }
}

void HandOverReceiver::onReadyRead(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > kMaxPending) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    setVersion(in);
    // The transaction rolls the read back when the string is incomplete, so the next readyRead
    // starts again from the frame's beginning.
    in.startTransaction();
    QString fileName;
    in >> fileName;
    if (!in.commitTransaction())
        return; // wait for the rest
    // One file name per connection. The handler may run a nested event loop (a dialog),
    // in which more bytes arrive or the socket closes and is deleted.
    socket->disconnect(this);
    const QPointer<QLocalSocket> alive(socket);
    const int reply = apply(fileName);
    // The QPointer shows whether the socket was deleted while the handler ran; a gone or closed
    // socket gets no answer.
    if (!alive || alive->state() != QLocalSocket::ConnectedState)
        return;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    setVersion(out);
    out << qint32(reply);
    socket->write(frame);
    socket->flush();
    socket->disconnectFromServer();
}

HandOverSender::HandOverSender() = default;
HandOverSender::~HandOverSender() = default;

bool HandOverSender::FindAppWindow(const QString &className, const QString &captionPrefix,
                                   int timeoutMs)
{
    m_caption.clear();
    m_local = nullptr;
    m_socket.reset();
    // A receiver in this process is checked directly, with no connection, and timeoutMs is not
    // used.
    if (g_localReceiver && g_localReceiver->isListening()) {
        m_caption = g_localReceiver->announcedCaption();
        const bool match =
            g_localReceiver->announcedClassName().compare(className, Qt::CaseInsensitive) == 0 &&
            m_caption.startsWith(captionPrefix, Qt::CaseSensitive);
        if (match)
            m_local = g_localReceiver;
        return match;
    }
    m_socket = std::make_unique<QLocalSocket>();
    // One deadline covers connecting and reading the announcement, so timeoutMs bounds the whole
    // search.
    const QDeadlineTimer deadline(timeoutMs);
    m_socket->connectToServer(HandOverChannelName());
    if (!m_socket->waitForConnected(int(deadline.remainingTime()))) {
        m_socket.reset();
        return false;
    }
    if (!peerIsSameUser(*m_socket)) {
        qCWarning(lcShellHandOver) << "hand-over channel owned by another user ignored";
        m_socket.reset();
        return false;
    }
    QDataStream in(m_socket.get());
    setVersion(in);
    for (;;) {
        in.startTransaction();
        quint32 magic = 0;
        QString announcedClass, caption;
        in >> magic >> announcedClass >> caption;
        if (in.commitTransaction()) {
            // Any other first value means the server is not a hand-over receiver, and the
            // connection is dropped.
            if (magic != kMagic) {
                m_socket.reset();
                return false;
            }
            m_caption = caption;
            const bool match = announcedClass.compare(className, Qt::CaseInsensitive) == 0 &&
                               caption.startsWith(captionPrefix, Qt::CaseSensitive);
            if (!match)
                m_socket.reset();
            return match;
        }
        if (m_socket->bytesAvailable() > kMaxPending || deadline.hasExpired() ||
            !m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
            m_socket.reset();
            return false;
        }
    }
}

int HandOverSender::SendFileToWindow(const QString &fileName, int timeoutMs)
{
    if (m_local) {
        // The local receiver may have closed or been destroyed since FindAppWindow, and then
        // g_localReceiver no longer points at it.
        if (g_localReceiver != m_local)
            return NoAnswer; // gone meanwhile
        return m_local->apply(fileName);
    }
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return NoAnswer;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    setVersion(out);
    out << fileName.left(kMaxFileName);
    m_socket->write(frame);
    // A write not finished by the deadline gives no answer only when bytes are still left to send.
    if (!m_socket->waitForBytesWritten(int(deadline.remainingTime())) &&
        m_socket->bytesToWrite() > 0)
        return NoAnswer;
    QDataStream in(m_socket.get());
    setVersion(in);
    for (;;) {
        in.startTransaction();
        qint32 reply = 0;
        in >> reply;
        if (in.commitTransaction()) {
            // The reply is the receiver's handler result, returned unchanged.
            m_socket->disconnectFromServer();
            return reply;
        }
        if (deadline.hasExpired() || !m_socket->waitForReadyRead(int(deadline.remainingTime())))
            return NoAnswer;
    }
}

} // namespace shell
