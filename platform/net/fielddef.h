#pragma once

// Column types and column definitions of a result set, as the server describes them:
// the wire's own, so that the socket hands them over as they arrive.

#include "platform/wire/value.h"

#include <QList>

namespace net {

// The types of a column or a parameter (Null only for values: no value at all). Decimals
// are carried as text so that money never passes through binary floating point.
using FieldType = wire::FieldType;

// A column of a result set: name, type, size (text: maximum length in characters, 0 when
// unbounded), precision and scale (decimal), nullable.
using FieldDef = wire::FieldDef;

using FieldDefs = QList<FieldDef>;

}  // namespace net
