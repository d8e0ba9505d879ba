/*
 * Shows one server view of cars as a list under the user's network clause and a chosen sub-filter,
 * with the current car's details and comments in a panel below the grid. adsMaster runs the list
 * statement; its security and sub-filter macros are filled before each open. adsDetail and
 * adsTracking follow adsMaster's ID and are opened after adsMaster opens. A vertical splitter
 * holds the grid above and a bottom panel below: detail tabs of bound labels, then the comments
 * grid. After an edit only the current row is read again; if it no longer matches it leaves the
 * list, and the other car lists are marked to read their rows again.
 */
#include "workflow/frmchildcardata.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/security.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/debuglog.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/carlistdetail.h"
#include "workflow/frmeditcar.h"
#include "workflow/moneygrids.h"
#include "workflow/subfiltermenuitem.h"

#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Category of the message logged when a re-read row no longer belongs to the list.
Q_LOGGING_CATEGORY(lcCarList, "fendrake.workflow.carlist")

namespace {

QString timeStamp()
{
    // Millisecond precision, so the Before Open and After Open log lines show how long an open
    // took.
    return QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss zzz"));
}

// Joins SQL lines with CRLF: {"select A.*", "from v"} gives "select A.*\r\nfrom v".
QString lines(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *l : list)
        out.append(QString::fromLatin1(l));
    return out.join(QStringLiteral("\r\n"));
}

// The handle of the bottom panel: a double click collapses the panel to its smallest size.
class TSlideHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        QSplitter *s = splitter();
        const QList<int> sizes = s->sizes();
        // Only a splitter with exactly two panes is resized; any other count leaves the sizes
        // alone.
        if (sizes.size() != 2)
            return;
        // The grid takes everything but the minimum: sizes 400 and 200 give a total of 600, set as
        // 583 and 17.
        const int total = sizes[0] + sizes[1];
        s->setSizes({total - TfrmChildCarData::BottomMinSize, TfrmChildCarData::BottomMinSize});
    }
};

class TSlideSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    // Every handle this splitter creates is a TSlideHandle, so the double click works on the
    // bottom panel's handle.
    QSplitterHandle *createHandle() override { return new TSlideHandle(orientation(), this); }
};

} // namespace

