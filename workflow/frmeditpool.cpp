/*
 * Edits one row of nw_pool, found by its integer id, through the master dataset and data source of
 * TfrmEditData. Each input is bound to a column of dsMaster, so typing changes the master row
 * directly. A new pool gets the user's network and a key from the pool sequence, read by a second
 * read-only dataset on the master's transport. The button next to the pool zip asks the main data
 * module to decode the zip and writes the city and state it returns into the row. The NAME column
 * is never written back, because the server computes it.
 */
#include "workflow/frmeditpool.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/texts.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/wire/value.h"
#include "workflow/autoform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmEditPool *frmEditPool()
{
    return AutoFormInstance<TfrmEditPool>().data();
}

TfrmEditPool *TfrmEditPool::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditPool>(owner);
}

TfrmEditPool::TfrmEditPool(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmEditPool"));
    setWindowTitle(QStringLiteral("Pool"));

    // The key parameter is declared here with a null value and integer type; the master query
    // returns at most the one pool row whose id equals it.
    adsMaster->setSql(QStringList{QStringLiteral("select *"), QStringLiteral("from nw_pool"),
                                  QStringLiteral("where id = :key")});
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    // Saves go to NW_POOL and find their row by ID, the same column the query selects on.
    adsMaster->setUpdateTableName(QStringLiteral("NW_POOL"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // Computed by the server from the pool name.
    adsMaster->fieldSettings(QStringLiteral("NAME")).setInUpdate(false);

    // Uses the master's transport, so the key query goes over the same link as the pool row it
    // keys. It only reads, so it is marked read-only.
    adsID = new net::Dataset(this);
    adsID->setObjectName(QStringLiteral("adsID"));
    adsID->setTransport(adsMaster->transport());
    adsID->setReadOnly(true);
    adsID->setSql(QStringLiteral("select seq_nw_pool.nextval nextid from dual"));

    buildUi();
}

TfrmEditPool::~TfrmEditPool() = default;

// Creates an edit on pnlClient and binds it to the named column of dsMaster. A maxLength of zero
// or less leaves Qt's default limit, as for the ASPA # field.
QLineEdit *TfrmEditPool::lineEdit(const char *name, const char *field, int maxLength)
{
    auto *edit = new QLineEdit(pnlClient);
    edit->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    new data::LineEditBinding(dsMaster, QString::fromLatin1(field), edit);
    return edit;
}

void TfrmEditPool::buildUi()
{
    // Two form columns with equal stretch, so each takes half of the client panel's width.
    auto *columns = new QHBoxLayout(pnlClient);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    txtCode = lineEdit("txtCode", "CODE", 6);
    left->addRow(QStringLiteral("Code"), txtCode);
    left->addRow(QStringLiteral("ASPA #"), lineEdit("txtAspaMem", "ASPAMEM", 0));
    left->addRow(QStringLiteral("Company Name"), lineEdit("txtCompanyName", "COMPANY_NAME", 100));
    left->addRow(QStringLiteral("Manager"), lineEdit("txtManager", "MANAGER", 52));
    left->addRow(QStringLiteral("Contact"), lineEdit("txtContact", "CONTACT", 52));
    txtPoolName = lineEdit("txtPoolName", "POOL_NAME", 60);
    left->addRow(QStringLiteral("Pool Name"), txtPoolName);
    left->addRow(QStringLiteral("Pool Address"), lineEdit("txtPoolAddress", "POOL_ADDRESS", 60));
    txtPoolCity = lineEdit("txtPoolCity", "POOL_CITY", 40);
    left->addRow(QStringLiteral("Pool City"), txtPoolCity);
    txtPoolState = lineEdit("txtPoolState", "POOL_STATE", 4);
    left->addRow(QStringLiteral("Pool State"), txtPoolState);
    // The zip edit takes the row's stretch and the decode button stays at most 28 pixels wide.
    auto *zipRow = new QHBoxLayout;
    txtPoolZip = lineEdit("txtPoolZip", "POOL_ZIP", 20);
    btnZipDecode = new QPushButton(QStringLiteral("..."), pnlClient);
    btnZipDecode->setObjectName(QStringLiteral("btnZipDecode"));
    btnZipDecode->setMaximumWidth(28);
    zipRow->addWidget(txtPoolZip, 1);
    zipRow->addWidget(btnZipDecode);
    left->addRow(QStringLiteral("Pool Zip"), zipRow);
    left->addRow(QStringLiteral("Pool Phone"), lineEdit("txtPoolPhone", "POOL_PHONE", 28));
    left->addRow(QStringLiteral("Pool Fax"), lineEdit("txtPoolFax", "POOL_FAX", 28));

    right->addRow(QStringLiteral("Company Address"),
                  lineEdit("txtCompanyAddress", "COMPANY_ADDRESS", 100));
    right->addRow(QStringLiteral("Company City"), lineEdit("txtCompanyCity", "COMPANY_CITY", 60));
    right->addRow(QStringLiteral("Company State"), lineEdit("txtCompanyState", "COMPANY_STATE", 6));
    right->addRow(QStringLiteral("Company Zip"), lineEdit("txtCompanyZip", "COMPANY_ZIP", 14));
    right->addRow(QStringLiteral("Company Phone"),
                  lineEdit("txtCompanyPhone", "COMPANY_PHONE", 28));
    right->addRow(QStringLiteral("Company Fax"), lineEdit("txtCompanyFax", "COMPANY_FAX", 28));

    auto *mails = new QGroupBox(QStringLiteral("E-Mails"), pnlClient);
    mails->setObjectName(QStringLiteral("grpEmails"));
    auto *mailForm = new QFormLayout(mails);
    mailForm->addRow(QStringLiteral("Contact"), lineEdit("txtPoolEmail", "POOL_EMAIL", 50));
    mailForm->addRow(QStringLiteral("Titles"),
                     lineEdit("txtPoolEmailTitle", "POOL_EMAIL_TITLE", 50));
    mailForm->addRow(QStringLiteral("Dispatch"),
                     lineEdit("txtPoolEmailDispatch", "POOL_EMAIL_DISPATCH", 50));
    mailForm->addRow(QStringLiteral("Manager"),
                     lineEdit("txtPoolEmailManager", "POOL_EMAIL_MANAGER", 50));
    right->addRow(mails);

    memPoolComments = new QPlainTextEdit(pnlClient);
    memPoolComments->setObjectName(QStringLiteral("memPoolComments"));
    new data::PlainTextBinding(dsMaster, QStringLiteral("POOL_COMMENTS"), memPoolComments);
    right->addRow(QStringLiteral("Comments"), memPoolComments);

    chkSendTitleToPool = new QCheckBox(QStringLiteral("Send Title To Pool"), pnlClient);
    chkSendTitleToPool->setObjectName(QStringLiteral("chkSendTitleToPool"));
    new data::CheckBoxBinding(dsMaster, QStringLiteral("SEND_TITLE_TO_POOL"), chkSendTitleToPool);
    chkActive = new QCheckBox(QStringLiteral("Active"), pnlClient);
    chkActive->setObjectName(QStringLiteral("chkActive"));
    new data::CheckBoxBinding(dsMaster, QStringLiteral("ACTIVE"), chkActive);
    right->addRow(chkSendTitleToPool);
    right->addRow(chkActive);

    auto *method = new QGroupBox(QStringLiteral("Preferred Contact Method"), pnlClient);
    method->setObjectName(QStringLiteral("grpContactMethod"));
    auto *methodRow = new QHBoxLayout(method);
    rgContactMethod = new QButtonGroup(method);
    rgContactMethod->setObjectName(QStringLiteral("rgContactMethod"));
    // Button ids follow caption order, Fax 0 and E-Mail 1, and these are the ids the binding below
    // works with. Removing the hyphen from the caption gives the object names rbContactFax and
    // rbContactEMail.
    int id = 0;
    for (const char *caption : {"Fax", "E-Mail"}) {
        auto *b = new QRadioButton(QString::fromLatin1(caption), method);
        b->setObjectName(QStringLiteral("rbContact") + QString::fromLatin1(caption).remove(u'-'));
        rgContactMethod->addButton(b, id++);
        methodRow->addWidget(b);
    }
    new data::RadioGroupBinding(dsMaster, QStringLiteral("CONTACT_METHOD"), rgContactMethod, {0, 1},
                                method);
    right->addRow(method);

    connect(btnZipDecode, &QPushButton::clicked, this, &TfrmEditPool::btnZipDecodeClick);
}

// Runs the base initialisation first, then fills NETWORK_ID and ID. adsID is closed and opened
// again so that each new record runs the sequence query anew instead of reading the row fetched
// last time. If there is no row or NEXTID is null, it throws before any ID is set.
void TfrmEditPool::InitNewRecord()
{
    TfrmEditData::InitNewRecord();
    adsMaster->fieldByName(u"NETWORK_ID").setValue(qvUser().NetworkID);
    adsID->close();
    adsID->open();
    if (adsID->isEmpty() || adsID->fieldByName(u"NEXTID").isNull())
        throw net::Error(QStringLiteral("No new key for the pool"));
    adsMaster->fieldByName(u"ID").setValue(adsID->fieldByName(u"NEXTID").asInteger());
}

// Returns quietly if there is no main data module or the master isn't open. An empty answer shows
// the zip that could not be decoded, and an answer holding an "error" parameter shows that
// parameter's text. Otherwise the city is put in proper case. A missing city or state parameter
// writes an empty string.
void TfrmEditPool::btnZipDecodeClick()
{
    TdmMain *dm = dmMain();
    if (!dm || !adsMaster->isActive())
        return;
    const QString zip = txtPoolZip->text();
    const std::optional<wire::ParamList> answer = dm->DecodeZip(zip);
    if (!answer) {
        formMessages().error(this, windowTitle(), QStringLiteral("Cannot decode ZIP: %1").arg(zip));
        return;
    }
    if (const wire::Param *error = wire::findParam(*answer, u"error")) {
        formMessages().error(this, windowTitle(), error->value.toText());
        return;
    }
    const wire::Param *city = wire::findParam(*answer, u"city");
    const wire::Param *state = wire::findParam(*answer, u"state");
    try {
        // Only a row in browse state is put into edit here; in any other state the fields are
        // written as the row stands.
        if (adsMaster->state() == net::Dataset::State::Browse)
            adsMaster->edit();
        adsMaster->fieldByName(u"POOL_CITY")
            .setValue(ucl::ProperCase(city ? city->value.toText() : QString()));
        adsMaster->fieldByName(u"POOL_STATE").setValue(state ? state->value.toText() : QString());
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}
