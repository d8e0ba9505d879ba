#pragma once

// A desktop launcher that starts a program with fixed arguments: a .desktop file in the
// user's own desktop folder, its Exec line built from an argument list (never run through a
// shell).

#include <QString>
#include <QStringList>

#include <stdexcept>

class EShortcutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TShortcutLink
{
public:
    enum TShowCmd
    {
        scShowNormal,
        scShowMaximized,
        scShowMinimized
    };

    QString ShortcutFile; // full path of the .desktop file
    QString Target;       // the program
    QString WorkingDir;
    QString Description;
    QStringList Arguments; // one entry per argument
    QString IconLocation;
    TShowCmd ShowCmd = scShowNormal; // no launcher key carries it; kept for the callers

    // Writes the launcher (overwriting) and marks it executable, as desktops ask of trusted
    // launchers; throws EShortcutError "Unable to create .lnk file" when it cannot.
    void Save() const;

    // The Exec value: each argument quoted for a .desktop Exec line.
    QString ExecLine() const;
};

// The user's desktop folder: $XDG_DESKTOP_DIR, else the desktop location of the user's
// folder settings, else ~/Desktop. CreateDesktopLink creates it when missing.
QString GetDesktopFolder();

// Creates a launcher named linkFileName in the desktop folder (or in folder when given) for
// program with the arguments; returns its path. showCommand 3 maximised, 7 minimised, other
// normal.
QString CreateDesktopLink(const QString &linkFileName, const QStringList &arguments,
                          int showCommand, const QString &program, const QString &description,
                          const QString &folder = QString());
