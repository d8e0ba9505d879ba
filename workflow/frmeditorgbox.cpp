/*
 * Edits one filing entity, the nw_orgbox row whose id is the :key parameter, on a General page of
 * bound fields and a Login page for its web login. New rows take their id from seq_nw_orgbox
 * through adsID and are prefilled from VendorID, VendorName and OrgboxType, which
 * AddOrgboxForVendor sets before Execute. adsLoginInfo holds the entity's login row, and
 * adsLoginUmbrella, its detail, lists every entity sharing that login; reopenLogin reloads both
 * after the master opens and after each login change. Logins are stored only through server
 * procedures or direct SQL.
 */
#include "workflow/frmeditorgbox.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "output/idselect.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/gridcolumns.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Visible columns of the entities grid; ORGBOX_ID is passed to Define separately and is read only
// when the selected entity is unlinked.
const QList<gridcolumns::Column> kUmbrellaColumns = {{"VENDOR_NAME", "Vendor Name", 30},
                                                     {"ORGBOX_NAME", "Entity Name", 30}};

// Builds a parameter set holding a single integer parameter, for the one-parameter statements
// below.
net::Params integerParam(const QString &name, const QVariant &value)
{
    net::Params params;
    params.setInteger(name, value);
    return params;
}

// True only for an active dataset in Edit or Insert; a null pointer gives false.
bool editingState(const net::Dataset *ds)
{
    return ds && ds->isActive() &&
           (ds->state() == net::Dataset::State::Edit || ds->state() == net::Dataset::State::Insert);
}

} // namespace

TfrmEditOrgbox *frmEditOrgbox()
{
    return AutoFormInstance<TfrmEditOrgbox>().data();
}

TfrmEditOrgbox *TfrmEditOrgbox::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditOrgbox>(owner);
}

// Opens the auto-created editor with a null key and returns the new entity's Key when the user
// confirms with OK. It returns a null QVariant when the form does not exist or the dialog ends any
// other way. The fields are set before Execute because InitNewRecord reads them, and they stay set
// on the form afterwards.
QVariant AddOrgboxForVendor(qint64 vendorId, const QString &vendorName, int orgboxType)
{
    TfrmEditOrgbox *editor = frmEditOrgbox();
    if (!editor)
        return {};
    editor->VendorID = vendorId;
    editor->VendorName = vendorName;
    editor->OrgboxType = orgboxType;
    if (editor->Execute(QVariant(), true) != TfrmEditBase::mrOk)
        return {};
    return editor->Key;
}

