#pragma once

// A table model over the dataset of a data source: one column per field, one row per
// shown row. It holds no copy of the rows; data() reads the dataset's encoded rows.

#include "platform/data/datasource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

namespace data {

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(DataSource *source, QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    net::Dataset *dataset() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The field shown in a column; null when there is none.
    net::Field *fieldAt(int column) const;
    int columnOfField(const QString &fieldName) const;
    QStringList fieldNames() const { return m_fieldNames; }

    // Columns to show while the dataset is still closed, as field names and titles: the
    // titles appear before the first rows have arrived. The dataset's own fields take
    // their place when it opens.
    void setPendingColumns(const QList<std::pair<QString, QString>> &fieldsAndTitles);
    bool showsPendingColumns() const { return m_showPending; }

    // Column titles by field name (the field's display label otherwise).
    void setTitle(const QString &fieldName, const QString &title);
    QString title(const QString &fieldName) const;
    // Shows a column as a check box, ticked when the value equals checkedValue.
    void setCheckBoxField(const QString &fieldName, const QVariant &checkedValue);
    // For a field shown as a check box: whether its current value ticks it; nothing for
    // other fields.
    std::optional<bool> checkBoxState(const net::Field &field) const;
    // A title background per field (the title sort's colours).
    std::function<std::optional<QColor>(const QString &fieldName)> titleColor;

private:
    void reset();
    void layoutAboutToChange();
    void layoutDone();

    QPointer<DataSource> m_source;
    int m_rows = 0;
    QStringList m_fieldNames;
    QList<int> m_fieldIndexes;  // the dataset's field index of each column
    QHash<QString, QString> m_titles;         // upper-case field name -> title
    QHash<QString, QVariant> m_checkBoxes;    // upper-case field name -> checked value
    QList<std::pair<QString, QString>> m_pending;
    bool m_showPending = false;
    // Between the two halves of a change of the rows' order: the persistent indexes and the
    // dataset's rows they stood on.
    QModelIndexList m_layoutFrom;
    QList<int> m_layoutRows;
};

}  // namespace data
