#pragma once

// The private settings of the printer-usage tests: the registry (QSettings), the temporary
// folder and the home folder inside a temporary folder of the test, and a clean slate of
// printer locations before each test.

#include "frame/ucl/profile.h"

#include <QFile>
#include <QTemporaryDir>

namespace fk::test {

// Points the registry, the home folder and the temporary folder into home.
inline void UsePrivateProfile(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("TMPDIR", QFile::encodeName(home.path()));
}

// Removes every printer location and the workstation's current location.
inline void ClearPrinterLocations()
{
    settings::Registry reg = ucl::ProgramRegistry();
    reg.deleteKey(QStringLiteral("Printers"));
    reg.sync();
    settings::Registry family = settings::Registry::Family();
    family.deleteValue(QString(), QStringLiteral("CurrentLocation"));
    family.sync();
}

} // namespace fk::test
