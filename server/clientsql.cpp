#include "server/clientsql.h"

#include "server/catalogue.h"
#include "server/typemap.h"

#ifdef FK_HAVE_DIALECT
#include "server/dialect/rewriter.h"
#endif

#ifndef FK_HAVE_DIALECT
namespace dialect {
struct Rewritten
{
    QString sql;
    QStringList parameters;
};
using RewriteError = std::runtime_error;
// Until the dialect rewriter is in the build: named parameters only.
Rewritten rewrite(const QString &sql)
{
    Rewritten r;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'') {
            const qsizetype end = sql.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            r.sql += sql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u':' && i + 1 < sql.size() && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')
                   && (i == 0 || sql.at(i - 1) != u':')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype n = -1;
            for (qsizetype k = 0; k < r.parameters.size(); ++k) {
                if (r.parameters.at(k).compare(name, Qt::CaseInsensitive) == 0)
                    n = k;
            }
            if (n < 0) {
                r.parameters << name;
                n = r.parameters.size() - 1;
            }
            r.sql += u'$' + QString::number(n + 1);
            i = j - 1;
        } else {
            r.sql += c;
        }
    }
    return r;
}
}  // namespace dialect
#endif

PreparedSql prepareClientSql(const QString &clientSql)
{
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
    for (const QString &name : names) {
        const wire::Param *p = wire::findParam(params, name);
        if (!p)
            throw RequestError(wire::ErrorCode::NotFound,
                               QStringLiteral("Parameter not found: %1").arg(name));
        bound.append({pgTextFor(p->value), pgTypeFor(p->value)});
    }
    return bound;
}
