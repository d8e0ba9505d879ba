/*
 * Tests the update rules: choosing which pieces to download and which route to use, checking
 * signed update orders and server replies, comparing file-list entries with the disk, resolving
 * list paths inside a folder, moving dropped files aside, swapping the program file, form-encoding
 * query values, and reading file lists. Each test drives one free function from the update rules
 * directly. The file-system tests build their trees in a temporary folder that is removed when the
 * test ends.
 */
#include "frame/updaterules.h"
#include "frame/ucl/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace updaterules;

namespace {

// Creates the parent folders first, so callers can name files in folders that do not exist yet. A
// failed open ends only this helper, not the calling test, because a gtest ASSERT returns from the
// void function it is in.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Appends MANIFEST and SIGNATURE entries after the given ones. The last bad order below lacks both
// and must be refused, so every order that is meant to pass goes through here.
wire::ParamList signedOrder(wire::ParamList items)
{
    items.append({QStringLiteral("MANIFEST"), QStringLiteral("text")});
    items.append({QStringLiteral("SIGNATURE"), QStringLiteral("sig")});
    return items;
}

TEST(UpdateRules, PieceDecision)
{
    struct Case
    {
        bool diff, leftover;
        QStringList pieces;
        bool deletes;
        const char *message;
    };
    // Only the first case deletes the leftover: a diff and a leftover both exist. Without a diff
    // the executable is downloaded and any leftover stays. The message follows the chosen piece.
    for (const Case &c : {Case{true, true, {QStringLiteral("EXE")}, true, "Downloading executable..."},
                          Case{true, false, {QStringLiteral("DIFF")}, false, "Downloading patch..."},
                          Case{false, true, {QStringLiteral("EXE")}, false, "Downloading executable..."},
                          Case{false, false, {QStringLiteral("EXE")}, false, "Downloading executable..."}}) {
        const PieceDecision d = DecidePieces(c.diff, c.leftover);
        EXPECT_EQ(d.pieces, c.pieces) << c.diff << c.leftover;
        EXPECT_EQ(d.deleteLeftover, c.deletes) << c.diff << c.leftover;
        EXPECT_EQ(d.message, QLatin1String(c.message));
    }
}

TEST(UpdateRules, RouteChoice)
{
    struct Case
    {
        const char *url, *ftp;
        Route route;
    };
    // A non-empty URL wins over any FTP host. The FTP route is taken only when the URL is empty
    // and the FTP value is a real host. An empty value, the text "No URL" and blanks all fall back
    // to the server.
    for (const Case &c : {Case{"files.example.com/dl", "ftp.example.com", Route::Http},
                          Case{"files.example.com/dl", "", Route::Http},
                          Case{"", "ftp.example.com", Route::Ftp},
                          Case{"", "", Route::Server},
                          Case{"", "No URL", Route::Server},
                          Case{"", "   ", Route::Server}})
        EXPECT_EQ(ChooseRoute(QString::fromLatin1(c.url), QString::fromLatin1(c.ftp)), c.route)
            << c.url << "|" << c.ftp;
}

TEST(UpdateRules, OrdersAreCheckedBeforeAnythingRuns)
{
    // DIFFSIZE is given as a number. EXESIZE is absent, so exeSize reads as -1.
    const UpdateOrder o = ReadUpdateOrder(signedOrder({{QStringLiteral("DIFF"), QStringLiteral("p.dif")},
                                                       {QStringLiteral("DIFFSIZE"), qint64(12)},
                                                       {QStringLiteral("EXE"), QStringLiteral("p.bin")}}));
    EXPECT_EQ(o.diff, QStringLiteral("p.dif"));
    EXPECT_EQ(o.diffSize, 12);
    EXPECT_EQ(o.exeSize, -1);
    // Each of these must throw OrderError: a missing EXE, a name with a folder part, a size that
    // is not a number, an empty DIFF, a download URL that contains a line break, and an order
    // without MANIFEST and SIGNATURE.
    const wire::ParamList bad[] = {
        signedOrder({{QStringLiteral("DIFF"), QStringLiteral("p.dif")}}),                  // no EXE
        signedOrder({{QStringLiteral("EXE"), QStringLiteral("../p.bin")}}),                // a folder
        signedOrder({{QStringLiteral("EXE"), QStringLiteral("p")}, {QStringLiteral("EXESIZE"), QStringLiteral("big")}}),
        signedOrder({{QStringLiteral("EXE"), QStringLiteral("p")}, {QStringLiteral("DIFF"), QString()}}),
        signedOrder({{QStringLiteral("EXE"), QStringLiteral("p")},
                     {QStringLiteral("DownloadURL"), QStringLiteral("host/x\r\nHost: evil")}}),
        {{QStringLiteral("EXE"), QStringLiteral("p")}},                                     // not signed
    };
    for (const wire::ParamList &order : bad)
        EXPECT_THROW(ReadUpdateOrder(order), OrderError);
}

TEST(UpdateRules, ComparisonOfAListEntryWithTheDisk)
{
    int crcAsked = 0;
    // Builds a CRC source that counts each call in crcAsked and returns v. This lets the test see
    // whether the CRC was computed at all.
    const auto crc = [&crcAsked](qint64 v) {
        return [&crcAsked, v] {
            ++crcAsked;
            return v;
        };
    };
    EXPECT_EQ(CompareFile(-1, 100, crc(1), 1), Compare::Missing);
    EXPECT_EQ(CompareFile(101, 100, crc(1), 1), Compare::LocalNewer);
    EXPECT_EQ(CompareFile(99, 100, crc(1), 1), Compare::LocalOlder);
    // Missing, newer and older files are decided on the date alone, so the CRC is never read for
    // them. It is read only when both dates are equal (100 and 100 below).
    EXPECT_EQ(crcAsked, 0);
    EXPECT_EQ(CompareFile(100, 100, crc(7), 7), Compare::UpToDate);
    EXPECT_EQ(CompareFile(100, 100, crc(7), 8), Compare::DifferentCrc);
    // Dates from 2044 on set the top bit: as signed values they come before older ones, and
    // a CRC above 2^31 equals its signed decimal text from the list.
    EXPECT_EQ(CompareFile(0x90000000LL, 0x10000000LL, crc(1), 1), Compare::LocalOlder);
    // 0xFFFFFFFF and -1 share the same low 32 bits.
    EXPECT_EQ(CompareFile(5, 5, crc(0xFFFFFFFFLL), -1), Compare::UpToDate);
}

TEST(UpdateRules, TargetsStayInsideTheirFolder)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    // The symlink under Shared leads to a folder outside it. Any path that goes through or names
    // the link must be refused.
    writeFile(base + QStringLiteral("/Shared/Reports/A.frf"), "x");
    QDir().mkpath(base + QStringLiteral("/elsewhere"));
    ASSERT_EQ(::symlink(QFile::encodeName(base + QStringLiteral("/elsewhere")).constData(),
                        QFile::encodeName(base + QStringLiteral("/Shared/link")).constData()),
              0);
    // Existing levels are found whatever their letter case; new ones are taken as given.
    EXPECT_EQ(ResolveUnder(base, QStringLiteral("SHARED\\reports\\a.frf")),
              base + QStringLiteral("/Shared/Reports/A.frf"));
    // Shared is matched to the existing folder, but New and b.frf do not exist, so they keep the
    // case they are given in.
    EXPECT_EQ(ResolveUnder(base, QStringLiteral("Shared/New/b.frf")),
              base + QStringLiteral("/Shared/New/b.frf"));
    // Refused: an empty path, any "..", absolute and drive paths, a leading backslash, an empty or
    // "." segment, and the symlink.
    for (const char *bad : {"", "..\\x", "Shared\\..\\..\\x", "/etc/passwd", "\\Shared\\a", "C:\\x",
                            "Shared\\\\a", "Shared\\.\\a", "Shared\\link\\x", "Shared\\link"})
        EXPECT_FALSE(ResolveUnder(base, QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_TRUE(IsBelow(base + QStringLiteral("/Shared"), base + QStringLiteral("/Shared/a")));
    // The check works on whole path levels: /SharedX shares the text prefix /Shared but is not
    // below it.
    EXPECT_FALSE(IsBelow(base + QStringLiteral("/Shared"), base + QStringLiteral("/SharedX/a")));
}

TEST(UpdateRules, DroppedFilesAreMovedAsideAndListsAndBackupsStay)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    // gone.frf.deleted1 already exists, so gone.frf must take the next free number and become
    // .deleted2. Besides the kept entry, the list files, the .backup, the hidden folder, the
    // earlier .deleted1, the lock file and the .tmp file are all left out of the result.
    for (const char *name : {"Shared/keep.frf", "Shared/gone.frf", "Shared/gone.frf.deleted1",
                             "Shared/filelist.ini", "Shared/filelist.ini.new", "Shared/x.backup",
                             "Shared/.hidden/old.txt", "Shared/sub/gone2.txt",
                             // another workstation's lock and landing file
                             "Shared/keep.frf.LCK", "Shared/sub/new.txt.tmp"})
        writeFile(base + u'/' + QLatin1String(name), "x");
    // The kept entry is a backslash path in another letter case, relative to base (the second
    // argument), not to the scanned folder.
    const QStringList moved = MarkDeletedFiles(base + QStringLiteral("/Shared"), base,
                                               {QStringLiteral("shared\\keep.frf")});
    EXPECT_EQ(QSet<QString>(moved.begin(), moved.end()),
              (QSet<QString>{base + QStringLiteral("/Shared/gone.frf.deleted2"),
                             base + QStringLiteral("/Shared/sub/gone2.txt.deleted1")}));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/keep.frf")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/.hidden/old.txt")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/filelist.ini.new")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/keep.frf.LCK")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/sub/new.txt.tmp")));

    // A name no attempt can free is given up after the bound.
    writeFile(base + QStringLiteral("/Shared/stuck.txt"), "x");
    // The names .deleted1 to .deleted3 are all taken, and the bound passed below is 3, so
    // stuck.txt cannot be moved. Files already marked, such as gone.frf.deleted2, are not moved
    // again, so the result is empty.
    for (int n = 1; n <= 3; ++n)
        writeFile(base + QStringLiteral("/Shared/stuck.txt.deleted%1").arg(n), "x");
    EXPECT_TRUE(MarkDeletedFiles(base + QStringLiteral("/Shared"), base,
                                 {QStringLiteral("shared\\keep.frf")}, 3)
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/Shared/stuck.txt")));
}

