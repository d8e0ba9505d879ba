/*
 * Edits the checks of one car in the inherited edit grid, with the row hooks sharing two flags
 * across one insert and post. Before an insert the user is asked whether the check is outgoing,
 * unless an offer is being made. After the insert the row gets its direction, date and editor, and
 * for an outgoing check the next-number procedure runs and NUM is held at "0". Before a post the
 * type is required, and a fresh incoming check arms m_offer. After that post, the matching
 * outgoing check is offered, inserted with the same type, priced by the server-side calculator and
 * posted.
 */
#include "workflow/frmeditchecks.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "platform/data/bindings.h"
#include "platform/data/dbdateedit.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/autoform.h"
#include "workflow/moneygrids.h"
#include "frame/ucl/moneytext.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

// The stored CHECK_TYPE values: the same 1, 2 and 3 that the combo writes and the filters test.
enum CheckType : qint64
{
    ProceedsFromSale = 1,
    AdvanceCharges = 2,
    LossOnSale = 3
};

// Names in type order: the combo pairs them with the values 1, 2 and 3, so entry n-1 names type n.
const QStringList &checkTypeNames()
{
    static const QStringList names{QStringLiteral("Proceeds From Sale"),
                                   QStringLiteral("Advanced Charges"),
                                   QStringLiteral("Loss On Sale")};
    return names;
}

} // namespace

TfrmEditChecks *frmEditChecks()
{
    return AutoFormInstance<TfrmEditChecks>().data();
}

TfrmEditChecks *TfrmEditChecks::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditChecks>(owner);
}

QString TfrmEditChecks::CheckTypeName(qint64 type)
{
    return moneygrid::typeName(checkTypeNames(), type);
}

TfrmEditChecks::TfrmEditChecks(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmEditChecks"));
    setWindowTitle(QStringLiteral("Checks"));

    adsMaster->setSql(QStringList{
        QStringLiteral("select"), QStringLiteral("       id, num, date_time, amount, reference,"),
        QStringLiteral("       edited_by, incoming, memo, "),
        QStringLiteral("       check_type, assignment_id"), QStringLiteral("from nw_check"),
        QStringLiteral("where assignment_id = :id")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QString::fromLatin1(assignment::CHECK_TABLE));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // CHECK_TYPE_MEMO is computed on the client by adsMasterCalcFields and is never read from the
    // table.
    adsMaster->addCalcField(QStringLiteral("CHECK_TYPE_MEMO"), net::FieldType::Text, 30);
    for (const char *hidden : {"ID", "MEMO", "CHECK_TYPE", "ASSIGNMENT_ID"})
        adsMaster->fieldSettings(QString::fromLatin1(hidden)).setVisible(false);
    const moneygrid::Column columns[] = {
        {"NUM", "Check #", 11},        {"DATE_TIME", "Date", 15},
        {"AMOUNT", "Amount", 11},      {"CHECK_TYPE_MEMO", "Check Type", 24},
        {"REFERENCE", "Ref", 22},      {"INCOMING", "Incoming", 8},
        {"EDITED_BY", "Edited By", 20}};
    moneygrid::setColumns(*adsMaster, columns);
    adsMaster->fieldSettings(QStringLiteral("DATE_TIME"))
        .setDisplayFormat(QStringLiteral("mm/dd/yyyy"));
    adsMaster->fieldSettings(QStringLiteral("AMOUNT")).setDisplayFormat(QStringLiteral("0.00"));
    // When the grid has a dataset model, INCOMING is drawn as a checkbox that is ticked for the
    // value 1.
    if (data::DatasetModel *model = Grid->datasetModel())
        model->setCheckBoxField(QStringLiteral("INCOMING"), 1);

    // adsTemp calls the next-check-number procedure with NETWORK_ID in and RESULT out;
    // adsMasterAfterInsert runs it for each outgoing check.
    adsTemp->setStoredProcName(QString::fromLatin1(assignment::NEXT_CHECK_NUM_PROC));
    adsTemp->params().add(QStringLiteral("NETWORK_ID"), net::FieldType::Integer);
    adsTemp->params().add(QStringLiteral("RESULT"), net::FieldType::Integer,
                          net::ParamDirection::Out);

    // The hooks run in this order: BeforeInsert asks the direction, AfterInsert fills defaults,
    // BeforePost checks the type and arms the offer, AfterPost makes the offer, and CalcFields
    // names the type.
    adsMaster->onBeforeInsert = [this](net::Dataset &) { adsMasterBeforeInsert(); };
    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };
    adsMaster->onBeforePost = [this](net::Dataset &) { adsMasterBeforePost(); };
    adsMaster->onAfterPost = [this](net::Dataset &) { adsMasterAfterPost(); };
    adsMaster->onCalcFields = [this](net::Dataset &) { adsMasterCalcFields(); };

    // The filters apply to the rows in memory.
    AddFilter(QStringLiteral("Proceeds From Sale"), QStringLiteral("CHECK_TYPE=1"));
    AddFilter(QStringLiteral("Advance Charges"), QStringLiteral("CHECK_TYPE=2"));
    AddFilter(QStringLiteral("Loss On Sale"), QStringLiteral("CHECK_TYPE=3"));
    // INCOMING holds 1 for incoming and 0 for outgoing checks, as adsMasterAfterInsert writes it.
    AddFilter(QStringLiteral("Incoming"), QStringLiteral("INCOMING=1"));
    AddFilter(QStringLiteral("Outgoing"), QStringLiteral("INCOMING=0"));

    buildUi();
}

