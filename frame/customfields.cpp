/*
 * Holds a grid's custom print columns in a list. Lookup by name is a linear, exact-case scan, and
 * equality compares each field's name, width and value in order.
 */
#include "frame/customfields.h"

TCustomField &TCustomFields::Add(const TCustomField &field)
{
    m_items.append(field);
    return m_items.last();
}

void TCustomFields::Delete(int index)
{
    // An index out of range is ignored and not reported.
    if (index >= 0 && index < m_items.size())
        m_items.removeAt(index);
}

int TCustomFields::IndexOfName(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).Name == name)
            return i;
    return -1;
}

bool operator==(const TCustomField &a, const TCustomField &b)
{
    return a.Name == b.Name && a.Width == b.Width && a.Value == b.Value;
}

bool operator==(const TCustomFields &a, const TCustomFields &b)
{
    return a.m_items == b.m_items;
}
