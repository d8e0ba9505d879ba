/*
 * Edits, per printer location, which printer, tray, copies and enabled flag each of the user's
 * printer usages uses, and prints test pages for them. The location combo selects a
 * TPrinterLocation held in m_location, and every read and write goes through it. The grid shows
 * one row per usage: row n is usage n-1, and row 0 holds the headings. Selecting a row copies it
 * into the lower editing controls, where Set, Clear or Set All write back and refill the grid. The
 * printer combo drives m_trays, kept index for index with the tray combo. Settings can be copied
 * to and from a local or server prnsetup.ini, and an existing local file is rewritten when the
 * dialog closes with Close.
 */
#include "output/frmprintsetup.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/hgrid.h"
#include "frame/dmmain.h"
#include "frame/security.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "output/printtestpages.h"
#include "platform/print/printers.h"
#include "platform/report/report.h"
#include "platform/settings/inifile.h"
#include "platform/settings/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Warnings only by default; the category records unreadable trays, failed printer properties and
// unwritten ini files.
Q_LOGGING_CATEGORY(lcPrintSetup, "fendrake.output.printsetup", QtWarningMsg)

namespace {

// The one location that cannot be added or deleted; it is compared without regard to case.
const QString kDefaultLocation = QStringLiteral("Default");

// Column indexes of the grid, in display order; colCount sizes the widths array and the grid's
// column count.
enum Column
{
    colUsage,
    colRequired,
    colEnabled,
    colPrinter,
    colTray,
    colTrayCode,
    colCopies,
    colCount
};

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

bool isDefaultLocation(const QString &name)
{
    return name.compare(kDefaultLocation, Qt::CaseInsensitive) == 0;
}

// A location name becomes one level of a registry key: it must name exactly one level.
bool isAcceptableLocationName(const QString &name)
{
    // A name like Floor/2 or one made of blanks is refused.
    return !name.trimmed().isEmpty() && !name.contains(u'\\') && !name.contains(u'/');
}

// The usage counts as set up while a test runs, so the selection does not open this dialog
// again; its mark comes back afterwards, however the test ends.
class ConfiguredForTheRun
{
public:
    // The earlier mark is read before it is overwritten, so the destructor can put it back even
    // when printing throws.
    explicit ConfiguredForTheRun(QString usage)
        : m_usage(std::move(usage)), m_was(IsPrinterUsageConfigured(m_usage))
    {
        SetPrinterUsageConfigured(m_usage, true);
    }
    ~ConfiguredForTheRun() { SetPrinterUsageConfigured(m_usage, m_was); }
    ConfiguredForTheRun(const ConfiguredForTheRun &) = delete;
    ConfiguredForTheRun &operator=(const ConfiguredForTheRun &) = delete;

private:
    QString m_usage;
    bool m_was;
};

// The application's title on its boxes is the program's name (the product title is never
// shown).
QString appTitle()
{
    return connectionSettings().GetAppName();
}

} // namespace

// The server file is derived from the data module's ini file; without a data module a null pointer
// is passed instead.
TPrintSetupFiles TPrintSetupFiles::Current()
{
    TdmMain *dm = dmMain();
    return {LocalPrnSetupFile(), ServerPrnSetupFile(dm ? dm->iniFile() : nullptr)};
}

// Order matters: buildUi creates every control; the printers and their trays come next, then the
// location, which creates m_location before the check for any printer reads from it.
TfrmPrintSetup::TfrmPrintSetup(QWidget *parent, TPrintSetupFiles files)
    : QDialog(parent), m_files(std::move(files))
{
    buildUi();

    const QStringList printers = print::printerNames();
    cbPrinters->addItems(printers);
    // The printer of the current selection wins; when none is set, the system's default printer is
    // shown.
    QString current = CurrentPrinter().printer;
    if (current.isEmpty())
        current = print::defaultPrinter();
    const int printer = cbPrinters->findText(current, Qt::MatchFixedString);
    {
        // The signal is blocked so the tray list is built exactly once, by the explicit call
        // below, whether or not the index changes.
        const QSignalBlocker blocker(cbPrinters);
        // A printer that is not installed falls back to the first listed one, or to no selection
        // when the list is empty.
        cbPrinters->setCurrentIndex(printer >= 0 ? printer : (printers.isEmpty() ? -1 : 0));
    }
    cbPrintersChange();

    // fillLocations blocks the combo's signal, so cbLocationsChange is called by hand to build
    // m_location and fill the grid.
    fillLocations(ucl::GetCurrentLocation());
    cbLocationsChange();

    // A location without any printer starts from the exported settings.
    const QStringList &usages = qvUser().PrinterUsages;
    // A usage counts as having a printer when its PrinterName value at the shown location is not
    // empty.
    const bool anyPrinter = std::any_of(usages.cbegin(), usages.cend(), [this](const QString &u) {
        return !m_location->readString(u, usagekey::kPrinterName).isEmpty();
    });
    if (!anyPrinter) {
        // The local file takes precedence; the server file is used only when there is no local
        // file and a server path is known.
        if (QFileInfo::exists(m_files.local))
            loadFromFile(m_files.local);
        else if (!m_files.server.isEmpty() && QFileInfo::exists(m_files.server))
            loadFromFile(m_files.server);
    }
}

