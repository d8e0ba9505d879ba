// Rules of repository files on the workstation and of scanning: which repository names may
// become local files, which files the desktop may open, document types, the per-user cache
// folder, the "Other Files" lines, free names for placed pictures, the arguments a scan
// option text gives scanimage and the whole pages of a scan, saved copies that replace a file
// only whole, and the record that tells a changed local copy from the one fetched.

#include "frame/documentfiles.h"
#include "frame/ucl/runfolders.h"
#include "platform/files/wholefile.h"
#include "workflow/carphotos.h"
#include "workflow/sanescan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One row of the name table: the repository name as UTF-8 bytes and whether CheckedName must
// accept it as a local file name.
struct NameCase
{
    const char *name;
    bool accepted;
};

// Parameterised fixture: each NameCase listed in the instantiation below runs the test once, with
// the name printed on failure.
class RepositoryName : public testing::TestWithParam<NameCase>
{
};

// An accepted name must come back exactly as given, so CheckedName only admits or refuses and
// never rewrites; a refused name yields an empty optional.
TEST_P(RepositoryName, BecomesALocalFileOnlyAsAPlainName)
{
    const NameCase &c = GetParam();
    const auto checked = docfiles::CheckedName(QString::fromUtf8(c.name));
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    if (checked) {
        EXPECT_EQ(*checked, QString::fromUtf8(c.name));
    }
}

// The accepted rows include "..hidden.txt", which begins with two dots but is still a single plain
// name. The refused rows cover a parent step, both slash kinds, an absolute path, a drive prefix,
// the "." and ".." entries, the empty name and control characters inside a name.
INSTANTIATE_TEST_SUITE_P(
    Names, RepositoryName,
    testing::Values(NameCase{"front.jpg", true}, NameCase{"estimate 1.pdf", true},
                    NameCase{"12_Estimate_2026.pdf", true}, NameCase{"..hidden.txt", true},
                    NameCase{"../escape.jpg", false}, NameCase{"..", false}, NameCase{".", false},
                    NameCase{"", false}, NameCase{"a/b.jpg", false}, NameCase{"a\\b.jpg", false},
                    NameCase{"/etc/passwd", false}, NameCase{"C:evil.exe", false},
                    NameCase{"line\nbreak.txt", false}, NameCase{"bell\x07.pdf", false}));

// Upper- and lower-case extensions pass alike, so the comparison ignores case. A name with no
// extension fails, and "archive.pdf.sh" fails too, which shows that only the last suffix is
// judged.
TEST(OpenableFiles, AnAllowListOfDocumentTypes)
{
    for (const char *name : {"a.pdf", "b.JPG", "c.jpeg", "d.png", "e.tif", "f.txt", "g.EST",
                             "h.docx", "i.xls", "j.odt", "k.rtf"})
        EXPECT_TRUE(docfiles::MayOpen(QString::fromLatin1(name))) << name;
    for (const char *name : {"run.sh", "setup.exe", "x.desktop", "page.html", "noextension",
                             "archive.pdf.sh", "script.py"})
        EXPECT_FALSE(docfiles::MayOpen(QString::fromLatin1(name))) << name;
}

// Punctuation is dropped and spaces become underscores. For example, "Signed &Invoices" turns its
// space into "_" and loses the "&", and "../Title;rm -rf" keeps only "Titlerm_-rf".
TEST(DocumentType, OnlyLettersDigitsUnderscoreAndDash)
{
    EXPECT_EQ(docfiles::DocumentType(QStringLiteral("Signed &Invoices")),
              QStringLiteral("Signed_Invoices"));
    EXPECT_EQ(docfiles::DocumentType(QStringLiteral("SignedInvoices")),
              QStringLiteral("SignedInvoices"));
    EXPECT_EQ(docfiles::DocumentType(QStringLiteral("../Title;rm -rf")),
              QStringLiteral("Titlerm_-rf"));
    EXPECT_EQ(docfiles::DocumentType(QStringLiteral("Bill of Sale (2)")),
              QStringLiteral("Bill_of_Sale_2"));
    // Sixty letters come back as forty, the length limit of a document type.
    EXPECT_EQ(docfiles::DocumentType(QString(60, QLatin1Char('x'))).size(), 40);
}

