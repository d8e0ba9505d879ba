// fk-transfer-check: the sign-in check a stock web server (nginx's auth_request) asks
// before it serves an update file. It answers each request with 204 when the request's
// "X-Transfer-Token" header holds a valid transfer token, else 403.
//
//   fk-transfer-check --listen 127.0.0.1:9280 --secret /etc/fendrake/transfer.secret
//                     [--ready-file FILE]

#include "platform/files/wholefile.h"
#include "server/transfercheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

// A request head that grows past this without its ending blank line is aborted with no answer.
constexpr qsizetype kMaxHead = 16 * 1024;

// The value of the token header in a request head; empty when there is none.
QByteArray tokenOf(const QByteArray &head)
{
    // Lines are split on '\n' only, so each keeps its '\r', which trimmed() removes; names compare
    // in lower case, and the first matching header wins.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "x-transfer-token")
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

void answer(QTcpSocket *socket, const std::string &secret)
{
    // The head was gathered, piece by piece, in the socket's "head" property by the readyRead
    // handler.
    const QByteArray head = socket->property("head").toByteArray();
    const QByteArray token = tokenOf(head);
    // A missing header is refused without calling VerifyToken; any token that fails verification
    // also gets 403.
    const bool ok =
        !token.isEmpty() && transfercheck::VerifyToken(
                                secret, std::string_view(token.constData(), size_t(token.size())),
                                QDateTime::currentSecsSinceEpoch());
    socket->write(ok ? "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                     : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Qt writes out pending data before it closes, so the answer is sent before the connection
    // ends.
    socket->disconnectFromHost();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fk-transfer-check"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks transfer tokens for a web server's auth_request."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port (port 0: any free one)."),
                                    QStringLiteral("host:port"), QStringLiteral("127.0.0.1:9280"));
    const QCommandLineOption secretOption(QStringLiteral("secret"),
                                          QStringLiteral("The transfer secret file."),
                                          QStringLiteral("file"));
    const QCommandLineOption ready(QStringLiteral("ready-file"),
                                   QStringLiteral("Written with port=N once listening."),
                                   QStringLiteral("file"));
    parser.addOptions({listen, secretOption, ready});
    // process() handles --help and unknown options itself and exits.
    parser.process(app);

    // The secret is read before listening, so a bad secret file exits with status 2 and its reason
    // without ever accepting a connection.
    std::string why;
    const std::string secret = transfercheck::ReadSecretFile(
        QFile::encodeName(parser.value(secretOption)).toStdString(), &why);
    if (secret.empty()) {
        std::fprintf(stderr, "fk-transfer-check: %s\n", why.c_str());
        return 2;
    }
    const QString where = parser.value(listen);
    // The last colon divides host and port, so an IPv6 host keeps its colons: "::1:9280" gives
    // host "::1" and port 9280; colon <= 0 refuses an empty host.
    const qsizetype colon = where.lastIndexOf(u':');
    QTcpServer server;
    if (colon <= 0 ||
        !server.listen(QHostAddress(where.left(colon)), quint16(where.mid(colon + 1).toUInt()))) {
        std::fprintf(stderr, "fk-transfer-check: cannot listen on %s\n", qPrintable(where));
        return 2;
    }
    // server and secret are captured by reference; both live in main until app.exec() returns.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &secret] {
        // One signal may stand for several connections, so all pending ones are taken.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &secret] {
                // The head is answered once "\r\n\r\n" has arrived; any body after it is not read.
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                if (head.contains("\r\n\r\n"))
                    answer(socket, secret);
                else if (head.size() > kMaxHead)
                    socket->abort();
            });
        }
    });
    // The ready file is written after listen(), so with port 0 it gives the port actually chosen;
    // if it cannot be written, the program exits with 2.
    if (parser.isSet(ready)) {
        if (!files::WriteWholeFile(parser.value(ready),
                                   "port=" + QByteArray::number(server.serverPort()) + '\n'))
            return 2;
    }
    return app.exec();
}
