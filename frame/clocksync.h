#pragma once

// Keeping the workstation's clock close to the server's: the 5-minute rule, the request to
// the system's time service, and the dialog in which the user names a time server.
//
// The workstation's clock belongs to the system's time service (systemd-timedated). This
// program only asks it, through timedatectl with an argument list and without prompting for
// a password, to turn network time synchronisation on; when the system refuses (the user has
// no right to set the clock), the user is told what to ask the administrator for.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace settings {
class IniFile;
}

// What running a command gave; the runner never goes through a shell.
struct TCommandResult
{
    bool started = false; // false: the program could not be started (missing, not executable)
    int exitCode = -1;
    QString output;    // standard output
    QString errorText; // standard error, or why it could not be started
};
using TCommandRunner =
    std::function<TCommandResult(const QString &program, const QStringList &arguments)>;

// Runs the program with QProcess and an argument list, waiting at most timeoutMs.
TCommandRunner ProcessCommandRunner(int timeoutMs = 30000);

// What the system's time service reports ("timedatectl show").
struct TTimeServiceState
{
    bool known = false;        // the service answered
    bool ntpEnabled = false;   // NTP=yes
    bool synchronised = false; // NTPSynchronized=yes
};

// The clock rule and the synchronisation. Messages go through the injected hooks, so the
// class runs without windows.
class TClockSync
{
public:
    // What SyncClock did.
    enum Outcome
    {
        DialogShown,         // no time server configured: the dialog was shown
        Requested,           // the time service accepted turning network time on
        AlreadySynchronised, // the service keeps the clock and calls it synchronised
        InProgress,          // the service keeps the clock and is still synchronising
        Refused,             // the service refused (no right): the user was told
        NotStarted           // timedatectl could not be started: the user was told
    };

    struct Hooks
    {
        // A warning for the user (caption, text).
        std::function<void(const QString &, const QString &)> warning;
        // Shows the time-server dialog; it may call SyncClock itself.
        std::function<void(TClockSync &)> showDialog;
    };

    TClockSync(settings::IniFile *ini, TCommandRunner runner, Hooks hooks);

    // More than 5 minutes apart (exactly 5 is not); both values are UTC wall-clock times.
    static bool Differs(const QDateTime &serverUtc, const QDateTime &localUtc);
    static constexpr int ThresholdMinutes = 5;

    // The check at the first login: synchronises when the clocks differ and says what the
    // synchronisation did; nothing when they do not differ.
    std::optional<Outcome> CheckClock(const QDateTime &serverUtc, const QDateTime &localUtc);
    // The check before a file-service sign-in: the same, with a debug log line.
    std::optional<Outcome> CheckClockBeforeSignIn(const QDateTime &serverUtc,
                                                  const QDateTime &localUtc);

    Outcome SyncClock();

    // [General] TimeServer of the program's INI file; empty when not configured.
    QString TimeServer() const;
    void SetTimeServer(const QString &server);

    TTimeServiceState QueryTimeService() const;

    // The advice shown when the clock cannot be set from here.
    static QString AdviceText(const QString &timeServer);

private:
    settings::IniFile *m_ini;
    TCommandRunner m_run;
    Hooks m_hooks;
};

// The dialog in which the user names the time server and starts a synchronisation.
class TdlgTimeSynchronize : public QDialog
{
    Q_OBJECT
public:
    // askServer: the input box for the server's address; empty when cancelled. The widget
    // input box when not given.
    TdlgTimeSynchronize(TClockSync &sync, QWidget *parent = nullptr,
                        std::function<QString(const QString &proposed)> askServer = {});

    QLabel *lblServer = nullptr;
    QLabel *lblService = nullptr;
    QPushButton *btnConfigure = nullptr;
    QPushButton *btnSynchronize = nullptr;

    void btnConfigureClick();
    void btnSynchronizeClick();

    static QString ProposedServer() { return QStringLiteral("pool.ntp.org"); }

private:
    void buildUi();

    TClockSync &m_sync;
    std::function<QString(const QString &)> m_askServer;
};

// The widget hooks: warnings in message boxes, the dialog shown modally.
TClockSync::Hooks WidgetClockSyncHooks(QWidget *parent = nullptr);
