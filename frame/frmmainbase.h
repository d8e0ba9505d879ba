#pragma once

// The main window's frame: caption panel with the tab bar, the list windows as maximised MDI
// children, the three-panel status bar and the base menu (File, Help).

#include "frame/mainwindowservices.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class TMenuMerger;
class TrbTabSet;

// What the frame needs from the rest of the program. The start sequence fills in what exists;
// an empty hook leaves its menu item without effect.
struct TfrmMainHooks
{
    // The window caption (who is logged in where).
    std::function<QString()> BuildConnectionCaption;
    // The change-password dialog: false on Cancel, else the old and the new password.
    std::function<bool(QString &OldPassword, QString &NewPassword)> RunChangePasswordDialog;
    // Sends the change to the server: 0 changed, 1 invalid password, other: not changed.
    std::function<int(const QString &OldPassword, const QString &NewPassword)> ChangePassword;
    // The printer setup dialog at no particular usage.
    std::function<void()> ShowPrinterSetup;
    // True while the update progress window exists.
    std::function<bool()> IsUpdateWindowShown;
};

class TfrmMainBase : public QMainWindow, public TMainWindowServices
{
    Q_OBJECT
public:
    explicit TfrmMainBase(QWidget *parent = nullptr);
    ~TfrmMainBase() override;

    void setHooks(TfrmMainHooks hooks);
    const TfrmMainHooks &hooks() const { return m_hooks; }

    void SelectTab(const QString &Name) override;
    // Maximises (and so brings to the front) the first list window whose caption matches Name.
    void ShowTabWindow(const QString &Name);
    void ShowRecordCount(int Count, int Total) override;
    void ShowRecordCount(int Count, int Total, const QString &Label) override;
    void ClearRecordCount() override;
    void ShowReadProgress(qint64 Rows) override;
    void ShowProgress(QObject *Sender, int Total, int Received) override;
    // "Waiting for the server…" in the general panel while a request waits without a
    // sign of the server; false puts back what the panel showed.
    void ShowServerWait(bool waiting);
    static QString ServerWaitText() { return QStringLiteral("Waiting for the server\u2026"); }
    QString GetActiveTabName() const override;
    // Selects the next (or, with a negative step, the previous) tab, wrapping round.
    void SelectNextTab(int step);

    // Adds a list window as a borderless, maximised MDI child; its caption is its window title.
    QMdiSubWindow *AddListWindow(QWidget *window);
    // The list window in front (the active MDI child, or the last active one while another
    // window of the program has the focus); null when none.
    QWidget *ActiveListWindow() const;

    // The process's update-busy flag: while it is set the window refuses to close.
    void setUpdateBusy(bool busy);
    bool UpdateBusy() const;

    // A transfer of more than 4096 bytes is being reported, and its byte counts.
    bool TransferActive() const { return m_transferActive; }
    int TransferTotal() const { return m_transferTotal; }
    int TransferReceived() const { return m_transferReceived; }

    // Sets the caption anew, e.g. after the connection settings changed.
    virtual void RefreshCaption();
    // While off (before the server has verified the login) the caption names only the
    // program, never the login as typed.
    void setCaptionNamesLogin(bool on);
    bool CaptionNamesLogin() const { return m_captionNamesLogin; }

    // The "What is New" file: Shared/WhatsNew.pdf in the program's folder; the names are
    // matched without regard to case, as file synchronisation writes it as "Shared".
    static QString WhatsNewFile(const QString &programDir);

    // Components, named as in the window's design.
    QLabel *pnlTop = nullptr;
    TrbTabSet *tabMain = nullptr;
    QMdiArea *mdiArea = nullptr;
    QStatusBar *stbMain = nullptr;
    QLabel *stbPanels[3] = {}; // "General", "Progress", "Record Count"
    QMenu *File1 = nullptr;
    QAction *mniChangePassword = nullptr;
    QAction *N1010 = nullptr;
    QAction *mniPrinterSetup = nullptr;
    QAction *N1009 = nullptr;
    QAction *itmExit = nullptr;
    QMenu *Help1 = nullptr;
    QAction *WhatisNew1 = nullptr;
    QAction *N2009 = nullptr;
    QAction *itmAbout = nullptr;

signals:
    // One of the screen-capture hot keys Ctrl+Shift+F1 .. F5 (id 1 .. 5) was pressed.
    void HotKey(int id);

public slots:
    void tabMainChange(int NewTab, bool *AllowChange);
    void itmExitClick();
    void mniPrinterSetupClick();
    void WhatisNew1Click();
    void mniChangePasswordClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Double click on the caption panel; nothing in the frame.
    virtual void pnlTopDblClick() {}
    // The caption panel's text changed: keep the tab bar clear of it.
    void placeTabBar();

private:
    void buildUi();
    void FormCreate();
    // Whatever brought a list window to the front (a key, the hand-over, a click into it),
    // the tab bar and the caption panel follow it.
    void mdiAreaSubWindowActivated(QMdiSubWindow *window);
    void fitRecordCountPanel();
    // The active child's menus (its "&Action" menu) join the menu bar.
    void mergeChildMenus(QMdiSubWindow *active);

    TfrmMainHooks m_hooks;
    TMenuMerger *m_menuMerger = nullptr;
    bool m_switchingTab = false;
    bool m_captionNamesLogin = true;
    int m_recordCountWidth = 0;
    bool m_transferActive = false;
    QString m_textBeforeServerWait;
    int m_transferTotal = 0;
    int m_transferReceived = 0;
};
