/*
 * Two arrow buttons that step a position one unit down or up within Min..Max. A press only records
 * the button when that button can still move the position. Moves then track whether the pointer is
 * still over it, so it is drawn sunken only there. A release inside steps the position and emits
 * OnClick. Drawing greys an arrow out whenever its button cannot scroll.
 */
#include "frame/controls/scroller.h"

#include <QMouseEvent>
#include <QPainter>

TrbScroller::TrbScroller(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Width 33: the left button is drawn at x 0..16 and the right one at 16..32, sharing one pixel
    // column.
    setFixedSize(NominalWidth - 1, ScrollerHeight);
}

void TrbScroller::setMin(int value)
{
    // A minimum at or above the maximum is rejected; an accepted one clamps the position again.
    if (value < m_max && value != m_min) {
        m_min = value;
        setPosition(m_position);
        update();
    }
}

void TrbScroller::setMax(int value)
{
    if (value > m_min && value != m_max) {
        m_max = value;
        setPosition(m_position);
        update();
    }
}

void TrbScroller::setPosition(int value)
{
    // qMax keeps the bounds in order for qBound when Min and Max are both still 0, the starting
    // state.
    value = qBound(m_min, value, qMax(m_min, m_max));
    if (value != m_position) {
        m_position = value;
        update();
    }
}

QSize TrbScroller::sizeHint() const
{
    return QSize(NominalWidth - 1, ScrollerHeight);
}

QRect TrbScroller::buttonRect(Button button) const
{
    // The right button is the left one shifted by half the nominal width.
    const QRect left(0, 0, NominalWidth / 2, ScrollerHeight);
    // Hit areas are x 0..16 and 17..33; the drawing in drawButton places the right button from x
    // 16.
    return button == Button::Right ? left.translated(NominalWidth / 2, 0) : left;
}

bool TrbScroller::canScroll(Button button) const
{
    if (button == Button::Left)
        return m_position > m_min;
    if (button == Button::Right)
        return m_position < m_max;
    return false;
}

void TrbScroller::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The side is chosen by x alone: below 17 is the left button.
    const Button button = event->position().x() < NominalWidth / 2 ? Button::Left : Button::Right;
    // A press on a button that cannot scroll leaves nothing held, so move and release ignore it.
    if (!canScroll(button))
        return;
    m_pressed = button;
    m_down = true;
    update();
}

void TrbScroller::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed == Button::None)
        return;
    const bool inside = buttonRect(m_pressed).contains(event->position().toPoint());
    // Repaints only when the pointer crosses the held button's edge.
    if (inside != m_down) {
        m_down = inside;
        update();
    }
}

void TrbScroller::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed == Button::None || event->button() != Qt::LeftButton)
        return;
    const Button button = m_pressed;
    const bool inside = buttonRect(button).contains(event->position().toPoint());
    // The held state is cleared before the step, so the repaint shows the button released.
    m_pressed = Button::None;
    m_down = false;
    update();
    if (inside) {
        // setPosition clamps the step; OnClick follows every release inside the button.
        setPosition(m_position + (button == Button::Left ? -1 : 1));
        emit OnClick();
    }
}

void TrbScroller::drawButton(QPainter &painter, Button button) const
{
    // The right button starts at 34 / 2 - 1 = 16, one pixel left of its hit area.
    const int x = button == Button::Left ? 0 : NominalWidth / 2 - 1;
    const QRect r(x, 0, ButtonWidth, ScrollerHeight);
    const bool pressed = m_pressed == button && m_down;
    const bool enabled = canScroll(button);
    const QPalette &pal = palette();

    painter.fillRect(r, pal.color(QPalette::Button));
    // A raised (or, pressed, sunken) button frame.
    const QColor topLeft = pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
    const QColor bottomRight = pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow);
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    painter.setPen(bottomRight);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
    // The extra dark inner line gives the raised button depth and is left off when it is pressed.
    if (!pressed) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    }

    // The arrow: a small filled triangle, greyed out when the button cannot scroll.
    const int shift = pressed ? 1 : 0;
    // For the raised left button cx = 0 + 8 = 8 and cy = 9, so the tip is at (6, 9) and the base
    // runs x 9 from y 6 to 12.
    const int cx = r.left() + ButtonWidth / 2 + shift;
    const int cy = r.top() + ScrollerHeight / 2 + shift;
    QPolygon arrow;
    if (button == Button::Left)
        arrow << QPoint(cx - 2, cy) << QPoint(cx + 1, cy - 3) << QPoint(cx + 1, cy + 3);
    else
        arrow << QPoint(cx + 2, cy) << QPoint(cx - 1, cy - 3) << QPoint(cx - 1, cy + 3);
    const QColor arrowColor = enabled ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Dark);
    painter.setPen(arrowColor);
    painter.setBrush(arrowColor);
    painter.drawPolygon(arrow);
    painter.setBrush(Qt::NoBrush);
}

void TrbScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With WA_OpaquePaintEvent the widget gets no background erase first, so it fills its whole
    // rectangle itself.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    drawButton(painter, Button::Left);
    drawButton(painter, Button::Right);
}
