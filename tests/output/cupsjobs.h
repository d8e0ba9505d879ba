#pragma once

// What became of a print job on the test queues of scripts/cups-test-setup, read
// independently of the code under test: the scheduler's job attributes and the PDF that
// the cups-pdf backend wrote.

#include <QMap>
#include <QString>
#include <QStringList>

namespace fk::test {

constexpr int kJobCompleted = 9; // IPP job-state "completed"

struct CupsJob
{
    int state = 0; // IPP job-state
    int copies = 0;
    QString inputSlot;
    QString media;
    QString printer; // the queue's name
    QString stateMessage;
};

CupsJob cupsJob(int id);
// The highest job id the queue has had (0 for none): jobs above it are newer.
int newestCupsJob(const QString &queue);
// Waits (up to 90 s) until the job has left the queue; its final attributes.
CupsJob waitForCupsJob(int id);
// The PDF cups-pdf wrote for the job on that queue (waits up to 10 s); empty when none.
QString cupsJobOutput(const QString &queue, int id);
// The PDFs cups-pdf has written so far on that queue for jobs newer than job `after`, by job
// id; no waiting.
QMap<int, QString> cupsJobOutputsAfter(const QString &queue, int after);
// A program's standard output (argument list, no shell).
QString runProgram(const QString &program, const QStringList &args);

} // namespace fk::test
