/*
 * Shows the organisation diagram as widgets. BuildDiagram parses the rows, lets
 * diagram::TDiagramLayout place the boxes, then creates one TDiagramNode per row and one
 * TDiagramLink arrow widget per kept link on a TDiagram surface. Boxes and arrows share state
 * through each box's Children, Parents and Links lists, which AddLink and RemoveLink keep in step.
 * Every move or resize of a box goes through SetBounds, which re-places its arrows and has the
 * surface fit. TfrmDiagram builds the window, reports links left out to break loops, and saves the
 * surface's picture as JPEG or bitmap or mails it as a JPEG attachment.
 */
#include "workflow/diagrams.h"

#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/email.h"
#include "platform/files/wholefile.h"
#include "workflow/diagramlayout.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>
#include <stdexcept>

// Build logs the links left out to break loops under this category.
Q_LOGGING_CATEGORY(lcDiagram, "fendrake.workflow.diagram")

namespace {

// The standard box size, and the size a new box starts with before BuildDiagram sets its geometry.
constexpr int kNodeWidth = 100;
constexpr int kNodeHeight = 40;
// The smallest size SetBounds lets a drag or double-click make.
constexpr int kMinWidth = 10;
constexpr int kMinHeight = 40;
// Room added on every side of an arrow's widget around its two ends; it is also the sideways
// offset of the bend of an arrow that skips a band, so the bend stays inside the widget.
constexpr int kLinkMargin = 50;
constexpr int kArrowLength = 6;
// Room between a box's caption and its sides.
constexpr int kCaptionMargin = 6;

// saveOrMail compares the chosen filter with kBitmapFilter to pick the format for a name without a
// known extension.
const QString kJpegFilter = QStringLiteral("JPEG files (*.jpg)");
const QString kBitmapFilter = QStringLiteral("Bitmap files (*.bmp)");
// The name a mailed diagram's attachment has.
const QString kMailFileName = QStringLiteral("diagram.jpg");

// Writes the picture in the format into a file being written whole.
files::ContentWriter pictureWriter(const QImage &picture, const char *format)
{
    // The picture and the format pointer are captured by value, so the writer can run after the
    // caller returns; format must outlive the writer, as the string literals passed here do.
    return [picture, format](QIODevice &file, QString *reason) {
        QImageWriter writer(&file, format);
        if (writer.write(picture))
            return true;
        // A refusal of the file itself is the file's reason; else the encoder's.
        if (writer.error() != QImageWriter::DeviceError)
            *reason = writer.errorString();
        return false;
    };
}

// The arrow head at end for a line arriving at angle a.
QList<QPoint> arrowPoints(const QPoint &end, double a)
{
    // Each side of the head lies pi/12 (15 degrees) off direction a, so the head is a narrow
    // triangle with its tip at end.
    const double spread = std::numbers::pi / 12;
    const auto point = [&](double angle) {
        return QPoint(end.x() + int(std::lround(kArrowLength * std::cos(angle))),
                      end.y() + int(std::lround(kArrowLength * std::sin(angle))));
    };
    return {end, point(a + spread), point(a - spread)};
}

QString plainCaption(const TDiagramNode *node)
{
    // Both caption lines joined by a space, for the text of the loop warning.
    return node->CaptionLines().join(QLatin1Char(' ')).trimmed();
}

} // namespace

// --- Elements ----------------------------------------------------------------------------

TDiagramElement::TDiagramElement(QWidget *parent) : QWidget(parent) {}

void TDiagramElement::SetCaption(const QString &text)
{
    // An unchanged caption skips the repaint.
    if (text == m_caption)
        return;
    m_caption = text;
    update();
}

int TDiagramElement::CaptionWidth() const
{
    // BuildDiagram and Build use this width to size the boxes and the title.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : CaptionLines())
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QStringList TDiagramElement::CaptionLines() const
{
    // Only the first "||" splits: "A||B||C" gives "A" and "B||C".
    const qsizetype split = m_caption.indexOf(QLatin1String("||"));
    if (split < 0)
        return {m_caption};
    return {m_caption.left(split), m_caption.mid(split + 2)};
}

void TDiagramElement::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, m_penWidth));
    painter.setBrush(Qt::white);
    // The frame is inset by half the pen so its stroke stays inside the widget: with pen width 2
    // in a 100x40 box it starts at (1,1) and is 98x38.
    const int half = m_penWidth / 2;
    painter.drawRect(QRect(half, half, width() - m_penWidth, height() - m_penWidth));

    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QStringList lines = CaptionLines();
    if (lines.size() == 2) {
        // The two lines are centred as one block: in a 40-pixel box with 15-pixel lines the first
        // starts at (40-30)/2 = 5.
        const int top = (height() - 2 * metrics.height()) / 2;
        painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         lines[0]);
        painter.drawText(QRect(0, top + metrics.height(), width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, lines[1]);
    } else {
        painter.drawText(rect(), Qt::AlignCenter, lines.value(0));
    }
}

