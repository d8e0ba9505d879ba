/*
 * Gives the program's file and folder helpers: where its settings files live, reading a whole text
 * file, canonical paths for targets that may not exist yet, copying a folder tree, emptying a
 * folder under a guard, packing DOS date-times and setting file times, spotting zip files and
 * finding paths without regard to letter case. Reading and copying report failure by throwing
 * std::runtime_error through fail. The time and zip routines report through their return values
 * instead. CopyFolder uses CanonicalPath and isInside to refuse a copy into its own tree, and
 * DeleteFolder asks IsInsideOwnFolders of the run-folder code before touching anything.
 */
#include "frame/ucl/files.h"

#include "frame/ucl/runfolders.h"
#include "platform/files/wholefile.h"
#include "platform/settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#endif

Q_LOGGING_CATEGORY(lcUclFiles, "fendrake.ucl.files", QtWarningMsg)

namespace ucl {
namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

bool isLink(const QFileInfo &fi)
{
    return fi.isSymLink() || fi.isJunction();
}

} // namespace

QString GetTempFolder()
{
    return QDir::cleanPath(QDir::tempPath()) + u'/';
}

QString ProgramIniFile()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // completeBaseName keeps every dot but the last, so a program file "app.v2.bin" gives
    // "app.v2.INI".
    const QString name = program.completeBaseName() + QStringLiteral(".INI");
    const QString folder =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/Mossbridge"));
    const QString file = QDir(folder).filePath(name);
    // Settings kept by an earlier version in the user's data folder (where it went when the
    // program's folder was not writable) move along once.
    if (!QFile::exists(file)) {
        const QString earlier =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
        // The copy is tried only while the new file is missing, so it succeeds at most once; when
        // the folder cannot be made or the copy fails, the new path is still returned.
        if (QFile::exists(earlier) && QDir().mkpath(folder) && files::CopyWholeFile(earlier, file))
            qCInfo(lcUclFiles) << "settings taken over from" << earlier;
    }
    return file;
}

QString ProgramIniDefaultsFile()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString beside =
        program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".INI"));
    return QFileInfo::exists(beside) ? beside : QString();
}

settings::IniFile ProgramIni()
{
    settings::IniFile ini(ProgramIniFile(), ProgramIniDefaultsFile());
    ini.SetReportWriteFailures(true);
    return ini;
}

QString LoadTextFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    // readAll reports no failure of its own, so the device error is checked afterwards to tell a
    // read error from an empty file.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
    return QString::fromUtf8(bytes);
}

QString CanonicalPath(const QString &path)
{
    // Example: "/tmp/new/a.txt" with only /tmp existing climbs one level per pass, ending with
    // existing "/tmp" and rest ["new", "a.txt"].
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        // A slash at index 0, or none at all, means nothing up to the top exists; the last piece
        // is kept and the search stops at the root.
        if (slash <= 0) {
            rest.prepend(existing.mid(slash + 1));
            existing = QStringLiteral("/");
            break;
        }
        rest.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    for (const QString &part : std::as_const(rest))
        canonical = QDir::cleanPath(canonical + u'/' + part);
    return canonical;
}

namespace {

bool isInside(const QString &path, const QString &folder)
{
    // The added slash keeps a sibling with a longer name out: "/a/bc" does not start with "/a/b/",
    // so it is not inside "/a/b".
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Copies one file over another whole. A link in the target's place is replaced, never
// written through.
void replaceFile(const QFileInfo &from, const QString &to)
{
    // Removing the link first makes the copy create a new file in its place instead of writing
    // into the file the link points at.
    if (QFileInfo(to).isSymLink())
        QFile::remove(to);
    QString error;
    if (!files::CopyWholeFile(from.filePath(), to, &error))
        fail(QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(from.filePath(), to, error));
}

void copyTree(const QString &source, const QString &target)
{
    const QDir src(source);
    if (!QDir().mkpath(target))
        fail(QStringLiteral("Cannot create folder \"%1\"").arg(target));
    const QDir dst(target);
    const QFileInfoList entries =
        src.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        if (fi.isDir()) {
            // Skipping linked and dot-named sub-folders also keeps the recursion out of link
            // cycles.
            if (isLink(fi) || fi.fileName().startsWith(u'.'))
                continue;
            copyTree(fi.filePath(), dst.filePath(fi.fileName()));
            continue;
        }
        const QString to = dst.filePath(fi.fileName());
        const QFileInfo existing(to);
        // Canonical paths are compared so that a target file reached through a link to the source
        // file is not copied over itself.
        if (existing.exists() &&
            existing.canonicalFilePath() == QFileInfo(fi.filePath()).canonicalFilePath())
            continue; // the target is the source file itself
        replaceFile(fi, to);
    }
}

} // namespace

