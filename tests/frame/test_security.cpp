/*
 * Tests how TSecurity loads rule maps, applies them to a widget tree, lets users' exceptions
 * override their role, turns edits into a save script and reports right-clicked controls in
 * configuration mode. Each rule is a map built by rule(): an owner id (a user or a role), a form
 * name, a control name, a Value whose bits restrict enabling and visibility, and a FormMode. Each
 * test follows the same order: load rules with LoadUserSecurity or LoadAllSecurity, then call
 * ApplySecurity, SaveAllSecurity or SetConfigurationMode. Widgets come from TestForm or from small
 * QMainWindow/QMdiArea trees built inside a test.
 */
#include "frame/security.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

namespace {

// Builds one rule row with the keys TSecurity reads; mode defaults to 0, so most rules apply in
// form mode 0.
QVariantMap rule(const QString &owner, const QString &form, const QString &control, int value,
                 int mode = 0)
{
    return {{QStringLiteral("UserID"), owner},
            {QStringLiteral("Form"), form},
            {QStringLiteral("Control"), control},
            {QStringLiteral("Value"), value},
            {QStringLiteral("FormMode"), mode}};
}

// A small form: two buttons (one hidden by the program), an action and a menu item.
struct TestForm
{
    // The form owns every control through Qt parenting, so destroying a TestForm frees them all.
    QWidget form;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QAction *actPrint;
    QAction *itmExport;

    explicit TestForm(const QString &name = QStringLiteral("frmTest"))
    {
        form.setObjectName(name);
        btnEdit = new QPushButton(&form);
        btnEdit->setObjectName(QStringLiteral("btnEdit"));
        btnDelete = new QPushButton(&form);
        btnDelete->setObjectName(QStringLiteral("btnDelete"));
        btnDelete->hide(); // hidden on purpose by the program
        actPrint = new QAction(&form);
        actPrint->setObjectName(QStringLiteral("actPrint"));
        itmExport = new QAction(&form);
        itmExport->setObjectName(QStringLiteral("itmExport"));
        // Showing the form makes the child buttons visible, so isHidden() in the tests reports
        // only explicit hiding, whether by the program or by a rule.
        form.show();
    }
};

} // namespace

class TestSecurity : public QObject
{
    Q_OBJECT
private slots:
    void ruleBitsOnComponents_data();
    void ruleBitsOnComponents();
    void userExceptionLiftsWhatItNames_data();
    void userExceptionLiftsWhatItNames();
    void subRoleRuleJoinsUserList();
    void namesIgnoreCaseAndLastLoadedWins();
    void sharedFormNameReachesEveryListWindow();
    void nestedFormsAreNotReached();
    void refusedWithoutUserRules();
    void securedSettersKeepRestriction();
    void saveScript();
    void configurationMode();
};

void TestSecurity::ruleBitsOnComponents_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");

    // A Disabled rule never shows what the program hid.
    QTest::newRow("disable hidden button") << "btnDelete" << 1 << false << true;
    QTest::newRow("disable visible button") << "btnEdit" << 1 << false << false;
    QTest::newRow("hide button") << "btnEdit" << 2 << true << true;
    QTest::newRow("both on button") << "btnEdit" << 3 << false << true;
    // On an action only the hidden bit counts; a hidden action is disabled as well, so that
    // triggering it runs nothing.
    QTest::newRow("disable action") << "actPrint" << 1 << true << false;
    // Value 3 sets the hidden bit, so the action ends both hidden and disabled even though bit 1
    // alone (row above) leaves it enabled.
    QTest::newRow("hide action") << "actPrint" << 3 << false << true;
    // A menu item takes both bits.
    QTest::newRow("disable menu item") << "itmExport" << 1 << false << false;
    QTest::newRow("hide menu item") << "itmExport" << 2 << false << true;
    QTest::newRow("both on menu item") << "itmExport" << 3 << false << true;
}

