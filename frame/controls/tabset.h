#pragma once

// The program's tab bar: a row of upward-pointing tabs along the bottom edge, one per string,
// with one selected tab, scroll buttons when the tabs do not fit and a change event that may veto.

#include "frame/controls/tablayout.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;
class TrbScroller;
class TrbTabSet;

// The strings of a tab set; every change repaints the owner and keeps the selection on its tab.
class TrbTabList
{
public:
    explicit TrbTabList(TrbTabSet *owner) : m_owner(owner) {}

    int count() const { return int(m_items.size()); }
    const QString &at(int index) const { return m_items.at(index); }
    const QString &operator[](int index) const { return m_items.at(index); }
    const QStringList &strings() const { return m_items; }
    int indexOf(const QString &text) const { return int(m_items.indexOf(text)); }

    void add(const QString &text);
    // Many strings at once, with the owner's redrawing switched off meanwhile.
    void addStrings(const QStringList &texts);
    void insert(int index, const QString &text);
    void remove(int index);
    void replace(int index, const QString &text);
    void clear();

private:
    friend class TrbTabSet;
    TrbTabSet *m_owner;
    QStringList m_items;
};

class TrbTabSet : public QWidget
{
    Q_OBJECT
public:
    enum class TabStyle
    {
        Standard,
        OwnerDraw
    };

    explicit TrbTabSet(QWidget *parent = nullptr);
    ~TrbTabSet() override;

    TrbTabList *Tabs() { return &m_tabs; }
    const TrbTabList *Tabs() const { return &m_tabs; }
    // Takes a copy, clears the selection without an event, then selects tab 0 (with OnChange).
    void setTabs(const QStringList &texts);

    int TabIndex() const { return m_tabIndex; }
    // Unchanged index: nothing. Below -1 or not below the tab count: throws
    // std::out_of_range("Tab index out of bounds"). Otherwise OnChange decides.
    void setTabIndex(int index);

    TrbTabAlignment Alignment() const { return m_alignment; }
    void setAlignment(TrbTabAlignment value);
    bool DrawTopLine() const { return m_drawTopLine; }
    void setDrawTopLine(bool value);
    bool AutoScroll() const { return m_layout.autoScroll; }
    void setAutoScroll(bool value);
    int StartMargin() const { return m_layout.startMargin; }
    void setStartMargin(int value);
    int EndMargin() const { return m_layout.endMargin; }
    void setEndMargin(int value);

    // Colours follow the palette (button face, window) until set.
    QColor BackgroundColor() const;
    void setBackgroundColor(const QColor &color);
    bool DitherBackground() const { return m_ditherBackground; }
    void setDitherBackground(bool value);
    QColor SelectedColor() const;
    void setSelectedColor(const QColor &color);
    QColor UnselectedColor() const;
    void setUnselectedColor(const QColor &color);

    // Colour of the tab texts; like the font, it does not follow the parent.
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);

    TabStyle Style() const { return m_style; }
    void setStyle(TabStyle value);
    // Row height of the owner-draw style.
    int TabHeight() const { return m_ownerDrawHeight; }
    void setTabHeight(int value);

    // Number of tabs drawn by the last paint, and the first of them.
    int VisibleTabs() const { return m_layout.visibleTabs; }
    int FirstVisibleTab() const { return m_layout.firstVisible; }
    // Height of the tab row actually used.
    int RowHeight() const { return m_layout.tabHeight; }

    // Geometry as the next paint will draw it.
    int tabAt(QPoint p);
    QRect tabRect(int index);
    bool scrollerVisible();

    // Selects the first tab whose text carries `key` as its '&' accelerator; false if none.
    bool selectAccelerator(QChar key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Raised before the selection moves to NewTab; clearing *AllowChange vetoes it.
    void OnChange(int NewTab, bool *AllowChange);
    // Raised after the selection has changed, and when the selected tab is deleted.
    void OnClick();
    // Owner-draw style only.
    void OnMeasureTab(int Index, int *TabWidth);
    void OnDrawTab(QPainter *Canvas, const QRect &Rect, int Index, bool Selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TrbTabList;

    void tabsChanged();
    void measureTabHeight();
    void buildEdgePictures();
    void buildBackgroundPattern();
    void prepareLayout();
    void scrollerClick();
    void watchWindow();

    TrbTabList m_tabs{this};
    int m_tabIndex = -1;
    TrbTabAlignment m_alignment = TrbTabAlignment::Left;
    bool m_drawTopLine = true;
    bool m_ditherBackground = true;
    std::optional<QColor> m_backgroundColor;
    std::optional<QColor> m_selectedColor;
    std::optional<QColor> m_unselectedColor;
    QColor m_fontColor;
    TabStyle m_style = TabStyle::Standard;
    int m_ownerDrawHeight = 20;

    TrbTabLayout m_layout;
    QPixmap m_edges[4];
    QPixmap m_pattern;
    TrbScroller *m_scroller = nullptr;
    QPointer<QWidget> m_watchedWindow; // window whose unclaimed Alt keys pick tabs
};
