#pragma once

// The title sort of list grids: a click on a title sorts by that column, a second click
// turns the order round, Ctrl adds a further key; sorted titles are coloured.

#include "platform/net/dataset.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace data {

class TitleSort
{
public:
    // Field names are kept in upper case, first entry = first key.
    const QList<net::SortField> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    void clear() { m_fields.clear(); }

    // A title click: a listed field turns round (others stay); else with Ctrl it is
    // added ascending, without Ctrl it becomes the only key.
    void click(const QString &fieldName, bool ctrl);
    // Sorts the dataset by the list (keeping its current row); nothing when empty.
    void apply(net::Dataset &dataset) const;
    // Yellow for a descending key, grey (128, 128, 128) for an ascending one.
    std::optional<QColor> titleColor(const QString &fieldName) const;

private:
    QList<net::SortField> m_fields;
};

}  // namespace data
