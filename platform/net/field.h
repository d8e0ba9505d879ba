#pragma once

// One column of a client dataset with typed access to its value in the current row.

#include "platform/net/fielddef.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace net {

class Dataset;

// Conversions between the stored values of a column and the typed reads and writes of a
// field. Stored values: qint64, double, QString (text and decimal), QDateTime,
// QByteArray, bool, or an invalid QVariant for null. Each read of a null gives the type's
// empty value; a value that cannot be converted raises net::Error with a user text.
namespace convert {
QString toText(const QVariant &v, FieldType type);
qint64 toInteger(const QVariant &v, FieldType type);
double toFloat(const QVariant &v, FieldType type);
QDateTime toDateTime(const QVariant &v, FieldType type);
bool toBoolean(const QVariant &v, FieldType type);
// The stored form of value for a column of type (text parsed for numbers and dates, an
// empty text giving null for every type but text).
QVariant toStored(const QVariant &value, FieldType type, int size = 0);
// Dates in texts: "MM/DD/YYYY[ HH:MM[:SS]]" or the wire's ISO form.
QDateTime parseDateText(QStringView text);
// The text of a value under a display format: numbers "#,##0.00", "0.0", "$#,##0.00"
// (literal prefix and suffix kept); date-times "mm/dd/yyyy hh:nn:ss", "dd-mmm-yyyy",
// "am/pm"; an empty format gives toText.
QString formatValue(const QVariant &v, FieldType type, const QString &format);
}  // namespace convert

class Field
{
public:
    enum Kind { Data, Calculated, Lookup };

    const QString &name() const { return m_name; }
    FieldType type() const { return m_type; }
    int size() const { return m_size; }
    int precision() const { return m_precision; }
    int scale() const { return m_scale; }
    Kind kind() const { return m_kind; }
    // Position among the dataset's fields; -1 while the field is not part of the result.
    int index() const { return m_index; }
    Dataset *dataset() const { return m_dataset; }

    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    const QString &displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    int displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int chars) { m_displayWidth = chars; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool on) { m_visible = on; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    // Whether a post writes this column to the update table (columns of joined tables
    // are read with the row but never written back).
    bool inUpdate() const { return m_inUpdate; }
    void setInUpdate(bool on) { m_inUpdate = on; }

    QVariant value() const;
    QVariant oldValue() const;  // the value when the row was read or last posted
    void setValue(const QVariant &value);
    bool isNull() const;
    void clear() { setValue(QVariant()); }

    QString asString() const;
    qint64 asInteger() const;
    double asFloat() const;
    QDateTime asDateTime() const;
    bool asBoolean() const;
    QString displayText() const;

    void setAsString(const QString &v) { setValue(v); }
    void setAsInteger(qint64 v) { setValue(QVariant(v)); }
    void setAsFloat(double v) { setValue(QVariant(v)); }
    void setAsDateTime(const QDateTime &v) { setValue(v.isValid() ? QVariant(v) : QVariant()); }
    void setAsBoolean(bool v) { setValue(QVariant(v)); }

    // Lookup fields: the value of lookupResultField in the row of lookupDataset whose
    // lookupKeyFields equal this dataset's keyFields.
    Dataset *lookupDataset() const { return m_lookupDataset; }
    const QStringList &lookupKeyFields() const { return m_lookupKeyFields; }
    const QStringList &keyFields() const { return m_keyFields; }
    const QString &lookupResultField() const { return m_lookupResultField; }

private:
    friend class Dataset;
    Field(Dataset *dataset, const QString &name) : m_dataset(dataset), m_name(name) {}

    Dataset *m_dataset;
    QString m_name;
    FieldType m_type = FieldType::Text;
    int m_size = 0;
    int m_precision = 0;
    int m_scale = 0;
    Kind m_kind = Data;
    int m_index = -1;
    int m_column = -1;  // cell of the encoded row (data fields)
    QString m_displayLabel;
    QString m_displayFormat;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_inUpdate = true;
    bool m_defined = false;  // calculated or lookup field defined by the program
    Dataset *m_lookupDataset = nullptr;
    QStringList m_lookupKeyFields;
    QStringList m_keyFields;
    QString m_lookupResultField;
};

}  // namespace net
