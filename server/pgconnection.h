#pragma once

// A PostgreSQL connection over libpq with bound text parameters and single-row streaming.

#include <QByteArray>
#include <QList>
#include <QString>

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A database error: the server's message and SQLSTATE.
class DbError : public std::runtime_error
{
public:
    DbError(const QString &message, QByteArray sqlState = {})
        : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState)) {}
    QByteArray sqlState() const { return m_sqlState; }

private:
    QByteArray m_sqlState;
};

// One bound parameter in text format; nullopt is SQL NULL. type 0 lets the server infer it.
struct PgParam
{
    std::optional<QByteArray> text;
    Oid type = 0;
};

struct PgResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;
    // Takes the other's connection over (the other is left closed).
    PgConnection(PgConnection &&other) noexcept
        : m_conn(std::exchange(other.m_conn, nullptr)),
          m_resetPending(std::exchange(other.m_resetPending, false)),
          m_before(std::exchange(other.m_before, {})) {}
    PgConnection &operator=(PgConnection &&other) noexcept;

    // A value for a conninfo string, quoted as libpq reads it.
    static QByteArray conninfoValue(const QString &value);

    // Throws DbError with the server's reason; the conninfo is never part of the message.
    void open(const QByteArray &conninfo);
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    // The connection to the database broke (it closed, or the server ended it): nothing more
    // can run on it until it is opened again.
    bool isBroken() const { return m_conn && PQstatus(m_conn) == CONNECTION_BAD; }
    PGconn *handle() const { return m_conn; }

    // Statements sent since the last mark: a request whose first statement found the
    // connection broken has done nothing on the database and may run again.
    void markStatements() { m_sent = 0; }
    int statementsSinceMark() const { return m_sent; }

    // Runs one statement and returns its result; throws DbError unless it succeeded.
    PgResult exec(const QByteArray &sql, const QList<PgParam> &params = {});
    void execCommand(const QByteArray &sql) { exec(sql); }

    using FieldsHandler = std::function<void(const PGresult *)>;
    // Takes row `row` of the result; returns false when no more rows are wanted.
    using RowHandler = std::function<bool(const PGresult *, int row)>;

    // Runs one statement in single-row mode. onFields is called once with the first
    // result (its column descriptions), onRow for each row; the rows of libpq are
    // released as soon as onRow returns. Throws DbError; the connection is left ready
    // for the next statement.
    void stream(const QByteArray &sql, const QList<PgParam> &params, const FieldsHandler &onFields,
                const RowHandler &onRow);
    // Called after the rows of each batch have been handed on.
    using BatchHandler = std::function<void()>;
    // The same for a query, through a cursor, which spares libpq a result per row. The
    // batches grow from firstBatchRows, doubling, to batchRows rows: the first rows come
    // soon and are on their way while the database reads the next ones; a long read goes
    // in large batches. Returns false, having run nothing, when the statement cannot be a
    // cursor's query (it writes, or is no query at all): a transaction is then open on the
    // connection, for the statement to run in (PgTransaction's Begun).
    bool streamCursor(const QByteArray &sql, const QList<PgParam> &params, int firstBatchRows,
                      int batchRows, const FieldsHandler &onFields, const RowHandler &onRow,
                      const BatchHandler &onBatchEnd = {});

    // Ends what a client's SQL may have set up beyond its transaction: listening for
    // notifications, prepared statements, cursors kept past their transaction, and every
    // setting it changed, its role too (back to the start-up options and the role's stored
    // defaults). restore: statements (simple protocol, values as literals) that then set
    // again what the session itself keeps set. Sent without waiting for the answer, which
    // the next statement takes first.
    void resetSessionState(const QByteArray &restore = {});
    // A statement (simple protocol, values as literals) that goes out just before the next
    // one, whatever that is: a session setting that only statements read reaches the
    // database without making the connection active now. One kept replaces the one before.
    void setBeforeNextStatement(const QByteArray &sql);

    // Quotes an identifier (table or column name) for SQL text.
    QByteArray quoteIdentifier(const QString &name) const;
    // Quotes a text as a literal for SQL text.
    QByteArray quoteLiteral(const QString &text) const;
    QString errorMessage() const;

private:
    [[noreturn]] void throwResultError(const PGresult *result) const;
    // The text quoted by one of libpq's escape functions (literal or identifier).
    QByteArray escaped(const QString &text, char *(*escape)(PGconn *, const char *, size_t)) const;
    void drain();
    // The next result of the statement sent, as PQgetResult. What arrives meanwhile is read
    // as it comes, and notifications (a session may have listened) are dropped at once: a
    // flood of them never piles up in this process.
    PGresult *nextResult();
    void dropNotifications();
    // Takes the answer of resetSessionState() and runs the statement set to go before the
    // next one, before the next statement goes out.
    void finishReset();
    // Begins a transaction, declares the cursor and fetches its first batch in one round
    // trip (a pipeline). Returns the first batch; null, with the transaction rolled back,
    // when the statement cannot be a cursor's query. Throws DbError otherwise.
    PgResult beginCursor(const QByteArray &declare, const QList<PgParam> &params,
                         const QByteArray &fetch);

    PGconn *m_conn = nullptr;
    int m_sent = 0;
    bool m_resetPending = false;
    QByteArray m_before;
    bool m_notified = false; // notifications were dropped (said once)
};

// Keeps a transaction open until commit(); rolls back when left without one.
class PgTransaction
{
public:
    explicit PgTransaction(PgConnection &conn);
    // Takes over a transaction already begun on the connection.
    enum BegunTag
    {
        Begun
    };
    PgTransaction(PgConnection &conn, BegunTag);
    ~PgTransaction();
    void commit();

private:
    PgConnection &m_conn;
    bool m_done = false;
};
