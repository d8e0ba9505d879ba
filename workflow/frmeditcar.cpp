/*
 * Edits the assignment of one car: a dialog over one nw_assignment row (adsMaster, keyed by :Key)
 * whose Car Info page binds the row's columns to widgets, beside a Photos/Estimates page, and the
 * registration of the workflow forms by name. Read-only lookup datasets feed the combos; vendor,
 * adjuster and filing entity are chained master and detail lists, so moving the vendor re-reads
 * the adjusters and moving the adjuster re-reads the filing entities, and handlers on field
 * changes clear picks the new lists do not hold. An opening runs Execute or ExecuteForNetwork,
 * then OpenData (lookups, the row, the car's cache folder), masterFilled once the row is read, and
 * showEvent. Closing runs Validate, then PostOrCancel, which commits or rolls back the photos
 * page, then AfterClose. The dialog sizes itself to its page within the screen in fitToScreen, and
 * fits once more when the real window frame is known.
 */
#include "workflow/frmeditcar.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/texts.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbdateedit.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/wire/value.h"
#include "workflow/assignment.h"
#include "workflow/carbooks.h"
#include "workflow/frmaddressbook.h"
#include "workflow/frmbuyerbook.h"
#include "workflow/frmdistance.h"
#include "workflow/frmdocmanager.h"
#include "workflow/frmeditcarcomments.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmeditinvoices.h"
#include "workflow/frmeditorgbox.h"
#include "workflow/frmeditpool.h"
#include "workflow/frmemitchell.h"
#include "workflow/frmloghistory.h"
#include "workflow/frmpools.h"
#include "workflow/frmvendors.h"
#include "workflow/moneygrids.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

// Warnings go here when a read or an insert fails but the editor carries on, such as the buyers
// list or an address book entry.
Q_LOGGING_CATEGORY(lcCarEditor, "fendrake.workflow.careditor")

namespace {

// Set by CreateAutoForm; a QPointer turns null by itself once the form is deleted, so frmEditCar()
// never hands out a deleted form.
QPointer<TfrmEditCar> g_frmEditCar;

// Column names, captions and object names in this file are plain ASCII C strings, so Latin-1
// converts them without loss.
QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// A page that scrolls where the screen is lower or narrower than the page. It asks for the
// page's whole size (a plain scroll area caps its wish), so the dialog opens as large as
// the page where the screen has room for it.
class PageScrollArea : public QScrollArea
{
public:
    // The name is "sb" followed by the page's name from its third character on, so the page
    // "tsCarInfo" gives "sbCarInfo". A resizable widget lets the page stretch when the area is
    // larger than its hint.
    explicit PageScrollArea(QWidget *page)
    {
        setObjectName(QStringLiteral("sb") + page->objectName().mid(2));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setWidget(page);
    }
    // The page's own hint plus the width of a vertical scroll bar: when the height is capped and
    // the bar appears, the page keeps the width it asked for. A page hint of 880x700 with a
    // 16-pixel bar gives 896x700.
    QSize sizeHint() const override
    {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return widget()->sizeHint() + QSize(bar, 0);
    }
};

// A bound integer parameter for ExecuteSql; the values travel apart from the statement text.
net::Param intParam(const QString &name, const QVariant &value)
{
    net::Param p;
    p.name = name;
    p.type = net::FieldType::Integer;
    p.value = value;
    return p;
}

// One damage box of a group: its caption and column.
struct FlagBox
{
    const char *caption;
    // The column binds the box and also gives its object name, as built in buildDamages.
    const char *column;
};

} // namespace

// The form the last CreateAutoForm call made, or null before it or once that form is deleted.
TfrmEditCar *frmEditCar()
{
    return g_frmEditCar.data();
}

// Hands registerFactory one creator per form name; each creator calls that form's CreateAutoForm
// with the owner the caller passes, so the registry builds a form only when it is first asked for.
// The names match the forms' own object names, such as "frmEditCar" here and "frmDocManager" in
// the document manager.
void RegisterWorkflowForms(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory)
{
    registerFactory(QStringLiteral("frmEditCar"),
                    [](QObject *owner) -> QObject * { return TfrmEditCar::CreateAutoForm(owner); });
    registerFactory(QStringLiteral("frmEmitchell"), [](QObject *owner) -> QObject * {
        return TfrmEmitchell::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmDistance"), [](QObject *owner) -> QObject * {
        return TfrmDistance::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmBuyerBook"), [](QObject *owner) -> QObject * {
        return TfrmBuyerBook::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmAddressBook"), [](QObject *owner) -> QObject * {
        return TfrmAddressBook::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmEditCharges"), [](QObject *owner) -> QObject * {
        return TfrmEditCharges::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmEditChecks"), [](QObject *owner) -> QObject * {
        return TfrmEditChecks::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmEditInvoices"), [](QObject *owner) -> QObject * {
        return TfrmEditInvoices::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmPools"),
                    [](QObject *owner) -> QObject * { return TfrmPools::CreateAutoForm(owner); });
    registerFactory(QStringLiteral("frmEditPool"), [](QObject *owner) -> QObject * {
        return TfrmEditPool::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmEditCarComments"), [](QObject *owner) -> QObject * {
        return TfrmEditCarComments::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmLogHistory"), [](QObject *owner) -> QObject * {
        return TfrmLogHistory::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmEditOrgbox"), [](QObject *owner) -> QObject * {
        return TfrmEditOrgbox::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmVendors"),
                    [](QObject *owner) -> QObject * { return TfrmVendors::CreateAutoForm(owner); });
    registerFactory(QStringLiteral("frmDocManager"), [](QObject *owner) -> QObject * {
        return TfrmDocManager::CreateAutoForm(owner);
    });
}

// Builds the form and plugs three hooks into it, so that the editor runs the money grids, the
// claims import and the adding of orgboxes through function members without calling those forms
// directly.
TfrmEditCar *TfrmEditCar::CreateAutoForm(QObject *owner)
{
    // A top-level dialog: owner is not a widget, so it only decides the lifetime.
    auto *form = new TfrmEditCar;
    // Recorded before the hooks are set, so frmEditCar() already returns this form while any of
    // them runs.
    g_frmEditCar = form;
    form->RunMoneyGrid = moneygrid::runForCar;
    // Looks up the import window at each call; returns nothing when that window does not exist or
    // its RunImport returns false, else the pictures, PDF path and text path it produced.
    form->ClaimsImport =
        [form](const QString &claimNumber,
               const QString &workFolder) -> std::optional<carphotos::TClaimsImportResult> {
        TfrmEmitchell *window = frmEmitchell();
        if (!window || !window->RunImport(claimNumber, workFolder, form))
            return std::nullopt;
        return carphotos::TClaimsImportResult{window->Pictures(), window->PdfPath(),
                                              window->TextPath()};
    };
    // AddOrgboxForVendor is called with the vendor's id, its name and an orgbox type; a null id
    // back means nothing was added.
    form->AddOrgbox = AddOrgboxForVendor;
    // The form is deleted with its owner; the connection uses the form as its context, so it is
    // dropped if the form goes first. Without an owner the caller must delete the form.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, form, [form] { delete form; });
    return form;
}

// Sets up the master row's query, the lookup lists and the pages, and routes changes of the vendor
// and adjuster fields to the handlers that keep the lists consistent.
TfrmEditCar::TfrmEditCar(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmEditCar"));
    setWindowTitle(QStringLiteral("Assignment"));

    // The assignment joined to its filing orgbox (for that box's vendor_id) and its pool (for the
    // pool's full name); the (+) outer joins keep a car with no filing entity or no pool, whose
    // joined columns are then null.
    adsMaster->setSql(QStringList{QStringLiteral("select a.*, o.vendor_id, ") +
                                      assignment::poolFullNameSql() +
                                      QStringLiteral(" pool_full_name"),
                                  QStringLiteral("from nw_assignment a, nw_orgbox o, nw_pool p"),
                                  QStringLiteral("where a.id = :Key and a.filing_id = o.id (+)"),
                                  QStringLiteral("and p.id (+) = a.pool_id ")});
    // Typed but null here: Execute supplies the car's key before the row is read.
    adsMaster->setParam(QStringLiteral("Key"), QVariant(), net::FieldType::Integer);
    // Updates go to NW_ASSIGNMENT alone, by its ID, so each joined column has to be kept out of
    // the update below.
    adsMaster->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
    adsMaster->setKeyFields(latin(assignment::ID));
    // The vendor only steers the adjuster list; the pool's name is the pool's.
    adsMaster->fieldSettings(QStringLiteral("VENDOR_ID")).setInUpdate(false);
    adsMaster->fieldSettings(QStringLiteral("POOL_FULL_NAME")).setInUpdate(false);
    adsMaster->fieldSettings(QStringLiteral("POOL_FULL_NAME")).setReadOnly(true);
    // Each reading of the row, also a refresh, puts the vendor lists onto the car's origin network
    // through masterFilled.
    adsMaster->onAfterOpen = [this](net::Dataset &) { masterFilled(); };

    // Every lookup list is read-only and uses the main data module's connection; without a data
    // module the dataset gets no transport.
    auto make = [this](const char *name, const QStringList &sql) {
        auto *d = new net::Dataset(this);
        d->setObjectName(latin(name));
        if (TdmMain *dm = dmMain())
            d->setTransport(dm->AstaClient);
        d->setReadOnly(true);
        d->setSql(sql);
        return d;
    };
    // The vendors of one network by name; masterFilled sets network_id to the car's origin
    // network.
    adsVendor =
        make("adsVendor",
             {QStringLiteral("select v.id, v.name "), QStringLiteral("from nw_vendor v"),
              QStringLiteral("where v.network_id = :network_id"), QStringLiteral("order by name")});
    adsVendor->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
    // Orgboxes of type 3 that belong to the vendor given in vendor_id.
    adsAdjuster =
        make("adsAdjuster",
             {QStringLiteral("select id, name"), QStringLiteral("from nw_orgbox "),
              QStringLiteral("where  type = 3 "), QStringLiteral("and vendor_id = :vendor_id"),
              QStringLiteral("order by name")});
    adsAdjuster->setParam(QStringLiteral("vendor_id"), QVariant(), net::FieldType::Integer);
    // vendor_id follows the ID of the vendor list's current row, so moving that cursor
    // (syncVendorCursor) re-reads this list.
    adsAdjuster->setMaster(adsVendor, QStringLiteral("ID"), QStringLiteral("vendor_id"));
    // The parents, in nw_orgbox_relationship, of the adjuster given in adjuster_id; linked to the
    // adjuster list's current row the same way as the adjusters to the vendors.
    adsFilingEntity =
        make("adsFilingEntity",
             {QStringLiteral("select o.id, o.name, o.name_for_title"),
              QStringLiteral("from nw_orgbox o"),
              QStringLiteral("where o.id in (select parent_orgbox_id from nw_orgbox_relationship "),
              QStringLiteral("where child_orgbox_id = :adjuster_id)"),
              QStringLiteral("order by o.name")});
    adsFilingEntity->setParam(QStringLiteral("adjuster_id"), QVariant(), net::FieldType::Integer);
    adsFilingEntity->setMaster(adsAdjuster, QStringLiteral("ID"), QStringLiteral("adjuster_id"));
    // The networks whose handler relationship the user's network owns, plus the user's own network
    // as one row from dual, by code; openLookups sets both parameters.
    adsNetworks = make(
        "adsNetworks",
        {QStringLiteral("(select handler_network_id id , handler_network_code code"),
         QStringLiteral("from vw_nw_network_relationship"),
         QStringLiteral("where owner_network_id = :logged_in_network_id"), QStringLiteral("union"),
         QStringLiteral("select :logged_in_network_id id, :logged_in_network_code code "),
         QStringLiteral("from dual)"), QStringLiteral("order by code")});
    adsNetworks->setParam(QStringLiteral("logged_in_network_id"), QVariant(),
                          net::FieldType::Integer);
    adsNetworks->setParam(QStringLiteral("logged_in_network_code"), QVariant(),
                          net::FieldType::Text);
    // The strings of stringtype 9 whose key is the network's name; the title code combo stores the
    // text itself.
    adsTitleCode = make("adsTitleCode",
                        {QStringLiteral("select sdesc "), QStringLiteral("from qv_string"),
                         QStringLiteral("where stringtype = 9 and"),
                         QStringLiteral("skey = :network_name"), QStringLiteral("order by sdesc")});
    adsTitleCode->setParam(QStringLiteral("network_name"), QVariant(), net::FieldType::Text);
    // The parameter is set at every opening from the user's network code, so no caller needs to
    // set it before open().
    adsTitleCode->onBeforeOpen = [](net::Dataset &d) {
        d.setParam(QStringLiteral("network_name"), qvUser().NetworkCode, net::FieldType::Text);
    };
    adsDisposition = make("adsDisposition", {QStringLiteral("select * from nw_disposition")});
    adsPool = make("adsPool", {QStringLiteral("select * "), QStringLiteral("from nw_pool"),
                               QStringLiteral("where network_id = :network_id"),
                               QStringLiteral("order by code")});
    adsPool->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
    // A 50-character calculated column; the master row's POOL_FULL_NAME comes from the server and
    // is not this one.
    adsPool->addCalcField(QStringLiteral("POOL_FULL_NAME"), net::FieldType::Text, 50);
    // The code is cut or padded to 6 characters and the name to 43, joined by a space (6 + 1 + 43
    // = 50, the field's width), then trailing blanks are trimmed. Code "AB" and name "North" give
    // "AB", five spaces, "North".
    adsPool->onCalcFields = [](net::Dataset &d) {
        const QString code =
            d.fieldByName(u"CODE").asString().left(6).leftJustified(6, QLatin1Char(' '));
        const QString name =
            d.fieldByName(u"POOL_NAME").asString().left(43).leftJustified(43, QLatin1Char(' '));
        d.fieldByName(u"POOL_FULL_NAME")
            .setValue(QString(code + QLatin1Char(' ') + name).trimmed());
    };
    // The twelve picture columns of one pl_inventory row, chosen by pool_inventory_id.
    adsPoolPictures = make("adsPoolPictures",
                           {QStringLiteral("select picture1, picture2, picture3, picture4, "
                                           "picture5, picture6, picture7, picture8,"),
                            QStringLiteral("          picture9, picture10, picture11, picture12"),
                            QStringLiteral("from pl_inventory "),
                            QStringLiteral("where id = :pool_inventory_id")});
    adsPoolPictures->setParam(QStringLiteral("pool_inventory_id"), QVariant(),
                              net::FieldType::Integer);
    // The names the buyer name box offers, with the columns a pick copies.
    adsBuyers =
        make("adsBuyers",
             {QStringLiteral("select name, address, city, state, zip, phone_business"),
              QStringLiteral("from nw_buyers"), QStringLiteral("where network_id = :network_id"),
              QStringLiteral("order by name")});
    // Set from the user's network each time the Pool & Buyer tab is shown while the list is
    // closed.
    adsBuyers->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);

    // The pages bind to dsMaster and to the lookup lists, so they are built after all datasets
    // exist.
    buildUi();
    // A move of the vendor or adjuster steers the lists below it.
    connect(adsMaster, &net::Dataset::fieldChanged, this, [this](net::Field *field) {
        // Column names are compared without regard to case. A vendor change may clear ADJUSTER_ID,
        // and that change comes back through here as an adjuster change.
        if (field && field->name().compare(QLatin1String("VENDOR_ID"), Qt::CaseInsensitive) == 0)
            vendorChosen();
        else if (field &&
                 field->name().compare(QLatin1String("ADJUSTER_ID"), Qt::CaseInsensitive) == 0)
            adjusterChosen();
    });
}

// Only clears the global pointer when it still names this form, so a newer form's entry is kept.
TfrmEditCar::~TfrmEditCar()
{
    if (g_frmEditCar == this)
        g_frmEditCar = nullptr;
}

// --- Building ----------------------------------------------------------------------------

void TfrmEditCar::trackFocus(QWidget *widget)
{
    // Routes the widget's events through this form's eventFilter, which paints its base yellow
    // while it has the focus.
    widget->installEventFilter(this);
}

// The column's width from the assignment column table, when found and above zero, caps the text
// length; a column not in that table leaves the length unlimited.
QLineEdit *TfrmEditCar::lineEdit(const QString &name, const char *column, bool focusColour)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    new data::LineEditBinding(dsMaster, latin(column), edit);
    if (const assignment::Column *c = assignment::findColumn(latin(column)); c && c->width > 0)
        edit->setMaxLength(c->width);
    if (focusColour)
        trackFocus(edit);
    return edit;
}

