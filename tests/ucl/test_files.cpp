/*
 * Tests the run-folder, file and time helpers against real files in temporary folders. The
 * RunFoldersTest fixture points TMPDIR and XDG_CACHE_HOME into a fresh QTemporaryDir before
 * calling InitRunFolders, so every folder the helpers create or delete sits under that directory.
 * Each test then works with the path RunTempFolder gives, and TearDown calls RemoveRunFolders
 * before putting the environment back. The remaining tests each use their own plain QTemporaryDir,
 * except the UtcNow test, which changes TZ, calls tzset, and unsets TZ again at its end.
 */
#include "frame/ucl/files.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// Missing parent folders are made first, so a test can name a file deep in a tree in one call.
// ASSERT_TRUE inside a void helper returns only from this helper: a failed open marks the test
// failed, but the caller goes on. The default contents make the file non-empty.
void writeFile(const QString &name, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
}

// Every test gets its own temporary and cache roots, so nothing lands in the real home.
class RunFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The earlier values are kept for TearDown. qgetenv gives an empty array for an unset
        // variable, which restore treats as unset.
        m_savedTmp = qgetenv("TMPDIR");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(m_home.isValid());
        // QDir::tempPath reads TMPDIR, so the run folder lands under m_home/tmp. The cache root is
        // only named here; its folder is not made.
        qputenv("TMPDIR", QFile::encodeName(m_home.filePath(QStringLiteral("tmp"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
        // Made before InitRunFolders, so the temporary root it works in already exists.
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        // Called only after both variables are changed, so the folders it sets up follow the
        // redirected roots.
        ucl::InitRunFolders(QStringLiteral("ucltest"));
        m_run = ucl::RunTempFolder();
        // An empty path would make every later m_run + name resolve against the current folder.
        ASSERT_FALSE(m_run.isEmpty());
    }
    void TearDown() override
    {
        // Runs before the environment is restored; whatever remains under m_home goes when the
        // fixture is destroyed.
        ucl::RemoveRunFolders();
        restore("TMPDIR", m_savedTmp);
        restore("XDG_CACHE_HOME", m_savedCache);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        // Empty means the variable was unset or empty; either way it is unset again, since qputenv
        // with an empty value would leave it defined.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QByteArray m_savedTmp, m_savedCache;
    // Root for tmp and cache during one test; it is removed with its contents when the fixture is
    // destroyed, after TearDown.
    QTemporaryDir m_home;
    // Path of this run's folder as RunTempFolder gives it. The tests append names straight onto
    // it, so it ends with a separator.
    QString m_run;
};

// Checks where the run folder sits and its access bits. It then checks that a second
// InitRunFolders replaces the first folder, and that RemoveRunFolders deletes links in the tree
// without touching what they point to.
TEST_F(RunFoldersTest, PrivateUniqueFolderRemovedWithoutFollowingLinks)
{
    const QFileInfo run(m_run);
    EXPECT_TRUE(run.isDir());
    EXPECT_TRUE(m_run.startsWith(QDir::tempPath()));
    // Group and others may neither read nor enter the run folder; the masked result equals an
    // empty Permissions only when none of the four bits is set.
    EXPECT_EQ(run.permissions() &
                  (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
    // A folder above the run folder, reached by two absolutePath steps, must be neither readable
    // nor writable by others.
    EXPECT_EQ(QFileInfo(QFileInfo(run.absolutePath()).absolutePath()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // The leaf is the time stamp, the process id and a disambiguator.
    static const QRegularExpression leaf(QStringLiteral("^\\d{9}-\\d+-\\d+$"));
    // QDir's dirName ignores the trailing separator, so it gives the leaf itself; the full path
    // goes into the failure message.
    EXPECT_TRUE(leaf.match(QDir(m_run).dirName()).hasMatch()) << m_run.toStdString();

    // Starting again replaces the folder of the earlier start.
    const QString first = m_run;
    // A file left in the first folder shows whether the second start removed that folder, and did
    // not just make a new one beside it.
    writeFile(first + QStringLiteral("old.txt"));
    ucl::InitRunFolders(QStringLiteral("ucltest"));
    m_run = ucl::RunTempFolder();
    EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral("old.txt")));
    EXPECT_TRUE(QFileInfo(m_run).isDir());

    // Targets that must survive live outside the run tree. The links below point out of it, one to
    // a folder and one to a file.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep.txt")));
    writeFile(m_run + QStringLiteral("sub/file.txt"));
    // Nested one level down, so removal meets this link while walking into sub.
    ASSERT_TRUE(QFile::link(outside.path(), m_run + QStringLiteral("sub/link-to-outside")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("keep.txt")),
                            m_run + QStringLiteral("filelink")));

    // TearDown calls RemoveRunFolders again, so a repeat with nothing left must do no harm.
    ucl::RemoveRunFolders();
    EXPECT_FALSE(QFileInfo::exists(m_run));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));
    // After removal no run folder is reported, so later callers can tell there is none.
    EXPECT_TRUE(ucl::RunTempFolder().isEmpty());
}

// Leftover folders named after a finished process go at the next start. Folders of a running
// process stay, and so do folders whose name has another shape.
TEST_F(RunFoldersTest, FoldersOfEndedRunsAreRemovedAtStart)
{
    // cleanPath drops the trailing separator, so absolutePath gives the folder that holds this
    // program's run folders, where the test folders are planted.
    const QString appBase = QFileInfo(QDir::cleanPath(m_run)).absolutePath();
    // A process that has ended: its pid is free (until reused, when its folder simply stays).
    QProcess ended;
    // A short-lived child gives a process id known to be free once it has been waited for.
    ended.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")});
    ASSERT_TRUE(ended.waitForStarted(5000));
    const qint64 endedPid = ended.processId();
    ASSERT_GT(endedPid, 0);
    ASSERT_TRUE(ended.waitForFinished(5000));
    // The planted leaves fit the run-folder pattern: nine digits, a pid and a disambiguator of 0.
    const QString deadLeaf = appBase + QStringLiteral("/101010101-%1-0").arg(endedPid);
    const QString liveLeaf = appBase + QStringLiteral("/101010101-1-0"); // pid 1 always runs
    const QString otherName = appBase + QStringLiteral("/keep-me");
    writeFile(deadLeaf + QStringLiteral("/photo.jpg"));
    writeFile(liveLeaf + QStringLiteral("/photo.jpg"));
    // A name that does not fit the pattern shows that cleanup leaves other folders alone.
    writeFile(otherName + QStringLiteral("/x"));

    // A second start in the same fixture; the first run folder was made in SetUp.
    ucl::InitRunFolders(QStringLiteral("ucltest"));
    m_run = ucl::RunTempFolder();
    EXPECT_FALSE(QFileInfo::exists(deadLeaf));
    EXPECT_TRUE(QFileInfo::exists(liveLeaf));
    EXPECT_TRUE(QFileInfo::exists(otherName));
}

// A base folder open to others makes InitRunFolders throw rather than use it. Once the mode is
// back to owner-only, the same call succeeds.
TEST_F(RunFoldersTest, ForeignBaseFolderIsRefused)
{
    // The current run folders are dropped first, so the next InitRunFolders starts afresh.
    ucl::RemoveRunFolders();
    // A base folder open to others (as if planted by someone else) is not used.
    const QString base = QFileInfo(QFileInfo(QDir::cleanPath(m_run)).absolutePath()).absolutePath();
    ASSERT_TRUE(QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::WriteOther |
                                                QFile::ExeOther));
    EXPECT_THROW(ucl::InitRunFolders(QStringLiteral("ucltest")), std::runtime_error);
    // Back to owner-only (0700), so the next init and TearDown's removal can work on it.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_NO_THROW(ucl::InitRunFolders(QStringLiteral("ucltest")));
}

// Pins down what DeleteFolder removes inside the program's own folders, and which paths it refuses
// outright by returning false.
TEST_F(RunFoldersTest, DeleteFolderOneLevelAndOnlyOwnFolders)
{
    QTemporaryDir outside;
    const QString keep = outside.filePath(QStringLiteral("keep.txt"));
    writeFile(keep);

    writeFile(m_run + QStringLiteral("a.txt"));
    writeFile(m_run + QStringLiteral(".hidden-file"));
    writeFile(m_run + QStringLiteral("flat/x.txt"));
    writeFile(m_run + QStringLiteral("deep/y.txt"));
    writeFile(m_run + QStringLiteral("deep/inner/z.txt"));
    writeFile(m_run + QStringLiteral(".dot/w.txt"));
    ASSERT_TRUE(QFile::link(outside.path(), m_run + QStringLiteral("dirlink")));
    ASSERT_TRUE(QFile::link(keep, m_run + QStringLiteral("filelink")));

    // With true, files at the top go, hidden ones included. Each visible sub-folder loses its
    // files and is removed if that leaves it empty, so deep stays because of inner. Hidden
    // sub-folders and deeper levels are kept, and links go as entries.
    EXPECT_TRUE(ucl::DeleteFolder(m_run, true));
    EXPECT_FALSE(QFileInfo::exists(m_run + QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_run + QStringLiteral(".hidden-file")));
    EXPECT_FALSE(QFileInfo::exists(m_run + QStringLiteral("flat"))) << "emptied and removed";
    EXPECT_FALSE(QFileInfo::exists(m_run + QStringLiteral("deep/y.txt")));
    EXPECT_TRUE(QFileInfo::exists(m_run + QStringLiteral("deep/inner/z.txt")))
        << "only one level below the folder is emptied";
    EXPECT_TRUE(QFileInfo::exists(m_run + QStringLiteral(".dot/w.txt")));
    EXPECT_FALSE(QFileInfo(m_run + QStringLiteral("dirlink")).isSymLink())
        << "the link itself goes";
    EXPECT_FALSE(QFileInfo(m_run + QStringLiteral("filelink")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(keep)) << "links are never followed";
    EXPECT_TRUE(QFileInfo::exists(m_run)) << "the folder itself stays";

    // Refusals: outside the program's folders, through a link, the root.
    writeFile(outside.filePath(QStringLiteral("b.txt")));
    // outside exists but lies under neither the run nor the cache root, so it is refused.
    EXPECT_FALSE(ucl::DeleteFolder(outside.path(), true));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("b.txt"))));
    ASSERT_TRUE(QFile::link(outside.path(), m_run + QStringLiteral("via")));
    // A link inside the run folder that points out of it is refused with and without a trailing
    // separator; with the separator, the path would otherwise resolve to the link's target.
    EXPECT_FALSE(ucl::DeleteFolder(m_run + QStringLiteral("via"), false));
    EXPECT_FALSE(ucl::DeleteFolder(m_run + QStringLiteral("via/"), false));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("b.txt"))));
    // The '..' steps climb above the run folder, so a path that merely starts inside is not
    // enough.
    EXPECT_FALSE(ucl::DeleteFolder(m_run + QStringLiteral("deep/../../.."), false));
    EXPECT_FALSE(ucl::DeleteFolder(QStringLiteral("/"), true));
    // An empty path is refused, not taken as the current folder.
    EXPECT_FALSE(ucl::DeleteFolder(QString(), true));

    // The cache folder is the program's own as well.
    writeFile(ucl::CacheFolder() + QStringLiteral("c.txt"));
    EXPECT_TRUE(ucl::DeleteFolder(ucl::CacheFolder(), false));
    EXPECT_FALSE(QFileInfo::exists(ucl::CacheFolder() + QStringLiteral("c.txt")));
}

