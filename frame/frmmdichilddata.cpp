#include "frame/frmmdichilddata.h"

#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditbase.h"
#include "frame/frmeditmessages.h"
#include "frame/mainwindowservices.h"
#include "frame/security.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/widgets.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/data/gridlayoutstore.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcListWindow, "fendrake.frame.listwindow", QtWarningMsg)

namespace {

const char *const kCategory = "Category";
const char *const kSafeToRepeat = "SafeToRepeat";
// Keys deleted by one statement; a larger selection takes several.
constexpr int kDeleteChunk = 500;
// How often input held during a read looks whether the rows are in.
constexpr int kReleasePollMs = 20;

QString withoutHotKey(QString caption)
{
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

int tagOf(const QAction *action)
{
    return action->data().toInt();
}

// Table and key names go into the statement as text: only plain identifiers are taken.
void requireIdentifier(const QString &name, const QString &what)
{
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!plain.match(name).hasMatch())
        throw net::Error(
            QStringLiteral("Cannot delete: \"%1\" is not a valid %2.").arg(name, what));
}

// "%d" in the format takes the row number first, then the count.
QString progressText(const QString &format, int i, int count)
{
    QString out = format;
    const int values[2] = {i, count};
    for (int v : values) {
        const qsizetype at = out.indexOf(QStringLiteral("%d"));
        if (at < 0)
            break;
        out.replace(at, 2, QString::number(v));
    }
    return out;
}

void sendWhyString(TdmMain *dm, const QString &text)
{
    try {
        dm->SendWhyString(text);
    } catch (const std::exception &e) {
        qCWarning(lcListWindow) << "change reason not sent:" << e.what();
    }
}

} // namespace

TfrmMDIChildData::TfrmMDIChildData(QWidget *parent) : TfrmMDIChildBase(parent)
{
    setObjectName(QStringLiteral("frmMDIChildData"));
    m_clock = [] {
        static QElapsedTimer timer;
        if (!timer.isValid())
            timer.start();
        return timer.elapsed();
    };

    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    adsDetail = new net::Dataset(this);
    adsDetail->setObjectName(QStringLiteral("adsDetail"));
    if (TdmMain *dm = dmMain()) {
        adsMaster->setTransport(dm->AstaClient);
        adsDetail->setTransport(dm->AstaClient);
    }
    adsMaster->setReadOnly(true);
    adsDetail->setReadOnly(true);
    adsMaster->onBeforeOpen = [this](net::Dataset &) { adsMasterBeforeOpen(); };
    adsMaster->onAfterOpen = [this](net::Dataset &) {
        m_rowsStatement = rowsStatement();
        adsMasterAfterOpen();
    };
    adsMaster->onBeforeClose = [this](net::Dataset &) { noteRowsBeforeRead(); };
    dsMaster = new data::DataSource(adsMaster, this);
    dsMaster->setObjectName(QStringLiteral("dsMaster"));
    dsDetail = new data::DataSource(adsDetail, this);
    dsDetail->setObjectName(QStringLiteral("dsDetail"));

    buildUi();
    buildActions();

    // Layouts live under "GridSettings" below the program's registry root.
    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Mossbridge"), ucl::ProgramFileName());
    m_settings->setFallbacksEnabled(false);
    m_ownStore = std::make_unique<data::SettingsGridLayoutStore>(m_settings.get());
    setLayoutStore(m_ownStore.get());
    connect(this, &QObject::objectNameChanged, this, [this] { setLayoutStore(m_store); });

    connect(dsMaster, &data::DataSource::errorOccurred, this, &TfrmMDIChildData::ReportError);
    connect(adsMaster, &net::Dataset::readProgress, this, &TfrmMDIChildData::ShowReadProgress);
    connect(adsMaster, &net::Dataset::dataReset, this, &TfrmMDIChildData::UpdateActions);
    connect(adsMaster, &net::Dataset::layoutChanged, this, &TfrmMDIChildData::UpdateActions);
    connect(adsMaster, &net::Dataset::currentChanged, this, &TfrmMDIChildData::UpdateActions);
    connect(adsMaster, &net::Dataset::stateChanged, this, &TfrmMDIChildData::UpdateActions);
    connect(adsMaster, &net::Dataset::idle, this, &TfrmMDIChildData::runAfterRead);
    connect(gridMain->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMDIChildData::UpdateActions);
    connect(gridMain, &QAbstractItemView::doubleClicked, this, &TfrmMDIChildData::gridMainDblClick);

    // The window sees keys before its controls do.
    qApp->installEventFilter(this);
    UpdateActions();
}

TfrmMDIChildData::~TfrmMDIChildData()
{
    qApp->removeEventFilter(this);
    // The grid and the data sources go before the datasets they show.
    delete gridMain;
    gridMain = nullptr;
}

void TfrmMDIChildData::buildUi()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(32);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    pnlTopInside = new QWidget(pnlTop);
    pnlTopInside->setObjectName(QStringLiteral("pnlTopInside"));
    top->addWidget(pnlTopInside, 1);
    pnlTopRight = new QWidget(pnlTop);
    pnlTopRight->setObjectName(QStringLiteral("pnlTopRight"));
    pnlTopRight->setMinimumWidth(240);
    top->addWidget(pnlTopRight);
    btnRepeatLastAction = new QToolButton(pnlTopRight);
    btnRepeatLastAction->setObjectName(QStringLiteral("btnRepeatLastAction"));
    btnRepeatAllActions = new QToolButton(pnlTopRight);
    btnRepeatAllActions->setObjectName(QStringLiteral("btnRepeatAllActions"));
    btnRepeatAllActions->setPopupMode(QToolButton::MenuButtonPopup);
    pnlTopRight->installEventFilter(this);
    column->addWidget(pnlTop);

    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *client = new QVBoxLayout(pnlClient);
    client->setContentsMargins(0, 0, 0, 0);
    gridMain = new data::DBGrid(pnlClient);
    gridMain->setObjectName(QStringLiteral("gridMain"));
    gridMain->setDataSource(dsMaster);
    gridMain->setMultiSelect(true);
    gridMain->setWordWrap(true);
    gridMain->setTitleSort(&SortList);
    gridMain->setAutoSaveLayout(true);
    client->addWidget(gridMain);
    column->addWidget(pnlClient, 1);
}

