/*
 * Runs the reports of an MDI child window into a report preview whose tool bar it extends with
 * Export, E-mail and Clear buttons, and builds the window's Reports menu. Each menu action and
 * export format goes through runHandler, so an error thrown anywhere below ends that report with a
 * message box instead of escaping the event loop. An interactive report first asks for a vendor,
 * office or date range, then fills parameters and runs either through the shared assignments host
 * (showCarReport) or through a Print* list function (showListReport); only a run that ran records
 * m_reportTitle, which later names exported and mailed files. Batch items reopen one of three
 * read-only datasets into rows and fax one report per row through TReportBatch behind a progress
 * dialog. The commission item stays hidden until FormActivate has asked the server, once per user,
 * whether the user holds the right.
 */
#include "output/frmreports.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmmainbase.h"
#include "frame/menumerge.h"
#include "frame/security.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/delimitedexport.h"
#include "output/dlgfilter.h"
#include "output/email.h"
#include "output/frfassignments.h"
#include "output/frfbaseprinter.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "output/idselect.h"
#include "output/listreports.h"
#include "output/pickdialogs.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/report/document.h"
#include "platform/report/pdfexport.h"
#include "platform/report/previewwidget.h"
#include "platform/report/textexport.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

// Messages of this category are shown from warnings up unless logging rules change that.
Q_LOGGING_CATEGORY(lcReports, "fendrake.output.reports", QtWarningMsg)

using namespace reportsql;
using reportbatch::Row;

namespace {

// The layouts of the reports window's own reports on frmFRAssignments.
const QString kVehiclesSold = QStringLiteral("vehiclessold.frf");
const QString kVendorVehiclesSold = QStringLiteral("vendorvehiclessold.frf");
const QString kVehiclesSoldMaster = QStringLiteral("vehiclessoldmaster.frf");
const QString kVehiclesPending = QStringLiteral("vehiclespending.frf");

// Throwing instead of dereferencing a null global lets runHandler turn a missing host into an
// error message for the user.
TfrmFRAssignments &assignmentsHost()
{
    if (!frmFRAssignments)
        throw std::runtime_error("The report host of car lists has not been created.");
    return *frmFRAssignments;
}

// Midnight of the day; the QDateTime constructor used here gives local time.
QDateTime dayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}

// The pickers return date-times; only their dates are kept, so any time of day they carry is
// dropped.
DateRange rangeOf(const QDateTime &start, const QDateTime &end)
{
    return {start.date(), end.date()};
}

// A fixed text followed by a name: the name is never read as a format.
QString titled(QLatin1String text, const QString &name)
{
    QString out(text);
    out += name;
    return out;
}

// Each parameter is set on the dataset by its name, value and type; this loop touches no parameter
// that is not in the list.
void bindAll(net::Dataset &dataset, const net::Params &params)
{
    for (const net::Param &p : params)
        dataset.setParam(p.name, p.value, p.type);
}

// A dataset with no transport yet gets the lookup transport. Closing before opening makes it query
// again, so parameters set since its last open take effect; the wait cursor lasts until the
// function returns.
void reopen(net::Dataset &dataset)
{
    if (!dataset.transport())
        dataset.setTransport(pick::LookupTransport());
    ucl::WaitCursor wait;
    dataset.close();
    dataset.open();
}

} // namespace

// The tool bar and datasets are built before the menu; the menu's handlers use them only when
// triggered.
TfrmReports::TfrmReports(QWidget *parent) : TfrmMDIChildBase(parent)
{
    buildUi();
    buildMenu();
}

TfrmReports::~TfrmReports() = default;

