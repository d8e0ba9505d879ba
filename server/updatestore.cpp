/*
 * Serves update material from a root folder that holds one subfolder per program. It builds update
 * orders from each folder's update.ini, returns the bytes of the pieces those orders name, and
 * hands out the shared, custom and tool file lists with their files, the signed manifests that sit
 * beside them, and transfer tokens. Names given by clients pass through programFolder,
 * isPlainFileName or resolve, and file reads go through readBelow, which refuses paths that cross
 * a symbolic link. updateOrder and problems share m_reported under m_mutex, so each distinct
 * problem of a folder is logged once until it changes or clears. Files are read again on every
 * call and their contents are never cached.
 */
#include "server/updatestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

Q_LOGGING_CATEGORY(lcUpdates, "fendrake.server.updates", QtWarningMsg)

namespace {

// Returns nullopt for a directory or for a missing or unreadable file, and callers cannot tell
// these cases apart. An empty file gives an empty array, not nullopt.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

struct UpdateIni
{
    QString version, exe, diff, patch, downloadUrl;
};

// Returns nullopt only when update.ini is absent. A key missing from [Update] comes back as an
// empty string, so callers must check the version and the file names themselves.
std::optional<UpdateIni> readUpdateIni(const QString &dir)
{
    const QString path = dir + QStringLiteral("/update.ini");
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Update"));
    UpdateIni u{ini.value(QStringLiteral("Version")).toString(),
                ini.value(QStringLiteral("EXE")).toString(),
                ini.value(QStringLiteral("DIFF")).toString(),
                ini.value(QStringLiteral("PATCH")).toString(),
                ini.value(QStringLiteral("DownloadURL")).toString()};
    return u;
}

bool isPlainFileName(const QString &name)
{
    // A plain name starts with a letter, digit or underscore, and may then contain dots, hyphens
    // and spaces, but no separators or colons. For example, "Fendrake 2.exe" passes, while
    // ".hidden", "a/b" and the empty string fail. The ".." test also rejects names such as "a..b",
    // which the pattern alone would accept.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.\\- ]*$"));
    return re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

}  // namespace

UpdateStore::UpdateStore(QString root, TransferTokens tokens)
    : m_root(std::move(root)), m_tokens(std::move(tokens))
{}

std::optional<QByteArray> UpdateStore::readBelow(const QString &base, const QString &name)
{
    // resolve rejects absolute names and empty, "." or ".." components before any path is tested.
    const auto path = resolve(base, name);
    if (!path)
        return std::nullopt;
    // Every level below the base must be a real folder or file: a link could lead anywhere.
    QString at = base;
    // The text after base and its slash is walked one component at a time. For
    // "Shared/Reports/a.rpt", the checks cover Shared, then Shared/Reports, then the file. The
    // base itself is not tested here, so callers that pass a deeper base test it themselves, as
    // toolFiles does.
    for (const QString &part : path->mid(base.size() + 1).split(u'/')) {
        at += u'/' + part;
        if (QFileInfo(at).isSymLink())
            return std::nullopt;
    }
    return readFile(*path);
}

wire::ParamList UpdateStore::manifestItems(const QString &manifestFile)
{
    const QFileInfo fi(manifestFile);
    // Both the manifest and its signature are refused when they are links. An empty result when
    // either file is missing means an order never carries a manifest without its signature.
    if (fi.isSymLink() || QFileInfo(manifestFile + QStringLiteral(".sig")).isSymLink())
        return {};
    const auto text = readFile(manifestFile);
    const auto sig = readFile(manifestFile + QStringLiteral(".sig"));
    if (!text || !sig)
        return {};
    // The manifest goes out as raw bytes. The signature is trimmed of surrounding whitespace, such
    // as a trailing newline, and sent as Latin-1 text.
    return {{QStringLiteral("MANIFEST"), *text},
            {QStringLiteral("SIGNATURE"), QString::fromLatin1(sig->trimmed())}};
}

wire::ParamList UpdateStore::transferToken(quint64 sessionId) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The token is issued for the session and the current UTC second. An empty token means tokens
    // are not available, and the answer is then an empty list.
    const QByteArray token = m_tokens.issue(sessionId, now.toSecsSinceEpoch());
    if (token.isEmpty())
        return {};
    const QDateTime expires = now.addSecs(m_tokens.lifetimeSeconds());
    return {{QStringLiteral("Token"), QString::fromLatin1(token)},
            {QStringLiteral("Expires"), QDateTime(expires.date(), expires.time())}};
}