TfrmEditChecks::~TfrmEditChecks() = default;

void TfrmEditChecks::buildUi()
{
    const auto lineEdit = [this](const char *name, const char *column, int maxLength) {
        return moneygrid::boundLineEdit(pnlEdit, dsMaster, name, column, maxLength);
    };
    txtCheckNum = lineEdit("txtCheckNum", "NUM", 10);
    txtDate = new data::DBDateEdit(pnlEdit);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    new data::DateEditBinding(dsMaster, QStringLiteral("DATE_TIME"), txtDate);
    txtAmount = lineEdit("txtAmount", "AMOUNT", 0);
    // The button fills in the amount from the server; it does nothing for an incoming row or when
    // no row is being edited.
    btnCalcCheckAmount = new QPushButton(QStringLiteral("..."), pnlEdit);
    btnCalcCheckAmount->setObjectName(QStringLiteral("btnCalcCheckAmount"));
    btnCalcCheckAmount->setToolTip(QStringLiteral("Calculate Outgoing Check Amount"));
    btnCalcCheckAmount->setMaximumWidth(28);
    connect(btnCalcCheckAmount, &QPushButton::clicked, this,
            &TfrmEditChecks::btnCalcCheckAmountClick);
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(txtAmount, 1);
    amountRow->addWidget(btnCalcCheckAmount);
    txtReference = lineEdit("txtReference", "REFERENCE", 30);
    txtMemo = new QPlainTextEdit(pnlEdit);
    txtMemo->setObjectName(QStringLiteral("txtMemo"));
    txtMemo->setMaximumHeight(60);
    new data::PlainTextBinding(dsMaster, QStringLiteral("MEMO"), txtMemo);

    QWidget *directions = nullptr;
    // boundDirection returns the button group and hands back, through directions, the widget that
    // holds its buttons for the form row.
    rgIncoming = moneygrid::boundDirection(pnlEdit, dsMaster, &directions);
    cmbCheckType = new QComboBox(pnlEdit);
    cmbCheckType->setObjectName(QStringLiteral("cmbCheckType"));
    // The combo writes 1, 2 or 3 into CHECK_TYPE, paired in order with the names.
    new data::ComboBoxBinding(dsMaster, QStringLiteral("CHECK_TYPE"), cmbCheckType,
                              checkTypeNames(), {1, 2, 3});

    auto *columns = new QHBoxLayout(pnlEdit);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    left->addRow(QStringLiteral("Check #"), txtCheckNum);
    left->addRow(QStringLiteral("Date"), txtDate);
    left->addRow(QStringLiteral("Amount"), amountRow);
    left->addRow(QStringLiteral("Reference"), txtReference);
    right->addRow(QStringLiteral("Direction"), directions);
    right->addRow(QStringLiteral("Check Type"), cmbCheckType);
    right->addRow(QStringLiteral("Memo"), txtMemo);
}

