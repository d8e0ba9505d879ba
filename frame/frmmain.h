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

class TfrmMain : public TfrmMainBase
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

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
    // The unprinted outgoing checks of the parameter check_type, with the car's data the
    // batch prints; the unprinted outgoing invoices of invoice_type. Read-only, on the data
    // module's connection (or the transport set).
    net::Dataset *adsCheckBatch = nullptr;
    net::Dataset *adsInvoiceBatch = nullptr;
    void setBatchTransport(net::IDataTransport *transport);

    // --- Security (the rules of roles, sub-roles and users) ------------------------------
    // The security model of the run, owned by the window.
    TSecurity *Security = nullptr;
    // The storage queries, run on the data module's connection (or the transport set).
    net::Dataset *qryAllSecurity = nullptr;
    net::Dataset *qryUsers = nullptr;
    net::Dataset *qryRoles = nullptr;
    net::Dataset *qrySubRoles = nullptr;
    void setSecurityTransport(net::IDataTransport *transport);

    // Loads every rule, user, role and sub-role of the application into security.
    void LoadSecurity(TSecurity *security);
    // Loads the logged-in user's rules (the role's and the user's own) and applies them to
    // every window. A user id that is not a positive number loads no rules at all.
    void ApplyUserSecurity(const QString &UserID, const QString &RoleID);
    // Shows an error met while applying the rules to one window; a warning box by default.
    std::function<void(const QString &text)> onSecurityError;

private:
    void buildUi();
    void prepareSecurityQueries();
    void prepareBatchQueries();
};

// Creates the main window, frmMain: the second form of the start, after the data module.
// The caller owns it and shows it (maximised); it lives until the program ends.
TfrmMain *CreateFrmMain(QWidget *parent = nullptr);
