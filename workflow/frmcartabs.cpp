/*
 * Builds the list windows of the car workflow: new assignments, pickups, active cars, titles,
 * auction lists, legal hold, checks, invoices, vendors and pools. Each window's constructor sets
 * its name, caption, SQL statement with :Security and :SubFilter markers, its default columns and,
 * where it has them, sub filters and actions of its own. The cartabs helpers lay those default
 * columns onto the grid before the layout the user saved is loaded. Single-row actions such as
 * assigning to a pool or marking a pickup run through function hooks set in the constructors and
 * then drop the row from the open list. CarTabFactories and RegisterCarTabs wrap each constructor
 * with the shared auction and output actions and hand the window to the main window, and
 * OpenSelectedTabAfterLogin reopens the active list once the first login is done.
 */
#include "workflow/frmcartabs.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/frmmainbase.h"
#include "frame/loginhandler.h"
#include "frame/security.h"
#include "frame/ucl/debuglog.h"
#include "output/dlgfilter.h"
#include "output/frmlabelselect.h"
#include "output/pickdialogs.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/carlistdetail.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditpool.h"
#include "workflow/frmlocate.h"
#include "workflow/frmvendors.h"
#include "workflow/carlistoutput.h"
#include "workflow/poolauction.h"
#include "workflow/subfiltermenuitem.h"

#include <QAction>
#include <QBoxLayout>
#include <QDateEdit>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>

#include <memory>

// Category for the information and warning messages of these tabs, so they can be filtered by its
// name.
Q_LOGGING_CATEGORY(lcCarTabs, "fendrake.workflow.cartabs")

namespace {

// Turns a list of Latin-1 literals into a QStringList, one entry per literal, in order; the
// statements below are written as such lists of lines.
QStringList L(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *l : list)
        out.append(QString::fromLatin1(l));
    return out;
}

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// Gives a car list its object name, which matches its registration name in CarTabFactories, its
// caption and its SQL statement.
void setUp(TfrmChildCarData *w, const char *name, const char *caption,
           const carlist::TListStatement &statement)
{
    w->setObjectName(S(name));
    w->setWindowTitle(S(caption));
    w->SetListStatement(statement);
}

// The columns most car lists start with: the car's number, the network it came from and
// the one handling it.
QList<cartabs::Column> handledColumns()
{
    // Each entry is field name, width in characters and title. These three lead the defaults of
    // New Assignments, Needs Pickup, Active, Titles and the auction tabs; Legal Hold and the money
    // tabs list their own.
    return {{"CTRL_NUM", 9, "Control #"},
            {"ORIGIN_NETWORK_CODE", 6, "Origin"},
            {"NETWORK_CODE", 7, "Handler"}};
}

// The vehicle, as every car list shows it.
QList<cartabs::Column> vehicleColumns()
{
    // Placed after the claim or stock numbers in each car tab that uses it.
    return {{"YEAR", 5, "Year"}, {"MAKE", 10, "Make"}, {"MODEL", 12, "Model"}, {"VIN", 16, "VIN"}};
}

// A tool button of the tab's own action, placed on the top panel after the list's own.
QToolButton *addTabButton(TfrmChildCarData *w, const char *name, QAction *action)
{
    // Parented to the inner top panel, so the panel owns the button even when its layout is not a
    // box layout and the button is left out of the row.
    auto *button = new QToolButton(w->pnlTopInside);
    button->setObjectName(S(name));
    button->setDefaultAction(action);
    // Text only, since the action carries no icon set here.
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // With a row of n items the button goes to index n-1: 4 items put it at 3, just before the
    // last; an empty row gives index 0 through qMax.
    if (auto *row = qobject_cast<QBoxLayout *>(w->pnlTopInside->layout())) {
        // Before the stretch that closes the row.
        row->insertWidget(qMax(0, row->count() - 1), button);
    }
    return button;
}

// Adds each caption and its SQL condition as a sub filter, in the order given.
void addSubFilters(TfrmChildCarData *w,
                   std::initializer_list<std::pair<const char *, const char *>> items)
{
    for (const auto &[caption, condition] : items)
        w->AddSubFilter(S(caption), S(condition));
}

} // namespace

// --- Columns and type names -----------------------------------------------------------------

void cartabs::applyColumns(TfrmChildCarData &window, const QList<Column> &columns)
{
    net::Dataset *d = window.adsMaster;
    data::DBGrid *grid = window.gridMain;
    // Nothing changes when no columns are given, the master dataset is closed or the grid has no
    // model, because the fields to show are only known from an open dataset.
    if (columns.isEmpty() || !d->isActive() || !grid->datasetModel())
        return;
    // The tab's own arrangement: the user's saved layout, read next, must not be
    // overwritten by it.
    const data::DBGrid::ArrangeScope arranging(*grid);
    // Field names of the list, compared below without regard to case, so CTRL_NUM matches a field
    // reported as ctrl_num.
    QStringList listed;
    for (const Column &c : columns)
        listed << S(c.field);
    // Every field of the dataset is shown or hidden both in its settings and in the grid; a field
    // missing from the list is hidden, so only the listed columns remain visible.
    for (const net::Field *f : d->fields()) {
        const bool shown = listed.contains(f->name(), Qt::CaseInsensitive);
        d->fieldSettings(f->name()).setVisible(shown);
        grid->setColumnVisible(f->name(), shown);
    }
    QHeaderView *header = grid->horizontalHeader();
    // Next free visual position. It grows only for columns the model has, so a missing one leaves
    // no gap: with the second of three columns missing, the first and third take positions 0 and
    // 1.
    int visual = 0;
    for (const Column &c : columns) {
        const QString field = S(c.field);
        // The model's column for the field; a negative result means the rows have no such column.
        const int logical = grid->datasetModel()->columnOfField(field);
        if (logical < 0) {
            // The list's view lacks a column its grid shows: a fault of the view, said aloud.
            qCWarning(lcCarTabs).noquote()
                << window.objectName() << "has no column" << field << "in its rows";
            continue;
        }
        // Moves the column from wherever it now sits to its place in the list's order.
        header->moveSection(header->visualIndex(logical), visual++);
        net::Field &settings = d->fieldSettings(field);
        // The width is kept in characters on the field, and turned into the grid's own measure by
        // widthForChars further down.
        settings.setDisplayWidth(c.width);
        // An empty title keeps the field's existing label and column title.
        if (*c.title) {
            settings.setDisplayLabel(S(c.title));
            grid->setColumnTitle(field, S(c.title));
        }
        // Check-box columns, such as Pay All and Released on New Assignments, are marked on the
        // model.
        if (c.checkBox)
            grid->datasetModel()->setCheckBoxField(field, 1);
        grid->setColumnWidth(field, grid->widthForChars(field, c.width));
    }
}

