#pragma once

// The user-interface security editor: disables or hides one control of one form for a role,
// with exceptions for the role's sub-roles and users. Opened from configuration mode by a
// right click on the control.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRestriction;
class TRestrictionList;
class TSecurity;

class TfrmUISecurity : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUISecurity(QWidget *parent = nullptr);

    // The form and control whose rules are edited, in the security object given; the editor
    // is filled when it shows.
    void SetControl(const QString &formName, const QString &controlName, TSecurity *security);

    QString FormName() const { return m_formName; }
    QString ControlName() const { return m_controlName; }

    static QString securityMissingText()
    {
        return QStringLiteral("Security object is not assigned");
    }

    QLineEdit *txtControl = nullptr;
    QPushButton *btnParent = nullptr;
    QLabel *lblRoles = nullptr;
    QListWidget *lstRoles = nullptr;
    QLabel *lblUsers = nullptr;
    QListWidget *lstUsers = nullptr;
    QCheckBox *cbxDisabled = nullptr;
    QCheckBox *cbxHidden = nullptr;
    QCheckBox *cbxEditMode = nullptr;   // form mode bit 1
    QCheckBox *cbxInsertMode = nullptr; // form mode bit 2
    QCheckBox *cbxUserDisabled = nullptr;
    QCheckBox *cbxUserHidden = nullptr;
    QPushButton *btnClose = nullptr;

public slots:
    void lstRolesClick();
    void lstUsersClick();
    void cbxDisabledClick();
    void cbxModeClick();
    void cbxUserDisabledClick();
    void btnParentClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void FillEditor();
    void selectRole(const QString &roleId, bool clearUser);
    void RefreshBoxes();
    int checkedModes() const;
    void markActiveList(QListWidget *active);

    QString m_formName;
    QString m_controlName;
    TSecurity *m_security = nullptr;
    QString m_roleId;
    QString m_entryId;
    TRestrictionList *m_roleList = nullptr;
    TRestriction *m_roleRestriction = nullptr;
    TRestrictionList *m_entryList = nullptr;
    TRestriction *m_entryRestriction = nullptr;
    bool m_selecting = false;
};

// Runs the user-interface security editor.
class TfrmUISecurityDlg : public TfrmUISecurity
{
    Q_OBJECT
public:
    explicit TfrmUISecurityDlg(QWidget *parent = nullptr);

    // Shows the editor modally for the form's control; the changes stay in the security
    // object until they are saved or cancelled.
    static void Execute(const QString &formName, const QString &controlName, TSecurity *security,
                        QWidget *parent = nullptr);
};
