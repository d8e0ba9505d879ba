#pragma once

// Client SQL made ready for PostgreSQL: the dialect rewritten, named parameters
// (":name") turned into positional ones and bound from the request's values.

#include "platform/wire/value.h"
#include "server/pgconnection.h"

#include <QByteArray>
#include <QStringList>

struct PreparedSql
{
    QByteArray sql;
    QStringList names;  // the parameter name of $1, $2, ...
};

// The refusal of a statement over maxLength characters.
QString statementTooLongText(qsizetype maxLength);

// Throws RequestError for a text over maxLength characters, with a NUL character, or with
// a statement client SQL may not run (server/statementguard.h).
PreparedSql prepareClientSql(const QString &clientSql, qsizetype maxLength);

// The values for $1..$n, taken by name (case-insensitive) from the request. Throws
// RequestError when a name has no value in the request.
QList<PgParam> bindNamedParams(const QStringList &names, const wire::ParamList &params);
