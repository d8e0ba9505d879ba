#pragma once

// Tables and functions the session's role can reach, looked up once per name, and the
// statements built on them. Client text never becomes SQL text: names are checked
// against the catalogue and quoted; values are bound parameters.

#include "platform/wire/message.h"
#include "server/pgconnection.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct ColumnInfo
{
    QString name;     // as in the database
    QString typeName; // pg_type.typname
    bool isKey = false;
};

struct TableInfo
{
    QString schema;
    QString name;
    QList<ColumnInfo> columns;

    // The column a client-given name refers to (case-insensitive); null when none.
    const ColumnInfo *column(const QString &clientName) const;
    QList<const ColumnInfo *> keyColumns() const;
};

struct FunctionInfo
{
    QString schema;
    QString name;
    bool isProcedure = false;
    QStringList argNames;   // all arguments in order, empty names where unnamed
    QStringList argModes;   // "i", "o", "b" (in-out), "v", "t"
};

// A statement ready to run: SQL text with $n placeholders and the values bound to them.
struct BoundStatement
{
    QByteArray sql;
    QList<PgParam> params;
};

// Raised for a request that names what does not exist or is not allowed.
class RequestError : public std::runtime_error
{
public:
    RequestError(wire::ErrorCode code, const QString &text)
        : std::runtime_error(text.toStdString()), m_code(code), m_text(text) {}
    wire::ErrorCode code() const { return m_code; }
    const QString &text() const { return m_text; }

private:
    wire::ErrorCode m_code;
    QString m_text;
};

class Catalogue
{
public:
    explicit Catalogue(PgConnection &conn) : m_conn(conn) {}

    // "TABLE" or "SCHEMA.TABLE"; nullopt when the role cannot see such a table or view.
    std::optional<TableInfo> table(const QString &clientName);
    std::optional<FunctionInfo> function(const QString &clientName);

private:
    PgConnection &m_conn;
    QHash<QString, std::optional<TableInfo>> m_tables;
    QHash<QString, std::optional<FunctionInfo>> m_functions;
};

QByteArray quoteIdentifier(const QString &name);
// Splits "schema.name" (either part may be empty); nullopt for more than one dot or
// characters that no identifier of ours has.
std::optional<QPair<QString, QString>> splitQualifiedName(const QString &clientName);

// INSERT/UPDATE/DELETE of one row, RETURNING *. Throws RequestError for unknown columns,
// a missing key or an empty insert.
BoundStatement buildApply(const TableInfo &table, const wire::Apply &apply);
// For an update that carries the values its changed fields had when the client read them
// ("old"): SELECT of those columns of the row FOR UPDATE, so that they can be compared with
// what is stored now before the update runs. Nothing for other applies.
std::optional<BoundStatement> buildApplyCheck(const TableInfo &table, const wire::Apply &apply);

// SELECT * FROM function(...) or CALL procedure(...).
BoundStatement buildCall(const FunctionInfo &function, const wire::Call &call);
