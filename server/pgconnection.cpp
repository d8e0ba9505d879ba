#include "server/pgconnection.h"

#include <QLoggingCategory>

#include <cerrno>
#include <vector>

#include <poll.h>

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

PgConnection &PgConnection::operator=(PgConnection &&other) noexcept
{
    if (this != &other) {
        close();
        m_conn = std::exchange(other.m_conn, nullptr);
        m_resetPending = std::exchange(other.m_resetPending, false);
        m_before = std::exchange(other.m_before, {});
    }
    return *this;
}

QByteArray PgConnection::conninfoValue(const QString &value)
{
    QByteArray v = value.toUtf8();
    v.replace("\\", "\\\\");
    v.replace("'", "\\'");
    return '\'' + v + '\'';
}

void PgConnection::open(const QByteArray &conninfo)
{
    close();
    // The encoding goes with the start-up options (after the conninfo, so it wins): a
    // RESET ALL returns to it, where it would return from a SET to the database's own.
    const char *const keywords[] = {"dbname", "client_encoding", nullptr};
    const char *const values[] = {conninfo.constData(), "UTF8", nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = errorMessage();
        close();
        throw DbError(QStringLiteral("Cannot connect to the database: %1").arg(reason));
    }
}

void PgConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_resetPending = false;
    m_before.clear();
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
    finishReset();
    ++m_sent;
    BoundParams bound(params);
    if (!PQsendQueryParams(m_conn, sql.constData(), int(params.size()), bound.types.data(),
                           bound.values.data(), bound.lengths.data(), bound.formats.data(), 0))
        throw DbError(errorMessage());
    // One statement gives one result; should there be more, the first failure or else the
    // last result counts, as with PQexec.
    PgResult result;
    while (PGresult *raw = nextResult()) {
        PgResult r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (isCopy(status)) {
            r.reset();
            drain();
            throw DbError(QStringLiteral("COPY is not served"), "0A000");
        }
        if (!result || PQresultStatus(result.get()) != PGRES_FATAL_ERROR)
            result = std::move(r);
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwResultError(result.get());
    return result;
}

PGresult *PgConnection::nextResult()
{
    while (PQisBusy(m_conn)) {
        dropNotifications();
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (p.fd < 0)
            break;
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        // A connection that broke: PQgetResult says so.
        if (!PQconsumeInput(m_conn))
            break;
    }
    dropNotifications();
    return PQgetResult(m_conn);
}

void PgConnection::dropNotifications()
{
    while (PGnotify *n = PQnotifies(m_conn)) {
        PQfreemem(n);
        if (!m_notified) {
            m_notified = true;
            qCWarning(lcDb) << "notifications reached a database connection of appserver; they are "
                               "dropped";
        }
    }
}

void PgConnection::resetSessionState(const QByteArray &restore)
{
    if (!m_conn || m_resetPending || PQstatus(m_conn) != CONNECTION_OK)
        return;
    // Simple protocol: the statements in one message, one round trip that nobody waits for.
    // RESET ALL leaves the role alone: it is reset by its own statement.
    QByteArray reset = "CLOSE ALL; DEALLOCATE ALL; UNLISTEN *; RESET ALL; RESET ROLE";
    if (!restore.isEmpty())
        reset += "; " + restore;
    m_resetPending = PQsendQuery(m_conn, reset.constData()) != 0;
}

void PgConnection::setBeforeNextStatement(const QByteArray &sql)
{
    m_before = sql;
}

void PgConnection::finishReset()
{
    if (m_resetPending) {
        m_resetPending = false;
        while (PGresult *r = nextResult()) {
            if (PQresultStatus(r) == PGRES_FATAL_ERROR)
                qCWarning(lcDb) << "the session state could not be reset:" << PQresultErrorMessage(r);
            PQclear(r);
        }
    }
    if (m_before.isEmpty())
        return;
    // Not counted as a statement of the request: it only sets what a connection opened again
    // sets anew, so a request whose own first statement then finds the connection broken
    // still runs again unnoticed.
    const QByteArray before = std::exchange(m_before, {});
    if (!PQsendQuery(m_conn, before.constData()))
        throw DbError(errorMessage());
    PgResult failure;
    while (PGresult *r = nextResult()) {
        if (PQresultStatus(r) == PGRES_FATAL_ERROR && !failure)
            failure.reset(r);
        else
            PQclear(r);
    }
    if (failure)
        throwResultError(failure.get());
}

