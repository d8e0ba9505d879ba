#include "server/pgconnection.h"

#include <QLoggingCategory>

#include <vector>

Q_LOGGING_CATEGORY(lcDb, "fendrake.server.db", QtWarningMsg)

namespace {

bool isCopy(ExecStatusType status)
{
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

struct BoundParams
{
    std::vector<const char *> values;
    std::vector<Oid> types;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit BoundParams(const QList<PgParam> &params)
    {
        for (const PgParam &p : params) {
            values.push_back(p.text ? p.text->constData() : nullptr);
            types.push_back(p.type);
            lengths.push_back(p.text ? int(p.text->size()) : 0);
            formats.push_back(0);
        }
    }
};

}  // namespace

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::open(const QByteArray &conninfo)
{
    close();
    m_conn = PQconnectdb(conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = errorMessage();
        close();
        throw DbError(QStringLiteral("Cannot connect to the database: %1").arg(reason));
    }
    PQsetClientEncoding(m_conn, "UTF8");
}

void PgConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

QString PgConnection::errorMessage() const
{
    return m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                  : QStringLiteral("not connected");
}

void PgConnection::throwResultError(const PGresult *result) const
{
    QString message;
    QByteArray state;
    if (result) {
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        message = QString::fromUtf8(primary ? primary : PQresultErrorMessage(result)).trimmed();
        if (const char *s = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = s;
    }
    if (message.isEmpty())
        message = errorMessage();
    throw DbError(message, state);
}

PgResult PgConnection::exec(const QByteArray &sql, const QList<PgParam> &params)
{
    if (!m_conn)
        throw DbError(QStringLiteral("not connected"));
    ++m_sent;
    BoundParams bound(params);
    PgResult result(PQexecParams(m_conn, sql.constData(), int(params.size()), bound.types.data(),
                                 bound.values.data(), bound.lengths.data(), bound.formats.data(), 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (isCopy(status)) {
        drain();
        throw DbError(QStringLiteral("COPY is not served"), "0A000");
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwResultError(result.get());
    return result;
}

void PgConnection::drain()
{
    // A COPY would keep answering PQgetResult with its own state forever: it is ended
    // (from stdin) or read to its end and dropped (to stdout).
    while (PGresult *r = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status == PGRES_COPY_IN) {
            if (PQputCopyEnd(m_conn, "COPY is not served") < 0)
                break;
        } else if (status == PGRES_COPY_OUT) {
            char *data = nullptr;
            int n;
            while ((n = PQgetCopyData(m_conn, &data, 0)) > 0)
                PQfreemem(data);
            if (n == -2)
                break;
        } else if (status == PGRES_COPY_BOTH) {
            break;
        }
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
}

void PgConnection::stream(const QByteArray &sql, const QList<PgParam> &params,
                          const FieldsHandler &onFields, const RowHandler &onRow)
{
    if (!m_conn)
        throw DbError(QStringLiteral("not connected"));
    ++m_sent;
    BoundParams bound(params);
    if (!PQsendQueryParams(m_conn, sql.constData(), int(params.size()), bound.types.data(),
                           bound.values.data(), bound.lengths.data(), bound.formats.data(), 0))
        throw DbError(errorMessage());
    PQsetSingleRowMode(m_conn);

    bool fieldsSent = false;
    bool wanted = true;
    PgResult final;
    while (PGresult *raw = PQgetResult(m_conn)) {
        PgResult r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (!fieldsSent) {
                onFields(raw);
                fieldsSent = true;
            }
            if (wanted && !onRow(raw, 0)) {
                // The rest of the rows is not wanted: ask the server to stop sending.
                wanted = false;
                if (PGcancel *cancel = PQgetCancel(m_conn)) {
                    char err[256];
                    PQcancel(cancel, err, sizeof err);
                    PQfreeCancel(cancel);
                }
            }
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (!fieldsSent && status == PGRES_TUPLES_OK) {
                onFields(raw);
                fieldsSent = true;
            }
            final = std::move(r);
        } else if (isCopy(status)) {
            r.reset();
            drain();
            throw DbError(QStringLiteral("COPY is not served"), "0A000");
        } else {
            if (!wanted && status == PGRES_FATAL_ERROR) {
                // The cancel we asked for; not an error of the statement.
                continue;
            }
            drain();
            throwResultError(raw);
        }
    }
    if (!final && wanted)
        throw DbError(errorMessage());
}

bool PgConnection::streamCursor(const QByteArray &sql, const QList<PgParam> &params, int batchRows,
                                const FieldsHandler &onFields, const RowHandler &onRow)
{
    PgTransaction tx(*this);
    try {
        exec("declare fk_open no scroll cursor for " + sql, params);
    } catch (const DbError &e) {
        // 42601: not a query (an update, a call...); 0A000: a query that writes.
        if (e.sqlState() == "42601" || e.sqlState() == "0A000")
            return false;
        throw;
    }
    // The next batch is asked for before this one is handed on, so that the database
    // reads ahead while the rows are encoded.
    const QByteArray fetch = "fetch forward " + QByteArray::number(batchRows) + " from fk_open";
    auto sendFetch = [&] {
        ++m_sent;
        if (!PQsendQuery(m_conn, fetch.constData()))
            throw DbError(errorMessage());
    };
    auto takeResult = [&] {
        PgResult r(PQgetResult(m_conn));
        drain();
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK)
            throwResultError(r.get());
        return r;
    };
    sendFetch();
    bool first = true;
    bool wanted = true;
    bool pending = true;
    while (pending) {
        PgResult r = takeResult();
        pending = false;
        const int rows = PQntuples(r.get());
        if (first) {
            onFields(r.get());
            first = false;
        }
        if (rows == batchRows) {
            sendFetch();
            pending = true;
        }
        for (int i = 0; i < rows && wanted; ++i)
            wanted = onRow(r.get(), i);
        if (!wanted && pending) {
            takeResult();
            pending = false;
        }
    }
    // The commit closes the cursor.
    tx.commit();
    return true;
}

QByteArray PgConnection::quoteIdentifier(const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw DbError(errorMessage());
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

PgTransaction::PgTransaction(PgConnection &conn) : m_conn(conn)
{
    m_conn.execCommand("BEGIN");
}

PgTransaction::~PgTransaction()
{
    // A broken connection has rolled the transaction back with itself.
    if (!m_done && m_conn.isOpen() && !m_conn.isBroken()) {
        try {
            m_conn.execCommand("ROLLBACK");
        } catch (const DbError &e) {
            qCWarning(lcDb) << "rollback failed:" << e.what();
        }
    }
}

void PgTransaction::commit()
{
    m_conn.execCommand("COMMIT");
    m_done = true;
}
