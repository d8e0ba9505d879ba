/*
 * Applies the printer setup dialog's rules to one location's usage settings without a window, and
 * copies those settings to and from prnsetup.ini. SetAllTrayIndex and FindTrayByNumber pick trays
 * from the entries PrinterTrayEntries lists. WriteUsageChoice, ClearUsage and SetAllUsages write
 * through TPrinterLocation and sync it. Saving and loading share the kIniKeys table and
 * normalised, so both directions handle the same keys in the same order with the same defaults.
 */
#include "output/printsetup.h"

#include "frame/ucl/profile.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "platform/files/wholefile.h"
#include "platform/print/printers.h"
#include "platform/settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

using namespace usagekey;

// The keys of a usage's section in prnsetup.ini, in the order they are written, with the
// default for a value missing in the registry (export) or in the file (import).
struct IniKey
{
    // Refers to one of the usagekey names, which must outlive the table.
    const QString &name;
    enum Kind
    {
        Flag,
        Text,
        Integer
    } kind;
    // Ignored for Text keys.
    int defaultValue;
};
// This order is the write order inside each section.
const IniKey kIniKeys[] = {
    {kRequired, IniKey::Flag, 0},    {kEnabled, IniKey::Flag, 0},
    {kPrinterName, IniKey::Text, 0}, {kTrayName, IniKey::Text, 0},
    {kTrayCode, IniKey::Integer, 0}, {kCopies, IniKey::Integer, 1},
    {kTraySelect, IniKey::Flag, 0},
};

// A value as the file and the registry both store it: flags "1" or "0", integers in decimal,
// the key's default for a flag or integer that is missing or no number.
QString normalised(const IniKey &key, const QString &stored)
{
    if (key.kind == IniKey::Text)
        return stored;
    bool isNumber = false;
    // A flag stored as " 2 " becomes "1"; Copies stored as "" or "x" becomes "1"; a missing
    // TrayCode becomes "0".
    int value = stored.trimmed().toInt(&isNumber);
    if (!isNumber)
        value = key.defaultValue;
    if (key.kind == IniKey::Flag)
        value = value != 0 ? 1 : 0;
    return QString::number(value);
}

bool endsInOneOrTwo(const QString &name)
{
    return name.endsWith(u'1') || name.endsWith(u'2');
}

} // namespace

QList<TTrayEntry> PrinterTrayEntries(const QString &printer)
{
    QList<TTrayEntry> entries;
    for (const print::Tray &tray : print::trays(printer))
        entries.append({tray.text.isEmpty() ? tray.choice : tray.text, tray.code});
    return entries;
}

int FindTrayByNumber(const QList<TTrayEntry> &trays, int n)
{
    const QString digits = QString::number(n);
    for (int i = 0; i < trays.size(); ++i) {
        // A substring test, so with n = 1 a "Tray 10" listed before "Tray 1" is found first.
        if (trays.at(i).name.contains(digits))
            return i;
    }
    return -1;
}

int SetAllTrayIndex(const QString &usage, const QList<TTrayEntry> &trays, int chosenIndex)
{
    if (trays.isEmpty())
        return -1;
    int index = 0;
    // Order matters: "CarStickers" is searched even on a printer with one or two trays, while the
    // other named rules apply only from three trays up. With four trays, "InvoiceCOPY2" picks the
    // first tray whose name contains "2".
    if (usage.compare(QStringLiteral("CarStickers"), Qt::CaseInsensitive) == 0)
        index = FindTrayByNumber(trays, 1);
    else if (trays.size() < 3)
        index = chosenIndex;
    else if (usage.compare(QStringLiteral("LabelPrinter"), Qt::CaseInsensitive) == 0)
        index = FindTrayByNumber(trays, 1);
    else if (usage.contains(QStringLiteral("COPY1"), Qt::CaseInsensitive))
        index = FindTrayByNumber(trays, 3);
    else if (usage.contains(QStringLiteral("COPY2"), Qt::CaseInsensitive))
        index = FindTrayByNumber(trays, 2);
    // A failed search (-1) or an out-of-range chosen index falls back to the first tray.
    return index >= 0 && index < trays.size() ? index : 0;
}

