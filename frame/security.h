#pragma once

// User-interface restrictions of roles, sub-roles and users, applied to forms by component name.

#include <QList>
#include <QObject>
#include <QPointer>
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
    using DeleteHandler = std::function<QString()>;
    // Builds the one server-side block that rewrites every rule and every role's tabs.
    // Throws std::logic_error when a handler is missing.
    QString SaveAllSecurity(const RoleTabsHandler &onRoleTabs,
                            const RestrictionHandler &onRestriction,
                            const DeleteHandler &onDelete) const;

    // In configuration mode a right click on any named widget of the given forms raises
    // editSecurity(formName, controlName). Returns false when refused.
    bool SetConfigurationMode(bool on, const QList<QWidget *> &forms);
    bool ConfigurationMode() const { return m_configurationMode; }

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

signals:
    void editSecurity(const QString &formName, const QString &controlName);
    // A call was refused (applyRefusedText, configRefusedText); the window shows the text.
    void refused(const QString &text);

private:
    void loadRestrictions(const SecurityRows &rules);
    void applyTo(QObject *component, const QString &formName, int formMode);

    std::vector<std::unique_ptr<TRestrictionList>> m_lists;
    bool m_configurationMode = false;
    struct SavedPolicy
    {
        QPointer<QWidget> widget;
        int policy;
    };
    QList<SavedPolicy> m_savedPolicies;
    QList<QMetaObject::Connection> m_configConnections;
};

// The restriction bits that security put on a component (0 when none). Code that later
// changes Enabled or Visible goes through these helpers, so a restriction stays in force.
int restrictionOf(const QObject *component);
void setEnabledSecured(QObject *component, bool enabled);
void setVisibleSecured(QObject *component, bool visible);