TfrmChildCarData::TfrmChildCarData(QWidget *parent) : TfrmMDIChildData(parent)
{
    setObjectName(QStringLiteral("frmChildCarData"));
    KeyField = QStringLiteral("ID");

    // The comments dataset uses adsMaster's transport and is read-only: comments are only shown in
    // the grid below, not edited there.
    adsTracking = new net::Dataset(this);
    adsTracking->setObjectName(QStringLiteral("adsTracking"));
    adsTracking->setTransport(adsMaster->transport());
    adsTracking->setReadOnly(true);
    dsTracking = new data::DataSource(adsTracking, this);
    dsTracking->setObjectName(QStringLiteral("dsTracking"));

    // The macros start as "all rows", so the first open is valid before the security clause and a
    // sub-filter are chosen. SetMacroParam skips a view whose SQL lacks the parameter.
    SetListStatement(carlist::TListStatement::forView(QStringLiteral("VW_NW_NEW_ASSIGNMENT")));
    SetMacroParam(QString::fromLatin1(carlist::SECURITY_MACRO), carlist::allRows());
    SetMacroParam(QString::fromLatin1(carlist::SUBFILTER_MACRO), carlist::allRows());

    adsDetail->setSql(
        lines({"select A.*", "from vw_nw_assignment_pool_adjuster A", "where id = :id"}));
    // The detail select is linked to adsMaster: the master's ID field feeds the :id parameter, so
    // the detail row is the current car's.
    adsDetail->setMaster(adsMaster, QStringLiteral("ID"), QStringLiteral("id"));
    // Calculated text fields, filled by adsDetailCalcFields from the raw columns of the detail
    // row.
    adsDetail->addCalcField(QStringLiteral("LOCATION_CITY_STATE_ZIP"), net::FieldType::Text, 50);
    adsDetail->addCalcField(QStringLiteral("POOL_CITY_STATE_ZIP"), net::FieldType::Text, 50);
    adsDetail->addCalcField(QStringLiteral("BUSINESS_OR_RESIDENTIAL"), net::FieldType::Text, 20);
    adsDetail->addCalcField(QStringLiteral("CLOSED_LABEL"), net::FieldType::Text, 20);
    adsDetail->onCalcFields = [this](net::Dataset &d) { adsDetailCalcFields(d); };
    // The Needs Attention label is recoloured both after an open and after a data reset, so it
    // matches the detail row in either case.
    adsDetail->onAfterOpen = [this](net::Dataset &) { adsDetailAfterRead(); };
    connect(adsDetail, &net::Dataset::dataReset, this, &TfrmChildCarData::adsDetailAfterRead);

    adsTracking->setSql(
        lines({"select * ", "from nw_assignment_comment", "where assignment_id = :id"}));
    adsTracking->setMaster(adsMaster, QStringLiteral("ID"), QStringLiteral("id"));
    adsTracking->fieldSettings(QStringLiteral("ADDED_DATE"))
        .setDisplayLabel(QStringLiteral("Date"));
    adsTracking->fieldSettings(QStringLiteral("ADDED_DATE")).setDisplayWidth(21);
    adsTracking->fieldSettings(QStringLiteral("USERNAME"))
        .setDisplayLabel(QStringLiteral("Username"));
    adsTracking->fieldSettings(QStringLiteral("USERNAME")).setDisplayWidth(10);
    adsTracking->fieldSettings(QStringLiteral("CMTS")).setDisplayLabel(QStringLiteral("Comments"));
    adsTracking->fieldSettings(QStringLiteral("CMTS")).setDisplayWidth(137);
    // Key columns of the comments stay hidden; only date, user and comment text show.
    for (const char *hidden : {"ID", "ASSIGNMENT_ID", "USER_ID"})
        adsTracking->fieldSettings(QString::fromLatin1(hidden)).setVisible(false);

    // The build order matters: buildCarUi creates popSubFilter and btnInvoices, which
    // ResetSubFilters and the invoices action below need.
    buildCarUi();
    buildFindMenu();
    buildCarActions();
    buildActionButtons();
    // adsMasterFilterRecord decides which held rows show while a local filter is on.
    adsMaster->onFilterRecord = [this](net::Dataset &d) { return adsMasterFilterRecord(d); };

    // Rows with notes the network has not seen yet stand out.
    gridMain->setCellColors([this](const data::GridCell &cell, data::GridCellColors &colors) {
        const net::Dataset *d = cell.dataset;
        const net::Field *f = d ? d->findField(u"NEW_NOTES") : nullptr;
        // A dataset without a NEW_NOTES column keeps the grid's default colours.
        if (!f)
            return;
        const carlist::RowColors c =
            carlist::newNotesColors(d->rowValue(cell.row, f->index()), cell.selected,
                                    palette().color(QPalette::WindowText));
        // Colours are overridden only when newNotesColors returns a valid background; otherwise
        // the row keeps the default.
        if (c.background.isValid()) {
            colors.background = c.background;
            colors.foreground = c.foreground;
        }
    });

    // Fills popSubFilter with its items. This needs the menu made in buildCarUi.
    ResetSubFilters();

    // The car editor, created before the lists, opens the cars.
    EditForm = frmEditCar();
    actEdit->setVisible(true);

    // The money grids of the current car (created after the lists, found when used).
    actInvoices = AddListAction(QStringLiteral("actInvoices"), QStringLiteral("Invoices"),
                                QStringLiteral("Action"), 0, [this] { actInvoicesExecute(); });
    // The action's enabled state is decided by ActionUpdate_OnlyOne on each update.
    SetActionUpdate(actInvoices, [this] { return ActionUpdate_OnlyOne(actInvoices); });
    btnInvoices->setDefaultAction(actInvoices);
}

void TfrmChildCarData::actInvoicesExecute()
{
    // A closed or empty list has no current car, so nothing opens.
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    // The row's car: on the Checks and Invoices tabs the key field is the check's or the
    // invoice's own id, never a car's.
    moneygrid::runForCar(QStringLiteral("frmEditInvoices"),
                         adsMaster->fieldByName(u"ID").asInteger());
}

TfrmChildCarData::~TfrmChildCarData()
{
    // The detail grid goes before the dataset it shows.
    delete gridDetail;
    gridDetail = nullptr;
}

