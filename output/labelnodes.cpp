/*
 * Provides the label design surface and its movable, resizable element widgets. TLabelMap is the
 * parent widget of the nodes and keeps them in m_nodes, back to front. That order matches the
 * widget stacking and is the order in which SaveLabelMap writes them. A TLabelNode adds itself to
 * that list when constructed and removes itself when destroyed, so deleting a node is enough to
 * drop it. Nodes report edits through NodeChanged, which sets Modified and emits changed, and
 * report selection through OnNodeSelect. Mouse handling on a node maps the press point to a
 * keypad-style drag mode (5 moves, edges and corners resize), and DraggedBounds turns that mode
 * plus the mouse delta into new bounds.
 */
#include "output/labelnodes.h"

#include "frame/ucl/widgets.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// --- TLabelMap -------------------------------------------------------------------------------

TLabelMap::TLabelMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LabelMap"));
    setAcceptDrops(true);
    // The surface takes its colour from its parent (the scroll box's window colour).
    setAutoFillBackground(false);
}

void TLabelMap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With no page size, the whole surface is drawn as page.
    if (m_page.isEmpty()) {
        painter.fillRect(rect(), palette().color(QPalette::Base));
        return;
    }
    // Beyond the page nothing prints.
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QRect page(QPoint(0, 0), m_page);
    painter.fillRect(page, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Dark));
    // The rectangle is shrunk by one pixel because a one-pixel pen draws one pixel past the right
    // and bottom of the rectangle.
    painter.drawRect(page.adjusted(0, 0, -1, -1));
}

void TLabelMap::SetPageSize(const QSize &page)
{
    m_page = page;
    // Setting the minimum size means FitToNodes never shrinks the surface below the page.
    setMinimumSize(page);
    FitToNodes();
    update();
}

QPoint TLabelMap::PlaceOnPage(const QPoint &pos, const QSize &size) const
{
    if (m_page.isEmpty())
        return pos;
    // Keeps the whole element on the page. With a 200x100 page, an 80x30 size and pos (150,-5),
    // the result is (120,0). The max with 0 keeps the clamp range valid when the element is larger
    // than the page, which pins it at 0.
    return QPoint(std::clamp(pos.x(), 0, std::max(0, m_page.width() - size.width())),
                  std::clamp(pos.y(), 0, std::max(0, m_page.height() - size.height())));
}

void TLabelMap::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TLabelMap::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TLabelMap::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    // The point is in map coordinates. Creating a node from the drop is left to whoever is
    // connected to the signal.
    emit textDropped(event->position().toPoint(), event->mimeData()->text());
}

void TLabelMap::ClearSelection()
{
    for (TLabelNode *node : std::as_const(m_nodes))
        if (node->Selected())
            node->SetSelected(false);
}

TLabelMap::~TLabelMap()
{
    // The nodes go before the list that orders them.
    OnNodeSelect = nullptr;
    // The list is copied because each node's destructor removes itself from m_nodes while the loop
    // runs. The nodes are deleted here, before m_nodes is destroyed, because their destructors
    // call back into this map.
    const QList<TLabelNode *> nodes = m_nodes;
    qDeleteAll(nodes);
}

void TLabelMap::AddNodeToOrder(TLabelNode *node)
{
    m_nodes.append(node);
}

void TLabelMap::RemoveNodeFromOrder(TLabelNode *node)
{
    m_nodes.removeOne(node);
}

void TLabelMap::BringToFront(TLabelNode *node)
{
    // A node not in the list is ignored. Keeping list order and raise()/lower() together makes the
    // saved order match what is drawn on top.
    if (!m_nodes.removeOne(node))
        return;
    m_nodes.append(node);
    node->raise();
    NodeChanged();
}

void TLabelMap::SendToBack(TLabelNode *node)
{
    if (!m_nodes.removeOne(node))
        return;
    m_nodes.prepend(node);
    node->lower();
    NodeChanged();
}

