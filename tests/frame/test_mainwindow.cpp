// The main window: tabs bring list windows forward, status panels, closing during an update,
// menu handlers.

#include "frame/controls/tabset.h"
#include "frame/frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A main window with list windows captioned as given, in creation order.
struct Frame
{
    // The form comes from CreateFrmMain and is owned through the unique_ptr; each list widget goes
    // to AddListWindow, whose sub-window is kept in children in creation order, so children.at(i)
    // belongs to captions[i].
    explicit Frame(const QStringList &captions)
    {
        form.reset(CreateFrmMain());
        for (const QString &caption : captions) {
            auto *list = new QWidget;
            list->setWindowTitle(caption);
            children.append(form->AddListWindow(list));
        }
        form->show();
    }

    // Controls are found by object name, so these lookups follow the names the form gives its
    // children.
    QMdiArea *mdi() const { return form->findChild<QMdiArea *>(QStringLiteral("mdiArea")); }
    TrbTabSet *tabs() const { return form->findChild<TrbTabSet *>(QStringLiteral("tabMain")); }
    QString panel(const char *name) const
    {
        return form->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    // The last entry in StackingOrder is the topmost sub-window, the one shown in front.
    QMdiSubWindow *front() const { return mdi()->subWindowList(QMdiArea::StackingOrder).last(); }

    std::unique_ptr<TfrmMain> form;
    QList<QMdiSubWindow *> children;
};

// Runs `action` and returns the text of the message box it shows (closed at once), or "" if none.
QString messageOf(const std::function<void()> &action)
{
    QString text;
    // A timer of this call only: it must not fire into a later one when no box was shown.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    // With interval 0 the timer fires at the next turn of the event loop, which is the message
    // box's own loop when the action opens one; an action that opens no box and runs no loop
    // leaves the timer unfired and the text empty.
    timer.start(0);
    action();
    return text;
}

} // namespace

// Each test builds its own Frame, so no window state carries from one test to the next.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void selectTab_data();
    void selectTab();
    void reselectingDoesNotBringForwardAgain();
    void theTabBarFollowsTheWindowInFront();
    void captionFollowsRenamedWindow();
    void activeTabName();
    void recordCount_data();
    void recordCount();
    void progress_data();
    void progress();
    void transferGoesIdleAgain();
    void hintsGoToFirstPanel();
    void closeRefusedWhileUpdating();
    void listWindowsHearOfTheClose();
    void changePassword_data();
    void changePassword();
    void whatIsNew();
    void menus();
    void hotKeys();
    void render();
};

// Each row selects a name and checks the selected tab, the window brought forward (-1 keeps the
// first window in front) and the caption panel.
void TestMainWindow::selectTab_data()
{
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expectedTab");
    QTest::addColumn<int>("expectedWindow"); // -1: the window in front stays in front
    QTest::addColumn<QString>("expectedCaption");

    // The window titles differ in case from the tab captions, which carry outer blanks, so
    // matching has to ignore both.
    const QStringList windows{QStringLiteral("Active"), QStringLiteral("needs pickup"),
                              QStringLiteral("Closed")};
    const QStringList tabs{QStringLiteral("Active"), QStringLiteral(" Needs Pickup "),
                           QStringLiteral("Closed"), QStringLiteral("Summary")};
    // "needs pickup" matches tab 1 and window 1 ignoring case and outer blanks; the caption shows
    // the tab's text as it stands, blanks included.
    QTest::newRow("case and outer blanks ignored")
        << windows << tabs << QStringLiteral("needs pickup") << 1 << 1
        << QStringLiteral(" Needs Pickup ");
    QTest::newRow("name with blanks and upper case")
        << windows << tabs << QStringLiteral("  CLOSED ") << 2 << 2 << QStringLiteral("Closed");
    // "summary" matches tab 3, which has no window, so only the tab and caption change and the
    // first window stays in front.
    QTest::newRow("tab without a window changes only the caption")
        << windows << tabs << QStringLiteral("summary") << 3 << -1 << QStringLiteral("Summary");
    QTest::newRow("unknown name changes nothing")
        << windows << tabs << QStringLiteral("Nowhere") << 0 << -1 << QStringLiteral("Active");
    // Blanks inside a name are compared, so "NeedsPickup" matches nothing and tab 0 stays
    // selected.
    QTest::newRow("inner blanks count")
        << windows << tabs << QStringLiteral("NeedsPickup") << 0 << -1 << QStringLiteral("Active");
    // Windows 1 and 2 both match "Closed" ignoring case; the first in creation order, index 1,
    // comes forward while tab 2 is selected.
    QTest::newRow("first of two matching windows")
        << QStringList{QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("closed")}
        << tabs << QStringLiteral("Closed") << 2 << 1 << QStringLiteral("Closed");
}

