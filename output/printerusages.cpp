/*
 * Maps a printer usage name to the printer, tray and copies stored for the workstation's location,
 * and prints prepared reports there. SyncPrinterSetup runs first: it fixes qvUser().PrinterKey and
 * rebuilds PrinterUsages from the server, together with a parallel PrinterUsageMarks list in which
 * 1 means configured. SelectPrinterForUsage then resolves a name and checks its stored settings
 * against the installed printers and trays. It leaves the result in one process-wide JobSettings,
 * from which PrintToUsages submits one job per selected usage. Messages for the user go through
 * the replaceable hooks of PrinterUsageUi, so code without a window still logs them.
 */
#include "output/printerusages.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "platform/net/dataset.h"
#include "platform/print/printerror.h"
#include "platform/print/printers.h"
#include "platform/report/painterrenderer.h"
#include "platform/report/report.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPdfWriter>

#include <algorithm>

// The category's default threshold is warning, so the qCInfo traces below stay silent unless
// logging rules enable info for it.
Q_LOGGING_CATEGORY(lcUsages, "fendrake.output.printers", QtWarningMsg)

namespace {

using namespace usagekey;

// The shortest tail of an unconfigured usage name that may stand for a listed usage.
constexpr int kShortestTail = 6;

// One JobSettings for the whole process, created on first use; SelectPrinterForUsage overwrites it
// and printDocument copies from it, so a print uses whatever the last successful selection left.
print::JobSettings &currentPrinter()
{
    static print::JobSettings current;
    return current;
}

// Always logs, and also shows the text when a warning hook is installed; without one (tests, or
// before InstallPrinterUsageMessageBoxes) the log is the only trace.
void warn(const QString &text)
{
    qCWarning(lcUsages).noquote() << text;
    if (PrinterUsageUi().warning)
        PrinterUsageUi().warning(text);
}

// The installed printer of that name, case ignored as printer names are on every print
// system we run on; empty when there is none.
QString findInstalled(const QStringList &installed, const QString &name)
{
    if (name.isEmpty())
        return {};
    // Returns the installed spelling of the first case-insensitive match in list order, and that
    // spelling is what later reaches the print job.
    for (const QString &p : installed) {
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return {};
}

// A printer name as other systems write it ("\\server\queue", "ipp:queue") found by its
// last part.
QString findInstalledByName(const QStringList &installed, const QString &text)
{
    QString found = findInstalled(installed, text);
    if (found.isEmpty()) {
        // The later of the last backslash and the last colon marks where the queue name starts:
        // "\\server\queue" and "ipp:queue" both retry with "queue"; with neither character cut is
        // -1 and the empty first result stands.
        const qsizetype cut = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u':'));
        if (cut >= 0)
            found = findInstalled(installed, text.mid(cut + 1));
    }
    return found;
}

// The listed usage an unconfigured name stands for: its first tail (from the second
// character on, down to six characters) that is itself listed, when that one is
// configured; empty otherwise.
QString configuredTail(const QString &usage)
{
    const TqvUser &user = qvUser();
    // Tails are tried longest first; for a 13-character name start runs from 1 to 7, so the
    // shortest tail has 6 characters. The first listed tail decides: if it is not configured the
    // search stops with empty rather than trying shorter tails.
    for (qsizetype start = 1; usage.size() - start >= kShortestTail; ++start) {
        const int index = FindPrinterUsage(usage.mid(start));
        if (index < 0)
            continue;
        if (user.PrinterUsageMarks.value(index) == 1)
            return user.PrinterUsages.at(index);
        return {};
    }
    return {};
}

QString exceptionText(const std::exception &e)
{
    // A print::Error carries its own message text, which is preferred over what() read as UTF-8.
    if (const auto *p = dynamic_cast<const print::Error *>(&e))
        return p->message();
    return QString::fromUtf8(e.what());
}

