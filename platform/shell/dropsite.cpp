/*
 * Forwards Qt drag events of a registered widget, and of a scroll area's viewport, to a
 * DropHandler through an event filter, and returns the handler's chosen action to the drag source.
 * attach turns on drop acceptance and remembers each widget's earlier setting, which detach (also
 * run by the destructor) puts back. Each event becomes a DragState whose point is in the client's
 * co-ordinates, whichever of the two widgets received it.
 */
#include "platform/shell/dropsite.h"

#include <QAbstractScrollArea>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace shell {

namespace {

DragState stateOf(const QDropEvent *event, QWidget *receiver, QWidget *client)
{
    DragState state;
    state.data = event->mimeData();
    const QPoint local = event->position().toPoint();
    // An event on the scroll area's frame is relative to the frame; mapping through global
    // co-ordinates gives the same point relative to the viewport.
    state.point = receiver == client ? local : client->mapFromGlobal(receiver->mapToGlobal(local));
    state.modifiers = event->modifiers();
    state.offered = event->possibleActions();
    return state;
}

void answer(QDropEvent *event, Qt::DropAction action)
{
    // Refusing sets the action to IgnoreAction as well as ignoring the event, so no effect is
    // reported to the source.
    if (action == Qt::IgnoreAction) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace

DropSite::DropSite(DropHandler *handler, QObject *parent) : QObject(parent), m_handler(handler) {}

DropSite::~DropSite()
{
    detach();
}

QWidget *DropSite::clientOf(QWidget *window)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(window))
        return area->viewport();
    return window;
}

void DropSite::attach(QWidget *window)
{
    // Re-attaching the same widget would otherwise detach it and then read its acceptDrops, now
    // true, losing the earlier setting.
    if (window == m_window)
        return;
    detach();
    if (!window)
        return;
    m_window = window;
    m_client = clientOf(window);
    m_windowAcceptedDrops = window->acceptDrops();
    m_clientAcceptedDrops = m_client->acceptDrops();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    if (m_client != m_window) {
        m_client->setAcceptDrops(true);
        m_client->installEventFilter(this);
    }
}

void DropSite::detach()
{
    // The QPointer members are null for a destroyed widget, so nothing is restored on it; a client
    // that is the window itself is restored once, below.
    if (m_client && m_client != m_window) {
        m_client->removeEventFilter(this);
        m_client->setAcceptDrops(m_clientAcceptedDrops);
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->setAcceptDrops(m_windowAcceptedDrops);
    }
    m_window = nullptr;
    m_client = nullptr;
}

bool DropSite::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window || !m_client || (watched != m_window && watched != m_client))
        return QObject::eventFilter(watched, event);
    auto *receiver = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        answer(drag, m_handler->dragEnter(stateOf(drag, receiver, m_client)));
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        answer(drag, m_handler->dragMove(stateOf(drag, receiver, m_client)));
        return true;
    }
    case QEvent::DragLeave:
        m_handler->dragLeave();
        event->accept();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        answer(drop, m_handler->drop(stateOf(drop, receiver, m_client)));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace shell