void TfrmChildCarData::buildCarUi()
{
    // Top bar: sub-filter button, Find button, filter label, then the mail controls added at the
    // end by buildMailUi.
    auto *top = new QHBoxLayout(pnlTopInside);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(4);

    popSubFilter = new QMenu(this);
    popSubFilter->setObjectName(QStringLiteral("popSubFilter"));
    btnSubFilter = new QToolButton(pnlTopInside);
    btnSubFilter->setObjectName(QStringLiteral("btnSubFilter"));
    btnSubFilter->setText(QStringLiteral("Sub Filter..."));
    btnSubFilter->setToolTip(QStringLiteral("Category Filter"));
    btnSubFilter->setStatusTip(QStringLiteral(
        "This combo lets you filter the items on this page according to preset categories"));
    btnSubFilter->setMenu(popSubFilter);
    // InstantPopup opens the menu on any click; the button has no action of its own.
    btnSubFilter->setPopupMode(QToolButton::InstantPopup);
    top->addWidget(btnSubFilter);

    PopMenu = new QMenu(this);
    PopMenu->setObjectName(QStringLiteral("PopMenu"));
    btnFilter = new QToolButton(pnlTopInside);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilter->setText(QStringLiteral("Find..."));
    btnFilter->setMenu(PopMenu);
    btnFilter->setPopupMode(QToolButton::InstantPopup);
    top->addWidget(btnFilter);

    // Shows the active filter's caption. A left click on it clears a key filter (see eventFilter).
    lblFilter = new QLabel(QStringLiteral("None"), pnlTopInside);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    top->addWidget(lblFilter);
    top->addStretch(1);

    // The grid and the bottom panel share the client area; the bottom panel's handle is on
    // its top edge and resizes it while dragging.
    QLayout *client = pnlClient->layout();
    // The grid is taken out of the client layout so it can be moved into the splitter. The
    // splitter then takes its place in that layout.
    client->removeWidget(gridMain);
    pnlSlide = new TSlideSplitter(Qt::Vertical, pnlClient);
    pnlSlide->setObjectName(QStringLiteral("pnlSlide"));
    pnlSlide->setOpaqueResize(true);
    // Neither pane can be collapsed, so the bottom panel never goes below BottomMinSize and its
    // handle stays visible.
    pnlSlide->setChildrenCollapsible(false);
    pnlSlide->setHandleWidth(5);
    gridMain->setParent(pnlSlide);
    pnlSlide->addWidget(gridMain);

    pnlBottom = new QWidget(pnlSlide);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    // Same height the handle's double click sets, so that collapse leaves only the handle.
    pnlBottom->setMinimumHeight(BottomMinSize);
    auto *bottom = new QVBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    PageControl1 = new QTabWidget(pnlBottom);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    bottom->addWidget(PageControl1, 3);
    gridDetail = new data::DBGrid(pnlBottom);
    gridDetail->setObjectName(QStringLiteral("gridDetail"));
    gridDetail->setDataSource(dsTracking);
    gridDetail->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridDetail->setWordWrap(true);
    // Clicking a column title sorts through the window's SortList, the same list used for the main
    // grid.
    gridDetail->setTitleSort(&SortList);
    gridDetail->setAutoSaveLayout(true);
    gridDetail->setLayoutStore(layoutStore(), objectName() + QStringLiteral(".gridDetail"));
    // The layout key follows the window's name, so a tab that renames itself stores its own
    // comments-grid layout, e.g. "frmChildCarData.gridDetail".
    connect(this, &QObject::objectNameChanged, this, [this] {
        gridDetail->setLayoutStore(layoutStore(), objectName() + QStringLiteral(".gridDetail"));
    });
    bottom->addWidget(gridDetail, 2);
    pnlSlide->addWidget(pnlBottom);
    // Extra height is split 3 to 2 between the grid and the bottom panel.
    pnlSlide->setStretchFactor(0, 3);
    pnlSlide->setStretchFactor(1, 2);
    client->addWidget(pnlSlide);

    buildDetailPages();
    // The details show whole (no group cut at the bottom): the pages are as high as the
    // tallest needs, and the comments below take what is left.
    int pageHeight = 0;
    // Only scroll-area pages with a content widget count. The height is the tallest content's size
    // hint.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (auto *area = qobject_cast<QScrollArea *>(PageControl1->widget(i)); area && area->widget())
            pageHeight = std::max(pageHeight, area->widget()->sizeHint().height());
    // For example, pages of 180 and 150 with a 24-pixel tab bar and a 2-pixel frame give 180 + 24
    // + 4 + 4 = 212.
    PageControl1->setMinimumHeight(pageHeight + PageControl1->tabBar()->sizeHint().height() +
                                   2 * PageControl1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4);
    // The stretch 3 and 2 given when adding are replaced here: the tabs keep their minimum and the
    // comments grid takes all extra height.
    bottom->setStretchFactor(PageControl1, 0);
    bottom->setStretchFactor(gridDetail, 1);
    // Added last so the mail controls sit after the stretch at the right of the top bar.
    buildMailUi(top);
}

