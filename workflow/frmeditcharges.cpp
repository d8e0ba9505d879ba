/*
 * Edits the charges of one car in the inherited edit grid. The constructor hangs three side
 * datasets on the master's transport: the three charge types, the description presets for the
 * user's network, and the car's own NW_ASSIGNMENT row, whose CHARGES_DONE flag drives the
 * checkbox. FormShow opens the lookups, decides whether the rows are read-only, and reopens the
 * car row with the master's id. Scrolling, opening and CHARGE_TYPE edits re-filter the presets by
 * type, while every change on either source re-reads the footer sum from the server. Ok posts the
 * car's flag before the base Ok runs, and Execute drops a flag edit that was never confirmed.
 */
#include "workflow/frmeditcharges.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "platform/data/bindings.h"
#include "platform/data/dbdateedit.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/autoform.h"
#include "workflow/gridfooter.h"
#include "workflow/moneygrids.h"
#include "frame/ucl/moneytext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringList>
#include <QVBoxLayout>

// Warnings and above from this category are logged unless the logging rules enable more; failed
// footer reads are reported here.
Q_LOGGING_CATEGORY(lcCharges, "fendrake.workflow.charges", QtWarningMsg)

TfrmEditCharges *frmEditCharges()
{
    return AutoFormInstance<TfrmEditCharges>().data();
}

TfrmEditCharges *TfrmEditCharges::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEditCharges>(owner);
}

