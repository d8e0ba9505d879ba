// Test peer: a running copy's receiving side. Arguments: the caption to announce, the reply
// to give, optionally a delay in ms before replying, and optionally "loop" to spend that
// delay in a nested event loop (as a dialog of the handler does) instead of sleeping. Prints "LISTENING" or "BUSY", then
// "GOT <file name>" for every request; ends when its standard input closes.

#include "platform/shell/handover.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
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
    const bool loop = args.size() > 4 && args.at(4) == QLatin1String("loop");

    shell::HandOverReceiver receiver(
        QStringLiteral("TfrmMain"), [caption] { return caption; },
        [reply, delay, loop](const QString &fileName) {
            std::printf("GOT %s\n", fileName.toUtf8().constData());
            std::fflush(stdout);
            if (delay > 0 && loop) {
                QEventLoop wait;
                QTimer::singleShot(delay, &wait, &QEventLoop::quit);
                wait.exec();
            } else if (delay > 0) {
                QThread::msleep(ulong(delay));
            }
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
