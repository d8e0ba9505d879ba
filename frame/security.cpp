#include "frame/security.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLoggingCategory>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSet>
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

// Keeps a restricted widget as its rule left it. A widget that follows an action (a tool
// button's default action copies the action's enabled state at every change) or any later
// code that shows or enables it directly would otherwise undo the rule.
class RestrictionGuard : public QObject
{
public:
    using QObject::QObject;

    static RestrictionGuard *instance()
    {
        static QPointer<RestrictionGuard> guard;
        if (!guard)
            guard = new RestrictionGuard(qApp);
        return guard;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        const int bits = restrictionOf(w);
        if (event->type() == QEvent::EnabledChange && (bits & TRestriction::Disabled) &&
            w->isEnabled())
            w->setEnabled(false);
        else if (event->type() == QEvent::ShowToParent && (bits & TRestriction::Hidden))
            w->hide();
        return false;
    }
};

const char *const kRestrictionGroupProperty = "fkRestrictionGroup";

// Keeps a restricted action (a menu item, an action of an action list) as its rule left it,
// whatever the window's update and popup handlers or any other code set later: the action goes
// into a group of its own that is disabled, and hidden for a rule that hides. Qt keeps an
// action of a disabled group disabled and one of a hidden group hidden, however it is set,
// and a trigger of an action of a disabled group runs nothing. A hidden action is disabled
// too, since an action that is merely hidden still runs its handlers when it is triggered.
// (A guard that reacted to the action's changes could not do this: enabling a hidden action
// changes nothing that is signalled, yet lets it run.)
void restrictAction(QAction *action, int bits)
{
    if (!(bits & (TRestriction::Disabled | TRestriction::Hidden)))
        return;
    QActionGroup *group = action->actionGroup();
    if (!group || !group->property(kRestrictionGroupProperty).toBool()) {
        group = new QActionGroup(action);
        group->setProperty(kRestrictionGroupProperty, true);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        action->setActionGroup(group);
    }
    group->setEnabled(false);
    if (bits & TRestriction::Hidden)
        group->setVisible(false);
}

void addRestriction(QObject *component, int bits)
{
    const int all = restrictionOf(component) | bits;
    component->setProperty(kRestrictionProperty, all);
    if (component->isWidgetType()) {
        if (bits)
            component->installEventFilter(RestrictionGuard::instance());
    } else if (auto *action = qobject_cast<QAction *>(component)) {
        restrictAction(action, all);
    }
}

// Names Qt gives its own inner widgets (viewports, scroll bars) are not components.
bool isComponentName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

QWidget *formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (isFormWidget(w))
            return w;
    }
    return nullptr;
}

QString ruleKey(const QString &owner, const QString &form, const QString &control)
{
    return owner.toUpper() + QLatin1Char('\n') + form.toUpper() + QLatin1Char('\n') +
           control.toUpper();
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

void TRestrictionList::Remove(TRestriction *r)
{
    const auto it =
        std::find_if(m_items.begin(), m_items.end(),
                     [r](const std::unique_ptr<TRestriction> &p) { return p.get() == r; });
    if (it != m_items.end())
        m_items.erase(it);
}

void TRestrictionList::Clear()
{
    while (!m_items.empty())
        m_items.pop_back();
}

TSecurity::TSecurity(QObject *parent) : QObject(parent) {}

TSecurity::~TSecurity() = default;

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
    return std::any_of(Roles.begin(), Roles.end(),
                       [&](const TUserRecord &r) { return r.ID == id; });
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
            // user's list: it lifts what it names of the role's rule for the same component.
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
    MarkSaved();
}

void TSecurity::LoadUserSecurity(const SecurityRows &rules, const QString &userId,
                                 const QString &roleId)
{
    LoadedUserID = userId;
    LoadedRoleID = roleId;
    loadRestrictions(rules);
    MarkSaved();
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
    // The user's own (or a further role's or sub-role's) rule is an exception: it lifts
    // exactly what its boxes say ("Enabled" the role's Disabled, "Visible" its Hidden), as the
    // editor shows it; what it does not lift stays in force.
    int value = roleRule->Value;
    if (const TRestrictionList *userList = FindList(LoadedUserID)) {
        if (const TRestriction *exception =
                userList->FindRestriction(formName, component->objectName()))
            value &= ~exception->Value;
    }
    if ((value & (TRestriction::Disabled | TRestriction::Hidden)) == 0)
        return;

    // A rule only ever takes away: what the program hid or disabled stays so.
    if (auto *w = qobject_cast<QWidget *>(component)) {
        if (formMode != 0 && (formMode & roleRule->FormMode) == 0)
            return;
        addRestriction(w, value & (TRestriction::Disabled | TRestriction::Hidden));
        if (value & TRestriction::Disabled)
            w->setEnabled(false);
        if (value & TRestriction::Hidden)
            w->setVisible(false);
    } else if (auto *a = qobject_cast<QAction *>(component)) {
        // A rule on an action only hides it; a menu item is disabled and hidden as a control.
        addRestriction(a, value & (isActionComponent(a)
                                       ? int(TRestriction::Hidden)
                                       : TRestriction::Disabled | TRestriction::Hidden));
    }
}