void TestMainWindow::selectTab()
{
    QFETCH(QStringList, windows);
    QFETCH(QStringList, tabs);
    QFETCH(QString, name);
    QFETCH(int, expectedTab);
    QFETCH(int, expectedWindow);
    QFETCH(QString, expectedCaption);

    Frame frame(windows);
    QVERIFY(QTest::qWaitForWindowExposed(frame.form.get()));
    // Put the last window in front so that bringing another forward shows.
    frame.mdi()->setActiveSubWindow(frame.children.last());
    // setTabs selects tab 0 and brings the first window forward even though the last window was
    // made active just before.
    frame.tabs()->setTabs(tabs);
    // Writing the tab list selects the first tab and brings its window forward.
    QCOMPARE(frame.front(), frame.children.first());
    // The window in front before SelectTab, expected again by rows that change no window.
    QMdiSubWindow *before = frame.children.first();

    frame.form->SelectTab(name);
    QCOMPARE(frame.tabs()->TabIndex(), expectedTab);
    QCOMPARE(frame.form->findChild<QLabel *>(QStringLiteral("pnlTop"))->text(), expectedCaption);
    QMdiSubWindow *expected = expectedWindow < 0 ? before : frame.children.at(expectedWindow);
    QCOMPARE(frame.mdi()->activeSubWindow(), expected);
    QCOMPARE(frame.front(), expected);
    // The window in front is maximized and frameless, and the loop below checks that every other
    // list window is hidden.
    QVERIFY(expected->isMaximized());
    QVERIFY(expected->windowFlags() & Qt::FramelessWindowHint);
    // Only the window in front is shown.
    for (QMdiSubWindow *child : std::as_const(frame.children))
        QCOMPARE(child->isVisible(), child == expected);
}

// Selecting the tab already selected, by a name in another case, emits no OnChange and leaves the
// front window as it was.
void TestMainWindow::reselectingDoesNotBringForwardAgain()
{
    Frame frame({QStringLiteral("Active"), QStringLiteral("Closed")});
    frame.tabs()->setTabs({QStringLiteral("Active"), QStringLiteral("Closed")});
    QCOMPARE(frame.front(), frame.children.at(0));
    QSignalSpy change(frame.tabs(), &TrbTabSet::OnChange);
    frame.form->SelectTab(QStringLiteral("ACTIVE"));
    QCOMPARE(change.count(), 0);
    QCOMPARE(frame.front(), frame.children.at(0));
}

void TestMainWindow::theTabBarFollowsTheWindowInFront()
{
    // Whatever brings a list window forward, the tab bar and the caption go with it; a
    // window without a tab leaves no tab selected and names itself in the caption.
    Frame frame({QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("Locate")});
    // The third window, "Locate", gets no tab.
    frame.tabs()->setTabs({QStringLiteral("Active"), QStringLiteral("Closed")});
    auto caption = [&frame] {
        return frame.form->findChild<QLabel *>(QStringLiteral("pnlTop"))->text();
    };
    frame.children.at(1)->show();
    frame.mdi()->setActiveSubWindow(frame.children.at(1));
    QCOMPARE(frame.tabs()->TabIndex(), 1);
    QCOMPARE(caption(), QStringLiteral("Closed"));
    QVERIFY(!frame.children.at(0)->isVisible());
    frame.children.at(2)->show();
    frame.mdi()->setActiveSubWindow(frame.children.at(2));
    // No tab matches "Locate", so the index is -1 and the caption shows the window's own title.
    QCOMPARE(frame.tabs()->TabIndex(), -1);
    QCOMPARE(caption(), QStringLiteral("Locate"));
    // Ctrl+Tab goes along the tabs, round the end; Ctrl+Shift+Tab back.
    frame.form->SelectNextTab(1);
    // From no selection a forward step lands on tab 0; with two tabs two more steps pass 1 and
    // wrap back to 0, and a step back from 0 wraps to tab 1, each step bringing its window
    // forward.
    QCOMPARE(frame.tabs()->TabIndex(), 0);
    frame.form->SelectNextTab(1);
    frame.form->SelectNextTab(1);
    QCOMPARE(frame.tabs()->TabIndex(), 0);
    QCOMPARE(frame.front(), frame.children.at(0));
    frame.form->SelectNextTab(-1);
    QCOMPARE(frame.tabs()->TabIndex(), 1);
    QCOMPARE(frame.front(), frame.children.at(1));
}

