/*
 * Copies rows one after another into large blocks through a moving free pointer, compacting each
 * with wire::compactRow or copying it raw when that returns a negative size.
 */
#include "platform/net/rowstore.h"

#include "platform/wire/rows.h"

#include <cstring>

namespace net {

QByteArrayView RowStore::store(QByteArrayView row)
{
    // An empty row is stored as an empty view, which reads as deleted.
    if (row.isEmpty())
        return {};
    // The check uses the uncompacted size; on failure the old block's unused end is abandoned,
    // except for rows of kBlockBytes or more, which get their own block.
    if (m_left < row.size()) {
        const qsizetype bytes = qMax(kBlockBytes, row.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(bytes)));
        m_allocated += bytes;
        if (row.size() >= kBlockBytes) {
            // A row of its own block: the current block keeps its free end for the next rows.
            char *to = m_blocks.back().get();
            const qsizetype n = wire::compactRow(row, to);
            const qsizetype size = n < 0 ? row.size() : n;
            if (n < 0)
                memcpy(to, row.data(), size_t(size));
            return QByteArrayView(to, size);
        }
        m_free = m_blocks.back().get();
        m_left = bytes;
    }
    qsizetype n = wire::compactRow(row, m_free);
    if (n < 0) {
        memcpy(m_free, row.data(), size_t(row.size()));
        n = row.size();
    }
    const QByteArrayView stored(m_free, n);
    m_free += n;
    m_left -= n;
    return stored;
}

void RowStore::append(QByteArrayView row)
{
    m_rows.push_back(store(row));
}

void RowStore::replace(int row, QByteArrayView bytes)
{
    m_rows[size_t(row)] = store(bytes);
}

void RowStore::clear()
{
    m_rows = {};
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_free = nullptr;
    m_left = 0;
    m_allocated = 0;
}

}  // namespace net
