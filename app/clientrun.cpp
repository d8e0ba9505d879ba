#include "app/clientrun.h"

#include "app/formorder.h"
#include "app/startmarks.h"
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
#include "platform/shell/keysahead.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

ClientRun::ClientRun(QString fileSwitch, ClientRunHooks hooks)
    : m_file(std::move(fileSwitch)), m_hooks(std::move(hooks)),
      m_quitOnLastWindowClosed(QGuiApplication::quitOnLastWindowClosed())
{
    // Until the main window shows, closing the login dialog or a box is not the end of the
    // program; every way out before then ends the message loop itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Keys typed ahead of a dialog reach it (the prompts of the lists' searches).
    shell::WatchTypedKeys();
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

// Makes the forms that wait, one per turn of the message loop, and all that are left before
// an input of the user reaches any window once the main window is there.
class ClientRun::Forming : public QObject
{
public:
    explicit Forming(ClientRun *run) : m_run(run) {}
    ~Forming() override { guardInput(false); }

    // The next form in the next turn of the message loop (once, however often asked).
    void next()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            m_run->createNextForm();
        });
    }

    // Calls done once, at the first paint of the widget.
    void afterFirstPaint(QWidget *widget, std::function<void()> done)
    {
        m_painted = widget;
        m_afterPaint = std::move(done);
        widget->installEventFilter(this);
    }

    void guardInput(bool on)
    {
        if (on == m_guarding)
            return;
        m_guarding = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_painted && event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            m_painted = nullptr;
            // After the paint has reached the screen.
            QTimer::singleShot(0, this, std::exchange(m_afterPaint, {}));
            return false;
        }
        if (!m_guarding || watched->isWidgetType() == false)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
            // A window the input may open is made before the input is handled.
            guardInput(false);
            m_run->completeForms();
            break;
        default:
            break;
        }
        return false;
    }

private:
    ClientRun *m_run;
    bool m_guarding = false;
    bool m_scheduled = false;
    QObject *m_painted = nullptr;
    std::function<void()> m_afterPaint;
};

