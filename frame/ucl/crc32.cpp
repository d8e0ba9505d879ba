/*
 * Computes zlib's CRC-32 over memory buffers, and over files read in 64 KiB blocks. Each piece is
 * fed into the running value from crc32, so the result equals one pass over all the bytes.
 */
#include "frame/ucl/crc32.h"

#include <QFile>
#include <stdexcept>
#include <zlib.h>

namespace ucl {

quint32 Crc32(const void *data, qsizetype length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *p = static_cast<const Bytef *>(data);
    while (length > 0) {
        // zlib takes a uInt length, so buffers longer than 1 GiB go in 1 GiB pieces: a 3 GiB
        // buffer takes three calls.
        const auto chunk = static_cast<uInt>(std::min<qsizetype>(length, 1 << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<quint32>(crc);
}

quint32 Crc32(const QByteArray &data)
{
    return Crc32(data.constData(), data.size());
}

quint32 FileCrc32(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        // read returns -1 on an error, which throws, and 0 at the end of the file, which ends the
        // loop.
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            throw std::runtime_error(QStringLiteral("Cannot read file \"%1\": %2")
                                         .arg(fileName, file.errorString())
                                         .toStdString());
        if (n == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), static_cast<uInt>(n));
    }
    return static_cast<quint32>(crc);
}

} // namespace ucl
