/*
 * Fills a car's buyer and address columns from the network's lookup books and from the data
 * module's ZIP decode, and adds the car's buyer to the buyers list. Every write into the car goes
 * through SetField, which puts a browsed dataset into edit, so callers need not do that first.
 * PickFromBook runs a book's pick dialog for the user's network and calls a copy callback on OK.
 * HoldsEntry asks the server whether a row with the same name and address already exists, and
 * AddBuyerToList uses it before inserting. PickFromBook and AddBuyerToList catch net::Error and
 * report it; HoldsEntry and DecodeZip do not catch.
 */
#include "workflow/carbooks.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/texts.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/wire/value.h"
#include "workflow/frmbuyerbook.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcCarBooks, "fendrake.workflow.carbooks", QtWarningMsg)

namespace {

// Without an owner the message boxes get an empty caption.
QString caption(QWidget *owner)
{
    return owner ? owner->windowTitle() : QString();
}

} // namespace

void carbooks::SetField(net::Dataset &car, const QString &column, const QVariant &value)
{
    // Only the Browse state is switched. A dataset already in edit or insert keeps its state, so
    // several SetField calls add up to one pending change.
    if (car.state() == net::Dataset::State::Browse)
        car.edit();
    car.fieldByName(column).setValue(value);
}

void carbooks::PickFromBook(QWidget *owner, TfrmLookupBook *book, const std::function<void()> &copy)
{
    if (!book)
        return;
    try {
        // Later picks reuse the rows of the first.
        book->KeepRowsOnShow = true;
        // copy runs only on Accepted, so a cancelled pick leaves the car untouched. Errors thrown
        // by the pick or by copy are caught below.
        if (book->ExecutePick(qvUser().NetworkID) == QDialog::Accepted)
            copy();
    } catch (const net::Error &e) {
        formMessages().error(owner, caption(owner), e.text());
    }
}

bool carbooks::HoldsEntry(const net::Dataset &car, const QString &table, const QString &prefix)
{
    // Each value is upper-cased to match the upper(...) sides of the query. A null stays null, and
    // in SQL a comparison with null is never true, so a car with any empty part finds no row.
    const auto up = [&](const char *column) {
        const QVariant v = car.fieldByName(QString(prefix + QString::fromLatin1(column))).value();
        return v.isNull() ? QVariant() : QVariant(v.toString().toUpper());
    };
    net::Params same;
    same.setInteger(QStringLiteral("network_id"), qint64(qvUser().NetworkID));
    same.setText(QStringLiteral("name"), up("NAME"));
    same.setText(QStringLiteral("address"), up("ADDRESS"));
    same.setText(QStringLiteral("city"), up("CITY"));
    same.setText(QStringLiteral("state"), up("STATE"));
    same.setText(QStringLiteral("zip"), up("ZIP"));
    // table is one of the program's own names, never text from outside.
    return dmMain()->QueryInteger(
               QStringLiteral(" select id from ") + table +
                   QStringLiteral("  where network_id = :network_id "
                                  " and   upper(name) = :name  and   upper(address) = "
                                  ":address  and   upper(city) = :city  and   "
                                  "upper(state) = :state  and   upper(zip) = :zip "),
               same) != 0;
}

void carbooks::DecodeZip(QWidget *owner, net::Dataset &car, const QString &zip,
                         const QString &cityColumn, const QString &stateColumn)
{
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    // An empty optional means the decode itself failed and is shown as an error. An "error"
    // parameter in a returned answer is shown only as a warning.
    const std::optional<wire::ParamList> answer = dm->DecodeZip(zip);
    if (!answer) {
        formMessages().error(owner, caption(owner),
                             QStringLiteral("Cannot decode ZIP: %1").arg(zip));
        return;
    }
    if (const wire::Param *error = wire::findParam(*answer, u"error")) {
        formMessages().warning(owner, caption(owner), error->value.toText());
        return;
    }
    const wire::Param *cityItem = wire::findParam(*answer, u"city");
    const wire::Param *stateItem = wire::findParam(*answer, u"state");
    const QString city = ucl::ProperCase(cityItem ? cityItem->value.toText() : QString());
    const QString state = stateItem ? stateItem->value.toText() : QString();
    // Without a city, neither column is written, so a state never ends up without its city.
    if (city.isEmpty())
        return;
    SetField(car, cityColumn, city);
    SetField(car, stateColumn, state);
}

