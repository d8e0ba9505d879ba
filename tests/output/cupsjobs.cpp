/*
 * Reads what became of print jobs straight from the CUPS scheduler and from the folder cups-pdf
 * writes to. cupsJob sends one Get-Job-Attributes request, and waitForCupsJob repeats it every 200
 * ms until the job reaches a final state or 90 s pass. newestCupsJob gives a baseline id before
 * printing: cupsJobOutputsAfter then lists the PDFs of jobs above it, while cupsJobOutput polls
 * for one job's PDF. Both folder lookups rely on outFolder.
 */
#include "cupsjobs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>

namespace fk::test {

namespace {

// The `Out` setting of the queue's own cups-pdf configuration, else of the shared one.
QString outFolder(const QString &queue)
{
    // The per-queue file is tried before the shared one, and the first "Out " line found wins; a
    // file that cannot be opened is skipped.
    for (const QString &path : {QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue),
                                QStringLiteral("/etc/cups/cups-pdf.conf")}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QLatin1String("Out ")))
                return line.mid(4).trimmed();
        }
    }
    // Empty when neither file can be read or either lacks an Out line.
    return {};
}

} // namespace

CupsJob cupsJob(int id)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    const char *const all[] = {"all"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  all);
    // cupsDoRequest frees the request itself; with no response the job keeps its defaults, state 0
    // and copies 0.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    CupsJob out;
    if (!response)
        return out;
    // IPP_TAG_ZERO accepts any value tag; a missing attribute yields an empty string.
    auto text = [response](const char *name) {
        ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_ZERO);
        return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
    };
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        out.state = ippGetInteger(a, 0);
    if (ipp_attribute_t *a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER))
        out.copies = ippGetInteger(a, 0);
    out.inputSlot = text("InputSlot");
    out.media = text("media");
    out.stateMessage = text("job-printer-state-message");
    out.printer = text("job-printer-uri").section(u'/', -1);
    ippDelete(response);
    return out;
}

CupsJob waitForCupsJob(int id)
{
    QElapsedTimer clock;
    clock.start();
    CupsJob job;
    while (clock.elapsed() < 90000) {
        job = cupsJob(id);
        // Canceled (7), aborted (8) and completed (9) all end the wait; pending, held and
        // processing keep polling. After a timeout the last attributes read are returned.
        if (job.state >= IPP_JSTATE_CANCELED)
            break;
        QThread::msleep(200);
    }
    return job;
}

QString cupsJobOutput(const QString &queue, int id)
{
    const QDir folder(outFolder(queue));
    // "job_<id>-<title>.pdf" by the queue's configuration; the stock driver's label option
    // can turn it into "<title>-job_<id>.pdf".
    const QStringList patterns = {QStringLiteral("job_%1-*.pdf").arg(id),
                                  QStringLiteral("*-job_%1.pdf").arg(id)};
    QElapsedTimer clock;
    clock.start();
    // The do-while looks at least once before the 10 s limit applies; with several matches the
    // first name listed wins.
    do {
        const QStringList files = folder.entryList(patterns, QDir::Files);
        if (!files.isEmpty())
            return folder.filePath(files.first());
        QThread::msleep(200);
    } while (clock.elapsed() < 10000);
    return {};
}

QMap<int, QString> cupsJobOutputsAfter(const QString &queue, int after)
{
    // "job_<id>-<title>.pdf" or "<title>-job_<id>.pdf", as cupsJobOutput finds them.
    static const QRegularExpression id(QStringLiteral("(?:^job_(\\d+)-)|(?:-job_(\\d+)\\.pdf$)"));
    const QDir folder(outFolder(queue));
    QMap<int, QString> out;
    for (const QString &name : folder.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        const QRegularExpressionMatch m = id.match(name);
        if (!m.hasMatch())
            continue;
        // Only one group captures, e.g. "report-job_42.pdf" fills group 2 with "42".
        const int job = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toInt();
        if (job > after)
            out.insert(job, folder.filePath(name));
    }
    return out;
}

QString runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int newestCupsJob(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    const int n =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    // A count of zero or less skips the loop, so the result stays 0.
    for (int i = 0; i < n; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return newest;
}

} // namespace fk::test
