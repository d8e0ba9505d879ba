/*
 * Drives the Fendrake program inside a test. Static helpers prepare the process environment and
 * create or drop users, roles and security rules through the harness's superuser SQL. A
 * ProgramSession logs in, then finds tabs, lists, rows and menu items in the main window and
 * triggers them as a user would. Each login() discards any earlier program, builds a fresh
 * TProgramRun and waits for the login verdict, window activation and the first list. A timer
 * closes modal dialogs left open too long, and the destructor then fails the test. DesktopPrograms
 * points the XDG lookups at its own folder and registers test programs for MIME types until it
 * goes.
 */
#include "harness/programsession.h"

#include "app/program.h"
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/loginhandler.h"
#include "frame/mainwindowtexts.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/settings/inifile.h"
#include "platform/shell/filetype.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopedValueRollback>
#include <QTest>

#include <algorithm>

namespace fk::test {

namespace {

// Depth-first search through the bar and every submenu that ignores visibility and enabled state;
// the first action with that object name wins.
QAction *findIn(const QList<QAction *> &actions, const QString &name)
{
    for (QAction *a : actions) {
        if (a->objectName() == name)
            return a;
        if (QMenu *sub = a->menu()) {
            if (QAction *found = findIn(sub->actions(), name))
                return found;
        }
    }
    return nullptr;
}

// Whether every menu on the way from the bar to the item is shown and enabled.
bool reachable(const QList<QAction *> &actions, const QString &name)
{
    // Unlike findIn, hidden, disabled and separator actions are skipped together with everything
    // in their submenus. So an item under a disabled menu counts as unreachable even when it is
    // enabled itself.
    for (QAction *a : actions) {
        if (!a->isVisible() || !a->isEnabled() || a->isSeparator())
            continue;
        if (a->objectName() == name)
            return true;
        if (QMenu *sub = a->menu()) {
            // An action opens its menu when it is triggered only through its own item.
            if (reachable(sub->actions(), name))
                return true;
        }
    }
    return false;
}

} // namespace

void ProgramSession::PrepareProcess(const Harness &harness, const QString &homeDir)
{
    // Each XDG folder is made under homeDir and set owner-only (0700), as the XDG base directory
    // rules ask of the runtime folder, so the program under test never touches the real user's
    // folders.
    for (const char *var :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = QDir(homeDir).filePath(QLatin1String(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    // The harness's CA file is handed on through FK_CA_FILE.
    qputenv("FK_CA_FILE", QFile::encodeName(harness.caFile()));
    // These come after the environment is set, so the startup calls already see the test's
    // folders.
    ucl::UnitStartup(QStringLiteral("fendrake"));
    connectionSettings().SetAppName(QStringLiteral("Fendrake"));
    connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));
}

TestUser ProgramSession::CreateUser(const Harness &harness, const QString &domain,
                                    const QString &name, const QString &password,
                                    const QString &role)
{
    // The id stays 0 when the insert returns no row: value(0).value(0) of an empty result is an
    // empty string, which toLongLong makes 0, and DropUser then skips it.
    TestUser user{domain, name, password, 0};
    user.id = harness
                  .query(QStringLiteral("insert into mossbridge.app_users (username, logindomain, "
                                        "fullname) values ($1, $2, $3) returning id"),
                         {name, domain, QStringLiteral("Test user ") + name})
                  .value(0)
                  .value(0)
                  .toLongLong();
    harness.query(QStringLiteral("select mossbridge.set_password($1, $2)"),
                  {QString::number(user.id), password});
    // The access row is made only when Fendrake has a role of that name; an unknown role inserts
    // nothing, and the row count is ignored.
    harness.exec(QStringLiteral("insert into mossbridge.app_access (appid, userid, roleid) "
                                "select a.id, $1, r.id from mossbridge.apps a join "
                                "mossbridge.app_roles r on r.appid = a.id "
                                "where a.appname = 'Fendrake' and r.role = $2"),
                 {QString::number(user.id), role});
    return user;
}

void ProgramSession::DropUser(const Harness &harness, const TestUser &user)
{
    // An id of 0 or less means the user was never created.
    if (user.id <= 0)
        return;
    const QString id = QString::number(user.id);
    // Rows that refer to the user are deleted first and the user row last.
    harness.exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"), {id});
    harness.exec(QStringLiteral("delete from mossbridge.app_access where userid = $1"), {id});
    harness.exec(QStringLiteral("delete from mossbridge.app_users where id = $1"), {id});
}

void ProgramSession::SetGlobalAdmin(const Harness &harness, const TestUser &user, bool on)
{
    // The flag is sent as the text "1" or "0" and cast by the server.
    harness.exec(QStringLiteral("update mossbridge.app_users set global_admin = $2 where id = $1"),
                 {QString::number(user.id), on ? QStringLiteral("1") : QStringLiteral("0")});
}

qint64 ProgramSession::CreateRole(const Harness &harness, const QString &name,
                                  const QString &tabsOf)
{
    // The new role copies the tabs of Fendrake's role named tabsOf; when no such role exists,
    // nothing is inserted and the result is 0.
    return harness
        .query(QStringLiteral("insert into mossbridge.app_roles (appid, role, tabs) "
                              "select r.appid, $1, r.tabs from mossbridge.app_roles r join "
                              "mossbridge.apps a on a.id = r.appid "
                              "where a.appname = 'Fendrake' and r.role = $2 returning id"),
               {name, tabsOf})
        .value(0)
        .value(0)
        .toLongLong();
}

void ProgramSession::DropRole(const Harness &harness, qint64 roleId)
{
    const QString id = QString::number(roleId);
    harness.exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"), {id});
    // Access rows naming the role go before the role row itself.
    harness.exec(QStringLiteral("delete from mossbridge.app_access where roleid = $1"), {id});
    harness.exec(QStringLiteral("delete from mossbridge.app_roles where id = $1"), {id});
}

void ProgramSession::AddRule(const Harness &harness, qint64 ownerId, const QString &form,
                             const QString &control, int value)
{
    // ownerId goes into userid with formmode 0, one row for each app named Fendrake.
    harness.exec(
        QStringLiteral("insert into mossbridge.app_security (appid, userid, form, control, "
                       "value, formmode) select id, $1, $2, $3, $4, 0 "
                       "from mossbridge.apps where appname = 'Fendrake'"),
        {QString::number(ownerId), form, control, QString::number(value)});
}

// A modal dialog left open this long has nobody to answer it: a test scripts each dialog its
// steps open, and no step of a test waits anywhere near this long.
constexpr int kStrayDialogMs = 90000;

ProgramSession::ProgramSession(const Harness &harness)
    : m_harness(harness), m_strayWatch(std::make_unique<QTimer>())
{
    // Without this, an unexpected dialog (an error, a warning the test did not foresee) holds
    // the test until ctest kills it, and what the dialog said is lost.
    m_strayWatch->setInterval(500);
    // Shared pointers keep the watched dialog and its clock between timer ticks; the QPointer
    // turns null if the dialog is deleted.
    auto shown = std::make_shared<QPointer<QDialog>>();
    auto since = std::make_shared<QElapsedTimer>();
    QObject::connect(m_strayWatch.get(), &QTimer::timeout, [this, shown, since] {
        // Checked every 500 ms. The first tick that sees a dialog records it and starts the clock.
        // The same dialog still shown once 90000 ms have passed is closed on that tick. A
        // different dialog restarts the clock.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            *shown = nullptr;
            return;
        }
        if (*shown != dialog) {
            *shown = dialog;
            since->start();
            return;
        }
        if (since->elapsed() < kStrayDialogMs)
            return;
        QString said;
        // Only message boxes and input dialogs give text; for other dialogs the message ends with
        // an empty part.
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            said = box->text();
        else if (auto *input = qobject_cast<QInputDialog *>(dialog))
            said = input->labelText();
        const QString what = QStringLiteral("%1 \"%2\" (%3): %4")
                                 .arg(QString::fromLatin1(dialog->metaObject()->className()),
                                      dialog->windowTitle(), dialog->objectName(), said);
        qWarning().noquote() << "Closing a dialog nobody answered:" << what;
        m_strayDialogs << what;
        *shown = nullptr;
        // Rejected after it has been recorded, so the waiting test step returns and the failure is
        // reported once the session ends.
        dialog->reject();
    });
    m_strayWatch->start();
}

ProgramSession::~ProgramSession()
{
    // The watch goes first, so it cannot close dialogs while the destructor does.
    m_strayWatch.reset();
    if (!m_strayDialogs.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("Dialogs nobody answered were closed: ") +
                                m_strayDialogs.join(QStringLiteral("; "))),
                     __FILE__, __LINE__);
    CancelModalScripts();
    // Modal dialogs a failed test left open would keep the forms alive.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            break;
        dialog->reject();
        QCoreApplication::processEvents();
    }
    // The program goes last, after its dialogs have been closed.
    m_program.reset();
}

