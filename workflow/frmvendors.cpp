/*
 * Edits a network's vendors and their entities (orgboxes) in one window. adsMaster lists the
 * network's vendors; adsOrgBox follows the current vendor as its detail; adsChildren and
 * adsParents follow the current orgbox through the parent-child view, and each dataset has its own
 * grid. Buttons add, rename and combine vendors, add, edit, copy and combine orgboxes, and add or
 * remove relationships. The relationship menu is rebuilt after every orgbox read, and LinkSide,
 * set when a side's Add button opens that menu, decides the link's direction in AddLinkTo.
 * RunVendorsWindow is the entry point; afterwards it makes the car editor read its vendor lists
 * again.
 */
#include "workflow/frmvendors.h"

#include "frame/appuser.h"
#include "frame/controls/slidepanel.h"
#include "frame/controls/speedbutton.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/widgets.h"
#include "output/idselect.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/diagrams.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditorgbox.h"
#include "workflow/gridcolumns.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each list names fields and their captions; the same list goes to Define in the constructor and
// to Arrange after each open.
const QList<gridcolumns::Column> kVendorColumns = {{"NAME", "Vendor Name", 60}};
const QList<gridcolumns::Column> kOrgboxColumns = {
    {"TYPE_MEMO", "Type", 10}, {"NAME", "Entity Name", 34}, {"ORGBOX_FULL_ADDRESS", "Address", 57}};
const QList<gridcolumns::Column> kChildColumns = {{"CHILD_NAME", "Managed Entities", 30},
                                                  {"CHILD_TYPE_MEMO", "Type", 10}};
const QList<gridcolumns::Column> kParentColumns = {{"PARENT_NAME", "Reports To", 30},
                                                   {"PARENT_TYPE_MEMO", "Type", 10}};

// Every value is bound as an integer, for the insert and delete statements of the relationship
// buttons.
net::Params integerParams(std::initializer_list<std::pair<const char *, qint64>> values)
{
    net::Params params;
    for (const auto &[name, value] : values)
        params.setValue(QString::fromLatin1(name), value, net::FieldType::Integer);
    return params;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

// Tag carries the link side, 0 for the managed list and 1 for the reports-to list.
QToolButton *speedButton(QWidget *parent, const char *name, const QString &caption,
                         const QString &hint, int tag)
{
    auto *b = new TqvSpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setProperty("Tag", tag);
    return b;
}

// Grids built here are read-only and select whole rows.
data::DBGrid *grid(QWidget *parent, const char *name, data::DataSource *source)
{
    auto *g = new data::DBGrid(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setDataSource(source);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    return g;
}

// The names of the orgbox types of the data module's list, by the id in typeField.
void addTypeName(net::Dataset &dataset, const QString &name, const QString &typeField)
{
    // Without a data module no lookup field is added, and the grid column for that name has no
    // field behind it. The lookup maps typeField to the NAME of the type list row with that ID.
    if (TdmMain *dm = dmMain())
        dataset.addLookupField(name, net::FieldType::Text, typeField, dm->qryOrgBoxType,
                               QStringLiteral("ID"), QStringLiteral("NAME"), 40);
}

// Nothing moves when the dataset is closed or the id is null; the id is converted to a 64-bit
// integer before the search.
void locateInteger(net::Dataset &dataset, const QVariant &id)
{
    if (dataset.isActive() && !id.isNull())
        dataset.locate(QStringLiteral("ID"), QVariant(id.toLongLong()));
}

} // namespace

// The single auto-created instance; callers must handle null.
TfrmVendors *frmVendors()
{
    return AutoFormInstance<TfrmVendors>().data();
}

TfrmVendors *TfrmVendors::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmVendors>(owner);
}

void RunVendorsWindow(QWidget *owner)
{
    // Without an instance nothing runs and the car editor's flag stays unchanged.
    TfrmVendors *vendors = frmVendors();
    if (!vendors)
        return;
    // A transport error from Execute is shown with the window's title. The car editor's flag below
    // is set whether Execute succeeded or not.
    try {
        vendors->Execute(qvUser().NetworkID);
    } catch (const net::Error &e) {
        formMessages().error(owner, vendors->windowTitle(), e.text());
    }
    // From now on the car editor reads its vendor lists again on every opening.
    if (TfrmEditCar *car = frmEditCar())
        car->VendorsChanged = true;
}

