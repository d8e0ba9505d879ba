#include "server/adminserver.h"
#include "server/appserver.h"
#include "server/heapmemory.h"
#include "server/serverconfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFd[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so that sessions are closed in order.
void watchSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalFd[0], &c, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char *argv[])
{
    // Date-times travel as wall-clock fields through QDateTime in local time. With TZ
    // unset the C library looks at /etc/localtime again for every conversion, a file
    // system call per date cell of a result; naming the zone file once keeps its answer.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    heapmemory::configure();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("appserver"));
    QCoreApplication::setOrganizationName(QStringLiteral("Mossbridge"));

    try {
        const ServerConfig config = ServerConfig::fromArguments(QCoreApplication::arguments());
        if (config.isAdminClient()) {
            if (config.adminSocket.isEmpty())
                throw ConfigError(QStringLiteral("--send-broadcast needs --admin-socket"));
            return runAdminCommand(config.adminSocket,
                                   QStringLiteral("BROADCAST %1 %2 %3 %4")
                                       .arg(config.sendBroadcastKind)
                                       .arg(config.sendBroadcastSeconds)
                                       .arg(config.sendBroadcastTarget, config.sendBroadcastText));
        }
        config.validateForServer();
        watchSignals(app);
        AppServer server(config);
        AdminServer admin(server);
        if (!config.adminSocket.isEmpty())
            admin.listen(config.adminSocket);
        server.start();
        const int rc = app.exec();
        server.close();
        server.stopSessions();
        return rc;
    } catch (const ConfigError &e) {
        std::fprintf(stderr, "appserver: %s\n", e.what());
        return 2;
    }
}
