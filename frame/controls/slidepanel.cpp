/*
 * A panel with a drag handle along one edge. Contents margins keep children off the bevel frame
 * and the handle. The minimum and maximum sizes reach the parent's layout as size constraints and
 * a size hint. Pressing the handle records the start; dragging resizes along one axis, either live
 * or, in line mode, by moving a rubber-band outline that is applied on release. With
 * KeepProportion the panel records its geometry as fractions of its parent on each move or resize
 * and rescales from them whenever the parent is resized.
 */
#include "frame/controls/slidepanel.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// A raised or lowered frame `width` pixels wide round `rect`, shrinking `rect` by it.
void frame3D(QPainter &painter, QRect &rect, const QColor &topLeft, const QColor &bottomRight,
             int width)
{
    // Each pass draws one ring and shrinks rect by a pixel on every side; a collapsed rect stops
    // the loop early.
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    }
}

// A rectangle given by its edges, the right and bottom edges outside it.
QRect edges(int left, int top, int right, int bottom)
{
    // edges(0, 0, 6, 99) gives x 0, width 6, height 99.
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

TSlidePanel::TSlidePanel(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // The minimum starts at exactly the frame plus the handle.
    m_minSize = MinimumExtent();
    handleChanged();
}

TSlidePanel::~TSlidePanel()
{
    // Removes this panel's filter from the watched parent, if any.
    watchParent(false);
}

int TSlidePanel::bevelExtent() const
{
    // A border of 0 with one bevel of width 1 gives 1, so MinimumExtent is the handle thickness +
    // 2.
    int extent = m_borderWidth;
    if (m_bevelOuter != bvNone)
        extent += m_bevelWidth;
    if (m_bevelInner != bvNone)
        extent += m_bevelWidth;
    return extent;
}

int TSlidePanel::MinimumExtent() const
{
    return m_thickness + 2 * bevelExtent();
}

int TSlidePanel::extentOf(const QRect &bounds) const
{
    return horizontal() ? bounds.width() : bounds.height();
}

void TSlidePanel::setHandlePosition(THandlePosition value)
{
    // A docked panel takes only the handle on its inner side; alNone and alClient take any side.
    const bool fits =
        m_align == alNone || m_align == alClient || (m_align == alTop && value == hpBottom) ||
        (m_align == alBottom && value == hpTop) || (m_align == alLeft && value == hpRight) ||
        (m_align == alRight && value == hpLeft);
    if (!fits || value == m_handlePosition)
        return;
    m_handlePosition = value;
    handleChanged();
}

void TSlidePanel::setAlign(TAlign value)
{
    // Each docked alignment forces the handle onto the side facing the free space.
    m_align = value;
    switch (value) {
    case alTop:
        m_handlePosition = hpBottom;
        break;
    case alBottom:
        m_handlePosition = hpTop;
        break;
    case alLeft:
        m_handlePosition = hpRight;
        break;
    case alRight:
        m_handlePosition = hpLeft;
        break;
    case alNone:
    case alClient:
        break;
    }
    handleChanged();
}

void TSlidePanel::setHandleVisible(bool value)
{
    if (value == m_handleVisible)
        return;
    m_handleVisible = value;
    // Showing the handle recomputes its thickness, and updateThickness calls handleChanged; hiding
    // only needs the margins redone.
    if (value)
        updateThickness();
    else
        handleChanged();
}

void TSlidePanel::setHandleCaption(const QString &value)
{
    if (value == m_handleCaption)
        return;
    m_handleCaption = value;
    updateThickness();
}

void TSlidePanel::setHandleDisabled(bool value)
{
    if (value == m_handleDisabled)
        return;
    m_handleDisabled = value;
    handleChanged();
}

void TSlidePanel::setMinSize(int value)
{
    // The minimum never drops below frame plus handle: asking 10 with MinimumExtent 12 gives 12,
    // and a smaller maximum is pulled up to it.
    m_minSize = std::max(value, MinimumExtent());
    if (m_maxSize > 0 && m_maxSize < m_minSize)
        m_maxSize = m_minSize;
    reapplyBounds();
}

void TSlidePanel::setMaxSize(int value)
{
    // 0 means no maximum; a value below the minimum is raised to it.
    m_maxSize = (value == 0 || value >= m_minSize) ? value : m_minSize;
    reapplyBounds();
}

void TSlidePanel::reapplyBounds()
{
    updateSizePolicy();
    // Until bounds are given, a parent's layout sizes the panel by its contents, within the
    // limits that updateSizePolicy sets.
    if (m_hint.isValid())
        SetBounds(geometry());
}

void TSlidePanel::setBorderWidth(int value)
{
    // Frame widths feed MinimumExtent, so the current minimum goes through setMinSize again.
    m_borderWidth = std::max(0, value);
    setMinSize(m_minSize);
    handleChanged();
}

void TSlidePanel::setBevelWidth(int value)
{
    // Bevel width stays at least 1.
    m_bevelWidth = std::max(1, value);
    setMinSize(m_minSize);
    handleChanged();
}

void TSlidePanel::setBevelOuter(TBevel value)
{
    m_bevelOuter = value;
    setMinSize(m_minSize);
    handleChanged();
}

void TSlidePanel::setBevelInner(TBevel value)
{
    m_bevelInner = value;
    setMinSize(m_minSize);
    handleChanged();
}

void TSlidePanel::updateThickness()
{
    if (m_handleCaption.isEmpty()) {
        m_thickness = DefaultThickness;
    } else {
        // The handle is one text line plus 2 pixels, and the minimum grows if the frame and handle
        // no longer fit.
        m_thickness = fontMetrics().height() + 2;
        if (MinimumExtent() > m_minSize)
            setMinSize(MinimumExtent());
    }
    handleChanged();
}

void TSlidePanel::handleChanged()
{
    // The children keep off the handle: it is taken off the contents of its side.
    const int frame = bevelExtent();
    const int handle = m_handleVisible ? m_thickness : 0;
    // A frame of 2 and a right handle 8 thick give margins 2, 2, 10, 2.
    setContentsMargins(frame + (m_handlePosition == hpLeft ? handle : 0),
                       frame + (m_handlePosition == hpTop ? handle : 0),
                       frame + (m_handlePosition == hpRight ? handle : 0),
                       frame + (m_handlePosition == hpBottom ? handle : 0));
    updateSizePolicy();
    update();
}

void TSlidePanel::updateSizePolicy()
{
    // A docked panel keeps the size along its handle's axis that the drags give it; the
    // parent's layout reads it from the size hint and the limits from the size constraints.
    const bool docked = m_align != alNone && m_align != alClient;
    // A Fixed policy along the axis makes the layout use the size hint, which SetBounds sets.
    const QSizePolicy::Policy along = docked ? QSizePolicy::Fixed : QSizePolicy::Preferred;
    // With no maximum the panel can grow to QWIDGETSIZE_MAX.
    const int maximum = m_maxSize > 0 ? m_maxSize : QWIDGETSIZE_MAX;
    if (horizontal()) {
        setSizePolicy(along, QSizePolicy::Preferred);
        setMinimumSize(m_minSize, 0);
        setMaximumSize(maximum, QWIDGETSIZE_MAX);
    } else {
        setSizePolicy(QSizePolicy::Preferred, along);
        setMinimumSize(0, m_minSize);
        setMaximumSize(QWIDGETSIZE_MAX, maximum);
    }
    updateGeometry();
}

QRect TSlidePanel::HandleRect() const
{
    if (!m_handleVisible)
        return {};
    // The far edges stop at w - 1 and h - 1: at width 100 and thickness 8 a right handle covers x
    // 92..98.
    const int w = width();
    const int h = height();
    const int t = m_thickness;
    switch (m_handlePosition) {
    case hpLeft:
        return edges(0, 0, t, h - 1);
    case hpRight:
        return edges(w - t, 0, w - 1, h - 1);
    case hpTop:
        return edges(0, 0, w - 1, t);
    case hpBottom:
        return edges(0, h - t, w - 1, h - 1);
    }
    return {};
}

bool TSlidePanel::PointOnHandle(QPoint point) const
{
    // A disabled handle still shows but takes no hover or drag.
    return !m_handleDisabled && HandleRect().contains(point);
}

void TSlidePanel::SetBounds(const QRect &bounds)
{
    QRect r = bounds;
    // The extent along the axis is clamped to the minimum, then to any maximum; the other axis
    // keeps the given size.
    int extent = std::max(extentOf(r), m_minSize);
    if (m_maxSize > 0)
        extent = std::min(extent, m_maxSize);
    if (horizontal())
        r.setWidth(extent);
    else
        r.setHeight(extent);
    setGeometry(r);
    // The size is kept as the hint so a parent layout keeps what was set.
    m_hint = r.size();
    updateGeometry();
    // During proportional placement the stored fractions stay as they are, so rounding cannot pile
    // up over repeated parent resizes.
    if (!m_placing)
        recordProportions();
}

QSize TSlidePanel::sizeHint() const
{
    // Starts from the contents' hint, or the current size if that is invalid, then replaces the
    // handle axis with the last bounds.
    QSize hint = QWidget::sizeHint();
    if (!hint.isValid())
        hint = size();
    if (m_hint.isValid()) {
        if (horizontal())
            hint.setWidth(m_hint.width());
        else
            hint.setHeight(m_hint.height());
    }
    return hint;
}

void TSlidePanel::setKeepProportion(bool value)
{
    if (value == m_keepProportion)
        return;
    m_keepProportion = value;
    watchParent(value);
    // Fractions are taken at once so the next parent resize has something to scale from.
    if (value)
        recordProportions();
}

void TSlidePanel::watchParent(bool on)
{
    // Each panel watches its parent's resizes through its own event filter, so panels on
    // one parent come and go in any order without handing anything to each other.
    if (m_watchedParent) {
        // The old parent is always released first, so a parent change never leaves it watched.
        m_watchedParent->removeEventFilter(this);
        m_watchedParent = nullptr;
    }
    if (on && parentWidget()) {
        m_watchedParent = parentWidget();
        m_watchedParent->installEventFilter(this);
    }
}

void TSlidePanel::recordProportions()
{
    const QWidget *parent = parentWidget();
    // A missing or empty parent records nothing, which also avoids a division by zero.
    if (!parent || parent->width() <= 0 || parent->height() <= 0)
        return;
    const QRect r = geometry();
    m_propLeft = double(r.x()) / parent->width();
    m_propWidth = double(r.width()) / parent->width();
    m_propTop = double(r.y()) / parent->height();
    m_propHeight = double(r.height()) / parent->height();
}

void TSlidePanel::placeByProportions()
{
    const QWidget *parent = parentWidget();
    if (!parent || parent->width() <= 0 || parent->height() <= 0)
        return;
    // Negative fractions mark none recorded since the last parent change, so the current geometry
    // is taken first.
    if (m_propLeft < 0 || m_propWidth < 0 || m_propTop < 0 || m_propHeight < 0)
        recordProportions();
    const double w = parent->width();
    const double h = parent->height();
    m_placing = true;
    // A parent 800 wide with left 0.25 and width 0.5 gives x 200 and width 400.
    SetBounds(int(std::lround(w * m_propLeft)), int(std::lround(h * m_propTop)),
              int(std::lround(w * m_propWidth)), int(std::lround(h * m_propHeight)));
    m_placing = false;
}

bool TSlidePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        placeByProportions();
    // The parent's event is only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

bool TSlidePanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentAboutToChange:
        // The filter leaves the old parent before the parent changes.
        watchParent(false);
        break;
    case QEvent::ParentChange:
        // Fractions of the old parent do not apply to the new one.
        m_propLeft = m_propWidth = m_propTop = m_propHeight = -1;
        if (m_keepProportion) {
            watchParent(true);
            recordProportions();
        }
        break;
    case QEvent::FontChange:
        // The caption's handle is as thick as the text is high.
        if (!m_handleCaption.isEmpty())
            updateThickness();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Every move or resize other than proportional placement refreshes the fractions.
        if (!m_placing)
            recordProportions();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TSlidePanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_handleVisible ||
        !PointOnHandle(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // m_dragMax is the largest size the drag may reach. In a parent 400 wide, a panel at x 50 and
    // width 100 gets 150 with a left handle (right edge fixed) and 350 with a right one.
    const QRect r = geometry();
    const QRect area = parentWidget() ? parentWidget()->rect() : QRect();
    switch (m_handlePosition) {
    case hpLeft:
        m_dragMax = r.width() + r.x();
        break;
    case hpRight:
        m_dragMax = area.width() - r.x();
        break;
    case hpTop:
        m_dragMax = r.y() + r.height();
        break;
    case hpBottom:
        m_dragMax = area.height() - r.y();
        break;
    }
    // A set maximum lowers the drag limit further.
    if (m_maxSize > 0 && m_maxSize < m_dragMax)
        m_dragMax = m_maxSize;
    m_pressPoint = event->globalPosition().toPoint();
    m_pressBounds = r;
    // In line mode a rubber band on the parent shows the handle's strip at the size the panel
    // would take.
    if (m_slideType == stLine && parentWidget()) {
        if (!m_outline) {
            m_outline = new QRubberBand(QRubberBand::Line, parentWidget());
            m_outline->setObjectName(QStringLiteral("SlideOutline"));
        }
        m_outline->setGeometry(outlineAt(extentOf(r)));
        m_outline->show();
        m_outline->raise();
    }
    event->accept();
}

void TSlidePanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click ends any drag in progress.
    m_pressPoint = NoDrag;
    if (event->button() != Qt::LeftButton || !m_handleVisible ||
        !PointOnHandle(event->position().toPoint())) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Double-clicking collapses the panel to its minimum along its axis.
    if (m_minSize > 0) {
        QRect r = geometry();
        if (horizontal())
            r.setWidth(m_minSize);
        else
            r.setHeight(m_minSize);
        SetBounds(r);
    }
    event->accept();
}