void TfrmReports::buildUi()
{
    setObjectName(QStringLiteral("frmReports"));
    setWindowTitle(Caption());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frPreview = new report::PreviewWidget(this);
    frPreview->setObjectName(QStringLiteral("frPreview"));
    layout->addWidget(frPreview);

    // The window's own buttons follow the preview's on its tool bar; the preview's Exit is
    // not offered (the tab stays open).
    if (QAction *exit = frPreview->findChild<QAction *>(QStringLiteral("actClose")))
        exit->setVisible(false);
    // The buttons are added to the preview's own tool bar, after a separator, in the order they
    // are created below.
    QToolBar *bar = frPreview->toolBar();
    bar->addSeparator();
    // Each button is parented to the bar and appended at its end, so the call order below is the
    // order on screen.
    const auto button = [bar](const QString &name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
        return b;
    };
    // Export and E-mail share btnCSVClick; the button passed in decides whether the chosen format
    // is saved or mailed.
    btnCSV = button(QStringLiteral("btnCSV"), QStringLiteral("Export"), QStringLiteral("Export"));
    btnEMail =
        button(QStringLiteral("btnEMail"), QStringLiteral("E-mail"), QStringLiteral("EMail"));
    btnClear = button(QStringLiteral("btnClear"), QStringLiteral("Clear"),
                      QStringLiteral("Clear Report Area"));
    // Only the Clear button gets a bold font.
    QFont bold = btnClear->font();
    bold.setBold(true);
    btnClear->setFont(bold);

    // The format menu reports the chosen format as a tag, which itmFormatClick reads as 0 for PDF,
    // 1 for CSV and 2 for XLS; wrapping it in runHandler turns a failed export into a message box.
    const TExportFormats formats = NewExportFormats(
        this, [this](int tag) { runHandler([this, tag] { itmFormatClick(tag); }); });
    popFormats = formats.popFormats;
    itmPDF = formats.itmPDF;
    itmCSV = formats.itmCSV;
    itmXLS = formats.itmXLS;
    dlgSave = formats.dlgSave;

    // One e-mail component serves both the tool bar's mail and the batch faxes, which runBatch
    // hands to TReportBatch.
    Email1 = new TEmail(this);
    Email1->setObjectName(QStringLiteral("Email1"));
    Email1->ShowDialog = true;
    Email1->TruncAttFN = false;

    // The three batch datasets are owned by the window, read-only, and get their SQL now; their
    // parameters are set just before each batch reads them.
    const auto dataset = [this](const QString &name, const QString &sql) {
        auto *ds = new net::Dataset(this);
        ds->setObjectName(name);
        ds->setReadOnly(true);
        ds->setSql(sql);
        return ds;
    };
    adsStatisticReportBatch =
        dataset(QStringLiteral("adsStatisticReportBatch"), StatisticBatchSql());
    adsActionPendingBatch =
        dataset(QStringLiteral("adsActionPendingBatch"), ActionPendingBatchSql());
    adsTitleReportBatch = dataset(QStringLiteral("adsTitleReportBatch"), TitleBatchSql());

    connect(btnCSV, &QToolButton::clicked, this, [this] { btnCSVClick(btnCSV); });
    connect(btnEMail, &QToolButton::clicked, this, [this] { btnCSVClick(btnEMail); });
    connect(btnClear, &QToolButton::clicked, this, &TfrmReports::btnClearClick);
    // The preview's Print prints what it shows on the printer of "DefaultReport".
    connect(frPreview, &report::PreviewWidget::printRequested, this, [this] {
        runHandler([this] {
            // The document currently shown; with none, or one without pages, Print does nothing.
            const auto shown = frPreview->document();
            if (!shown || shown->pageCount() == 0)
                return;
            // Printing happens only when a printer is returned for the usage; the job settings are
            // copied so the document's title can be set without changing the usage's own settings.
            if (const auto printer = SelectReportPrinter(kDefaultReportUsage)) {
                print::JobSettings settings = *printer;
                settings.title = shown->title;
                PrintReportDocument(*shown, settings);
            }
        });
    });
}

// Every menu item built here calls its member handler inside runHandler, so an exception from a
// report shows a message instead of leaving the slot.
QAction *TfrmReports::addItem(QMenu *menu, const QString &name, const QString &caption,
                              void (TfrmReports::*handler)())
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this,
            [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    return item;
}