TfrmPrintSetup::~TfrmPrintSetup() = default;

// Creates every control and connects the handlers; nothing is read from the registry or the
// printers here.
void TfrmPrintSetup::buildUi()
{
    setObjectName(QStringLiteral("frmPrintSetup"));
    setWindowTitle(QStringLiteral("Printer Setup"));
    // Design size; the width may grow further down so that every grid column fits.
    resize(817, 474);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Upper panel: the location row and the usage grid.
    auto *pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QVBoxLayout(pnlTop);
    auto *locationRow = new QHBoxLayout;
    auto *lblLocation = new QLabel(QStringLiteral("Current Location:"), pnlTop);
    cbLocations = new QComboBox(pnlTop);
    cbLocations->setObjectName(QStringLiteral("cbLocations"));
    cbLocations->setMinimumWidth(200);
    lblLocation->setBuddy(cbLocations);
    // Flat, text-only tool buttons for the location row.
    auto speedButton = [pnlTop](const char *name, const QString &text) {
        auto *b = new QToolButton(pnlTop);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    btnAddLocation = speedButton("btnAddLocation", QStringLiteral("Add Location"));
    btnDelLocation = speedButton("btnDelLocation", QStringLiteral("Delete Location"));
    btnSetLocation = speedButton("btnSetLocation", QStringLiteral("Set Location"));
    btnSetLocation->setToolTip(QStringLiteral("Set This as your Current Location"));
    locationRow->addWidget(lblLocation);
    locationRow->addWidget(cbLocations);
    locationRow->addWidget(btnAddLocation);
    locationRow->addWidget(btnDelLocation);
    locationRow->addWidget(btnSetLocation);
    locationRow->addStretch(1);
    top->addLayout(locationRow);
    // Why the dialog came up by itself: a print run waits for a usage without a printer.
    lblReason = new QLabel(pnlTop);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setWordWrap(true);
    // Hidden until ShowReason, so it takes no space when the dialog is opened by hand.
    lblReason->setVisible(false);
    top->addWidget(lblReason);

    Grid = new THGrid(pnlTop);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColCount(colCount);
    // Two rows at first, so the fixed heading row and one data row exist before FillUsageGrid sets
    // the real count.
    Grid->setRowCount(2);
    Grid->setFixedRows(1);
    Grid->setDefaultRowHeight(18);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Design widths in pixels, in the order of Column.
    const int widths[colCount] = {148, 51, 48, 328, 112, 61, 40};
    const QStringList headings{QStringLiteral("Printer Usage"), QStringLiteral("Required"),
                               QStringLiteral("Enabled"),       QStringLiteral("Printer Name"),
                               QStringLiteral("Tray"),          QStringLiteral("Tray Code"),
                               QStringLiteral("Copies")};
    // A column is at least as wide as its heading in the grid's font (text 2 pixels in,
    // room on the right), so no heading is cut.
    const QFontMetrics headingMetrics(Grid->font());
    // Example: if "Tray Code" measures 60 pixels, the column needs 68, so its design width of 61
    // grows to 68.
    for (int c = 0; c < colCount; ++c)
        Grid->setColWidths(c, std::max(widths[c],
                                       headingMetrics.horizontalAdvance(headings.at(c)) + 8));
    Grid->setHCol(headings);
    top->addWidget(Grid, 1);
    column->addWidget(pnlTop, 1);
    // The dialog is wide enough for every column of the grid, with room for its frame, the
    // row headings and a vertical scroll bar.
    int columnsWidth = 0;
    for (int c = 0; c < colCount; ++c)
        columnsWidth += Grid->ColWidths(c);
    const QMargins margins = top->contentsMargins();
    // chrome is everything around the columns: the layout's side margins, the grid's frame on both
    // sides, the row heading when shown, and one vertical scroll bar.
    const int chrome =
        margins.left() + margins.right() + 2 * Grid->frameWidth() +
        (!Grid->verticalHeader()->isHidden() ? Grid->verticalHeader()->sizeHint().width() : 0) +
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid);
    // The width only grows: columns summing to 788 plus 40 of chrome give 828, wider than the
    // design width of 817.
    resize(std::max(width(), columnsWidth + chrome), height());

    // Lower panel: the editing controls.
    auto *pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QGridLayout(pnlBottom);
    cbPrinters = new QComboBox(pnlBottom);
    cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
    cbPrinters->setMinimumWidth(320);
    cbTrays = new QComboBox(pnlBottom);
    cbTrays->setObjectName(QStringLiteral("cbTrays"));
    cbTrays->setMinimumWidth(200);
    cbxEnabled = new QCheckBox(QStringLiteral("Enabled"), pnlBottom);
    cbxEnabled->setObjectName(QStringLiteral("cbxEnabled"));
    txtCopies = new QSpinBox(pnlBottom);
    txtCopies->setObjectName(QStringLiteral("txtCopies"));
    // Same range as the copies read back from a selected row, so larger stored counts show as
    // 1000.
    txtCopies->setRange(1, 1000);
    txtCopies->setValue(1);
    auto labelFor = [pnlBottom](const QString &text, QWidget *buddy) {
        auto *label = new QLabel(text, pnlBottom);
        label->setBuddy(buddy);
        return label;
    };
    bottom->addWidget(labelFor(QStringLiteral("Printer To Use"), cbPrinters), 0, 0);
    bottom->addWidget(labelFor(QStringLiteral("Tray to Use"), cbTrays), 0, 1);
    bottom->addWidget(labelFor(QStringLiteral("Copies"), txtCopies), 0, 3);
    bottom->addWidget(cbPrinters, 1, 0);
    bottom->addWidget(cbTrays, 1, 1);
    bottom->addWidget(cbxEnabled, 1, 2);
    bottom->addWidget(txtCopies, 1, 3);

    auto button = [pnlBottom](const char *name, const QString &text) {
        auto *b = new QPushButton(text, pnlBottom);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, none of these buttons becomes the dialog's default button when it
        // has focus.
        b->setAutoDefault(false);
        return b;
    };
    btnSet = button("btnSet", QStringLiteral("Set"));
    btnSetAll = new QToolButton(pnlBottom);
    btnSetAll->setObjectName(QStringLiteral("btnSetAll"));
    btnSetAll->setText(QStringLiteral("Set All "));
    // InstantPopup: pressing the button only opens popPrinters; it has no click action of its own.
    btnSetAll->setPopupMode(QToolButton::InstantPopup);
    btnClear = button("btnClear", QStringLiteral("Clear"));
    btnTest = button("btnTest", QStringLiteral("Test it!"));
    btnProperties = button("btnProperties", QStringLiteral("Printer Properties"));
    btnAdvTest = button("btnAdvTest", QStringLiteral("Advanced Test"));
    // Stays disabled until a selected row has a twin usage, as decided in GridSelectCell.
    btnAdvTest->setEnabled(false);
    btnClose = button("btnClose", QStringLiteral("Close"));
    auto *buttons = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{btnSet, btnSetAll, btnClear, btnTest,
                                                       btnProperties, btnAdvTest})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    // The button row spans all five columns; the stretch on column 4 keeps the controls above
    // packed to the left.
    bottom->addLayout(buttons, 2, 0, 1, 5);
    bottom->setColumnStretch(4, 1);
    column->addWidget(pnlBottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    column->addWidget(StatusBar1);

    // popPrintersPopup sets the items' enabled states each time the menu opens, because the ini
    // files may appear or vanish while the dialog is open.
    popPrinters = new QMenu(btnSetAll);
    popPrinters->setObjectName(QStringLiteral("popPrinters"));
    auto item = [this](const char *name, const QString &text) {
        QAction *a = popPrinters->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    itmSetAll = item("itmSetAll", QStringLiteral("Set All using Current Printer"));
    itmSetFromLocal = item("itmSetFromLocal", QStringLiteral("Set All from Local INI File"));
    itmSetFromServer = item("itmSetFromServer", QStringLiteral("Set All from Server INI File"));
    popPrinters->addSeparator();
    itmSaveToLocal = item("itmSaveToLocal", QStringLiteral("Save to Local INI File"));
    itmSaveToServer = item("itmSaveToServer", QStringLiteral("Save to Server INI File"));
    btnSetAll->setMenu(popPrinters);

    // Code that fills either combo blocks this signal and calls the handler itself, so the
    // handlers run once per change.
    connect(cbLocations, &QComboBox::currentIndexChanged, this, &TfrmPrintSetup::cbLocationsChange);
    connect(cbPrinters, &QComboBox::currentIndexChanged, this, &TfrmPrintSetup::cbPrintersChange);
    connect(Grid, &THGrid::OnSelectCell, this, &TfrmPrintSetup::GridSelectCell);
    connect(btnAddLocation, &QToolButton::clicked, this, &TfrmPrintSetup::btnAddLocationClick);
    connect(btnDelLocation, &QToolButton::clicked, this, &TfrmPrintSetup::btnDelLocationClick);
    connect(btnSetLocation, &QToolButton::clicked, this, &TfrmPrintSetup::btnSetLocationClick);
    connect(btnSet, &QPushButton::clicked, this, &TfrmPrintSetup::btnSetClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmPrintSetup::btnClearClick);
    connect(btnTest, &QPushButton::clicked, this, &TfrmPrintSetup::btnTestClick);
    connect(btnProperties, &QPushButton::clicked, this, &TfrmPrintSetup::btnPropertiesClick);
    connect(btnAdvTest, &QPushButton::clicked, this, &TfrmPrintSetup::btnAdvTestClick);
    // Close accepts, and done then writes the local ini when it exists.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(popPrinters, &QMenu::aboutToShow, this, &TfrmPrintSetup::popPrintersPopup);
    connect(itmSetAll, &QAction::triggered, this, &TfrmPrintSetup::itmSetAllClick);
    connect(itmSetFromLocal, &QAction::triggered, this, &TfrmPrintSetup::itmSetFromLocalClick);
    connect(itmSetFromServer, &QAction::triggered, this, &TfrmPrintSetup::itmSetFromServerClick);
    connect(itmSaveToLocal, &QAction::triggered, this, &TfrmPrintSetup::itmSaveToLocalClick);
    connect(itmSaveToServer, &QAction::triggered, this, &TfrmPrintSetup::itmSaveToServerClick);
}

// The dialog opens over the front window; an empty usage selects the first usage row and shows no
// reason.
void TfrmPrintSetup::ShowPrinterSetup(const QString &usage)
{
    TfrmPrintSetup dialog(ucl::FrontWindow());
    dialog.SelectUsage(usage);
    if (!usage.isEmpty())
        dialog.ShowReason(usage);
    dialog.exec();
}

QString TfrmPrintSetup::ReasonText(const QString &usage)
{
    return QStringLiteral("Printing needs a printer for the printer usage \"%1\", and none is "
                          "set up for it at this location yet. Choose its printer (and tray) "
                          "below and press Set.")
        .arg(usage);
}

void TfrmPrintSetup::ShowReason(const QString &usage)
{
    lblReason->setText(ReasonText(usage));
    lblReason->setVisible(true);
}

void TfrmPrintSetup::SelectUsage(const QString &usage)
{
    // Nothing is selected while the grid has only its heading row or the user has no usages.
    if (Grid->RowCount() < 2 || qvUser().PrinterUsages.isEmpty())
        return;
    const int index = FindPrinterUsage(usage);
    // The row is the usage index plus 1 because row 0 holds the headings, so the usage at index 2
    // is row 3; an unknown usage falls back to row 1.
    const int row = index >= 0 ? index + 1 : 1;
    // When the row is already current, GridSelectCell is called directly so the editing controls
    // are still filled from it; otherwise setRow moves the selection.
    if (Grid->Row() == row)
        GridSelectCell(0, row);
    else
        Grid->setRow(row);
}

QString TfrmPrintSetup::ShownLocation() const
{
    return cbLocations->currentText();
}

QString TfrmPrintSetup::usageOfRow(int row) const
{
    const QStringList &usages = qvUser().PrinterUsages;
    // Rows outside the usages, including heading row 0, give an empty usage, which the handlers
    // treat as nothing to do.
    return row >= 1 && row <= usages.size() ? usages.at(row - 1) : QString();
}

const TTrayEntry *TfrmPrintSetup::chosenTray() const
{
    const int index = cbTrays->currentIndex();
    // m_trays and the tray combo are filled in the same order, so the combo's index addresses
    // m_trays; no selection gives null, meaning no tray.
    return index >= 0 && index < m_trays.size() ? &m_trays.at(index) : nullptr;
}

// --- Locations -------------------------------------------------------------------------------

void TfrmPrintSetup::fillLocations(const QString &select)
{
    // Empty entries of the stored comma text are dropped before the list is shown.
    QStringList locations = ucl::FromCommaText(ucl::GetPrinterLocations());
    locations.removeAll(QString());
    // A location not stored yet (the current one before its first login) is still shown,
    // never the empty name that would address all locations at once.
    const bool listed = std::any_of(locations.cbegin(), locations.cend(), [&](const QString &l) {
        return l.compare(select, Qt::CaseInsensitive) == 0;
    });
    if (!listed && !select.isEmpty())
        locations.append(select);
    // The combo is refilled without firing cbLocationsChange for each item; callers call it once
    // afterwards.
    const QSignalBlocker blocker(cbLocations);
    cbLocations->clear();
    cbLocations->addItems(locations);
    const int index = cbLocations->findText(select, Qt::MatchFixedString);
    // MatchFixedString ignores case, so "default" finds "Default"; without a match the first entry
    // is selected.
    cbLocations->setCurrentIndex(index >= 0 ? index : 0);
}

void TfrmPrintSetup::cbLocationsChange()
{
    const QString name = ShownLocation();
    // An empty name keeps the previous m_location, so no location object is ever built for an
    // empty name.
    if (name.isEmpty())
        return;
    // Replacing m_location moves every later read and write to the new location's key.
    m_location = std::make_unique<TPrinterLocation>(TPrinterLocation::KeyOfLocation(name));
    FillUsageGrid();
    // The Default location can never be deleted.
    btnDelLocation->setEnabled(!isDefaultLocation(name));
}

void TfrmPrintSetup::btnAddLocationClick()
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("New Location"),
                              QStringLiteral("Location Name:"), QLineEdit::Normal, QString(), &ok);
    // Cancel, or a name equal to Default in any case, does nothing, without a message.
    if (!ok || isDefaultLocation(name))
        return;
    if (!isAcceptableLocationName(name)) {
        QMessageBox::warning(this, appTitle(),
                             QStringLiteral("A location name must not be empty and must not "
                                            "contain \"\\\" or \"/\"."));
        return;
    }
    // The registry keeps no key without a value: the location and each usage's section get
    // an empty default value, which reads like a key that has no values at all.
    settings::Registry registry = ucl::ProgramRegistry();
    const QString key = QStringLiteral("Printers\\") + name;
    registry.writeValue(key, QString(), QString());
    for (const QString &usage : qvUser().PrinterUsages)
        registry.writeValue(key + u'\\' + usage, QString(), QString());
    // The new keys are written out before the location list is rebuilt from it.
    registry.sync();
    fillLocations(name);
    cbLocationsChange();
}