TfrmEditOrgbox::TfrmEditOrgbox(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmEditOrgbox"));
    setWindowTitle(QStringLiteral("Filing Entity"));
    resize(760, 480);

    // The :key parameter starts null; every nw_orgbox column is selected so each binding below
    // finds its field.
    adsMaster->setSql(QStringList{QStringLiteral("select *"), QStringLiteral("from nw_orgbox"),
                                  QStringLiteral("where id = :key")});
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_ORGBOX"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // Each open of the entity reloads its login data for the new key.
    adsMaster->onAfterOpen = [this](net::Dataset &) { adsMasterAfterPopulate(); };

    net::IDataTransport *transport = adsMaster->transport();
    // A read-only sequence query on the same transport; InitNewRecord runs it again for each new
    // entity.
    adsID = new net::Dataset(transport, this);
    adsID->setObjectName(QStringLiteral("adsID"));
    adsID->setReadOnly(true);
    adsID->setSql(QStringLiteral("select seq_nw_orgbox.nextval nextid from dual"));

    // The login row is never posted by the dataset: the server's own functions store it
    // with its password hash (see btnSaveLoginInfoClick). Its edit and insert states only
    // track what the user is typing.
    adsLoginInfo = new net::Dataset(transport, this);
    adsLoginInfo->setObjectName(QStringLiteral("adsLoginInfo"));
    adsLoginInfo->setSql(QStringList{QStringLiteral("select li.* "),
                                     QStringLiteral("from nw_login_info li"),
                                     QStringLiteral("where li.id = (select login_info_id from "
                                                    "nw_orgbox where id = :key)")});
    adsLoginInfo->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    dsLoginInfo = new data::DataSource(adsLoginInfo, this);
    dsLoginInfo->setObjectName(QStringLiteral("dsLoginInfo"));

    adsLoginUmbrella = new net::Dataset(transport, this);
    adsLoginUmbrella->setObjectName(QStringLiteral("adsLoginUmbrella"));
    adsLoginUmbrella->setReadOnly(true);
    // Entities whose login_info_id equals the login's id, each with its vendor's name, sorted by
    // vendor name.
    adsLoginUmbrella->setSql(
        QStringList{QStringLiteral("select v.name vendor_name, o.name orgbox_name, o.id orgbox_id"),
                    QStringLiteral("from nw_vendor v, nw_orgbox o"),
                    QStringLiteral("where login_info_id = :id_login_info and"),
                    QStringLiteral("o.vendor_id = v.id "), QStringLiteral("order by v.name ")});
    adsLoginUmbrella->setParam(QStringLiteral("id_login_info"), QVariant(),
                               net::FieldType::Integer);
    // Master link: :id_login_info is taken from the ID of adsLoginInfo's current row.
    adsLoginUmbrella->setMaster(adsLoginInfo, QStringLiteral("ID"),
                                QStringLiteral("id_login_info"));
    gridcolumns::Define(*adsLoginUmbrella, kUmbrellaColumns, {QStringLiteral("ORGBOX_ID")});
    dsLoginUmbrella = new data::DataSource(adsLoginUmbrella, this);
    dsLoginUmbrella->setObjectName(QStringLiteral("dsLoginUmbrella"));

    buildUi();

    connect(dsLoginInfo, &data::DataSource::stateChanged, this,
            &TfrmEditOrgbox::dsLoginInfoStateChange);
    connect(dsLoginInfo, &data::DataSource::errorOccurred, this, &TfrmEditOrgbox::ReportError);
    // After each reload of the entities, the columns are arranged when the dataset is open and the
    // controls are refreshed, since Disable Selected Login depends on there being rows.
    connect(adsLoginUmbrella, &net::Dataset::dataReset, this, [this] {
        if (adsLoginUmbrella->isActive())
            gridcolumns::Arrange(*adsLoginUmbrella, *grdLoginUmbrella, kUmbrellaColumns);
        UpdateLoginControls();
    });
    // Sets the enabled states once before any data is loaded.
    UpdateLoginControls();
}

TfrmEditOrgbox::~TfrmEditOrgbox() = default;

// Makes a line edit bound to a column of dsMaster; maxLength caps the characters the user can
// type.
QLineEdit *TfrmEditOrgbox::lineEdit(QWidget *parent, const char *name, const char *field,
                                    int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    new data::LineEditBinding(dsMaster, QString::fromLatin1(field), edit);
    return edit;
}

void TfrmEditOrgbox::buildUi()
{
    auto *column = new QVBoxLayout(pnlClient);
    PageControl1 = new QTabWidget(pnlClient);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsGeneral = buildGeneralPage();
    tsLogin = buildLoginPage();
    PageControl1->addTab(tsGeneral, QStringLiteral("General Info"));
    PageControl1->addTab(tsLogin, QStringLiteral("Login Info"));
    column->addWidget(PageControl1);
}

