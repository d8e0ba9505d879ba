#pragma once

// Rows as encoded bytes: RowEncoder builds batches of rows cell by cell (straight from
// the database's text results on the server), RowView reads the cells of one encoded
// row on demand (the client keeps each row as its bytes).

#include "platform/wire/frame.h"
#include "platform/wire/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace wire {

// Appends rows, each a CBOR array of columnCount cells, to a batch buffer. Append cells
// between beginRow() and endRow(); endRow() checks the cell count. The *Text functions
// take the database's text form of a value and throw std::invalid_argument when it is
// not one.
class RowEncoder
{
public:
    // reserve: bytes allocated up front (a whole batch by default; less for one row).
    explicit RowEncoder(int columnCount, qsizetype reserve = kRowBatchBytes + kRowBatchBytes / 8);

    void beginRow();
    void endRow();

    void appendNull();
    void appendInt(qint64 v);
    void appendIntText(QByteArrayView text);
    void appendFloat(double v);
    void appendFloatText(QByteArrayView text);  // also "NaN", "Infinity", "-Infinity"
    void appendDecimalText(QByteArrayView text);
    void appendText(QByteArrayView utf8);
    void appendText(const QString &text);
    void appendDateTime(const QDateTime &dt);
    // "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.ffffff][+zz[:zz]]"; the zone is dropped.
    void appendDateTimeText(QByteArrayView text);
    void appendBytes(QByteArrayView data);
    void appendBytesHex(QByteArrayView hex);  // "\x0a1b..." or plain hex
    void appendBool(bool v);
    void appendBoolText(QByteArrayView text);  // "t"/"f", "true"/"false", "1"/"0"
    void appendValue(const Value &v);

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }
    qsizetype byteSize() const { return m_size; }
    // True once the batch has reached the size at which it should be sent.
    bool full(qsizetype limit = kRowBatchBytes) const { return m_size >= limit; }

    // The whole frame of a rows message answering re, then an empty batch.
    QByteArray takeFrame(quint64 re, bool compress = false);
    // The encoded rows one after another, then an empty batch.
    QByteArray takeRows();
    // The one row encoded, in a buffer of its own size, then an empty batch.
    QByteArray takeRow();

    // One row encoded from values, for a client that changed a row it holds.
    static QByteArray encodeRow(const QList<Value> &cells);

private:
    void cell();
    // Room for n more bytes at the end of the batch; the caller writes them and moves
    // m_size on. Cells are written straight into the buffer, not appended one by one.
    char *room(qsizetype n);
    void writeHead(quint8 major, quint64 value);
    void writeText(quint8 major, const char *data, qsizetype size);
    void writeByte(char c);

    QByteArray m_buffer;  // the storage; its first m_size bytes are the batch
    qsizetype m_size = 0;
    int m_columns;
    int m_rows = 0;
    int m_cells = -1;  // cells of the open row; -1 outside a row
};

// A date-time in the short form a client keeps (compactRow): CBOR tag 1 over an integer, the
// wall-clock seconds since 1970-01-01 00:00:00 (no zone, as the wire's text, whose "Z" only
// satisfies the format). RowView reads it as the text it replaces. It never goes on the wire.
inline constexpr quint64 kWallClockSecondsTag = 1;
// Seconds up to the end of the year 9999 either way.
inline constexpr qint64 kMaxWallClockSeconds = 253402300799;
inline constexpr qint64 kJulianDayOf1970 = 2440588;

// The row with each date-time cell that has no fraction of a second in the short form (a
// date's 22 bytes become 6), written to out, which has room for row.size() bytes (the
// result is never longer). Returns its size, or -1 when the bytes are not one row of wire
// cells (out then holds nothing of use).
qsizetype compactRow(QByteArrayView row, char *out);

// Reads the cells of one encoded row without copying it. A cell that cannot be read (the
// bytes did not come through decodeBody) reads as null; index out of range reads null.
class RowView
{
public:
    RowView() = default;
    explicit RowView(QByteArrayView row);

    int count() const { return m_count; }
    bool isValid() const { return m_count >= 0; }
    Value value(int i) const;
    bool isNull(int i) const;
    QList<Value> values() const;
    // All cells into out (resized to count()); false when the bytes are not exactly one
    // row of wire values (what could not be read reads as null).
    bool readValues(QList<Value> &out) const;

private:
    QByteArrayView m_row;
    int m_count = -1;
};

}  // namespace wire