bool ProgramSession::loginAs(const QString &key)
{
    return login(m_harness.domain(key), m_harness.user(key), m_harness.password(key));
}

bool ProgramSession::login(const TestUser &user)
{
    return login(user.domain, user.name, user.password);
}

bool ProgramSession::loginLeavingWindowsAlone(const TestUser &user)
{
    // The rollback restores the flag even if login throws.
    const QScopedValueRollback<bool> alone(m_leaveWindowsAlone, true);
    return login(user);
}

bool ProgramSession::login(const QString &domain, const QString &user, const QString &password)
{
    // The old program is gone before the global application, user and connection settings are
    // reset for the new one.
    m_program.reset();
    qvApplication() = TqvApplication();
    qvApplication().AppName = QStringLiteral("Fendrake");
    qvUser().clear();
    TConnectionSettings &cs = connectionSettings();
    cs.SetHost(m_harness.host());
    // A nonzero m_port replaces the harness's appserver port.
    cs.SetPort(int(m_port ? m_port : m_harness.port()));
    cs.SetShowLogin(true);
    cs.SetUserDomain(domain, user);
    cs.SetUserCode(password);

    // Forms are made before run() hands out the login handler the wait below polls.
    m_program = std::make_unique<TProgramRun>(QString());
    m_program->createForms();
    TLoginHandler *login = m_program->run().loginHandler();
    // A refused first login that the test answers with another try (scripts set before)
    // goes on to that try's verdict.
    const bool verdict = QTest::qWaitFor(
        [login] {
            // None means no verdict yet and Retrying means another try is under way. Any other
            // outcome ends the wait, which lasts up to 30 seconds. Only FirstLogin counts as
            // success.
            return login && login->lastOutcome() != TLoginHandler::Outcome::None &&
                   login->lastOutcome() != TLoginHandler::Outcome::Retrying;
        },
        30000);
    if (!verdict || login->lastOutcome() != TLoginHandler::Outcome::FirstLogin)
        return false;
    // Skipped when loginLeavingWindowsAlone asked for it; otherwise a main window that never
    // becomes active fails the login.
    if (!m_leaveWindowsAlone) {
        // Keys and shortcuts reach the window a user works in.
        QApplication::setActiveWindow(main());
        if (!QTest::qWaitForWindowActive(main()))
            return false;
    }
    // The first tab's list is read once the login counts; the program's other forms are
    // made right after it, and what waited for them is done.
    return QTest::qWaitFor(
        [this] {
            // Done only when a list is in front, its master dataset is open and the run reports
            // settled.
            TfrmMDIChildData *list = activeList();
            return list && list->adsMaster->isActive() && m_program->run().settled();
        },
        30000);
}

