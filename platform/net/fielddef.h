#pragma once

// Column types and column definitions of a result set, as the server describes them.

#include <QList>
#include <QString>

namespace net {

// The types of a column or a parameter. The numbers match the wire codec's, so the
// socket maps between the two with a cast.
enum class FieldType : quint8 {
    Null = 0,  // only for values: no value at all
    Integer = 1,
    Float = 2,
    Decimal = 3,  // carried as text so that money never passes through binary floating point
    Text = 4,
    DateTime = 5,
    Bytes = 6,
    Boolean = 7,
};

// A column of a result set.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;       // text: maximum length in characters; 0 when unbounded
    int precision = 0;  // decimal: total digits
    int scale = 0;      // decimal: digits after the point
    bool nullable = true;

    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

using FieldDefs = QList<FieldDef>;

}  // namespace net
