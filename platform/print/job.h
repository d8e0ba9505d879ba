#pragma once

#include "platform/print/traycodes.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <memory>

class QPainter;
class QPdfWriter;
class QTemporaryFile;

namespace print {

// Where and how a job prints.
struct JobSettings
{
    QString printer;               // an installed printer, as printerNames() lists it
    int trayCode = traycode::Auto; // used when trayName is empty or unknown to the printer
    QString trayName;              // the tray's choice keyword or driver name, preferred when found
    int copies = 1;                // 1 to 1000
    QString title;                 // the job's name in the print queue
    QString tempFolder;            // where the pages are rendered; empty: the system's temp folder
    QString media;                 // the paper, a print system media name; empty: the printer's
};

// A print job: the caller paints pages with QPainter, submit() hands them to
// the print system with the tray and the number of copies as job options.
// Pages are rendered to a private temporary PDF that is removed with the job.
class Job
{
public:
    explicit Job(JobSettings settings,
                 const QPageLayout &layout = QPageLayout(QPageSize(QPageSize::A4),
                                                         QPageLayout::Portrait, QMarginsF()));
    ~Job();
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // The painter of the current page, begun on first use. Throws print::Error.
    QPainter &painter();
    // The paint device, for its resolution and page layout.
    QPdfWriter &device();
    // Starts the next page.
    void newPage();
    // Ends painting and queues the job; returns the print system's job id.
    // Throws print::Error with the print system's message when it refuses.
    int submit();

    // Queues an existing PDF file with the same options; returns the job id.
    static int submitPdf(const QString &pdfPath, const JobSettings &settings);

private:
    JobSettings m_settings;
    std::unique_ptr<QTemporaryFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    bool m_submitted = false;
};

// Queues bytes on a raw print queue as they are (no filters, no page description): the
// commands or text of a label printer. Returns the job id; throws print::Error.
int submitRaw(const QString &printer, const QByteArray &data, const QString &title);

} // namespace print