void TfrmReports::buildMenu()
{
    // The submenu and its menu action get the same object name, so either can be found by that
    // name.
    const auto submenu = [this](QMenu *parent, const QString &name, const QString &caption) {
        QMenu *menu = parent->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    MainMenu1 = new QMenu(QStringLiteral("&Reports"), this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->menuAction()->setObjectName(QStringLiteral("MainMenu1"));
    // menumerge goes by this group index when it handles the menu; it is 5 here.
    menumerge::setGroupIndex(MainMenu1, 5);

    StatisticalReport1 = submenu(MainMenu1, QStringLiteral("StatisticalReport1"),
                                 QStringLiteral("Statistical Report..."));
    itmStatisticReportBatchMode =
        addItem(StatisticalReport1, QStringLiteral("itmStatisticReportBatchMode"),
                QStringLiteral("Batch Mode"), &TfrmReports::itmStatisticReportBatchModeClick);
    itmStatisticReportSingleVendor =
        addItem(StatisticalReport1, QStringLiteral("itmStatisticReportSingleVendor"),
                QStringLiteral("Single Vendor Office..."), &TfrmReports::itmStatisticReportClick);
    SingleVendor1 = addItem(StatisticalReport1, QStringLiteral("SingleVendor1"),
                            QStringLiteral("Single Vendor..."), &TfrmReports::SingleVendor1Click);
    itmStatisticalMasterReport =
        addItem(StatisticalReport1, QStringLiteral("itmStatisticalMasterReport"),
                QStringLiteral("Master Report"), &TfrmReports::itmStatisticalMasterReportClick);

    ActionPendingReport1 = submenu(MainMenu1, QStringLiteral("ActionPendingReport1"),
                                   QStringLiteral("Action Pending Report..."));
    // The Batch Mode item of this submenu runs itmActionPendingReportClick, which is the batch;
    // the single-office report has its own handler below.
    itmActionPendingReportBatchMode =
        addItem(ActionPendingReport1, QStringLiteral("itmActionPendingReportBatchMode"),
                QStringLiteral("Batch Mode"), &TfrmReports::itmActionPendingReportClick);
    itmActionPendingReportSingleVendor = addItem(
        ActionPendingReport1, QStringLiteral("itmActionPendingReportSingleVendor"),
        QStringLiteral("Single Vendor..."), &TfrmReports::itmActionPendingReportSingleVendorClick);

    TitlesSentToState1 = submenu(MainMenu1, QStringLiteral("TitlesSentToState1"),
                                 QStringLiteral("Titles Sent To State ..."));
    itmTitleToStateReportBatchMode =
        addItem(TitlesSentToState1, QStringLiteral("itmTitleToStateReportBatchMode"),
                QStringLiteral("Batch Mode"), &TfrmReports::TitlesSentToStateBatch1Click);
    // This item gets no handler and stays hidden.
    SinglePool1 = TitlesSentToState1->addAction(QStringLiteral("Single Pool..."));
    SinglePool1->setObjectName(QStringLiteral("SinglePool1"));
    SinglePool1->setVisible(false);

    // The separators are named N1 and N2 so they can be found by name.
    MainMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    AveragesReport1 =
        addItem(MainMenu1, QStringLiteral("AveragesReport1"), QStringLiteral("Averages Report..."),
                &TfrmReports::AveragesReport1Click);
    TimeReport1 = addItem(MainMenu1, QStringLiteral("TimeReport1"),
                          QStringLiteral("Time Report..."), &TfrmReports::TimeReport1Click);
    itmCommissionReport =
        addItem(MainMenu1, QStringLiteral("itmCommissionReport"),
                QStringLiteral("Commission Report..."), &TfrmReports::itmCommissionReportClick);
    // Shown once the server confirms the user's right to it.
    itmCommissionReport->setVisible(false);
    MainMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    ConsolidatedVendorReport1 = submenu(MainMenu1, QStringLiteral("ConsolidatedVendorReport1"),
                                        QStringLiteral("Consolidated Vendor Report"));
    DunmarshStyle1 = addItem(ConsolidatedVendorReport1, QStringLiteral("DunmarshStyle1"),
                             QStringLiteral("Dunmarsh Style"), &TfrmReports::DunmarshStyle1Click);
    HalvergateStyle1 =
        addItem(ConsolidatedVendorReport1, QStringLiteral("HalvergateStyle1"),
                QStringLiteral("Halvergate Style"), &TfrmReports::HalvergateStyle1Click);
}

// --- Activation --------------------------------------------------------------------------

bool TfrmReports::event(QEvent *event)
{
    // The base class handles the event first and its result is returned unchanged; a parent change
    // or show may put the window inside an MDI area after construction, so the area is looked up
    // again then.
    const bool result = TfrmMDIChildBase::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        attachToArea();
    return result;
}

// Walks up the parent chain to the nearest QMdiArea; nothing changes when there is none or it is
// the area already known.
void TfrmReports::attachToArea()
{
    QMdiArea *area = nullptr;
    for (QWidget *p = parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QMdiArea *>(p);
    if (!area || area == m_area)
        return;
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    m_area = area;
    // Handled after the activation: asking the server waits in an event loop of its own.
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
        // Only the activation of this window's own sub-window counts; queuing runs FormActivate
        // after the activation has finished.
        if (sub && sub->widget() == this)
            QMetaObject::invokeMethod(this, &TfrmReports::FormActivate, Qt::QueuedConnection);
    });
}

void TfrmReports::FormActivate()
{
    // The preview's Exit is hidden again on each activation, as in buildUi.
    if (QAction *exit = frPreview->findChild<QAction *>(QStringLiteral("actClose")))
        exit->setVisible(false);
    TdmMain *dm = dmMain();
    // Without a data module or a login nothing is recorded, so a later activation asks again; a
    // user already checked is not asked twice.
    if (!dm || !dm->LoggedIn || m_rightCheckedFor == qvUser().ID)
        return;
    // The user is marked as checked before the query, so a failed query is not repeated for the
    // same user either.
    m_rightCheckedFor = qvUser().ID;
    bool allowed = false;
    try {
        net::Params params;
        params.setValue(QStringLiteral("right_name"), kCommissionRight);
        // Only a result of exactly 1 allows the item; any other value, or an exception, leaves
        // allowed false and the item hidden.
        allowed = dm->QueryInteger(HasRightSql(), params) == 1;
    } catch (const std::exception &e) {
        qCWarning(lcReports) << "the commission right could not be read:" << e.what();
    }
    setVisibleSecured(itmCommissionReport, allowed);
}

// --- Reports -----------------------------------------------------------------------------

bool TfrmReports::pickRange(const QString &caption, DateRange &range)
{
    // The range passed in fills the dialog as text and is changed only when the dialog ends with
    // OK.
    if (!dlgFilter)
        throw std::runtime_error("The filter dialog has not been created.");
    QString from = pick::DateToStr(range.start);
    QString to = pick::DateToStr(range.end);
    if (dlgFilter->Execute(TdlgFilter::kDateRange, from, to, QString(), caption, QString(), false,
                           QStringLiteral("DD-MMM-YYYY")) != mrOk)
        return false;
    // The dates picked, not the texts the dialog made of them.
    range = DateRange{dlgFilter->dtFrom->date(), dlgFilter->dtTo->date()};
    return true;
}

// Whatever range is passed in, the dialog opens on the previous month; id, name and range hold the
// picks only when it returns OK.
bool TfrmReports::pickWithRange(const QString &caption, const QString &lookup, qint64 &id,
                                QString &name, DateRange &range, const QString &choice)
{
    const DateRange month = PreviousMonth(QDate::currentDate());
    QDateTime start = dayStart(month.start), end = dayStart(month.end);
    // The dialog edits start, end, id and name in place; any result but OK cancels the report.
    if (TfrmVendorDateSelect::Execute(caption, lookup, id, name, start, end, choice) != mrOk)
        return false;
    range = rangeOf(start, end);
    return true;
}

void TfrmReports::showListReport(const QString &engineTitle,
                                 const std::function<TReportRun()> &print)
{
    // The engine's title is set before printing; m_reportTitle changes only when the run ran, so a
    // cancelled run keeps the earlier name for exports.
    listreport::Host().SetReportTitle(engineTitle);
    if (print().ran)
        m_reportTitle = engineTitle;
}

// Runs one car report on the shared assignments host into this window's preview.
void TfrmReports::showCarReport(const QString &layout, const QString &title, const QString &where,
                                const net::Params &params, const TReportValues &variables)
{
    TfrmFRAssignments &host = assignmentsHost();
    host.SetReportTitle(title);
    // No car's charges are listed: the id list holds no car.
    host.SetAssignmentIds(0);
    host.SetWhereClause(where);
    // The parameters go onto the host's master dataset, which the where clause set just before
    // filters.
    bindAll(*host.adsMaster, params);
    // The layout is looked up in the reports folder; with the file-name argument empty, unlike the
    // batches, the report goes to the preview.
    const TReportRun run =
        host.ExecuteReport({TdmMain::GetReportsFolder() + layout}, true, variables, {}, {},
                           frPreview, {}, false, kDefaultReportUsage);
    if (run.ran)
        m_reportTitle = title;
}

// The id parameters are copied and the range added through AddRange. The master report passes an
// empty name, giving the title "Statistic Report - " and an empty VENDOR_NAME.
void TfrmReports::showStatistic(const QString &layout, const QString &where, const net::Params &ids,
                                const DateRange &range, const QString &name)
{
    net::Params params = ids;
    AddRange(params, range);
    showCarReport(layout, QStringLiteral("Statistic Report - ") + name, where, params,
                  {{QStringLiteral("USERNAME"), qvUser().UserName},
                   {QStringLiteral("START_DATE"), pick::DateToStr(range.start)},
                   {QStringLiteral("END_DATE"), pick::DateToStr(range.end)},
                   {QStringLiteral("VENDOR_NAME"), name}});
}

// The office picked becomes the filing_id of the office statistic.
void TfrmReports::itmStatisticReportClick()
{
    qint64 id = 0;
    QString name;
    DateRange range;
    if (!pickWithRange(QStringLiteral("Select Vendor Office and Date Range"),
                       OfficesLookup(qvUser().NetworkID), id, name, range,
                       QStringLiteral("vendor office")))
        return;
    net::Params ids;
    ids.setValue(QStringLiteral("filing_id"), id);
    showStatistic(kVehiclesSold, OfficeStatisticWhere(), ids, range, name);
}

void TfrmReports::SingleVendor1Click()
{
    qint64 id = 0;
    QString name;
    DateRange range;
    if (!pickWithRange(QStringLiteral("Select Vendor and Date Range"),
                       VendorsLookup(qvUser().NetworkID), id, name, range))
        return;
    net::Params ids;
    ids.setValue(QStringLiteral("vendor_id"), id);
    showStatistic(kVendorVehiclesSold, VendorStatisticWhere(), ids, range, name);
}

void TfrmReports::itmStatisticalMasterReportClick()
{
    DateRange range = PreviousMonth(QDate::currentDate());
    if (!pickRange(QStringLiteral("Master Statistical Report: Select Date Range"), range))
        return;
    showStatistic(kVehiclesSoldMaster, MasterStatisticWhere(), {}, range, QString());
}

// An id of 0 means no office was picked, and nothing runs.
void TfrmReports::itmActionPendingReportSingleVendorClick()
{
    QString name;
    const qint64 id = TfrmIDSelect::Execute(QStringLiteral("Select Office"),
                                            OfficesLookup(qvUser().NetworkID), name);
    if (id == 0)
        return;
    net::Params params;
    params.setValue(QStringLiteral("filing_id"), id);
    showCarReport(
        kVehiclesPending, QStringLiteral("Action Pending Report - ") + name, ActionPendingWhere(),
        params,
        {{QStringLiteral("USERNAME"), qvUser().UserName}, {QStringLiteral("VENDOR_NAME"), name}});
}

// One picker serves both list reports: times selects the Times report's SQL, print function and
// titles, otherwise the Averages ones.
void TfrmReports::vendorList(bool times)
{
    const DateRange month = PreviousMonth(QDate::currentDate());
    QDateTime start = dayStart(month.start), end = dayStart(month.end);
    // The sort field starts from SortFieldsText, may be changed in the dialog, and is then built
    // into the report's SQL.
    QString sortField = SortFieldsText();
    qint64 id = 0;
    QString name;
    if (TfrmVendorDateSelectAndSort::Execute(QStringLiteral("Select Vendor and Date Range"),
                                             AllVendorsLookup(qvUser().NetworkID), sortField, id,
                                             name, start, end) != mrOk)
        return;
    const DateRange range = rangeOf(start, end);
    // Besides the range, the vendor and the user's network are bound.
    net::Params params = RangeParams(range);
    params.setValue(QStringLiteral("vendor_id"), id);
    params.setValue(QStringLiteral("network_id"), qvUser().NetworkID);
    // The vendor's name is text of the title, never a format.
    const QString title =
        (times ? QStringLiteral("Timer Report for ") : QStringLiteral("ACV Averages Report for ")) +
        name + QStringLiteral("\r\n") + RangeText(range);
    // Each kind has its own engine title; the visible title, e.g. "Timer Report for " plus the
    // name, a line break and the range text, is passed separately.
    showListReport(
        times ? QStringLiteral("TimesVendorReport") : QStringLiteral("AveragesVendorReport"), [&] {
            return times
                       ? PrintTimesReport(TimesSql(sortField), title, {}, frPreview, params)
                       : PrintAveragesReport(AveragesSql(sortField), title, {}, frPreview, params);
        });
}

void TfrmReports::AveragesReport1Click()
{
    vendorList(false);
}

void TfrmReports::TimeReport1Click()
{
    vendorList(true);
}

// The date range defaults to the previous month and can be changed in the filter dialog.
void TfrmReports::itmCommissionReportClick()
{
    DateRange range = PreviousMonth(QDate::currentDate());
    if (!pickRange(QStringLiteral("Filter Dialog"), range))
        return;
    // E.g. "Commission Report for assignments closed between " followed by the two dates in
    // pick::DateToStr form.
    const QString title = QStringLiteral("Commission Report for assignments closed between ") +
                          pick::DateToStr(range.start) + QStringLiteral(" and ") +
                          pick::DateToStr(range.end);
    showListReport(QStringLiteral("CommisionReport"), [&] {
        return PrintCommissionReport(CommissionSql(), title, frPreview, RangeParams(range));
    });
}

// halvergate chooses which of the two consolidated styles, with its own SQL, is printed; both
// share the picker, parameters and title.
void TfrmReports::consolidated(bool halvergate)
{
    qint64 id = 0;
    QString name;
    DateRange range;
    if (!pickWithRange(QStringLiteral("Select Vendor and Date Range"),
                       ConsolidatedVendorsLookup(qvUser().NetworkID), id, name, range))
        return;
    net::Params params = RangeParams(range);
    params.setValue(QStringLiteral("vendor_id"), id);
    const QString title = QStringLiteral("Consolidated Vendor Report - ") + name;
    showListReport(QStringLiteral("ConsolidatedVendorReport"), [&] {
        return halvergate
                   ? PrintConsolidatedVendorHalvergate(HalvergateSql(), title, frPreview, params)
                   : PrintConsolidatedVendorDunmarsh(DunmarshSql(), title, frPreview, params);
    });
}

void TfrmReports::DunmarshStyle1Click()
{
    consolidated(false);
}

void TfrmReports::HalvergateStyle1Click()
{
    consolidated(true);
}

// --- Batches -----------------------------------------------------------------------------

QList<Row> TfrmReports::batchRows(net::Dataset *rows, const QString &id, const QString &name,
                                  const QString &address, const QString &fax)
{
    reopen(*rows);
    QList<Row> out;
    for (rows->first(); !rows->eof(); rows->next()) {
        out.append({rows->fieldByName(id).asInteger(), rows->fieldByName(name).asString(),
                    rows->fieldByName(address).asString(), rows->fieldByName(fax).asString()});
    }
    return out;
}

void TfrmReports::runBatch(const QList<Row> &rows,
                           const reportbatch::TReportBatch::ExportRow &exportRow,
                           const reportbatch::TReportBatch::Subject &subject)
{
    // An empty list only informs the user; the fax check and progress dialog are not reached.
    if (rows.isEmpty()) {
        information(NothingToProcess(), QStringLiteral("dlgNothingToProcess"));
        return;
    }
    // Without a fax suffix for the user's network no report can be faxed, so the batch stops
    // before any is made.
    if (TEmail::UserFaxSuffix().trimmed().isEmpty()) {
        information(QStringLiteral("Your network has no fax gateway (fax suffix): the reports "
                                   "cannot be faxed."),
                    QStringLiteral("dlgNoFaxGateway"));
        return;
    }
    // The bar counts reports from 0 to the number of rows; it is modal to this window and shown at
    // once.
    QProgressDialog progress(QStringLiteral("Faxing the reports..."), QStringLiteral("Stop"), 0,
                             int(rows.size()), this);
    progress.setObjectName(QStringLiteral("dlgBatchProgress"));
    progress.setWindowTitle(Caption());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);

    reportbatch::TReportBatch batch(
        *Email1, {ucl::RunTempFolder(), QLocale().decimalPoint().at(0), BatchMailDialog});
    // The outcome is kept in m_lastOutcome. The bar is set to the reports before the current one,
    // e.g. 0 while the first of 3 is made, and returning false after Stop ends the batch.
    m_lastOutcome =
        batch.Run(rows, exportRow, subject, [&progress](int number, int count, const Row &row) {
            progress.setValue(number - 1);
            progress.setLabelText(
                QStringLiteral("Faxing report %1 of %2: %3").arg(number).arg(count).arg(row.name));
            return !progress.wasCanceled();
        });
    // The bar is completed and closed even when the batch was stopped, before the summary is
    // shown.
    progress.setValue(int(rows.size()));
    progress.close();
    information(reportbatch::TReportBatch::Summary(m_lastOutcome, int(rows.size())),
                QStringLiteral("dlgBatchSummary"));
}