void TestSecurity::ruleBitsOnComponents()
{
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);

    TestForm f;
    TSecurity sec;
    // The rule belongs to role 10, and user 7 has no rules of their own; the rule carries mode 4
    // while ApplySecurity is passed mode 0, and the test still expects it to apply.
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("frmTest"), control, value, 4)},
                         QStringLiteral("7"), QStringLiteral("10"));
    QVERIFY(sec.ApplySecurity(&f.form, 0));

    QObject *c = f.form.findChild<QObject *>(control);
    QVERIFY(c);
    if (auto *w = qobject_cast<QWidget *>(c)) {
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->isHidden(), hidden);
        // Code that enables and shows the control again (directly, not through the secured
        // setters) gets back what the program had taken, never what the rule took.
        w->setEnabled(true);
        // Direct show() is expected to undo the program's hide but not the rule's: for btnDelete
        // with Value 1 the button ends visible, and for Value 2 or 3 it stays hidden.
        w->show();
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->isHidden(), bool(value & TRestriction::Hidden));
    } else {
        auto *a = qobject_cast<QAction *>(c);
        QCOMPARE(!a->isVisible(), hidden);
        QCOMPARE(a->isEnabled(), enabled);
        // An update handler that enables and shows the item again changes nothing the rule
        // took, and a restricted item runs nothing when it is triggered.
        a->setVisible(true);
        a->setEnabled(true);
        QCOMPARE(!a->isVisible(), hidden);
        QCOMPARE(a->isEnabled(), enabled);
        // A restricted action must not emit triggered, so the spy counts 0 whenever the expected
        // enabled state is false.
        QSignalSpy ran(a, &QAction::triggered);
        a->trigger();
        QCOMPARE(ran.size(), enabled ? 1 : 0);
    }
}

// The role rule and the user exception are both Values on btnEdit; each exception bit lifts only
// the same bit of the role's restriction, e.g. role 3 with exception 2 leaves bit 1, so the button
// is shown but disabled.
void TestSecurity::userExceptionLiftsWhatItNames_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("exception"); // -1: the user has none
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    // The role disables and hides; "Enabled" (1) and "Visible" (2) lift only their own part.
    QTest::newRow("no exception") << 3 << -1 << false << false;
    QTest::newRow("Enabled only") << 3 << 1 << false << true;
    QTest::newRow("Visible only") << 3 << 2 << true << false;
    QTest::newRow("both") << 3 << 3 << true << true;
    QTest::newRow("a stored 0 lifts nothing") << 3 << 0 << false << false;
    // The role only disables (1); the exception lifts hiding (2), which was never set, so the
    // button stays visible and disabled.
    QTest::newRow("lifting what the role does not restrict") << 1 << 2 << true << false;
}

void TestSecurity::userExceptionLiftsWhatItNames()
{
    QFETCH(int, role);
    QFETCH(int, exception);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    TestForm f;
    TSecurity sec;
    // Rules of the role 10 and the user 7.
    QList<QVariantMap> rules{
        rule(QStringLiteral("10"), QStringLiteral("frmTest"), QStringLiteral("btnEdit"), role),
        rule(QStringLiteral("10"), QStringLiteral("frmTest"), QStringLiteral("actPrint"), 2)};
    // A -1 exception adds no rule of user 7, so only the role's list exists and ListCount is 1.
    if (exception >= 0)
        rules << rule(QStringLiteral("7"), QStringLiteral("frmTest"), QStringLiteral("btnEdit"),
                      exception);
    sec.LoadUserSecurity(rules, QStringLiteral("7"), QStringLiteral("10"));
    QCOMPARE(sec.ListCount(), exception >= 0 ? 2 : 1);
    sec.ApplySecurity(&f.form, 0);
    QCOMPARE(!f.btnEdit->isHidden(), shown);
    QCOMPARE(f.btnEdit->isEnabled(), enabled);
    // The exception is on one component only.
    QVERIFY(!f.actPrint->isVisible());
}