TfrmVendors::TfrmVendors(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmVendors"));
    setWindowTitle(QStringLiteral("Vendors"));
    resize(980, 720);

    // The :filter macro stands for a condition after "and"; its default 1=1 keeps the where clause
    // valid when no filter is chosen.
    adsMaster->setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from nw_vendor v"),
                                  QStringLiteral("where network_id = :id and"),
                                  QStringLiteral(":filter"), QStringLiteral("order by name")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setMacro(QStringLiteral("filter"), QStringLiteral("1=1"));
    adsMaster->setUpdateTableName(QStringLiteral("NW_VENDOR"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    gridcolumns::Define(*adsMaster, kVendorColumns, {});
    // Each new vendor takes its ID from this sequence (see btnAddVendorClick).
    adsTemp->setSql(QStringLiteral("select seq_nw_vendor.nextval as result from dual"));

    net::IDataTransport *transport = adsMaster->transport();
    // The detail and link datasets share the master's transport, so all reads use one connection.
    adsOrgBox = new net::Dataset(transport, this);
    adsOrgBox->setObjectName(QStringLiteral("adsOrgBox"));
    adsOrgBox->setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from nw_orgbox "),
                                  QStringLiteral("where vendor_id = :vendor_id"),
                                  QStringLiteral("order by type")});
    adsOrgBox->setParam(QStringLiteral("vendor_id"), QVariant(), net::FieldType::Integer);
    adsOrgBox->setUpdateTableName(QStringLiteral("NW_ORGBOX"));
    adsOrgBox->setKeyFields(QStringLiteral("ID"));
    // The master's ID is fed into :vendor_id, so the list is read again whenever the current
    // vendor changes.
    adsOrgBox->setMaster(adsMaster, QStringLiteral("ID"), QStringLiteral("vendor_id"));
    addTypeName(*adsOrgBox, QStringLiteral("TYPE_MEMO"), QStringLiteral("TYPE"));
    adsOrgBox->addCalcField(QStringLiteral("ORGBOX_FULL_ADDRESS"), net::FieldType::Text, 60);
    // Builds "ADDRESS1, CITY, STATE ZIP" from the row; ADDRESS2 is left out of the grid's address.
    adsOrgBox->onCalcFields = [](net::Dataset &ds) {
        const auto text = [&ds](QStringView name) { return ds.fieldByName(name).asString(); };
        ds.fieldByName(u"ORGBOX_FULL_ADDRESS")
            .setValue(QStringLiteral("%1, %2, %3 %4")
                          .arg(text(u"ADDRESS1"), text(u"CITY"), text(u"STATE"), text(u"ZIP")));
    };
    // Every open, including one caused by a change of vendor, rebuilds the relationship menu from
    // the new rows.
    adsOrgBox->onAfterOpen = [this](net::Dataset &) { adsOrgBoxAfterPopulate(); };
    gridcolumns::Define(*adsOrgBox, kOrgboxColumns, {});
    dsOrgBox = new data::DataSource(adsOrgBox, this);
    dsOrgBox->setObjectName(QStringLiteral("dsOrgBox"));

    // Both link lists read one view; key chooses which end of the relationship must equal the
    // current orgbox, and order sorts by the other end's type.
    const auto linkDataset = [this, transport](const char *name, const char *key,
                                               const char *order) {
        auto *ds = new net::Dataset(transport, this);
        ds->setObjectName(QString::fromLatin1(name));
        ds->setReadOnly(true);
        ds->setSql(QStringList{QStringLiteral("select * "),
                               QStringLiteral("from vw_nw_orgbox_parent_child"),
                               QStringLiteral("where %1 = :id").arg(QLatin1String(key)),
                               QStringLiteral("order by %1").arg(QLatin1String(order))});
        ds->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
        ds->setMaster(adsOrgBox, QStringLiteral("ID"), QStringLiteral("id"));
        return ds;
    };
    // The current orgbox is the parent here, so this list holds the entities it manages.
    adsChildren = linkDataset("adsChildren", "parent_orgbox_id", "child_type");
    addTypeName(*adsChildren, QStringLiteral("CHILD_TYPE_MEMO"), QStringLiteral("CHILD_TYPE"));
    gridcolumns::Define(*adsChildren, kChildColumns, {});
    // The current orgbox is the child here, so this list holds the entities it reports to.
    adsParents = linkDataset("adsParents", "child_orgbox_id", "parent_type");
    addTypeName(*adsParents, QStringLiteral("PARENT_TYPE_MEMO"), QStringLiteral("PARENT_TYPE"));
    gridcolumns::Define(*adsParents, kParentColumns, {});
    dsChildren = new data::DataSource(adsChildren, this);
    dsChildren->setObjectName(QStringLiteral("dsChildren"));
    dsParents = new data::DataSource(adsParents, this);
    dsParents->setObjectName(QStringLiteral("dsParents"));

    buildUi();

    // The second filter refers to v.id, the alias of nw_vendor in the master select, so it only
    // works inside that statement.
    ResetFilters();
    LocalFilter = false;
    AddFilter(QStringLiteral("New Vendors"), QStringLiteral("upper(name) like '**NEW%'"));
    AddFilter(QStringLiteral("Vendors with New Orgboxes"),
              QStringLiteral("exists (select id from nw_orgbox where vendor_id = v.id and "
                             "upper(name) like '**NEW%')"));
}

TfrmVendors::~TfrmVendors() = default;

TfrmEditOrgbox *TfrmVendors::OrgboxEditor() const
{
    // A set m_editor takes precedence over the shared editor instance; both may be null.
    return m_editor ? m_editor.data() : frmEditOrgbox();
}

