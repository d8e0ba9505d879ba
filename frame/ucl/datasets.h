#pragma once

// Utility routines over datasets, data grids and menus: reopening under the wait cursor,
// posting, cancelling and closing groups of datasets, counting rows, column widths kept in
// the registry, and the highlighted item of an open menu.

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace data {
class DBGrid;
}
namespace net {
class Dataset;
}

namespace ucl {

// Closes and opens the dataset under the wait cursor (none: nothing happens).
void ReopenDataSet(net::Dataset *dataset);
// ReopenDataSet on each, in order, under one wait cursor.
void ReopenDataSets(const QList<net::Dataset *> &datasets);
// Posts each dataset in edit or insert state, in order (the first error stops the rest).
void PostDataSets(const QList<net::Dataset *> &datasets);
// Cancels each dataset in edit or insert state.
void CancelDataSets(const QList<net::Dataset *> &datasets);
// Closes each dataset in edit or insert state (datasets in browse state stay open).
void CloseDataSets(const QList<net::Dataset *> &datasets);
// The number of rows (those that pass a local filter); leaves the dataset on its first row
// with its controls as they were.
int CountRecords(net::Dataset &dataset);

// The grid's column widths under the registry key "<registry root>\<prefix>_<grid name>",
// one integer value per column named by its field. Loading sets every width above 0;
// saving replaces the key's values with the current widths.
void LoadColumnWidths(const QString &prefix, data::DBGrid &grid);
void SaveColumnWidths(const QString &prefix, const data::DBGrid &grid);

// The action of the deepest highlighted item of a menu bar or menu: in each level the
// highlighted item, then its open sub-menu. Each level's position (counting separators) is
// appended to positions when given. Null when nothing is highlighted.
QAction *GetHighlightedMenuCommand(QWidget *menu, QList<int> *positions = nullptr);
// The first pop-up menu of the form (not a sub-menu, nor a menu of a menu bar) that is open
// with a highlighted item.
QMenu *FindOpenPopupMenu(QWidget *form);

} // namespace ucl
