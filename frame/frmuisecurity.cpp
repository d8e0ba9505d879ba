/*
 * Edits the UI security rules of one control on one form. For a role, the rules say whether the
 * control is disabled or hidden and in which modes. For a sub-role or user, an exception lifts the
 * role's rule. SetControl stores the form, control and security object, and each non-spontaneous
 * show calls FillEditor to reload both lists. Selecting a role or entry caches its restriction
 * list and its rule for this control. RefreshBoxes shows those rules, and the box slots write into
 * them directly. m_selecting keeps list changes made in code from re-entering the click slots.
 */
#include "frame/frmuisecurity.h"

#include "frame/security.h"
#include "frame/securityeditors.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QCheckBox *box(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QCheckBox(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Reads the dynamic "Tag" property; a box without one gives 0, so only the two mode boxes count in
// checkedModes.
int tagOf(const QCheckBox *b)
{
    return b->property("Tag").toInt();
}

} // namespace

TfrmUISecurity::TfrmUISecurity(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUISecurity"));
    setProperty(TSecurity::noSecurityEditProperty(), true);
    buildUi();
}

void TfrmUISecurity::buildUi()
{
    setWindowTitle(QStringLiteral("User Interface Security"));
    setModal(true);

    txtControl = new QLineEdit(this);
    txtControl->setObjectName(QStringLiteral("txtControl"));
    txtControl->setReadOnly(true);
    btnParent = new QPushButton(QStringLiteral("Parent"), this);
    btnParent->setObjectName(QStringLiteral("btnParent"));
    btnParent->setAutoDefault(false);
    btnParent->setToolTip(QStringLiteral("Edit the rules of the panel that holds this control"));

    lblRoles = new QLabel(QStringLiteral("Roles"), this);
    lblRoles->setObjectName(QStringLiteral("lblRoles"));
    lstRoles = new QListWidget(this);
    lstRoles->setObjectName(QStringLiteral("lstRoles"));
    lstRoles->setIconSize(QSize(16, 16));
    lblUsers = new QLabel(QStringLiteral("Sub-Roles/Users"), this);
    lblUsers->setObjectName(QStringLiteral("lblUsers"));
    lstUsers = new QListWidget(this);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    lstUsers->setIconSize(QSize(16, 16));

    cbxDisabled = box(this, "cbxDisabled", QStringLiteral("Disabled"));
    cbxHidden = box(this, "cbxHidden", QStringLiteral("Hidden"));
    cbxEditMode = box(this, "cbxEditMode", QStringLiteral("Edit Mode"));
    // The tags are bit values, Edit 1 and Insert 2, so both ticked give FormMode 3; RefreshBoxes
    // tests each one with a bitwise and.
    cbxEditMode->setProperty("Tag", 1);
    cbxInsertMode = box(this, "cbxInsertMode", QStringLiteral("Insert Mode"));
    cbxInsertMode->setProperty("Tag", 2);
    // The program applies every rule in every mode of a form; the modes go with the rule.
    const QString modeHint =
        QStringLiteral("Stored with the rule; the rule applies in every mode of the form");
    cbxEditMode->setToolTip(modeHint);
    cbxInsertMode->setToolTip(modeHint);
    // The exception boxes are captioned Enabled and Visible, but a tick stores the Disabled or
    // Hidden bit in the entry's rule. For example, ticking Enabled writes TRestriction::Disabled,
    // the value that lifts the role's Disabled rule.
    cbxUserDisabled = box(this, "cbxUserDisabled", QStringLiteral("Enabled"));
    cbxUserHidden = box(this, "cbxUserHidden", QStringLiteral("Visible"));
    const QString exceptionHint = QStringLiteral(
        "An exception lifts the role's rule on this control for the sub-role or user");
    cbxUserDisabled->setToolTip(exceptionHint);
    cbxUserHidden->setToolTip(exceptionHint);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);

    auto *controlRow = new QHBoxLayout;
    controlRow->addWidget(txtControl, 1);
    controlRow->addWidget(btnParent);

    auto *roleBox = new QGroupBox(QStringLiteral("Role"), this);
    auto *roleGrid = new QGridLayout(roleBox);
    roleGrid->addWidget(cbxDisabled, 0, 0);
    roleGrid->addWidget(cbxHidden, 1, 0);
    roleGrid->addWidget(cbxEditMode, 0, 1);
    roleGrid->addWidget(cbxInsertMode, 1, 1);
    auto *userBox = new QGroupBox(QStringLiteral("Exception"), this);
    auto *userColumn = new QVBoxLayout(userBox);
    userColumn->addWidget(cbxUserDisabled);
    userColumn->addWidget(cbxUserHidden);

    auto *roleColumn = new QVBoxLayout;
    roleColumn->addWidget(lblRoles);
    roleColumn->addWidget(lstRoles, 1);
    roleColumn->addWidget(roleBox);
    auto *usersColumn = new QVBoxLayout;
    usersColumn->addWidget(lblUsers);
    usersColumn->addWidget(lstUsers, 1);
    usersColumn->addWidget(userBox);
    auto *lists = new QHBoxLayout;
    lists->addLayout(roleColumn, 1);
    lists->addLayout(usersColumn, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);

    auto *column = new QVBoxLayout(this);
    column->addLayout(controlRow);
    column->addLayout(lists, 1);
    column->addLayout(buttons);
    resize(520, 420);

    // currentRowChanged also fires for clear() and setCurrentRow() called in code, which is why
    // both slots check m_selecting.
    connect(lstRoles, &QListWidget::currentRowChanged, this, &TfrmUISecurity::lstRolesClick);
    connect(lstUsers, &QListWidget::currentRowChanged, this, &TfrmUISecurity::lstUsersClick);
    connect(cbxDisabled, &QCheckBox::clicked, this, &TfrmUISecurity::cbxDisabledClick);
    connect(cbxHidden, &QCheckBox::clicked, this, &TfrmUISecurity::cbxDisabledClick);
    connect(cbxEditMode, &QCheckBox::clicked, this, &TfrmUISecurity::cbxModeClick);
    connect(cbxInsertMode, &QCheckBox::clicked, this, &TfrmUISecurity::cbxModeClick);
    connect(cbxUserDisabled, &QCheckBox::clicked, this, &TfrmUISecurity::cbxUserDisabledClick);
    connect(cbxUserHidden, &QCheckBox::clicked, this, &TfrmUISecurity::cbxUserDisabledClick);
    connect(btnParent, &QPushButton::clicked, this, &TfrmUISecurity::btnParentClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmUISecurity::accept);
    lstRoles->installEventFilter(this);
    lstUsers->installEventFilter(this);
    markActiveList(lstRoles);
}