// The packed value holds the date in the high 16 bits and the time in the low 16. The date keeps
// year minus 1980 in bits 9-15, the month in 5-8 and the day in 0-4. The time keeps hours in
// 11-15, minutes in 5-10 and seconds halved in 0-4.
TEST(DosTime, FieldsRoundTrip)
{
    const QList<QDateTime> times = {
        QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0), Qt::UTC),
        QDateTime(QDate(2005, 7, 4), QTime(14, 5, 8), Qt::UTC),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58), Qt::UTC),
        QDateTime(QDate(2100, 2, 28), QTime(12, 0, 0), Qt::UTC), // bit 31 set
    };
    // Every sample has an even second, since halving would lose an odd one. For 2100 the year
    // field is 120, and 120 << 9 reaches bit 15 of the date, which is bit 31 of the whole value.
    for (const QDateTime &t : times)
        EXPECT_EQ(ucl::FromDosDateTime(ucl::ToDosDateTime(t)), t) << t.toString().toStdString();
    // 2005-07-04 14:05:08 by hand: date (25<<9 | 7<<5 | 4), time (14<<11 | 5<<5 | 4).
    EXPECT_EQ(ucl::ToDosDateTime(times[1]),
              (25u << 9 | 7u << 5 | 4u) << 16 | (14u << 11 | 5u << 5 | 4u));
    // Odd seconds fall to the even second below.
    EXPECT_EQ(ucl::ToDosDateTime(QDateTime(QDate(2005, 7, 4), QTime(14, 5, 9), Qt::UTC)),
              ucl::ToDosDateTime(times[1]));
}

