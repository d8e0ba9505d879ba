/*
 * Holds the helpers that the charges, checks and invoices grids share. They name and order grid
 * columns on a dataset and its grid header, map type codes to names, and report the edit state.
 * Before a post, they refuse a row with missing values, focusing the first missing control. They
 * also build edit controls bound to the current row, write the note shown when another network
 * handles the car, and open one of the three grids by its form name. The car's handler is read
 * through dmMain(), and grids are reached through their auto-created form getters.
 */
#include "workflow/moneygrids.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "platform/data/bindings.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmeditinvoices.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>

namespace moneygrid {

void setColumns(net::Dataset &ds, std::span<const Column> columns)
{
    for (const Column &c : columns) {
        // Columns are found by field name. Fields not in the list keep their current settings.
        net::Field &f = ds.fieldSettings(QString::fromLatin1(c.field));
        f.setVisible(true);
        f.setDisplayLabel(QString::fromLatin1(c.title));
        f.setDisplayWidth(c.width);
    }
}

void arrangeColumns(data::DBGrid &grid, const QStringList &fields)
{
    // A grid with no model yet is left unchanged.
    const data::DatasetModel *model = grid.datasetModel();
    if (!model)
        return;
    QHeaderView *header = grid.horizontalHeader();
    for (int i = 0; i < fields.size(); ++i) {
        const int column = model->columnOfField(fields.at(i));
        // visualIndex is read again on each pass because moveSection shifts the other sections.
        // For {A, B}, A moves to 0, then B to 1. A field the model lacks (column -1) is skipped.
        if (column >= 0 && header->visualIndex(column) != i)
            header->moveSection(header->visualIndex(column), i);
    }
}

QString typeName(const QStringList &names, qint64 type)
{
    // One-based: type 1 gives names[0]. Zero, negative codes and codes above names.size() give
    // empty text.
    return type >= 1 && type <= names.size() ? names.at(int(type) - 1) : QString();
}

bool editing(const net::Dataset &ds)
{
    return ds.state() == net::Dataset::State::Edit || ds.state() == net::Dataset::State::Insert;
}

void refuseMissing(std::initializer_list<Required> required)
{
    QStringList missing;
    QWidget *first = nullptr;
    for (const Required &r : required) {
        // Every missing value is gathered in order, and only the first missing control is
        // remembered for focus.
        if (!r.missing)
            continue;
        missing << r.reason;
        if (!first)
            first = r.control;
    }
    if (missing.isEmpty())
        return;
    // A disabled first control is not focused, but the error is still thrown.
    if (first && first->isEnabled())
        first->setFocus();
    throw net::Error(missing.join(u'\n'));
}

QLineEdit *boundLineEdit(QWidget *parent, data::DataSource *source, const char *name,
                         const char *column, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // A maxLength of 0 or less keeps the line edit's default limit.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    new data::LineEditBinding(source, QString::fromLatin1(column), edit);
    return edit;
}

QButtonGroup *boundDirection(QWidget *parent, data::DataSource *source, QWidget **row)
{
    auto *directions = new QWidget(parent);
    directions->setObjectName(QStringLiteral("pnlIncoming"));
    auto *layout = new QHBoxLayout(directions);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(directions);
    group->setObjectName(QStringLiteral("rgIncoming"));
    const char *names[] = {"rbIncoming", "rbOutgoing"};
    const char *captions[] = {"Incoming", "Outgoing"};
    // Button ids are 0 for Incoming and 1 for Outgoing.
    for (int i = 0; i < 2; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(captions[i]), directions);
        radio->setObjectName(QString::fromLatin1(names[i]));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // The values {1, 0} are listed in button-id order, so Incoming stores 1 and Outgoing stores 0.
    new data::RadioGroupBinding(source, QStringLiteral("INCOMING"), group, {1, 0}, directions);
    if (row)
        *row = directions;
    return group;
}

QString otherHandlerNote(qint64 carId, const QString &rows)
{
    TdmMain *dm = dmMain();
    // Without the data module, or for a negative car id, no note is given.
    if (!dm || carId < 0)
        return {};
    net::Params params;
    params.setValue(QStringLiteral("id"), carId, net::FieldType::Integer);
    const QStringList car = dm->QueryRowValueList(
        QStringLiteral(
            "select a.network_id, nvl(n.name, n.code) as network_name "
            "from nw_assignment a, nw_network n where n.id = a.network_id and a.id = :id"),
        params);
    bool known = false;
    const qint64 handler = car.value(0).toLongLong(&known);
    // No row, a non-numeric network id, or the user's own network all give an empty note.
    if (!known || handler == qvUser().NetworkID)
        return {};
    // %1 is used twice, so the network's name, or its code when the name is null, appears in both
    // places.
    return QStringLiteral("%1 handles this car: its %2 are entered and changed by %1, and are "
                          "shown here read-only.")
        .arg(car.value(1), rows);
}

void runForCar(const QString &grid, qint64 carId)
{
    // Form names are matched exactly. The car id is narrowed to int for Execute.
    if (grid == QLatin1String("frmEditCharges")) {
        if (TfrmEditCharges *form = frmEditCharges())
            form->Execute(int(carId));
    } else if (grid == QLatin1String("frmEditChecks")) {
        if (TfrmEditChecks *form = frmEditChecks())
            form->Execute(int(carId));
    } else if (grid == QLatin1String("frmEditInvoices")) {
        if (TfrmEditInvoices *form = frmEditInvoices())
            form->Execute(int(carId));
    }
}

} // namespace moneygrid