void TLabelMap::DeleteNode(TLabelNode *node)
{
    if (!m_nodes.contains(node))
        return;
    // Deselecting first lets OnNodeSelect see the node go unselected before it is deleted.
    // Clearing PopupNode keeps the popup target from pointing at a deleted node.
    node->SetSelected(false);
    if (PopupNode == node)
        PopupNode = nullptr;
    // The node's destructor takes it out of m_nodes.
    delete node;
    FitToNodes();
    NodeChanged();
}

void TLabelMap::Clear()
{
    PopupNode = nullptr;
    const QList<TLabelNode *> nodes = m_nodes;
    // Nodes are deselected but no NodeChanged is raised. LoadLabelMap relies on that and resets
    // Modified itself.
    for (TLabelNode *node : nodes) {
        node->SetSelected(false);
        delete node;
    }
    m_nodes.clear();
    FitToNodes();
}

void TLabelMap::FitToNodes()
{
    int right = std::max(minimumWidth(), TLabelNode::kMinSize);
    int bottom = std::max(minimumHeight(), TLabelNode::kMinSize);
    for (const TLabelNode *node : std::as_const(m_nodes)) {
        // QRect::right() is x + width - 1, hence the +1: a node at x 10 with width 80 makes the
        // surface at least 90 wide. The surface only grows to cover nodes, never below its minimum
        // size or kMinSize.
        right = std::max(right, node->geometry().right() + 1);
        bottom = std::max(bottom, node->geometry().bottom() + 1);
    }
    if (size() != QSize(right, bottom))
        resize(right, bottom);
}

void TLabelMap::NodeChanged()
{
    Modified = true;
    emit changed();
}

// --- TLabelNode ------------------------------------------------------------------------------

TLabelNode::TLabelNode(TLabelMap *map) : QWidget(map), m_map(map)
{
    setObjectName(QStringLiteral("LabelNode"));
    setMouseTracking(true);
    setMinimumSize(kMinSize, kMinSize);
    // A new node is 80x30 Arial 10 at the origin, and is appended to the map's order, so it starts
    // in front of all others.
    m_element.FontName = QStringLiteral("Arial");
    m_element.FontSize = 10;
    m_element.Width = 80;
    m_element.Height = 30;
    applyFont();
    setGeometry(0, 0, m_element.Width, m_element.Height);
    map->AddNodeToOrder(this);
    // A child added to a parent that is already visible stays hidden until shown.
    show();
}

TLabelNode::~TLabelNode()
{
    // The map forgets the node whichever way it goes (Delete, a new map, the window closing).
    m_map->RemoveNodeFromOrder(this);
}

void TLabelNode::changed()
{
    update();
    m_map->NodeChanged();
}

void TLabelNode::applyFont()
{
    QFont f(m_element.FontName.isEmpty() ? QStringLiteral("Arial") : m_element.FontName);
    // setPointSize needs a positive size, so 0 or negative sizes draw at 1 point.
    f.setPointSize(std::max(1, m_element.FontSize));
    f.setBold(m_element.Bold);
    f.setItalic(m_element.Italic);
    f.setUnderline(m_element.Underline);
    setFont(f);
}

// Each setter returns early when the value is unchanged, so setting the same value does not mark
// the map modified. After runs before changed(), so the font setters apply the new font before the
// repaint.
#define FK_LABEL_SETTER(Name, Type, Member, After)                                                 \
    void TLabelNode::Set##Name(Type value)                                                         \
    {                                                                                              \
        if (m_element.Member == value)                                                             \
            return;                                                                                \
        m_element.Member = value;                                                                  \
        After;                                                                                     \
        changed();                                                                                 \
    }

FK_LABEL_SETTER(Caption, const QString &, Caption, (void)0)
FK_LABEL_SETTER(Picture, const QString &, Picture, (void)0)
FK_LABEL_SETTER(PrintType, int, PrintType, (void)0)
FK_LABEL_SETTER(Frame, bool, Frame, (void)0)
FK_LABEL_SETTER(BackgroundFill, int, BackgroundFill, (void)0)
FK_LABEL_SETTER(Alignment, int, Alignment, (void)0)
FK_LABEL_SETTER(Layout, int, Layout, (void)0)
FK_LABEL_SETTER(FontName, const QString &, FontName, applyFont())
FK_LABEL_SETTER(FontSize, int, FontSize, applyFont())
FK_LABEL_SETTER(Bold, bool, Bold, applyFont())
FK_LABEL_SETTER(Italic, bool, Italic, applyFont())
FK_LABEL_SETTER(Underline, bool, Underline, applyFont())

