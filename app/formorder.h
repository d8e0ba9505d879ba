#pragma once

// The auto-created forms of the client, in the one order in which they are created.
//
// The data module comes first and the main window second (the first form created after the
// data module becomes the application's main form); every list window is created before
// the login has completed. Each form's own work registers a factory for its instance name;
// CreateAutoForms() then creates, in this order, every form that has one.

#include <QString>
#include <array>
#include <functional>

class QObject;

struct AutoForm
{
    const char *className;    // "TfrmMain"
    const char *instanceName; // "frmMain", the form's objectName
};

inline constexpr std::array<AutoForm, 48> kAutoCreatedForms{{
    {"TdmMain", "dmMain"},
    {"TfrmMain", "frmMain"},
    {"TfrmSummary", "frmSummary"},
    {"TfrmEditCar", "frmEditCar"},
    {"TfrmActionSec", "frmActionSec"},
    {"TfrmCheckList", "frmCheckList"},
    {"TfrmNewAssignment", "frmNewAssignment"},
    {"TfrmFRPreview", "frmFRPreview"},
    {"TfrmNeedsPickup", "frmNeedsPickup"},
    {"TfrmActive", "frmActive"},
    {"TfrmTitles", "frmTitles"},
    {"TfrmReports", "frmReports"},
    {"TfrmChecks", "frmChecks"},
    {"TfrmInvoices", "frmInvoices"},
    {"TfrmLocate", "frmLocate"},
    {"TfrmEditWatch", "frmEditWatch"}, // created, never opened
    {"TfrmFRAssignmentBase", "frmFRAssignmentBase"},
    {"TfrmFRInvoiceBase", "frmFRInvoiceBase"}, // created, never used
    {"TfrmEditCharges", "frmEditCharges"},
    {"TfrmEditInvoices", "frmEditInvoices"},
    {"TfrmEditChecks", "frmEditChecks"},
    {"TfrmPools", "frmPools"},
    {"TfrmEditOrgbox", "frmEditOrgbox"},
    {"TfrmVendors", "frmVendors"},
    {"TfrmFRAssignments", "frmFRAssignments"},
    {"TdlgFilter", "dlgFilter"},
    {"TfrmAssignToPool", "frmAssignToPool"},
    {"TfrmEditPool", "frmEditPool"},
    {"TfrmConfiguration", "frmConfiguration"},
    {"TfrmFRAssignmentInvoice", "frmFRAssignmentInvoice"},
    {"TfrmFRList", "frmFRList"},
    {"TfrmEditCarComments", "frmEditCarComments"},
    {"TfrmTimerDialog", "frmTimerDialog"},
    {"TfrmServerMaintenance", "frmServerMaintenance"},
    {"TfrmDistance", "frmDistance"},
    {"TfrmLogHistory", "frmLogHistory"},
    {"TfrmReconnect", "frmReconnect"},
    {"TfrmDocManager", "frmDocManager"},
    {"TfrmVendorsGrid", "frmVendorsGrid"},
    {"TfrmPoolsGrid", "frmPoolsGrid"},
    {"TfrmBuyerBook", "frmBuyerBook"},
    {"TfrmAddressBook", "frmAddressBook"},
    {"TfrmEmitchell", "frmEmitchell"},
    {"TfrmUnAwarded", "frmUnAwarded"},
    {"TfrmStartAuction", "frmStartAuction"},
    {"TfrmAwardCar", "frmAwardCar"},
    {"TfrmLive", "frmLive"},
    {"TfrmLegalHold", "frmLegalHold"},
}};

// Makes one form; owner is the application-wide owner of auto-created forms. The factory
// sets the form's objectName to its instance name.
using FormFactory = std::function<QObject *(QObject *owner)>;

// Registers the factory of an auto-created form. Throws std::invalid_argument for a name
// that is not in the table.
void RegisterFormFactory(const QString &instanceName, FormFactory factory);
void ClearFormFactories();

// Creates, in table order, every form that has a factory; returns them in creation order.
QList<QObject *> CreateAutoForms(QObject *owner);
// Creates the one form with its factory; null when it has none (or the factory made none).
QObject *CreateAutoForm(QObject *owner, const AutoForm &form);

// The forms a first login needs before its verdict is handled: the data module and the
// dialogs of its connection, the main window, the windows of the main window's tabs (the
// login fills the tabs, applies the user's rights to them and opens the first one) and the
// editors those windows take when they are made (the car editor, the pool editor).
// The others can be made once the first list is shown.
bool IsLoginForm(const AutoForm &form);
