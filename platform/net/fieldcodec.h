#pragma once

// One row as the wire carries it and a dataset keeps it: a CBOR array of cells (null,
// integer, float, decimal as tagged text, text, date-time as tagged text, bytes,
// Boolean), read and written by the wire's row codec (wire::RowView, wire::RowEncoder).
// Datasets keep rows in this form (date-times in the short form of wire::compactRow) and
// decode cells when they are read.

#include "platform/net/fielddef.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QVariant>
#include <QVariantList>

namespace net {

// CBOR tag of a decimal carried as its text ("-12.50").
inline constexpr quint64 kDecimalTag = wire::kDecimalTag;

// Encodes cells into one row. Each value is written as the type of its column: a decimal
// column takes its value's text, a date-time column a QDateTime (or a QDate).
QByteArray encodeRow(const QVariantList &cells, const FieldDefs &defs);

// Decodes all cells of a row into out (resized to the number of cells). Integers come
// out as qint64, floats as double, decimals and texts as QString, date-times as
// QDateTime (local wall-clock fields), bytes as QByteArray, Booleans as bool, nulls as
// an invalid QVariant. Throws net::Error on bytes that are not a row.
void decodeRow(QByteArrayView row, QVariantList &out);

// Decodes cell i alone, skipping the cells before it.
QVariant decodeCell(QByteArrayView row, int i);

// Date-time text of the wire ("YYYY-MM-DDTHH:MM:SS[.zzz]", an offset or "Z" ignored),
// also accepted with a blank instead of the "T". Invalid on other text.
QDateTime parseWireDateTime(QStringView text);
QString formatWireDateTime(const QDateTime &dt);

}  // namespace net
