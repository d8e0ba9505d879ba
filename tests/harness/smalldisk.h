#pragma once

// A disk that takes no more files, for tests of what the programs do when a file cannot be
// written: a small file system of its own (tmpfs) mounted over a folder, then filled up or
// made read-only. It is mounted in a mount namespace of the test's own, so that nothing
// outside the test sees it: the test's main thread, and the programs it starts from there
// afterwards (appserver restarted by the harness), see the small disk; other processes see
// the folder beneath it. With root rights the namespace is made at the first mount (other
// threads of the test keep seeing the folder beneath). Without them a test program that links
// this file starts in a user namespace of its own with the mount namespace (its user and
// group mapped to themselves), before any thread, so all of it sees the small disks.

#include <QString>

namespace fk::test {

class SmallDisk
{
public:
    // Mounts a file system of `bytes` (rounded up to whole pages) over folder, which is
    // created when missing. The files a test puts there before fill() stay on it.
    explicit SmallDisk(const QString &folder, qint64 bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    // Mounting is not allowed here (no root rights and no user namespace may be made): the
    // test is skipped with error(), and the test program ends as skipped (SKIP_RETURN_CODE),
    // never as passed. Any other failure to mount fails it.
    bool notAllowed() const { return m_notAllowed; }
    QString error() const { return m_error; }
    QString folder() const { return m_folder; }

    // Fills the file system until not one byte more fits; false (with error()) when it still
    // has room afterwards.
    bool fill();
    // Makes the file system read-only; false (with error()) when it cannot be.
    bool setReadOnly();

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
    bool m_notAllowed = false;
};

} // namespace fk::test

namespace fk::testmain {
// The test program's main (cmake/testmain): a skipped part makes the test end as skipped.
void MarkSkipped(const char *reason);
} // namespace fk::testmain

// In a Qt test function: goes on with a mounted `disk`, skips the test where mounting is not
// allowed (the program then ends as skipped) and fails it where the mount failed otherwise.
#define FK_REQUIRE_MOUNTED(disk)                                                                   \
    do {                                                                                           \
        if (!(disk).isMounted()) {                                                                 \
            if ((disk).notAllowed()) {                                                             \
                ::fk::testmain::MarkSkipped(qPrintable((disk).error()));                           \
                QSKIP(qPrintable((disk).error()));                                                 \
            }                                                                                      \
            QFAIL(qPrintable((disk).error()));                                                     \
        }                                                                                          \
    } while (false)

// The same in a GoogleTest test.
#define FK_GTEST_REQUIRE_MOUNTED(disk)                                                             \
    do {                                                                                           \
        if (!(disk).isMounted()) {                                                                 \
            if ((disk).notAllowed()) {                                                             \
                ::fk::testmain::MarkSkipped(qPrintable((disk).error()));                           \
                GTEST_SKIP() << qPrintable((disk).error());                                        \
            }                                                                                      \
            FAIL() << qPrintable((disk).error());                                                  \
        }                                                                                          \
    } while (false)