TDiagramCaption::TDiagramCaption(QWidget *parent) : TDiagramElement(parent) {}

// --- Boxes -------------------------------------------------------------------------------

TDiagramNode::TDiagramNode(TDiagram *diagram) : TDiagramElement(diagram), m_diagram(diagram)
{
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kNodeWidth, kNodeHeight);
    // Tracking lets mouseMoveEvent change the cursor while no button is held.
    setMouseTracking(true);
}

TDiagramNode::~TDiagramNode()
{
    // The lists are copied because RemoveLink edits them during the loop. Unlinking both ways
    // leaves no other box pointing at this one and deletes the arrows that touch it.
    for (TDiagramNode *child : QList<TDiagramNode *>(Children))
        RemoveLink(this, child);
    for (TDiagramNode *parent : QList<TDiagramNode *>(Parents))
        RemoveLink(parent, this);
}

void TDiagramNode::SetBounds(const QRect &bounds, bool carryChildren)
{
    // The old corner gives the offset that carried children move by.
    const QRect old = geometry();
    QRect fitted = bounds;
    fitted.setWidth(std::max(kMinWidth, bounds.width()));
    fitted.setHeight(std::max(kMinHeight, bounds.height()));
    setGeometry(fitted);
    const QPoint offset = fitted.topLeft() - old.topLeft();
    for (TDiagramNode *child : std::as_const(Children)) {
        // With carryChildren (Ctrl while dragging), a child with no other parent moves by the same
        // offset and carries its own children in turn. Any other child stays put and only its
        // arrow is re-placed.
        if (carryChildren && child->Parents.size() == 1)
            child->SetBounds(child->geometry().translated(offset), true);
        else
            PlaceLink(this, child);
    }
    for (TDiagramNode *parent : std::as_const(Parents))
        PlaceLink(parent, this);
    // Lets the surface grow or shrink to the box's new extent.
    if (m_diagram)
        m_diagram->FitBox(fitted, old);
}

int TDiagramNode::DragModeAt(const QPoint &point) const
{
    // Returns a zone numbered like a keypad: 1 to 3 along the top from left to right, 4 the left
    // side, 5 inside, 6 the right side, 7 to 9 along the bottom. The border band is twice the pen
    // width, so with pen width 2 the point (3, 20) in a 100x40 box is on the left side only and
    // gives 4.
    const int m = 2 * PenWidth();
    const bool left = point.x() <= m;
    const bool right = point.x() >= width() - 1 - m;
    const bool top = point.y() <= m;
    const bool bottom = point.y() >= height() - 1 - m;
    const bool side = left || right;
    const bool end = top || bottom;
    if (side && !end)
        return right ? 6 : 4;
    if (end && !side)
        return bottom ? 8 : 2;
    // Top-left gives 1 and bottom-right 9; the next test gives 3 for top-right and 7 for
    // bottom-left.
    if ((top && left) || (bottom && right))
        return bottom ? 9 : 1;
    if ((bottom && left) || (top && right))
        return top ? 3 : 7;
    return 5;
}

void TDiagramNode::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Kept in global coordinates because the box moves under the mouse. Each move is measured from
    // this press point and the press bounds, not from the previous move.
    m_pressPoint = event->globalPosition().toPoint();
    m_pressBounds = geometry();
    m_dragMode = DragModeAt(event->position().toPoint());
}

