/*
 * Pure checks and decisions for the self-update and file synchronisation, keeping no state between
 * calls. An update order's parameters are read into an UpdateOrder, and anything unusable is
 * rejected with OrderError; DecidePieces and ChooseRoute then pick what to fetch and by which
 * route. CompareFile and ReadFileList set a server file list against the disk. Names from the
 * server pass IsPlainName and ResolveUnder before they touch the disk, MarkDeletedFiles renames
 * unlisted files aside, and SwapProgramFile installs a downloaded program file. PieceFromReply and
 * FormEncode handle the HTTP route's reply bodies and query values.
 */
#include "frame/updaterules.h"

#include "platform/settings/inifile.h"
#include "platform/update/manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace updaterules {

namespace {

const wire::Param *find(const wire::ParamList &params, const char *name)
{
    return wire::findParam(params, QString::fromLatin1(name));
}

// Missing items and blank ones both come back as an empty string, and surrounding white space is
// dropped.
QString textItem(const wire::ParamList &params, const char *name)
{
    const wire::Param *p = find(params, name);
    return p ? p->value.toText().trimmed() : QString();
}

// An absent item gives -1, so callers can tell "no size given" from a size of 0. A present item
// that is not an integer, or is negative (e.g. "-3" or "abc"), throws.
qint64 sizeItem(const wire::ParamList &params, const char *name)
{
    const wire::Param *p = find(params, name);
    if (!p)
        return -1;
    bool ok = false;
    const qint64 v = p->value.toInt(&ok);
    if (!ok || v < 0)
        throw OrderError(QStringLiteral("The update order's \"%1\" is not a size.").arg(QLatin1String(name)));
    return v;
}

} // namespace

UpdateOrder ReadUpdateOrder(const wire::ParamList &params)
{
    UpdateOrder o;
    o.downloadUrl = textItem(params, "DownloadURL");
    o.exe = textItem(params, "EXE");
    // A missing DIFF leaves diff empty, which means no difference route. Testing with find here
    // lets the check below tell a present but empty DIFF from an absent one.
    o.diff = find(params, "DIFF") ? textItem(params, "DIFF") : QString();
    o.exeSize = sizeItem(params, "EXESIZE");
    o.diffSize = sizeItem(params, "DIFFSIZE");
    if (o.exe.isEmpty())
        throw OrderError(QStringLiteral("The update order names no program file."));
    // Both names must be bare file names, so "sub/app" or "..\\app" is refused before any path is
    // built from them.
    if (!IsPlainName(o.exe) || (!o.diff.isEmpty() && !IsPlainName(o.diff)))
        throw OrderError(QStringLiteral("The update order names a file outside its folder."));
    // Reached only when DIFF exists but trims to nothing, since a non-empty name has already
    // passed IsPlainName above.
    if (find(params, "DIFF") && o.diff.isEmpty())
        throw OrderError(QStringLiteral("The update order's difference file has no name."));
    // Any blank or control character (code 0x20 or below) in the address rejects the order. An
    // empty address passes and means no HTTP route.
    for (const QChar c : o.downloadUrl) {
        if (c.unicode() < 0x21)
            throw OrderError(QStringLiteral("The update order's download address is not valid."));
    }
    const wire::Param *m = find(params, "MANIFEST");
    const wire::Param *s = find(params, "SIGNATURE");
    // Without both the manifest and its signature the whole order is refused.
    if (!m || !s)
        throw OrderError(QStringLiteral("The update order is not signed."));
    // A byte-typed manifest is kept byte for byte and a text one is turned into UTF-8, while the
    // signature is taken as Latin-1 text.
    o.manifest = m->value.type() == wire::FieldType::Bytes ? m->value.toBytes()
                                                             : m->value.toText().toUtf8();
    o.signature = s->value.toText().toLatin1();
    return o;
}

// With a difference file ordered and one left over from an earlier attempt, the whole program file
// is fetched instead and the leftover is marked for deletion. With only the ordered difference
// file, the patch is fetched; without one, the program file.
PieceDecision DecidePieces(bool orderHasDiff, bool leftoverDifExists)
{
    if (orderHasDiff && leftoverDifExists)
        return {{QStringLiteral("EXE")}, true, QStringLiteral("Downloading executable...")};
    if (orderHasDiff)
        return {{QStringLiteral("DIFF")}, false, QStringLiteral("Downloading patch...")};
    return {{QStringLiteral("EXE")}, false, QStringLiteral("Downloading executable...")};
}

// A download address wins. Otherwise an FTP address counts unless it is blank or the literal "No
// URL": ("", "No URL") gives Server, ("", "ftp.host") gives Ftp.
Route ChooseRoute(const QString &downloadUrl, const QString &ftpAddress)
{
    if (!downloadUrl.isEmpty())
        return Route::Http;
    if (!ftpAddress.trimmed().isEmpty() && ftpAddress != QLatin1String("No URL"))
        return Route::Ftp;
    return Route::Server;
}