// Rules owned by any id other than the role (10) or the user (7) are expected to go into user 7's
// list rather than a list of their own.
void TestSecurity::subRoleRuleJoinsUserList()
{
    TestForm f;
    TSecurity sec;
    // Owner 55 is a sub-role the user has through App_Access: it joins the user's list.
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("frmTest"),
                               QStringLiteral("btnEdit"), 2),
                          rule(QStringLiteral("55"), QStringLiteral("frmTest"),
                               QStringLiteral("btnEdit"), 2)},
                         QStringLiteral("7"), QStringLiteral("10"));
    // Lists 10 and 7 exist and no list 55 does; the entry from owner 55 with Value 2 acts as the
    // user's exception, lifting the role's hide on btnEdit.
    QCOMPARE(sec.ListCount(), 2);
    QVERIFY(sec.FindList(QStringLiteral("7")));
    QVERIFY(!sec.FindList(QStringLiteral("55")));
    sec.ApplySecurity(&f.form, 0);
    QVERIFY(!f.btnEdit->isHidden());
}

void TestSecurity::namesIgnoreCaseAndLastLoadedWins()
{
    TestForm f;
    TSecurity sec;
    // Both rows match frmTest/btnEdit despite their case; the second row (Value 1) replaces the
    // first (Value 2), so the button ends disabled but visible.
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("FRMTEST"),
                               QStringLiteral("BTNEDIT"), 2),
                          rule(QStringLiteral("10"), QStringLiteral("frmtest"),
                               QStringLiteral("btnedit"), 1)},
                         QStringLiteral("7"), QStringLiteral("10"));
    sec.ApplySecurity(&f.form, 0);
    QVERIFY(!f.btnEdit->isHidden());
    QVERIFY(!f.btnEdit->isEnabled());
}

// The rule names the form "frmChildCarData", which matches no window's objectName; the
// two-argument ApplySecurity passes that name explicitly so the rule reaches both MDI children.
void TestSecurity::sharedFormNameReachesEveryListWindow()
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("frmMain"));
    auto *mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    QList<QWidget *> lists;
    for (const QString &name : {QStringLiteral("frmActive"), QStringLiteral("frmTitles")}) {
        auto *w = new QWidget;
        w->setObjectName(name);
        auto *b = new QPushButton(w);
        b->setObjectName(QStringLiteral("btnFlag"));
        mdi->addSubWindow(w);
        lists << w;
    }
    main.show();

    TSecurity sec;
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("frmChildCarData"),
                               QStringLiteral("btnFlag"), 2)},
                         QStringLiteral("7"), QStringLiteral("10"));
    for (QWidget *w : lists) {
        // formNameOf walks up from the button to the named form widget, not to the QMdiSubWindow
        // wrapper or the main window.
        QCOMPARE(TSecurity::formNameOf(w->findChild<QPushButton *>()), w->objectName());
        sec.ApplySecurity(w, QStringLiteral("frmChildCarData"), 0);
        QVERIFY(w->findChild<QPushButton *>(QStringLiteral("btnFlag"))->isHidden());
    }
}

// The rule targets frmMain's btnEdit, but the button with that name sits in an MDI child form, so
// applying frmMain's rules must leave it untouched.
void TestSecurity::nestedFormsAreNotReached()
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("frmMain"));
    auto *mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    auto *child = new QWidget;
    child->setObjectName(QStringLiteral("frmActive"));
    auto *b = new QPushButton(child);
    b->setObjectName(QStringLiteral("btnEdit"));
    mdi->addSubWindow(child);
    main.show();

    TSecurity sec;
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("frmMain"),
                               QStringLiteral("btnEdit"), 2)},
                         QStringLiteral("7"), QStringLiteral("10"));
    sec.ApplySecurity(&main, 0);
    QVERIFY(!b->isHidden());
}

void TestSecurity::refusedWithoutUserRules()
{
    TestForm f;
    TSecurity sec;
    // Loading all rules without a user leaves ApplySecurity with no user's lists; it returns false
    // and changes no widget.
    sec.LoadAllSecurity({rule(QStringLiteral("10"), QStringLiteral("frmTest"),
                              QStringLiteral("btnEdit"), 2)},
                        {}, {}, {});
    QVERIFY(!sec.ApplySecurity(&f.form, 0));
    QVERIFY(!f.btnEdit->isHidden());
}

