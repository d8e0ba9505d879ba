#pragma once

// Custom print columns of a grid print: columns of the user's own (a name, a width and the
// text they print) chosen in the column chooser and printed by the grid printer.

#include <QList>
#include <QString>

struct TCustomField
{
    QString Name;
    double Width = 0.5; // inches
    QString Value;      // what the column prints
};

// The custom columns of one grid, in the order they were added. The list owns its fields:
// removing or clearing takes them away with it.
class TCustomFields
{
public:
    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    TCustomField &operator[](int index) { return m_items[index]; }
    const TCustomField &operator[](int index) const { return m_items.at(index); }

    // Appends a field; returns the one in the list.
    TCustomField &Add(const TCustomField &field);
    void Delete(int index);
    void Clear() { m_items.clear(); }
    // The position of the first field whose name is exactly name (case counts), or -1.
    int IndexOfName(const QString &name) const;

    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    friend bool operator==(const TCustomFields &a, const TCustomFields &b);

private:
    QList<TCustomField> m_items;
};

bool operator==(const TCustomField &a, const TCustomField &b);
