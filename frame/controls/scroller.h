#pragma once

// The tab set's pair of arrow buttons that scroll its row back and forth by one tab.

#include <QWidget>

class TrbScroller : public QWidget
{
    Q_OBJECT
public:
    // Each button picture is 17 x 18 pixels; the pair nominally spans 34.
    static constexpr int ButtonWidth = 17;
    static constexpr int NominalWidth = 34;
    static constexpr int ScrollerHeight = 18;

    explicit TrbScroller(QWidget *parent = nullptr);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    // Min is taken only below Max, Max only above Min; Position is clamped to Min..Max.
    void setMin(int value);
    void setMax(int value);
    void setPosition(int value);

    QSize sizeHint() const override;

signals:
    // A button was released inside itself and moved the position.
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Button
    {
        None,
        Left,
        Right
    };
    QRect buttonRect(Button button) const;
    bool canScroll(Button button) const;
    void drawButton(QPainter &painter, Button button) const;

    int m_min = 0;
    int m_max = 0;
    int m_position = 0;
    Button m_pressed = Button::None; // button held down by the mouse
    bool m_down = false;             // the mouse is inside the held button
};
