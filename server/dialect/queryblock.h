#pragma once

// Rewrites of one query block's FROM and WHERE: Oracle (+) outer joins and ROWNUM limits.

#include "sqltokenizer.h"

namespace dialect {

// Returns the tokens with every (+) condition moved into a LEFT JOIN of the query block
// it belongs to. Throws RewriteError for forms it cannot rewrite safely.
Tokens rewriteOuterJoins(const Tokens &tokens);

// True when the tokens hold a (+) marker.
bool hasOuterJoinMarker(const Tokens &tokens);

// Turns a WHERE condition "rownum = 1", "rownum <= n" or "rownum < n" of a query into a
// LIMIT of that query. Throws RewriteError for other uses of ROWNUM.
Tokens rewriteRownum(const Tokens &tokens);

// "SET (a, b) = (SELECT x, y FROM dual)" becomes "SET (a, b) = ROW(x, y)", so that an untyped
// NULL among the values takes the column's type.
Tokens rewriteRowAssignments(const Tokens &tokens);

} // namespace dialect
