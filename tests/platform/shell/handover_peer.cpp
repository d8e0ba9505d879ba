// Test peer: a running copy's receiving side. Arguments: the caption to announce, the reply
// to give, and optionally a delay in ms before replying. Prints "LISTENING" or "BUSY", then
// "GOT <file name>" for every request; ends when its standard input closes.

#include "platform/shell/handover.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString caption = args.at(1);
    const int reply = args.at(2).toInt();
    const int delay = args.size() > 3 ? args.at(3).toInt() : 0;

    shell::HandOverReceiver receiver(
        QStringLiteral("TfrmMain"), [caption] { return caption; },
        [reply, delay](const QString &fileName) {
            std::printf("GOT %s\n", fileName.toUtf8().constData());
            std::fflush(stdout);
            if (delay > 0)
                QThread::msleep(ulong(delay));
            return reply;
        });
    const bool listening = receiver.listen();
    std::puts(listening ? "LISTENING" : "BUSY");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
    return app.exec();
}
