/*
 * Installs the output actions of a car list window and carries out their work: reports of the
 * current car, the document manager, grid printing, scanning, and the link to the partner
 * program's car. InstallListActions finds or creates each named action on the window, hangs it in
 * the menus, the top button row or the scan popup, and wraps its work in guarded so an exception
 * becomes an error message. Per-window data lives in one TListOutputState child of the window,
 * found by its object name and created on first use. Scans go to a temporary folder and then
 * through UploadScannedFiles. A partner link is checked against the car's VIN, written by a stored
 * procedure, and then the current row is read again.
 */
#include "workflow/carlistoutput.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/customfields.h"
#include "frame/dlgmruprompt.h"
#include "frame/dmmain.h"
#include "frame/documentfiles.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/files.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/frfassignmentbase.h"
#include "output/frfassignmentcomments.h"
#include "output/frfassignmentinvoice.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "output/frmlabelselect.h"
#include "output/listreports.h"
#include "platform/data/dbgrid.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "platform/report/layoutfiles.h"
#include "platform/settings/inifile.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmdocmanager.h"
#include "workflow/frmeditcar.h"
#include "workflow/gridprint.h"
#include "workflow/sanescan.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>

#include <exception>

// Messages below info level are off by default; only the partner link's outcome is logged here.
Q_LOGGING_CATEGORY(lcListOutput, "fendrake.workflow.listoutput", QtInfoMsg)