// Letters of every script stay, accents with them (a name written decomposed is composed); the
// apostrophe goes like the other punctuation; the length counts characters.
TEST(DocumentType, KeepsTheLettersOfEveryScript)
{
    EXPECT_EQ(docfiles::DocumentType(QString::fromUtf8("Müller's Rechnung łódź")),
              QString::fromUtf8("Müllers_Rechnung_łódź"));
    // The decomposed u plus combining diaeresis must come out as the single precomposed ü, so the
    // text is normalised to composed form before filtering.
    EXPECT_EQ(docfiles::DocumentType(QString::fromUtf8("Mu\u0308ller")), QString::fromUtf8("Müller"));
    EXPECT_EQ(docfiles::DocumentType(QString::fromUtf8("Δελτίο 2")), QString::fromUtf8("Δελτίο_2"));
    // Each of these characters lies outside the Basic Multilingual Plane and takes two UTF-16
    // units in a QString. Counting code points with toUcs4 shows the cut is by character: 50 go in
    // and 40 come out, where size() would report 80.
    const QString wide = docfiles::DocumentType(QString::fromUtf8("\U0001D49C").repeated(50));
    EXPECT_EQ(wide.toUcs4().size(), 40);
}

TEST(DocumentCache, PrivateFolderPerAreaAndObjectCleanedByAge)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Pointing the cache location at a temporary folder keeps the folder creation and the pruning
    // of old files inside the test's own directory.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    // A file of an earlier run, older than the cache keeps files, is removed on first use.
    const QString base =
        QDir(ucl::CacheFolder()).filePath(QStringLiteral("Documents/Fendrake.CarPhotos/7"));
    // The object folder is made by hand first, so that files from an earlier run already lie there
    // when DocumentCacheFolder is first called.
    ASSERT_TRUE(QDir().mkpath(base));
    const QString old = QDir(base).filePath(QStringLiteral("old.pdf"));
    const QString fresh = QDir(base).filePath(QStringLiteral("fresh.pdf"));
    for (const QString &path : {old, fresh}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Only old.pdf is backdated, to kCacheDays + 1 days ago, one day past the limit; fresh.pdf
        // keeps the current time and must survive the cleanup.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-(docfiles::kCacheDays + 1)),
                                  QFileDevice::FileModificationTime));
    }
    // Called with an area and an object id, the function returns Documents/<area>/<id> under the
    // cache folder and prunes aged files there as it does so.
    const QString folder = docfiles::DocumentCacheFolder(QStringLiteral("Fendrake.CarPhotos"), 7);
    EXPECT_EQ(QDir::cleanPath(folder), QDir::cleanPath(base));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    struct stat st
    {
    };
    // The cache root, asked for with no arguments, and the per-object folder must both carry mode
    // 0700, readable only by their owner.
    ASSERT_EQ(::stat(QFile::encodeName(docfiles::DocumentCacheFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An area that is no plain folder name has no folder.
    EXPECT_TRUE(docfiles::DocumentCacheFolder(QStringLiteral("../x"), 7).isEmpty());
    // A negative object id also gives an empty path, so callers treat an empty result as "no
    // folder".
    EXPECT_TRUE(docfiles::DocumentCacheFolder(QStringLiteral("Fendrake.CarPhotos"), -1).isEmpty());
}

TEST(OtherFiles, LinesPadNamesAndGroupSizes)
{
    // Names are upper-cased and padded to 30 characters, and the size is grouped by thousands with
    // commas and right-aligned before " bytes". The pool flag puts "Pool: " in front of the name.
    EXPECT_EQ(carphotos::OtherFileLine(QStringLiteral("estimate 1.pdf"), 1234567, false),
              QStringLiteral("ESTIMATE 1.PDF                      1,234,567 bytes"));
    EXPECT_EQ(carphotos::OtherFileLine(QStringLiteral("a.txt"), 12, true),
              QStringLiteral("Pool: A.TXT                                      12 bytes"));
    // Names longer than 30 characters are not cut.
    const QString longName = QStringLiteral("a_very_long_estimate_file_name_2026.pdf");
    // A name longer than 30 characters stays whole and is still followed by the spaces that lead
    // to the size column.
    EXPECT_TRUE(carphotos::OtherFileLine(longName, 1, false)
                    .startsWith(longName.toUpper() + QStringLiteral("   ")));
}

TEST(PlacedPictures, TakeAFreeNameAndReplacedOnesGoWhenUnnamed)
{
    const QStringList taken{QStringLiteral("front.jpg"), QStringLiteral("FRONT_2.JPG"),
                            QStringLiteral("side.jpg")};
    EXPECT_EQ(carphotos::FreeName(QStringLiteral("new.jpg"), taken), QStringLiteral("new.jpg"));
    // The taken names clash without regard to case: "Front.JPG" matches front.jpg and FRONT_2.JPG,
    // so the first free suffix is _3, and the requested name keeps its own case and extension.
    EXPECT_EQ(carphotos::FreeName(QStringLiteral("Front.JPG"), taken),
              QStringLiteral("Front_3.JPG"));
    // side.jpg is dropped because SIDE.JPG names it. front.jpg and FRONT.JPG count as one name and
    // come back once, as first written.
    EXPECT_EQ(carphotos::NotNamed({QStringLiteral("front.jpg"), QStringLiteral("side.jpg"),
                                   QStringLiteral("FRONT.JPG")},
                                  {QStringLiteral("SIDE.JPG"), QString()}),
              QStringList{QStringLiteral("front.jpg")});
}

TEST(ScanArguments, FromTheOptionTextAndTheWorkstationsScanner)
{
    // The option text is split at commas into key=value pairs. Only some keys reach the command
    // line; for example, Color=0 becomes --mode=Gray and DPI becomes --resolution.
    const auto options = sanescan::ParseOptions(
        QStringLiteral("PaperSize=3,DPI=150,Duplex=1,Print=1,Color=0,ShowPrintDlg=0"));
    EXPECT_EQ(options.value(QStringLiteral("DPI")), QStringLiteral("150"));
    sanescan::Settings flatbed;
    flatbed.Device = QStringLiteral("test:0");
    // With a device set, --device-name comes first. PDF output adds --batch-count=1, and the batch
    // pattern is scan%03d with the format's extension under the given run folder.
    EXPECT_EQ(sanescan::Arguments(flatbed, options, QStringLiteral("/tmp/run/Scan")),
              (QStringList{QStringLiteral("--device-name=test:0"), QStringLiteral("--format=pdf"),
                           QStringLiteral("--resolution=150"), QStringLiteral("--mode=Gray"),
                           QStringLiteral("--batch=/tmp/run/Scan/scan%03d.pdf"),
                           QStringLiteral("--batch-count=1")}));
    sanescan::Settings feeder;
    feeder.Format = QStringLiteral("jpeg");
    feeder.Source = QStringLiteral("Automatic Document Feeder");
    // With no device and no DPI, neither argument appears. The source is passed through as
    // written, and the jpeg format gives the ".jpg" extension in the batch pattern.
    EXPECT_EQ(sanescan::Arguments(feeder, sanescan::ParseOptions(QStringLiteral("Color=1")),
                                  QStringLiteral("/s")),
              (QStringList{QStringLiteral("--format=jpeg"), QStringLiteral("--mode=Color"),
                           QStringLiteral("--source=Automatic Document Feeder"),
                           QStringLiteral("--batch=/s/scan%03d.jpg")}));
}

// ASSERT_TRUE inside a void helper ends only the helper on failure; the calling test goes on with
// its next check.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file reads as an empty array, so comparisons treat it like an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ScanPages, OnlyWholePagesOfTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two pages the front end finished and renamed, the one it was writing, and files that
    // are not pages of the batch.
    writeBytes(dir.filePath(QStringLiteral("scan001.png")), "page 1");
    writeBytes(dir.filePath(QStringLiteral("scan002.png")), "page 2");
    writeBytes(dir.filePath(QStringLiteral("scan003.png.part")), "half");
    writeBytes(dir.filePath(QStringLiteral("notes.png")), "other");
    writeBytes(dir.filePath(QStringLiteral("scan004.pdf")), "%PDF-1.4\n%%EOF\n");
    // Only scanNNN files with the requested extension count. The ".part" file still being written,
    // notes.png and the PDF are left out, and for images the finished flag changes nothing.
    for (const bool finished : {true, false})
        EXPECT_EQ(sanescan::WholePages(dir.path(), QStringLiteral("png"), finished),
                  (QStringList{dir.filePath(QStringLiteral("scan001.png")),
                               dir.filePath(QStringLiteral("scan002.png"))}));
    // A PDF is written page by page into one file: after a failed front end, whole only once
    // it is closed.
    EXPECT_EQ(sanescan::WholePages(dir.path(), QStringLiteral("pdf"), false),
              QStringList{dir.filePath(QStringLiteral("scan004.pdf"))});
    // The PDF is rewritten without its %%EOF trailer. After a failed front end it is no longer
    // whole, while after a finished run it is still listed.
    writeBytes(dir.filePath(QStringLiteral("scan004.pdf")), "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n");
    EXPECT_TRUE(sanescan::WholePages(dir.path(), QStringLiteral("pdf"), false).isEmpty());
    EXPECT_EQ(sanescan::WholePages(dir.path(), QStringLiteral("pdf"), true).size(), 1);
    // A PDF that does not exist is never complete.
    EXPECT_FALSE(sanescan::PdfComplete(dir.filePath(QStringLiteral("none.pdf"))));
}

TEST(SavedCopies, ReplaceTheTargetOnlyWithAWholeCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("kept.pdf"));
    writeBytes(target, "the user's file");
    // A source that cannot be read leaves the target as it was, and no stray file.
    QString why;
    // A source that cannot be opened fails and fills the reason text.
    EXPECT_FALSE(files::CopyWholeFile(dir.filePath(QStringLiteral("gone.pdf")), target, &why));
    EXPECT_FALSE(why.isEmpty());
    // A folder given as the source fails too. After both failures the target still holds its
    // bytes, and the folder lists only kept.pdf even with hidden files shown, so no temporary copy
    // is left behind.
    EXPECT_FALSE(files::CopyWholeFile(dir.path(), target, &why));
    EXPECT_EQ(readBytes(target), QByteArray("the user's file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.pdf")});
    const QString source = dir.filePath(QStringLiteral("fetched.pdf"));
    writeBytes(source, "the server's file");
    // A readable source replaces the target's whole content.
    EXPECT_TRUE(files::CopyWholeFile(source, target, &why)) << why.toStdString();
    EXPECT_EQ(readBytes(target), QByteArray("the server's file"));
}

