/*
 * Checks CRC-32 of byte arrays against published check values, and that FileCrc32 reading a file
 * in blocks agrees with the in-memory result. An empty file must give 0, and a missing file must
 * throw std::runtime_error.
 */
#include "frame/ucl/crc32.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(ucl::Crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(ucl::Crc32(QByteArray()), 0u);
    EXPECT_EQ(ucl::Crc32(QByteArray("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32, FileStreamsInBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(ucl::FileCrc32(empty), 0u);

    // Larger than one read block, so the running CRC across blocks is exercised.
    QByteArray big(200000, 'x');
    // The pattern i * 31 % 251 avoids a uniform buffer, so a block mix-up would change the CRC.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    const QString bigName = dir.filePath(QStringLiteral("big"));
    QFile f(bigName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    EXPECT_EQ(ucl::FileCrc32(bigName), ucl::Crc32(big));

    EXPECT_THROW(ucl::FileCrc32(dir.filePath(QStringLiteral("missing"))), std::runtime_error);
}
