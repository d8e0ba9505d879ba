/*
 * Looks up the tables and functions the session's role may use, and builds parameterised INSERT,
 * UPDATE and DELETE statements, row-lock checks and calls on them. Catalogue::table and
 * Catalogue::function each run one catalogue query and cache the answer under the trimmed
 * lower-case name, so later changes to the database stay unseen by that Catalogue. The build
 * functions take the resulting TableInfo or FunctionInfo and resolve each client field name
 * through it. They quote the database's own spelling of the name and append each value to the
 * statement's parameters, numbered $1, $2 in the order they are added.
 */
#include "server/catalogue.h"

#include "server/typemap.h"

#include <QRegularExpression>

// A linear scan over the columns in attnum order. When two columns differ only in case, the first
// one wins.
const ColumnInfo *TableInfo::column(const QString &clientName) const
{
    for (const ColumnInfo &c : columns) {
        if (c.name.compare(clientName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// The columns the catalogue query flagged as part of the primary key, in column order. The list is
// empty for views and for tables without a primary key.
QList<const ColumnInfo *> TableInfo::keyColumns() const
{
    QList<const ColumnInfo *> keys;
    for (const ColumnInfo &c : columns) {
        if (c.isKey)
            keys.append(&c);
    }
    return keys;
}

// Doubles inner quotes and wraps the name in double quotes. A name such as a"b becomes "a""b", and
// the whole text is read as one identifier.
QByteArray quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

std::optional<QPair<QString, QString>> splitQualifiedName(const QString &clientName)
{
    static const QRegularExpression re(
        QStringLiteral("^(?:([A-Za-z_][A-Za-z0-9_$]*)\\.)?([A-Za-z_][A-Za-z0-9_$]*)$"));
    const auto m = re.match(clientName.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return qMakePair(m.captured(1), m.captured(2));
}

std::optional<TableInfo> Catalogue::table(const QString &clientName)
{
    const QString cacheKey = clientName.trimmed().toLower();
    if (auto it = m_tables.constFind(cacheKey); it != m_tables.constEnd())
        return *it;
    const auto parts = splitQualifiedName(clientName);
    if (!parts)
        return std::nullopt;

    // $1 is the table name and $2 the schema, or empty. Names compare case-insensitively, and only
    // schemas on the current search path count. Rows are ordered by their schema's place in that
    // path, so the first schema holding a match comes first. The fifth column is true when the
    // attribute is in the primary key index; the left join plus coalesce gives false for tables
    // without one.
    static const QByteArray sql =
        "select n.nspname, c.relname, a.attname, t.typname,"
        "       coalesce(a.attnum = any(i.indkey), false)"
        "  from pg_catalog.pg_class c"
        "  join pg_catalog.pg_namespace n on n.oid = c.relnamespace"
        "  join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped"
        "  join pg_catalog.pg_type t on t.oid = a.atttypid"
        "  left join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary"
        " where c.relkind in ('r', 'v', 'p', 'f', 'm')"
        "   and lower(c.relname) = lower($1)"
        "   and ($2 = '' or lower(n.nspname) = lower($2))"
        "   and n.nspname = any(current_schemas(false))"
        "   and has_table_privilege(c.oid, 'SELECT')"
        " order by array_position(current_schemas(false), n.nspname), c.relname, a.attnum";
    // The parameters follow the SQL's order: the table name first, then the schema part.
    PgResult r = m_conn.exec(sql, {{parts->second.toUtf8(), 0}, {parts->first.toUtf8(), 0}});
    std::optional<TableInfo> info;
    // Rows of one table arrive together in column order. For example, a Cars table in both the
    // first and second search-path schemas yields only the columns of the first.
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const QString schema = QString::fromUtf8(PQgetvalue(r.get(), row, 0));
        const QString name = QString::fromUtf8(PQgetvalue(r.get(), row, 1));
        if (!info) {
            info = TableInfo{schema, name, {}};
        } else if (info->schema != schema || info->name != name) {
            break;  // the first match in the search path wins
        }
        // The key flag compares libpq's text form of a boolean, "t" or "f".
        info->columns.append({QString::fromUtf8(PQgetvalue(r.get(), row, 2)),
                              QString::fromUtf8(PQgetvalue(r.get(), row, 3)),
                              qstrcmp(PQgetvalue(r.get(), row, 4), "t") == 0});
    }
    // Misses are cached too, so a name that matched nothing is not queried again by this
    // Catalogue. Names that fail to split return earlier and are never cached.
    m_tables.insert(cacheKey, info);
    return info;
}

std::optional<FunctionInfo> Catalogue::function(const QString &clientName)
{
    const QString cacheKey = clientName.trimmed().toLower();
    if (auto it = m_functions.constFind(cacheKey); it != m_functions.constEnd())
        return *it;
    const auto parts = splitQualifiedName(clientName);
    if (!parts)
        return std::nullopt;
    // Picks one routine: from the first search-path schema that has one, the overload with the
    // most arguments. The '' replacement in array_to_string keeps unnamed arguments as empty
    // items, so the names stay in position. proargmodes is NULL when every argument is an in
    // argument.
    static const QByteArray sql =
        "select n.nspname, p.proname, p.prokind = 'p',"
        "       coalesce(array_to_string(p.proargnames, ',', ''), ''),"
        "       coalesce(array_to_string(p.proargmodes, ','), ''), p.pronargs"
        "  from pg_catalog.pg_proc p"
        "  join pg_catalog.pg_namespace n on n.oid = p.pronamespace"
        " where lower(p.proname) = lower($1)"
        "   and ($2 = '' or lower(n.nspname) = lower($2))"
        "   and n.nspname = any(current_schemas(false))"
        "   and p.prokind in ('f', 'p')"
        "   and has_function_privilege(p.oid, 'EXECUTE')"
        " order by array_position(current_schemas(false), n.nspname), p.pronargs desc"
        " limit 1";
    PgResult r = m_conn.exec(sql, {{parts->second.toUtf8(), 0}, {parts->first.toUtf8(), 0}});
    std::optional<FunctionInfo> info;
    if (PQntuples(r.get()) == 1) {
        FunctionInfo f;
        f.schema = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
        f.name = QString::fromUtf8(PQgetvalue(r.get(), 0, 1));
        f.isProcedure = qstrcmp(PQgetvalue(r.get(), 0, 2), "t") == 0;
        const QString names = QString::fromUtf8(PQgetvalue(r.get(), 0, 3));
        const QString modes = QString::fromUtf8(PQgetvalue(r.get(), 0, 4));
        const int nargs = atoi(PQgetvalue(r.get(), 0, 5));
        f.argNames = names.isEmpty() ? QStringList() : names.split(u',');
        f.argModes = modes.isEmpty() ? QStringList() : modes.split(u',');
        // With no modes, each of the pronargs arguments counts as an in argument. For example,
        // pronargs 3 gives the modes i, i, i.
        if (f.argModes.isEmpty()) {
            for (int i = 0; i < nargs; ++i)
                f.argModes << QStringLiteral("i");
        }
        // Pads the names with empty entries so that argNames.value(i) lines up with argModes. This
        // covers routines that name no arguments at all.
        while (f.argNames.size() < f.argModes.size())
            f.argNames << QString();
        info = f;
    }
    m_functions.insert(cacheKey, info);
    return info;
}

namespace {

// Both parts are quoted separately, giving "schema"."name".
QByteArray qualified(const QString &schema, const QString &name)
{
    return quoteIdentifier(schema) + '.' + quoteIdentifier(name);
}

// Appends the value's text and type, then returns its 1-based position, so the nth call in one
// statement yields $n.
QByteArray placeholder(QList<PgParam> &params, const wire::Value &value)
{
    params.append({pgTextFor(value), pgTypeFor(value)});
    return '$' + QByteArray::number(params.size());
}

// Throws NotFound naming the field and the table. Every column written into the built SQL
// therefore exists in the catalogue.
const ColumnInfo &requireColumn(const TableInfo &table, const QString &name)
{
    const ColumnInfo *c = table.column(name);
    if (!c)
        throw RequestError(wire::ErrorCode::NotFound,
                           QStringLiteral("Field %1 not found in %2").arg(name, table.name));
    return *c;
}

// No keys at all is refused as Denied, so an update or delete always carries a where clause. A key
// whose value has no text becomes "col is null", because "= NULL" never matches. For example, keys
// ID=7 and Region=null give where "id" = $n and "region" is null, where $n is numbered after any
// placeholders already in params.
QByteArray whereKeys(const TableInfo &table, const wire::ParamList &keys, QList<PgParam> &params)
{
    if (keys.isEmpty())
        throw RequestError(wire::ErrorCode::Denied,
                           QStringLiteral("No key fields given for %1").arg(table.name));
    QByteArrayList terms;
    for (const wire::Param &k : keys) {
        const ColumnInfo &c = requireColumn(table, k.name);
        const std::optional<QByteArray> text = pgTextFor(k.value);
        if (!text)
            terms << quoteIdentifier(c.name) + " is null";
        else
            terms << quoteIdentifier(c.name) + " = " + placeholder(params, k.value);
    }
    return " where " + terms.join(" and ");
}

}  // namespace

BoundStatement buildApply(const TableInfo &table, const wire::Apply &apply)
{
    BoundStatement st;
    const QByteArray target = qualified(table.schema, table.name);
    switch (apply.kind) {
    case wire::ApplyKind::Insert: {
        // An insert with no fields lets every column take its default.
        if (apply.changes.isEmpty()) {
            st.sql = "insert into " + target + " default values returning *";
            break;
        }
        // Columns and values are added in the same order. For example, changes Make and Year give
        // ("make", "year") values ($1, $2).
        QByteArrayList columns, values;
        for (const wire::Param &p : apply.changes) {
            columns << quoteIdentifier(requireColumn(table, p.name).name);
            values << placeholder(st.params, p.value);
        }
        st.sql = "insert into " + target + " (" + columns.join(", ") + ") values ("
                 + values.join(", ") + ") returning *";
        break;
    }
    case wire::ApplyKind::Update: {
        if (apply.changes.isEmpty())
            throw RequestError(wire::ErrorCode::Denied,
                               QStringLiteral("No changed fields given for %1").arg(table.name));
        // SET placeholders are numbered before the key placeholders, because whereKeys appends to
        // the same params afterwards. For example, two changes and one key give $1, $2 and then $3
        // in the where clause.
        QByteArrayList sets;
        for (const wire::Param &p : apply.changes)
            sets << quoteIdentifier(requireColumn(table, p.name).name) + " = "
                        + placeholder(st.params, p.value);
        st.sql = "update " + target + " set " + sets.join(", ") + whereKeys(table, apply.keys, st.params)
                 + " returning *";
        break;
    }
    case wire::ApplyKind::Delete:
        st.sql = "delete from " + target + whereKeys(table, apply.keys, st.params) + " returning *";
        break;
    case wire::ApplyKind::Outcome:
        throw RequestError(wire::ErrorCode::Protocol,
                           QStringLiteral("The outcome of a write is not a write"));
    }
    return st;
}

// Only updates that carry old values get a check. The select reads the old fields' columns through
// the same key clause. FOR UPDATE holds the row lock until the transaction ends, so the row cannot
// change between the comparison and the update.
std::optional<BoundStatement> buildApplyCheck(const TableInfo &table, const wire::Apply &apply)
{
    if (apply.kind != wire::ApplyKind::Update || apply.old.isEmpty())
        return std::nullopt;
    BoundStatement st;
    QByteArrayList columns;
    for (const wire::Param &o : apply.old)
        columns << quoteIdentifier(requireColumn(table, o.name).name);
    st.sql = "select " + columns.join(", ") + " from " + qualified(table.schema, table.name)
             + whereKeys(table, apply.keys, st.params) + " for update";
    return st;
}

BoundStatement buildCall(const FunctionInfo &function, const wire::Call &call)
{
    BoundStatement st;
    QByteArrayList args;
    if (function.isProcedure) {
        // Procedures take every argument by position, out arguments as NULL.
        for (qsizetype i = 0; i < function.argModes.size(); ++i) {
            const QString mode = function.argModes.at(i);
            const QString argName = function.argNames.value(i);
            const wire::ProcParam *given = nullptr;
            // A named argument takes the last request parameter with that name, compared
            // case-insensitively.
            for (const wire::ProcParam &p : call.params) {
                if (!argName.isEmpty() && p.name.compare(argName, Qt::CaseInsensitive) == 0)
                    given = &p;
            }
            // An unnamed argument takes the request parameter at the same position. For example,
            // the third argument takes the third parameter.
            if (!given && argName.isEmpty()) {
                qsizetype pos = 0;
                for (const wire::ProcParam &p : call.params) {
                    if (pos++ == i)
                        given = &p;
                }
            }
            // Out-mode arguments, arguments with no matching parameter, and parameters the client
            // marks Out are all passed as NULL, so every position is still filled.
            if (mode == QLatin1String("o") || !given || given->direction == wire::Direction::Out)
                args << "NULL";
            else
                args << placeholder(st.params, given->value);
        }
        st.sql = "call " + qualified(function.schema, function.name) + "(" + args.join(", ") + ")";
        return st;
    }
    // Functions: in arguments by name where the function names them, else by position.
    bool byName = true;
    for (const wire::ProcParam &p : call.params) {
        if (p.direction == wire::Direction::Out)
            continue;
        bool found = false;
        for (qsizetype i = 0; i < function.argNames.size(); ++i) {
            const QString mode = function.argModes.value(i);
            if (mode != QLatin1String("o") && mode != QLatin1String("t")
                && function.argNames.at(i).compare(p.name, Qt::CaseInsensitive) == 0)
                found = true;
        }
        byName = byName && found;
    }
    for (const wire::ProcParam &p : call.params) {
        if (p.direction == wire::Direction::Out)
            continue;
        // Placeholders are numbered in request order, whether arguments are passed by name or by
        // position.
        QByteArray arg = placeholder(st.params, p.value);
        if (byName) {
            QString argName;
            // Uses the database's spelling of the name: the last case-insensitive match among all
            // argument names.
            for (const QString &n : function.argNames) {
                if (n.compare(p.name, Qt::CaseInsensitive) == 0)
                    argName = n;
            }
            arg = quoteIdentifier(argName) + " => " + arg;
        }
        args << arg;
    }
    st.sql = "select * from " + qualified(function.schema, function.name) + "(" + args.join(", ") + ")";
    return st;
}