// Matching uses the window title at the time of selection: the window created as "Old name" and
// renamed "new NAME" matches the tab "New name".
void TestMainWindow::captionFollowsRenamedWindow()
{
    Frame frame({QStringLiteral("Active"), QStringLiteral("Old name")});
    frame.tabs()->setTabs({QStringLiteral("Active"), QStringLiteral("New name")});
    frame.children.at(1)->widget()->setWindowTitle(QStringLiteral("new NAME"));
    frame.form->SelectTab(QStringLiteral("New name"));
    QCOMPARE(frame.front(), frame.children.at(1));
}

// GetActiveTabName returns the selected tab's caption as written, outer blanks kept, and an empty
// string when there are no tabs or none is selected.
void TestMainWindow::activeTabName()
{
    Frame frame({});
    QCOMPARE(frame.form->GetActiveTabName(), QString());
    frame.tabs()->setTabs({QStringLiteral(" Active "), QStringLiteral("Closed")});
    QCOMPARE(frame.form->GetActiveTabName(), QStringLiteral(" Active "));
    frame.form->SelectTab(QStringLiteral("closed"));
    QCOMPARE(frame.form->GetActiveTabName(), QStringLiteral("Closed"));
    // Clearing the tab list through Tabs() leaves no tab selected.
    frame.tabs()->Tabs()->clear();
    QCOMPARE(frame.form->GetActiveTabName(), QString());
    // Clearing the selection through the tab bar leaves the caption panel alone.
    frame.tabs()->setTabs({QStringLiteral("Active")});
    // Index -1 set through the tab bar clears the selection but keeps the last caption in the
    // panel.
    frame.tabs()->setTabIndex(-1);
    QCOMPARE(frame.form->GetActiveTabName(), QString());
    QCOMPARE(frame.form->findChild<QLabel *>(QStringLiteral("pnlTop"))->text(),
             QStringLiteral("Active"));
}

// ShowRecordCount(count, total, label) writes the record-count panel; a total of -1 means the list
// is not filtered.
void TestMainWindow::recordCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("label"); // the category a list is narrowed to

    // Unfiltered, the text is the label, or "All Rows" without one, then a colon and the count
    // with comma separators; a label's trailing blank is dropped.
    QTest::newRow("unfiltered") << 12 << -1 << "All Rows: 12" << QString();
    QTest::newRow("a category") << 1234 << -1 << "Needs Attention: 1,234"
                                << "Needs Attention";
    QTest::newRow("a category with a trailing blank") << 3 << -1 << "Cars In Mossbridge: 3"
                                                      << "Cars In Mossbridge ";
    // With a total the text becomes "count of total" with a percentage to one decimal, after the
    // label when one is given: 5 / 12 = 41.67% shows as 41.7.
    QTest::newRow("a category and a filter") << 5 << 12 << "Active: 5 of 12 ( 41.7% )"
                                             << "Active";
    QTest::newRow("unfiltered, thousands") << 1234567 << -1 << "All Rows: 1,234,567" << QString();
    QTest::newRow("quarter") << 250 << 1000 << "250 of 1,000 ( 25.0% )" << QString();
    // 1234 / 5000 = 24.68% rounds up to 24.7, and in the next row 1 / 3 = 33.33% rounds down to
    // 33.3.
    QTest::newRow("rounded up") << 1234 << 5000 << "1,234 of 5,000 ( 24.7% )" << QString();
    QTest::newRow("rounded down") << 1 << 3 << "1 of 3 ( 33.3% )" << QString();
    // 2 / 3 = 66.67% gives 66.7; in the next row 1 / 80 = 1.25% exactly gives 1.3.
    QTest::newRow("two thirds") << 2 << 3 << "2 of 3 ( 66.7% )" << QString();
    // 1.25 exactly: half away from zero, not to even.
    QTest::newRow("half up") << 1 << 80 << "1 of 80 ( 1.3% )" << QString();
    QTest::newRow("all") << 999 << 999 << "999 of 999 ( 100.0% )" << QString();
    // A count of 0 still shows 0.0%, while a total of 0 drops the percentage whatever the count.
    QTest::newRow("none of some") << 0 << 1000 << "0 of 1,000 ( 0.0% )" << QString();
    QTest::newRow("zero total") << 0 << 0 << "0 of 0" << QString();
    // In the row after this one, 30,000,000 * 100 = 3,000,000,000 lies beyond a 32-bit int, yet
    // the percentage must still come out as 75.0.
    QTest::newRow("count of zero total") << 5 << 0 << "5 of 0" << QString();
    // count * 100 passes the 32-bit range.
    QTest::newRow("large") << 30000000 << 40000000 << "30,000,000 of 40,000,000 ( 75.0% )"
                           << QString();
}

