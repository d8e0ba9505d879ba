// File and namespace names of the document repository and the update folder: what is
// refused, what a client name is reduced to, and that nothing lands outside the folders.

#include "harness/smalldisk.h"
#include "server/repository.h"
#include "server/updatestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the name table: the UTF-8 name a client sends and the name the repository is expected
// to keep, with nullptr standing for a refusal.
struct NameCase
{
    const char *clientName;
    const char *stored;  // nullptr: refused
};

// Parameterised fixture with no state of its own; each NameCase row of the Table instantiation
// runs ReducesOrRefuses once.
class StoredNameTest : public testing::TestWithParam<NameCase> {};

// Only storedName is called, so nothing touches the disk and rows can be added without setting up
// a folder.
TEST_P(StoredNameTest, ReducesOrRefuses)
{
    const NameCase &c = GetParam();
    const auto name = Repository::storedName(QString::fromUtf8(c.clientName));
    // A non-null stored field selects the accepting branch: the result must be present and equal
    // the expected text exactly; a null one requires no value at all.
    if (c.stored) {
        // ASSERT rather than EXPECT, so an unexpected refusal stops the test before the optional
        // is dereferenced on the next line.
        ASSERT_TRUE(name.has_value()) << c.clientName;
        EXPECT_EQ(*name, QString::fromUtf8(c.stored));
    } else {
        EXPECT_FALSE(name.has_value()) << c.clientName << " -> " << name->toStdString();
    }
}

// The rows show the rule: a folder part written with either slash is dropped and the last
// component kept ("photos\\front.jpg" gives "front.jpg"), while absolute paths, share and drive
// forms, any ".." component, a trailing separator, ".", empty or blank text and a line break are
// refused rather than reduced.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredNameTest,
    testing::Values(NameCase{"photo.jpg", "photo.jpg"},
                    NameCase{"scan 01.pdf", "scan 01.pdf"},
                    NameCase{"photos/front.jpg", "front.jpg"},
                    NameCase{"photos\\front.jpg", "front.jpg"},
                    NameCase{"/etc/passwd", nullptr},
                    NameCase{"\\\\server\\share\\x.jpg", nullptr},
                    NameCase{"C:\\photos\\front.jpg", nullptr},
                    NameCase{"c:front.jpg", nullptr},
                    NameCase{"..", nullptr},
                    NameCase{"../x.jpg", nullptr},
                    NameCase{"a/../../x.jpg", nullptr},
                    NameCase{"a\\..\\x.jpg", nullptr},
                    NameCase{"photos/", nullptr},
                    NameCase{".", nullptr},
                    NameCase{"", nullptr},
                    NameCase{"   ", nullptr},
                    NameCase{"a\nb.jpg", nullptr}));

