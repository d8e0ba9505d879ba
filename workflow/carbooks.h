#pragma once

// The blocks of a car that are filled from the network's books and the ZIP table: the
// buyer (buyers list, adding to it, the name box) and the ZIP decode of an address. The car
// editor and the award dialog work on the car's dataset through them.

#include <QString>

#include <functional>

class QWidget;
class TfrmLookupBook;

namespace net {
class Dataset;
}

namespace carbooks {

// Puts the car into edit state when it is browsed, and sets the column.
void SetField(net::Dataset &car, const QString &column, const QVariant &value);

// Runs the book's pick for the user's network (its rows kept between picks); copy runs
// after OK. A server error is shown to the user.
void PickFromBook(QWidget *owner, TfrmLookupBook *book, const std::function<void()> &copy);

// Whether the network's book (nw_address_book or nw_buyers) already holds the car's name
// and address under the columns that start with prefix ("LOCATION_", "BUYER_"), any case.
// table is one of those two names.
bool HoldsEntry(const net::Dataset &car, const QString &table, const QString &prefix);

// The ZIP decode ("..." beside a ZIP): the city (proper case) and state of the ZIP into the
// two columns; the decode's failure is shown to the user.
void DecodeZip(QWidget *owner, net::Dataset &car, const QString &zip, const QString &cityColumn,
               const QString &stateColumn);

// "Buyer's List": the picked buyer into the car's buyer columns.
void PickBuyer(QWidget *owner, net::Dataset &car);
// "Add To Buyer's List": after the confirmation, the car's buyer into the network's list
// unless it holds the same buyer.
void AddBuyerToList(QWidget *owner, const net::Dataset &car);
// A name chosen in the buyer name box: when the car's BUYER_NAME is that buyer's name in
// buyers (the list's rows), the buyer's address and phone are copied.
void BuyerNameChosen(net::Dataset &car, net::Dataset &buyers, const QString &name);

} // namespace carbooks
