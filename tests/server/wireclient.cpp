/*
 * Blocking test client: the constructor prepares a TLS configuration that trusts the given CA and
 * verifies the peer, and connectToServer opens either plain TCP or TLS. send frames a body under a
 * rising id. readSome feeds received bytes to the frame decoder and sorts each decoded message:
 * those with re 0 go to the pushes, the rest to the inbox. answers drains the inbox by id, reading
 * more until a final message arrives; request and login build on it. waitForPush scans the kept
 * pushes, and waitForClosed drains the socket until it is unconnected.
 */
#include "wireclient.h"

#include "platform/wire/rows.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>

// An empty caFile selects plain TCP; the TLS setup below is then unused.
WireClient::WireClient(const QString &host, quint16 port, const QString &caFile)
    : m_host(host), m_port(port), m_plain(caFile.isEmpty())
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the default CA list, so only certificates from the PEM file are
    // trusted.
    tls.setCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket.setSslConfiguration(tls);
}

bool WireClient::connectToServer(int timeoutMs)
{
    // Binding happens before connecting; a bind failure returns false without any connection
    // attempt.
    if (!m_localAddress.isEmpty() && !m_socket.bind(QHostAddress(m_localAddress)))
        return false;
    if (m_plain) {
        m_socket.connectToHost(m_host, m_port);
        return m_socket.waitForConnected(timeoutMs);
    }
    m_socket.connectToHostEncrypted(m_host, m_port);
    // waitForEncrypted returns only after the handshake, so true means the peer certificate passed
    // VerifyPeer.
    return m_socket.waitForEncrypted(timeoutMs);
}

std::optional<wire::Verdict> WireClient::login(const QString &domain, const QString &user,
                                               const QString &password, const QString &version)
{
    wire::Login l;
    l.program = QStringLiteral("Fendrake");
    l.version = version;
    l.adapters = {QStringLiteral("0A1B2C3D4E5F")};
    l.user = domain + u'\\' + user;
    l.password = password;
    const auto answer = request(l);
    // A time-out or any answer other than a Verdict gives nullopt.
    if (!answer || !answer->is<wire::Verdict>())
        return std::nullopt;
    return answer->as<wire::Verdict>();
}

quint64 WireClient::send(wire::Body body)
{
    wire::Message m;
    // Ids start at 1, so an answer's re is never 0, the value readSome reserves for pushes.
    m.id = m_nextId++;
    m.body = std::move(body);
    m_socket.write(wire::encodeMessage(m));
    m_socket.flush();
    return m.id;
}

void WireClient::sendOneWay(wire::Body body)
{
    // No id is assigned and nothing waits for an answer.
    wire::Message m;
    m.body = std::move(body);
    m_socket.write(wire::encodeMessage(m));
    m_socket.flush();
}

// Writes the bytes as given, bypassing the codec.
void WireClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool WireClient::readSome(int timeoutMs)
{
    // Waits only when nothing is buffered, so bytes already in the socket are decoded without
    // delay.
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs))
        return false;
    // The decoder keeps a partial frame across calls; next yields complete bodies only.
    m_decoder.feed(m_socket.readAll());
    while (auto body = m_decoder.next()) {
        // A wire::ProtocolError raised here leaves the loop and propagates to the caller.
        wire::Message m = wire::decodeBody(*body);
        if (m.re == 0)
            m_pushes.append(m);
        else
            m_inbox.append(m);
    }
    return true;
}

QList<wire::Message> WireClient::answers(quint64 id, int timeoutMs)
{
    QList<wire::Message> out;
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // The index moves only when nothing was taken, because takeAt shifts the later entries
        // down.
        for (qsizetype i = 0; i < m_inbox.size();) {
            if (m_inbox.at(i).re != id) {
                ++i;
                continue;
            }
            const wire::Message m = m_inbox.takeAt(i);
            out.append(m);
            // Fields and Rows are intermediate; any other type ends the set, for example Fields,
            // Rows, Rows, End returns four messages.
            if (!m.is<wire::Fields>() && !m.is<wire::Rows>())
                return out;
        }
        // The wait is clamped to at least 1 ms. On time-out, answers already taken from the inbox
        // are dropped and an empty list is returned.
        if (deadline.hasExpired() || !readSome(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
}

std::optional<wire::Message> WireClient::request(wire::Body body, int timeoutMs)
{
    const QList<wire::Message> all = answers(send(std::move(body)), timeoutMs);
    if (all.isEmpty())
        return std::nullopt;
    // The last element is the message that ended the set.
    return all.last();
}

std::optional<wire::Message> WireClient::waitForPush(
    const std::function<bool(const wire::Message &)> &match, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // seen survives reads, so each push is matched once per call; matches are not removed, so
    // pushes() still lists them.
    qsizetype seen = 0;
    while (true) {
        for (; seen < m_pushes.size(); ++seen) {
            if (match(m_pushes.at(seen)))
                return m_pushes.at(seen);
        }
        if (deadline.hasExpired() || !readSome(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
    }
}

bool WireClient::waitForClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState) {
        if (deadline.hasExpired())
            return false;
        try {
            // readSome's false result is ignored; only the socket state ends the loop.
            readSome(int(qMax<qint64>(1, deadline.remainingTime())));
        } catch (const wire::ProtocolError &) {
            // What the server sent before closing is not what this waits for.
        }
    }
    return true;
}

QList<QList<wire::Value>> rowsOf(const QList<wire::Message> &answers)
{
    QList<QList<wire::Value>> rows;
    for (const wire::Message &m : answers) {
        // Non-Rows messages are skipped; each encoded row is split by RowView, in arrival order.
        if (const auto *batch = m.get<wire::Rows>()) {
            for (const QByteArray &row : batch->rows)
                rows.append(wire::RowView(row).values());
        }
    }
    return rows;
}
