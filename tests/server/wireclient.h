#pragma once

// A small blocking client of appserver for tests: TLS checked against the fixture's CA,
// frames through the wire codec, answers collected by request id and pushes kept aside.

#include "platform/wire/frame.h"
#include "platform/wire/message.h"

#include <QList>
#include <QSslSocket>
#include <QString>

#include <functional>
#include <optional>

class WireClient
{
public:
    // An empty caFile: plain TCP.
    WireClient(const QString &host, quint16 port, const QString &caFile);

    // Connects from the given local address (of 127.0.0.0/8) instead of the default one.
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    bool connectToServer(int timeoutMs = 10000);
    // The connection's socket, for writing bytes below TLS.
    qintptr descriptor() const { return m_socket.socketDescriptor(); }
    // Sends a login and returns the verdict (pushes before it are kept).
    std::optional<wire::Verdict> login(const QString &domain, const QString &user,
                                       const QString &password, const QString &version = QStringLiteral("2.05.00"));

    quint64 send(wire::Body body);       // a request; returns its id
    void sendOneWay(wire::Body body);
    void sendRaw(const QByteArray &bytes);

    // Every answer to id up to and including its last one (End, Affected, Applied,
    // CallResult, CodedList, Verdict, Error, Heartbeat, CodedText); empty on time-out.
    QList<wire::Message> answers(quint64 id, int timeoutMs = 15000);
    // The last answer of a request.
    std::optional<wire::Message> request(wire::Body body, int timeoutMs = 15000);
    // A push (a message without re) that matches; earlier pushes are looked at first.
    std::optional<wire::Message> waitForPush(const std::function<bool(const wire::Message &)> &match,
                                             int timeoutMs = 15000);
    // True when the server closes the connection within the time.
    bool waitForClosed(int timeoutMs = 10000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Messages that arrived without re, in order.
    QList<wire::Message> pushes() const { return m_pushes; }

private:
    // Reads whatever arrives within timeoutMs; false on time-out or a closed connection.
    bool readSome(int timeoutMs);

    QString m_host;
    QString m_localAddress;
    quint16 m_port;
    bool m_plain = false;
    QSslSocket m_socket;
    wire::FrameDecoder m_decoder;
    QList<wire::Message> m_inbox;   // answers not yet taken
    QList<wire::Message> m_pushes;
    quint64 m_nextId = 1;
};

// Cells of a Rows answer as values.
QList<QList<wire::Value>> rowsOf(const QList<wire::Message> &answers);
