/*
 * Builds the three connection dialogs and the widget side of the data module's user interface.
 * TfrmTimerDialog shows a message under a one-second count-down. TfrmServerMaintenance reuses it
 * to cut the connection and call TdmMain::Activate each time the count runs out or Retry is
 * pressed, until a login clears TdmMain::Reconnecting. TfrmReconnect counts down, may switch host
 * and port to an alternative read from the INI file, and then calls ReconnectNow; AttemptFailed
 * restarts its count and AttemptRefused stops it. TdmMainWidgetUi creates these dialogs on first
 * use, places message boxes over the window in front, and closeReconnect frees the reconnect
 * dialog after a login.
 */
#include "frame/connectiondialogs.h"

#include "frame/connectionsettings.h"
#include "frame/frmclientupdate.h"
#include "frame/ucl/switches.h"
#include "frame/ucl/widgets.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/inifile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

// Messages below warning level, such as the qCInfo lines here, are dropped unless Qt's logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcConnectionDialogs, "fendrake.frame.connection.dialogs", QtWarningMsg)

namespace {

// Keys in this section: Count, then Host1/Port1 … HostN/PortN, numbered from 1.
const QString kAltSection = QStringLiteral("AlternateConnections");

// Replaces every "%d" in a copy of the format, e.g. "Close in %d seconds" with 7 gives "Close in 7
// seconds"; the copy is needed because QString::replace changes the string in place.
QString fillSeconds(const QString &format, int seconds)
{
    QString text = format;
    return text.replace(QStringLiteral("%d"), QString::number(seconds));
}

} // namespace

// --- TfrmTimerDialog ------------------------------------------------------------------------

TfrmTimerDialog::TfrmTimerDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmTimerDialog"));
    setWindowTitle(QStringLiteral("Incoming Message "));
    setModal(true);
    // The base format; TfrmServerMaintenance sets its own in its constructor.
    CountDownFormat = QStringLiteral("Close in %d seconds");

    memText = new QPlainTextEdit(this);
    memText->setObjectName(QStringLiteral("memText"));
    memText->setReadOnly(true);
    memText->setFrameShape(QFrame::NoFrame);
    // The read-only text takes the window colour as its background, so it reads as a message
    // rather than an input field.
    QPalette pal = memText->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    memText->setPalette(pal);

    lblTimer = new QLabel(this);
    lblTimer->setObjectName(QStringLiteral("lblTimer"));

    btnRetry = new QPushButton(QStringLiteral("Retry"), this);
    btnRetry->setObjectName(QStringLiteral("btnRetry"));
    btnRetry->setVisible(false);
    // Retry stays hidden in the base dialog; TfrmServerMaintenance shows it.
    connect(btnRetry, &QPushButton::clicked, this, [this] { done(mrOk); });

    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The base Cancel ends with mrAbort; TfrmServerMaintenance rebinds it to mrCancel.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrAbort); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblTimer, 1);
    buttons->addWidget(btnRetry);
    buttons->addWidget(btnCancel);
    auto *column = new QVBoxLayout(this);
    column->addWidget(memText, 1);
    column->addLayout(buttons);
    resize(420, 200);

    tmrCountDown = new QTimer(this);
    tmrCountDown->setObjectName(QStringLiteral("tmrCountDown"));
    tmrCountDown->setInterval(1000);
    // Whole seconds on screen: a coarse timer may tick up to 5 % early.
    tmrCountDown->setTimerType(Qt::PreciseTimer);
    connect(tmrCountDown, &QTimer::timeout, this, [this] { CountDownStep(); });
}

TfrmTimerDialog::~TfrmTimerDialog() = default;

int TfrmTimerDialog::Execute(const QString &message, int seconds)
{
    memText->setPlainText(message);
    // A negative count is treated as 0; TotalSeconds is kept so TfrmServerMaintenance::done can
    // start the same count again.
    TotalSeconds = RemainingSeconds = qMax(0, seconds);
    // Clears any result left from an earlier Execute on this reused dialog.
    setResult(mrNone);
    // The first step shows the full count at once; a shown dialog closes one second after
    // it has shown 0.
    CountDownStep();
    tmrCountDown->start();
    // Returns the value that reached done(): mrOk when the count ran out, mrAbort for Cancel, Esc
    // or the close button.
    return exec();
}