void TfrmVendors::buildUi()
{
    // The base's print button and navigator are not used here.
    dbNavigator->setVisible(false);
    btnPrintGrid->setVisible(false);

    // The cast assumes the base laid out pnlTop with a horizontal box.
    auto *top = static_cast<QHBoxLayout *>(pnlTop->layout());
    auto *findLabel = new QLabel(QStringLiteral("Find"), pnlTop);
    wwIncrementalSearch1 = new QLineEdit(pnlTop);
    wwIncrementalSearch1->setObjectName(QStringLiteral("wwIncrementalSearch1"));
    findLabel->setBuddy(wwIncrementalSearch1);
    btnDiagram = new TqvSpeedButton(pnlTop);
    btnDiagram->setObjectName(QStringLiteral("btnDiagram"));
    btnDiagram->setText(QStringLiteral("Diagram"));
    btnDiagram->setToolTip(QStringLiteral("Relationship Diagram for Selected Vendor"));
    btnCombineVendors =
        pushButton(pnlTop, "btnCombineVendors", QStringLiteral("Combine"),
                   QStringLiteral("Combine Selected Vendor with Another Vendor (selected vendor "
                                  "will dissappear)"));
    btnAddVendor =
        pushButton(pnlTop, "btnAddVendor", QStringLiteral("Add"), QStringLiteral("Add New Vendor"));
    btntDeleteVendor = pushButton(pnlTop, "btntDeleteVendor", QStringLiteral("Delete"),
                                  QStringLiteral("Delete Selected Vendor"));
    btntDeleteVendor->setEnabled(false);
    // Inserting before the last item keeps whatever the base put last at the end; at++ keeps the
    // six widgets in the listed order.
    int at = top->count() - 1;
    for (QWidget *w :
         {static_cast<QWidget *>(findLabel), static_cast<QWidget *>(wwIncrementalSearch1),
          static_cast<QWidget *>(btnDiagram), static_cast<QWidget *>(btnCombineVendors),
          static_cast<QWidget *>(btnAddVendor), static_cast<QWidget *>(btntDeleteVendor)})
        top->insertWidget(at++, w);

    // The vendor's entities slide up from the bottom, their links below them.
    auto *lower = new QVBoxLayout(pnlEdit);
    lower->setContentsMargins(2, 2, 2, 2);
    lower->addWidget(buildOrgboxPanel(pnlEdit));
    // The cast assumes the base's pnlEdit is a TSlidePanel; the panel opens 470 high.
    static_cast<TSlidePanel *>(pnlEdit)->SetBounds(0, 0, width(), 470);

    popOrgboxes = new QMenu(this);
    popOrgboxes->setObjectName(QStringLiteral("popOrgboxes"));

    // Empty text is skipped so that clearing the box does not move the row.
    connect(wwIncrementalSearch1, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (adsMaster->isActive() && !text.isEmpty())
            adsMaster->locate(QStringLiteral("NAME"), text, {true, true});
    });
    // wwIncrementalSearch2 and the other orgbox widgets only exist once buildOrgboxPanel has run
    // above; connecting before that would use null pointers.
    connect(wwIncrementalSearch2, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (adsOrgBox->isActive() && !text.isEmpty())
            adsOrgBox->locate(QStringLiteral("NAME"), text, {true, true});
    });
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TfrmVendors::VendorGridDblClick);
    connect(btnDiagram, &QToolButton::clicked, this, &TfrmVendors::btnDiagramClick);
    connect(btnCombineVendors, &QPushButton::clicked, this, &TfrmVendors::btnCombineVendorsClick);
    connect(btnAddVendor, &QPushButton::clicked, this, &TfrmVendors::btnAddVendorClick);
    connect(cmbFilterOrgBox, &QComboBox::activated, this, &TfrmVendors::cmbFilterOrgBoxChange);
    connect(btnCombineOrgboxes, &QPushButton::clicked, this, &TfrmVendors::btnCombineOrgboxesClick);
    connect(btnAddOrgbox, &QPushButton::clicked, this, &TfrmVendors::btnAddOrgboxClick);
    connect(btnAddCopy, &QPushButton::clicked, this, &TfrmVendors::btnAddCopyClick);
    connect(GridOrgbox, &QAbstractItemView::doubleClicked, this, &TfrmVendors::GridOrgboxDblClick);
    // Each side's Add button opens the shared menu and passes its side; each Remove button deletes
    // from its own side's list.
    connect(RxSpeedButton1, &QToolButton::clicked, this, [this] { popOrgboxesPopup(0); });
    connect(RxSpeedButton3, &QToolButton::clicked, this, [this] { popOrgboxesPopup(1); });
    connect(RxSpeedButton2, &QToolButton::clicked, this, [this] { RxSpeedButton2Click(0); });
    connect(RxSpeedButton4, &QToolButton::clicked, this, [this] { RxSpeedButton2Click(1); });
    // Errors raised through the three sources are shown with ReportError.
    for (data::DataSource *source : {dsOrgBox, dsChildren, dsParents})
        connect(source, &data::DataSource::errorOccurred, this, &TfrmVendors::ReportError);
}

