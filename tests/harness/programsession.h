#pragma once

// The real program in a GUI test: TfrmMain with every form of the program's form order (the
// car tabs, the summary, the dialogs), logged in through the real login against the test
// appserver, and helpers that drive it by objectName as a user would: tabs, rows, menu items
// (the active list's merged "&Action" menu included) and modal dialogs.

#include "harness/harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class TfrmMain;
class TfrmMDIChildData;
class TProgramRun;

namespace data {
class DBGrid;
}

namespace fk::test {

// A user a test makes for itself (so parallel tests never share one), removed by DropUser.
struct TestUser
{
    QString domain;
    QString name;
    QString password;
    qint64 id = 0;
};

class ProgramSession
{
public:
    // Once per test program (initTestCase), before any session: private XDG folders under
    // homeDir, the fixture's CA, the utility unit, the program's name and version.
    static void PrepareProcess(const Harness &harness, const QString &homeDir);

    // A user of the login domain's network with the role of that application (e.g. "Admin",
    // "Clerk"); its rights rows are the role's unless the test adds its own.
    static TestUser CreateUser(const Harness &harness, const QString &domain, const QString &name,
                               const QString &password,
                               const QString &role = QStringLiteral("Admin"));
    // Removes the user with its access and security rows.
    static void DropUser(const Harness &harness, const TestUser &user);
    // Marks (or unmarks) an administrator as a global administrator, who may change the
    // rules and tab lists every network shares.
    static void SetGlobalAdmin(const Harness &harness, const TestUser &user, bool on);
    // A role of the application with the tab list of an existing role; DropRole removes it
    // with its rules.
    static qint64 CreateRole(const Harness &harness, const QString &name,
                             const QString &tabsOf = QStringLiteral("Admin"));
    static void DropRole(const Harness &harness, qint64 roleId);
    // A restriction of an owner (a role, sub-role or user id) on a form's component: value 1
    // disables, 2 hides. Applied at the next login.
    static void AddRule(const Harness &harness, qint64 ownerId, const QString &form,
                        const QString &control, int value);

    explicit ProgramSession(const Harness &harness);
    ~ProgramSession();

    // The port the program connects to (a FaultProxy in front of appserver); by default
    // the fixture's appserver.
    void setServerPort(quint16 port) { m_port = port; }
    ProgramSession(const ProgramSession &) = delete;
    ProgramSession &operator=(const ProgramSession &) = delete;

    // Starts the program and logs in; true when the login ended as a first login and the
    // first tab's list is read. A seeded user by harness key ("tarn_admin"), or any user.
    bool loginAs(const QString &key);
    bool login(const TestUser &user);
    bool login(const QString &domain, const QString &user, const QString &password);
    // As login(user), but the test activates no window: which window is active and which
    // control has the focus afterwards is the program's own doing.
    bool loginLeavingWindowsAlone(const TestUser &user);

    TfrmMain *main() const;
    TProgramRun *program() const { return m_program.get(); }

    // Selects the tab as a click on it would and waits until its list window is in front
    // with its rows read; null when that did not happen within timeoutMs.
    TfrmMDIChildData *selectTab(const QString &caption, int timeoutMs = 30000);
    // After a modal dialog has closed: the main window active again with list in front, as
    // the desktop's window manager hands it back (the offscreen platform has none); true when
    // list is the active list within a few seconds.
    bool returnToList(QWidget *list);
    // Selects the tab and waits until its window (a list or any other tab window, such as
    // the reports) is in front; null when that did not happen within timeoutMs.
    QWidget *showTab(const QString &caption, int timeoutMs = 30000);
    // The list window in front, and its grid.
    TfrmMDIChildData *activeList() const;
    data::DBGrid *activeGrid() const;
    // Makes the row whose field holds value the current and only selected row of the active
    // list; false when the list has no such row.
    bool pickRow(const QString &field, const QVariant &value);
    // Adds the row whose field holds value to the rows chosen in list's grid, as a Ctrl+click
    // on it would, without moving the current row; false when the list has no such row.
    static bool selectAlso(TfrmMDIChildData *list, const QString &field, const QVariant &value);