TfrmEditCharges::TfrmEditCharges(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmEditCharges"));
    setWindowTitle(QStringLiteral("Charges"));

    // Read-only list of the charge types with ids 5, 6 and 7, the same ids the filters test; it
    // supplies TYPEDESC to the lookup field and to the type combo.
    adsChargeType = new net::Dataset(this);
    adsChargeType->setObjectName(QStringLiteral("adsChargeType"));
    adsChargeType->setReadOnly(true);
    adsChargeType->setSql(QStringList{QStringLiteral("select * "),
                                      QStringLiteral("from qv_string_type "),
                                      QStringLiteral("where id in (5,6,7)")});
    adsChargeDescriptions = new net::Dataset(this);
    adsChargeDescriptions->setObjectName(QStringLiteral("adsChargeDescriptions"));
    adsChargeDescriptions->setReadOnly(true);
    // Presets for the description combo; the empty customer_code only declares the parameter's
    // type until FormShow binds the user's network code.
    adsChargeDescriptions->setSql(QStringList{QStringLiteral("select stringtype, sdesc"),
                                              QStringLiteral("from qv_string "),
                                              QStringLiteral("where skey = :customer_code"),
                                              QStringLiteral("and stringtype in (5,6,7)")});
    adsChargeDescriptions->setParam(QStringLiteral("customer_code"), QString(),
                                    net::FieldType::Text);
    // The car's own row, edited here only through its CHARGES_DONE flag and written back by its
    // ID.
    adsCar = new net::Dataset(this);
    adsCar->setObjectName(QStringLiteral("adsCar"));
    adsCar->setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from NW_ASSIGNMENT"),
                               QStringLiteral("where id=:id")});
    adsCar->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsCar->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
    adsCar->setKeyFields(QStringLiteral("ID"));
    // All side datasets go through the same transport as the grid rows.
    for (net::Dataset *ds : {adsChargeType, adsChargeDescriptions, adsCar})
        ds->setTransport(adsMaster->transport());
    dsCar = new data::DataSource(adsCar, this);
    dsCar->setObjectName(QStringLiteral("dsCar"));

    adsMaster->setSql(QStringList{QStringLiteral("select * "),
                                  QStringLiteral("from nw_assignment_charge"),
                                  QStringLiteral("where assignment_id = :id")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QString::fromLatin1(assignment::CHARGE_TABLE));
    // The row has no id of its own: it is found again by its text, type and car.
    adsMaster->setKeyFields(QStringLiteral("CHARGE_TEXT;CHARGE_TYPE;ASSIGNMENT_ID"));
    // CHARGE_TYPE_MEMO shows the TYPEDESC of the adsChargeType row whose ID equals CHARGE_TYPE, up
    // to 30 characters; FormShow opens adsChargeType before the base show for this reason.
    adsMaster->addLookupField(QStringLiteral("CHARGE_TYPE_MEMO"), net::FieldType::Text,
                              QStringLiteral("CHARGE_TYPE"), adsChargeType, QStringLiteral("ID"),
                              QStringLiteral("TYPEDESC"), 30);
    // NETWORK_ID is the network that wrote the row, given by the server.
    for (const char *hidden : {"ASSIGNMENT_ID", "CHARGE_TYPE", "NETWORK_ID"})
        adsMaster->fieldSettings(QString::fromLatin1(hidden)).setVisible(false);
    // Name, title and width of each grid column; FormShow later puts them in this same order with
    // arrangeColumns.
    const moneygrid::Column columns[] = {{"DATE_TIME", "Date", 23},
                                         {"CHARGE_TYPE_MEMO", "Charge Type", 21},
                                         {"CHARGE_TEXT", "Description", 42},
                                         {"AMOUNT", "Amount", 15}};
    moneygrid::setColumns(*adsMaster, columns);
    adsMaster->fieldSettings(QStringLiteral("AMOUNT")).setDisplayFormat(QStringLiteral(".00"));

    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };
    adsMaster->onBeforePost = [this](net::Dataset &) { adsMasterBeforePost(); };
    // Scrolling, opening and a CHARGE_TYPE edit are each a way the current row's type can change,
    // so each one re-filters the presets.
    adsMaster->onAfterScroll = [this](net::Dataset &) { adsMasterCHARGE_TYPEChange(); };
    adsMaster->onAfterOpen = [this](net::Dataset &) { adsMasterCHARGE_TYPEChange(); };
    // Field names are compared without case, so the match holds whatever case the server gives the
    // column.
    connect(adsMaster, &net::Dataset::fieldChanged, this, [this](net::Field *field) {
        if (field && field->name().compare(u"CHARGE_TYPE", Qt::CaseInsensitive) == 0)
            adsMasterCHARGE_TYPEChange();
    });

    // The filters apply to the rows in memory; the footer sums the same condition on the
    // server.
    AddFilter(QStringLiteral("Advance Charges"), QStringLiteral("(CHARGE_TYPE=5)"));
    AddFilter(QStringLiteral("Pool Charges"), QStringLiteral("(CHARGE_TYPE=6)"));
    AddFilter(QStringLiteral("Network Charges"), QStringLiteral("(CHARGE_TYPE=7)"));

    // buildUi binds widgets to dsCar, adsChargeType and adsChargeDescriptions, so it has to run
    // after they are created above.
    buildUi();

    // Both the grid rows and the car row drive the footer: any state, data or field change
    // re-reads the sum. A state change also sets the type combo from the state of the dataset
    // whose source fired.
    for (data::DataSource *source : {dsMaster, dsCar}) {
        net::Dataset *ds = source->dataset();
        connect(source, &data::DataSource::stateChanged, this, [this, ds] {
            dsMasterStateChange(ds);
            GridUpdateFooter();
        });
        connect(source, &data::DataSource::dataChanged, this, &TfrmEditCharges::GridUpdateFooter);
        connect(source, &data::DataSource::fieldChanged, this, &TfrmEditCharges::GridUpdateFooter);
    }
    // The base Ok handler is replaced, because with both connected the base one would also run by
    // itself, without the car row being posted first.
    disconnect(btnOk, &QPushButton::clicked, this, &TfrmEditGrid::btnOkClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmEditCharges::btnOkClick);
}

TfrmEditCharges::~TfrmEditCharges()
{
    // Closes the two lookup datasets that FormShow opened.
    FormDestroy();
}

