/*
 * Implements drop targets on top of shell::DropSite, which calls dragEnter, dragMove, dragLeave
 * and drop; each of these picks an effect with GetValidDropEffect, passes it through the matching
 * event and answers with one Qt drop action. m_data holds the dragged data from an accepted entry
 * until leave or drop, and while it is null later moves and drops are ignored. A timer scrolls a
 * scroll-area window one step at a time while the latest point lies within a margin of an edge.
 * Subclasses supply the format check, the fetch and the clearing: the image target reads a
 * picture, and the mail target falls back to mail items.
 */
#include "output/droptargets.h"

#include "platform/shell/droppedmail.h"

#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QMetaMethod>
#include <QScrollBar>

namespace {

// Only the three real effects; deScroll and every other bit are masked out.
constexpr TDropEffect AllEffects = deCopy | deMove | deLink;

TDropEffect effectsOf(Qt::DropActions actions)
{
    // Qt's copy, move and link actions have the values 1, 2 and 4, the same as deCopy, deMove and
    // deLink, so the flags convert bit for bit.
    return TDropEffect(actions.toInt()) & AllEffects;
}

// The one action an effect answers the source with.
Qt::DropAction actionOf(TDropEffect effect)
{
    // Copy is preferred over move and move over link; an effect of deScroll alone answers
    // IgnoreAction.
    if (effect & deCopy)
        return Qt::CopyAction;
    if (effect & deMove)
        return Qt::MoveAction;
    if (effect & deLink)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace

TDropTarget::TDropTarget(QObject *owner) : QObject(owner)
{
    m_scroll.setInterval(ScrollInterval);
    connect(&m_scroll, &QTimer::timeout, this, &TDropTarget::scrollTimer);
}

TDropTarget::~TDropTarget()
{
    Unregister();
}

void TDropTarget::Register(QWidget *window)
{
    m_site.attach(window);
}

void TDropTarget::Unregister()
{
    m_scroll.stop();
    m_data = nullptr;
    m_site.detach();
}

TDropEffect TDropTarget::GetValidDropEffect(Qt::KeyboardModifiers shift, QPoint point,
                                            TDropEffect requested)
{
    // Example: a source offering copy and move (3) to a target allowing only dtCopy (1) leaves 1.
    TDropEffect allowed = requested & TDropEffect(m_dragtypes.toInt()) & AllEffects;
    if (isSignalConnected(QMetaMethod::fromSignal(&TDropTarget::OnGetDropEffect))) {
        Q_EMIT OnGetDropEffect(this, shift, point, &allowed);
        // A connected handler's value is returned as it is: the key rules and the scroll bit below
        // are skipped.
        return allowed;
    }
    const bool withShift = shift.testFlag(Qt::ShiftModifier);
    const bool withCtrl = shift.testFlag(Qt::ControlModifier);
    TDropEffect effect = deNone;
    // Shift with Ctrl asks for link and Shift alone for move; without those keys, or when the
    // asked effect is not allowed, the first allowed effect of copy, move and link wins.
    if (withShift && withCtrl && (allowed & deLink))
        effect = deLink;
    else if (withShift && !withCtrl && (allowed & deMove))
        effect = deMove;
    else if (allowed & deCopy)
        effect = deCopy;
    else if (allowed & deMove)
        effect = deMove;
    else if (allowed & deLink)
        effect = deLink;
    // Only directions that had a visible scroll bar at entry can add deScroll.
    if ((m_scrollDirections.testFlag(Qt::Horizontal) && inScrollMargin(point, Qt::Horizontal)) ||
        (m_scrollDirections.testFlag(Qt::Vertical) && inScrollMargin(point, Qt::Vertical)))
        effect |= deScroll;
    return effect;
}

bool TDropTarget::inScrollMargin(QPoint point, Qt::Orientation orientation) const
{
    const QWidget *window = TargetWindow();
    if (!window)
        return false;
    const QSize client = shell::DropSite::clientOf(const_cast<QWidget *>(window))->size();
    if (orientation == Qt::Horizontal)
        return point.x() < m_scrollMargin || point.x() > client.width() - m_scrollMargin;
    return point.y() < m_scrollMargin || point.y() > client.height() - m_scrollMargin;
}

void TDropTarget::DoEnter(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect)
{
    Q_EMIT OnEnter(this, shift, point, &effect);
}

void TDropTarget::DoDragOver(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect)
{
    Q_EMIT OnDragOver(this, shift, point, &effect);
}

void TDropTarget::DoDrop(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect)
{
    Q_EMIT OnDrop(this, shift, point, &effect);
}

void TDropTarget::DoLeave()
{
    Q_EMIT OnLeave(this);
}

Qt::DropAction TDropTarget::dragEnter(const shell::DragState &state)
{
    // Clearing first drops whatever a previous drag left behind.
    ClearData();
    m_data = state.data;
    m_dataFetched = false;
    m_lastPoint = state.point;
    if (!HasValidFormats()) {
        // Nulling the data makes dragMove and drop ignore the rest of this drag.
        m_data = nullptr;
        return Qt::IgnoreAction;
    }
    QWidget *window = TargetWindow();
    // The margin equals the window font's pixel size.
    m_scrollMargin = QFontInfo(window->font()).pixelSize();
    m_scrollDirections = {};
    // Scroll directions are fixed at entry from the scroll bars visible then.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(window)) {
        if (area->horizontalScrollBar()->isVisibleTo(area))
            m_scrollDirections |= Qt::Horizontal;
        if (area->verticalScrollBar()->isVisibleTo(area))
            m_scrollDirections |= Qt::Vertical;
    }
    if (m_getDataOnEnter)
        m_dataFetched = DoGetData();
    TDropEffect effect = GetValidDropEffect(state.modifiers, state.point, effectsOf(state.offered));
    DoEnter(state.modifiers, state.point, effect);
    return actionOf(effect);
}

Qt::DropAction TDropTarget::dragMove(const shell::DragState &state)
{
    if (!m_data)
        return Qt::IgnoreAction;
    m_data = state.data;
    // The scroll steps go by the latest point.
    m_lastPoint = state.point;
    TDropEffect effect = GetValidDropEffect(state.modifiers, state.point, effectsOf(state.offered));
    DoDragOver(state.modifiers, state.point, effect);
    // An OnDragOver handler can clear deScroll to stop the scrolling; a running timer is not
    // restarted, so its interval is not reset on each move.
    if (m_scrollDirections && (effect & deScroll)) {
        if (!m_scroll.isActive())
            m_scroll.start();
    } else {
        m_scroll.stop();
    }
    return actionOf(effect);
}

void TDropTarget::dragLeave()
{
    ClearData();
    m_scroll.stop();
    m_data = nullptr;
    DoLeave();
}

Qt::DropAction TDropTarget::drop(const shell::DragState &state)
{
    if (!m_data)
        return Qt::IgnoreAction;
    m_data = state.data;
    m_scroll.stop();
    m_lastPoint = state.point;
    TDropEffect effect = GetValidDropEffect(state.modifiers, state.point, effectsOf(state.offered));
    // A drop the target does not allow raises no event, as the system never delivers one.
    // Data fetched at the entry counts only when that fetch succeeded.
    const bool haveData =
        (effect & AllEffects) != deNone && (m_getDataOnEnter ? m_dataFetched : DoGetData());
    if (!haveData)
        effect = deNone;
    else
        DoDrop(state.modifiers, state.point, effect);
    // Data is cleared after the event, so Bitmap, Names and Items are readable only inside OnDrop
    // handlers.
    ClearData();
    m_data = nullptr;
    return actionOf(effect);
}

void TDropTarget::scrollTimer()
{
    auto *area = qobject_cast<QAbstractScrollArea *>(TargetWindow());
    // The timer stops itself when the window is no scroll area or the drag has ended.
    if (!area || !m_data) {
        m_scroll.stop();
        return;
    }
    const QSize client = area->viewport()->size();
    const auto step = [](QScrollBar *bar, bool back, bool forward) {
        // Near both edges at once, as in a client narrower than two margins, the step goes back.
        if (back)
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (forward)
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    };
    if (m_scrollDirections.testFlag(Qt::Vertical))
        step(area->verticalScrollBar(), m_lastPoint.y() < m_scrollMargin,
             m_lastPoint.y() > client.height() - m_scrollMargin);
    if (m_scrollDirections.testFlag(Qt::Horizontal))
        step(area->horizontalScrollBar(), m_lastPoint.x() < m_scrollMargin,
             m_lastPoint.x() > client.width() - m_scrollMargin);
}

bool TDropImageTarget::HasValidFormats()
{
    return shell::hasDropImage(DataObject());
}

void TDropImageTarget::ClearData()
{
    m_bitmap = QImage();
}

bool TDropImageTarget::DoGetData()
{
    m_bitmap = shell::readDropImage(DataObject());
    // A null image counts as a failed fetch.
    return !m_bitmap.isNull();
}

bool TDropOutlookTarget::HasValidFormats()
{
    // A drag is accepted when it holds either a picture or mail items.
    return TDropImageTarget::HasValidFormats() || shell::hasDropMailItems(DataObject());
}

void TDropOutlookTarget::ClearData()
{
    TDropImageTarget::ClearData();
    m_names.clear();
    m_items.clear();
}

bool TDropOutlookTarget::DoGetData()
{
    // When a picture is read, mail items are not read, so Names and Items stay empty.
    if (TDropImageTarget::DoGetData())
        return true;
    // Items that cannot be read still make a drop, with no names.
    m_items = shell::readDropMailItems(DataObject());
    for (const shell::DroppedMailItem &item : std::as_const(m_items))
        m_names.append(item.name);
    return true;
}

QStringList TDropOutlookTarget::SaveAttachments(const QString &folder,
                                                const QStringList &names) const
{
    QList<QByteArray> messages;
    QStringList wanted = names;
    for (const shell::DroppedMailItem &item : m_items) {
        // Items without message text are neither saved nor expanded.
        if (item.message.isEmpty())
            continue;
        messages.append(item.message);
        // A message dragged whole brings all of its attachments.
        if (names.contains(item.name, Qt::CaseInsensitive))
            for (const shell::MailAttachment &attachment : shell::mailAttachments(item.message))
                wanted.append(attachment.fileName);
    }
    return shell::saveMailAttachments(messages, wanted, folder);
}

TDropOutlookTarget *RegisterMainWindowDrops(QWidget *mainWindow,
                                            std::function<void(TDropOutlookTarget *)> onDrop)
{
    // As the window's child it is deleted with it, and its destructor unregisters the window.
    auto *target = new TDropOutlookTarget(mainWindow);
    target->setObjectName(QStringLiteral("DropTarget"));
    target->setDragtypes(TDropTarget::dtCopy);
    QObject::connect(target, &TDropTarget::OnDrop, target,
                     [target, onDrop = std::move(onDrop)](TDropTarget *, Qt::KeyboardModifiers,
                                                          QPoint, TDropEffect *) {
                         // An empty onDrop still accepts drops but does nothing with them.
                         if (onDrop)
                             onDrop(target);
                     });
    target->Register(mainWindow);
    return target;
}
