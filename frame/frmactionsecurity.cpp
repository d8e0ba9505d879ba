/*
 * Edits which actions a role hides, with exceptions per sub-role and user, on the restriction
 * lists of a TSecurity. The constructor builds the dialog and a tree with one branch per window,
 * whose leaves carry action and form names; the combo of entries is filled on first show.
 * ShowActionRights finds the lists and restrictions for the chosen entry and node, caches them in
 * members and sets the check boxes. The click handlers change or add restrictions through those
 * cached pointers, then call ShowActionRights to look them up again.
 */
#include "frame/frmactionsecurity.h"

#include "frame/security.h"
#include "frame/securityeditors.h"
#include "frame/ucl/widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// "&Refresh" shows as "Refresh"; "&&" stands for one "&".
QString withoutHotKey(const QString &caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&')) {
            // A lone "&" is dropped and the next character kept, so "Save && &Close" gives "Save &
            // Close". A trailing "&" is simply dropped.
            if (i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&'))
                out += caption.at(++i);
            continue;
        }
        out += caption.at(i);
    }
    return out;
}

QString nodeText(const QAction *a)
{
    // The hint is the short part of a "short|long" status tip, else the tool tip.
    const QString hint =
        (a->statusTip().isEmpty() ? a->toolTip() : a->statusTip()).section(QLatin1Char('|'), 0, 0);
    // "&Refresh" with the status tip "Reload|Reload the list" gives "Refresh (Reload)". With
    // neither tip set it gives "Refresh ()".
    return withoutHotKey(a->text()) + QLatin1String(" (") + hint + QLatin1Char(')');
}

// Every action of the window's action list, shown or not: an action the administrator's own
// role hides is still one to give rights on.
QList<QAction *> actionsOf(const QWidget *window)
{
    // Only a direct child named ActionList1 and its direct QAction children count. A window
    // without one gives an empty list.
    const QObject *list =
        window->findChild<QObject *>(QStringLiteral("ActionList1"), Qt::FindDirectChildrenOnly);
    return list ? list->findChildren<QAction *>(Qt::FindDirectChildrenOnly) : QList<QAction *>();
}

} // namespace

TfrmActionSecurity::TfrmActionSecurity(TSecurity *security, QWidget *mainForm, QMdiArea *area,
                                       QWidget *parent)
    : TSecurityEditor(parent), m_security(security)
{
    setObjectName(QStringLiteral("frmActionSecurity"));
    buildUi();
    buildTree(mainForm, area);
}

void TfrmActionSecurity::buildUi()
{
    setWindowTitle(QStringLiteral("Action Security"));
    auto *roleRow = new QHBoxLayout;
    cmbRoles = createEntryCombo(QStringLiteral("Role/&User:"), roleRow);

    trvMenu = new QTreeWidget(this);
    trvMenu->setObjectName(QStringLiteral("trvMenu"));
    trvMenu->setHeaderHidden(true);
    trvMenu->setColumnCount(1);
    trvMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvMenu->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvMenu->setAllColumnsShowFocus(true);
    // An entry too long for the window scrolls sideways instead of losing its end.
    trvMenu->header()->setStretchLastSection(false);
    trvMenu->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    cbxHiddenRole = new QCheckBox(QStringLiteral("Hidden From Role"), this);
    cbxHiddenRole->setObjectName(QStringLiteral("cbxHiddenRole"));
    cbxHiddenUser = new QCheckBox(QStringLiteral("Visible For User"), this);
    cbxHiddenUser->setObjectName(QStringLiteral("cbxHiddenUser"));
    cbxHiddenUser->hide();

    auto *boxes = new QHBoxLayout;
    boxes->addWidget(cbxHiddenRole);
    boxes->addWidget(cbxHiddenUser);
    boxes->addStretch();
    auto *column = new QVBoxLayout(this);
    column->addLayout(roleRow);
    column->addWidget(trvMenu, 1);
    column->addLayout(boxes);
    column->addLayout(createButtonRow());
    resize(480, 520);

    connect(cmbRoles, &QComboBox::currentIndexChanged, this, &TfrmActionSecurity::cmbRolesChange);
    connect(trvMenu, &QTreeWidget::currentItemChanged, this, [this] { ShowActionRights(); });
    connect(cbxHiddenRole, &QCheckBox::clicked, this, &TfrmActionSecurity::cbxHiddenRoleClick);
    connect(cbxHiddenUser, &QCheckBox::clicked, this, &TfrmActionSecurity::cbxHiddenUserClick);
}

