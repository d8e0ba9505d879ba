// The car actions of the car list windows: flags, comments, history, status changes, title
// dates, legal hold, pool, selection and the car's money grids, with their buttons and the
// list's "&Action" menu.

#include "workflow/frmchildcardata.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditdata.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/widgets.h"
#include "output/dlgfilter.h"
#include "output/pickdialogs.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "workflow/assignment.h"
#include "workflow/frmeditcarcomments.h"
#include "workflow/frmeditcharges.h"
#include "workflow/frmeditchecks.h"
#include "workflow/frmloghistory.h"
#include "workflow/workflowerror.h"

#include <QAction>
#include <QBoxLayout>
#include <QDateEdit>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcCarActions, "fendrake.workflow.caractions", QtWarningMsg)

namespace {

// Category given to most of the list actions built below. The actions made with an empty category
// do not get it.
const QString kAction = QStringLiteral("Action");

// The title actions by tag: caption, the column whose date decides between marking and
// clearing, and the two questions.
struct TitleAction
{
    const char *name;
    const char *caption;
    const char *tested;
    const char *clearPrompt;
    const char *markPrompt;
};

// Indexed by tag minus one. Tags 3 and 5 test the same column, TITLE_POOL_SENT_DATE, so once a
// pool-sent date exists, both offer to clear instead of mark.
const TitleAction kTitleActions[] = {
    {"actTitleInFromVendor", "Mark Title In From Vendor", "TITLE_VENDOR_RECEIVED_DATE",
     "Clear Title Received From Vendor Date", "Mark Title As Received From Vendor"},
    {"actTitleOutToState", "Mark Title Out To State", "TITLE_STATE_SENT_DATE",
     "Clear Title Sent To State Date", "Mark Title As Sent To State"},
    {"actTitleOutToStateFwdToPool", "Make Title Out To State FWD to Pool", "TITLE_POOL_SENT_DATE",
     "Clear Title Sent To State and Forwarded to Pool Date?",
     "Mark Title As Sent To State and Forwarded to Pool?"},
    {"actTitleInFromState", "Mark Title In From State", "TITLE_STATE_RECEIVED_DATE",
     "Clear Title Received From State Date", "Mark Title As Received From State"},
    {"actTitleOutToPool", "Mark Title Out To Pool", "TITLE_POOL_SENT_DATE",
     "Clear Title Sent To Pool Date", "Mark Title As Sent To Pool"},
};

// The box layout (anywhere below widget's layout) that holds child.
QBoxLayout *layoutHolding(QWidget *widget, QWidget *child)
{
    // Breadth-first search over nested layouts. It returns the layout that directly holds child,
    // but only as a box layout: qobject_cast gives null for a grid or form layout.
    if (!widget || !child)
        return nullptr;
    QList<QLayout *> pending{widget->layout()};
    while (!pending.isEmpty()) {
        QLayout *l = pending.takeFirst();
        if (!l)
            continue;
        if (l->indexOf(child) >= 0)
            return qobject_cast<QBoxLayout *>(l);
        for (int i = 0; i < l->count(); ++i)
            pending.append(l->itemAt(i)->layout());
    }
    return nullptr;
}

QString appTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// Throws net::Error when there is no data module, so a caller of run sees it the same way as a
// server error.
TdmMain &dataModule()
{
    TdmMain *dm = dmMain();
    if (!dm)
        throw net::Error(QStringLiteral("No connection to the server"));
    return *dm;
}

// Returns what ExecuteSql returns. actCloseCarExecute treats a result of 1 as the car being
// closed.
qint64 run(const assignment::Statement &st)
{
    return dataModule().ExecuteSql(st.sql, st.params);
}

// The button runs action and goes with it: an action hidden at first, by a tab or by a
// security rule hides its button too, instead of leaving a greyed button that never works.
void showWithAction(QToolButton *button, QAction *action)
{
    // setDefaultAction gives the button the action's text, tooltip and trigger. Visibility is not
    // carried over, so it is kept in step by hand below.
    button->setDefaultAction(action);
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setVisible(action->isVisible()); });
    // The initial sync is needed because changed fires only on later changes, and many actions are
    // hidden before their buttons exist.
    button->setVisible(action->isVisible());
}

} // namespace

// --- Building -----------------------------------------------------------------------------

