#pragma once

// The client's run after the start sequence: splash, login dialog, the auto-created forms
// (data module first, main window second) and the message loop.

#include "frame/frmlogin.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

struct AutoForm;
class TdmMain;
class TdmMainWidgetUi;
class TfrmMain;
class TfrmSplash;
class TLoginHandler;
struct TLoginHooks;

namespace net {
class ClientSocket;
}
namespace shell {
class HandOverReceiver;
}

// Services other parts of the program plug in; an empty one is skipped.
struct ClientRunHooks
{
    // Seeds the workstation's printer usages at the first login.
    std::function<void(net::ClientSocket *socket)> SyncPrinterSetup;
    // Starts the clock synchronisation when the clock is more than 5 minutes off.
    std::function<void()> SyncClock;
    // Makes the login dialog; TfrmLogin when empty.
    TfrmLoginBase::Factory loginDialog;
};

class ClientRun
{
public:
    ClientRun(QString fileSwitch, ClientRunHooks hooks);
    ~ClientRun();

    // Splash and login dialog. False when the login dialog was cancelled (the program ends).
    bool showSplashAndLogin();
    // Creates the auto-created forms in their order and starts the connection and the login
    // with the data module. The forms are made one per turn of the message loop from the
    // first paint of the login dialog on, while the user types. What is not made when the
    // dialog closes: the data module with the dialogs of its connection and the main window
    // are made at once; the windows of the main window's tabs follow while the connection is
    // set up (the login's verdict waits for them); the other forms once the first login is
    // complete, while the first list is read, and all that are left before any input of the
    // user is handled.
    void createForms();
    // Creates every form not made yet, in their order.
    void completeForms();
    // True once every auto-created form has been made.
    bool formsComplete() const { return m_waiting.isEmpty(); }
    // Runs work once the first login is complete and every form is made (after the first
    // list is shown): what the user does not wait for.
    void afterForms(std::function<void()> work);
    // True once the first login is complete, every form made and the work that waited for
    // them done.
    bool settled() const { return m_firstLoginDone && formsComplete() && m_afterForms.isEmpty(); }
    // The message loop; returns the program's exit code.
    int exec();

    TfrmSplash *splash() const { return m_splash.get(); }
    TdmMain *dataModule() const { return m_dm; }
    TfrmMain *mainWindow() const { return m_main; }
    TLoginHandler *loginHandler() const { return m_login.get(); }
    shell::HandOverReceiver *handOverReceiver() const { return m_receiver; }

    // Applies a locate-file name to the main window: selects the tab it names and the car in
    // it. Returns the hand-over reply.
    static int ApplyLocateFile(TfrmMain *mainWindow, const QString &fileName);

private:
    class Forming;

    // The login handler and the factories of the run's own forms; the forms wait.
    void setUpForms();
    // Makes the form, and gives a form made after the first login the user's rights.
    void createForm(const AutoForm *form);
    void createNextForm();
    bool loginFormsReady() const;
    // Hands the verdicts that came before the login's forms to the login handler.
    void releaseVerdicts();
    // The forms are made after the first login: the work that waited for them runs.
    void formsDone();
    void fatal(const QString &caption, const QString &text);
    // The server refused the first login: the refusal on top, then the login dialog again.
    bool retryLogin(const QString &caption, const QString &text);
    // The server refused the login of a reconnect: why, with Try Again or Exit Application.
    bool reconnectRefused(const QString &caption, const QString &text);
    // The first login is complete: the splash goes, the main window comes.
    void showMainWindow();
    // The login dialog under the splash; false on Cancel.
    bool runLoginDialog(bool again = false);
    // Where a box goes while the main window is not shown: on top of the splash.
    QWidget *messageOwner() const;

    QString m_file;
    ClientRunHooks m_hooks;
    std::unique_ptr<TfrmSplash> m_splash;
    std::unique_ptr<TLoginHandler> m_login;
    std::unique_ptr<TdmMainWidgetUi> m_ui;
    QObject *m_owner = nullptr;
    TdmMain *m_dm = nullptr;
    TfrmMain *m_main = nullptr;
    shell::HandOverReceiver *m_receiver = nullptr;
    QList<QPointer<QObject>> m_forms;
    std::unique_ptr<Forming> m_forming;
    QList<const AutoForm *> m_waiting; // not made yet, in their order
    struct Verdict
    {
        bool accepted;
        QString reason;
    };
    QList<Verdict> m_heldVerdicts;
    QList<std::function<void()>> m_afterForms;
    bool m_connecting = false; // createForms() has started the connection
    bool m_firstLoginDone = false;
    int m_exitCode = 0;
    bool m_ended = false;
    bool m_loggedIn = false;
    bool m_quitOnLastWindowClosed = true;
};