int TSlidePanel::limitedSize(QPoint globalPos) const
{
    // Global positions are used because the panel itself may move during a live drag. With a left
    // handle, start 150 and the pointer 20 to the left, the size is 170.
    const QPoint offset = globalPos - m_pressPoint;
    const int start = extentOf(m_pressBounds);
    int size = start;
    switch (m_handlePosition) {
    case hpLeft:
        size = start - offset.x();
        break;
    case hpRight:
        size = start + offset.x();
        break;
    case hpTop:
        size = start - offset.y();
        break;
    case hpBottom:
        size = start + offset.y();
        break;
    }
    // The minimum is applied last, so it wins when m_dragMax is below it.
    return std::max(std::min(size, m_dragMax), m_minSize);
}

QRect TSlidePanel::boundsForSize(int size) const
{
    QRect r = m_pressBounds;
    switch (m_handlePosition) {
    case hpLeft: // the right edge stays
        // Press bounds at x 50 and width 100 with size 120 give left 30, and the right edge stays
        // at 150.
        r.setLeft(m_pressBounds.x() + m_pressBounds.width() - size);
        break;
    case hpRight:
        r.setWidth(size);
        break;
    case hpTop: // the bottom edge stays
        r.setTop(m_pressBounds.y() + m_pressBounds.height() - size);
        break;
    case hpBottom:
        r.setHeight(size);
        break;
    }
    return r;
}