void TfrmChildCarData::buildCarActions()
{
    // Wraps AddListAction with tag 0 by default. Only the title actions pass a tag (1 to 5), which
    // actTitleDateExecute reads back as the action's data.
    const auto make = [this](const char *name, const QString &caption, const QString &category,
                             std::function<void()> handler, int tag = 0) {
        return AddListAction(QString::fromLatin1(name), caption, category, tag, std::move(handler));
    };
    const auto hint = [](QAction *a, const QString &text) {
        a->setToolTip(text);
        a->setStatusTip(text);
    };
    // The enable rules delegate to the base: exactly one row, at least one row, or an open
    // dataset.
    const auto onlyOne = [this](QAction *a) {
        SetActionUpdate(a, [this, a] { return ActionUpdate_OnlyOne(a); });
    };
    const auto atLeastOne = [this](QAction *a) {
        SetActionUpdate(a, [this, a] { return ActionUpdate_AtLeastOne(a); });
    };
    const auto whenOpen = [this](QAction *a) {
        SetActionUpdate(a, [this, a] { return ActionUpdate_Dataset(a); });
    };
    // Actions of windows built elsewhere: shown once those windows are part of the program.
    const auto notYet = [this](QAction *a) {
        // An update that always returns false keeps these actions disabled even if something later
        // makes them visible. They are built with an empty handler.
        a->setVisible(false);
        SetActionUpdate(a, [] { return false; });
    };

    actAddToWatch = make("actAddToWatch", QStringLiteral("Flag Assignment"), kAction,
                         [this] { actAddToWatchExecute(); });
    hint(actAddToWatch, QStringLiteral("Flag Assignment"));
    onlyOne(actAddToWatch);
    actDeleteWatch = make("actDeleteWatch", QStringLiteral("Clear Flag"), kAction,
                          [this] { actDeleteWatchExecute(); });
    hint(actDeleteWatch, QStringLiteral("Clear Flag"));
    onlyOne(actDeleteWatch);
    actEditComments = make("actEditComments", QStringLiteral("Edit Comments..."), kAction,
                           [this] { actEditCommentsExecute(); });
    hint(actEditComments, QStringLiteral("Edit The Comments for this Car"));
    onlyOne(actEditComments);
    actChangesHistory = make("actChangesHistory", QStringLiteral("Changes History..."), QString(),
                             [this] { actChangesHistoryExecute(); });
    // Ctrl+H opens the history of the current car from the keyboard as well as from the menu.
    actChangesHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    onlyOne(actChangesHistory);
    actClearNewNotes = make("actClearNewNotes", QStringLiteral("Clear New Notes"), kAction,
                            [this] { actClearNewNotesExecute(); });
    hint(actClearNewNotes, QStringLiteral("Clear New Notes Notification"));
    onlyOne(actClearNewNotes);
    // Labels, the partner link and the document manager.
    actPrintLabel = make("actPrintLabel", QStringLiteral("Print Label..."), kAction, {});
    notYet(actPrintLabel);
    actSetHallowickCar =
        make("actSetHallowickCar", QStringLiteral("Set Link To Hallowick Car..."), QString(), {});
    actSetHallowickCar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    notYet(actSetHallowickCar);
    actCloseCar = make("actCloseCar", QStringLiteral("Close Car..."), QString(),
                       [this] { actCloseCarExecute(); });
    hint(actCloseCar,
         QStringLiteral("Mark all selected cars closed without printing the closing label..."));
    atLeastOne(actCloseCar);

    // Legal hold follows the current car's detail row.
    const auto legalHold = [this]() -> int {
        if (!adsDetail->isActive() || adsDetail->isEmpty())
            return -1;
        const net::Field *f = adsDetail->findField(u"LEGAL_HOLD");
        return f ? int(f->asInteger()) : -1;
    };
    actSetLegalHold = make("actSetLegalHold", QStringLiteral("Move to Legal Hold..."), QString(),
                           [this] { actSetLegalHoldExecute(); });
    SetActionUpdate(actSetLegalHold, [this, legalHold] {
        return ActionUpdate_OnlyOne(actSetLegalHold) && legalHold() == 0;
    });
    actClearLegalHold = make("actClearLegalHold", QStringLiteral("Clear Legal Hold..."), QString(),
                             [this] { actClearLegalHoldExecute(); });
    SetActionUpdate(actClearLegalHold, [this, legalHold] {
        return ActionUpdate_OnlyOne(actClearLegalHold) && legalHold() == 1;
    });
    // The legal hold rules read the detail row, which reloads apart from the master selection. Its
    // reset therefore re-runs UpdateActions; without this, the two actions would lag one car
    // behind.
    connect(adsDetail, &net::Dataset::dataReset, this, &TfrmChildCarData::UpdateActions);

    actSelectAll = make("actSelectAll", QStringLiteral("Select All"), kAction,
                        [this] { actSelectAllExecute(); });
    actSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    whenOpen(actSelectAll);
    actUnselectAll = make("actUnselectAll", QStringLiteral("Unselect All"), kAction,
                          [this] { actUnselectAllExecute(); });
    actUnselectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    whenOpen(actUnselectAll);
    actDocManagement = make("actDocManagement", QStringLiteral("Document Manager..."), kAction, {});
    notYet(actDocManagement);
    actGotoWeb =
        make("actGotoWeb", QStringLiteral("Go To Web"), kAction, [this] { actGotoWebExecute(); });
    hint(actGotoWeb, QStringLiteral("Go to the Web Site for select car"));
    onlyOne(actGotoWeb);

    // Status changes: shown by the tabs that offer them.
    actChangeStatus = make("actChangeStatus", QStringLiteral("Change Status"), kAction,
                           [this] { actChangeStatusExecute(); });
    hint(actChangeStatus, QStringLiteral("Allow this car to show up in other tabs"));
    // Hidden until a tab shows it. The update rule also checks visibility, so a hidden action is
    // never enabled.
    actChangeStatus->setVisible(false);
    SetActionUpdate(actChangeStatus, [this] {
        return actChangeStatus->isVisible() && adsMaster->isActive() && !adsMaster->isEmpty();
    });
    actMarkComplete = make("actMarkComplete", QStringLiteral("Mark Completed"), kAction,
                           [this] { actMarkCompleteExecute(); });
    hint(actMarkComplete, QStringLiteral("Mark this car as complete"));
    actMarkComplete->setVisible(false);
    onlyOne(actMarkComplete);
    // Has no work of its own; never shown.
    actResetStatus = make("actResetStatus", QStringLiteral("Reset Car Status"), kAction, {});
    hint(actResetStatus, QStringLiteral("Make this car show up in other tabs"));
    actResetStatus->setVisible(false);
    actUnassignFromPool = make("actUnassignFromPool", QStringLiteral("Unassign From Pool"), kAction,
                               [this] { actUnassignFromPoolExecute(); });
    hint(actUnassignFromPool, QStringLiteral("Unassign Car From Pool"));
    actUnassignFromPool->setVisible(false);
    onlyOne(actUnassignFromPool);

    // Title dates: the button opens their menu.
    actTitle = make("actTitle", QStringLiteral("Receive Title"), kAction, [] {});
    hint(actTitle, QStringLiteral("Mark a Title Received"));
    actTitle->setVisible(false);
    onlyOne(actTitle);
    popTitle = new QMenu(this);
    popTitle->setObjectName(QStringLiteral("popTitle"));
    for (int tag = 1; tag <= 5; ++tag) {
        const TitleAction &t = kTitleActions[tag - 1];
        // The action's own tag picks its row of the table.
        auto self = std::make_shared<QAction *>(nullptr);
        QAction *a = make(
            t.name, QString::fromLatin1(t.caption), kAction,
            [this, self] { actTitleDateExecute(*self); }, tag);
        *self = a;
        TitleActions.append(a);
        // A separator goes between each pair of the five title entries, not before the first.
        if (tag > 1)
            popTitle->addSeparator();
        popTitle->addAction(a);
    }

    // Only writes a debug log line.
    actPrintWebView = make("actPrintWebView", QStringLiteral("Print Web View"), kAction, [] {
        ucl::DebugLog(QStringLiteral("Action : Print Web View Execute"));
    });
    hint(actPrintWebView, QStringLiteral("Print a Web View of this Vehicle"));
    actPrintWebView->setVisible(false);
    atLeastOne(actPrintWebView);
    // Printing the grid with the column chooser.
    actPrintGrid = make("actPrintGrid", QStringLiteral("Print Grid"), kAction, {});
    hint(actPrintGrid, QStringLiteral("Print the Grid"));
    notYet(actPrintGrid);

    // The car's money (the invoices have their action already).
    actChecks =
        make("actChecks", QStringLiteral("Checks"), kAction, [this] { actChecksExecute(); });
    onlyOne(actChecks);
    actCharges =
        make("actCharges", QStringLiteral("Charges"), kAction, [this] { actChargesExecute(); });
    onlyOne(actCharges);

    // The "&Action" menu: the base's items, then the car's, before the mail entries.
    QAction *before = nullptr;
    if (popMail) {
        const QList<QAction *> items = MainMenu1->actions();
        const qsizetype at = items.indexOf(popMail->menuAction());
        if (at > 0)
            before = items.at(at - 1)->isSeparator() ? items.at(at - 1) : items.at(at);
    }
    // Every insert goes before the same anchor, so the entries keep the order of this list.
    for (QAction *a :
         {actChangesHistory, actClearNewNotes, actPrintLabel, actSetHallowickCar, actCloseCar})
        MainMenu1->insertAction(before, a);
    // The auction entries go between this separator and legal hold.
    MainMenu1->insertSeparator(before);
    for (QAction *a : {actSetLegalHold, actClearLegalHold, actSelectAll, actUnselectAll})
        MainMenu1->insertAction(before, a);
    MainMenu1->insertSeparator(before);
    MainMenu1->insertAction(before, actDocManagement);
    MainMenu1->insertSeparator(before);
    MainMenu1->insertAction(before, actGotoWeb);
    MainMenu1->insertSeparator(before);
    itmReports = new QMenu(QStringLiteral("Reports"), this);
    itmReports->setObjectName(QStringLiteral("itmReports"));
    itmReports->menuAction()->setObjectName(QStringLiteral("itmReports"));
    // The Reports submenu is added hidden below the last separator.
    MainMenu1->insertMenu(before, itmReports);
    // The reports of the car come with the report actions.
    itmReports->menuAction()->setVisible(false);

    // A double-click on the detail grid goes through ExecuteAction with the comments action.
    connect(gridDetail, &QAbstractItemView::doubleClicked, this,
            [this] { ExecuteAction(actEditComments); });
}

