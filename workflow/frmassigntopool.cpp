/*
 * Lets the user pick the pool that gets a car, with the network's active pools listed by distance
 * from the car. adsMaster holds the car's assignment row together with its coordinates. adsPool
 * holds the pools; it is opened once in BeforeFirstShow, and its DISTANCE fields are recalculated
 * against whichever car is loaded. The grid and the combo box show the same pools and are kept in
 * step through m_syncing. Each change of the current pool writes POOL_ID and ENTERED_BY into the
 * car's edit buffer. OK hands the choice to a stored procedure and then drops that buffer, because
 * the server has already stored the pool.
 */
#include "workflow/frmassigntopool.h"

#include "frame/appuser.h"
#include "frame/frmeditmessages.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/gridcolumns.h"
#include "workflow/poolchoice.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Because QtWarningMsg is the default level, the qCInfo trace of each assignment stays hidden
// unless logging rules enable info for this category.
Q_LOGGING_CATEGORY(lcAssignToPool, "fendrake.workflow.assigntopool", QtWarningMsg)

namespace {

// Turns a Latin-1 literal into a QString, for the object and field names that the helpers take as
// const char*.
QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// The pool columns on view. DISTANCE is a calculated field. The same list goes to Define when the
// dataset is set up and to Arrange once it is open.
const QList<gridcolumns::Column> kPoolColumns = {{"CODE", "Code", 7},
                                                 {"POOL_NAME", "Name", 26},
                                                 {"DISTANCE", "Distance", 7},
                                                 {"POOL_ADDRESS", "Address", 29},
                                                 {"POOL_COMMENTS", "Comments", 40},
                                                 {"GLIMMET_ID", "Glimmet Id", 9}};

// Reads the LATITUDE and LONGITUDE of the current row as variants, so a null coordinate reaches
// poolchoice as null and not as 0. It serves both the car (adsMaster) and a pool row.
poolchoice::Place placeOf(const net::Dataset &d)
{
    return {d.fieldByName(u"LATITUDE").value(), d.fieldByName(u"LONGITUDE").value()};
}

} // namespace

TfrmAssignToPool *frmAssignToPool()
{
    return AutoFormInstance<TfrmAssignToPool>().data();
}

TfrmAssignToPool *TfrmAssignToPool::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmAssignToPool>(owner);
}

