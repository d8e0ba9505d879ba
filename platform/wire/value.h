#pragma once

// Typed values, field definitions and named parameters as they travel on the wire.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <variant>

class QCborStreamReader;
class QCborStreamWriter;

namespace wire {

// The types a column or a parameter can have. The numbers are part of the protocol.
enum class FieldType : quint8 {
    Null = 0,  // only for values: no value at all
    Integer = 1,
    Float = 2,
    Decimal = 3,
    Text = 4,
    DateTime = 5,
    Bytes = 6,
    Boolean = 7,
};

QString fieldTypeName(FieldType type);
// Parses a name written by fieldTypeName; nullopt for an unknown name.
std::optional<FieldType> fieldTypeFromName(QStringView name);

// CBOR tag of a decimal number carried as its text ("-12.50"), so that money never
// passes through binary floating point.
inline constexpr quint64 kDecimalTag = 40100;

// One typed value: null, 64-bit integer, float, decimal (as text), text, date-time,
// bytes or Boolean. Date-times carry no zone: they are the wall-clock time of the
// database, read back as local time with the same fields.
class Value
{
public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(qint64 v) : m_data(v) {}
    Value(int v) : m_data(qint64(v)) {}
    Value(double v) : m_data(v) {}
    Value(bool v) : m_data(v) {}
    Value(const QString &v) : m_data(v) {}
    Value(const char *utf8) : m_data(QString::fromUtf8(utf8)) {}
    Value(const QDateTime &v);
    Value(const QByteArray &v) : m_data(v) {}

    static Value decimal(const QString &text);
    // The Qt types QVariant can hold that map onto a wire type; others give null.
    static Value fromVariant(const QVariant &v);

    FieldType type() const;
    bool isNull() const { return m_data.index() == 0; }

    // Typed reads. Each converts where the conversion is lossless or obvious
    // (integer to float, decimal text to float, anything to text); otherwise it gives
    // the type's empty value and sets *ok to false when ok is given.
    qint64 toInt(bool *ok = nullptr) const;
    double toDouble(bool *ok = nullptr) const;
    QString toText() const;          // decimal and text as they are; others formatted
    QString decimalText() const;     // the text of a decimal or integer value
    QDateTime toDateTime() const;
    QByteArray toBytes() const;
    bool toBool() const;
    QVariant toVariant() const;

    friend bool operator==(const Value &a, const Value &b) { return a.m_data == b.m_data; }

private:
    struct Decimal
    {
        QString text;
        friend bool operator==(const Decimal &a, const Decimal &b) { return a.text == b.text; }
    };
    using Data = std::variant<std::monostate, qint64, double, Decimal, QString, QDateTime,
                              QByteArray, bool>;
    Data m_data;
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

// One item of a parameter list: an optional name (empty when unnamed) and a value.
struct Param
{
    QString name;
    Value value;

    friend bool operator==(const Param &, const Param &) = default;
};
using ParamList = QList<Param>;

// The value of the first item called name (case-insensitive); null when there is none.
const Param *findParam(const ParamList &list, QStringView name);

// CBOR encoding of values and parameter lists, shared by the message and row codecs.
void writeValue(QCborStreamWriter &w, const Value &v);
void writeDateTime(QCborStreamWriter &w, const QDateTime &dt);
// Reads one value; throws ProtocolError on anything that is not a wire value.
Value readValue(QCborStreamReader &r);

// Parses the wire's date-time text (also the database's "YYYY-MM-DD HH:MM:SS.ffffff"
// form). An offset or "Z" at the end is accepted and ignored. Invalid on bad text.
QDateTime parseDateTime(QStringView text);
// True when parseDateTime takes the text. Cheaper: a local QDateTime looks up the zone.
bool isDateTimeText(QStringView text);
QString formatDateTime(const QDateTime &dt);

}  // namespace wire
