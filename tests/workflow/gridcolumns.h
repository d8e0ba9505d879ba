#pragma once

// The titles of a grid's shown columns, left to right, as the user reads them.

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

inline QStringList VisibleColumnTitles(const QTableView &grid)
{
    QStringList titles;
    const QHeaderView *header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            titles << grid.model()->headerData(logical, Qt::Horizontal).toString();
    }
    return titles;
}