// All three datasets share adsMaster's transport. The UI is built before currentChanged is
// connected, because poolChanged writes to lcbPool.
TfrmAssignToPool::TfrmAssignToPool(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmAssignToPool"));
    setWindowTitle(QStringLiteral("Assign To Pool"));

    // The car's coordinates come from the ZIP table; a ZIP it does not hold leaves them
    // null, so that the distances show as unknown rather than measured from 0N 0E.
    adsMaster->setSql(QStringList{QStringLiteral("select a.*, "),
                                  QStringLiteral("l.latitude latitude, "),
                                  QStringLiteral("l.longitude longitude"),
                                  QStringLiteral("from vw_nw_assignment_pool_vendor a, locate l"),
                                  QStringLiteral("where id = :key "),
                                  QStringLiteral("and l.zip_code(+) = trim(a.location_zip)")});
    // The key parameter is declared with its integer type but no value yet.
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // These two fields exist only on the client and are filled by onCalcFields for the car labels.
    adsMaster->addCalcField(QStringLiteral("BUSINESS_OR_RESIDENTIAL"), net::FieldType::Text, 20);
    adsMaster->addCalcField(QStringLiteral("LOCATION_CITY_STATE_ZIP"), net::FieldType::Text, 90);
    // A BUSINESS_LOCATION of 1 gives "Business" and any other value gives "Residential". City,
    // state and zip are trimmed before they are joined: city "Dayton ", state "OH" and zip "
    // 45402" become "Dayton, OH 45402". The three values are substituted in a single arg call, so
    // a '%' inside one of them is not read as a placeholder.
    adsMaster->onCalcFields = [](net::Dataset &d) {
        d.fieldByName(u"BUSINESS_OR_RESIDENTIAL")
            .setValue(d.fieldByName(u"BUSINESS_LOCATION").asInteger() == 1 ? S("Business")
                                                                           : S("Residential"));
        d.fieldByName(u"LOCATION_CITY_STATE_ZIP")
            .setValue(QStringLiteral("%1, %2 %3")
                          .arg(d.fieldByName(u"LOCATION_CITY").asString().trimmed(),
                               d.fieldByName(u"LOCATION_STATE").asString().trimmed(),
                               d.fieldByName(u"LOCATION_ZIP").asString().trimmed()));
    };

    // The pool list is read-only and holds only the active pools of one network. The network id is
    // bound in BeforeFirstShow.
    adsPool = new net::Dataset(this);
    adsPool->setObjectName(QStringLiteral("adsPool"));
    adsPool->setTransport(adsMaster->transport());
    adsPool->setReadOnly(true);
    adsPool->setSql(QStringList{
        QStringLiteral("select id,  code, pool_name, pool_comments, glimmet_id,"),
        QStringLiteral("pool_city ||  ',' || pool_state || ' ' || pool_zip as pool_address, "),
        QStringLiteral("latitude, "), QStringLiteral("longitude"), QStringLiteral("from nw_pool "),
        QStringLiteral("where network_id = :network_id "), QStringLiteral("and active = 1")});
    adsPool->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
    // DISTANCE is the text shown in the grid and combo box. DISTANCE_ORDER is the numeric key that
    // SortPools orders by.
    adsPool->addCalcField(QStringLiteral("DISTANCE"), net::FieldType::Text, 7);
    adsPool->addCalcField(QStringLiteral("DISTANCE_ORDER"), net::FieldType::Float);
    // The calculation reads the current car from adsMaster, so the pool distances change whenever
    // the car does.
    adsPool->onCalcFields = [this](net::Dataset &d) { adsPoolCalcFields(d); };
    // Besides the shown columns, Define gets ID, the coordinates and the sort key, which the code
    // reads but kPoolColumns does not list.
    gridcolumns::Define(*adsPool, kPoolColumns,
                        {S("ID"), S("LATITUDE"), S("LONGITUDE"), S("DISTANCE_ORDER")});
    dsPool = new data::DataSource(adsPool, this);
    dsPool->setObjectName(QStringLiteral("dsPool"));

    // Runs the server procedure that stores the pool and optionally sends the assignment. Its
    // parameters are refilled on every OK.
    adsSendToPool = new net::Dataset(this);
    adsSendToPool->setObjectName(QStringLiteral("adsSendToPool"));
    adsSendToPool->setTransport(adsMaster->transport());
    adsSendToPool->setStoredProcName(QStringLiteral("MOSSBRIDGE.NW_ASSIGN_CAR_TO_POOL"));

    buildUi();
    // currentChanged arrives on grid moves, on locate from the combo box and on first() in
    // SortPools. Each of these makes the new pool the car's pool.
    connect(adsPool, &net::Dataset::currentChanged, this, [this] { poolChanged(); });
}

TfrmAssignToPool::~TfrmAssignToPool() = default;

