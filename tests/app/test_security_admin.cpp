// Security administration from the running program: an administrator edits the tabs, actions
// and control rules of a role and its users through the Admin menu, the server stores only
// what changed, and the rules apply at the next login of the role's users.

#include "harness/programsession.h"

#include "app/program.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmactionsecurity.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/frmtabsecurity.h"
#include "frame/frmuisecurity.h"
#include "frame/security.h"
#include "frame/ucl/unit.h"
#include "output/frfpreview.h"
#include "output/frmprintsetup.h"
#include "output/frmreports.h"
#include "output/printsetup.h"
#include "platform/net/dataset.h"
#include "platform/settings/inifile.h"
#include "workflow/frmchecklist.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmeditinvoices.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using fk::test::answerNextMessageBox;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// Selects the list row whose entry has the id, as a click would.
bool pickEntry(QListWidget *list, qint64 id)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == QString::number(id)) {
            list->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

bool pickEntry(QComboBox *combo, qint64 id)
{
    const int index = combo->findData(QString::number(id), Qt::UserRole);
    combo->setCurrentIndex(index);
    return index >= 0;
}

bool pickItem(QListWidget *list, const QString &text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->setCurrentItem(found.first());
    return true;
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QTreeWidgetItem *actionNode(QTreeWidget *tree, const QString &window, const QString &action)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = tree->topLevelItem(i);
        if (root->text(0) != window)
            continue;
        for (int j = 0; j < root->childCount(); ++j) {
            if (root->child(j)->data(0, TfrmActionSecurity::ActionRole).toString() == action)
                return root->child(j);
        }
    }
    return nullptr;
}

// Rules on buttons of a car list that run the list's actions, as configuration mode stores
// them (1 disabled, 2 hidden), and the exceptions of the role's users, by user.
struct ListRule
{
    const char *control;
    const char *action;
    int value;
};
const ListRule kListRules[] = {
    {"btnWeb", "actGotoWeb", 3},
    {"btnAddWatch", "actAddToWatch", 1},
    {"btnComments", "actEditComments", 2},
};
// The boxes "Enabled" (1) and "Visible" (2) ticked for each user, where the role's rule lets
// them be ticked.
const int kListExceptions[] = {0, 1, 2, 3};

// A right click as the window system delivers it.
void rightClick(QWidget *w)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &e);
}

// Triggers the item as its menu, its shortcut or the program would, and says whether that
// ran anything: its handlers (connected to `triggered`), or a dialog it opened, which is
// closed again at once.
bool runsSomething(QAction *item)
{
    QSignalSpy ran(item, &QAction::triggered);
    QWidget *front = QApplication::activeModalWidget();
    bool opened = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [front, &opened] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (d && d != front && d->isVisible()) {
            opened = true;
            d->reject();
        }
    });
    closer.start();
    item->trigger();
    return !ran.isEmpty() || opened;
}

// The windows whose own code enables or shows menu items after the rules were applied, with
// those items.
struct MenuItemsOfAWindow
{
    const char *form;
    QStringList items;
};
const MenuItemsOfAWindow kCodeSetMenuItems[] = {
    // The print menu of an invoice follows the row's type.
    {"frmEditInvoices",
     {"itmAdvanceChargesInvoice", "itmLossOnSaleInvoice", "itmCancellationInvoice",
      "itmFinalInvoice", "StillUnpaidInvoice1"}},
    // The export formats of the preview: CSV and XLS with a grid.
    {"frmFRPreview", {"itmPDF", "itmCSV", "itmXLS"}},
    // The file menu of the printer setup: what there is to read and where to write.
    {"frmPrintSetup",
     {"itmSetAll", "itmSaveToLocal", "itmSetFromLocal", "itmSaveToServer", "itmSetFromServer"}},
    // The recipients of a car's mail and fax: those with an address.
    {"frmChildCarData", {"itmMailAdjuster", "itmMailPool", "itmFaxAdjuster", "itmFaxPool"}},
    // Security editing: Save while it goes on, the Secure items while it does not.
    {"frmMain", {"itmSaveSecurityChanges", "itmSecureTabs"}},
    // Shown once the server confirms the right to the report.
    {"frmReports", {"itmCommissionReport"}},
};

} // namespace