// Dates show as month/day/year with two-digit month and day and a four-digit year.
data::DBDateEdit *TfrmEditCar::dateEdit(const QString &name, const char *column, bool focusColour)
{
    auto *edit = new data::DBDateEdit;
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    new data::DateEditBinding(dsMaster, latin(column), edit);
    if (focusColour)
        trackFocus(edit);
    return edit;
}

// The binding stores 1 for a tick and 0 for none.
QCheckBox *TfrmEditCar::checkBox(const QString &name, const QString &caption, const char *column)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    new data::CheckBoxBinding(dsMaster, latin(column), box, 1, 0);
    return box;
}

// Auto-default is off, so Enter in a field does not press the button. Captions of up to three
// characters, such as "+" and "...", get a fixed 32-pixel width; longer ones size to their text.
QPushButton *TfrmEditCar::button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (caption.size() <= 3)
        b->setFixedWidth(32);
    return b;
}

// Car Info scrolls in a PageScrollArea whose size hint is the page's; the photos page scrolls on
// its own.
void TfrmEditCar::buildUi()
{
    auto *outer = new QVBoxLayout(pnlClient);
    outer->setContentsMargins(4, 4, 4, 4);
    pcMain = new QTabWidget;
    pcMain->setObjectName(QStringLiteral("pcMain"));
    outer->addWidget(pcMain);

    tsCarInfo = new QWidget;
    tsCarInfo->setObjectName(QStringLiteral("tsCarInfo"));
    buildCarInfo(tsCarInfo);
    pcMain->addTab(new PageScrollArea(tsCarInfo), QStringLiteral("Car Info"));

    tsPhotos = new QWidget;
    tsPhotos->setObjectName(QStringLiteral("tsPhotos"));
    // The photos page scrolls its slots itself (sbPhotos).
    pgPhotos = new TCarPhotosPage(this);
    // The tab holds tsPhotos directly, so the handler below finds the page by comparing the tab's
    // widget with it.
    pcMain->addTab(tsPhotos, QStringLiteral("Photos/Estimates"));
    // The page fills itself the first time it is shown in an opening.
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (pcMain->widget(index) == tsPhotos)
            pgPhotos->LoadIfNeeded();
    });
}

// Resizes the dialog to the size it wants, bounded by the free area of its screen less the window
// frame.
void TfrmEditCar::fitToScreen()
{
    // A window with no screen yet keeps its size.
    const QScreen *shown = screen();
    if (!shown)
        return;
    // The window manager's frame is known while the dialog shows, and kept for its next
    // showing; before the first, the main window's frame stands for it.
    if (windowHandle() && !windowHandle()->frameMargins().isNull())
        m_frame = windowHandle()->frameMargins();
    // A zero frame means none was ever measured: neither this showing nor an earlier one had its
    // frame known.
    QMargins frame = m_frame;
    // Margins taken as the gap between the active window's client and frame rectangles: a frame
    // left edge at 0 and a client left edge at 8 give a left margin of 8. With no other active
    // window the frame stays zero and the whole free area is allowed.
    if (frame.isNull())
        if (const QWidget *main = QApplication::activeWindow(); main && main != this)
            frame = QMargins(main->geometry().left() - main->frameGeometry().left(),
                             main->geometry().top() - main->frameGeometry().top(),
                             main->frameGeometry().right() - main->geometry().right(),
                             main->frameGeometry().bottom() - main->geometry().bottom());
    // A free area of 1920x1040 less a frame of 8, 31, 8 and 8 leaves 1904x1001.
    const QSize most = shown->availableGeometry().marginsRemoved(frame).size();
    // The first opening takes the whole page where it fits; later ones keep the user's size
    // unless it no longer fits this screen. The dialog then centres itself, keeping its
    // frame inside the screen's free area.
    const QSize wanted = m_fitted ? size() : sizeHint().expandedTo(QSize(900, 720));
    // Set before the resize, so each later fit starts from the size the dialog has then.
    m_fitted = true;
    // Each side is capped separately: 1100x720 on a 1264x641 free area becomes 1100x641, and the
    // page then scrolls.
    resize(wanted.boundedTo(most));
}