// Builds a bold, mouse-selectable, word-wrapped label bound to one field of dsMaster. It shows the
// car's data and cannot change it.
QLabel *TfrmAssignToPool::valueLabel(const char *name, const char *field)
{
    auto *label = new QLabel(pnlClient);
    label->setObjectName(S(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    new data::LabelBinding(dsMaster, S(field), label);
    return label;
}

void TfrmAssignToPool::buildUi()
{
    resize(900, 540);
    auto *column = new QVBoxLayout(pnlClient);

    auto *poolRow = new QHBoxLayout;
    auto *poolLabel = new QLabel(QStringLiteral("Pool"), pnlClient);
    lcbPool = new QComboBox(pnlClient);
    lcbPool->setObjectName(QStringLiteral("lcbPool"));
    // The combo box is editable so the user can type to find a pool. NoInsert means typing never
    // adds an item; the items come only from reloadCombo.
    lcbPool->setEditable(true);
    lcbPool->setInsertPolicy(QComboBox::NoInsert);
    poolLabel->setBuddy(lcbPool);
    btnSortByCode = new QToolButton(pnlClient);
    btnSortByCode->setObjectName(QStringLiteral("btnSortByCode"));
    btnSortByCode->setText(QStringLiteral("..."));
    btnSortByCode->setToolTip(QStringLiteral("Sort Pools By Code"));
    poolRow->addWidget(poolLabel);
    poolRow->addWidget(lcbPool, 1);
    poolRow->addWidget(btnSortByCode);
    column->addLayout(poolRow);

    auto *car = new QFormLayout;
    car->addRow(QStringLiteral("Type"), valueLabel("lblType", "BUSINESS_OR_RESIDENTIAL"));
    car->addRow(QStringLiteral("Name"), valueLabel("lblLocationName", "LOCATION_NAME"));
    car->addRow(QStringLiteral("Address"), valueLabel("lblLocationAddress", "LOCATION_ADDRESS"));
    car->addRow(QStringLiteral("City, St Zip"),
                valueLabel("lblLocationCityStateZip", "LOCATION_CITY_STATE_ZIP"));
    car->addRow(QStringLiteral("Phone Bus."), valueLabel("lblPhoneBusiness", "PHONE_BUSINESS"));
    car->addRow(QStringLiteral("Phone Home"), valueLabel("lblPhoneHome", "PHONE_HOME"));
    car->addRow(QStringLiteral("Notes"), valueLabel("lblLocationContact", "LOCATION_CONTACT"));
    car->addRow(QStringLiteral("Adjuster Comments"),
                valueLabel("lblAdjusterComments", "ADJUSTER_COMMENTS"));
    column->addLayout(car);

    gridPools = new data::DBGrid(pnlClient);
    gridPools->setObjectName(QStringLiteral("gridPools"));
    gridPools->setDataSource(dsPool);
    gridPools->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridPools->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(gridPools, 1);

    // Sorting by code lasts until the next show, where showEvent sorts by distance again.
    connect(btnSortByCode, &QToolButton::clicked, this, [this] { SortPools(true); });
    // activated fires only on a choice by the user, not on setCurrentIndex, so the programmatic
    // index changes in poolChanged do not call back here.
    connect(lcbPool, &QComboBox::activated, this, &TfrmAssignToPool::lcbPoolActivated);
}

// A distance is measured only while a car is loaded. Without a car, the user's own pool (matched
// to QV_Pool_ID) gets 0 miles and every other pool gets no value. The text and the sort key are
// both derived from the same miles, so the grid and the sort order always agree.
void TfrmAssignToPool::adsPoolCalcFields(net::Dataset &pool)
{
    const bool own = poolchoice::IsOwnPool(pool.fieldByName(u"ID").value(), qvUser().QV_Pool_ID);
    std::optional<int> miles;
    if (adsMaster->isActive() && !adsMaster->isEmpty())
        miles = poolchoice::Distance(placeOf(*adsMaster), placeOf(pool), own);
    else if (own)
        miles = 0;
    pool.fieldByName(u"DISTANCE").setValue(poolchoice::DistanceText(miles));
    pool.fieldByName(u"DISTANCE_ORDER").setValue(poolchoice::SortKey(miles, own));
}

// The pools are bound to the user's network and opened once for the life of the form. Arrange runs
// after open, on the open dataset.
void TfrmAssignToPool::BeforeFirstShow()
{
    TfrmEditData::BeforeFirstShow();
    // The pool list belongs to the whole run.
    adsPool->close();
    adsPool->setParam(QStringLiteral("network_id"), qint64(qvUser().NetworkID),
                      net::FieldType::Integer);
    adsPool->open();
    gridcolumns::Arrange(*adsPool, *gridPools, kPoolColumns);
}

// AssignedPoolId reads null again until the next successful OK. A missing car raises net::Error.
// The recalculation is skipped when the pools are not open yet; BeforeFirstShow and showEvent
// cover that case.
void TfrmAssignToPool::RefreshData()
{
    m_assignedPoolId = QVariant();
    TfrmEditData::RefreshData();
    if (adsMaster->isEmpty())
        throw net::Error(QStringLiteral("Car %1 was not found.").arg(Key.toString()));
    // The distances are those of this car.
    if (adsPool->isActive())
        adsPool->recalcFields();
}

// After the distances are recalculated, the pools are sorted by distance and the nearest one
// becomes the car's pool through SortPools. The warning is queued with a zero timer so it appears
// over the dialog once it is shown. It is skipped if the dialog has already closed.
void TfrmAssignToPool::showEvent(QShowEvent *event)
{
    TfrmEditData::showEvent(event);
    if (adsPool->isActive())
        adsPool->recalcFields();
    SortPools(false);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            warnAboutDistances();
    });
}

