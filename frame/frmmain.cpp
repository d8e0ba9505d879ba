/*
 * Builds the main window's Admin and Tools menus and its action list, and runs each Tools item
 * through a handler given in setMenus; an item shows only while its handler is set. It prepares
 * read-only datasets for the check and invoice batches and the queries of the security rules;
 * their transport is the socket of dmMain, taken at construction or later through
 * connectSecurityQueries. ApplyUserSecurity loads all rules and then the user's own, applies them
 * to every MDI child and named top-level window, and stamps each window with a load counter; an
 * application-wide event filter gives the rules to windows shown later whose stamp is stale. The
 * Admin items gate the rule editors on a server check, and SaveSecurity sends one script built
 * from the three SQL generators.
 */
#include "frame/frmmain.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/dmmain.h"
#include "frame/frmactionsecurity.h"
#include "frame/frmmdichilddata.h"
#include "frame/frmtabsecurity.h"
#include "frame/frmuisecurity.h"
#include "frame/mainwindowtexts.h"
#include "frame/security.h"
#include "frame/securityeditors.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/shell/handover.h"
#include "platform/shell/locatefile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// Adds a captioned entry to menu and gives it the object name that rules and lookups by name use.
QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The action is owned by list and placed in no menu; a non-zero tag goes into the action's data,
// while 0 leaves the data empty.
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
    // A right taken from the item stays taken whatever the action does.
    auto follow = [menuItem, target] {
        menuItem->setText(target->text());
        setEnabledSecured(menuItem, target->isEnabled());
        setVisibleSecured(menuItem, target->isVisible());
    };
    // Copies the action's state once now, because changed only fires on later changes.
    follow();
    QObject::connect(target, &QAction::changed, menuItem, follow);
    // The item forwards its trigger to the action, so the handlers connected to the action run for
    // a click on either.
    QObject::connect(menuItem, &QAction::triggered, target, [target] { target->trigger(); });
    return menuItem;
}

// The property that holds the load of the user's rules a window got.
const char *const kRulesLoadProperty = "fkRulesLoad";

// Windows made for one use after the login (the printer setup, a second preview, a file's
// viewer) are made by code that knows nothing of rights: they get the user's rules when they
// first show, before they appear, as the login gives them to the windows it finds.
class LaterWindowRules : public QObject
{
public:
    // Parented to the main window, so it lives as long as the window; installed on qApp, it sees
    // the Show event of every widget.
    LaterWindowRules(TfrmMain *main, std::function<bool(QWidget *)> applied)
        : QObject(main), m_main(main), m_applied(std::move(applied))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returns false in every case, so the show goes on unchanged and the filter only adds
        // rules.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        // Popups, tooltips and unnamed windows are passed over; m_applied is asked last, so a
        // window already stamped with the current load is not given the rules twice.
        const Qt::WindowType type = w->windowType();
        // While the security editors hold every rule of the application instead of the
        // user's, there are no rules of the user to give.
        if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
            !w->objectName().isEmpty() && !m_main->Security->LoadedUserID.isEmpty() &&
            !m_applied(w))
            m_main->ApplyFormSecurity(w);
        return false;
    }

private:
    TfrmMain *m_main;
    std::function<bool(QWidget *)> m_applied;
};

// The menu's action takes the menu's object name, so a name found on the menu bar entry reaches
// the same menu.
QMenu *submenu(QMenu *parent, const char *name, const QString &title)
{
    QMenu *menu = parent->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(menu->objectName());
    return menu;
}

} // namespace

// The datasets made here get the socket of dmMain when it exists; otherwise their transport is set
// later.
TfrmMain::TfrmMain(QWidget *parent) : TfrmMainBase(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    buildUi();
    prepareSecurityQueries();
    prepareBatchQueries();
    RefreshCaption();
}

TfrmMain::~TfrmMain() = default;

// The domain is upper-cased before the lookup, so the listed domains match in any case; any other
// domain shows the fixed title instead of the application name. The host address wins over the
// host name when it is set, giving title@DOMAIN (Ver:version) HOST:host.
QString TfrmMain::BuildMainCaption() const
{
    const TConnectionSettings &cs = connectionSettings();
    const QString domain = cs.GetDomain().toUpper();
    static const QStringList ownDomains{QStringLiteral("TARN"), QStringLiteral("MOSB"),
                                        QStringLiteral("DEMO")};
    const QString title =
        ownDomains.contains(domain) ? cs.GetAppName() : QStringLiteral("Corriden");
    const QString host = cs.GetHostAddress().isEmpty() ? cs.GetHostName() : cs.GetHostAddress();
    return QStringLiteral("%1@%2 (Ver:%3) HOST:%4").arg(title, domain, cs.GetAppVersion(), host);
}