void TfrmMDIChildData::buildActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    auto make = [this](const char *name, const QString &caption, const QString &category,
                       const QKeySequence &shortcut, bool visible,
                       void (TfrmMDIChildData::*slot)()) {
        QAction *a = AddListAction(QString::fromLatin1(name), caption, category, 0,
                                   [this, slot] { (this->*slot)(); });
        a->setShortcut(shortcut);
        a->setVisible(visible);
        return a;
    };
    actAdd = make("actAdd", QStringLiteral("Add..."), QStringLiteral("Action"),
                  QKeySequence(Qt::CTRL | Qt::Key_Insert), false, &TfrmMDIChildData::actAddExecute);
    actEdit = make("actEdit", QStringLiteral("Edit..."), QStringLiteral("Action"),
                   QKeySequence(Qt::Key_F2), false, &TfrmMDIChildData::actEditExecute);
    actDelete =
        make("actDelete", QStringLiteral("Delete..."), QStringLiteral("Action"),
             QKeySequence(Qt::CTRL | Qt::Key_Delete), false, &TfrmMDIChildData::actDeleteExecute);
    actRefreshData = make("actRefreshData", QStringLiteral("&Refresh"), QStringLiteral("Dataset"),
                          QKeySequence(Qt::Key_F5), true, &TfrmMDIChildData::actRefreshDataExecute);
    actRefreshData->setToolTip(QStringLiteral("Refresh"));
    actRepeatLastAction =
        make("actRepeatLastAction", NotAvailableCaption(), RepeatCategory(),
             QKeySequence(Qt::Key_F11), true, &TfrmMDIChildData::actRepeatLastActionExecute);
    actRepeatAllActions = make("actRepeatAllActions", QStringLiteral("[0]"), RepeatCategory(),
                               QKeySequence(), true, &TfrmMDIChildData::actRepeatAllActionsExecute);
    actRepeatClear = make("actRepeatClear", QStringLiteral("Clear History"), RepeatCategory(),
                          QKeySequence(), true, &TfrmMDIChildData::actRepeatClearExecute);

    SetActionUpdate(actAdd, [this] { return ActionUpdate_Dataset(actAdd); });
    SetActionUpdate(actEdit, [this] { return ActionUpdate_OnlyOne(actEdit); });
    SetActionUpdate(actDelete, [this] { return ActionUpdate_AtLeastOne(actDelete); });
    // Refresh also reads a list whose read failed.
    SetActionUpdate(actRefreshData, [this] {
        const TdmMain *dm = dmMain();
        return ActionUpdate_Dataset(actRefreshData) ||
               (actRefreshData->isVisible() && dm && dm->LoggedIn && !adsMaster->isBusy());
    });
    for (QAction *a : {actRepeatLastAction, actRepeatAllActions, actRepeatClear})
        SetActionUpdate(a, [this] { return !ActionHistory.isEmpty(); });

    popRepeat = new QMenu(this);
    popRepeat->setObjectName(QStringLiteral("popRepeat"));
    QAction *group = popRepeat->addAction(QStringLiteral("Repeat Group"));
    group->setObjectName(QStringLiteral("RepeatGroup1"));
    connect(group, &QAction::triggered, this, [this] { ExecuteAction(actRepeatAllActions); });
    popRepeat->addSeparator();
    popRepeat->addAction(actRepeatClear);
    btnRepeatLastAction->setDefaultAction(actRepeatLastAction);
    btnRepeatAllActions->setDefaultAction(actRepeatAllActions);
    btnRepeatAllActions->setMenu(popRepeat);

    MainMenu1 = new QMenu(QStringLiteral("&Action"), this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->menuAction()->setObjectName(MainMenu1->objectName());
    MainMenu1->menuAction()->setProperty("GroupIndex", 4);
    MainMenu1->addAction(actEdit);
    MainMenu1->addAction(actAdd);
    MainMenu1->addAction(actDelete);
    MainMenu1->addSeparator();
    MainMenu1->addAction(actRefreshData);
}

QAction *TfrmMDIChildData::AddListAction(const QString &name, const QString &caption,
                                         const QString &category, int tag,
                                         std::function<void()> handler)
{
    auto *a = new QAction(caption, ActionList1);
    a->setObjectName(name);
    a->setProperty(kCategory, category);
    a->setData(tag);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    m_handlers.insert(a, std::move(handler));
    connect(a, &QAction::triggered, this, [this, a] { runAction(a); });
    return a;
}

void TfrmMDIChildData::SetActionUpdate(QAction *action, std::function<bool()> rule)
{
    m_rules.insert(action, std::move(rule));
    setEnabledSecured(action, m_rules.value(action)());
}

void TfrmMDIChildData::SetActionHandler(QAction *action, std::function<void()> handler)
{
    if (m_handlers.contains(action))
        m_handlers.insert(action, std::move(handler));
}

