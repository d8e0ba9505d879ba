/*
 * Edits one nw_assignment row, selected by ID, in a dialog with start and close dates, day buttons
 * for the close date, a reserve and a bid increment, all bound to the master. On show, an empty
 * start gets the current time to the minute and an empty close date the default derived from the
 * start. Validate adds the base's reasons and those of auctiondates::Problems, whose rules depend
 * on partnerCall. OK does not post the master: the values go to a stored procedure as parameters,
 * and on success the master's own edits are cancelled. A negative return code shows the server's
 * message and throws net::Abort, so the dialog stays open with the values typed.
 */
#include "workflow/frmstartauction.h"

#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbdateedit.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/auctiondates.h"
#include "workflow/autoform.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

// The threshold is QtWarningMsg, so the info line logged on a refusal is shown only when this
// category is enabled for info.
Q_LOGGING_CATEGORY(lcStartAuction, "fendrake.workflow.startauction", QtWarningMsg)

namespace {

// A null field gives an invalid QDateTime, which callers test with isValid and PostOrCancel turns
// back into a null parameter.
QDateTime dateOf(const net::Dataset &d, QStringView field)
{
    const QVariant v = d.fieldByName(field).value();
    return v.isNull() ? QDateTime() : v.toDateTime();
}

} // namespace

// Null until the program has created the form.
TfrmStartAuction *frmStartAuction()
{
    return AutoFormInstance<TfrmStartAuction>().data();
}

TfrmStartAuction *TfrmStartAuction::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmStartAuction>(owner);
}

TfrmStartAuction::TfrmStartAuction(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmStartAuction"));
    setWindowTitle(QStringLiteral("Start Auction"));

    adsMaster->setSql(QStringList{QStringLiteral("select *"), QStringLiteral("from nw_assignment"),
                                  QStringLiteral("where id=:key")});
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
    adsMaster->setKeyFields(QStringLiteral("ID"));

    adsStartAuction = new net::Dataset(this);
    adsStartAuction->setObjectName(QStringLiteral("adsStartAuction"));
    adsStartAuction->setTransport(adsMaster->transport());
    // Runs on the master's transport with parameters that PostOrCancel builds again for each call.
    adsStartAuction->setStoredProcName(QStringLiteral("MOSSBRIDGE.NW_START_AUCTION"));

    buildUi();
}

TfrmStartAuction::~TfrmStartAuction() = default;

void TfrmStartAuction::buildUi()
{
    auto *column = new QVBoxLayout(pnlClient);
    auto *form = new QFormLayout;
    column->addLayout(form);
    const auto dateEdit = [this](const char *name, const char *field) {
        auto *edit = new data::DBDateEdit(pnlClient);
        edit->setObjectName(QString::fromLatin1(name));
        // Shows hours and minutes, matching the start time trimmed to the minute in showEvent.
        edit->setDisplayFormat(QStringLiteral("MM/dd/yyyy HH:mm"));
        new data::DateEditBinding(dsMaster, QString::fromLatin1(field), edit);
        return edit;
    };
    dtOpen = dateEdit("dtOpen", "AUCTION_START_DATE");
    form->addRow(QStringLiteral("Start Date:"), dtOpen);
    dtClose = dateEdit("dtClose", "AUCTION_END_DATE");
    form->addRow(QStringLiteral("Close Date:"), dtClose);

    auto *days = new QHBoxLayout;
    // Each button captures its own n, so "5 Day" always calls DayButtonClick(5); the tag property
    // holds the same number.
    for (const int n : {1, 2, 3, 5, 7}) {
        auto *b = new QPushButton(QStringLiteral("%1 Day").arg(n), pnlClient);
        b->setObjectName(QStringLiteral("btn%1Day").arg(n));
        b->setProperty("tag", n);
        connect(b, &QPushButton::clicked, this, [this, n] { DayButtonClick(n); });
        days->addWidget(b);
        DayButtons.append(b);
    }
    form->addRow(QString(), days);

    const auto numberEdit = [this](const char *name, const char *field) {
        auto *edit = new QLineEdit(pnlClient);
        edit->setObjectName(QString::fromLatin1(name));
        new data::LineEditBinding(dsMaster, QString::fromLatin1(field), edit);
        return edit;
    };
    txtReserve = numberEdit("txtReserve", "MIN_BID");
    form->addRow(QStringLiteral("Reserve:"), txtReserve);
    txtBidIncrement = numberEdit("txtBidIncrement", "BID_INC");
    form->addRow(QStringLiteral("Bid Increment:"), txtBidIncrement);
    resize(420, 230);
}

void TfrmStartAuction::editCar()
{
    // Only a browsing row is put into edit; a row already in Edit or Insert is left as it is.
    if (adsMaster->state() == net::Dataset::State::Browse)
        adsMaster->edit();
}