void TfrmPrintSetup::btnDelLocationClick()
{
    const QString name = ShownLocation();
    // Default is refused here too, not only through the disabled button.
    if (name.isEmpty() || isDefaultLocation(name))
        return;
    settings::Registry registry = ucl::ProgramRegistry();
    registry.deleteKey(QStringLiteral("Printers\\") + name);
    registry.sync();
    // After a deletion the dialog falls back to the Default location.
    fillLocations(kDefaultLocation);
    cbLocationsChange();
}

void TfrmPrintSetup::btnSetLocationClick()
{
    const QString name = ShownLocation();
    // Only the stored current location changes; the shown location and the grid stay as they are.
    if (!name.isEmpty())
        ucl::SetCurrentLocation(name);
}

// --- Printers and trays ----------------------------------------------------------------------

void TfrmPrintSetup::cbPrintersChange()
{
    // Both lists are emptied first, so on an empty printer name or a read error the tray combo and
    // m_trays are both empty and still match.
    cbTrays->clear();
    m_trays.clear();
    const QString printer = cbPrinters->currentText();
    if (printer.isEmpty())
        return;
    try {
        m_trays = PrinterTrayEntries(printer);
    } catch (const std::exception &e) {
        // The list stays empty rather than offering another printer's trays.
        qCWarning(lcPrintSetup) << "trays of" << printer << "not readable:" << e.what();
        return;
    }
    for (const TTrayEntry &tray : std::as_const(m_trays))
        cbTrays->addItem(tray.name, tray.code);
    if (!m_trays.isEmpty())
        cbTrays->setCurrentIndex(0);
}