void TfrmMDIChildData::SetSafeToRepeat(QAction *action, bool safe)
{
    action->setProperty(kSafeToRepeat, safe);
}

bool TfrmMDIChildData::IsSafeToRepeat(const QAction *action)
{
    return action->property(kSafeToRepeat).toBool();
}

void TfrmMDIChildData::UpdateActions()
{
    for (auto it = m_rules.cbegin(); it != m_rules.cend(); ++it)
        setEnabledSecured(it.key(), it.value()());
}

bool TfrmMDIChildData::ActionUpdate_Dataset(const QAction *action) const
{
    return action->isVisible() && adsMaster->isActive();
}

bool TfrmMDIChildData::ActionUpdate_OnlyOne(const QAction *action) const
{
    return action->isVisible() && adsMaster->isActive() && gridMain && SelectedRowCount() == 1;
}

bool TfrmMDIChildData::ActionUpdate_AtLeastOne(const QAction *action) const
{
    return action->isVisible() && adsMaster->isActive() && gridMain && SelectedRowCount() >= 1;
}

void TfrmMDIChildData::ExecuteAction(QAction *action)
{
    UpdateActions();
    if (action->isEnabled())
        action->trigger();
}

void TfrmMDIChildData::runAction(QAction *action)
{
    // A hidden action never runs, not even from its shortcut.
    if (!action->isVisible() || !action->isEnabled())
        return;
    if (!Repeating && tagOf(action) >= 1 &&
        action->property(kCategory).toString().compare(RepeatCategory(), Qt::CaseInsensitive) !=
            0) {
        ActionHistory.prepend(action);
        historyChanged();
    }
    const auto handler = m_handlers.value(action);
    if (!handler)
        return;
    // The window may be gone when the handler returns: the program closed from a window
    // the handler waited in (the reconnect window while the server could not be reached).
    const QPointer<TfrmMDIChildData> self(this);
    runReporting(handler);
    if (self)
        UpdateActions();
}

void TfrmMDIChildData::runReporting(const std::function<void()> &work)
{
    try {
        work();
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TfrmMDIChildData::AfterRead(std::function<void()> work)
{
    if (!adsMaster->isBusy() && m_afterRead.isEmpty()) {
        work();
        return;
    }
    m_afterRead.append(std::move(work));
}

void TfrmMDIChildData::runAfterRead()
{
    // In the order asked; a step that starts another read leaves the rest for its end.
    while (!m_afterRead.isEmpty() && !adsMaster->isBusy()) {
        const std::function<void()> work = m_afterRead.takeFirst();
        runReporting(work);
    }
    UpdateActions();
}

void TfrmMDIChildData::historyChanged()
{
    ActionHistory.removeAll(QPointer<QAction>());
    if (ActionHistory.isEmpty()) {
        actRepeatLastAction->setText(NotAvailableCaption());
        actRepeatAllActions->setText(QStringLiteral("[0]"));
        actRepeatLastAction->setToolTip(QString());
        actRepeatAllActions->setToolTip(QString());
    } else {
        actRepeatLastAction->setText(ActionHistory.first()->text());
        actRepeatAllActions->setText(QStringLiteral("[%1]").arg(ActionHistory.size()));
        actRepeatLastAction->setToolTip(QStringLiteral("Repeat last action:\r\n") +
                                        withoutHotKey(ActionHistory.first()->text()));
        QString all = QStringLiteral("Repeat last actions:");
        for (const QPointer<QAction> &a : std::as_const(ActionHistory))
            all += QStringLiteral("\r\n") + withoutHotKey(a->text());
        actRepeatAllActions->setToolTip(all);
    }
    placeRepeatButtons();
    UpdateActions();
}

bool TfrmMDIChildData::checkEnabled(QAction *action)
{
    UpdateActions();
    if (action->isVisible() && action->isEnabled())
        return true;
    formMessages().error(this, connectionSettings().GetAppName(),
                         QStringLiteral("Action ") + action->text() +
                             QStringLiteral(" is disabled!"));
    return false;
}

bool TfrmMDIChildData::repeatLast(bool fromKey)
{
    ActionHistory.removeAll(QPointer<QAction>());
    if (ActionHistory.isEmpty())
        return false;
    QAction *action = ActionHistory.first();
    if (fromKey && !IsSafeToRepeat(action))
        return false;
    if (!checkEnabled(action))
        return true;
    Repeating = true;
    runAction(action);
    Repeating = false;
    return true;
}

bool TfrmMDIChildData::repeatAll(bool fromKey)
{
    ActionHistory.removeAll(QPointer<QAction>());
    if (ActionHistory.isEmpty())
        return false;
    // The group runs in the order the user ran it: oldest first.
    QList<QAction *> group;
    for (auto it = ActionHistory.crbegin(); it != ActionHistory.crend(); ++it)
        group.append(it->data());
    if (fromKey) {
        for (QAction *a : std::as_const(group))
            if (!IsSafeToRepeat(a))
                return false;
    }
    for (QAction *a : std::as_const(group))
        if (!checkEnabled(a))
            return true;
    Repeating = true;
    for (QAction *a : std::as_const(group)) {
        // An earlier step may have disabled a later one.
        if (!checkEnabled(a))
            break;
        runAction(a);
    }
    Repeating = false;
    return true;
}

void TfrmMDIChildData::actRepeatLastActionExecute()
{
    repeatLast(false);
}

void TfrmMDIChildData::actRepeatAllActionsExecute()
{
    repeatAll(false);
}

void TfrmMDIChildData::actRepeatClearExecute()
{
    ActionHistory.clear();
    historyChanged();
}

bool TfrmMDIChildData::textEditorHasFocus() const
{
    QWidget *f = QApplication::focusWidget();
    if (!f)
        return false;
    if (qobject_cast<QLineEdit *>(f) || qobject_cast<QTextEdit *>(f) ||
        qobject_cast<QPlainTextEdit *>(f) || qobject_cast<QAbstractSpinBox *>(f))
        return true;
    if (auto *combo = qobject_cast<QComboBox *>(f))
        return combo->isEditable();
    return false;
}

bool TfrmMDIChildData::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && holdsInput()) {
        // Keys typed into the main window while this list comes up wait for its rows (a
        // key of one of the list's actions would find no list to act on, the others a grid
        // without its rows); keys for a dialog go to the dialog.
        auto *w = qobject_cast<QWidget *>(watched);
        // A text box of the main window outside the list takes its keys at once.
        const bool ownKeys = w && (w == this || isAncestorOf(w) || !textEditorHasFocus());
        if (w && w->window() == window() && ownKeys) {
            HeldInput held;
            held.key.reset(static_cast<QKeyEvent *>(event->clone()));
            // The first key pressed acts on the row it was typed on, the others where the
            // keys before them leave the list.
            if (type == QEvent::KeyPress && !holdsActingInput())
                held.row = rowTypedOn();
            m_held.push_back(std::move(held));
            scheduleRelease(kReleasePollMs);
            return true;
        }
    }
    if (type == QEvent::MouseButtonDblClick && watched == gridMain->viewport() && holdsInput()) {
        // The row under the click as the user saw it; a double click on no row opens
        // nothing.
        const QVariant row =
            rowShownAt(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        if (!row.isNull())
            holdEdit(row);
        return true;
    }
    if (type == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && (w == this || isAncestorOf(w)) && isVisible() && !textEditorHasFocus()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            const bool plus =
                key->key() == Qt::Key_Plus && key->modifiers().testFlag(Qt::KeypadModifier);
            // Consumed only when they started a repeat.
            if (enter && repeatLast(true))
                return true;
            // Enter that repeats nothing opens the row in the grid, as a double click does.
            if (enter && (w == gridMain || w == gridMain->viewport()) && actEdit->isVisible()) {
                requestEdit();
                return true;
            }
            if (plus && repeatAll(true))
                return true;
        }
    } else if (watched == pnlTopRight && event->type() == QEvent::Resize) {
        placeRepeatButtons();
    }
    return TfrmMDIChildBase::eventFilter(watched, event);
}