namespace carlistoutput {
namespace {

// Category given to most installed actions; the partner link action gets an empty category.
const QString kAction = QStringLiteral("Action");

// A report of the current car, on the car host or the invoice host.
struct ReportAction
{
    // Object name of the QAction, looked up on the window before a new one is made.
    const char *name;
    // Menu text, and the name the preview shows for the report.
    const char *caption;
    // True makes the action need exactly one selected row; false needs at least one.
    bool onlyOne;
    // Picks the invoice host and also passes the row's INVOICE_ID to it.
    bool invoice;
    // Layout file name, resolved inside the reports folder.
    const char *file;
    // Passed to SetWhereCharges; nullptr leaves the host's filter as it is.
    const char *charges;
    // Debug log line written before the run; nullptr logs nothing.
    const char *debug;
    // Adds the USERFULLNAME report variable from the application user.
    bool userName;
};

// Order matters: InstallListActions takes entries 0–5 as visible report items, entry 6 as the
// hidden receipt, and entries 7–8 as hidden invoices.
const ReportAction kReports[] = {
    {"actReportSalvageAssignmentNetwork", "Salvage Assignment (Network)", true, false,
     "salvageassignmentnetwork.frf", nullptr, "Generating Salvage Assigment Report", false},
    {"actReportSalvageAssignmentPool", "Salvage Assignment (Pool)", true, false,
     "salvageassignmentpool.frf", nullptr, "Generating Salvage Assigment Report", false},
    {"actSummaryOfLossOnSale", "Summary Of Loss On Sale Payment", false, false,
     "summaryLOSpayment.frf", "qvtype.id <> 7", nullptr, false},
    {"actSummaryOfAdvancePayment", "Summary Of Advanced Payment", false, false,
     "summaryADVpayment.frf", "qvtype.id = 5", "Generating Salvage of Advanced Payment Report",
     false},
    {"actSummaryOfProceeds", "Summary Of Proceeds", false, false, "summaryOFproceeds.frf", nullptr,
     "Generating Summary of Proceeds Report", false},
    {"actSummaryOfVehicleStatus", "Summary Of Vehicle Status", false, false,
     "summaryofvehiclestatus.frf", nullptr, "Generating Summary of Vehicle Status Report", false},
    {"actReceiptForSurrenderTitle", "Receipt For Surrender Certificate Of Title", false, false,
     "inventoryreceipt.frf", nullptr, nullptr, true},
    {"actInvoiceForAdvanceCharges", "Invoice For Advance Charges", false, true, "invoiceADV.frf",
     "qvtype.id = 5", "Generating ADV Invoice Report", false},
    {"actInvoiceForLossOnSale", "Invoice For Loss On Sale", false, true, "invoiceLOS.frf", nullptr,
     "Generating LOS Invoice Report", false},
};

// What a list keeps for these actions between their runs.
class TListOutputState : public QObject
{
public:
    // Parented to the list, so it lives and dies with the window; state() finds it by this object
    // name.
    explicit TListOutputState(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("ListOutputState"));
    }
    // Kept between prints so the grid chooser's custom fields survive from one print to the next.
    TCustomFields PrintCustomFields;
    // The detail row read for the "Info->" print columns, and the printed row it is for.
    std::unique_ptr<net::Dataset> adsInfo;
    // Printed row whose detail is in adsInfo; -1 means none yet, and each print resets it.
    int InfoRow = -1;
    // popScanDesignItems is the number of fixed entries (the document manager and a separator, so
    // 2). popScanPopup compares against it to know whether scan options were added yet.
    QMenu *popScan = nullptr;
    int popScanDesignItems = 0;
};

// Returns the window's single state object, creating it on the first call, so repeated installs
// share one state.
TListOutputState &state(TfrmChildCarData &list)
{
    auto *s = list.findChild<TListOutputState *>(QStringLiteral("ListOutputState"),
                                                 Qt::FindDirectChildrenOnly);
    // The new object is owned by the list through its QObject parent.
    return s ? *s : *new TListOutputState(&list);
}

QWidget *owner(TfrmChildCarData &list)
{
    return &list;
}

void showError(TfrmChildCarData &list, const QString &text)
{
    formMessages().error(owner(list), list.windowTitle(), text);
}

void showMessage(TfrmChildCarData &list, const QString &text)
{
    formMessages().information(owner(list), list.windowTitle(), text);
}

QString errorText(const std::exception &e)
{
    // A network error's own text is preferred over what(), which is read as UTF-8.
    if (const auto *n = dynamic_cast<const net::Error *>(&e))
        return n->text();
    return QString::fromUtf8(e.what());
}

bool hasRow(const TfrmChildCarData &list)
{
    // True only when the master dataset is open and holds at least one row.
    return list.adsMaster->isActive() && !list.adsMaster->isEmpty();
}

// The current row's value of a column; null when the list has no such column.
QVariant rowValue(const net::Dataset *d, const QString &column)
{
    // A missing dataset, a closed one or an empty one all give a null value.
    if (!d || !d->isActive() || d->isEmpty())
        return {};
    const net::Field *f = d->findField(column);
    return f ? f->value() : QVariant();
}

// A text as an id: 0 for empty or non-numeric text.
qint64 idOf(const QVariant &v)
{
    // Examples: " 42 " gives 42 and "abc" or "" gives 0. A sign is accepted, so "-5" gives -5;
    // callers that need a real id check for > 0.
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

qint64 carIdOf(TfrmChildCarData &list)
{
    return idOf(rowValue(list.adsMaster, QStringLiteral("ID")));
}

// Runs an action's work; an error is shown to the user.
std::function<void()> guarded(TfrmChildCarData &list, std::function<void(TfrmChildCarData &)> work)
{
    // The returned function keeps a raw pointer to the window. net::Abort ends the work silently.
    // Any other std::exception is shown as an error. Exceptions outside std::exception pass
    // through.
    TfrmChildCarData *w = &list;
    return [w, work = std::move(work)] {
        try {
            work(*w);
        } catch (const net::Abort &) {
        } catch (const std::exception &e) {
            showError(*w, errorText(e));
        }
    };
}

// The action of that name the window already has (the list's own menu built it), or a new one.
QAction *listAction(TfrmChildCarData &list, const char *name, const QString &caption,
                    const QString &category, std::function<void()> handler, bool *created)
{
    // Only direct children of ActionList1 are searched. A found action gets the new caption and
    // handler, and created tells the caller whether it must add the action to a menu itself.
    const QString objectName = QString::fromLatin1(name);
    QAction *a = list.ActionList1->findChild<QAction *>(objectName, Qt::FindDirectChildrenOnly);
    *created = a == nullptr;
    if (!a) {
        a = list.AddListAction(objectName, caption, category, 0, std::move(handler));
    } else {
        a->setText(caption);
        list.SetActionHandler(a, std::move(handler));
    }
    // Forced visible, also when an existing action had been hidden.
    a->setVisible(true);
    return a;
}

QMenu *subMenu(QMenu *parent, const QString &objectName, const QString &caption)
{
    // An existing submenu with this object name is reused, so installing twice does not duplicate
    // it.
    for (QAction *a : parent->actions()) {
        if (a->menu() && a->menu()->objectName() == objectName)
            return a->menu();
    }
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(objectName);
    m->menuAction()->setObjectName(objectName);
    return m;
}

QToolButton *topButton(TfrmChildCarData &list, const char *name, QAction *action)
{
    const QString objectName = QString::fromLatin1(name);
    // Any descendant with this name counts, not only direct children, so a button made earlier is
    // reused.
    auto *b = list.pnlTopInside->findChild<QToolButton *>(objectName);
    if (!b) {
        b = new QToolButton(list.pnlTopInside);
        b->setObjectName(objectName);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // If the row is not a box layout, the button gets its parent but is placed in no layout.
        if (auto *row = qobject_cast<QBoxLayout *>(list.pnlTopInside->layout())) {
            // Before the free room at the end of the row.
            int at = row->count();
            // The last spacer wins. Example: for [A, B, spacer] the count is 3 and at becomes 2,
            // so the button goes between B and the spacer; with no spacer it is appended.
            for (int i = row->count() - 1; i >= 0; --i) {
                if (row->itemAt(i)->spacerItem()) {
                    at = i;
                    break;
                }
            }
            row->insertWidget(at, b);
        }
    }
    // The button takes its text, tooltip and trigger from the action.
    b->setDefaultAction(action);
    b->setVisible(true);
    return b;
}

// --- Reports ------------------------------------------------------------------------------

void runReport(TfrmChildCarData &list, const ReportAction &r)
{
    // With no row there is no car id to report on, so nothing happens.
    if (!hasRow(list))
        return;
    if (r.debug)
        ucl::DebugLog(QString::fromLatin1(r.debug));
    // Report settings go to a shared host form, so a run overwrites whatever the previous report
    // set on it.
    TfrmFRAssignmentBase *host = r.invoice ? frmFRAssignmentInvoice : frmFRAssignmentBase;
    if (!host || !frmFRPreview)
        throw net::Error(QStringLiteral("The reports are not available."));
    // The preview shows another report (it is modal, so no click of the user's gets here).
    if (frmFRPreview->isVisible())
        return;
    // The current row only, also with several rows selected.
    host->SetAssignmentIds(carIdOf(list));
    // The static_cast relies on the invoice host being a TfrmFRAssignmentInvoice; a missing
    // INVOICE_ID passes 0.
    if (r.invoice)
        static_cast<TfrmFRAssignmentInvoice *>(host)->SetInvoiceId(
            idOf(rowValue(list.adsMaster, QStringLiteral("INVOICE_ID"))));
    if (r.charges)
        host->SetWhereCharges(QString::fromLatin1(r.charges));
    TReportValues variables;
    if (r.userName)
        variables.append({QStringLiteral("USERFULLNAME"), qvUser().FullName});
    // The file name is resolved against the reports folder before the run.
    const QString file =
        report::resolveLayoutFile(TdmMain::GetReportsFolder(), QString::fromLatin1(r.file));
    // The report is prepared into the preview form's component; when run.ran is false nothing is
    // shown and no error is raised here.
    const TReportRun run = host->ExecuteReport({file}, true, variables, {}, {},
                                               frmFRPreview->frPreview1, QString(), false);
    if (!run.ran)
        return;
    // The caption is set before ShowPreview so the preview opens with its name.
    frmFRPreview->SetReportName(QString::fromLatin1(r.caption));
    frmFRPreview->ShowPreview(nullptr);
}

// --- Document manager ---------------------------------------------------------------------

void documentManager(TfrmChildCarData &list)
{
    // Without the dialog the action quietly does nothing.
    TfrmDocManager *dialog = frmDocManager();
    if (!dialog)
        return;
    // The car editor in front gives its own record; otherwise the list's row.
    const net::Dataset *source = list.adsMaster;
    bool editor = false;
    // Only a modal car editor with one of these two object names counts; any other modal window
    // leaves the list's row as the source.
    if (QWidget *active = QApplication::activeModalWidget()) {
        if (auto *car = qobject_cast<TfrmEditCar *>(active);
            car &&
            (car->objectName() == u"frmEditCar" || car->objectName() == u"frmEditCarAssignment")) {
            source = car->adsMaster;
            editor = true;
        }
    }
    // Every id comes from this row: one the row does not have is 0, never the last car's.
    dialog->CarID = dialog->VendorID = dialog->AdjusterID = dialog->OfficeID = 0;
    dialog->BuyerID = dialog->BidderID = 0;
    // The editor's record is keyed by ID; the list uses its own edit key column.
    const QString carField = editor ? QStringLiteral("ID") : list.EditKeyFieldName();
    dialog->CarID = qint32(idOf(rowValue(source, carField)));
    dialog->AdjusterID = qint32(idOf(rowValue(source, QStringLiteral("ADJUSTER_ID"))));
    TdmMain *dm = dmMain();
    // The vendor comes from a lookup in NW_ORGBOX by the office id, and only when that id is
    // positive and the data module exists.
    const qint64 office = idOf(rowValue(source, QStringLiteral("FILING_ID")));
    dialog->OfficeID = qint32(office);
    if (office > 0 && dm)
        dialog->VendorID = qint32(idOf(
            dm->GetRowValues({QStringLiteral("VENDOR_ID")}, QStringLiteral("NW_ORGBOX"), office)));
    // BUYER_ID is the bidder. BuyerID is then the VENDOR_ID of that bidder's NW_ORGBOX row, so the
    // two ids differ.
    const qint64 bidder = idOf(rowValue(source, QStringLiteral("BUYER_ID")));
    dialog->BidderID = qint32(bidder);
    if (bidder > 0 && dm)
        dialog->BuyerID = qint32(idOf(
            dm->GetRowValues({QStringLiteral("VENDOR_ID")}, QStringLiteral("NW_ORGBOX"), bidder)));
    // The car's photos are the photos page's; the document lists leave them out.
    QStringList excluded;
    // The photo names always come from the list's row, in columns PICTURE1 to PICTURE6, trimmed,
    // with blank slots skipped, even when the editor supplied the ids.
    for (int slot = 1; slot <= 6; ++slot) {
        const QVariant name = rowValue(list.adsMaster, QStringLiteral("PICTURE%1").arg(slot));
        if (!name.toString().trimmed().isEmpty())
            excluded << name.toString().trimmed();
    }
    dialog->ShowDocuments(excluded);
}

// --- Print grid ---------------------------------------------------------------------------

void printGrid(TfrmChildCarData &list)
{
    // The chooser offers one extra column per field of the detail dataset, but only while that
    // dataset is open.
    TListOutputState &s = state(list);
    QStringList choices;
    // The car's detail record supplies the "Info->" columns, read for each printed row.
    if (list.adsDetail->isActive()) {
        for (const net::Field *f : list.adsDetail->fields())
            choices << QStringLiteral("Info->") + f->name();
    }
    // Reset so the first printed row always reads its detail instead of reusing the last print's.
    s.InfoRow = -1;
    TfrmChildCarData *w = &list;
    // Called for each printed cell. A display starting with "Info->" is replaced with the detail
    // value; for example "Info->VIN" becomes the VIN field, because mid(6) drops the six prefix
    // characters. Other cells are left untouched.
    const auto cell = [w, &s](int row, const QString &, QString &display) {
        if (!display.startsWith(QLatin1String("Info->")))
            return;
        const QString field = display.mid(6);
        // The detail is read once per printed row, not once per cell; all Info columns of a row
        // share that read.
        if (row != s.InfoRow) {
            s.InfoRow = row;
            // Created on first use with the detail's transport and SQL, read-only, and kept in the
            // state for later prints.
            if (!s.adsInfo) {
                s.adsInfo = std::make_unique<net::Dataset>(w->adsDetail->transport());
                s.adsInfo->setReadOnly(true);
                s.adsInfo->setSql(w->adsDetail->sql());
            }
            s.adsInfo->close();
            // The id parameter is the master's current row id at the time the cell is drawn.
            s.adsInfo->setParam(QStringLiteral("id"), carIdOf(*w), net::FieldType::Integer);
            s.adsInfo->open();
        }
        // An empty result or a field the query lacks prints as empty text.
        const net::Field *f = s.adsInfo->isEmpty() ? nullptr : s.adsInfo->findField(field);
        display = f ? f->asString() : QString();
    };
    // The print column list, the custom fields and the shading setting go with the print; the cell
    // callback is what fills the Info columns.
    PrintGridWithChooser(
        list.gridMain, list.windowTitle(), list.SelectedFieldNames(), choices, QString(), QString(),
        {list.PrintColumns, s.PrintCustomFields, list.AlternateShading}, &list, cell);
}

// --- Scanning -----------------------------------------------------------------------------

void popScanPopup(TfrmChildCarData &list)
{
    // Meant to run on each opening of the scan menu; the checks below make it add items only once.
    TListOutputState &s = state(list);
    TdmMain *dm = dmMain();
    // The scan options are taken once per window, at the first opening.
    if (!s.popScan || s.popScan->actions().size() != s.popScanDesignItems || !dm ||
        !dm->qryScanOptions->isActive())
        return;
    net::Dataset *options = dm->qryScanOptions;
    TfrmChildCarData *w = &list;
    // One menu item per options row. Its object name is "itmScan" followed by the row's ID, and
    // the ID is also stored as the item's data.
    for (options->first(); !options->eof(); options->next()) {
        const QString caption = options->fieldByName(u"SDESC").asString();
        QAction *item = s.popScan->addAction(caption);
        item->setObjectName(
            QStringLiteral("itmScan%1").arg(options->fieldByName(u"ID").asInteger()));
        item->setData(options->fieldByName(u"ID").asInteger());
        // The caption is copied into the handler and later becomes the document type; the scanner
        // options are the fixed kScanOptions.
        QObject::connect(item, &QAction::triggered, w,
                         guarded(list, [caption](TfrmChildCarData &l) {
                             RunScanner(l, kScanOptions, caption);
                         }));
    }
}

} // namespace

// --- Exposed pieces -----------------------------------------------------------------------

QString JoinSelectedKeys(TfrmChildCarData &list, const QString &field, const QString &separator)
{
    // Rows are visited by the bookmarks SelectedRows gives, in that order; a bookmark that can no
    // longer be reached is skipped. Example: selected rows with IDs 5 and 9 and separator "," give
    // "5,9".
    QStringList values;
    const QList<net::Bookmark> marks = list.SelectedRows();
    // Turning the controls back on redraws the grid from scratch: the rows stay selected.
    const QList<net::Bookmark> selected = list.gridMain->selectedBookmarks();
    const auto restore = [&list, &selected] {
        list.adsMaster->enableControls();
        list.gridMain->selectBookmarks(selected);
    };
    // The grid is frozen while the cursor moves from row to row. The restore step must run on both
    // paths, or the grid would stay frozen and lose its selection.
    list.adsMaster->disableControls();
    try {
        for (const net::Bookmark &mark : marks) {
            if (!list.adsMaster->gotoBookmark(mark))
                continue;
            values << list.adsMaster->fieldByName(field).asString();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return values.join(separator);
}

// The pattern allows only 1 to 18 digits after trimming, so toLongLong cannot overflow. Examples:
// " 0042 " gives 42, while "0", "-3", "4a" and a 19-digit number give nullopt.
std::optional<qint64> PartnerCarId(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const qint64 id = t.toLongLong();
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// Example: host "srv", port 5000 and car 42 give "/HOST:srv", "/PORT:5000" and
// "/FILE:Locate_42.1hw".
QStringList PartnerLocateArguments(const QString &host, int port, qint64 carId)
{
    return {QStringLiteral("/HOST:") + host, QStringLiteral("/PORT:") + QString::number(port),
            QStringLiteral("/FILE:Locate_%1.1hw").arg(carId)};
}

void LaunchPartnerLocate(TfrmChildCarData &list, const QString &carId)
{
    // The empty check comes first so a blank label gets its own message rather than the "not a
    // number" one.
    if (carId.trimmed().isEmpty()) {
        showMessage(list, QStringLiteral("Hallowick Car ID is empty!!! Cannot find the Car!!!"));
        return;
    }
    const auto id = PartnerCarId(carId);
    if (!id) {
        showMessage(list, QStringLiteral("Hallowick Car ID \"%1\" is not a number!!! Cannot find "
                                         "the Car!!!")
                              .arg(carId.trimmed()));
        return;
    }
#ifdef Q_OS_WIN
    const QString standard = QStringLiteral("c:\\programs\\hallowick\\hallowick.exe");
#else
    const QString standard = QStringLiteral("/opt/hallowick/hallowick");
#endif
    TdmMain *dm = dmMain();
    // The ini setting overrides the platform default; without a data module the default is used.
    const QString program = dm ? dm->iniFile()->ReadString(QStringLiteral("Hallowick"),
                                                           QStringLiteral("Program"), standard)
                               : standard;
    // The program must exist as a file; a folder or a missing path stops here with a message.
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        showMessage(
            list, QStringLiteral(
                      "Your computer does not have HALLOWICK installed!!! Cannot find the Car!!!"));
        return;
    }
    const TConnectionSettings &cs = connectionSettings();
    // The partner program is pointed at the same host and port as this connection.
    ucl::RunProgram(program, PartnerLocateArguments(cs.GetHost(), cs.GetPort(), *id), false);
}

// Checks the typed partner car and links it to the car; every refusal is told.
void linkHallowickCar(TfrmChildCarData &list, TdmMain *dm, qint64 car, const QString &typed)
{
    // The caller has already trimmed the text, so spaces alone count as empty here.
    if (typed.isEmpty()) {
        showMessage(list, QStringLiteral("Hallowick Car ID is empty!!! Cannot find the Car!!!"));
        return;
    }
    const auto partner = PartnerCarId(typed);
    if (!partner) {
        showMessage(list, QStringLiteral("Hallowick Car ID \"%1\" is not a number!!! Cannot find "
                                         "the Car!!!")
                              .arg(typed));
        return;
    }
    // The partner car exists only if the query returns a non-empty VIN; an empty answer is
    // reported as a missing car.
    net::Params p;
    p.setValue(QStringLiteral("carid"), *partner, net::FieldType::Integer);
    const QString vin =
        dm->QueryRowValues(QStringLiteral("select vin from cars where carid=:carid"), p).trimmed();
    if (vin.isEmpty()) {
        showMessage(list,
                    QStringLiteral("Hallowick Car ID %1 does not exist!!! Cannot find the Car!!!")
                        .arg(*partner));
        return;
    }
    // The comparison is exact. Only the partner's VIN is trimmed, so case and spacing in this
    // row's VIN count.
    const QString ours = rowValue(list.adsMaster, QStringLiteral("VIN")).toString();
    if (vin != ours) {
        showMessage(list, QStringLiteral("Hallowick Car %1 has VIN \"%2\"!!!\r\nIt does not match "
                                         "with Network Car VIN \"%3\"!!!")
                              .arg(QString::number(*partner), vin, ours));
        return;
    }
    // Both sides of the link change together on the server.
    net::Dataset link(dm->AstaClient);
    link.setStoredProcName(QStringLiteral("MOSSBRIDGE.NW_LINK_PARTNER_CAR"));
    // The parameters are cleared and rebuilt on each call, so the second call with replace 1
    // starts fresh. The result is read from RRETVAL.
    const auto call = [&](int replace) {
        net::Params &lp = link.params();
        lp.clear();
        lp.setValue(QStringLiteral("A_ASSIGNMENT_ID"), car, net::FieldType::Integer);
        lp.setValue(QStringLiteral("A_CARID"), *partner, net::FieldType::Integer);
        lp.setValue(QStringLiteral("A_REPLACE"), replace, net::FieldType::Integer);
        lp.add(QStringLiteral("RRETVAL"), net::FieldType::Integer, net::ParamDirection::Out);
        lp.add(QStringLiteral("ROTHER"), net::FieldType::Integer, net::ParamDirection::Out);
        lp.add(QStringLiteral("ROTHER_CTRL"), net::FieldType::Text, net::ParamDirection::Out);
        link.execProc();
        return int(lp.value(u"RRETVAL").toInt());
    };
    // A first call with replace 0 never moves an existing link. Result 1 means the partner car is
    // linked to another car, whose control number comes back in ROTHER_CTRL.
    int result = call(0);
    if (result == 1) {
        const QString other = link.params().value(u"ROTHER_CTRL").toString();
        if (!formMessages().confirm(owner(list), list.windowTitle(),
                                    QStringLiteral("Hallowick Car %1 is linked to the car with "
                                                   "Control # %2.\r\nDo you want to link it to "
                                                   "this car instead?")
                                        .arg(QString::number(*partner), other)))
            return;
        // Only after the user agrees is the call repeated with replace 1.
        result = call(1);
    }
    // Result 2 is reported to the user; any other result is only logged.
    if (result == 2)
        showMessage(list,
                    QStringLiteral("Hallowick Car %1 is linked to a car of another network!!! "
                                   "It was not linked to this car.")
                        .arg(*partner));
    // Logged for every finished attempt, but not when the user declines to move the link, since
    // that path returns earlier.
    qCInfo(lcListOutput) << "partner link of car" << car << "to" << *partner << "result" << result;
}

// The user's entry goes through the MRU prompt; a cancelled prompt or a missing data module ends
// with no change.
void SetHallowickCar(TfrmChildCarData &list)
{
    if (!hasRow(list))
        return;
    QString answer;
    if (!TdlgMRUPrompt::Prompt(QStringLiteral("Hallowick"), QStringLiteral("Enter"),
                               QStringLiteral("Hallowick Car ID"), answer))
        return;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // The link's exception is held back so the row is read again first. It is then rethrown, for
    // guarded to show.
    std::exception_ptr failed;
    try {
        linkHallowickCar(list, dm, carIdOf(list), answer.trimmed());
    } catch (...) {
        failed = std::current_exception();
    }
    // Whatever the outcome, the row shows the car's link as the server has it. Reading it
    // again can fail too (a Locate list runs its whole search again): that is told, and the
    // link's own error, if any, after it.
    try {
        list.RefreshCurrentRow();
    } catch (const net::Abort &) {
    } catch (const std::exception &e) {
        showError(list, QStringLiteral("The list could not be read again: ") + errorText(e));
    }
    if (failed)
        std::rethrow_exception(failed);
}

// The document type for uploads is derived from the scan menu caption by the document file rules.
QString ScanDocumentType(const QString &caption)
{
    return docfiles::DocumentType(caption);
}

int UploadScannedFiles(TfrmChildCarData &list, qint64 carId, const QStringList &files,
                       const QString &documentType, const QString &note)
{
    // The files belong to one car, so anything but exactly one selected row stores nothing and
    // returns 0.
    if (list.gridMain->selectedCount() != 1) {
        showMessage(list, QStringLiteral("Please Select a single item to add these files to"));
        return 0;
    }
    TdmMain *dm = dmMain();
    if (!dm)
        return 0;
    // The invoice of the partner car is marked received only for its own car, and only once
    // the signed invoice is stored.
    const bool signedInvoice = documentType == u"SignedInvoices";
    // The detail row's partner car wins; the master row's is used when the detail has none.
    qint64 partner = idOf(rowValue(list.adsDetail, QStringLiteral("QV_CARID")));
    if (partner <= 0)
        partner = idOf(rowValue(list.adsMaster, QStringLiteral("QV_CARID")));
    int stored = 0;
    bool stamped = false;
    QStringList failed;
    {
        // The wait cursor lasts only for the uploads; it is gone before any message box opens.
        ucl::WaitCursor wait;
        for (const QString &file : files) {
            // Each file is uploaded by itself, so one failure does not stop the rest; the names of
            // failed files are collected.
            if (!dm->UploadDocument(documentType, carId,
                                    QStringLiteral("Fendrake.") + list.GetDocumentDomain(),
                                    {file})) {
                failed << QFileInfo(file).fileName();
                continue;
            }
            ++stored;
            // The stamp is made at most once, after the first stored file. The SQL only fills an
            // empty date, so an earlier received date is kept.
            if (signedInvoice && partner > 0 && !stamped) {
                net::Params p;
                p.setValue(QStringLiteral("carid"), partner, net::FieldType::Integer);
                dm->ExecuteSql(QStringLiteral("update cars set date_invoice_received=sysdate where "
                                              "carid=:carid and date_invoice_received is null"),
                               p);
                stamped = true;
            }
        }
    }
    // Example: 3 files with b.png failing give "2 of 3 scanned files were stored.\nNot stored:
    // b.png", shown as an error.
    QString text =
        QStringLiteral("%1 of %2 scanned files were stored.").arg(stored).arg(files.size());
    if (!failed.isEmpty())
        text += QStringLiteral("\nNot stored: ") + failed.join(QStringLiteral(", "));
    if (signedInvoice && stored > 0)
        text +=
            partner > 0
                ? QStringLiteral("\nThe invoice of Hallowick car %1 is marked received.")
                      .arg(partner)
                : QStringLiteral("\nThe car has no Hallowick car: no invoice was marked received.");
    if (!note.isEmpty())
        text = note + QLatin1Char('\n') + text;
    // An information box appears only when every file was stored and no note came in; otherwise
    // the same text is shown as an error.
    if (failed.isEmpty() && note.isEmpty())
        showMessage(list, text);
    else
        showError(list, text);
    return stored;
}

void RunScanner(TfrmChildCarData &list, const QString &options, const QString &documentType)
{
    if (!hasRow(list))
        return;
    // The pages belong to one car: nothing is scanned for a selection they cannot go to.
    if (list.gridMain->selectedCount() != 1) {
        showMessage(list, QStringLiteral("Please Select a single item to add these files to"));
        return;
    }
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // The folder is created first so the delete below always has a folder to work on.
    const QString folder = ucl::RunTempFolder() + QStringLiteral("Scan/");
    QDir().mkpath(folder);
    // Whatever an earlier scan left is gone.
    ucl::DeleteFolder(folder, false);
    // The car id is taken before the scan, from the row that is current at that point.
    const qint64 car = carIdOf(list);
    const sanescan::Result r = sanescan::Scan(sanescan::ReadSettings(*dm->iniFile()),
                                              sanescan::ParseOptions(options), folder, &list);
    // Cancel stores nothing of the run.
    if (r.Cancelled)
        return;
    // Exit code 0 gives no failure. Otherwise the scanner's text is used, or the code when there
    // is no text; for example exit code 3 with no text gives "The scan failed (exit code 3)."
    const QString failure = r.ExitCode == 0 ? QString()
                            : r.ErrorText.isEmpty()
                                ? QStringLiteral("The scan failed (exit code %1).").arg(r.ExitCode)
                                : QStringLiteral("The scan failed: ") + r.ErrorText;
    if (r.Files.isEmpty()) {
        showError(list, failure.isEmpty() ? QStringLiteral("The scanner delivered no pages.")
                                          : failure + QStringLiteral("\nNo page was stored."));
        return;
    }
    // A scan that stopped early stores the pages it finished, and says so.
    UploadScannedFiles(list, car, r.Files, ScanDocumentType(documentType),
                       failure.isEmpty() ? QString()
                                         : failure + QStringLiteral(" Only its whole pages "
                                                                    "are stored."));
}

// --- Installing ---------------------------------------------------------------------------

void InstallListActions(TfrmChildCarData &list)
{
    // Can be called again on the same window: actions, submenus and top buttons are found by
    // object name and reused, and only newly created actions are added to the main menu.
    TListOutputState &s = state(list);
    bool created = false;
    // The update functions capture the list and the action, so enabling follows the selection:
    // exactly one row, or at least one.
    const auto onlyOne = [&list](QAction *a) {
        list.SetActionUpdate(a, [&list, a] { return list.ActionUpdate_OnlyOne(a); });
    };
    const auto atLeastOne = [&list](QAction *a) {
        list.SetActionUpdate(a, [&list, a] { return list.ActionUpdate_AtLeastOne(a); });
    };

    // Labels and the partner link, after the list's own car items.
    QAction *label =
        listAction(list, "actPrintLabel", QStringLiteral("Print Label..."), kAction,
                   guarded(list,
                           [](TfrmChildCarData &l) {
                               ucl::DebugLog(QStringLiteral("Print Labels Option"));
                               if (hasRow(l))
                                   TfrmLabelSelect::PrintLabelForAssignment(carIdOf(l), 0, 1);
                           }),
                   &created);
    onlyOne(label);
    // Whether the label action was new decides whether the separator and label go into the main
    // menu; the link action decides for itself.
    const bool ownItems = created;
    if (ownItems) {
        list.MainMenu1->addSeparator();
        list.MainMenu1->addAction(label);
    }
    QAction *link =
        listAction(list, "actSetHallowickCar", QStringLiteral("Set Link To Hallowick Car..."),
                   QString(), guarded(list, &SetHallowickCar), &created);
    // Ctrl+T triggers the link from the window.
    link->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    onlyOne(link);
    if (created)
        list.MainMenu1->addAction(link);

    // The document manager: the menu and the first item of the scan menu.
    QAction *documents = listAction(list, "actDocManagement", QStringLiteral("Document Manager..."),
                                    kAction, guarded(list, &documentManager), &created);
    // The document manager is always enabled; it handles having no row itself.
    list.SetActionUpdate(documents, [] { return true; });
    if (created) {
        list.MainMenu1->addSeparator();
        list.MainMenu1->addAction(documents);
    }

    // Reports.
    QMenu *reports =
        subMenu(list.MainMenu1, QStringLiteral("itmReports"), QStringLiteral("Reports"));
    reports->menuAction()->setVisible(true);
    // The handler keeps a reference to the table entry, which lives as long as the program since
    // kReports is a namespace-level array.
    const auto addReport = [&](const ReportAction &r) {
        QAction *a =
            listAction(list, r.name, QString::fromLatin1(r.caption), kAction,
                       guarded(list, [&r](TfrmChildCarData &l) { runReport(l, r); }), &created);
        r.onlyOne ? onlyOne(a) : atLeastOne(a);
        return a;
    };
    for (int i = 0; i < 6; ++i)
        reports->addAction(addReport(kReports[i]));
    // Fills the PDF form with the car's id and its CTRL_NUM text.
    QAction *title = listAction(
        list, "actApplicationForTitle", QStringLiteral("Application For Certificate Of Title"),
        kAction,
        guarded(list,
                [](TfrmChildCarData &l) {
                    if (hasRow(l) && dmMain())
                        dmMain()->FillPdfForm(
                            carIdOf(l),
                            rowValue(l.adsMaster, QStringLiteral("CTRL_NUM")).toString());
                }),
        &created);
    onlyOne(title);
    reports->addAction(title);
    // The receipt runs, but its menu item is hidden (a security rule may show it).
    QAction *receipt = addReport(kReports[6]);
    // A separate hidden item with a fixed object name forwards its trigger to the receipt action
    // through the window's ExecuteAction; the receipt action itself is not placed in the menu.
    auto *receiptItem = new QAction(receipt->text(), reports);
    receiptItem->setObjectName(QStringLiteral("ReceiptForSurrenderCertificateOfTitle1"));
    receiptItem->setVisible(false);
    QObject::connect(receiptItem, &QAction::triggered, &list,
                     [&list, receipt] { list.ExecuteAction(receipt); });
    reports->addAction(receiptItem);
    QAction *comments = listAction(list, "actAssignmentComments",
                                   QStringLiteral("Salvage Assignment Comments"), kAction,
                                   guarded(list,
                                           [](TfrmChildCarData &l) {
                                               if (hasRow(l))
                                                   PrintAssignmentComments(carIdOf(l), false);
                                           }),
                                   &created);
    onlyOne(comments);
    reports->addAction(comments);
    reports->addSeparator();
    // The two invoice reports, entries 7 and 8, are installed but hidden.
    for (int i = 7; i < 9; ++i) {
        QAction *invoice = addReport(kReports[i]);
        invoice->setVisible(false);
        reports->addAction(invoice);
    }
    QMenu *balance = subMenu(reports, QStringLiteral("itmRemainingBalance"),
                             QStringLiteral("Remaining Balance Invoice"));
    QAction *preview = listAction(
        list, "actPreviewStillUnpaid", QStringLiteral("Preview Remaining Balance Invoice"), kAction,
        guarded(list,
                [](TfrmChildCarData &l) {
                    // The preview makes one call with all selected IDs joined, such as "5,9"; an
                    // empty list shows nothing.
                    const QString ids =
                        JoinSelectedKeys(l, QStringLiteral("ID"), QStringLiteral(","));
                    if (!ids.isEmpty())
                        PrintStillUnpaidInvoices(ids, false);
                }),
        &created);
    atLeastOne(preview);
    balance->addAction(preview);
    QAction *print = listAction(
        list, "actPrintStillUnpaid", QStringLiteral("Print Remaining Balance Invoice"), kAction,
        guarded(list,
                [](TfrmChildCarData &l) {
                    // The printing makes one call per selected row with that row's id. Example: 4
                    // selected rows stopping after 2 give "2 of 4 invoices were printed:" followed
                    // by the error.
                    const int selected = l.SelectedRowCount();
                    const TForEachResult done = l.ForEachSelectedRow(
                        QStringLiteral("Printing Final Invoices %d of %d"), true,
                        [&l] { PrintStillUnpaidInvoices(QString::number(carIdOf(l)), true); });
                    if (!done)
                        showError(l, QStringLiteral("%1 of %2 invoices were printed: %3")
                                         .arg(done.Processed)
                                         .arg(selected)
                                         .arg(done.Error));
                }),
        &created);
    atLeastOne(print);
    balance->addAction(print);

    // Printing the grid.
    QAction *printGridAction = listAction(list, "actPrintGrid", QStringLiteral("Print Grid"),
                                          kAction, guarded(list, &printGrid), &created);
    printGridAction->setToolTip(QStringLiteral("Print the Grid"));
    printGridAction->setStatusTip(QStringLiteral("Print the Grid"));
    // Enabled according to the list's dataset rule.
    list.SetActionUpdate(printGridAction, [&list, printGridAction] {
        return list.ActionUpdate_Dataset(printGridAction);
    });
    topButton(list, "btnPrintGrid", printGridAction);

    // Scanning: the scan button opens its menu.
    QToolButton *scan = topButton(list, "btnScan", documents);
    scan->setText(QStringLiteral("Scan"));
    scan->setToolTip(QStringLiteral("Scan Image"));
    // The menu holds only the fixed items now. Scan options come later from popScanPopup, which
    // compares against the count recorded below.
    s.popScan = new QMenu(&list);
    s.popScan->setObjectName(QStringLiteral("popScan"));
    s.popScan->addAction(documents);
    s.popScan->addSeparator();
    s.popScanDesignItems = int(s.popScan->actions().size());
    QObject::connect(s.popScan, &QMenu::aboutToShow, &list, [&list] { popScanPopup(list); });
    scan->setMenu(s.popScan);
    // With this mode the button's arrow opens the menu and its main part runs the default action.
    scan->setPopupMode(QToolButton::MenuButtonPopup);

    // The partner car on the Details page opens in the sibling program.
    if (auto *partnerLabel = list.findChild<QLabel *>(QStringLiteral("dbtQV_CARID"))) {
        partnerLabel->setCursor(Qt::PointingHandCursor);
        partnerLabel->setToolTip(QStringLiteral("Find this car in Hallowick"));
        // The filter is parented to the label, so it is deleted with it. A left-button release
        // launches the partner program with the label's current text. Returning false lets the
        // label handle the event as usual.
        class ClickFilter : public QObject
        {
        public:
            ClickFilter(TfrmChildCarData &l, QLabel *label)
                : QObject(label), m_list(l), m_label(label)
            {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::MouseButtonRelease &&
                    static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                    LaunchPartnerLocate(m_list, m_label->text());
                return false;
            }

        private:
            TfrmChildCarData &m_list;
            QLabel *m_label;
        };
        partnerLabel->installEventFilter(new ClickFilter(list, partnerLabel));
    }
    // Runs last so every installed action's enabled state matches the current selection at once.
    list.UpdateActions();
}

} // namespace carlistoutput