int TfrmPrintSetup::FindTrayByNumber(int n) const
{
    // The scope operator calls the free function of the same name, which is given this dialog's
    // m_trays.
    return ::FindTrayByNumber(m_trays, n);
}

// --- The grid --------------------------------------------------------------------------------

void TfrmPrintSetup::FillUsageGrid()
{
    const QStringList &usages = qvUser().PrinterUsages;
    // One row per usage plus the heading row.
    Grid->setRowCount(int(usages.size()) + 1);
    for (int row = 1; row <= usages.size(); ++row)
        fillRow(row);
}

void TfrmPrintSetup::fillRow(int row)
{
    const QString usage = usageOfRow(row);
    // An empty usage or a missing location leaves the row untouched.
    if (usage.isEmpty() || !m_location)
        return;
    const TPrinterLocation &loc = *m_location;
    Grid->setCells(colUsage, row, usage);
    // Required and Enabled default to 1, so a usage without stored values shows Yes; the tray code
    // defaults to 0 and the copies to 1.
    Grid->setCells(colRequired, row, yesNo(loc.readInteger(usage, usagekey::kRequired, 1) == 1));
    Grid->setCells(colEnabled, row, yesNo(loc.readInteger(usage, usagekey::kEnabled, 1) == 1));
    Grid->setCells(colPrinter, row, loc.readString(usage, usagekey::kPrinterName));
    Grid->setCells(colTray, row, loc.readString(usage, usagekey::kTrayName));
    Grid->setCells(colTrayCode, row,
                   loc.readString(usage, usagekey::kTrayCode, QStringLiteral("0")));
    Grid->setCells(colCopies, row, loc.readString(usage, usagekey::kCopies, QStringLiteral("1")));
}

