/*
 * Edits the award of a car's auction on the car's assignment row, which is read together with its
 * pool's mail addresses. The pool columns are kept out of the update, so posting writes only the
 * assignment. RefreshData throws TNoPool when the car has no row with a pool, and Execute turns
 * that into a warning and mrCancel. On OK, the award is posted first and then optionally mailed to
 * the checked pool addresses. The buyers list behind the name box is read once per form.
 */
#include "workflow/frmawardcar.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "output/email.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbdateedit.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/carbooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAwardCar, "fendrake.workflow.awardcar", QtWarningMsg)

namespace {

// A car that cannot be awarded: the dialog says why instead of opening.
class TNoPool : public std::runtime_error
{
public:
    // Thrown only by RefreshData and caught only in Execute. Its "no pool" text is never shown;
    // the user sees NoPoolText.
    TNoPool() : std::runtime_error("no pool") {}
};

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

TfrmAwardCar *frmAwardCar()
{
    return AutoFormInstance<TfrmAwardCar>().data();
}

TfrmAwardCar *TfrmAwardCar::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmAwardCar>(owner);
}

TfrmAwardCar::TfrmAwardCar(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmAwardCar"));
    setWindowTitle(QStringLiteral("Awarding a Car"));

    // This is an inner join on the pool, so a car whose pool_id is null or names no pool returns
    // no row. RefreshData treats that as "no pool".
    adsMaster->setSql(
        QStringList{QStringLiteral("select a.*,p.pool_email,p.pool_fax,p.pool_email_manager"),
                    QStringLiteral("from nw_assignment a, nw_pool p"),
                    QStringLiteral("where a.id = :key"), QStringLiteral("and p.id=a.pool_id")});
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // The three joined pool columns are read for the mail but are not written back to
    // NW_ASSIGNMENT.
    for (const char *readOnly : {"POOL_EMAIL", "POOL_FAX", "POOL_EMAIL_MANAGER"})
        adsMaster->fieldSettings(S(readOnly)).setInUpdate(false);

    // The buyers of the user's network, ordered by name, supply the choices of the buyer box. The
    // network id is bound in openBuyers.
    adsBuyers = new net::Dataset(this);
    adsBuyers->setObjectName(QStringLiteral("adsBuyers"));
    adsBuyers->setTransport(adsMaster->transport());
    adsBuyers->setReadOnly(true);
    adsBuyers->setSql(QStringList{QStringLiteral("select *"), QStringLiteral("from nw_buyers"),
                                  QStringLiteral("where network_id = :network_id"),
                                  QStringLiteral("order by name")});
    adsBuyers->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);

    buildUi();
}

TfrmAwardCar::~TfrmAwardCar() = default;

