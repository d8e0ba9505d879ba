/*
 * Converts between PostgreSQL results in libpq's text form and wire types and values.
 * wireTypeForOid picks a column's wire type from its OID. fieldDefFor builds column definitions
 * from that type and the column's type modifier. appendCell streams each cell into a row encoder
 * by the type it is given. valueOfCell builds single values. pgTextFor and pgTypeFor turn wire
 * values into text-format parameters.
 */
#include "server/typemap.h"

#include "server/catalogue.h"

wire::FieldType wireTypeForOid(Oid type)
{
    using wire::FieldType;
    switch (type) {
    case pgtype::Int2:
    case pgtype::Int4:
    case pgtype::Int8:
    case pgtype::OidType:
        return FieldType::Integer;
    case pgtype::Numeric:
        return FieldType::Decimal;
    case pgtype::Float4:
    case pgtype::Float8:
        return FieldType::Float;
    case pgtype::Date:
    case pgtype::Timestamp:
    case pgtype::Timestamptz:
        return FieldType::DateTime;
    case pgtype::Bytea:
        return FieldType::Bytes;
    case pgtype::Bool:
        return FieldType::Boolean;
    default:
        // Types absent from this switch, Time among them, travel as text.
        return FieldType::Text;
    }
}

QString clientColumnName(const char *pgName)
{
    const QString name = QString::fromUtf8(pgName);
    for (QChar c : name) {
        // "amount" becomes "AMOUNT" while "Amount" is kept; a name with no letters comes back
        // unchanged.
        if (c.isUpper())
            return name;
    }
    return name.toUpper();
}

wire::FieldDef fieldDefFor(const PGresult *result, int column)
{
    wire::FieldDef def;
    def.name = clientColumnName(PQfname(result, column));
    const Oid oid = PQftype(result, column);
    def.type = wireTypeForOid(oid);
    // The modifier is -1 when no length or precision was declared, which the mod > 4 tests
    // exclude.
    const int mod = PQfmod(result, column);
    // varchar(20) has modifier 24, giving size 20.
    if ((oid == pgtype::Varchar || oid == pgtype::Bpchar) && mod > 4)
        def.size = mod - 4;
    if (oid == pgtype::Numeric && mod > 4) {
        // numeric(10,2) has modifier ((10 << 16) | 2) + 4, giving precision 10 and scale 2.
        def.precision = ((mod - 4) >> 16) & 0xffff;
        def.scale = (mod - 4) & 0xffff;
    }
    return def;
}

void appendCell(wire::RowEncoder &encoder, const PGresult *result, int row, int column,
                wire::FieldType type)
{
    if (PQgetisnull(result, row, column)) {
        encoder.appendNull();
        return;
    }
    // The view points into libpq's buffer and is used only while the result is alive.
    const QByteArrayView text(PQgetvalue(result, row, column), PQgetlength(result, row, column));
    // The encoder gets the text in the form of the type it is given, normally the column's type
    // from fieldDefFor; bytea's text output is "\x" hex, which appendBytesHex takes.
    switch (type) {
    case wire::FieldType::Integer:
        encoder.appendIntText(text);
        break;
    case wire::FieldType::Decimal:
        encoder.appendDecimalText(text);
        break;
    case wire::FieldType::Float:
        encoder.appendFloatText(text);
        break;
    case wire::FieldType::DateTime:
        encoder.appendDateTimeText(text);
        break;
    case wire::FieldType::Bytes:
        encoder.appendBytesHex(text);
        break;
    case wire::FieldType::Boolean:
        encoder.appendBoolText(text);
        break;
    default:
        encoder.appendText(text);
        break;
    }
}

std::optional<QByteArray> pgTextFor(const wire::Value &value)
{
    using wire::FieldType;
    switch (value.type()) {
    case FieldType::Null:
        return std::nullopt;
    case FieldType::Boolean:
        return QByteArray(value.toBool() ? "1" : "0");
    case FieldType::Bytes:
        // bytea's hex input form; pgTypeFor gives this parameter the Bytea OID so the server reads
        // it as bytea.
        return "\\x" + value.toBytes().toHex();
    case FieldType::Text: {
        const QString text = value.toText();
        if (text.isEmpty())
            return std::nullopt;
        // The database's texts cannot hold NUL, and libpq would cut the value there.
        if (text.contains(QChar(0)))
            throw RequestError(wire::ErrorCode::Sql, QStringLiteral("A text value contains a NUL character"));
        return text.toUtf8();
    }
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        // An invalid date-time is bound as NULL.
        if (!dt.isValid())
            return std::nullopt;
        return wire::formatDateTime(dt).toUtf8();
    }
    // Integers, decimals and floats are bound as their text form.
    default: {
        const QByteArray text = value.toText().toUtf8();
        if (text.contains('\0'))
            throw RequestError(wire::ErrorCode::Sql, QStringLiteral("A value contains a NUL character"));
        return text;
    }
    }
}

Oid pgTypeFor(const wire::Value &value)
{
    // OID 0 leaves the parameter's type for the server to infer from its context.
    return value.type() == wire::FieldType::Bytes ? Oid(pgtype::Bytea) : Oid(0);
}

wire::Value valueOfCell(const PGresult *result, int row, int column)
{
    // A NULL cell gives a default-constructed Value.
    if (PQgetisnull(result, row, column))
        return {};
    const QByteArray text(PQgetvalue(result, row, column), PQgetlength(result, row, column));
    switch (wireTypeForOid(PQftype(result, column))) {
    case wire::FieldType::Integer:
        // toLongLong gives 0 for text that does not parse.
        return wire::Value(text.toLongLong());
    case wire::FieldType::Decimal:
        return wire::Value::decimal(QString::fromLatin1(text));
    case wire::FieldType::Float:
        return wire::Value(text.toDouble());
    case wire::FieldType::DateTime:
        return wire::Value(wire::parseDateTime(QString::fromLatin1(text)));
    case wire::FieldType::Bytes:
        // The "\x" prefix of bytea's hex output is stripped before decoding.
        return wire::Value(QByteArray::fromHex(text.startsWith("\\x") ? text.mid(2) : text));
    case wire::FieldType::Boolean:
        // PostgreSQL writes booleans as "t" or "f"; "true" and "1" are accepted as true as well.
        return wire::Value(text == "t" || text == "true" || text == "1");
    default:
        return wire::Value(QString::fromUtf8(text));
    }
}