// A namespace becomes one folder level under the root, as the full-disk test's path shows; dotted
// names with dashes and underscores pass, while empty text, a leading dot or dash, doubled dots,
// either slash and a space are refused.
TEST(RepositoryNamespace, OnlyPlainFolderNames)
{
    for (const char *ok : {"Fendrake.CarPhotos", "Docs", "a-b_c.1"})
        EXPECT_TRUE(Repository::isValidNamespace(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {"", ".hidden", "..", "a..b", "a/b", "a\\b", "/abs", "x y", "-x"})
        EXPECT_FALSE(Repository::isValidNamespace(QString::fromLatin1(bad))) << bad;
}

TEST(Repository, StoresFetchesListsAndRemovesInsideItsFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // root names a subfolder that does not exist yet, so the first store must create it, and
    // tmp.path() is left as a parent where a file written outside root would show up.
    const QString root = tmp.path() + QStringLiteral("/repo");
    Repository repo(root);
    const QString ns = QStringLiteral("Fendrake.CarPhotos");

    // The folder part of the client name is dropped, so this stores front.jpg in folder 42, which
    // the fetch below finds under "front.jpg".
    EXPECT_TRUE(repo.store(ns, 42, QStringLiteral("C_drive_not/front.jpg"), "front"));
    EXPECT_TRUE(repo.store(ns, 42, QStringLiteral("back.jpg"), "back!"));
    // Refusals cover ".." in the file name, ".." in the namespace and a negative id; the two
    // exists checks confirm that nothing landed in root or in its parent.
    EXPECT_FALSE(repo.store(ns, 42, QStringLiteral("../../escape.jpg"), "x"));
    EXPECT_FALSE(repo.store(QStringLiteral("../up"), 42, QStringLiteral("x.jpg"), "x"));
    EXPECT_FALSE(repo.store(ns, -1, QStringLiteral("x.jpg"), "x"));
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/escape.jpg")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/escape.jpg")));

    // fetch returns an optional byte array; another id and a name climbing back through ".." both
    // give no value instead of reading across the id folders.
    EXPECT_EQ(repo.fetch(ns, 42, QStringLiteral("front.jpg")), QByteArray("front"));
    EXPECT_FALSE(repo.fetch(ns, 43, QStringLiteral("front.jpg")).has_value());
    EXPECT_FALSE(repo.fetch(ns, 42, QStringLiteral("../42/front.jpg")).has_value());

    // The list is expected sorted by name, each with its size in bytes: "back!" and "front" are
    // both 5 bytes, and back.jpg comes first.
    const auto files = repo.list(ns, 42);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 2);
    EXPECT_EQ(files->at(0), qMakePair(QStringLiteral("back.jpg"), qint64(5)));
    EXPECT_EQ(files->at(1), qMakePair(QStringLiteral("front.jpg"), qint64(5)));
    // An id without a folder still yields a value, an empty list, which is why the result is
    // dereferenced directly.
    EXPECT_TRUE(repo.list(ns, 7)->isEmpty());

    // storeNew makes the name itself as id, underscore, type, underscore, something more, then the
    // extension; two calls with equal inputs must differ, so the last part cannot depend on the
    // inputs alone.
    const auto fresh = repo.storeNew(ns, 42, QStringLiteral("PHOTO"), QStringLiteral(".jpg"), "new");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fresh->startsWith(QLatin1String("42_PHOTO_")) && fresh->endsWith(QLatin1String(".jpg")));
    const auto second = repo.storeNew(ns, 42, QStringLiteral("PHOTO"), QStringLiteral(".jpg"), "new");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*fresh, *second);
    // The type and the extension are each checked, and a path part in either refuses the call
    // instead of being reduced.
    EXPECT_FALSE(repo.storeNew(ns, 42, QStringLiteral("../x"), QStringLiteral(".jpg"), "x").has_value());
    EXPECT_FALSE(repo.storeNew(ns, 42, QStringLiteral("PHOTO"), QStringLiteral("/../x"), "x").has_value());

    EXPECT_TRUE(repo.remove(ns, 42, QStringLiteral("back.jpg")));
    // Removing a name that no longer exists reports false, so the result tells a deletion apart
    // from finding nothing.
    EXPECT_FALSE(repo.remove(ns, 42, QStringLiteral("back.jpg")));
    EXPECT_EQ(repo.list(ns, 42)->size(), 3);

    // An extension of "." alone is refused, unlike the empty QString below, which stores the file
    // with no dot in its name.
    EXPECT_FALSE(repo.storeNew(ns, 42, QStringLiteral("PHOTO"), QStringLiteral("."), "x").has_value());
    // A file without an extension keeps none.
    const auto plain = repo.storeNew(ns, 42, QStringLiteral("NOTES"), QString(), "notes");
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->startsWith(QStringLiteral("42_NOTES_")));
    EXPECT_FALSE(plain->contains(u'.'));
    EXPECT_EQ(repo.fetch(ns, 42, *plain), QByteArray("notes"));
}

// A document type keeps the letters of every script; what could leave the name's field or
// its folder is refused.
TEST(Repository, DocumentTypesInEveryScript)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Repository repo(tmp.path());
    const QString ns = QStringLiteral("Fendrake.People");
    // The type keeps its non-ASCII letters exactly as given and is joined to the id by an
    // underscore; fetching with the returned name confirms the name is usable as it stands.
    const auto stored =
        repo.storeNew(ns, 7, QString::fromUtf8("Müllers_Rechnung_łódź"), QStringLiteral(".pdf"), "r");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith(QString::fromUtf8("7_Müllers_Rechnung_łódź_"))) << stored->toStdString();
    EXPECT_EQ(repo.fetch(ns, 7, *stored), QByteArray("r"));
    // Forty copies of one letter are accepted and forty-one refused below, so the length limit for
    // a type lies between those two counts.
    EXPECT_TRUE(repo.storeNew(ns, 7, QString(40, QChar(0x0142)), QString(), "x").has_value());
    // An apostrophe, space, slash, dot or backslash refuses the type outright; none of them is
    // replaced or dropped.
    for (const char *bad : {"O'Brien", "a b", "a/b", "a.b", "a\\b"})
        EXPECT_FALSE(repo.storeNew(ns, 7, QString::fromUtf8(bad), QString(), "x").has_value()) << bad;
    EXPECT_FALSE(repo.storeNew(ns, 7, QString(41, QChar(0x0142)), QString(), "x").has_value());
}