// Two form columns on top and the details tabs below, spanning both columns.
QWidget *TfrmEditCar::buildCarInfo(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);

    // Read-only: InitNewRecord draws the number from the server, and a car keeps it. No focus
    // colour for a field that cannot be edited.
    edtCtrlNum = lineEdit(QStringLiteral("edtCtrlNum"), assignment::CTRL_NUM, false);
    edtCtrlNum->setReadOnly(true);
    left->addRow(QStringLiteral("Control #"), edtCtrlNum);

    lcbHandler = new QComboBox;
    lcbHandler->setObjectName(QStringLiteral("lcbHandler"));
    // Stores NETWORK_ID from the network list's ID and shows its CODE.
    new data::LookupComboBinding(dsMaster, latin(assignment::NETWORK_ID), lcbHandler, adsNetworks,
                                 QStringLiteral("ID"), QStringLiteral("CODE"));
    trackFocus(lcbHandler);
    left->addRow(QStringLiteral("Handler"), lcbHandler);

    lcbVendor = new QComboBox;
    lcbVendor->setObjectName(QStringLiteral("lcbVendor"));
    // VENDOR_ID is not written with the row; picking here only moves the adjuster list through
    // vendorChosen.
    new data::LookupComboBinding(dsMaster, QStringLiteral("VENDOR_ID"), lcbVendor, adsVendor,
                                 QStringLiteral("ID"), QStringLiteral("NAME"));
    trackFocus(lcbVendor);
    left->addRow(QStringLiteral("Vendor"), lcbVendor);

    // The field takes the row's spare width and the button keeps its own.
    auto withButton = [](QWidget *w, QPushButton *b) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(w, 1);
        row->addWidget(b);
        return box;
    };
    lcbAdjuster = new QComboBox;
    lcbAdjuster->setObjectName(QStringLiteral("lcbAdjuster"));
    // Stores ADJUSTER_ID from the adjuster list, which shows only the current vendor's adjusters.
    new data::LookupComboBinding(dsMaster, QStringLiteral("ADJUSTER_ID"), lcbAdjuster, adsAdjuster,
                                 QStringLiteral("ID"), QStringLiteral("NAME"));
    trackFocus(lcbAdjuster);
    btnAddAdjuster = button(QStringLiteral("btnAddAdjuster"), QStringLiteral("+"));
    btnAddAdjuster->setToolTip(QStringLiteral("Add New Adjuster For Selected Vendor"));
    connect(btnAddAdjuster, &QPushButton::clicked, this, &TfrmEditCar::btnAddAdjusterClick);
    left->addRow(QStringLiteral("Adjuster"), withButton(lcbAdjuster, btnAddAdjuster));

    lcbFilingEntity = new QComboBox;
    lcbFilingEntity->setObjectName(QStringLiteral("lcbFilingEntity"));
    // Stores FILING_ID from the filing entity list, which shows only the current adjuster's
    // parents.
    new data::LookupComboBinding(dsMaster, QStringLiteral("FILING_ID"), lcbFilingEntity,
                                 adsFilingEntity, QStringLiteral("ID"), QStringLiteral("NAME"));
    trackFocus(lcbFilingEntity);
    btnAddFilingEntity = button(QStringLiteral("btnAddFilingEntity"), QStringLiteral("+"));
    btnAddFilingEntity->setToolTip(QStringLiteral("Add New Filing Entity For Selected Adjuster"));
    connect(btnAddFilingEntity, &QPushButton::clicked, this, &TfrmEditCar::btnAddFilingEntityClick);
    left->addRow(QStringLiteral("File Under"), withButton(lcbFilingEntity, btnAddFilingEntity));

    left->addRow(QStringLiteral("Claim #"), lineEdit(QStringLiteral("edtClaimNum"), "CLAIM_NUM"));
    left->addRow(QStringLiteral("Insured"), lineEdit(QStringLiteral("edtInsured"), "INSURED"));
    left->addRow(QStringLiteral("Claimant"), lineEdit(QStringLiteral("edtClaimant"), "CLAIMANT"));
    left->addRow(QString(),
                 checkBox(QStringLiteral("chkLawsuit"), QStringLiteral("Legal Hold"), "LAWSUIT"));

    edtVin = lineEdit(QStringLiteral("edtVin"), assignment::VIN);
    btnDecodeVin = button(QStringLiteral("btnDecodeVin"), QStringLiteral("..."));
    connect(btnDecodeVin, &QPushButton::clicked, this, &TfrmEditCar::btnDecodeVinClick);
    left->addRow(QStringLiteral("VIN"), withButton(edtVin, btnDecodeVin));

    // Caption, object name and column of each vehicle field, laid out in this order.
    const struct
    {
        const char *caption, *name, *column;
    } vehicle[] = {
        {"Body Type", "edtBodyType", "BODY_TYPE"},
        {"Year", "edtYear", "YEAR"},
        {"Transmission", "edtTransmission", "TRANSMISSION"},
        {"Make", "edtMake", "MAKE"},
        {"Trim Level", "edtTrimLevel", "TRIM_LEVEL"},
        {"Model", "edtModel", "MODEL"},
        {"Color", "edtColor", "COLOR"},
        {"Engine", "edtEngine", "ENGINE"},
        {"Car Type", "edtType", "TYPE"},
        {"Car Class", "edtClass", "CLASS"},
        {"Lic.Plate", "edtLicensePlate", "LICENSE_PLATE_NUM"},
        {"Lic. State", "edtLicenseState", "LICENSE_STATE"},
        {"ACV", "edtActualValue", "ACTUAL_VALUE"},
        {"Repair Estimate", "edtRepairEstimate", "REPAIR_ESTIMATE"},
        {"Min.Bid", "edtSalvageValue", "SALVAGE_VALUE"},
        {"Text Status", "edtTextStatus", "TEXT_STATUS"},
    };
    // The vehicle's fields in pairs, two to a line.
    auto *pairs = new QGridLayout;
    // Field n goes to row n / 2; even n take columns 0 and 1, odd n columns 2 and 3. "Year" (n =
    // 1) lands in row 0, columns 2 and 3; "Make" (n = 3) in row 1, columns 2 and 3.
    int n = 0;
    for (const auto &v : vehicle) {
        QLineEdit *e = lineEdit(latin(v.name), v.column);
        // Two characters on top of any width the column table gives.
        if (qstrcmp(v.column, "LICENSE_STATE") == 0)
            e->setMaxLength(2);
        pairs->addWidget(new QLabel(latin(v.caption)), n / 2, (n % 2) * 2);
        pairs->addWidget(e, n / 2, (n % 2) * 2 + 1);
        ++n;
    }
    left->addRow(pairs);

    right->addRow(QStringLiteral("Loss Date"), dateEdit(QStringLiteral("dtLossDate"), "LOSS_DATE"));
    right->addRow(QStringLiteral("Call Date"), dateEdit(QStringLiteral("dtCallDate"), "CALL_DATE"));
    right->addRow(QStringLiteral("Release Date"),
                  dateEdit(QStringLiteral("dtReleaseDate"), "RELEASE_DATE"));
    right->addRow(QStringLiteral("Pickup Date"),
                  dateEdit(QStringLiteral("dtPickupDate"), "PICKUP_DATE"));
    right->addRow(QStringLiteral("Cancel Date"),
                  dateEdit(QStringLiteral("dtCancelDate"), "CANCEL_DATE"));
    right->addRow(QStringLiteral("Sale Date"), dateEdit(QStringLiteral("dtSaleDate"), "SALE_DATE"));
    right->addRow(QStringLiteral("Mileage"),
                  lineEdit(QStringLiteral("edtMileage"), "CURRENT_MILEAGE"));

    auto *gbMileage = new QGroupBox;
    gbMileage->setObjectName(QStringLiteral("gbMileage"));
    auto *mileage = new QVBoxLayout(gbMileage);
    // Both boxes bind ACTUAL_MILEAGE with opposite values: for 1 only this box is ticked, for 0
    // only the next.
    chkActualMileage = checkBox(QStringLiteral("chkActualMileage"),
                                QStringLiteral("Actual Mileage"), "ACTUAL_MILEAGE");
    chkNotActualMileage = new QCheckBox(QStringLiteral("Not Actual Mileage"));
    chkNotActualMileage->setObjectName(QStringLiteral("chkNotActualMileage"));
    // Ticked while ACTUAL_MILEAGE is 0.
    new data::CheckBoxBinding(dsMaster, QStringLiteral("ACTUAL_MILEAGE"), chkNotActualMileage, 0,
                              1);
    chkMileageExceeds = checkBox(QStringLiteral("chkMileageExceeds"),
                                 QStringLiteral("Exceeds Limits"), "MILEAGE_EXCEEDS");
    mileage->addWidget(chkActualMileage);
    mileage->addWidget(chkNotActualMileage);
    mileage->addWidget(chkMileageExceeds);
    // Clicks write the mileage columns themselves (see the click handlers), so a tick on one box
    // also resets the others.
    connect(chkActualMileage, &QCheckBox::clicked, this, &TfrmEditCar::chkActualMileageClick);
    connect(chkNotActualMileage, &QCheckBox::clicked, this, &TfrmEditCar::chkNotActualMileageClick);
    connect(chkMileageExceeds, &QCheckBox::clicked, this, &TfrmEditCar::chkMileageExceedsClick);
    right->addRow(gbMileage);
    right->addRow(checkBox(QStringLiteral("chkMileageExempt"), QStringLiteral("Mileage Exempt"),
                           "MILEAGE_EXEMPT"));
    // The claims-site import of the photos page plugs in here.
    btnClaimsImport = button(QStringLiteral("btnClaimsImport"), QStringLiteral("..."));
    // Shown and enabled only as showEvent decides.
    connect(btnClaimsImport, &QPushButton::clicked, this, &TfrmEditCar::btnClaimsImportClick);
    right->addRow(btnClaimsImport);

    // Each tab is built by its own method; the Pool & Buyer tab reads its buyers lazily.
    pcDetails = new QTabWidget;
    pcDetails->setObjectName(QStringLiteral("pcDetails"));
    pcDetails->addTab(buildDamages(), QStringLiteral("Damages"));
    pcDetails->addTab(buildLocation(), QStringLiteral("Location"));
    pcDetails->addTab(buildPoolBuyer(), QStringLiteral("Pool && Buyer"));
    pcDetails->addTab(buildTitle(), QStringLiteral("Title"));
    grid->addWidget(pcDetails, 1, 0, 1, 2);
    connect(pcDetails, &QTabWidget::currentChanged, this, [this](int index) {
        // The buyers are read the first time the Pool & Buyer tab is shown, not at opening. A
        // failed read is only logged: the list stays closed and the next visit to the tab tries
        // again.
        if (pcDetails->widget(index) &&
            pcDetails->widget(index)->objectName() == QLatin1String("tsPoolBuyer") &&
            !adsBuyers->isActive()) {
            try {
                adsBuyers->setParam(QStringLiteral("network_id"), qvUser().NetworkID,
                                    net::FieldType::Integer);
                adsBuyers->open();
            } catch (const net::Error &e) {
                qCWarning(lcCarEditor) << "buyers not read:" << e.text();
            }
        }
    });
    return page;
}