// The default range is the previous month; cancelling the filter dialog runs nothing.
void TfrmReports::itmStatisticReportBatchModeClick()
{
    DateRange range = PreviousMonth(QDate::currentDate());
    if (!pickRange(QStringLiteral("Statistical Report: Select Date Range"), range))
        return;
    adsStatisticReportBatch->setParam(QStringLiteral("startdate"), dayStart(range.start),
                                      net::FieldType::DateTime);
    // The end bound is midnight of the day after the range, so the whole last day counts: a range
    // ending on 31 March gives 1 April 00:00.
    adsStatisticReportBatch->setParam(QStringLiteral("enddate_next"),
                                      dayStart(range.end.addDays(1)), net::FieldType::DateTime);
    adsStatisticReportBatch->setParam(QStringLiteral("logged_in_network_id"), qvUser().NetworkID);
    const QList<Row> rows = batchRows(
        adsStatisticReportBatch, QStringLiteral("FILING_ID"), QStringLiteral("FILING_ENTITY_NAME"),
        QStringLiteral("FILING_ENTITY_ADDRESS"), QStringLiteral("FILING_ENTITY_FAX"));
    // The same title names each report and, through runBatch, is used as the batch's subject for
    // the row.
    const auto title = [](const Row &row) {
        return titled(QLatin1String("Statistic Report - "), row.name);
    };
    runBatch(
        rows,
        [&](const Row &row, const QString &pdf) {
            TfrmFRAssignments &host = assignmentsHost();
            host.SetReportTitle(title(row));
            host.SetAssignmentIds(0);
            host.SetWhereClause(OfficeStatisticWhere());
            net::Params params = RangeParams(range);
            params.setValue(QStringLiteral("filing_id"), row.id);
            bindAll(*host.adsMaster, params);
            const TReportValues variables{
                {QStringLiteral("USERNAME"), qvUser().UserName},
                {QStringLiteral("START_DATE"), pick::DateToStr(range.start)},
                {QStringLiteral("END_DATE"), pick::DateToStr(range.end)},
                {QStringLiteral("VENDOR_NAME"), row.name + QStringLiteral("-") + row.address}};
            return host.ExecuteReport({TdmMain::GetReportsFolder() + kVehiclesSold}, true,
                                      variables, {}, {}, frPreview, pdf, false,
                                      kDefaultReportUsage);
        },
        title);
}