#undef FK_LABEL_SETTER

void TLabelNode::SetSelected(bool value)
{
    if (m_selected == value)
        return;
    // Selecting one node deselects all others first, which keeps at most one node selected. This
    // node is still unselected at that point, so ClearSelection skips it.
    if (value)
        m_map->ClearSelection();
    m_selected = value;
    update();
    if (m_map->OnNodeSelect)
        m_map->OnNodeSelect(this, value);
}

void TLabelNode::SetBounds(int left, int top, int width, int height)
{
    // Left and top are clamped to 0 or more and the size to at least kMinSize; the map then grows
    // to fit.
    setGeometry(std::max(0, left), std::max(0, top), std::max(kMinSize, width),
                std::max(kMinSize, height));
    m_map->FitToNodes();
}

TLabelElement TLabelNode::Element() const
{
    // The geometry comes from the widget, not m_element, because drags and the clamping in
    // SetBounds change only the widget.
    TLabelElement e = m_element;
    e.Left = x();
    e.Top = y();
    e.Width = width();
    e.Height = height();
    return e;
}

void TLabelNode::SetElement(const TLabelElement &element)
{
    m_element = element;
    applyFont();
    SetBounds(element.Left, element.Top, element.Width, element.Height);
    update();
}

int TLabelNode::DragModeAt(const QPoint &pos) const
{
    // Left beats right and top beats bottom, so a node narrower or lower than two kEdge bands
    // still gets one answer. Corners are 1, 3, 7, 9, edges are 2, 4, 6, 8, and the inside is 5, as
    // on a keypad.
    const bool left = pos.x() < kEdge;
    const bool right = !left && pos.x() > width() - kEdge;
    const bool top = pos.y() < kEdge;
    const bool bottom = !top && pos.y() > height() - kEdge;
    if (left && top)
        return 1;
    if (right && top)
        return 3;
    if (left && bottom)
        return 7;
    if (right && bottom)
        return 9;
    if (left)
        return 4;
    if (right)
        return 6;
    if (top)
        return 2;
    if (bottom)
        return 8;
    return 5;
}

QRect TLabelNode::DraggedBounds(const QRect &start, int mode, const QPoint &delta)
{
    if (mode == 5)
        return start.translated(delta);
    int left = start.left();
    int top = start.top();
    int right = start.left() + start.width();
    int bottom = start.top() + start.height();
    // A moved left or top edge stops kMinSize before the opposite edge, and a moved right or
    // bottom edge stops kMinSize after it. Mode 0 matches no branch and returns start unchanged.
    if (mode == 1 || mode == 4 || mode == 7)
        left = std::min(left + delta.x(), right - kMinSize);
    if (mode == 1 || mode == 2 || mode == 3)
        top = std::min(top + delta.y(), bottom - kMinSize);
    if (mode == 3 || mode == 6 || mode == 9)
        right = std::max(right + delta.x(), left + kMinSize);
    if (mode == 7 || mode == 8 || mode == 9)
        bottom = std::max(bottom + delta.y(), top + kMinSize);
    return QRect(left, top, right - left, bottom - top);
}