QWidget *TfrmEditCar::buildDamages()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDamages"));
    auto *grid = new QGridLayout(page);

    // Each box's object name comes from its column: "RIGHT_FRONT" becomes "right_front", splits
    // into "right" and "front", and gives "chkRightFront".
    auto group = [this](const QString &name, const QString &caption, const QList<FlagBox> &boxes) {
        auto *gb = new QGroupBox(caption);
        gb->setObjectName(name);
        auto *col = new QVBoxLayout(gb);
        for (const FlagBox &f : boxes) {
            QString boxName = QStringLiteral("chk");
            for (const QString &part : latin(f.column).toLower().split(QLatin1Char('_')))
                boxName += part.left(1).toUpper() + part.mid(1);
            col->addWidget(checkBox(boxName, latin(f.caption), f.column));
        }
        return gb;
    };
    // A head box whose group is enabled only while it is ticked (updateDamageGroups).
    chkCollision =
        checkBox(QStringLiteral("chkCollision"), QStringLiteral("Collision"), "COLLISION");
    gbCollision = group(QStringLiteral("gbCollision"), QStringLiteral("Collision"),
                        {{"Front", "FRONT"},
                         {"Right Front", "RIGHT_FRONT"},
                         {"Left Front", "LEFT_FRONT"},
                         {"Rear", "REAR"},
                         {"Left Rear", "LEFT_REAR"},
                         {"Right Rear", "RIGHT_REAR"},
                         {"Right Side", "RIGHT_SIDE"},
                         {"Left Side", "LEFT_SIDE"},
                         {"All Over", "ALL_OVER"},
                         {"Undercarriage", "UNDERCARRIAGE"},
                         {"Roll", "ROLL"}});
    chkFire = checkBox(QStringLiteral("chkFire"), QStringLiteral("Fire"), "FIRE");
    gbFire = group(QStringLiteral("gbFire"), QStringLiteral("Fire"),
                   {{"Engine Burn", "ENGINE_BURN"},
                    {"Interior Burn", "INTERIOR_BURN"},
                    {"Total Burn", "TOTAL_BURN"}});
    chkWater = checkBox(QStringLiteral("chkWater"), QStringLiteral("Flood"), "WATER");
    gbFlood = group(QStringLiteral("gbFlood"), QStringLiteral("Flood"),
                    {{"Fresh Water", "FRESH_WATER"}, {"Salt Water", "SALT_WATER"}});
    auto *cmbWaterLevel = new QComboBox;
    cmbWaterLevel->setObjectName(QStringLiteral("cmbWaterLevel"));
    QStringList levels;
    QVariantList levelValues;
    // Names are shown and codes stored, matched by position in the list.
    for (const assignment::Code &c : assignment::waterLevels()) {
        levels << c.name;
        levelValues << c.code;
    }
    new data::ComboBoxBinding(dsMaster, QStringLiteral("WATER_LEVEL"), cmbWaterLevel, levels,
                              levelValues);
    gbFlood->layout()->addWidget(new QLabel(QStringLiteral("Water Level")));
    gbFlood->layout()->addWidget(cmbWaterLevel);

    // A click re-judges the groups at once; a value read from the row is judged through
    // RefreshData, showEvent and FormActivate.
    for (QCheckBox *head : {chkCollision, chkFire, chkWater})
        connect(head, &QCheckBox::clicked, this, &TfrmEditCar::updateDamageGroups);

    // The head box above its group, with a stretch so that groups of different lengths stay at the
    // top.
    auto headed = [](QCheckBox *head, QGroupBox *gb) {
        auto *w = new QWidget;
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(head);
        col->addWidget(gb);
        col->addStretch();
        return w;
    };
    grid->addWidget(headed(chkCollision, gbCollision), 0, 0);
    grid->addWidget(headed(chkFire, gbFire), 0, 1);
    grid->addWidget(headed(chkWater, gbFlood), 0, 2);

    auto *single = new QVBoxLayout;
    single->addWidget(checkBox(QStringLiteral("chkTheft"), QStringLiteral("Theft"), "THEFT"));
    single->addWidget(
        checkBox(QStringLiteral("chkStripped"), QStringLiteral("Stripped"), "STRIPPED"));
    single->addWidget(
        checkBox(QStringLiteral("chkVandalized"), QStringLiteral("Vandalized"), "VANDALIZED"));
    single->addWidget(checkBox(QStringLiteral("chkHail"), QStringLiteral("Hail"), "HAIL"));
    // "Operable" is kept bound but not shown.
    auto *rgOperable = new QWidget;
    rgOperable->setObjectName(QStringLiteral("rgOperable"));
    // Button ids 0 (Yes) and 1 (No) index the values {1, 0}: Yes stores 1 and No stores 0.
    auto *operable = new QButtonGroup(rgOperable);
    auto *opYes = new QRadioButton(QStringLiteral("Yes"), rgOperable);
    auto *opNo = new QRadioButton(QStringLiteral("No"), rgOperable);
    operable->addButton(opYes, 0);
    operable->addButton(opNo, 1);
    new data::RadioGroupBinding(dsMaster, QStringLiteral("OPERABLE"), operable, {1, 0}, rgOperable);
    rgOperable->setVisible(false);
    single->addWidget(rgOperable);
    single->addStretch();
    grid->addLayout(single, 0, 3);

    auto *form = new QFormLayout;
    // Editable, up to 50 characters. With the data module's damage list the combo offers its names
    // and stores the name itself; without it, a combo with no items that keeps typed text.
    auto damageCombo = [this](const QString &name, const char *column) {
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        combo->setEditable(true);
        combo->lineEdit()->setMaxLength(50);
        if (TdmMain *dm = dmMain(); dm && dm->adsDamage)
            new data::LookupComboBinding(dsMaster, latin(column), combo, dm->adsDamage,
                                         QStringLiteral("NAME"), QStringLiteral("NAME"));
        else
            new data::ComboBoxBinding(dsMaster, latin(column), combo, {});
        trackFocus(combo);
        return combo;
    };
    lcbPrimaryDamage = damageCombo(QStringLiteral("lcbPrimaryDamage"), "PRIMARY_DAMAGE");
    lcbSecondaryDamage = damageCombo(QStringLiteral("lcbSecondaryDamage"), "SECONDARY_DAMAGE");
    // Fills PRIMARY_DAMAGE from the damage boxes (btnDamageTextClick).
    btnDamageText = button(QStringLiteral("btnDamageText"), QStringLiteral("..."));
    connect(btnDamageText, &QPushButton::clicked, this, &TfrmEditCar::btnDamageTextClick);
    auto *primary = new QHBoxLayout;
    primary->addWidget(lcbPrimaryDamage, 1);
    primary->addWidget(btnDamageText);
    form->addRow(QStringLiteral("Primary Damage"), primary);
    form->addRow(QStringLiteral("Secondary Damage"), lcbSecondaryDamage);
    form->addRow(QStringLiteral("Recovery Date"),
                 dateEdit(QStringLiteral("dtRecoveryDate"), "RECOVERY_DATE"));
    grid->addLayout(form, 1, 0, 1, 4);
    return page;
}