// Value 3 on btnEdit: the secured setters must not re-enable or re-show it, while on the
// unrestricted btnDelete they act like plain setters.
void TestSecurity::securedSettersKeepRestriction()
{
    TestForm f;
    TSecurity sec;
    sec.LoadUserSecurity({rule(QStringLiteral("10"), QStringLiteral("frmTest"),
                               QStringLiteral("btnEdit"), 3)},
                         QStringLiteral("7"), QStringLiteral("10"));
    sec.ApplySecurity(&f.form, 0);
    setEnabledSecured(f.btnEdit, true);
    setVisibleSecured(f.btnEdit, true);
    QVERIFY(!f.btnEdit->isEnabled());
    QVERIFY(f.btnEdit->isHidden());
    // Unrestricted components follow the program.
    setVisibleSecured(f.btnDelete, true);
    QVERIFY(!f.btnDelete->isHidden());
}

void TestSecurity::saveScript()
{
    TSecurity sec;
    // A role row with ID, Name and Tabs; the test later edits its tabs through Roles[i].Extra.
    auto role = [](const QString &id, const QString &tabs) {
        return QVariantMap{{QStringLiteral("ID"), id},
                           {QStringLiteral("Name"), QString(QStringLiteral("Role ") + id)},
                           {QStringLiteral("Tabs"), tabs}};
    };
    sec.LoadAllSecurity({rule(QStringLiteral("10"), QStringLiteral("frmMain"),
                              QStringLiteral("itmAdmin"), 2),
                         rule(QStringLiteral("10"), QStringLiteral("frmMain"),
                              QStringLiteral("itmGone"), 0),
                         rule(QStringLiteral("7"), QStringLiteral("frmTest"),
                              QStringLiteral("btnX"), 1)},
                        {},
                        {role(QStringLiteral("10"), QStringLiteral("Active,Titles")),
                         role(QStringLiteral("11"), QStringLiteral("Summary"))},
                        {});
    // The three callbacks format a role's tabs update, an insert (owner, mode, value, control,
    // form) and a delete; SaveAllSecurity joins their output into one script.
    auto save = [&sec] {
        return sec.SaveAllSecurity(
            [](const QString &tabs, const QString &roleId) {
                return QStringLiteral("update T set tabs='%1' where id=%2").arg(tabs, roleId);
            },
            [](const QString &owner, int mode, int value, const QString &control,
               const QString &form) {
                return QStringLiteral("insert %1 %2 %3 %4 %5")
                    .arg(owner, form, control)
                    .arg(value)
                    .arg(mode);
            },
            [](const QString &owner, const QString &form, const QString &control) {
                return QStringLiteral("del %1 %2 %3").arg(owner, form, control);
            });
    };
    // Nothing changed: nothing to write, not even the stored rule of value 0.
    QCOMPARE(save(), QString());

    // FindRestriction finds the stored lowercase-cased names from upper-case arguments, and
    // raising Value from 2 to 3 marks the rule as changed.
    sec.FindList(QStringLiteral("10"))->FindRestriction(QStringLiteral("FRMMAIN"),
                                                        QStringLiteral("ITMADMIN"))
        ->Value = 3;
    // A rule made and unticked again before the save was never stored: nothing to remove.
    sec.FindList(QStringLiteral("10"))
        ->Add(std::make_unique<TRestriction>(QStringLiteral("frmMain"), QStringLiteral("itmNew"),
                                             0, 0));
    // Removing the user's only rule yields a bare delete for 7/frmTest/btnX with no insert.
    TRestrictionList *user = sec.FindList(QStringLiteral("7"));
    user->Remove(user->Item(0));
    // The constructor takes Value then FormMode: (2, 1) comes out as "insert 11 frmMain Pools1 2
    // 1".
    sec.AddList(QStringLiteral("11"))
        ->Add(std::make_unique<TRestriction>(QStringLiteral("frmMain"), QStringLiteral("Pools1"),
                                             2, 1));
    // Role 11's tabs change, so its update line appears; role 10's tabs are untouched and produce
    // no line.
    sec.Roles[1].Extra = QStringLiteral("Summary,Active");
    QCOMPARE(save(), QStringLiteral("begin \r\n"
                                    "del 10 frmMain itmAdmin;\r\n"
                                    "insert 10 frmMain itmAdmin 3 0;\r\n"
                                    "del 11 frmMain Pools1;\r\n"
                                    "insert 11 frmMain Pools1 2 1;\r\n"
                                    "del 7 frmTest btnX;\r\n"
                                    "update T set tabs='Summary,Active' where id=11;\r\n"
                                    "end;"));
    // Once saved, the same state has nothing more to write.
    sec.MarkSaved();
    // After MarkSaved the stored state equals the current one, so the script is empty again.
    QCOMPARE(save(), QString());

    // Empty update and insert callbacks make SaveAllSecurity throw std::logic_error.
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             sec.SaveAllSecurity({}, {}, [](const QString &, const QString &,
                                                            const QString &) { return QString(); }));
}

