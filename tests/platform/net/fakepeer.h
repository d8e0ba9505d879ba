#pragma once

// A scripted stand-in for the application server, for tests of the client socket: it
// decodes the client's frames and lets the test answer each message as it likes.

#include "platform/wire/frame.h"
#include "platform/wire/message.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class FakePeer : public QObject
{
public:
    // Plain TCP, or TLS with the given configuration (certificate and key).
    explicit FakePeer(const QSslConfiguration *tls = nullptr)
    {
        if (tls) {
            auto *s = new QSslServer(this);
            s->setSslConfiguration(*tls);
            m_server = s;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            m_conn = m_server->nextPendingConnection();
            m_decoder = std::make_unique<wire::FrameDecoder>();
            connect(m_conn, &QTcpSocket::readyRead, this, &FakePeer::onReadyRead);
        });
        m_server->listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server->serverPort(); }

    // Called for each message from the client. The default accepts a login whose
    // password is "right" and answers heartbeats.
    std::function<void(const wire::Message &)> onMessage = [this](const wire::Message &m) {
        if (const auto *l = m.get<wire::Login>())
            reply(m.id, wire::Verdict{l->password == QLatin1String("right"),
                                      l->password == QLatin1String("right")
                                          ? QStringLiteral("Welcome")
                                          : QStringLiteral("Invalid user name or password"),
                                      {}});
        else if (m.is<wire::Heartbeat>() && m.id)
            reply(m.id, wire::Heartbeat{});
    };

    QList<wire::Message> received;

    void sendRaw(const QByteArray &bytes)
    {
        m_conn->write(bytes);
        m_conn->flush();
    }
    void send(const wire::Message &m) { sendRaw(wire::encodeMessage(m)); }
    void reply(quint64 re, const wire::Body &body)
    {
        wire::Message m;
        m.re = re;
        m.body = body;
        send(m);
    }
    void push(const wire::Body &body, quint64 id = 0)
    {
        wire::Message m;
        m.id = id;
        m.body = body;
        send(m);
    }
    void close()
    {
        if (m_conn)
            m_conn->disconnectFromHost();
    }

private:
    void onReadyRead()
    {
        if (!m_conn->isReadable())
            return;
        m_decoder->feed(m_conn->readAll());
        while (auto body = m_decoder->next()) {
            received.append(wire::decodeBody(*body));
            onMessage(received.last());
        }
    }

    QTcpServer *m_server = nullptr;
    QTcpSocket *m_conn = nullptr;
    std::unique_ptr<wire::FrameDecoder> m_decoder;
};