std::optional<QString> UpdateStore::programFolder(const QString &program)
{
    QString name = program;
    // Only the last extension is stripped, and only when the dot is not the first character.
    // "Fendrake.exe" becomes "Fendrake" and "a.b.exe" becomes "a.b", while ".exe" stays as it is
    // and then fails the plain-name check.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    if (!isPlainFileName(name))
        return std::nullopt;
    return name;
}

std::optional<QString> UpdateStore::programRoot(const QString &program) const
{
    const auto folder = programFolder(program);
    // An empty root means no update folder is configured, so no program resolves and nothing is
    // served.
    if (!folder || m_root.isEmpty())
        return std::nullopt;
    return m_root + u'/' + *folder;
}

std::optional<QString> UpdateStore::resolve(const QString &base, const QString &relativeName)
{
    // Both '/' and '\' separate components, so "Shared\Reports\a.rpt" becomes base +
    // "/Shared/Reports/a.rpt".
    if (relativeName.isEmpty() || relativeName.startsWith(u'\\') || relativeName.startsWith(u'/'))
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = relativeName.split(separators);
    for (const QString &part : parts) {
        // Empty parts catch doubled or trailing separators such as "a//b" or "a\". Any colon, as
        // in "C:x", and any character below 0x20 reject the whole name.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || part.contains(u':'))
            return std::nullopt;
        for (QChar c : part) {
            if (c.unicode() < 0x20)
                return std::nullopt;
        }
    }
    return base + u'/' + parts.join(u'/');
}

qint32 UpdateStore::dosDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Packs the date with the year minus 1980 in bits 9 to 15, the month in bits 5 to 8 and the
    // day in bits 0 to 4. The time holds the hour in bits 11 to 15, the minute in bits 5 to 10 and
    // half the seconds in bits 0 to 4. For example, 2000-01-02 10:30:20 gives date 10274 and time
    // 21450, so an odd second is rounded down.
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time = quint32((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return qint32((date << 16) | time);
}

// Section headers and the key are compared without regard to case, and lines are trimmed, so "\r"
// line ends do no harm. Only the first DateTime key inside [General] counts:
// "[General]\nDateTime=123" gives 123, and a non-numeric value gives -1 without looking further.
// Keys that appear before any section header are ignored.
qint64 UpdateStore::listStamp(const QByteArray &iniText)
{
    bool inGeneral = false;
    const QList<QByteArray> lines = iniText.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inGeneral = line.toLower() == "[general]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inGeneral && eq > 0 && line.left(eq).trimmed().toLower() == "datetime") {
            bool ok = false;
            const qint64 v = line.mid(eq + 1).trimmed().toLongLong(&ok);
            return ok ? v : -1;
        }
    }
    return -1;
}

std::optional<wire::ParamList> UpdateStore::updateOrder(const QString &program,
                                                        const QString &version) const
{
    const auto dir = programRoot(program);
    if (!dir)
        return std::nullopt;
    const auto ini = readUpdateIni(*dir);
    // No order is built without update.ini, with an empty Version, or when the client's version
    // equals the configured one. The comparison is exact string equality.
    if (!ini || ini->version.isEmpty() || ini->version == version)
        return std::nullopt;
    const QFileInfo exe(*dir + u'/' + ini->exe);
    // The EXE must be present. When it is missing, problemOf tests the same conditions again on
    // disk to build the text that report logs.
    if (!isPlainFileName(ini->exe) || !exe.isFile()) {
        // The clients stay on their version: the operator learns why.
        report(*dir, problemOf(*dir));
        return std::nullopt;
    }
    // Reporting an empty problem clears the folder's record, so a problem that comes back later is
    // logged again.
    report(*dir, {});
    wire::ParamList order;
    if (!ini->downloadUrl.isEmpty())
        order.append({QStringLiteral("DownloadURL"), ini->downloadUrl});
    const QFileInfo diff(*dir + u'/' + ini->diff);
    const QFileInfo patch(*dir + u'/' + ini->patch);
    // DIFF is optional, and PATCH is offered only together with a DIFF that is present. The order
    // always runs DownloadURL, then the DIFF group, then EXE, then the manifest items.
    if (isPlainFileName(ini->diff) && diff.isFile()) {
        order.append({QStringLiteral("DIFF"), ini->diff});
        order.append({QStringLiteral("DIFFSIZE"), qint64(diff.size())});
        // The patch program of clients that apply differences with a program of their own.
        if (isPlainFileName(ini->patch) && patch.isFile()) {
            order.append({QStringLiteral("PATCH"), ini->patch});
            order.append({QStringLiteral("PATCHSIZE"), qint64(patch.size())});
            // The modification time is converted to UTC and then to a DOS date-time, which is
            // widened to 64 bits for the list.
            order.append({QStringLiteral("PATCHTIMESTAMP"),
                          qint64(dosDateTime(patch.lastModified().toUTC()))});
        }
    }
    order.append({QStringLiteral("EXE"), ini->exe});
    order.append({QStringLiteral("EXESIZE"), qint64(exe.size())});
    order.append(manifestItems(*dir + QStringLiteral("/update.manifest")));
    return order;
}

