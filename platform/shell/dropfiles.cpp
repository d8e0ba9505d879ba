/*
 * Turns names that come from other programs into one plain file name and writes data under such a
 * name in a given folder. safeFileName drops any folder part and reserved characters, and shortens
 * long names while keeping the extension that safeExtension accepts. writeFileInFolder refuses any
 * name that safeFileName would change, so only names already in that form are written, and it
 * checks the folder and target for links before passing the bytes to files::WriteWholeFile.
 */
#include "platform/shell/dropfiles.h"

#include "platform/files/wholefile.h"

#include <QDir>
#include <QFileInfo>

namespace shell {

namespace {

constexpr qsizetype MaxNameLength = 120;

bool reserved(QChar c)
{
    // Characters below 0x20, DEL and the punctuation listed here are dropped, not replaced, so
    // "a<b>.txt" becomes "ab.txt".
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
}

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

QString safeFileName(const QString &outsideName)
{
    // The last part after either kind of slash: a name never chooses the folder.
    QString name = outsideName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString kept;
    kept.reserve(name.size());
    for (QChar c : std::as_const(name))
        if (!reserved(c))
            kept.append(c);
    kept = kept.trimmed();
    while (!kept.isEmpty() && kept.front() == QLatin1Char('.'))
        kept.remove(0, 1);
    while (!kept.isEmpty() && (kept.back() == QLatin1Char('.') || kept.back().isSpace()))
        kept.chop(1);
    kept = kept.trimmed();
    if (kept.size() > MaxNameLength) {
        // Keep the extension when the name is cut.
        const QString extension = safeExtension(kept);
        // Example: a 130-character name ending in ".html" keeps its first 115 characters plus
        // ".html", 120 in all; with no accepted extension it is simply cut to 120.
        kept = kept.left(MaxNameLength - extension.size()) + extension;
    }
    return kept.isEmpty() ? QStringLiteral("item") : kept;
}

QString safeExtension(const QString &outsideName)
{
    const qsizetype dot = outsideName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = outsideName.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 10)
        return {};
    for (QChar c : extension)
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return {};
    return QLatin1Char('.') + extension;
}

bool writeFileInFolder(const QString &folder, const QString &fileName, const QByteArray &data,
                       QString *error)
{
    // A name that differs from its own cleaned form, such as "a/b" or ".x", is refused rather than
    // quietly changed.
    if (fileName.isEmpty() || fileName != safeFileName(fileName))
        return fail(error, QStringLiteral("Not a plain file name: ") + fileName);
    const QFileInfo folderInfo(folder);
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        return fail(error, QStringLiteral("Not a folder: ") + folder);
    const QString path = QDir(folder).filePath(fileName);
    const QFileInfo target(path);
    // A link is never written through; a file of the name is replaced as a whole.
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        return fail(error, QStringLiteral("Not a regular file: ") + path);
    QString reason;
    if (!files::WriteWholeFile(path, data, &reason))
        return fail(error, reason);
    return true;
}

} // namespace shell
