/*
 * A flat tool button that, when its caption is hidden, asks the style to paint only its icon,
 * while the text stays set on the button.
 */
#include "frame/controls/speedbutton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

TqvSpeedButton::TqvSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TqvSpeedButton::setCaptionHidden(bool value)
{
    if (value == m_captionHidden)
        return;
    m_captionHidden = value;
    update();
}

void TqvSpeedButton::paintEvent(QPaintEvent *event)
{
    if (!m_captionHidden) {
        QToolButton::paintEvent(event);
        return;
    }
    // The glyph alone, placed by the style as a button without text would place it.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Only this copy of the option loses the text, so text(), and with it the accelerator, is left
    // as it was.
    option.text.clear();
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