void TfrmChildCarData::buildActionButtons()
{
    // Null when pnlTopInside has no box layout. The buttons are then still created but not placed
    // in the row.
    auto *row = qobject_cast<QBoxLayout *>(pnlTopInside->layout());
    const auto button = [this](const char *name, QAction *action) {
        auto *b = new QToolButton(pnlTopInside);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A button made without an action is not tied to anything; btnPayment is the only one.
        if (action)
            showWithAction(b, action);
        return b;
    };
    btnWeb = button("btnWeb", actGotoWeb);
    btnPrintCarPhotos = button("btnPrintCarPhotos", actPrintWebView);
    btnAddWatch = button("btnAddWatch", actAddToWatch);
    btnDelWatch = button("btnDelWatch", actDeleteWatch);
    btnComments = button("btnComments", actEditComments);
    // A payment button that has no work.
    btnPayment = button("btnPayment", nullptr);
    btnPayment->setText(QStringLiteral("$"));
    btnPayment->setVisible(false);
    btnTitle = button("btnTitle", actTitle);
    // InstantPopup makes a click open the title menu rather than trigger actTitle.
    btnTitle->setMenu(popTitle);
    btnTitle->setPopupMode(QToolButton::InstantPopup);
    btnPrintGrid = button("btnPrintGrid", actPrintGrid);
    btnChangeStatus = button("btnChangeStatus", actChangeStatus);
    btnMarkComplete = button("btnMarkComplete", actMarkComplete);
    btnUnassignFromPool = button("btnUnassignFromPool", actUnassignFromPool);
    // Scanning into the document repository.
    btnScan = button("btnScan", actDocManagement);
    btnScan->setToolTip(QStringLiteral("Scan Image"));
    // Web first, then the mail buttons, then the car's: after the filter caption, before the
    // row's free room.
    if (row) {
        // Example: with lblFilter at index 2, the web and photo buttons go to 3 and 4. If btnFAX
        // is in the row, the car buttons follow it; otherwise they follow the photo button.
        // Without lblFilter, insertion starts at 0.
        int at = row->indexOf(lblFilter) + 1;
        for (QToolButton *b : {btnWeb, btnPrintCarPhotos})
            row->insertWidget(at++, b);
        if (btnFAX && row->indexOf(btnFAX) >= 0)
            at = row->indexOf(btnFAX) + 1;
        for (QToolButton *b :
             {btnAddWatch, btnDelWatch, btnComments, btnPayment, btnTitle, btnPrintGrid,
              btnChangeStatus, btnMarkComplete, btnUnassignFromPool, btnScan})
            row->insertWidget(at++, b);
    }

    // The money of the car on the Details page: checks, invoices, charges.
    if (QBoxLayout *money =
            layoutHolding(btnInvoices ? btnInvoices->parentWidget() : nullptr, btnInvoices)) {
        const auto moneyButton = [this](const char *name, QAction *action) {
            auto *b = new QToolButton(btnInvoices->parentWidget());
            b->setObjectName(QString::fromLatin1(name));
            showWithAction(b, action);
            return b;
        };
        // Checks go in at the invoices button's index, pushing invoices one place right. That
        // index is then read again, so charges land just after invoices: checks, invoices,
        // charges.
        money->insertWidget(money->indexOf(btnInvoices), moneyButton("btnChecks", actChecks));
        money->insertWidget(money->indexOf(btnInvoices) + 1, moneyButton("btnCharges", actCharges));
    }
}