QWidget *TfrmEditCar::buildLocation()
{
    // Location type, the address with its lookups, contacts and notes on the left; comments,
    // release, disposition and final invoice on the right.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsLocation"));
    auto *grid = new QGridLayout(page);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);

    auto *rgLocationType = new QGroupBox;
    rgLocationType->setObjectName(QStringLiteral("rgLocationType"));
    auto *types = new QButtonGroup(rgLocationType);
    auto *typeRow = new QHBoxLayout(rgLocationType);
    QVariantList typeValues;
    int i = 0;
    // One radio per location type; its id is its position, which picks the code stored in
    // BUSINESS_LOCATION.
    for (const assignment::Code &c : assignment::locationTypes()) {
        auto *rb = new QRadioButton(c.name, rgLocationType);
        types->addButton(rb, i++);
        typeRow->addWidget(rb);
        typeValues << c.code;
    }
    new data::RadioGroupBinding(dsMaster, QStringLiteral("BUSINESS_LOCATION"), types, typeValues,
                                rgLocationType);
    left->addRow(QStringLiteral("Location Type"), rgLocationType);

    auto *btnAddressBook = button(QStringLiteral("btnAddressBook"), QStringLiteral("Address Book"));
    connect(btnAddressBook, &QPushButton::clicked, this, &TfrmEditCar::btnAddressBookClick);
    auto *btnAddToAddressBook =
        button(QStringLiteral("btnAddToAddressBook"), QStringLiteral("Add To Address Book"));
    connect(btnAddToAddressBook, &QPushButton::clicked, this,
            &TfrmEditCar::btnAddToAddressBookClick);
    auto *bookRow = new QHBoxLayout;
    bookRow->addWidget(btnAddressBook);
    bookRow->addWidget(btnAddToAddressBook);
    left->addRow(bookRow);

    left->addRow(QStringLiteral("Location Name"),
                 lineEdit(QStringLiteral("edtLocationName"), "LOCATION_NAME"));
    edtLocationAddress = lineEdit(QStringLiteral("edtLocationAddress"), "LOCATION_ADDRESS");
    auto *btnLocationMap = button(QStringLiteral("btnLocationMap"), QStringLiteral("MapQuest"));
    // The map and zip buttons of this tab pass false, which selects the LOCATION_ columns; the
    // buyer's tab passes true.
    connect(btnLocationMap, &QPushButton::clicked, this, [this] { btnMapClick(false); });
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(edtLocationAddress, 1);
    addressRow->addWidget(btnLocationMap);
    left->addRow(QStringLiteral("Address"), addressRow);
    edtLocationCity = lineEdit(QStringLiteral("edtLocationCity"), "LOCATION_CITY");
    left->addRow(QStringLiteral("City"), edtLocationCity);
    edtLocationState = lineEdit(QStringLiteral("edtLocationState"), "LOCATION_STATE");
    left->addRow(QStringLiteral("State"), edtLocationState);
    edtLocationZip = lineEdit(QStringLiteral("edtLocationZip"), "LOCATION_ZIP");
    btnLocationZip = button(QStringLiteral("btnLocationZip"), QStringLiteral("..."));
    connect(btnLocationZip, &QPushButton::clicked, this, [this] { btnDecodeZipClick(false); });
    auto *zipRow = new QHBoxLayout;
    zipRow->addWidget(edtLocationZip, 1);
    zipRow->addWidget(btnLocationZip);
    left->addRow(QStringLiteral("Zip"), zipRow);
    left->addRow(QStringLiteral("Contact"),
                 lineEdit(QStringLiteral("edtLocationContact"), "LOCATION_CONTACT"));
    left->addRow(QStringLiteral("Phone Bus."),
                 lineEdit(QStringLiteral("edtPhoneBusiness"), "PHONE_BUSINESS"));
    left->addRow(QStringLiteral("Phone Home"),
                 lineEdit(QStringLiteral("edtPhoneHome"), "PHONE_HOME"));

    auto *memAdjusterComments = new QPlainTextEdit;
    memAdjusterComments->setObjectName(QStringLiteral("memAdjusterComments"));
    new data::PlainTextBinding(dsMaster, QStringLiteral("ADJUSTER_COMMENTS"), memAdjusterComments);
    right->addRow(QStringLiteral("Adjuster Comments"), memAdjusterComments);
    right->addRow(QStringLiteral("Notes"), lineEdit(QStringLiteral("edtSpinst1"), "SPINST1"));
    right->addRow(QString(), lineEdit(QStringLiteral("edtSpinst2"), "SPINST2"));
    right->addRow(QStringLiteral("Charges Authorized To Pay Out"),
                  lineEdit(QStringLiteral("edtSpinst3"), "SPINST3"));
    right->addRow(checkBox(QStringLiteral("chkReleased"),
                           QStringLiteral("Has Car Been Released To Pool?"), "RELEASED"));
    lcbDisposition = new QComboBox;
    lcbDisposition->setObjectName(QStringLiteral("lcbDisposition"));
    // Stores DISPOSITION_ID; Validate refuses a null or zero disposition.
    new data::LookupComboBinding(dsMaster, QStringLiteral("DISPOSITION_ID"), lcbDisposition,
                                 adsDisposition, QStringLiteral("ID"), QStringLiteral("NAME"));
    right->addRow(QStringLiteral("Disposition (will be sold via)"), lcbDisposition);
    auto *cmbFinalInvoice = new QComboBox;
    cmbFinalInvoice->setObjectName(QStringLiteral("cmbFinalInvoice"));
    QStringList invoiceItems;
    QVariantList invoiceValues;
    // Invoice type names shown and codes stored, matched by position.
    for (const assignment::Code &c : assignment::finalInvoiceTypes()) {
        invoiceItems << c.name;
        invoiceValues << c.code;
    }
    new data::ComboBoxBinding(dsMaster, QStringLiteral("FINAL_INVOICE_TYPE"), cmbFinalInvoice,
                              invoiceItems, invoiceValues);
    right->addRow(QStringLiteral("Final Invoice"), cmbFinalInvoice);
    return page;
}

QWidget *TfrmEditCar::buildPoolBuyer()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsPoolBuyer"));
    auto *form = new QFormLayout(page);

    // The pool's name from the joined column, which is not written with the row, so it is shown
    // read-only.
    QLineEdit *pool = lineEdit(QStringLiteral("edtPoolFullName"), "POOL_FULL_NAME", false);
    pool->setReadOnly(true);
    form->addRow(QStringLiteral("Pool"), pool);
    form->addRow(QStringLiteral("Pool Stock #"),
                 lineEdit(QStringLiteral("edtPoolStockNum"), "POOL_STOCK_NUM"));

    cmbBuyerName = new QComboBox;
    cmbBuyerName->setObjectName(QStringLiteral("cmbBuyerName"));
    // Up to 56 characters typed freely or picked from the buyers list; only a pick from the list
    // (activated) copies the buyer's other columns, typing does not.
    cmbBuyerName->setEditable(true);
    cmbBuyerName->lineEdit()->setMaxLength(56);
    new data::LookupComboBinding(dsMaster, QStringLiteral("BUYER_NAME"), cmbBuyerName, adsBuyers,
                                 QStringLiteral("NAME"), QStringLiteral("NAME"));
    connect(cmbBuyerName, &QComboBox::activated, this, [this](int) { cmbBuyerNameCloseUp(); });
    form->addRow(QStringLiteral("Buyer Name"), cmbBuyerName);
    edtBuyerAddress = lineEdit(QStringLiteral("edtBuyerAddress"), "BUYER_ADDRESS");
    form->addRow(QStringLiteral("Buyer's Address"), edtBuyerAddress);
    edtBuyerCity = lineEdit(QStringLiteral("edtBuyerCity"), "BUYER_CITY");
    form->addRow(QStringLiteral("City"), edtBuyerCity);
    edtBuyerState = lineEdit(QStringLiteral("edtBuyerState"), "BUYER_STATE");
    form->addRow(QStringLiteral("State"), edtBuyerState);
    edtBuyerZip = lineEdit(QStringLiteral("edtBuyerZip"), "BUYER_ZIP");
    btnBuyerZip = button(QStringLiteral("btnBuyerZip"), QStringLiteral("..."));
    connect(btnBuyerZip, &QPushButton::clicked, this, [this] { btnDecodeZipClick(true); });
    auto *btnBuyerMap = button(QStringLiteral("btnBuyerMap"), QStringLiteral("MapQuest"));
    connect(btnBuyerMap, &QPushButton::clicked, this, [this] { btnMapClick(true); });
    auto *zipRow = new QHBoxLayout;
    zipRow->addWidget(edtBuyerZip, 1);
    zipRow->addWidget(btnBuyerZip);
    zipRow->addWidget(btnBuyerMap);
    form->addRow(QStringLiteral("Zip"), zipRow);
    form->addRow(QStringLiteral("Phone"), lineEdit(QStringLiteral("edtBuyerPhone"), "BUYER_PHONE"));
    form->addRow(QStringLiteral("Award Date"),
                 dateEdit(QStringLiteral("dtAwardDate"), "AUCTION_AWARD_DATE", false));
    form->addRow(QStringLiteral("Funds Received"),
                 dateEdit(QStringLiteral("dtBuyerDate"), "BUYER_DATE", false));
    form->addRow(QStringLiteral("Sale Amount"),
                 lineEdit(QStringLiteral("edtSaleAmount"), "SALE_AMOUNT"));

    auto *buttons = new QHBoxLayout;
    // Each money button opens the grid form it names through btnMoneyClick; the name is captured
    // by value for the click.
    const struct
    {
        const char *name, *caption, *grid;
    } money[] = {{"btnChecks", "Checks", "frmEditChecks"},
                 {"btnInvoices", "Invoices", "frmEditInvoices"},
                 {"btnCharges", "Charges", "frmEditCharges"}};
    for (const auto &m : money) {
        QPushButton *b = button(latin(m.name), latin(m.caption));
        const QString grid = latin(m.grid);
        connect(b, &QPushButton::clicked, this, [this, grid] { btnMoneyClick(grid); });
        buttons->addWidget(b);
    }
    auto *btnBuyersList = button(QStringLiteral("btnBuyersList"), QStringLiteral("Buyer's List"));
    connect(btnBuyersList, &QPushButton::clicked, this, &TfrmEditCar::btnBuyersListClick);
    buttons->addWidget(btnBuyersList);
    auto *btnAddToBuyersList =
        button(QStringLiteral("btnAddToBuyersList"), QStringLiteral("Add To Buyer's List"));
    connect(btnAddToBuyersList, &QPushButton::clicked, this, &TfrmEditCar::btnAddToBuyersListClick);
    buttons->addWidget(btnAddToBuyersList);
    form->addRow(buttons);
    return page;
}

QWidget *TfrmEditCar::buildTitle()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsTitle"));
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Title #"), lineEdit(QStringLiteral("edtTitleNum"), "TITLE_NUM"));
    lcbTitleCode = new QComboBox;
    lcbTitleCode->setObjectName(QStringLiteral("lcbTitleCode"));
    // Stores the title code's text (SDESC), not an id.
    new data::LookupComboBinding(dsMaster, QStringLiteral("TITLE_CODE"), lcbTitleCode, adsTitleCode,
                                 QStringLiteral("SDESC"), QStringLiteral("SDESC"));
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(lcbTitleCode, 1);
    codeRow->addWidget(lineEdit(QStringLiteral("edtTitleState"), "TITLE_STATE"));
    form->addRow(QStringLiteral("Title Code / Title State"), codeRow);
    form->addRow(QStringLiteral("Title Received From Vendor"),
                 dateEdit(QStringLiteral("dtTitleVendorReceived"), "TITLE_VENDOR_RECEIVED_DATE"));
    form->addRow(QStringLiteral("Title Sent To State"),
                 dateEdit(QStringLiteral("dtTitleStateSent"), "TITLE_STATE_SENT_DATE"));
    form->addRow(QStringLiteral("Title Recieved From State"),
                 dateEdit(QStringLiteral("dtTitleStateReceived"), "TITLE_STATE_RECEIVED_DATE"));
    form->addRow(QStringLiteral("Title Sent To Pool"),
                 dateEdit(QStringLiteral("dtTitlePoolSent"), "TITLE_POOL_SENT_DATE"));
    form->addRow(QStringLiteral("Name For Title"),
                 lineEdit(QStringLiteral("edtNameForTitle"), "NAME_FOR_TITLE", false));
    form->addRow(checkBox(QStringLiteral("chkSendTitleToPool"),
                          QStringLiteral("Send Title To Pool"), "SEND_TITLE_TO_POOL"));
    auto *memPreviousOwnerInfo = new QPlainTextEdit;
    memPreviousOwnerInfo->setObjectName(QStringLiteral("memPreviousOwnerInfo"));
    new data::PlainTextBinding(dsMaster, QStringLiteral("PREVIOUS_OWNER_INFO"),
                               memPreviousOwnerInfo);
    form->addRow(QStringLiteral("Previous Owner Info"), memPreviousOwnerInfo);
    auto *btnTitleApplication = button(QStringLiteral("btnTitleApplication"),
                                       QStringLiteral("Application For Certificate Of Title"));
    connect(btnTitleApplication, &QPushButton::clicked, this,
            &TfrmEditCar::btnTitleApplicationClick);
    form->addRow(btnTitleApplication);
    return page;
}

