#pragma once

// Printer usages: code that prints names a usage ("DefaultReport", "LabelPrinter", ...), and
// each workstation maps it, per location, to a printer, a paper tray, copies and an enabled
// flag. Seeding at login, selection before a print run, printing a report to usages.

#include "output/printerlocation.h"
#include "platform/print/job.h"
#include "platform/print/traycodes.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace net {
class IDataTransport;
}
namespace report {
class Report;
}

// How the printer usages reach the person at the workstation. The main program installs
// message boxes (InstallPrinterUsageMessageBoxes) and, once it exists, the setup dialog;
// tests install their own.
struct TPrinterUsageUi
{
    // An exclamation box with the application's title and an OK button.
    std::function<void(const QString &text)> warning;
    // The printer setup dialog, shown modally at a usage.
    std::function<void(const QString &usage)> showPrinterSetup;
};
TPrinterUsageUi &PrinterUsageUi();
// Points PrinterUsageUi().warning at a message box.
void InstallPrinterUsageMessageBoxes();

// --- The user's usage list (TqvUser::PrinterUsages with its configured marks) ----------
// The position of a usage in PrinterUsages, case ignored; -1 when it is not a usage.
int FindPrinterUsage(const QString &usage);
bool IsPrinterUsageConfigured(const QString &usage);
// Does nothing for a name that is not a usage.
void SetPrinterUsageConfigured(const QString &usage, bool configured);

// --- Seeding, selection, printing ------------------------------------------------------
// At login, after the user and application records are filled: computes PrinterKey for the
// current location, fills a location never set up from the domain's defaults on the server,
// copies Required and TraySelect of every usage and rebuilds PrinterUsages with the marks.
// A failing query throws net::Error.
void SyncPrinterSetup(net::IDataTransport &socket);

// Makes the usage's printer and tray current for the next print run (CurrentPrinter).
// False: nothing must be printed; the user has been told why, except for a usage that is
// switched off. A name that is not a usage but an installed printer selects that printer
// with its defaults. Throws print::Error "Printers were not properly setup." when the usage's
// tray does not fit the printer, and "Cannot setup Printers." when the printer's trays
// cannot be read.
bool SelectPrinterForUsage(const QString &usage);

// Prepares the report once and prints it to each usage of the comma list, with each usage's
// copies. A usage that cannot be selected is skipped; an error while printing to one usage is
// shown with its reason and the next one is printed. Errors of the selection itself and of
// the preparation reach the caller. Returns the ids of the queued jobs.
QList<int> PrintToUsages(report::Report &report, const QString &usages);

// The usage's Copies under PrinterKey; 1 when absent or not a number.
int GetUsageCopies(const QString &usage);

// Opens the printer setup dialog at the usage (nothing happens until it is installed).
void ShowPrinterSetup(const QString &usage);

// The printer, tray and copies of the next print run, as the last selection left them.
// Process-wide; only the GUI thread selects and prints.
const print::JobSettings &CurrentPrinter();

// The tray a usage prints from on a printer offering these trays: the stored tray when its
// name is offered and its code matches, the printer's first tray for a usage that does not
// select trays, the printer's own choice (automatic) for a printer without any tray choice;
// nullopt when the settings do not fit the printer.
struct TUsageTray
{
    int code = print::traycode::Auto;
    QString name; // the tray's choice keyword; empty: the printer chooses
};
std::optional<TUsageTray> ChooseUsageTray(const QList<print::Tray> &trays,
                                          const TPrinterUsageSettings &settings);