TfrmMain *ProgramSession::main() const
{
    return m_program ? m_program->mainWindow() : nullptr;
}

TfrmMDIChildData *ProgramSession::selectTab(const QString &caption, int timeoutMs)
{
    TfrmMain *window = main();
    if (!window)
        return nullptr;
    // A click on the tab bar makes the main window the active one again (after a dialog).
    if (QApplication::activeWindow() != window) {
        QApplication::setActiveWindow(window);
        (void)QTest::qWaitForWindowActive(window);
    }
    // The caption and the list titles are compared through NormalisedName. Only an open list with
    // that title is returned, and nullptr after timeoutMs.
    window->SelectTab(caption);
    const QString wanted = mainwindow::NormalisedName(caption);
    TfrmMDIChildData *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            TfrmMDIChildData *list = activeList();
            if (list && mainwindow::NormalisedName(list->windowTitle()) == wanted &&
                list->adsMaster->isActive())
                found = list;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool ProgramSession::returnToList(QWidget *list)
{
    TfrmMain *window = main();
    if (!window || !list)
        return false;
    // The main window and the list's subwindow are made active. If no subwindow holds the list,
    // the 5 second wait fails and false is returned.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    for (QMdiSubWindow *sub : window->mdiArea->subWindowList())
        if (sub->widget() == list)
            window->mdiArea->setActiveSubWindow(sub);
    return QTest::qWaitFor([this, list] { return activeList() == list; }, 5000);
}

QWidget *ProgramSession::showTab(const QString &caption, int timeoutMs)
{
    TfrmMain *window = main();
    if (!window)
        return nullptr;
    // Unlike selectTab, any front widget with the title counts, with no window activation and no
    // dataset check.
    window->SelectTab(caption);
    const QString wanted = mainwindow::NormalisedName(caption);
    QWidget *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QWidget *front = window->ActiveListWindow();
            if (front && mainwindow::NormalisedName(front->windowTitle()) == wanted)
                found = front;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

TfrmMDIChildData *ProgramSession::activeList() const
{
    TfrmMain *window = main();
    // Null when there is no main window or the front window is not a TfrmMDIChildData.
    return window ? qobject_cast<TfrmMDIChildData *>(window->ActiveListWindow()) : nullptr;
}

data::DBGrid *ProgramSession::activeGrid() const
{
    TfrmMDIChildData *list = activeList();
    return list ? list->gridMain : nullptr;
}

bool ProgramSession::pickRow(const QString &field, const QVariant &value)
{
    TfrmMDIChildData *list = activeList();
    // locate() moves the dataset's current record. The grid's selection is then reduced to that
    // row, and UpdateActions lets the list's rules see it.
    if (!list || !list->adsMaster->isActive() || !list->adsMaster->locate(field, value))
        return false;
    list->gridMain->clearSelection();
    list->gridMain->selectCurrentRow();
    list->UpdateActions();
    return true;
}

bool ProgramSession::selectAlso(TfrmMDIChildData *list, const QString &field,
                                const QVariant &value)
{
    if (!list || !list->adsMaster->isActive())
        return false;
    net::Dataset *ds = list->adsMaster;
    // Linear scan where grid row pos is taken as dataset record pos. The first matching row is
    // added to the selection without clearing it, so earlier picks stay selected.
    for (int pos = 0; pos < ds->recordCount(); ++pos) {
        if (ds->rowValue(pos, field) == value) {
            list->gridMain->selectionModel()->select(
                list->gridMain->model()->index(pos, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list->UpdateActions();
            return true;
        }
    }
    return false;
}

QAction *ProgramSession::barMenu(const QString &name) const
{
    TfrmMain *window = main();
    if (!window)
        return nullptr;
    // Only the bar's top-level actions are searched, not their submenus.
    for (QAction *a : window->menuBar()->actions()) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

QAction *ProgramSession::menuItem(const QString &name) const
{
    TfrmMain *window = main();
    return window ? findIn(window->menuBar()->actions(), name) : nullptr;
}

bool ProgramSession::trigger(const QString &name)
{
    TfrmMain *window = main();
    if (!window)
        return false;
    // The lists' rules decide whether their actions may run now.
    if (TfrmMDIChildData *list = activeList())
        list->UpdateActions();
    QAction *item = menuItem(name);
    // The item must exist and be reachable through shown and enabled menus; otherwise nothing is
    // triggered.
    if (!item || !reachable(window->menuBar()->actions(), name))
        return false;
    item->trigger();
    return true;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY2 and QCOMPARE return from this void function on failure, so a file that will not
    // open is never written.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The incoming XDG_DATA_DIRS and XDG_CONFIG_DIRS values, and whether they were set at all, are
// kept for the destructor.
DesktopPrograms::DesktopPrograms()
    : m_dataDirs(qgetenv("XDG_DATA_DIRS")), m_configDirs(qgetenv("XDG_CONFIG_DIRS")),
      m_dataDirsSet(qEnvironmentVariableIsSet("XDG_DATA_DIRS")),
      m_configDirsSet(qEnvironmentVariableIsSet("XDG_CONFIG_DIRS")),
      m_list(shell::UserConfigFolder() + QStringLiteral("/mimeapps.list")),
      m_applications(shell::UserDataFolder() + QStringLiteral("/applications"))
{
    // The system's data folders are replaced by one that holds only their MIME database.
    const QString share = m_dir.filePath(QStringLiteral("share"));
    QDir().mkpath(share);
    // When XDG_DATA_DIRS is unset or empty, the XDG default /usr/local/share:/usr/share is
    // searched. Only the first folder with a mime subfolder is linked.
    const QString systemDirs = m_dataDirsSet && !m_dataDirs.isEmpty()
                                   ? QFile::decodeName(m_dataDirs)
                                   : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : systemDirs.split(u':', Qt::SkipEmptyParts)) {
        if (QFileInfo(dir + QStringLiteral("/mime")).isDir()) {
            QFile::link(dir + QStringLiteral("/mime"), share + QStringLiteral("/mime"));
            break;
        }
    }
    // From here on only the linked MIME database and the folder's etc are visible as system
    // folders.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(share));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("etc"))));
}

DesktopPrograms::~DesktopPrograms()
{
    set({});
    if (m_dataDirsSet)
        qputenv("XDG_DATA_DIRS", m_dataDirs);
    else
        qunsetenv("XDG_DATA_DIRS");
    // A variable that was unset before is unset again, not left empty.
    if (m_configDirsSet)
        qputenv("XDG_CONFIG_DIRS", m_configDirs);
    else
        qunsetenv("XDG_CONFIG_DIRS");
}

void DesktopPrograms::set(const QStringList &mimeTypes)
{
    const QString defaults = QStringLiteral("Default Applications");
    settings::IniFile list(m_list);
    // The previous call's keys and files are removed first, so each call replaces the registered
    // types rather than adding to them.
    for (const QString &type : std::as_const(m_types))
        list.DeleteKey(defaults, type);
    for (const QString &file : std::as_const(m_desktopFiles))
        QFile::remove(file);
    m_desktopFiles.clear();
    m_types = mimeTypes;
    for (const QString &type : mimeTypes) {
        QString name = QStringLiteral("fk-test-") + type + QStringLiteral(".desktop");
        // For example "text/plain" becomes "fk-test-text-plain.desktop".
        name.replace(u'/', u'-');
        const QString file = m_applications + u'/' + name;
        // Exec=true runs the true command on the file, which does nothing and exits successfully.
        WriteFile(file, "[Desktop Entry]\nType=Application\nName=Test program\nExec=true %f\n"
                        "MimeType=" +
                            type.toUtf8() + ";\n");
        m_desktopFiles << file;
        list.WriteString(defaults, type, name);
    }
    list.UpdateFile();
    // The desktop's cache of which programs take which types (made when the program registers
    // its own file type) must name no program that is gone, nor miss one that came.
    if (QFileInfo::exists(m_applications + QStringLiteral("/mimeinfo.cache")))
        QProcess::execute(QStringLiteral("update-desktop-database"), {m_applications});
}

FileDialogEnter PressEnterInFileDialog(QFileDialog *dialog, const QStringList &listed)
{
    FileDialogEnter result;
    // The widgets are found by object name. When either is missing, the dialog is rejected and a
    // marker text is returned.
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!view || !name) {
        result.stayedIn = QStringLiteral("<a dialog without its list or name box>");
        dialog->reject();
        return result;
    }
    // Waits up to 5 seconds until every expected name is a row of the view's current folder.
    const bool listedAll = QTest::qWaitFor(
        [&] {
            QStringList names;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                names << view->model()->index(r, 0, root).data().toString();
            return std::all_of(listed.cbegin(), listed.cend(),
                               [&](const QString &n) { return names.contains(n); });
        },
        5000);
    // The name box text is recorded before Enter, whatever happens next.
    result.shown = name->text();
    if (!listedAll) {
        result.stayedIn = QStringLiteral("<the folder was not listed>");
        dialog->reject();
        return result;
    }
    // The QPointer turns null if Enter deletes the dialog. If the dialog is still visible after 2
    // seconds, stayedIn records its folder and the name text, and it is rejected.
    QPointer<QFileDialog> open(dialog);
    QTest::keyClick(name, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 2000)) {
        result.stayedIn = QDir::toNativeSeparators(dialog->directory().absolutePath()) +
                          QStringLiteral(" with \"") + name->text() + u'"';
        dialog->reject();
    }
    return result;
}

NetworkOrgs OrgsOf(const Harness &harness, const QString &networkCode)
{
    // The first cell of the first row, or an empty value when no row came back.
    const auto first = [&harness](const QString &sql, const QString &param) {
        return harness.query(sql, {param}).value(0).value(0);
    };
    NetworkOrgs orgs;
    // An unknown code gives a null net, which the next queries send as SQL NULL; min() then
    // returns NULL, so every field comes back null.
    orgs.net =
        first(QStringLiteral("select id from mossbridge.nw_network where code = $1"), networkCode);
    // The lowest orgbox id of type 1 becomes the office, and the lowest of type 3 the adjuster.
    orgs.office = first(QStringLiteral("select min(id) from mossbridge.nw_orgbox where "
                                       "network_id = $1 and type = 1"),
                        orgs.net);
    orgs.adjuster = first(QStringLiteral("select min(id) from mossbridge.nw_orgbox where "
                                         "network_id = $1 and type = 3"),
                          orgs.net);
    orgs.pool = first(
        QStringLiteral("select min(id) from mossbridge.nw_pool where network_id = $1"), orgs.net);
    return orgs;
}

} // namespace fk::test