void carbooks::PickBuyer(QWidget *owner, net::Dataset &car)
{
    TfrmBuyerBook *book = frmBuyerBook();
    // The lambda holds car by reference. This works because PickFromBook calls copy before it
    // returns.
    PickFromBook(owner, book, [&car, book] {
        SetField(car, QStringLiteral("BUYER_NAME"), book->EntryName());
        SetField(car, QStringLiteral("BUYER_ADDRESS"), book->Address());
        SetField(car, QStringLiteral("BUYER_CITY"), book->City());
        SetField(car, QStringLiteral("BUYER_STATE"), book->State());
        SetField(car, QStringLiteral("BUYER_ZIP"), book->Zip());
        SetField(car, QStringLiteral("BUYER_PHONE"), book->PhoneBusiness());
    });
}

void carbooks::AddBuyerToList(QWidget *owner, const net::Dataset &car)
{
    if (!formMessages().confirm(
            owner, caption(owner),
            QStringLiteral("Are you sure you want to Add This Buyer To the Buyers List?")))
        return;
    // The duplicate check comes before the insert. It matches the network and upper-cased name,
    // address, city, state and ZIP, so entries that differ only in case count as the same buyer.
    if (HoldsEntry(car, QStringLiteral("nw_buyers"), QStringLiteral("BUYER_"))) {
        formMessages().warning(
            owner, caption(owner),
            QStringLiteral(
                "List of buyers has the same buyer you tried to add. This buyer was not added."));
        return;
    }
    net::Params row;
    row.setInteger(QStringLiteral("network_id"), qint64(qvUser().NetworkID));
    const struct
    {
        const char *param, *column;
    } texts[] = {{"name", "BUYER_NAME"}, {"address", "BUYER_ADDRESS"},
                 {"city", "BUYER_CITY"}, {"state", "BUYER_STATE"},
                 {"zip", "BUYER_ZIP"},   {"phone_business", "BUYER_PHONE"}};
    // The values are inserted as the car holds them, not upper-cased. Null fields are passed
    // through as the field values.
    for (const auto &t : texts)
        row.setText(QString::fromLatin1(t.param),
                    car.fieldByName(QString::fromLatin1(t.column)).value());
    try {
        dmMain()->ExecuteSql(
            QStringLiteral(" insert into nw_buyers  (network_id,name,address,city,  state,zip,"
                           "phone_business)  values (:network_id,:name,:address,:city,:state,:zip,"
                           ":phone_business)"),
            row);
    } catch (const net::Error &e) {
        // The server's text goes to the log only; the user sees a general message.
        qCWarning(lcCarBooks) << "buyer not added:" << e.text();
        formMessages().error(owner, caption(owner),
                             QStringLiteral("The Buyer was not added into the Address Book!!!"));
    }
}

void carbooks::BuyerNameChosen(net::Dataset &car, net::Dataset &buyers, const QString &name)
{
    // The buyers list must be open and hold a row with that NAME. Otherwise nothing changes.
    if (!buyers.isActive())
        return;
    if (!buyers.locate(QStringLiteral("NAME"), name))
        return;
    // The car's BUYER_NAME must equal the located row's NAME exactly, case included, before the
    // rest of that buyer is copied over the car's columns.
    if (car.fieldByName(u"BUYER_NAME").asString() != buyers.fieldByName(u"NAME").asString())
        return;
    SetField(car, QStringLiteral("BUYER_ADDRESS"), buyers.fieldByName(u"ADDRESS").value());
    SetField(car, QStringLiteral("BUYER_CITY"), buyers.fieldByName(u"CITY").value());
    SetField(car, QStringLiteral("BUYER_STATE"), buyers.fieldByName(u"STATE").value());
    SetField(car, QStringLiteral("BUYER_ZIP"), buyers.fieldByName(u"ZIP").value());
    SetField(car, QStringLiteral("BUYER_PHONE"), buyers.fieldByName(u"PHONE_BUSINESS").value());
}