void TfrmPrintSetup::GridSelectCell(int ACol, int ARow)
{
    Q_UNUSED(ACol);
    const QString usage = usageOfRow(ARow);
    if (usage.isEmpty() || !m_location)
        return;
    // The editing controls are filled from the grid's texts, not from the registry, so they show
    // what the row shows.
    cbxEnabled->setChecked(Grid->Cells(colEnabled, ARow) == QLatin1String("Yes"));
    bool isNumber = false;
    const int copies = Grid->Cells(colCopies, ARow).trimmed().toInt(&isNumber);
    // A copies cell that is not a number, such as a blank one, shows 1.
    txtCopies->setValue(isNumber ? copies : 1);

    // An empty or uninstalled printer name leaves the printer combo and its trays as they were.
    const int printer = cbPrinters->findText(Grid->Cells(colPrinter, ARow), Qt::MatchFixedString);
    if (printer >= 0 && !Grid->Cells(colPrinter, ARow).isEmpty()) {
        {
            // The signal is blocked and the trays are loaded explicitly, so the tray list belongs
            // to this printer before the tray is looked up below, even when the index is
            // unchanged.
            const QSignalBlocker blocker(cbPrinters);
            cbPrinters->setCurrentIndex(printer);
        }
        cbPrintersChange();
    }

    // A usage whose TraySelect flag is off keeps the tray combo disabled, and its stored tray is
    // not applied to the combo.
    const bool traySelect = m_location->readFlag(usage, usagekey::kTraySelect, true);
    cbTrays->setEnabled(traySelect);
    if (traySelect) {
        const int tray = cbTrays->findText(Grid->Cells(colTray, ARow), Qt::MatchFixedString);
        if (tray >= 0 && !Grid->Cells(colTray, ARow).isEmpty())
            cbTrays->setCurrentIndex(tray);
    }
    // Advanced Test needs a twin usage; ARow - 1 converts the grid row to the usage's index.
    btnAdvTest->setEnabled(FindTwinUsage(qvUser().PrinterUsages, ARow - 1) >= 0);
}