QWidget *TfrmEditOrgbox::buildGeneralPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGeneral"));
    auto *grid = new QGridLayout(page);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);

    txtName = lineEdit(page, "txtName", "NAME", 56);
    left->addRow(QStringLiteral("Name"), txtName);
    left->addRow(QStringLiteral("Address 1"), lineEdit(page, "txtAddress1", "ADDRESS1", 56));
    left->addRow(QStringLiteral("Address 2"), lineEdit(page, "txtAddress2", "ADDRESS2", 56));
    cmbType = new QComboBox(page);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    // The type combo is bound only when the data module exists; it shows NAME and stores ID from
    // qryOrgBoxType, which adsMasterAfterPopulate opens.
    if (TdmMain *dm = dmMain())
        new data::LookupComboBinding(dsMaster, QStringLiteral("TYPE"), cmbType, dm->qryOrgBoxType,
                                     QStringLiteral("ID"), QStringLiteral("NAME"));
    left->addRow(QStringLiteral("Type"), cmbType);
    left->addRow(QStringLiteral("City"), lineEdit(page, "txtCity", "CITY", 36));
    left->addRow(QStringLiteral("State"), lineEdit(page, "txtState", "STATE", 4));
    left->addRow(QStringLiteral("Zip"), lineEdit(page, "txtZip", "ZIP", 20));

    right->addRow(QStringLiteral("Phone"), lineEdit(page, "txtPhone", "PHONE", 28));
    right->addRow(QStringLiteral("Fax"), lineEdit(page, "txtFax", "FAX", 28));
    right->addRow(QStringLiteral("NATB #"), lineEdit(page, "txtNatbNum", "NATB_NUM", 20));
    right->addRow(QStringLiteral("E-Mail"), lineEdit(page, "txtEmail", "EMAIL", 50));
    right->addRow(QStringLiteral("Internal Inventory #"),
                  lineEdit(page, "txtInventoryNum", "INVENTORY_NUM", 12));
    QLineEdit *payee = lineEdit(page, "txtCompanyName", "COMPANY_NAME", 50);
    payee->setToolTip(QStringLiteral("This is Payee that will be used on Checks, \n"
                                     "if it is blank, Name will be used instead"));
    right->addRow(QStringLiteral("Payee"), payee);
    right->addRow(QStringLiteral("Name For Title"),
                  lineEdit(page, "txtNameForTitle", "NAME_FOR_TITLE", 56));
    // Row 1 has no widgets; stretching it keeps both forms at the top of the page.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    return page;
}

QWidget *TfrmEditOrgbox::buildLoginPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsLogin"));
    auto *column = new QVBoxLayout(page);

    auto *buttons = new QHBoxLayout;
    btnCreateNew = new QPushButton(QStringLiteral("Create New"), page);
    btnCreateNew->setObjectName(QStringLiteral("btnCreateNew"));
    btnAddToExistingLogin = new QPushButton(QStringLiteral("Add To Existing Login"), page);
    btnAddToExistingLogin->setObjectName(QStringLiteral("btnAddToExistingLogin"));
    buttons->addWidget(btnCreateNew);
    buttons->addWidget(btnAddToExistingLogin);
    buttons->addStretch(1);
    column->addLayout(buttons);

    gbLoginInfo = new QGroupBox(QStringLiteral("Login Info"), page);
    gbLoginInfo->setObjectName(QStringLiteral("gbLoginInfo"));
    auto *group = new QVBoxLayout(gbLoginInfo);
    auto *form = new QFormLayout;
    txtUsername = new QLineEdit(gbLoginInfo);
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    txtUsername->setMaxLength(15);
    // Only the username is bound. The password fields are not bound: btnSaveLoginInfoClick reads
    // them and clearPasswords empties them.
    new data::LineEditBinding(dsLoginInfo, QStringLiteral("LOGIN_NAME"), txtUsername);
    form->addRow(QStringLiteral("Username"), txtUsername);
    txtPassword = new QLineEdit(gbLoginInfo);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setMaxLength(15);
    form->addRow(QStringLiteral("New Password"), txtPassword);
    txtPasswordConfirm = new QLineEdit(gbLoginInfo);
    txtPasswordConfirm->setObjectName(QStringLiteral("txtPasswordConfirm"));
    txtPasswordConfirm->setEchoMode(QLineEdit::Password);
    txtPasswordConfirm->setMaxLength(15);
    form->addRow(QStringLiteral("Repeat Password"), txtPasswordConfirm);
    group->addLayout(form);
    group->addWidget(new QLabel(QStringLiteral("Entities"), gbLoginInfo));
    // A read-only grid with whole-row selection; its current row is the entity that Disable
    // Selected Login unlinks.
    grdLoginUmbrella = new data::DBGrid(gbLoginInfo);
    grdLoginUmbrella->setObjectName(QStringLiteral("grdLoginUmbrella"));
    grdLoginUmbrella->setDataSource(dsLoginUmbrella);
    grdLoginUmbrella->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLoginUmbrella->setSelectionBehavior(QAbstractItemView::SelectRows);
    group->addWidget(grdLoginUmbrella, 1);
    auto *saveRow = new QHBoxLayout;
    btnSaveLoginInfo = new QPushButton(QStringLiteral("Save"), gbLoginInfo);
    btnSaveLoginInfo->setObjectName(QStringLiteral("btnSaveLoginInfo"));
    btnCancelLoginInfo = new QPushButton(QStringLiteral("Cancel"), gbLoginInfo);
    btnCancelLoginInfo->setObjectName(QStringLiteral("btnCancelLoginInfo"));
    saveRow->addStretch(1);
    saveRow->addWidget(btnSaveLoginInfo);
    saveRow->addWidget(btnCancelLoginInfo);
    group->addLayout(saveRow);
    column->addWidget(gbLoginInfo, 1);

    btnDisableSelectedLogin = new QPushButton(QStringLiteral("Disable Selected Login"), page);
    btnDisableSelectedLogin->setObjectName(QStringLiteral("btnDisableSelectedLogin"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnDisableSelectedLogin);
    bottom->addStretch(1);
    column->addLayout(bottom);

    connect(btnCreateNew, &QPushButton::clicked, this, &TfrmEditOrgbox::btnCreateNewClick);
    connect(btnAddToExistingLogin, &QPushButton::clicked, this,
            &TfrmEditOrgbox::btnAddToExistingLoginClick);
    connect(btnSaveLoginInfo, &QPushButton::clicked, this, &TfrmEditOrgbox::btnSaveLoginInfoClick);
    connect(btnCancelLoginInfo, &QPushButton::clicked, this,
            &TfrmEditOrgbox::btnCancelLoginInfoClick);
    connect(btnDisableSelectedLogin, &QPushButton::clicked, this,
            &TfrmEditOrgbox::btnDisableSelectedLoginClick);
    // A new password of an existing login is a change of the login like its name.
    for (QLineEdit *edit : {txtPassword, txtPasswordConfirm})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            // textEdited fires only for user typing, not for clear(), so clearing the passwords
            // never starts an edit. An edit starts only from Browse on an existing login; during
            // an insert nothing changes.
            if (adsLoginInfo->isActive() && !adsLoginInfo->isEmpty() &&
                adsLoginInfo->state() == net::Dataset::State::Browse)
                adsLoginInfo->edit();
        });
    return page;
}