void TfrmActionSecurity::buildTree(QWidget *mainForm, QMdiArea *area)
{
    auto addWindow = [this](const QWidget *window, const QString &caption) {
        auto *root = new QTreeWidgetItem(trvMenu, {caption});
        for (const QAction *a : actionsOf(window)) {
            // Restrictions are found by action name, so an action without one cannot be given
            // rights and is left out.
            if (a->objectName().isEmpty())
                continue;
            auto *node = new QTreeWidgetItem(root, {nodeText(a)});
            node->setData(0, ActionRole, a->objectName());
            // Each leaf carries its own window's form name. ShowActionRights and the click
            // handlers pass it with the action name to find or add a restriction.
            node->setData(0, FormRole, TSecurity::formNameOf(window));
        }
        return root;
    };
    if (mainForm)
        addWindow(mainForm, QStringLiteral("Main Form"))->setExpanded(true);
    if (!area)
        return;
    for (const QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder)) {
        const QWidget *child = sub->widget();
        if (!child)
            continue;
        QTreeWidgetItem *root = addWindow(child, child->windowTitle());
        // A list window without a named action gets no branch; deleting the item takes it out of
        // the tree.
        if (root->childCount() == 0)
            delete root;
    }
}

void TfrmActionSecurity::fitTree()
{
    // The window as wide as its longest entry needs, whether its branch is open or not.
    const QFontMetrics metrics = trvMenu->fontMetrics();
    const int margin = 2 * metrics.averageCharWidth();
    int widest = 0;
    for (int i = 0; i < trvMenu->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *root = trvMenu->topLevelItem(i);
        // A root is indented once and its children twice: with indentation 20, a 200-pixel text
        // and a 14-pixel margin, a child needs 254 pixels and a root 234.
        widest = std::max(widest, trvMenu->indentation() +
                                      metrics.horizontalAdvance(root->text(0)) + margin);
        for (int j = 0; j < root->childCount(); ++j)
            widest =
                std::max(widest, 2 * trvMenu->indentation() +
                                     metrics.horizontalAdvance(root->child(j)->text(0)) + margin);
    }
    const int scrollBar =
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, trvMenu->verticalScrollBar());
    ucl::WidenFor(this, trvMenu, widest + 2 * trvMenu->frameWidth() + scrollBar);
}

void TfrmActionSecurity::showEvent(QShowEvent *event)
{
    // Widened before the dialog takes its place over the main window.
    if (!m_shown)
        fitTree();
    TSecurityEditor::showEvent(event);
    if (m_shown)
        return;
    // All that follows runs on the first show only, so later shows keep the entry and node the
    // user chose.
    m_shown = true;
    if (m_security) {
        // Blocked so that each added entry does not fire cmbRolesChange; it is called once below
        // for the first entry.
        const QSignalBlocker quiet(cmbRoles);
        secedit::AddEntries(cmbRoles, m_security->Roles);
        secedit::AddEntries(cmbRoles, m_security->SubRoles);
        secedit::AddEntries(cmbRoles, m_security->Users);
    }
    if (cmbRoles->count() > 0) {
        cmbRoles->setCurrentIndex(0);
        // Called directly because after the first item is added the index is already 0, so
        // setCurrentIndex(0) emits no change.
        cmbRolesChange();
    } else {
        ShowActionRights();
    }
}

void TfrmActionSecurity::cmbRolesChange()
{
    // The entry's id and kind are read from the item data under secedit::IdRole and KindRole. The
    // kind tells a role from a sub-role or user.
    m_entryId = cmbRoles->currentData(secedit::IdRole).toString();
    m_entryKind = quint8(cmbRoles->currentData(secedit::KindRole).toInt());
    ShowActionRights();
}

bool TfrmActionSecurity::actionSelected(QString *form, QString *action) const
{
    const QTreeWidgetItem *node = trvMenu->currentItem();
    if (!node || !node->parent())
        return false;
    *action = node->data(0, ActionRole).toString();
    *form = node->data(0, FormRole).toString();
    return !action->isEmpty();
}