// This batch takes no date range; only the user's network limits its rows.
void TfrmReports::itmActionPendingReportClick()
{
    adsActionPendingBatch->setParam(QStringLiteral("logged_in_network_id"), qvUser().NetworkID);
    const QList<Row> rows = batchRows(
        adsActionPendingBatch, QStringLiteral("FILING_ID"), QStringLiteral("FILING_ENTITY_NAME"),
        QStringLiteral("FILING_ENTITY_ADDRESS"), QStringLiteral("FILING_ENTITY_FAX"));
    const auto title = [](const Row &row) {
        return titled(QLatin1String("Action Pending Report - "), row.name);
    };
    runBatch(
        rows,
        [&](const Row &row, const QString &pdf) {
            TfrmFRAssignments &host = assignmentsHost();
            host.SetReportTitle(title(row));
            host.SetAssignmentIds(0);
            host.SetWhereClause(ActionPendingWhere());
            // Only filing_id is set on the master dataset here, with no range parameters as in the
            // statistic batch.
            host.adsMaster->setParam(QStringLiteral("filing_id"), row.id);
            const TReportValues variables{{QStringLiteral("USERNAME"), qvUser().UserName},
                                          {QStringLiteral("VENDOR_NAME"), row.name},
                                          {QStringLiteral("VENDOR_ADDRESS"), row.address}};
            return host.ExecuteReport({TdmMain::GetReportsFolder() + kVehiclesPending}, true,
                                      variables, {}, {}, frPreview, pdf, false,
                                      kDefaultReportUsage);
        },
        title);
}