void TLabelNode::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    if (m_element.Frame || m_element.BackgroundFill >= 1) {
        // BackgroundFill is a percent of black: 0 gives white, 100 gives black, and 25 gives grey
        // 191. Without a frame, the pen uses the fill colour so no border shows.
        const int g = std::clamp((100 - m_element.BackgroundFill) * 255 / 100, 0, 255);
        const QColor fill(g, g, g);
        painter.setBrush(fill);
        painter.setPen(QPen(m_element.Frame ? Qt::black : fill, 1));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    if (m_selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::red, 3));
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
    painter.setFont(font());
    painter.setPen(Qt::black);
    switch (m_element.PrintType) {
    case ptText: {
        // Inside a frame, the text is inset by the one-pixel border.
        const QRect textArea = m_element.Frame ? area.adjusted(1, 1, -1, -1) : area;
        ucl::DrawTextAligned(painter, LabelElementText(m_element.Caption, m_element.Picture),
                             textArea, m_element.Layout, m_element.Alignment);
        break;
    }
    case ptBarcode:
        // Bar codes and POSTNET are not drawn on the design surface; only their type name is
        // shown.
        ucl::DrawTextCentered(painter, QStringLiteral("BARCODE"), area);
        break;
    case ptPostNet:
        ucl::DrawTextCentered(painter, QStringLiteral("POSTNET"), area);
        break;
    default:
        break;
    }
}

void TLabelNode::mousePressEvent(QMouseEvent *event)
{
    // Any button selects the node, but only the left button starts a drag.
    if (!m_selected)
        SetSelected(true);
    if (event->button() != Qt::LeftButton)
        return;
    // The press point is kept in parent coordinates so the delta is not thrown off by the node
    // moving under the cursor.
    m_downPos = mapToParent(event->position().toPoint());
    m_downBounds = geometry();
    m_dragMode = DragModeAt(event->position().toPoint());
}

void TLabelNode::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Without a drag in progress, only the cursor changes to show what a press at this point would
    // do.
    if (!(event->buttons() & Qt::LeftButton) || m_dragMode == 0) {
        switch (DragModeAt(pos)) {
        case 4:
        case 6:
            setCursor(Qt::SizeHorCursor);
            break;
        case 2:
        case 8:
            setCursor(Qt::SizeVerCursor);
            break;
        case 1:
        case 9:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case 3:
        case 7:
            setCursor(Qt::SizeBDiagCursor);
            break;
        default:
            setCursor(Qt::SizeAllCursor);
            break;
        }
        return;
    }
    const QRect bounds = DraggedBounds(m_downBounds, m_dragMode, mapToParent(pos) - m_downPos);
    // An unchanged result returns early, so a click without movement does not mark the map
    // modified.
    if (bounds == geometry())
        return;
    SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    // This call is needed because SetBounds itself only fits the map and does not mark it changed.
    m_map->NodeChanged();
}

void TLabelNode::mouseReleaseEvent(QMouseEvent *)
{
    // Mode 0 marks that no drag is in progress for mouseMoveEvent.
    m_dragMode = 0;
}

void TLabelNode::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_selected)
        SetSelected(true);
    if (!m_map->NodePopup)
        return;
    // PopupNode tells the menu's actions which node they act on. Without a menu, a right click
    // only selects.
    m_map->PopupNode = this;
    m_map->NodePopup->popup(event->globalPos());
}

// --- Reading and writing the surface --------------------------------------------------------

QString SaveLabelMap(TLabelMap *map)
{
    QList<TLabelElement> elements;
    for (const TLabelNode *node : map->Nodes())
        elements.append(node->Element());
    // The order of m_nodes is the file order, back to front. ELabelError from FormatLabelMap
    // passes through to the caller.
    return FormatLabelMap(elements);
}

void LoadLabelMap(TLabelMap *map, const QString &text)
{
    map->Clear();
    for (const TLabelElement &element : ParseLabelMap(text)) {
        // Each node is appended in turn, so the file order becomes the stacking order again.
        auto *node = new TLabelNode(map);
        node->SetElement(element);
    }
    // Building the nodes does not count as an edit, so the loaded map starts unmodified.
    map->Modified = false;
}

TLabelNode *AddNode(TLabelMap *map, int x, int y, const QString &caption)
{
    auto *node = new TLabelNode(map);
    // The new node starts from the node defaults (Arial 10), gets a 100x40 size, and is placed at
    // x, y. Negative coordinates are clamped to 0 by SetBounds, but the page size does not limit
    // the position.
    TLabelElement element = node->Element();
    element.Left = x;
    element.Top = y;
    element.Width = 100;
    element.Height = 40;
    element.Caption = caption;
    node->SetElement(element);
    map->NodeChanged();
    return node;
}
