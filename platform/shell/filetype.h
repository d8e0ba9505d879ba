#pragma once

// Registering the program's own file type with the desktop (shared-mime-info and a
// .desktop entry), in the user's own data folder only ($XDG_DATA_HOME, by default
// ~/.local/share).

#include <QString>
#include <QStringList>

namespace shell {

struct FileTypeRegistration
{
    QString mimeType;     // "application/x-<type name in lower case>"
    QString mimeFile;     // <data>/mime/packages/<type>.xml
    QString desktopFile;  // <data>/applications/<type>-file.desktop
    QString execLine;     // the Exec value as written
    QStringList warnings; // tools that were missing or failed; the files are written anyway
};

// Registers "*<extension>" as "<typeName> file", opened by programPath with the fixed
// arguments followed by one argument made of filePrefix and the file's path. For example
// (".1fd", "Fendrake", "/opt/fendrake/fendrake", {"/HOST:srv", "/PORT:9201"}, "/FILE:").
// Runs update-mime-database and update-desktop-database with argument lists and makes the
// program the type's default application (SetDefaultApplication). Throws std::runtime_error
// when the files cannot be written.
FileTypeRegistration RegisterFileType(const QString &extension, const QString &typeName,
                                      const QString &programPath, const QStringList &fixedArguments,
                                      const QString &filePrefix);

// One argument quoted for an Exec line of a .desktop file (reserved characters in double
// quotes with ", `, $ and \ escaped; "%" doubled), before the file's own string escaping.
QString QuoteExecArgument(const QString &argument);

// The .desktop file of the application the desktop opens files of mimeType with
// ("xdg-mime query default"); empty when none is set up or the tool is missing.
QString DefaultApplication(const QString &mimeType);

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
QString UserDataFolder();
// The user's settings folder: $XDG_CONFIG_HOME, else ~/.config.
QString UserConfigFolder();

// Makes desktopFileName the default application of mimeType in the user's mimeapps.list
// ([Default Applications]), replacing the file whole: no partial file is ever left. Throws
// std::runtime_error when it cannot be written.
void SetDefaultApplication(const QString &mimeType, const QString &desktopFileName);

} // namespace shell