class TestSecurityAdmin : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    qint64 m_adminRole = 0; // the administrator's own role (named like the Admin role)
    qint64 m_role = 0;      // the role the tests edit
    TestUser m_admin;
    TestUser m_user;  // of the edited role; gets exceptions
    TestUser m_other; // of the edited role; gets none
    // The list rules: a role of their own and one user per exception.
    qint64 m_listRole = 0;
    QList<TestUser> m_listUsers; // no exception, "Enabled", "Visible", both
    qint64 m_listCar = 0;
    // A car of the administrator's network in Active: an invoice of each printable type, an
    // adjuster and a pool with mail addresses and fax numbers.
    qint64 m_menuCar = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    QString rulesOf(qint64 owner) const
    {
        return value(QStringLiteral("select string_agg(form || '.' || control || '=' || value || "
                                    "'/' || formmode, ' ' order by form, control) from "
                                    "mossbridge.app_security where userid = $1"),
                     {QString::number(owner)});
    }
    QString tabsOf(qint64 role) const
    {
        return value(QStringLiteral("select tabs from mossbridge.app_roles where id = $1"),
                     {QString::number(role)});
    }
    QString adminRoleId() const
    {
        return QString::number(m_adminRole);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_adminRole = ProgramSession::CreateRole(*m_h, QStringLiteral("admin"));
        m_role = ProgramSession::CreateRole(*m_h, QStringLiteral("SecEdited"),
                                            QStringLiteral("Clerk"));
        QVERIFY(m_adminRole > 0 && m_role > 0);
        m_admin = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("secadmin"),
                                             QStringLiteral("Sec-Admin-5"), QStringLiteral("admin"));
        ProgramSession::SetGlobalAdmin(*m_h, m_admin, true);
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("secuser"),
                                            QStringLiteral("Sec-User-5"), QStringLiteral("SecEdited"));
        m_other = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("secother"),
                                             QStringLiteral("Sec-Other-5"), QStringLiteral("SecEdited"));
        QVERIFY(m_admin.id > 0 && m_user.id > 0 && m_other.id > 0);

        m_listRole =
            ProgramSession::CreateRole(*m_h, QStringLiteral("ListRules"), QStringLiteral("Clerk"));
        QVERIFY(m_listRole > 0);
        for (const char *name : {"listnone", "listenabled", "listvisible", "listboth"}) {
            m_listUsers << ProgramSession::CreateUser(
                *m_h, QStringLiteral("TARN"), QString::fromLatin1(name),
                QStringLiteral("List-Rule-5"), QStringLiteral("ListRules"));
            QVERIFY(m_listUsers.last().id > 0);
        }
        // A new car of the network: New Assignments lists it.
        m_listCar =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, make, model, year, "
                                 "action_pending) select id, id, 1000471, 'LISTRULES-1', 'SAAB', "
                                 "'900', 1994, 1 from mossbridge.nw_network where code = 'TARN' "
                                 "returning id"))
                .toLongLong();
        QVERIFY(m_listCar > 0);

        const QString network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        const QString adjuster = value(
            QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, type, name, "
                           "email, fax) select $1, min(id), 3, 'MENURULES Adjuster', "
                           "'adj@menurules.test', '+1 214-555-0161' from mossbridge.nw_vendor "
                           "where network_id = $1 returning id"),
            {network});
        const QString pool = value(
            QStringLiteral("insert into mossbridge.nw_pool (network_id, code, pool_name, "
                           "pool_email, pool_fax, active) values ($1, 'MNRUL', 'MENURULES Yard', "
                           "'yard@menurules.test', '(214) 555-0162', 1) returning id"),
            {network});
        m_menuCar =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, make, model, year, "
                                 "action_pending, adjuster_id, pool_id, pickup_date) values ($1, "
                                 "$1, 1000472, 'MENURULES-1', 'SAAB', '9000', 1996, 1, $2, $3, "
                                 "current_date) returning id"),
                  {network, adjuster, pool})
                .toLongLong();
        QVERIFY(m_menuCar > 0);
        for (const char *type : {"2", "3", "4", "5"})
            m_h->exec(QStringLiteral("insert into mossbridge.nw_invoice (assignment_id, num, "
                                     "date_time, amount, incoming, invoice_type, network_id) "
                                     "values ($1, $2, current_date, 12, 1, $3, $4)"),
                      {QString::number(m_menuCar), QStringLiteral("4710") + QLatin1String(type),
                       QLatin1String(type), network});
        // The administrators' role may read the commission report.
        m_h->exec(QStringLiteral("insert into mossbridge.app_rights (appid, owner_id, right_name) "
                                 "select appid, id, 'CommissionReport' from mossbridge.app_roles "
                                 "where id = $1"),
                  {adminRoleId()});
    }

    void cleanupTestCase()
    {
        if (m_h) {
            for (const TestUser &u : {m_admin, m_user, m_other})
                ProgramSession::DropUser(*m_h, u);
            for (const TestUser &u : std::as_const(m_listUsers))
                ProgramSession::DropUser(*m_h, u);
            ProgramSession::DropRole(*m_h, m_listRole);
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num = "
                                     "'LISTRULES-1'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_invoice where assignment_id in "
                                     "(select id from mossbridge.nw_assignment where claim_num = "
                                     "'MENURULES-1')"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num = "
                                     "'MENURULES-1'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code = 'MNRUL'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where name = "
                                     "'MENURULES Adjuster'"));
            m_h->exec(QStringLiteral("delete from mossbridge.app_rights where owner_id = $1"),
                      {adminRoleId()});
            ProgramSession::DropRole(*m_h, m_role);
            ProgramSession::DropRole(*m_h, m_adminRole);
        }
        ucl::UnitShutdown();
    }

    // The action tree lists the actions of every window, also one the administrator's own
    // role hides; hiding it for the edited role stores one rule, and the role's users no
    // longer find it in the list's menu.
    void hiddenActionLeavesTheRolesMenu()
    {
        ProgramSession::AddRule(*m_h, m_adminRole, QStringLiteral("frmNewAssignment"),
                                QStringLiteral("actAssignToPool"), 2);
        // The stored rows of every other owner, by their row numbers.
        const QString othersRows = QStringLiteral(
            "select string_agg(rule_no::text, ',' order by rule_no) from mossbridge.app_security "
            "where userid <> $1");
        const QString othersBefore = value(othersRows, {QString::number(m_role)});
        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_admin));
            QAction *hiddenForAdmin = s.menuItem(QStringLiteral("actAssignToPool"));
            QVERIFY(hiddenForAdmin && !hiddenForAdmin->isVisible());

            bool listed = false;
            QStringList cut;
            onNextModal<TfrmActionSec>([&](TfrmActionSec *editor) {
                // Every entry, of an open branch or not, ends inside the tree.
                QTreeWidget *tree = editor->trvMenu;
                tree->expandAll();
                QCoreApplication::processEvents();
                for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                    const QRect rect = tree->visualItemRect(*it);
                    if (rect.left() + tree->fontMetrics().horizontalAdvance((*it)->text(0)) >
                        tree->viewport()->width())
                        cut << (*it)->text(0);
                }
                QVERIFY(pickEntry(editor->cmbRoles, m_role));
                QTreeWidgetItem *node = actionNode(editor->trvMenu, QStringLiteral("New Assignments"),
                                                   QStringLiteral("actAssignToPool"));
                listed = node != nullptr;
                QVERIFY(node);
                editor->trvMenu->setCurrentItem(node);
                QVERIFY(editor->cbxHiddenRole->isEnabled() && !editor->cbxHiddenRole->isChecked());
                QVERIFY(!editor->cbxHiddenUser->isVisible());
                editor->cbxHiddenRole->click();
                editor->BitBtn1->click();
            });
            QVERIFY(s.trigger(QStringLiteral("itmSecureActions")));
            QVERIFY(listed);
            QCOMPARE(cut, QStringList());
        }
        QCOMPARE(rulesOf(m_role), QStringLiteral("frmNewAssignment.actAssignToPool=2/0"));
        // Only the changed rule was written; the other rows were not touched.
        QCOMPARE(value(othersRows, {QString::number(m_role)}), othersBefore);
        m_h->exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"), {adminRoleId()});

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QAction *action = s.menuItem(QStringLiteral("actAssignToPool"));
        QVERIFY(action);
        QVERIFY(!action->isVisible());
        QVERIFY(!s.trigger(QStringLiteral("actAssignToPool")));
        QVERIFY(s.menuItem(QStringLiteral("actRefreshData"))->isVisible());
    }

    // Tab lists compare names trimmed; Cancel stores nothing; a tab removed from the role's
    // list is gone from its users' tab bar at their next login.
    void removedTabLeavesTheRolesTabBar()
    {
        m_h->exec(QStringLiteral("update mossbridge.app_roles set tabs = $2 where id = $1"),
                  {QString::number(m_role),
                   QStringLiteral("New Assignments,\" Active \",Needs Pickup,Titles,Summary")});
        const QString stored = tabsOf(m_role);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));

        QStringList shown;
        onNextModal<TfrmTabSecurityDialog>([&](TfrmTabSecurityDialog *editor) {
            QVERIFY(pickEntry(editor->cmbRoles, m_role));
            shown = itemTexts(editor->lstVisibleTabs);
            QVERIFY(pickItem(editor->lstVisibleTabs, QStringLiteral("Titles")));
            editor->btnDelete->click();
            editor->BitBtn2->click();
        });
        QVERIFY(s.trigger(QStringLiteral("itmSecureTabs")));
        QCOMPARE(shown, (QStringList{"New Assignments", "Active", "Needs Pickup", "Titles", "Summary"}));
        QCOMPARE(tabsOf(m_role), stored);

        QStringList preview;
        int allTabs = 0;
        onNextModal<TfrmTabSecurityDialog>([&](TfrmTabSecurityDialog *editor) {
            QVERIFY(pickEntry(editor->cmbRoles, m_role));
            allTabs = editor->lstAllTabs->count();
            // The captions come with blanks around them; the role already shows Active.
            QVERIFY(pickItem(editor->lstAllTabs, QStringLiteral("Active")));
            editor->btnAdd->click();
            QVERIFY(pickItem(editor->lstVisibleTabs, QStringLiteral("Titles")));
            editor->btnDelete->click();
            QVERIFY(pickItem(editor->lstVisibleTabs, QStringLiteral("Summary")));
            editor->btnUp->click();
            preview = editor->tabPreview->Tabs()->strings();
            editor->BitBtn1->click();
        });
        QVERIFY(s.trigger(QStringLiteral("itmSecureTabs")));
        QVERIFY(allTabs >= 12);
        QCOMPARE(preview, (QStringList{"New Assignments", "Active", "Summary", "Needs Pickup"}));
        QCOMPARE(tabsOf(m_role), QStringLiteral("New Assignments,Active,Summary,Needs Pickup"));

        ProgramSession user(*m_h);
        QVERIFY(user.login(m_user));
        QCOMPARE(user.main()->tabMain->Tabs()->strings(),
                 (QStringList{"New Assignments", "Active", "Summary", "Needs Pickup"}));
    }

    // An administrator of one network only may not change what every network shares; a user
    // who stops being an administrator while editing is refused by the server, is told so,
    // and keeps the edits until the save goes through.
    void refusedSaveKeepsTheEdits()
    {
        {
            ProgramSession s(*m_h);
            QVERIFY(s.loginAs(QStringLiteral("mosb_admin")));
            QString told;
            answerNextMessageBox(QMessageBox::Ok, &told);
            QVERIFY(s.trigger(QStringLiteral("itmSecureTabs")));
            QCOMPARE(told, TfrmMain::MayNotEditSecurityText());
            QVERIFY(!qobject_cast<TfrmTabSecurityDialog *>(QApplication::activeModalWidget()));
        }

        m_h->exec(QStringLiteral("update mossbridge.app_roles set tabs = $2 where id = $1"),
                  {QString::number(m_role), QStringLiteral("New Assignments,Needs Pickup,Summary")});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));
        QString refusal;
        bool keptOpen = false;
        QStringList kept;
        QString storedMeanwhile;
        int result = 0;
        onNextModal<TfrmTabSecurityDialog>([&](TfrmTabSecurityDialog *editor) {
            QVERIFY(pickEntry(editor->cmbRoles, m_role));
            QVERIFY(pickItem(editor->lstVisibleTabs, QStringLiteral("Needs Pickup")));
            editor->btnDelete->click();
            // Meanwhile the user loses the administrator's role.
            m_h->exec(QStringLiteral("update mossbridge.app_access set roleid = $2 where userid = $1"),
                      {QString::number(m_admin.id), QString::number(m_role)});
            answerNextMessageBox(QMessageBox::Ok, &refusal);
            editor->BitBtn1->click();
            keptOpen = editor->isVisible();
            kept = itemTexts(editor->lstVisibleTabs);
            storedMeanwhile = tabsOf(m_role);
            m_h->exec(QStringLiteral("update mossbridge.app_access set roleid = $2 where userid = $1"),
                      {QString::number(m_admin.id), adminRoleId()});
            QObject::connect(editor, &QDialog::finished, editor, [&result](int r) { result = r; });
            editor->BitBtn1->click();
        });
        QVERIFY(s.trigger(QStringLiteral("itmSecureTabs")));
        QVERIFY2(refusal.contains(QStringLiteral("Only a global administrator may change")), qPrintable(refusal));
        QVERIFY(refusal.startsWith(QStringLiteral("The security changes were not saved.")));
        QVERIFY(keptOpen);
        QCOMPARE(kept, (QStringList{"New Assignments", "Summary"}));
        QCOMPARE(storedMeanwhile, QStringLiteral("New Assignments,Needs Pickup,Summary"));
        QCOMPARE(result, 1);
        QCOMPARE(tabsOf(m_role), QStringLiteral("New Assignments,Summary"));
    }

    // Configuration mode: a right click on a control opens the UI editor for it; a user's
    // exception exists exactly while one of its boxes is ticked; the saved rules apply at the
    // next login: the role's users lose the control, the excepted user gets back exactly what
    // the exception's boxes name.
    void exceptionBoxesInConfigurationMode()
    {
        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_admin));
            TfrmMain *main = s.main();
            QVERIFY(s.trigger(QStringLiteral("itmSecureUI")));
            QVERIFY(main->itmSaveSecurityChanges->isEnabled());
            QVERIFY(!main->itmSecureTabs->isEnabled() && !main->itmSecureUI->isEnabled());

            TfrmMDIChildData *list = s.activeList();
            QVERIFY(list);
            auto *btnFilter = list->findChild<QWidget *>(QStringLiteral("btnFilter"));
            QVERIFY(btnFilter);

            struct Step
            {
                const char *clicks; // boxes clicked, in order
                int role;           // the role's rule afterwards (-1: none)
                int user;           // the user's exception afterwards (-1: none)
            };
            // clang-format off
            const Step steps[] = {
                {"cbxDisabled cbxHidden", 3, -1},
                {"cbxUserDisabled", 3, 1},
                {"cbxUserHidden", 3, 3},     // both boxes ticked: the exception stays
                {"cbxUserDisabled", 3, 2},
                {"cbxUserHidden", 3, -1},    // the last box unticked: the exception goes
                {"cbxUserHidden cbxUserDisabled", 3, 3},
                {"cbxUserDisabled", 3, 2},   // "Visible" alone
            };
            // clang-format on
            QString control;
            QString afterParent;
            QStringList failures;
            onNextModal<TfrmUISecurityDlg>([&](TfrmUISecurityDlg *editor) {
                control = editor->txtControl->text();
                QVERIFY(pickEntry(editor->lstRoles, m_role));
                QVERIFY(!editor->cbxUserDisabled->isEnabled());
                QVERIFY(pickEntry(editor->lstUsers, m_user.id));
                // Users of every network are listed: the name says whose.
                QCOMPARE(editor->lstUsers->currentItem()->text(), QStringLiteral("TARN\\secuser"));
                TSecurity *security = main->Security;
                for (const Step &step : steps) {
                    for (const QString &box : QString::fromLatin1(step.clicks).split(QLatin1Char(' ')))
                        editor->findChild<QCheckBox *>(box)->click();
                    auto valueOf = [&](qint64 owner) {
                        const TRestrictionList *l = security->FindList(QString::number(owner));
                        const TRestriction *r = l ? l->FindRestriction(QStringLiteral("frmNewAssignment"),
                                                                       QStringLiteral("btnFilter"))
                                                  : nullptr;
                        return r ? r->Value : -1;
                    };
                    if (valueOf(m_role) != step.role || valueOf(m_user.id) != step.user)
                        failures << QStringLiteral("%1: role %2 user %3")
                                        .arg(QLatin1String(step.clicks))
                                        .arg(valueOf(m_role))
                                        .arg(valueOf(m_user.id));
                    // The boxes show what is stored.
                    if (editor->cbxUserDisabled->isChecked() != (step.user > 0 && (step.user & 1)) ||
                        editor->cbxUserHidden->isChecked() != (step.user > 0 && (step.user & 2)))
                        failures << QStringLiteral("%1: boxes").arg(QLatin1String(step.clicks));
                }
                editor->btnParent->click();
                afterParent = editor->txtControl->text();
                editor->btnClose->click();
            });
            rightClick(btnFilter);
            QCOMPARE(control, QStringLiteral("frmNewAssignment.btnFilter"));
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
            QVERIFY(afterParent.startsWith(QStringLiteral("frmNewAssignment.")));
            QVERIFY(afterParent != control);

            QVERIFY(s.trigger(QStringLiteral("itmSaveSecurityChanges")));
            QVERIFY(!main->itmSaveSecurityChanges->isEnabled());
            QVERIFY(main->itmSecureUI->isEnabled());
            QVERIFY(!main->Security->ConfigurationMode());
        }
        QVERIFY(rulesOf(m_role).contains(QStringLiteral("frmNewAssignment.btnFilter=3/0")));
        QCOMPARE(rulesOf(m_user.id), QStringLiteral("frmNewAssignment.btnFilter=2/0"));

        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_other));
            auto *btnFilter = s.activeList()->findChild<QWidget *>(QStringLiteral("btnFilter"));
            QVERIFY(btnFilter->isHidden() && !btnFilter->isEnabled());
        }
        // The excepted user gets what the editor showed: visible, and still disabled.
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *btnFilter = s.activeList()->findChild<QWidget *>(QStringLiteral("btnFilter"));
        QVERIFY(!btnFilter->isHidden());
        QVERIFY(!btnFilter->isEnabled());
    }

    // Configuration mode on a car list: each button's rule for the role and each user's
    // exception, saved through the editor.
    void listRulesThroughTheEditor()
    {
        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_admin));
            TfrmMDIChildData *list = s.selectTab(QStringLiteral("New Assignments"));
            QVERIFY(list);
            QVERIFY(s.trigger(QStringLiteral("itmSecureUI")));
            for (const ListRule &rule : kListRules) {
                auto *control = list->findChild<QWidget *>(QString::fromLatin1(rule.control));
                QVERIFY(control);
                QString edited;
                onNextModal<TfrmUISecurityDlg>([&](TfrmUISecurityDlg *editor) {
                    QVERIFY(pickEntry(editor->lstRoles, m_listRole));
                    if (rule.value & TRestriction::Disabled)
                        editor->cbxDisabled->click();
                    if (rule.value & TRestriction::Hidden)
                        editor->cbxHidden->click();
                    for (qsizetype i = 0; i < m_listUsers.size(); ++i) {
                        QVERIFY(pickEntry(editor->lstUsers, m_listUsers.at(i).id));
                        const int exception = kListExceptions[i] & rule.value;
                        if (exception & TRestriction::Disabled)
                            editor->cbxUserDisabled->click();
                        if (exception & TRestriction::Hidden)
                            editor->cbxUserHidden->click();
                    }
                    edited = editor->txtControl->text();
                    editor->btnClose->click();
                });
                rightClick(control);
                QCOMPARE(edited, QStringLiteral("frmNewAssignment.") + QLatin1String(rule.control));
            }
            QVERIFY(s.trigger(QStringLiteral("itmSaveSecurityChanges")));
        }
        QCOMPARE(rulesOf(m_listRole), QStringLiteral("frmNewAssignment.btnAddWatch=1/0 "
                                                     "frmNewAssignment.btnComments=2/0 "
                                                     "frmNewAssignment.btnWeb=3/0"));
        QCOMPARE(rulesOf(m_listUsers.at(0).id), QString());
        QCOMPARE(rulesOf(m_listUsers.at(3).id), QStringLiteral("frmNewAssignment.btnAddWatch=1/0 "
                                                               "frmNewAssignment.btnComments=2/0 "
                                                               "frmNewAssignment.btnWeb=3/0"));
    }

    // At the next login each user of the role finds each button as its rule less the user's
    // exception leaves it; the action the button runs keeps its own state (the rule names the
    // button), and a click on the button runs the action only where the button can be
    // clicked.
    void listRulesAtNextLogin_data()
    {
        QTest::addColumn<int>("user");
        QTest::newRow("no exception") << 0;
        QTest::newRow("Enabled") << 1;
        QTest::newRow("Visible") << 2;
        QTest::newRow("Enabled and Visible") << 3;
    }
    void listRulesAtNextLogin()
    {
        QFETCH(int, user);
        QVERIFY2(!rulesOf(m_listRole).isEmpty(), "the rules of listRulesThroughTheEditor");
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_listUsers.at(user)));
        TfrmMDIChildData *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_listCar));
        QStringList wrong;
        for (const ListRule &rule : kListRules) {
            const int left = rule.value & ~kListExceptions[user];
            auto *button = list->findChild<QAbstractButton *>(QString::fromLatin1(rule.control));
            auto *action = list->findChild<QAction *>(QString::fromLatin1(rule.action));
            QVERIFY(button && action);
            const auto state = [](bool visible, bool enabled) {
                return QStringLiteral("%1/%2").arg(visible ? "visible" : "hidden",
                                                   enabled ? "enabled" : "disabled");
            };
            const QString expected =
                state(!(left & TRestriction::Hidden), !(left & TRestriction::Disabled));
            if (state(button->isVisible(), button->isEnabled()) != expected)
                wrong << QStringLiteral("%1 %2 (rule %3)")
                             .arg(QLatin1String(rule.control),
                                  state(button->isVisible(), button->isEnabled()))
                             .arg(rule.value);
            if (state(action->isVisible(), action->isEnabled()) != state(true, true))
                wrong << QStringLiteral("%1 %2").arg(
                    QLatin1String(rule.action), state(action->isVisible(), action->isEnabled()));
            // A click where the user can reach the button; what it opens is closed again.
            QString opened;
            onNextModal<QDialog>([&opened](QDialog *d) {
                opened = d->metaObject()->className();
                d->reject();
            });
            if (button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
            fk::test::CancelModalScripts();
            const bool clickable = left == 0;
            if (opened.isEmpty() == clickable)
                wrong << QStringLiteral("%1 click %2")
                             .arg(QLatin1String(rule.control),
                                  opened.isEmpty() ? QStringLiteral("did not run")
                                                   : QStringLiteral("ran ") + opened);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    }

    // Secure UI Mode whose rules the server does not hand out: the error is shown and the
    // menu is as it was (no Save or Cancel of changes that were never loaded).
    void secureUiModeWithoutRulesLeavesTheMenu()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));
        TfrmMain *main = s.main();
        QVERIFY(main->itmSecureUI->isEnabled());
        m_h->exec(QStringLiteral("revoke select on mossbridge.app_subroles from mossbridge_network"));
        QString told;
        answerNextMessageBox(QMessageBox::Ok, &told);
        const bool triggered = s.trigger(QStringLiteral("itmSecureUI"));
        m_h->exec(QStringLiteral("grant select on mossbridge.app_subroles to mossbridge_network"));
        QVERIFY(triggered);
        QTRY_VERIFY(!told.isEmpty());
        QVERIFY2(told.contains(QStringLiteral("app_subroles"), Qt::CaseInsensitive), qPrintable(told));
        QVERIFY(main->itmSecureUI->isEnabled());
        QVERIFY(main->itmSecureTabs->isEnabled());
        QVERIFY(!main->itmSaveSecurityChanges->isEnabled());
        QVERIFY(!main->itmCancelSecurityChanges->isEnabled());
        QVERIFY(!main->Security->ConfigurationMode());

        // Once the server answers, the mode starts as before.
        QVERIFY(s.trigger(QStringLiteral("itmSecureUI")));
        QVERIFY(main->itmSaveSecurityChanges->isEnabled());
        QVERIFY(!main->itmSecureUI->isEnabled());
        QVERIFY(main->Security->ConfigurationMode());
        QVERIFY(s.trigger(QStringLiteral("itmCancelSecurityChanges")));
        QVERIFY(main->itmSecureUI->isEnabled());
    }

    // A rule on a menu item holds whatever the window's own code does with the item
    // afterwards: when the window's update and popup handlers run (the popup shown, the row
    // changed, security editing started and ended, the window activated), an item the rule
    // disables stays disabled, one it hides stays hidden, and triggering it runs nothing.
    void menuItemRulesHoldAgainstTheWindowsCode_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("rule");
        for (const MenuItemsOfAWindow &window : kCodeSetMenuItems) {
            for (const int rule : {int(TRestriction::Disabled), int(TRestriction::Hidden)}) {
                QTest::addRow("%s %s", window.form,
                              rule == TRestriction::Disabled ? "Disabled" : "Hidden")
                    << QString::fromLatin1(window.form) << window.items << rule;
            }
        }
    }
    void menuItemRulesHoldAgainstTheWindowsCode()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, items);
        QFETCH(int, rule);
        for (const QString &item : std::as_const(items))
            ProgramSession::AddRule(*m_h, m_adminRole, form, item, rule);
        const auto dropRules = qScopeGuard([this] {
            m_h->exec(QStringLiteral("delete from mossbridge.app_security where userid = $1"),
                      {adminRoleId()});
        });
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));

        QStringList wrong;
        int seen = 0;
        // The items as a user finds them after the window's code ran.
        const auto held = [&](QObject *window, const QString &after) {
            for (const QString &name : std::as_const(items)) {
                auto *item = window->findChild<QAction *>(name);
                if (!item) {
                    wrong << name + QStringLiteral(" is missing");
                    continue;
                }
                ++seen;
                // Every item here is shown by the time the handlers ran: a rule that disables
                // leaves it shown.
                const bool restricted = rule == TRestriction::Disabled
                                            ? item->isVisible() && !item->isEnabled()
                                            : !item->isVisible();
                if (!restricted)
                    wrong << QStringLiteral("%1 %2 after %3")
                                 .arg(name,
                                      !item->isVisible()  ? QStringLiteral("hidden")
                                      : item->isEnabled() ? QStringLiteral("enabled")
                                                          : QStringLiteral("disabled"),
                                      after);
            }
        };
        const auto runNothing = [&](QObject *window, const QString &when) {
            for (const QString &name : std::as_const(items)) {
                auto *item = window->findChild<QAction *>(name);
                if (item && runsSomething(item))
                    wrong << QStringLiteral("%1 ran %2").arg(name, when);
            }
        };
        const auto popup = [](QMenu *menu) {
            menu->popup(QPoint(10, 10));
            menu->close();
        };

        if (form == u"frmEditInvoices") {
            QVERIFY(s.selectTab(QStringLiteral("Active")));
            QVERIFY(s.pickRow(QStringLiteral("ID"), m_menuCar));
            auto *list = qobject_cast<TfrmChildCarData *>(s.activeList());
            QVERIFY(list);
            int rows = 0;
            onNextModal<TfrmEditInvoices>([&](TfrmEditInvoices *editor) {
                net::Dataset *invoices = editor->adsMaster;
                // Each row of its own type: the update enables that type's item.
                for (invoices->first(); !invoices->eof(); invoices->next()) {
                    ++rows;
                    const QString row = QStringLiteral("the row of type ") +
                                        invoices->fieldByName(u"INVOICE_TYPE").asString();
                    held(editor, row);
                    popup(editor->popInvoice);
                    held(editor, QStringLiteral("the popup on ") + row);
                    runNothing(editor, QStringLiteral("on ") + row);
                }
                editor->reject();
            });
            QTest::mouseClick(list->btnInvoices, Qt::LeftButton);
            QCOMPARE(rows, 4);
        } else if (form == u"frmFRPreview") {
            QVERIFY(s.selectTab(QStringLiteral("Active")));
            QVERIFY(s.pickRow(QStringLiteral("ID"), m_menuCar));
            auto *list = qobject_cast<TfrmChildCarData *>(s.activeList());
            QVERIFY(list);
            bool shown = false;
            onNextModal<TfrmCheckList>([](TfrmCheckList *chooser) {
                QMetaObject::invokeMethod(chooser->btnOK, "click", Qt::QueuedConnection);
            });
            onNextModal<TfrmFRPreview>(
                [&](TfrmFRPreview *preview) {
                    shown = true;
                    // A grid's preview offers every format: Export and E-mail open the menu.
                    for (QToolButton *button : {preview->btnCSV, preview->btnEMail}) {
                        button->click();
                        preview->popFormats->close();
                        held(preview, button->objectName());
                    }
                    runNothing(preview, QString());
                    preview->reject();
                },
                60000);
            QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid")),
                              Qt::LeftButton);
            QVERIFY(s.returnToList(list));
            QVERIFY(shown);
        } else if (form == u"frmPrintSetup") {
            // Settings to read here and on the server, and the server's folder named.
            QTemporaryDir server;
            QVERIFY(server.isValid());
            dmMain()->iniFile()->WriteString(QStringLiteral("General"),
                                             QStringLiteral("FileOnServer"),
                                             server.filePath(QStringLiteral("fendrake")));
            const TPrintSetupFiles files = TPrintSetupFiles::Current();
            for (const QString &file : {files.local, files.server})
                fk::test::WriteFile(file, "[Default]\n");
            const auto forget = qScopeGuard([files] {
                QFile::remove(files.local);
                dmMain()->iniFile()->WriteString(QStringLiteral("General"),
                                                 QStringLiteral("FileOnServer"), QString());
            });
            bool shown = false;
            onNextModal<TfrmPrintSetup>([&](TfrmPrintSetup *dialog) {
                shown = true;
                popup(dialog->popPrinters);
                held(dialog, QStringLiteral("the popup"));
                runNothing(dialog, QString());
                dialog->reject();
            });
            QVERIFY(s.trigger(QStringLiteral("mniPrinterSetup")));
            QVERIFY(shown);
        } else if (form == u"frmChildCarData") {
            const fk::test::NoMailClient noMailClient;
            QVERIFY(s.selectTab(QStringLiteral("Active")));
            QVERIFY(s.pickRow(QStringLiteral("ID"), m_menuCar));
            auto *list = qobject_cast<TfrmChildCarData *>(s.activeList());
            QVERIFY(list);
            popup(list->popMail);
            held(list, QStringLiteral("the mail popup"));
            popup(list->popFax);
            held(list, QStringLiteral("the fax popup"));
            runNothing(list, QString());
        } else if (form == u"frmMain") {
            TfrmMain *main = s.main();
            QVERIFY(s.trigger(QStringLiteral("itmSecureUI")));
            QVERIFY(main->Security->ConfigurationMode());
            held(main, QStringLiteral("Secure UI Mode"));
            runNothing(main, QStringLiteral("while editing"));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
            QVERIFY(s.trigger(QStringLiteral("itmCancelSecurityChanges")));
            QVERIFY(!main->Security->ConfigurationMode());
            held(main, QStringLiteral("Cancel Security Changes"));
            runNothing(main, QStringLiteral("after editing"));
        } else if (form == u"frmReports") {
            auto *reports = qobject_cast<TfrmReports *>(s.showTab(QStringLiteral("Reports")));
            QVERIFY(reports);
            // The activation's own check of the right, done by now in any case.
            reports->FormActivate();
            held(reports, QStringLiteral("the activation"));
            runNothing(reports, QString());
        }
        QVERIFY(seen >= items.size());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    }
};

QTEST_MAIN(TestSecurityAdmin)
#include "test_security_admin.moc"
