#include "workflow/moneygrids.h"

#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"

#include <QHeaderView>

namespace moneygrid {

void setColumns(net::Dataset &ds, std::span<const Column> columns)
{
    for (const Column &c : columns) {
        net::Field &f = ds.fieldSettings(QString::fromLatin1(c.field));
        f.setVisible(true);
        f.setDisplayLabel(QString::fromLatin1(c.title));
        f.setDisplayWidth(c.width);
    }
}

void arrangeColumns(data::DBGrid &grid, const QStringList &fields)
{
    const data::DatasetModel *model = grid.datasetModel();
    if (!model)
        return;
    QHeaderView *header = grid.horizontalHeader();
    for (int i = 0; i < fields.size(); ++i) {
        const int column = model->columnOfField(fields.at(i));
        if (column >= 0 && header->visualIndex(column) != i)
            header->moveSection(header->visualIndex(column), i);
    }
}

void runForCar(const QString &grid, qint64 carId)
{
    if (grid == QLatin1String("frmEditCharges")) {
        if (TfrmEditCharges *form = frmEditCharges())
            form->Execute(int(carId));
    } else if (grid == QLatin1String("frmEditChecks")) {
        if (TfrmEditChecks *form = frmEditChecks())
            form->Execute(int(carId));
    }
}

} // namespace moneygrid