QList<TSecurity::StoredRule> TSecurity::effectiveRules() const
{
    // Per owner and component the last entry counts, as it does when rules are applied.
    QList<StoredRule> rules;
    QHash<QString, qsizetype> index;
    for (const auto &list : m_lists) {
        for (int i = 0; i < list->Count(); ++i) {
            const TRestriction *r = list->Item(i);
            const StoredRule rule{list->Name, r->Form, r->Control, r->Value, r->FormMode};
            const QString key = ruleKey(list->Name, r->Form, r->Control);
            if (const auto it = index.constFind(key); it != index.constEnd()) {
                rules[*it] = rule;
            } else {
                index.insert(key, rules.size());
                rules.append(rule);
            }
        }
    }
    return rules;
}

void TSecurity::MarkSaved()
{
    m_savedRules = effectiveRules();
    m_savedTabs.clear();
    for (const TUserRecord &role : std::as_const(Roles))
        m_savedTabs.insert(role.ID, role.Extra);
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

    QHash<QString, const StoredRule *> saved;
    for (const StoredRule &r : m_savedRules)
        saved.insert(ruleKey(r.owner, r.form, r.control), &r);
    const QList<StoredRule> now = effectiveRules();
    QSet<QString> seen;
    for (const StoredRule &r : now) {
        const QString key = ruleKey(r.owner, r.form, r.control);
        seen.insert(key);
        const StoredRule *before = saved.value(key);
        if (before ? before->value == r.value && before->formMode == r.formMode : r.value == 0)
            continue;
        // Rows of the component that another administrator stored meanwhile go too, so the
        // owner keeps one rule for it.
        add(onDelete(r.owner, r.form, r.control));
        if (r.value != 0)
            add(onRestriction(r.owner, r.formMode, r.value, r.control, r.form));
    }
    for (const StoredRule &r : m_savedRules) {
        if (!seen.contains(ruleKey(r.owner, r.form, r.control)))
            add(onDelete(r.owner, r.form, r.control));
    }
    for (const TUserRecord &role : Roles) {
        const auto it = m_savedTabs.constFind(role.ID);
        if (it == m_savedTabs.constEnd() || *it != role.Extra)
            add(onRoleTabs(role.Extra, role.ID));
    }
    if (script.isEmpty())
        return {};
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

QWidget *TSecurity::findForm(const QString &formName)
{
    if (formName.isEmpty())
        return nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (isFormWidget(w) && w->objectName().compare(formName, Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

QWidget *TSecurity::findControl(const QString &formName, const QString &controlName)
{
    QWidget *form = findForm(formName);
    if (!form)
        return nullptr;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->objectName().compare(controlName, Qt::CaseInsensitive) == 0 && formOf(w) == form)
            return w;
    }
    return nullptr;
}

QWidget *TSecurity::securableParent(const QWidget *control)
{
    if (!control || isFormWidget(control))
        return nullptr;
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (isFormWidget(w))
            return nullptr;
        if (isComponentName(w->objectName()))
            return w;
    }
    return nullptr;
}

bool TSecurity::SetConfigurationMode(bool on)
{
    if (!LoadedUserID.isEmpty() || (Users.isEmpty() && Roles.isEmpty())) {
        qCWarning(lcSecurity) << configRefusedText();
        emit refused(configRefusedText());
        return false;
    }
    // Right clicks are caught on their way to any widget, so nothing of a window is changed
    // or remembered: windows opened or closed meanwhile need no care.
    if (on && !m_configurationMode)
        qApp->installEventFilter(this);
    else if (!on && m_configurationMode)
        qApp->removeEventFilter(this);
    m_configurationMode = on;
    return true;
}

bool TSecurity::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu || !m_configurationMode)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || qobject_cast<QMenu *>(widget))
        return false;
    QWidget *form = formOf(widget);
    if (!form || !isComponentName(form->objectName()) ||
        form->property(noSecurityEditProperty()).toBool() ||
        form->window()->property(noSecurityEditProperty()).toBool())
        return false;
    QWidget *control = widget;
    while (control != form && !isComponentName(control->objectName()))
        control = control->parentWidget();
    if (control == form)
        return false;
    event->accept();
    emit editSecurity(form->objectName(), control->objectName());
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