void TfrmTimerDialog::CountDownStep()
{
    // N seconds show N, N - 1, ..., 0; the dialog closes one second after showing 0.
    if (RemainingSeconds < 0 && isVisible()) {
        done(mrOk);
        return;
    }
    lblTimer->setText(fillSeconds(CountDownFormat, RemainingSeconds));
    --RemainingSeconds;
    // Paints the label now instead of waiting for the event loop.
    lblTimer->repaint();
}

void TfrmTimerDialog::done(int result)
{
    // Every close stops the timer, so no step runs on a hidden dialog; Execute starts it again.
    tmrCountDown->stop();
    QDialog::done(result);
}

void TfrmTimerDialog::reject()
{
    // Esc counts as the Cancel button.
    btnCancel->click();
}

void TfrmTimerDialog::closeEvent(QCloseEvent *event)
{
    // The window's own close button counts as the Cancel button too.
    event->ignore();
    btnCancel->click();
}

// --- TfrmServerMaintenance --------------------------------------------------------------------

TfrmServerMaintenance::TfrmServerMaintenance(TdmMain *dm, QWidget *parent)
    : TfrmTimerDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmServerMaintenance"));
    setWindowTitle(QStringLiteral("Server Maintenance"));
    CountDownFormat = QStringLiteral("Will retry in %d seconds");
    btnRetry->setVisible(true);
    // Removes the base lambda connected to this dialog; otherwise it would still run first and
    // pass mrAbort to done().
    disconnect(btnCancel, &QPushButton::clicked, this, nullptr);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfrmServerMaintenance::showEvent(QShowEvent *event)
{
    TfrmTimerDialog::showEvent(event);
    if (!m_dm)
        return;
    // While reconnecting, the socket's disconnect does not start the reconnect alternation.
    m_dm->Reconnecting = true;
    m_dm->HeartBeatPending = false;
    if (m_dm->AstaClient->isConnected())
        m_dm->Disconnect();
    // Nothing in this class starts the heart-beat timer again.
    m_dm->tmrHeartBeat->stop();
}

void TfrmServerMaintenance::CountDownStep()
{
    // A login completed meanwhile: close at this step.
    if (isVisible() && m_dm && !m_dm->Reconnecting)
        RemainingSeconds = -1;
    // With RemainingSeconds at -1 and the dialog visible, the base step closes it with mrOk, which
    // done() then lets through because Reconnecting is false.
    TfrmTimerDialog::CountDownStep();
}

void TfrmServerMaintenance::done(int result)
{
    // Closes for Cancel, for mrOk once no reconnect is pending (a login completed), and always
    // without a data module. Only mrOk while Reconnecting stays true gets past, which is either
    // the run-out or Retry.
    if (result == mrCancel || (result == mrOk && !(m_dm && m_dm->Reconnecting)) || !m_dm) {
        TfrmTimerDialog::done(result);
        return;
    }
    // The count-down ran out or Retry was pressed while the server is still away: try to
    // connect, and count down again.
    qCInfo(lcConnectionDialogs) << "server maintenance: connection attempt";
    m_dm->Activate();
    // start() restarts the interval from now, so e.g. with 10 seconds the next tick shows 10 again
    // and the count repeats.
    RemainingSeconds = TotalSeconds;
    setResult(mrNone);
    tmrCountDown->start();
}

// --- TfrmReconnect ------------------------------------------------------------------------------

