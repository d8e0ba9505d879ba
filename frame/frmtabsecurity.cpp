/*
 * Edits which main-window tabs each role of a security object sees, and in what order. The left
 * list holds every tab caption given at construction. The right list holds the chosen role's tabs,
 * read from that role's Extra field. Each add, remove or move writes the right list straight back
 * into Extra as comma text and redraws a tab-bar preview. The lists are filled on the first show,
 * not in the constructor, and m_role ties the combo's selection to the role record being edited.
 * Execute refuses to open without roles and passes the save callback to the dialog.
 */
#include "frame/frmtabsecurity.h"

#include "frame/controls/tabset.h"
#include "frame/frmmain.h"
#include "frame/loginhandler.h"
#include "frame/mainwindowtexts.h"
#include "frame/security.h"
#include "frame/securityeditors.h"
#include "frame/ucl/texts.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Names compare as the tab bar compares them: trimmed, case ignored.
bool listed(const QListWidget *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i) {
        if (mainwindow::SameName(list->item(i)->text(), name))
            return true;
    }
    return false;
}

void addUnique(QListWidget *list, const QStringList &names)
{
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        // Blank names are dropped and the first spelling of a name wins; later names that match
        // it, ignoring case and surrounding blanks, are skipped.
        if (!trimmed.isEmpty() && !listed(list, trimmed))
            list->addItem(trimmed);
    }
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so a focused arrow or move button never becomes the default and Enter
    // still goes to the dialog's default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmTabSecurity::TfrmTabSecurity(TSecurity *security, const QString &allTabs, QWidget *parent)
    : TSecurityEditor(parent), m_security(security), m_allTabs(allTabs)
{
    setObjectName(QStringLiteral("frmTabSecurity"));
    buildUi();
}

QString TfrmTabSecurity::TabListText(const QStringList &tabs)
{
    QStringList items;
    for (const QString &tab : tabs) {
        QString t = tab.trimmed();
        // Quotes only when needed and doubles inner quotes. Example: tabs " Home " and "A,B" give
        // Home,"A,B", and Say "x" becomes "Say ""x""" in quotes.
        if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')))
            t = QLatin1Char('"') + t.replace(QLatin1String("\""), QLatin1String("\"\"")) +
                QLatin1Char('"');
        items << t;
    }
    return items.join(QLatin1Char(','));
}

void TfrmTabSecurity::buildUi()
{
    setWindowTitle(QStringLiteral("Tab Security"));
    auto *roleRow = new QHBoxLayout;
    cmbRoles = createEntryCombo(QStringLiteral("&Role:"), roleRow);

    lstAllTabs = new QListWidget(this);
    lstAllTabs->setObjectName(QStringLiteral("lstAllTabs"));
    lstVisibleTabs = new QListWidget(this);
    lstVisibleTabs->setObjectName(QStringLiteral("lstVisibleTabs"));

    btnAdd = button(this, "btnAdd", QStringLiteral("->"));
    btnDelete = button(this, "btnDelete", QStringLiteral("<-"));
    btnUp = button(this, "btnUp", QStringLiteral("Up"));
    btnDown = button(this, "btnDown", QStringLiteral("Dn"));
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton *b : {btnAdd, btnDelete, btnUp, btnDown})
        moves->addWidget(b);
    moves->addStretch();

    auto *allColumn = new QVBoxLayout;
    allColumn->addWidget(new QLabel(QStringLiteral("All Tabs"), this));
    allColumn->addWidget(lstAllTabs);
    auto *visibleColumn = new QVBoxLayout;
    visibleColumn->addWidget(new QLabel(QStringLiteral("Visible Tabs"), this));
    visibleColumn->addWidget(lstVisibleTabs);
    auto *lists = new QHBoxLayout;
    lists->addLayout(allColumn, 1);
    lists->addLayout(moves);
    lists->addLayout(visibleColumn, 1);

    tabPreview = new TrbTabSet(this);
    tabPreview->setObjectName(QStringLiteral("tabPreview"));
    tabPreview->setAlignment(TrbTabAlignment::Right);
    tabPreview->setMinimumHeight(24);

    auto *column = new QVBoxLayout(this);
    column->addLayout(roleRow);
    column->addLayout(lists, 1);
    column->addWidget(tabPreview);
    column->addLayout(createButtonRow());
    resize(760, 440);

    // Connected before the combo is filled; showEvent fills it under a signal blocker and then
    // calls cmbRolesChange itself once.
    connect(cmbRoles, &QComboBox::currentIndexChanged, this, &TfrmTabSecurity::cmbRolesChange);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmTabSecurity::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmTabSecurity::btnDeleteClick);
    connect(btnUp, &QPushButton::clicked, this, &TfrmTabSecurity::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &TfrmTabSecurity::btnDownClick);
    connect(lstAllTabs, &QListWidget::itemDoubleClicked, this, &TfrmTabSecurity::btnAddClick);
    connect(lstVisibleTabs, &QListWidget::itemDoubleClicked, this,
            &TfrmTabSecurity::btnDeleteClick);
}