QLabel *TfrmChildCarData::detailValue(const QString &field, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The label is named "dbt" plus the field, e.g. "dbtVIN". It is bound to dsDetail, so it shows
    // the current detail row.
    label->setObjectName(QStringLiteral("dbt") + field);
    // Selectable by mouse so values such as a VIN can be copied, but not edited.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    new data::LabelBinding(dsDetail, field, label);
    return label;
}

void TfrmChildCarData::buildDetailPages()
{
    struct Row
    {
        const char *caption;
        const char *field;
    };
    // Builds one titled group: a form with one row per caption, each value a label bound to its
    // field.
    auto group = [this](const QString &title, const QString &name, QWidget *page,
                        std::initializer_list<Row> rows) {
        auto *box = new QGroupBox(title, page);
        box->setObjectName(name);
        auto *form = new QFormLayout(box);
        form->setContentsMargins(4, 2, 4, 2);
        form->setVerticalSpacing(1);
        for (const Row &r : rows) {
            const QString field = QString::fromLatin1(r.field);
            form->addRow(QString::fromLatin1(r.caption), detailValue(field, box));
        }
        return box;
    };

    // Each page scrolls when the panel is made smaller than its groups need.
    auto scrolled = [this](QWidget *page, const QString &name) {
        // The scroll area takes the page as its widget. setWidgetResizable lets the page grow to
        // the area's width.
        auto *area = new QScrollArea(PageControl1);
        area->setObjectName(name);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        return area;
    };

    // Created without a parent; the scroll area, and through it the tab, becomes its owner.
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("tsDetails"));
    auto *dl = new QHBoxLayout(details);
    dl->setContentsMargins(2, 2, 2, 2);
    auto *status = new QVBoxLayout;
    // CLOSED_LABEL is a calculated field of adsDetail, set from ACTION_PENDING.
    status->addWidget(detailValue(QStringLiteral("CLOSED_LABEL"), details));
    lblNeedsAttention = new QLabel(QStringLiteral("Needs Attention"), details);
    lblNeedsAttention->setObjectName(QStringLiteral("lblNeedsAttention"));
    status->addWidget(lblNeedsAttention);
    status->addStretch(1);
    // Its action is assigned in the constructor once actInvoices exists.
    btnInvoices = new QToolButton(details);
    btnInvoices->setObjectName(QStringLiteral("btnInvoices"));
    status->addWidget(btnInvoices);
    dl->addLayout(status);
    dl->addWidget(group(QStringLiteral("Key Dates"), QStringLiteral("grpKeyDates"), details,
                        {{"Loss Date:", "LOSS_DATE"},
                         {"Call Date:", "CALL_DATE"},
                         {"Recovery Date:", "RECOVERY_DATE"},
                         {"Pickup Date:", "PICKUP_DATE"},
                         {"Sale Date:", "SALE_DATE"},
                         {"Cancellation Date:", "CANCEL_DATE"},
                         {"Funds Received:", "BUYER_DATE"}}));
    dl->addWidget(group(QStringLiteral("Car Info"), QStringLiteral("grpCarInfo"), details,
                        {{"Make:", "MAKE"},
                         {"Model:", "MODEL"},
                         {"Year:", "YEAR"},
                         {"Engine:", "ENGINE"},
                         {"Trim:", "TRIM_LEVEL"},
                         {"VIN:", "VIN"},
                         {"Color:", "COLOR"},
                         {"Act. Mileage:", "CURRENT_MILEAGE"},
                         {"License:", "LICENSE_PLATE_NUM"},
                         {"State:", "LICENSE_STATE"},
                         {"Title Mileage:", "TITLE_MILEAGE"},
                         {"Claimant:", "CLAIMANT"},
                         {"Insured:", "INSURED"}}));
    dl->addWidget(group(QStringLiteral("Title Info"), QStringLiteral("grpTitleInfo"), details,
                        {{"Title From Vendor:", "TITLE_VENDOR_RECEIVED_DATE"},
                         {"Title To State:", "TITLE_STATE_SENT_DATE"},
                         {"Title From the State:", "TITLE_STATE_RECEIVED_DATE"},
                         {"Title To Pool:", "TITLE_POOL_SENT_DATE"},
                         {"Mossbridge Car:", "QV_CARID"}}));
    dl->addStretch(1);
    PageControl1->addTab(scrolled(details, QStringLiteral("sbDetails")), QStringLiteral("Details"));

    auto *contact = new QWidget;
    contact->setObjectName(QStringLiteral("tsContactInfo"));
    auto *cl = new QHBoxLayout(contact);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->addWidget(group(QStringLiteral("Vendor Info"), QStringLiteral("grpVendorInfo"), contact,
                        {{"Name:", "ORGBOX_NAME_FOR_TITLE"},
                         {"Adjuster:", "ADJUSTER_NAME"},
                         {"Phone:", "ADJUSTER_PHONE"},
                         {"Fax:", "ADJUSTER_FAX"},
                         {"E-Mail:", "ADJUSTER_EMAIL"}}));
    cl->addWidget(group(QStringLiteral("Pickup Info"), QStringLiteral("grpPickupInfo"), contact,
                        {{"Type:", "BUSINESS_OR_RESIDENTIAL"},
                         {"Name:", "LOCATION_NAME"},
                         {"Address:", "LOCATION_ADDRESS"},
                         {"City:", "LOCATION_CITY_STATE_ZIP"},
                         {"Phone:", "PHONE_BUSINESS"},
                         {"Contact:", "LOCATION_CONTACT"}}));
    cl->addWidget(group(QStringLiteral("Pool Info"), QStringLiteral("grpPoolInfo"), contact,
                        {{"Name:", "POOL_NAME"},
                         {"Address:", "POOL_ADDRESS"},
                         {"City:", "POOL_CITY_STATE_ZIP"},
                         {"Phone:", "POOL_PHONE"},
                         {"Fax:", "POOL_FAX"},
                         {"Company:", "POOL_COMPANY_NAME"},
                         {"E-Mail:", "POOL_EMAIL"},
                         {"Dispatch:", "POOL_EMAIL_DISPATCH"},
                         {"Title:", "POOL_EMAIL_TITLE"},
                         {"Manager:", "POOL_EMAIL_MANAGER"}}));
    cl->addStretch(1);
    PageControl1->addTab(scrolled(contact, QStringLiteral("sbContactInfo")),
                         QStringLiteral("Contact Info"));
}