// Works from the column list and the grid alone, without the dataset, so it gives the default
// layout even before the list is opened. The title falls back to the field name, so an empty title
// for CODE gives CODE, and that title is passed to the width calculation too.
QList<data::GridColumnLayout> cartabs::pendingColumns(const data::DBGrid &grid,
                                                      const QList<Column> &columns)
{
    QList<data::GridColumnLayout> out;
    for (const Column &c : columns) {
        data::GridColumnLayout l;
        l.field = S(c.field);
        l.title = *c.title ? S(c.title) : l.field;
        l.width = grid.widthForChars(l.field, c.width, l.title);
        out.append(l);
    }
    return out;
}

// Maps a check type stored as 1 to 3 to a name by index t-1, so 2 gives Advanced Charges. A null
// or non-numeric value, or one outside 1..3 such as 0 or 4, gives an empty string.
QString cartabs::checkTypeName(const QVariant &type)
{
    static const char *names[] = {"Proceeds From Sale", "Advanced Charges", "Loss On Sale"};
    bool ok = false;
    const int t = type.toInt(&ok);
    return ok && t >= 1 && t <= 3 ? S(names[t - 1]) : QString();
}

// Same rule over 1 to 4: 1 gives Credit, 4 gives Cancellation, and 5 or a non-numeric value gives
// an empty string.
QString cartabs::invoiceTypeName(const QVariant &type)
{
    static const char *names[] = {"Credit", "Advanced Charges", "Loss On Sale", "Cancellation"};
    bool ok = false;
    const int t = type.toInt(&ok);
    return ok && t >= 1 && t <= 4 ? S(names[t - 1]) : QString();
}

// Defaults go on first and the base class's layout load after, so a layout the user saved is laid
// over them instead of being replaced.
void TfrmCarTab::LoadMainGridLayout()
{
    cartabs::applyColumns(*this, DefaultColumns);
    TfrmChildCarData::LoadMainGridLayout();
}

// The same defaults as a layout list, for callers that need them without applying them to the
// grid.
QList<data::GridColumnLayout> TfrmCarTab::DefaultColumnLayout() const
{
    return cartabs::pendingColumns(*gridMain, DefaultColumns);
}

// --- New Assignments ------------------------------------------------------------------------

TfrmNewAssignment::TfrmNewAssignment(QWidget *parent) : TfrmCarTab(parent)
{
    // The where part carries the :Security and :SubFilter markers, like every list statement in
    // this file.
    setUp(this, "frmNewAssignment", "New Assignments",
          carlist::TListStatement(L({"select * ", "from VW_NW_NEW_ASSIGNMENT"}),
                                  L({"where  :Security and :SubFilter"})));
    addSubFilters(this, {{"Needs Attention", "needs_attention=1"}});
    TableName = QStringLiteral("NW_ASSIGNMENT");
    // Rows are added and deleted on this tab, so both actions are shown.
    actAdd->setVisible(true);
    actDelete->setVisible(true);
    // Grid order after the defaults are applied: handling columns, claim number, vehicle, then the
    // location, contacts, vendor, adjuster and age of the assignment.
    DefaultColumns = handledColumns() + QList<cartabs::Column>{{"CLAIM_NUM", 14, "Claim #"}} +
                     vehicleColumns() +
                     QList<cartabs::Column>{{"CALL_DATE", 9, "Call Date"},
                                            {"LOCATION_NAME", 17, "Location"},
                                            {"LOCATION_CONTACT", 40, "Contact"},
                                            {"LOCATION_ADDRESS", 24, "Address"},
                                            {"LOCATION_CITY", 12, "City"},
                                            {"LOCATION_STATE", 4, "State"},
                                            {"LOCATION_ZIP", 5, "Zip"},
                                            {"PHONE_BUSINESS", 12, "Phone Bus."},
                                            {"PHONE_HOME", 14, "Phone Home"},
                                            {"PAYALL", 7, "Pay All", true},
                                            {"RELEASED", 8, "Released", true},
                                            {"VENDOR_NAME", 32, "Vendor Name"},
                                            {"ADJUSTER_NAME", 56, "Adjuster"},
                                            {"ADJUSTER_EMAIL", 50, "Adjuster Email"},
                                            {"ADJUSTER_PHONE", 28, "Adjuster Phone"},
                                            {"DISPOSITION", 17, "Disposition"},
                                            {"NEW_NOTES", 10, "New Notes"},
                                            {"ADJUSTER_COMMENTS", 131, "Adjuster Comments"},
                                            {"AGE", 5, "Age"}};

    // Lists the networks the logged-in network may add cars for: those it has a relationship with
    // as owner, plus itself. It shares the master's transport and is only read.
    adsNetworkRelationship = new net::Dataset(this);
    adsNetworkRelationship->setObjectName(QStringLiteral("adsNetworkRelationship"));
    adsNetworkRelationship->setTransport(adsMaster->transport());
    adsNetworkRelationship->setReadOnly(true);
    // UNION drops a duplicate row if the network's own id and code also come back from the
    // relationship view; the outer order by sorts the menu by code. The lines are joined with
    // CRLF.
    adsNetworkRelationship->setSql(
        L({"(select handler_network_id id , handler_network_code code",
           "from vw_nw_network_relationship", "where owner_network_id = :logged_in_network_id",
           "union", "select :logged_in_network_id id, :logged_in_network_code code ", "from dual)",
           "order by code"})
            .join(QStringLiteral("\r\n")));

    // Returns whether a car was saved for the network: false when the edit form is not a car
    // editor, true only for the editor's OK or All results.
    ExecuteForNetwork = [this](qint64 networkId) {
        auto *editor = qobject_cast<TfrmEditCar *>(EditForm.data());
        if (!editor)
            return false;
        const int result = editor->ExecuteForNetwork(QVariant(), networkId, true);
        return result == TfrmEditBase::mrOk || result == TfrmEditBase::mrAll;
    };

    // Hidden until loadAddForItems finds at least one network to list.
    itmAddFor = new QMenu(QStringLiteral("Add For..."), this);
    itmAddFor->setObjectName(QStringLiteral("itmAddFor"));
    itmAddFor->menuAction()->setObjectName(QStringLiteral("itmAddFor"));
    itmAddFor->menuAction()->setVisible(false);
    MainMenu1->addMenu(itmAddFor);

    // Goes on the main menu and, through addTabButton, on the top panel; its enabled state follows
    // ActionUpdate_OnlyOne.
    actAssignToPool =
        AddListAction(QStringLiteral("actAssignToPool"), QStringLiteral("Assign Car To Pool..."),
                      QStringLiteral("Action"), 1, [this] { actAssignToPoolExecute(); });
    actAssignToPool->setToolTip(QStringLiteral("Assign Vehicle To Pool..."));
    actAssignToPool->setStatusTip(QStringLiteral("Assign Vehicle To Pool..."));
    SetActionUpdate(actAssignToPool, [this] { return ActionUpdate_OnlyOne(actAssignToPool); });
    MainMenu1->addAction(actAssignToPool);
    btnAssignToPool = addTabButton(this, "btnAssignToPool", actAssignToPool);

    // Runs the pool dialog for the car; the control number is not used by this step.
    AssignToPool = [](qint64 carId, const QVariant &) { return poolauction::RunAssignToPool(carId); };
    // Called after a car is assigned, with the pool id from poolauction::AssignedPoolId and the
    // list's mail address from ListEmail.
    SendAssignmentToPool = [this](qint64 carId, const QVariant &ctrlNum) {
        poolauction::SendAssignmentToPool(*this, carId, ctrlNum, poolauction::AssignedPoolId(),
                                          poolauction::ListEmail(*this));
    };
}

