#pragma once

// Statements a client's SQL may not run, whatever its role may do in the database:
// explicit table locks (one session could hold up every network), statements that create,
// change or drop database roles (a network role's password must not be set from inside),
// and changes of the statement and lock time-outs the server sets. Words inside literals
// and comments do not count; the text of a dollar-quoted body (a DO block) does.

#include <QString>

// Throws RequestError (Denied) naming what is refused.
void checkClientStatement(const QString &sql);