void TfrmReports::TitlesSentToStateBatch1Click()
{
    // The default range is the last complete week instead of the previous month.
    DateRange range = LastCompleteWeek(QDate::currentDate());
    if (!pickRange(QStringLiteral("Title Report: Select Date Range"), range))
        return;
    adsTitleReportBatch->setParam(QStringLiteral("startdate"), dayStart(range.start),
                                  net::FieldType::DateTime);
    adsTitleReportBatch->setParam(QStringLiteral("enddate_next"), dayStart(range.end.addDays(1)),
                                  net::FieldType::DateTime);
    const QList<Row> rows =
        batchRows(adsTitleReportBatch, QStringLiteral("POOL_ID"), QStringLiteral("POOL_NAME"),
                  QStringLiteral("POOL_ADDRESS"), QStringLiteral("POOL_FAX"));
    runBatch(
        rows,
        [&](const Row &row, const QString &pdf) {
            net::Params params = RangeParams(range);
            params.setValue(QStringLiteral("pool_id"), row.id);
            // The title report is printed straight to the PDF file, not through the assignments
            // host or the preview.
            return PrintTitlesSentToState(TitlesSentToStateSql(),
                                          {{QStringLiteral("POOL_NAME"), row.name},
                                           {QStringLiteral("POOL_ADDRESS"), row.address}},
                                          pdf, params);
        },
        [](const Row &row) { return titled(QLatin1String("Title Report for "), row.name); });
}