void TestMainWindow::recordCount()
{
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QString, expected);
    QFETCH(QString, label);
    Frame frame({});
    frame.form->ShowRecordCount(count, total, label);
    QCOMPARE(frame.panel("stbRecordCount"), expected);
    // The panel is wide enough for the whole text.
    auto *panel = frame.form->findChild<QLabel *>(QStringLiteral("stbRecordCount"));
    // The label must be wider than its text, so nothing is cut off.
    QVERIFY(panel->width() > panel->fontMetrics().horizontalAdvance(expected));
    // ClearRecordCount leaves the panel empty, not at its starting text "Record Count".
    frame.form->ClearRecordCount();
    QVERIFY(frame.panel("stbRecordCount").isEmpty());
}

// ShowProgress(_, total, received) writes the progress panel and the transfer state.
void TestMainWindow::progress_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("active");

    // The percentage has two decimals: 2000 / 8000 = 25.00% and 6000 / 16000 = 37.50%.
    QTest::newRow("quarter") << 8000 << 2000 << "25.00%" << true;
    QTest::newRow("three eighths") << 16000 << 6000 << "37.50%" << true;
    // A total of 4096 or less shows nothing and leaves the transfer idle; 4097 is the smallest
    // total that shows progress.
    QTest::newRow("4096 bytes show nothing") << 4096 << 100 << "" << false;
    QTest::newRow("just above the limit") << 4097 << 4097 << "100.00%" << true;
    // Total and received of -1 show "Connecting..." without starting a transfer, and 0 and 0 clear
    // the panel.
    QTest::newRow("connecting") << -1 << -1 << "Connecting..." << false;
    QTest::newRow("clear") << 0 << 0 << "" << false;
    QTest::newRow("nothing yet") << 10000 << 0 << "0.00%" << true;
    // 10000 / 30000 = 33.333...% gives 33.33.
    QTest::newRow("thirds rounded down") << 30000 << 10000 << "33.33%" << true;
    // 0.005% and 0.025% exactly: half away from zero.
    QTest::newRow("half up, odd") << 20000 << 1 << "0.01%" << true;
    // 1 / 20000 = 0.005% gives 0.01, and here 5 / 20000 = 0.025% gives 0.03, not 0.02.
    QTest::newRow("half up, even") << 20000 << 5 << "0.03%" << true;
    // 1999999999 / 2000000000 = 99.99999995% rounds to 100.00; received * 100 lies far beyond a
    // 32-bit int in both large rows.
    QTest::newRow("large file") << 2000000000 << 1999999999 << "100.00%" << true;
    QTest::newRow("large file, half") << 2000000000 << 1000000000 << "50.00%" << true;
}

void TestMainWindow::progress()
{
    QFETCH(int, total);
    QFETCH(int, received);
    QFETCH(QString, expected);
    QFETCH(bool, active);
    Frame frame({});
    // Transfer total and received keep the passed values only while the transfer is active;
    // otherwise both read 0.
    frame.form->ShowProgress(nullptr, total, received);
    QCOMPARE(frame.panel("stbProgress"), expected);
    QCOMPARE(frame.form->TransferActive(), active);
    QCOMPARE(frame.form->TransferTotal(), active ? total : 0);
    QCOMPARE(frame.form->TransferReceived(), active ? received : 0);
}

void TestMainWindow::transferGoesIdleAgain()
{
    Frame frame({});
    frame.form->ShowProgress(nullptr, 8000, 2000);
    QVERIFY(frame.form->TransferActive());
    // Passing 0 and 0 ends an active transfer and clears its values and panel.
    frame.form->ShowProgress(nullptr, 0, 0);
    QVERIFY(!frame.form->TransferActive());
    QCOMPARE(frame.form->TransferTotal(), 0);
    QCOMPARE(frame.form->TransferReceived(), 0);
    QCOMPARE(frame.panel("stbProgress"), QString());
    // The record count is untouched by progress.
    QCOMPARE(frame.panel("stbRecordCount"), QStringLiteral("Record Count"));
}

