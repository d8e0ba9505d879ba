/*
 * Starts another program without a shell, either detached or waited for. Quoted paths are
 * unwrapped first. URLs and existing files that are not executable come back as Document without
 * being started.
 */
#include "frame/ucl/program.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace ucl {

ProgramRun StartProgram(const QString &program, const QStringList &arguments, bool wait,
                        int timeoutMs)
{
    ProgramRun run;
    QString path = program.trimmed();
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    if (path.isEmpty()) {
        run.error = QStringLiteral("No program given");
        return run;
    }
    // The scheme needs at least two characters before the colon, so "C:\tools\x.exe" is not taken
    // for a URL while "mailto:a" is; an existing file never counts as a URL.
    static const QRegularExpression urlScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    const QFileInfo fi(path);
    if (urlScheme.match(path).hasMatch() && !fi.exists()) {
        run.outcome = ProgramRun::Document;
        return run;
    }
    if (fi.exists() && fi.isFile() && !fi.isExecutable()) {
        run.outcome = ProgramRun::Document;
        return run;
    }
    const QString workingDir =
        path.contains(u'/') || path.contains(u'\\') ? fi.absolutePath() : QString();

    if (!wait) {
        if (QProcess::startDetached(path, arguments, workingDir)) {
            run.outcome = ProgramRun::Started;
        } else {
            run.error = QStringLiteral("The program could not be started");
        }
        return run;
    }

    // Not parented: a process still running after the time-out is left running.
    auto *process = new QProcess;
    process->setWorkingDirectory(workingDir);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A process still running after the time-out frees itself through deleteLater once it ends;
    // the other paths delete it at once.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(path, arguments);
    if (!process->waitForStarted()) {
        run.error = process->errorString();
        delete process;
        return run;
    }
    // A time-out of 0 or less becomes -1, Qt's wait without limit.
    if (process->waitForFinished(timeoutMs > 0 ? timeoutMs : -1)) {
        run.outcome = ProgramRun::Finished;
        delete process;
    } else {
        run.outcome = ProgramRun::TimedOut;
    }
    return run;
}

} // namespace ucl
