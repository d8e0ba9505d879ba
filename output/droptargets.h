#pragma once

// Drop targets for things dragged onto a window from other programs: the base registers the
// window, chooses the drop effect, scrolls the window while the pointer rests near its edges
// and raises events; the image target turns a dropped picture into a bitmap; the mail target
// also collects the names of dropped mail items.

#include "platform/shell/dropdata.h"
#include "platform/shell/dropsite.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Drop effects, as source and target agree on them; deScroll marks that the window scrolls.
using TDropEffect = quint32;
constexpr TDropEffect deNone = 0;
constexpr TDropEffect deCopy = 1;
constexpr TDropEffect deMove = 2;
constexpr TDropEffect deLink = 4;
constexpr TDropEffect deScroll = 0x80000000u;

class TDropTarget : public QObject, protected shell::DropHandler
{
    Q_OBJECT
public:
    enum TDragType
    {
        dtCopy = 0x1,
        dtMove = 0x2,
        dtLink = 0x4
    };
    Q_DECLARE_FLAGS(TDragTypes, TDragType)

    static constexpr int ScrollInterval = 100; // ms between two scroll steps

    explicit TDropTarget(QObject *owner = nullptr);
    ~TDropTarget() override;

    // The effects the target allows; none after creation.
    TDragTypes Dragtypes() const { return m_dragtypes; }
    void setDragtypes(TDragTypes value) { m_dragtypes = value; }
    // Fetch the data when the drag enters instead of at the drop.
    bool GetDataOnEnter() const { return m_getDataOnEnter; }
    void setGetDataOnEnter(bool value) { m_getDataOnEnter = value; }

    // Registers `window` in place of the current one; nullptr only unregisters.
    void Register(QWidget *window);
    void Unregister();
    QWidget *TargetWindow() const { return m_site.window(); }

    // The effect of a drag at `point` (client co-ordinates) with the keys held, out of the
    // effects the source offers.
    virtual TDropEffect GetValidDropEffect(Qt::KeyboardModifiers shift, QPoint point,
                                           TDropEffect requested);

Q_SIGNALS:
    // Point in client co-ordinates of the target window; a handler may change *Effect.
    void OnEnter(TDropTarget *Sender, Qt::KeyboardModifiers Shift, QPoint Point,
                 TDropEffect *Effect);
    void OnDragOver(TDropTarget *Sender, Qt::KeyboardModifiers Shift, QPoint Point,
                    TDropEffect *Effect);
    void OnDrop(TDropTarget *Sender, Qt::KeyboardModifiers Shift, QPoint Point,
                TDropEffect *Effect);
    // Connected, it decides the effect alone (from the effects the target allows).
    void OnGetDropEffect(TDropTarget *Sender, Qt::KeyboardModifiers Shift, QPoint Point,
                         TDropEffect *Effect);
    void OnLeave(TDropTarget *Sender);

protected:
    virtual void DoEnter(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect);
    virtual void DoDragOver(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect);
    virtual void DoDrop(Qt::KeyboardModifiers shift, QPoint point, TDropEffect &effect);
    virtual void DoLeave();
    // Fetches the dragged data; false when it cannot be read.
    virtual bool DoGetData() { return true; }
    virtual void ClearData() {}
    virtual bool HasValidFormats() { return DataObject() != nullptr; }

    // The dragged data; empty outside a drag.
    const QMimeData *DataObject() const { return m_data; }

    Qt::DropAction dragEnter(const shell::DragState &state) override;
    Qt::DropAction dragMove(const shell::DragState &state) override;
    void dragLeave() override;
    Qt::DropAction drop(const shell::DragState &state) override;

private:
    void scrollTimer();
    bool inScrollMargin(QPoint point, Qt::Orientation orientation) const;

    shell::DropSite m_site{this};
    TDragTypes m_dragtypes;
    bool m_getDataOnEnter = false;
    const QMimeData *m_data = nullptr;
    bool m_dataFetched = false; // the fetch at entry succeeded
    QPoint m_lastPoint;
    int m_scrollMargin = 0;
    Qt::Orientations m_scrollDirections;
    QTimer m_scroll;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDropTarget::TDragTypes)

// Takes a dropped picture: image data, data of an image type, or an image file.
class TDropImageTarget : public TDropTarget
{
    Q_OBJECT
public:
    using TDropTarget::TDropTarget;

    // The dropped picture, during the drop event (and from the entry with GetDataOnEnter).
    const QImage &Bitmap() const { return m_bitmap; }

protected:
    bool DoGetData() override;
    void ClearData() override;
    bool HasValidFormats() override;

private:
    QImage m_bitmap;
};

// Also takes dropped mail items: message data, mail files (".eml", ".msg"), or the names of
// a mail client's file-group descriptor.
class TDropOutlookTarget : public TDropImageTarget
{
    Q_OBJECT
public:
    using TDropImageTarget::TDropImageTarget;

    // The names of the dropped items, during the drop event.
    const QStringList &Names() const { return m_names; }
    // The dropped items with their message text where the drag carried it.
    const QList<shell::DroppedMailItem> &Items() const { return m_items; }

    // Saves attachments of the dropped messages into `folder` as "<position><extension>":
    // every attachment of a dropped message whose own name is in `names` (a whole message
    // was dragged), and the attachments whose file names are in `names` (case ignored in
    // both). Returns the paths written. Names from the sender never choose the folder or a
    // file outside it.
    QStringList SaveAttachments(const QString &folder, const QStringList &names) const;

protected:
    bool DoGetData() override;
    void ClearData() override;
    bool HasValidFormats() override;

private:
    QStringList m_names;
    QList<shell::DroppedMailItem> m_items;
};

// The main window's drop target: created as the window's child, copy effect only, each drop
// handed to `onDrop` while the names and items are readable, registered on the window.
TDropOutlookTarget *RegisterMainWindowDrops(QWidget *mainWindow,
                                            std::function<void(TDropOutlookTarget *)> onDrop);