void TestMainWindow::hintsGoToFirstPanel()
{
    Frame frame({QStringLiteral("Active")});
    // An active transfer keeps the progress panel shown while hints are written to the general
    // panel.
    frame.form->ShowProgress(nullptr, 8000, 4000);
    // A tip holding '|' shows only the text after the bar; sent to the tab bar, it reaches the
    // form because Qt passes status tips up to parent widgets.
    QStatusTipEvent tip(QStringLiteral("Find|Find a car by any of its numbers"));
    QCoreApplication::sendEvent(frame.tabs(), &tip);
    QCOMPARE(frame.panel("stbGeneral"), QStringLiteral("Find a car by any of its numbers"));
    QStatusTipEvent plain(QStringLiteral("Plain hint"));
    QCoreApplication::sendEvent(frame.form.get(), &plain);
    QCOMPARE(frame.panel("stbGeneral"), QStringLiteral("Plain hint"));
    // The other panels stay shown.
    QVERIFY(frame.form->findChild<QLabel *>(QStringLiteral("stbProgress"))->isVisible());
    // The progress panel keeps its text: 4000 / 8000 = 50.00%.
    QCOMPARE(frame.panel("stbProgress"), QStringLiteral("50.00%"));
}

void TestMainWindow::closeRefusedWhileUpdating()
{
    Frame frame({QStringLiteral("Active")});
    QVERIFY(QTest::qWaitForWindowExposed(frame.form.get()));
    QAction *exit = frame.form->findChild<QAction *>(QStringLiteral("itmExit"));
    QVERIFY(exit);

    // While an update is busy, both the Exit menu action and close() are refused and the form
    // stays shown.
    frame.form->setUpdateBusy(true);
    exit->trigger();
    QVERIFY(frame.form->isVisible());
    QVERIFY(!frame.form->close());
    QVERIFY(frame.form->isVisible());

    frame.form->setUpdateBusy(false);
    bool updateWindow = true;
    TfrmMainHooks hooks;
    // The hook reports the update window as shown, which alone also refuses the close.
    hooks.IsUpdateWindowShown = [&updateWindow] { return updateWindow; };
    frame.form->setHooks(hooks);
    QVERIFY(!frame.form->close());
    QVERIFY(frame.form->isVisible());

    updateWindow = false;
    // With neither condition the Exit action closes the form.
    exit->trigger();
    QVERIFY(!frame.form->isVisible());
}

namespace {

// A list window that counts the close events it gets and accepts them or not.
class ClosingList : public QWidget
{
public:
    int closes = 0;
    bool allow = true;

protected:
    // Records each close request and accepts or refuses it according to allow.
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->setAccepted(allow);
    }
};

} // namespace

void TestMainWindow::listWindowsHearOfTheClose()
{
    Frame frame({QStringLiteral("Active")});
    auto *list = new ClosingList;
    list->setWindowTitle(QStringLiteral("Closed"));
    frame.form->AddListWindow(list);

    // Refused for the update: the lists are not asked.
    frame.form->setUpdateBusy(true);
    // The update check comes first: a close refused for it never reaches the list windows.
    QVERIFY(!frame.form->close());
    QCOMPARE(list->closes, 0);
    frame.form->setUpdateBusy(false);

    list->allow = false;
    // A list window refusing its close event makes the main window's close fail and keeps it
    // shown.
    QVERIFY(!frame.form->close());
    QCOMPARE(list->closes, 1);
    QVERIFY(frame.form->isVisible());

    list->allow = true;
    QVERIFY(frame.form->close());
    // Each close attempt asks the list window again, hence 2.
    QCOMPARE(list->closes, 2);
    QVERIFY(!frame.form->isVisible());
}

// The hook's result code picks the message: 0 and 1 have their own, any other value including -1
// gives the general one, and a cancelled dialog sends nothing and shows no message.
void TestMainWindow::changePassword_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");
    QTest::newRow("changed") << true << 0 << "Password changed";
    QTest::newRow("invalid") << true << 1 << "Invalid password";
    QTest::newRow("other") << true << 7 << "Cannot change password";
    QTest::newRow("refused") << true << -1 << "Cannot change password";
    QTest::newRow("cancel") << false << 0 << "";
}

