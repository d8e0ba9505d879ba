#include "workflow/gridcolumns.h"

#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QHeaderView>

namespace gridcolumns {

void Define(net::Dataset &dataset, const QList<Column> &columns, const QStringList &hidden)
{
    for (const QString &name : hidden)
        dataset.fieldSettings(name).setVisible(false);
    for (const Column &c : columns) {
        net::Field &f = dataset.fieldSettings(QString::fromLatin1(c.field));
        f.setVisible(true);
        f.setDisplayLabel(QString::fromLatin1(c.title));
        f.setDisplayWidth(c.width);
    }
}

void Arrange(net::Dataset &dataset, data::DBGrid &grid, const QList<Column> &columns)
{
    if (!dataset.isActive() || !grid.datasetModel())
        return;
    const data::DBGrid::ArrangeScope arranging(grid);
    QStringList listed;
    for (const Column &c : columns)
        listed << QString::fromLatin1(c.field);
    for (const net::Field *f : dataset.fields()) {
        const bool shown = listed.contains(f->name(), Qt::CaseInsensitive);
        dataset.fieldSettings(f->name()).setVisible(shown);
        grid.setColumnVisible(f->name(), shown);
    }
    QHeaderView *header = grid.horizontalHeader();
    int visual = 0;
    for (const QString &field : listed) {
        const int logical = grid.datasetModel()->columnOfField(field);
        if (logical >= 0)
            header->moveSection(header->visualIndex(logical), visual++);
    }
    // A column grows to show the rows read (a text up to half as wide again as its
    // width); a width the user gave it meanwhile is never narrowed.
    for (const Column &c : columns)
        grid.widenForChars(QString::fromLatin1(c.field), c.width);
}

} // namespace gridcolumns
