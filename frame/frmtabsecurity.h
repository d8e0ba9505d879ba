#pragma once

// The tab security editor: which main-window tabs each role sees, and in which order.

#include "frame/securityeditors.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QListWidget;
class QPushButton;
class TrbTabSet;
class TSecurity;

class TfrmTabSecurity : public TSecurityEditor
{
    Q_OBJECT
public:
    // allTabs: the comma text of every tab caption (blanks around a caption do not count).
    TfrmTabSecurity(TSecurity *security, const QString &allTabs, QWidget *parent = nullptr);

    // A role's tab list as stored: the names joined by commas, a name in double quotes only
    // when it holds a comma or a double quote (read back by TLoginHandler::SplitTabList).
    static QString TabListText(const QStringList &tabs);

    QComboBox *cmbRoles = nullptr;
    QListWidget *lstAllTabs = nullptr;
    QListWidget *lstVisibleTabs = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    TrbTabSet *tabPreview = nullptr;

public slots:
    void cmbRolesChange();
    void btnAddClick();
    void btnDeleteClick();
    void btnUpClick();
    void btnDownClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QStringList visibleTabs() const;
    // The preview shows the role's tabs; after an edit the role's record takes them too.
    void RefreshPreview(bool edited);

    TSecurity *m_security;
    QString m_allTabs;
    int m_role = -1; // index of the current role record in the security object's roles
    bool m_shown = false;
};

// Runs the tab security editor.
class TfrmTabSecurityDialog : public TfrmTabSecurity
{
    Q_OBJECT
public:
    using TfrmTabSecurity::TfrmTabSecurity;

    // 1 when closed with OK (and save went through), 2 otherwise. Without any role shows
    // "No Roles defined in the security object" and returns 2 without showing the editor.
    static int Execute(TSecurity *security, const QString &allTabs, std::function<void()> save = {},
                       QWidget *parent = nullptr);
};
