/*
 * Renders a print job into a temporary PDF and queues it on the print system. The constructor
 * opens the spool file and a PDF writer on it. painter() begins a painter on first use, newPage()
 * adds pages, and submit() ends painting, checks the file and passes it to submitPdf. submitPdf
 * finds the destination, merges its saved options with the tray, copies and media, and prints the
 * file. submitRaw sends bytes unfiltered through the create, start, write and finish job calls.
 * Failures surface as print::Error.
 */
#include "platform/print/job.h"

#include "platform/print/cupsdest.h"
#include "platform/print/printerror.h"
#include "platform/print/printers.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cups/cups.h>

Q_LOGGING_CATEGORY(lcJob, "fendrake.print.job", QtWarningMsg)

namespace print {

namespace {

// submitPdf checks this bound, so a count outside 1 to 1000 throws before the print system is
// contacted.
constexpr int kMaxCopies = 1000;

// cups options, freed with the object.
class CupsOptions
{
public:
    // Frees everything cupsAddOption allocated, so a throw after options were added still releases
    // them.
    ~CupsOptions() { cupsFreeOptions(m_count, m_options); }
    void add(const QString &name, const QString &value)
    {
        // cupsAddOption returns the new count and may reallocate the array, so both members are
        // updated from the one call. A name already present has its value replaced.
        m_count = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(), m_count,
                                &m_options);
    }
    void addFrom(const cups_dest_t *dest)
    {
        for (int i = 0; i < dest->num_options; ++i) {
            m_count =
                cupsAddOption(dest->options[i].name, dest->options[i].value, m_count, &m_options);
        }
    }
    int count() const { return m_count; }
    cups_option_t *options() const { return m_options; }

private:
    int m_count = 0;
    cups_option_t *m_options = nullptr;
};

// The tray option for the settings: the named tray when the printer knows
// it, else the tray of the code. Automatic with no automatic tray sends no
// option, so the printer picks.
const Tray *chooseTray(const QList<Tray> &trays, const JobSettings &s)
{
    // A named tray wins when it matches either the keyword or the driver text, case ignored. A
    // name that matches nothing falls through to the code.
    if (!s.trayName.isEmpty()) {
        for (const Tray &tray : trays) {
            if (tray.choice.compare(s.trayName, Qt::CaseInsensitive) == 0 ||
                tray.text.compare(s.trayName, Qt::CaseInsensitive) == 0)
                return &tray;
        }
    }
    const Tray *tray = trayForCode(trays, s.trayCode);
    // Example: code 2 on a printer with no Lower tray throws. Code 15 or 7 with no automatic tray
    // returns nullptr, and no tray option is sent.
    if (!tray && !isAutomaticTrayCode(s.trayCode)) {
        throw Error(QStringLiteral("The printer \"%1\" has no paper tray with code %2.")
                        .arg(s.printer)
                        .arg(s.trayCode));
    }
    return tray;
}

} // namespace

Job::Job(JobSettings settings, const QPageLayout &layout) : m_settings(std::move(settings))
{
    // QTemporaryFile replaces the XXXXXX with a unique suffix and removes the file when m_file is
    // destroyed.
    const QString folder =
        m_settings.tempFolder.isEmpty() ? QDir::tempPath() : m_settings.tempFolder;
    m_file = std::make_unique<QTemporaryFile>(
        QDir(folder).filePath(QStringLiteral("fendrake-print-XXXXXX.pdf")));
    if (!m_file->open())
        throw Error(
            QStringLiteral("Cannot create a temporary print file: %1").arg(m_file->errorString()));
    // The writer paints into the already open file, not a path, so QTemporaryFile keeps ownership
    // of the spool file.
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setPageLayout(layout);
    m_writer->setTitle(m_settings.title);
    m_writer->setCreator(QStringLiteral("Fendrake"));
}

Job::~Job()
{
    // Ending an unfinished painter writes the PDF trailer into the file,
    // which QTemporaryFile then removes.
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

QPainter &Job::painter()
{
    // After submit the painter has ended, so painting on the same writer is refused.
    if (m_submitted)
        throw Error(QStringLiteral("The print job has already been sent."));
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get()))
            throw Error(QStringLiteral("Cannot start painting the print job."));
    }
    return *m_painter;
}

