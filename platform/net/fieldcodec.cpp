/*
 * Converts rows between lists of QVariant cells and the wire's row bytes, using wire::RowEncoder
 * to write and wire::RowView to read. encodeRow writes each cell as the type of its column
 * definition. decodeRow turns every cell back into a QVariant, and decodeCell reads a single cell.
 * Bytes that do not read as a row raise a protocol Error. The date-time text helpers forward to
 * the wire's own parser and formatter.
 */
#include "platform/net/fieldcodec.h"

#include "platform/net/transport.h"
#include "platform/wire/rows.h"

namespace net {

namespace {

[[noreturn]] void malformed()
{
    throw Error(QStringLiteral("Malformed row received from the server"), Error::Protocol);
}

void appendCell(wire::RowEncoder &e, const QVariant &v, FieldType type)
{
    // A null or invalid value is written as null whatever the column type, so none of the
    // conversions below ever sees it.
    if (v.isNull() || !v.isValid())
        return e.appendNull();
    switch (type) {
    case FieldType::Null:
        return e.appendNull();
    case FieldType::Integer:
        return e.appendInt(v.toLongLong());
    case FieldType::Float:
        return e.appendFloat(v.toDouble());
    case FieldType::Decimal:
        // A double is written in fixed notation, so no exponent form reaches the decimal text; any
        // other value is written as its own text, e.g. "-12.50".
        return e.appendDecimalText(v.metaType().id() == QMetaType::Double
                                       ? QString::number(v.toDouble(), 'f', -1).toUtf8()
                                       : v.toString().toUtf8());
    case FieldType::Text:
        return e.appendText(v.toString());
    case FieldType::DateTime:
        // An invalid date-time is written as null.
        return e.appendDateTime(v.metaType().id() == QMetaType::QDate ? v.toDate().startOfDay()
                                                                      : v.toDateTime());
    case FieldType::Bytes:
        return e.appendBytes(v.toByteArray());
    case FieldType::Boolean:
        return e.appendBool(v.toBool());
    }
    // A type not handled by the switch is written as null.
    e.appendNull();
}

}  // namespace

QByteArray encodeRow(const QVariantList &cells, const FieldDefs &defs)
{
    wire::RowEncoder e(int(cells.size()), 16 + cells.size() * 16);
    e.beginRow();
    for (qsizetype i = 0; i < cells.size(); ++i)
        appendCell(e, cells.at(i), i < defs.size() ? defs.at(i).type : FieldType::Text);
    e.endRow();
    return e.takeRow();
}

void decodeRow(QByteArrayView row, QVariantList &out)
{
    // The values of the row last decoded here are reused: their storage is kept.
    thread_local QList<wire::Value> values;
    const wire::RowView view(row);
    if (!view.readValues(values))
        malformed();
    // The resize drops entries left over from a longer row previously decoded into the same list.
    out.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        out[i] = values.at(i).toVariant();
}

QVariant decodeCell(QByteArrayView row, int i)
{
    const wire::RowView view(row);
    if (!view.isValid())
        malformed();
    return view.value(i).toVariant();
}

QDateTime parseWireDateTime(QStringView text)
{
    return wire::parseDateTime(text);
}

QString formatWireDateTime(const QDateTime &dt)
{
    return wire::formatDateTime(dt);
}

}  // namespace net