QWidget *TfrmVendors::buildOrgboxPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("pnlOrgbox"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QHBoxLayout;
    cmbFilterOrgBox = new QComboBox(panel);
    cmbFilterOrgBox->setObjectName(QStringLiteral("cmbFilterOrgBox"));
    cmbFilterOrgBox->setMinimumWidth(120);
    auto *findLabel = new QLabel(QStringLiteral("Find"), panel);
    wwIncrementalSearch2 = new QLineEdit(panel);
    wwIncrementalSearch2->setObjectName(QStringLiteral("wwIncrementalSearch2"));
    findLabel->setBuddy(wwIncrementalSearch2);
    btnCombineOrgboxes = pushButton(panel, "btnCombineOrgboxes", QStringLiteral("Combine"),
                                    QStringLiteral("Combine Selected Entity with Another Entity "
                                                   "(Selected Entity will dissappear)"));
    btnAddOrgbox =
        pushButton(panel, "btnAddOrgbox", QStringLiteral("Add"), QStringLiteral("Add New Entity"));
    btnDeleteOrgbox = pushButton(panel, "btnDeleteOrgbox", QStringLiteral("Delete"),
                                 QStringLiteral("Delete Selected Entity"));
    // Delete starts disabled, like the vendor Delete button.
    btnDeleteOrgbox->setEnabled(false);
    btnAddCopy = pushButton(panel, "btnAddCopy", QStringLiteral("Add Copy"),
                            QStringLiteral("Add New Entity"));
    bar->addWidget(new QLabel(QStringLiteral("Entities"), panel));
    bar->addWidget(cmbFilterOrgBox);
    bar->addWidget(findLabel);
    bar->addWidget(wwIncrementalSearch2);
    bar->addWidget(btnCombineOrgboxes);
    bar->addWidget(btnAddOrgbox);
    bar->addWidget(btnDeleteOrgbox);
    bar->addWidget(btnAddCopy);
    bar->addStretch(1);
    column->addLayout(bar);

    GridOrgbox = grid(panel, "GridOrgbox", dsOrgBox);
    column->addWidget(GridOrgbox, 1);

    // The links panel slides up from under the orgbox grid, with a 6-pixel minimum.
    auto *links = new TSlidePanel(panel);
    links->setObjectName(QStringLiteral("pnlLinks"));
    links->setAlign(TSlidePanel::alBottom);
    links->setHandlePosition(TSlidePanel::hpTop);
    links->setSlideType(TSlidePanel::stFull);
    links->setMinSize(6);
    links->SetBounds(0, 0, width(), 200);
    auto *row = new QHBoxLayout(links);
    row->setContentsMargins(0, 0, 0, 0);
    // The managed list takes the remaining width; the reports-to panel slides in from the right at
    // 460 wide.
    row->addWidget(buildLinkSide(links, 0), 1);
    auto *parents = new TSlidePanel(links);
    parents->setObjectName(QStringLiteral("pnlParents"));
    parents->setAlign(TSlidePanel::alRight);
    parents->setHandlePosition(TSlidePanel::hpLeft);
    parents->setSlideType(TSlidePanel::stFull);
    parents->setMinSize(6);
    parents->SetBounds(0, 0, 460, 200);
    auto *parentColumn = new QVBoxLayout(parents);
    parentColumn->setContentsMargins(0, 0, 0, 0);
    parentColumn->addWidget(buildLinkSide(parents, 1));
    row->addWidget(parents);
    column->addWidget(links);
    return panel;
}