void TfrmMain::RefreshCaption()
{
    // Without CaptionNamesLogin the title is only the application name, with no domain or host.
    setWindowTitle(CaptionNamesLogin() ? BuildMainCaption() : connectionSettings().GetAppName());
}

// Taken by value; showMenuItems then shows each item exactly when its handler is set.
void TfrmMain::setMenus(TfrmMainMenus menus)
{
    m_menus = std::move(menus);
    showMenuItems();
}

void TfrmMain::showMenuItems()
{
    // An item's visibility is the truth of its handler; the two fixed false entries stay hidden
    // whatever menus holds.
    const std::pair<QAction *, bool> items[] = {
        {Pools1, bool(m_menus.Pools)},
        {Vendors1, bool(m_menus.Vendors)},
        {itmAddressBook, bool(m_menus.AddressBook)},
        {itmBuyers, bool(m_menus.Buyers)},
        {DistanceCalculator1, bool(m_menus.DistanceCalculator)},
        {actCheckReceived, bool(m_menus.ChecksReceived)},
        {actLabelOptions, bool(m_menus.LabelOptions)},
        {actConfigurationOptions, bool(m_menus.ConfigurationOptions)},
        {itmSyncTime, bool(m_menus.SyncTime)},
        // Neither has anything to do: user accounts are kept on the server, and a broadcast
        // is sent through the application server's admin socket.
        {itmUsers, false},
        {actBroadcastMessage, false},
    };
    for (const auto &[item, shown] : items)
        setVisibleSecured(item, shown);
    // An Admin menu with nothing in it is greyed rather than opening empty.
    const QList<QAction *> adminItems = itmAdmin->actions();
    // Checked after the loop, so it sees the visibility just set; when every Admin item is hidden
    // the Admin entry is disabled.
    setEnabledSecured(itmAdmin->menuAction(),
                      std::any_of(adminItems.cbegin(), adminItems.cend(),
                                  [](const QAction *a) { return a->isVisible(); }));
}

namespace {

// An unset handler makes the click do nothing, matching an item that showMenuItems hides.
void run(const std::function<void()> &handler)
{
    if (handler)
        handler();
}

} // namespace

void TfrmMain::Pools1Click()
{
    run(m_menus.Pools);
}

void TfrmMain::Vendors1Click()
{
    run(m_menus.Vendors);
}

void TfrmMain::itmAddressBookClick()
{
    run(m_menus.AddressBook);
}

void TfrmMain::itmBuyersClick()
{
    run(m_menus.Buyers);
}

void TfrmMain::DistanceCalculator1Click()
{
    run(m_menus.DistanceCalculator);
}

// Connected to actCheckReceived, which the ChecksRecieved1 item forwards to.
void TfrmMain::ChecksRecieved1Click()
{
    run(m_menus.ChecksReceived);
}

void TfrmMain::Labels1Click()
{
    run(m_menus.LabelOptions);
}

void TfrmMain::itmOptionsClick()
{
    run(m_menus.ConfigurationOptions);
}

void TfrmMain::itmSyncTimeClick()
{
    run(m_menus.SyncTime);
}

void TfrmMain::pnlTopDblClick()
{
    // Copies the captions of every tab to the clipboard as comma text.
    QApplication::clipboard()->setText(ucl::ToCommaText(tabMain->Tabs()->strings()));
}

// Always brings the window to the front, even when no car is found; the reply is Taken, or
// TakenAndLocated when the list of the named tab accepts the car id as its key filter.
int TfrmMain::LocateFile(const QString &fileName)
{
    const shell::LocateRequest request = shell::ParseLocateFileName(fileName);
    SelectTab(request.tabCaption);
    int reply = shell::Taken;
    // The car is looked for only in the tab the name gives, never in whatever list happened
    // to be in front.
    const bool tabShown = mainwindow::NormalisedName(GetActiveTabName()) ==
                          mainwindow::NormalisedName(request.tabCaption);
    // A request without a car id, or with an id of 0 or below, only switches the tab and answers
    // Taken.
    if (tabShown && request.carId && *request.carId > 0) {
        auto *list = qobject_cast<TfrmMDIChildData *>(ActiveListWindow());
        if (list && list->ApplyKeyFilter(QString::number(*request.carId)))
            reply = shell::TakenAndLocated;
    }
    // A minimised window is restored maximised before it is raised and activated.
    if (isMinimized())
        showMaximized();
    raise();
    activateWindow();
    return reply;
}

