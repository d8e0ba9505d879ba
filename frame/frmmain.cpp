#include "frame/frmmain.h"

#include "frame/controls/tabset.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction *action(QObject *list, const char *name, const QString &caption, int tag = 0)
{
    auto *result = new QAction(caption, list);
    result->setObjectName(QString::fromLatin1(name));
    if (tag != 0)
        result->setData(tag);
    return result;
}

// A menu item bound to an action: it shows the action's caption and state and runs the action,
// while keeping a name of its own (rights can name either).
QAction *linkedItem(QMenu *menu, const char *name, QAction *target)
{
    QAction *menuItem = item(menu, name, target->text());
    auto follow = [menuItem, target] {
        menuItem->setText(target->text());
        menuItem->setEnabled(target->isEnabled());
        menuItem->setVisible(target->isVisible());
    };
    follow();
    QObject::connect(target, &QAction::changed, menuItem, follow);
    QObject::connect(menuItem, &QAction::triggered, target, [target] { target->trigger(); });
    return menuItem;
}

QMenu *submenu(QMenu *parent, const char *name, const QString &title)
{
    QMenu *menu = parent->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(menu->objectName());
    return menu;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : TfrmMainBase(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    buildUi();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildUi()
{
    tabMain->setAlignment(TrbTabAlignment::Right);
    Help1->menuAction()->setProperty("GroupIndex", 6);

    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    actBroadcastMessage =
        action(ActionList1, "actBroadcastMessage", QStringLiteral("Broadcast Message"));
    actLabelOptions = action(ActionList1, "actLabelOptions", QStringLiteral("Label Options..."));
    actCheckReceived =
        action(ActionList1, "actCheckReceived", QStringLiteral("Checks Received..."));
    actConfigurationOptions =
        action(ActionList1, "actConfigurationOptions", QStringLiteral("Configuration Options..."));
    actOutgoingChecks = action(ActionList1, "actOutgoingChecks", QStringLiteral("Outgoing Checks"));
    actOutgoingChecksAdvance =
        action(ActionList1, "actOutgoingChecksAdvance", QStringLiteral("Advance Charges"), 2);
    actOutgoingChecksLOS =
        action(ActionList1, "actOutgoingChecksLOS", QStringLiteral("Loss On Sale"), 3);
    actOutgoingChecksProceeds =
        action(ActionList1, "actOutgoingChecksProceeds", QStringLiteral("Proceeds From Sale"), 1);
    actOutgoingChecksAll = action(ActionList1, "actOutgoingChecksAll",
                                  QStringLiteral("All Checks (A, L, P) At Once"), 4);
    actOutgoingInvoices =
        action(ActionList1, "actOutgoingInvoices", QStringLiteral("Outgoing Invoices..."));
    actOutgoingInvoiceAdvance =
        action(ActionList1, "actOutgoingInvoiceAdvance", QStringLiteral("Advance Charges"), 2);
    actOutgoingInvoiceCredit =
        action(ActionList1, "actOutgoingInvoiceCredit", QStringLiteral("Credit"), 1);
    actOutgoingInvoiceLOS =
        action(ActionList1, "actOutgoingInvoiceLOS", QStringLiteral("Loss On Sale"), 3);
    actOutgoingInvoiceCancellation =
        action(ActionList1, "actOutgoingInvoiceCancellation", QStringLiteral("Cancellation"), 4);
    actOutgoingInvoiceAll = action(ActionList1, "actOutgoingInvoiceAll",
                                   QStringLiteral("All Invoices (A, C, L, Cncl) At Once"), 5);
    // The window owns the actions' shortcuts too.
    for (QAction *each : ActionList1->findChildren<QAction *>())
        addAction(each);

    QMenuBar *mnuMain = menuBar();

    itmAdmin = new QMenu(QStringLiteral("&Admin"), mnuMain);
    itmAdmin->setObjectName(QStringLiteral("itmAdmin"));
    itmAdmin->menuAction()->setObjectName(itmAdmin->objectName());
    itmAdmin->menuAction()->setProperty("GroupIndex", 6);
    mnuMain->insertMenu(Help1->menuAction(), itmAdmin);
    // Until the login has shown who is privileged.
    itmAdmin->menuAction()->setVisible(false);
    itmUsers = item(itmAdmin, "itmUsers", QStringLiteral("Users"));
    itmSecureTabs = item(itmAdmin, "itmSecureTabs", QStringLiteral("Secure Tabs..."));
    itmSecureActions = item(itmAdmin, "itmSecureActions", QStringLiteral("Secure Actions..."));
    itmSecureUI = item(itmAdmin, "itmSecureUI", QStringLiteral("Secure UI Mode"));
    itmSaveSecurityChanges =
        item(itmAdmin, "itmSaveSecurityChanges", QStringLiteral("Save Security Changes"));
    itmSaveSecurityChanges->setEnabled(false);
    itmCancelSecurityChanges =
        item(itmAdmin, "itmCancelSecurityChanges", QStringLiteral("Cancel Security Changes"));
    itmCancelSecurityChanges->setEnabled(false);
    itmBroadcastMessage = linkedItem(itmAdmin, "itmBroadcastMessage", actBroadcastMessage);

    itmTools = new QMenu(QStringLiteral("Tools"), mnuMain);
    itmTools->setObjectName(QStringLiteral("itmTools"));
    itmTools->menuAction()->setObjectName(itmTools->objectName());
    itmTools->menuAction()->setProperty("GroupIndex", 6);
    mnuMain->insertMenu(Help1->menuAction(), itmTools);
    Pools1 = item(itmTools, "Pools1", QStringLiteral("Pools..."));
    Vendors1 = item(itmTools, "Vendors1", QStringLiteral("Vendors..."));
    itmAddressBook = item(itmTools, "itmAddressBook", QStringLiteral("Address Book..."));
    itmBuyers = item(itmTools, "itmBuyers", QStringLiteral("Buyers..."));
    DistanceCalculator1 =
        item(itmTools, "DistanceCalculator1", QStringLiteral("Distance Calculator..."));
    ChecksRecieved1 = linkedItem(itmTools, "ChecksRecieved1", actCheckReceived);

    Checks1 = submenu(itmTools, "Checks1", actOutgoingChecks->text());
    Checks1->addAction(actOutgoingChecksAdvance);
    Checks1->addAction(actOutgoingChecksLOS);
    Checks1->addAction(actOutgoingChecksProceeds);
    Checks1->addSeparator();
    Checks1->addAction(actOutgoingChecksAll);

    Invoices1 = submenu(itmTools, "Invoices1", actOutgoingInvoices->text());
    Invoices1->addAction(actOutgoingInvoiceAdvance);
    Invoices1->addAction(actOutgoingInvoiceCredit);
    Invoices1->addAction(actOutgoingInvoiceLOS);
    Invoices1->addAction(actOutgoingInvoiceCancellation);
    Invoices1->addSeparator()->setVisible(false);
    Invoices1->addAction(actOutgoingInvoiceAll);

    Labels1 = linkedItem(itmTools, "Labels1", actLabelOptions);
    itmOptions = linkedItem(itmTools, "itmOptions", actConfigurationOptions);
    itmSyncTime = item(itmTools, "itmSyncTime", QStringLiteral("Synchronize Time"));
}

TfrmMain *CreateFrmMain(QWidget *parent)
{
    return new TfrmMain(parent);
}