void TfrmChildCarData::HideCarActions()
{
    for (QAction *a : {actAddToWatch,    actDeleteWatch,  actEditComments,    actChangesHistory,
                       actClearNewNotes, actCloseCar,     actSetLegalHold,    actClearLegalHold,
                       actGotoWeb,       actChangeStatus, actMarkComplete,    actUnassignFromPool,
                       actTitle,         actPrintWebView, actInvoices,        actChecks,
                       actCharges,       actFindCarVIN,   actSameClaimNumber, actStartAuction,
                       actAwardCar}) {
        // Some actions in this list may be null; those are skipped.
        if (a)
            a->setVisible(false);
    }
    // The five title date actions are held apart in TitleActions and hidden separately.
    for (QAction *a : std::as_const(TitleActions))
        a->setVisible(false);
    // Recomputes the enabled state after hiding.
    UpdateActions();
}

// --- Flags, comments, history -------------------------------------------------------------

void TfrmChildCarData::actAddToWatchExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    // The ID is read before the dialog opens, so the flag goes to the car that was current at the
    // click.
    const qint64 id = adsMaster->fieldByName(u"ID").asInteger();
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("dlgFlagAssignment"));
    ask.setWindowTitle(QStringLiteral("Flag Assignment"));
    ask.setLabelText(QStringLiteral("Please enter you comment"));
    ask.setTextValue(QString());
    if (ask.exec() != QDialog::Accepted)
        return;
    const TqvUser &user = qvUser();
    // The typed text gets the "ATTENTION : " prefix. An empty entry still flags the car with just
    // the prefix.
    run(assignment::flagWithComment(id, user.ID, user.UserName,
                                    QStringLiteral("ATTENTION : ") + ask.textValue()));
    // The detail is reopened so the new flag and comment show and the flag actions update.
    ReopenDetail();
}