void TfrmMain::buildUi()
{
    tabMain->setAlignment(TrbTabAlignment::Right);
    Help1->menuAction()->setProperty("GroupIndex", 6);

    // A plain QObject serving only as the parent of the actions, which lets the loop below find
    // every one of them.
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
    // Each check and invoice action carries its tag in data, from 1 to 4 for checks and 1 to 5 for
    // invoices.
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

    itmAdmin = new QMenu(QStringLiteral("A&dmin"), mnuMain);
    itmAdmin->setObjectName(QStringLiteral("itmAdmin"));
    itmAdmin->menuAction()->setObjectName(itmAdmin->objectName());
    itmAdmin->menuAction()->setProperty("GroupIndex", 6);
    // Admin goes before Help, and Tools is inserted before Help after it, giving Admin, Tools,
    // Help.
    mnuMain->insertMenu(Help1->menuAction(), itmAdmin);
    // Until the login has shown who is privileged.
    itmAdmin->menuAction()->setVisible(false);
    itmUsers = item(itmAdmin, "itmUsers", QStringLiteral("Users"));
    itmSecureTabs = item(itmAdmin, "itmSecureTabs", QStringLiteral("Secure Tabs..."));
    itmSecureActions = item(itmAdmin, "itmSecureActions", QStringLiteral("Secure Actions..."));
    itmSecureUI = item(itmAdmin, "itmSecureUI", QStringLiteral("Secure UI Mode"));
    itmSaveSecurityChanges =
        item(itmAdmin, "itmSaveSecurityChanges", QStringLiteral("Save Security Changes"));
    // Save and Cancel stay off until SetSecurityEditing(true) after UI mode has started.
    itmSaveSecurityChanges->setEnabled(false);
    itmCancelSecurityChanges =
        item(itmAdmin, "itmCancelSecurityChanges", QStringLiteral("Cancel Security Changes"));
    itmCancelSecurityChanges->setEnabled(false);
    // Follows actBroadcastMessage, which showMenuItems always hides, so this item is hidden too.
    itmBroadcastMessage = linkedItem(itmAdmin, "itmBroadcastMessage", actBroadcastMessage);

    itmTools = new QMenu(QStringLiteral("&Tools"), mnuMain);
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
    // The item follows actCheckReceived; its handler is connected to the action below, not to this
    // item.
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

    // Linked items get their handler on the action, not on the menu item: linkedItem forwards the
    // item's trigger to the action, so connecting both would run the handler twice.
    const std::pair<QAction *, void (TfrmMain::*)()> handlers[] = {
        {Pools1, &TfrmMain::Pools1Click},
        {Vendors1, &TfrmMain::Vendors1Click},
        {itmAddressBook, &TfrmMain::itmAddressBookClick},
        {itmBuyers, &TfrmMain::itmBuyersClick},
        {DistanceCalculator1, &TfrmMain::DistanceCalculator1Click},
        {actCheckReceived, &TfrmMain::ChecksRecieved1Click},
        {actLabelOptions, &TfrmMain::Labels1Click},
        {actConfigurationOptions, &TfrmMain::itmOptionsClick},
        {itmSyncTime, &TfrmMain::itmSyncTimeClick},
        {itmSecureTabs, &TfrmMain::itmSecureTabsClick},
        {itmSecureActions, &TfrmMain::itmSecureActionsClick},
        {itmSecureUI, &TfrmMain::itmSecureUIClick},
        {itmSaveSecurityChanges, &TfrmMain::itmSaveSecurityChangesClick},
        {itmCancelSecurityChanges, &TfrmMain::itmCancelSecurityChangesClick},
    };
    for (const auto &[menuItem, handler] : handlers)
        connect(menuItem, &QAction::triggered, this, handler);
    // Applies the handlers' visibility once the items exist; setMenus applies it again.
    showMenuItems();
}