void TDiagramNode::mouseMoveEvent(QMouseEvent *event)
{
    // Without a held left button or an active drag, only the cursor follows the zone under the
    // mouse.
    if (!(event->buttons() & Qt::LeftButton) || m_dragMode == 0) {
        switch (DragModeAt(event->position().toPoint())) {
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
        }
        return;
    }
    const QPoint d = event->globalPosition().toPoint() - m_pressPoint;
    QRect r = m_pressBounds;
    // Each zone moves only its own edges: 5 moves the whole box, a side zone one edge, a corner
    // two. Dragging zone 6 by 30 pixels to the right widens the box by 30.
    switch (m_dragMode) {
    case 5:
        r.translate(d);
        break;
    case 6:
        r.setRight(r.right() + d.x());
        break;
    case 8:
        r.setBottom(r.bottom() + d.y());
        break;
    case 4:
        r.setLeft(r.left() + d.x());
        break;
    case 2:
        r.setTop(r.top() + d.y());
        break;
    case 1:
        r.setTopLeft(r.topLeft() + d);
        break;
    case 9:
        r.setBottomRight(r.bottomRight() + d);
        break;
    case 3:
        r.setTop(r.top() + d.y());
        r.setRight(r.right() + d.x());
        break;
    case 7:
        r.setBottom(r.bottom() + d.y());
        r.setLeft(r.left() + d.x());
        break;
    }
    // Holding Ctrl carries single-parent children along.
    SetBounds(r, event->modifiers() & Qt::ControlModifier);
}

void TDiagramNode::mouseReleaseEvent(QMouseEvent *)
{
    // With the mode cleared, later moves only change the cursor.
    m_dragMode = 0;
}

void TDiagramNode::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : CaptionLines())
        widest = std::max(widest, metrics.horizontalAdvance(line));
    QRect r = geometry();
    // The width fits the widest caption line plus 2 and the left edge stays; SetBounds still keeps
    // at least kMinWidth.
    r.setWidth(widest + 2);
    SetBounds(r);
}

// --- Arrows ------------------------------------------------------------------------------

TDiagramLink::TDiagramLink(QWidget *parent) : QWidget(parent)
{
    // Arrows take no mouse events, so clicks reach a box lying under an arrow's widget.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<QPoint> TDiagramLink::LinePoints() const
{
    // The ends are kept in surface coordinates and turned into the widget's own here.
    const QPoint start = StartPoint - pos();
    const QPoint end = EndPoint - pos();
    if (!SkipsLevel)
        return {start, end};
    // An arrow that skips a band bends through two points kLinkMargin to one side of the midpoint,
    // at a third and at two thirds of the widget height. It bends left when the arrow runs left,
    // otherwise right.
    const int mid = (start.x() + end.x()) / 2;
    const int bx = start.x() > end.x() ? mid - kLinkMargin : mid + kLinkMargin;
    return {start, QPoint(bx, height() / 3), QPoint(bx, height() * 2 / 3), end};
}

QList<QPoint> TDiagramLink::ArrowHead() const
{
    const QList<QPoint> points = LinePoints();
    const QPoint from = points[points.size() - 2];
    const QPoint end = points.last();
    // a is the last segment's angle; pi is subtracted when the segment runs right or straight
    // down, so a points back from end toward from. For a straight-down line a becomes -pi/2 and
    // the head's sides rise about 6 pixels above end.
    double a = std::numbers::pi / 2;
    if (end.x() != from.x())
        a = std::atan(double(end.y() - from.y()) / double(end.x() - from.x()));
    if (end.x() >= from.x())
        a -= std::numbers::pi;
    return arrowPoints(end, a);
}

void TDiagramLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    // The line is drawn first and the filled head over its end.
    painter.drawPolyline(QPolygon(LinePoints()));
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon(ArrowHead()));
}

// --- Surface -----------------------------------------------------------------------------

TDiagram::TDiagram(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    // The surface takes its parent's window colour. In Build the parent is the white viewport,
    // which also makes the background of Picture white.
    if (parent) {
        QPalette p = palette();
        p.setColor(QPalette::Window, parent->palette().color(QPalette::Window));
        setPalette(p);
    }
}

TDiagram::~TDiagram()
{
    // The arrows lie below the boxes, so they come first among the children and are gone
    // before the boxes that list them: the boxes forget them beforehand.
    for (TDiagramNode *node : Nodes()) {
        node->Children.clear();
        node->Parents.clear();
        node->Links.clear();
    }
}

QList<TDiagramNode *> TDiagram::Nodes() const
{
    // Direct children only, and only boxes; the arrows and the title element are other types and
    // are skipped.
    return findChildren<TDiagramNode *>(QString(), Qt::FindDirectChildrenOnly);
}