// The Add For menu is built on the first layout load only. The flag is set before the load, so a
// load that throws is reported once and not tried again on later loads.
void TfrmNewAssignment::LoadMainGridLayout()
{
    TfrmCarTab::LoadMainGridLayout();
    if (!m_addForLoaded) {
        m_addForLoaded = true;
        try {
            loadAddForItems();
        } catch (const std::exception &e) {
            ReportError(QString::fromUtf8(e.what()));
        }
    }
}

void TfrmNewAssignment::loadAddForItems()
{
    const TqvUser &user = qvUser();
    // Closed first so the query runs again with the parameters set below when it is opened.
    adsNetworkRelationship->close();
    adsNetworkRelationship->setParam(QStringLiteral("logged_in_network_id"), qint64(user.NetworkID),
                                     net::FieldType::Integer);
    adsNetworkRelationship->setParam(QStringLiteral("logged_in_network_code"), user.NetworkCode,
                                     net::FieldType::Text);
    adsNetworkRelationship->open();
    // Each network row becomes a menu entry: a row with ID 12 and CODE ABC gives an action
    // captioned ABC, named itmAddFor12, carrying 12 and calling AddForNetwork(12).
    for (adsNetworkRelationship->first(); !adsNetworkRelationship->eof();
         adsNetworkRelationship->next()) {
        const qint64 id = adsNetworkRelationship->fieldByName(u"ID").asInteger();
        QAction *item =
            itmAddFor->addAction(adsNetworkRelationship->fieldByName(u"CODE").asString());
        item->setObjectName(QStringLiteral("itmAddFor%1").arg(id));
        item->setData(id);
        connect(item, &QAction::triggered, this, [this, id] { AddForNetwork(id); });
    }
    // Closed again once read; the menu entries keep their own copies of each id and code.
    adsNetworkRelationship->close();
    // The menu shows only when it holds entries, and setVisibleSecured has the final say.
    setVisibleSecured(itmAddFor->menuAction(), !itmAddFor->actions().isEmpty());
}

void TfrmNewAssignment::AddForNetwork(qint64 networkId)
{
    // Without an editor hook nothing can be added, so the request is only logged.
    if (!ExecuteForNetwork) {
        qCInfo(lcCarTabs) << "no car editor to add a car for network" << networkId;
        return;
    }
    // Refreshes only when a car was saved, so a cancelled edit leaves the list as it was.
    if (ExecuteForNetwork(networkId))
        ExecuteAction(actRefreshData);
}

void TfrmNewAssignment::actAssignToPoolExecute()
{
    ucl::DebugLog(QStringLiteral("Assign To Pool ..."));
    // Needs an open list with a current row to act on.
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!AssignToPool) {
        qCInfo(lcCarTabs) << "no assign-to-pool dialog";
        return;
    }
    // Both are read from the current row before the dialog runs, and the same values feed every
    // step below.
    const qint64 id = adsMaster->fieldByName(u"ID").asInteger();
    const QVariant ctrlNum = adsMaster->fieldByName(u"CTRL_NUM").value();
    bool assigned = false;
    // A dataset error shows its own text, any other exception its what() text; either way nothing
    // further is done and the row stays.
    try {
        assigned = AssignToPool(id, ctrlNum);
    } catch (const std::exception &e) {
        const auto *n = dynamic_cast<const net::Error *>(&e);
        ReportError(n ? n->text() : QString::fromUtf8(e.what()));
        return;
    }
    // False means the dialog did not assign the car, so no label, mail or row change follows.
    if (!assigned)
        return;
    // The car has its pool; each later step reports its own failure and the next still runs.
    try {
        PrintFileBeginLabel(id);
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    }
    if (SendAssignmentToPool)
        SendAssignmentToPool(id, ctrlNum);
    // The car has left this view; the next refresh reads the view again.
    if (adsMaster->locate(QStringLiteral("ID"), id))
        adsMaster->removeCurrentRow();
    ShowRecordCount();
}

