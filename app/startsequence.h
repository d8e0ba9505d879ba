#pragma once

// The client's start sequence up to the splash: hand-over to a running copy, connection
// defaults, the saved-grid reset and the argument gate (the shortcut creator).

#include "frame/connectionsettings.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcAppStart)

// What the sequence asks of the desktop; replaced in tests.
struct StartHooks
{
    std::function<bool()> shiftDown;
    std::function<bool(const QString &caption, const QString &question)> confirm;
    // Started without the connection: the shortcut creator, shown modally.
    std::function<void()> shortcutInfo;

    // Keyboard state from the window system, a message box, the shortcut creator dialog.
    static StartHooks Desktop();
};

enum class StartOutcome
{
    HandedOver,         // a running copy took the locate file: end
    HandOverUnanswered, // a running copy did not answer in time: end, request possibly lost
    NeedsShortcutInfo,  // fewer than two arguments: end
    Ready               // go on with splash, login and forms
};

class StartSequence
{
public:
    StartSequence(QStringList arguments, StartHooks hooks);

    StartOutcome run();

    // The process-wide connection settings the sequence filled.
    const TConnectionSettings &connection() const { return connectionSettings(); }
    // The File switch's value: the locate file to apply after the login.
    QString fileSwitch() const { return m_file; }

    // The exit code of a sequence that ended early (0 for a completed hand-over).
    static int ExitCode(StartOutcome outcome);

    // The built-in server host: [Connection] DefaultHost of the program's settings
    // (ucl::ProgramIni: the user's file over the installation's, as the data module reads
    // them), else the value configured at build time (FENDRAKE_DEFAULT_HOST).
    static QString DefaultHost();

private:
    QStringList m_arguments;
    StartHooks m_hooks;
    QString m_file;
};

// With Shift down, asks "Do you want to remove previous Saved Grid Information?" and on Yes
// deletes the GridSettings key below the registry root. Returns whether it was deleted.
bool ResetGridSettings(bool shiftDown,
                       const std::function<bool(const QString &, const QString &)> &confirm);