void TfrmEditOrgbox::InitNewRecord()
{
    // The base initialisation runs first, then the vendor fields; an OrgboxType of 0 leaves TYPE
    // as the base set it.
    TfrmEditData::InitNewRecord();
    adsMaster->fieldByName(u"VENDOR_ID").setValue(VendorID);
    adsMaster->fieldByName(u"NAME_FOR_TITLE").setValue(VendorName);
    if (OrgboxType != 0)
        adsMaster->fieldByName(u"TYPE").setValue(OrgboxType);
    // Closing and opening runs the sequence query again, so each new entity gets a fresh number;
    // when no row or no NEXTID comes back, the new record fails with net::Error.
    adsID->close();
    adsID->open();
    if (adsID->isEmpty() || adsID->fieldByName(u"NEXTID").isNull())
        throw net::Error(QStringLiteral("No new key for the entity"));
    adsMaster->fieldByName(u"ID").setValue(adsID->fieldByName(u"NEXTID").asInteger());
}

bool TfrmEditOrgbox::Validate()
{
    // Every check runs and adds its reason, so the user sees all problems at once instead of only
    // the first.
    bool ok = TfrmEditData::Validate();
    if (adsMaster->isActive() && adsMaster->fieldByName(u"TYPE").isNull()) {
        AddReason(QStringLiteral("Entity type must be selected"));
        ok = false;
    }
    // A login being typed is stored only by its own Save.
    if (loginEditing()) {
        AddReason(QStringLiteral("The web login is not saved: Save or Cancel it first"));
        ok = false;
    }
    return ok;
}

void TfrmEditOrgbox::showEvent(QShowEvent *event)
{
    TfrmEditData::showEvent(event);
    // Only when the program shows the form, not when the window system re-shows it, does the
    // General page come to the front.
    if (!event->spontaneous())
        PageControl1->setCurrentWidget(tsGeneral);
}