// --- Needs Pickup ---------------------------------------------------------------------------

namespace {

// The filter dialog in its date form, preset to today (a dialog of its own when the program's
// one is not there).
std::optional<QDate> askDate(const QString &caption)
{
    // Owns a dialog only when the shared dlgFilter is null; that dialog is destroyed when the
    // function returns, after its date has been read.
    std::unique_ptr<TdlgFilter> ownDialog;
    TdlgFilter *dialog = dlgFilter;
    if (!dialog) {
        ownDialog = std::make_unique<TdlgFilter>();
        dialog = ownDialog.get();
    }
    // Starting text is today's date as pick::DateToStr writes it.
    QString day = pick::DateToStr(QDate::currentDate());
    QString unused;
    // Any result other than mrOk counts as a cancel and yields no date.
    if (dialog->Execute(TdlgFilter::kDate, day, unused, QString(), caption, QString(), false,
                        QStringLiteral("DD-MMM-YYYY")) != mrOk)
        return std::nullopt;
    // The date picked, not the text the dialog made of it.
    return dialog->dtDate->date();
}

} // namespace

TfrmNeedsPickup::TfrmNeedsPickup(QWidget *parent) : TfrmCarTab(parent)
{
    setUp(this, "frmNeedsPickup", "Needs Pickup",
          carlist::TListStatement(L({"Select * ", "from VW_NW_NEEDS_PICKUP"}),
                                  L({"where :Security and :SubFilter"})));
    addSubFilters(this, {{"Needs Attention", "needs_attention=1"}});
    // Pickup tab order: handling columns, car and stock numbers, vehicle, then the pool and its
    // contact, the date assigned, the location and the adjuster.
    DefaultColumns = handledColumns() +
                     QList<cartabs::Column>{{"QV_CARID", 10, "Hallowick #"},
                                            {"CLAIM_NUM", 14, "Claim #"},
                                            {"POOL_STOCK_NUM", 10, "Stock #"}} +
                     vehicleColumns() +
                     QList<cartabs::Column>{{"POOL_NAME", 24, "Pool"},
                                            {"POOL_CITY", 12, "Pool City"},
                                            {"POOL_STATE", 4, "Pool State"},
                                            {"POOL_PHONE", 13, "Pool Phone"},
                                            {"DATE_ASSIGNED_TO_POOL", 10, "Assigned"},
                                            {"LOCATION_NAME", 17, "Location"},
                                            {"LOCATION_CITY", 12, "City"},
                                            {"LOCATION_STATE", 4, "State"},
                                            {"ADJUSTER_NAME", 30, "Adjuster"},
                                            {"NEW_NOTES", 10, "New Notes"},
                                            {"AGE", 5, "Age"}};
    // Kept as a hook so actMarkAsPickedUpExecute only needs a function that returns an optional
    // date.
    AskPickupDate = [] { return askDate(QStringLiteral("Select Pickup Date")); };
    // Cars on this tab can be taken off their pool, so unassigning is offered.
    actUnassignFromPool->setVisible(true);

    // Goes on the main menu and the top panel like the New Assignments action, with its enabled
    // state following ActionUpdate_OnlyOne.
    actMarkAsPickedUp = AddListAction(
        QStringLiteral("actMarkAsPickedUp"), QStringLiteral("Mark Car As Picked Up..."),
        QStringLiteral("Action"), 1, [this] { actMarkAsPickedUpExecute(); });
    actMarkAsPickedUp->setToolTip(QStringLiteral("Mark As Picked Up"));
    actMarkAsPickedUp->setStatusTip(QStringLiteral("Mark As Picked Up"));
    SetActionUpdate(actMarkAsPickedUp, [this] { return ActionUpdate_OnlyOne(actMarkAsPickedUp); });
    MainMenu1->addAction(actMarkAsPickedUp);
    btnMarkAsPickedUp = addTabButton(this, "btnMarkAsPickedUp", actMarkAsPickedUp);

    // Mail recipients come from poolauction::CollectPoolMail for the given kind, used by
    // CollectMailRecipients below.
    CollectPoolMail = [this](int kind) { poolauction::CollectPoolMail(*this, kind); };
}

void TfrmNeedsPickup::actMarkAsPickedUpExecute()
{
    // Needs an open list with a current row and a way to ask for the date.
    if (!adsMaster->isActive() || adsMaster->isEmpty() || !AskPickupDate)
        return;
    const std::optional<QDate> date = AskPickupDate();
    // A cancelled dialog or an invalid date changes nothing.
    if (!date || !date->isValid())
        return;
    // The date and the id are bound; no text of the dialog becomes part of the statement.
    const assignment::Statement st =
        assignment::markPickedUp(adsMaster->fieldByName(u"ID").asInteger(), *date);
    // On failure the error is shown and the row kept, so the list still holds the car that was not
    // marked.
    try {
        dmMain()->ExecuteSql(st.sql, st.params);
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
        return;
    }
    // The car has left this view; the next refresh reads the view again.
    adsMaster->removeCurrentRow();
    ShowRecordCount();
}

// Uses the pool mail hook when it is set, otherwise the list's usual recipients for the kind.
void TfrmNeedsPickup::CollectMailRecipients(int kind)
{
    if (CollectPoolMail)
        CollectPoolMail(kind);
    else
        TfrmChildCarData::CollectMailRecipients(kind);
}

// --- Active, Titles, UnAwarded, Live, Legal Hold ---------------------------------------------

namespace {

// The auction tabs: the car, its pool and the auction's dates and amounts.
QList<cartabs::Column> auctionColumns()
{
    // Shared by the UnAwarded and Live tabs, which differ in their view and sub filter.
    return handledColumns() +
           QList<cartabs::Column>{{"QV_CARID", 10, "Hallowick #"},
                                  {"CLAIM_NUM", 14, "Claim #"},
                                  {"POOL_STOCK_NUM", 10, "Stock #"}} +
           vehicleColumns() +
           QList<cartabs::Column>{{"POOL_NAME", 24, "Pool"},
                                  {"AUCTION_START_DATE", 10, "Auction Start"},
                                  {"AUCTION_END_DATE", 10, "Auction End"},
                                  {"MIN_BID", 10, "Min. Bid"},
                                  {"BID_INC", 8, "Bid Inc."},
                                  {"ADJUSTER_NAME", 30, "Adjuster"},
                                  {"NEW_NOTES", 10, "New Notes"},
                                  {"AGE", 5, "Age"}};
}

} // namespace