// --- Opening -----------------------------------------------------------------------------

int TfrmEditCar::Execute(const QVariant &key, bool isNew)
{
    // A car opened this way is handled by the user's own network; InitNewRecord stores this id as
    // a new car's NETWORK_ID.
    m_handlerNetworkId = qvUser().NetworkID;
    return TfrmEditData::Execute(key, isNew);
}

int TfrmEditCar::ExecuteForNetwork(const QVariant &key, qint64 handlerNetworkId, bool isNew)
{
    // The caller chooses the handling network, so a new car can be created for another network
    // than the user's.
    m_handlerNetworkId = handlerNetworkId;
    return TfrmEditData::Execute(key, isNew);
}

// The lists are read once and kept for later openings of the form. If any open throws, the flag
// stays false and the next call reads them all again.
void TfrmEditCar::openLookups()
{
    if (m_lookupsOpen)
        return;
    const TqvUser &user = qvUser();
    // Closed before the parameters change, so that the open reads with the new values.
    adsPool->close();
    adsPool->setParam(QStringLiteral("network_id"), user.NetworkID, net::FieldType::Integer);
    adsPool->open();
    adsNetworks->close();
    adsNetworks->setParam(QStringLiteral("logged_in_network_id"), user.NetworkID,
                          net::FieldType::Integer);
    adsNetworks->setParam(QStringLiteral("logged_in_network_code"), user.NetworkCode,
                          net::FieldType::Text);
    adsNetworks->open();
    adsTitleCode->close();
    adsTitleCode->open();
    adsDisposition->close();
    adsDisposition->open();
    m_lookupsOpen = true;
}

void TfrmEditCar::BeforeFirstShow()
{
    // Normally already done while the data opened: reading waits for the server, which
    // does not belong inside the show.
    openLookups();
}

// The lookups are read before the row, so that the bound combos can show their texts when it
// arrives; the base class's opening reads the row, which runs masterFilled.
void TfrmEditCar::OpenData()
{
    openLookups();
    TfrmEditData::OpenData();
    // With VendorsChanged set, the lists already open are read again instead of being kept.
    if (VendorsChanged && adsAdjuster->isActive()) {
        adsAdjuster->refresh();
        if (adsFilingEntity->isActive())
            adsFilingEntity->refresh();
    }
    // The car's private folder for the files of this opening.
    m_cacheFolder =
        ucl::RunTempFolder() + adsMaster->params().value(u"Key").toString() + QLatin1Char('/');
    QDir().mkpath(m_cacheFolder);
    pgPhotos->Reset(m_cacheFolder);
}

void TfrmEditCar::PostOrCancel(int modalResult)
{
    // On cancel the photos page rolls back before the base class drops the edits or the new car,
    // while the car's former names are still in the row.
    if (modalResult == mrCancel) {
        m_vinNotChecked.clear();
        // Before the edits (or a new car) are dropped: the names the car had are still known.
        pgPhotos->Rollback();
        TfrmEditData::PostOrCancel(modalResult);
        return;
    }
    // The photos are committed only after the base class posted; if the post throws, neither the
    // commit nor the warning happens.
    TfrmEditData::PostOrCancel(modalResult);
    pgPhotos->Commit();
    if (!m_vinNotChecked.isEmpty())
        formMessages().warning(this, QStringLiteral("Warning"),
                               VinNotCheckedText(std::exchange(m_vinNotChecked, QString())));
}

void TfrmEditCar::AfterClose()
{
    // The base class closes first; the photos page then stores the files changed during the
    // editing.
    TfrmEditData::AfterClose();
    pgPhotos->StoreChangedFiles();
}

// Nothing happens when no import hook was plugged in.
void TfrmEditCar::btnClaimsImportClick()
{
    if (!ClaimsImport)
        return;
    // The import works in a fresh folder of its own: its pictures and estimates stay apart
    // from the car's fetched photos until the user takes them (a picture placed into a slot
    // is copied into the car's folder then).
    const QString importFolder = ucl::RunTempFolder() + QStringLiteral("ClaimsImport/") +
                                 adsMaster->params().value(u"Key").toString() + QLatin1Char('/');
    // Files from an earlier import of the same car are removed first, so only this import's files
    // are offered.
    QDir(importFolder).removeRecursively();
    QDir().mkpath(importFolder);
    // A cancelled or failed import returns nothing and leaves the car as it was.
    const auto result = ClaimsImport(fieldValue("CLAIM_NUM").toString(), importFolder);
    if (result)
        TakeClaimsImport(*result);
}

void TfrmEditCar::TakeClaimsImport(const carphotos::TClaimsImportResult &result)
{
    // The page fills its slots from the car's current names first.
    pgPhotos->LoadIfNeeded();
    // After LoadIfNeeded, so that the import adds to slots already filled from the car's names.
    pgPhotos->TakeClaimsImport(result);
}

void TfrmEditCar::InitNewRecord()
{
    // Throws before setting any field when there is no connection, so that a new car never gets a
    // partial set of defaults.
    TfrmEditData::InitNewRecord();
    TdmMain *dm = dmMain();
    if (!dm)
        throw net::Error(QStringLiteral("No connection to the server"));
    // The origin is the user's network and the handler the one Execute chose; masterFilled and
    // isOwnOrigin read the origin.
    setField(assignment::ORIGIN_NETWORK_ID, qint64(qvUser().NetworkID));
    setField(assignment::NETWORK_ID, m_handlerNetworkId);
    setField("ISVALID", 1);
    setField(assignment::ACTION_PENDING, 1);
    // The control number and the car's ID come from the server; a failure there propagates to the
    // opening.
    setField(assignment::CTRL_NUM,
             assignment::drawNumber(*dm->AstaClient, assignment::NEXT_CTRL_NUM_PROC,
                                    m_handlerNetworkId));
    setField(assignment::ID, assignment::drawCarId(*dm->AstaClient));
}

void TfrmEditCar::masterFilled()
{
    // The vendor, adjuster and filing-entity lists are those of the car's origin network.
    QVariant origin = adsMaster->isEmpty() ? QVariant() : fieldValue(assignment::ORIGIN_NETWORK_ID);
    // An empty row or a car with no origin network shows the user's network's vendors.
    if (origin.isNull())
        origin = qint64(qvUser().NetworkID);
    const QVariant current = adsVendor->params().value(u"network_id");
    // A null parameter, as at the first opening, never counts as the same network, so the lists
    // are read with the parameter set.
    const bool same = !current.isNull() && current.toLongLong() == origin.toLongLong();
    // Same network: lists still open keep their rows and cursors, and only closed ones are read.
    if (same) {
        if (!adsVendor->isActive())
            adsVendor->open();
        if (!adsAdjuster->isActive())
            adsAdjuster->open();
        if (!adsFilingEntity->isActive())
            adsFilingEntity->open();
    } else {
        // Another network: the vendors are read for it, then the adjusters and filing entities,
        // which follow the vendor list's cursor. A user in network 5 opening a car of origin 9
        // gets network 9's vendors.
        adsVendor->close();
        adsVendor->setParam(QStringLiteral("network_id"), origin, net::FieldType::Integer);
        adsVendor->open();
        adsAdjuster->close();
        adsAdjuster->open();
        adsFilingEntity->close();
        adsFilingEntity->open();
    }
    syncVendorCursor();
}

// Puts the vendor list's cursor on the car's vendor, which re-reads the adjusters, and then the
// adjuster list's cursor on its adjuster, which re-reads the filing entities. A null id leaves
// that cursor where it is.
void TfrmEditCar::syncVendorCursor()
{
    if (!adsVendor->isActive() || !adsMaster->isActive() || adsMaster->isEmpty())
        return;
    const QVariant vendor = fieldValue("VENDOR_ID");
    if (!vendor.isNull())
        adsVendor->locate(QStringLiteral("ID"), vendor);
    const QVariant adjuster = fieldValue("ADJUSTER_ID");
    if (!adjuster.isNull() && adsAdjuster->isActive())
        adsAdjuster->locate(QStringLiteral("ID"), adjuster);
}

namespace {

// Whether list (of orgboxes, by ID) holds id. A list still being read is not judged.
bool listHolds(const net::Dataset &list, const QVariant &id)
{
    // Inactive lists hold nothing; lookup gives null when no row has that ID.
    if (list.isBusy())
        return true;
    return list.isActive() &&
           !list.lookup(QStringLiteral("ID"), {id}, QStringLiteral("ID")).isNull();
}

} // namespace

void TfrmEditCar::vendorChosen()
{
    syncVendorCursor();
    // The car's vendor is that of its filing entity: an adjuster of another vendor would
    // keep the old vendor.
    const QVariant adjuster = fieldValue("ADJUSTER_ID");
    // If the new vendor's adjusters do not include the car's adjuster, it is cleared, and that
    // change runs adjusterChosen through the field-change handler, which clears the filing entity
    // too; else adjusterChosen runs here directly.
    if (!adjuster.isNull() && !listHolds(*adsAdjuster, adjuster))
        setField("ADJUSTER_ID", QVariant());
    else
        adjusterChosen();
}

// Moves the adjuster cursor, re-reading the filing entities, then clears a filing entity when
// there is no adjuster or the new list does not hold it.
void TfrmEditCar::adjusterChosen()
{
    const QVariant adjuster = fieldValue("ADJUSTER_ID");
    if (!adjuster.isNull() && adsAdjuster->isActive())
        adsAdjuster->locate(QStringLiteral("ID"), adjuster);
    const QVariant filing = fieldValue("FILING_ID");
    if (!filing.isNull() && (adjuster.isNull() || !listHolds(*adsFilingEntity, filing)))
        setField("FILING_ID", QVariant());
}

