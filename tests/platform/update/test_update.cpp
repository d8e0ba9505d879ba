/*
 * Tests the update code: signing, verifying and parsing manifests, applying patches made by the
 * external bsdiff tool, unpacking zip archives, and writing update pieces onto a full disk. The
 * helpers below write inputs into a temporary directory. Each test then runs the library call and
 * compares the bytes it reads back. The patch tests need bsdiff to be runnable, and the full-disk
 * test needs the small disk from the test harness.
 */
#include "harness/smalldisk.h"
#include "platform/update/bspatch.h"
#include "platform/update/manifest.h"
#include "platform/update/updateerror.h"
#include "platform/update/ziparchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing output fails the
    // comparison instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A fatal assertion here only returns from this helper; the calling test keeps running, with
    // the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A zip archive of the entries (name, text) in their order.
void writeZip(const QString &path, std::initializer_list<std::pair<const char *, const char *>> entries)
{
    int err = 0;
    // ZIP_TRUNCATE makes an existing archive at the path start out empty instead of being added
    // to.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto &[name, data] : entries) {
        // The buffer is not freed by libzip (last argument 0) and is read only at zip_close, which
        // is fine because the texts are string literals; strlen leaves out the terminator.
        zip_source_t *s = zip_source_buffer(z, data, strlen(data), 0);
        ASSERT_GE(zip_file_add(z, name, s, ZIP_FL_OVERWRITE), 0);
    }
    // libzip writes the archive only on close, so a nonzero result means nothing usable was
    // written.
    ASSERT_EQ(zip_close(z), 0);
}

// The sizes 3 and 5 are the lengths of "abc" and "hello", the texts that are hashed. The
// backslashed, mixed-case paths are what the lookups in the first test rely on.
update::Manifest sample()
{
    update::Manifest m;
    m.program = QStringLiteral("fendrake");
    m.area = QStringLiteral("Custom\\DEMO");
    m.list = update::ManifestEntry{QStringLiteral("Custom\\DEMO\\filelist.ini"), 3, update::Sha256("abc")};
    m.files << update::ManifestEntry{QStringLiteral("Custom\\DEMO\\a report.frf"), 5, update::Sha256("hello")};
    return m;
}

TEST(Manifest, SignedTextVerifiesAndEveryChangeIsRefused)
{
    const update::KeyPair keys = update::GenerateKeyPair();
    const QByteArray text = sample().toText();
    const QByteArray sig = update::SignManifest(text, keys.secretKey);

    const update::Manifest m = update::VerifyManifest(text, sig, keys.publicKey);
    // The lookups pass with forward slashes and other letter case, so paths match
    // case-insensitively and with either separator.
    EXPECT_TRUE(m.isArea(QStringLiteral("custom/demo")));
    ASSERT_NE(m.find(QStringLiteral("custom/demo/A REPORT.frf")), nullptr);
    // Matches checks content against the entry; changing one letter of "hello" must fail.
    EXPECT_TRUE(update::Matches(*m.find(QStringLiteral("Custom\\DEMO\\a report.frf")), "hello"));
    EXPECT_FALSE(update::Matches(*m.find(QStringLiteral("Custom\\DEMO\\a report.frf")), "hellO"));

    QByteArray tampered = text;
    // This changes the file entry's size from 5 to 6 after signing, so the signature no longer
    // covers the text.
    tampered.replace("5 ", "6 ");
    const update::KeyPair other = update::GenerateKeyPair();
    // There are four refusals: tampered text, a different public key, a signature that is not
    // base64, and an empty key.
    for (const auto &[t, s, k] : {std::tuple{tampered, sig, keys.publicKey},
                                  std::tuple{text, sig, other.publicKey},
                                  std::tuple{text, QByteArray("not base64!"), keys.publicKey},
                                  std::tuple{text, sig, QByteArray()}})
        EXPECT_THROW(update::VerifyManifest(t, s, k), update::Error);
}

TEST(Manifest, MalformedTextsAreRefused)
{
    // In order: empty text, wrong format line, no program line, a hash that is not 64 hex digits,
    // a negative size, and an unknown line.
    for (const char *text : {"", "other-format 1\nprogram x\narea y\n",
                             "fendrake-manifest 1\narea y\n",
                             "fendrake-manifest 1\nprogram x\narea y\nfile 12 abc name\n",
                             "fendrake-manifest 1\nprogram x\narea y\nfile -1 "
                             "0000000000000000000000000000000000000000000000000000000000000000 n\n",
                             "fendrake-manifest 1\nprogram x\narea y\nbogus line\n"})
        EXPECT_THROW(update::Manifest::parse(text), update::Error) << text;
    // Parsing the serialized sample and serializing again gives the same bytes.
    EXPECT_EQ(update::Manifest::parse(sample().toText()).toText(), sample().toText());
}