TfrmActive::TfrmActive(QWidget *parent) : TfrmCarTab(parent)
{
    // Adds three columns per row through subqueries on the row's id: the assignment's charges_done
    // flag, the sum of its charges (null when it has none) and the release date of the linked car
    // through qv_carid.
    setUp(
        this, "frmActive", "Active",
        carlist::TListStatement(
            L({"Select VW_NW_ACTIVE.*,", "(select charges_done from nw_assignment",
               " where id = VW_NW_ACTIVE.id) as charges_done,",
               "(select sum(amount) from nw_assignment_charge",
               " where assignment_id = VW_NW_ACTIVE.id) as total_charges,",
               "(select C.vehiclerelease_date from cars C",
               " where C.carid = VW_NW_ACTIVE.qv_carid) as qv_release_date", "from VW_NW_ACTIVE"}),
            L({"where :Security and :SubFilter"})));
    // Each condition is in parentheses, so an OR inside one, as in the missing-adjuster entry,
    // stays grouped beside the and of the where part.
    addSubFilters(
        this,
        {{"Needs Attention", "(needs_attention=1)"},
         {"Has new notes", "(new_notes=1)"},
         {"Missing adjuster or filing entity", "((adjuster_id is null) or (filing_id is null))"},
         // Networks by their code: their ids follow the order they were created in.
         {"TARN handling", "(network_code='TARN')"},
         {"MOSB assignment", "(origin_network_code='MOSB')"},
         {"In Mossbridge All Cars", "(qv_carid is not null)"},
         {"In Mossbridge Ready For Auction",
          "(qv_carid in (select C.carid from cars C where C.nw_assignment_id is not null and "
          "C.qa_status=2))"}});
    // Money columns follow the vehicle: charges flag as a check box, status, amounts due, sale
    // amount, total charges and both release dates.
    DefaultColumns =
        handledColumns() +
        QList<cartabs::Column>{{"QV_CARID", 10, "Hallowick #"}, {"CLAIM_NUM", 14, "Claim #"}} +
        vehicleColumns() +
        QList<cartabs::Column>{{"CHARGES_DONE", 8, "Charges?", true},
                               {"TEXT_STATUS", 20, "Status"},
                               {"DUE_TO_POOL", 10, "Due To Pool"},
                               {"DUE_TO_VENDOR", 10, "Due To Vendor"},
                               {"SALE_AMOUNT", 10, "Sale Amount"},
                               {"TOTAL_CHARGES", 10, "Total Charges"},
                               {"RELEASE_DATE", 10, "Release Date"},
                               {"QV_RELEASE_DATE", 10, "QV Release Date"},
                               {"POOL_NAME", 24, "Pool"},
                               {"NEW_NOTES", 10, "New Notes"},
                               {"AGE", 5, "Age"}};
    // Completing a car is offered on this tab.
    actMarkComplete->setVisible(true);
}

TfrmTitles::TfrmTitles(QWidget *parent) : TfrmCarTab(parent)
{
    setUp(this, "frmTitles", "Titles",
          carlist::TListStatement(L({"Select * ", "from VW_NW_TITLES"}),
                                  L({"where :Security and :SubFilter"})));
    // Original Title Not In has no vendor receipt date; Final Title Not In means sent to the state
    // but not yet back.
    addSubFilters(
        this, {{"Needs Attention", "needs_attention=1"},
               {"Original Title In", "(TITLE_VENDOR_RECEIVED_DATE Is Not Null)"},
               {"Original Title Not In", "(TITLE_VENDOR_RECEIVED_DATE Is Null)"},
               {"Final Title In", "(TITLE_STATE_RECEIVED_DATE Is Not Null)"},
               {"Final Title Not In",
                "(TITLE_STATE_SENT_DATE Is Not Null) and (TITLE_STATE_RECEIVED_DATE Is Null)"}});
    // The title's way: from the vendor, to the state and back, on to the pool.
    DefaultColumns = handledColumns() + QList<cartabs::Column>{{"CLAIM_NUM", 14, "Claim #"}} +
                     vehicleColumns() +
                     QList<cartabs::Column>{{"TITLE_NUM", 12, "Title #"},
                                            {"TITLE_STATE", 4, "Title State"},
                                            {"PICKUP_DATE", 10, "Pickup Date"},
                                            {"TITLE_VENDOR_RECEIVED_DATE", 10, "Title From Vendor"},
                                            {"TITLE_STATE_SENT_DATE", 10, "Title To State"},
                                            {"TITLE_STATE_RECEIVED_DATE", 10, "Title From State"},
                                            {"TITLE_POOL_SENT_DATE", 10, "Title To Pool"},
                                            {"POOL_NAME", 24, "Pool"},
                                            {"ADJUSTER_NAME", 30, "Adjuster"},
                                            {"NEW_NOTES", 10, "New Notes"},
                                            {"AGE", 5, "Age"}};
    // The title dates are worked here.
    actTitle->setVisible(true);
}

TfrmUnAwarded::TfrmUnAwarded(QWidget *parent) : TfrmCarTab(parent)
{
    setUp(this, "frmUnAwarded", "UnAwarded",
          carlist::TListStatement(L({"select * ", "from VW_NW_UNAWARDED"}),
                                  L({"where :Security ", "and :SubFilter"})));
    // The single sub filter keeps rows that have a linked car id.
    addSubFilters(this, {{"Cars In Mossbridge ", "(qv_carid is not null)"}});
    DefaultColumns = auctionColumns();
}

TfrmLive::TfrmLive(QWidget *parent) : TfrmCarTab(parent)
{
    setUp(this, "frmLive", "Live",
          carlist::TListStatement(L({"select * ", "from VW_NW_LIVE"}),
                                  L({"where :Security ", "and :SubFilter"})));
    // Same sub filter as UnAwarded, over the live view.
    addSubFilters(this, {{"Cars In Mossbridge", "(qv_carid is not null)"}});
    DefaultColumns = auctionColumns();
}