void TfrmEditChecks::FormShow()
{
    // The rows are made read-only from otherHandlerNote's result before the base show.
    SetRowsReadOnly(moneygrid::otherHandlerNote(RecordID, QStringLiteral("checks")));
    TfrmEditGrid::FormShow();
    moneygrid::arrangeColumns(*Grid, {QStringLiteral("NUM"), QStringLiteral("DATE_TIME"),
                                      QStringLiteral("AMOUNT"), QStringLiteral("CHECK_TYPE_MEMO"),
                                      QStringLiteral("REFERENCE"), QStringLiteral("INCOMING"),
                                      QStringLiteral("EDITED_BY")});
}

// The network is the one on the current qryNetwork row when that dataset is open and not empty;
// otherwise it is the user's NetworkID.
qint64 TfrmEditChecks::NetworkId() const
{
    TdmMain *dm = dmMain();
    if (dm && dm->qryNetwork && dm->qryNetwork->isActive() && !dm->qryNetwork->isEmpty())
        return dm->qryNetwork->fieldByName(u"ID").asInteger();
    return qvUser().NetworkID;
}

// m_offer is still true while adsMasterAfterPost inserts the offered row, which is how the
// question gets skipped.
void TfrmEditChecks::adsMasterBeforeInsert()
{
    // The check offered after an incoming one is outgoing without a question.
    m_outgoing = m_offer || formMessages().confirm(this, windowTitle(), OutgoingQuestion());
}

void TfrmEditChecks::adsMasterAfterInsert()
{
    if (m_outgoing) {
        // The check batch gives an outgoing check its number when it prints it.
        adsTemp->params().byName(u"NETWORK_ID").value = NetworkId();
        adsTemp->execProc();
        adsMaster->fieldByName(u"NUM").setValue(QStringLiteral("0"));
    }
    // Example: answering yes sets m_outgoing, so INCOMING becomes 0; answering no makes it 1.
    adsMaster->fieldByName(u"INCOMING").setValue(m_outgoing ? 0 : 1);
    // A typed check gets today's date at midnight, while an offered check gets the full current
    // time in adsMasterAfterPost.
    adsMaster->fieldByName(u"DATE_TIME").setValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
    adsMaster->fieldByName(u"EDITED_BY").setValue(qvUser().UserName);
}

void TfrmEditChecks::adsMasterBeforePost()
{
    // The check batches pick checks by their type: one without it would never be printed.
    moneygrid::refuseMissing({{adsMaster->fieldByName(u"CHECK_TYPE").isNull(),
                               QStringLiteral("Check Type must be selected"), cmbCheckType}});
    // The row is tied to the car being edited at every post.
    adsMaster->fieldByName(u"ASSIGNMENT_ID").setValue(RecordID);
    const net::Field &incoming = adsMaster->fieldByName(u"INCOMING");
    // Only a new row with INCOMING 1 arms the offer; an edited row or an outgoing one clears it.
    m_offer = adsMaster->state() == net::Dataset::State::Insert && !incoming.isNull() &&
              incoming.asInteger() == 1;
}

