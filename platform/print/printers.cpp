/*
 * Queries the local print system for printer names, queue details, the default printer and a
 * printer's paper trays. Each function builds its own CupsDests, so the list is fetched fresh and
 * freed on return. trays() reads the InputSlot choices from the queue's PPD when one is available,
 * otherwise the IPP media-source values, and then numbers them with assignTrayCodes.
 */
#include "platform/print/printers.h"

#include "platform/print/cupsdest.h"
#include "platform/print/printerror.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

#include <cups/ppd.h>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcPrinters, "fendrake.print.printers", QtWarningMsg)

namespace print {

using detail::CupsDests;

QStringList printerNames()
{
    CupsDests dests;
    QStringList names;
    for (int i = 0; i < dests.count(); ++i)
        names.append(CupsDests::displayName(dests.at(i)));
    return names;
}

bool isNetworkDevice(const QString &deviceUri, bool remoteQueue)
{
    // A queue the print system flags as remote counts as network whatever its device URI.
    if (remoteQueue)
        return true;
    static const char *const schemes[] = {"ipp",    "ipps", "http", "https",
                                          "socket", "lpd",  "smb",  "dnssd"};
    const QString scheme = deviceUri.section(u':', 0, 0).toLower();
    return std::any_of(std::cbegin(schemes), std::cend(schemes),
                       [&scheme](const char *s) { return scheme == QLatin1String(s); });
}

QList<PrintQueue> printQueues()
{
    CupsDests dests;
    QList<PrintQueue> queues;
    for (int i = 0; i < dests.count(); ++i) {
        const cups_dest_t *dest = dests.at(i);
        PrintQueue queue;
        queue.name = CupsDests::displayName(dest);
        // A missing device-uri option gives an empty URI, which matches no scheme.
        queue.deviceUri =
            QString::fromUtf8(cupsGetOption("device-uri", dest->num_options, dest->options));
        // printer-type is a decimal bit mask. An absent value converts to 0, which leaves the
        // remote bit clear.
        const int type =
            QByteArray(cupsGetOption("printer-type", dest->num_options, dest->options)).toInt();
        queue.network = isNetworkDevice(queue.deviceUri, (type & CUPS_PRINTER_REMOTE) != 0);
        queues.append(queue);
    }
    return queues;
}

QString defaultPrinter()
{
    CupsDests dests;
    for (int i = 0; i < dests.count(); ++i) {
        // The first destination flagged default wins. With none flagged, the result is empty.
        if (dests.at(i)->is_default)
            return CupsDests::displayName(dests.at(i));
    }
    return {};
}

bool isInstalled(const QString &printer)
{
    CupsDests dests;
    return dests.find(printer) != nullptr;
}

namespace {

// The PPD interface is deprecated in libcups but still the only way to read a
// queue's driver choices with their names; a PPD-less (IPP) queue falls back to
// media-source below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool traysFromPpd(const char *queue, QList<Tray> &out)
{
    // False sends trays() to the IPP path. So does an unreadable PPD below.
    const char *path = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue);
    if (!path)
        return false;
    // cupsGetPPD2 copies the PPD into a temporary file that is ours to remove.
    const QByteArray file(path);
    ppd_file_t *ppd = ppdOpenFile(file.constData());
    if (!ppd) {
        qCWarning(lcPrinters) << "unreadable PPD of" << queue;
        ::unlink(file.constData());
        return false;
    }
    if (ppd_option_t *slot = ppdFindOption(ppd, "InputSlot")) {
        for (int i = 0; i < slot->num_choices; ++i) {
            const ppd_choice_t &c = slot->choices[i];
            Tray tray;
            tray.option = QStringLiteral("InputSlot");
            tray.choice = QString::fromUtf8(c.choice);
            // A choice with empty text uses its keyword as the displayed name.
            tray.text = QString::fromUtf8(c.text[0] ? c.text : c.choice);
            tray.isDefault = qstrcmp(c.choice, slot->defchoice) == 0;
            out.append(tray);
        }
    }
    // A PPD with no InputSlot option still returns true with nothing appended, so the IPP fallback
    // is skipped for that queue.
    ppdClose(ppd);
    ::unlink(file.constData());
    return true;
}

#pragma GCC diagnostic pop

void traysFromIpp(cups_dest_t *dest, QList<Tray> &out)
{
    cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info)
        return;
    ipp_attribute_t *supported =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source");
    ipp_attribute_t *deflt = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-source");
    const char *defaultValue = deflt ? ippGetString(deflt, 0, nullptr) : nullptr;
    const int n = supported ? ippGetCount(supported) : 0;
    for (int i = 0; i < n; ++i) {
        const char *value = ippGetString(supported, i, nullptr);
        if (!value)
            continue;
        Tray tray;
        tray.option = QStringLiteral("media-source");
        tray.choice = QString::fromUtf8(value);
        const char *text =
            cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest, info, "media-source", value);
        tray.text = QString::fromUtf8(text ? text : value);
        tray.isDefault = defaultValue && qstrcmp(value, defaultValue) == 0;
        out.append(tray);
    }
    cupsFreeDestInfo(info);
}

} // namespace

QList<Tray> trays(const QString &printer)
{
    CupsDests dests;
    cups_dest_t *dest = dests.find(printer);
    if (!dest)
        throw Error(QStringLiteral("The printer \"%1\" is not installed.").arg(printer));
    QList<Tray> list;
    if (!traysFromPpd(dest->name, list))
        traysFromIpp(dest, list);
    // Codes are assigned only once the whole list is built, because a tray loses a well-known code
    // that an earlier tray already took.
    assignTrayCodes(list);
    return list;
}

} // namespace print