// --- Tool bar ----------------------------------------------------------------------------

void TfrmReports::btnCSVClick(QToolButton *sender)
{
    // Without a shown document that has pages, no format menu is offered.
    const auto shown = frPreview->document();
    if (!shown || shown->pageCount() == 0) {
        information(NothingToProcess(), QStringLiteral("dlgNothingToProcess"));
        return;
    }
    m_mailMode = sender == btnEMail;
    // The menu opens below the button, 1.5 button heights down from its top: a button 24 high
    // gives an offset of 36.
    const QPoint at(0, int(std::lround(sender->height() * 1.5)));
    popFormats->popup(sender->mapToGlobal(at));
}

void TfrmReports::btnClearClick()
{
    frPreview->clear();
}

// Returns the name of the file written, or an empty text when the tag is not 0 to 2, nothing is
// shown, or the save dialog is cancelled.
QString TfrmReports::itmFormatClick(int tag)
{
    if (tag < 0 || tag > 2)
        return {};
    const auto shown = frPreview->document();
    if (!shown || shown->pageCount() == 0) {
        information(NothingToProcess(), QStringLiteral("dlgNothingToProcess"));
        return {};
    }
    QString fileName;
    if (m_mailMode) {
        // In the run's private folder, named by the title made a safe file name.
        fileName = TfrmFRPreview::MailFileName(reportbatch::SafeFileName(m_reportTitle), tag);
    } else {
        // An empty name means the save dialog was cancelled.
        fileName = AskExportFileName(dlgSave, tag, m_reportTitle);
        if (fileName.isEmpty())
            return {};
    }

    switch (tag) {
    case 0:
        report::exportPdf(*shown, fileName);
        break;
    case 1: {
        // The engine's CSV filter: texts in fixed columns, ";" between them.
        report::CsvOptions csv;
        csv.delimiter = u';';
        report::writeExportFile(fileName, report::exportCsv(*shown, csv));
        break;
    }
    case 2:
        // Excel export uses the TfrXLSExport filter rather than a report:: function.
        TfrXLSExport().Export(*shown, fileName);
        break;
    }

    if (m_mailMode) {
        // A new message with the file: recipients of an earlier fax are not kept.
        Email1->ClearMessage();
        Email1->SetSubject(QStringLiteral("Attached File"));
        // The attachment list is replaced, so only this export is attached.
        Email1->Attachment = QStringList{fileName};
        Email1->ShowDialog = true;
        // Declining the message file offered when no mail client takes the message is a
        // cancel, as in the preview.
        if (const int code = Email1->SendMail(); code != mail::Success && code != mail::UserAbort)
            throw std::runtime_error(Email1->LastErrorText().toStdString());
        return fileName;
    }
    // Outside mail mode the user is offered to open the file just written.
    OfferToOpenExport(fileName, this);
    return fileName;
}