void TfrmStartAuction::showEvent(QShowEvent *event)
{
    TfrmEditData::showEvent(event);
    // The base handles the event first; a closed or empty master gets no defaults.
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    try {
        if (adsMaster->fieldByName(u"AUCTION_START_DATE").isNull()) {
            editCar();
            QDateTime now = QDateTime::currentDateTime();
            // Seconds and milliseconds are dropped, so 14:37:52.120 becomes 14:37:00.
            now.setTime(QTime(now.time().hour(), now.time().minute()));
            adsMaster->fieldByName(u"AUCTION_START_DATE").setValue(now);
        }
        if (adsMaster->fieldByName(u"AUCTION_END_DATE").isNull()) {
            editCar();
            // The start is filled first so the default close date is derived from the start just
            // set or the one already stored.
            adsMaster->fieldByName(u"AUCTION_END_DATE")
                .setValue(auctiondates::DefaultEnd(dateOf(*adsMaster, u"AUCTION_START_DATE")));
        }
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmStartAuction::DayButtonClick(int days)
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    try {
        editCar();
        adsMaster->runUpdateHandlers();
        // The date shown in dtOpen is used first, then the stored start; with neither valid the
        // close date is left unchanged.
        QDateTime start = dtOpen->dateTime();
        if (!start.isValid())
            start = dateOf(*adsMaster, u"AUCTION_START_DATE");
        if (!start.isValid())
            return;
        // The 3 Day button, for example, sets the close date to DayButtonEnd(start, 3).
        adsMaster->fieldByName(u"AUCTION_END_DATE")
            .setValue(auctiondates::DayButtonEnd(start, days));
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

bool TfrmStartAuction::partnerCall() const
{
    // A car id below 1, as with no linked car, means no partner call.
    const qint64 carId = adsMaster->fieldByName(u"QV_CARID").asInteger();
    if (carId < 1)
        return false;
    net::Params p;
    p.setValue(QStringLiteral("carid"), carId, net::FieldType::Integer);
    // The car's sale_date is read as text; an empty value means the partner car is not sold there.
    const QStringList row = dmMain()->QueryRowValueList(
        QStringLiteral("select sale_date from cars where carid=:carid"), p);
    // A partner car this network cannot see is not opened from here.
    return !row.isEmpty() && row.first().isEmpty();
}

bool TfrmStartAuction::Validate()
{
    // The base check runs first so its reasons and those of Problems are all added; the form
    // passes only when both find nothing.
    bool ok = TfrmEditData::Validate();
    adsMaster->runUpdateHandlers();
    auctiondates::Auction a;
    a.start = dateOf(*adsMaster, u"AUCTION_START_DATE");
    a.end = dateOf(*adsMaster, u"AUCTION_END_DATE");
    a.reserve = adsMaster->fieldByName(u"MIN_BID").value();
    a.increment = adsMaster->fieldByName(u"BID_INC").value();
    const QStringList problems = auctiondates::Problems(a, partnerCall());
    for (const QString &p : problems)
        AddReason(p);
    return ok && problems.isEmpty();
}

void TfrmStartAuction::PostOrCancel(int modalResult)
{
    // Cancel goes to the base unchanged; only OK takes the server path.
    if (modalResult == mrCancel) {
        TfrmEditData::PostOrCancel(modalResult);
        return;
    }
    adsMaster->runUpdateHandlers();
    // The car's values and the partner's auction go in one server operation.
    net::Params &p = adsStartAuction->params();
    // Cleared and built again on each OK, so values and out parameters of an earlier refused
    // attempt do not carry over.
    p.clear();
    const auto dateParam = [this](const QDateTime &d) {
        return d.isValid() ? QVariant(d) : QVariant();
    };
    p.setValue(QStringLiteral("A_ASSIGNMENT_ID"), adsMaster->fieldByName(u"ID").value(),
               net::FieldType::Integer);
    p.setValue(QStringLiteral("A_START_DATE"), dateParam(dateOf(*adsMaster, u"AUCTION_START_DATE")),
               net::FieldType::DateTime);
    p.setValue(QStringLiteral("A_END_DATE"), dateParam(dateOf(*adsMaster, u"AUCTION_END_DATE")),
               net::FieldType::DateTime);
    const auto money = [this](QStringView field) {
        const QVariant v = adsMaster->fieldByName(field).value();
        // Amounts are sent as the text of the field's value with a Decimal type, and an empty
        // field as null.
        return v.isNull() ? QVariant() : QVariant(v.toString());
    };
    p.setValue(QStringLiteral("A_MIN_BID"), money(u"MIN_BID"), net::FieldType::Decimal);
    p.setValue(QStringLiteral("A_BID_INC"), money(u"BID_INC"), net::FieldType::Decimal);
    p.add(QStringLiteral("RMSG"), net::FieldType::Text, net::ParamDirection::Out);
    p.add(QStringLiteral("RRETVAL"), net::FieldType::Integer, net::ParamDirection::Out);
    adsStartAuction->execProc();
    const QVariant retval = p.value(u"RRETVAL");
    // A null code or one of 0 or more counts as success; -1, for example, shows RMSG after
    // FailurePrefix.
    if (!retval.isNull() && retval.toInt() < 0) {
        qCInfo(lcStartAuction) << "partner refused car" << Key << retval;
        formMessages().error(this, windowTitle(), FailurePrefix() + p.value(u"RMSG").toString());
        // Nothing was saved; the dialog stays open with the user's values.
        throw net::Abort();
    }
    // The server has stored the values, so the master's edits are dropped instead of posted, and
    // the base PostOrCancel is not called on success.
    if (adsMaster->state() != net::Dataset::State::Browse)
        adsMaster->cancel();
}
