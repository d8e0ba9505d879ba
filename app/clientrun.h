#pragma once

// The client's run after the start sequence: splash, login dialog, the auto-created forms
// (data module first, main window second) and the message loop.

#include "frame/frmlogin.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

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
    // Creates the auto-created forms in their order; creating the data module starts the
    // connection and the login.
    void createForms();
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
    void fatal(const QString &caption, const QString &text);
    // The server refused the first login: the refusal on top, then the login dialog again.
    bool retryLogin(const QString &caption, const QString &text);
    // The server refused the login of a reconnect: why, with Try Again or Exit Application.
    bool reconnectRefused(const QString &caption, const QString &text);
    // The first login is complete: the splash goes, the main window comes.
    void showMainWindow();
    // The login dialog under the splash; false on Cancel.
    bool runLoginDialog();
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
    int m_exitCode = 0;
    bool m_ended = false;
    bool m_loggedIn = false;
    bool m_quitOnLastWindowClosed = true;
};
