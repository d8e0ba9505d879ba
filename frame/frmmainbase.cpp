#include "frame/frmmainbase.h"

#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/frmclientupdate.h"
#include "frame/mainwindowtexts.h"
#include "frame/menumerge.h"
#include "frame/ucl/files.h"
#include "frame/ucl/widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "fendrake.frame.mainwindow", QtWarningMsg)

namespace {

const QColor clGray(0x80, 0x80, 0x80);

QAction *separator(QMenu *menu, const char *name)
{
    QAction *action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The long part of a "short|long" hint; a hint without '|' is both.
QString longHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace

TfrmMainBase::TfrmMainBase(QWidget *parent) : QMainWindow(parent)
{
    // Boxes and questions with no window in front come up over this one.
    ucl::SetMainWindow(this);
    buildUi();
    FormCreate();
}

TfrmMainBase::~TfrmMainBase()
{
    // The widgets below are destroyed after this object has stopped being a main window:
    // the MDI area and the tab set signal their last changes then, and nothing of this
    // window may answer them any more.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void TfrmMainBase::buildUi()
{
    setWindowState(Qt::WindowMaximized);
    // Room for the menu, the caption panel, a few rows of a list and the status bar.
    setMinimumSize(640, 420);

    // Base menu; the group index orders the top-level menus of the frame and its children.
    QMenuBar *mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    File1 = mnuMain->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->menuAction()->setObjectName(File1->objectName());
    File1->menuAction()->setProperty("GroupIndex", 1);
    mniChangePassword = item(File1, "mniChangePassword", QStringLiteral("Change Password"));
    N1010 = separator(File1, "N1010");
    mniPrinterSetup = item(File1, "mniPrinterSetup", QStringLiteral("Printer Setup..."));
    N1009 = separator(File1, "N1009");
    itmExit = item(File1, "itmExit", QStringLiteral("E&xit"));
    Help1 = mnuMain->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setObjectName(Help1->objectName());
    Help1->menuAction()->setProperty("GroupIndex", 5);
    WhatisNew1 = item(Help1, "WhatisNew1", QStringLiteral("What is New..."));
    N2009 = separator(Help1, "N2009");
    itmAbout = item(Help1, "itmAbout", QStringLiteral("&About..."));

    connect(mniChangePassword, &QAction::triggered, this, &TfrmMainBase::mniChangePasswordClick);
    connect(mniPrinterSetup, &QAction::triggered, this, &TfrmMainBase::mniPrinterSetupClick);
    connect(itmExit, &QAction::triggered, this, &TfrmMainBase::itmExitClick);
    connect(WhatisNew1, &QAction::triggered, this, &TfrmMainBase::WhatisNew1Click);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Caption panel: the selected tab's text in bold yellow on grey, the tab bar at its right.
    pnlTop = new QLabel(QStringLiteral("  Jobs"), central);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setAutoFillBackground(true);
    QPalette captionPalette = pnlTop->palette();
    captionPalette.setColor(QPalette::Window, clGray);
    captionPalette.setColor(QPalette::WindowText, Qt::yellow);
    pnlTop->setPalette(captionPalette);
    QFont captionFont(QStringLiteral("MS Sans Serif"));
    captionFont.setPixelSize(14);
    captionFont.setBold(true);
    pnlTop->setFont(captionFont);
    pnlTop->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlTop->installEventFilter(this);

    tabMain = new TrbTabSet(pnlTop);
    tabMain->setObjectName(QStringLiteral("tabMain"));
    tabMain->setBackgroundColor(clGray);
    tabMain->setDitherBackground(false);
    tabMain->setDrawTopLine(false);
    connect(tabMain, &TrbTabSet::OnChange, this, &TfrmMainBase::tabMainChange);
    auto *topRow = new QHBoxLayout(pnlTop);
    topRow->setSpacing(0);
    topRow->addWidget(tabMain, 1);
    // The panel is 21 pixels high, or as high as the tab row needs with the current font.
    pnlTop->setFixedHeight(qMax(21, tabMain->RowHeight() + 3));
    tabMain->setFixedHeight(pnlTop->height());
    placeTabBar();
    column->addWidget(pnlTop);

    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    column->addWidget(mdiArea, 1);
    setCentralWidget(central);
    m_menuMerger = new TMenuMerger(mnuMain, this);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &TfrmMainBase::mergeChildMenus);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &TfrmMainBase::mdiAreaSubWindowActivated);
    // Ctrl+Tab moves along the tabs, Ctrl+Shift+Tab back.
    auto *nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    nextTab->setObjectName(QStringLiteral("NextTab"));
    connect(nextTab, &QShortcut::activated, this, [this] { SelectNextTab(1); });
    auto *previousTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    previousTab->setObjectName(QStringLiteral("PreviousTab"));
    connect(previousTab, &QShortcut::activated, this, [this] { SelectNextTab(-1); });

    // Status bar: panel 0 takes the free width (long hints), then progress and record count.
    stbMain = statusBar();
    stbMain->setObjectName(QStringLiteral("stbMain"));
    const char *panelNames[3] = {"stbGeneral", "stbProgress", "stbRecordCount"};
    const QString panelTexts[3] = {QStringLiteral("General"), QStringLiteral("Progress"),
                                   QStringLiteral("Record Count")};
    // Design widths, widened where the font needs more room for the longest usual text.
    const QString widestTexts[3] = {QString(), QStringLiteral("Connecting..."),
                                    QStringLiteral("88,888 of 88,888 ( 100.0% )")};
    const int panelWidths[3] = {300, 120, 100};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(panelTexts[i], stbMain);
        panel->setObjectName(QString::fromLatin1(panelNames[i]));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        if (i == 0) {
            // Takes all free width; the size grip keeps the square at the right end.
            panel->setMinimumWidth(0);
            stbMain->addWidget(panel, 1);
        } else {
            const int needed = panel->fontMetrics().horizontalAdvance(widestTexts[i]) +
                               2 * panel->frameWidth() + 8;
            panel->setFixedWidth(qMax(panelWidths[i], needed));
            stbMain->addWidget(panel);
        }
        stbPanels[i] = panel;
    }
    m_recordCountWidth = stbPanels[2]->width();
}