void TfrmEditOrgbox::adsMasterAfterPopulate()
{
    // The type lookup is opened on first use so the type combo can show names.
    if (TdmMain *dm = dmMain(); dm && !dm->qryOrgBoxType->isActive())
        dm->qryOrgBoxType->open();
    // Passwords typed for a previous entity are cleared before the login of this one loads.
    clearPasswords();
    reopenLogin();
}

void TfrmEditOrgbox::reopenLogin()
{
    // The key is copied from the master's parameter, so the login follows the entity shown. The
    // entities are closed before their master and opened after it, because their parameter comes
    // from the login row's ID.
    adsLoginInfo->setParam(QStringLiteral("key"), adsMaster->params().value(u"key"),
                           net::FieldType::Integer);
    adsLoginUmbrella->close();
    adsLoginInfo->close();
    adsLoginInfo->open();
    adsLoginUmbrella->open();
    UpdateLoginControls();
}

void TfrmEditOrgbox::clearPasswords()
{
    txtPassword->clear();
    txtPasswordConfirm->clear();
}

bool TfrmEditOrgbox::loginEditing() const
{
    return editingState(adsLoginInfo);
}

void TfrmEditOrgbox::dsLoginInfoStateChange()
{
    // Save and Cancel follow the edit and insert states.
    UpdateLoginControls();
}

void TfrmEditOrgbox::UpdateLoginControls()
{
    // With no login and no edit, Create New and Add To Existing Login are on and the fields are
    // off. With a login in Browse, the fields are on but Save and Cancel stay off until typing
    // starts an edit. In Insert or Edit, Save and Cancel are on and both create buttons are off.
    const bool editing = loginEditing();
    const bool hasLogin = adsLoginInfo->isActive() && !adsLoginInfo->isEmpty();
    btnCreateNew->setEnabled(!hasLogin && !editing);
    btnAddToExistingLogin->setEnabled(!hasLogin && !editing);
    txtUsername->setEnabled(hasLogin || editing);
    txtPassword->setEnabled(hasLogin || editing);
    txtPasswordConfirm->setEnabled(hasLogin || editing);
    btnSaveLoginInfo->setEnabled(editing);
    btnCancelLoginInfo->setEnabled(editing);
    // An existing login keeps its password unless a new one is typed.
    txtPassword->setPlaceholderText(hasLogin && adsLoginInfo->state() != net::Dataset::State::Insert
                                        ? QStringLiteral("unchanged")
                                        : QString());
    btnDisableSelectedLogin->setEnabled(adsLoginUmbrella->isActive() &&
                                        !adsLoginUmbrella->isEmpty());
}