void TfrmUISecurity::SetControl(const QString &formName, const QString &controlName,
                                TSecurity *security)
{
    m_formName = formName;
    m_controlName = controlName;
    m_security = security;
}

void TfrmUISecurity::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows the program causes, through show() or exec(), refill the lists; a spontaneous
    // show from the window system keeps the current selection.
    if (!event->spontaneous())
        FillEditor();
}

void TfrmUISecurity::FillEditor()
{
    txtControl->setText(QStringLiteral("%1.%2").arg(m_formName, m_controlName));
    // clear() emits currentRowChanged; with m_selecting set, the click slots return at once
    // instead of acting on half-cleared lists.
    m_selecting = true;
    lstRoles->clear();
    lstUsers->clear();
    m_selecting = false;
    m_roleId.clear();
    m_entryId.clear();
    // Every cached pointer is dropped before refilling, because each one pointed into lists for
    // the previous control.
    m_roleList = m_entryList = nullptr;
    m_roleRestriction = m_entryRestriction = nullptr;
    if (!m_security) {
        RefreshBoxes();
        QMessageBox::warning(this, windowTitle(), securityMissingText());
        return;
    }
    m_selecting = true;
    secedit::AddEntries(lstRoles, m_security->Roles);
    secedit::AddEntries(lstUsers, m_security->SubRoles);
    secedit::AddEntries(lstUsers, m_security->Users);
    m_selecting = false;
    if (lstRoles->count() > 0)
        selectRole(lstRoles->item(0)->data(secedit::IdRole).toString(), true);
    else
        RefreshBoxes();
}