TfrmLegalHold::TfrmLegalHold(QWidget *parent) : TfrmCarTab(parent)
{
    setUp(this, "frmLegalHold", "Legal Hold",
          carlist::TListStatement(L({"select * ", "from VW_NW_LEGAL_HOLD"}),
                                  L({"where  :Security and :SubFilter"})));
    // No handling-network columns here: the list starts with the control and claim numbers and
    // shows the insured, claimant, plate and loss date. This tab adds no sub filters.
    DefaultColumns = {{"CTRL_NUM", 9, "Control #"},
                      {"CLAIM_NUM", 14, "Claim #"},
                      {"INSURED", 20, "Insured"},
                      {"CLAIMANT", 20, "Claimant"},
                      {"YEAR", 5, "Year"},
                      {"MAKE", 10, "Make"},
                      {"MODEL", 12, "Model"},
                      {"LICENSE_PLATE_NUM", 10, "License"},
                      {"LICENSE_STATE", 4, "State"},
                      {"COLOR", 10, "Color"},
                      {"LOSS_DATE", 10, "Loss Date"},
                      {"POOL_NAME", 24, "Pool"},
                      {"ADJUSTER_NAME", 30, "Adjuster"},
                      {"AGE", 5, "Age"}};
}

// --- Checks and Invoices ----------------------------------------------------------------------

TfrmMoneyTab::TfrmMoneyTab(QWidget *parent, const QString &rowKeyField) : TfrmNotCarData(parent)
{
    // ID is the car's id (the details and comments follow the car); the row is found again
    // by its own id.
    RowKey = carlist::RowKey{QStringLiteral("ID"), rowKeyField};
    // The row's own id column, CHECK_ID or INVOICE_ID, as passed by the derived constructor.
    KeyField = rowKeyField;
    // Runs in the constructor, so each money tab starts with Active as its first sub filter,
    // before those its own constructor adds.
    ResetSubFilters();
}

void TfrmMoneyTab::ResetSubFilters()
{
    // Every action leaves the menu; only sub-filter items are deleted, later through the event
    // loop, while any other action is only detached.
    for (QAction *a : popSubFilter->actions()) {
        popSubFilter->removeAction(a);
        if (qobject_cast<TSubFilterMenuItem *>(a))
            a->deleteLater();
    }
    AddSubFilter(QStringLiteral("Active"), QStringLiteral("(action_pending = 1)"));
}

void TfrmMoneyTab::LoadMainGridLayout()
{
    // Same order as the car tabs: defaults first, then the base class's layout load over them.
    cartabs::applyColumns(*this, DefaultColumns);
    TfrmNotCarData::LoadMainGridLayout();
}

QList<data::GridColumnLayout> TfrmMoneyTab::DefaultColumnLayout() const
{
    return cartabs::pendingColumns(*gridMain, DefaultColumns);
}

void TfrmMoneyTab::ApplySearchByTag(int tag, const QString &value, const QString &value2)
{
    // The number search is handled here only for this tab's own tag. A tag of 0 means none was
    // set, so then every search goes to the base class.
    if (tag != NumberSearchTag || NumberSearchTag == 0) {
        TfrmNotCarData::ApplySearchByTag(tag, value, value2);
        return;
    }
    // An exact match on NUM, only when the list has that column; otherwise the search does
    // nothing.
    if (adsMaster->findField(u"NUM"))
        ApplyListFilter(QStringLiteral("NUM"), value, value2, listfilter::Equal, 3);
}

TfrmChecks::TfrmChecks(QWidget *parent) : TfrmMoneyTab(parent, QStringLiteral("CHECK_ID"))
{
    // ASSIGNMENT_ID comes out as ID and the check's own id as CHECK_ID, matching the row key set
    // by TfrmMoneyTab.
    setUp(this, "frmChecks", "Checks",
          carlist::TListStatement(L({"select  ASSIGNMENT_ID ID, ID CHECK_ID,  INCOMING, "
                                     "CHECK_TYPE, AMOUNT, DATE_TIME, NUM, "
                                     "INSURANCE_CTRL_NUM, ",
                                     "NETWORK_ID, ACTION_PENDING, CTRL_NUM", "from VW_NW_CHECKS"}),
                                  L({"where  :Security and :SubFilter"})));
    // Month and year compare the check date truncated to the period with today's; All is a
    // condition true for every row.
    addSubFilters(this, {{"Month To Date", "(TRUNC(DATE_TIME, 'MONTH') = TRUNC(SYSDATE, 'MONTH'))"},
                         {"Year To Date", "(TRUNC(DATE_TIME, 'YEAR') = TRUNC(SYSDATE, 'YEAR'))"},
                         {"All", "(1=1)"}});
    // A text field of 30 characters, filled for each row by onCalcFields and not read from the
    // database.
    adsMaster->addCalcField(QStringLiteral("CHECK_TYPE_MEMO"), net::FieldType::Text, 30)
        .setDisplayLabel(QStringLiteral("Check Type"));
    // For example CHECK_TYPE 3 shows Loss On Sale, and an unknown type shows nothing.
    adsMaster->onCalcFields = [](net::Dataset &d) {
        d.fieldByName(u"CHECK_TYPE_MEMO")
            .setValue(cartabs::checkTypeName(d.fieldByName(u"CHECK_TYPE").value()));
    };
    DefaultColumns = {{"CTRL_NUM", 9, "Control #"},
                      {"NUM", 13, "Check Number"},
                      {"DATE_TIME", 13, "Check Date"},
                      {"AMOUNT", 10, "Amount"},
                      {"CHECK_TYPE_MEMO", 30, "Check Type"}};
    // The tag ties the Check Number find item to ApplySearchByTag.
    NumberSearchTag = 500;
    AddFindItem(QStringLiteral("itmCheckNumber"), QStringLiteral("Check Number..."),
                NumberSearchTag);
    // Checks are not cars, so the VIN search is hidden.
    actFindCarVIN->setVisible(false);
    // An outgoing check's amount is red, after the list's own colours.
    gridMain->setCellColors([this](const data::GridCell &cell, data::GridCellColors &colors) {
        const net::Dataset *d = cell.dataset;
        // Cells without a dataset or field keep their colours.
        if (!d || !cell.field)
            return;
        // Rows with new notes take the colours of carlist::newNotesColors, only when the list has
        // a NEW_NOTES column and those colours are valid.
        if (const net::Field *notes = d->findField(u"NEW_NOTES")) {
            const carlist::RowColors c =
                carlist::newNotesColors(d->rowValue(cell.row, notes->index()), cell.selected,
                                        palette().color(QPalette::WindowText));
            if (c.background.isValid()) {
                colors.background = c.background;
                colors.foreground = c.foreground;
            }
        }
        // Only the Amount column can turn red.
        if (cell.field->name().compare(u"AMOUNT", Qt::CaseInsensitive) != 0)
            return;
        const QVariant incoming = d->rowValue(cell.row, QStringView(u"INCOMING"));
        // INCOMING of 0 marks an outgoing check and turns it red; 1 or a null value leaves the
        // colour as it is.
        if (!incoming.isNull() && incoming.toInt() == 0)
            colors.foreground = QColor(Qt::red);
    });
}