void TDiagram::FitBox(const QRect &newBounds, const QRect &oldBounds)
{
    QSize size = this->size();
    // The far edges are compared as x+width and y+height.
    size = size.expandedTo(
        QSize(newBounds.x() + newBounds.width(), newBounds.y() + newBounds.height()));
    const bool shrunk = newBounds.x() + newBounds.width() < oldBounds.x() + oldBounds.width() ||
                        newBounds.y() + newBounds.height() < oldBounds.y() + oldBounds.height();
    // When either far edge moved in, the size is rebuilt from every box and the title, starting
    // from 100x40, so the surface can shrink as well as grow.
    if (shrunk) {
        size = QSize(100, 40);
        for (const TDiagramElement *box :
             findChildren<TDiagramElement *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect g = box->geometry();
            size = size.expandedTo(QSize(g.x() + g.width(), g.y() + g.height()));
        }
    }
    if (size != this->size())
        resize(size);
}

QImage TDiagram::Picture()
{
    // Filled first, so any area no child paints has the surface colour.
    QImage image(size(), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    render(&image);
    return image;
}

// --- Links -------------------------------------------------------------------------------

TDiagramNode *FindNode(TDiagram *diagram, int id)
{
    for (TDiagramNode *node : diagram->Nodes())
        if (node->ID == id)
            return node;
    return nullptr;
}

TDiagramLink *FindLink(TDiagramNode *parent, TDiagramNode *child)
{
    for (TDiagramLink *link : std::as_const(parent->Links))
        if (link->Target == child)
            return link;
    return nullptr;
}

void AddLink(TDiagramNode *parent, TDiagramNode *child)
{
    // A link already present is not added again, so each pair has one entry in each list and one
    // arrow.
    if (parent->Children.contains(child))
        return;
    parent->Children.append(child);
    child->Parents.append(parent);
    // The arrow is a child of the surface, lowered beneath the boxes, and listed in parent->Links
    // until RemoveLink deletes it.
    auto *link = new TDiagramLink(parent->parentWidget());
    link->Target = child;
    link->lower();
    link->show();
    parent->Links.append(link);
    PlaceLink(parent, child);
    parent->update();
    child->update();
}

void RemoveLink(TDiagramNode *parent, TDiagramNode *child)
{
    // A pair that is not linked is ignored.
    if (!parent->Children.contains(child))
        return;
    if (TDiagramLink *link = FindLink(parent, child)) {
        parent->Links.removeOne(link);
        delete link;
    }
    parent->Children.removeOne(child);
    child->Parents.removeOne(parent);
}

void PlaceLink(TDiagramNode *parent, TDiagramNode *child)
{
    const QRect p = parent->geometry();
    const QRect c = child->geometry();
    TDiagramLink *link = FindLink(parent, child);
    // AddLink gives every linked pair an arrow; a pair without one throws.
    if (!link)
        throw std::logic_error("Diagram link not found");
    // Reads both boxes' Level, so the levels must be set before an arrow is placed.
    link->SkipsLevel = child->Level - parent->Level > 1;
    // The arrow runs from the middle of the parent's bottom edge to the middle of the child's top
    // edge.
    SetPoints(link, QPoint(p.x() + p.width() / 2, p.y() + p.height()),
              QPoint(c.x() + c.width() / 2, c.y()));
}

void SetPoints(TDiagramLink *link, const QPoint &startPoint, const QPoint &endPoint)
{
    link->StartPoint = startPoint;
    link->EndPoint = endPoint;
    const int left = std::min(startPoint.x(), endPoint.x());
    const int top = std::min(startPoint.y(), endPoint.y());
    const int right = std::max(startPoint.x(), endPoint.x());
    const int bottom = std::max(startPoint.y(), endPoint.y());
    // The widget spans both ends plus kLinkMargin on every side, which leaves room for the bend
    // and the head.
    link->setGeometry(left - kLinkMargin, top - kLinkMargin, right - left + 2 * kLinkMargin,
                      bottom - top + 2 * kLinkMargin);
    link->update();
}

QStringList BuildDiagram(TDiagram *diagram, const QStringList &rows)
{
    const QList<diagram::TRowSpec> specs = diagram::ParseRows(rows);
    diagram::TDiagramLayout layout;
    QList<TDiagramNode *> nodes;
    // Boxes are added to nodes and to the layout in the same order, so layout index i is row i.
    for (const diagram::TRowSpec &spec : specs) {
        auto *node = new TDiagramNode(diagram);
        node->SetCaption(spec.Caption);
        node->ID = spec.ID;
        node->show();
        nodes.append(node);
        layout.AddNode(spec.ID);
    }
    for (int i = 0; i < specs.size(); ++i) {
        for (const int parentId : specs[i].ParentIDs) {
            // A parent that has no row of its own is left out.
            const int parent = layout.FindNode(parentId);
            // FindNode links to the first row that has the parent id.
            if (parent >= 0)
                layout.AddLink(parent, i);
        }
    }
    // Layout removes links that close loops; from here on only the layout's links are used.
    layout.Layout();

    // Every box as wide as the widest name needs (never narrower than the standard box),
    // the slots keeping their gap between boxes.
    int boxWidth = kNodeWidth;
    for (const TDiagramNode *node : std::as_const(nodes))
        boxWidth = std::max(boxWidth, node->CaptionWidth() + 2 * kCaptionMargin);
    // The gap between boxes stays SlotWidth - kNodeWidth = 10: with a widest caption of 150,
    // boxWidth is 162 and slotWidth 172.
    const int slotWidth = boxWidth + (diagram::TDiagramLayout::SlotWidth - kNodeWidth);

    QStringList broken;
    // Each removed link is listed as "parent caption -> child caption".
    for (const auto &[parent, child] : layout.BrokenLinks())
        broken << QStringLiteral("%1 -> %2")
                      .arg(plainCaption(nodes[parent]), plainCaption(nodes[child]));
    for (int i = 0; i < nodes.size(); ++i) {
        const diagram::TLayoutNode &placed = layout.Nodes()[i];
        // Levels and geometry are set before any AddLink, because AddLink places each arrow from
        // both boxes' geometry and levels.
        nodes[i]->Level = placed.Level;
        nodes[i]->Row = placed.Row;
        nodes[i]->HalfRow = placed.HalfRow;
        nodes[i]->setGeometry(QRect(layout.Position(i, slotWidth), QSize(boxWidth, kNodeHeight)));
    }
    // Only links the layout kept get an arrow.
    for (int i = 0; i < nodes.size(); ++i)
        for (const int child : layout.Nodes()[i].Children)
            AddLink(nodes[i], nodes[child]);
    // The parent each box is laid out under comes first.
    for (int i = 0; i < nodes.size(); ++i) {
        nodes[i]->Parents.clear();
        for (const int parent : layout.Nodes()[i].Parents)
            nodes[i]->Parents.append(nodes[parent]);
    }
    // Centres the title over the width the slots take, clamped at x 0. With 3 slots, slotWidth
    // 110, boxWidth 100 and a 200-wide title it goes to (220+100)/2 - 100 = 60.
    if (const int m = layout.MaxRow(); m > 1 && diagram->CaptionElement)
        diagram->CaptionElement->move(std::max(0, ((m - 1) * slotWidth + boxWidth) / 2 -
                                                      diagram->CaptionElement->width() / 2),
                                      0);
    // The surface is sized to hold every box and the title, and is at least 100x40.
    QSize size(100, 40);
    for (const TDiagramElement *box :
         diagram->findChildren<TDiagramElement *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = box->geometry();
        size = size.expandedTo(QSize(g.x() + g.width(), g.y() + g.height()));
    }
    diagram->resize(size);
    return broken;
}

// --- The window --------------------------------------------------------------------------

TfrmDiagram::TfrmDiagram(QWidget *parent) : QDialog(parent)
{
    buildUi();
}

TfrmDiagram::~TfrmDiagram() = default;

void TfrmDiagram::buildUi()
{
    setObjectName(QStringLiteral("frmDiagram"));
    setWindowTitle(QStringLiteral("Diagram"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(900, 600);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(4, 2, 4, 2);
    // Each tool button shows text only and joins the toolbar row in the order it is made.
    const auto button = [this, bar](const char *name, const QString &caption) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    btnOk = button("btnOk", QStringLiteral("Close"));
    btnPrint = button("btnPrint", QStringLiteral("Save"));
    btnFax = button("btnFax", QStringLiteral("E-Mail"));
    lblWarning = new QLabel(ToolBar1);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setStyleSheet(QStringLiteral("color: #a00000"));
    lblWarning->setWordWrap(true);
    lblWarning->setVisible(false);
    bar->addSpacing(12);
    bar->addWidget(lblWarning, 1);
    bar->addStretch(1);
    column->addWidget(ToolBar1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    ScrollBox0 = new QScrollArea(PageControl1);
    ScrollBox0->setObjectName(QStringLiteral("ScrollBox0"));
    QPalette white = ScrollBox0->palette();
    white.setColor(QPalette::Window, Qt::white);
    ScrollBox0->setPalette(white);
    ScrollBox0->setBackgroundRole(QPalette::Window);
    ScrollBox0->setAutoFillBackground(true);
    ScrollBox0->viewport()->setPalette(white);
    ScrollBox0->viewport()->setAutoFillBackground(true);
    // Not resizable, so the scroll area keeps the diagram at its own size and scrolls it.
    ScrollBox0->setWidgetResizable(false);
    // A chart smaller than the window stands in its middle, not in a corner.
    ScrollBox0->setAlignment(Qt::AlignCenter);
    PageControl1->addTab(ScrollBox0, QStringLiteral("Diagram"));
    tvOffice = new QTreeWidget(PageControl1);
    tvOffice->setObjectName(QStringLiteral("tvOffice"));
    tvAdjuster = new QTreeWidget(PageControl1);
    tvAdjuster->setObjectName(QStringLiteral("tvAdjuster"));
    // The office and adjuster tabs exist but stay hidden.
    PageControl1->setTabVisible(PageControl1->addTab(tvOffice, QStringLiteral("By Office")), false);
    PageControl1->setTabVisible(PageControl1->addTab(tvAdjuster, QStringLiteral("By Adjuster")),
                                false);
    column->addWidget(PageControl1, 1);

    SD = new QFileDialog(this);
    SD->setObjectName(QStringLiteral("SD"));
    SD->setAcceptMode(QFileDialog::AcceptSave);
    SD->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, so the file name box that saveOrMail clears is a widget inside it.
    SD->setOption(QFileDialog::DontUseNativeDialog);
    ucl::FitFileDialog(SD);
    SD->setNameFilters({kJpegFilter, kBitmapFilter});
    SD->setDefaultSuffix(QStringLiteral("jpg"));
    // With the bitmap filter chosen, a name typed without a suffix ends in .bmp; any other filter
    // gives .jpg.
    connect(SD, &QFileDialog::filterSelected, this, [this](const QString &filter) {
        SD->setDefaultSuffix(filter == kBitmapFilter ? QStringLiteral("bmp")
                                                     : QStringLiteral("jpg"));
    });

    Email1 = new TEmail(this);
    Email1->setObjectName(QStringLiteral("Email1"));
    Email1->ShowDialog = true;

    connect(btnOk, &QToolButton::clicked, this, &TfrmDiagram::btnOkClick);
    connect(btnPrint, &QToolButton::clicked, this, &TfrmDiagram::btnPrintClick);
    connect(btnFax, &QToolButton::clicked, this, &TfrmDiagram::btnFaxClick);
}

void TfrmDiagram::Build(const QString &title, const QStringList &rows)
{
    setWindowTitle(title + QStringLiteral(" - Diagram"));
    // setWidget hands the new surface to the scroll area.
    Diagram = new TDiagram(ScrollBox0->viewport());
    Diagram->setObjectName(QStringLiteral("Diagram"));
    ScrollBox0->setWidget(Diagram);
    // The title element exists before BuildDiagram, which centres it and counts it in the surface
    // size.
    Diagram->CaptionElement = new TDiagramCaption(Diagram);
    Diagram->CaptionElement->setObjectName(QStringLiteral("CaptionElement"));
    Diagram->CaptionElement->SetCaption(title);
    // The title box as wide as the title needs, never narrower than 200.
    Diagram->CaptionElement->setGeometry(
        0, 0, std::max(200, Diagram->CaptionElement->CaptionWidth() + 2 * kCaptionMargin), 40);
    const QStringList broken = BuildDiagram(Diagram, rows);
    if (!broken.isEmpty()) {
        qCWarning(lcDiagram) << "links left out of the diagram because they close a loop:"
                             << broken;
        lblWarning->setText(QStringLiteral("Left out because they close a loop: %1")
                                .arg(broken.join(QLatin1String("; "))));
        lblWarning->setVisible(true);
    }
    PageControl1->setCurrentIndex(0);
}

TfrmDiagram *TfrmDiagram::ShowDiagram(const QString &title, const QStringList &rows, bool modal)
{
    // A modal window is maximised, run until it closes, deleted here, and nullptr is returned.
    // Otherwise the window deletes itself on close and stays on top, and the returned pointer is
    // valid only until then.
    auto *window = new TfrmDiagram;
    window->m_modal = modal;
    window->Build(title, rows);
    if (modal) {
        window->setWindowState(Qt::WindowMaximized);
        window->exec();
        delete window;
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
    window->showMaximized();
    return window;
}

void TfrmDiagram::btnOkClick()
{
    // accept ends exec for a modal window; close deletes a modeless one through WA_DeleteOnClose.
    if (m_modal)
        accept();
    else
        close();
}

void TfrmDiagram::btnPrintClick()
{
    // Mails only when the signal comes from btnFax; from btnPrint it saves.
    saveOrMail(sender() == btnFax);
}

void TfrmDiagram::btnFaxClick()
{
    saveOrMail(true);
}

void TfrmDiagram::saveOrMail(bool mail)
{
    // Nothing is drawn before Build, so there is nothing to save or mail.
    if (!Diagram)
        return;
    // The picture is taken once, before any dialog opens over the window.
    const QImage picture = Diagram->Picture();
    QString fileName;
    if (mail) {
        // A fresh name in the run's private folder: nobody else can read or replace it, and
        // an earlier mail's picture is never overwritten while its mail may still be open.
        const QString folder = ucl::RunTempFolder();
        if (folder.isEmpty()) {
            formMessages().error(
                this, windowTitle(),
                QStringLiteral("The program's temporary folder is not available."));
            return;
        }
        // A fresh folder of its own, so the attachment keeps the diagram's name.
        QTemporaryDir dir(folder + QStringLiteral("diagram-XXXXXX"));
        if (!dir.isValid()) {
            formMessages().error(
                this, windowTitle(),
                QStringLiteral("The diagram could not be written: %1").arg(dir.errorString()));
            return;
        }
        // The folder and file stay after dir goes out of scope, so the mail can still attach the
        // file; only a failed write removes them.
        dir.setAutoRemove(false);
        fileName = dir.filePath(kMailFileName);
        QString reason;
        if (!files::WriteWholeFile(fileName, pictureWriter(picture, "jpeg"), &reason)) {
            dir.remove();
            formMessages().error(
                this, windowTitle(),
                QStringLiteral("The diagram could not be written: %1").arg(reason));
            return;
        }
        // Only the owner may read or write the mailed picture.
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        // Each save starts with an empty name (selecting an empty file name leaves the last
        // one in the box, where Enter would take it).
        if (auto *name = SD->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->clear();
        if (SD->exec() != QDialog::Accepted || SD->selectedFiles().isEmpty())
            return;
        fileName = SD->selectedFiles().constFirst();
        // The name's own extension decides the format ("x.bmp" is a bitmap whichever filter
        // was chosen); the filter decides for any other name.
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        // "x.bmp" is a bitmap even with the JPEG filter, "x.png" is a bitmap with the bitmap
        // filter, and "x.png" with the JPEG filter is JPEG.
        const bool bitmap = suffix == u"bmp" || (suffix != u"jpg" && suffix != u"jpeg" &&
                                                 SD->selectedNameFilter() == kBitmapFilter);
        QString reason;
        if (!files::WriteWholeFile(fileName, pictureWriter(picture, bitmap ? "bmp" : "jpeg"),
                                   &reason)) {
            formMessages().error(this, windowTitle(),
                                 QStringLiteral("The diagram could not be saved as \"%1\": %2")
                                     .arg(fileName, reason));
            return;
        }
    }
    if (mail) {
        // m_lastMailFile keeps the path of the last mailed picture.
        m_lastMailFile = fileName;
        Email1->SetSubject(MailSubject());
        // Only the new picture is attached; earlier attachments are cleared.
        Email1->Attachment.clear();
        Email1->Attachment.append(fileName);
        Email1->ShowDialog = true;
        // A message the user chose not to have as a file (no mail client) is no error.
        if (const int code = Email1->SendMail(); code != 0 && code != mail::UserAbort)
            formMessages().error(this, windowTitle(), Email1->LastErrorText());
    }
    Diagram->update();
}