TEST(DosTime, FileRoundTripWithoutZoneConversion)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("stamped.bin"));
    // GetFileDosTime gives -1 when there is no file. SetFileDosTime gives 0 on success and a
    // non-zero system error otherwise.
    EXPECT_EQ(ucl::GetFileDosTime(name), -1);
    EXPECT_NE(ucl::SetFileDosTime(name, 0x32E47022u), 0) << "missing file gives the system error";
    writeFile(name);
    // Winter and summer: the fields read back are the UTC fields written, no zone shift.
    for (const quint32 dos :
         {0x32217000u /* 2005-01-01 14:00 */, 0x32E47022u /* 2005-07-04 14:01:04 */}) {
        ASSERT_EQ(ucl::SetFileDosTime(name, dos), 0);
        EXPECT_EQ(ucl::GetFileDosTime(name), qint64(dos));
        // lastModified is local time; toUTC brings it to the instant FromDosDateTime gives, so any
        // zone shift in SetFileDosTime would show as a mismatch in one of the two samples.
        EXPECT_EQ(QFileInfo(name).lastModified().toUTC(), ucl::FromDosDateTime(dos));
    }
    EXPECT_EQ(ucl::GetFileDosTime(dir.path()), -1) << "a folder is not a file";
}

// IsZipFile accepts only a file that starts with the same four bytes as a.zip. An end record
// alone, a two-byte file and a missing file are all rejected.
TEST(Files, ZipSignatureTextAndCopy)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    writeFile(zip, QByteArray("PK\x03\x04rest", 8));
    const QString notZip = dir.filePath(QStringLiteral("b.zip"));
    writeFile(notZip, QByteArray("PK\x05\x06", 4)); // an empty archive's end record only
    const QString shortFile = dir.filePath(QStringLiteral("c.zip"));
    writeFile(shortFile, QByteArray("PK", 2));
    EXPECT_TRUE(ucl::IsZipFile(zip));
    EXPECT_FALSE(ucl::IsZipFile(notZip));
    EXPECT_FALSE(ucl::IsZipFile(shortFile));
    EXPECT_FALSE(ucl::IsZipFile(dir.filePath(QStringLiteral("missing.zip"))));

    // writeFile stores the literal's bytes as compiled; the check passes only if LoadTextFile
    // decodes them the way QStringLiteral does.
    writeFile(dir.filePath(QStringLiteral("t.txt")), "line 1\nÜmlaut\n");
    EXPECT_EQ(ucl::LoadTextFile(dir.filePath(QStringLiteral("t.txt"))),
              QStringLiteral("line 1\nÜmlaut\n"));
    EXPECT_THROW(ucl::LoadTextFile(dir.filePath(QStringLiteral("none.txt"))), std::runtime_error);

    const QString src = dir.filePath(QStringLiteral("src"));
    writeFile(src + QStringLiteral("/top.txt"), "new");
    writeFile(src + QStringLiteral("/Shared/deep/d.txt"), "d");
    writeFile(src + QStringLiteral("/.git/config"), "skip");
    // CopyFolder merges into dst. It makes the missing parents a/b, overwrites top.txt already
    // there, copies nested folders and skips .git.
    const QString dst = dir.filePath(QStringLiteral("a/b/dst"));
    writeFile(dst + QStringLiteral("/top.txt"), "old");
    ucl::CopyFolder(src, dst);
    EXPECT_EQ(ucl::LoadTextFile(dst + QStringLiteral("/top.txt")), QStringLiteral("new"));
    EXPECT_EQ(ucl::LoadTextFile(dst + QStringLiteral("/Shared/deep/d.txt")), QStringLiteral("d"));
    EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("/.git")));
    // A missing source is an error, not an empty copy.
    EXPECT_THROW(ucl::CopyFolder(dir.filePath(QStringLiteral("nope")), dst), std::runtime_error);
}