void TfrmMDIChildData::placeRepeatButtons()
{
    const int w = pnlTopRight->width();
    for (QToolButton *b : {btnRepeatLastAction, btnRepeatAllActions})
        b->resize(b->sizeHint());
    const int top = (pnlTopRight->height() - btnRepeatAllActions->height()) / 2;
    btnRepeatAllActions->move(w - btnRepeatAllActions->width() - 5, qMax(0, top));
    btnRepeatLastAction->move(btnRepeatAllActions->x() - btnRepeatLastAction->width() - 5,
                              qMax(0, top));
}

// --- Activation -----------------------------------------------------------------------------

qint64 TfrmMDIChildData::now() const
{
    return m_clock();
}

bool TfrmMDIChildData::event(QEvent *event)
{
    const bool result = TfrmMDIChildBase::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        attachToSubWindow();
        break;
    case QEvent::WindowActivate:
        // A window of its own (not inside the main window's MDI area).
        if (!m_subWindow) {
            m_activationPending = true;
            QMetaObject::invokeMethod(this, &TfrmMDIChildData::FormActivate, Qt::QueuedConnection);
        }
        break;
    case QEvent::WindowDeactivate:
        if (!m_subWindow)
            QMetaObject::invokeMethod(this, &TfrmMDIChildData::FormDeactivate,
                                      Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return result;
}

void TfrmMDIChildData::attachToSubWindow()
{
    QMdiSubWindow *sub = nullptr;
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if ((sub = qobject_cast<QMdiSubWindow *>(p)))
            break;
    }
    if (sub == m_subWindow)
        return;
    if (m_subWindow)
        disconnect(m_subWindow, nullptr, this, nullptr);
    m_subWindow = sub;
    if (!sub)
        return;
    // Handled once the activation is over: opening the data waits for the server in an
    // event loop of its own, which must not run inside the area's show and activation code.
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                const bool was = oldState.testFlag(Qt::WindowActive);
                const bool is = newState.testFlag(Qt::WindowActive);
                if (is && !was) {
                    m_activationPending = true;
                    QMetaObject::invokeMethod(this, &TfrmMDIChildData::FormActivate,
                                              Qt::QueuedConnection);
                } else if (was && !is)
                    QMetaObject::invokeMethod(this, &TfrmMDIChildData::FormDeactivate,
                                              Qt::QueuedConnection);
            });
}

