#pragma once

// The standard CRC-32 (IEEE 802.3, zlib's) of buffers and files.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ucl {

// CRC-32 of a buffer; an empty buffer gives 0.
quint32 Crc32(const void *data, qsizetype length);
quint32 Crc32(const QByteArray &data);

// CRC-32 of a whole file, read in blocks. Throws std::runtime_error with the
// file-system error when the file cannot be read.
quint32 FileCrc32(const QString &fileName);

} // namespace ucl
