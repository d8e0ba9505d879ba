// Test peer: takes the lock of a file in a separate process, reports "LOCKED" (or
// "REFUSED"), then holds it until its standard input closes or a line "release" arrives.

#include "frame/ucl/filelock.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const bool wait = args.contains(QStringLiteral("--wait"));
    const bool ok = ucl::LockFile(args.at(1), wait, 10000);
    std::fputs(ok ? "LOCKED\n" : "REFUSED\n", stdout);
    std::fflush(stdout);
    if (!ok)
        return 1;
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line))
        if (line.trimmed() == QStringLiteral("release"))
            break;
    ucl::UnlockFile(args.at(1));
    std::fputs("RELEASED\n", stdout);
    std::fflush(stdout);
    return 0;
}