// --- List statement and macros --------------------------------------------------------------

void TfrmChildCarData::SetListStatement(const carlist::TListStatement &statement)
{
    // The macros keep their values across a new statement.
    const QString security = adsMaster->macro(QString::fromLatin1(carlist::SECURITY_MACRO));
    // Both macros are read before setSql replaces the text.
    const QString subFilter = adsMaster->macro(QString::fromLatin1(carlist::SUBFILTER_MACRO));
    m_list = statement;
    adsMaster->setSql(m_list.text());
    // The key fields are set again for each new statement. Adding KeyField ("ID") is what SaveKey
    // and RestoreKey locate by.
    adsMaster->setKeyFields(KeyField);
    // An empty macro is not written back. The constructor's first call finds both empty and
    // restores nothing; the constructor then sets them to all rows.
    if (!security.isEmpty())
        SetMacroParam(QString::fromLatin1(carlist::SECURITY_MACRO), security);
    if (!subFilter.isEmpty())
        SetMacroParam(QString::fromLatin1(carlist::SUBFILTER_MACRO), subFilter);
}

void TfrmChildCarData::SetMacroParam(const QString &name, const QString &text)
{
    // A statement without the parameter is left unchanged, so the same calls work for every view.
    if (adsMaster->hasParam(name))
        adsMaster->setMacro(name, text);
}

