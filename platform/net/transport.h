#pragma once

// The interface between client datasets and the connection to the application server.
// The client socket implements it over the wire; tests use MemoryTransport.

#include "platform/net/fielddef.h"
#include "platform/net/params.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace net {

// A failed request: the error code of the wire (0 for a local fault) and the text to
// show the user. Every call of IDataTransport throws it on failure.
class Error : public std::runtime_error
{
public:
    enum Code : int {
        Local = 0,       // raised on this side (bad use, bad filter, missing field...)
        Protocol = 1,
        UnknownKind = 2,
        NotLoggedIn = 3,
        LoginRefused = 4,
        Sql = 5,         // the database refused the statement; the text is its message
        Denied = 6,
        NotFound = 7,
        Conflict = 8,    // the row changed or disappeared since it was read
        TooLarge = 9,
        Internal = 10,
        Timeout = 11,
        Unavailable = 12,    // the server cannot reach its database; it ends the session
        Disconnected = 100,  // the connection closed while waiting for the answer
        Cancelled = 101,     // a read the user gave up while it waited (cancelReadsAfter)
    };

    explicit Error(const QString &text, int code = Local)
        : std::runtime_error(text.toStdString()), m_code(code), m_text(text)
    {
    }
    int code() const { return m_code; }
    const QString &text() const { return m_text; }
    // The request failed because the connection (or the server's database) went away,
    // not because of what it asked: once the connection is back it may be asked again.
    bool isConnectionLoss() const { return m_code == Disconnected || m_code == Unavailable; }

private:
    int m_code;
    QString m_text;
};

// Receives the answer to an open: first the field definitions, then each row as the
// wire's encoded CBOR array of cells (one cell per field, see RowReader), with progress.
class RowSink
{
public:
    virtual ~RowSink() = default;
    virtual void fieldDefs(const FieldDefs &fields) = 0;
    virtual void row(QByteArray encodedRow) = 0;
    virtual void progress(qint64 rowsSoFar) { Q_UNUSED(rowsSoFar); }
};

// One changed row to write to its table. Key fields carry the values the row had when
// it was read (none for an insert); changed fields carry only the columns that changed
// (none for a delete); old values carry, for an update, the values the changed fields had
// when the row was read: the server refuses the update as a conflict when one of them has
// been changed meanwhile by someone else.
struct ApplyRequest
{
    enum Kind : quint8 { Insert, Update, Delete };

    QString table;
    Kind kind = Update;
    QList<QPair<QString, QVariant>> keyFields;
    QList<QPair<QString, QVariant>> changedFields;
    QList<QPair<QString, QVariant>> oldValues;
    // Types of the values above by column name, where the dataset knows them (decimal
    // values travel as text and need their type to stay decimal).
    QHash<QString, FieldType> types;
    // The same id for every send of one change: the server writes it once, however often
    // it arrives (a send whose answer a broken connection lost is sent again).
    QString applyId;
};

// The server's answer to an apply: the row's key after the write and every column the
// server filled in (defaults, sequences, triggers), by column name.
struct ApplyResult
{
    QVariantMap returnedColumns;
    qint64 rowsAffected = 1;
};

struct ProcResult
{
    Params outParams;  // the Out and InOut parameters with their values
};

// The services of the connection that datasets use. The calls look synchronous: an
// implementation over a socket waits in a local event loop with a time-out and throws
// net::Error on failure, time-out or disconnect. Callers must expect signals of other
// objects to be delivered during such a wait.
class IDataTransport
{
public:
    virtual ~IDataTransport() = default;

    // Runs a query; maxRows < 0 reads all rows.
    virtual void open(const QString &sql, const Params &params, int maxRows, RowSink &sink) = 0;
    // Runs a statement without rows; returns the number of rows affected.
    virtual qint64 exec(const QString &sql, const Params &params) = 0;
    virtual ApplyResult apply(const ApplyRequest &request) = 0;
    // What became of the write sent under applyId whose answer never came (the server did
    // not answer in time, or the connection was lost): its answer when the server made it,
    // nullopt when it did not, after which the server never makes it. Throws like apply when
    // the server cannot be asked now. The default cannot tell and throws.
    virtual std::optional<ApplyResult> applyOutcome(const QString &applyId);
    // Calls a stored procedure; the Out and InOut values are written back into params
    // and returned.
    virtual ProcResult callProc(const QString &name, Params &params) = 0;
    // After a call failed with a lost connection: waits until the connection is back
    // (the program reconnects by itself) and returns true, so that a request that may be
    // repeated (a read, a row write with its id) is sent again. False at once when this
    // transport does not reconnect, or when the connection will not come back.
    virtual bool waitForReconnect() { return false; }

    // Reads the user gives up while they wait (Esc while an editor opens): a mark taken
    // before them, then cancelReadsAfter(mark) ends every open sent after the mark that still
    // waits with Error::Cancelled; its rows, when they come, are dropped. Writes are never
    // given up, since the server may store them once sent. A transport that cannot give up
    // a read waits for it (the defaults).
    virtual quint64 requestMark() const { return 0; }
    virtual void cancelReadsAfter(quint64 mark) { Q_UNUSED(mark); }
};

inline std::optional<ApplyResult> IDataTransport::applyOutcome(const QString &applyId)
{
    Q_UNUSED(applyId);
    throw Error(QStringLiteral("This connection cannot tell whether a change was stored"));
}

}  // namespace net