// --- Set, Clear, Set All ---------------------------------------------------------------------

void TfrmPrintSetup::btnSetClick()
{
    const int row = Grid->Row();
    const QString usage = usageOfRow(row);
    if (usage.isEmpty())
        return;
    // The usage is marked as configured for good, the same mark that ConfiguredForTheRun sets only
    // for the length of a test.
    SetPrinterUsageConfigured(usage, true);
    // The tray is the combo's current entry, or null when none is chosen.
    WriteUsageChoice(
        *m_location, usage,
        {cbxEnabled->isChecked(), cbPrinters->currentText(), txtCopies->value(), chosenTray()});
    // Only this row is refreshed from the location.
    fillRow(row);
}

void TfrmPrintSetup::btnClearClick()
{
    const int row = Grid->Row();
    const QString usage = usageOfRow(row);
    if (usage.isEmpty())
        return;
    // Clearing also removes the configured mark, so the usage counts as not set up again.
    SetPrinterUsageConfigured(usage, false);
    ClearUsage(*m_location, usage);
    fillRow(row);
}

void TfrmPrintSetup::itmSetAllClick()
{
    // Every usage gets the current printer, copies and tray index, and the whole grid is refilled
    // afterwards.
    SetAllUsages(*m_location, qvUser().PrinterUsages, cbPrinters->currentText(), txtCopies->value(),
                 m_trays, cbTrays->currentIndex());
    FillUsageGrid();
}