TEST(UpdateRules, SwapKeepsTheModeAndNeedsNoOldFile)
{
    QTemporaryDir tmp;
    const QString program = tmp.filePath(QStringLiteral("fendrake"));
    writeFile(program, "OLD");
    // The two files get different modes: 0750 for the program and 0600 for the new file. This lets
    // the test see whose mode survives.
    writeFile(program + QStringLiteral(".new"), "NEW");
    ::chmod(QFile::encodeName(program).constData(), 0750);
    ::chmod(QFile::encodeName(program + QStringLiteral(".new")).constData(), 0600);

    EXPECT_FALSE(SwapProgramFile(program).has_value()); // no ".old" yet: no failure
    QFile p(program);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_EQ(p.readAll(), "NEW");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &st), 0);
    // The swapped-in file has the old program's mode (0750), not the 0600 of the new file.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".new")));

    // A second swap replaces the earlier ".old"; without a new file nothing moves.
    writeFile(program + QStringLiteral(".new"), "NEWER");
    EXPECT_FALSE(SwapProgramFile(program).has_value());
    QFile old(program + QStringLiteral(".old"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "NEW");
    // There is no ".new" left, so the call returns a value, marking that the swap did not take
    // place.
    EXPECT_TRUE(SwapProgramFile(program).has_value());
}