// One prepared document as one print job on the current printer.
int printDocument(const report::Document &doc, const QString &title, int copies)
{
    // A copy, so this job's copies and title never leak into the process-wide selection.
    print::JobSettings settings = currentPrinter();
    settings.copies = copies;
    settings.title = title;
    settings.tempFolder = ucl::RunTempFolder();
    auto layoutOf = [](const report::Page &page) {
        // The size is passed portrait-shaped with the orientation given separately: an 842 x 595
        // point page becomes a 595 x 842 size marked Landscape.
        const bool landscape = page.size.width() > page.size.height();
        const QPageSize size(landscape ? page.size.transposed() : page.size, QPageSize::Point,
                             QString(), QPageSize::ExactMatch);
        return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF());
    };
    // Checked before the job is created, because the job's constructor takes the first page's
    // layout.
    if (doc.pages.empty())
        throw print::Error(QStringLiteral("The report has no pages to print."));
    print::Job job(settings, layoutOf(doc.pages.front()));
    // Rendering scales points to device units by dpi / 72, e.g. 600 dpi gives about 8.33 device
    // units per point.
    for (size_t i = 0; i < doc.pages.size(); ++i) {
        // Each later page sets its own layout before the new page starts, so pages of mixed
        // orientation keep theirs.
        if (i > 0) {
            job.device().setPageLayout(layoutOf(doc.pages[i]));
            job.newPage();
        }
        // Full-page coordinates: the layout has no margins, so (0, 0) is the paper's corner.
        report::renderPage(job.painter(), doc.pages[i], job.device().logicalDpiX() / 72.0);
    }
    // The id from submit is what PrintToUsages collects.
    return job.submit();
}

} // namespace

TPrinterUsageUi &PrinterUsageUi()
{
    // A single hook set for the process; callers assign its members in place through this
    // reference.
    static TPrinterUsageUi ui;
    return ui;
}

void InstallPrinterUsageMessageBoxes()
{
    // Only the warning hook is set here; showPrinterSetup keeps whatever it held.
    PrinterUsageUi().warning = [](const QString &text) {
        QMessageBox::warning(ucl::FrontWindow(), connectionSettings().GetAppName(), text,
                             QMessageBox::Ok);
    };
}