TSubFilterMenuItem *TfrmChildCarData::AddSubFilter(const QString &caption, const QString &condition,
                                                   std::function<void()> onClick, QMenu *parent,
                                                   const QString &hint)
{
    // The window owns the item. For "-" the condition, hint and handler are ignored and only a
    // separator results.
    auto *item = new TSubFilterMenuItem(caption, this);
    if (caption == u"-") {
        item->setSeparator(true);
    } else {
        item->WhereClause = condition;
        // Without a hint the caption serves as both tooltip and status tip.
        const QString h = hint.isEmpty() ? caption : hint;
        item->setToolTip(h);
        item->setStatusTip(h);
        // A custom onClick replaces SelectSubFilter entirely; the macro is not set for that item.
        if (onClick)
            connect(item, &QAction::triggered, this, [onClick] { onClick(); });
        else
            connect(item, &QAction::triggered, this, [this, item] {
                // A refused refresh is shown; the list stays as it was.
                try {
                    SelectSubFilter(item);
                } catch (const std::exception &e) {
                    ReportError(QString::fromUtf8(e.what()));
                }
            });
    }
    (parent ? parent : popSubFilter)->addAction(item);
    return item;
}

void TfrmChildCarData::SelectSubFilter(TSubFilterMenuItem *item)
{
    // Also handles the deferred call below, whose QPointer turns null if the item was deleted (for
    // example by ResetSubFilters) before the read ended.
    if (!item)
        return;
    if (adsMaster->isBusy()) {
        // The rows being read are read again under the new category once they are in.
        QPointer<TSubFilterMenuItem> chosen(item);
        AfterRead([this, chosen] { SelectSubFilter(chosen); });
        return;
    }
    // The button shows the chosen item even when no refresh follows: an item with an empty
    // condition, or a view without the macro, changes only the caption.
    btnSubFilter->setText(item->text());
    btnSubFilter->setToolTip(item->toolTip());
    const QString subFilter = QString::fromLatin1(carlist::SUBFILTER_MACRO);
    if (adsMaster->hasParam(subFilter) && !item->WhereClause.isEmpty()) {
        // The current condition is kept so it can be put back if the refresh throws.
        const QString previous = adsMaster->macro(subFilter);
        SetMacroParam(subFilter, item->WhereClause);
        try {
            RefreshData(true);
        } catch (...) {
            // A condition the server refuses is not kept for the next refresh.
            SetMacroParam(subFilter, previous);
            // Rethrown so the menu item's handler in AddSubFilter reports the error.
            throw;
        }
    }
    gridMain->setFocus();
}

void TfrmChildCarData::ResetSubFilters()
{
    // Every action is removed from the menu. Only sub-filter items, owned by the window, are
    // deleted; deleteLater lets a menu that is still in use finish first.
    for (QAction *a : popSubFilter->actions()) {
        popSubFilter->removeAction(a);
        if (qobject_cast<TSubFilterMenuItem *>(a))
            a->deleteLater();
    }
    // "All" shows every row, matching the constructor's initial macro value.
    AddSubFilter(QStringLiteral("All"), carlist::allRows());
}

QString TfrmChildCarData::GetSecurityClause() const
{
    // Both clauses come from carlist::networkClause with the user's NetworkID, so the list and its
    // searches use the same network rule.
    return carlist::networkClause(qvUser().NetworkID);
}

QString TfrmChildCarData::GetSearchSecurityClause() const
{
    return carlist::networkClause(qvUser().NetworkID);
}


bool TfrmChildCarData::ApplySecurity(TSecurity &security, int formMode)
{
    const QString shared = QStringLiteral("frmChildCarData");
    // If the shared rules fail, false is returned and the window's own rules are not applied.
    if (!security.ApplySecurity(this, shared, formMode))
        return false;
    // A window still named frmChildCarData is not given the same rules twice. The result of the
    // own-name rules is not checked.
    if (objectName() != shared)
        security.ApplySecurity(this, objectName(), formMode);
    return true;
}

// --- Opening and refreshing -----------------------------------------------------------------

