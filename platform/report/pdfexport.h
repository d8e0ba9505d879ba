#pragma once

// Export of a prepared report to a PDF file (through QPdfWriter; pictures as JPEG).

#include "platform/report/document.h"

namespace report {

struct PdfOptions
{
    QString creator = QStringLiteral("Fendrake");
    int resolution = 1200; // dots per inch of the PDF's drawing space
    int jpegQuality = 90;
};

// Writes every page of `doc`; the folder must exist. Throws ReportError naming the file when
// it cannot be written.
void exportPdf(const Document &doc, const QString &fileName, const PdfOptions &options = {});

} // namespace report
