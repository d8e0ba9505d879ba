#pragma once

// A widget registered to receive drags from other programs: Qt's drag events on the widget
// (and on the viewport of a scroll area) are handed to a DropHandler, with the pointer in
// the widget's client co-ordinates and the effect the handler chooses sent back to the source.

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace shell {

// One moment of a drag over the registered widget.
struct DragState
{
    const QMimeData *data = nullptr; // valid only during the call
    QPoint point;                    // client co-ordinates (a scroll area's viewport)
    Qt::KeyboardModifiers modifiers;
    Qt::DropActions offered; // the effects the source allows
};

// Receives the drag events of a DropSite. The effect answered goes back to the source;
// Qt::IgnoreAction refuses the drag (or the drop).
class DropHandler
{
public:
    virtual ~DropHandler() = default;
    virtual Qt::DropAction dragEnter(const DragState &state) = 0;
    virtual Qt::DropAction dragMove(const DragState &state) = 0;
    virtual void dragLeave() = 0;
    virtual Qt::DropAction drop(const DragState &state) = 0;
};

class DropSite : public QObject
{
public:
    explicit DropSite(DropHandler *handler, QObject *parent = nullptr);
    ~DropSite() override;

    // Registers `window` in place of the current one; nullptr only unregisters.
    void attach(QWidget *window);
    void detach();
    QWidget *window() const { return m_window; }
    // The part of the window whose co-ordinates the drag reports: a scroll area's viewport,
    // otherwise the window itself.
    static QWidget *clientOf(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DropHandler *m_handler;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_client;
    bool m_windowAcceptedDrops = false;
    bool m_clientAcceptedDrops = false;
};

} // namespace shell