// --- Test pages and printer properties --------------------------------------------------------

QList<int> TfrmPrintSetup::printTestPage(const QString &usage, int row, const QString &pageNumber,
                                         bool landscape)
{
    // The printer, tray and tray code printed on the page come from the grid row, that is, from
    // what is stored, not from the current state of the editing controls.
    report::Report page(PrinterTestPageLayout(landscape));
    page.setMemoText(QStringLiteral("PrinterName"),
                     TestPagePrinterText(Grid->Cells(colPrinter, row), Grid->Cells(colTray, row),
                                         Grid->Cells(colTrayCode, row)),
                     true);
    page.setMemoText(QStringLiteral("PageNumber"), pageNumber, true);
    // The page is printed through the usage itself, so it uses the usage's stored printer, tray
    // and copies.
    return PrintToUsages(page, ucl::ToCommaText({usage}));
}

QList<int> TfrmPrintSetup::btnTestClick()
{
    const int row = Grid->Row();
    const QString usage = usageOfRow(row);
    if (usage.isEmpty())
        return {};
    // The usage stays marked for the whole function, including the early return from the switch.
    const ConfiguredForTheRun configured(usage);
    report::Layout layout;
    // Each kind either picks a layout and breaks or returns; only General prints the page with the
    // printer's texts.
    switch (TestPageKindOf(usage)) {
    case TTestPageKind::Card:
        layout = TestCardLayout();
        break;
    case TTestPageKind::Badge:
        layout = PaperBadgeLayout();
        break;
    case TTestPageKind::FileLabel:
        layout = FileLabelLayout();
        break;
    case TTestPageKind::General:
        return printTestPage(usage, row, QStringLiteral("1 of 1"), false);
    }
    report::Report page(std::move(layout));
    return PrintToUsages(page, ucl::ToCommaText({usage}));
}

QList<int> TfrmPrintSetup::btnAdvTestClick()
{
    const int row = Grid->Row();
    const QString usage = usageOfRow(row);
    // twin is a usage index; adding 1 gives its grid row.
    const int twin = FindTwinUsage(qvUser().PrinterUsages, row - 1);
    if (usage.isEmpty() || twin < 0)
        return {};
    // Only the selected usage is marked for the run, not its twin.
    const ConfiguredForTheRun configured(usage);
    const int twinRow = twin + 1;
    // The usage ending in 1 prints first. Example: row 5 holds "Card2" and its twin is at index 3,
    // so row1 is 4 and row2 is 5.
    const int row1 = usage.endsWith(u'1') ? row : twinRow;
    const int row2 = row1 == row ? twinRow : row;
    const struct
    {
        int row;
        bool landscape;
    } pages[] = {{row1, false}, {row2, false}, {row1, true}, {row2, true}};
    QList<int> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs += printTestPage(usageOfRow(pages[i].row), pages[i].row,
                              QStringLiteral("%1 of 4").arg(i + 1), pages[i].landscape);
    }
    return jobs;
}