void TfrmUISecurity::lstRolesClick()
{
    if (m_selecting || !lstRoles->currentItem())
        return;
    selectRole(lstRoles->currentItem()->data(secedit::IdRole).toString(), true);
}

void TfrmUISecurity::selectRole(const QString &roleId, bool clearUser)
{
    m_selecting = true;
    // False is passed when an entry has just been chosen, so the entry is kept while its role is
    // selected; true drops the entry and its cached rule.
    if (clearUser) {
        lstUsers->setCurrentRow(-1);
        lstUsers->clearSelection();
        m_entryId.clear();
        m_entryList = nullptr;
        m_entryRestriction = nullptr;
    }
    int row = -1;
    // The loop stops at the first matching row. An ID not in the list leaves row at -1, which
    // clears the role selection and m_roleId.
    for (int i = 0; i < lstRoles->count() && row < 0; ++i) {
        if (lstRoles->item(i)->data(secedit::IdRole).toString() == roleId)
            row = i;
    }
    lstRoles->setCurrentRow(row);
    m_selecting = false;

    m_roleId = row >= 0 ? roleId : QString();
    // A role without a restriction list, or a list without a rule for this control, leaves the
    // pointer null; cbxDisabledClick creates both on the first tick.
    m_roleList = m_roleId.isEmpty() || !m_security ? nullptr : m_security->FindList(m_roleId);
    m_roleRestriction =
        m_roleList ? m_roleList->FindRestriction(m_formName, m_controlName) : nullptr;
    RefreshBoxes();
}

void TfrmUISecurity::lstUsersClick()
{
    if (m_selecting || !lstUsers->currentItem() || !m_security)
        return;
    m_entryId = lstUsers->currentItem()->data(secedit::IdRole).toString();
    m_entryList = m_security->FindList(m_entryId);
    m_entryRestriction =
        m_entryList ? m_entryList->FindRestriction(m_formName, m_controlName) : nullptr;
    // Choosing an entry also selects its role, so the role boxes show the rule the exception
    // relates to.
    selectRole(secedit::RoleOfEntry(*m_security, m_entryId), false);
}

int TfrmUISecurity::checkedModes() const
{
    int modes = 0;
    for (const QCheckBox *b : {cbxEditMode, cbxInsertMode}) {
        if (b->isChecked())
            modes += tagOf(b);
    }
    return modes;
}

void TfrmUISecurity::RefreshBoxes()
{
    // No rule counts as value 0 with no modes, so every box is cleared.
    const int roleValue = m_roleRestriction ? m_roleRestriction->Value : 0;
    const int roleModes = m_roleRestriction ? m_roleRestriction->FormMode : 0;
    cbxDisabled->setEnabled(!m_roleId.isEmpty());
    cbxHidden->setEnabled(!m_roleId.isEmpty());
    cbxDisabled->setChecked(roleValue & TRestriction::Disabled);
    cbxHidden->setChecked(roleValue & TRestriction::Hidden);
    cbxEditMode->setChecked(roleModes & tagOf(cbxEditMode));
    cbxInsertMode->setChecked(roleModes & tagOf(cbxInsertMode));
    const bool ruled = cbxDisabled->isChecked() || cbxHidden->isChecked();
    // The mode boxes only work while Disabled or Hidden is ticked. Each exception box needs an
    // entry and the matching role box, which was just set above, so the role part must run first.
    cbxEditMode->setEnabled(ruled);
    cbxInsertMode->setEnabled(ruled);

    const bool entry = !m_entryId.isEmpty();
    const int entryValue = entry && m_entryRestriction ? m_entryRestriction->Value : 0;
    cbxUserDisabled->setEnabled(entry && cbxDisabled->isChecked());
    cbxUserHidden->setEnabled(entry && cbxHidden->isChecked());
    cbxUserDisabled->setChecked(entryValue & TRestriction::Disabled);
    cbxUserHidden->setChecked(entryValue & TRestriction::Hidden);
}

