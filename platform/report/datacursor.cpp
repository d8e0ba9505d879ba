/*
 * Implements the cursor interface's case-insensitive field lookup and an in-memory cursor. The
 * in-memory cursor holds a list of field names, a list of rows and a position index: first()
 * resets the position, next() advances it, and eof() tests it. value() reads the cell at the
 * current row, in the column whose name matches.
 */
#include "platform/report/datacursor.h"

#include "platform/report/reporterror.h"

namespace report {

bool DataCursor::hasField(const QString &name) const
{
    return fieldNames().contains(name, Qt::CaseInsensitive);
}

MemoryCursor::MemoryCursor(QStringList fieldNames) : m_fields(std::move(fieldNames)) {}

void MemoryCursor::setFieldNames(const QStringList &names)
{
    m_fields = names;
}

void MemoryCursor::addRow(const QVariantList &values)
{
    // A row must hold exactly one value per field name, so value() can index any row by a field's
    // column.
    if (values.size() != m_fields.size())
        throw ReportError(QStringLiteral("A row of %1 values does not fit %2 fields")
                              .arg(values.size())
                              .arg(m_fields.size()));
    m_rows.append(values);
}

void MemoryCursor::first()
{
    m_pos = 0;
}

void MemoryCursor::next()
{
    // Stops at one past the last row, so calling next() at the end keeps eof() true.
    if (m_pos < m_rows.size())
        ++m_pos;
}

bool MemoryCursor::eof() const
{
    return m_pos >= m_rows.size();
}

bool MemoryCursor::hasField(const QString &name) const
{
    return fieldIndex(name) >= 0;
}

int MemoryCursor::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant MemoryCursor::value(const QString &name) const
{
    const int index = fieldIndex(name);
    if (index < 0 || eof())
        return {};
    return m_rows.at(m_pos).at(index);
}

} // namespace report