Compare CompareFile(qint64 localDos, qint64 listDos, const std::function<qint64()> &localCrc,
                    qint64 listCrc)
{
    // A missing local file is fetched without looking at the list's date or CRC.
    if (localDos < 0)
        return Compare::Missing;
    // Both dates are cut to their low 32 bits and read as signed, so 0x80000000 (2147483648)
    // becomes -2147483648 and counts as older than a listed 1.
    const qint32 local = qint32(quint32(localDos));
    const qint32 listed = qint32(quint32(listDos));
    if (local > listed)
        return Compare::LocalNewer;
    if (local < listed)
        return Compare::LocalOlder;
    // The local checksum is computed only here, once the dates agree. Both sides compare as signed
    // 32-bit values, so a listed CRC of -5 matches a local 4294967291.
    return qint32(quint32(localCrc())) == qint32(quint32(listCrc)) ? Compare::UpToDate
                                                                   : Compare::DifferentCrc;
}

// Values that are missing or not whole numbers become -1 through number(): DateTime=" 1234 " gives
// 1234, while DateTime=abc gives -1.
FileList ReadFileList(const QString &iniFile)
{
    const settings::IniFile ini(iniFile);
    FileList list;
    const auto number = [](const QString &text) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        return ok ? v : qint64(-1);
    };
    for (const QString &section : ini.ReadSections()) {
        // The head section may appear in any letter case. Its DateTime becomes the stamp, and a
        // later head section overwrites an earlier one's.
        if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            list.stamp = number(ini.ReadString(section, QStringLiteral("DateTime"), QStringLiteral("-1")));
            continue;
        }
        if (ini.ReadSection(section).isEmpty())
            continue;
        list.files.append({section,
                           number(ini.ReadString(section, QStringLiteral("DateTime"), QStringLiteral("-1"))),
                           number(ini.ReadString(section, QStringLiteral("CRC"), QStringLiteral("-1")))});
    }
    return list;
}

// A missing list gives -1 without reading anything; otherwise the whole file is parsed just for
// its stamp.
qint64 FileListStamp(const QString &iniFile)
{
    if (!QFileInfo::exists(iniFile))
        return -1;
    return ReadFileList(iniFile).stamp;
}

bool IsPlainName(const QString &name)
{
    // The pattern allows only letters, digits, underscore, dollar, parentheses, blank, dot and
    // hyphen, so separators, colons and control characters never pass.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_$() .\\-]+$"));
    return re.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.startsWith(u' ') && !name.endsWith(u' ');
}

std::optional<QString> ResolveUnder(const QString &base, const QString &relative)
{
    // Absolute and drive-qualified names are refused before any component is looked at: "/etc/x",
    // "\\x" and "C:x" all give nullopt.
    if (relative.isEmpty() || relative.startsWith(u'\\') || relative.startsWith(u'/') ||
        relative.contains(u':'))
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // The result is built on the cleaned absolute base, so it is absolute even when base is
    // relative.
    QString at = QDir::cleanPath(QDir(base).absolutePath());
    bool exists = true;
    for (const QString &part : relative.split(separators)) {
        // Empty components from doubled separators ("a//b") are refused along with "." and "..",
        // so no component can climb above base.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        for (const QChar c : part) {
            if (c.unicode() < 0x20)
                return std::nullopt;
        }
        QString name = part;
        // Once one level does not exist, the later levels cannot be looked up and are used as
        // written. Example: base /srv and "Data\\Rep.ini", with a folder data on disk, give
        // /srv/data/Rep.ini, or /srv/data/REP.INI when that file exists.
        if (exists) {
            // An existing level is taken whatever its letter case, as on the server.
            const QDir dir(at);
            // The exact spelling is tried first. Only when it is absent are the entries scanned,
            // and the first case-insensitive match is taken.
            if (!QFileInfo::exists(dir.filePath(part))) {
                const QStringList entries =
                    dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                for (const QString &e : entries) {
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        name = e;
                        break;
                    }
                }
            }
        }
        at += u'/' + name;
        const QFileInfo fi(at);
        // A link at any level, existing or dangling, stops the resolution.
        if (fi.isSymLink())
            return std::nullopt;
        exists = exists && fi.exists();
    }
    return at;
}

// Comparing against base plus a slash keeps a sibling with a longer name out: base /a/b contains
// /a/b and /a/b/c, but not /a/bc.
bool IsBelow(const QString &base, const QString &path)
{
    const QString b = QDir::cleanPath(QDir(base).absolutePath());
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    return p == b || p.startsWith(b + u'/');
}

