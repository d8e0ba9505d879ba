#pragma once

// The client's one connection to the application server: login, requests that look
// synchronous to their callers, and the server's pushes as signals.

#include "platform/net/transport.h"
#include "platform/wire/message.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSslSocket;
class QSslError;

namespace wire {
class FrameDecoder;
}

namespace net {

struct ConnectionSettings
{
    QString host;  // a host name or an address
    quint16 port = 9201;
    // TLS unless plain TCP is asked for explicitly.
    bool plainTcp = false;
    // PEM file of the CA certificates the server's certificate must chain to. When empty
    // and no pinned certificate is given, the system's CA certificates are used.
    QString caFile;
    // PEM file of the server's own certificate: accepted when it is exactly this one.
    QString pinnedCertificateFile;
    // The name the server's certificate must carry; the host when empty.
    QString peerName;
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;  // without any answer frame for the request
    qsizetype maxFrame = 64 * 1024 * 1024;
};

struct LoginInfo
{
    QString program;       // the program file's name
    QString version;
    QStringList adapters;  // hardware addresses; ClientSocket::adapterAddresses() by default
    QString user;          // "domain\user"
    QString password;      // sent once, never logged or kept after the login
};

class ClientSocket : public QObject, public IDataTransport
{
    Q_OBJECT

public:
    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    void setSettings(const ConnectionSettings &settings);
    const ConnectionSettings &settings() const { return m_settings; }

    // Starts connecting; the login goes out as soon as the connection is up and the
    // verdict arrives through loginVerdict().
    void connectToServer(const LoginInfo &login);
    // Connects, logs in and waits for the verdict. Throws net::Error when the server
    // cannot be reached or does not answer; a refusal is returned, not thrown.
    wire::Verdict connectAndLogin(const LoginInfo &login);
    // Says goodbye, closes, and waits (letting the event loop run) until closed.
    void disconnectFromServer();
    // Drops the connection at once as failed (reason): waiting requests fail, and
    // errorOccurred and disconnected are signalled as for a broken connection.
    void drop(const QString &reason);

    bool isConnected() const;
    bool isLoggedIn() const { return m_loggedIn; }

    // Sends a request and waits for its answer: the final answer message, or net::Error
    // for an error answer, a time-out, a disconnect or the socket's destruction.
    wire::Message request(const wire::Body &body, int timeoutMs = -1);
    // One-way: sent, nothing awaited.
    void send(const wire::Body &body);
    // Answers a request the server made.
    void answer(quint64 re, const wire::Body &body);

    void sendCodedText(qint32 code, const QString &text);
    void sendCodedList(qint32 code, const wire::ParamList &params);
    wire::ParamList requestCodedList(qint32 code, const wire::ParamList &params);
    // A heartbeat the server answers; throws like request().
    void heartbeatRoundTrip();

    // Compresses outgoing frames (incoming compressed frames are always accepted).
    void setCompressOutgoing(bool on) { m_compress = on; }

    // IDataTransport
    void open(const QString &sql, const Params &params, int maxRows, RowSink &sink) override;
    qint64 exec(const QString &sql, const Params &params) override;
    ApplyResult apply(const ApplyRequest &request) override;
    std::optional<ApplyResult> applyOutcome(const QString &applyId) override;
    ProcResult callProc(const QString &name, Params &params) override;
    bool waitForReconnect() override;
    quint64 requestMark() const override { return m_lastId; }
    void cancelReadsAfter(quint64 mark) override;

    // Who waits for the connection to come back after it was lost (the program's data
    // module, which reconnects); without one, waitForReconnect() returns false at once.
    void setReconnectWaiter(std::function<bool()> waiter) { m_reconnectWaiter = std::move(waiter); }

    // An answer that shows no sign of life for this long counts as a wait for the server
    // (serverWaitChanged).
    static constexpr int SlowAnswerMs = 1000;
    bool isWaitingForServer() const { return m_slowWaits > 0; }

    // The hardware addresses of this machine's network adapters, 12 upper-case hex
    // digits each, loopback and empty addresses left out.
    static QStringList adapterAddresses();

signals:
    void connected();
    void loginVerdict(bool accepted, const QString &text, const wire::ParamList &info);
    // Coded messages from the server: pushes, and answers no caller waits for any more.
    void codedMessage(qint32 code, const QString &text);
    // requestId is set when the server wants an answer (see answer()).
    void codedParamList(qint32 code, const wire::ParamList &params, quint64 requestId);
    void serverBroadcast(const QString &text);
    void heartbeat();
    void disconnected(const QString &reason);
    void errorOccurred(const QString &text);
    // Bytes of the frame being received so far, of its full size; a frame reported in parts
    // ends with received = total once it is complete.
    void readProgress(qint64 total, qint64 received);
    // true: a request has had no answer frame for SlowAnswerMs; false: every such wait is
    // over (an answer frame came, or the request ended).
    void serverWaitChanged(bool waiting);

private:
    struct Pending;

    void onConnected();
    void onReadyRead();
    void scheduleDrain();
    // Handles the messages that have arrived; unless toEnd, for one turn of the event
    // loop at most, then again in the next.
    void drain(bool toEnd);
    void onDisconnected();
    void onSocketError();
    void onSslErrors(const QList<QSslError> &errors);
    void dispatch(const wire::Message &m);
    void dispatchPush(const wire::Message &m);
    void feedPending(Pending &p, const wire::Message &m);
    void write(const wire::Message &m);
    void failAll(const QString &text, int code);
    void closeWithError(const QString &text, int code);
    wire::Message wait(Pending &p, int timeoutMs);
    void setSlow(Pending &p, bool slow);
    quint64 nextId() { return ++m_lastId; }

    ConnectionSettings m_settings;
    QPointer<QSslSocket> m_socket;
    std::unique_ptr<wire::FrameDecoder> m_decoder;
    QHash<quint64, Pending *> m_pending;
    QSslCertificate m_pinned;
    std::optional<LoginInfo> m_login;  // until it has been sent
    quint64 m_loginId = 0;
    quint64 m_lastId = 0;
    QString m_lastError;
    bool m_loggedIn = false;
    bool m_compress = false;
    bool m_wasConnected = false;
    bool m_drainScheduled = false;
    // Size of the frame whose parts readProgress reported; 0 when none.
    qint64 m_reportedFrameSize = 0;
    // Requests waiting without a sign of life for SlowAnswerMs.
    int m_slowWaits = 0;
    std::function<bool()> m_reconnectWaiter;
};

}  // namespace net