TEST(UpdateRules, FormEncodingOfQueryValues)
{
    // A space becomes "+".
    EXPECT_EQ(FormEncode(QStringLiteral("Prog File.DIF")), QStringLiteral("Prog+File.DIF"));
    // Letters, digits and !$'()*-.@_ pass through unchanged.
    EXPECT_EQ(FormEncode(QStringLiteral("a!$'()*-.@_z")), QStringLiteral("a!$'()*-.@_z"));
    // Other characters become lower-case %xx codes: "/" becomes %2f and ":" becomes %3a.
    EXPECT_EQ(FormEncode(QStringLiteral("07/04/2005 09:05")), QStringLiteral("07%2f04%2f2005+09%3a05"));
    // A non-ASCII character is encoded as its UTF-8 bytes: é becomes %c3%a9.
    EXPECT_EQ(FormEncode(QStringLiteral("&=?\u00e9")), QStringLiteral("%26%3d%3f%c3%a9"));
}

// A size of -1 means no expected size is known.
struct ReplyCase
{
    const char *body;
    qint64 size;
    const char *piece; // nullptr: refused
};

class PieceFromReplyTest : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P(PieceFromReplyTest, TakesTheSignedSizeWithOrWithoutTheMark)
{
    const ReplyCase c = GetParam();
    if (!c.piece) {
        EXPECT_THROW(PieceFromReply(QByteArray(c.body), c.size), OrderError);
        return;
    }
    EXPECT_EQ(PieceFromReply(QByteArray(c.body), c.size), QByteArray(c.piece));
}