void TfrmPrintSetup::btnPropertiesClick()
{
    const QString usage = usageOfRow(Grid->Row());
    const QString printerName = cbPrinters->currentText();
    try {
        if (!usage.isEmpty()) {
            // The mark covers the printer selection only and is restored before the page setup
            // dialog opens.
            const ConfiguredForTheRun configured(usage);
            SelectPrinterForUsage(usage);
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(printerName);
        // The dialog opens with the choices kept for the printer and keeps the new ones.
        const TPrinterProperties kept = ReadPrinterProperties(printerName);
        // The stored paper size is a page-size key; each QPageSize id up to LastPageSize is tried
        // until one matches. An empty or unknown key leaves the printer's default size.
        for (int id = 0; id <= int(QPageSize::LastPageSize) && !kept.PaperSize.isEmpty(); ++id) {
            if (QPageSize::key(QPageSize::PageSizeId(id)) == kept.PaperSize) {
                printer.setPageSize(QPageSize(QPageSize::PageSizeId(id)));
                break;
            }
        }
        printer.setPageOrientation(kept.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPageSetupDialog PSD(&printer, this);
        PSD.setObjectName(QStringLiteral("PSD"));
        // Only OK writes the size key and orientation back; Cancel keeps the stored choices.
        if (PSD.exec() == QDialog::Accepted) {
            const QPageLayout layout = printer.pageLayout();
            WritePrinterProperties(printerName,
                                   {layout.pageSize().key(),
                                    layout.orientation() == QPageLayout::Landscape});
        }
    } catch (const std::exception &e) {
        // Errors from the selection or from reading or writing the choices are logged and
        // reported, and the setup dialog stays open.
        qCWarning(lcPrintSetup) << "printer properties of" << printerName << "failed:" << e.what();
        QMessageBox::warning(this, appTitle(),
                             QStringLiteral("Error executing printer properties dialog\n") +
                                 printerName);
    }
}

// --- prnsetup.ini ----------------------------------------------------------------------------

void TfrmPrintSetup::SaveUsagesToIni(settings::IniFile &ini)
{
    ::SaveUsagesToIni(*m_location, qvUser().PrinterUsages, ini);
}

void TfrmPrintSetup::LoadUsagesFromIni(const settings::IniFile &ini)
{
    ::LoadUsagesFromIni(*m_location, qvUser().PrinterUsages, ini);
    // The grid is refilled because the load wrote into the location the grid shows.
    FillUsageGrid();
}

void TfrmPrintSetup::loadFromFile(const QString &fileName)
{
    const settings::IniFile ini(fileName);
    LoadUsagesFromIni(ini);
}

void TfrmPrintSetup::saveToFile(const QString &fileName)
{
    // An existing file is overwritten only after the user answers Yes.
    if (QFileInfo::exists(fileName) &&
        QMessageBox::question(this, appTitle(),
                              QStringLiteral("File prnsetup.ini already exists. Overwrite?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    settings::IniFile ini(fileName);
    SaveUsagesToIni(ini);
}

void TfrmPrintSetup::popPrintersPopup()
{
    // An empty server path means there is no server file, so both server items are disabled.
    const bool onServer = !m_files.server.isEmpty();
    setEnabledSecured(itmSetAll, true);
    setEnabledSecured(itmSaveToLocal, true);
    // Loading needs the file to exist; saving locally does not.
    setEnabledSecured(itmSetFromLocal, QFileInfo::exists(m_files.local));
    setEnabledSecured(itmSaveToServer, onServer);
    setEnabledSecured(itmSetFromServer, onServer && QFileInfo::exists(m_files.server));
}

void TfrmPrintSetup::itmSetFromLocalClick()
{
    loadFromFile(m_files.local);
}

void TfrmPrintSetup::itmSetFromServerClick()
{
    // Without a server path the item does nothing, even if triggered.
    if (!m_files.server.isEmpty())
        loadFromFile(m_files.server);
}

void TfrmPrintSetup::itmSaveToLocalClick()
{
    saveToFile(m_files.local);
}

void TfrmPrintSetup::itmSaveToServerClick()
{
    if (!m_files.server.isEmpty())
        saveToFile(m_files.server);
}

void TfrmPrintSetup::done(int result)
{
    // Only Close (Accepted) writes, and only to a local file that already exists; a missing local
    // file is not created here.
    if (result == QDialog::Accepted && m_location && QFileInfo::exists(m_files.local)) {
        // A file that cannot be written is said once; the dialog closes all the same (the
        // settings themselves are in the registry already).
        try {
            settings::IniFile ini(m_files.local);
            SaveUsagesToIni(ini);
        } catch (const std::exception &e) {
            qCWarning(lcPrintSetup) << "prnsetup.ini not written:" << e.what();
            QMessageBox::warning(this, appTitle(), QString::fromUtf8(e.what()));
        }
    }
    QDialog::done(result);
}

void InstallPrinterSetupDialog()
{
    // Stores ShowPrinterSetup as PrinterUsageUi's showPrinterSetup; it takes the usage to select,
    // and an empty one selects the first row without a reason shown.
    PrinterUsageUi().showPrinterSetup = &TfrmPrintSetup::ShowPrinterSetup;
}