// Returns an empty text both when no update is configured (no ini or no Version) and when the EXE
// is present. These are the same conditions updateOrder uses.
QString UpdateStore::problemOf(const QString &programDir)
{
    const auto ini = readUpdateIni(programDir);
    if (!ini || ini->version.isEmpty())
        return {};
    if (isPlainFileName(ini->exe) && QFileInfo(programDir + u'/' + ini->exe).isFile())
        return {};
    return QStringLiteral(
               "%1/update.ini names the program file \"%2\" of version %3, which is not in %1: "
               "no update is ordered")
        .arg(programDir, ini->exe, ini->version);
}

void UpdateStore::report(const QString &programDir, const QString &problem) const
{
    // m_reported is changed from const methods, so every access holds m_mutex.
    QMutexLocker lock(&m_mutex);
    if (problem.isEmpty()) {
        m_reported.remove(programDir);
    } else if (m_reported.value(programDir) != problem) {
        m_reported.insert(programDir, problem);
        qCWarning(lcUpdates).noquote() << problem;
    }
}

QStringList UpdateStore::problems() const
{
    QStringList found;
    // Every subfolder is examined in name order. Names that programFolder could never produce are
    // skipped.
    const QStringList programs =
        m_root.isEmpty() ? QStringList()
                         : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &program : programs) {
        if (!isPlainFileName(program))
            continue;
        const QString dir = m_root + u'/' + program;
        const QString problem = problemOf(dir);
        report(dir, problem);
        if (!problem.isEmpty())
            found << problem;
    }
    // A folder taken away has nothing to say; should it come back, it is said again.
    QMutexLocker lock(&m_mutex);
    // The lock is taken only after the loop because report locks the same non-recursive mutex.
    // Each key minus the root and its slash is the folder name, and entries whose folder is no
    // longer listed are dropped.
    m_reported.removeIf(
        [&](const auto &entry) { return !programs.contains(entry.key().mid(m_root.size() + 1)); });
    return found;
}

wire::ParamList UpdateStore::pieces(const QString &program, const wire::ParamList &request) const
{
    wire::ParamList answer;
    const auto dir = programRoot(program);
    const auto ini = dir ? readUpdateIni(*dir) : std::nullopt;
    if (!ini)
        return answer;
    for (const wire::Param &p : request) {
        QString file;
        // Names are matched without regard to case and answered in upper case. Unknown names are
        // skipped, and a repeated name is answered once for each time it is asked.
        if (p.name.compare(QLatin1String("DIFF"), Qt::CaseInsensitive) == 0)
            file = ini->diff;
        else if (p.name.compare(QLatin1String("PATCH"), Qt::CaseInsensitive) == 0)
            file = ini->patch;
        else if (p.name.compare(QLatin1String("EXE"), Qt::CaseInsensitive) == 0)
            file = ini->exe;
        else
            continue;
        // An empty file name, from a key missing in update.ini, fails here. Files that are missing
        // or reached through a link are left out without notice.
        if (!isPlainFileName(file))
            continue;
        if (const auto bytes = readBelow(*dir, file))
            answer.append({p.name.toUpper(), *bytes});
    }
    return answer;
}