QWidget *TfrmVendors::buildLinkSide(QWidget *parent, int side)
{
    // Side 0 builds the managed side and side 1 the reports-to side; the widgets are stored in the
    // matching members below.
    auto *panel = new QWidget(parent);
    panel->setObjectName(side == 0 ? QStringLiteral("pnlChildren")
                                   : QStringLiteral("pnlReportsTo"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    QToolButton *add =
        speedButton(panel, side == 0 ? "RxSpeedButton1" : "RxSpeedButton3", QStringLiteral("Add"),
                    QStringLiteral("Add New Relationship"), side);
    QToolButton *remove =
        speedButton(panel, side == 0 ? "RxSpeedButton2" : "RxSpeedButton4",
                    QStringLiteral("Remove"), QStringLiteral("Remove Relationship"), side);
    bar->addWidget(
        new QLabel(side == 0 ? QStringLiteral("Manages") : QStringLiteral("Reports To"), panel));
    bar->addWidget(add);
    bar->addWidget(remove);
    bar->addStretch(1);
    column->addLayout(bar);
    data::DBGrid *g =
        side == 0 ? grid(panel, "gridChildren", dsChildren) : grid(panel, "gridParents", dsParents);
    column->addWidget(g, 1);
    if (side == 0) {
        RxSpeedButton1 = add;
        RxSpeedButton2 = remove;
        gridChildren = g;
    } else {
        RxSpeedButton3 = add;
        RxSpeedButton4 = remove;
        gridParents = g;
    }
    return panel;
}

QList<QPair<int, QString>> TfrmVendors::OrgboxTypes() const
{
    QList<QPair<int, QString>> types;
    TdmMain *dm = dmMain();
    if (!dm)
        return types;
    net::Dataset *list = dm->qryOrgBoxType;
    // The type list is opened on demand; without a data module the result is empty.
    if (!list->isActive())
        list->open();
    // Columns are found once by name and then read by index for each row.
    const int id = list->fieldByName(u"ID").index();
    const int name = list->fieldByName(u"NAME").index();
    for (int row = 0; row < list->recordCount(); ++row)
        types.append({list->rowValue(row, id).toInt(), list->rowValue(row, name).toString()});
    return types;
}

void TfrmVendors::BeforeFirstShow()
{
    TfrmEditGrid::BeforeFirstShow();
    // The names and wheres lists run in parallel: index i of one matches index i of the other.
    // "All" at 0 has an empty where, which turns the filter off.
    OrgboxFilterNames = {QStringLiteral("All")};
    OrgboxFilterWheres = {QString()};
    for (const auto &[id, name] : OrgboxTypes()) {
        OrgboxFilterNames << name;
        // A type with id 3, for example, filters on "type=3".
        OrgboxFilterWheres << QStringLiteral("type=%1").arg(id);
    }
    OrgboxFilterNames << QStringLiteral("New");
    OrgboxFilterWheres << QStringLiteral("name like '**NEW%'");
    // The combo's signals are blocked while it is refilled, and the filter is applied later by
    // applyOrgboxFilter.
    const QSignalBlocker block(cmbFilterOrgBox);
    cmbFilterOrgBox->clear();
    cmbFilterOrgBox->addItems(OrgboxFilterNames);
}

void TfrmVendors::FormShow()
{
    TfrmEditGrid::FormShow();
    gridcolumns::Arrange(*adsMaster, *Grid, kVendorColumns);
    {
        ucl::WaitCursor wait;
        // All three detail datasets are read again each time the window is shown, under a wait
        // cursor.
        for (net::Dataset *ds : {adsOrgBox, adsChildren, adsParents}) {
            ds->close();
            ds->open();
        }
    }
    gridcolumns::Arrange(*adsOrgBox, *GridOrgbox, kOrgboxColumns);
    gridcolumns::Arrange(*adsChildren, *gridChildren, kChildColumns);
    gridcolumns::Arrange(*adsParents, *gridParents, kParentColumns);
    // Each showing starts with the "All" entry, which clears any earlier orgbox filter.
    applyOrgboxFilter(0);
}

void TfrmVendors::applyOrgboxFilter(int index)
{
    {
        // Signals are blocked so that changing the index does not apply the filter a second time;
        // the call below applies it once.
        const QSignalBlocker block(cmbFilterOrgBox);
        cmbFilterOrgBox->setCurrentIndex(index);
    }
    cmbFilterOrgBoxChange();
}

void TfrmVendors::cmbFilterOrgBoxChange()
{
    // value() gives an empty string for an index with no entry, such as -1 on an empty combo,
    // which turns filtering off.
    const QString where = OrgboxFilterWheres.value(cmbFilterOrgBox->currentIndex());
    try {
        adsOrgBox->setFilter(where);
        adsOrgBox->setFiltered(!where.isEmpty());
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::adsOrgBoxAfterPopulate()
{
    // The grid forgets the column order whenever the rows are read again.
    gridcolumns::Arrange(*adsOrgBox, *GridOrgbox, kOrgboxColumns);
    // Submenus are rebuilt from scratch, one per orgbox type, keyed by type id.
    popOrgboxes->clear();
    QHash<int, QMenu *> byType;
    for (const auto &[typeId, typeName] : OrgboxTypes()) {
        QMenu *sub = popOrgboxes->addMenu(typeName);
        sub->menuAction()->setData(typeId);
        byType.insert(typeId, sub);
    }
    // Visits every orgbox of the vendor, including those hidden by the filter. Rows whose type is
    // not in the type list get no entry, and the current orgbox itself is listed too; AddLinkTo
    // lets LinkRefusal judge each choice.
    ForEachOrgbox([&](int row) {
        QMenu *sub = byType.value(adsOrgBox->rowValue(row, u"TYPE").toInt());
        if (!sub)
            return;
        const qint64 id = adsOrgBox->rowValue(row, u"ID").toLongLong();
        QAction *item = sub->addAction(adsOrgBox->rowValue(row, u"NAME").toString());
        item->setData(id);
        // The captured id is the one the entry stands for; choosing it links that orgbox to the
        // current one.
        connect(item, &QAction::triggered, this, [this, id] { AddLinkTo(id); });
    });
}

void TfrmVendors::ForEachOrgbox(const std::function<void(int row)> &visit)
{
    if (!adsOrgBox->isActive())
        return;
    // With no filter the rows are visited directly; otherwise the filter is lifted for the walk
    // and then restored.
    const bool filtered = adsOrgBox->isFiltered();
    if (!filtered) {
        for (int row = 0; row < adsOrgBox->recordCount(); ++row)
            visit(row);
        return;
    }
    // The grid and the link lists do not follow while the filter is off.
    const net::Bookmark mark = adsOrgBox->bookmark();
    adsOrgBox->disableControls();
    adsOrgBox->setFiltered(false);
    for (int row = 0; row < adsOrgBox->recordCount(); ++row)
        visit(row);
    adsOrgBox->setFiltered(true);
    // The saved position is restored only if there was one, so a filter that hid every row leaves
    // the cursor where the dataset put it.
    if (mark.isValid())
        adsOrgBox->gotoBookmark(mark);
    adsOrgBox->enableControls();
}

// Maps every orgbox of the vendor to its name, ignoring the filter, so that LinkRefusal can name
// any entity in its message.
QHash<qint64, QString> TfrmVendors::OrgboxNames()
{
    QHash<qint64, QString> names;
    ForEachOrgbox([&](int row) {
        names.insert(adsOrgBox->rowValue(row, u"ID").toLongLong(),
                     adsOrgBox->rowValue(row, u"NAME").toString());
    });
    return names;
}

bool TfrmVendors::currentVendor(qint64 &id, QString &name) const
{
    // Returns false while the vendor list is closed, empty, or inserting a row not yet posted; id
    // and name are then left unchanged.
    if (!adsMaster->isActive() || adsMaster->isEmpty() ||
        adsMaster->state() == net::Dataset::State::Insert)
        return false;
    id = adsMaster->fieldByName(u"ID").asInteger();
    name = adsMaster->fieldByName(u"NAME").asString();
    return true;
}

bool TfrmVendors::currentOrgbox(qint64 &id, QString &name) const
{
    // Same rule as currentVendor, applied to the orgbox list.
    if (!adsOrgBox->isActive() || adsOrgBox->isEmpty() ||
        adsOrgBox->state() == net::Dataset::State::Insert)
        return false;
    id = adsOrgBox->fieldByName(u"ID").asInteger();
    name = adsOrgBox->fieldByName(u"NAME").asString();
    return true;
}

bool TfrmVendors::askName(const QString &caption, QString &name)
{
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("dlgVendorName"));
    box.setWindowTitle(caption);
    box.setLabelText(QStringLiteral("Please Enter Vendor Name"));
    box.setTextValue(name);
    // The input is cut to VendorNameWidth characters.
    if (auto *edit = box.findChild<QLineEdit *>())
        edit->setMaxLength(VendorNameWidth);
    // ChildRun covers the whole modal run of the dialog.
    const ChildRun child(*this);
    if (box.exec() != QDialog::Accepted)
        return false;
    name = box.textValue();
    return true;
}

void TfrmVendors::btnAddVendorClick()
{
    QString name;
    // A cancelled dialog or a blank name ends the action without a message.
    if (!askName(QStringLiteral("Add Vendor"), name) || name.trimmed().isEmpty())
        return;
    try {
        // The sequence query is reopened for each vendor, so every append gets a fresh value.
        adsTemp->close();
        adsTemp->open();
        const qint64 id = adsTemp->fieldByName(u"RESULT").asInteger();
        adsTemp->close();
        adsMaster->append();
        adsMaster->fieldByName(u"ID").setValue(id);
        adsMaster->fieldByName(u"NETWORK_ID").setValue(qvUser().NetworkID);
        adsMaster->fieldByName(u"NAME").setValue(name);
        adsMaster->post();
    } catch (const net::Error &e) {
        // Any failure, including one on post, discards the half-made row through CancelMaster
        // before the message.
        CancelMaster();
        ReportError(e.text());
    }
}

void TfrmVendors::VendorGridDblClick()
{
    qint64 id = 0;
    QString name;
    if (!currentVendor(id, name) || !askName(QStringLiteral("Edit Vendor"), name))
        return;
    // A rename to a blank name is refused with a message, unlike Add, which just returns.
    if (name.trimmed().isEmpty()) {
        formMessages().error(this, windowTitle(), BlankNameMessage());
        return;
    }
    try {
        adsMaster->edit();
        adsMaster->fieldByName(u"NAME").setValue(name);
        adsMaster->post();
    } catch (const net::Error &e) {
        CancelMaster();
        ReportError(e.text());
    }
}

qint64 TfrmVendors::PickCombined(const TCombine &combine, qint64 selected,
                                 const QString &selectedName)
{
    QString pickedName;
    // A returned id of 0 means nothing was picked.
    const qint64 picked = TfrmIDSelect::Execute(combine.caption, combine.sql, pickedName);
    if (picked == 0)
        return 0;
    // Combining a row with itself is refused before any question is asked.
    if (picked == selected) {
        formMessages().error(this, windowTitle(), combine.itself);
        return 0;
    }
    // In the question, %1 is the row that will disappear and %2 the one kept.
    if (!formMessages().confirm(this, windowTitle(),
                                combine.question.arg(selectedName, pickedName)))
        return 0;
    // The procedure merges the selected row into the picked one.
    ucl::WaitCursor wait;
    net::Dataset proc(adsMaster->transport());
    proc.setStoredProcName(combine.procedure);
    proc.params().add(combine.keepParam, net::FieldType::Integer).value = picked;
    proc.params().add(combine.removeParam, net::FieldType::Integer).value = selected;
    // Errors from the procedure reach the caller's catch; the return value is only reached after a
    // successful run.
    proc.execProc();
    return picked;
}

void TfrmVendors::btnCombineVendorsClick()
{
    qint64 selected = 0;
    QString selectedName;
    if (!currentVendor(selected, selectedName))
        return;
    const ChildRun child(*this);
    try {
        // The picker lists only the vendors of the user's network.
        const qint64 kept = PickCombined(
            {QStringLiteral("Select Vendor"),
             QStringLiteral("select * from nw_vendor where network_id = %1")
                 .arg(qvUser().NetworkID),
             QStringLiteral("You can not combine vendor with itself"),
             QStringLiteral("Combine vendor \"%1\" with vendor \"%2\"?\n\"%1\" will disappear and "
                            "its entities will belong to \"%2\"."),
             QStringLiteral("MOSSBRIDGE.USP_NW_COMBINE_VENDORS"), QStringLiteral("NEW_VENDOR_ID"),
             QStringLiteral("OLD_VENDOR_ID")},
            selected, selectedName);
        // The selected vendor no longer exists, so the list is read again positioned on the kept
        // one.
        if (kept != 0)
            ReopenKeepingRow(kept);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::reopenOrgboxesAt(const QVariant &id)
{
    ucl::WaitCursor wait;
    adsOrgBox->close();
    // The whole list is read again, so its after-open handler also rebuilds the relationship menu.
    adsOrgBox->open();
    locateInteger(*adsOrgBox, id);
}

void TfrmVendors::btnAddOrgboxClick()
{
    qint64 vendor = 0;
    QString vendorName;
    TfrmEditOrgbox *editor = OrgboxEditor();
    // Needs both an editor and a posted current vendor.
    if (!editor || !currentVendor(vendor, vendorName))
        return;
    const ChildRun child(*this);
    try {
        editor->VendorID = vendor;
        editor->VendorName = vendorName;
        // A new orgbox starts with type 0 and the current vendor's id and name.
        editor->OrgboxType = 0;
        // A result other than mrOk leaves the list as it was; after mrOk the editor's Key
        // positions the reopened list on the new row.
        if (editor->Execute(QVariant(), true) != TfrmEditBase::mrOk)
            return;
        reopenOrgboxesAt(editor->Key);
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::GridOrgboxDblClick()
{
    qint64 id = 0;
    QString name;
    TfrmEditOrgbox *editor = OrgboxEditor();
    if (!editor || !currentOrgbox(id, name))
        return;
    const ChildRun child(*this);
    try {
        // Anything but mrOk leaves the grid untouched.
        if (editor->Execute(id, false) != TfrmEditBase::mrOk)
            return;
        // Only this row is read again: the list's select without its conditions.
        RefetchRowById(*adsOrgBox, id);
        // The row's name or type may have changed, so the menu is rebuilt from the list.
        adsOrgBoxAfterPopulate();
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::btnAddCopyClick()
{
    qint64 id = 0;
    QString name;
    if (!currentOrgbox(id, name))
        return;
    // Copies the address and the other listed columns but not ID or NAME; the new row's ID comes
    // from the post.
    static const char *const copied[] = {
        "VENDOR_ID",     "TYPE",     "ADDRESS1",       "ADDRESS2",    "CITY",
        "STATE",         "ZIP",      "PHONE",          "FAX",         "EMAIL",
        "INVENTORY_NUM", "NATB_NUM", "NAME_FOR_TITLE", "COMPANY_NAME"};
    QHash<QString, QVariant> values;
    for (const char *field : copied)
        values.insert(QString::fromLatin1(field),
                      adsOrgBox->fieldByName(QString::fromLatin1(field)).value());
    // The name column holds 56 characters; a longer copy name would be refused.
    const QString copyName = QString(CopyPrefix() + name).left(OrgboxNameWidth);
    try {
        adsOrgBox->append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            adsOrgBox->fieldByName(it.key()).setValue(it.value());
        adsOrgBox->fieldByName(u"NAME").setValue(copyName);
        adsOrgBox->post();
        // The ID read after post is used to place the reopened list on the copy.
        const QVariant newId = adsOrgBox->fieldByName(u"ID").value();
        reopenOrgboxesAt(newId);
    } catch (const net::Error &e) {
        // An insert that never posted is cancelled with controls disabled, so the grid does not
        // show the half-made row.
        if (adsOrgBox->state() == net::Dataset::State::Insert) {
            adsOrgBox->disableControls();
            adsOrgBox->cancel();
            adsOrgBox->enableControls();
        }
        ReportError(e.text());
    }
}

void TfrmVendors::btnCombineOrgboxesClick()
{
    qint64 vendor = 0;
    QString vendorName;
    qint64 selected = 0;
    QString selectedName;
    // Needs both a current vendor and a current orgbox.
    if (!currentVendor(vendor, vendorName) || !currentOrgbox(selected, selectedName))
        return;
    const ChildRun child(*this);
    try {
        // The picker lists only the orgboxes of the same vendor.
        const qint64 kept = PickCombined(
            {QStringLiteral("Select Entity"),
             QStringLiteral("select * from nw_orgbox where vendor_id = %1").arg(vendor),
             QStringLiteral("You can not combine entity with itself"),
             QStringLiteral("Combine entity \"%1\" with entity \"%2\"?\n\"%1\" will disappear; its "
                            "cars, links and web login will go to \"%2\"."),
             QStringLiteral("MOSSBRIDGE.USP_NW_COMBINE_ORGBOXES"), QStringLiteral("KEEP_ORGBOX_ID"),
             QStringLiteral("REMOVE_ORGBOX_ID")},
            selected, selectedName);
        // After a successful merge the list is read again positioned on the kept entity.
        if (kept != 0)
            reopenOrgboxesAt(kept);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::popOrgboxesPopup(int side)
{
    // LinkSide must be set before the menu opens, because AddLinkTo reads it when an entry is
    // chosen.
    LinkSide = side;
    QToolButton *button = side == 0 ? RxSpeedButton1 : RxSpeedButton3;
    // The menu opens just below the button that was clicked.
    popOrgboxes->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Reads the vendor's relationships fresh from the database each time, taking every link whose
// child belongs to the vendor. A missing current vendor gives an empty list.
QList<orgboxlinks::Link> TfrmVendors::VendorLinks()
{
    QList<orgboxlinks::Link> links;
    qint64 vendor = 0;
    QString name;
    if (!currentVendor(vendor, name))
        return links;
    net::Dataset ds(adsMaster->transport());
    ds.setReadOnly(true);
    ds.setSql(QStringLiteral("select r.parent_orgbox_id, r.child_orgbox_id "
                             "from nw_orgbox_relationship r, nw_orgbox c "
                             "where c.id = r.child_orgbox_id and c.vendor_id = :vendor_id"));
    ds.setParam(QStringLiteral("vendor_id"), vendor, net::FieldType::Integer);
    ds.open();
    for (int row = 0; row < ds.recordCount(); ++row)
        links.append({ds.rowValue(row, 0).toLongLong(), ds.rowValue(row, 1).toLongLong()});
    return links;
}

void TfrmVendors::AddLinkTo(qint64 chosen)
{
    qint64 current = 0;
    QString currentName;
    if (!currentOrgbox(current, currentName))
        return;
    // From the children side the selected entity manages the chosen one; from the parents
    // side it reports to it.
    const qint64 parent = LinkSide == 0 ? current : chosen;
    const qint64 child = LinkSide == 0 ? chosen : current;
    try {
        // An empty refusal means the link may be added; any other text is shown and nothing is
        // inserted.
        const QString refusal =
            orgboxlinks::LinkRefusal(VendorLinks(), parent, child, OrgboxNames());
        if (!refusal.isEmpty()) {
            formMessages().error(this, windowTitle(), refusal);
            return;
        }
        dmMain()->ExecuteSql(QStringLiteral("insert into nw_orgbox_relationship (parent_orgbox_id, "
                                            "child_orgbox_id) values (:parent_id, :child_id)"),
                             integerParams({{"parent_id", parent}, {"child_id", child}}));
        // Only the list of the side that was used is read again.
        net::Dataset *side = LinkSide == 0 ? adsChildren : adsParents;
        side->close();
        side->open();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmVendors::RxSpeedButton2Click(int side)
{
    // Any side other than 1 removes from the managed list.
    net::Dataset *links = side == 1 ? adsParents : adsChildren;
    if (!links->isActive() || links->isEmpty())
        return;
    // The relationship removed is the one under the current row of that list.
    if (!formMessages().confirm(this, windowTitle(), RemoveLinkQuestion()))
        return;
    try {
        dmMain()->ExecuteSql(
            QStringLiteral("delete from nw_orgbox_relationship where parent_orgbox_id = "
                           ":parent_id and child_orgbox_id = :child_id"),
            integerParams({{"parent_id", links->fieldByName(u"PARENT_ORGBOX_ID").asInteger()},
                           {"child_id", links->fieldByName(u"CHILD_ORGBOX_ID").asInteger()}}));
        links->close();
        links->open();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

QStringList TfrmVendors::DiagramRows()
{
    QStringList rows;
    qint64 vendor = 0;
    QString name;
    if (!currentVendor(vendor, name))
        return rows;
    // Types missing from this map leave typeName empty.
    QHash<int, QString> typeNames;
    for (const auto &[id, typeName] : OrgboxTypes())
        typeNames.insert(id, typeName);
    net::Dataset ds(adsMaster->transport());
    ds.setReadOnly(true);
    // The left join gives one row per parent, or one row with a null parent, and the order keeps
    // all rows of an orgbox together.
    ds.setSql(QStringList{
        QStringLiteral("select o.id, o.type, o.name, o.login_info_id, r.parent_orgbox_id"),
        QStringLiteral("from nw_orgbox o left join nw_orgbox_relationship r "
                       "on r.child_orgbox_id = o.id"),
        QStringLiteral("where o.vendor_id = :vendor_id"),
        QStringLiteral("order by o.type, o.id, r.parent_orgbox_id")});
    ds.setParam(QStringLiteral("vendor_id"), vendor, net::FieldType::Integer);
    ds.open();
    QList<orgboxlinks::Entity> entities;
    for (int row = 0; row < ds.recordCount(); ++row) {
        const qint64 id = ds.rowValue(row, u"ID").toLongLong();
        // For example, orgbox 5 with parents 2 and 3 arrives as two rows and becomes one entity
        // whose parents are [2, 3].
        if (entities.isEmpty() || entities.last().id != id) {
            orgboxlinks::Entity e;
            e.id = id;
            e.typeName = typeNames.value(ds.rowValue(row, u"TYPE").toInt());
            e.name = ds.rowValue(row, u"NAME").toString();
            // Marks whether the orgbox has a web login record.
            e.hasLogin = !ds.rowValue(row, u"LOGIN_INFO_ID").isNull();
            entities.append(e);
        }
        const QVariant parent = ds.rowValue(row, u"PARENT_ORGBOX_ID");
        if (!parent.isNull())
            entities.last().parents.append(parent.toLongLong());
    }
    for (const orgboxlinks::Entity &e : std::as_const(entities))
        rows << orgboxlinks::DiagramRow(e);
    return rows;
}

void TfrmVendors::btnDiagramClick()
{
    qint64 vendor = 0;
    QString name;
    // Without a posted current vendor no diagram is shown.
    if (!currentVendor(vendor, name))
        return;
    QStringList rows;
    try {
        ucl::WaitCursor wait;
        // Read errors are reported and no diagram opens; a vendor with no orgboxes gets an empty
        // row list.
        rows = DiagramRows();
    } catch (const net::Error &e) {
        ReportError(e.text());
        return;
    }
    const ChildRun child(*this);
    // ChildRun covers the diagram window while it is shown.
    TfrmDiagram::ShowDiagram(name, rows, true);
}