TfrmMain *CreateFrmMain(QWidget *parent)
{
    return new TfrmMain(parent);
}

// --- Batches -----------------------------------------------------------------------------------

void TfrmMain::prepareBatchQueries()
{
    // Each dataset is read-only and owned by the window; without dmMain it has no transport until
    // setBatchTransport.
    auto query = [this](const char *name, const QStringList &sql) {
        auto *d = new net::Dataset(this);
        d->setObjectName(QLatin1String(name));
        d->setReadOnly(true);
        d->setSql(sql);
        if (TdmMain *dm = dmMain())
            d->setTransport(static_cast<net::IDataTransport *>(dm->GetSocket()));
        return d;
    };
    // A batch takes its network's own checks (written while it handled their car; the origin
    // network of a car handled elsewhere sees them too, and a car handed on keeps the checks of
    // the network that wrote them) that no batch and no hand has numbered yet: an outgoing
    // check is stored as "0" until it is printed.
    adsCheckBatch =
        query("adsCheckBatch", CheckBatchSql({QStringLiteral(" AND C.REFERENCE IS NULL "),
                                              QStringLiteral(" AND C.CHECK_TYPE = :check_type"),
                                              QStringLiteral(" AND C.INCOMING = 0"),
                                              QStringLiteral(" AND NVL(C.NUM, '0') = '0'"),
                                              QStringLiteral(" AND C.NETWORK_ID = :network_id")}));
    // Both parameters start null, typed as integers, and are bound before the batch is read.
    adsCheckBatch->setParam(QStringLiteral("check_type"), QVariant(), net::FieldType::Integer);
    adsCheckBatch->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
    // The invoices the network wrote, on its own cars and on cars it originated (with their
    // numbers, which name them when another batch holds them).
    adsInvoiceBatch = query("adsInvoiceBatch",
                            {QStringLiteral("SELECT id, assignment_id, num"),
                             QStringLiteral("FROM"), QStringLiteral("   NW_INVOICE I"),
                             QStringLiteral("WHERE"), QStringLiteral("   I.REFERENCE IS NULL "),
                             QStringLiteral("and   I.INVOICE_TYPE = :invoice_type"),
                             QStringLiteral("and   I.INCOMING = 0 "),
                             QStringLiteral("and   I.NETWORK_ID = :network_id"),
                             QStringLiteral("ORDER BY assignment_id")});
    // Bound like those of the check batch: null integers until a batch sets them.
    adsInvoiceBatch->setParam(QStringLiteral("invoice_type"), QVariant(), net::FieldType::Integer);
    adsInvoiceBatch->setParam(QStringLiteral("network_id"), QVariant(), net::FieldType::Integer);
}

// The car's adjuster, filing entity and pool are outer joins: a check of a car that lacks one
// is printed all the same.
QStringList TfrmMain::CheckBatchSql(const QStringList &conditions)
{
    // The two subselects sum the car's charges of two types as advance_charges and pool_fees; a
    // car without such charges gets null there.
    QStringList lines{
        QStringLiteral("SELECT"),
        QStringLiteral("   C.ID , C.NUM, C.DATE_TIME , C.AMOUNT , C.REFERENCE , C.CHECK_TYPE"),
        QStringLiteral(" , C.ASSIGNMENT_ID , D.POOL_STOCK_NUM, D.CTRL_NUM , D.CLAIM_NUM , "),
        QStringLiteral("D.INSURED , D.CLAIMANT"),
        QStringLiteral(" , D.YEAR || ' ' || D.MAKE || ' ' || D.MODEL AS VEHICLE, D.LOSS_DATE , "
                       "D.PICKUP_DATE"),
        QStringLiteral(" , B.NAME adjuster_name , NVL(E.COMPANY_NAME, E.NAME) filing_name , "),
        QStringLiteral("A.POOL_NAME,"),
        QStringLiteral("   (select sum(amount) from nw_assignment_charge where charge_type = 5 "
                       "and  "),
        QStringLiteral("assignment_id = C.ASSIGNMENT_ID) as advance_charges,"),
        QStringLiteral("   (select sum(amount) from nw_assignment_charge where charge_type = 6 "
                       "and  "),
        QStringLiteral("assignment_id = C.ASSIGNMENT_ID) as pool_fees"),
        QStringLiteral("FROM"),
        QStringLiteral("   MOSSBRIDGE.NW_CHECK C"),
        QStringLiteral(" , MOSSBRIDGE.NW_ASSIGNMENT D"),
        QStringLiteral(" , MOSSBRIDGE.NW_ORGBOX E"),
        QStringLiteral(" , MOSSBRIDGE.NW_ORGBOX B"),
        QStringLiteral(" , MOSSBRIDGE.NW_POOL A"),
        QStringLiteral("WHERE"),
        QStringLiteral("     (C.ASSIGNMENT_ID = D.ID)"),
        QStringLiteral(" AND (D.ADJUSTER_ID = B.ID (+))"),
        QStringLiteral(" AND (D.FILING_ID = E.ID (+))"),
        QStringLiteral(" AND (D.POOL_ID = A.ID (+))")};
    // The conditions follow the last join predicate, so each must begin with AND; rows come
    // ordered by D.CTRL_NUM.
    lines << conditions << QStringLiteral("ORDER BY D.CTRL_NUM");
    return lines;
}