void TfrmChildCarData::adsMasterBeforeOpen()
{
    // The base step runs first. This window's macros are then set after it, so they are not
    // replaced.
    TfrmMDIChildData::adsMasterBeforeOpen();
    // Every open names the user's network again.
    SetMacroParam(QString::fromLatin1(carlist::SECURITY_MACRO), GetSecurityClause());
    // Until the first open with columns the list starts on its first sub-filter; later
    // opens keep the one chosen.
    if (!LayoutLoaded) {
        // A button hidden by a security rule stays hidden.
        if (TSubFilterMenuItem *first = TSubFilterMenuItem::first(popSubFilter->actions())) {
            btnSubFilter->setText(first->text());
            btnSubFilter->setToolTip(first->toolTip());
            SetMacroParam(QString::fromLatin1(carlist::SUBFILTER_MACRO), first->WhereClause);
        } else {
            // With no sub-filter item left, the button is hidden and the list shows every row.
            btnSubFilter->setVisible(false);
            SetMacroParam(QString::fromLatin1(carlist::SUBFILTER_MACRO), carlist::allRows());
        }
    }
    ucl::DebugLog(QStringLiteral("Before Open : ") + timeStamp());
}

void TfrmChildCarData::adsMasterAfterOpen()
{
    TfrmMDIChildData::adsMasterAfterOpen();
    ucl::DebugLog(QStringLiteral("adsMasterAfterOpen"));
    // A detail dataset with no SQL is closed rather than opened. One already open is left as is.
    for (net::Dataset *d : {adsDetail, adsTracking}) {
        if (d->sql().isEmpty())
            d->close();
        else if (!d->isActive())
            d->open();
    }
    // The current row is selected when nothing is, so actions that work on the selection have a
    // car.
    if (!adsMaster->isEmpty() && gridMain->selectedCount() == 0)
        gridMain->selectCurrentRow();
    ShowRecordCount();
    ucl::DebugLog(QStringLiteral("After Open : ") + timeStamp());
}

void TfrmChildCarData::FormActivate()
{
    TfrmMDIChildData::FormActivate();
    // An inactive list has no count to show.
    if (!adsMaster->isActive())
        return;
    ShowRecordCount();
    // With a local filter on, the cursor moves to the first matching row.
    if (adsMaster->isFiltered())
        adsMaster->first();
}

QString TfrmChildCarData::DeleteQuestion(int count) const
{
    // The car's control number and, if not null, its claim number name the car in the question.
    return NamedDeleteQuestion(count, QStringLiteral("car Control #"), QStringLiteral("cars"),
                               u"CTRL_NUM", u"CLAIM_NUM");
}

QString TfrmChildCarData::NamedDeleteQuestion(int count, const QString &what,
                                              const QString &plural, QStringView codeField,
                                              QStringView nameField) const
{
    // Any count but one, including zero, gives the plural form: 3 gives "Delete 3 cars?".
    if (count != 1)
        return QStringLiteral("Delete %1 %2?").arg(count).arg(plural);
    const net::Field *code = adsMaster->findField(codeField);
    const net::Field *name = adsMaster->findField(nameField);
    // Without the code column, or with no row, the base class's question is used.
    if (!code || adsMaster->isEmpty())
        return TfrmMDIChildData::DeleteQuestion(count);
    QString question = QStringLiteral("Delete ") + what + QLatin1Char(' ') + code->displayText();
    // A missing or null name field leaves just the code: "Delete car Control # 4?".
    if (name && !name->isNull())
        question += QStringLiteral(", ") + name->displayText();
    return question + QLatin1Char('?');
}

QString TfrmChildCarData::RecordCountLabel() const
{
    const QString subFilter = adsMaster->macro(QString::fromLatin1(carlist::SUBFILTER_MACRO));
    // Whitespace is ignored, so an empty condition or all rows gives no label.
    if (subFilter.trimmed().isEmpty() || subFilter.trimmed() == carlist::allRows())
        return {};
    return btnSubFilter->text();
}