TfrmReconnect::TfrmReconnect(TdmMain *dm, TReconnectHooks hooks, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_dm(dm), m_hooks(std::move(hooks))
{
    // It belongs to the window in front (TdmMainWidgetUi::showReconnect): above that window
    // by the window manager's own rule, and under the messages that come after it.
    setObjectName(QStringLiteral("frmReconnect"));
    setModal(true);
    buildUi();
}

TfrmReconnect::~TfrmReconnect() = default;

void TfrmReconnect::buildUi()
{
    // The title begins with the application name from the connection settings.
    setWindowTitle(connectionSettings().GetAppName() + QStringLiteral(" - ") +
                   QStringLiteral("Waiting for Reconnect"));
    const int width = 380;

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setText(
        QStringLiteral("Application cannot connect to the Server.\r\nWait some time "
                       "and press Reconnect button\r\nor exit Application.")
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    lblMessage->setGeometry(12, 10, width - 24, 56);

    // What the dialog does: connecting, or why the last attempt failed.
    for (int i = 0; i < 3; ++i) {
        lblStatus[i] = new QLabel(this);
        lblStatus[i]->setObjectName(QStringLiteral("lblStatus%1").arg(i + 1));
        lblStatus[i]->setVisible(false);
    }
    lblStatus[0]->setGeometry(12, 66, width - 24, 36);
    lblStatus[0]->setWordWrap(true);
    lblStatus[0]->setVisible(true);

    btnReconnect = new QPushButton(QStringLiteral("&Reconnect"), this);
    btnReconnect->setObjectName(QStringLiteral("btnReconnect"));
    btnReconnect->setGeometry(12, 106, 170, 28);
    btnReconnect->setDefault(true);
    connect(btnReconnect, &QPushButton::clicked, this, &TfrmReconnect::Reconnect);

    btnExit = new QPushButton(QStringLiteral("E&xit Application"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(width - 182, 106, 170, 28);
    connect(btnExit, &QPushButton::clicked, this, [this] { done(mrCancel); });

    rgAltServers = new QGroupBox(QStringLiteral(" Alternative Servers "), this);
    rgAltServers->setObjectName(QStringLiteral("rgAltServers"));
    rgAltServersItems = new QButtonGroup(rgAltServers);

    settings::IniFile *ini = m_dm ? m_dm->iniFile() : nullptr;
    // No data module, no INI file or a negative Count all give no alternatives.
    m_count = ini ? qMax(0, ini->ReadInteger(kAltSection, QStringLiteral("Count"), 0)) : 0;
    if (m_count == 0) {
        rgAltServers->setVisible(false);
        // Without alternatives the dialog ends 12 pixels below the buttons: bottom() of the 106 +
        // 28 button row is 133, so the height is 145.
        setFixedSize(width, btnExit->geometry().bottom() + 12);
    } else {
        const TConnectionSettings &cs = connectionSettings();
        const QString current = cs.GetHost() + QLatin1Char(':') + QString::number(cs.GetPort());
        // The first entry whose "host:port" equals the current connection is selected; when none
        // does, the first entry is. Port defaults to 9201.
        int selected = 0;
        for (int i = 1; i <= m_count; ++i) {
            const QString host = ini->ReadString(kAltSection, QStringLiteral("Host%1").arg(i));
            const int port = ini->ReadInteger(kAltSection, QStringLiteral("Port%1").arg(i), 9201);
            const QString text = host + QLatin1Char(':') + QString::number(port);
            auto *radio = new QRadioButton(text, rgAltServers);
            radio->setObjectName(QStringLiteral("rbAltServer%1").arg(i));
            radio->setGeometry(10, 20 + 16 * (i - 1), width - 44, 16);
            // Button ids are 0-based (entry i gets id i - 1), which SelectedAltServer and
            // Reconnect rely on.
            rgAltServersItems->addButton(radio, i - 1);
            if (text == current && selected == 0)
                selected = i;
        }
        rgAltServersItems->button(selected > 0 ? selected - 1 : 0)->setChecked(true);
        // Each radio button is 16 pixels high, so e.g. Count 2 gives a 60-pixel group box below
        // the buttons.
        rgAltServers->setGeometry(12, btnExit->geometry().bottom() + 12, width - 24, 16 * m_count + 28);
        setFixedSize(width, rgAltServers->geometry().bottom() + 12);
    }

    tmrConnect = new QTimer(this);
    tmrConnect->setObjectName(QStringLiteral("tmrConnect"));
    tmrConnect->setInterval(1000);
    // Whole seconds on screen: a coarse timer may tick up to 5 % early.
    tmrConnect->setTimerType(Qt::PreciseTimer);
    connect(tmrConnect, &QTimer::timeout, this, &TfrmReconnect::tmrConnectTimer);
}

int TfrmReconnect::SelectedAltServer() const
{
    // One radio button is always checked after buildUi, so with alternatives this is 0 … Count -
    // 1.
    return m_count > 0 ? rgAltServersItems->checkedId() : -1;
}

void TfrmReconnect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    btnReconnect->setFocus();
    // Every show starts fresh: no attempt running, the last connection error named, and a full
    // count-down.
    m_attempting = false;
    const QString why = m_dm ? m_dm->LastConnectionError : QString();
    lblStatus[0]->setText(why.isEmpty() ? QString() : QStringLiteral("Not connected: ") + why);
    startCountDown();
}

void TfrmReconnect::keyPressEvent(QKeyEvent *event)
{
    // Ending the program takes the Exit button: a stray Esc leaves the dialog waiting.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmReconnect::startCountDown()
{
    // The count starts at CountDownSeconds and is shown at once.
    ConnectTag = CountDownSeconds;
    showCountDown();
    tmrConnect->start();
}

void TfrmReconnect::showCountDown()
{
    btnReconnect->setText(QStringLiteral("&Reconnect (") + QString::number(ConnectTag) +
                          QStringLiteral(" sec)"));
}

void TfrmReconnect::tmrConnectTimer()
{
    // Shows 30 down to 0, one a second; the tick after 0 starts the attempt, so it begins about 31
    // seconds after the count starts.
    if (ConnectTag < 1) {
        Reconnect();
        return;
    }
    --ConnectTag;
    showCountDown();
}

void TfrmReconnect::Reconnect()
{
    // The count-down stops for the attempt, whether the timer or the button started it;
    // AttemptFailed starts it again.
    tmrConnect->stop();
    if (!m_dm)
        return;
    if (m_count > 0) {
        settings::IniFile *ini = m_dm->iniFile();
        // Back to the 1-based key numbers of the INI section.
        const int n = SelectedAltServer() + 1;
        const QString hostSwitch =
            ucl::GetCommandLineSwitch(QStringLiteral("HOST"), QStringLiteral("localhost"), true);
        const QString host = ini->ReadString(kAltSection, QStringLiteral("Host%1").arg(n));
        const int port = ini->ReadInteger(kAltSection, QStringLiteral("Port%1").arg(n), 9201);
        TConnectionSettings &cs = connectionSettings();
        // An empty HostN falls back to the HOST command-line switch, or "localhost" without it.
        cs.SetHost(host.isEmpty() ? hostSwitch : host);
        cs.SetPort(port);
        if (m_hooks.refreshCaption) {
            // A failing caption rebuild is only logged; the attempt goes on with the new settings.
            try {
                m_hooks.refreshCaption();
            } catch (const std::exception &e) {
                qCWarning(lcConnectionDialogs) << "caption not rebuilt:" << e.what();
            }
        }
    }
    const QString server = connectionSettings().GetHost() + QLatin1Char(':') +
                           QString::number(connectionSettings().GetPort());
    qCInfo(lcConnectionDialogs).noquote() << "reconnecting to" << server;
    // Already connected and logged in: no attempt starts and the count-down stays stopped.
    if (m_dm->AstaClient->isConnected() && m_dm->AstaClient->isLoggedIn())
        return;
    m_attempting = true;
    // While an attempt runs the button shows no seconds.
    btnReconnect->setText(QStringLiteral("&Reconnect"));
    lblStatus[0]->setText(QStringLiteral("Connecting to %1...").arg(server));
    m_dm->ReconnectNow();
}

void TfrmReconnect::AttemptFailed(const QString &why)
{
    m_attempting = false;
    // An empty reason still names the state, so the status line is never blank after a failure.
    lblStatus[0]->setText(why.isEmpty() ? QStringLiteral("Not connected.")
                                        : QStringLiteral("Not connected: ") + why);
    // A failed attempt starts a full new count-down.
    startCountDown();
}

void TfrmReconnect::AttemptRefused(const QString &why)
{
    // Trying again with the same login would be refused again: the user decides.
    tmrConnect->stop();
    m_attempting = false;
    btnReconnect->setText(QStringLiteral("&Reconnect"));
    lblStatus[0]->setText(why);
}

void TfrmReconnect::done(int result)
{
    tmrConnect->stop();
    // Every close ends the count-down and the attempt flag. closeReconnect calls QDialog::done
    // directly, so its mrOk never reaches this override.
    m_attempting = false;
    QDialog::done(result);
    // Exit (mrCancel) and a rejected dialog end the program through the hook.
    if (result == mrCancel || result == QDialog::Rejected) {
        if (m_hooks.closeMainWindow)
            m_hooks.closeMainWindow();
    }
}

// --- TdmMainWidgetUi ----------------------------------------------------------------------------

TdmMainWidgetUi::TdmMainWidgetUi(TdmMain *dm) : m_dm(dm) {}

TdmMainWidgetUi::~TdmMainWidgetUi()
{
    // Balances the wait cursor that serverWaiting(true) set and never took back.
    if (m_serverWaitShown)
        QApplication::restoreOverrideCursor();
    // Without a main window the dialogs have no parent to take them along.
    delete m_reconnect.data();
    // Deleting through a QPointer whose dialog is already gone deletes null, which does nothing.
    delete m_maintenance.data();
    delete m_timerDialog.data();
}

TfrmTimerDialog *TdmMainWidgetUi::timerDialog()
{
    // The dialog's parent is the main window set at creation; a later setMainWindow does not
    // reparent it.
    if (!m_timerDialog)
        m_timerDialog = new TfrmTimerDialog(m_mainWindow);
    return m_timerDialog;
}

TfrmServerMaintenance *TdmMainWidgetUi::serverMaintenanceDialog()
{
    if (!m_maintenance)
        m_maintenance = new TfrmServerMaintenance(m_dm, m_mainWindow);
    return m_maintenance;
}

TfrmReconnect *TdmMainWidgetUi::ensureReconnectDialog()
{
    if (!m_reconnect) {
        TReconnectHooks hooks;
        // The hook calls back into this object, which deletes the dialog in its destructor.
        hooks.closeMainWindow = [this] { closeMainWindow(); };
        hooks.refreshCaption = m_refreshCaption;
        m_reconnect = new TfrmReconnect(m_dm, std::move(hooks), m_mainWindow);
    }
    return m_reconnect;
}

QWidget *TdmMainWidgetUi::owner() const
{
    // Over the window in front (an editor, the preview), which the main window's box would
    // not be.
    if (m_mainWindow && m_mainWindow->isVisible())
        return frontWindow();
    // While the main window is hidden, the owner the caller supplies comes first, then the main
    // window itself, which may be null.
    if (m_messageOwner)
        if (QWidget *w = m_messageOwner())
            return w;
    return m_mainWindow;
}

void TdmMainWidgetUi::information(const QString &caption, const QString &text)
{
    QMessageBox::information(owner(), caption, text);
}

bool TdmMainWidgetUi::askPassword(const QString &caption, const QString &text, QString &password,
                                  bool &remember)
{
    // The password dialog is parented to the main window, not to owner().
    QDialog dlg(m_mainWindow);
    dlg.setObjectName(QStringLiteral("dlgPassword"));
    dlg.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dlg);
    auto *prompt = new QLabel(text, &dlg);
    prompt->setObjectName(QStringLiteral("lblPassword"));
    layout->addWidget(prompt);
    auto *txtPassword = new QLineEdit(&dlg);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(txtPassword);
    auto *cbxRemember = new QCheckBox(QStringLiteral("Keep it in the desktop's keyring"), &dlg);
    cbxRemember->setObjectName(QStringLiteral("cbxRemember"));
    layout->addWidget(cbxRemember);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->setObjectName(QStringLiteral("btnsPassword"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    // On Cancel, password and remember keep their previous values.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    password = txtPassword->text();
    remember = cbxRemember->isChecked();
    return true;
}

void TdmMainWidgetUi::warning(const QString &caption, const QString &text)
{
    QMessageBox::warning(owner(), caption, text);
}

void TdmMainWidgetUi::error(const QString &caption, const QString &text)
{
    QMessageBox::critical(owner(), caption, text);
}

bool TdmMainWidgetUi::retry(const QString &caption, const QString &text)
{
    // The question belongs to the transfer the update window shows, over that window; the
    // main window is not shown yet while the program updates itself.
    QWidget *parent = IsUpdateWindowShown() ? UpdateWindow() : owner();
    // True only when the user picks Retry.
    return QMessageBox::warning(parent, caption, text, QMessageBox::Retry | QMessageBox::Cancel) ==
           QMessageBox::Retry;
}

void TdmMainWidgetUi::countDown(const QString &message, int seconds)
{
    // The result is not used: Cancel and the run-out both just end the message.
    timerDialog()->Execute(message, seconds);
}

bool TdmMainWidgetUi::serverMaintenance(const QString &message, int seconds)
{
    // True only when the user pressed Cancel; a run-out or a completed login closes with mrOk and
    // gives false.
    return serverMaintenanceDialog()->Execute(message, seconds) == mrCancel;
}

QWidget *TdmMainWidgetUi::frontWindow() const
{
    // The reconnect dialog is freed after a successful reconnect: nothing goes with it.
    QWidget *front = ucl::FrontWindow(m_reconnect);
    if (!front || !front->isVisible())
        front = m_mainWindow;
    return front;
}

void TdmMainWidgetUi::showReconnect()
{
    if (m_maintenance && m_maintenance->isVisible()) {
        // The maintenance dialog retries on its own count-down and waits for the login
        // that ends the reconnect; it stays the one dialog shown.
        if (m_dm)
            m_dm->Reconnecting = true;
        return;
    }
    TfrmReconnect *dialog = ensureReconnectDialog();
    // While the dialog is already in its exec(), a second request returns instead of nesting
    // another.
    if (dialog->isVisible())
        return;
    // Over the window in front (an open editor stays in front of the main window).
    QWidget *front = frontWindow();
    if (front && dialog->parentWidget() != front)
        dialog->setParent(front, dialog->windowFlags());
    // Blocks until done(): Exit ends the program, closeReconnect ends it with mrOk.
    dialog->exec();
}

void TdmMainWidgetUi::closeReconnect()
{
    if (m_reconnect) {
        TfrmReconnect *dialog = m_reconnect;
        // Cleared before closing, so reconnectShowing and the reconnect hooks see no dialog while
        // it finishes.
        m_reconnect = nullptr;
        // It may still be inside its own exec(): that returns OK, and the dialog is freed
        // once it has.
        if (dialog->isVisible())
            dialog->QDialog::done(mrOk);
        dialog->hide();
        dialog->deleteLater();
    }
}

bool TdmMainWidgetUi::reconnectShowing() const
{
    return m_reconnect && m_reconnect->isVisible();
}

void TdmMainWidgetUi::reconnectFailed(const QString &why)
{
    if (m_reconnect)
        m_reconnect->AttemptFailed(why);
}

void TdmMainWidgetUi::reconnectRefused(const QString &why)
{
    if (m_reconnect)
        m_reconnect->AttemptRefused(why);
}

void TdmMainWidgetUi::retryReconnect()
{
    if (reconnectShowing())
        m_reconnect->Reconnect();
    else if (m_dm)
        m_dm->ReconnectNow();
}

void TdmMainWidgetUi::serverWaiting(bool waiting)
{
    // Repeated calls with the same value do nothing, so each setOverrideCursor has exactly one
    // restoreOverrideCursor.
    if (waiting == m_serverWaitShown)
        return;
    m_serverWaitShown = waiting;
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    if (m_serverWaitText)
        m_serverWaitText(waiting);
}

void TdmMainWidgetUi::closeMainWindow()
{
    if (!m_mainWindow) {
        terminate();
        return;
    }
    // Before the first login the main window is not shown: closing it would not end the
    // program by itself.
    const bool shown = m_mainWindow->isVisible();
    // A refused close (the window ignored its close event) leaves everything as it was.
    if (!m_mainWindow->close())
        return;
    // The program ends: requests still waiting for a reconnect give up.
    if (m_dm)
        m_dm->AbandonReconnect();
    // Visibility was read before close(), since close() hides the window.
    if (!shown)
        terminate();
}

void TdmMainWidgetUi::terminate()
{
    if (m_dm)
        m_dm->AbandonReconnect();
    // The queued quit runs once control returns to the event loop, so the current call finishes
    // first.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TdmMainWidgetUi::beep()
{
    QApplication::beep();
}

QString TdmMainWidgetUi::activeTabCaption() const
{
    return m_tabCaption ? m_tabCaption() : QString();
}

QString TdmMainWidgetUi::activeWindowCaption() const
{
    const QWidget *active = QApplication::activeWindow();
    return active ? active->windowTitle() : QString();
}