// Sets or replaces the transport of both batch datasets after construction.
void TfrmMain::setBatchTransport(net::IDataTransport *transport)
{
    for (net::Dataset *d : {adsCheckBatch, adsInvoiceBatch})
        d->setTransport(transport);
}

// --- Security -----------------------------------------------------------------------------------

namespace {

// Walks the cursor from the first row and leaves it at eof; each row becomes a map from field name
// to value, and an empty dataset gives an empty list.
SecurityRows rowsOf(net::Dataset &d)
{
    SecurityRows rows;
    for (d.first(); !d.eof(); d.next()) {
        QVariantMap row;
        for (const net::Field *f : d.fields())
            row.insert(f->name(), f->value());
        rows.append(row);
    }
    return rows;
}

} // namespace

void TfrmMain::prepareSecurityQueries()
{
    // Owned by the window; the queries below feed it and its signals are connected at the end.
    Security = new TSecurity(this);
    Security->setObjectName(QStringLiteral("Security"));
    auto query = [this](const char *name, const QString &sql) {
        auto *d = new net::Dataset(this);
        d->setObjectName(QLatin1String(name));
        d->setReadOnly(true);
        d->setSql(sql);
        return d;
    };
    // With :UserID = 0 the first alternative holds and every rule of the application comes back; a
    // positive id returns the user's rules and those of the roles the user holds, with distinct
    // dropping repeats.
    qryAllSecurity = query(
        "qryAllSecurity",
        QStringLiteral("Select distinct AppID, UserID, Form, Control, Value, FormMode \r\n"
                       "From App_Security\r\n"
                       "Where AppID = :AppID \r\n"
                       " and ((:UserID = 0) or (UserID = :UserID) or (UserID in (select RoleID "
                       "from App_Access where UserID = :UserID))) "));
    // Users of every network are listed together, and a user name recurs in each network:
    // the name carries the login domain ("DEMO\clerk").
    qryUsers = query("qryUsers", QStringLiteral("Select U.ID, Upper(U.LoginDomain) || '\\' || "
                                                "U.UserName As Name, AA.RoleID As RoleID\r\n"
                                                "From  App_Users U, App_Access AA\r\n"
                                                "Where APPID=:AppID\r\n"
                                                "And AA.UserID=U.ID\r\n"
                                                "And AA.AppID=:AppID"));
    qryRoles = query("qryRoles", QStringLiteral("Select R.ID, R.Role As Name, R.Tabs\r\n"
                                                "From App_Roles R\r\n"
                                                "Where R.AppID=:AppID"));
    qrySubRoles =
        query("qrySubRoles", QStringLiteral("Select S.ID, S.Role As Name, S.Parent_Role\r\n"
                                            "From App_Roles R, App_SubRoles S\r\n"
                                            "Where R.AppID=:AppID\r\n"
                                            "and S.Parent_Role = R.ID"));
    // Has no fixed SQL and is not marked read-only: SaveSecurity gives it a new script each time.
    qrySave = new net::Dataset(this);
    qrySave->setObjectName(QStringLiteral("qrySave"));
    qryMayEditSecurity =
        query("qryMayEditSecurity", QStringLiteral("Select MOSSBRIDGE.Is_Global_Admin() As Allowed "
                                                   "From dual"));
    // The default reporter is a warning box captioned with the window title; callers test it
    // before each call, so it may also be emptied.
    onSecurityError = [this](const QString &text) {
        QMessageBox::warning(this, windowTitle(), text);
    };
    // A refused security call is shown as well as logged.
    connect(Security, &TSecurity::refused, this, [this](const QString &text) {
        if (onSecurityError)
            onSecurityError(text);
    });
    // TSecurity's request to edit one control opens the per-control rule dialog for that form and
    // control.
    connect(Security, &TSecurity::editSecurity, this,
            [this](const QString &formName, const QString &controlName) {
                EditControlSecurity(Security, formName, controlName);
            });
}