ClientRun::~ClientRun()
{
    m_forming.reset();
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

bool ClientRun::runLoginDialog(bool again)
{
    const TfrmLoginBase::Factory make = m_hooks.loginDialog ? m_hooks.loginDialog : [] {
        return std::unique_ptr<TfrmLoginBase>(new TfrmLogin);
    };
    setUpForms();
    const TfrmLoginBase::Factory create = [this, make] {
        std::unique_ptr<TfrmLoginBase> dialog = make();
        startmarks::MarkFirstPaint(dialog.get(), "login dialog painted");
        // While the user types, the forms are made, one per turn of the message loop.
        if (!formsComplete())
            m_forming->afterFirstPaint(dialog.get(), [this] { m_forming->next(); });
        return dialog;
    };
    qCInfo(lcAppStart) << "login dialog shown";
    if (!TfrmLoginBase::Execute(create, m_splash.get(), again)) {
        qCInfo(lcAppStart) << "login cancelled";
        return false;
    }
    qCInfo(lcAppStart) << "login accepted";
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
    if (!runLoginDialog(/*again=*/true)) {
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

bool ClientRun::reconnectRefused(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::NoButton, messageOwner());
    box.setObjectName(QStringLiteral("msgReconnectRefused"));
    box.setInformativeText(QStringLiteral("The open windows keep what you entered. Try again, "
                                          "or end the program."));
    QPushButton *again = box.addButton(QStringLiteral("&Try Again"), QMessageBox::AcceptRole);
    again->setObjectName(QStringLiteral("btnTryAgain"));
    QPushButton *quit = box.addButton(QStringLiteral("E&xit Application"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("btnExit"));
    box.setDefaultButton(again);
    box.exec();
    if (box.clickedButton() == again) {
        if (m_ui)
            m_ui->retryReconnect();
        return true;
    }
    if (m_ui)
        m_ui->closeMainWindow();
    return false;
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

void ClientRun::setUpForms()
{
    if (m_forming)
        return;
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
    loginHooks.reconnectRefused = [this](const QString &caption, const QString &text) {
        return reconnectRefused(caption, text);
    };
    m_login = std::make_unique<TLoginHandler>(nullptr, nullptr, std::move(loginHooks));
    m_login->setFileSwitch(m_file);
    m_forming = std::make_unique<Forming>(this);
    // The main window shows once the first login is complete, never before; the forms that
    // wait are made from then on.
    QObject::connect(m_login.get(), &TLoginHandler::loginHandled, m_login.get(),
                     [this](TLoginHandler::Outcome outcome) {
                         if (outcome == TLoginHandler::Outcome::FirstLogin) {
                             startmarks::MarkFirstListPaint(m_main);
                             showMainWindow();
                             m_firstLoginDone = true;
                             if (formsComplete()) {
                                 formsDone();
                             } else {
                                 m_forming->guardInput(true);
                                 m_forming->next();
                             }
                         }
                     });

    RegisterFormFactory(QStringLiteral("dmMain"), [this](QObject *owner) -> QObject * {
        m_dm = new TdmMain(owner);
        m_ui = std::make_unique<TdmMainWidgetUi>(m_dm);
        m_dm->setUi(m_ui.get());
        m_login->setDataModule(m_dm);
        // The verdict goes to the login handler once the forms it fills are made.
        QObject::disconnect(m_dm, QMetaMethod::fromSignal(&TdmMain::loginAttempt), m_login.get(),
                            QMetaMethod());
        QObject::connect(m_dm, &TdmMain::loginAttempt, m_login.get(),
                         [this](bool accepted, const QString &reason) {
                             m_heldVerdicts.append({accepted, reason});
                             if (loginFormsReady())
                                 releaseVerdicts();
                         });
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
            m_ui->setServerWaitText([this](bool waiting) {
                if (m_main)
                    m_main->ShowServerWait(waiting);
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

    for (const AutoForm &form : kAutoCreatedForms)
        m_waiting.append(&form);
}

void ClientRun::createForms()
{
    setUpForms();
    m_connecting = true;
    auto createNow = [this](const char *name) {
        const auto it =
            std::find_if(m_waiting.cbegin(), m_waiting.cend(),
                         [name](const AutoForm *f) { return qstrcmp(f->instanceName, name) == 0; });
        if (it != m_waiting.cend())
            createForm(*it);
    };
    // The connection starts with the data module (made while the login dialog showed, or
    // now); the main window and the dialogs of the connection are there for what is wired
    // to them.
    createNow("dmMain");
    if (m_dm) {
        // The verdict arrives in the message loop.
        m_dm->Activate();
    }
    for (const char *name : {"frmMain", "frmTimerDialog", "frmServerMaintenance", "frmReconnect"})
        createNow(name);
    // A second start with a locate file hands it to this window from now on.
    if (m_receiver && !m_receiver->listen())
        qCWarning(lcAppStart) << "another copy holds the hand-over channel";
    // The windows of the tabs while the connection is set up.
    m_forming->next();
}

void ClientRun::createForm(const AutoForm *form)
{
    m_waiting.removeOne(form);
    // The rights the first login gave go to the windows made after it too, as the login
    // gives them: the windows of their own and the list windows in the main window.
    const bool loggedIn = m_main && m_dm && m_dm->LoggedIn;
    const auto windows = [this] {
        QWidgetList list;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isWindow() && !qobject_cast<QMenu *>(w) && !w->objectName().isEmpty())
                list.append(w);
        }
        for (QMdiSubWindow *sub : m_main->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
            if (sub->widget())
                list.append(sub->widget());
        }
        return list;
    };
    const QWidgetList before = loggedIn ? windows() : QWidgetList();
    if (QObject *object = CreateAutoForm(m_owner, *form))
        m_forms.append(object);
    if (!loggedIn)
        return;
    for (QWidget *w : windows()) {
        if (!before.contains(w))
            m_main->ApplyFormSecurity(w);
    }
}

bool ClientRun::loginFormsReady() const
{
    return std::none_of(m_waiting.cbegin(), m_waiting.cend(),
                        [](const AutoForm *form) { return IsLoginForm(*form); });
}

void ClientRun::afterForms(std::function<void()> work)
{
    m_afterForms.append(std::move(work));
    if (m_firstLoginDone && formsComplete())
        formsDone();
}

void ClientRun::formsDone()
{
    m_forming->guardInput(false);
    // In the message loop, after what the last form's making left for it.
    QTimer::singleShot(0, m_forming.get(), [this] {
        while (!m_afterForms.isEmpty())
            m_afterForms.takeFirst()();
    });
}

void ClientRun::createNextForm()
{
    if (m_waiting.isEmpty()) {
        if (m_firstLoginDone)
            formsDone();
        return;
    }
    // Before the connection starts (the login dialog shows) and after the first login, the
    // forms come in their order; in between only those the login needs.
    const AutoForm *next = nullptr;
    if (!m_connecting || m_firstLoginDone) {
        next = m_waiting.first();
    } else {
        const auto it = std::find_if(m_waiting.cbegin(), m_waiting.cend(),
                                     [](const AutoForm *form) { return IsLoginForm(*form); });
        next = it != m_waiting.cend() ? *it : nullptr;
    }
    if (next)
        createForm(next);
    if (m_connecting && !m_heldVerdicts.isEmpty() && loginFormsReady())
        releaseVerdicts();
    // The others wait for the first login.
    if (next)
        m_forming->next();
}

void ClientRun::completeForms()
{
    while (!m_waiting.isEmpty())
        createForm(m_waiting.first());
    if (m_forming)
        m_forming->guardInput(false);
    if (!m_heldVerdicts.isEmpty())
        releaseVerdicts();
    if (m_firstLoginDone)
        formsDone();
}

void ClientRun::releaseVerdicts()
{
    // Handed on in the message loop, as the data module delivers them.
    QMetaObject::invokeMethod(
        m_login.get(),
        [this] {
            while (!m_heldVerdicts.isEmpty() && m_login) {
                const Verdict v = m_heldVerdicts.takeFirst();
                m_login->AstaClientLoginAttempt(v.accepted, v.reason);
            }
        },
        Qt::QueuedConnection);
}

int ClientRun::exec()
{
    if (m_ended)
        return m_exitCode;
    const int code = QApplication::exec();
    return m_ended ? m_exitCode : code;
}