void TfrmEditOrgbox::btnCreateNewClick()
{
    try {
        // The dataset is opened when needed so insert has a dataset to add to; an error is
        // reported, and the controls are refreshed in either case.
        if (!adsLoginInfo->isActive())
            adsLoginInfo->open();
        clearPasswords();
        adsLoginInfo->insert();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
    UpdateLoginControls();
}

void TfrmEditOrgbox::btnSaveLoginInfoClick()
{
    if (!loginEditing())
        return;
    // Example: a new login "abc" with no password gets BlankLoginMessage; an existing login with a
    // changed name and both password fields empty passes both checks. The mismatch check compares
    // the trimmed texts.
    const bool isNew = adsLoginInfo->state() == net::Dataset::State::Insert;
    const QString name = txtUsername->text().trimmed();
    const QString password = txtPassword->text().trimmed();
    // A new login needs a password; an existing one keeps its own when none is typed.
    if (name.isEmpty() || (isNew && password.isEmpty())) {
        formMessages().error(this, windowTitle(), BlankLoginMessage());
        return;
    }
    if (password != txtPasswordConfirm->text().trimmed()) {
        formMessages().error(this, windowTitle(), PasswordMismatchMessage());
        return;
    }
    // A separate dataset on the same transport runs the procedure. Creation passes the entity's
    // Key and declares an output RESULT; an update passes the login's ID. An empty password is
    // sent as null.
    net::Dataset call(adsMaster->transport());
    net::Params &p = call.params();
    if (isNew) {
        call.setStoredProcName(QStringLiteral("NW_CREATE_WEB_LOGIN"));
        p.add(QStringLiteral("P_ORGBOX_ID"), net::FieldType::Integer).value = Key.toLongLong();
    } else {
        call.setStoredProcName(QStringLiteral("NW_UPDATE_WEB_LOGIN"));
        p.add(QStringLiteral("P_LOGIN_ID"), net::FieldType::Integer).value =
            adsLoginInfo->fieldByName(u"ID").value();
    }
    p.add(QStringLiteral("P_LOGIN_NAME"), net::FieldType::Text).value = name;
    p.add(QStringLiteral("P_PASSWORD"), net::FieldType::Text).value =
        password.isEmpty() ? QVariant() : QVariant(password);
    if (isNew)
        p.add(QStringLiteral("RESULT"), net::FieldType::Integer, net::ParamDirection::Out);
    try {
        call.execProc();
    } catch (const net::Error &e) {
        // The row stays as typed, so the user can correct it.
        ReportError(e.text());
        return;
    }
    // The procedure stored the login, so the row in memory, which was never posted, is cancelled
    // and reopenLogin reads what the server holds. An error while reloading is reported on its
    // own, since the save itself succeeded.
    adsLoginInfo->cancel();
    clearPasswords();
    try {
        reopenLogin();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmEditOrgbox::btnCancelLoginInfoClick()
{
    if (!loginEditing())
        return;
    // Discards the typed name and the typed passwords.
    adsLoginInfo->cancel();
    clearPasswords();
    UpdateLoginControls();
}

void TfrmEditOrgbox::btnAddToExistingLoginClick()
{
    QString name;
    try {
        // Lists the logins already used by entities of vendors in the current user's network, with
        // NetworkID put into the SQL text. A result of 0 is taken as nothing chosen.
        const qint64 login = TfrmIDSelect::Execute(
            QStringLiteral("Select Existing Login Name"),
            QStringLiteral("select distinct li.id, li.login_name as name from nw_login_info li, "
                           "nw_orgbox o, nw_vendor v where v.network_id = %1 and o.vendor_id = "
                           "v.id and li.id = o.login_info_id order by name")
                .arg(qvUser().NetworkID),
            name);
        if (login == 0)
            return;
        // Links this entity (Key) to the chosen login, then reloads so the grid lists it among the
        // login's entities.
        net::Params params = integerParam(QStringLiteral("login_id"), login);
        params.setValue(QStringLiteral("id"), Key.toLongLong(), net::FieldType::Integer);
        dmMain()->ExecuteSql(
            QStringLiteral("update nw_orgbox set login_info_id = :login_id where id = :id"),
            params);
        reopenLogin();
    } catch (const net::Error &e) {
        // Any server error is shown after UmbrellaErrorMessage, on a new line.
        formMessages().error(this, windowTitle(),
                             UmbrellaErrorMessage() + QStringLiteral("\n") + e.text());
    }
}

void TfrmEditOrgbox::btnDisableSelectedLoginClick()
{
    if (!adsLoginUmbrella->isActive() || adsLoginUmbrella->isEmpty())
        return;
    if (!formMessages().confirm(this, windowTitle(), DisableQuestion()))
        return;
    // The login id is read before the entity row goes. The entity unlinked is the grid's selected
    // row, which may be another entity sharing the login.
    const QVariant loginId = adsLoginInfo->fieldByName(u"ID").value();
    try {
        dmMain()->ExecuteSql(
            QStringLiteral("update nw_orgbox set login_info_id = null where id = :id"),
            integerParam(QStringLiteral("id"),
                         adsLoginUmbrella->fieldByName(u"ORGBOX_ID").value()));
        // The row is removed from the grid's data only; the cleanup that follows may delete the
        // login and reloads.
        adsLoginUmbrella->removeCurrentRow();
        adsLoginUmbrellaAfterDelete(loginId);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmEditOrgbox::adsLoginUmbrellaAfterDelete(const QVariant &loginId)
{
    // A login that no entity uses any more is removed.
    dmMain()->ExecuteSql(QStringLiteral("delete from nw_login_info where id = :id and not exists "
                                        "(select id from nw_orgbox where login_info_id = :id)"),
                         integerParam(QStringLiteral("id"), loginId));
    // Reloads so the grid and the buttons show what is left of the login.
    reopenLogin();
}
