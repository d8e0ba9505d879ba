/*
 * Lays out the tab row. calcPositions packs tabs from a first index until a stop position. layout
 * runs it once, again with room for the scroller when not all tabs fit, and once more when a
 * resize asked for firstVisible to be corrected. fixFirstVisible and resized move firstVisible,
 * the state kept between layouts. hitTest and tabRect read the positions of the last layout.
 */
#include "frame/controls/tablayout.h"

QRect TrbTabLayout::scrollerRect() const
{
    return QRect(width - ScrollerWidth - 2, 3, ScrollerWidth, ScrollerHeight);
}

int TrbTabLayout::calcPositions(int start, int stop, int first, QList<TrbTabPos> &out) const
{
    out.clear();
    int pos = start;
    for (int index = qMax(first, 0); pos < stop && index < count(); ++index) {
        const TrbTabPos tab{pos, tabWidths.at(index)};
        // A tab that would pass stop is left out; e.g. start 14 and text width 40 give pos 63,
        // which must not exceed stop.
        pos += tab.size + EdgeWidth;
        if (pos > stop)
            break;
        out.append(tab);
    }
    const int cached = int(out.size());
    // With first above 0, cached is at most count() - first, so the alignment shift only happens
    // when the whole list is laid out from the start.
    if (cached > 0 && count() <= cached) {
        // Every tab fits: place the row. `pos` is the position after the last tab's edge.
        int offset = 0;
        switch (alignment) {
        case TrbTabAlignment::Left:
            break;
        case TrbTabAlignment::Right:
            offset = width - pos - startMargin;
            break;
        case TrbTabAlignment::Center:
            // E.g. Center with width 185 and pos 101 shifts every tab by 42.
            offset = (width - pos) / 2;
            break;
        }
        for (TrbTabPos &tab : out)
            tab.start += offset;
    }
    return cached;
}

void TrbTabLayout::layout(int selected)
{
    if (count() == 0)
        firstVisible = 0;
    else
        firstVisible = qBound(0, firstVisible, count() - 1);

    const int start = startMargin + EdgeWidth;
    int stop = width - endMargin;
    visibleTabs = calcPositions(start, stop, firstVisible, positions);
    bool scrolling = false;
    if (autoScroll && visibleTabs < count()) {
        scrolling = true;
        stop = stop + 4 - ScrollerWidth;
        visibleTabs = calcPositions(start, stop, firstVisible, positions);
    }
    if (refixRequested) {
        refixRequested = false;
        fixFirstVisible(selected);
        visibleTabs = calcPositions(start, stop, firstVisible, positions);
    }
    scrollerVisible = scrolling;
    // The scroller's range runs from 0 to the number of tabs that are not shown.
    scrollerMax = scrolling ? count() - visibleTabs : 0;
}

void TrbTabLayout::fixFirstVisible(int selected)
{
    if (selected < 0 || selected >= count())
        return;
    const int lastVisible = firstVisible + visibleTabs - 1;
    if (selected > lastVisible) {
        int stop = width - endMargin;
        if (autoScroll && visibleTabs < count())
            stop -= ScrollerWidth + 4;
        // Count backwards from the selection how many tabs fit in front of it.
        int pos = startMargin + EdgeWidth;
        int fitting = 0;
        for (int i = selected; i >= 0; --i) {
            pos += tabWidths.at(i) + EdgeWidth;
            if (pos > stop)
                break;
            ++fitting;
        }
        // A selected tab wider than the row still becomes the first visible one.
        firstVisible = selected - qMax(fitting, 1) + 1;
    } else if (selected < firstVisible) {
        firstVisible = selected;
    }
}

void TrbTabLayout::resized(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    if (count() > 1) {
        QList<TrbTabPos> fromStart;
        const int fitting = calcPositions(startMargin + EdgeWidth, width - endMargin, 0, fromStart);
        // If more tabs fit from index 0 than are shown now, or all fit, the row is moved back to
        // end at the last tab; e.g. 5 tabs, 2 shown, 3 fit: firstVisible becomes 2.
        if (fitting > visibleTabs || fitting == count()) {
            const int first = count() - fitting;
            if (first >= 0 && first < count())
                firstVisible = first;
        }
        // The next layout() then brings the selected tab back into view.
        refixRequested = true;
    }
}

int TrbTabLayout::hitTest(QPoint p) const
{
    // Only points in the bottom tabHeight pixels of the control can hit a tab.
    if (p.y() < height - tabHeight)
        return -1;
    // The tabs narrow towards their closed top side.
    const int margin = 2 * p.y() < tabHeight ? 3 : 4;
    for (int i = 0; i < positions.size(); ++i) {
        const TrbTabPos &tab = positions.at(i);
        if (tab.start - margin <= p.x() && p.x() <= tab.start + tab.size + margin)
            return firstVisible + i;
    }
    return -1;
}

QRect TrbTabLayout::tabRect(int index) const
{
    const int i = index - firstVisible;
    if (i < 0 || i >= positions.size())
        return {};
    return QRect(positions.at(i).start, rowTop(), positions.at(i).size, tabHeight);
}