void TestMainWindow::changePassword()
{
    QFETCH(bool, ok);
    QFETCH(int, result);
    QFETCH(QString, expected);
    Frame frame({});
    QStringList sent;
    TfrmMainHooks hooks;
    // The dialog hook fills both passwords through its reference parameters and returns whether OK
    // was pressed.
    hooks.RunChangePasswordDialog = [ok](QString &oldPassword, QString &newPassword) {
        oldPassword = QStringLiteral("old");
        newPassword = QStringLiteral("new");
        return ok;
    };
    // Records what reaches the change hook and returns the row's result code.
    hooks.ChangePassword = [&sent, result](const QString &oldPassword, const QString &newPassword) {
        sent << oldPassword << newPassword;
        return result;
    };
    frame.form->setHooks(hooks);
    QAction *menuItem = frame.form->findChild<QAction *>(QStringLiteral("mniChangePassword"));
    QCOMPARE(messageOf([menuItem] { menuItem->trigger(); }), expected);
    const QStringList expectedSent =
        ok ? QStringList{QStringLiteral("old"), QStringLiteral("new")} : QStringList{};
    // After a cancelled dialog ChangePassword is never called.
    QCOMPARE(sent, expectedSent);
}

void TestMainWindow::whatIsNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is built under "Shared" even when neither folder exists.
    QCOMPARE(TfrmMainBase::WhatsNewFile(dir.path()),
             dir.filePath(QStringLiteral("Shared/WhatsNew.pdf")));
    // An empty "SHARED" beside the "Shared" that holds the document does not hide it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("SHARED")));
    // Both names can exist side by side only where the file system tells case apart, and the
    // document is then still found in "Shared".
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Shared")));
    QFile doc(dir.filePath(QStringLiteral("Shared/WhatsNew.pdf")));
    QVERIFY(doc.open(QIODevice::WriteOnly));
    doc.close();
    QCOMPARE(TfrmMainBase::WhatsNewFile(dir.path()),
             dir.filePath(QStringLiteral("Shared/WhatsNew.pdf")));

    // Beside the test program there is no such file; the message names the file, not the
    // workstation's folders.
    Frame frame({});
    QAction *menuItem = frame.form->findChild<QAction *>(QStringLiteral("WhatisNew1"));
    // The test program's folder holds no such document, so the menu item shows a message naming
    // only the file.
    QCOMPARE(messageOf([menuItem] { menuItem->trigger(); }),
             QStringLiteral("The help file \"WhatsNew.pdf\" is not installed."));
}

void TestMainWindow::menus()
{
    Frame frame({});
    QStringList order;
    for (QAction *top : frame.form->menuBar()->actions()) {
        // Each top-level menu action has the same object name as its menu, and the four menus keep
        // a fixed order.
        QCOMPARE(top->objectName(), top->menu()->objectName());
        order << top->objectName();
    }
    QCOMPARE(order, (QStringList{QStringLiteral("File1"), QStringLiteral("itmAdmin"),
                                 QStringLiteral("itmTools"), QStringLiteral("Help1")}));
    QCOMPARE(frame.form->findChild<QMenu *>(QStringLiteral("Help1"))
                 ->menuAction()
                 ->property("GroupIndex"),
             QVariant(6));

    // Batch actions carry the type they print as their tag.
    const QList<std::pair<const char *, int>> tags{
        {"actOutgoingChecksProceeds", 1}, {"actOutgoingChecksAdvance", 2},
        {"actOutgoingChecksLOS", 3},      {"actOutgoingChecksAll", 4},
        {"actOutgoingInvoiceCredit", 1},  {"actOutgoingInvoiceAdvance", 2},
        {"actOutgoingInvoiceLOS", 3},     {"actOutgoingInvoiceCancellation", 4},
        {"actOutgoingInvoiceAll", 5}};
    // Each batch action keeps its print type in data(), read back with toInt; a missing action
    // fails with its name.
    for (const auto &[name, tag] : tags) {
        QAction *batch = frame.form->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY2(batch, name);
        QCOMPARE(batch->data().toInt(), tag);
    }

    // A menu item bound to an action runs it and follows its state.
    QAction *item = frame.form->findChild<QAction *>(QStringLiteral("itmBroadcastMessage"));
    // The menu item follows the action's visibility and enabled state, and triggering the item
    // triggers the action once.
    QAction *act = frame.form->findChild<QAction *>(QStringLiteral("actBroadcastMessage"));
    // The program keeps the broadcast hidden; shown, its item shows and runs it.
    QVERIFY(!item->isVisible());
    act->setVisible(true);
    QVERIFY(item->isVisible());
    QSignalSpy triggered(act, &QAction::triggered);
    item->trigger();
    QCOMPARE(triggered.count(), 1);
    act->setEnabled(false);
    QVERIFY(!item->isEnabled());
    act->setVisible(false);
    QVERIFY(!item->isVisible());
}

