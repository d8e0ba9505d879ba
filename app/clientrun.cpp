#include "app/clientrun.h"

#include "app/formorder.h"
#include "app/startsequence.h"
#include "frame/connectiondialogs.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmclientupdate.h"
#include "frame/frmmain.h"
#include "frame/frmsplash.h"
#include "frame/loginhandler.h"
#include "frame/ucl/system.h"
#include "platform/shell/handover.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

ClientRun::ClientRun(QString fileSwitch, ClientRunHooks hooks)
    : m_file(std::move(fileSwitch)), m_hooks(std::move(hooks)),
      m_quitOnLastWindowClosed(QGuiApplication::quitOnLastWindowClosed())
{
    // Until the main window shows, closing the login dialog or a box is not the end of the
    // program; every way out before then ends the message loop itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

namespace {

// A box over the splash: on top of it (the splash stays on top of other windows) and
// centred on the window it belongs to.
void showOnTop(QMessageBox &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (const QWidget *owner = box.parentWidget()) {
        box.adjustSize();
        box.move(owner->frameGeometry().center() - box.rect().center());
    }
    box.exec();
}

// The forms whose factories a run registers; they point at the run.
const char *const kOwnForms[] = {"dmMain", "frmMain", "frmTimerDialog", "frmServerMaintenance",
                                 "frmReconnect"};

} // namespace

ClientRun::~ClientRun()
{
    for (const char *name : kOwnForms)
        RegisterFormFactory(QLatin1String(name), [](QObject *) -> QObject * { return nullptr; });
    // The handler and the user interface first, then the forms in reverse creation order
    // (the main window before the data module).
    m_login.reset();
    if (m_dm)
        m_dm->setUi(nullptr);
    // Forms that went with their window (a list window closed with the main window) are
    // gone already: only the guarded pointers are looked at.
    const QList<QPointer<QObject>> forms = m_forms;
    for (auto it = forms.crbegin(); it != forms.crend(); ++it) {
        QObject *o = it->data();
        if (o && !o->parent())
            delete o;
    }
    m_ui.reset();
    delete m_owner;
    m_splash.reset();
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
}

bool ClientRun::showSplashAndLogin()
{
    m_splash = std::make_unique<TfrmSplash>();
    // Closing the main window ends the program even while the splash still shows.
    m_splash->setAttribute(Qt::WA_QuitOnClose, false);
    m_splash->show();
    m_splash->repaint();
    QCoreApplication::processEvents();

    if (connectionSettings().ShowLogin() && !runLoginDialog())
        return false;
    if (ucl::IsDevEnvironmentRunning())
        m_splash->hide();
    return true;
}

bool ClientRun::runLoginDialog()
{
    const TfrmLoginBase::Factory create = m_hooks.loginDialog ? m_hooks.loginDialog : [] {
        return std::unique_ptr<TfrmLoginBase>(new TfrmLogin);
    };
    qCInfo(lcAppStart) << "login dialog shown";
    if (!TfrmLoginBase::Execute(create, m_splash.get())) {
        qCInfo(lcAppStart) << "login cancelled";
        return false;
    }
    return true;
}

QWidget *ClientRun::messageOwner() const
{
    if (m_main && m_main->isVisible())
        return m_main;
    if (m_splash && m_splash->isVisible())
        return m_splash.get();
    return nullptr;
}

bool ClientRun::retryLogin(const QString &caption, const QString &text)
{
    // Without the login dialog there is nothing to ask again.
    if (!connectionSettings().ShowLogin()) {
        fatal(caption, text);
        return false;
    }
    QMessageBox refused(QMessageBox::Critical, caption, text, QMessageBox::Ok, messageOwner());
    refused.setObjectName(QStringLiteral("msgLoginRefused"));
    showOnTop(refused);
    if (!runLoginDialog()) {
        m_ended = true;
        m_exitCode = 0;
        QCoreApplication::exit(m_exitCode);
        return false;
    }
    // A new connection with the login just typed; its verdict comes like the first one.
    if (m_dm)
        m_dm->Activate();
    return true;
}

void ClientRun::showMainWindow()
{
    if (!m_main || m_loggedIn)
        return;
    m_loggedIn = true;
    // The caption names the login only now that the server has verified it.
    m_main->setCaptionNamesLogin(true);
    // The splash goes before the main window paints, so nothing stays drawn where it was.
    if (m_splash) {
        m_splash->tmrClose->stop();
        m_splash->hide();
    }
    // Maximising is the window manager's work; without one the window still fills the
    // screen.
    if (const QScreen *screen = m_main->screen())
        m_main->setGeometry(screen->availableGeometry());
    m_main->showMaximized();
    m_main->raise();
    m_main->activateWindow();
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
}

int ClientRun::ApplyLocateFile(TfrmMain *mainWindow, const QString &fileName)
{
    return mainWindow ? mainWindow->LocateFile(fileName) : int(shell::Taken);
}

void ClientRun::fatal(const QString &caption, const QString &text)
{
    m_ended = true;
    m_exitCode = 1;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, messageOwner());
    showOnTop(box);
    QCoreApplication::exit(m_exitCode);
}