    // A top-level menu of the menu bar as it shows now (with the active list's merged
    // menus); null when the bar has none of that name.
    QAction *barMenu(const QString &name) const;
    // An item (or sub-menu) reachable from the menu bar now, searched through every menu and
    // sub-menu; null when none of that name is there.
    QAction *menuItem(const QString &name) const;
    // Triggers the item as a click would; false (and nothing runs) when it is not in the
    // bar's menus or is hidden or disabled there, as a user could not click it either. A
    // modal dialog it opens must be answered by a script set before (onNextModal).
    bool trigger(const QString &name);

private:
    const Harness &m_harness;
    // Dialogs that stayed open with nobody to answer them; closed, and the test fails.
    std::unique_ptr<QTimer> m_strayWatch;
    QStringList m_strayDialogs;
    std::unique_ptr<TProgramRun> m_program;
    quint16 m_port = 0;
    bool m_leaveWindowsAlone = false;
};

// The scripts waiting for their dialog; a session's end drops those that never ran.
inline QObject &PendingModalScripts()
{
    static QObject owner;
    return owner;
}
inline void CancelModalScripts()
{
    qDeleteAll(PendingModalScripts().findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
}

// Runs script on the next modal dialog of class Dialog once it shows. A dialog the script
// leaves open is rejected after timeoutMs (unless that showing ended before), so a test
// never hangs.
template <class Dialog = QDialog>
void onNextModal(std::function<void(Dialog *)> script, int timeoutMs = 20000)
{
    auto *timer = new QTimer(&PendingModalScripts());
    timer->setInterval(20);
    auto started = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, script, started, timeoutMs] {
        *started += timer->interval();
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            d && d->isVisible()) {
            timer->stop();
            timer->deleteLater();
            QPointer<Dialog> dialog(d);
            script(d);
            if (!dialog || !dialog->isVisible())
                return;
            // Left open, this showing is rejected later; a dialog used again (one instance
            // for the whole run) is not touched once this showing has ended.
            auto *guard = new QTimer(&PendingModalScripts());
            guard->setSingleShot(true);
            QObject::connect(guard, &QTimer::timeout, [dialog, guard] {
                if (dialog && dialog->isVisible())
                    dialog->reject();
                guard->deleteLater();
            });
            QObject::connect(dialog.data(), &QDialog::finished, guard, [guard] {
                guard->stop();
                guard->deleteLater();
            });
            guard->start(timeoutMs);
            return;
        }
        if (*started > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Answers every message box while it lives: the first rule whose text the box holds gives the
// button, else Yes where it asks and OK where it tells. Keeps the texts it saw.
class MessageBoxScript : public QObject
{
public:
    QStringList texts;
    QList<QPair<QString, QMessageBox::StandardButton>> rules;

    MessageBoxScript()
    {
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            QAbstractButton *button = nullptr;
            for (const auto &[part, answer] : std::as_const(rules)) {
                if (box->text().contains(part)) {
                    button = box->button(answer);
                    break;
                }
            }
            if (!button)
                button = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                       : box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->accept();
        });
        timer->start();
    }
    void answer(const QString &part, QMessageBox::StandardButton button)
    {
        rules.append({part, button});
    }
    bool saw(const QString &part) const
    {
        return std::any_of(texts.cbegin(), texts.cend(),
                           [&](const QString &t) { return t.contains(part); });
    }
    QString seen() const { return texts.join(QStringLiteral(" | ")); }
};

// Answers the next message box with button; its text goes to *text when given.
inline void answerNextMessageBox(QMessageBox::StandardButton button = QMessageBox::Ok,
                                 QString *text = nullptr)
{
    onNextModal<QMessageBox>([button, text](QMessageBox *box) {
        if (text)
            *text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->accept();
    });
}

// Receives the files the program hands to the desktop to open, once set as the "file" URL
// handler (QDesktopServices::setUrlHandler(..., this, "open")).
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    QStringList paths;
public slots:
    void open(const QUrl &url) { paths << url.toLocalFile(); }
};

// While it lives, the desktop's real xdg-email finds no mail client: none is registered in a
// test's own folders, and the browsers it would fall back on are named by a name of no
// program.
class NoMailClient
{
public:
    NoMailClient() : m_browser(qgetenv("BROWSER")) { qputenv("BROWSER", "fk-no-mail-client-here"); }
    ~NoMailClient()
    {
        if (m_browser.isNull())
            qunsetenv("BROWSER");
        else
            qputenv("BROWSER", m_browser);
    }
    NoMailClient(const NoMailClient &) = delete;
    NoMailClient &operator=(const NoMailClient &) = delete;

private:
    QByteArray m_browser;
};

// While it lives, the desktop has a program set up only for the types a test names (set):
// xdg-mime finds the test's own default list and desktop files, and none of the system's
// applications; Qt's MIME database still reads the system's types. Each program does
// nothing (the file goes to a URL handler such as OpenedFiles, which Qt's opener asks first).
class DesktopPrograms
{
public:
    DesktopPrograms();
    ~DesktopPrograms();
    DesktopPrograms(const DesktopPrograms &) = delete;
    DesktopPrograms &operator=(const DesktopPrograms &) = delete;

    // Sets up a program for each MIME type ("application/pdf"); the others have none.
    void set(const QStringList &mimeTypes);

private:
    QTemporaryDir m_dir;
    QByteArray m_dataDirs, m_configDirs;
    bool m_dataDirsSet = false, m_configDirsSet = false;
    QString m_list;         // the user's mimeapps.list
    QString m_applications; // the user's applications folder
    QStringList m_types;
    QStringList m_desktopFiles;
};

// Writes bytes to path, its folders made first; a failure fails the running test.
void WriteFile(const QString &path, const QByteArray &bytes);

// What a file dialog did with Enter, pressed in its name box as a user presses it once the
// dialog lists the entries of its folder (the box completes names from that list).
struct FileDialogEnter
{
    QString shown;    // the name the box showed before Enter
    QString stayedIn; // where a dialog that stayed open went, with its box's text; else empty
};
// Waits (up to 5 s) until the dialog lists every name of `listed`, presses Enter in the name
// box and waits for the dialog to close; one that stays open is rejected.
FileDialogEnter PressEnterInFileDialog(QFileDialog *dialog, const QStringList &listed);

// The ids of a seeded network (by code) and of its first office, adjuster and pool.
struct NetworkOrgs
{
    QString net, office, adjuster, pool;
};
NetworkOrgs OrgsOf(const Harness &harness, const QString &networkCode);

} // namespace fk::test
