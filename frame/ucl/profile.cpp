/*
 * Reads and writes the per-user profile file through settings::IniFile and builds the registry
 * root from the program name kept by the run-folder code. Printer locations and the current
 * location go through settings::Registry objects, and SetCurrentLocation syncs at once.
 */
#include "frame/ucl/profile.h"

#include "frame/ucl/runfolders.h"
#include "frame/ucl/texts.h"
#include "platform/settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ucl {

QString WinIniFileName()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Mossbridge/win.ini"));
}

QString ReadWinIniString(const QString &section, const QString &key, const QString &defaultValue)
{
    try {
        const settings::IniFile ini(WinIniFileName());
        // Values are cut to 255 characters, and a file that cannot be read gives the default, cut
        // the same way.
        return ini.ReadString(section, key, defaultValue).left(255);
    } catch (const std::runtime_error &) {
        return defaultValue.left(255);
    }
}

void WriteWinIniString(const QString &section, const QString &key, const QString &value)
{
    settings::IniFile ini(WinIniFileName());
    // Write failures are reported, and UpdateFile runs right after the write so the value is
    // written before returning.
    ini.SetReportWriteFailures(true);
    ini.WriteString(section, key, value);
    ini.UpdateFile();
}

QString ProgramFileName()
{
    const QString app = RunAppName();
    // Until InitRunFolders has stored a name, the running program file's name is used.
    return app.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : app;
}

QString RegistryRoot()
{
    return QStringLiteral("Software\\Mossbridge\\") + ProgramFileName();
}

settings::Registry ProgramRegistry()
{
    return settings::Registry(ProgramFileName());
}

QString GetPrinterLocations()
{
    const QStringList locations = ProgramRegistry().subKeys(QStringLiteral("Printers"));
    return locations.isEmpty() ? QStringLiteral("Default") : ToCommaText(locations);
}

QString GetCurrentLocation()
{
    return settings::Registry::Family().readString(QString(), QStringLiteral("CurrentLocation"),
                                                   QStringLiteral("Default"));
}

void SetCurrentLocation(const QString &name)
{
    settings::Registry family = settings::Registry::Family();
    family.writeValue(QString(), QStringLiteral("CurrentLocation"), name);
    family.sync();
}

} // namespace ucl