void TfrmChildCarData::actDeleteWatchExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty() || !adsDetail->isActive() ||
        adsDetail->isEmpty())
        return;
    // The flag is read from the detail row. A missing column or a value of 0 means there is
    // nothing to clear, and no question is asked.
    const net::Field *flag = adsDetail->findField(u"NEEDS_ATTENTION");
    if (!flag || flag->asInteger() == 0)
        return;
    if (!formMessages().confirm(this, QStringLiteral("Clear Flag"),
                                QStringLiteral("Do you want to clear the flag?")))
        return;
    run(assignment::setNeedsAttention(adsMaster->fieldByName(u"ID").asInteger(), false));
    ReopenDetail();
}

void TfrmChildCarData::actEditCommentsExecute()
{
    TfrmEditCarComments *comments = frmEditCarComments();
    if (!comments || !adsMaster->isActive() || adsMaster->isEmpty())
        return;
    // Keyed by EditKeyFieldName rather than ID, cast to int for the comments window.
    comments->Execute(int(adsMaster->fieldByName(EditKeyFieldName()).asInteger()));
    // The tracking dataset is reread only if it was open, so edited comments show in it.
    if (adsTracking->isActive()) {
        adsTracking->close();
        adsTracking->open();
    }
}

void TfrmChildCarData::actChangesHistoryExecute()
{
    TfrmLogHistory *history = frmLogHistory();
    if (!history || !adsMaster->isActive() || adsMaster->isEmpty())
        return;
    history->Execute(adsMaster->fieldByName(EditKeyFieldName()).value(), false);
}

