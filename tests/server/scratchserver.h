#pragma once

// An appserver of a test's own against the fixture's database, started with settings of
// the test (small caps, short time-outs, quick throttling), so that what a test does to it
// reaches no other test. Stopped when the object goes.

#include "harness/harness.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class ScratchServer
{
public:
    // extra: further appserver arguments ("--max-sessions", "5", ...).
    ScratchServer(const fk::test::Harness &h, const QStringList &extra);
    ~ScratchServer();

    bool started() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // The server's log so far.
    QString log() const;
    // Resident and peak memory of the server in KiB, from /proc.
    qint64 residentKiB() const { return status("VmRSS:"); }
    qint64 peakKiB() const { return status("VmHWM:"); }
    // The server's threads (each session has one while it lasts).
    qint64 threads() const { return status("Threads:"); }

private:
    qint64 status(const char *field) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
