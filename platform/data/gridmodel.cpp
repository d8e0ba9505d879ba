/*
 * Presents a data source's dataset as a flat table without copying rows: reset() builds the column
 * list (the dataset's fields, or pending titles while it is closed), the dataset's paired
 * before/after signals drive Qt's begin/end calls, and data() reads each cell from the dataset on
 * demand. During a reorder, layoutAboutToChange() and layoutDone() carry persistent indexes
 * (selection, current cell) to the new positions of their rows by row id. Titles and check-box
 * columns are kept by upper-case field name, so they survive resets.
 */
#include "platform/data/gridmodel.h"

#include "platform/net/transport.h"

#include <QBrush>

namespace data {

DatasetModel::DatasetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    net::Dataset *ds = source->dataset();
    // Columns are built even without a dataset; without one no signals are connected and the model
    // stays as reset() left it.
    reset();
    if (!ds)
        return;
    // The dataset signals each change of its rows as a pair, before and after; the row count
    // this model gives changes only with the "done" half, so that views and accessibility
    // interfaces count the rows of one state between the two.
    connect(ds, &net::Dataset::dataReset, this, [this] {
        beginResetModel();
        reset();
        endResetModel();
    });
    connect(ds, &net::Dataset::rowAboutToBeInserted, this,
            [this](int pos) { beginInsertRows({}, pos, pos); });
    connect(ds, &net::Dataset::rowInserted, this, [this] {
        // The count is raised between begin and end, matching the comment above: views see the old
        // count until the insert completes.
        ++m_rows;
        endInsertRows();
    });
    connect(ds, &net::Dataset::rowAboutToBeRemoved, this,
            [this](int pos) { beginRemoveRows({}, pos, pos); });
    connect(ds, &net::Dataset::rowRemoved, this, [this] {
        --m_rows;
        endRemoveRows();
    });
    connect(ds, &net::Dataset::layoutAboutToChange, this, &DatasetModel::layoutAboutToChange);
    connect(ds, &net::Dataset::layoutChanged, this, &DatasetModel::layoutDone);
    connect(ds, &net::Dataset::rowChanged, this, [this](int pos) {
        // Positions outside the current rows are ignored, so a late change signal cannot produce
        // an invalid index.
        if (pos >= 0 && pos < m_rows)
            emit dataChanged(index(pos, 0), index(pos, columnCount() - 1));
    });
}

void DatasetModel::layoutAboutToChange()
{
    // Only the rows change (their order, which rows a filter lets through): the column
    // header keeps its sections, hidden, moved and sized ones included.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the views have made theirs (the selection, the current cell, the
    // accessibility interfaces of cells): each stays with its row.
    m_layoutFrom = persistentIndexList();
    m_layoutRows.clear();
    const net::Dataset *ds = dataset();
    for (const QModelIndex &i : std::as_const(m_layoutFrom))
        m_layoutRows << (ds ? ds->rowIdAt(i.row()) : -1);
}

