#pragma once

// The client's side of the server's login verdict: on the first login it loads the
// application, user and network records, the lookup lists, the user's tabs and rights,
// seeds the printers, checks the clock and opens the first tab or the locate file; on a
// reconnect it only finishes the reconnect.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class TdmMain;
class TfrmMain;

namespace net {
class ClientSocket;
}

// What the login reaches outside the data module and the main window. Empty hooks are
// skipped, except where a default is named.
struct TLoginHooks
{
    // Starts the splash's close timer.
    std::function<void()> startSplashClose;
    // Seeds this workstation's printer usages from the server.
    std::function<void(net::ClientSocket *socket)> SyncPrinterSetup;
    // The server's UTC time; default the data module's GetServerTime.
    std::function<QDateTime()> serverTime;
    // This machine's UTC time; default ucl::UtcNow.
    std::function<QDateTime()> localUtc;
    // Starts the clock synchronisation.
    std::function<void()> SyncClock;
    // Hands the locate file to this program's own main window.
    std::function<void(const QString &fileName)> SendFileToWindow;
    // The update progress window: whether it is shown, and closing it.
    std::function<bool()> isUpdateWindowShown;
    std::function<void()> closeUpdateWindow;
    // Shows the error box and ends the program at once. Required.
    std::function<void(const QString &caption, const QString &text)> fatal;
    // The server refused the first login: tells the user (caption and text) and asks for
    // the login again. True when another login is under way; false when the user gave up
    // (the hook ends the program). Unset: the refusal ends the program.
    std::function<bool(const QString &caption, const QString &text)> retryLogin;
    // The server refused the login of a reconnect (after the first login): tells the user
    // why (text) and lets them try again (true: another attempt is under way) or end the
    // program (false: the hook has closed it). Unset: the refusal ends the program.
    std::function<bool(const QString &caption, const QString &text)> reconnectRefused;
};

// An error of the first login that ends the program with its text.
class TLoginError : public std::runtime_error
{
public:
    explicit TLoginError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class TLoginHandler : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        None,          // no verdict handled yet
        Refused,       // the server refused: program ended
        Retrying,      // the server refused the login: the user tries again
        Unavailable,   // a reconnect refused while the server cannot reach its database:
                       // reconnecting goes on
        Failed,        // loading the first login's data failed: program ended
        NotConfigured, // no tabs and no locate file: program ended
        FirstLogin,    // records filled, first tab or locate file opened
        Reconnected,   // a later verdict: reconnect finished
        Stopped,       // delayed termination was pending
        Waiting        // an update order runs: the verdict is handled when it has ended
    };
    Q_ENUM(Outcome)

    TLoginHandler(TdmMain *dm, TfrmMain *mainWindow, TLoginHooks hooks, QObject *parent = nullptr);
    ~TLoginHandler() override;

    // The data module whose verdicts are handled (connects to its loginAttempt) and the
    // main window the first login fills; either may be set after construction.
    void setDataModule(TdmMain *dm);
    void setMainWindow(TfrmMain *mainWindow) { m_main = mainWindow; }
    TLoginHooks &hooks() { return m_hooks; }

    // The File switch's value: the locate file opened after the first login.
    void setFileSwitch(const QString &fileName) { m_file = fileName; }

    // The handler of the data module's loginAttempt. A verdict that arrives while an
    // earlier one is still being handled waits until that one has finished. An accepted
    // verdict that arrives while an update order runs returns at once (Outcome Waiting)
    // and is carried on when the update service reports the end.
    void AstaClientLoginAttempt(bool accepted, const QString &reason);

    Outcome lastOutcome() const { return m_outcome; }
    // Verdicts received by this process.
    static int LoginCount();

    // True when the two times (their wall-clock fields) are more than 5 minutes apart.
    static bool ClockDiffers(const QDateTime &serverTime, const QDateTime &localTime);
    // The captions of a role's tab list: items separated by commas, blanks inside an item
    // kept, outer blanks trimmed, empty items dropped; an item in double quotes may hold
    // commas (a doubled quote stands for one).
    static QStringList SplitTabList(const QString &tabs);

    // The fixed texts of the fatal ends.
    static QString refusedText() { return QStringLiteral("ERROR: Login Failed!!!"); }
    static QString notConfiguredText()
    {
        return QStringLiteral("User was not properly configured");
    }

signals:
    // A verdict has been handled (after the fatal hook, when one was called).
    void loginHandled(TLoginHandler::Outcome outcome);

private:
    void handle(bool accepted, const QString &reason);
    void drainPending();
    Outcome handleVerdict(bool accepted, const QString &reason);
    // Steps after the verdict was accepted and no update runs any more.
    Outcome completeVerdict();
    void resumeAfterUpdate();
    // The typed domain and user name go into the profile once the server accepted them.
    void RememberLogin();
    void loadFirstLogin();
    void checkClock();
    void end(Outcome outcome, const QString &caption, const QString &text);

    QPointer<TdmMain> m_dm;
    QPointer<TfrmMain> m_main;
    TLoginHooks m_hooks;
    QString m_file;
    Outcome m_outcome = Outcome::None;
    bool m_busy = false;
    bool m_ended = false;
    // An accepted verdict waits for the update service's end.
    bool m_waitingForUpdate = false;
    QMetaObject::Connection m_updateEnded;
    struct PendingVerdict
    {
        bool accepted;
        QString reason;
    };
    QList<PendingVerdict> m_pending;
};