// A copy never deletes what it copies: onto itself (by another spelling or through a link)
// it does nothing, into its own sub-folder it is refused, and a target file that is the
// source file itself is left alone.
TEST(Files, CopyNeverDeletesTheSource)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("app"));
    writeFile(src + QStringLiteral("/fendrake"), "program");
    writeFile(src + QStringLiteral("/Shared/r.frf"), "report");
    // Both source files are read again at each call, so any deletion or truncation during a
    // refused copy shows up.
    const auto intact = [&src] {
        return ucl::LoadTextFile(src + QStringLiteral("/fendrake")) == QStringLiteral("program") &&
               ucl::LoadTextFile(src + QStringLiteral("/Shared/r.frf")) == QStringLiteral("report");
    };
    ASSERT_TRUE(QFile::link(src, dir.filePath(QStringLiteral("linked"))));

    // Three spellings of the source itself: a trailing separator, a '..' that comes back, and a
    // link. Each must give SameFolder and leave the files alone.
    for (const QString &same : QStringList{src + QStringLiteral("/"), src + QStringLiteral("/Shared/.."),
                                dir.filePath(QStringLiteral("linked"))}) {
        EXPECT_EQ(ucl::CopyFolder(src, same), ucl::CopyOutcome::SameFolder) << same.toStdString();
        EXPECT_TRUE(intact()) << same.toStdString();
    }
    // Targets inside the source, one written plainly and one through the link. Copying there would
    // put the copy inside what is being copied.
    for (const QString &inside : QStringList{src + QStringLiteral("/Local/Fendrake"),
                                  dir.filePath(QStringLiteral("linked/Shared"))}) {
        EXPECT_THROW(ucl::CopyFolder(src, inside), std::runtime_error) << inside.toStdString();
        EXPECT_TRUE(intact()) << inside.toStdString();
    }
    // A refused copy must not even create the target's parent folder Local.
    EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral("/Local")));

    const QString dst = dir.filePath(QStringLiteral("dst"));
    QDir().mkpath(dst);
    // The target file is a link to the source file, so writing the copy through it would write
    // onto the source; CopyFolder must leave it and still report Copied.
    ASSERT_TRUE(QFile::link(src + QStringLiteral("/fendrake"), dst + QStringLiteral("/fendrake")));
    EXPECT_EQ(ucl::CopyFolder(src, dst), ucl::CopyOutcome::Copied);
    EXPECT_TRUE(intact());
    EXPECT_EQ(ucl::LoadTextFile(dst + QStringLiteral("/Shared/r.frf")), QStringLiteral("report"));
}

} // namespace

