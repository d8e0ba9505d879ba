#pragma once

// Rewrites Oracle (+) outer-join conditions in WHERE into LEFT JOIN ... ON.

#include "sqltokenizer.h"

namespace dialect {

// Returns the tokens with every (+) condition moved into a LEFT JOIN of the query block
// it belongs to. Throws RewriteError for forms it cannot rewrite safely.
Tokens rewriteOuterJoins(const Tokens &tokens);

// True when the tokens hold a (+) marker.
bool hasOuterJoinMarker(const Tokens &tokens);

} // namespace dialect