void TfrmMainBase::FormCreate()
{
    RefreshCaption();
    m_transferActive = false;
    // Application-wide screen-capture keys; a key another program holds simply never arrives.
    for (int id = 1; id <= 5; ++id) {
        auto *shortcut =
            new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(Qt::Key_F1 + id - 1)), this);
        shortcut->setObjectName(QStringLiteral("HotKey%1").arg(id));
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, id] { emit HotKey(id); });
    }
}

void TfrmMainBase::setHooks(TfrmMainHooks hooks)
{
    m_hooks = std::move(hooks);
    RefreshCaption();
}

void TfrmMainBase::RefreshCaption()
{
    if (!m_captionNamesLogin)
        setWindowTitle(connectionSettings().GetAppName());
    else if (m_hooks.BuildConnectionCaption)
        setWindowTitle(m_hooks.BuildConnectionCaption());
}

void TfrmMainBase::setCaptionNamesLogin(bool on)
{
    m_captionNamesLogin = on;
    RefreshCaption();
}

void TfrmMainBase::placeTabBar()
{
    // The tab bar takes the panel's width right of the caption text.
    const int captionWidth = pnlTop->fontMetrics().horizontalAdvance(pnlTop->text());
    pnlTop->layout()->setContentsMargins(captionWidth + 8, 0, 0, 0);
}

void TfrmMainBase::SelectTab(const QString &Name)
{
    const QString wanted = mainwindow::NormalisedName(Name);
    for (int i = 0; i < tabMain->Tabs()->count(); ++i) {
        if (mainwindow::NormalisedName(tabMain->Tabs()->at(i)) == wanted) {
            tabMain->setTabIndex(i);
            return;
        }
    }
    qCDebug(lcMainWindow) << "no tab named" << Name;
}

void TfrmMainBase::tabMainChange(int NewTab, bool *AllowChange)
{
    Q_UNUSED(AllowChange);
    // Clearing the selection leaves the caption and the windows as they are.
    if (NewTab < 0 || NewTab >= tabMain->Tabs()->count())
        return;
    const QString text = tabMain->Tabs()->at(NewTab);
    pnlTop->setText(text);
    placeTabBar();
    // The counts and the read progress of the list left behind are not the next one's.
    ClearRecordCount();
    ShowReadProgress(-1);
    // No half-drawn states while the windows swap.
    const bool wasSwitching = m_switchingTab;
    m_switchingTab = true;
    setUpdatesEnabled(false);
    ShowTabWindow(text);
    setUpdatesEnabled(true);
    m_switchingTab = wasSwitching;
}

