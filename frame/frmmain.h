#pragma once

// The program's one main window, frmMain: the frame plus the Admin and Tools menus and their
// actions.

#include "frame/frmmainbase.h"

#include <functional>

class QAction;
class QMenu;
class TSecurity;

namespace net {
class Dataset;
class IDataTransport;
} // namespace net

// What the Admin and Tools menus open. The program sets what it has; an item with nothing to
// open stays hidden rather than doing nothing.
struct TfrmMainMenus
{
    std::function<void()> Pools;                // Pools1
    std::function<void()> Vendors;              // Vendors1
    std::function<void()> AddressBook;          // itmAddressBook
    std::function<void()> Buyers;               // itmBuyers
    std::function<void()> DistanceCalculator;   // DistanceCalculator1
    std::function<void()> ChecksReceived;       // actCheckReceived, ChecksRecieved1
    std::function<void()> LabelOptions;         // actLabelOptions, Labels1
    std::function<void()> ConfigurationOptions; // actConfigurationOptions, itmOptions
    std::function<void()> SyncTime;             // itmSyncTime
};

class TfrmMain : public TfrmMainBase
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // "%s@%s (Ver:%s) HOST:%s": the program's name for the login domains TARN, MOSB and DEMO
    // ("Corriden" for any other), the upper-case login domain, the version, and the
    // connection's address (the host name when no address is set).
    QString BuildMainCaption() const;
    void RefreshCaption() override;

    void setMenus(TfrmMainMenus menus);
    const TfrmMainMenus &menus() const { return m_menus; }

    // A locate file handed over by a second start: selects the tab its name gives and, with a
    // car id, shows only that car in the tab's list. Returns the hand-over reply: 1 taken,
    // 2 taken and the car filtered. The window comes to the front.
    int LocateFile(const QString &fileName);

    // The drop target of mail items and pictures (set by the program at creation).
    QObject *DropTarget = nullptr;

    // The last assignment id searched in a car list.
    int LastAssignmentID = 0;
    // Number of the next printed check of a check batch.
    int NextCheckNumber = 0;

    // Admin menu; shown by the login for privileged users only.
    QMenu *itmAdmin = nullptr;
    QAction *itmUsers = nullptr;
    QAction *itmSecureTabs = nullptr;
    QAction *itmSecureActions = nullptr;
    QAction *itmSecureUI = nullptr;
    QAction *itmSaveSecurityChanges = nullptr;
    QAction *itmCancelSecurityChanges = nullptr;
    QAction *itmBroadcastMessage = nullptr;

    // Tools menu.
    QMenu *itmTools = nullptr;
    QAction *Pools1 = nullptr;
    QAction *Vendors1 = nullptr;
    QAction *itmAddressBook = nullptr;
    QAction *itmBuyers = nullptr;
    QAction *DistanceCalculator1 = nullptr;
    QAction *ChecksRecieved1 = nullptr;
    QMenu *Checks1 = nullptr;
    QMenu *Invoices1 = nullptr;
    QAction *Labels1 = nullptr;
    QAction *itmOptions = nullptr;
    QAction *itmSyncTime = nullptr;

    // ActionList1. A batch action's data() is its tag: the check or invoice type it prints
    // (4 all checks, 5 all invoices).
    QObject *ActionList1 = nullptr;
    QAction *actBroadcastMessage = nullptr;
    QAction *actLabelOptions = nullptr;
    QAction *actCheckReceived = nullptr;
    QAction *actConfigurationOptions = nullptr;
    QAction *actOutgoingChecks = nullptr;
    QAction *actOutgoingChecksAdvance = nullptr;
    QAction *actOutgoingChecksLOS = nullptr;
    QAction *actOutgoingChecksProceeds = nullptr;
    QAction *actOutgoingChecksAll = nullptr;
    QAction *actOutgoingInvoices = nullptr;
    QAction *actOutgoingInvoiceAdvance = nullptr;
    QAction *actOutgoingInvoiceCredit = nullptr;
    QAction *actOutgoingInvoiceLOS = nullptr;
    QAction *actOutgoingInvoiceCancellation = nullptr;
    QAction *actOutgoingInvoiceAll = nullptr;

    // --- Batches of outgoing checks and invoices ----------------------------------------
    // The unprinted outgoing checks of the parameter check_type that are network_id's own,
    // with the car's data the batch prints; the unprinted outgoing invoices of invoice_type
    // that network_id wrote. Read-only, on the data module's connection (or the transport
    // set).
    net::Dataset *adsCheckBatch = nullptr;
    net::Dataset *adsInvoiceBatch = nullptr;
    void setBatchTransport(net::IDataTransport *transport);
    // The statement of the check rows a batch prints (ordered by control number), with the
    // conditions (each beginning with " AND ") on the checks C and their cars D.
    static QStringList CheckBatchSql(const QStringList &conditions);

    // --- Security (the rules of roles, sub-roles and users) ------------------------------
    // The security model of the run, owned by the window.
    TSecurity *Security = nullptr;
    // The storage queries, run on the data module's connection (or the transport set).
    net::Dataset *qryAllSecurity = nullptr;
    net::Dataset *qryUsers = nullptr;
    net::Dataset *qryRoles = nullptr;
    net::Dataset *qrySubRoles = nullptr;
    void setSecurityTransport(net::IDataTransport *transport);

    // Runs the save script of the security editors; its text is set for each save.
    net::Dataset *qrySave = nullptr;
    // Asks the server whether the logged-in user may change the rules and tab lists.
    net::Dataset *qryMayEditSecurity = nullptr;

    // Loads every rule, user, role and sub-role of the application into security.
    void LoadSecurity(TSecurity *security);
    // Loads the logged-in user's rules (the role's and the user's own) and applies them to
    // every window. A user id that is not a positive number loads no rules at all.
    void ApplyUserSecurity(const QString &UserID, const QString &RoleID);
    // Applies the loaded user's rules to one window as the login applies them to its windows:
    // a car list first the rules every car list shares ("frmChildCarData"), then its own; a
    // list window's button row packed again so that hidden buttons leave no holes. An error is
    // shown through onSecurityError and ends nothing. Also for windows made after the login:
    // the program's forms when they are made, and from the first login on every other named
    // window (a dialog made for one use) when it first shows.
    void ApplyFormSecurity(QWidget *form);
    // Shows an error met while applying the rules to one window; a warning box by default.
    std::function<void(const QString &text)> onSecurityError;

    // The statements of the save script: a role's tab list, one rule of an owner, and the
    // removal of an owner's rule on a component. Values are quoted literals.
    QString SecurityRoleTabs(const QString &tabs, const QString &roleId) const;
    QString SecurityRestriction(const QString &owner, int formMode, int value,
                                const QString &control, const QString &form) const;
    QString SecurityDelete(const QString &owner, const QString &form, const QString &control) const;
    // Writes what changed in Security since it was loaded, in one statement block (one
    // transaction on the server); nothing when nothing changed. Throws net::Error with the
    // server's reason when it refuses; the changes stay in Security.
    void SaveSecurity();
    // Whether the server lets the logged-in user change the rules (a global administrator);
    // shows MayNotEditSecurityText() when it does not.
    bool MayEditSecurity();
    static QString MayNotEditSecurityText()
    {
        return QStringLiteral("Only a global administrator may change the security rules and "
                              "the roles' tab lists.");
    }

    // Security editing: Save and Cancel Security Changes enabled while on, the Secure items
    // while off.
    void SetSecurityEditing(bool on);
    // A right click on a control in configuration mode: the UI security editor for it.
    void EditControlSecurity(TSecurity *sender, const QString &formName,
                             const QString &controlName);

public slots:
    void Pools1Click();
    void Vendors1Click();
    void itmAddressBookClick();
    void itmBuyersClick();
    void DistanceCalculator1Click();
    void ChecksRecieved1Click();
    void Labels1Click();
    void itmOptionsClick();
    void itmSyncTimeClick();
    void itmSecureTabsClick();
    void itmSecureActionsClick();
    void itmSecureUIClick();
    void itmSaveSecurityChangesClick();
    void itmCancelSecurityChangesClick();

protected:
    // Puts the tab list on the clipboard as comma text.
    void pnlTopDblClick() override;

private:
    void buildUi();
    void prepareSecurityQueries();
    void connectSecurityQueries();
    void prepareBatchQueries();
    void showMenuItems();
    void markRulesApplied(QWidget *form) const;

    TfrmMainMenus m_menus;
    // Counts the loads of the user's rules; a window carries the count it got its rules at.
    int m_rulesLoad = 0;
    QObject *m_laterWindows = nullptr;
};

// Creates the main window, frmMain: the second form of the start, after the data module.
// The caller owns it and shows it (maximised); it lives until the program ends.
TfrmMain *CreateFrmMain(QWidget *parent = nullptr);