// A store on a full disk is refused and leaves the file of that name byte for byte (it had
// been replaced by an empty file and the store reported done).
TEST(Repository, AFullDiskRefusesTheStoreAndKeepsTheOlderFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString ns = QStringLiteral("Fendrake.CarPhotos");
    // The small filesystem is mounted at the id folder itself, so only the files of id 42 live on
    // it, and the repository root stays on the ordinary disk.
    fk::test::SmallDisk disk(tmp.filePath(ns + QStringLiteral("/42")));
    FK_GTEST_REQUIRE_MOUNTED(disk);
    Repository repo(tmp.path());
    // The first store must succeed before the disk is filled, so that a file exists whose content
    // the failing store must not damage.
    ASSERT_TRUE(repo.store(ns, 42, QStringLiteral("note.txt"), "the older note"));
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.error());
    // The refused store must not have truncated or replaced note.txt: the fetch that follows still
    // returns the older text.
    EXPECT_FALSE(repo.store(ns, 42, QStringLiteral("note.txt"), "a new note"));
    EXPECT_EQ(repo.fetch(ns, 42, QStringLiteral("note.txt")), QByteArray("the older note"));
    // storeNew must return no name when nothing more fits.
    EXPECT_FALSE(repo.storeNew(ns, 42, QStringLiteral("Note"), QStringLiteral(".txt"), "new"));
    const auto files = repo.list(ns, 42);
    ASSERT_TRUE(files.has_value());
    QStringList names;
    // Names starting with ".filler-" belong to the disk's own filling and are skipped; what
    // remains must be note.txt alone, so neither refused call left a partial or temporary file in
    // the folder.
    for (const auto &[name, size] : *files)
        if (!name.startsWith(QLatin1String(".filler-")))
            names << name;
    EXPECT_EQ(names, QStringList{QStringLiteral("note.txt")});
}

TEST(UpdateStoreNames, ResolvesOnlyBelowTheBase)
{
    const QString base = QStringLiteral("/u/Fendrake");
    // resolve turns backslashes into forward slashes and appends the result to the base; empty
    // text, a leading separator, an absolute or drive path, ".." or "." components, and an empty
    // component from a doubled backslash all give no value.
    EXPECT_EQ(UpdateStore::resolve(base, QStringLiteral("Shared\\Reports\\a.rpt")),
              QStringLiteral("/u/Fendrake/Shared/Reports/a.rpt"));
    EXPECT_EQ(UpdateStore::resolve(base, QStringLiteral("Shared/filelist.ini")),
              QStringLiteral("/u/Fendrake/Shared/filelist.ini"));
    for (const char *bad : {"", "\\Shared\\a", "/etc/passwd", "Shared\\..\\..\\x", "Shared\\\\a",
                            "C:\\x", "Shared\\.\\a"})
        EXPECT_FALSE(UpdateStore::resolve(base, QString::fromLatin1(bad)).has_value()) << bad;
    // programFolder drops the ".exe" ending and refuses a program name that carries a path part.
    EXPECT_EQ(UpdateStore::programFolder(QStringLiteral("Fendrake.exe")), QStringLiteral("Fendrake"));
    EXPECT_FALSE(UpdateStore::programFolder(QStringLiteral("../x")).has_value());
}