// The real UTC time all year: no daylight bias added (in a zone that keeps summer time it
// would be an hour off in winter, or in summer).
TEST(UtcTime, UtcNowIsTheCurrentUtcInstant)
{
    // Each zone goes into TZ and is applied by tzset. UtcNow must fall between two Qt UTC readings
    // taken around it, whatever the zone's offset.
    for (const char *zone : {"UTC", "America/Chicago", "Europe/Berlin", "Australia/Sydney"}) {
        qputenv("TZ", zone);
        tzset();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime now = ucl::UtcNow();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(now.timeSpec(), Qt::UTC) << zone;
        EXPECT_LE(before, now) << zone;
        EXPECT_LE(now, after) << zone;
    }
    // Unset and applied again, so later tests see the process's normal zone.
    qunsetenv("TZ");
    tzset();
}

// A build or a hand-made copy may leave "SHARED" beside the synchronised "Shared": the path
// that really holds the file wins, whatever spelling sorts first.
TEST(Files, PathFoundWhateverTheLetterCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    const QStringList reports{QStringLiteral("Shared"), QStringLiteral("Reports")};

    // Nothing exists yet, so the parts come back as given, joined under base.
    EXPECT_EQ(ucl::FindPathNoCase(base, reports), base + QStringLiteral("/Shared/Reports"));

    // Now SHARED and Shared both exist, each holding a different file, so the right spelling
    // depends on the part asked for below it.
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("SHARED")));
    writeFile(base + QStringLiteral("/SHARED/WhatsNew.pdf"));
    writeFile(base + QStringLiteral("/Shared/REPORTS/a.frf"));
    EXPECT_EQ(ucl::FindPathNoCase(base, reports), base + QStringLiteral("/Shared/REPORTS"));
    EXPECT_EQ(ucl::FindPathNoCase(base, {QStringLiteral("shared"), QStringLiteral("whatsnew.pdf")}),
              base + QStringLiteral("/SHARED/WhatsNew.pdf"));
    // Nothing under any spelling: the spelling asked for.
    EXPECT_EQ(ucl::FindPathNoCase(base, {QStringLiteral("Custom"), QStringLiteral("x")}),
              base + QStringLiteral("/Custom/x"));
}