// Shows at most one warning. The checks run in order: a blank car zip, then a zip with no
// coordinates, then pools whose distance is "?", listed by code. The first two return early
// because every distance is unknown in those cases.
void TfrmAssignToPool::warnAboutDistances()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (adsMaster->fieldByName(u"LOCATION_ZIP").asString().trimmed().isEmpty()) {
        formMessages().warning(this, windowTitle(),
                               QStringLiteral("Car location zip code is incorrect. Distance to "
                                              "pools will not calculate correctly.\r\nClick Ok to "
                                              "continue"));
        return;
    }
    if (!placeOf(*adsMaster).known()) {
        formMessages().warning(
            this, windowTitle(),
            QStringLiteral("The zip code %1 of the car's location is not in the zip code table, "
                           "so the distances to the pools are not known (\"?\").")
                .arg(adsMaster->fieldByName(u"LOCATION_ZIP").asString().trimmed()));
        return;
    }
    QStringList unknown;
    for (int row = 0; row < adsPool->recordCount(); ++row)
        if (adsPool->rowValue(row, u"DISTANCE").toString() == QLatin1String("?"))
            unknown << adsPool->rowValue(row, u"CODE").toString();
    if (!unknown.isEmpty())
        formMessages().warning(this, windowTitle(),
                               QStringLiteral("These pools have no coordinates, so their distance "
                                              "is not known (\"?\") and they are listed last: %1")
                                   .arg(unknown.join(QStringLiteral(", "))));
}

// Does nothing until the pools are open. Grid repaints are suspended during the sort. Ties in
// DISTANCE_ORDER fall back to CODE, so two pools with the same key, A12 and B03, are listed B03
// first. poolChanged is also called directly, so the first pool reaches the car whether or not
// first() reports a change.
void TfrmAssignToPool::SortPools(bool byCode)
{
    if (!adsPool->isActive())
        return;
    gridPools->setUpdatesEnabled(false);
    if (byCode)
        adsPool->sort({{QStringLiteral("CODE")}});
    else
        adsPool->sort({{QStringLiteral("DISTANCE_ORDER")}, {QStringLiteral("CODE")}});
    gridPools->setUpdatesEnabled(true);
    reloadCombo();
    adsPool->first();
    poolChanged();
}

// Rebuilds the combo box in the dataset's current order. Each item carries the pool ID as its
// data, which is what findData and locate use. For a pool P07, "North Lot", 12, its address and a
// comment that spans two lines, the item reads "P07  North Lot  12 mi  <address>  <comment>", with
// the comment's line break folded into a space by simplified.
void TfrmAssignToPool::reloadCombo()
{
    // clear and addItem change the current index. m_syncing keeps those changes from feeding back
    // into the pool selection.
    m_syncing = true;
    lcbPool->clear();
    for (int row = 0; row < adsPool->recordCount(); ++row) {
        const QString text =
            QStringLiteral("%1  %2  %3 mi  %4  %5")
                .arg(adsPool->rowValue(row, u"CODE").toString(),
                     adsPool->rowValue(row, u"POOL_NAME").toString(),
                     adsPool->rowValue(row, u"DISTANCE").toString(),
                     adsPool->rowValue(row, u"POOL_ADDRESS").toString(),
                     adsPool->rowValue(row, u"POOL_COMMENTS").toString().simplified());
        lcbPool->addItem(text, adsPool->rowValue(row, u"ID"));
    }
    m_syncing = false;
}