void TfrmMain::setSecurityTransport(net::IDataTransport *transport)
{
    // All six security datasets share the one transport.
    for (net::Dataset *d :
         {qryAllSecurity, qryUsers, qryRoles, qrySubRoles, qrySave, qryMayEditSecurity})
        d->setTransport(transport);
}

namespace {

QString quoted(const QString &text)
{
    return ucl::QuoteString(text, QStringLiteral("'"));
}

} // namespace

void TfrmMain::connectSecurityQueries()
{
    // Only qryAllSecurity is tested, since setSecurityTransport sets all six together; a window
    // without dmMain stays without transport.
    if (!qryAllSecurity->transport() && dmMain())
        setSecurityTransport(static_cast<net::IDataTransport *>(dmMain()->GetSocket()));
}

// Every load reads again from the server: the queries are closed before and after, and TSecurity
// gets all four row sets in one call. Errors of opening reach the caller.
void TfrmMain::LoadSecurity(TSecurity *security)
{
    connectSecurityQueries();
    ucl::DebugLog(QStringLiteral("Load All Security"));
    const qint64 appId = qvApplication().ID;
    // Closing first lets the new parameters take effect on the next open.
    for (net::Dataset *d : {qryAllSecurity, qryUsers, qryRoles, qrySubRoles}) {
        d->close();
        // The application id is a number in every query.
        d->setParam(QStringLiteral("AppID"), appId, net::FieldType::Integer);
    }
    // 0 selects the rules of every user, as the query's first alternative.
    qryAllSecurity->setParam(QStringLiteral("UserID"), 0, net::FieldType::Integer);
    for (net::Dataset *d : {qryAllSecurity, qryUsers, qryRoles, qrySubRoles})
        d->open();
    ucl::DebugLog(QStringLiteral("Load All Security"), QStringLiteral("Loading Security ..."));
    security->LoadAllSecurity(rowsOf(*qryAllSecurity), rowsOf(*qryUsers), rowsOf(*qryRoles),
                              rowsOf(*qrySubRoles));
    ucl::DebugLog(QStringLiteral("Load All Security"), QStringLiteral("Security Loaded."));
    for (net::Dataset *d : {qryAllSecurity, qryUsers, qryRoles, qrySubRoles})
        d->close();
}

// Loads all rules, then the user's own, raises the load counter and applies the rules to every
// open window, stamping each with the counter.
void TfrmMain::ApplyUserSecurity(const QString &UserID, const QString &RoleID)
{
    LoadSecurity(Security);

    // User id 0 would select every rule of the application: a user the server does not know
    // gets none.
    bool numeric = false;
    // Example: "42" gives 42 and reads that user's rules; "", "0", "-3" or "abc" leave userRules
    // empty.
    const qint64 userId = UserID.toLongLong(&numeric);
    SecurityRows userRules;
    if (numeric && userId > 0) {
        qryAllSecurity->close();
        qryAllSecurity->setParam(QStringLiteral("AppID"), qint64(qvApplication().ID),
                                 net::FieldType::Integer);
        qryAllSecurity->setParam(QStringLiteral("UserID"), userId, net::FieldType::Integer);
        qryAllSecurity->open();
        userRules = rowsOf(*qryAllSecurity);
    }
    Security->LoadUserSecurity(userRules, UserID, RoleID);
    // A new number makes every earlier stamp stale, so a window shown again later gets the new
    // rules through the event filter.
    ++m_rulesLoad;
    ucl::DebugLog(QStringLiteral("Load User Security"), QStringLiteral("Applying Forms ..."));

    // MDI children get the full treatment of ApplyFormSecurity, including the rearranged button
    // row.
    const auto children = mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *sub : children) {
        if (QWidget *child = sub->widget())
            ApplyFormSecurity(child);
    }

    QList<QWidget *> forms;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Menus and unnamed windows are left out; the MDI children are added again below.
        if (w->isWindow() && !qobject_cast<QMenu *>(w) && !w->objectName().isEmpty())
            forms.append(w);
    }
    for (QMdiSubWindow *sub : children) {
        if (sub->widget())
            forms.append(sub->widget());
    }
    // Windows that inherit TfrmChildCarData are left out of this pass; every collected window is
    // stamped all the same.
    for (QWidget *form : std::as_const(forms)) {
        if (!form->inherits("TfrmChildCarData"))
            Security->ApplySecurity(form, 0);
        markRulesApplied(form);
    }
    // The filter is made once, at the first user load; later loads only raise m_rulesLoad, which
    // its predicate reads.
    if (!m_laterWindows) {
        m_laterWindows = new LaterWindowRules(this, [this](QWidget *w) {
            return w->property(kRulesLoadProperty).toInt() == m_rulesLoad;
        });
    }

    qryAllSecurity->close();
    ucl::DebugLog(QStringLiteral("Load User Security"), QStringLiteral("Applying Forms FINISHED."));
}