void TfrmMainBase::ShowTabWindow(const QString &Name)
{
    const QString wanted = mainwindow::NormalisedName(Name);
    const auto children = mdiArea->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow *shown = nullptr;
    for (QMdiSubWindow *child : children) {
        if (mainwindow::NormalisedName(child->windowTitle()) == wanted) {
            shown = child;
            break;
        }
    }
    if (!shown) {
        qCDebug(lcMainWindow) << "no window for tab" << Name;
        return;
    }
    shown->showMaximized();
    mdiArea->setActiveSubWindow(shown);
    // Only the window of the selected tab is shown: neither the Tab key nor the area's own
    // window cycling reaches a list behind it (or one the user has no tab for).
    for (QMdiSubWindow *child : children)
        if (child != shown)
            child->hide();
}

void TfrmMainBase::mdiAreaSubWindowActivated(QMdiSubWindow *window)
{
    if (!window || m_switchingTab || tabMain->Tabs()->count() == 0)
        return;
    const QString caption = window->windowTitle();
    for (int i = 0; i < tabMain->Tabs()->count(); ++i) {
        if (mainwindow::SameName(tabMain->Tabs()->at(i), caption)) {
            if (i != tabMain->TabIndex())
                tabMain->setTabIndex(i);
            return;
        }
    }
    // A window without a tab: no tab is selected and the caption panel names the window.
    const bool wasSwitching = m_switchingTab;
    m_switchingTab = true;
    tabMain->setTabIndex(-1);
    m_switchingTab = wasSwitching;
    pnlTop->setText(caption);
    placeTabBar();
}

void TfrmMainBase::SelectNextTab(int step)
{
    const int count = int(tabMain->Tabs()->count());
    if (count == 0)
        return;
    const int from = tabMain->TabIndex() < 0 ? (step > 0 ? -1 : 0) : tabMain->TabIndex();
    tabMain->setTabIndex(((from + step) % count + count) % count);
}

QMdiSubWindow *TfrmMainBase::AddListWindow(QWidget *window)
{
    QMdiSubWindow *child = mdiArea->addSubWindow(window, Qt::FramelessWindowHint);
    child->setObjectName(window->objectName() + QStringLiteral("Frame"));
    child->showMaximized();
    return child;
}

