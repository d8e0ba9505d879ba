#pragma once

#include "platform/print/traycodes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace print {

// The printers installed on this workstation, as the print system lists them.
// Instances appear as "printer/instance".
QStringList printerNames();

// A print queue of this workstation and where it prints.
struct PrintQueue
{
    QString name;      // as printerNames() lists it
    QString deviceUri; // the queue's device ("socket://host:9100", "usb://...", "cups-pdf:/")
    // Whether the queue reaches a printer over the network (an IPP, HTTP, AppSocket, LPD or
    // SMB device, or a queue another print server shares) rather than one attached to this
    // computer or a file.
    bool network = false;
};

// The print queues installed on this workstation, in the order of printerNames().
QList<PrintQueue> printQueues();

// Whether a queue with this device (and the print system's remote flag) prints over the
// network.
bool isNetworkDevice(const QString &deviceUri, bool remoteQueue = false);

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
