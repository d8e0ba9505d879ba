#include "server/adminserver.h"
#include "server/appserver.h"
#include "server/serverconfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <malloc.h>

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
    // A fixed threshold: blocks of 256 KiB and more (frames, large texts) are mapped on
    // their own and go back to the system when freed. glibc's own threshold rises after
    // such blocks are freed, and the memory of a large request would then stay taken.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Free memory at the top of a heap is handed back only above 16 MiB. With glibc's
    // 128 KiB, every answer's buffers (a batch of rows, the socket's chunks, libpq's
    // results) went back to the system when freed and were faulted in and zeroed again for
    // the next batch: a fifth of a session's time went to madvise and its page faults. A
    // large request still trims at its end (Session).
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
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
