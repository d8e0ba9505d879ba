/*
 * Checks that transfer tokens issued with a secret and a lifetime verify only within that
 * lifetime. It also checks how the secret file is read, and which orders and files an update store
 * builds from a program folder. The writeFile helper lays out each fixture inside a fresh
 * QTemporaryDir. Every test builds its own tokens or store, so the tests do not depend on one
 * another.
 */
#include "server/serverconfig.h"
#include "server/transfertoken.h"
#include "server/updatestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// On a failed open, ASSERT_TRUE returns from this helper only, so the calling test goes on to its
// own checks.
void writeFile(const QString &path, const QByteArray &data)
{
    // section(u'/', 0, -2) drops the last path segment, for example ".../prog/Shared/filelist.ini"
    // becomes ".../prog/Shared", so nested fixture files need no separate mkpath.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(TransferTokens, IssuedTokensVerifyUntilTheyExpire)
{
    // The secret is 32 characters and tokens live 600 seconds; they are issued at time 1000000.
    const TransferTokens tokens("0123456789abcdef0123456789abcdef", 600);
    const QByteArray t = tokens.issue(42, 1000000);
    EXPECT_TRUE(tokens.verify(t, 1000000));
    // 1000000 + 600 = 1000600 is still accepted and 1000601 is not, so the last second of the
    // lifetime counts.
    EXPECT_TRUE(tokens.verify(t, 1000600));
    EXPECT_FALSE(tokens.verify(t, 1000601));
    // The same id and time must not give the same token twice.
    EXPECT_NE(tokens.issue(42, 1000000), t); // each token is new

    QByteArray later = t;
    // The first seven bytes are overwritten with "9999999", and the token must then be refused.
    later.replace(0, 7, "9999999"); // a longer life written in by hand
    const TransferTokens other("fedcba9876543210fedcba9876543210", 600);
    // The hand-edited token, the token short by one byte, a one-byte string and an empty one must
    // all fail; the offending bytes are printed on failure.
    for (const QByteArray &bad : {later, t.left(t.size() - 1), QByteArray("x"), QByteArray()})
        EXPECT_FALSE(tokens.verify(bad, 1000000)) << bad.constData();
    // A token from one secret is refused by an instance with another secret.
    EXPECT_FALSE(other.verify(t, 1000000));
    // With an empty secret, issue gives an empty token.
    EXPECT_TRUE(TransferTokens({}, 600).issue(1, 1).isEmpty());
}

TEST(TransferTokens, SecretFileMustBeTheOwnersAndLongEnough)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("secret"));
    // Twenty characters plus a newline; the newline is expected to be stripped from the result.
    writeFile(path, "0123456789abcdef0123\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(TransferTokens::readSecretFile(path), QByteArray("0123456789abcdef0123"));
    // A secret that others may read is refused with ConfigError.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    EXPECT_THROW(TransferTokens::readSecretFile(path), ConfigError);
    // Owner-only permissions do not help a secret that is too short.
    writeFile(path, "short\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_THROW(TransferTokens::readSecretFile(path), ConfigError);
}

TEST(UpdateStore, OrdersCarryTheSignedManifestsAndLinksAreNotServed)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/prog");
    writeFile(dir + QStringLiteral("/update.ini"), "[Update]\nVersion=2\nEXE=p.bin\nDIFF=p.dif\n");
    writeFile(dir + QStringLiteral("/p.bin"), "NEW");
    writeFile(dir + QStringLiteral("/p.dif"), "DIFF");
    writeFile(dir + QStringLiteral("/update.manifest"), "MANIFEST TEXT");
    writeFile(dir + QStringLiteral("/update.manifest.sig"), "SIG\n");
    writeFile(dir + QStringLiteral("/Shared/filelist.ini"), "[General]\nDateTime=3\n");
    writeFile(dir + QStringLiteral("/Shared/filelist.manifest"), "LIST MANIFEST");
    writeFile(dir + QStringLiteral("/Shared/filelist.manifest.sig"), "LIST SIG");
    writeFile(tmp.path() + QStringLiteral("/outside.txt"), "SECRET");
    // Shared/a.txt is a symbolic link to a file outside the program folder.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/outside.txt"), dir + QStringLiteral("/Shared/a.txt")));
    // The store is rooted at the temporary folder, so "prog" names the subfolder laid out above.
    UpdateStore store(tmp.path());

    // The client reports version 1 while update.ini offers version 2, so an order is expected.
    const auto order = store.updateOrder(QStringLiteral("prog"), QStringLiteral("1"));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(wire::findParam(*order, u"DIFF")->value.toText(), QStringLiteral("p.dif")); // no patch program needed
    EXPECT_EQ(wire::findParam(*order, u"PATCH"), nullptr);
    EXPECT_EQ(wire::findParam(*order, u"MANIFEST")->value.toBytes(), QByteArray("MANIFEST TEXT"));
    // The trailing newline of the .sig file is not part of SIGNATURE.
    EXPECT_EQ(wire::findParam(*order, u"SIGNATURE")->value.toText(), QStringLiteral("SIG"));

    const auto lists = store.fileListOrder(QStringLiteral("prog"), QStringLiteral("NONE"));
    ASSERT_TRUE(lists.has_value());
    // The two file-list parameters come first, then MANIFEST at index 2 and its signature at index
    // 3.
    ASSERT_EQ(lists->size(), 4); // the pair, then its manifest
    EXPECT_EQ(lists->at(2).name, QStringLiteral("MANIFEST"));
    EXPECT_EQ(lists->at(3).value.toText(), QStringLiteral("LIST SIG"));

    // Asks for the linked file by its backslash path; the empty result shows that the link is not
    // followed.
    const wire::ParamList files = store.sharedFiles(
        QStringLiteral("prog"), QString(),
        {{QStringLiteral("prog"), QStringLiteral("prog")}, {QStringLiteral("Shared\\a.txt"), QString()}});
    EXPECT_TRUE(files.isEmpty());
}

} // namespace
