#include "harness/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fk::test {
namespace {

// Writes text into a file of /proc/self; the errno of the failure, else 0.
int writeProcFile(const char *name, const char *text)
{
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const auto length = ssize_t(std::strlen(text));
    const int result = ::write(fd, text, size_t(length)) == length ? 0 : errno;
    ::close(fd);
    return result;
}

// Without root rights a mount namespace comes with a user namespace of its own, in which this
// user and group stay what they are (mapped to themselves, so files, sockets and the peers'
// checks of who connects see the same ids) and the process may mount. A user namespace can
// only be entered while the process has a single thread: it is entered as the program
// starts, before any thread (this file is linked only into the test programs that have
// full-disk tests). The errno of the failure, else 0.
int enterUserNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return errno;
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    if (const int code = writeProcFile("/proc/self/uid_map", map))
        return code;
    // The group map of an unprivileged process needs setgroups refused first.
    if (const int code = writeProcFile("/proc/self/setgroups", "deny"))
        return code;
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    return writeProcFile("/proc/self/gid_map", map);
}

// How the start went: -1 with root rights (the mount namespace is made when a disk is
// first mounted), 0 when the user and mount namespaces were entered, else the errno.
const int g_startNamespace = [] { return ::geteuid() == 0 ? -1 : enterUserNamespace(); }();

// A mount namespace of the process's own, made once: mounts made afterwards are private to it
// and to the processes it starts (with root rights only the calling thread moves, and the
// threads and programs it starts afterwards). The errno of the failure, else 0.
int ownMountNamespace()
{
    static const int result = [] {
        if (g_startNamespace > 0)
            return g_startNamespace;
        if (g_startNamespace < 0 && ::unshare(CLONE_NEWNS) != 0)
            return errno;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno;
        return 0;
    }();
    return result;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

SmallDisk::SmallDisk(const QString &folder, qint64 bytes) : m_folder(QDir(folder).absolutePath())
{
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("cannot create %1").arg(m_folder);
        return;
    }
    if (const int code = ownMountNamespace()) {
        m_notAllowed = code == EPERM || code == EACCES || code == ENOSPC || code == EINVAL ||
                       code == ENOSYS || code == EUSERS;
        m_error = QStringLiteral("a file system of its own cannot be mounted here (neither a "
                                 "mount namespace nor a user namespace with one may be made): %1")
                      .arg(systemError(code));
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        const int code = errno;
        m_notAllowed = code == EPERM || code == EACCES;
        m_error = QStringLiteral("cannot mount a small file system over %1: %2")
                      .arg(m_folder, systemError(code));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    if (!m_mounted)
        return false;
    // Files of a page each, then of a byte, until not even that fits.
    for (const qint64 size : {qint64(4096), qint64(1)}) {
        for (int n = 0; n < 100000; ++n) {
            QFile filler(m_folder + QStringLiteral("/.filler-%1-%2").arg(size).arg(n));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                break;
            const bool written = filler.write(QByteArray(size, 'x')) == size;
            filler.close();
            if (!written) {
                if (filler.size() == 0)
                    filler.remove();
                break;
            }
        }
    }
    const qint64 left = QStorageInfo(m_folder).bytesAvailable();
    if (left != 0) {
        m_error =
            QStringLiteral("%1 bytes are left on %2 after filling it").arg(left).arg(m_folder);
        return false;
    }
    return true;
}

bool SmallDisk::setReadOnly()
{
    if (!m_mounted)
        return false;
    if (::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                nullptr) != 0) {
        m_error = QStringLiteral("cannot make %1 read-only: %2").arg(m_folder, systemError(errno));
        return false;
    }
    return true;
}

} // namespace fk::test
