#pragma once

// Geometry of the tab set's row (tab positions, scrolling, hit-testing), free of any painting.

#include <QList>
#include <QPoint>
#include <QRect>

enum class TrbTabAlignment
{
    Left,
    Right,
    Center
};

// One laid-out tab: where its text area starts and how wide it is, in pixels.
struct TrbTabPos
{
    int start = 0;
    int size = 0;
    friend bool operator==(const TrbTabPos &, const TrbTabPos &) = default;
};

class TrbTabLayout
{
public:
    // Every tab has a slanted edge this wide on each side; a tab takes its text width plus this.
    static constexpr int EdgeWidth = 9;
    static constexpr int ScrollerWidth = 33;
    static constexpr int ScrollerHeight = 18;

    // Settings, filled by the control before each layout.
    TrbTabAlignment alignment = TrbTabAlignment::Left;
    bool autoScroll = true;
    int startMargin = 5;
    int endMargin = 5;
    int tabHeight = 20; // height of the tab row (text height + 4, or the owner-draw height)
    int width = 185;    // client size of the control
    int height = 21;
    QList<int> tabWidths; // text width of every tab

    // State kept between layouts.
    int firstVisible = 0;
    bool refixRequested = false;

    // Results of the last layout().
    QList<TrbTabPos> positions; // tabs firstVisible .. firstVisible + visibleTabs - 1
    int visibleTabs = 0;
    bool scrollerVisible = false;
    int scrollerMax = 0;

    int count() const { return int(tabWidths.size()); }
    // The drawing surface is at least one tab row plus three rows high.
    int bitmapHeight() const { return qMax(height, tabHeight + 3); }
    int rowTop() const { return bitmapHeight() - tabHeight; }
    QRect scrollerRect() const;

    // Positions of the tabs from `first` that fit between start and stop, with the row shifted
    // for the alignment when every tab fits. Returns the number of positions.
    int calcPositions(int start, int stop, int first, QList<TrbTabPos> &out) const;

    // Lay the row out as it will be painted; `selected` is the selected tab (-1: none).
    void layout(int selected);
    // Move the first visible tab so that the selected one is visible.
    void fixFirstVisible(int selected);
    // The control took a new size.
    void resized(int newWidth, int newHeight);

    // Absolute index of the tab under a point of the control, -1 for none.
    int hitTest(QPoint p) const;
    // Rectangle of the text area of a visible tab (absolute index); null when not visible.
    QRect tabRect(int index) const;
};
