#pragma once

// Frames on the connection: a 4-byte big-endian body length, a flags byte, the body.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace wire {

inline constexpr qsizetype kHeaderSize = 5;
inline constexpr quint8 kFlagCompressed = 0x01;
// Default limit of one frame's body, before and after decompression.
inline constexpr qsizetype kDefaultMaxFrame = 64 * 1024 * 1024;
// Row batches are cut at about this size, so that large results stream steadily.
inline constexpr qsizetype kRowBatchBytes = 256 * 1024;

// Wraps a body (one CBOR map) in a frame, compressing it when asked.
QByteArray encodeFrame(QByteArrayView body, bool compress = false);
// Writes a frame header for a body of the given size in front of out's current end.
void appendFrameHeader(QByteArray &out, quint32 bodySize, quint8 flags);

// Splits a byte stream fed in arbitrary chunks into frame bodies (decompressed).
// A frame over the limit, an unknown flag, bad compressed data or a body that inflates
// past the limit raises ProtocolError; the decoder then stays failed and the caller
// closes the connection. Memory held is bounded by the limit plus one chunk.
class FrameDecoder
{
public:
    explicit FrameDecoder(qsizetype maxFrame = kDefaultMaxFrame);

    void feed(QByteArrayView data);
    // The next complete body, or nullopt when more bytes are needed.
    std::optional<QByteArray> next();

    bool failed() const { return m_failed; }
    // Bytes of the frame being received so far and its announced size (0 when no
    // header has arrived yet): for read progress.
    qsizetype pendingBytes() const;
    qsizetype pendingFrameSize() const;
    qsizetype maxFrame() const { return m_maxFrame; }
    // Changes the limit for the frames still to come (a server raises it after a login).
    void setMaxFrame(qsizetype maxFrame) { m_maxFrame = maxFrame; }

private:
    [[noreturn]] void fail(const QString &text);

    QByteArray m_buffer;
    qsizetype m_pos = 0;  // start of the unread part of m_buffer
    qsizetype m_maxFrame;
    bool m_failed = false;
};

// Inflates a zlib stream; ProtocolError when it is corrupt, incomplete, followed by
// junk, or inflates past maxSize.
QByteArray inflateBounded(QByteArrayView data, qsizetype maxSize);
QByteArray deflateBytes(QByteArrayView data);

}  // namespace wire
