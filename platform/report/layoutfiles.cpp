/*
 * Looks up files and folders by name without regard to case. Each lookup first tries the exact
 * name and only then scans the folder's entries in name order for a case-insensitive match. A
 * folder path is walked one part at a time so each level gets the same matching, and resolving a
 * layout file turns a failed lookup into a ReportError.
 */
#include "platform/report/layoutfiles.h"

#include "platform/report/reporterror.h"

#include <QDir>
#include <QFileInfo>

namespace report {

namespace {

QString findEntry(const QString &folder, const QString &name, QDir::Filters filters)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // An exact hit returns without listing the folder; the entries are scanned only when it fails.
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList entries = dir.entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return {};
}

} // namespace

QString findFileCaseInsensitive(const QString &folder, const QString &name)
{
    // A name with a separator or a dot entry could reach outside `folder`, so it is refused before
    // any lookup.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." ||
        name == u"..")
        throw ReportError(QStringLiteral("\"%1\" is not a plain file name").arg(name));
    return findEntry(folder, name, QDir::Files);
}

QString findFolderCaseInsensitive(const QString &base, const QString &relativePath)
{
    QString current = base;
    const QStringList parts =
        QString(relativePath).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Dot parts end the walk with no result, so the walk never climbs out of `base`.
        if (part == u"." || part == u"..")
            return {};
        current = findEntry(current, part, QDir::Dirs);
        if (current.isEmpty())
            return {};
    }
    return current;
}

QString resolveLayoutFile(const QString &folder, const QString &name)
{
    const QString path = findFileCaseInsensitive(folder, name);
    if (path.isEmpty())
        throw ReportError(QStringLiteral("The report file \"%1\" was not found in \"%2\"")
                              .arg(name, QDir::toNativeSeparators(folder)));
    return path;
}

} // namespace report
