#include "frame/security.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMdiSubWindow>
#include <QMenu>
#include <QWidget>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSecurity, "fendrake.frame.security")

namespace {

const char *const kRestrictionProperty = "fkRestriction";

QString fieldText(const QVariantMap &row, const QString &name)
{
    auto it = row.constFind(name);
    if (it != row.constEnd())
        return it->toString();
    for (auto i = row.constBegin(); i != row.constEnd(); ++i) {
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            return i->toString();
    }
    return {};
}

int fieldInt(const QVariantMap &row, const QString &name)
{
    return fieldText(row, name).toInt();
}

// A menu is a window of its own in Qt, but it is part of the form that owns it: its items
// and its menu action are that form's components.
bool isFormWidget(const QWidget *w)
{
    if (qobject_cast<const QMenu *>(w))
        return false;
    return w->isWindow() || qobject_cast<const QMdiSubWindow *>(w->parentWidget()) != nullptr;
}

// Actions of an action list are named "act…"; every other QAction is a menu item.
bool isActionComponent(const QAction *a)
{
    return a->objectName().startsWith(QLatin1String("act"), Qt::CaseInsensitive);
}

// The components of a form in creation order, without descending into nested forms.
void collectComponents(QObject *parent, QList<QObject *> &out)
{
    for (QObject *child : parent->children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && isFormWidget(w))
            continue;
        if (qobject_cast<QMdiSubWindow *>(child))
            continue;
        out.append(child);
        collectComponents(child, out);
    }
}

void addRestriction(QObject *component, int bits)
{
    component->setProperty(kRestrictionProperty, restrictionOf(component) | bits);
}

} // namespace

TRestriction *TRestrictionList::FindRestriction(const QString &form, const QString &control) const
{
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        TRestriction *r = it->get();
        if (r->Form.compare(form, Qt::CaseInsensitive) == 0 &&
            r->Control.compare(control, Qt::CaseInsensitive) == 0)
            return r;
    }
    return nullptr;
}

void TRestrictionList::Clear()
{
    while (!m_items.empty())
        m_items.pop_back();
}

TSecurity::TSecurity(QObject *parent) : QObject(parent) {}

TSecurity::~TSecurity()
{
    for (const auto &c : std::as_const(m_configConnections))
        disconnect(c);
}

TRestrictionList *TSecurity::FindList(const QString &name) const
{
    for (const auto &l : m_lists) {
        if (l->Name.compare(name, Qt::CaseInsensitive) == 0)
            return l.get();
    }
    return nullptr;
}

TRestrictionList *TSecurity::AddList(const QString &name)
{
    m_lists.push_back(std::make_unique<TRestrictionList>(name));
    return m_lists.back().get();
}

QString TSecurity::GetParentRole(const QString &id) const
{
    for (const auto &u : Users) {
        if (u.ID == id)
            return u.Extra;
    }
    for (const auto &s : SubRoles) {
        if (s.ID == id)
            return s.Extra;
    }
    return {};
}

bool TSecurity::IsRole(const QString &id) const
{
    return std::any_of(Roles.begin(), Roles.end(), [&](const TUserRecord &r) { return r.ID == id; });
}

bool TSecurity::IsSubRole(const QString &id) const
{
    return std::any_of(SubRoles.begin(), SubRoles.end(),
                       [&](const TUserRecord &r) { return r.ID == id; });
}

void TSecurity::loadRestrictions(const SecurityRows &rules)
{
    m_lists.clear();
    for (const QVariantMap &row : rules) {
        QString owner = fieldText(row, QStringLiteral("UserID"));
        TRestrictionList *list = FindList(owner);
        if (!list && !LoadedUserID.isEmpty() && !LoadedRoleID.isEmpty()) {
            // With one user loaded, every rule not owned by the user's role joins the
            // user's list: it cancels the role's rule for the same component.
            if (owner.compare(LoadedRoleID, Qt::CaseInsensitive) != 0)
                owner = LoadedUserID;
            list = FindList(owner);
        }
        if (!list)
            list = AddList(owner);
        list->Add(std::make_unique<TRestriction>(
            fieldText(row, QStringLiteral("Form")), fieldText(row, QStringLiteral("Control")),
            fieldInt(row, QStringLiteral("Value")), fieldInt(row, QStringLiteral("FormMode"))));
    }
}

void TSecurity::LoadAllSecurity(const SecurityRows &rules, const SecurityRows &users,
                                const SecurityRows &roles, const SecurityRows &subRoles)
{
    LoadedUserID.clear();
    LoadedRoleID.clear();
    loadRestrictions(rules);

    auto records = [](const SecurityRows &rows, quint8 kind, const QString &extraField) {
        QList<TUserRecord> out;
        out.reserve(rows.size());
        for (const QVariantMap &row : rows) {
            TUserRecord rec;
            rec.ID = fieldText(row, QStringLiteral("ID"));
            rec.Name = fieldText(row, QStringLiteral("Name"));
            rec.Kind = kind;
            rec.Extra = fieldText(row, extraField);
            out.append(rec);
        }
        return out;
    };
    Users = records(users, TUserRecord::User, QStringLiteral("RoleID"));
    SubRoles = records(subRoles, TUserRecord::SubRole, QStringLiteral("Parent_Role"));
    Roles = records(roles, TUserRecord::Role, QStringLiteral("Tabs"));
}

void TSecurity::LoadUserSecurity(const SecurityRows &rules, const QString &userId,
                                 const QString &roleId)
{
    LoadedUserID = userId;
    LoadedRoleID = roleId;
    loadRestrictions(rules);
}