CopyOutcome CopyFolder(const QString &source, const QString &target)
{
    const QFileInfo src(source);
    if (!src.isDir())
        fail(QStringLiteral("Folder \"%1\" does not exist").arg(source));
    const QString from = src.canonicalFilePath();
    const QString to = CanonicalPath(target);
    if (from == to) {
        qCInfo(lcUclFiles) << "copy of" << from << "onto itself: nothing to do";
        return CopyOutcome::SameFolder;
    }
    // Both paths are canonical, so a target inside the source is caught even when it is named
    // through a link; copying there would recurse into its own output.
    if (isInside(to, from))
        fail(QStringLiteral("Cannot copy the folder \"%1\" into its own sub-folder \"%2\"")
                 .arg(source, target));
    copyTree(from, to);
    return CopyOutcome::Copied;
}

bool DeleteFolder(const QString &folder, bool subFolders)
{
    if (!IsInsideOwnFolders(folder)) {
        qCWarning(lcUclFiles) << "refused to delete outside the program's own folders:" << folder;
        return false;
    }
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        // A linked folder goes to the else branch, so only the link itself is removed.
        if (fi.isDir() && !isLink(fi)) {
            if (subFolders && !fi.fileName().startsWith(u'.')) {
                // The recursive call passes false, so only the sub-folder's files go; rmdir then
                // fails quietly when deeper folders remain in it.
                DeleteFolder(fi.filePath(), false);
                dir.rmdir(fi.fileName());
            }
        } else {
            QFile::remove(fi.filePath());
        }
    }
    return true;
}

quint32 ToDosDateTime(const QDateTime &utc)
{
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    // The year field counts from 1980, so earlier years cannot be packed; day 1 sits at bit 16 and
    // month 1 at bit 21 of the combined value.
    if (d.year() < 1980)
        return (1u << 16) | (1u << 21); // 1980-01-01 00:00:00, the earliest DOS time
    // Example: 2024-03-15 10:30:45 gives date (44<<9)|(3<<5)|15 = 22639 and time
    // (10<<11)|(30<<5)|22 = 21462; the odd second is lost, so it reads back as 10:30:44.
    const quint32 date = quint32(d.year() - 1980) << 9 | quint32(d.month()) << 5 | quint32(d.day());
    const quint32 time =
        quint32(tm.hour()) << 11 | quint32(tm.minute()) << 5 | quint32(tm.second() / 2);
    return date << 16 | time;
}

QDateTime FromDosDateTime(quint32 dos)
{
    const quint32 date = dos >> 16;
    const quint32 time = dos & 0xFFFF;
    // A zero month or day, as in the value 0, makes an invalid QDate and so an invalid QDateTime,
    // which SetFileDosTime turns into EINVAL.
    const QDate d(int(1980 + (date >> 9)), int((date >> 5) & 0xF), int(date & 0x1F));
    const QTime tm(int(time >> 11), int((time >> 5) & 0x3F), int((time & 0x1F) * 2));
    return QDateTime(d, tm, Qt::UTC);
}

qint64 GetFileDosTime(const QString &fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.exists() || !fi.isFile())
        return -1;
    const QDateTime modified = fi.lastModified().toUTC();
    if (!modified.isValid())
        return -1;
    return ToDosDateTime(modified);
}

int SetFileDosTime(const QString &fileName, quint32 dos)
{
    const QDateTime t = FromDosDateTime(dos);
    if (!t.isValid())
        return EINVAL;
#ifdef Q_OS_UNIX
    // UTIME_OMIT leaves the access time as it is; only the modification time in the second slot is
    // set, and flag 0 follows a link to its target.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(t.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, 0) != 0)
        return errno;
    return 0;
#else
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return int(f.error());
    return f.setFileTime(t, QFileDevice::FileModificationTime) ? 0 : int(f.error());
#endif
}

bool IsZipFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(4) == QByteArray("PK\x03\x04", 4);
}

namespace {

bool findNoCase(const QDir &dir, const QStringList &parts, int index, QString &found)
{
    if (index == parts.size()) {
        found = dir.path();
        return true;
    }
    const QString &part = parts.at(index);
    QStringList spellings;
    // The exact spelling is tried first, so it wins whenever several spellings lead to a full
    // match.
    if (dir.exists(part))
        spellings << part;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &e : entries) {
        if (e != part && e.compare(part, Qt::CaseInsensitive) == 0)
            spellings << e;
    }
    for (const QString &s : std::as_const(spellings)) {
        // Depth-first with backtracking: when the rest of the path is missing under one spelling,
        // the next spelling at this level is tried.
        if (findNoCase(QDir(dir.filePath(s)), parts, index + 1, found))
            return true;
    }
    return false;
}

} // namespace

QString FindPathNoCase(const QString &base, const QStringList &parts)
{
    QString found;
    if (findNoCase(QDir(base), parts, 0, found))
        return found;
    return QDir(base).filePath(parts.join(u'/'));
}

} // namespace ucl