void DatasetModel::layoutDone()
{
    const net::Dataset *ds = dataset();
    // The row count is refreshed here because a filter may have changed how many rows are shown.
    m_rows = ds && ds->isActive() ? ds->recordCount() : 0;
    QModelIndexList to;
    if (!m_layoutFrom.isEmpty()) {
        QHash<int, int> shownAt;
        shownAt.reserve(m_rows);
        // Maps each row id to its new position, e.g. an index that stood on row 3 whose id now
        // sits at position 0 becomes index(0, same column).
        for (int pos = 0; pos < m_rows; ++pos)
            shownAt.insert(ds->rowIdAt(pos), pos);
        for (qsizetype i = 0; i < m_layoutFrom.size(); ++i) {
            // A row the filter hides now leaves its indexes invalid.
            const int pos = shownAt.value(m_layoutRows.at(i), -1);
            to << (pos >= 0 ? index(pos, m_layoutFrom.at(i).column()) : QModelIndex());
        }
        changePersistentIndexList(m_layoutFrom, to);
    }
    m_layoutFrom.clear();
    m_layoutRows.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

net::Dataset *DatasetModel::dataset() const
{
    return m_source ? m_source->dataset() : nullptr;
}

void DatasetModel::reset()
{
    net::Dataset *ds = dataset();
    m_fieldNames.clear();
    m_fieldIndexes.clear();
    m_rows = 0;
    // While closed, the pending fields become columns with field index -1, so fieldAt() returns
    // null and data() returns nothing for them.
    if (!ds || !ds->isActive()) {
        if (m_showPending)
            for (const auto &[field, title] : std::as_const(m_pending)) {
                m_fieldNames << field;
                m_fieldIndexes << -1;
            }
        return;
    }
    // Once the dataset is open the pending columns are turned off; after it closes again they show
    // only after a further setPendingColumns().
    m_showPending = false;
    for (const net::Field *f : ds->fields()) {
        m_fieldNames << f->name();
        m_fieldIndexes << f->index();
    }
    m_rows = ds->recordCount();
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

net::Field *DatasetModel::fieldAt(int column) const
{
    net::Dataset *ds = dataset();
    // The stored field index is checked against the dataset's current field count, since the
    // fields may change before the next reset.
    if (!ds || !ds->isActive() || column < 0 || column >= m_fieldIndexes.size()
        || m_fieldIndexes.at(column) < 0 || m_fieldIndexes.at(column) >= ds->fieldCount())
        return nullptr;
    return &ds->field(m_fieldIndexes.at(column));
}

int DatasetModel::columnOfField(const QString &fieldName) const
{
    // Case-insensitive; the first matching column wins; -1 when the field is not shown.
    for (int i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames.at(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    net::Dataset *ds = dataset();
    // The row is checked against both counts because between the two halves of a change they can
    // differ.
    if (!ds || !index.isValid() || index.row() >= m_rows || index.row() >= ds->recordCount())
        return {};
    const net::Field *f = fieldAt(index.column());
    if (!f)
        return {};
    // The upper-case lookup is skipped when no check-box fields are set.
    const auto check = m_checkBoxes.isEmpty() ? m_checkBoxes.constEnd()
                                              : m_checkBoxes.constFind(f->name().toUpper());
    switch (role) {
    case Qt::DisplayRole:
        // A check-box column shows no text, only its check state.
        if (check != m_checkBoxes.constEnd())
            return {};
        return ds->rowDisplayText(index.row(), f->index());
    case Qt::EditRole:
        return ds->rowValue(index.row(), f->index());
    case Qt::ToolTipRole:
        // Cell hints: the whole text of a long text cell.
        if (f->type() == net::FieldType::Text) {
            const QString text = ds->rowDisplayText(index.row(), f->index());
            // Only texts over 20 characters get a hint; a 21-character text shows it, a
            // 20-character one does not.
            if (text.size() > 20)
                return text;
        }
        return {};
    case Qt::CheckStateRole: {
        if (check == m_checkBoxes.constEnd())
            return {};
        const QVariant v = ds->rowValue(index.row(), f->index());
        // Both sides are compared as text, so the checked value must match the field's text form.
        return net::convert::toText(v, f->type()) == check->toString() ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
        switch (f->type()) {
        case net::FieldType::Integer:
        case net::FieldType::Float:
        case net::FieldType::Decimal:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_fieldNames.size())
        return {};
    const QString &name = m_fieldNames.at(section);
    if (role == Qt::DisplayRole)
        return title(name);
    // The background comes from the titleColor callback only when one is set and it returns a
    // colour for this field.
    if (role == Qt::BackgroundRole && titleColor) {
        if (const auto c = titleColor(name))
            return QBrush(*c);
    }
    return {};
}

void DatasetModel::setTitle(const QString &fieldName, const QString &title)
{
    // Titles persist across resets; the header is refreshed only when the field is a column now.
    m_titles.insert(fieldName.toUpper(), title);
    const int c = columnOfField(fieldName);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

void DatasetModel::setPendingColumns(const QList<std::pair<QString, QString>> &fieldsAndTitles)
{
    m_pending = fieldsAndTitles;
    net::Dataset *ds = dataset();
    // With an open dataset the list is only kept; the shown columns stay the dataset's fields.
    if (ds && ds->isActive())
        return;
    beginResetModel();
    m_showPending = !m_pending.isEmpty();
    reset();
    endResetModel();
}

QString DatasetModel::title(const QString &fieldName) const
{
    // Order of choice: a set title, a non-empty pending title, the field's display label, then the
    // bare field name.
    const auto it = m_titles.constFind(fieldName.toUpper());
    if (it != m_titles.constEnd())
        return *it;
    if (m_showPending)
        for (const auto &[field, title] : m_pending)
            if (field.compare(fieldName, Qt::CaseInsensitive) == 0 && !title.isEmpty())
                return title;
    net::Dataset *ds = dataset();
    const net::Field *f = ds ? ds->findField(fieldName) : nullptr;
    return f ? f->displayLabel() : fieldName;
}

void DatasetModel::setCheckBoxField(const QString &fieldName, const QVariant &checkedValue)
{
    m_checkBoxes.insert(fieldName.toUpper(), checkedValue);
}

std::optional<bool> DatasetModel::checkBoxState(const net::Field &field) const
{
    const auto check = m_checkBoxes.constFind(field.name().toUpper());
    if (check == m_checkBoxes.constEnd())
        return std::nullopt;
    // Uses the field's current value, that of the dataset's current record, not a given row.
    return net::convert::toText(field.value(), field.type()) == check->toString();
}

}  // namespace data
