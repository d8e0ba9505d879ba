/*
 * Selects the printer of a printer usage and sends a prepared report to it. The report is written
 * as a PDF into a temporary file, and that file is submitted as a print job. SelectReportPrinter
 * supplies the settings that PrintReportDocument takes.
 */
#include "output/frfbaseprinter.h"

#include "frame/ucl/runfolders.h"
#include "output/printerusages.h"
#include "platform/report/pdfexport.h"
#include "platform/report/reporterror.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryFile>

Q_LOGGING_CATEGORY(lcReportPrinter, "fendrake.output.reportprinter", QtWarningMsg)

std::optional<print::JobSettings> SelectReportPrinter(const QString &usage)
{
    if (!SelectPrinterForUsage(usage)) {
        qCInfo(lcReportPrinter) << "the printer usage" << usage << "was not selected";
        return std::nullopt;
    }
    return CurrentPrinter();
}

int PrintReportDocument(const report::Document &document, const print::JobSettings &printer)
{
    // The run's own temporary folder is used when there is one, else the system temporary path.
    // The same folder becomes the job's temp folder when the settings name none.
    const QString folder = ucl::RunTempFolder().isEmpty() ? QDir::tempPath() : ucl::RunTempFolder();
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("report-XXXXXX.pdf")));
    if (!file.open())
        throw report::ReportError(
            QStringLiteral("Cannot create a temporary print file: %1").arg(file.errorString()));
    // Opening only reserves the unique name. The handle is closed again so exportPdf can write the
    // file by its name.
    file.close();
    report::exportPdf(document, file.fileName());
    print::JobSettings settings = printer;
    if (settings.tempFolder.isEmpty())
        settings.tempFolder = folder;
    // The print system has its own copy of the file once the job is queued.
    return print::Job::submitPdf(file.fileName(), settings);
}
