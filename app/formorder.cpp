/*
 * Holds a program-wide table from instance name to factory, filled by RegisterFormFactory and read
 * by CreateAutoForm. Registration accepts only names found in kAutoCreatedForms, so the table
 * never holds any other name. A later registration for a name replaces the earlier one.
 * CreateAutoForms walks kAutoCreatedForms in order and skips each form that has no factory or
 * whose factory returns null.
 */
#include "app/formorder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

QHash<QString, FormFactory> &factories()
{
    // A function-local static is made on first use, so registration works whatever the start
    // order.
    static QHash<QString, FormFactory> map;
    return map;
}

} // namespace

void RegisterFormFactory(const QString &instanceName, FormFactory factory)
{
    const bool known =
        std::any_of(kAutoCreatedForms.cbegin(), kAutoCreatedForms.cend(), [&](const AutoForm &f) {
            return instanceName == QLatin1String(f.instanceName);
        });
    if (!known)
        throw std::invalid_argument("not an auto-created form: " + instanceName.toStdString());
    factories().insert(instanceName, std::move(factory));
}

void ClearFormFactories()
{
    factories().clear();
}

QObject *CreateAutoForm(QObject *owner, const AutoForm &form)
{
    const auto it = factories().constFind(QLatin1String(form.instanceName));
    // A form with no registered factory yields null, which CreateAutoForms and its callers skip.
    if (it == factories().cend())
        return nullptr;
    QObject *object = (*it)(owner);
    // A factory that has already named its object keeps that name.
    if (object && object->objectName().isEmpty())
        object->setObjectName(QLatin1String(form.instanceName));
    return object;
}

QList<QObject *> CreateAutoForms(QObject *owner)
{
    QList<QObject *> created;
    for (const AutoForm &form : kAutoCreatedForms) {
        if (QObject *object = CreateAutoForm(owner, form))
            created << object;
    }
    return created;
}

bool IsLoginForm(const AutoForm &form)
{
    // Only the names listed here count as login forms; any other form gives false.
    static const char *const names[] = {
        // the connection
        "dmMain", "frmTimerDialog", "frmServerMaintenance", "frmReconnect",
        // the main window and its tabs
        "frmMain", "frmSummary", "frmNewAssignment", "frmNeedsPickup", "frmActive", "frmTitles",
        "frmReports", "frmChecks", "frmInvoices", "frmLocate", "frmVendorsGrid", "frmPoolsGrid",
        "frmUnAwarded", "frmLive", "frmLegalHold",
        // the editors the tabs take when they are made (the car lists, the pools)
        "frmEditCar", "frmEditPool"};
    return std::any_of(std::cbegin(names), std::cend(names),
                       [&](const char *name) { return qstrcmp(name, form.instanceName) == 0; });
}
