#pragma once

// The encoded rows of a dataset, packed one after another into large blocks: a row costs
// its bytes and one reference, not an allocation of its own (whose header, terminator and
// rounding added 40–60 bytes to each row, a tenth of a car list's row). Date-time cells are
// kept in their short form (wire::compactRow), a third of a date's wire bytes. A row that
// is replaced is written anew; its old bytes stay until the rows are cleared.

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <memory>
#include <vector>

namespace net {

class RowStore
{
public:
    int size() const { return int(m_rows.size()); }
    // The row's bytes; empty for a row deleted or not written yet. Valid until clear().
    QByteArrayView at(int row) const { return m_rows[size_t(row)]; }
    bool isEmpty(int row) const { return m_rows[size_t(row)].isEmpty(); }

    void append(QByteArrayView row);
    void appendEmpty() { m_rows.emplace_back(); }
    void replace(int row, QByteArrayView bytes);
    void clearRow(int row) { m_rows[size_t(row)] = {}; }
    void removeLast() { m_rows.pop_back(); }
    void clear();

    // Bytes allocated for rows (blocks), for tests and measurements.
    qsizetype allocatedBytes() const { return m_allocated; }

    // Rows are packed into blocks of this size; a larger row gets a block of its own.
    static constexpr qsizetype kBlockBytes = 256 * 1024;

private:
    QByteArrayView store(QByteArrayView row);

    // Chunked: growing never copies the references or holds two arrays of them at once.
    std::deque<QByteArrayView> m_rows;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_free = nullptr;  // the unused end of the last block
    qsizetype m_left = 0;
    qsizetype m_allocated = 0;
};

}  // namespace net