void TfrmMDIChildData::FormActivate()
{
    m_activationPending = false;
    // Keys typed meanwhile go on once the activation is over (the rows read, the grid
    // with the focus).
    const auto release = qScopeGuard([this] {
        if (!m_held.empty())
            scheduleRelease(0);
    });
    if (m_active)
        return;
    // The activation is handled after the event that made it; a window hidden again since
    // (the area activates the tabs' windows in passing while it swaps them) is not in front,
    // and reading its rows now would keep the user waiting for a list not asked for.
    if (m_subWindow && m_subWindow->isHidden())
        return;
    m_active = true;
    TdmMain *dm = dmMain();
    // Before the login nothing opens and no reason is reported.
    if (!dm || !dm->LoggedIn)
        return;
    // Back at the front while an earlier activation still reads: that one finishes the work
    // (it sees the window active again when its read is over).
    if (m_activating)
        return;
    const QScopedValueRollback<bool> activating(m_activating, true);
    try {
        if (adsMaster->isBusy()) {
            // A read started meanwhile (a search of the window) brings the rows itself.
        } else if (!adsMaster->isActive()) {
            PrepareMasterQuery();
            openMaster();
        } else {
            if (m_inactiveSince >= 0 && now() - m_inactiveSince >= RefreshIntervalMs)
                NeedsRefresh = true;
            if (NeedsRefresh)
                RefreshData(true);
        }
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
    // Another window may have come to the front while the rows were read; the reason is
    // then its own.
    if (!m_active)
        return;
    m_inactiveSince = -1;
    KeptWhyString = dm->LastWhyString;
    sendWhyString(dm, windowTitle());
    ShowRecordCount();
    UpdateActions();
    // The list's keys (F2, Enter, Ctrl+Insert) work at once in the list in front: its grid
    // takes the focus, unless one of its own controls holds it already.
    if (IsFrontList()) {
        const QWidget *focus = window()->focusWidget();
        if (!focus || !isAncestorOf(focus))
            gridMain->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmMDIChildData::openMaster()
{
    // The titles are there at once; the rows read so far show in the status bar.
    showPendingColumns();
    ShowReadProgress(0);
    const auto done = qScopeGuard([this] { readEnded(); });
    ucl::WaitCursor wait;
    adsMaster->open();
}

void TfrmMDIChildData::readEnded()
{
    ShowReadProgress(-1);
    // A read that failed leaves no count behind: the one shown belongs to the rows shown.
    if (!adsMaster->isActive() && IsFrontList())
        if (TMainWindowServices *services = mainWindowServices())
            services->ClearRecordCount();
}

void TfrmMDIChildData::FormDeactivate()
{
    if (!m_active)
        return;
    m_active = false;
    TdmMain *dm = dmMain();
    if (!dm)
        return;
    if (dm->LoggedIn)
        m_inactiveSince = now();
    if (!KeptWhyString.isEmpty())
        sendWhyString(dm, KeptWhyString);
}

// --- Data -----------------------------------------------------------------------------------

void TfrmMDIChildData::adsMasterAfterOpen()
{
    if (!LayoutLoaded && gridMain->model() && gridMain->model()->columnCount() > 0) {
        LayoutLoaded = true;
        LoadMainGridLayout();
    }
    LoadGridLayout(gridMain);
}

void TfrmMDIChildData::SaveKey()
{
    if (KeyField.isEmpty())
        return;
    const net::Field *f = adsMaster->isActive() ? adsMaster->findField(KeyField) : nullptr;
    SavedKey = f && !adsMaster->isEmpty() ? f->value() : QVariant();
}

void TfrmMDIChildData::RestoreKey()
{
    if (KeyField.isEmpty() || !adsMaster->isActive() || SavedKey.isNull() ||
        !adsMaster->findField(KeyField))
        return;
    adsMaster->locate(KeyField, SavedKey);
}

void TfrmMDIChildData::RefreshData(bool keepSort)
{
    if (adsMaster->isBusy()) {
        AfterRead([this, keepSort] { RefreshData(keepSort); });
        return;
    }
    if (!keepSort)
        SortList.clear();
    SaveKey();
    NeedsRefresh = false;
    if (adsMaster->isActive()) {
        ucl::WaitCursor wait;
        ShowReadProgress(0);
        const auto done = qScopeGuard([this] { readEnded(); });
        ucl::ReopenDataSet(adsMaster);
        ApplySort(adsMaster);
        RestoreKey();
    } else if (TdmMain *dm = dmMain(); dm && dm->LoggedIn && !adsMaster->isBusy()) {
        // A list whose read failed (the connection was lost for good meanwhile) is read by
        // Refresh like at its first activation.
        openMaster();
        ApplySort(adsMaster);
        RestoreKey();
    }
    gridMain->horizontalHeader()->viewport()->update();
    gridMain->viewport()->update();
    ShowRecordCount();
}

void TfrmMDIChildData::ApplySort(net::Dataset *dataset)
{
    if (!dataset || SortList.isEmpty())
        return;
    // The dataset's sort keeps its current row; fields it lacks are skipped.
    SortList.apply(*dataset);
}

QStringList TfrmMDIChildData::SelectedFieldNames() const
{
    return gridMain->fieldNamesInDisplayOrder();
}

QList<net::Bookmark> TfrmMDIChildData::SelectedRows() const
{
    QList<net::Bookmark> rows = gridMain->selectedBookmarks();
    if (rows.isEmpty() && adsMaster->isActive() && !adsMaster->isEmpty())
        rows.append(adsMaster->bookmark());
    return rows;
}

int TfrmMDIChildData::SelectedRowCount() const
{
    const int selected = gridMain->selectedCount();
    if (selected > 0)
        return selected;
    return adsMaster->isActive() && !adsMaster->isEmpty() ? 1 : 0;
}

void TfrmMDIChildData::ReopenDetail()
{
    if (adsDetail->isActive())
        ucl::ReopenDataSet(adsDetail);
}

// --- Grid layouts ---------------------------------------------------------------------------

void TfrmMDIChildData::setLayoutStore(data::IGridLayoutStore *store)
{
    m_store = store;
    // Each window keeps its own layouts: "<window>.<grid>".
    gridMain->setLayoutStore(store, objectName() + QLatin1Char('.') + gridMain->objectName());
}

void TfrmMDIChildData::LoadMainGridLayout()
{
    LoadGridLayout(gridMain);
}

void TfrmMDIChildData::SaveMainGridLayout()
{
    SaveGridLayout(gridMain);
}

void TfrmMDIChildData::SaveGridLayout(data::DBGrid *grid)
{
    grid->setLayoutStore(m_store, objectName() + QLatin1Char('.') + grid->objectName());
    grid->saveLayout();
}

void TfrmMDIChildData::LoadGridLayout(data::DBGrid *grid)
{
    grid->setLayoutStore(m_store, objectName() + QLatin1Char('.') + grid->objectName());
    grid->loadLayout();
}

// --- Add, edit, delete ----------------------------------------------------------------------

void TfrmMDIChildData::gridMainDblClick()
{
    requestEdit();
}

void TfrmMDIChildData::actRefreshDataExecute()
{
    RefreshData(false);
}

bool TfrmMDIChildData::ReadingRows() const
{
    if (gridMain->isFollowingView())
        return true;
    const QList<net::Dataset *> datasets = findChildren<net::Dataset *>();
    return std::any_of(datasets.cbegin(), datasets.cend(),
                       [](const net::Dataset *d) { return d->isBusy(); });
}

void TfrmMDIChildData::actEditExecute()
{
    if (!EditForm)
        return;
    // A double click whose first click moved to another row arrives while that row's
    // details are read: the editor opens once they are in, with the row highlighted.
    if (ReadingRows() || holdsInput()) {
        holdEdit(holdsActingInput() ? QVariant() : rowTypedOn());
        return;
    }
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    const QVariant key = adsMaster->fieldByName(EditKeyFieldName()).value();
    const int result = EditForm->Execute(key, false);
    if (EditForm->Another)
        RefreshData(false);
    else if (result != TfrmEditBase::mrCancel)
        RefreshCurrentRow();
}

// --- Input held while the rows are read ----------------------------------------------------

bool TfrmMDIChildData::holdsInput() const
{
    if (m_releasing)
        return false;
    const TdmMain *dm = dmMain();
    if (!dm || !dm->LoggedIn || !isVisible() || !IsFrontList())
        return false;
    return m_activationPending || m_activating || adsMaster->isBusy() || !m_held.empty();
}

bool TfrmMDIChildData::holdsActingInput() const
{
    return std::any_of(m_held.cbegin(), m_held.cend(), [](const HeldInput &held) {
        return !held.key || held.key->type() == QEvent::KeyPress;
    });
}

void TfrmMDIChildData::holdEdit(const QVariant &row)
{
    HeldInput edit;
    edit.row = row;
    m_held.push_back(std::move(edit));
    scheduleRelease(kReleasePollMs);
}

QString TfrmMDIChildData::rowsStatement() const
{
    QString statement = adsMaster->expandedSql();
    for (const net::Param &p : adsMaster->boundParams())
        statement += u'\n' + p.name + u'=' + p.value.toString();
    return statement;
}

void TfrmMDIChildData::noteRowsBeforeRead()
{
    m_rowsBeforeRead = {};
    if (KeyField.isEmpty() || !adsMaster->isActive() || adsMaster->isEmpty() ||
        !adsMaster->findField(KeyField))
        return;
    m_rowsBeforeRead.statement = m_rowsStatement;
    m_rowsBeforeRead.current = adsMaster->fieldByName(KeyField).value();
    const QWidget *viewport = gridMain->viewport();
    if (!viewport->isVisible())
        return;
    m_rowsBeforeRead.area = QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const int rows = gridMain->model() ? gridMain->model()->rowCount() : 0;
    for (int row = qMax(0, gridMain->rowAt(0)); row < rows; ++row) {
        const int top = gridMain->rowViewportPosition(row);
        if (top >= viewport->height())
            break;
        m_rowsBeforeRead.shown.append({viewport->mapToGlobal(QPoint(0, top)).y(),
                                       gridMain->rowHeight(row),
                                       adsMaster->rowValue(row, KeyField)});
    }
}

QVariant TfrmMDIChildData::rowTypedOn() const
{
    if (KeyField.isEmpty())
        return {};
    // Rows read again with what they were read with before: the keys were typed on the row
    // the list stood on. Other rows (a search, another sub-filter): typed on none of them.
    if (!adsMaster->isActive())
        return rowsStatement() == m_rowsBeforeRead.statement ? m_rowsBeforeRead.current
                                                             : QVariant();
    const net::Field *key = adsMaster->findField(KeyField);
    return key && !adsMaster->isEmpty() ? key->value() : QVariant();
}

QVariant TfrmMDIChildData::rowShownAt(const QPoint &global) const
{
    if (KeyField.isEmpty())
        return {};
    if (adsMaster->isActive()) {
        const QModelIndex index = gridMain->indexAt(gridMain->viewport()->mapFromGlobal(global));
        return index.isValid() ? adsMaster->rowValue(index.row(), KeyField) : QVariant();
    }
    if (!m_rowsBeforeRead.area.contains(global))
        return {};
    for (const RowShown &row : m_rowsBeforeRead.shown)
        if (global.y() >= row.top && global.y() < row.top + row.height)
            return row.key;
    return {};
}

bool TfrmMDIChildData::goToHeldRow(const QVariant &row)
{
    if (!adsMaster->isActive() || adsMaster->isEmpty() || !adsMaster->findField(KeyField))
        return false;
    if (adsMaster->fieldByName(KeyField).value() != row && !adsMaster->locate(KeyField, row))
        return false;
    // The row acted on is the row highlighted.
    gridMain->clearSelection();
    gridMain->selectCurrentRow();
    return true;
}

void TfrmMDIChildData::dropInputOnAGoneRow()
{
    m_held.pop_front();
    while (!m_held.empty() && m_held.front().row.isNull())
        m_held.pop_front();
    if (!m_held.empty())
        scheduleRelease(0);
    formMessages().information(
        this, connectionSettings().GetAppName(),
        QStringLiteral("The row you were on is no longer in the list. What you typed or clicked "
                       "on it while the list was being read was not carried out."));
}

void TfrmMDIChildData::requestEdit()
{
    if (!actEdit->isVisible())
        return;
    if (!ReadingRows() && !holdsInput()) {
        ExecuteAction(actEdit);
        return;
    }
    holdEdit(holdsActingInput() ? QVariant() : rowTypedOn());
}

void TfrmMDIChildData::scheduleRelease(int ms)
{
    if (m_releaseScheduled)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(ms, this, [this] {
        m_releaseScheduled = false;
        releaseHeldInput();
    });
}

QAction *TfrmMDIChildData::actionForKey(const QKeyEvent &key) const
{
    const QKeySequence typed(key.keyCombination());
    for (QAction *a : actions()) {
        const QList<QKeySequence> keys = a->shortcuts();
        if (std::any_of(keys.cbegin(), keys.cend(),
                        [&typed](const QKeySequence &k) { return k == typed; }))
            return a;
    }
    return nullptr;
}

void TfrmMDIChildData::releaseHeldInput()
{
    if (m_held.empty())
        return;
    if (m_findingHeldRow) {
        scheduleRelease(kReleasePollMs);
        return;
    }
    QWidget *dialog = QApplication::activeModalWidget();
    // Typed for this list: gone with it when another came to the front meanwhile.
    if (!dialog && (!isVisible() || !IsFrontList())) {
        m_held.clear();
        return;
    }
    const bool reading = m_activationPending || m_activating || adsMaster->isBusy();
    const bool edit = !m_held.front().key;
    // Keys wait for the rows, or go to a dialog one of them opened (never to another one,
    // such as a read's error message); the editor waits for the details of its row too,
    // and for the dialogs before it.
    const bool waits =
        dialog ? (edit || !m_runningHeldInput) : (reading || (edit && ReadingRows()));
    if (waits) {
        scheduleRelease(kReleasePollMs);
        return;
    }
    if (!dialog && !m_held.front().row.isNull()) {
        const QVariant row = std::exchange(m_held.front().row, QVariant());
        // A read that failed has said so already: there are no rows to act on.
        if (!adsMaster->isActive()) {
            m_held.clear();
            return;
        }
        bool found = false;
        {
            // Moving there reads the row's details; input meanwhile waits behind.
            const QScopedValueRollback<bool> finding(m_findingHeldRow, true);
            found = goToHeldRow(row);
        }
        if (!found) {
            dropInputOnAGoneRow();
            return;
        }
        scheduleRelease(0);
        return;
    }
    HeldInput next = std::move(m_held.front());
    m_held.pop_front();
    // The rest follows also while what this piece starts waits in a dialog of its own.
    if (!m_held.empty())
        scheduleRelease(0);
    const QScopedValueRollback<bool> releasing(m_releasing, true);
    const QScopedValueRollback<bool> running(m_runningHeldInput, true);
    if (edit) {
        ExecuteAction(actEdit);
        return;
    }
    if (!dialog && next.key->type() == QEvent::KeyPress) {
        if (QAction *action = actionForKey(*next.key)) {
            ExecuteAction(action);
            return;
        }
    }
    QWidget *target = nullptr;
    if (dialog) {
        target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    } else {
        QWidget *focus = window()->focusWidget();
        target = focus && isAncestorOf(focus) ? focus : gridMain;
    }
    QCoreApplication::sendEvent(target, next.key.get());
}

void TfrmMDIChildData::actAddExecute()
{
    if (!EditForm)
        return;
    if (EditForm->Execute(QVariant(), true) != TfrmEditBase::mrCancel)
        RefreshData(false);
}

void TfrmMDIChildData::actDeleteExecute()
{
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    requireIdentifier(GetTableName(), QStringLiteral("table name"));
    requireIdentifier(KeyField, QStringLiteral("key field"));
    const net::Field &key = adsMaster->fieldByName(KeyField);
    // Several selected rows are deleted together; otherwise the current row.
    QVariantList keys;
    const QList<net::Bookmark> marks = SelectedRows();
    if (marks.size() > 1) {
        const net::Bookmark current = adsMaster->bookmark();
        for (const net::Bookmark &m : marks)
            if (adsMaster->gotoBookmark(m))
                keys.append(key.value());
        adsMaster->gotoBookmark(current);
    } else {
        // The one selected row is the one asked about and deleted.
        if (!marks.isEmpty())
            adsMaster->gotoBookmark(marks.first());
        keys.append(key.value());
    }
    if (!formMessages().confirm(this, QStringLiteral("Really Delete?"),
                                DeleteQuestion(int(keys.size()))))
        return;
    deleteKeys(keys);
}

QString TfrmMDIChildData::DeleteQuestion(int count) const
{
    return count == 1 ? QStringLiteral("Delete?") : QStringLiteral("Delete %1 records?").arg(count);
}

void TfrmMDIChildData::deleteKeys(const QVariantList &keys)
{
    const QString table = GetTableName();
    requireIdentifier(table, QStringLiteral("table name"));
    requireIdentifier(KeyField, QStringLiteral("key field"));
    TdmMain *dm = dmMain();
    if (!dm)
        throw net::Error(QStringLiteral("No connection to the server"));
    const net::FieldType type = adsMaster->fieldByName(KeyField).type();
    for (const QVariant &k : keys)
        BeforeDelete(k.toString());

    // One statement per chunk of keys, each key a bound parameter.
    for (qsizetype start = 0; start < keys.size(); start += kDeleteChunk) {
        const QVariantList chunk = keys.mid(start, kDeleteChunk);
        net::Params params;
        QString sql = QStringLiteral("Delete From %1 Where %2").arg(table, KeyField);
        if (chunk.size() == 1) {
            sql += QStringLiteral("=:Key");
            params.setValue(QStringLiteral("Key"), chunk.first(), type);
        } else {
            QStringList names;
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                const QString name = QStringLiteral("Key%1").arg(i + 1);
                names << QLatin1Char(':') + name;
                params.setValue(name, chunk.at(i), type);
            }
            sql += QStringLiteral(" In (") + names.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        dm->ExecuteSql(sql, params);
        // The list is read-only on the server side: this only takes the rows off the display.
        for (const QVariant &k : chunk)
            if (adsMaster->locate(KeyField, k))
                adsMaster->removeCurrentRow();
    }
    gridMain->clearSelection();
    gridMain->selectCurrentRow();
    ShowRecordCount();
}

// --- Selected rows --------------------------------------------------------------------------

TForEachResult TfrmMDIChildData::ForEachSelectedRow(const QString &progressFormat,
                                                    bool disableControls,
                                                    const std::function<void()> &callback)
{
    TForEachResult result;
    auto *main = qobject_cast<QMainWindow *>(window());
    QStatusBar *bar = main ? main->statusBar() : nullptr;
    const QList<net::Bookmark> marks = SelectedRows();
    const bool multi = gridMain->selectionMode() != QAbstractItemView::SingleSelection;
    // The user's selection and current row come back once the rows were walked through.
    const QList<net::Bookmark> selected = gridMain->selectedBookmarks();
    const net::Bookmark current = adsMaster->bookmark();
    if (disableControls)
        adsMaster->disableControls();
    try {
        const int count = int(marks.size());
        for (int i = 1; i <= count; ++i) {
            if (bar && !progressFormat.isEmpty()) {
                // A temporary message takes the whole status bar.
                bar->showMessage(progressText(progressFormat, i, count));
                bar->repaint();
            }
            if (multi && !adsMaster->gotoBookmark(marks.at(i - 1)))
                throw net::Error(QStringLiteral("A selected row is no longer in the list."));
            callback();
            ++result.Processed;
        }
        result.Completed = true;
    } catch (const net::Abort &) {
        result.Error = QStringLiteral("Operation aborted");
    } catch (const net::Error &e) {
        result.Error = e.text();
    } catch (const std::exception &e) {
        result.Error = QString::fromUtf8(e.what());
    }
    if (bar)
        bar->clearMessage();
    if (multi && current.isValid())
        adsMaster->gotoBookmark(current);
    if (disableControls)
        adsMaster->enableControls();
    gridMain->selectBookmarks(selected);
    gridMain->viewport()->update();
    return result;
}

// --- Services -------------------------------------------------------------------------------

TMainWindowServices *TfrmMDIChildData::mainWindowServices() const
{
    return m_services ? m_services : dynamic_cast<TMainWindowServices *>(window());
}

bool TfrmMDIChildData::IsFrontList() const
{
    if (m_subWindow) {
        const QMdiArea *area = m_subWindow->mdiArea();
        // The area's current window stays the one in front while a dialog has the focus.
        return area && area->currentSubWindow() == m_subWindow && m_subWindow->isVisible();
    }
    return isVisible() && isActiveWindow();
}

void TfrmMDIChildData::ShowRecordCount()
{
    TMainWindowServices *services = mainWindowServices();
    // A list finishing its read behind another never writes over the count in front.
    if (!services || !adsMaster->isActive() || !IsFrontList())
        return;
    const QString label = RecordCountLabel();
    if (adsMaster->isFiltered())
        services->ShowRecordCount(adsMaster->recordCount(), adsMaster->totalRecordCount(), label);
    else
        services->ShowRecordCount(adsMaster->recordCount(), -1, label);
}

void TfrmMDIChildData::ShowReadProgress(qint64 rows)
{
    TMainWindowServices *services = mainWindowServices();
    if (services && IsFrontList())
        services->ShowReadProgress(rows);
}

void TfrmMDIChildData::showPendingColumns()
{
    QList<data::GridColumnLayout> columns;
    if (m_store)
        for (const data::GridColumnLayout &c : m_store->read(gridMain->layoutName()))
            if (c.visible)
                columns.append(c);
    if (columns.isEmpty())
        columns = DefaultColumnLayout();
    if (!columns.isEmpty())
        gridMain->showPendingColumns(columns);
}

void TfrmMDIChildData::ReportError(const QString &text)
{
    qCWarning(lcListWindow) << windowTitle() << text;
    // The user closed the program while the request waited for the server: the program
    // ends, and nothing is said of the request it gave up.
    if (const TdmMain *dm = dmMain(); dm && dm->ReconnectAbandoned())
        return;
    formMessages().error(this, connectionSettings().GetAppName(), text);
}

// --- Closing --------------------------------------------------------------------------------

void TfrmMDIChildData::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    TfrmMDIChildBase::closeEvent(event);
}

void TfrmMDIChildData::FormClose()
{
    // The main window asks its list windows only once no update holds the program open, so
    // from here on the program is ending: no window opens data any more.
    if (adsMaster->isActive())
        SaveMainGridLayout();
    if (TdmMain *dm = dmMain())
        dm->LoggedIn = false;
    adsDetail->close();
    adsMaster->close();
}
