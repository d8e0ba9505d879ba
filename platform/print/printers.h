#pragma once

#include "platform/print/traycodes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace print {

// The printers installed on this workstation, as the print system lists them.
// Instances appear as "printer/instance".
QStringList printerNames();

// The workstation's default printer; empty when there is none.
QString defaultPrinter();

// Whether a printer of exactly that name is installed.
bool isInstalled(const QString &printer);

// The paper trays of a printer in the driver's order, with their codes:
// the PPD's InputSlot choices, else the IPP media-source values. A printer
// that offers no tray choice gives an empty list. Throws print::Error when
// the printer is not installed.
QList<Tray> trays(const QString &printer);

} // namespace print