QStringList MarkDeletedFiles(const QString &folder, const QString &programFolder,
                             const QSet<QString> &listed, int maxAttempts)
{
    QStringList moved;
    const QDir program(programFolder);
    // Folders are walked breadth first through a queue of paths, starting with folder itself.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &fi : entries) {
            if (fi.isSymLink())
                continue;
            if (fi.isDir()) {
                if (!fi.fileName().startsWith(u'.'))
                    pending << fi.absoluteFilePath();
                continue;
            }
            // The suffix runs from the last dot and is compared in lower case, so
            // "App.exe.deleted3" and "X.LCK" are kept, while "x.tmp1" is not.
            const QString name = fi.fileName().toLower();
            const QString suffix = name.contains(u'.') ? name.mid(name.lastIndexOf(u'.')) : QString();
            // Locks and landing files belong to a synchronisation running here or on
            // another workstation that shares the folder.
            if (name.startsWith(QLatin1String("filelist.ini")) ||
                suffix.startsWith(QLatin1String(".deleted")) ||
                suffix.startsWith(QLatin1String(".backup")) || suffix == QLatin1String(".lck") ||
                suffix == QLatin1String(".tmp"))
                continue;
            // Keys are built from the path relative to programFolder, not to folder, so listed
            // must be keyed from that same root.
            const QString rel = program.relativeFilePath(fi.absoluteFilePath());
            if (listed.contains(update::NormalisedName(rel)))
                continue;
            // The first n whose target is free (neither a file nor a link) is used. If that rename
            // fails, the file stays in place and no further n is tried; when all maxAttempts names
            // are taken, the file stays too.
            for (int n = 1; n <= maxAttempts; ++n) {
                const QString target = fi.absoluteFilePath() + QStringLiteral(".deleted") + QString::number(n);
                if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                    continue;
                if (QFile::rename(fi.absoluteFilePath(), target))
                    moved << target;
                break;
            }
        }
    }
    return moved;
}

std::optional<QString> SwapProgramFile(const QString &program)
{
    const QString fresh = program + QStringLiteral(".new");
    const QString old = program + QStringLiteral(".old");
    struct stat st = {};
    // The running file's mode is read first, so a missing program fails before anything is
    // touched.
    if (::stat(QFile::encodeName(program).constData(), &st) != 0)
        return QStringLiteral("The program file \"%1\" cannot be read.").arg(program);
    // The new file runs as the old one did.
    if (::chmod(QFile::encodeName(fresh).constData(), st.st_mode & 07777) != 0)
        return QStringLiteral("The new program file \"%1\" cannot be made executable.").arg(fresh);
    // An old copy from an earlier swap must be removed before the running file can take its name.
    if (QFileInfo::exists(old) || QFileInfo(old).isSymLink()) {
        if (!QFile::remove(old))
            return QStringLiteral("The previous program file \"%1\" cannot be deleted.").arg(old);
    }
    // Until this rename succeeds nothing has moved. After it, a failure of the second rename moves
    // the old file back under the program's name.
    if (::rename(QFile::encodeName(program).constData(), QFile::encodeName(old).constData()) != 0)
        return QStringLiteral("The program file \"%1\" cannot be moved aside.").arg(program);
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(program).constData()) != 0) {
        ::rename(QFile::encodeName(old).constData(), QFile::encodeName(program).constData());
        return QStringLiteral("The new program file cannot take the place of \"%1\".").arg(program);
    }
    return std::nullopt;
}

QByteArray PieceFromReply(const QByteArray &body, qint64 expectedSize)
{
    const QByteArray mark("<OK>");
    if (expectedSize < 0)
        return body.endsWith(mark) ? body.chopped(mark.size()) : body;
    // The size is checked first: a piece may itself end with the mark's four characters.
    if (body.size() == expectedSize)
        return body;
    // Example with expectedSize 10: a 10-byte body is returned whole even if it ends in "<OK>",
    // and a 14-byte body ending in the mark gives its first 10 bytes. A 13-byte body ending in the
    // mark is refused, reported as 9 bytes.
    if (body.size() == expectedSize + mark.size() && body.endsWith(mark))
        return body.chopped(mark.size());
    throw OrderError(QStringLiteral("The file has %1 bytes instead of %2.")
                         .arg(body.endsWith(mark) ? body.size() - mark.size() : body.size())
                         .arg(expectedSize));
}

QString FormEncode(const QString &text)
{
    static const QByteArray keep = QByteArrayLiteral("!$'()*-.@_");
    QString out;
    // Encoding works on UTF-8 bytes, so each byte of a non-ASCII character is escaped on its own:
    // "a b/é" becomes "a+b%2f%c3%a9".
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            keep.contains(char(c)))
            out += QChar(c);
        else if (c == ' ')
            out += u'+';
        else
            out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace updaterules
