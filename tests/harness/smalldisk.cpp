#include "harness/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace fk::test {
namespace {

// Moves the calling thread into a mount namespace of its own once: mounts made afterwards are
// private to it and to the processes it starts.
int ownMountNamespace()
{
    static const int result = [] {
        if (::unshare(CLONE_NEWNS) != 0)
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
        m_notAllowed = code == EPERM || code == EACCES;
        m_error = QStringLiteral("a file system of its own cannot be mounted here (it needs root "
                                 "rights to make a mount namespace): %1")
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
