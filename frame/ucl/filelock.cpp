#include "frame/ucl/filelock.h"

#include "frame/ucl/debuglog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <map>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ucl {
namespace {

#ifdef Q_OS_UNIX
// Open-file-description locks belong to the open file, not to the process, so a second
// descriptor of the same file in this process neither shares nor drops the lock.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

struct flock wholeFile(short type)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    return fl;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
#endif

QMutex g_mutex;
// Lock file path -> the descriptor that holds it; sorted by path.
std::map<QString, int> g_locks;

bool holds(const QString &lockName)
{
    QMutexLocker lock(&g_mutex);
    return g_locks.count(lockName) != 0;
}

void pause(int ms)
{
    if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ulong(ms));
    }
}

void release(const QString &lockName, int fd)
{
#ifdef Q_OS_UNIX
    // Unlink while still holding the lock, so nobody takes over a file about to vanish.
    ::unlink(QFile::encodeName(lockName).constData());
    ::close(fd);
#else
    Q_UNUSED(lockName);
    Q_UNUSED(fd);
#endif
}

} // namespace

QString LockFileName(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()) + QStringLiteral(".LCK");
}

bool IsFileLocked(const QString &fileName)
{
    const QString lockName = LockFileName(fileName);
    if (holds(lockName))
        return true;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(lockName);
    // Read access and a read lock suffice to see a holder's write lock, so a lock file made
    // by another user of a shared folder can be checked (and, when stale, deleted) as well.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT; // a lock file we cannot open counts as held
    struct flock fl = wholeFile(F_RDLCK);
    if (::fcntl(fd, kSetLock, &fl) != 0) {
        ::close(fd);
        return true;
    }
    // Nobody held it: a stale lock. Delete it while holding the lock ourselves.
    struct stat byFd
    {
    }, byName{};
    if (::fstat(fd, &byFd) == 0 && ::stat(native.constData(), &byName) == 0 &&
        byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev)
        ::unlink(native.constData());
    ::close(fd);
    return false;
#else
    return QFileInfo::exists(lockName) && !QFile::remove(lockName);
#endif
}

bool LockFile(const QString &fileName, bool wait, int timeoutMs)
{
    const QString lockName = LockFileName(fileName);
    if (holds(lockName)) {
        DebugLog(QStringLiteral("Exception Acquiring Lock"),
                 QStringLiteral("\"%1\" is already locked by this program").arg(lockName));
        return false;
    }
    const QString folder = QFileInfo(lockName).absolutePath();
    if (!QDir().mkpath(folder)) {
        DebugLog(QStringLiteral("Exception Acquiring Lock"),
                 QStringLiteral("Cannot create folder \"%1\"").arg(folder));
        return false;
    }
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(lockName);
    int races = 0;
    for (;;) {
        if (!IsFileLocked(fileName)) {
            const int fd =
                ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) {
                DebugLog(
                    QStringLiteral("Exception Acquiring Lock"),
                    QStringLiteral("Cannot create \"%1\": %2").arg(lockName, errnoText(errno)));
                return false;
            }
            struct flock fl = wholeFile(F_WRLCK);
            if (::fcntl(fd, kSetLock, &fl) == 0) {
                // The file may have been replaced between open and lock; hold it only if the
                // name still refers to the file we locked.
                struct stat byFd
                {
                }, byName{};
                if (::fstat(fd, &byFd) == 0 && ::stat(native.constData(), &byName) == 0 &&
                    byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev) {
                    if (::ftruncate(fd, 0) == 0) {
                        const QByteArray owner = QByteArray::number(qint64(::getpid())) + '@' +
                                                 QSysInfo::machineHostName().toUtf8() + '\n';
                        [[maybe_unused]] const auto written =
                            ::write(fd, owner.constData(), size_t(owner.size()));
                    }
                    QMutexLocker lock(&g_mutex);
                    g_locks.emplace(lockName, fd);
                    return true;
                }
            } else if (errno != EAGAIN && errno != EACCES) {
                const int err = errno;
                ::close(fd);
                DebugLog(QStringLiteral("Exception Acquiring Lock"),
                         QStringLiteral("Cannot lock \"%1\": %2").arg(lockName, errnoText(err)));
                return false;
            }
            ::close(fd);
            // Lost a race (another process was checking or taking it): look again soon.
            if (++races < 3) {
                QThread::msleep(5);
                continue;
            }
        }
        if (!wait || deadline.hasExpired())
            return false;
        pause(int(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime()))));
    }
#else
    Q_UNUSED(wait);
    DebugLog(QStringLiteral("Exception Acquiring Lock"),
             QStringLiteral("File locks are not available on this system"));
    return false;
#endif
}

void UnlockFile(const QString &fileName)
{
    const QString lockName = LockFileName(fileName);
    int fd = -1;
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_locks.find(lockName);
        if (it != g_locks.end()) {
            fd = it->second;
            g_locks.erase(it);
        }
    }
    if (fd < 0) {
        DebugLog(QStringLiteral("PANIC"),
                 QStringLiteral("Release Lock called on file \"%1\" not in LIST!").arg(fileName));
        return;
    }
    release(lockName, fd);
}

void ReleaseAllLocks()
{
    QList<QPair<QString, int>> locks;
    {
        QMutexLocker lock(&g_mutex);
        for (const auto &[name, fd] : g_locks)
            locks.append({name, fd});
        g_locks.clear();
    }
    for (auto it = locks.crbegin(); it != locks.crend(); ++it)
        release(it->first, it->second);
}

int HeldLockCount()
{
    QMutexLocker lock(&g_mutex);
    return int(g_locks.size());
}

} // namespace ucl