bool KeepsOwnPrinterOnSetAll(const QString &usage)
{
    for (const char *name : {"Card_Printer", "LabelPrinter", "Paper_Badge"}) {
        if (usage.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int FindTwinUsage(const QStringList &usages, int index)
{
    if (index < 0 || index >= usages.size() || !endsInOneOrTwo(usages.at(index)))
        return -1;
    // With ["Invoice1", "Invoice2"] and index 0 the stem is "Invoice" and the twin is 1.
    const QString stem = usages.at(index).chopped(1);
    for (int i = 0; i < usages.size(); ++i) {
        if (i != index && endsInOneOrTwo(usages.at(i)) &&
            usages.at(i).chopped(1).compare(stem, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void WriteUsageChoice(TPrinterLocation &location, const QString &usage, const TUsageChoice &choice)
{
    location.writeFlag(usage, kEnabled, choice.enabled);
    location.writeString(usage, kPrinterName, choice.printer);
    location.writeInteger(usage, kCopies, choice.copies);
    // A missing TraySelect key counts as selecting; otherwise the stored tray is left alone. A
    // null tray stores the automatic code with no name.
    if (location.readFlag(usage, kTraySelect, true)) {
        location.writeString(usage, kTrayName, choice.tray ? choice.tray->name : QString());
        location.writeInteger(usage, kTrayCode,
                              choice.tray ? choice.tray->code : print::traycode::Auto);
    }
    location.sync();
}

void ClearUsage(TPrinterLocation &location, const QString &usage)
{
    location.writeFlag(usage, kEnabled, false);
    location.writeString(usage, kPrinterName, QString());
    location.writeString(usage, kTrayName, QString());
    location.writeInteger(usage, kTrayCode, 0);
    // Leaves the usage tray-selecting with code 0 and no tray name.
    location.writeFlag(usage, kTraySelect, true);
    location.writeInteger(usage, kCopies, 1);
    location.sync();
}

void SetAllUsages(TPrinterLocation &location, const QStringList &usages, const QString &printer,
                  int copies, const QList<TTrayEntry> &trays, int chosenTray)
{
    for (const QString &usage : usages) {
        // Marked before the keep test, so a usage that keeps its own printer is marked as well.
        SetPrinterUsageConfigured(usage, true);
        if (KeepsOwnPrinterOnSetAll(usage) && !location.readString(usage, kPrinterName).isEmpty())
            continue;
        // With no trays this is -1, so the usage gets the automatic tray.
        const int tray = SetAllTrayIndex(usage, trays, chosenTray);
        WriteUsageChoice(location, usage,
                         {true, printer, copies, tray >= 0 ? &trays.at(tray) : nullptr});
    }
}

QString PrnSetupFileName()
{
    return QStringLiteral("prnsetup.ini");
}

QString LocalPrnSetupFile()
{
    // Where the desktop keeps the user's settings, never beside the program; a file an
    // installation put beside the program is where this user's starts from.
    const QString folder =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/Mossbridge/") + ucl::ProgramFileName());
    const QString file = QDir(folder).filePath(PrnSetupFileName());
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(PrnSetupFileName());
    // The copy happens only when the folder exists or could be made and the user has no file yet;
    // the path is returned either way.
    if (QDir().mkpath(folder) && !QFileInfo::exists(file) && QFileInfo::exists(beside))
        files::CopyWholeFile(beside, file);
    return file;
}

QString ServerPrnSetupFile(const settings::IniFile *programIni)
{
    if (!programIni)
        return {};
    const QString fileOnServer =
        programIni->ReadString(QStringLiteral("General"), QStringLiteral("FileOnServer")).trimmed();
    if (fileOnServer.isEmpty())
        return {};
    // FileOnServer's backslashes become slashes; a relative name is resolved from the program's
    // folder and an absolute one is used as is. "..\shared\app.ini" gives prnsetup.ini in the
    // program folder's ../shared.
    const QFileInfo named(QDir(QCoreApplication::applicationDirPath()),
                          QDir::fromNativeSeparators(fileOnServer));
    return QDir(named.absolutePath()).filePath(PrnSetupFileName());
}

void SaveUsagesToIni(const TPrinterLocation &location, const QStringList &usages,
                     settings::IniFile &ini)
{
    for (const QString &usage : usages) {
        // Erasing first drops keys outside kIniKeys; the file is written once, after all usages.
        ini.EraseSection(usage);
        for (const IniKey &key : kIniKeys)
            ini.WriteString(usage, key.name, normalised(key, location.readString(usage, key.name)));
    }
    ini.UpdateFile();
}

QStringList LoadUsagesFromIni(TPrinterLocation &location, const QStringList &usages,
                              const settings::IniFile &ini)
{
    QStringList imported;
    for (const QString &usage : usages) {
        // A usage without a section keeps its current values and is not reported as imported.
        if (!ini.SectionExists(usage))
            continue;
        for (const IniKey &key : kIniKeys)
            location.writeString(usage, key.name, normalised(key, ini.ReadString(usage, key.name)));
        imported.append(usage);
    }
    // One sync after all the writes.
    location.sync();
    return imported;
}