void TfrmEditChecks::adsMasterAfterPost()
{
    if (!m_offer)
        return;
    // The offer is made once: declined, or its row cancelled by the calculator, the next
    // new check is asked about again.
    const auto offered = qScopeGuard([this] { m_offer = false; });
    // A declined question ends here, and the guard still clears m_offer.
    if (!formMessages().confirm(this, windowTitle(), OfferQuestion()))
        return;
    // The type is read before insert moves to the new row, so the outgoing check carries the
    // incoming check's type.
    const QVariant type = adsMaster->fieldByName(u"CHECK_TYPE").value();
    // The insert runs adsMasterBeforeInsert while m_offer is still true, so no question is asked.
    // AfterInsert then numbers the row as an outgoing check before the lines below overwrite its
    // fields.
    adsMaster->insert();
    adsMaster->fieldByName(u"NUM").setValue(QStringLiteral("0"));
    adsMaster->fieldByName(u"INCOMING").setValue(0);
    adsMaster->fieldByName(u"DATE_TIME").setValue(QDateTime::currentDateTime());
    adsMaster->fieldByName(u"EDITED_BY").setValue(qvUser().UserName);
    adsMaster->fieldByName(u"CHECK_TYPE").setValue(type);
    // The calculator prices the row from its type, since INCOMING is now 0. The later post
    // re-enters adsMasterBeforePost, which clears m_offer for this outgoing row, so the nested
    // adsMasterAfterPost returns at once.
    btnCalcCheckAmountClick();
    // The calculator takes the row away when the car has no sale price.
    if (adsMaster->state() == net::Dataset::State::Insert)
        adsMaster->post();
}

void TfrmEditChecks::adsMasterCalcFields()
{
    // A null type leaves CHECK_TYPE_MEMO unset.
    const net::Field &type = adsMaster->fieldByName(u"CHECK_TYPE");
    if (!type.isNull())
        adsMaster->fieldByName(u"CHECK_TYPE_MEMO").setValue(CheckTypeName(type.asInteger()));
}

void TfrmEditChecks::btnCalcCheckAmountClick()
{
    // An amount is calculated only for a row being inserted or edited; an incoming row keeps
    // whatever was typed.
    if (!moneygrid::editing(*adsMaster))
        return;
    const net::Field &incoming = adsMaster->fieldByName(u"INCOMING");
    if (!incoming.isNull() && incoming.asInteger() == 1)
        return;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    const net::Field &typeField = adsMaster->fieldByName(u"CHECK_TYPE");
    // A null type becomes 0, which fails the sale-price test and is then refused by the switch's
    // default branch.
    const qint64 type = typeField.isNull() ? 0 : typeField.asInteger();
    try {
        // The sale amount is read first, because a proceeds or loss check is refused when the car
        // has no sale price.
        const QString saleAmount = dm->GetRowValues({QStringLiteral("sale_amount")},
                                                    QStringLiteral("nw_assignment"), RecordID);
        // Example: a type 3 row with a sale amount that is empty or 0 gets the warning, and
        // CancelMaster drops it; the offer path in adsMasterAfterPost checks for this afterwards.
        if ((type == ProceedsFromSale || type == LossOnSale) && money::isZeroOrEmpty(saleAmount)) {
            formMessages().warning(this, windowTitle(), NoSalePriceWarning());
            CancelMaster();
            return;
        }
        QString sql;
        switch (type) {
        case ProceedsFromSale:
            sql = QStringLiteral("select nw_get_net_amount(:id) as amount from dual");
            break;
        case AdvanceCharges:
            // This totals every incoming advance-charge check of the car; nvl gives 0 when there
            // is none.
            sql = QStringLiteral("select nvl(sum(amount), 0) as amount from nw_check where "
                                 "check_type = 2 and incoming = 1 and assignment_id = :id ");
            break;
        case LossOnSale:
            sql = QStringLiteral("select nw_get_loss_amount(:id) as amount from dual");
            break;
        default:
            // An unknown type only gets a warning, and the row stays as it is.
            formMessages().warning(this, windowTitle(), UnknownTypeMessage());
            return;
        }
        net::Params params;
        params.setValue(QStringLiteral("id"), RecordID, net::FieldType::Integer);
        const QStringList row = dm->QueryRowValueList(sql, params);
        // The first value of the answer, passed through money::absolute, becomes the amount.
        adsMaster->fieldByName(u"AMOUNT").setValue(money::absolute(row.value(0)));
    } catch (const net::Error &e) {
        // A server error is shown, and the amount is left unchanged.
        ReportError(e.text());
    }
}
