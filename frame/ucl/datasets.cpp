/*
 * Reopens, posts, cancels or closes groups of datasets, counts rows, keeps grid column widths in
 * the program registry, and finds the highlighted item of open menus. The group helpers walk their
 * list in order and skip null entries. Post, cancel and close act only on datasets in edit or
 * insert state. Widths are kept under one registry key per grid, with one value per field.
 */
#include "frame/ucl/datasets.h"

#include "frame/ucl/profile.h"
#include "frame/ucl/widgets.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace ucl {

namespace {

bool editing(const net::Dataset *ds)
{
    return ds->state() == net::Dataset::State::Edit || ds->state() == net::Dataset::State::Insert;
}

void reopen(net::Dataset *dataset)
{
    if (!dataset)
        return;
    dataset->close();
    dataset->open();
}

QString widthsKey(const QString &prefix, const QWidget &grid)
{
    // Prefix "Orders" and a grid named "grdMain" give the key "Orders_grdMain".
    return prefix + u'_' + grid.objectName();
}

QList<QAction *> menuActions(QWidget *menu)
{
    return menu ? menu->actions() : QList<QAction *>();
}

bool onMenuBar(const QMenu *menu)
{
    // A menu attached to a menu bar has its menu action associated with that bar, even when its
    // parent widget is elsewhere.
    const QList<QObject *> owners = menu->menuAction()->associatedObjects();
    return std::any_of(owners.cbegin(), owners.cend(),
                       [](const QObject *o) { return qobject_cast<const QMenuBar *>(o); });
}

QAction *activeAction(QWidget *menu)
{
    if (auto *bar = qobject_cast<QMenuBar *>(menu))
        return bar->activeAction();
    if (auto *popup = qobject_cast<QMenu *>(menu))
        return popup->isVisible() ? popup->activeAction() : nullptr;
    return nullptr;
}

} // namespace

void ReopenDataSet(net::Dataset *dataset)
{
    if (!dataset)
        return;
    WaitCursor wait;
    reopen(dataset);
}

void ReopenDataSets(const QList<net::Dataset *> &datasets)
{
    // One wait cursor covers the whole group rather than one per dataset.
    WaitCursor wait;
    for (net::Dataset *ds : datasets)
        reopen(ds);
}

void PostDataSets(const QList<net::Dataset *> &datasets)
{
    for (net::Dataset *ds : datasets)
        if (ds && editing(ds))
            ds->post();
}

void CancelDataSets(const QList<net::Dataset *> &datasets)
{
    for (net::Dataset *ds : datasets)
        if (ds && editing(ds))
            ds->cancel();
}

void CloseDataSets(const QList<net::Dataset *> &datasets)
{
    for (net::Dataset *ds : datasets)
        if (ds && editing(ds))
            ds->close();
}

int CountRecords(net::Dataset &dataset)
{
    if (!dataset.isActive())
        return 0;
    // The dataset keeps the rows that pass its filter: their number needs no walk.
    const int count = dataset.recordCount();
    dataset.disableControls();
    dataset.first();
    dataset.enableControls();
    return count;
}

void LoadColumnWidths(const QString &prefix, data::DBGrid &grid)
{
    const settings::Registry registry = ProgramRegistry();
    const QString key = widthsKey(prefix, grid);
    for (const QString &field : grid.fieldNamesInDisplayOrder()) {
        // A missing value reads as 0 and leaves the column at its current width.
        const int width = registry.readInteger(key, field, 0);
        if (width > 0)
            grid.setColumnWidth(field, width);
    }
}

void SaveColumnWidths(const QString &prefix, const data::DBGrid &grid)
{
    settings::Registry registry = ProgramRegistry();
    const QString key = widthsKey(prefix, grid);
    // Deleting the key first drops the widths of fields the grid no longer shows.
    registry.deleteKey(key);
    const data::DatasetModel *model = grid.datasetModel();
    for (const QString &field : grid.fieldNamesInDisplayOrder()) {
        const int column = model ? model->columnOfField(field) : -1;
        // Fields with no column in the grid's model are not written, and neither is anything when
        // the grid has no model.
        if (column >= 0)
            registry.writeValue(key, field, grid.columnWidth(column));
    }
    registry.sync();
}

QAction *GetHighlightedMenuCommand(QWidget *menu, QList<int> *positions)
{
    QAction *found = nullptr;
    for (QWidget *level = menu; level;) {
        QAction *action = activeAction(level);
        if (!action)
            break;
        found = action;
        // indexOf counts every action of the level, separators included. For example, File
        // highlighted at index 0 on a bar and Export highlighted at index 3 in its open menu give
        // positions [0, 3] and return Export's action.
        if (positions)
            positions->append(int(menuActions(level).indexOf(action)));
        QMenu *sub = action->menu();
        // The walk goes down only into a sub-menu that is open, so a highlighted item whose
        // sub-menu is closed is the result.
        level = sub && sub->isVisible() ? sub : nullptr;
    }
    return found;
}

QMenu *FindOpenPopupMenu(QWidget *form)
{
    if (!form)
        return nullptr;
    // findChildren searches recursively, so pop-ups owned by nested widgets of the form are
    // checked too.
    const QList<QMenu *> menus = form->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        // Sub-menus are reached through their pop-up menu, and the menus of a menu bar
        // (also those a window lends it) through the bar.
        if (qobject_cast<QMenu *>(menu->parentWidget()) ||
            qobject_cast<QMenuBar *>(menu->parentWidget()) || onMenuBar(menu))
            continue;
        if (menu->isVisible() && menu->activeAction())
            return menu;
    }
    return nullptr;
}

} // namespace ucl