TEST(FetchedCopies, AChangedCopyIsKnownAsChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("estimate 1.pdf"));
    const QString other = dir.filePath(QStringLiteral("other.pdf"));
    EXPECT_FALSE(docfiles::ChangedSinceFetched(copy)); // no copy
    writeBytes(copy, "as fetched");
    // A file with no record of being fetched counts as changed, since there is no fetched hash to
    // compare it with.
    EXPECT_TRUE(docfiles::ChangedSinceFetched(copy)); // not known to be the server's
    docfiles::RecordFetched(copy);
    writeBytes(other, "other");
    // Recording a second file checks that records are kept per path and that one does not
    // overwrite another.
    docfiles::RecordFetched(other);
    EXPECT_FALSE(docfiles::ChangedSinceFetched(copy));
    // The recorded hash is the content hash taken at the moment RecordFetched ran.
    EXPECT_EQ(docfiles::FetchedHash(copy), docfiles::FileHash(copy));
    writeBytes(copy, "the user's edit");
    EXPECT_TRUE(docfiles::ChangedSinceFetched(copy));
    EXPECT_FALSE(docfiles::ChangedSinceFetched(other));
    // Fetched again: the server's once more.
    docfiles::RecordFetched(copy);
    EXPECT_FALSE(docfiles::ChangedSinceFetched(copy));
}

} // namespace

int main(int argc, char **argv)
{
    // The application object and the run folders are set up before any test runs. The folders are
    // removed after all tests, and the gtest result is returned unchanged.
    QCoreApplication app(argc, argv);
    ucl::InitRunFolders(QStringLiteral("DocumentRules"));
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    ucl::RemoveRunFolders();
    return rc;
}