TEST(Patch, AppliesWhatTheBsdiffToolWrites)
{
    QTemporaryDir tmp;
    QByteArray old(200000, '\0');
    for (auto &c : old)
        c = char(QRandomGenerator::global()->bounded(256));
    QByteArray fresh = old;
    // The 5000 bytes at offset 1000 become 7000, so the new file is 2000 bytes longer before the
    // tail is added.
    fresh.replace(1000, 5000, QByteArray(7000, 'x'));
    fresh.append("a new tail");
    // Index 150000 lies after the grown region; the char addition wraps 0xff to 0x00.
    fresh[150000] = char(fresh.at(150000) + 1);
    writeFile(tmp.filePath("old"), old);
    writeFile(tmp.filePath("new"), fresh);
    // QProcess::execute returns the exit code, or a negative value if bsdiff cannot start or
    // crashes, so a missing tool fails here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("bsdiff"),
                                {tmp.filePath("old"), tmp.filePath("new"), tmp.filePath("patch")}),
              0);
    const QByteArray patch = readFile(tmp.filePath("patch"));
    EXPECT_EQ(update::ApplyPatch(old, patch), fresh);

    // PatchFile is the file-to-file path; it must give the same bytes as the in-memory ApplyPatch.
    update::PatchFile(tmp.filePath("old"), tmp.filePath("patch"), tmp.filePath("out"));
    EXPECT_EQ(readFile(tmp.filePath("out")), fresh);

    // Damaged patches: cut short, a header that claims more than is there, another format.
    QByteArray lying = patch;
    // Offset 8 is the first byte after the eight-byte bsdiff magic, in the header's first length
    // field.
    lying[8] = char(0xff);
    // The cases: half a patch, the lying header, the magic alone, and a wrong magic in front of an
    // otherwise intact patch.
    for (const QByteArray &bad : {patch.left(patch.size() / 2), lying, QByteArray("BSDIFF4"),
                                  QByteArray("XSDIFF40").append(patch.mid(8))})
        EXPECT_THROW(update::ApplyPatch(old, bad), update::Error);
}

TEST(Zip, FirstEntryTakesTheTargetNameAndEntriesStayInTheFolder)
{
    QTemporaryDir tmp;
    const QString zipPath = tmp.filePath("piece.zip");
    writeZip(zipPath, {{"dir/first.bin", "FIRST"}, {"../../escape.txt", "ESCAPE"}});

    EXPECT_TRUE(update::IsZipArchive(zipPath));
    // Only the first entry is written, under the given target name, whatever name it has in the
    // archive.
    update::UnpackFirstEntry(zipPath, tmp.filePath("program.new"));
    EXPECT_EQ(readFile(tmp.filePath("program.new")), "FIRST");

    QDir().mkpath(tmp.filePath("into"));
    const QStringList written = update::UnpackAllEntries(zipPath, tmp.filePath("into"));
    // Directory parts are dropped: "dir/first.bin" and "../../escape.txt" land directly in the
    // folder, in archive order.
    EXPECT_EQ(written, (QStringList{tmp.filePath("into/first.bin"), tmp.filePath("into/escape.txt")}));
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape.txt")));
    // A plain file containing "FIRST" is not taken for a zip archive.
    EXPECT_FALSE(update::IsZipArchive(tmp.filePath("program.new")));
}

// Update pieces written on a full disk: each fails with the system's reason and leaves the
// older file of the name byte for byte (a small piece had become an empty file, reported as
// written).
TEST(UpdatePieces, AFullDiskLeavesTheOlderFile)
{
    QTemporaryDir tmp;
    const QString zipPath = tmp.filePath("piece.zip");
    writeZip(zipPath, {{"fendrake", "FRESH PROGRAM"}});
    writeFile(tmp.filePath("old"), "OLD PROGRAM");
    writeFile(tmp.filePath("new"), "NEW PROGRAM, PATCHED");
    // The patch is made in the temporary directory, before the small disk is filled.
    ASSERT_EQ(QProcess::execute(QStringLiteral("bsdiff"),
                                {tmp.filePath("old"), tmp.filePath("new"), tmp.filePath("patch")}),
              0);

    fk::test::SmallDisk disk(tmp.filePath("full"));
    FK_GTEST_REQUIRE_MOUNTED(disk);
    const QString unpacked = disk.folder() + QStringLiteral("/program.new");
    const QString patched = disk.folder() + QStringLiteral("/program.patched");
    // The older contents are written while space remains, so there is something to preserve.
    for (const QString &file : {unpacked, patched})
        writeFile(file, "the older piece");
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.error());
    const QList<QPair<QString, std::function<void()>>> writes = {
        {unpacked, [&] { update::UnpackFirstEntry(zipPath, unpacked); }},
        {patched,
         [&] { update::PatchFile(tmp.filePath("old"), tmp.filePath("patch"), patched); }},
    };
    for (const auto &[file, write] : writes) {
        try {
            write();
            // Reached only when the write returned without throwing.
            ADD_FAILURE() << "no error for " << qPrintable(file);
        } catch (const update::Error &e) {
            // The message must name the target file and end with the system's text for a full
            // device.
            EXPECT_TRUE(e.message().contains(file) &&
                        e.message().endsWith(QStringLiteral(": No space left on device")))
                << qPrintable(e.message());
        }
        // This is checked after either outcome, so a failed write must not have truncated or
        // replaced the target.
        EXPECT_EQ(readFile(file), "the older piece");
    }
}

} // namespace