void TfrmAwardCar::buildUi()
{
    auto *column = new QVBoxLayout(pnlClient);
    auto *form = new QFormLayout;
    column->addLayout(form);
    // A maxLength of 0 sets no limit, which is how the sale amount is created.
    const auto lineEdit = [this](const char *name, const char *field, int maxLength) {
        auto *edit = new QLineEdit(pnlClient);
        edit->setObjectName(S(name));
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        new data::LineEditBinding(dsMaster, S(field), edit);
        return edit;
    };
    const auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, pnlClient);
        b->setObjectName(S(name));
        return b;
    };
    const auto dateEdit = [this](const char *name, const char *field) {
        auto *edit = new data::DBDateEdit(pnlClient);
        edit->setObjectName(S(name));
        new data::DateEditBinding(dsMaster, S(field), edit);
        return edit;
    };

    edtSaleAmount = lineEdit("edtSaleAmount", "SALE_AMOUNT", 0);
    form->addRow(QStringLiteral("Sale Amount"), edtSaleAmount);
    cmbBuyerName = new QComboBox(pnlClient);
    cmbBuyerName->setObjectName(QStringLiteral("cmbBuyerName"));
    cmbBuyerName->setEditable(true);
    // Typed names are capped at 56 characters, the same as the buyer address.
    cmbBuyerName->lineEdit()->setMaxLength(56);
    // Binds BUYER_NAME to the box and offers the NAME values of adsBuyers. The pointer is kept
    // only to be marked unused below.
    auto *nameBinding =
        new data::LookupComboBinding(dsMaster, QStringLiteral("BUYER_NAME"), cmbBuyerName,
                                     adsBuyers, QStringLiteral("NAME"), QStringLiteral("NAME"));
    form->addRow(QStringLiteral("Buyer Name"), cmbBuyerName);
    edtBuyerAddress = lineEdit("edtBuyerAddress", "BUYER_ADDRESS", 56);
    form->addRow(QStringLiteral("Buyer Address"), edtBuyerAddress);
    edtBuyerCity = lineEdit("edtBuyerCity", "BUYER_CITY", 48);
    form->addRow(QStringLiteral("City"), edtBuyerCity);
    edtBuyerState = lineEdit("edtBuyerState", "BUYER_STATE", 4);
    form->addRow(QStringLiteral("State"), edtBuyerState);
    auto *zipRow = new QHBoxLayout;
    edtBuyerZip = lineEdit("edtBuyerZip", "BUYER_ZIP", 18);
    btnBuyerZip = button("btnBuyerZip", QStringLiteral("..."));
    btnBuyerZip->setMaximumWidth(28);
    zipRow->addWidget(edtBuyerZip, 1);
    zipRow->addWidget(btnBuyerZip);
    form->addRow(QStringLiteral("Zip"), zipRow);
    edtBuyerPhone = lineEdit("edtBuyerPhone", "BUYER_PHONE", 28);
    form->addRow(QStringLiteral("Phone"), edtBuyerPhone);
    dtBuyerDate = dateEdit("dtBuyerDate", "BUYER_DATE");
    form->addRow(QStringLiteral("Buyer's Date"), dtBuyerDate);
    dtAwardDate = dateEdit("dtAwardDate", "AUCTION_AWARD_DATE");
    form->addRow(QStringLiteral("Award Date"), dtAwardDate);

    auto *books = new QHBoxLayout;
    btnBuyersList = button("btnBuyersList", QStringLiteral("Buyer's List"));
    btnAddToBuyersList = button("btnAddToBuyersList", QStringLiteral("Add To Buyer's List"));
    books->addWidget(btnBuyersList);
    books->addWidget(btnAddToBuyersList);
    books->addStretch(1);
    column->addLayout(books);

    grpSendEmail = new QGroupBox(QStringLiteral("Send E-Mail On Exit"), pnlClient);
    grpSendEmail->setObjectName(QStringLiteral("grpSendEmail"));
    auto *mails = new QVBoxLayout(grpSendEmail);
    cbxPoolEmail = new QCheckBox(QStringLiteral("Pool E-Mail address"), grpSendEmail);
    cbxPoolEmail->setObjectName(QStringLiteral("cbxPoolEmail"));
    cbxPoolManagerEmail =
        new QCheckBox(QStringLiteral("Pool Manager E-Mail address"), grpSendEmail);
    cbxPoolManagerEmail->setObjectName(QStringLiteral("cbxPoolManagerEmail"));
    mails->addWidget(cbxPoolEmail);
    mails->addWidget(cbxPoolManagerEmail);
    column->addWidget(grpSendEmail);
    resize(440, 460);

    // Passes the typed zip and the names of the city and state fields of adsMaster to DecodeZip.
    connect(btnBuyerZip, &QPushButton::clicked, this, [this] {
        carbooks::DecodeZip(this, *adsMaster, edtBuyerZip->text(), QStringLiteral("BUYER_CITY"),
                            QStringLiteral("BUYER_STATE"));
    });
    connect(btnBuyersList, &QPushButton::clicked, this,
            [this] { carbooks::PickBuyer(this, *adsMaster); });
    connect(btnAddToBuyersList, &QPushButton::clicked, this,
            [this] { carbooks::AddBuyerToList(this, *adsMaster); });
    // A name chosen from the list goes to BuyerNameChosen together with the buyers dataset.
    connect(cmbBuyerName, &QComboBox::activated, this, [this](int) {
        carbooks::BuyerNameChosen(*adsMaster, *adsBuyers, cmbBuyerName->currentText());
    });
    Q_UNUSED(nameBinding);
}

