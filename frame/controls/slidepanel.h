#pragma once

// A panel with a grab handle along one edge: dragging the handle resizes the panel between a
// minimum and a maximum size, a double click collapses it, and it can keep its place and size
// in proportion to its parent.

#include <QPoint>
#include <QRect>
#include <QWidget>

class QRubberBand;

class TSlidePanel : public QWidget
{
    Q_OBJECT
public:
    enum THandlePosition
    {
        hpLeft,
        hpRight,
        hpTop,
        hpBottom
    };
    enum TSlideType
    {
        stLine, // an outline follows the mouse; the size changes on release
        stFull  // the size changes while dragging
    };
    // The edge the panel is docked to; it decides which edge may carry the handle and along
    // which axis the parent's layout keeps the panel's size.
    enum TAlign
    {
        alNone,
        alTop,
        alBottom,
        alLeft,
        alRight,
        alClient
    };
    enum TBevel
    {
        bvNone,
        bvLowered,
        bvRaised
    };

    static constexpr int DefaultThickness = 4;

    explicit TSlidePanel(QWidget *parent = nullptr);
    ~TSlidePanel() override;

    THandlePosition HandlePosition() const { return m_handlePosition; }
    // A position that does not fit the alignment is ignored.
    void setHandlePosition(THandlePosition value);
    bool HandleVisible() const { return m_handleVisible; }
    void setHandleVisible(bool value);
    QString HandleCaption() const { return m_handleCaption; }
    void setHandleCaption(const QString &value);
    bool HandleDisabled() const { return m_handleDisabled; }
    void setHandleDisabled(bool value);
    TSlideType SlideType() const { return m_slideType; }
    void setSlideType(TSlideType value) { m_slideType = value; }
    int MinSize() const { return m_minSize; }
    // Raised to the handle's minimum extent.
    void setMinSize(int value);
    int MaxSize() const { return m_maxSize; }
    // 0 removes the limit; a value below MinSize stores MinSize.
    void setMaxSize(int value);
    bool KeepProportion() const { return m_keepProportion; }
    void setKeepProportion(bool value);
    TAlign Align() const { return m_align; }
    // Also moves the handle to the free edge.
    void setAlign(TAlign value);

    // The panel's frame: border inside the bevels, and the two bevels.
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int value);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int value);
    TBevel BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevel value);
    TBevel BevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevel value);

    // Thickness of the handle: 4 pixels, or the caption's text height plus 2.
    int HandleThickness() const { return m_thickness; }
    // Thickness plus the border and the bevels on both sides.
    int MinimumExtent() const;
    // The handle's area in panel co-ordinates; empty while the handle is hidden.
    QRect HandleRect() const;
    // True when the handle is usable (not disabled) and holds the point.
    bool PointOnHandle(QPoint point) const;

    // Places the panel: its extent along the handle's axis is kept within MinSize..MaxSize.
    // A parent layout takes the size as the panel's size hint.
    void SetBounds(const QRect &bounds);
    void SetBounds(int left, int top, int width, int height)
    {
        SetBounds(QRect(left, top, width, height));
    }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr QPoint NoDrag{-3000, -3000};

    bool horizontal() const { return m_handlePosition == hpLeft || m_handlePosition == hpRight; }
    int extentOf(const QRect &bounds) const;
    int bevelExtent() const;
    void handleChanged();
    void updateThickness();
    void updateSizePolicy();
    void reapplyBounds();
    void recordProportions();
    void placeByProportions();
    void watchParent(bool on);
    int limitedSize(QPoint globalPos) const;
    QRect boundsForSize(int size) const;
    QRect outlineAt(int size) const;
    void paintHandle(QPainter &painter);

    THandlePosition m_handlePosition = hpLeft;
    bool m_handleVisible = true;
    QString m_handleCaption;
    bool m_handleDisabled = false;
    TSlideType m_slideType = stFull;
    int m_minSize = 0;
    int m_maxSize = 0;
    bool m_keepProportion = false;
    TAlign m_align = alNone;
    int m_borderWidth = 0;
    int m_bevelWidth = 1;
    TBevel m_bevelOuter = bvRaised;
    TBevel m_bevelInner = bvNone;

    int m_thickness = DefaultThickness;
    QPoint m_pressPoint = NoDrag; // global mouse point at the press
    QRect m_pressBounds;          // the panel's bounds at the press
    int m_dragMax = 0;            // largest size this drag allows
    QRubberBand *m_outline = nullptr;
    // Left and width to the parent's width, top and height to its height; -1: not known.
    double m_propLeft = -1, m_propWidth = -1, m_propTop = -1, m_propHeight = -1;
    QWidget *m_watchedParent = nullptr;
    bool m_placing = false; // set while the parent's resize places the panel
    QSize m_hint;           // the size last given to SetBounds, kept for the parent's layout
};
