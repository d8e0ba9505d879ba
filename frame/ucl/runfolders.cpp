/*
 * Manages the program's per-run temporary folder, kept under a per-user, per-program base in the
 * system temp folder, along with its cache, documents and mail folders. InitRunFolders must run
 * before RunTempFolder returns anything. It makes each level private to this user, clears folders
 * left by runs that have ended, and claims a new leaf named from the time, the process id and a
 * counter. g_appName and g_runTemp are shared under g_mutex. RemoveTreeNoFollow and
 * IsInsideOwnFolders keep removal inside these folders and never follow links.
 */
#include "frame/ucl/runfolders.h"

#include "frame/ucl/debuglog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ucl {
namespace {

// Guards g_appName and g_runTemp, which InitRunFolders sets and RemoveRunFolders clears while
// other threads may be reading them.
QMutex g_mutex;
QString g_appName;
QString g_runTemp; // no trailing slash

QString userTag()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
}

// <system temp>/Mossbridge-<uid>: the user's level of the program's temporary folders.
QString userTempBase()
{
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/Mossbridge-") + userTag();
}

// Creates one folder level private to this user, or checks an existing one.
void ensurePrivateFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(QStringLiteral("Cannot create folder \"%1\": %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    struct stat st
    {
    };
    // lstat does not follow links, so a link in the folder's place fails S_ISDIR; the folder must
    // also belong to this user and give group and others no rights (mode & 077 is 0).
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw std::runtime_error(
            QStringLiteral("The folder \"%1\" is not a private folder of this user")
                .arg(path)
                .toStdString());
#else
    if (!QDir().mkpath(path))
        throw std::runtime_error(
            QStringLiteral("Cannot create folder \"%1\"").arg(path).toStdString());
#endif
}

bool makeLeafExclusive(const QString &path)
{
#ifdef Q_OS_UNIX
    // mkdir fails on a path that already exists, so each leaf is claimed by one run only.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
#else
    return !QFileInfo::exists(path) && QDir().mkdir(path);
#endif
}

bool isLink(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isSymLink() || fi.isJunction();
}

// Removes the folders of earlier runs whose process has ended (a run that crashed or was
// killed could not remove its own). Leaves of live processes and names of another form stay.
void removeEndedRuns(const QString &appBase)
{
#ifdef Q_OS_UNIX
    // Matches leaves made by InitRunFolders: nine digits of hhmmsszzz, the process id, then the
    // counter.
    static const QRegularExpression leafName(QStringLiteral("^\\d{9}-(\\d+)-\\d+$"));
    const QStringList leaves =
        QDir(appBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &leaf : leaves) {
        const QRegularExpressionMatch m = leafName.match(leaf);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = m.captured(1).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        // Signal 0 only probes: success or EPERM means a process with that id exists, and only
        // ESRCH proves it ended, so a reused id keeps the folder.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // still running (or not ours to judge)
        RemoveTreeNoFollow(appBase + u'/' + leaf);
    }
#else
    Q_UNUSED(appBase);
#endif
}

} // namespace

void InitRunFolders(const QString &appName)
{
    RemoveRunFolders();
    const QString base = userTempBase();
    ensurePrivateFolder(base);
    const QString appBase = base + u'/' + appName;
    ensurePrivateFolder(appBase);
    removeEndedRuns(appBase);

    const QString stamp = QTime::currentTime().toString(QStringLiteral("hhmmsszzz"));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // When leaves with the same stamp and id exist, up to 1000 counter values are tried; the
    // globals are set only once a leaf has been made.
    for (int n = 0; n < 1000; ++n) {
        const QString leaf = appBase + u'/' + stamp + u'-' + pid + u'-' + QString::number(n);
        if (makeLeafExclusive(leaf)) {
            QMutexLocker lock(&g_mutex);
            g_appName = appName;
            g_runTemp = leaf;
            return;
        }
    }
    throw std::runtime_error(
        QStringLiteral("Cannot create a temporary folder in \"%1\"").arg(appBase).toStdString());
}

void RemoveRunFolders()
{
    QString folder;
    {
        QMutexLocker lock(&g_mutex);
        // Swapping under the lock empties the global at once, so a second call finds nothing, and
        // the removal runs without holding the mutex.
        folder.swap(g_runTemp);
    }
    if (!folder.isEmpty() && !RemoveTreeNoFollow(folder))
        DebugLog(QStringLiteral("Cannot remove temporary folder"), folder);
}

QString RunTempFolder()
{
    QMutexLocker lock(&g_mutex);
    return g_runTemp.isEmpty() ? QString() : g_runTemp + u'/';
}

QString RunAppName()
{
    QMutexLocker lock(&g_mutex);
    return g_appName;
}

