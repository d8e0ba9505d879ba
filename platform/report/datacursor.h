#pragma once

// The rows a report reads: a forward cursor over named fields, and an in-memory one.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace report {

// A report walks its data through this interface only; it never sees datasets or SQL.
// Field names are matched without regard to case.
class DataCursor
{
public:
    virtual ~DataCursor() = default;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual QStringList fieldNames() const = 0;
    virtual bool hasField(const QString &name) const;
    // The current row's value; an invalid QVariant stands for NULL.
    virtual QVariant value(const QString &name) const = 0;
};

// Rows held in memory: for tests and for reports built from values the program already has.
class MemoryCursor : public DataCursor
{
public:
    explicit MemoryCursor(QStringList fieldNames = {});

    void setFieldNames(const QStringList &names);
    void addRow(const QVariantList &values);
    int rowCount() const { return int(m_rows.size()); }

    void first() override;
    void next() override;
    bool eof() const override;
    QStringList fieldNames() const override { return m_fields; }
    bool hasField(const QString &name) const override;
    QVariant value(const QString &name) const override;

private:
    int fieldIndex(const QString &name) const;

    QStringList m_fields;
    QList<QVariantList> m_rows;
    int m_pos = 0;
};

} // namespace report
