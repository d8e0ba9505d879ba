// Frames: the exact bytes of a known frame, decoding from arbitrary chunks, and clean
// failures on oversized, truncated, garbage and compressed-bomb input.

#include "platform/wire/error.h"
#include "platform/wire/frame.h"
#include "platform/wire/message.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace wire;

namespace {

// Feeds data in random chunk sizes; returns the bodies decoded, or the error text.
struct FeedResult
{
    QList<QByteArray> bodies;
    QString error;
};

FeedResult feedChunked(FrameDecoder &d, const QByteArray &data, quint32 seed)
{
    QRandomGenerator rng(seed);
    FeedResult out;
    qsizetype pos = 0;
    try {
        while (pos < data.size()) {
            const qsizetype n = qMin<qsizetype>(data.size() - pos, 1 + rng.bounded(300));
            d.feed(QByteArrayView(data).sliced(pos, n));
            pos += n;
            while (auto body = d.next())
                out.bodies.append(*body);
        }
    } catch (const ProtocolError &e) {
        out.error = e.text();
    }
    return out;
}

QByteArray frame(quint32 length, quint8 flags, const QByteArray &body)
{
    QByteArray f;
    appendFrameHeader(f, length, flags);
    return f + body;
}

}  // namespace

TEST(WireFrame, HeartbeatRequestHasKnownBytes)
{
    Message m;
    m.id = 7;
    m.body = Heartbeat{};
    // 4-byte length 0x11, flags 0, then {"t": "heartbeat", "id": 7}.
    const QByteArray expected = QByteArray::fromHex("00000011"
                                                    "00"
                                                    "a2"
                                                    "6174" "69686561727462656174"
                                                    "626964" "07");
    EXPECT_EQ(encodeMessage(m).toHex(), expected.toHex());
}

TEST(WireFrame, CodedTextAnswerHasKnownBytes)
{
    Message m;
    m.re = 300;
    m.body = CodedText{-999, QStringLiteral("HeartBeat")};
    // {"t": "coded-text", "re": 300, "code": -999, "text": "HeartBeat"}
    const QByteArray body = QByteArray::fromHex("a4"
                                                "6174" "6a636f6465642d74657874"
                                                "627265" "19012c"
                                                "64636f6465" "3903e6"
                                                "6474657874" "69486561727442656174");
    EXPECT_EQ(encodeBody(m).toHex(), body.toHex());
    EXPECT_EQ(decodeBody(body), m);
}

TEST(WireFrame, ManyFramesInRandomChunksComeOutWhole)
{
    QByteArray stream;
    QList<QByteArray> bodies;
    for (int i = 0; i < 200; ++i) {
        Message m;
        m.id = quint64(i + 1);
        m.body = CodedText{i, QString(i * 7, QLatin1Char('x'))};
        bodies.append(encodeBody(m));
        stream += encodeFrame(bodies.last(), i % 3 == 0);
    }
    for (quint32 seed : {1u, 2u, 3u}) {
        FrameDecoder d;
        const FeedResult r = feedChunked(d, stream, seed);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.bodies, bodies);
        EXPECT_EQ(d.pendingBytes(), 0);
    }
}

TEST(WireFrame, ReportsProgressOfAPartialFrame)
{
    const QByteArray f = encodeFrame(QByteArray(1000, 'a'));
    FrameDecoder d;
    d.feed(QByteArrayView(f).first(600));
    EXPECT_FALSE(d.next());
    EXPECT_EQ(d.pendingBytes(), 600);
    EXPECT_EQ(d.pendingFrameSize(), 1005);
}

struct BadStream
{
    const char *name;
    QByteArray bytes;
    const char *errorPart;  // a piece of the expected error text
};

class WireFrameBad : public ::testing::TestWithParam<BadStream>
{
};

TEST_P(WireFrameBad, FailsCleanlyAndStaysFailed)
{
    const BadStream &c = GetParam();
    for (quint32 seed : {11u, 12u, 13u}) {
        FrameDecoder d(1024 * 1024);
        const FeedResult r = feedChunked(d, c.bytes, seed);
        ASSERT_FALSE(r.error.isEmpty()) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.errorPart), Qt::CaseInsensitive))
            << c.name << ": " << r.error.toStdString();
        EXPECT_TRUE(d.failed());
        EXPECT_THROW(d.next(), ProtocolError);
    }
}

QByteArray zlibBomb()
{
    // 64 MiB of zeros compress to about 64 KiB; the limit is 1 MiB.
    return encodeFrame(QByteArray(64 * 1024 * 1024, '\0'), true);
}

QByteArray truncatedZlib()
{
    QByteArray packed = deflateBytes(QByteArray(5000, 'q'));
    packed.chop(6);
    return frame(quint32(packed.size()), kFlagCompressed, packed);
}

QByteArray zlibWithJunk()
{
    const QByteArray packed = deflateBytes(QByteArray(50, 'q')) + "junk";
    return frame(quint32(packed.size()), kFlagCompressed, packed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WireFrameBad,
    ::testing::Values(
        BadStream{"oversized", frame(0x7fffffff, 0, "abc"), "exceeds the limit"},
        BadStream{"just over the limit", frame(1024 * 1024 + 1, 0, "x"), "exceeds the limit"},
        BadStream{"unknown flag", frame(3, 0x02, "abc"), "unknown flags"},
        BadStream{"empty", frame(0, 0, ""), "empty frame"},
        BadStream{"zlib bomb", zlibBomb(), "past the limit"},
        BadStream{"zlib garbage", frame(12, kFlagCompressed, "not zlib at all"), "corrupt"},
        BadStream{"zlib truncated", truncatedZlib(), "truncated"},
        BadStream{"zlib with junk", zlibWithJunk(), "junk"},
        BadStream{"after a good frame", encodeFrame("\xa0") + frame(0xffffffff, 0, ""), "exceeds"}),
    [](const auto &info) {
        QString n = QString::fromLatin1(info.param.name);
        n.replace(QLatin1Char(' '), QLatin1Char('_'));
        return n.toStdString();
    });

TEST(WireFrame, RandomGarbageNeverCrashesOrHangs)
{
    // Whatever arrives, the decoder either waits for more bytes, yields bodies, or
    // fails; and a body that arrives is rejected or accepted by decodeBody, never more.
    QRandomGenerator rng(4242);
    for (int round = 0; round < 300; ++round) {
        QByteArray junk(qsizetype(rng.bounded(2000)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng.bounded(256));
        if (round % 2) {
            // A plausible header so the body parser sees the garbage.
            QByteArray f;
            appendFrameHeader(f, quint32(junk.size()), round % 4 == 1 ? kFlagCompressed : 0);
            junk = f + junk;
        }
        FrameDecoder d(4096);
        const FeedResult r = feedChunked(d, junk, quint32(round));
        for (const QByteArray &body : r.bodies) {
            try {
                decodeBody(body);
            } catch (const ProtocolError &) {
            }
        }
        // Memory stays bounded by one frame: whatever is buffered fits the limit.
        EXPECT_TRUE(!r.error.isEmpty() || d.pendingBytes() <= kHeaderSize + 4096);
    }
}
