#pragma once

// The dialogs of the server connection (count-down message, server maintenance, reconnect)
// and the widget side of the data module's user interface.

#include "frame/dmmain.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// Results of the connection dialogs (the values QDialog::exec returns).
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3
};

// A message that closes itself after a number of seconds.
class TfrmTimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmTimerDialog(QWidget *parent = nullptr);
    ~TfrmTimerDialog() override;

    // Shows the message modally, counting down from seconds; returns the modal result.
    int Execute(const QString &message, int seconds);

    QPlainTextEdit *memText = nullptr;
    QLabel *lblTimer = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnRetry = nullptr;
    QTimer *tmrCountDown = nullptr;

    QString CountDownFormat; // "%d" stands for the seconds left
    int TotalSeconds = 0;
    int RemainingSeconds = 0;

    void done(int result) override;
    void reject() override;

protected:
    // One second of the count-down; runs once at once when the dialog starts.
    virtual void CountDownStep();
    void closeEvent(QCloseEvent *event) override;
};

// The server is down for maintenance: the connection is cut and retried every N seconds
// until a login completes or the user closes the program.
class TfrmServerMaintenance : public TfrmTimerDialog
{
    Q_OBJECT
public:
    explicit TfrmServerMaintenance(TdmMain *dm, QWidget *parent = nullptr);

    void done(int result) override;

protected:
    void CountDownStep() override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<TdmMain> m_dm;
};

// What the reconnect dialog needs from the rest of the program.
struct TReconnectHooks
{
    // The user chose to end the program.
    std::function<void()> closeMainWindow;
    // The connection settings changed (another server was chosen).
    std::function<void()> refreshCaption;
};

// The connection is lost: reconnect (to the same or an alternative server) or exit. The
// dialog stays open while it tries: each attempt starts when the count-down runs out or
// Reconnect is pressed, a failed one is named in lblStatus1 and the count-down starts
// again, and the login that succeeds closes it (TdmMainWidgetUi::closeReconnect).
class TfrmReconnect : public QDialog
{
    Q_OBJECT
public:
    TfrmReconnect(TdmMain *dm, TReconnectHooks hooks, QWidget *parent = nullptr);
    ~TfrmReconnect() override;

    // Seconds of the count-down to the next attempt.
    static constexpr int CountDownSeconds = 30;

    // Starts an attempt now, to the alternative chosen (when there are alternatives).
    void Reconnect();
    // The attempt failed (why): shown, and the count-down starts again.
    void AttemptFailed(const QString &why);
    // The server refused the login (why): shown; no attempt starts by itself.
    void AttemptRefused(const QString &why);
    bool Attempting() const { return m_attempting; }

    QLabel *lblMessage = nullptr;
    QPushButton *btnReconnect = nullptr;
    QPushButton *btnExit = nullptr;
    QGroupBox *rgAltServers = nullptr;
    QButtonGroup *rgAltServersItems = nullptr;
    QTimer *tmrConnect = nullptr;
    QLabel *lblStatus[3] = {};

    // Seconds left before the automatic reconnect.
    int ConnectTag = 0;
    int AltServerCount() const { return m_count; }
    // Index of the selected alternative, -1 when none.
    int SelectedAltServer() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void tmrConnectTimer();
    void startCountDown();
    void showCountDown();

    QPointer<TdmMain> m_dm;
    TReconnectHooks m_hooks;
    int m_count = 0;
    bool m_attempting = false;
};

// The data module's user interface with widgets: message boxes with the given captions and
// the three connection dialogs.
class TdmMainWidgetUi : public TdmMainUi
{
public:
    explicit TdmMainWidgetUi(TdmMain *dm);
    ~TdmMainWidgetUi() override;

    // The main window: parent of the boxes, closed to end the program, source of captions.
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    void setActiveTabCaption(std::function<QString()> caption)
    {
        m_tabCaption = std::move(caption);
    }
    void setRefreshCaption(std::function<void()> refresh) { m_refreshCaption = std::move(refresh); }
    // Shows (true) or takes back the main window's text for a wait for the server.
    void setServerWaitText(std::function<void(bool)> show) { m_serverWaitText = std::move(show); }
    // The window the boxes belong to while the main window is not shown yet (the splash):
    // a box must never hide under it.
    void setMessageOwner(std::function<QWidget *()> owner) { m_messageOwner = std::move(owner); }
    // The auto-created count-down dialogs; made on first use when not set.
    void setTimerDialog(TfrmTimerDialog *dialog) { m_timerDialog = dialog; }
    void setServerMaintenance(TfrmServerMaintenance *dialog) { m_maintenance = dialog; }

    TfrmTimerDialog *timerDialog();
    TfrmServerMaintenance *serverMaintenanceDialog();
    TfrmReconnect *reconnectDialog() const { return m_reconnect; }
    // Creates the reconnect dialog when it does not exist.
    TfrmReconnect *ensureReconnectDialog();

    void information(const QString &caption, const QString &text) override;
    void warning(const QString &caption, const QString &text) override;
    void error(const QString &caption, const QString &text) override;
    bool retry(const QString &caption, const QString &text) override;
    void countDown(const QString &message, int seconds) override;
    bool serverMaintenance(const QString &message, int seconds) override;
    void showReconnect() override;
    void closeReconnect() override;
    bool reconnectShowing() const override;
    void reconnectFailed(const QString &why) override;
    void reconnectRefused(const QString &why) override;
    // Another attempt after the server refused a reconnect's login: from the open dialog,
    // or a silent one.
    void retryReconnect();
    bool waitsForReconnect() const override { return true; }
    void serverWaiting(bool waiting) override;
    void closeMainWindow() override;
    void terminate() override;
    void beep() override;
    QString activeTabCaption() const override;
    QString activeWindowCaption() const override;
    // dlgPassword: txtPassword (hidden text), cbxRemember ("Keep it in the desktop's keyring").
    bool askPassword(const QString &caption, const QString &text, QString &password,
                     bool &remember) override;

private:
    QWidget *owner() const;
    // The window in front of the user, which the reconnect dialog belongs to, so that it
    // stays in front: a modal dialog (not a message box) or else the active window.
    QWidget *frontWindow() const;

    QPointer<TdmMain> m_dm;
    std::function<void(bool)> m_serverWaitText;
    bool m_serverWaitShown = false;
    QPointer<QWidget> m_mainWindow;
    std::function<QWidget *()> m_messageOwner;
    std::function<QString()> m_tabCaption;
    std::function<void()> m_refreshCaption;
    QPointer<TfrmTimerDialog> m_timerDialog;
    QPointer<TfrmServerMaintenance> m_maintenance;
    QPointer<TfrmReconnect> m_reconnect;
};