void TfrmChildCarData::actClearNewNotesExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(this, QStringLiteral("New Notes Notification"),
                                QStringLiteral("Clear New Notes Notification?")))
        return;
    // The current row is read again, so NEW_NOTES clears in the grid.
    run(assignment::clearNewNotes(adsMaster->fieldByName(u"ID").asInteger()));
    RefreshCurrentRow();
}

void TfrmChildCarData::actChecksExecute()
{
    // Unlike charges below, the row is not refreshed after the checks window closes.
    if (TfrmEditChecks *checks = frmEditChecks();
        checks && adsMaster->isActive() && !adsMaster->isEmpty())
        checks->Execute(int(adsMaster->fieldByName(u"ID").asInteger()));
}

void TfrmChildCarData::actChargesExecute()
{
    TfrmEditCharges *charges = frmEditCharges();
    if (!charges || !adsMaster->isActive() || adsMaster->isEmpty())
        return;
    charges->Execute(int(adsMaster->fieldByName(u"ID").asInteger()));
    // The current row is reread after the charges window, so values that depend on the charges
    // show.
    RefreshCurrentRow();
}

// --- Status ---------------------------------------------------------------------------------

void TfrmChildCarData::actChangeStatusExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(this, QStringLiteral("Change Status"),
                                QStringLiteral("Make this car show up in other tabs?")))
        return;
    // After the confirmation the car is reopened and only its row is reread; it stays in this
    // list.
    run(assignment::reopenCar(adsMaster->fieldByName(u"ID").asInteger()));
    RefreshCurrentRow();
}

void TfrmChildCarData::actMarkCompleteExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(this, QStringLiteral("Change Status"),
                                QStringLiteral("PREVENT this car from showing up in other tabs?")))
        return;
    const qint64 id = adsMaster->fieldByName(u"ID").asInteger();
    // The car is closed only if it is not on legal hold, or the user confirms a second time.
    if (!ConfirmClosingHeldCars({id}))
        return;
    run(assignment::closeCar(id));
    // With BaseSQL empty, the row is removed locally without reading the list again.
    if (BaseSQL.isEmpty()) {
        // The car has left the list's view.
        adsMaster->removeCurrentRow();
        ShowRecordCount();
    } else {
        // A search over every car keeps the closed car: it shows closed.
        RefreshCurrentRow();
    }
}

bool TfrmChildCarData::ConfirmClosingHeldCars(const QList<qint64> &ids)
{
    // An empty list returns true without a query; heldCars refuses an empty list.
    if (ids.isEmpty())
        return true;
    TdmMain *dm = dmMain();
    // Without a data module nothing can be checked, so the caller goes on, and its own run then
    // throws.
    if (!dm)
        return true;
    const assignment::Statement st = assignment::heldCars(ids);
    const std::unique_ptr<net::Dataset> held = dm->NewDataset(st.sql);
    // Each bound parameter is copied with its type onto the new dataset before it opens.
    for (const net::Param &p : st.params)
        held->setParam(p.name, p.value, p.type);
    held->open();
    QStringList numbers;
    for (held->first(); !held->eof(); held->next())
        numbers << held->fieldByName(u"CTRL_NUM").asString();
    if (numbers.isEmpty())
        return true;
    // count is the number of cars to close, not the number held. Example: with 3 selected and one
    // held, numbers holds that car's CTRL_NUM and count is 3.
    return formMessages().confirm(this, QStringLiteral("Legal Hold"),
                                  assignment::closeHeldCarsQuestion(numbers, int(ids.size())));
}