QWidget *TfrmMainBase::ActiveListWindow() const
{
    const QMdiSubWindow *sub = mdiArea->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

void TfrmMainBase::mergeChildMenus(QMdiSubWindow *active)
{
    // A dialog taking the focus deactivates the area; the child in front keeps its menus.
    if (!active)
        active = mdiArea->currentSubWindow();
    m_menuMerger->merge(active ? active->widget() : nullptr);
}

void TfrmMainBase::ShowRecordCount(int Count, int Total)
{
    ShowRecordCount(Count, Total, QString());
}

void TfrmMainBase::ShowRecordCount(int Count, int Total, const QString &Label)
{
    stbPanels[2]->setText(mainwindow::RecordCountText(Count, Total, Label));
    fitRecordCountPanel();
    stbMain->repaint();
}

void TfrmMainBase::ClearRecordCount()
{
    stbPanels[2]->clear();
    fitRecordCountPanel();
    stbMain->repaint();
}

void TfrmMainBase::fitRecordCountPanel()
{
    // A category's name makes the text longer than the panel's design width.
    QLabel *panel = stbPanels[2];
    const int needed =
        panel->fontMetrics().horizontalAdvance(panel->text()) + 2 * panel->frameWidth() + 8;
    panel->setFixedWidth(qMax(m_recordCountWidth, needed));
}

void TfrmMainBase::ShowReadProgress(qint64 Rows)
{
    // A transfer that reports its own progress keeps the panel.
    if (m_transferActive)
        return;
    stbPanels[1]->setText(Rows < 0 ? QString() : mainwindow::ReadProgressText(Rows));
    stbMain->repaint();
}

void TfrmMainBase::ShowProgress(QObject *Sender, int Total, int Received)
{
    Q_UNUSED(Sender);
    m_transferActive = Total > mainwindow::TransferReportThreshold;
    m_transferTotal = m_transferActive ? Total : 0;
    m_transferReceived = m_transferActive ? Received : 0;
    QString text;
    if (Total == -1)
        text = QStringLiteral("Connecting...");
    else if (m_transferTotal > 0)
        text = mainwindow::ProgressPercentText(m_transferReceived, m_transferTotal);
    stbPanels[1]->setText(text);
    stbMain->repaint();
}

void TfrmMainBase::ShowServerWait(bool waiting)
{
    QLabel *panel = stbPanels[0];
    if (waiting) {
        if (panel->text() != ServerWaitText())
            m_textBeforeServerWait = panel->text();
        panel->setText(ServerWaitText());
    } else if (panel->text() == ServerWaitText()) {
        panel->setText(m_textBeforeServerWait);
    }
    stbMain->repaint();
}

QString TfrmMainBase::GetActiveTabName() const
{
    const int index = tabMain->TabIndex();
    return index < 0 ? QString() : tabMain->Tabs()->at(index);
}

void TfrmMainBase::setUpdateBusy(bool busy)
{
    SetUpdateBusy(busy);
}

bool TfrmMainBase::UpdateBusy() const
{
    return IsUpdateBusy();
}

void TfrmMainBase::closeEvent(QCloseEvent *event)
{
    // An update of the program must finish first; the user closes again afterwards.
    const bool updateWindow = m_hooks.IsUpdateWindowShown && m_hooks.IsUpdateWindowShown();
    if (IsUpdateBusy() || updateWindow) {
        qCInfo(lcMainWindow) << "close refused while the program is being updated";
        event->ignore();
        return;
    }
    // Each list window hears of the close (saves its layout, closes its data) first; one that
    // refuses keeps the program open.
    mdiArea->closeAllSubWindows();
    if (!mdiArea->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TfrmMainBase::event(QEvent *event)
{
    // Hints go to the first panel, leaving the other panels in place.
    if (event->type() == QEvent::StatusTip) {
        stbPanels[0]->setText(longHint(static_cast<QStatusTipEvent *>(event)->tip()));
        return true;
    }
    return QMainWindow::event(event);
}

bool TfrmMainBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlTop && event->type() == QEvent::MouseButtonDblClick)
        pnlTopDblClick();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMainBase::itmExitClick()
{
    close();
}

void TfrmMainBase::mniPrinterSetupClick()
{
    if (m_hooks.ShowPrinterSetup)
        m_hooks.ShowPrinterSetup();
}

QString TfrmMainBase::WhatsNewFile(const QString &programDir)
{
    return ucl::FindPathNoCase(programDir, {QStringLiteral("Shared"), QStringLiteral("WhatsNew.pdf")});
}

void TfrmMainBase::WhatisNew1Click()
{
    const QString file = WhatsNewFile(QCoreApplication::applicationDirPath());
    if (!QFileInfo::exists(file)) {
        // The user learns what is missing, not where this workstation keeps its files.
        QMessageBox::information(this, connectionSettings().GetAppName(),
                                 QStringLiteral("The help file \"%1\" is not installed.")
                                     .arg(QFileInfo(file).fileName()));
        return;
    }
    if (!ucl::OpenDocument(file))
        QMessageBox::information(this, connectionSettings().GetAppName(),
                                 ucl::NoProgramText(file));
}

void TfrmMainBase::mniChangePasswordClick()
{
    if (!m_hooks.RunChangePasswordDialog || !m_hooks.ChangePassword)
        return;
    QString oldPassword;
    QString newPassword;
    if (!m_hooks.RunChangePasswordDialog(oldPassword, newPassword))
        return;
    const int result = m_hooks.ChangePassword(oldPassword, newPassword);
    const QString title = connectionSettings().GetAppName();
    if (result == 0)
        QMessageBox::information(this, title, QStringLiteral("Password changed"));
    else if (result == 1)
        QMessageBox::warning(this, title, QStringLiteral("Invalid password"));
    else
        QMessageBox::warning(this, title, QStringLiteral("Cannot change password"));
}