namespace {

// A right click as the window system delivers it; true when something took it.
bool rightClick(QWidget *w)
{
    // A QEvent starts out accepted, so ignore() is needed for isAccepted() to show whether some
    // handler took the click.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

} // namespace

void TestSecurity::configurationMode()
{
    TestForm f;
    TSecurity sec;
    // Refused while one user's rules are loaded.
    sec.LoadUserSecurity({}, QStringLiteral("7"), QStringLiteral("10"));
    // With one user's rules loaded, configuration mode is refused and returns false.
    QVERIFY(!sec.SetConfigurationMode(true));

    // A single role map holding only an ID is enough for configuration mode to be allowed.
    sec.LoadAllSecurity({}, {}, {{{QStringLiteral("ID"), QStringLiteral("10")}}}, {});
    QVERIFY(sec.SetConfigurationMode(true));
    QSignalSpy spy(&sec, &TSecurity::editSecurity);
    QVERIFY(rightClick(f.btnEdit));
    QCOMPARE(spy.count(), 1);
    // The signal's first argument is the form's name and the second is the clicked control's name.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("frmTest"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("btnEdit"));

    // A window opened in the mode is covered; a click on an unnamed inner widget names the
    // control around it; a window that is freed meanwhile leaves nothing behind.
    auto *later = new QWidget;
    later->setObjectName(QStringLiteral("frmLater"));
    auto *panel = new QWidget(later);
    panel->setObjectName(QStringLiteral("pnlTop"));
    auto *inner = new QPushButton(panel);
    later->show();
    QVERIFY(rightClick(inner));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("frmLater"));
    // The inner button has no objectName, so the nearest named ancestor below the form, pnlTop, is
    // reported.
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("pnlTop"));
    delete later;

    // The security editors themselves are no forms to secure.
    QWidget editor;
    editor.setObjectName(QStringLiteral("frmUISecurity"));
    // The property marks the editor window as excluded, so clicks inside it emit nothing and the
    // count stays 2.
    editor.setProperty(TSecurity::noSecurityEditProperty(), true);
    auto *box = new QPushButton(&editor);
    box->setObjectName(QStringLiteral("cbxHidden"));
    editor.show();
    rightClick(box);
    QCOMPARE(spy.count(), 2);

    QVERIFY(sec.SetConfigurationMode(false));
    QVERIFY(!rightClick(f.btnEdit));
    QCOMPARE(spy.count(), 2);
    // Leaving the mode restores the default context menu policy, and right clicks go unaccepted
    // again.
    QCOMPARE(f.btnEdit->contextMenuPolicy(), Qt::DefaultContextMenu);
}

// Creates the QApplication that the widgets need and runs every private slot as a test.
QTEST_MAIN(TestSecurity)
#include "test_security.moc"