void TfrmChildCarData::RefreshCurrentRow()
{
    // While rows are being read, the re-read waits until they are in.
    if (adsMaster->isBusy()) {
        AfterRead([this] { RefreshCurrentRow(); });
        return;
    }
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    // A window that searches on the server reopens its whole select and returns to the same key
    // with SaveKey and RestoreKey.
    if (!BaseSQL.isEmpty()) {
        SaveKey();
        adsMaster->close();
        adsMaster->open();
        RestoreKey();
    } else {
        // Only the current row is read again, by the view's own key and still under the
        // user's network clause.
        const assignment::Statement st = m_list.rowStatement(
            GetSecurityClause(), RowKey.column, adsMaster->fieldByName(RowKey.field).value());
        // Starts true, so the row is not dropped unless refetchRow reports that the row no longer
        // matches.
        bool stillListed = true;
        try {
            stillListed = adsMaster->refetchRow(st.sql, st.params);
        } catch (const net::Error &e) {
            // The row keeps the values it had.
            ReportError(e.text());
            return;
        }
        if (!stillListed) {
            // The car no longer belongs to this list (awarded, held, closed): it leaves it.
            qCInfo(lcCarList) << "the current row left" << objectName();
            adsMaster->removeCurrentRow();
            // The selection is cleared and set to the row that became current, so actions do not
            // keep the removed car.
            gridMain->clearSelection();
            gridMain->selectCurrentRow();
            ShowRecordCount();
        }
    }
    // The details and comments follow the re-read or new current row.
    ReopenDetail();
    MarkOtherListsStale();
}

void TfrmChildCarData::MarkOtherListsStale()
{
    // The other car lists may hold the car changed here, or be where it went: each reads
    // its rows again when it next comes to the front.
    QWidget *top = window();
    // A window with no other top-level window than itself has no other lists to mark.
    if (!top || top == this)
        return;
    // Every car list under the same top window is marked, nested ones included. Lists that are not
    // open are skipped: they read their rows when they open.
    for (auto *list : top->findChildren<TfrmChildCarData *>())
        if (list != this && list->adsMaster->isActive())
            list->NeedsRefresh = true;
}

bool TfrmChildCarData::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on lblFilter with a filter on (FilterMode not 0) clears the key
    // filter; the event still reaches the base class.
    if (watched == lblFilter && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && FilterMode != 0)
        ClearKeyFilter();
    return TfrmMDIChildData::eventFilter(watched, event);
}

void TfrmChildCarData::ReopenDetail()
{
    TfrmMDIChildData::ReopenDetail();
    // Only an open comments dataset is reopened; a closed one stays closed.
    if (adsTracking->isActive())
        ucl::ReopenDataSet(adsTracking);
}

void TfrmChildCarData::LoadMainGridLayout()
{
    TfrmMDIChildData::LoadMainGridLayout();
    // The comments grid's saved layout is loaded along with the main grid's.
    LoadGridLayout(gridDetail);
    // Re-runs the top bar's layout after the saved layouts are loaded.
    if (QLayout *l = pnlTopInside->layout())
        l->activate();
}

// --- Detail row -----------------------------------------------------------------------------

void TfrmChildCarData::adsDetailCalcFields(net::Dataset &d)
{
    // A column missing from the view gives a null value instead of failing, so the calculated
    // fields still get a value.
    auto value = [&d](const char16_t *name) {
        const net::Field *f = d.findField(QStringView(name));
        return f ? f->value() : QVariant();
    };
    d.fieldByName(u"LOCATION_CITY_STATE_ZIP")
        .setValue(carlist::cityStateZip(value(u"LOCATION_CITY"), value(u"LOCATION_STATE"),
                                        value(u"LOCATION_ZIP")));
    d.fieldByName(u"POOL_CITY_STATE_ZIP")
        .setValue(
            carlist::cityStateZip(value(u"POOL_CITY"), value(u"POOL_STATE"), value(u"POOL_ZIP")));
    d.fieldByName(u"BUSINESS_OR_RESIDENTIAL")
        .setValue(carlist::businessOrResidential(value(u"BUSINESS_LOCATION")));
    d.fieldByName(u"CLOSED_LABEL").setValue(carlist::closedLabel(value(u"ACTION_PENDING")));
}

void TfrmChildCarData::adsDetailAfterRead()
{
    // With no open detail row, or no NEEDS_ATTENTION column, the label shows as not set.
    const net::Field *f = adsDetail->isActive() && !adsDetail->isEmpty()
                              ? adsDetail->findField(u"NEEDS_ATTENTION")
                              : nullptr;
    const bool attention = f && assignment::isSet(f->value());
    QPalette p = lblNeedsAttention->palette();
    // Red and bold when set. Otherwise the window's own text colour and normal weight, so a
    // previous car's highlight is cleared.
    p.setColor(QPalette::WindowText,
               attention ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    lblNeedsAttention->setPalette(p);
    QFont font = lblNeedsAttention->font();
    font.setBold(attention);
    lblNeedsAttention->setFont(font);
}
