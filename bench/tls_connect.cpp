// The client's connection set-up as a whole process: starts, connects to appserver with
// net::ClientSocket (TLS, the server's certificate checked against the CA given) and ends
// as soon as the connection is encrypted, before any login is sent. run-performance times
// it against an `openssl s_client` handshake to the same server.
//
//   bench_tls_connect HOST PORT CAFILE
//
// Prints "connect_ms=X" (the time from the connect call to the encrypted connection).

#include "platform/net/clientsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() != 4) {
        std::fprintf(stderr, "usage: bench_tls_connect HOST PORT CAFILE\n");
        return 2;
    }
    net::ConnectionSettings settings;
    settings.host = a.at(1);
    settings.port = quint16(a.at(2).toUInt());
    settings.caFile = a.at(3);
    net::ClientSocket socket;
    socket.setSettings(settings);
    QElapsedTimer timer;
    QObject::connect(&socket, &net::ClientSocket::connected, [&] {
        std::printf("connect_ms=%.1f\n", double(timer.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        // Ends here: the login the socket would send next never leaves the process.
        std::_Exit(0);
    });
    QObject::connect(&socket, &net::ClientSocket::errorOccurred, [](const QString &text) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(text));
        std::_Exit(1);
    });
    QTimer::singleShot(30000, [] {
        std::fprintf(stderr, "connect: no answer\n");
        std::_Exit(1);
    });
    timer.start();
    socket.connectToServer({});
    return app.exec();
}
