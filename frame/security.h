#pragma once

// User-interface restrictions of roles, sub-roles and users, applied to forms by component name.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// One restriction: a component of a form is disabled (bit 1) and/or hidden (bit 2).
class TRestriction
{
public:
    enum : int { Disabled = 1, Hidden = 2 };

    TRestriction(QString form, QString control, int value, int formMode)
        : Value(value), Form(std::move(form)), Control(std::move(control)), FormMode(formMode)
    {
    }

    int Value = 0;
    QString Form;
    QString Control;
    int FormMode = 0;
};

// The restrictions of one owner (a role, sub-role or user), named by the owner's key.
class TRestrictionList
{
public:
    explicit TRestrictionList(QString name) : Name(std::move(name)) {}

    QString Name;

    // The entry for form and control (case ignored); the last loaded one wins.
    TRestriction *FindRestriction(const QString &form, const QString &control) const;
    void Add(std::unique_ptr<TRestriction> r) { m_items.push_back(std::move(r)); }
    // Takes the entry out of the list and frees it.
    void Remove(TRestriction *r);
    int Count() const { return int(m_items.size()); }
    TRestriction *Item(int i) const { return m_items.at(size_t(i)).get(); }
    void Clear();

private:
    std::vector<std::unique_ptr<TRestriction>> m_items;
};

struct TUserRecord
{
    enum Kind : quint8 { Role = 0, SubRole = 1, User = 2 };
    QString ID;
    QString Name;
    quint8 Kind = Role;
    QString Extra; // user: its role id; sub-role: its parent role; role: its tab list
};

// Rows as read from the server; each row maps a column name (any case) to its value.
using SecurityRows = QList<QVariantMap>;

// The security model of the run: owned by the main window, applied to every form after login.
class TSecurity : public QObject
{
    Q_OBJECT
public:
    explicit TSecurity(QObject *parent = nullptr);
    ~TSecurity() override;

    // Messages shown when a call is refused; the window decides how to show them.
    static QString applyRefusedText()
    {
        return QStringLiteral(
            "Can not apply security. Please load security settings for particular user");
    }
    static QString configRefusedText()
    {
        return QStringLiteral(
            "Can not go into configuration mode. Please load all security settings");
    }
    static QString saveHandlersMissingText()
    {
        return QStringLiteral("Error...  Must Set Event Handlers in SaveAllSecurity!");
    }

    // Applies the rules stored under the form's own name (or under formName) to the form's
    // components. Returns false (and applies nothing) when no user's rules are loaded.
    bool ApplySecurity(QWidget *form, int formMode);
    bool ApplySecurity(QWidget *form, const QString &formName, int formMode);

    TRestrictionList *FindList(const QString &name) const;
    QString GetParentRole(const QString &id) const;
    bool IsRole(const QString &id) const;
    bool IsSubRole(const QString &id) const;

    // Rules rows carry UserID (the owner's key), Form, Control, Value, FormMode.
    void LoadAllSecurity(const SecurityRows &rules, const SecurityRows &users,
                         const SecurityRows &roles, const SecurityRows &subRoles);
    void LoadUserSecurity(const SecurityRows &rules, const QString &userId,
                          const QString &roleId);

    using RoleTabsHandler = std::function<QString(const QString &tabs, const QString &roleId)>;
    using RestrictionHandler = std::function<QString(const QString &owner, int formMode,
                                                     int value, const QString &control,
                                                     const QString &form)>;
    using DeleteHandler = std::function<QString(const QString &owner, const QString &form,
                                                const QString &control)>;
    // Builds the one server-side block that writes what changed since the rules were loaded
    // (or last saved): for each owner's component whose rule was added, changed or removed,
    // the delete of its stored rows and, unless the rule is now gone or of value 0, the
    // insert of the new one; the update of each role whose tab list changed. Empty when
    // nothing changed. Throws std::logic_error when a handler is missing.
    QString SaveAllSecurity(const RoleTabsHandler &onRoleTabs,
                            const RestrictionHandler &onRestriction,
                            const DeleteHandler &onDelete) const;
    // The rules and tab lists now held are those the server holds (after a save went through).
    void MarkSaved();

    // In configuration mode a right click on a named control of any named window (also one
    // opened later) raises editSecurity(formName, controlName) instead of the control's own
    // menu. Windows carrying the property noSecurityEditProperty() are left alone. Returns
    // false when refused.
    bool SetConfigurationMode(bool on);
    bool ConfigurationMode() const { return m_configurationMode; }
    static const char *noSecurityEditProperty() { return "fkNoSecurityEdit"; }

    QString LoadedUserID;
    QString LoadedRoleID;
    QList<TUserRecord> Users;
    QList<TUserRecord> SubRoles;
    QList<TUserRecord> Roles;

    int ListCount() const { return int(m_lists.size()); }
    TRestrictionList *List(int i) const { return m_lists.at(size_t(i)).get(); }
    TRestrictionList *AddList(const QString &name);

    // The name by which rules address a form: the object name of the widget that is a window
    // or the content of an MDI sub-window.
    static QString formNameOf(const QWidget *widget);
    // The form of that name among the application's windows and MDI children (case
    // ignored), and the component of that name on it; null when there is none.
    static QWidget *findForm(const QString &formName);
    static QWidget *findControl(const QString &formName, const QString &controlName);
    // The nearest enclosing widget of the control that rules can name (a named widget of the
    // same form, not the form itself); null when the control sits directly on its form.
    static QWidget *securableParent(const QWidget *control);

signals:
    void editSecurity(const QString &formName, const QString &controlName);
    // A call was refused (applyRefusedText, configRefusedText); the window shows the text.
    void refused(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadRestrictions(const SecurityRows &rules);
    void applyTo(QObject *component, const QString &formName, int formMode);

    // What the server holds, per owner's component (names upper-cased): the rule's value
    // and form mode, and per role its tab list.
    struct StoredRule
    {
        QString owner;
        QString form;
        QString control;
        int value = 0;
        int formMode = 0;
    };
    QList<StoredRule> effectiveRules() const;

    std::vector<std::unique_ptr<TRestrictionList>> m_lists;
    bool m_configurationMode = false;
    QList<StoredRule> m_savedRules;
    QHash<QString, QString> m_savedTabs;
};

// The restriction bits that security put on a component (0 when none). Nothing that later
// enables or shows a restricted widget or action lifts the restriction: a widget is put back
// at once, an action cannot be enabled or shown at all (and an action a rule hides runs
// nothing when it is triggered). Code that sets Enabled or Visible of a component a rule can
// name (a control, a menu item, an action) goes through these helpers all the same, so that
// a widget's restriction is not lifted even for a moment.
int restrictionOf(const QObject *component);
void setEnabledSecured(QObject *component, bool enabled);
void setVisibleSecured(QObject *component, bool visible);
