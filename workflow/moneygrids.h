#pragma once

// What the money grids of a car (charges, checks) share: their grid columns, and the
// call that runs one of them for a car from the car editor.

#include <QString>
#include <QStringList>

#include <span>

namespace data {
class DBGrid;
}
namespace net {
class Dataset;
}

namespace moneygrid {

// A shown grid column: field, title and width in characters.
struct Column
{
    const char *field;
    const char *title;
    int width;
};

// Gives the columns their titles and widths and shows them.
void setColumns(net::Dataset &ds, std::span<const Column> columns);
// Puts the columns of fields first, in this order (the statement selects them in another).
void arrangeColumns(data::DBGrid &grid, const QStringList &fields);

// Runs the auto-created money grid named grid ("frmEditCharges", "frmEditChecks") for the
// car; a grid not built into this program is ignored. Errors of reading the rows reach
// the caller.
void runForCar(const QString &grid, qint64 carId);

} // namespace moneygrid
