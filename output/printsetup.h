#pragma once

// What the printer setup dialog does to the usage settings of one location, without a window:
// the tray rules of Set and Set All, twin usages, and the exchange with the file
// "prnsetup.ini" (one section per usage), locally and in the shared folder.

#include <QList>
#include <QString>
#include <QStringList>

class TPrinterLocation;
namespace settings {
class IniFile;
}

// One tray as the dialog lists it: the driver's name and the tray's code.
struct TTrayEntry
{
    QString name;
    int code = 0;
    bool operator==(const TTrayEntry &) const = default;
};

// The trays of an installed printer in the driver's order. Throws print::Error when they
// cannot be read.
QList<TTrayEntry> PrinterTrayEntries(const QString &printer);

// The position of the first tray whose name contains n in decimal; -1 when none.
int FindTrayByNumber(const QList<TTrayEntry> &trays, int n);

// The tray Set All gives a tray-selecting usage: "CarStickers" the tray with "1" in its name;
// on a printer with fewer than 3 trays the chosen one; else "LabelPrinter" the tray with "1",
// a usage with "COPY1" in its name the tray with "3", "COPY2" the tray with "2", any other the
// first. A search that finds nothing takes the first tray. -1 for a printer without trays.
int SetAllTrayIndex(const QString &usage, const QList<TTrayEntry> &trays, int chosenIndex);

// The usages whose printer Set All keeps once they have one.
bool KeepsOwnPrinterOnSetAll(const QString &usage);

// The twin of usages[index]: a usage whose name, like this one's, ends in "1" or "2" and is
// the same without that last character (case ignored); -1 when there is none.
int FindTwinUsage(const QStringList &usages, int index);

// What Set, Clear and Set All write for one usage.
struct TUsageChoice
{
    bool enabled = true;
    QString printer;
    int copies = 1;
    // Written only when the usage selects trays. A printer without trays gives the
    // automatic tray (code 15, no name): the printer chooses.
    const TTrayEntry *tray = nullptr;
};
void WriteUsageChoice(TPrinterLocation &location, const QString &usage, const TUsageChoice &choice);
void ClearUsage(TPrinterLocation &location, const QString &usage);
// Set All over the usages in list order with the chosen printer, copies, its trays and the
// tray chosen in the list; marks every usage configured.
void SetAllUsages(TPrinterLocation &location, const QStringList &usages, const QString &printer,
                  int copies, const QList<TTrayEntry> &trays, int chosenTray);

// --- prnsetup.ini ------------------------------------------------------------------------------
// The file's name wherever it lies.
QString PrnSetupFileName();
// "prnsetup.ini" in the program's folder; where that folder is not writable, in the user's data
// folder (as the program's INI file).
QString LocalPrnSetupFile();
// "prnsetup.ini" in the folder of the file named by [General] FileOnServer of the program's INI
// file; empty without that key. A relative name is taken from the program's folder.
QString ServerPrnSetupFile(const settings::IniFile *programIni);

// For every usage: erases its section and writes the seven keys from the location (flags
// "1"/"0", integers in decimal; missing values read as Required 0, Enabled 0, TrayCode 0,
// Copies 1, TraySelect 0). Writes the file; throws std::runtime_error when it cannot.
void SaveUsagesToIni(const TPrinterLocation &location, const QStringList &usages,
                     settings::IniFile &ini);
// For every usage with a section in the file: writes its seven values into the location
// (missing keys as above, PrinterName and TrayName empty). Returns the usages imported.
QStringList LoadUsagesFromIni(TPrinterLocation &location, const QStringList &usages,
                              const settings::IniFile &ini);