void TfrmEditCharges::buildUi()
{
    // The base class's pnlTop layout is taken to be a QHBoxLayout; the checkbox goes in just
    // before its last item.
    auto *top = static_cast<QHBoxLayout *>(pnlTop->layout());
    txtCharges_Done = new QCheckBox(QStringLiteral("Charges Completed?"), pnlTop);
    txtCharges_Done->setObjectName(QStringLiteral("txtCharges_Done"));
    txtCharges_Done->setToolTip(
        QStringLiteral("Mark this Check Box if all charges are inserted and complete"));
    // The checkbox writes 1 and 0 as its checked and unchecked values into the car row's
    // CHARGES_DONE.
    new data::CheckBoxBinding(dsCar, QStringLiteral("CHARGES_DONE"), txtCharges_Done, 1, 0);
    top->insertWidget(top->count() - 1, txtCharges_Done);

    GridFooter = new TGridFooter(Grid, pnlCenter);
    // The footer becomes the second item of the centre panel's vertical layout.
    static_cast<QVBoxLayout *>(pnlCenter->layout())->insertWidget(1, GridFooter);

    txtDate = new data::DBDateEdit(pnlEdit);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    // The date is stamped by adsMasterAfterInsert, not typed.
    txtDate->setReadOnly(true);
    txtDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy hh:mm AP"));
    new data::DateEditBinding(dsMaster, QStringLiteral("DATE_TIME"), txtDate);
    txtChargeType = new QComboBox(pnlEdit);
    txtChargeType->setObjectName(QStringLiteral("txtChargeType"));
    // Only listed types can be picked; dsMasterStateChange enables the combo only while a row is
    // being inserted.
    txtChargeType->setEditable(false);
    new data::LookupComboBinding(dsMaster, QStringLiteral("CHARGE_TYPE"), txtChargeType,
                                 adsChargeType, QStringLiteral("ID"), QStringLiteral("TYPEDESC"));
    txtChargeDesc = new QComboBox(pnlEdit);
    txtChargeDesc->setObjectName(QStringLiteral("txtChargeDesc"));
    // Free text is allowed; the list offers the presets left by the STRINGTYPE filter of the
    // current type.
    txtChargeDesc->setEditable(true);
    txtChargeDesc->setMinimumWidth(250);
    new data::LookupComboBinding(dsMaster, QStringLiteral("CHARGE_TEXT"), txtChargeDesc,
                                 adsChargeDescriptions, QStringLiteral("SDESC"),
                                 QStringLiteral("SDESC"));
    txtAmount = new QLineEdit(pnlEdit);
    txtAmount->setObjectName(QStringLiteral("txtAmount"));
    new data::LineEditBinding(dsMaster, QStringLiteral("AMOUNT"), txtAmount);

    auto *form = new QFormLayout(pnlEdit);
    form->addRow(QStringLiteral("Date"), txtDate);
    form->addRow(QStringLiteral("Charge Type"), txtChargeType);
    form->addRow(QStringLiteral("Description"), txtChargeDesc);
    form->addRow(QStringLiteral("Amount"), txtAmount);
}

// Example: "(CHARGE_TYPE=6)" gives "... where assignment_id = :id and (CHARGE_TYPE=6)". An empty
// condition becomes 1=1, so the statement stays valid and sums every charge of the car.
QString TfrmEditCharges::FooterSql(const QString &condition)
{
    // The condition is one of the dialog's own filters, never the user's text.
    return QStringLiteral("select sum(amount) as amt from nw_assignment_charge "
                          "where assignment_id = :id and %1")
        .arg(condition.isEmpty() ? QStringLiteral("1=1") : condition);
}

void TfrmEditCharges::Execute(int id)
{
    TfrmEditGrid::Execute(id);
    // A flag ticked but not confirmed with Ok is not written.
    if (moneygrid::editing(*adsCar))
        adsCar->cancel();
}

void TfrmEditCharges::FormShow()
{
    // The lookups are read once per run, before the rows whose type names they give.
    if (!adsChargeType->isActive())
        adsChargeType->open();
    // The user's network code is bound just before the first open; later shows reuse the rows
    // already read.
    if (!adsChargeDescriptions->isActive()) {
        adsChargeDescriptions->setParam(QStringLiteral("customer_code"), qvUser().NetworkCode,
                                        net::FieldType::Text);
        adsChargeDescriptions->open();
    }
    // The charges and their flag are the handler's: another network's car shows them only.
    SetRowsReadOnly(moneygrid::otherHandlerNote(RecordID, QStringLiteral("charges")));
    // The read-only choice is made before the base show, and it is read back through RowsReadOnly
    // afterwards for the car row and its checkbox.
    TfrmEditGrid::FormShow();
    moneygrid::arrangeColumns(*Grid,
                              {QStringLiteral("DATE_TIME"), QStringLiteral("CHARGE_TYPE_MEMO"),
                               QStringLiteral("CHARGE_TEXT"), QStringLiteral("AMOUNT")});
    // The car row is closed before its read-only flag changes, then reopened with the master's id
    // parameter, so it shows the same car as the grid rows.
    adsCar->close();
    adsCar->setReadOnly(RowsReadOnly());
    txtCharges_Done->setEnabled(!RowsReadOnly());
    adsCar->setParam(QStringLiteral("id"), adsMaster->params().value(u"id"),
                     net::FieldType::Integer);
    adsCar->open();
    // Once every dataset is open, the preset filter and the type combo are set again for the row
    // that is now current.
    adsMasterCHARGE_TYPEChange();
    dsMasterStateChange(adsMaster);
}

