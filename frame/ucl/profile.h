#pragma once

// The utility unit's settings routines: the per-user profile file (the program family's
// "win.ini") and the values kept in the registry (printer locations, current location).

#include "platform/settings/registry.h"

#include <QString>

namespace ucl {

// The per-user profile file: <generic config>/Mossbridge/win.ini.
QString WinIniFileName();

// A value of the profile file, at most 255 characters.
QString ReadWinIniString(const QString &section, const QString &key,
                         const QString &defaultValue = QString());
// Writes a value to the profile file at once. Throws std::runtime_error when the file
// cannot be written.
void WriteWinIniString(const QString &section, const QString &key, const QString &value);

// The program file's name, used for the registry root (the name given to InitRunFolders
// when set, else the running program file's name).
QString ProgramFileName();

// The registry root "Software\Mossbridge\<program file name>" (no trailing backslash).
QString RegistryRoot();
// The registry below that root.
settings::Registry ProgramRegistry();

// The names of the sub-keys of "Printers" below the registry root as a comma text;
// "Default" when there are none.
QString GetPrinterLocations();
// The family-wide value "CurrentLocation" of "Software\Mossbridge\", default "Default".
QString GetCurrentLocation();
void SetCurrentLocation(const QString &name);

} // namespace ucl