int FindPrinterUsage(const QString &usage)
{
    const QStringList &usages = qvUser().PrinterUsages;
    // Linear, case-insensitive, first match wins; the index found also addresses
    // PrinterUsageMarks.
    for (int i = 0; i < usages.size(); ++i) {
        if (usages.at(i).compare(usage, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IsPrinterUsageConfigured(const QString &usage)
{
    const int index = FindPrinterUsage(usage);
    // value() gives 0 for an index past the end of the marks, so a usage without a mark counts as
    // not configured.
    return index >= 0 && qvUser().PrinterUsageMarks.value(index) == 1;
}

void SetPrinterUsageConfigured(const QString &usage, bool configured)
{
    const int index = FindPrinterUsage(usage);
    if (index < 0)
        return;
    QList<int> &marks = qvUser().PrinterUsageMarks;
    // Grows the marks to the usage list's length, with new entries 0, so the index is in range
    // before writing.
    marks.resize(qvUser().PrinterUsages.size());
    marks[index] = configured ? 1 : 0;
}

void SyncPrinterSetup(net::IDataTransport &socket)
{
    TqvUser &user = qvUser();
    // PrinterKey must be set before the location is built from it; SelectPrinterForUsage and
    // GetUsageCopies later read the same key.
    user.PrinterKey = TPrinterLocation::KeyOfLocation(ucl::GetCurrentLocation());
    TPrinterLocation location(user.PrinterKey);
    const QStringList installed = print::printerNames();
    const qint64 appId = qvApplication().ID;

    net::Dataset query(&socket);
    query.setReadOnly(true);
    // Only a location with no stored settings is seeded, from rows matched on the upper-cased
    // login domain; an existing location keeps its choices. A row with a null TRAYCODE leaves the
    // tray code unwritten.
    if (!location.exists()) {
        // A workstation or location never set up starts from its domain's defaults.
        query.setSql(QStringLiteral(
            "SELECT * FROM app_domain_printers WHERE appid=:appid AND domain=:domain"));
        query.setParam(QStringLiteral("appid"), appId, net::FieldType::Integer);
        query.setParam(QStringLiteral("domain"), user.LoginDomain.toUpper(), net::FieldType::Text);
        query.open();
        for (query.first(); !query.eof(); query.next()) {
            const QString usage = query.fieldByName(u"PRINTERUSAGE").asString();
            if (usage.isEmpty())
                continue;
            location.writeString(usage, kPrinterName, query.fieldByName(u"PRINTERNAME").asString());
            location.writeString(usage, kTrayName, query.fieldByName(u"TRAYNAME").asString());
            const net::Field &trayCode = query.fieldByName(u"TRAYCODE");
            if (!trayCode.isNull())
                location.writeInteger(usage, kTrayCode, int(trayCode.asInteger()));
        }
        query.close();
        qCInfo(lcUsages) << "location" << user.PrinterKey << "seeded for domain"
                         << user.LoginDomain.toUpper();
    }

    query.setSql(QStringLiteral("SELECT * FROM app_printers WHERE appid=:appid"));
    query.setParam(QStringLiteral("appid"), appId, net::FieldType::Integer);
    query.open();
    // Both lists are rebuilt together in server order, keeping PrinterUsageMarks[i] paired with
    // PrinterUsages[i].
    user.PrinterUsages.clear();
    user.PrinterUsageMarks.clear();
    for (query.first(); !query.eof(); query.next()) {
        const QString usage = query.fieldByName(u"PRINTERUSAGE").asString();
        if (usage.isEmpty())
            continue;
        const bool required = query.fieldByName(u"REQUIRED").asInteger() == 1;
        const bool traySelect = query.fieldByName(u"TRAYSELECT").asInteger() == 1;
        // Read before the two writes below, which would create the section and make every usage
        // look set up.
        const bool hadSection = location.hasSection(usage);
        location.writeInteger(usage, kRequired, int(query.fieldByName(u"REQUIRED").asInteger()));
        location.writeInteger(usage, kTraySelect,
                              int(query.fieldByName(u"TRAYSELECT").asInteger()));
        // A usage that is not required is always marked configured. A required one needs a section
        // from before this sync and an installed stored printer, plus a stored tray name when it
        // selects trays.
        bool configured = true;
        if (required) {
            const bool printerInstalled =
                hadSection &&
                !findInstalled(installed, location.readString(usage, kPrinterName)).isEmpty();
            if (!printerInstalled ||
                (traySelect && location.readString(usage, kTrayName).isEmpty())) {
                configured = false;
            } else if (!traySelect) {
                // The usage prints from the printer's first tray.
                location.writeInteger(usage, kTrayCode, print::traycode::Auto);
                location.writeString(usage, kTrayName, QString());
            }
        }
        user.PrinterUsages.append(usage);
        user.PrinterUsageMarks.append(configured ? 1 : 0);
    }
    query.close();
    location.sync();
    qCInfo(lcUsages) << "printer usages" << user.PrinterUsages << "marks" << user.PrinterUsageMarks;
}

std::optional<TUsageTray> ChooseUsageTray(const QList<print::Tray> &trays,
                                          const TPrinterUsageSettings &settings)
{
    // A printer that offers no tray choice at all prints from wherever it takes paper.
    if (trays.isEmpty())
        return TUsageTray{print::traycode::Auto, QString()};
    const print::Tray *named = nullptr;
    if (!settings.TrayName.isEmpty()) {
        // The stored name may match either the driver's display text or the choice keyword, case
        // ignored; the first tray matching either wins.
        for (const print::Tray &tray : trays) {
            if (tray.text.compare(settings.TrayName, Qt::CaseInsensitive) == 0 ||
                tray.choice.compare(settings.TrayName, Qt::CaseInsensitive) == 0) {
                named = &tray;
                break;
            }
        }
    }
    if (named) {
        // The stored code must belong to the named tray, or the settings were written for
        // another printer.
        const bool same =
            settings.TrayCode == named->code || (print::isAutomaticTrayCode(settings.TrayCode) &&
                                                 print::isAutomaticTrayCode(named->code));
        // Codes that print::isAutomaticTrayCode accepts on both sides count as equal; any other
        // mismatch rejects the settings.
        if (!same)
            return std::nullopt;
        // The name returned is the choice keyword, whichever of the two strings matched.
        return TUsageTray{named->code, named->choice};
    }
    // No offered tray matched, or none was stored: a tray-selecting usage has no fallback, while
    // any other usage takes the first offered tray.
    if (settings.TraySelect)
        return std::nullopt;
    return TUsageTray{trays.first().code, trays.first().choice};
}

bool SelectPrinterForUsage(const QString &usage)
{
    const QStringList installed = print::printerNames();
    // The section read below; it differs from usage only when an unconfigured usage borrows a
    // configured tail.
    QString section = usage;
    const int index = FindPrinterUsage(usage);
    if (index < 0) {
        // Not a usage: an installed printer prints with its own defaults.
        const QString printer = findInstalledByName(installed, usage);
        if (printer.isEmpty()) {
            warn(QStringLiteral("\"%1\" is neither a printer usage nor an installed printer.")
                     .arg(usage));
            return false;
        }
        // Default settings with only the printer set, replacing any earlier tray or paper choice.
        print::JobSettings defaults;
        defaults.printer = printer;
        currentPrinter() = defaults;
        qCInfo(lcUsages) << "printer" << printer << "selected with its defaults";
        return true;
    }
    // An unconfigured usage borrows a configured tail's section: an unconfigured
    // "CopyLabelPrinter" prints with a configured "LabelPrinter" when no longer tail is listed.
    // Otherwise the setup dialog is opened and the usage's own section is read afterwards,
    // whatever the dialog left there.
    if (qvUser().PrinterUsageMarks.value(index) != 1) {
        const QString tail = configuredTail(usage);
        if (!tail.isEmpty())
            section = tail;
        else
            ShowPrinterSetup(usage);
    }

    const TPrinterLocation location(qvUser().PrinterKey);
    const TPrinterUsageSettings settings = location.read(section);
    // A switched-off usage returns false after logging only, with no message to the user.
    if (!settings.Enabled) {
        qCInfo(lcUsages) << "usage" << section << "is switched off";
        return false;
    }
    if (settings.PrinterName.isEmpty()) {
        warn(QStringLiteral("No printer is set up for the printer usage \"%1\".").arg(section));
        return false;
    }
    const QString printer = findInstalled(installed, settings.PrinterName);
    if (printer.isEmpty()) {
        warn(QStringLiteral("The printer \"%1\" of the printer usage \"%2\" is not installed.")
                 .arg(settings.PrinterName, section));
        return false;
    }

    QList<print::Tray> trays;
    try {
        trays = print::trays(printer);
    } catch (const print::Error &e) {
        throw print::Error(QStringLiteral("Cannot setup Printers.\n") + e.message());
    }
    const std::optional<TUsageTray> tray = ChooseUsageTray(trays, settings);
    if (!tray) {
        qCWarning(lcUsages) << "usage" << section << "tray" << settings.TrayName << "code"
                            << settings.TrayCode << "does not fit printer" << printer;
        throw print::Error(QStringLiteral("Printers were not properly setup."));
    }
    // Fresh settings; copies and title are set per job by printDocument.
    print::JobSettings selected;
    selected.printer = printer;
    selected.trayCode = tray->code;
    selected.trayName = tray->name;
    // The paper chosen in the printer's properties, when one was.
    selected.media = ReadPrinterProperties(printer).PaperSize;
    currentPrinter() = selected;
    qCInfo(lcUsages) << "usage" << section << "selected printer" << printer << "tray" << tray->name
                     << tray->code;
    return true;
}

QList<int> PrintToUsages(report::Report &report, const QString &usages)
{
    QList<int> jobs;
    std::optional<report::Document> prepared;
    // Usages are handled in list order; an empty entry such as the middle one of "A,,B" is
    // skipped.
    for (const QString &usage : ucl::FromCommaText(usages)) {
        if (usage.isEmpty())
            continue;
        if (!SelectPrinterForUsage(usage))
            continue;
        // Prepared lazily, at most once and only if some usage was selected; every usage prints
        // the same prepared document.
        if (!prepared)
            prepared = report.prepare();
        // Only printing errors are caught here; the printer named in the message is the one just
        // selected.
        try {
            jobs.append(printDocument(*prepared, report.title(), GetUsageCopies(usage)));
        } catch (const std::exception &e) {
            warn(QStringLiteral("Error printing to %1\nReason: %2")
                     .arg(currentPrinter().printer, exceptionText(e)));
        }
    }
    return jobs;
}

int GetUsageCopies(const QString &usage)
{
    // The third argument is the fallback, 1.
    return TPrinterLocation(qvUser().PrinterKey).readInteger(usage, kCopies, 1);
}

void ShowPrinterSetup(const QString &usage)
{
    // Without a dialog hook the request is only logged and the caller carries on with the settings
    // as stored.
    if (PrinterUsageUi().showPrinterSetup)
        PrinterUsageUi().showPrinterSetup(usage);
    else
        qCWarning(lcUsages) << "no printer setup dialog to open at" << usage;
}

const print::JobSettings &CurrentPrinter()
{
    return currentPrinter();
}