void TfrmEditCharges::BeforeFirstShow()
{
    TfrmEditGrid::BeforeFirstShow();
    // The footer is filled once before the dialog first appears, even if no change signal has
    // fired yet.
    GridUpdateFooter();
}

void TfrmEditCharges::FormDestroy()
{
    adsChargeType->close();
    adsChargeDescriptions->close();
}

void TfrmEditCharges::adsMasterAfterInsert()
{
    // New rows get the workstation's current date and time, which the read-only date field then
    // shows.
    adsMaster->fieldByName(u"DATE_TIME").setValue(QDateTime::currentDateTime());
}

void TfrmEditCharges::adsMasterBeforePost()
{
    // The type and the description are the row's key: without them the server refuses the
    // row in its own words. The dialog names what is missing first, and the row stays.
    moneygrid::refuseMissing(
        {{adsMaster->fieldByName(u"CHARGE_TYPE").isNull(),
          QStringLiteral("Charge Type must be selected"), txtChargeType},
         {adsMaster->fieldByName(u"CHARGE_TEXT").asString().trimmed().isEmpty(),
          QStringLiteral("Description must be entered"), txtChargeDesc}});
    // ASSIGNMENT_ID, the third key field, is set from RecordID at every post, so a new row belongs
    // to the car being edited.
    adsMaster->fieldByName(u"ASSIGNMENT_ID").setValue(RecordID);
}

void TfrmEditCharges::adsMasterCHARGE_TYPEChange()
{
    // Without a current row the type stays 0, and STRINGTYPE=0 hides every preset, since the query
    // reads only types 5 to 7. A row with CHARGE_TYPE 6 instead gives STRINGTYPE=6.
    qint64 type = 0;
    // An empty dataset has no current row unless one is being inserted or edited.
    if (adsMaster->isActive() && (!adsMaster->isEmpty() || moneygrid::editing(*adsMaster))) {
        if (const net::Field *f = adsMaster->findField(u"CHARGE_TYPE"); f && !f->isNull())
            type = f->asInteger();
    }
    // The description presets offered are those of the row's charge type.
    adsChargeDescriptions->setFilter(QStringLiteral("STRINGTYPE=%1").arg(type));
    // Filtering is switched off and on again so that the new filter text takes effect on the rows
    // already read.
    adsChargeDescriptions->setFiltered(false);
    adsChargeDescriptions->setFiltered(true);
}

void TfrmEditCharges::dsMasterStateChange(const net::Dataset *dataset)
{
    // The charge type is part of the row's key: it is chosen only for a new row.
    txtChargeType->setEnabled(dataset->state() == net::Dataset::State::Insert);
}

// No sum is read while no filter is selected or while RecordID is negative.
void TfrmEditCharges::GridUpdateFooter()
{
    // The sum is asked while an answer is awaited (a re-entrant change) only once.
    if (m_updatingFooter || cmbFilter->currentIndex() < 0 || RecordID < 0)
        return;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // The guard clears the flag on every exit, the catch path included, so one failed read does
    // not block later footers.
    m_updatingFooter = true;
    const auto done = qScopeGuard([this] { m_updatingFooter = false; });
    net::Params params;
    params.setValue(QStringLiteral("id"), RecordID, net::FieldType::Integer);
    try {
        const QStringList row =
            dm->QueryRowValueList(FooterSql(FilterWheres.value(cmbFilter->currentIndex())), params);
        // The first value of the answer, the sum, goes into the AMOUNT cell; row.value(0) is an
        // empty string if the list is empty.
        GridFooter->setCellText(QStringLiteral("AMOUNT"), money::fixed2(row.value(0), 10));
    } catch (const net::Error &e) {
        // A failed read is only logged, and the footer keeps its previous text.
        qCWarning(lcCharges) << "footer sum not read:" << e.text();
    }
}

void TfrmEditCharges::btnOkClick()
{
    // The car's flag is posted first. An abort or an error returns without running the base Ok, so
    // the dialog stays open with the flag still unsaved.
    if (moneygrid::editing(*adsCar)) {
        try {
            adsCar->post();
        } catch (const net::Abort &) {
            // The abort is caught without a message of its own.
            return;
        } catch (const net::Error &e) {
            ReportError(e.text());
            return;
        }
    }
    TfrmEditGrid::btnOkClick();
}
