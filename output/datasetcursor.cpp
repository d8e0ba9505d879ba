/*
 * Adapts a net::Dataset to the report engine's cursor by forwarding each call to the dataset,
 * guarding every move and read so a closed dataset acts as a cursor with no rows.
 */
#include "output/datasetcursor.h"

#include "platform/net/dataset.h"

void TDatasetCursor::first()
{
    if (m_dataset->isActive())
        m_dataset->first();
}

void TDatasetCursor::next()
{
    if (m_dataset->isActive() && !m_dataset->eof())
        m_dataset->next();
}

bool TDatasetCursor::eof() const
{
    // A closed or empty dataset counts as exhausted, so a report loop over it never reads a row.
    return !m_dataset->isActive() || m_dataset->isEmpty() || m_dataset->eof();
}

QStringList TDatasetCursor::fieldNames() const
{
    QStringList names;
    for (const net::Field *field : m_dataset->fields())
        names << field->name();
    return names;
}

bool TDatasetCursor::hasField(const QString &name) const
{
    return m_dataset->findField(name) != nullptr;
}

QVariant TDatasetCursor::value(const QString &name) const
{
    // Past the last row the dataset stays on it, so footers and summaries still read its values.
    if (!m_dataset->isActive() || m_dataset->isEmpty())
        return {};
    const net::Field *field = m_dataset->findField(name);
    // A null field and a missing field both give an invalid QVariant, so the report cannot tell
    // them apart.
    if (!field || field->isNull())
        return {};
    return field->value();
}