void TfrmMain::markRulesApplied(QWidget *form) const
{
    form->setProperty(kRulesLoadProperty, m_rulesLoad);
}

void TfrmMain::ApplyFormSecurity(QWidget *form)
{
    // Stamped before applying, so a window whose rules fail is not tried again by the event filter
    // at its next show.
    markRulesApplied(form);
    try {
        // Car-data windows first get the rules stored under the shared form name, then their own.
        if (form->inherits("TfrmChildCarData"))
            Security->ApplySecurity(form, QStringLiteral("frmChildCarData"), 0);
        Security->ApplySecurity(form, 0);
        if (form->inherits("TfrmMDIChildData")) {
            // Hidden buttons leave no holes in the button row.
            if (auto *panel = form->findChild<QWidget *>(QStringLiteral("pnlTopInside")))
                ucl::ArrangeControls(panel, false, 0, 1, 5);
        }
    } catch (const std::exception &e) {
        // Errors are reported and not thrown, so one window's failure does not stop the loops over
        // the others.
        if (onSecurityError)
            onSecurityError(QStringLiteral("Error Setting Security on ") + form->windowTitle() +
                            QLatin1Char(' ') + QString::fromUtf8(e.what()));
    }
}

// --- Security administration -----------------------------------------------------------------

QString TfrmMain::SecurityRoleTabs(const QString &tabs, const QString &roleId) const
{
    // The tabs and role id go in as quoted text; the application id goes in as a number.
    return QStringLiteral("update App_Roles set tabs = %1 where AppID = %2 And Id = %3")
        .arg(quoted(tabs))
        .arg(qvApplication().ID)
        .arg(quoted(roleId));
}

QString TfrmMain::SecurityRestriction(const QString &owner, int formMode, int value,
                                      const QString &control, const QString &form) const
{
    // Placeholders follow the columns, not the parameter order: %2 to %4 are owner, form and
    // control, %5 is value and %6 formMode; ID is written as 0.
    return QStringLiteral("insert into App_Security (AppID, UserID, Form, Control, Value, "
                          "FormMode, ID) values (%1, %2, %3, %4, %5, %6, 0)")
        .arg(qvApplication().ID)
        .arg(quoted(owner), quoted(form), quoted(control))
        .arg(value)
        .arg(formMode);
}

QString TfrmMain::SecurityDelete(const QString &owner, const QString &form,
                                 const QString &control) const
{
    // Form and control match in any case; the owner must match as given.
    return QStringLiteral("Delete From App_Security Where AppID=%1 And UserID=%2 And "
                          "Upper(Form)=Upper(%3) And Upper(Control)=Upper(%4)")
        .arg(qvApplication().ID)
        .arg(quoted(owner), quoted(form), quoted(control));
}