void TfrmUISecurity::cbxDisabledClick()
{
    if (!m_security || m_roleId.isEmpty())
        return;
    const int value = (cbxDisabled->isChecked() ? TRestriction::Disabled : 0) +
                      (cbxHidden->isChecked() ? TRestriction::Hidden : 0);
    // An existing rule is updated, even to 0. A new rule is created only for a non-zero value and
    // takes the currently ticked modes. If the role has no list yet, one is added first. Example:
    // Disabled and Hidden both ticked store TRestriction::Disabled + TRestriction::Hidden.
    if (m_roleRestriction) {
        // A rule of value 0 stays in the list until the save removes it.
        m_roleRestriction->Value = value;
    } else if (value != 0) {
        if (!m_roleList)
            m_roleList = m_security->AddList(m_roleId);
        auto rule =
            std::make_unique<TRestriction>(m_formName, m_controlName, value, checkedModes());
        // The raw pointer is taken before the unique_ptr moves into the list, which then owns the
        // rule.
        m_roleRestriction = rule.get();
        m_roleList->Add(std::move(rule));
    }
    RefreshBoxes();
}

void TfrmUISecurity::cbxModeClick()
{
    if (m_roleRestriction)
        m_roleRestriction->FormMode = checkedModes();
    RefreshBoxes();
}

void TfrmUISecurity::cbxUserDisabledClick()
{
    if (!m_security || m_entryId.isEmpty())
        return;
    const int value = (cbxUserDisabled->isChecked() ? TRestriction::Disabled : 0) +
                      (cbxUserHidden->isChecked() ? TRestriction::Hidden : 0);
    // The exception exists exactly while one of its boxes is ticked.
    if (value == 0) {
        // Unticking both boxes removes the rule from the entry's list and forgets the pointer,
        // since the list no longer holds it.
        if (m_entryRestriction && m_entryList)
            m_entryList->Remove(m_entryRestriction);
        m_entryRestriction = nullptr;
    } else if (m_entryRestriction) {
        m_entryRestriction->Value = value;
    } else {
        if (!m_entryList)
            m_entryList = m_security->AddList(m_entryId);
        auto rule =
            std::make_unique<TRestriction>(m_formName, m_controlName, value, checkedModes());
        m_entryRestriction = rule.get();
        m_entryList->Add(std::move(rule));
    }
    RefreshBoxes();
}

void TfrmUISecurity::btnParentClick()
{
    // Moves the editor up to the control's securable parent and reloads, so that parent's rules
    // can be edited; nothing happens when there is no such parent.
    const QWidget *parent =
        TSecurity::securableParent(TSecurity::findControl(m_formName, m_controlName));
    if (!parent)
        return;
    m_controlName = parent->objectName();
    FillEditor();
}

bool TfrmUISecurity::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == lstRoles || watched == lstUsers))
        markActiveList(static_cast<QListWidget *>(watched));
    return QDialog::eventFilter(watched, event);
}

void TfrmUISecurity::markActiveList(QListWidget *active)
{
    // The active list gets a bold, coloured label and a coloured background; the other pair goes
    // back to black on white.
    const std::pair<QLabel *, QListWidget *> pairs[] = {{lblRoles, lstRoles}, {lblUsers, lstUsers}};
    for (const auto &[label, list] : pairs) {
        const bool on = list == active;
        QPalette labelColours = label->palette();
        labelColours.setColor(QPalette::WindowText, on ? QColor(0, 0, 128) : QColor(Qt::black));
        label->setPalette(labelColours);
        QFont font = label->font();
        font.setBold(on);
        label->setFont(font);
        QPalette listColours = list->palette();
        listColours.setColor(QPalette::Base, on ? QColor(0, 255, 255) : QColor(Qt::white));
        list->setPalette(listColours);
    }
}

TfrmUISecurityDlg::TfrmUISecurityDlg(QWidget *parent) : TfrmUISecurity(parent)
{
    setWindowTitle(QStringLiteral("UI Security"));
}

void TfrmUISecurityDlg::Execute(const QString &formName, const QString &controlName,
                                TSecurity *security, QWidget *parent)
{
    // The dialog lives on the stack only for exec; its edits go straight into the security object,
    // and nothing is returned.
    TfrmUISecurityDlg dialog(parent);
    dialog.SetControl(formName, controlName, security);
    dialog.exec();
}