TfrmInvoices::TfrmInvoices(QWidget *parent) : TfrmMoneyTab(parent, QStringLiteral("INVOICE_ID"))
{
    // ASSIGNMENT_ID comes out as ID and the invoice's own id as INVOICE_ID, matching the row key
    // set by TfrmMoneyTab.
    setUp(this, "frmInvoices", "Invoices",
          carlist::TListStatement(L({"Select ASSIGNMENT_ID ID, ID INVOICE_ID, NUM, AMOUNT, "
                                     "DATE_TIME, INCOMING, NETWORK_ID, "
                                     "ACTION_PENDING, ",
                                     "CTRL_NUM, INVOICE_TYPE", "from VW_NW_INVOICES"}),
                                  L({"Where :Security and :SubFilter"})));
    // Same period filters as Checks, applied to the invoice date.
    addSubFilters(this, {{"Month To Date", "(TRUNC(DATE_TIME, 'month') = TRUNC(SYSDATE, 'month'))"},
                         {"Year To Date", "(TRUNC(DATE_TIME, 'YEAR') = TRUNC(SYSDATE, 'YEAR'))"},
                         {"All", "(1=1)"}});
    // Filled for each row like the check type, 24 characters wide.
    adsMaster->addCalcField(QStringLiteral("INVOICE_TYPE_MEMO"), net::FieldType::Text, 24)
        .setDisplayLabel(QStringLiteral("Invoice Type"));
    // For example INVOICE_TYPE 1 shows Credit and 4 shows Cancellation.
    adsMaster->onCalcFields = [](net::Dataset &d) {
        d.fieldByName(u"INVOICE_TYPE_MEMO")
            .setValue(cartabs::invoiceTypeName(d.fieldByName(u"INVOICE_TYPE").value()));
    };
    DefaultColumns = {{"CTRL_NUM", 10, "Control #"},
                      {"NUM", 10, "Invoice #"},
                      {"DATE_TIME", 18, "Invoice Date"},
                      {"AMOUNT", 10, "Amount"},
                      {"INVOICE_TYPE_MEMO", 24, "Invoice Type"}};
    // The tag ties the Invoice Number find item to ApplySearchByTag.
    NumberSearchTag = 600;
    AddFindItem(QStringLiteral("itmInvoiceNumber"), QStringLiteral("Invoice Number..."),
                NumberSearchTag);
    actFindCarVIN->setVisible(false);
}

// --- Vendors and Pools --------------------------------------------------------------------------

TfrmPoolList::TfrmPoolList(QWidget *parent, const QString &name, const QString &caption)
    : TfrmNotCarData(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    // The third part of the statement sorts the pools by code.
    SetListStatement(carlist::TListStatement(L({"select * ", "from nw_pool "}),
                                             L({"where :Security  and :SubFilter"}),
                                             L({"order by code"})));
    // Bad Zip Codes keeps pools whose zip is not in the locate table.
    addSubFilters(this, {{"Bad Zip Codes", "not (pool_zip in (select zip_code from locate ))"},
                         {"Inactive", "(active = 0)"},
                         {"Active", "(active = 1)"},
                         {"Blank E-Mail", "pool_email is null"}});
    // The table that the add and delete actions work on.
    TableName = QStringLiteral("NW_POOL");
    // The pool editor, created before the tabs, adds and edits the rows.
    EditForm = frmEditPool();
    actEdit->setVisible(true);
    actAdd->setVisible(true);
    actDelete->setVisible(true);
    // The bottom panel is hidden on the pool lists.
    pnlBottom->setVisible(false);
    // Pools have no car details or comments.
    adsDetail->setSql(QString());
    adsTracking->setSql(QString());
    // Nor the actions and searches of cars: the Find menu keeps "None" and adds its own.
    HideCarActions();
    // Hides every entry of the pop-up menu except itmNone, before the two find items below are
    // added.
    for (QAction *a : PopMenu->actions()) {
        if (a != itmNone)
            a->setVisible(false);
    }
    // Tags 9001 and 9000 are matched by ApplySearchByTag below.
    AddFindItem(QStringLiteral("itmCode"), QStringLiteral("Code..."), 9001);
    AddFindItem(QStringLiteral("itmName"), QStringLiteral("Name..."), 9000);
}

void TfrmPoolList::ApplySearchByTag(int tag, const QString &value, const QString &value2)
{
    // 9001 searches CODE and 9000 POOL_NAME; any other tag goes to the base class.
    const char *field = tag == 9001 ? "CODE" : tag == 9000 ? "POOL_NAME" : nullptr;
    if (!field) {
        TfrmNotCarData::ApplySearchByTag(tag, value, value2);
        return;
    }
    // A contains match, applied only when the list has the column.
    if (adsMaster->findField(QString::fromLatin1(field)))
        ApplyListFilter(QString::fromLatin1(field), value, value2, listfilter::Contains, 3);
}