QPdfWriter &Job::device()
{
    return *m_writer;
}

void Job::newPage()
{
    // Begins painting first, so a call made before any drawing still acts on a writer with an
    // active painter.
    painter();
    m_writer->newPage();
}

int Job::submit()
{
    painter(); // a job without painting still prints one empty page
    // Ending the painter writes the PDF trailer. The flag is set before the checks, so a failed
    // submit still blocks further painting.
    m_painter->end();
    m_submitted = true;
    // A spool file the disk did not take whole is never printed.
    if (m_file->error() != QFileDevice::NoError || !m_file->flush())
        throw Error(
            QStringLiteral("Cannot write the temporary print file: %1").arg(m_file->errorString()));
    return submitPdf(m_file->fileName(), m_settings);
}

int Job::submitPdf(const QString &pdfPath, const JobSettings &settings)
{
    if (settings.copies < 1 || settings.copies > kMaxCopies)
        throw Error(
            QStringLiteral("The number of copies must be between 1 and %1.").arg(kMaxCopies));
    detail::CupsDests dests;
    cups_dest_t *dest = dests.find(settings.printer);
    if (!dest)
        throw Error(QStringLiteral("The printer \"%1\" is not installed.").arg(settings.printer));

    CupsOptions options;
    options.addFrom(dest); // the instance's saved options first, ours override
    // trays() fetches the destinations again and throws if the printer is gone. The returned tray
    // pointer stays valid because the list lives until the function returns.
    const QList<Tray> available = trays(settings.printer);
    if (const Tray *tray = chooseTray(available, settings))
        options.add(tray->option, tray->choice);
    // Copies and media are added after the destination's options, so they replace any saved value
    // of the same name.
    options.add(QStringLiteral("copies"), QString::number(settings.copies));
    if (!settings.media.isEmpty())
        options.add(QStringLiteral("media"), settings.media);

    const QByteArray title =
        (settings.title.isEmpty() ? QStringLiteral("Fendrake") : settings.title).toUtf8();
    // A non-positive id means the print system refused the file, and its last error text is
    // reported.
    const int id =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, QFile::encodeName(pdfPath).constData(),
                       title.constData(), options.count(), options.options());
    if (id <= 0) {
        throw Error(QStringLiteral("Printing to \"%1\" failed: %2")
                        .arg(settings.printer, detail::lastCupsError()));
    }
    qCInfo(lcJob) << "job" << id << "queued on" << settings.printer << "copies" << settings.copies;
    return id;
}

int submitRaw(const QString &printer, const QByteArray &data, const QString &title)
{
    detail::CupsDests dests;
    cups_dest_t *dest = dests.find(printer);
    if (!dest)
        throw Error(QStringLiteral("The printer \"%1\" is not installed.").arg(printer));
    const QByteArray name = (title.isEmpty() ? QStringLiteral("Fendrake") : title).toUtf8();
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, dest->name, name.constData(), 0, nullptr);
    if (id <= 0) {
        throw Error(QStringLiteral("Printing to \"%1\" failed: %2")
                        .arg(printer, detail::lastCupsError()));
    }
    // CUPS_FORMAT_RAW bypasses the print system's filters. The final 1 marks this as the job's
    // only document, and HTTP_STATUS_CONTINUE means the request is still taking data.
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, dest->name, id, name.constData(),
                                  CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE;
    if (sent) {
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) ==
               HTTP_STATUS_CONTINUE;
    }
    // Finishing also ends a document whose sending failed, so the job does not wait forever.
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, dest->name) == IPP_STATUS_OK;
    if (!sent || !finished) {
        const QString reason = detail::lastCupsError();
        // The error text is read before cancelling, because the cancel request would replace the
        // last error.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, dest->name, id, 0);
        throw Error(QStringLiteral("Printing to \"%1\" failed: %2").arg(printer, reason));
    }
    qCInfo(lcJob) << "raw job" << id << "queued on" << printer << data.size() << "bytes";
    return id;
}

} // namespace print