// The "<OK>" mark is taken off only when what is left has the signed size. "12<OK>" is six bytes
// as it stands, so it is kept whole. Without a size, a trailing mark is always taken off.
INSTANTIATE_TEST_SUITE_P(
    UpdateRules, PieceFromReplyTest,
    ::testing::Values(ReplyCase{"123456<OK>", 6, "123456"},     // the file server's mark
                      ReplyCase{"123456", 6, "123456"},         // a plain static server
                      ReplyCase{"12<OK>", 6, "12<OK>"},         // a piece ending like the mark
                      ReplyCase{"12345", 6, nullptr},           // short
                      ReplyCase{"1234567", 6, nullptr},         // long
                      ReplyCase{"12345<OK>", 6, nullptr},       // short with the mark
                      ReplyCase{"123456<OK>x", 6, nullptr},     // something after the mark
                      ReplyCase{"123456<OK>", -1, "123456"},    // no size known
                      ReplyCase{"<OK>", -1, ""}, ReplyCase{"abc", -1, "abc"}));

TEST(UpdateRules, FileListsReadWithMissingValuesAsMinusOne)
{
    QTemporaryDir tmp;
    // b.frf has a CRC that is not a number and no DateTime, and empty.frf has no keys at all.
    writeFile(tmp.filePath("filelist.ini"),
              "[general]\r\nDateTime=77\r\n[Shared\\a.frf]\r\nDateTime=5\r\nCRC=-12\r\n"
              "[Shared\\b.frf]\r\nCRC=x\r\n[Shared\\empty.frf]\r\n");
    const FileList list = ReadFileList(tmp.filePath("filelist.ini"));
    EXPECT_EQ(list.stamp, 77);
    // The [general] section is not counted as a file, so the two entries are a.frf and b.frf, in
    // file order.
    ASSERT_EQ(list.files.size(), 2); // a section without keys counts as absent
    EXPECT_EQ(list.files.at(0).crc, -12);
    EXPECT_EQ(list.files.at(1).dateTime, -1);
    EXPECT_EQ(list.files.at(1).crc, -1);
    // A list file that does not exist has the stamp -1.
    EXPECT_EQ(FileListStamp(tmp.filePath("missing.ini")), -1);
}

} // namespace