QString TfrmPoolList::GetSecurityClause() const
{
    // Built from the logged-in user's NetworkID by carlist::ownNetworkClause.
    return carlist::ownNetworkClause(qvUser().NetworkID);
}

namespace {

const QList<cartabs::Column> &poolColumns()
{
    // Built once on first use and shared by the Vendors and Pools windows.
    static const QList<cartabs::Column> columns = {{"CODE", 6, "Code"},
                                                   {"COMPANY_NAME", 21, "Company"},
                                                   {"POOL_NAME", 30, "Pool Name"},
                                                   {"POOL_ADDRESS", 19, "Address"},
                                                   {"POOL_CITY", 21, "City"},
                                                   {"POOL_STATE", 4, "State"},
                                                   {"POOL_ZIP", 7, "Zip"},
                                                   {"POOL_PHONE", 13, "Phone"},
                                                   {"POOL_EMAIL", 31, "E-Mail"},
                                                   {"MANAGER", 52, "Manager"},
                                                   {"CONTACT", 52, "Contact"}};
    return columns;
}

} // namespace

void TfrmPoolList::LoadMainGridLayout()
{
    // Same order as the car tabs: pool defaults first, then the saved layout.
    cartabs::applyColumns(*this, poolColumns());
    TfrmNotCarData::LoadMainGridLayout();
}

QList<data::GridColumnLayout> TfrmPoolList::DefaultColumnLayout() const
{
    return cartabs::pendingColumns(*gridMain, poolColumns());
}

QString TfrmPoolList::DeleteQuestion(int count) const
{
    // Names the rows in the question by CODE and POOL_NAME, with pool and pools as the words for
    // one or more.
    return NamedDeleteQuestion(count, QStringLiteral("pool"), QStringLiteral("pools"), u"CODE",
                               u"POOL_NAME");
}

TfrmVendorsGrid::TfrmVendorsGrid(QWidget *parent)
    : TfrmPoolList(parent, QStringLiteral("frmVendorsGrid"), QStringLiteral("Vendors"))
{
    // Same pool list as the Pools window, plus a Vendors action that runs RunVendorsWindow with
    // this list.
    actVendors = AddListAction(QStringLiteral("actVendors"), QStringLiteral("Vendors..."),
                               QStringLiteral("Action"), 0, [this] { RunVendorsWindow(this); });
    actVendors->setStatusTip(QStringLiteral("Vendors, their entities and diagrams"));
    MainMenu1->addAction(actVendors);
}

TfrmPoolsGrid::TfrmPoolsGrid(QWidget *parent)
    : TfrmPoolList(parent, QStringLiteral("frmPoolsGrid"), QStringLiteral("Pools"))
{}

// --- Registration -------------------------------------------------------------------------------

QList<TCarTabFactory> CarTabFactories()
{
    // Each entry pairs the name used for registration with a creator; for the windows built in
    // this file the name equals the objectName their constructors set.
    return {
        {"frmNewAssignment", [] { return new TfrmNewAssignment; }},
        {"frmNeedsPickup", [] { return new TfrmNeedsPickup; }},
        {"frmActive", [] { return new TfrmActive; }},
        {"frmTitles", [] { return new TfrmTitles; }},
        {"frmChecks", [] { return new TfrmChecks; }},
        {"frmInvoices", [] { return new TfrmInvoices; }},
        {"frmVendorsGrid", [] { return new TfrmVendorsGrid; }},
        {"frmPoolsGrid", [] { return new TfrmPoolsGrid; }},
        {"frmUnAwarded", [] { return new TfrmUnAwarded; }},
        {"frmLive", [] { return new TfrmLive; }},
        {"frmLegalHold", [] { return new TfrmLegalHold; }},
        {"frmLocate", [] { return new TfrmLocate; }},
    };
}

void RegisterCarTabs(const TRegisterFormFactory &registerFactory,
                     const std::function<TfrmMainBase *()> &mainWindow)
{
    // One registration per factory entry.
    for (const TCarTabFactory &tab : CarTabFactories()) {
        registerFactory(QString::fromLatin1(tab.instanceName),
                        [mainWindow, create = tab.create](QObject *) -> QObject * {
                            // The factory's QObject argument is not used; the window is made by
                            // the creator alone.
                            TfrmChildCarData *window = create();
                            // The auction entries of the car lists: New Assignments offers
                            // neither, Needs Pickup no award; pools and vendors are no cars.
                            if (!qobject_cast<TfrmPoolList *>(window)) {
                                // New Assignments gets both auction flags false, Needs Pickup true
                                // and false, and every other car list true and true.
                                const bool isNew = qobject_cast<TfrmNewAssignment *>(window);
                                poolauction::InstallAuctionActions(
                                    *window, !isNew,
                                    !isNew && !qobject_cast<TfrmNeedsPickup *>(window));
                                // Labels, partner link, reports, documents, scans, grid print.
                                carlistoutput::InstallListActions(*window);
                            }
                            // The tab's caption is its window's title: selecting the tab
                            // brings the window up.
                            if (TfrmMainBase *main = mainWindow ? mainWindow() : nullptr)
                                main->AddListWindow(window);
                            return window;
                        });
    }
}

void OpenSelectedTabAfterLogin(TLoginHandler *login, TfrmMainBase *main)
{
    // Nothing is connected without both a login handler and a main window.
    if (!login || !main)
        return;
    QObject::connect(
        login, &TLoginHandler::loginHandled, main, [main](TLoginHandler::Outcome outcome) {
            // Only the first login reopens a list; other outcomes leave the windows as they are.
            if (outcome != TLoginHandler::Outcome::FirstLogin)
                return;
            QMdiSubWindow *sub = main->mdiArea->activeSubWindow();
            auto *list = sub ? qobject_cast<TfrmMDIChildData *>(sub->widget()) : nullptr;
            // Nothing to do if no list window is active or its list is already open.
            if (!list || list->adsMaster->isActive())
                return;
            // The activation that came before the login is made again, now that it counts.
            QMetaObject::invokeMethod(
                list,
                [list] {
                    if (list->adsMaster->isActive())
                        return;
                    list->FormDeactivate();
                    list->FormActivate();
                },
                Qt::QueuedConnection);
        });
}
