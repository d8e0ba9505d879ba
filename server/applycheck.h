#pragma once

// Whether a row change would overwrite someone else's: the values the changed fields of an
// update had when the client read them, against what is stored now.

#include "platform/wire/message.h"

#include <QStringList>

#include <libpq-fe.h>

// True when a stored value is the value a client holds of it: numbers by their value
// whatever their wire type, date-times to the millisecond the wire carries, empty text the
// same as NULL (the client's SQL dialect stores empty text as NULL), everything else equal.
bool sameStoredValue(const wire::Value &stored, const wire::Value &client);

// The changed fields of the update whose value stored now (row 0 of current, the columns in
// the order of apply.old) is neither the value the client read nor the value it writes: an
// equal change made meanwhile loses nothing. Empty when current has no row.
QStringList changedSinceRead(const PGresult *current, const wire::Apply &apply);

// Throws RequestError (Conflict) naming the fields of changedSinceRead, if any.
void refuseChangedSinceRead(const PGresult *current, const wire::Apply &apply);
