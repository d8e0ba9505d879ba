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

namespace {

// A fixed corpus of streams that have broken frame decoders: limits met exactly and by
// one byte, zlib forms that are legal but unusual (stored blocks, a preset dictionary, an
// empty stream), a bomb behind a good frame, headers split anywhere.
QList<QPair<const char *, QByteArray>> fuzzCorpus()
{
    constexpr qsizetype limit = 4096;
    QList<QPair<const char *, QByteArray>> corpus;
    corpus.append({"inflates to the limit", encodeFrame(QByteArray(limit, 'a'), true)});
    corpus.append({"inflates one past the limit", encodeFrame(QByteArray(limit + 1, 'a'), true)});
    corpus.append({"plain body at the limit", encodeFrame(QByteArray(limit, 'b'))});
    corpus.append({"plain body one past", encodeFrame(QByteArray(limit + 1, 'b'))});
    // zlib header 78 01, one stored final block of 3 bytes, then the Adler-32 of "abc".
    corpus.append({"stored block", frame(14, kFlagCompressed, QByteArray::fromHex("7801010300fcff61626302 4d0127"))});
    // A stream that asks for a preset dictionary (FDICT) nobody has.
    corpus.append({"preset dictionary", frame(8, kFlagCompressed, QByteArray::fromHex("78bb00000001 0300"))});
    corpus.append({"empty zlib stream", frame(8, kFlagCompressed, QByteArray::fromHex("789c030000000001"))});
    corpus.append({"bomb after a good frame", encodeFrame("\xa1\x61t\x61x") + encodeFrame(QByteArray(1 << 20, 0), true)});
    corpus.append({"header only", frame(10, 0, {})});
    corpus.append({"three small frames", encodeFrame("x") + encodeFrame("yy", true) + encodeFrame("zzz")});
    corpus.append({"length with the top bit", frame(0x80000001u, 0, "q")});
    return corpus;
}

// The outcome of a whole stream: the bodies and the error, whatever the chunking.
FeedResult feedInSteps(const QByteArray &data, qsizetype step, qsizetype limit)
{
    FrameDecoder d(limit);
    FeedResult out;
    try {
        for (qsizetype pos = 0; pos < data.size(); pos += step) {
            d.feed(QByteArrayView(data).sliced(pos, qMin(step, data.size() - pos)));
            while (auto body = d.next()) {
                EXPECT_LE(body->size(), limit);
                out.bodies.append(*body);
            }
            EXPECT_LE(d.pendingBytes(), kHeaderSize + limit + step);
        }
    } catch (const ProtocolError &e) {
        out.error = e.text();
    }
    return out;
}

}  // namespace

TEST(WireFrame, FixedCorpusGivesOneOutcomeInAnyChunking)
{
    for (const auto &[name, bytes] : fuzzCorpus()) {
        const FeedResult whole = feedInSteps(bytes, bytes.size() + 1, 4096);
        for (const qsizetype step : {qsizetype(1), qsizetype(5), qsizetype(4097)}) {
            const FeedResult r = feedInSteps(bytes, step, 4096);
            EXPECT_EQ(r.bodies, whole.bodies) << name << " in steps of " << step;
            EXPECT_EQ(r.error, whole.error) << name << " in steps of " << step;
        }
    }
    // What the corpus must come to.
    const auto corpus = fuzzCorpus();
    auto outcome = [&](const char *name) {
        for (const auto &[n, bytes] : corpus) {
            if (qstrcmp(n, name) == 0)
                return feedInSteps(bytes, 7, 4096);
        }
        return FeedResult{};
    };
    EXPECT_EQ(outcome("inflates to the limit").bodies.value(0).size(), 4096);
    EXPECT_TRUE(outcome("inflates one past the limit").error.contains(QLatin1String("past the limit")));
    EXPECT_TRUE(outcome("plain body one past").error.contains(QLatin1String("exceeds the limit")));
    EXPECT_EQ(outcome("stored block").bodies, QList<QByteArray>{"abc"});
    EXPECT_FALSE(outcome("preset dictionary").error.isEmpty());
    EXPECT_EQ(outcome("bomb after a good frame").bodies.size(), 1);
    EXPECT_FALSE(outcome("bomb after a good frame").error.isEmpty());
    EXPECT_EQ(outcome("three small frames").bodies, (QList<QByteArray>{"x", "yy", "zzz"}));
}

TEST(WireFrame, MutatedCorpusStaysWithinTheLimit)
{
    // A bounded random run: bytes of the corpus flipped, cut and repeated. Whatever comes
    // of it, no body exceeds the limit and the decoder holds no more than one frame.
    QRandomGenerator rng(20260);
    const auto corpus = fuzzCorpus();
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = corpus.at(qsizetype(rng.bounded(int(corpus.size())))).second;
        if (bytes.size() > 70000)
            bytes.truncate(70000);
        for (int flips = 1 + int(rng.bounded(4)); flips > 0 && !bytes.isEmpty(); --flips)
            bytes[qsizetype(rng.bounded(int(bytes.size())))] = char(rng.bounded(256));
        if (round % 3 == 0)
            bytes += bytes;
        feedInSteps(bytes, 1 + qsizetype(rng.bounded(600)), 4096);
    }
}

TEST(WireFrame, ALowerLimitHoldsForTheFramesStillToCome)
{
    // A server takes small frames until a login, larger ones after it.
    FrameDecoder d(64 * 1024 * 1024);
    d.setMaxFrame(64 * 1024);
    d.feed(encodeFrame(QByteArray(63 * 1024 * 1024, ' '), true));
    EXPECT_THROW(d.next(), ProtocolError);
    FrameDecoder raised(64 * 1024);
    raised.setMaxFrame(2 * 1024 * 1024);
    raised.feed(encodeFrame(QByteArray(1024 * 1024, 'r'), true));
    EXPECT_EQ(raised.next().value_or(QByteArray()).size(), 1024 * 1024);
}
