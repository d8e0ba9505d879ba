/*
 * Serves a dataset's requests from tables kept in memory and records each call in requests before
 * answering it. open either hands the statement to openHandler or parses a single-table select,
 * keeps the rows that meet its equality conditions and streams the chosen columns to the sink
 * through deliver. apply finds rows by their key fields, checks old values for conflicts, then
 * inserts, updates or deletes. exec, callProc and applyOutcome mostly defer to their handlers.
 * Tables and columns are found by name without regard to case.
 */
#include "platform/net/memorytransport.h"

#include "platform/net/field.h"
#include "platform/net/fieldcodec.h"

#include <QRegularExpression>

#include <algorithm>

namespace net {

namespace {

// Gives the position of a column among defs, or -1 when no definition has that name; each column
// lookup by name in this file goes through it.
int columnOf(const FieldDefs &defs, QStringView name)
{
    for (int i = 0; i < defs.size(); ++i)
        if (name.compare(defs.at(i).name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Compares two cells by the column's type: numbers as floats, so the text "42" equals the integer
// 42 in an Integer column. A null or invalid value on either side never matches, not even another
// null, and a conversion that throws counts as different.
bool equalValues(const QVariant &a, const QVariant &b, FieldType type)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return false;
    try {
        switch (type) {
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Decimal:
            return convert::toFloat(a, type) == convert::toFloat(b, type);
        case FieldType::DateTime:
            return convert::toDateTime(a, type) == convert::toDateTime(b, type);
        case FieldType::Boolean:
            return convert::toBoolean(a, type) == convert::toBoolean(b, type);
        default:
            return convert::toText(a, type) == convert::toText(b, type);
        }
    } catch (const Error &) {
        return false;
    }
}

[[noreturn]] void sqlError(const QString &text)
{
    throw Error(text, Error::Sql);
}

}  // namespace

// Sets nextSerial one past the largest serial present: rows with serials 3 and 7 give 8, and no
// rows keep 1. The reference points into m_tables and is good only until the next addTable, since
// appending may move the list's elements.
MemoryTransport::Table &MemoryTransport::addTable(const QString &name, const FieldDefs &defs,
                                                  const QList<QVariantList> &rows,
                                                  const QString &serialColumn)
{
    Table t;
    t.name = name;
    t.defs = defs;
    t.rows = rows;
    t.serialColumn = serialColumn;
    const int sc = columnOf(defs, serialColumn);
    if (sc >= 0)
        for (const QVariantList &r : rows)
            t.nextSerial = std::max(t.nextSerial, r.value(sc).toLongLong() + 1);
    m_tables.append(t);
    return m_tables.last();
}

MemoryTransport::Table *MemoryTransport::table(QStringView name)
{
    for (Table &t : m_tables)
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// With 2500 rows and progressEvery 1000, the sink sees progress 1000, 2000, then a final 2500; the
// final call always comes, so exactly 2000 rows report 2000 twice. maxRows < 0 sends every row,
// and 0 sends only the field definitions.
void MemoryTransport::deliver(const FieldDefs &defs, const QList<QVariantList> &rows, int maxRows,
                              RowSink &sink, int progressEvery)
{
    sink.fieldDefs(defs);
    qint64 n = 0;
    for (const QVariantList &r : rows) {
        if (maxRows >= 0 && n >= maxRows)
            break;
        sink.row(encodeRow(r, defs));
        ++n;
        if (progressEvery > 0 && n % progressEvery == 0)
            sink.progress(n);
    }
    sink.progress(n);
}

void MemoryTransport::open(const QString &sql, const Params &params, int maxRows, RowSink &sink)
{
    requests.append(Request{Request::Open, sql, params, {}});
    if (openHandler) {
        openHandler(sql, params, maxRows, sink);
        return;
    }
    // Captures the column list, the table (an alias after it is dropped), the where text and the
    // order-by text; a statement with anything else after the table, such as a join, is refused.
    static const QRegularExpression select(
        QStringLiteral(R"(^\s*select\s+(.+?)\s+from\s+(\w+)(?:\s+\w+)?(?:\s+where\s+(.+?))?(?:\s+order\s+by\s+(.+?))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = select.match(sql);
    if (!m.hasMatch())
        sqlError(QStringLiteral("Statement not understood: %1").arg(sql));
    Table *t = table(m.captured(2));
    if (!t)
        sqlError(QStringLiteral("Table or view does not exist: %1").arg(m.captured(2)));

    // Columns.
    QList<int> cols;
    const QString list = m.captured(1).trimmed();
    if (list == u"*") {
        for (int i = 0; i < t->defs.size(); ++i)
            cols << i;
    } else {
        for (const QString &c : list.split(QLatin1Char(','))) {
            QString name = c.trimmed();
            // Drops a table prefix, so "c.ID" looks up ID; without a dot lastIndexOf gives -1 and
            // the name is kept whole.
            name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
            const int i = columnOf(t->defs, name);
            if (i < 0)
                sqlError(QStringLiteral("Column does not exist: %1").arg(name));
            cols << i;
        }
    }

    // Conditions "column = :param", "column = number" or "(1=1)"-style truths, joined by and.
    struct Cond
    {
        int column;
        QVariant value;
    };
    QList<Cond> conds;
    const QString where = m.captured(3).trimmed();
    if (!where.isEmpty()) {
        static const QRegularExpression andSplit(QStringLiteral(R"(\s+and\s+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // One condition: an optional table prefix, a column, "=", then ":param" or a bare word or
        // number, in optional parentheses; other operators do not match.
        static const QRegularExpression eq(QStringLiteral(R"(^\(?\s*(?:\w+\.)?(\w+)\s*=\s*(:?[\w.-]+)\s*\)?$)"));
        for (const QString &part : where.split(andSplit)) {
            const auto cm = eq.match(part.trimmed());
            if (!cm.hasMatch())
                sqlError(QStringLiteral("Condition not understood: %1").arg(part));
            const QString lhs = cm.captured(1), rhs = cm.captured(2);
            // "1 = 1" has equal sides and is skipped as always true, as is any "x = x".
            if (lhs == rhs)  // 1=1
                continue;
            const int c = columnOf(t->defs, lhs);
            if (c < 0)
                sqlError(QStringLiteral("Column does not exist: %1").arg(lhs));
            QVariant v;
            if (rhs.startsWith(QLatin1Char(':'))) {
                const Param *p = params.find(QStringView(rhs).mid(1));
                if (!p)
                    sqlError(QStringLiteral("Parameter not bound: %1").arg(rhs));
                v = p->value;
            } else {
                // A literal stays text and equalValues converts it by the column's type.
                v = rhs;
            }
            conds.append({c, v});
        }
    }

    FieldDefs defs;
    for (int c : cols)
        defs << t->defs.at(c);
    QList<QVariantList> rows;
    // Rows keep the table's stored order, and a null cell fails any condition on its column.
    for (const QVariantList &r : t->rows) {
        bool ok = true;
        for (const Cond &c : conds)
            ok = ok && equalValues(r.value(c.column), c.value, t->defs.at(c.column).type);
        if (!ok)
            continue;
        QVariantList out;
        for (int c : cols)
            out << r.value(c);
        rows << out;
    }
    deliver(defs, rows, maxRows, sink, progressEvery);
}

qint64 MemoryTransport::exec(const QString &sql, const Params &params)
{
    requests.append(Request{Request::Exec, sql, params, {}});
    if (execHandler)
        return execHandler(sql, params);
    return 0;
}

ApplyResult MemoryTransport::apply(const ApplyRequest &request)
{
    // Recorded before beforeApply runs, so a refused apply still appears in requests.
    requests.append(Request{Request::Apply, request.table, {}, request});
    if (beforeApply)
        beforeApply(request);
    Table *t = table(request.table);
    if (!t)
        sqlError(QStringLiteral("Table or view does not exist: %1").arg(request.table));
    // Every changed column is checked before anything is written, so an unknown one leaves the
    // table untouched.
    for (const auto &c : request.changedFields)
        if (columnOf(t->defs, c.first) < 0)
            sqlError(QStringLiteral("Column does not exist: %1").arg(c.first));

    // Returns the first row whose cells equal every key field; an unknown key column or null key
    // value matches nothing, and an empty key list matches the first row. No match is reported as
    // Error::Conflict.
    auto findRow = [&]() -> qsizetype {
        for (qsizetype i = 0; i < t->rows.size(); ++i) {
            bool ok = true;
            for (const auto &k : request.keyFields) {
                const int c = columnOf(t->defs, k.first);
                ok = ok && c >= 0 && equalValues(t->rows[i].value(c), k.second, t->defs.at(c).type);
            }
            if (ok)
                return i;
        }
        throw Error(QStringLiteral("The row was changed or deleted by another user"), Error::Conflict);
    };

    ApplyResult result;
    switch (request.kind) {
    case ApplyRequest::Insert: {
        // Starts from invalid cells, then the table's defaults (reported back as server-filled),
        // then the request's values, which override defaults.
        QVariantList row(t->defs.size());
        for (auto it = t->defaults.cbegin(); it != t->defaults.cend(); ++it) {
            const int c = columnOf(t->defs, it.key());
            row[c] = it.value();
            result.returnedColumns.insert(t->defs.at(c).name, it.value());
        }
        for (const auto &c : request.changedFields)
            row[columnOf(t->defs, c.first)] = c.second;
        // A given serial still advances nextSerial: with nextSerial 8, inserting 20 makes the next
        // generated serial 21.
        const int sc = columnOf(t->defs, t->serialColumn);
        if (sc >= 0) {
            if (row.at(sc).isNull() || !row.at(sc).isValid())
                row[sc] = t->nextSerial;
            t->nextSerial = std::max(t->nextSerial, row.at(sc).toLongLong() + 1);
            result.returnedColumns.insert(t->defs.at(sc).name, row.at(sc));
        }
        t->rows.append(row);
        break;
    }
    case ApplyRequest::Update: {
        const qsizetype i = findRow();
        // As the server: a field changed meanwhile by someone else (to another value than
        // this change's) is a conflict.
        const auto same = [](const QVariant &a, const QVariant &b, FieldType type) {
            const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
            return an || bn ? an == bn : equalValues(a, b, type);
        };
        // A field passes when it still has its old value or already holds this change's new value:
        // read "A", now "B", writing "B" passes, writing "C" conflicts. All checks run before any
        // write.
        for (const auto &o : request.oldValues) {
            const int c = columnOf(t->defs, o.first);
            const QVariant now = t->rows[i].value(c);
            const auto change =
                std::find_if(request.changedFields.cbegin(), request.changedFields.cend(),
                             [&](const auto &f) { return f.first == o.first; });
            const FieldType type = t->defs.at(c).type;
            if (!same(now, o.second, type) &&
                !(change != request.changedFields.cend() && same(now, change->second, type)))
                throw Error(QStringLiteral("Another user changed a field since it was read: "
                                           "%1. Nothing was saved.")
                                .arg(o.first.toUpper()),
                            Error::Conflict);
        }
        for (const auto &c : request.changedFields)
            t->rows[i][columnOf(t->defs, c.first)] = c.second;
        break;
    }
    case ApplyRequest::Delete:
        t->rows.removeAt(findRow());
        break;
    }
    return result;
}

std::optional<ApplyResult> MemoryTransport::applyOutcome(const QString &applyId)
{
    if (!outcomeHandler)
        return IDataTransport::applyOutcome(applyId);
    return outcomeHandler(applyId);
}

ProcResult MemoryTransport::callProc(const QString &name, Params &params)
{
    requests.append(Request{Request::Proc, name, params, {}});
    if (!procHandler)
        sqlError(QStringLiteral("Procedure does not exist: %1").arg(name));
    procHandler(name, params);
    ProcResult r;
    // Each Out and InOut parameter, as procHandler left it, is copied into the result.
    for (const Param &p : params)
        if (p.dir != ParamDirection::In)
            r.outParams.setValue(p.name, p.value, p.type);
    return r;
}

}  // namespace net