QRect TSlidePanel::outlineAt(int size) const
{
    // The outline is the handle's strip of the bounds the size would give.
    const QRect b = boundsForSize(size);
    const int t = m_thickness;
    switch (m_handlePosition) {
    case hpLeft:
        return QRect(b.x(), b.y(), t, b.height());
    case hpRight:
        return QRect(b.x() + b.width() - t, b.y(), t, b.height());
    case hpTop:
        return QRect(b.x(), b.y(), b.width(), t);
    case hpBottom:
        return QRect(b.x(), b.y() + b.height() - t, b.width(), t);
    }
    return b;
}

void TSlidePanel::mouseMoveEvent(QMouseEvent *event)
{
    // The split cursor shows over an enabled handle.
    if (PointOnHandle(event->position().toPoint()))
        setCursor(horizontal() ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
    // Only a left-button drag that began on the handle resizes; m_pressPoint is NoDrag otherwise.
    if (!(event->buttons() & Qt::LeftButton) || m_pressPoint == NoDrag) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int size = limitedSize(event->globalPosition().toPoint());
    // Line mode moves only the outline; the other slide type resizes live.
    if (m_slideType == stLine) {
        if (m_outline)
            m_outline->setGeometry(outlineAt(size));
    } else {
        SetBounds(boundsForSize(size));
    }
    event->accept();
}

void TSlidePanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_slideType == stLine && m_pressPoint != NoDrag) {
        if (m_outline)
            m_outline->hide();
        // In line mode the size is applied once, on release, from the final pointer position.
        SetBounds(boundsForSize(limitedSize(event->globalPosition().toPoint())));
    }
    m_pressPoint = NoDrag;
    QWidget::mouseReleaseEvent(event);
}

void TSlidePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    // Painting order: background, outer bevel, border gap, inner bevel, then the handle.
    painter.fillRect(rect(), pal.color(backgroundRole()));
    QRect r = rect();
    const QColor light = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);
    if (m_bevelOuter != bvNone)
        frame3D(painter, r, m_bevelOuter == bvRaised ? light : shadow,
                m_bevelOuter == bvRaised ? shadow : light, m_bevelWidth);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    if (m_bevelInner != bvNone)
        frame3D(painter, r, m_bevelInner == bvRaised ? light : shadow,
                m_bevelInner == bvRaised ? shadow : light, m_bevelWidth);
    if (m_handleVisible)
        paintHandle(painter);
}

void TSlidePanel::paintHandle(QPainter &painter)
{
    // Edges as numbers, the right and bottom ones outside the area, as the handle is measured.
    const int inset = bevelExtent();
    int left = inset;
    int top = inset;
    int right = width() - inset;
    int bottom = height() - inset;
    const int t = m_thickness;
    const QPalette &pal = palette();

    if (!m_handleCaption.isEmpty()) {
        const QFontMetrics metrics = fontMetrics();
        const int w = metrics.horizontalAdvance(m_handleCaption);
        // The text height is t - 2, matching the thickness a caption gives of font height + 2.
        const int textHeight = t - 2;
        const auto drawText = [&](QPainter &p, int x, int y) {
            p.setPen(pal.color(QPalette::WindowText));
            p.setFont(font());
            p.drawText(QRect(x, y, w, textHeight),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_handleCaption);
        };
        switch (m_handlePosition) {
        case hpTop:
            drawText(painter, left + 1, top + 1);
            // The grip's area starts after the caption.
            left += w + 2;
            break;
        case hpBottom:
            drawText(painter, left + 1, bottom - t + 1);
            left += w + 4;
            break;
        case hpLeft:
        case hpRight: {
            // Turned a quarter: clockwise on the left (read from top to bottom), the other
            // way on the right.
            QImage text(std::max(w, 1), std::max(textHeight, 1), QImage::Format_ARGB32);
            // The caption is drawn into an image on the background colour and turned, so vertical
            // handles show it running along the edge.
            text.fill(pal.color(backgroundRole()));
            {
                QPainter p(&text);
                drawText(p, 0, 0);
            }
            const QImage turned =
                text.transformed(QTransform().rotate(m_handlePosition == hpLeft ? 90 : -90));
            if (m_handlePosition == hpLeft)
                painter.drawImage(left + 1, top + 1, turned);
            else
                painter.drawImage(right - t + 1, top + 1, turned);
            // Vertical captions take w + 4 pixels downward from the top.
            top += w + 4;
            break;
        }
        }
    }

    // A disabled handle shows its caption but no grip.
    if (m_handleDisabled)
        return;
    // d centres the 2-pixel grip in the handle: t 8 gives d 3, so a right grip spans right - 5 to
    // right - 3.
    const int d = (t - 2) / 2;
    switch (m_handlePosition) {
    case hpLeft:
        left += d;
        right = left + 2;
        break;
    case hpRight:
        right -= d;
        left = right - 2;
        break;
    case hpTop:
        top += d;
        bottom = top + 2;
        break;
    case hpBottom:
        bottom -= d;
        top = bottom - 2;
        break;
    }
    // The grip gets a one-pixel light/dark frame and is skipped when the caption leaves it no
    // room.
    QRect grip = edges(left, top, right, bottom);
    if (grip.width() > 0 && grip.height() > 0)
        frame3D(painter, grip, pal.color(QPalette::Light), pal.color(QPalette::Dark), 1);
}
