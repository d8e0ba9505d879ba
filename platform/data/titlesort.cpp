/*
 * Keeps an ordered list of upper-case sort keys changed by title clicks, sorts a dataset by it and
 * gives the title colour of each listed field.
 */
#include "platform/data/titlesort.h"

namespace data {

void TitleSort::click(const QString &fieldName, bool ctrl)
{
    const QString name = fieldName.toUpper();
    for (net::SortField &f : m_fields) {
        // A listed field only turns round, with or without Ctrl.
        if (f.field == name) {
            f.descending = !f.descending;
            return;
        }
    }
    if (ctrl)
        m_fields.append({name, false});
    else
        m_fields = {{name, false}};
}

void TitleSort::apply(net::Dataset &dataset) const
{
    if (m_fields.isEmpty() || !dataset.isActive())
        return;
    QList<net::SortField> present;
    // Keys naming fields the dataset lacks are left out; when none remain the dataset is not
    // sorted.
    for (const net::SortField &f : m_fields)
        if (dataset.findField(f.field))
            present.append(f);
    if (!present.isEmpty())
        dataset.sort(present);
}

std::optional<QColor> TitleSort::titleColor(const QString &fieldName) const
{
    // Case-insensitive, so a grid's field names in any case find their key.
    for (const net::SortField &f : m_fields)
        if (f.field.compare(fieldName, Qt::CaseInsensitive) == 0)
            return f.descending ? QColor(Qt::yellow) : QColor(128, 128, 128);
    return std::nullopt;
}

}  // namespace data