std::optional<wire::ParamList> UpdateStore::fileListOrder(const QString &program,
                                                          const QString &domain) const
{
    const auto dir = programRoot(program);
    if (!dir)
        return std::nullopt;
    wire::ParamList order;
    // Backslash names are accepted by resolve. The custom list is added only for a plain,
    // non-empty domain.
    QStringList names{QStringLiteral("Shared\\filelist.ini")};
    if (!domain.isEmpty() && isPlainFileName(domain))
        names << QStringLiteral("Custom\\%1\\filelist.ini").arg(domain);
    wire::ParamList manifests;
    for (const QString &name : names) {
        const auto text = readBelow(*dir, name);
        if (!text)
            continue;
        // Each list that is found adds an unnamed item holding its stamp, followed by the list
        // name with its text.
        order.append({QString(), listStamp(*text)});
        order.append({name, *text});
        // resolve cannot fail here because readBelow has just resolved the same name. Chopping
        // "ini" leaves "filelist.", so "Shared\filelist.ini" leads to
        // <dir>/Shared/filelist.manifest.
        QString manifest = *resolve(*dir, name);
        manifest.chop(3); // "ini"
        manifests.append(manifestItems(manifest + QStringLiteral("manifest")));
    }
    if (order.isEmpty())
        return std::nullopt;
    // The pairs first, then the manifests of the lists.
    order.append(manifests);
    return order;
}

wire::ParamList UpdateStore::sharedFiles(const QString &program, const QString &domain,
                                         const wire::ParamList &request) const
{
    wire::ParamList answer;
    const auto dir = programRoot(program);
    if (!dir)
        return answer;
    const QString sharedPrefix = QStringLiteral("shared\\");
    const QString customPrefix = QStringLiteral("custom\\%1\\").arg(domain.toLower());
    // Starts at index 1 because the first item is the program name.
    for (qsizetype i = 1; i < request.size(); ++i) {
        const QString name = request.at(i).name;
        // Separators are unified and case is lowered only for the prefix test, while readBelow
        // receives the name as given. For example, "Custom/Tarn/x.rpt" with domain "TARN" becomes
        // "custom\tarn\x.rpt" and passes.
        const QString lower = QString(name).replace(u'/', u'\\').toLower();
        const bool allowed = lower.startsWith(sharedPrefix)
                             || (!domain.isEmpty() && lower.startsWith(customPrefix));
        const auto bytes = allowed ? readBelow(*dir, name) : std::nullopt;
        if (bytes)
            answer.append({name, *bytes});
        else
            qCWarning(lcUpdates) << "shared file refused or missing:" << name;
    }
    return answer;
}

std::optional<wire::ParamList> UpdateStore::toolList(const QString &program, const QString &tool) const
{
    const auto dir = programRoot(program);
    if (!dir || !isPlainFileName(tool))
        return std::nullopt;
    const QString base = *dir + QStringLiteral("/Tools/") + tool;
    // The tool name has already been checked as plain, and readBelow refuses the list when Tools
    // or the tool folder is a link.
    const auto text = readBelow(*dir, QStringLiteral("Tools/") + tool + QStringLiteral("/filelist.ini"));
    if (!text)
        return std::nullopt;
    wire::ParamList answer{{QString(), listStamp(*text)}, {QStringLiteral("filelist.ini"), *text}};
    answer.append(manifestItems(base + QStringLiteral("/filelist.manifest")));
    return answer;
}

wire::ParamList UpdateStore::toolFiles(const QString &program, const wire::ParamList &request) const
{
    wire::ParamList answer;
    if (request.isEmpty())
        return answer;
    // The first item's value names the tool. The answer starts with (tool, tool) even when
    // everything else is refused, so the name is always echoed back.
    const QString tool = request.first().value.toText();
    answer.append({tool, tool});
    const auto dir = programRoot(program);
    if (!dir || !isPlainFileName(tool))
        return answer;
    const QString base = *dir + QStringLiteral("/Tools/") + tool;
    // base is passed to readBelow as its base, so the two levels above the files are tested for
    // links here.
    if (QFileInfo(*dir + QStringLiteral("/Tools")).isSymLink() || QFileInfo(base).isSymLink())
        return answer;
    // Names from index 1 on are resolved below the tool folder, and any that are missing or
    // refused are left out silently.
    for (qsizetype i = 1; i < request.size(); ++i) {
        if (const auto bytes = readBelow(base, request.at(i).name))
            answer.append({request.at(i).name, *bytes});
    }
    return answer;
}
