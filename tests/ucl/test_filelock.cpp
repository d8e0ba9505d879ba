/*
 * Exercises ucl file locks between this process and lock_holder child processes. A lock shows as a
 * file with ".LCK" appended. Cases cover a lock held elsewhere, four holders competing, the stale
 * lock of a killed process, a second request for one's own lock, unlocking an unknown file, and a
 * folder that cannot be written. init releases this process's locks before each test, so lock
 * counts start at zero. LastDebugLine checks the logged error text.
 */
#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

// Lock files between this process and a second, real process (lock_holder).
class TestFileLock : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves all tests; distinct file names keep them apart.
    QTemporaryDir m_dir;

    QString target(const QString &name) const { return m_dir.filePath(name); }

    // Starts the holder and waits for its first line.
    static QByteArray startHolder(QProcess &p, const QString &file, bool wait = false)
    {
        QStringList args{file};
        if (wait)
            args << QStringLiteral("--wait");
        // The holder program's path comes from the FK_LOCK_HOLDER macro.
        p.start(QStringLiteral(FK_LOCK_HOLDER), args);
        if (!p.waitForStarted(5000))
            return "NOT STARTED";
        // Allows 15 s because a waiting holder may try for up to 10 s before its first line.
        if (!p.waitForReadyRead(15000))
            return "NO ANSWER";
        // The sentinel strings above make a failed QCOMPARE show why no holder answer was read.
        return p.readLine().trimmed();
    }

private slots:
    void init() { ucl::ReleaseAllLocks(); }
    void cleanupTestCase() { ucl::ReleaseAllLocks(); }

    void lockSeenByOtherProcess()
    {
        // The folders do not exist yet; the holder is still expected to take the lock.
        const QString file = target(QStringLiteral("sub/dir/prog.bin"));
        QProcess holder;
        QCOMPARE(startHolder(holder, file), QByteArray("LOCKED"));
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".LCK")));
        // Checking a live foreign lock must leave its lock file in place.
        QVERIFY(ucl::IsFileLocked(file));
        QVERIFY2(QFileInfo::exists(file + QStringLiteral(".LCK")), "a held lock is not deleted");
        QVERIFY(!ucl::LockFile(file, false));

        // Waiting gives up after the time-out, and keeps events running meanwhile.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        // The wait must last about 500 ms (at least 450 measured), and the 20 ms ticker must fire
        // at least 5 times meanwhile.
        QVERIFY(!ucl::LockFile(file, true, 500));
        QVERIFY(clock.elapsed() >= 450);
        QVERIFY2(ticks >= 5, "events are processed while waiting");

        // Released by the other process while we wait: we get it.
        QTimer::singleShot(300, this, [&holder] { holder.write("release\n"); });
        QVERIFY(ucl::LockFile(file, true, 10000));
        // The holder may already have ended while events were processed during the wait.
        QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(5000));
        // HeldLockCount counts only locks held by this process.
        QCOMPARE(ucl::HeldLockCount(), 1);

        // Now the other process is refused.
        QProcess second;
        QCOMPARE(startHolder(second, file), QByteArray("REFUSED"));
        second.waitForFinished(5000);

        ucl::UnlockFile(file);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".LCK")));
        QVERIFY(!ucl::IsFileLocked(file));
    }

    void onlyOneOfManyProcessesGetsTheLock()
    {
        const QString file = target(QStringLiteral("contended.bin"));
        // Five rounds of four holders started together; each round exactly one may report LOCKED.
        for (int round = 0; round < 5; ++round) {
            std::vector<std::unique_ptr<QProcess>> holders;
            for (int i = 0; i < 4; ++i) {
                holders.push_back(std::make_unique<QProcess>());
                holders.back()->start(QStringLiteral(FK_LOCK_HOLDER), {file});
            }
            int locked = 0, refused = 0;
            for (auto &h : holders) {
                QVERIFY(h->waitForStarted(5000));
                QVERIFY(h->waitForReadyRead(15000));
                const QByteArray line = h->readLine().trimmed();
                locked += line == "LOCKED";
                refused += line == "REFUSED";
            }
            QCOMPARE(locked, 1);
            QCOMPARE(refused, 3);
            for (auto &h : holders) {
                // Closing stdin ends the holder's read loop, so it unlocks and exits; refused
                // holders have already exited.
                h->closeWriteChannel();
                QVERIFY(h->state() == QProcess::NotRunning || h->waitForFinished(5000));
            }
            QVERIFY(!ucl::IsFileLocked(file));
        }
    }

    void staleLockOfEndedProcessIsFree()
    {
        const QString file = target(QStringLiteral("stale.bin"));
        QProcess holder;
        QCOMPARE(startHolder(holder, file), QByteArray("LOCKED"));
        // kill skips the holder's unlock, so the .LCK file stays behind.
        holder.kill(); // ends without releasing: the lock file stays behind
        QVERIFY(holder.waitForFinished(5000));
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".LCK")));
        // IsFileLocked finds the owner gone, reports free and deletes the stale file.
        QVERIFY(!ucl::IsFileLocked(file));
        QVERIFY2(!QFileInfo::exists(file + QStringLiteral(".LCK")),
                 "the stale lock file is deleted");
        QVERIFY(ucl::LockFile(file, false));
        ucl::UnlockFile(file);
    }

    void ownLockFailsAtOnce()
    {
        const QString file = target(QStringLiteral("own.bin"));
        QVERIFY(ucl::LockFile(file, false));
        QVERIFY(ucl::IsFileLocked(file));
        QElapsedTimer clock;
        clock.start();
        // Even with a 5 s wait allowed, asking for one's own lock must fail within 1 s and log the
        // exception line.
        QVERIFY(!ucl::LockFile(file, true, 5000));
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(ucl::LastDebugLine().startsWith(QStringLiteral("Exception Acquiring Lock")));
        // Checking our own lock must not drop it: the other process is still refused.
        QProcess other;
        // The lock must survive that failed request, so another process is still refused.
        QCOMPARE(startHolder(other, file), QByteArray("REFUSED"));
        other.waitForFinished(5000);
        ucl::UnlockFile(file);
    }

    void unlockAndReleaseAll()
    {
        const QString never = target(QStringLiteral("never.bin"));
        // Unlocking a file never locked only logs the PANIC line.
        ucl::UnlockFile(never);
        QCOMPARE(
            ucl::LastDebugLine(),
            QStringLiteral("PANIC Release Lock called on file \"%1\" not in LIST!").arg(never));

        const QStringList files{target(QStringLiteral("r1")), target(QStringLiteral("r2")),
                                target(QStringLiteral("r3"))};
        for (const QString &f : files)
            QVERIFY(ucl::LockFile(f, false));
        QCOMPARE(ucl::HeldLockCount(), 3);
        ucl::ReleaseAllLocks();
        QCOMPARE(ucl::HeldLockCount(), 0);
        // ReleaseAllLocks must also delete every lock file.
        for (const QString &f : files)
            QVERIFY(!QFileInfo::exists(f + QStringLiteral(".LCK")));
    }

    void lockInUnwritableFolderFails()
    {
        // The lock file cannot be created under /proc, so the attempt fails and the failure is
        // logged.
        QVERIFY(!ucl::LockFile(QStringLiteral("/proc/fendrake-test/x"), false));
        QVERIFY(ucl::LastDebugLine().startsWith(QStringLiteral("Exception Acquiring Lock")));
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "test_filelock.moc"