// Moving the pool cursor with locate emits currentChanged, and through it poolChanged writes the
// chosen pool into the car.
void TfrmAssignToPool::lcbPoolActivated(int index)
{
    if (m_syncing || index < 0)
        return;
    adsPool->locate(QStringLiteral("ID"), lcbPool->itemData(index));
}

// Mirrors the current pool into the combo box and the car. findData returns -1 for an ID missing
// from the list, which leaves the combo with no selection. Errors from putting the car into edit
// mode are reported and not rethrown, because this runs from signal handlers.
void TfrmAssignToPool::poolChanged()
{
    if (m_syncing || !adsPool->isActive() || adsPool->isEmpty() || !adsMaster->isActive() ||
        adsMaster->isEmpty())
        return;
    const QVariant poolId = adsPool->fieldByName(u"ID").value();
    m_syncing = true;
    lcbPool->setCurrentIndex(lcbPool->findData(poolId));
    m_syncing = false;
    try {
        if (adsMaster->state() == net::Dataset::State::Browse)
            adsMaster->edit();
        adsMaster->fieldByName(u"POOL_ID").setValue(poolId);
        adsMaster->fieldByName(u"ENTERED_BY").setValue(poolchoice::EnteredBy(qvUser().FullName));
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

// Keeps any reasons from the base class and adds one when no pool is set.
bool TfrmAssignToPool::Validate()
{
    bool ok = TfrmEditData::Validate();
    if (adsMaster->fieldByName(u"POOL_ID").isNull()) {
        AddReason(QStringLiteral("Choose the pool the car goes to."));
        ok = false;
    }
    return ok;
}

// Cancel goes straight to the base class. On OK, the electronic send is offered only for a pool
// with a partner id. The confirmation is the user's own-pool notice when that pool is also the
// user's own. If execProc throws, m_assignedPoolId and the edit buffer are left unchanged.
void TfrmAssignToPool::PostOrCancel(int modalResult)
{
    if (modalResult == mrCancel) {
        TfrmEditData::PostOrCancel(modalResult);
        return;
    }
    const QVariant poolId = adsMaster->fieldByName(u"POOL_ID").value();
    const QVariant partnerId =
        adsPool->lookup(QStringLiteral("ID"), {poolId}, QStringLiteral("GLIMMET_ID"));
    bool send = false;
    if (poolchoice::IsPartnerPool(partnerId)) {
        send = formMessages().confirm(
            this, windowTitle(),
            QStringLiteral("Do You Want To Send This Assignment Electronically?"));
        if (send && poolchoice::IsOwnPool(poolId, qvUser().QV_Pool_ID))
            formMessages().information(
                this, windowTitle(),
                QStringLiteral(
                    "Because you assigned car to Mossbridge it will be marked as Picked up."));
    }
    // The pool is written and the assignment sent in one server operation: a refused send
    // leaves the car without the pool, and the dialog open.
    net::Params &p = adsSendToPool->params();
    // Clearing the parameters first means no value from an earlier OK is carried into this call.
    p.clear();
    p.setValue(QStringLiteral("A_ASSIGNMENT_ID"), adsMaster->fieldByName(u"ID").value(),
               net::FieldType::Integer);
    p.setValue(QStringLiteral("A_POOL_ID"), poolId, net::FieldType::Integer);
    p.setValue(QStringLiteral("A_ENTERED_BY"), adsMaster->fieldByName(u"ENTERED_BY").value(),
               net::FieldType::Text);
    p.setValue(QStringLiteral("A_SEND"), send ? 1 : 0, net::FieldType::Integer);
    qCInfo(lcAssignToPool) << "car" << Key << "to pool" << poolId << (send ? "sent" : "not sent");
    adsSendToPool->execProc();
    // Recorded only after the procedure returns, so AssignedPoolId never names a pool the server
    // refused.
    m_assignedPoolId = poolId;
    // The server holds the car's new pool; the edit buffer has served.
    if (adsMaster->state() != net::Dataset::State::Browse)
        adsMaster->cancel();
}
