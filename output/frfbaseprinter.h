#pragma once

// Where the report hosts print: the printer of a printer usage, and a prepared report sent to it.

#include "platform/print/job.h"
#include "platform/report/document.h"

#include <QString>

#include <optional>

// The printer, tray and copies of the usage for the next print run; nullopt when the usage
// cannot be selected (the user has been told why). Print errors throw print::Error.
std::optional<print::JobSettings> SelectReportPrinter(const QString &usage);

// Queues every page of the prepared report on the printer; returns the print system's job id.
// Throws print::Error or report::ReportError.
int PrintReportDocument(const report::Document &document, const print::JobSettings &printer);