// Validate uses this only when this editing changed the vendor, adjuster or filing entity.
bool TfrmEditCar::adjusterFitsVendor() const
{
    return listHolds(*adsAdjuster, fieldValue("ADJUSTER_ID"));
}

bool TfrmEditCar::filingEntityFitsAdjuster() const
{
    return listHolds(*adsFilingEntity, fieldValue("FILING_ID"));
}

// False for an empty or closed row or a null origin. A new car counts as the user's own, since
// InitNewRecord set its origin to the user's network.
bool TfrmEditCar::isOwnOrigin() const
{
    const QVariant origin = adsMaster->isActive() && !adsMaster->isEmpty()
                                ? fieldValue(assignment::ORIGIN_NETWORK_ID)
                                : QVariant();
    return !origin.isNull() && origin.toLongLong() == qvUser().NetworkID;
}

void TfrmEditCar::setVisible(bool visible)
{
    // Sized before the dialog places itself, so that it centres the size it shows with.
    if (visible && !isVisible()) {
        fitToScreen();
        // Arms one more fit for when the window manager reports the real frame (settle).
        m_settling = true;
    }
    TfrmEditData::setVisible(visible);
}

void TfrmEditCar::settle()
{
    // The window manager's frame can differ from the estimate (a maximised main window has
    // no side and bottom borders): once the real frame is known, the dialog fits again.
    if (!m_settling || !isVisible() || !windowHandle() || windowHandle()->frameMargins().isNull())
        return;
    // Cleared before fitting, so the resize event the fit itself causes returns at the check
    // above.
    m_settling = false;
    fitToScreen();
}

// The frame can become known with a move or with a resize, so both events check.
void TfrmEditCar::moveEvent(QMoveEvent *event)
{
    TfrmEditData::moveEvent(event);
    settle();
}

void TfrmEditCar::resizeEvent(QResizeEvent *event)
{
    TfrmEditData::resizeEvent(event);
    settle();
}

void TfrmEditCar::showEvent(QShowEvent *event)
{
    TfrmEditData::showEvent(event);
    // Handler, vendor, adjuster and filing entity can be changed only on a car from the user's own
    // network.
    const bool own = isOwnOrigin();
    for (QWidget *w :
         std::initializer_list<QWidget *>{lcbHandler, btnAddAdjuster, btnAddFilingEntity, lcbVendor,
                                          lcbFilingEntity, lcbAdjuster})
        w->setEnabled(own);
    // The import button shows only for a user outside the own network and works only with an
    // import hook plugged in.
    btnClaimsImport->setVisible(!qvUser().InOwnNetwork());
    btnClaimsImport->setEnabled(bool(ClaimsImport));
    const QVariant id =
        adsMaster->isActive() && !adsMaster->isEmpty() ? fieldValue(assignment::ID) : QVariant();
    // A closed or empty row gives id 0 here.
    edtCtrlNum->setToolTip(QStringLiteral("Car ID %1...").arg(id.toLongLong()));
    // Each opening starts on Car Info, whichever page was last shown.
    pcMain->setCurrentIndex(0);
    updateDamageGroups();
}

void TfrmEditCar::RefreshData()
{
    TfrmEditData::RefreshData();
    // A new car keeps this empty, so any VIN it gets counts as brought by this editing in
    // DuplicateVinRefused.
    m_vinAsRead = IsNew ? QString() : fieldValue(assignment::VIN).toString().trimmed();
    updateDamageGroups();
}

void TfrmEditCar::FormActivate()
{
    TfrmEditData::FormActivate();
    updateDamageGroups();
}

// A disabled group keeps its ticks; only the input is blocked.
void TfrmEditCar::updateDamageGroups()
{
    gbCollision->setEnabled(chkCollision->isChecked());
    gbFire->setEnabled(chkFire->isChecked());
    gbFlood->setEnabled(chkWater->isChecked());
}

// One saved palette is enough: a widget loses the focus before another gains it.
bool TfrmEditCar::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // The focused widget's base turns yellow; its own palette is saved first to be restored as it
    // was.
    if (w && event->type() == QEvent::FocusIn) {
        m_focused = w;
        m_savedPalette = w->palette();
        QPalette yellow = m_savedPalette;
        yellow.setColor(QPalette::Base, Qt::yellow);
        w->setPalette(yellow);
    } else if (w && event->type() == QEvent::FocusOut && m_focused == w) {
        // Only the widget that was coloured gets its palette back.
        w->setPalette(m_savedPalette);
        m_focused = nullptr;
    }
    // The event always goes on to the base class; this filter never consumes it.
    return TfrmEditData::eventFilter(watched, event);
}

// --- Field access ------------------------------------------------------------------------

void TfrmEditCar::setField(const char *column, const QVariant &value)
{
    // A row in Browse is switched to editing; a row already being edited or inserted is written
    // directly. Each write can fire fieldChanged and its handlers.
    if (adsMaster->state() == net::Dataset::State::Browse)
        adsMaster->edit();
    adsMaster->fieldByName(latin(column)).setValue(value);
}

QVariant TfrmEditCar::fieldValue(const char *column) const
{
    // The current value, also one not yet posted.
    return adsMaster->fieldByName(latin(column)).value();
}

// --- Mileage -----------------------------------------------------------------------------

void TfrmEditCar::chkActualMileageClick()
{
    // Each mileage box clears MILEAGE_EXCEEDS. Ticking "Exceeds Limits" instead sets
    // ACTUAL_MILEAGE to 0, so "Not Actual Mileage" shows ticked beside it.
    const bool ticked = chkActualMileage->isChecked();
    setField("ACTUAL_MILEAGE", ticked ? 1 : 0);
    setField("MILEAGE_EXCEEDS", 0);
}

void TfrmEditCar::chkNotActualMileageClick()
{
    const bool ticked = chkNotActualMileage->isChecked();
    setField("ACTUAL_MILEAGE", ticked ? 0 : 1);
    setField("MILEAGE_EXCEEDS", 0);
}

void TfrmEditCar::chkMileageExceedsClick()
{
    setField("ACTUAL_MILEAGE", 0);
    setField("MILEAGE_EXCEEDS", chkMileageExceeds->isChecked() ? 1 : 0);
}

// --- Decoding ----------------------------------------------------------------------------

void TfrmEditCar::btnDecodeVinClick()
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    wire::ParamList answer = dm->DecodeVin(edtVin->text());
    const wire::Param *code = wire::findParam(answer, u"Code");
    const wire::Param *message = wire::findParam(answer, u"Message");
    // A missing Code gives -2, which no branch takes, so nothing happens; any other code besides
    // -1, 0 and 1 is passed over the same way.
    const qint64 value = code ? code->value.toInt() : -2;
    const QString title = QStringLiteral("VIN is incorrect");
    if (value == -1) {
        formMessages().error(this, title, message ? message->value.toText() : QString());
    } else if (value == 0) {
        applyVinAnswer(answer);
    } else if (value == 1) {
        // Code and Message are dropped so that the question lists only vehicle items.
        answer.removeIf([](const wire::Param &p) {
            return p.name.compare(QLatin1String("Code"), Qt::CaseInsensitive) == 0 ||
                   p.name.compare(QLatin1String("Message"), Qt::CaseInsensitive) == 0;
        });
        QString text =
            QStringLiteral("Check digit is invalid.\nDo you want to use this information?\n\n");
        for (const wire::Param &p : answer)
            text += p.name + QLatin1Char(':') + p.value.toText() + QLatin1Char('\n');
        if (formMessages().confirm(this, title, text))
            applyVinAnswer(answer);
    }
}

// Items are looked up by name; an item the answer lacks leaves its column as it is.
void TfrmEditCar::applyVinAnswer(const QList<wire::Param> &answer)
{
    static const struct
    {
        const char *item, *column;
    } map[] = {{"Model Year", "YEAR"},      {"Make", "MAKE"},
               {"Model", "MODEL"},          {"Body Type", "BODY_TYPE"},
               {"Engine Type", "ENGINE"},   {"Vehicle Type", "TYPE"},
               {"Vehicle Class", "CLASS"},  {"Transmission", "TRANSMISSION"},
               {"Trim Level", "TRIM_LEVEL"}};
    // Edit mode once before the loop; setField would otherwise do it on the first item.
    if (adsMaster->state() == net::Dataset::State::Browse)
        adsMaster->edit();
    for (const auto &m : map) {
        if (const wire::Param *p = wire::findParam(answer, latin(m.item)))
            setField(m.column, p->value.toText());
    }
}

void TfrmEditCar::btnDecodeZipClick(bool buyer)
{
    // The buyer's zip fills BUYER_CITY and BUYER_STATE, the location's zip the LOCATION_ columns.
    const QString zip = buyer ? edtBuyerZip->text() : edtLocationZip->text();
    carbooks::DecodeZip(this, *adsMaster, zip, latin(buyer ? "BUYER_CITY" : "LOCATION_CITY"),
                        latin(buyer ? "BUYER_STATE" : "LOCATION_STATE"));
}

void TfrmEditCar::btnMapClick(bool buyer)
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // The focus moves to the zip box first; the map gets the address, city and state, and an empty
    // fourth argument.
    QLineEdit *zip = buyer ? edtBuyerZip : edtLocationZip;
    zip->setFocus();
    if (buyer)
        dm->ShowMap(edtBuyerAddress->text(), edtBuyerCity->text(), edtBuyerState->text(),
                    QString());
    else
        dm->ShowMap(edtLocationAddress->text(), edtLocationCity->text(), edtLocationState->text(),
                    QString());
}

void TfrmEditCar::btnDamageTextClick()
{
    // The text is composed from the row's columns through this lookup; a column the row lacks
    // reads as null.
    const QString text = assignment::damageText([this](const QString &column) {
        const net::Field *f = adsMaster->findField(column);
        return f ? f->value() : QVariant();
    });
    // An empty text stores null rather than an empty string.
    setField("PRIMARY_DAMAGE", text.isEmpty() ? QVariant() : QVariant(text));
}

// --- Orgboxes ----------------------------------------------------------------------------

