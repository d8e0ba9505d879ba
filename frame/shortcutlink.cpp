/*
 * Writes a desktop launcher file that starts a program with a fixed argument list, and finds the
 * user's desktop folder to put it in. CreateDesktopLink fills a TShortcutLink from the program
 * path and the arguments and calls Save. Save quotes each argument through ExecLine, escapes every
 * value, writes the file whole, adds the owner execute bit, and throws EShortcutError when the
 * write fails.
 */
#include "frame/shortcutlink.h"

#include "platform/files/wholefile.h"
#include "platform/shell/filetype.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcShortcutLink, "fendrake.frame.shortcut", QtWarningMsg)

namespace {

// The string escapes of a .desktop value.
QString escapeDesktopValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        // Characters are mapped one at a time, so the backslashes this adds are not escaped again:
        // one backslash in the value becomes two, and a newline becomes backslash-n.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

QString TShortcutLink::ExecLine() const
{
    QStringList exec{shell::QuoteExecArgument(Target)};
    for (const QString &a : Arguments)
        exec << shell::QuoteExecArgument(a);
    return exec.join(u' ');
}

void TShortcutLink::Save() const
{
    // Name is the file name without its last suffix: "Report.desktop" gives "Report", and
    // "my.app.desktop" gives "my.app".
    const QString name = QFileInfo(ShortcutFile).completeBaseName();
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeDesktopValue(name) + u'\n';
    if (!Description.isEmpty())
        text += QStringLiteral("Comment=") + escapeDesktopValue(Description) + u'\n';
    // The Exec line is escaped after quoting, so any backslashes the quoting produced are doubled
    // once more in the file.
    text += QStringLiteral("Exec=") + escapeDesktopValue(ExecLine()) + u'\n';
    if (!WorkingDir.isEmpty())
        text += QStringLiteral("Path=") + escapeDesktopValue(WorkingDir) + u'\n';
    if (!IconLocation.isEmpty())
        text += QStringLiteral("Icon=") + escapeDesktopValue(IconLocation) + u'\n';
    text += QStringLiteral("Terminal=false\n");

    QString error;
    if (!files::WriteWholeFile(ShortcutFile, text.toUtf8(), &error)) {
        qCWarning(lcShortcutLink).noquote() << "cannot write" << ShortcutFile << error;
        throw EShortcutError("Unable to create .lnk file");
    }
    QFile::setPermissions(ShortcutFile, QFile::permissions(ShortcutFile) | QFile::ExeOwner);
}

QString GetDesktopFolder()
{
    QString folder = qEnvironmentVariable("XDG_DESKTOP_DIR");
    // A relative XDG_DESKTOP_DIR is ignored in favour of Qt's desktop location, and ~/Desktop is
    // the last fallback when that location is empty.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Desktop"));
    return folder;
}

QString CreateDesktopLink(const QString &linkFileName, const QStringList &arguments,
                          int showCommand, const QString &program, const QString &description,
                          const QString &folder)
{
    const QString target = folder.isEmpty() ? GetDesktopFolder() : folder;
    QDir().mkpath(target);
    TShortcutLink link;
    // Only the base name: the link always lands in the desktop folder.
    link.ShortcutFile = QDir(target).filePath(QFileInfo(linkFileName).fileName());
    // A relative program path is resolved against the current directory at this point, and the
    // launcher's working directory is the program's own folder.
    link.Target = QFileInfo(program).absoluteFilePath();
    link.IconLocation = link.Target;
    link.WorkingDir = QFileInfo(program).absolutePath();
    link.Arguments = arguments;
    link.Description = description;
    link.ShowCmd = showCommand == 3   ? TShortcutLink::scShowMaximized
                   : showCommand == 7 ? TShortcutLink::scShowMinimized
                                      : TShortcutLink::scShowNormal;
    link.Save();
    return link.ShortcutFile;
}
