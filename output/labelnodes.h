#pragma once

// The design surface of a label map (TLabelMap) and its elements (TLabelNode), which the user
// places, moves and sizes with the mouse; reading and writing the surface as label-map text.

#include "output/labelmap.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QMenu;
class TLabelNode;

class TLabelMap : public QWidget
{
    Q_OBJECT
public:
    explicit TLabelMap(QWidget *parent = nullptr);
    ~TLabelMap() override;

    // Raised on every change of a node's selection.
    std::function<void(TLabelNode *node, bool selected)> OnNodeSelect;
    // Set by any change of the surface (a node added, moved, sized, edited, restacked or
    // deleted); cleared by LoadLabelMap.
    bool Modified = false;
    // The pop-up menu of every node; PopupNode is the node it was opened on.
    QMenu *NodePopup = nullptr;
    TLabelNode *PopupNode = nullptr;

    // The nodes in control order, back to front.
    const QList<TLabelNode *> &Nodes() const { return m_nodes; }
    void ClearSelection();
    void BringToFront(TLabelNode *node);
    void SendToBack(TLabelNode *node);
    // Unselects and frees the node.
    void DeleteNode(TLabelNode *node);
    // Frees every node.
    void Clear();

    // The surface covers its nodes and is never smaller than its minimum size.
    void FitToNodes();
    // The label's page: the surface is at least its size and shows it; what lies beyond (a
    // node moved past its right or bottom edge) is shaded, as it does not print.
    void SetPageSize(const QSize &page);
    QSize PageSize() const { return m_page; }
    // A node's top-left point for a drop at pos: inside the page, so that a new node of
    // size lies on it wherever the page allows.
    QPoint PlaceOnPage(const QPoint &pos, const QSize &size) const;

    // Used by the nodes.
    void AddNodeToOrder(TLabelNode *node);
    void RemoveNodeFromOrder(TLabelNode *node);
    void NodeChanged();

signals:
    // The surface changed (see Modified).
    void changed();
    // A drag holding text was dropped at pos.
    void textDropped(const QPoint &pos, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QList<TLabelNode *> m_nodes;
    QSize m_page;
};

class TLabelNode : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinSize = 20;
    static constexpr int kEdge = 5;

    explicit TLabelNode(TLabelMap *map);
    ~TLabelNode() override;

    TLabelMap *Map() const { return m_map; }

    const QString &Caption() const { return m_element.Caption; }
    const QString &Picture() const { return m_element.Picture; }
    int PrintType() const { return m_element.PrintType; }
    bool Frame() const { return m_element.Frame; }
    int BackgroundFill() const { return m_element.BackgroundFill; }
    int Alignment() const { return m_element.Alignment; }
    int Layout() const { return m_element.Layout; }
    bool Selected() const { return m_selected; }

    // Each setter stores a changed value, repaints and marks the map modified.
    void SetCaption(const QString &value);
    void SetPicture(const QString &value);
    void SetPrintType(int value);
    void SetFrame(bool value);
    void SetBackgroundFill(int value);
    void SetAlignment(int value);
    void SetLayout(int value);
    void SetFontName(const QString &value);
    void SetFontSize(int value);
    void SetBold(bool value);
    void SetItalic(bool value);
    void SetUnderline(bool value);
    // Selecting a node unselects the others first; every change is told to the map.
    void SetSelected(bool value);
    // Moves and sizes the node (at least kMinSize square) and fits the map to its nodes.
    void SetBounds(int left, int top, int width, int height);

    // The node as a label-map element, and back (without marking the map modified).
    TLabelElement Element() const;
    void SetElement(const TLabelElement &element);

    // The drag mode for a point of the node: 1 to 9 as on a numeric key pad turned upside
    // down (1 top-left, 2 top, 3 top-right, 4 left, 5 move, 6 right, 7 bottom-left,
    // 8 bottom, 9 bottom-right).
    int DragModeAt(const QPoint &pos) const;
    // The bounds after dragging by delta in the mode from the bounds at mouse-down.
    static QRect DraggedBounds(const QRect &start, int mode, const QPoint &delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void changed();
    void applyFont();

    TLabelMap *m_map;
    TLabelElement m_element;
    bool m_selected = false;
    QPoint m_downPos; // in the map's coordinates
    QRect m_downBounds;
    int m_dragMode = 0;
};

// The label-map text of the surface (nodes back to front). Throws ELabelError for a caption
// that holds a line break.
QString SaveLabelMap(TLabelMap *map);
// Frees every node, creates one per element line of text and clears Modified.
void LoadLabelMap(TLabelMap *map, const QString &text);
// A node at (x, y), 100 x 40, with that caption; sets Modified.
TLabelNode *AddNode(TLabelMap *map, int x, int y, const QString &caption);
