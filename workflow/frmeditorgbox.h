#pragma once

// One orgbox (an entity of a vendor: office, region or adjuster) and the web login it uses.
// A login may be shared by several entities of the network; the dialog lists them, creates
// a login, attaches the entity to an existing one and detaches entities. Passwords are
// only ever set (typed twice) and stored hashed by the server; none is read back.

#include "frame/frmeditdata.h"

#include <QVariant>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace data {
class DataSource;
class DBGrid;
} // namespace data

class TfrmEditOrgbox : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmEditOrgbox(QWidget *parent = nullptr);
    ~TfrmEditOrgbox() override;

    // The auto-created form "frmEditOrgbox"; owner decides its lifetime.
    static TfrmEditOrgbox *CreateAutoForm(QObject *owner);

    // Read when a new orgbox is initialised; callers set all three before each new one.
    qint64 VendorID = 0;
    QString VendorName;
    int OrgboxType = 0; // 0: none

    // Recomputes which login controls are enabled.
    void UpdateLoginControls();

    static QString BlankLoginMessage()
    {
        return QStringLiteral("Username and password can not be blank");
    }
    static QString PasswordMismatchMessage()
    {
        return QStringLiteral("The two passwords do not match");
    }
    static QString UmbrellaErrorMessage()
    {
        return QStringLiteral("Error creating umbrella account");
    }
    static QString DisableQuestion()
    {
        return QStringLiteral("Do you want to disable login for this entity/vendor");
    }

    // --- Components -----------------------------------------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *tsLogin = nullptr;
    QLineEdit *txtName = nullptr;
    QComboBox *cmbType = nullptr;
    QPushButton *btnCreateNew = nullptr;
    QPushButton *btnAddToExistingLogin = nullptr;
    QGroupBox *gbLoginInfo = nullptr;
    QLineEdit *txtUsername = nullptr;
    // The new password, typed twice; empty for an existing login keeps its password.
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtPasswordConfirm = nullptr;
    data::DBGrid *grdLoginUmbrella = nullptr;
    QPushButton *btnSaveLoginInfo = nullptr;
    QPushButton *btnCancelLoginInfo = nullptr;
    QPushButton *btnDisableSelectedLogin = nullptr;

    net::Dataset *adsID = nullptr;
    net::Dataset *adsLoginInfo = nullptr;
    net::Dataset *adsLoginUmbrella = nullptr;
    data::DataSource *dsLoginInfo = nullptr;
    data::DataSource *dsLoginUmbrella = nullptr;

public slots:
    void btnCreateNewClick();
    void btnSaveLoginInfoClick();
    void btnCancelLoginInfoClick();
    void btnAddToExistingLoginClick();
    void btnDisableSelectedLoginClick();

protected:
    void InitNewRecord() override;
    bool Validate() override;
    void showEvent(QShowEvent *event) override;

    void adsMasterAfterPopulate();
    void adsLoginUmbrellaAfterDelete(const QVariant &loginId);
    void dsLoginInfoStateChange();

private:
    void buildUi();
    QWidget *buildGeneralPage();
    QWidget *buildLoginPage();
    QLineEdit *lineEdit(QWidget *parent, const char *name, const char *field, int maxLength);
    bool loginEditing() const;
    // Reads the login and the entities sharing it again.
    void reopenLogin();
    void clearPasswords();
};

// The form "frmEditOrgbox" once the program created it; null before.
TfrmEditOrgbox *frmEditOrgbox();

// Runs the orgbox editor for a new orgbox of the vendor with the type preset (0 none);
// returns the new orgbox's id on OK, null otherwise.
QVariant AddOrgboxForVendor(qint64 vendorId, const QString &vendorName, int orgboxType);