void TfrmMain::SaveSecurity()
{
    // TSecurity builds the whole script from the three generators; an empty script sends nothing.
    const QString script = Security->SaveAllSecurity(
        [this](const QString &tabs, const QString &roleId) {
            return SecurityRoleTabs(tabs, roleId);
        },
        [this](const QString &owner, int formMode, int value, const QString &control,
               const QString &form) {
            return SecurityRestriction(owner, formMode, value, control, form);
        },
        [this](const QString &owner, const QString &form, const QString &control) {
            return SecurityDelete(owner, form, control);
        });
    if (script.isEmpty())
        return;
    connectSecurityQueries();
    ucl::DebugLog(QStringLiteral("Save Security"), QStringLiteral("Saving Security ..."));
    qrySave->close();
    qrySave->setSql(script);
    // MarkSaved runs only after execSql returns, so an error thrown by the server leaves the
    // changes marked unsaved.
    qrySave->execSql();
    Security->MarkSaved();
    ucl::DebugLog(QStringLiteral("Save Security"), QStringLiteral("Security Saved."));
}

bool TfrmMain::MayEditSecurity()
{
    connectSecurityQueries();
    qryMayEditSecurity->close();
    qryMayEditSecurity->open();
    // An empty result and a false Allowed both refuse, and the user is told why.
    const bool allowed = !qryMayEditSecurity->isEmpty() &&
                         qryMayEditSecurity->fieldByName(u"Allowed").value().toBool();
    qryMayEditSecurity->close();
    if (!allowed)
        QMessageBox::information(this, QStringLiteral("Security"), MayNotEditSecurityText());
    return allowed;
}

void TfrmMain::SetSecurityEditing(bool on)
{
    // Save and Cancel are on only while editing; the three editor entries are off meanwhile, so no
    // second editor starts.
    setEnabledSecured(itmSaveSecurityChanges, on);
    setEnabledSecured(itmCancelSecurityChanges, on);
    setEnabledSecured(itmSecureUI, !on);
    setEnabledSecured(itmSecureActions, !on);
    setEnabledSecured(itmSecureTabs, !on);
}

void TfrmMain::EditControlSecurity(TSecurity *sender, const QString &formName,
                                   const QString &controlName)
{
    TfrmUISecurityDlg::Execute(formName, controlName, sender, this);
}

void TfrmMain::itmSecureTabsClick()
{
    if (!MayEditSecurity())
        return;
    // Blanks around each caption, as the tab bar's list of all tabs has them; the editor
    // compares names without them.
    QStringList captions;
    for (const QMdiSubWindow *sub : mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->widget())
            captions << QLatin1Char(' ') + sub->widget()->windowTitle() + QLatin1Char(' ');
    }
    // Loaded after the server check, so the editor sees the rules as the server holds them now.
    LoadSecurity(Security);
    TfrmTabSecurityDialog::Execute(
        Security, ucl::ToCommaText(captions), [this] { SaveSecurity(); }, this);
}

void TfrmMain::itmSecureActionsClick()
{
    if (!MayEditSecurity())
        return;
    LoadSecurity(Security);
    TfrmActionSec::Execute(
        Security, this, mdiArea, [this] { SaveSecurity(); }, this);
}

void TfrmMain::itmSecureUIClick()
{
    if (!MayEditSecurity())
        return;
    // The menu changes only once the rules are in and configuration mode is on: a load the
    // server refuses leaves Save and Cancel as they were.
    try {
        LoadSecurity(Security);
    } catch (const net::Abort &) {
        return;
    } catch (const std::exception &e) {
        // A net::Error shows its own text; any other exception shows what().
        const auto *n = dynamic_cast<const net::Error *>(&e);
        QMessageBox::critical(this, QStringLiteral("Security"),
                              QStringLiteral("The security rules could not be read:\n") +
                                  (n ? n->text() : QString::fromUtf8(e.what())));
        return;
    }
    // A refused switch leaves Save, Cancel and the editor entries as they were.
    if (!Security->SetConfigurationMode(true)) {
        QMessageBox::warning(this, QStringLiteral("Security"), TSecurity::configRefusedText());
        return;
    }
    SetSecurityEditing(true);
}

void TfrmMain::itmSaveSecurityChangesClick()
{
    // A refused save keeps configuration mode and the changes, to be saved again or
    // cancelled.
    if (!secedit::RunSave([this] { SaveSecurity(); }, this))
        return;
    // Reached only after a save that succeeded.
    Security->SetConfigurationMode(false);
    SetSecurityEditing(false);
}

void TfrmMain::itmCancelSecurityChangesClick()
{
    // The changes stay in memory until the rules are loaded again.
    Security->SetConfigurationMode(false);
    // Only the menu returns to its normal state; nothing is sent to the server.
    SetSecurityEditing(false);
}
