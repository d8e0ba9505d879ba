#pragma once

// The action security editor: hides actions of the main window and of the list windows for
// a role, with exceptions for the role's sub-roles and users.

#include "frame/securityeditors.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QMdiArea;
class QTreeWidget;
class TRestriction;
class TRestrictionList;
class TSecurity;

class TfrmActionSecurity : public TSecurityEditor
{
    Q_OBJECT
public:
    // The tree lists every action of mainForm's ActionList1 and of the ActionList1 of each
    // window in area, whether or not it is visible now.
    TfrmActionSecurity(TSecurity *security, QWidget *mainForm, QMdiArea *area,
                       QWidget *parent = nullptr);

    QComboBox *cmbRoles = nullptr;
    QTreeWidget *trvMenu = nullptr;
    QCheckBox *cbxHiddenRole = nullptr;
    QCheckBox *cbxHiddenUser = nullptr;

    // The tree's item data: the action's name and the name of the form that owns it.
    static constexpr int ActionRole = Qt::UserRole;
    static constexpr int FormRole = Qt::UserRole + 1;

    // Sets the check boxes for the selected entry and tree node.
    virtual void ShowActionRights();

public slots:
    void cmbRolesChange();
    void cbxHiddenRoleClick();
    void cbxHiddenUserClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void buildTree(QWidget *mainForm, QMdiArea *area);
    void fitTree();
    bool actionSelected(QString *form, QString *action) const;

    TSecurity *m_security;
    QString m_entryId;
    quint8 m_entryKind = 0;
    TRestrictionList *m_roleList = nullptr;
    TRestriction *m_roleRestriction = nullptr;
    TRestrictionList *m_entryList = nullptr;
    TRestriction *m_entryRestriction = nullptr;
    bool m_shown = false;
};

// Runs the action security editor.
class TfrmActionSec : public TfrmActionSecurity
{
    Q_OBJECT
public:
    using TfrmActionSecurity::TfrmActionSecurity;

    // The modal result: 1 OK (and save went through), 2 Cancel.
    static int Execute(TSecurity *security, QWidget *mainForm, QMdiArea *area,
                       std::function<void()> save = {}, QWidget *parent = nullptr);
};
