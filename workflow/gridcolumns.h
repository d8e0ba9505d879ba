#pragma once

// The columns a dialog's grid shows of a "select *" dataset: titles and widths (in
// characters) of the listed fields in their order, every other field hidden.

#include <QList>
#include <QStringList>

namespace data {
class DBGrid;
}
namespace net {
class Dataset;
}

namespace gridcolumns {

struct Column
{
    const char *field;
    const char *title;
    int width;
};

// Field settings that hold for every read of the rows: the listed fields with their title
// and width, the hidden ones not shown. May be called before the dataset opens.
void Define(net::Dataset &dataset, const QList<Column> &columns, const QStringList &hidden);

// Once the rows are read: hides the fields that are not listed, puts the listed ones in
// their order and widens each to show its rows.
void Arrange(net::Dataset &dataset, data::DBGrid &grid, const QList<Column> &columns);

} // namespace gridcolumns
