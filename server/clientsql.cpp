/*
 * Checks a client's SQL text against the length, NUL and statement rules, then rewrites its
 * dialect for PostgreSQL. prepareClientSql runs first and returns the placeholder names in $n
 * order. bindNamedParams then takes those names and binds the request's values to them.
 */
#include "server/clientsql.h"

#include "server/catalogue.h"
#include "server/statementguard.h"
#include "server/typemap.h"

#include "server/dialect/rewriter.h"

QString statementTooLongText(qsizetype maxLength)
{
    return QStringLiteral("The statement is longer than the limit of %1 characters").arg(maxLength);
}

PreparedSql prepareClientSql(const QString &clientSql, qsizetype maxLength)
{
    // The length counts the QString's UTF-16 code units.
    if (clientSql.size() > maxLength)
        throw RequestError(wire::ErrorCode::TooLarge, statementTooLongText(maxLength));
    // libpq takes the text up to its first NUL: what runs would not be what was sent.
    if (clientSql.contains(QChar(0)))
        throw RequestError(wire::ErrorCode::Sql, QStringLiteral("The statement contains a NUL character"));
    checkClientStatement(clientSql);
    // Rewrite failures come back as RequestError with code Sql and the rewriter's own text.
    try {
        const dialect::Rewritten r = dialect::rewrite(clientSql);
        return {r.sql.toUtf8(), r.parameters};
    } catch (const dialect::RewriteError &e) {
        throw RequestError(wire::ErrorCode::Sql, QString::fromUtf8(e.what()));
    }
}

QList<PgParam> bindNamedParams(const QStringList &names, const wire::ParamList &params)
{
    QList<PgParam> bound;
    bound.reserve(names.size());
    // Values are bound in names order, so entry i is the value for $(i+1). A single missing name
    // fails the whole request.
    for (const QString &name : names) {
        const wire::Param *p = wire::findParam(params, name);
        if (!p)
            throw RequestError(wire::ErrorCode::NotFound,
                               QStringLiteral("Parameter not found: %1").arg(name));
        bound.append({pgTextFor(p->value), pgTypeFor(p->value)});
    }
    return bound;
}