// If the read fails, the error is only logged and the dialog still opens, with nothing offered in
// the buyer box.
void TfrmAwardCar::openBuyers()
{
    // The names the buyer box offers; read once, as the buyers list keeps its rows.
    if (adsBuyers->isActive())
        return;
    try {
        adsBuyers->setParam(QStringLiteral("network_id"), qint64(qvUser().NetworkID),
                            net::FieldType::Integer);
        adsBuyers->open();
    } catch (const net::Error &e) {
        qCWarning(lcAwardCar) << "buyers not read:" << e.text();
    }
}

// Only TNoPool is caught. The warning is parented to parentWidget because the dialog itself is not
// shown, and any other exception passes through.
int TfrmAwardCar::Execute(const QVariant &key, bool isNew)
{
    try {
        return TfrmEditData::Execute(key, isNew);
    } catch (const TNoPool &) {
        formMessages().warning(parentWidget(), windowTitle(), NoPoolText());
        return mrCancel;
    }
}

// Both mail boxes are unchecked for every car, so a choice made for one car never carries over to
// the next. The tooltips show the addresses that each box would use.
void TfrmAwardCar::RefreshData()
{
    TfrmEditData::RefreshData();
    // The car's row comes with its pool: no row, no pool. Nothing is ever inserted here.
    if (adsMaster->isEmpty())
        throw TNoPool();
    cbxPoolEmail->setChecked(false);
    cbxPoolManagerEmail->setChecked(false);
    cbxPoolEmail->setToolTip(adsMaster->fieldByName(u"POOL_EMAIL").asString());
    cbxPoolManagerEmail->setToolTip(adsMaster->fieldByName(u"POOL_EMAIL_MANAGER").asString());
    openBuyers();
}

// The base class posts first, so the mail describes an award that has already been saved. Any
// result other than mrOk sends nothing.
void TfrmAwardCar::PostOrCancel(int modalResult)
{
    TfrmEditData::PostOrCancel(modalResult);
    if (modalResult != mrOk)
        return;
    mailAward();
}

// Sends nothing without an award date or without a checked box. Each checked box adds its address
// only when the trimmed address is not blank: with both boxes checked, a blank pool address and a
// filled manager address, the mail has one recipient. For CTRL_NUM 1042 and POOL_STOCK_NUM 77, the
// subject starts "Assignment #: 1042, Pool Stock #: 77 awarded as of". An error is shown only when
// SendMail returns nonzero and the component gives error text.
void TfrmAwardCar::mailAward()
{
    const net::Field &awardDate = adsMaster->fieldByName(u"AUCTION_AWARD_DATE");
    if (awardDate.isNull() || !(cbxPoolEmail->isChecked() || cbxPoolManagerEmail->isChecked()))
        return;
    TEmail *email = m_email;
    // A component given through SetEmail takes priority over the data module's Email_ToSend.
    if (!email && dmMain())
        email = dmMain()->findChild<TEmail *>(QStringLiteral("Email_ToSend"));
    if (!email) {
        formMessages().error(this, windowTitle(),
                             QStringLiteral("The mail client is not available."));
        return;
    }
    email->ClearMessage();
    email->SetSubject(QStringLiteral("Assignment #: %1, Pool Stock #: %2 awarded as of %3...")
                          .arg(adsMaster->fieldByName(u"CTRL_NUM").asString(),
                               adsMaster->fieldByName(u"POOL_STOCK_NUM").asString(),
                               awardDate.asString()));
    email->Recipient.clear();
    const QString pool = adsMaster->fieldByName(u"POOL_EMAIL").asString().trimmed();
    const QString manager = adsMaster->fieldByName(u"POOL_EMAIL_MANAGER").asString().trimmed();
    if (cbxPoolEmail->isChecked() && !pool.isEmpty())
        email->Recipient << pool;
    if (cbxPoolManagerEmail->isChecked() && !manager.isEmpty())
        email->Recipient << manager;
    email->Attachment.clear();
    email->ShowDialog = true;
    // The award is posted; a mail that does not go out is only reported.
    if (email->SendMail() != 0 && !email->LastErrorText().isEmpty())
        formMessages().error(this, windowTitle(), email->LastErrorText());
}