bool TSecurity::ApplySecurity(QWidget *form, int formMode)
{
    return ApplySecurity(form, form->objectName(), formMode);
}

bool TSecurity::ApplySecurity(QWidget *form, const QString &formName, int formMode)
{
    if (LoadedUserID.isEmpty()) {
        qCWarning(lcSecurity) << applyRefusedText();
        emit refused(applyRefusedText());
        return false;
    }
    QList<QObject *> components;
    collectComponents(form, components);
    for (QObject *c : std::as_const(components)) {
        if (!c->objectName().isEmpty())
            applyTo(c, formName, formMode);
    }
    return true;
}

void TSecurity::applyTo(QObject *component, const QString &formName, int formMode)
{
    const TRestrictionList *roleList = FindList(LoadedRoleID);
    if (!roleList)
        return;
    const TRestriction *roleRule = roleList->FindRestriction(formName, component->objectName());
    if (!roleRule)
        return;
    if (const TRestrictionList *userList = FindList(LoadedUserID);
        userList && userList->FindRestriction(formName, component->objectName()))
        return; // the user's own (or further role's) rule cancels the role's rule

    // A rule only ever takes away: what the program hid or disabled stays so.
    const int value = roleRule->Value;
    if (auto *w = qobject_cast<QWidget *>(component)) {
        if (formMode != 0 && (formMode & roleRule->FormMode) == 0)
            return;
        addRestriction(w, value & (TRestriction::Disabled | TRestriction::Hidden));
        if (value & TRestriction::Disabled)
            w->setEnabled(false);
        if (value & TRestriction::Hidden)
            w->setVisible(false);
    } else if (auto *a = qobject_cast<QAction *>(component)) {
        if (isActionComponent(a)) {
            addRestriction(a, value & TRestriction::Hidden);
            if (value & TRestriction::Hidden)
                a->setVisible(false);
        } else {
            addRestriction(a, value & (TRestriction::Disabled | TRestriction::Hidden));
            if (value & TRestriction::Disabled)
                a->setEnabled(false);
            if (value & TRestriction::Hidden)
                a->setVisible(false);
        }
    }
}

QString TSecurity::SaveAllSecurity(const RoleTabsHandler &onRoleTabs,
                                   const RestrictionHandler &onRestriction,
                                   const DeleteHandler &onDelete) const
{
    if (!onRoleTabs || !onRestriction || !onDelete)
        throw std::logic_error(saveHandlersMissingText().toStdString());

    QString script;
    auto add = [&script](const QString &text) {
        QString t = text.trimmed();
        if (t.isEmpty())
            return;
        if (!t.endsWith(QLatin1Char(';')))
            t += QLatin1Char(';');
        script += t + QLatin1String("\r\n");
    };
    add(onDelete());
    for (const auto &list : m_lists) {
        for (int i = 0; i < list->Count(); ++i) {
            const TRestriction *r = list->Item(i);
            if (r->Value != 0)
                add(onRestriction(list->Name, r->FormMode, r->Value, r->Control, r->Form));
        }
    }
    for (const auto &role : Roles)
        add(onRoleTabs(role.Extra, role.ID));
    return QLatin1String("begin \r\n") + script + QLatin1String("end;");
}

QString TSecurity::formNameOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (isFormWidget(w))
            return w->objectName();
    }
    return {};
}

bool TSecurity::SetConfigurationMode(bool on, const QList<QWidget *> &forms)
{
    if (!LoadedUserID.isEmpty() || (Users.isEmpty() && Roles.isEmpty())) {
        qCWarning(lcSecurity) << configRefusedText();
        emit refused(configRefusedText());
        return false;
    }
    for (const auto &c : std::as_const(m_configConnections))
        disconnect(c);
    m_configConnections.clear();
    if (on) {
        for (QWidget *form : forms) {
            QList<QObject *> components;
            collectComponents(form, components);
            for (QObject *o : std::as_const(components)) {
                auto *w = qobject_cast<QWidget *>(o);
                if (!w || w->objectName().isEmpty())
                    continue;
                m_savedPolicies.append({w, int(w->contextMenuPolicy())});
                w->setContextMenuPolicy(Qt::CustomContextMenu);
                const QString formName = form->objectName();
                const QString controlName = w->objectName();
                m_configConnections.append(
                    connect(w, &QWidget::customContextMenuRequested, this,
                            [this, formName, controlName] {
                                emit editSecurity(formName, controlName);
                            }));
            }
        }
    } else {
        for (const SavedPolicy &s : std::as_const(m_savedPolicies)) {
            if (s.widget)
                s.widget->setContextMenuPolicy(Qt::ContextMenuPolicy(s.policy));
        }
        m_savedPolicies.clear();
    }
    m_configurationMode = on;
    return true;
}

int restrictionOf(const QObject *component)
{
    return component->property(kRestrictionProperty).toInt();
}

void setEnabledSecured(QObject *component, bool enabled)
{
    if (enabled && (restrictionOf(component) & TRestriction::Disabled))
        enabled = false;
    if (auto *w = qobject_cast<QWidget *>(component))
        w->setEnabled(enabled);
    else if (auto *a = qobject_cast<QAction *>(component))
        a->setEnabled(enabled);
}

void setVisibleSecured(QObject *component, bool visible)
{
    if (visible && (restrictionOf(component) & TRestriction::Hidden))
        visible = false;
    if (auto *w = qobject_cast<QWidget *>(component))
        w->setVisible(visible);
    else if (auto *a = qobject_cast<QAction *>(component))
        a->setVisible(visible);
}