void TfrmChildCarData::actCloseCarExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(
            this, QStringLiteral("Change Status"),
            QStringLiteral("PREVENT selected cars from showing up in other tabs?")))
        return;
    // The cars are taken from the selection before anything changes, so closing one never
    // moves the next one out of reach.
    QList<qint64> ids;
    // The current row is remembered and restored after walking the selection.
    const net::Bookmark current = adsMaster->bookmark();
    for (const net::Bookmark &mark : SelectedRows()) {
        // A selected row whose bookmark no longer resolves is skipped.
        if (adsMaster->gotoBookmark(mark))
            ids << adsMaster->fieldByName(u"ID").asInteger();
    }
    adsMaster->gotoBookmark(current);
    // Cars on legal hold are closed only when the user says so again.
    if (!ConfirmClosingHeldCars(ids))
        return;

    auto *main = qobject_cast<QMainWindow *>(window());
    QStatusBar *bar = main ? main->statusBar() : nullptr;
    QList<qint64> closed;
    QString firstError;
    // Each car is closed in its own statement. A failure does not stop the loop, and only the
    // first error text is kept.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (bar) {
            bar->showMessage(QStringLiteral("Close Car: %1 of %2").arg(i + 1).arg(ids.size()));
            // repaint draws the progress text at once while the loop blocks the event loop.
            bar->repaint();
        }
        try {
            // A result other than 1 is reported as the car not being found.
            if (run(assignment::closeCar(ids.at(i))) == 1)
                closed << ids.at(i);
            else if (firstError.isEmpty())
                firstError = QStringLiteral("Car %1 was not found.").arg(ids.at(i));
        } catch (const net::Error &e) {
            if (firstError.isEmpty())
                firstError = e.text();
        }
    }
    if (bar)
        bar->clearMessage();

    // Only the cars that actually closed are removed, each located by ID. The selection is then
    // reduced to the current row.
    if (BaseSQL.isEmpty()) {
        for (qint64 id : std::as_const(closed)) {
            if (adsMaster->locate(QStringLiteral("ID"), id))
                adsMaster->removeCurrentRow();
        }
        gridMain->clearSelection();
        gridMain->selectCurrentRow();
        ShowRecordCount();
    } else if (!closed.isEmpty()) {
        // Any other list is read again in full, but only when at least one car closed.
        RefreshData(true);
    }
    // Example: 5 selected and 3 closed gives "3 of 5 closed.", followed by the first error when
    // there is one.
    if (closed.size() < ids.size()) {
        QString text = QStringLiteral("%1 of %2 closed.").arg(closed.size()).arg(ids.size());
        if (!firstError.isEmpty())
            text += QStringLiteral("\n\n") + firstError;
        formMessages().warning(this, QStringLiteral("Close Car"), text);
    }
}

void TfrmChildCarData::actUnassignFromPoolExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(
            this, appTitle(),
            QStringLiteral(
                "Do you really want to unassign pool and send this car to New Assignments?")))
        return;
    run(assignment::unassignPool(adsMaster->fieldByName(u"ID").asInteger()));
    // The row is removed from this list at once.
    adsMaster->removeCurrentRow();
    ShowRecordCount();
    // New Assignments reads its rows again when it next comes to the front.
    if (QWidget *top = window()) {
        // Every window below the top window named frmNewAssignment is marked, whatever its depth.
        for (auto *list : top->findChildren<TfrmMDIChildData *>(QStringLiteral("frmNewAssignment")))
            list->NeedsRefresh = true;
    }
}

// --- Legal hold -------------------------------------------------------------------------------

void TfrmChildCarData::actSetLegalHoldExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(
            this, appTitle(),
            QStringLiteral("Are you sure you want to mark this vehicle Legal Hold?")))
        return;
    // Setting the hold is a single statement on the current car's ID.
    run(assignment::setLegalHold(adsMaster->fieldByName(u"ID").asInteger(), true));
    // The row and its details are read again, so the actions follow the new state.
    RefreshCurrentRow();
}

void TfrmChildCarData::actClearLegalHoldExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    if (!formMessages().confirm(this, appTitle(),
                                QStringLiteral("Are you sure you want to clear Legal Hold?")))
        return;
    run(assignment::setLegalHold(adsMaster->fieldByName(u"ID").asInteger(), false));
    RefreshCurrentRow();
}

// --- Selection, web -----------------------------------------------------------------------------

void TfrmChildCarData::actSelectAllExecute()
{
    // Selects every row of the grid.
    gridMain->selectAll();
}

void TfrmChildCarData::actUnselectAllExecute()
{
    gridMain->clearSelection();
    // Clearing and then reselecting leaves the current row selected, so actions that need one row
    // stay usable.
    gridMain->selectCurrentRow();
}

void TfrmChildCarData::actGotoWebExecute()
{
    formMessages().warning(
        this, appTitle(),
        QStringLiteral("Should launch Internet Explorer, go the web site and display cars info"));
}