void TfrmEditCar::btnAddAdjusterClick()
{
    const QVariant vendor = fieldValue("VENDOR_ID");
    if (vendor.isNull()) {
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("You must select vendor before adding new filing entity"));
        return;
    }
    // Nothing happens when no orgbox hook is plugged in.
    if (!AddOrgbox)
        return;
    // Type 3, the type the adjuster list selects; a null id means nothing was added.
    const QVariant id = AddOrgbox(vendor.toLongLong(), lcbVendor->currentText(), 3);
    if (id.isNull())
        return;
    // Read again before setting the field, so that the combo can show the new adjuster; a new
    // adjuster has no filing entity yet, so that is cleared.
    adsAdjuster->refresh();
    setField("ADJUSTER_ID", id);
    setField("FILING_ID", QVariant());
}

void TfrmEditCar::btnAddFilingEntityClick()
{
    const QVariant vendor = fieldValue("VENDOR_ID");
    if (vendor.isNull()) {
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("You must select vendor before adding new filing entity"));
        return;
    }
    const QVariant adjuster = fieldValue("ADJUSTER_ID");
    if (adjuster.isNull()) {
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("You must select and adjuster before adding new filing entity"));
        return;
    }
    if (!AddOrgbox)
        return;
    const QVariant id = AddOrgbox(vendor.toLongLong(), lcbVendor->currentText(), 1);
    if (id.isNull())
        return;
    // Links the new box as a parent of the car's adjuster, which is what the filing entity list
    // selects, so it appears there after the refresh.
    dmMain()->ExecuteSql(
        QStringLiteral("insert into nw_orgbox_relationship (parent_orgbox_id, child_orgbox_id) "
                       "values (:parent_id, :child_id)"),
        {intParam(QStringLiteral("parent_id"), id),
         intParam(QStringLiteral("child_id"), adjuster)});
    adsFilingEntity->refresh();
    setField("FILING_ID", id);
}

// --- Address book and buyers -------------------------------------------------------------

void TfrmEditCar::pickFromBook(TfrmLookupBook *book, const std::function<void()> &copy)
{
    carbooks::PickFromBook(this, book, copy);
}

void TfrmEditCar::btnAddressBookClick()
{
    TfrmAddressBook *book = frmAddressBook();
    // Runs when the user picks an entry; each setField may switch the row to editing.
    pickFromBook(book, [this, book] {
        setField("BUSINESS_LOCATION", book->BusinessLocation());
        setField("LOCATION_NAME", book->EntryName());
        setField("LOCATION_CONTACT", book->Contact());
        setField("LOCATION_ADDRESS", book->Address());
        setField("LOCATION_CITY", book->City());
        setField("LOCATION_STATE", book->State());
        setField("LOCATION_ZIP", book->Zip());
        setField("PHONE_BUSINESS", book->PhoneBusiness());
        setField("PHONE_HOME", book->PhoneHome());
    });
}

void TfrmEditCar::btnBuyersListClick()
{
    carbooks::PickBuyer(this, *adsMaster);
}

bool TfrmEditCar::bookHoldsEntry(const QString &table, const QString &prefix) const
{
    return carbooks::HoldsEntry(*adsMaster, table, prefix);
}

void TfrmEditCar::btnAddToAddressBookClick()
{
    // Asks first; an entry with the same values under the LOCATION_ columns refuses the addition.
    if (!formMessages().confirm(
            this, windowTitle(),
            QStringLiteral("Are you sure you want to Add This Location To the Address Book?")))
        return;
    TdmMain *dm = dmMain();
    if (bookHoldsEntry(QStringLiteral("nw_address_book"), QStringLiteral("LOCATION_"))) {
        formMessages().warning(this, windowTitle(),
                               QStringLiteral("Address Book has the same Address you tried to add. "
                                              "This Location was not added."));
        return;
    }
    net::Params row;
    row.setInteger(QStringLiteral("network_id"), qint64(qvUser().NetworkID));
    // All values travel as bound parameters; the network is the user's, not the car's.
    row.setInteger(QStringLiteral("business_location"), fieldValue("BUSINESS_LOCATION"));
    const struct
    {
        const char *param, *column;
    } texts[] = {{"name", "LOCATION_NAME"},       {"contact", "LOCATION_CONTACT"},
                 {"address", "LOCATION_ADDRESS"}, {"city", "LOCATION_CITY"},
                 {"state", "LOCATION_STATE"},     {"zip", "LOCATION_ZIP"},
                 {"phone_home", "PHONE_HOME"},    {"phone_business", "PHONE_BUSINESS"}};
    for (const auto &t : texts)
        row.setText(latin(t.param), fieldValue(t.column));
    try {
        dm->ExecuteSql(
            QStringLiteral(
                " insert into nw_address_book  (network_id,business_location,name,contact,"
                "address,city,  state,zip,phone_home,phone_business)  values (:network_id,"
                ":business_location,:name,:contact,:address,:city,:state,:zip,:phone_home,"
                ":phone_business)"),
            row);
    } catch (const net::Error &e) {
        // A failed insert is logged and told; the book is then left as it is.
        qCWarning(lcCarEditor) << "address not added:" << e.text();
        formMessages().error(this, windowTitle(),
                             QStringLiteral("The Address was not added into the Address Book!!!"));
        return;
    }
    // A book that keeps its rows between picks shows the new entry.
    TfrmAddressBook *book = frmAddressBook();
    // Only a book whose rows are open is read again.
    if (!book || !book->adsMaster->isActive())
        return;
    try {
        book->adsMaster->close();
        book->adsMaster->open();
    } catch (const net::Error &e) {
        formMessages().error(this, windowTitle(), e.text());
    }
}

void TfrmEditCar::btnAddToBuyersListClick()
{
    carbooks::AddBuyerToList(this, *adsMaster);
}

void TfrmEditCar::cmbBuyerNameCloseUp()
{
    // Copies the chosen buyer's other columns from the buyers list into the row.
    carbooks::BuyerNameChosen(*adsMaster, *adsBuyers, cmbBuyerName->currentText());
}

// --- Money and title ---------------------------------------------------------------------

void TfrmEditCar::btnMoneyClick(const QString &grid)
{
    // Pending edits are posted before the grid opens with the car's ID.
    PostDataSets();
    if (RunMoneyGrid)
        RunMoneyGrid(grid, fieldValue(assignment::ID).toLongLong());
}

void TfrmEditCar::btnTitleApplicationClick()
{
    // Pending edits are posted before the form is filled from the car's ID and control number; any
    // standard exception is shown as an error.
    PostDataSets();
    try {
        dmMain()->FillPdfForm(fieldValue(assignment::ID).toLongLong(),
                              fieldValue(assignment::CTRL_NUM).toString());
    } catch (const std::exception &e) {
        formMessages().error(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

// --- Validation --------------------------------------------------------------------------

bool TfrmEditCar::DuplicateVinRefused()
{
    // The server answers a limited number of VINs per user: only a VIN this editing brought
    // (a new car's, a changed one) is asked about, also one still in its edit box (OK by
    // the keyboard leaves the focus there).
    adsMaster->runUpdateHandlers();
    // Trimmed, and compared with the VIN as it was read: an unchanged VIN is not asked about, nor
    // is an empty one.
    const QString vin = fieldValue(assignment::VIN).toString().trimmed();
    if (vin.isEmpty() || vin == m_vinAsRead)
        return false;
    // Every network's cars count, also those this network cannot see (the server counts
    // them without showing them); the car itself does not. The VIN travels as a bound value,
    // so a quote in it is just a character.
    net::Params params;
    params.setText(QStringLiteral("vin"), fieldValue(assignment::VIN));
    // The car's own ID, which the server leaves out of the count.
    params.setInteger(QStringLiteral("id"), fieldValue(assignment::ID));
    // Stays 0 when the query fails in a way that returns below.
    qint64 same = 0;
    try {
        same = dmMain()->QueryInteger(QStringLiteral("select nw_vin_count(:vin, :id) from dual"),
                                      params);
    } catch (const net::Error &e) {
        // Without the server nothing is saved either; the save says so.
        if (e.code() == net::Error::Timeout || e.isConnectionLoss())
            throw;
        // A check the server refused (too many VINs asked lately) or could not make is no
        // reason to keep the car from being saved. It is said once the car is saved: another
        // check may still keep it from that.
        m_vinNotChecked = e.text();
        // The check did not refuse; the note in m_vinNotChecked is shown after a successful save.
        return false;
    }
    // Cancel asked while the server counted: the editor closes without a question.
    return same > 0 && !CancelAsked() && !formMessages().confirm(
                           this, QStringLiteral("Warning"),
                           QStringLiteral("There is car in the system with the same VIN.\nDo "
                                          "you want to continue and save all the data?"));
}

bool TfrmEditCar::Validate()
{
    // Reasons are collected rather than stopping at the first, so the user sees every refusal
    // together; the VIN check runs even when earlier checks failed.
    bool ok = TfrmEditData::Validate();
    // Only this validation's VIN note may reach the warning after the save.
    m_vinNotChecked.clear();
    // A filing entity or adjuster that the lists do not offer for the vendor and adjuster
    // chosen shows as none and is not what the car would store; judged only when this
    // editing chose one of them, so that a car stored otherwise can still be saved.
    bool orgsChosen = false;
    for (const char *column : {"VENDOR_ID", "ADJUSTER_ID", "FILING_ID"}) {
        const net::Field &f = adsMaster->fieldByName(latin(column));
        // A column whose value differs from the value read counts as chosen in this editing.
        orgsChosen = orgsChosen || f.value() != f.oldValue();
    }
    // Null is always refused; a stored filing entity the list no longer offers is refused only
    // when one of the three columns changed, so an old car can still be saved unchanged.
    if (fieldValue("FILING_ID").isNull() || (orgsChosen && !filingEntityFitsAdjuster())) {
        AddReason(QStringLiteral("Filing Entity must be selected"));
        ok = false;
    }
    if (fieldValue("ADJUSTER_ID").isNull() || (orgsChosen && !adjusterFitsVendor())) {
        AddReason(QStringLiteral("Adjuster must be selected"));
        ok = false;
    }
    // True only when the server counts other cars with this VIN and the user declines to go on.
    if (DuplicateVinRefused()) {
        AddReason(QStringLiteral("Duplicate VIN"));
        ok = false;
    }
    const QVariant disposition = fieldValue("DISPOSITION_ID");
    // Null and zero are both refused.
    if (disposition.isNull() || disposition.toLongLong() == 0) {
        AddReason(QStringLiteral(
            "Car disposition must be set to Physical, Internet or Internet Enhanced on the "
            "Location tab"));
        ok = false;
    }
    return ok;
}