void ClientRun::createForms()
{
    m_owner = new QObject;
    m_owner->setObjectName(QStringLiteral("Application"));

    TLoginHooks loginHooks;
    loginHooks.startSplashClose = [this] {
        if (m_splash)
            m_splash->tmrClose->start();
    };
    loginHooks.SyncPrinterSetup = m_hooks.SyncPrinterSetup;
    loginHooks.SyncClock = m_hooks.SyncClock;
    loginHooks.SendFileToWindow = [this](const QString &fileName) {
        if (m_receiver)
            m_receiver->apply(fileName);
        else
            ApplyLocateFile(m_main, fileName);
    };
    loginHooks.isUpdateWindowShown = &IsUpdateWindowShown;
    loginHooks.closeUpdateWindow = &CloseUpdateWindow;
    loginHooks.fatal = [this](const QString &caption, const QString &text) {
        fatal(caption, text);
    };
    loginHooks.retryLogin = [this](const QString &caption, const QString &text) {
        return retryLogin(caption, text);
    };
    m_login = std::make_unique<TLoginHandler>(nullptr, nullptr, std::move(loginHooks));
    m_login->setFileSwitch(m_file);
    // The main window shows once the first login is complete, never before.
    QObject::connect(m_login.get(), &TLoginHandler::loginHandled, m_login.get(),
                     [this](TLoginHandler::Outcome outcome) {
                         if (outcome == TLoginHandler::Outcome::FirstLogin)
                             showMainWindow();
                     });

    RegisterFormFactory(QStringLiteral("dmMain"), [this](QObject *owner) -> QObject * {
        m_dm = new TdmMain(owner);
        m_ui = std::make_unique<TdmMainWidgetUi>(m_dm);
        m_dm->setUi(m_ui.get());
        m_login->setDataModule(m_dm);
        // The connection and the login start now; the verdict arrives in the message loop.
        m_dm->Activate();
        return m_dm;
    });
    RegisterFormFactory(QStringLiteral("frmMain"), [this](QObject *) -> QObject * {
        m_main = CreateFrmMain();
        TfrmMainHooks hooks;
        hooks.BuildConnectionCaption = [] { return connectionSettings().BuildConnectionCaption(); };
        hooks.IsUpdateWindowShown = &IsUpdateWindowShown;
        hooks.ChangePassword = [this](const QString &oldPassword, const QString &newPassword) {
            return m_dm ? m_dm->ChangePassword(oldPassword, newPassword) : -1;
        };
        // Until the server has verified the login the caption names only the program, never
        // what was typed; the login's caption comes with the first login.
        m_main->setCaptionNamesLogin(false);
        m_main->setHooks(std::move(hooks));
        m_main->setAttribute(Qt::WA_QuitOnClose, true);
        if (m_ui) {
            m_ui->setMainWindow(m_main);
            m_ui->setMessageOwner([this] { return messageOwner(); });
            m_ui->setActiveTabCaption(
                [this] { return m_main ? m_main->GetActiveTabName() : QString(); });
            m_ui->setRefreshCaption([this] {
                if (m_main)
                    m_main->RefreshCaption();
            });
        }
        m_login->setMainWindow(m_main);
        QObject::connect(m_main->itmAbout, &QAction::triggered, m_main,
                         [this] { TfrmSplashBase::ShowAbout<TfrmSplash>(m_main); });
        // A second start with a locate file hands it to this window.
        m_receiver = new shell::HandOverReceiver(
            QStringLiteral("TfrmMain"),
            [this] { return m_main ? m_main->windowTitle() : QString(); },
            [this](const QString &fileName) { return ApplyLocateFile(m_main, fileName); }, m_main);
        m_receiver->setObjectName(QStringLiteral("HandOverReceiver"));
        if (!m_receiver->listen())
            qCWarning(lcAppStart) << "another copy holds the hand-over channel";
        // A program restarting after its update takes no more locate files: the new program
        // gets the same File switch and must run on its own.
        if (m_dm)
            QObject::connect(m_dm, &TdmMain::aboutToRestart, m_receiver,
                             &shell::HandOverReceiver::close);
        return m_main;
    });
    RegisterFormFactory(QStringLiteral("frmTimerDialog"), [this](QObject *) -> QObject * {
        auto *dialog = new TfrmTimerDialog(m_main);
        if (m_ui)
            m_ui->setTimerDialog(dialog);
        return dialog;
    });
    RegisterFormFactory(QStringLiteral("frmServerMaintenance"), [this](QObject *) -> QObject * {
        auto *dialog = new TfrmServerMaintenance(m_dm, m_main);
        if (m_ui)
            m_ui->setServerMaintenance(dialog);
        return dialog;
    });
    RegisterFormFactory(QStringLiteral("frmReconnect"), [this](QObject *) -> QObject * {
        return m_ui ? m_ui->ensureReconnectDialog() : nullptr;
    });

    for (QObject *form : CreateAutoForms(m_owner))
        m_forms.append(form);
}

int ClientRun::exec()
{
    if (m_ended)
        return m_exitCode;
    const int code = QApplication::exec();
    return m_ended ? m_exitCode : code;
}