TEST(UpdateStore, AnswersOrdersAndFilesFromItsFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The folder holds update.ini with a version and an EXE entry, a 10-byte program file, a
    // shared file list stamped 12345, one report, and a file only NET2 may receive; the store is
    // given the parent and finds this folder from the program name.
    const QString dir = tmp.path() + QStringLiteral("/Fendrake");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Shared/Reports")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Custom/NET1")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Custom/NET2")));
    // The lambda returns void because ASSERT_TRUE may only be used in such a function, and a
    // failed open ends the lambda, not the test.
    auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(dir + QStringLiteral("/update.ini"), "[Update]\nVersion=2.05.01\nEXE=fendrake.bin\n");
    write(dir + QStringLiteral("/fendrake.bin"), "NEWPROGRAM");
    write(dir + QStringLiteral("/Shared/filelist.ini"), "[general]\nDateTime=12345\n[Shared\\Reports\\a.rpt]\nDateTime=1\nCRC=2\n");
    write(dir + QStringLiteral("/Shared/Reports/a.rpt"), "REPORT");
    write(dir + QStringLiteral("/Custom/NET2/secret.txt"), "NET2 ONLY");
    UpdateStore store(tmp.path());

    // A client already on the version in update.ini gets no order; an older one gets EXE naming
    // the file and EXESIZE equal to its size, 10 for "NEWPROGRAM", with no DIFF item.
    EXPECT_FALSE(store.updateOrder(QStringLiteral("Fendrake.exe"), QStringLiteral("2.05.01")).has_value());
    const auto order = store.updateOrder(QStringLiteral("Fendrake.exe"), QStringLiteral("2.05.00"));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(wire::findParam(*order, u"EXE")->value.toText(), QStringLiteral("fendrake.bin"));
    EXPECT_EQ(wire::findParam(*order, u"EXESIZE")->value.toInt(), 10);
    EXPECT_EQ(wire::findParam(*order, u"DIFF"), nullptr);

    // The request items name the program, the version and EXE; with a single EXE item, the answer
    // holds exactly one piece, the program file's bytes.
    const wire::ParamList pieces = store.pieces(QStringLiteral("Fendrake.exe"),
                                                {{QStringLiteral("Fendrake.exe"), QStringLiteral("Fendrake.exe")},
                                                 {QStringLiteral("2.05.00"), QStringLiteral("2.05.00")},
                                                 {QStringLiteral("EXE"), QString()}});
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces.at(0).value.toBytes(), QByteArray("NEWPROGRAM"));

    // NET1 has no Custom list, so only the shared pair comes back: the DateTime stamp from the
    // list's general section first, then the list's name written with a backslash.
    const auto lists = store.fileListOrder(QStringLiteral("Fendrake.exe"), QStringLiteral("NET1"));
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 2);  // the shared pair only: NET1 has no custom list
    EXPECT_EQ(lists->at(0).value.toInt(), 12345);
    EXPECT_EQ(lists->at(1).name, QStringLiteral("Shared\\filelist.ini"));

    // The four requested items are the program item, a shared report, NET2's file asked for by
    // NET1, and the same file reached through ".."; only the report's bytes come back.
    const wire::ParamList files = store.sharedFiles(
        QStringLiteral("Fendrake.exe"), QStringLiteral("NET1"),
        {{QStringLiteral("Fendrake.exe"), QStringLiteral("Fendrake.exe")},
         {QStringLiteral("Shared\\Reports\\a.rpt"), QString()},
         {QStringLiteral("Custom\\NET2\\secret.txt"), QString()},
         {QStringLiteral("Shared\\..\\Custom\\NET2\\secret.txt"), QString()}});
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).value.toBytes(), QByteArray("REPORT"));
}

TEST(UpdateStore, ListStampAndDosTime)
{
    // listStamp matches the General section in any letter case and with either line ending; a
    // missing section or a non-numeric DateTime gives -1.
    EXPECT_EQ(UpdateStore::listStamp("[General]\r\nDateTime=77\r\n"), 77);
    EXPECT_EQ(UpdateStore::listStamp("[Other]\nDateTime=77\n"), -1);
    EXPECT_EQ(UpdateStore::listStamp("[GENERAL]\nDateTime=x\n"), -1);
    // 2026-12-14 10:30:42: date word (46 << 9 | 12 << 5 | 14), time word (10 << 11 | 30 << 5 | 21).
    const qint32 dos = UpdateStore::dosDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 42)));
    // The date word sits in the upper 16 bits and the time word in the lower 16; casting to
    // quint32 first keeps the sign of the qint32 out of the shift and the mask.
    EXPECT_EQ(quint32(dos) >> 16, quint32((46 << 9) | (12 << 5) | 14));
    EXPECT_EQ(quint32(dos) & 0xffff, quint32((10 << 11) | (30 << 5) | 21));
}

}  // namespace