// --- Helpers -----------------------------------------------------------------------------

void TfrmReports::information(const QString &text, const QString &name)
{
    // The box is named so that it can be found by its name while it is shown.
    QMessageBox box(QMessageBox::Information, Caption(), text, QMessageBox::Ok, this);
    box.setObjectName(name);
    box.exec();
}

void TfrmReports::runHandler(const std::function<void()> &handler)
{
    // An error ends the report, not the window; it is reported as the program reports
    // every error it did not expect.
    try {
        handler();
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcReports) << "report failed:" << text;
        // The error is passed to the data module only when one exists; the message box is shown
        // either way.
        if (TdmMain *dm = dmMain())
            dm->ReportError(text);
        QMessageBox box(QMessageBox::Critical, Caption(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("dlgReportError"));
        box.exec();
    }
}

// Registers a factory for "frmReports"; the QObject passed to it is not used and the window is
// created without a parent.
void RegisterReportsTab(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory,
    const std::function<TfrmMainBase *()> &mainWindow)
{
    registerFactory(QStringLiteral("frmReports"), [mainWindow](QObject *) -> QObject * {
        // The main window, when the function gives one, takes the new window in as a list window.
        auto *window = new TfrmReports;
        // The tab's caption is the window's title: selecting the tab brings the window up.
        if (TfrmMainBase *main = mainWindow ? mainWindow() : nullptr)
            main->AddListWindow(window);
        return window;
    });
}