void TfrmTabSecurity::showEvent(QShowEvent *event)
{
    TSecurityEditor::showEvent(event);
    // Tabs and roles are added on the first show only, so a later hide and show keeps the selected
    // role and does not add the combo entries a second time.
    if (m_shown)
        return;
    m_shown = true;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    addUnique(lstAllTabs, ucl::FromCommaText(m_allTabs));
    if (m_security) {
        // Blocks the change signal while roles are added. Adding the first entry already makes
        // index 0 current, so the setCurrentIndex(0) below emits nothing; that is why
        // cmbRolesChange is then called explicitly.
        const QSignalBlocker quiet(cmbRoles);
        secedit::AddEntries(cmbRoles, m_security->Roles);
    }
    if (cmbRoles->count() > 0) {
        cmbRoles->setCurrentIndex(0);
        cmbRolesChange();
    }
}

void TfrmTabSecurity::cmbRolesChange()
{
    m_role = -1;
    lstVisibleTabs->clear();
    if (!m_security)
        return;
    // Roles are matched by the ID stored in the combo item, not by position. If no record has that
    // ID, m_role stays -1, the right list stays empty and btnAddClick does nothing.
    const QString id = cmbRoles->currentData(secedit::IdRole).toString();
    for (int i = 0; i < m_security->Roles.size(); ++i) {
        if (m_security->Roles.at(i).ID == id) {
            m_role = i;
            break;
        }
    }
    if (m_role < 0)
        return;
    addUnique(lstVisibleTabs, TLoginHandler::SplitTabList(m_security->Roles.at(m_role).Extra));
    // Passing false means loading a role only redraws the preview; its Extra text stays as stored,
    // even when addUnique dropped duplicates from it.
    RefreshPreview(false);
}

QStringList TfrmTabSecurity::visibleTabs() const
{
    QStringList tabs;
    for (int i = 0; i < lstVisibleTabs->count(); ++i)
        tabs << lstVisibleTabs->item(i)->text();
    return tabs;
}

void TfrmTabSecurity::RefreshPreview(bool edited)
{
    const QStringList tabs = visibleTabs();
    tabPreview->setTabs(tabs);
    // The record in the security object changes at once; only OK stores it.
    if (edited && m_security && m_role >= 0)
        m_security->Roles[m_role].Extra = TabListText(tabs);
}

void TfrmTabSecurity::btnAddClick()
{
    QListWidgetItem *item = lstAllTabs->currentItem();
    if (!item || m_role < 0)
        return;
    const QString name = item->text().trimmed();
    // A tab already on the right (case and blanks ignored) is not added twice. The new row is
    // selected, so Up and Down act on it at once.
    if (listed(lstVisibleTabs, name))
        return;
    lstVisibleTabs->addItem(name);
    lstVisibleTabs->setCurrentRow(lstVisibleTabs->count() - 1);
    RefreshPreview(true);
}

void TfrmTabSecurity::btnDeleteClick()
{
    const int row = lstVisibleTabs->currentRow();
    if (row < 0)
        return;
    // takeItem gives the item back to the caller, so it must be deleted here.
    delete lstVisibleTabs->takeItem(row);
    RefreshPreview(true);
}

void TfrmTabSecurity::btnUpClick()
{
    const int row = lstVisibleTabs->currentRow();
    // Row 0 cannot go up and -1 means nothing is selected. The item is reinserted one row higher
    // and reselected, so repeated clicks keep moving it.
    if (row < 1)
        return;
    lstVisibleTabs->insertItem(row - 1, lstVisibleTabs->takeItem(row));
    lstVisibleTabs->setCurrentRow(row - 1);
    RefreshPreview(true);
}

void TfrmTabSecurity::btnDownClick()
{
    const int row = lstVisibleTabs->currentRow();
    // The last row cannot move down: with 3 rows, only rows 0 and 1 pass this check.
    if (row < 0 || row >= lstVisibleTabs->count() - 1)
        return;
    lstVisibleTabs->insertItem(row + 1, lstVisibleTabs->takeItem(row));
    lstVisibleTabs->setCurrentRow(row + 1);
    RefreshPreview(true);
}

int TfrmTabSecurityDialog::Execute(TSecurity *security, const QString &allTabs,
                                   std::function<void()> save, QWidget *parent)
{
    // Returns 2 without building the dialog when there is no security object or it has no roles,
    // so the editor never opens with an empty combo.
    if (!security || security->Roles.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Tab Security"),
                                 QStringLiteral("No Roles defined in the security object"));
        return 2;
    }
    TfrmTabSecurityDialog dialog(security, allTabs, parent);
    dialog.onSave = std::move(save);
    return dialog.exec();
}