void TfrmActionSecurity::ShowActionRights()
{
    // The cached pointers are cleared first, so no early return leaves the click handlers holding
    // ones from an earlier entry or node.
    m_roleList = m_entryList = nullptr;
    m_roleRestriction = m_entryRestriction = nullptr;
    cbxHiddenRole->setChecked(false);
    cbxHiddenUser->setChecked(false);

    QString form;
    QString action;
    if (!m_security || m_entryId.isEmpty() || !actionSelected(&form, &action)) {
        cbxHiddenRole->setEnabled(false);
        cbxHiddenUser->hide();
        return;
    }
    cbxHiddenRole->setEnabled(true);
    // For a sub-role or user, the role's list comes from the role the entry belongs to, and the
    // entry's own list holds its exception. For a role, only its own list is looked up.
    const bool entry = m_entryKind != TUserRecord::Role;
    if (entry) {
        m_roleList = m_security->FindList(secedit::RoleOfEntry(*m_security, m_entryId));
        m_entryList = m_security->FindList(m_entryId);
        m_entryRestriction = m_entryList ? m_entryList->FindRestriction(form, action) : nullptr;
    } else {
        m_roleList = m_security->FindList(m_entryId);
    }
    m_roleRestriction = m_roleList ? m_roleList->FindRestriction(form, action) : nullptr;

    cbxHiddenRole->setChecked(m_roleRestriction &&
                              (m_roleRestriction->Value & TRestriction::Hidden));
    cbxHiddenUser->setChecked(m_entryRestriction &&
                              (m_entryRestriction->Value & TRestriction::Hidden));
    cbxHiddenUser->setText(m_entryKind == TUserRecord::SubRole
                               ? QStringLiteral("Visible For Sub-Role")
                               : QStringLiteral("Visible For User"));
    cbxHiddenUser->setVisible(entry);
    // The exception box can only be used while the role hides the action.
    cbxHiddenUser->setEnabled(cbxHiddenRole->isChecked());
}

void TfrmActionSecurity::cbxHiddenRoleClick()
{
    QString form;
    QString action;
    if (!m_security || m_entryId.isEmpty() || !actionSelected(&form, &action))
        return;
    // Checked gives the Hidden bit and unchecked gives 0. An existing restriction is set to it and
    // kept in the list even at 0.
    const int value = cbxHiddenRole->isChecked() ? TRestriction::Hidden : 0;
    if (m_roleRestriction) {
        m_roleRestriction->Value = value;
    } else if (value != 0) {
        if (!m_roleList) {
            const QString roleId = m_entryKind == TUserRecord::Role
                                       ? m_entryId
                                       : secedit::RoleOfEntry(*m_security, m_entryId);
            // A sub-role or user whose role is not found gets no list; the boxes are just shown
            // again.
            if (roleId.isEmpty())
                return ShowActionRights();
            m_roleList = m_security->AddList(roleId);
        }
        m_roleList->Add(std::make_unique<TRestriction>(form, action, value, 0));
    }
    ShowActionRights();
}

void TfrmActionSecurity::cbxHiddenUserClick()
{
    QString form;
    QString action;
    if (!m_security || m_entryId.isEmpty() || !actionSelected(&form, &action))
        return;
    const int value = cbxHiddenUser->isChecked() ? TRestriction::Hidden : 0;
    if (m_entryRestriction) {
        m_entryRestriction->Value = value;
        // Unlike the role's, an entry restriction set to 0 is taken out of its list.
        // ShowActionRights then looks every pointer up afresh.
        if (value == 0 && m_entryList)
            m_entryList->Remove(m_entryRestriction);
    } else if (value != 0) {
        if (!m_entryList)
            m_entryList = m_security->AddList(m_entryId);
        m_entryList->Add(std::make_unique<TRestriction>(form, action, value, 0));
    }
    ShowActionRights();
}

int TfrmActionSec::Execute(TSecurity *security, QWidget *mainForm, QMdiArea *area,
                           std::function<void()> save, QWidget *parent)
{
    // The save callback is stored in onSave before exec runs the modal loop, and Execute returns
    // exec()'s result.
    TfrmActionSec dialog(security, mainForm, area, parent);
    dialog.onSave = std::move(save);
    return dialog.exec();
}
