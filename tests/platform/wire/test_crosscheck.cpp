// The codec against an independent CBOR implementation (Python's cbor2): frames written
// here decode there to the expected data, and frames written there decode here.

#include "platform/wire/frame.h"
#include "platform/wire/message.h"
#include "platform/wire/rows.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

using namespace wire;

namespace {

QString script()
{
    // With FK_SOURCE_DIR unset the path starts at the filesystem root, where the script normally
    // is not found, so the tests skip.
    return qEnvironmentVariable("FK_SOURCE_DIR") + QStringLiteral("/tests/platform/wire/cbor_crosscheck.py");
}

QByteArray runPython(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{script()} + args);
    // A run that takes over 30 seconds, crashes or exits nonzero adds a non-fatal failure and
    // returns empty output, so callers find no lines.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

QJsonDocument json(const char *text)
{
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(text, &e);
    // A parse error in an expected literal is reported, but the null document is still returned
    // and compared.
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text;
    return d;
}

}  // namespace

TEST(WireCrossCheck, IndependentDecoderReadsOurFrames)
{
    if (!QFile::exists(script()))
        GTEST_SKIP() << "FK_SOURCE_DIR not set";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.bin"));

    Message open;
    // The rows frame below answers this request through re = 12.
    open.id = 12;
    open.body = Open{QStringLiteral("select * from cars where vin = :vin"),
                     {{QStringLiteral("vin"), QStringLiteral("1HGCM82633A004352")},
                      {QStringLiteral("n"), qint64(-5000000000)}},
                     500};
    Message rows;
    rows.re = 12;
    RowEncoder e(8);
    e.beginRow();
    e.appendInt(1);
    e.appendText(QByteArrayView("ä"));
    e.appendNull();
    e.appendBool(true);
    e.appendFloat(2.5);
    e.appendBytes(QByteArrayView("\x01\x02", 2));
    // Decimals and date-times are appended as text; the decoder reports the decimal as a tagged
    // string and the time in UTC with microseconds.
    e.appendDecimalText("19.99");
    e.appendDateTimeText("2026-12-14 09:05:07.25");
    e.endRow();
    Message list;
    list.body = CodedList{4001, {{QStringLiteral("COMPRESSION"), false}, {QString(), QStringLiteral("x")}}};

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encodeMessage(open));
    f.write(e.takeFrame(12, true));
    f.write(encodeMessage(list, true));
    f.close();

    // The script prints one JSON line per frame, in file order.
    const QList<QByteArray> lines = runPython({QStringLiteral("decode"), path}).split('\n');
    ASSERT_GE(lines.size(), 3);
    // QJsonDocument comparison ignores the order of object keys, so only the decoded content must
    // match.
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]),
              json(R"({"t": "open", "id": 12, "sql": "select * from cars where vin = :vin",
                       "params": [["vin", "1HGCM82633A004352"], ["n", -5000000000]], "max": 500})"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]),
              json(R"({"t": "rows", "re": 12, "rows": [[1, "ä", null, true, 2.5, {"hex": "0102"},
                       {"tag": 40100, "value": "19.99"},
                       {"datetime": "2026-12-14T09:05:07.250000+00:00"}]]})"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]),
              json(R"({"t": "coded-list", "code": 4001, "params": [["COMPRESSION", false], ["", "x"]]})"));
}

TEST(WireCrossCheck, WeReadFramesOfAnIndependentEncoder)
{
    if (!QFile::exists(script()))
        GTEST_SKIP() << "FK_SOURCE_DIR not set";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.bin"));
    runPython({QStringLiteral("encode"), path});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    FrameDecoder d;
    d.feed(f.readAll());
    QList<Message> got;
    // next yields nothing once no complete frame is buffered, which ends the loop.
    while (auto body = d.next())
        got.append(decodeBody(*body));
    ASSERT_EQ(got.size(), 3);

    const QDateTime when(QDate(2026, 12, 14), QTime(9, 5, 7));
    EXPECT_EQ(got[0].id, 12u);
    EXPECT_EQ(got[0].as<Open>(),
              (Open{QStringLiteral("select * from cars where vin = :vin"),
                    {{QStringLiteral("vin"), QStringLiteral("1HGCM82633A004352")},
                     {QStringLiteral("since"), when}},
                    500}));

    ASSERT_EQ(got[1].as<Rows>().rows.size(), 1);
    const RowView row(got[1].as<Rows>().rows[0]);
    // Values compare by kind as well as content, so the integer must come out as qint64 and the
    // null as a default Value.
    EXPECT_EQ(row.values(), (QList<Value>{qint64(1), QStringLiteral("a"), Value(), true, 2.5,
                                          QByteArray("\x01\x02"), Value::decimal(QStringLiteral("19.99")),
                                          when}));

    // Both parameters have empty names, which must decode as null QStrings equal to QString().
    EXPECT_EQ(got[2].as<CodedList>(),
              (CodedList{2411, {{QString(), QStringLiteral("old")}, {QString(), QStringLiteral("new")}}}));
}
