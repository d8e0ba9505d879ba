#pragma once

// Printing labels from the current row of a dataset: a label map as a one-page report on the
// printer usages, and a legacy text label as raw text to a port.

#include "output/labelmap.h"
#include "platform/report/report.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace net {
class Dataset;
}

// The usage labels print on, the template every label map is laid on, and the port of
// legacy text labels.
inline const QString kLabelPrinterUsage = QStringLiteral("LabelPrinter");
inline const QString kLabelTemplate = QStringLiteral("label.frf");
inline const QString kLabelPort = QStringLiteral("lpt1:");

// The field values of the dataset's current row for macros (names without regard to case);
// a closed dataset has no fields, an empty one gives empty values.
TFieldValue DatasetFieldValues(net::Dataset *dataset);

// The one-page report of a label map: the template's layout (a new Letter page when the file
// does not exist or none is given) with the elements added to a report-title band of its first
// page. Element geometry is taken over unchanged in the engine's design unit. Throws
// ELabelError for a macro that names no field.
report::Report BuildLabelReport(const QString &mapText, const TFieldValue &values,
                                const QString &templateFile);

// The size of a label's page on the design surface: the template's first page less its
// margins, in the engine's design unit (one pixel of the surface each).
QSize LabelPageSize(const QString &templateFile);

// Builds the label from the dataset's current row and prints it on each usage of the comma
// list (with each usage's copies). Returns the queued jobs' ids.
QList<int> PrintLabelMap(net::Dataset *dataset, const QString &mapText, const QString &usages,
                         const QString &templateFile);

// The bytes of a legacy text label: each line with its macros expanded (control characters
// of the values removed); with skipBlank a line that expands to blanks is dropped and a line
// holding one blank is added at the end for it. Lines are Latin-1 (other characters as "?"),
// each ended by CR LF; no form feed.
QByteArray TextLabelBytes(const QStringList &lines, bool skipBlank, const TFieldValue &values);

// Where a port name such as "lpt1:" prints: the "Ports" setting of the program's registry
// under the port's name without the colon, in upper case (a raw print queue, or an absolute
// device file), else an installed print queue of that name. Never a file in the working folder.
struct TLabelPort
{
    bool device = false; // true: target is a device file; false: a raw print queue
    QString target;
};
// Throws ELabelError when the port is set up nowhere.
TLabelPort ResolveLabelPort(const QString &port);

// Writes the label for the dataset's current row to the port; an empty port does nothing.
// Returns the print job's id (0 for a device file or an empty port).
int PrintTextLabel(net::Dataset *dataset, const QStringList &lines, bool skipBlank,
                   const QString &port);
