#pragma once

// The rows of a client dataset as the report engine reads them.

#include "platform/report/datacursor.h"

namespace net {
class Dataset;
}

// Walks a net::Dataset for a report. Moving the cursor moves the dataset itself, so detail
// datasets linked to it follow each master row as they do in a window. A closed dataset reads
// as a cursor without rows. The dataset stays owned by the caller and must outlive the cursor.
class TDatasetCursor : public report::DataCursor
{
public:
    explicit TDatasetCursor(net::Dataset *dataset) : m_dataset(dataset) {}

    net::Dataset *dataset() const { return m_dataset; }

    void first() override;
    void next() override;
    bool eof() const override;
    QStringList fieldNames() const override;
    bool hasField(const QString &name) const override;
    QVariant value(const QString &name) const override;

private:
    net::Dataset *m_dataset;
};