void PgConnection::drain()
{
    // A COPY would keep answering PQgetResult with its own state forever: it is ended
    // (from stdin) or read to its end and dropped (to stdout).
    while (PGresult *r = nextResult()) {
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
    finishReset();
    ++m_sent;
    BoundParams bound(params);
    if (!PQsendQueryParams(m_conn, sql.constData(), int(params.size()), bound.types.data(),
                           bound.values.data(), bound.lengths.data(), bound.formats.data(), 0))
        throw DbError(errorMessage());
    PQsetSingleRowMode(m_conn);

    bool fieldsSent = false;
    bool wanted = true;
    PgResult final;
    while (PGresult *raw = nextResult()) {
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

bool PgConnection::streamCursor(const QByteArray &sql, const QList<PgParam> &params, int firstBatchRows,
                                int batchRows, const FieldsHandler &onFields, const RowHandler &onRow,
                                const BatchHandler &onBatchEnd)
{
    if (!m_conn)
        throw DbError(QStringLiteral("not connected"));
    finishReset();
    int asked = qBound(1, firstBatchRows, batchRows);
    auto fetchOf = [](int rows) { return QByteArray("fetch forward " + QByteArray::number(rows) + " from fk_open"); };
    // The transaction, the cursor and its first batch go to the database together: one
    // round trip instead of three before the first row.
    PgResult r = beginCursor("declare fk_open no scroll cursor for " + sql, params, fetchOf(asked));
    if (!r)
        return false;
    PgTransaction tx(*this, PgTransaction::Begun);
    auto takeResult = [&] {
        PgResult next(nextResult());
        drain();
        const ExecStatusType status = next ? PQresultStatus(next.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK)
            throwResultError(next.get());
        return next;
    };
    onFields(r.get());
    bool wanted = true;
    while (true) {
        const int rows = PQntuples(r.get());
        // The next batch is asked for before this one is handed on, so that the database
        // reads ahead while the rows are encoded.
        const bool more = rows == asked;
        if (more) {
            asked = qMin(asked * 2, batchRows);
            if (!PQsendQuery(m_conn, fetchOf(asked).constData()))
                throw DbError(errorMessage());
        }
        for (int i = 0; i < rows && wanted; ++i)
            wanted = onRow(r.get(), i);
        if (onBatchEnd && wanted)
            onBatchEnd();
        if (!more)
            break;
        r = takeResult();
        if (!wanted)
            break;
    }
    // The commit closes the cursor.
    tx.commit();
    return true;
}

PgResult PgConnection::beginCursor(const QByteArray &declare, const QList<PgParam> &params,
                                   const QByteArray &fetch)
{
    BoundParams bound(params);
    // One round trip: it counts as the request's first statement, which a broken connection
    // lets the request run again on a new one.
    ++m_sent;
    if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF || !PQenterPipelineMode(m_conn))
        throw DbError(errorMessage());
    const bool sent =
        PQsendQueryParams(m_conn, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendQueryParams(m_conn, declare.constData(), int(params.size()), bound.types.data(),
                          bound.values.data(), bound.lengths.data(), bound.formats.data(), 0) &&
        PQsendQueryParams(m_conn, fetch.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQpipelineSync(m_conn);
    // The three answers, each ended by a null result, then the synchronisation point. The
    // first failure is kept; what follows it in the pipeline is aborted unrun.
    PgResult failure;
    PgResult rows;
    bool broken = !sent;
    for (int step = 0; step < 3 && !broken; ++step) {
        PgResult r(nextResult());
        if (!r) {
            broken = true;
            break;
        }
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            broken = true;
            break;
        }
        if (status == PGRES_FATAL_ERROR && !failure)
            failure = std::move(r);
        else if (step == 2 && status == PGRES_TUPLES_OK)
            rows = std::move(r);
        while (PGresult *rest = nextResult())
            PQclear(rest);
    }
    if (!broken) {
        PgResult sync(nextResult());
        broken = !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
    }
    if (broken || !PQexitPipelineMode(m_conn)) {
        // The connection is in no state to go on with. One the database dropped stays as it
        // is, so that the session sees it broken and opens a new one; any other is given up.
        const QString reason = errorMessage();
        if (PQstatus(m_conn) != CONNECTION_BAD)
            close();
        throw DbError(QStringLiteral("The database connection failed: %1").arg(reason));
    }
    if (failure) {
        // The transaction began; the cursor did not.
        const char *state = PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE);
        // 42601: not a query (an update, a call...); 0A000: a query that writes. The
        // statement runs in a fresh transaction instead, begun with the same round trip.
        if (state && (qstrcmp(state, "42601") == 0 || qstrcmp(state, "0A000") == 0)) {
            execCommand("ROLLBACK AND CHAIN");
            return nullptr;
        }
        execCommand("ROLLBACK");
        throwResultError(failure.get());
    }
    if (!rows) {
        execCommand("ROLLBACK");
        throw DbError(QStringLiteral("The cursor gave no rows result"));
    }
    return rows;
}

QByteArray PgConnection::escaped(const QString &text,
                                 char *(*escape)(PGconn *, const char *, size_t)) const
{
    const QByteArray utf8 = text.toUtf8();
    char *quoted = escape(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw DbError(errorMessage());
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

QByteArray PgConnection::quoteLiteral(const QString &text) const
{
    return escaped(text, PQescapeLiteral);
}

QByteArray PgConnection::quoteIdentifier(const QString &name) const
{
    return escaped(name, PQescapeIdentifier);
}

PgTransaction::PgTransaction(PgConnection &conn) : m_conn(conn)
{
    m_conn.execCommand("BEGIN");
}

PgTransaction::PgTransaction(PgConnection &conn, BegunTag) : m_conn(conn) {}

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