namespace {

// The name given to InitRunFolders, else the program file's.
QString appFolderName()
{
    const QString app = RunAppName();
    return app.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : app;
}

// <location>/Mossbridge/<AppName>, the program's own folder of that kind.
QString ownFolder(QStandardPaths::StandardLocation location)
{
    return QDir::cleanPath(QStandardPaths::writableLocation(location) + QStringLiteral("/Mossbridge/") +
                           appFolderName());
}

} // namespace

QString CacheFolder()
{
    const QString path = ownFolder(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(path);
    return path + u'/';
}

namespace {

// Makes the private folder <base>/Mail (base with its parents as needed, when asked) and,
// once a run, removes what earlier runs left in it; "" when it cannot be made.
QString keptMailFolder(const QString &base, bool makeBase)
{
    const QString path = base + QStringLiteral("/Mail");
    try {
        if (makeBase && !QDir().mkpath(base))
            throw std::runtime_error(
                QStringLiteral("Cannot create folder \"%1\"").arg(base).toStdString());
        ensurePrivateFolder(path);
    } catch (const std::runtime_error &e) {
        DebugLog(QStringLiteral("Mail folder not available"), QString::fromUtf8(e.what()));
        return {};
    }
    // Once a run: what earlier runs left for mail clients is kept for kMailKeepDays days
    // after it was last changed.
    static QMutex expiryMutex;
    // Remembers which mail folders were already cleared, so each path is cleared once per process.
    static QSet<QString> expired;
    QMutexLocker lock(&expiryMutex);
    if (!expired.contains(path)) {
        expired.insert(path);
        // Each entry is judged by its own last-change time; an old sub-folder is removed whole,
        // whatever its contents.
        const QDateTime before = QDateTime::currentDateTime().addDays(-kMailKeepDays);
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries)
            if (entry.lastModified() < before)
                RemoveTreeNoFollow(entry.filePath());
    }
    return path + u'/';
}

} // namespace

QString DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QDir().mkpath(documents))
        return QDir::homePath();
    return documents;
}

QString MailFolder()
{
    return keptMailFolder(ownFolder(QStandardPaths::GenericDataLocation), true);
}

QString TempMailFolder()
{
    // Each level is this user's own, as the levels of the per-run temporary folder are.
    const QString base = userTempBase();
    const QString appBase = base + u'/' + appFolderName();
    try {
        ensurePrivateFolder(base);
        ensurePrivateFolder(appBase);
    } catch (const std::runtime_error &e) {
        DebugLog(QStringLiteral("Mail folder not available"), QString::fromUtf8(e.what()));
        return {};
    }
    return keptMailFolder(appBase, false);
}

bool RemoveTreeNoFollow(const QString &path)
{
    const QFileInfo top(path);
    // A dangling link does not exist but is still a link, so it falls through and is removed.
    if (!top.exists() && !top.isSymLink())
        return true;
    if (isLink(path) || !top.isDir())
        return QFile::remove(path);
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QFileInfo fi(entry);
        if (fi.isDir() && !isLink(entry))
            ok = RemoveTreeNoFollow(entry) && ok;
        else
            ok = QFile::remove(entry) && ok;
    }
    return QDir().rmdir(path) && ok;
}

bool IsInsideOwnFolders(const QString &path)
{
    if (path.isEmpty())
        return false;
    // cleanPath resolves ".." so a path cannot climb out of a root by its text alone.
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList roots;
    if (const QString t = RunTempFolder(); !t.isEmpty())
        roots << QDir::cleanPath(t);
    roots << QDir::cleanPath(CacheFolder());
    for (const QString &root : std::as_const(roots)) {
        QStringList spellings{root};
        const QString canonical = QFileInfo(root).canonicalFilePath();
        // The root is accepted both as computed and in resolved form, since callers may pass
        // either spelling.
        if (!canonical.isEmpty() && canonical != root)
            spellings << canonical;
        for (const QString &r : std::as_const(spellings)) {
            // The slash test keeps a sibling such as ".../AppOld" from passing as inside
            // ".../App".
            if (target != r && !target.startsWith(r + u'/'))
                continue;
            // Every level from the root down to the target must be a real folder.
            QString current = r;
            if (isLink(current))
                return false;
            // Example: root "/r" and target "/r/a/b" check "/r", "/r/a" and "/r/a/b" for links.
            const QStringList rest = target.mid(r.size()).split(u'/', Qt::SkipEmptyParts);
            for (const QString &part : rest) {
                current += u'/' + part;
                if (isLink(current))
                    return false;
            }
            return true;
        }
    }
    return false;
}

} // namespace ucl
