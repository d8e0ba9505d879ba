#pragma once

// Starting other programs with an argument list (never through a shell).

#include <QString>
#include <QStringList>

namespace ucl {

struct ProgramRun
{
    enum Outcome
    {
        Started,  // started, not waited for
        Finished, // waited for and ended
        TimedOut, // waited for, still running after the time-out (left running)
        Document, // not a program: a document or URL for the desktop to open
        Failed    // could not be started; error holds the reason
    };
    Outcome outcome = Failed;
    QString error;
};

// Starts program (surrounding double quotes are dropped) with the arguments; its own folder
// is the working folder when the path names one. With wait, waits at most timeoutMs
// (0 or less: no limit) for it to end. A URL ("scheme:...") or an existing file that is not
// executable is reported as Document and not started.
ProgramRun StartProgram(const QString &program, const QStringList &arguments, bool wait,
                        int timeoutMs);

} // namespace ucl
