/*
 * Builds and splits frames made of a 5-byte header (big-endian body length, then a flags byte) and
 * a body that may be zlib-compressed. encodeFrame compresses through deflateBytes; FrameDecoder
 * buffers the fed chunks, and next() cuts out one body at a time, inflating compressed bodies
 * through inflateBounded against the same limit as the wire size. Any fault passes through fail(),
 * after which feed ignores input and next always throws.
 */
#include "platform/wire/frame.h"

#include "platform/wire/error.h"

#include <QtEndian>

#include <zlib.h>

namespace wire {

void appendFrameHeader(QByteArray &out, quint32 bodySize, quint8 flags)
{
    char header[kHeaderSize];
    // A 300-byte body gives the header bytes 00 00 01 2C, followed by the flags.
    qToBigEndian(bodySize, header);
    header[4] = char(flags);
    out.append(header, kHeaderSize);
}

QByteArray encodeFrame(QByteArrayView body, bool compress)
{
    QByteArray out;
    if (compress) {
        const QByteArray packed = deflateBytes(body);
        out.reserve(kHeaderSize + packed.size());
        // The header announces the compressed size, the bytes that follow on the wire, not the
        // inflated size.
        appendFrameHeader(out, quint32(packed.size()), kFlagCompressed);
        out += packed;
    } else {
        out.reserve(kHeaderSize + body.size());
        appendFrameHeader(out, quint32(body.size()), 0);
        out.append(body.data(), body.size());
    }
    return out;
}

QByteArray deflateBytes(QByteArrayView data)
{
    // compressBound is the worst case, so compress2 cannot run out of room; size then shrinks to
    // what was written.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const int rc = compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                             reinterpret_cast<const Bytef *>(data.data()), uLong(data.size()),
                             Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        throw ProtocolError(QStringLiteral("Cannot compress a frame (zlib error %1)").arg(rc));
    out.resize(qsizetype(size));
    return out;
}

QByteArray inflateBounded(QByteArrayView data, qsizetype maxSize)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw ProtocolError(QStringLiteral("Cannot start decompression"));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = uInt(data.size());

    QByteArray out;
    int rc = Z_OK;
    char chunk[64 * 1024];
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - zs.avail_out);
        // Z_BUF_ERROR only means no progress was possible; when this round produced output, it is
        // not a fault.
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0)) {
            inflateEnd(&zs);
            throw ProtocolError(rc == Z_BUF_ERROR
                                    ? QStringLiteral("Compressed frame body is truncated")
                                    : QStringLiteral("Compressed frame body is corrupt"));
        }
        // Tested before appending, so out never exceeds maxSize, not even by one chunk.
        if (out.size() + produced > maxSize) {
            inflateEnd(&zs);
            throw ProtocolError(
                QStringLiteral("Compressed frame body inflates past the limit of %1 bytes").arg(maxSize));
        }
        out.append(chunk, produced);
        // No output, no input left and no stream end means the stream was cut off.
        if (rc != Z_STREAM_END && produced == 0 && zs.avail_in == 0) {
            inflateEnd(&zs);
            throw ProtocolError(QStringLiteral("Compressed frame body is truncated"));
        }
    }
    // Input left over after the stream end is refused as junk.
    const bool junk = zs.avail_in != 0;
    inflateEnd(&zs);
    if (junk)
        throw ProtocolError(QStringLiteral("Junk after the compressed frame body"));
    return out;
}

FrameDecoder::FrameDecoder(qsizetype maxFrame) : m_maxFrame(maxFrame) {}

void FrameDecoder::fail(const QString &text)
{
    m_failed = true;
    m_buffer.clear();
    m_pos = 0;
    throw ProtocolError(text);
}

void FrameDecoder::feed(QByteArrayView data)
{
    if (m_failed)
        return;
    // Drop what was read before appending, so the buffer never grows beyond one frame
    // plus the chunk being fed.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data.data(), data.size());
}

qsizetype FrameDecoder::pendingBytes() const
{
    return m_buffer.size() - m_pos;
}

qsizetype FrameDecoder::pendingFrameSize() const
{
    if (m_buffer.size() - m_pos < kHeaderSize)
        return 0;
    // The announced length plus the header, available as soon as five bytes are in, long before
    // the body arrives.
    return kHeaderSize + qsizetype(qFromBigEndian<quint32>(m_buffer.constData() + m_pos));
}

std::optional<QByteArray> FrameDecoder::next()
{
    if (m_failed)
        throw ProtocolError(QStringLiteral("The connection broke the protocol earlier"));
    const qsizetype avail = m_buffer.size() - m_pos;
    if (avail < kHeaderSize)
        return std::nullopt;
    const char *p = m_buffer.constData() + m_pos;
    const qsizetype length = qsizetype(qFromBigEndian<quint32>(p));
    const quint8 flags = quint8(p[4]);
    // The header is checked before the body has arrived, so a frame announcing 100 MiB under a 64
    // MiB limit fails at once instead of being buffered.
    if (length > m_maxFrame)
        fail(QStringLiteral("Frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(m_maxFrame));
    if (length == 0)
        fail(QStringLiteral("Empty frame"));
    // Only bit 0 is defined; any other bit set is a fault.
    if (flags & ~kFlagCompressed)
        fail(QStringLiteral("Frame with unknown flags 0x%1").arg(flags, 2, 16, QLatin1Char('0')));
    if (avail < kHeaderSize + length)
        return std::nullopt;

    const QByteArrayView raw(p + kHeaderSize, length);
    // The frame counts as consumed before inflating; on an inflate fault, fail() clears the buffer
    // anyway.
    m_pos += kHeaderSize + length;
    if (flags & kFlagCompressed) {
        try {
            return inflateBounded(raw, m_maxFrame);
        } catch (const ProtocolError &e) {
            fail(e.text());
        }
    }
    if (m_pos == m_buffer.size()) {
        // The buffer holds just this frame: it becomes the body, without a copy.
        QByteArray body = std::move(m_buffer);
        m_buffer = QByteArray();
        m_pos = 0;
        // Everything before the body goes: with the buffer holding a 5-byte header and a 100-byte
        // body, m_pos is 105, equal to the size, and removing 5 bytes leaves the body.
        body.remove(0, body.size() - length);
        return body;
    }
    // More bytes follow this frame, so the body is copied out.
    return raw.toByteArray();
}

}  // namespace wire