void TestMainWindow::hotKeys()
{
    Frame frame({QStringLiteral("Active")});
    // The form must be the active window for its key handling to get the key clicks.
    QApplication::setActiveWindow(frame.form.get());
    QVERIFY(QTest::qWaitForWindowActive(frame.form.get()));
    QSignalSpy hotKey(frame.form.get(), &TfrmMainBase::HotKey);
    QTest::keyClick(frame.form.get(), Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(frame.form.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(frame.form.get(), Qt::Key_F5, Qt::ControlModifier);
    // Ctrl+Shift+F3 and Ctrl+Shift+F5 emit HotKey with 3 and 5, while Ctrl+F5 without Shift emits
    // nothing, so two signals arrive.
    QCOMPARE(hotKey.count(), 2);
    QCOMPARE(hotKey.at(0).at(0).toInt(), 3);
    QCOMPARE(hotKey.at(1).at(0).toInt(), 5);
}

void TestMainWindow::render()
{
    Frame frame(
        {QStringLiteral("Active"), QStringLiteral("Needs Pickup"), QStringLiteral("Closed")});
    // A fixed size and showNormal give the grabbed image a known layout rather than a maximized
    // one.
    frame.form->resize(900, 400);
    frame.form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(frame.form.get()));
    frame.form->setWindowTitle(QStringLiteral("Fendrake@DEMO (Ver:2.5.0) HOST:LOCALHOST"));
    frame.tabs()->setTabs({QStringLiteral("Active"), QStringLiteral("Needs Pickup"),
                           QStringLiteral("Closed"), QStringLiteral("Summary")});
    frame.form->SelectTab(QStringLiteral("Needs Pickup"));
    frame.form->ShowRecordCount(1234, 5000);
    frame.form->ShowProgress(nullptr, 8000, 3000);
    // Each list window gets a label with its title so the image shows which window is in front.
    for (QMdiSubWindow *child : frame.children) {
        auto *label = new QLabel(child->windowTitle(), child->widget());
        label->move(20, 20);
        label->show();
    }

    // Pending layout and paint events are handled before the form is grabbed.
    QApplication::processEvents();
    const QImage image = frame.form->grab().toImage();
    // When FK_RENDER_DIR is set, the image is saved there as mainwindow.png; otherwise nothing is
    // written.
    if (const QByteArray dir = qgetenv("FK_RENDER_DIR"); !dir.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("mainwindow.png")));

    // The tab bar fills the caption panel right of its text, its tabs right-aligned.
    auto *pnlTop = frame.form->findChild<QLabel *>(QStringLiteral("pnlTop"));
    // The tab bar's rectangle in form coordinates: it reaches the form's right edge and starts
    // right of the caption text.
    const QRect bar(frame.tabs()->mapTo(frame.form.get(), QPoint()), frame.tabs()->size());
    QCOMPARE(bar.right(), frame.form->width() - 1);
    QVERIFY(bar.left() > pnlTop->fontMetrics().horizontalAdvance(pnlTop->text()));
    const QRect last = frame.tabs()->tabRect(3);
    // The last tab ends 9 pixels plus StartMargin short of the bar's right edge, so the tabs sit
    // right-aligned; the pixel check that follows expects plain grey at the bar's top.
    QCOMPARE(last.right() + 1 + 9, frame.tabs()->width() - frame.tabs()->StartMargin());
    // Grey without lines across the top of the bar.
    QCOMPARE(image.pixel(bar.left() + 2, bar.top()), QColor(0x80, 0x80, 0x80).rgb());
    // 1234 / 5000 = 24.68% shows as 24.7 in the rendered panel as well.
    QCOMPARE(frame.panel("stbRecordCount"), QStringLiteral("1,234 of 5,000 ( 24.7% )"));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
