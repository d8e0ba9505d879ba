#pragma once

// How PostgreSQL types and values meet wire types and values.

#include "platform/wire/rows.h"
#include "platform/wire/value.h"

#include <QByteArray>

#include <libpq-fe.h>

#include <optional>

namespace pgtype {

// Type OIDs of the built-in types the server maps.
enum : Oid {
    Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
    OidType = 26, Float4 = 700, Float8 = 701, Bpchar = 1042, Varchar = 1043, Date = 1082,
    Time = 1083, Timestamp = 1114, Timestamptz = 1184, Numeric = 1700,
};

}  // namespace pgtype

// The wire type of a result column of the given type; unknown types travel as text.
wire::FieldType wireTypeForOid(Oid type);

// A field definition for column i of a result (name, type, size, precision).
wire::FieldDef fieldDefFor(const PGresult *result, int column);

// Oracle gives unquoted names in upper case; a name PostgreSQL folded to lower case is
// given back that way. Names with any upper-case letter were quoted and stay as they are.
QString clientColumnName(const char *pgName);

// Appends cell (row, column) of a result to a row batch, from libpq's text form.
void appendCell(wire::RowEncoder &encoder, const PGresult *result, int row, int column,
                wire::FieldType type);

// A wire value as a bound parameter in text format. Empty text is NULL, as the client's
// SQL dialect has it; Booleans are "1"/"0" so that they fit both boolean and number columns.
std::optional<QByteArray> pgTextFor(const wire::Value &value);
Oid pgTypeFor(const wire::Value &value);

// The wire value of cell (row, column), for the few answers that are built from values.
wire::Value valueOfCell(const PGresult *result, int row, int column);