// --- Title dates --------------------------------------------------------------------------------

void TfrmChildCarData::actTitleDateExecute(QAction *action)
{
    // The tag comes from the action's data. The range check comes first, before the dataset is
    // looked at.
    const int tag = action->data().toInt();
    if (tag < 1 || tag > 5) {
        formMessages().warning(this, appTitle(), QStringLiteral("Unknown title field to update"));
        return;
    }
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    const TitleAction &t = kTitleActions[tag - 1];
    const qint64 id = adsMaster->fieldByName(u"ID").asInteger();
    const net::Field *tested = adsMaster->findField(QString::fromLatin1(t.tested));
    // A non-empty date in the tested column means clearing. A missing column counts as empty, so
    // the action marks.
    const bool clearing = tested && !tested->asString().isEmpty();
    if (clearing) {
        QString question = QString::fromLatin1(t.clearPrompt);
        // The tag 3 prompts already end with '?'; the others get one added here.
        if (!question.endsWith(QLatin1Char('?')))
            question += QLatin1Char('?');
        if (!formMessages().confirm(this, QStringLiteral("Title Date"), question))
            return;
        run(assignment::setTitleDates(id, tag, QDate()));
        RefreshCurrentRow();
        return;
    }
    // Marking needs the filter dialog to pick the date. Without it nothing happens.
    if (!dlgFilter)
        return;
    // The dialog opens at today's date; its second output value is not used.
    QString day = pick::DateToStr(QDate::currentDate());
    QString unused;
    if (dlgFilter->Execute(TdlgFilter::kDate, day, unused, QString(),
                           QString::fromLatin1(t.markPrompt), QString(), false,
                           QStringLiteral("DD-MMM-YYYY")) != mrOk)
        return;
    // The picked date itself goes to the server, bound; not the text the dialog made of it.
    run(assignment::setTitleDates(id, tag, dlgFilter->dtDate->date()));
    // Only tags 3 and 5 send the title to the pool. Even then, a list with a BaseSQL keeps the row
    // and rereads it.
    if ((tag == 3 || tag == 5) && BaseSQL.isEmpty()) {
        // Sent to the pool: the car has left the titles still to be worked.
        adsMaster->removeCurrentRow();
        ShowRecordCount();
    } else {
        RefreshCurrentRow();
    }
}

// --- Delete -------------------------------------------------------------------------------------

void TfrmChildCarData::actDeleteExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    // The server's change log writes each deleted car with the change reason in force: while
    // the delete runs that reason names what is deleted and by whom. It is only written when
    // the delete succeeds, and the list's own reason comes back afterwards.
    const net::Field *key = adsMaster->findField(KeyField);
    const net::Field *ctrl = adsMaster->findField(u"CTRL_NUM");
    QStringList ids;
    QStringList numbers;
    const net::Bookmark current = adsMaster->bookmark();
    for (const net::Bookmark &mark : SelectedRows()) {
        if (!adsMaster->gotoBookmark(mark))
            continue;
        ids << (key ? key->asString() : QString());
        if (ctrl)
            numbers << ctrl->asString();
    }
    adsMaster->gotoBookmark(current);
    // One row gives the table name, the key and " Control # " with its number. Several rows give
    // "N rows" and every control number joined by ", ".
    QString what = GetTableName() + QLatin1Char(' ');
    if (ids.size() == 1)
        what += ids.first() +
                (numbers.isEmpty() ? QString() : QStringLiteral(" Control # ") + numbers.first());
    else
        what += QStringLiteral("%1 rows").arg(ids.size()) +
                (numbers.isEmpty()
                     ? QString()
                     : QStringLiteral(" Control # ") + numbers.join(QStringLiteral(", ")));
    const QString suffix = QStringLiteral(" deleted by user ") + qvUser().UserName;
    // The change reason holds at most 100 characters: the user's name stays whole.
    const QString reason = what.left(qMax(0, 100 - int(suffix.size()))) + suffix;
    qCInfo(lcCarActions).noquote() << objectName() << "delete:" << reason;
    // The scope holds this reason for its lifetime, which covers the base delete below and ends
    // with the function.
    TChangeReasonScope scope(reason);
    // The base class deletes the selected rows under the reason in force.
    TfrmMDIChildData::actDeleteExecute();
}
