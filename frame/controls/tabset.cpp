/*
 * A tab set control: slanted tabs along the widget's bottom, with the texts held by TrbTabList and
 * geometry by TrbTabLayout. Painting, hit-testing and the queries all first call prepareLayout,
 * which copies the size, alignment and each tab's measured width into the layout and places the
 * scroller. The edge pixmaps and the background pattern are cached and rebuilt when colors, style,
 * font or palette change. Selection goes through setTabIndex, where OnChange may veto before
 * OnClick fires. List edits adjust the selected index and call tabsChanged.
 */
#include "frame/controls/tabset.h"

#include "frame/controls/scroller.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <stdexcept>

namespace {

// Edge pictures: left and right edge of a tab, selected and not.
enum Edge
{
    // These values index m_edges.
    SelectedLeft = 0,
    UnselectedLeft = 1,
    SelectedRight = 2,
    UnselectedRight = 3
};

QPolygon points(std::initializer_list<QPoint> list)
{
    return QPolygon(QList<QPoint>(list));
}

// True when `text` marks `key` as its accelerator with a single '&' ("&&" is a literal '&').
bool hasAccelerator(const QString &text, QChar key)
{
    // Stopping one before the end means a trailing '&' marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            // Skipping the second '&' keeps "&&x" from marking x.
            ++i;
            continue;
        }
        // Only the first single '&' counts, and the match ignores case; e.g. "Sa&ve" matches 'v'
        // and 'V'.
        return text.at(i + 1).toUpper() == key.toUpper();
    }
    return false;
}

} // namespace

void TrbTabList::add(const QString &text)
{
    m_items.append(text);
    // tabsChanged only requests a repaint; widths and positions are worked out again by
    // prepareLayout on the next paint.
    m_owner->tabsChanged();
}

void TrbTabList::addStrings(const QStringList &texts)
{
    const bool wasEnabled = m_owner->updatesEnabled();
    m_owner->setUpdatesEnabled(false);
    m_items.append(texts);
    m_owner->setUpdatesEnabled(wasEnabled);
    m_owner->tabsChanged();
}

void TrbTabList::insert(int index, const QString &text)
{
    // index == count() appends at the end.
    if (index < 0 || index > count())
        throw std::out_of_range("List index out of bounds");
    m_items.insert(index, text);
    // The selected tab moves down with the insertion and stays selected.
    if (m_owner->m_tabIndex >= 0 && index <= m_owner->m_tabIndex)
        ++m_owner->m_tabIndex;
    m_owner->tabsChanged();
}

void TrbTabList::remove(int index)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("List index out of bounds");
    m_items.removeAt(index);
    int &selected = m_owner->m_tabIndex;
    bool selectedDeleted = false;
    if (selected >= 0) {
        if (index < selected) {
            // The same tab stays selected; it is now one place further up.
            --selected;
        } else if (index == selected) {
            // The tab that took its place is selected, or the last one past the end.
            selectedDeleted = true;
            // E.g. 3 tabs with tab 2 selected: removing it selects 1; removing the only tab leaves
            // -1.
            if (selected >= count())
                selected = count() - 1;
        }
    }
    m_owner->tabsChanged();
    // OnClick is emitted only when the selected tab itself was removed; OnChange is not emitted
    // here.
    if (selectedDeleted)
        emit m_owner->OnClick();
}

void TrbTabList::replace(int index, const QString &text)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("List index out of bounds");
    m_items[index] = text;
    m_owner->tabsChanged();
}

void TrbTabList::clear()
{
    m_items.clear();
    // Clearing leaves no selection and scrolls back to the start.
    m_owner->m_tabIndex = -1;
    m_owner->m_layout.firstVisible = 0;
    m_owner->tabsChanged();
}

TrbTabSet::TrbTabSet(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The control keeps the application's default font whatever its parent uses.
    QFont plain = QApplication::font();
    // Setting each attribute, even to its current value, marks it as set in the font, so these
    // values are not taken from the parent's font.
    plain.setFamily(plain.family());
    // A font sized in pixels keeps its pixel size; any other keeps its point size.
    if (plain.pixelSize() > 0)
        plain.setPixelSize(plain.pixelSize());
    else
        plain.setPointSizeF(plain.pointSizeF());
    plain.setWeight(QFont::Normal);
    plain.setStyle(QFont::StyleNormal);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    setFont(plain);
    m_fontColor = QApplication::palette().color(QPalette::WindowText);

    m_scroller = new TrbScroller(this);
    m_scroller->setObjectName(QStringLiteral("scroller"));
    m_scroller->hide();
    connect(m_scroller, &TrbScroller::OnClick, this, &TrbTabSet::scrollerClick);

    // The layout gets this size at once, and measureTabHeight then sets the row height that the
    // edge pictures are built from.
    resize(185, 21);
    m_layout.width = width();
    m_layout.height = height();
    measureTabHeight();
    buildBackgroundPattern();
}

TrbTabSet::~TrbTabSet() = default;

void TrbTabSet::setTabs(const QStringList &texts)
{
    m_tabs.m_items = texts;
    m_tabIndex = -1;
    // The texts are assigned without tabsChanged; setTabIndex(0) then asks OnChange, and if that
    // refuses, the selection stays -1.
    m_layout.firstVisible = 0;
    if (m_tabs.count() > 0)
        setTabIndex(0);
    else
        update();
}

void TrbTabSet::setTabIndex(int index)
{
    // An unchanged index returns before the range check, so no signal is emitted.
    if (index == m_tabIndex)
        return;
    // -1 is allowed and means no tab is selected.
    if (index < -1 || index >= m_tabs.count())
        throw std::out_of_range("Tab index out of bounds");
    bool allowChange = true;
    // A handler clears allowChange to keep the current tab.
    emit OnChange(index, &allowChange);
    if (!allowChange)
        return;
    m_tabIndex = index;
    // The layout is refreshed first so that fixFirstVisible works from the visible count at the
    // current size and texts.
    prepareLayout();
    m_layout.fixFirstVisible(m_tabIndex);
    emit OnClick();
    update();
}

void TrbTabSet::setAlignment(TrbTabAlignment value)
{
    if (m_alignment != value) {
        m_alignment = value;
        update();
    }
}

void TrbTabSet::setDrawTopLine(bool value)
{
    if (m_drawTopLine != value) {
        m_drawTopLine = value;
        update();
    }
}

void TrbTabSet::setAutoScroll(bool value)
{
    if (m_layout.autoScroll != value) {
        m_layout.autoScroll = value;
        update();
    }
}

void TrbTabSet::setStartMargin(int value)
{
    if (m_layout.startMargin != value) {
        m_layout.startMargin = value;
        update();
    }
}

void TrbTabSet::setEndMargin(int value)
{
    if (m_layout.endMargin != value) {
        m_layout.endMargin = value;
        update();
    }
}

QColor TrbTabSet::BackgroundColor() const
{
    // Without a set color, the palette's Button color is read on each call, so it follows palette
    // changes.
    return m_backgroundColor.value_or(palette().color(QPalette::Button));
}

void TrbTabSet::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    buildBackgroundPattern();
    update();
}

void TrbTabSet::setDitherBackground(bool value)
{
    m_ditherBackground = value;
    buildBackgroundPattern();
    update();
}

QColor TrbTabSet::SelectedColor() const
{
    return m_selectedColor.value_or(palette().color(QPalette::Button));
}

void TrbTabSet::setSelectedColor(const QColor &color)
{
    m_selectedColor = color;
    // The tab colors are drawn into the edge pictures, and measureTabHeight rebuilds them.
    measureTabHeight();
    update();
}

QColor TrbTabSet::UnselectedColor() const
{
    return m_unselectedColor.value_or(palette().color(QPalette::Base));
}

void TrbTabSet::setUnselectedColor(const QColor &color)
{
    m_unselectedColor = color;
    measureTabHeight();
    update();
}

void TrbTabSet::setFontColor(const QColor &color)
{
    m_fontColor = color;
    update();
}

void TrbTabSet::setStyle(TabStyle value)
{
    m_style = value;
    measureTabHeight();
    update();
}

void TrbTabSet::setTabHeight(int value)
{
    m_ownerDrawHeight = value;
    measureTabHeight();
    update();
}

void TrbTabSet::tabsChanged()
{
    if (m_tabs.count() == 0)
        m_layout.firstVisible = 0;
    update();
}

void TrbTabSet::measureTabHeight()
{
    // Standard tabs are the text height plus 4; any other style uses the height given to
    // setTabHeight.
    m_layout.tabHeight =
        m_style == TabStyle::Standard ? fontMetrics().height() + 4 : m_ownerDrawHeight;
    buildEdgePictures();
}

void TrbTabSet::buildEdgePictures()
{
    const int h = m_layout.tabHeight;
    const QColor selected = SelectedColor();
    const QColor unselected = UnselectedColor();
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor frame = palette().color(QPalette::Shadow);

    // Each edge is a transparent image EdgeWidth wide and one tab row high (at least 1 pixel),
    // drawn by the given function.
    auto picture = [h](auto draw) {
        QImage image(TrbTabLayout::EdgeWidth, qMax(h, 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        return QPixmap::fromImage(image);
    };
    auto fill = [](QPainter &painter, const QColor &color, const QPolygon &polygon) {
        painter.setPen(color);
        painter.setBrush(color);
        painter.drawPolygon(polygon);
        painter.setBrush(Qt::NoBrush);
    };
    auto line = [](QPainter &painter, const QColor &color, const QPolygon &polyline) {
        painter.setPen(color);
        painter.drawPolyline(polyline);
    };

    m_edges[SelectedLeft] = picture([&](QPainter &p) {
        // Left edges slope from x 3 at the bottom to x 8 at the top; the selected one also gets a
        // highlight along the slope.
        fill(p, selected, points({{3, h}, {8, 0}, {9, 0}, {9, h}, {3, h}}));
        line(p, highlight, points({{4, h - 1}, {9, -1}}));
        line(p, frame, points({{3, h - 1}, {8, 0}, {9, 0}}));
    });
    m_edges[UnselectedLeft] = picture([&](QPainter &p) {
        fill(p, unselected, points({{3, h - 1}, {8, 0}, {9, 0}, {9, h}, {3, h}}));
        line(p, frame, points({{3, h - 1}, {8, 0}, {9, 0}}));
    });
    m_edges[SelectedRight] = picture([&](QPainter &p) {
        // Right edges slope the other way, from x 6 at the bottom to x 2 at the top; the selected
        // one adds a shadow line.
        fill(p, selected, points({{6, h}, {2, 0}, {0, 0}, {0, h}, {10, h}}));
        line(p, shadow, points({{10, h}, {6, h - 1}, {1, 0}, {0, 2}}));
        line(p, frame, points({{7, h - 1}, {2, 0}, {-1, 0}}));
    });
    m_edges[UnselectedRight] = picture([&](QPainter &p) {
        fill(p, unselected, points({{6, h - 1}, {1, 0}, {0, 0}, {0, h}, {6, h}}));
        line(p, frame, points({{7, h - 1}, {2, 0}, {-1, 0}}));
    });
}

void TrbTabSet::buildBackgroundPattern()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(BackgroundColor());
    if (m_ditherBackground) {
        // Dithering turns every pixel whose x and y are both even or both odd white, a
        // checkerboard that tiles across the background.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (x % 2 == y % 2)
                    image.setPixelColor(x, y, Qt::white);
    }
    m_pattern = QPixmap::fromImage(image);
}

void TrbTabSet::prepareLayout()
{
    m_layout.alignment = m_alignment;
    m_layout.width = width();
    m_layout.height = height();
    m_layout.tabWidths.clear();
    const QFontMetrics metrics = fontMetrics();
    // In owner-draw style an OnMeasureTab handler may replace the text width through the pointer.
    for (int i = 0; i < m_tabs.count(); ++i) {
        int w = metrics.horizontalAdvance(m_tabs.at(i));
        if (m_style == TabStyle::OwnerDraw)
            emit OnMeasureTab(i, &w);
        m_layout.tabWidths.append(w);
    }
    m_layout.layout(m_tabIndex);

    // The scroller's position is the first visible tab.
    m_scroller->setGeometry(m_layout.scrollerRect());
    m_scroller->setMin(0);
    m_scroller->setMax(m_layout.scrollerMax);
    m_scroller->setPosition(m_layout.firstVisible);
    m_scroller->setVisible(m_layout.scrollerVisible);
}

int TrbTabSet::tabAt(QPoint p)
{
    // The row is laid out again first, so the answer holds for the current size and texts even
    // before a paint.
    prepareLayout();
    return m_layout.hitTest(p);
}

QRect TrbTabSet::tabRect(int index)
{
    prepareLayout();
    return m_layout.tabRect(index);
}

bool TrbTabSet::scrollerVisible()
{
    prepareLayout();
    return m_layout.scrollerVisible;
}

// The first tab whose text marks the key wins. True is returned even when that tab is already
// selected or OnChange refuses it.
bool TrbTabSet::selectAccelerator(QChar key)
{
    for (int i = 0; i < m_tabs.count(); ++i) {
        if (hasAccelerator(m_tabs.at(i), key)) {
            if (i != m_tabIndex)
                setTabIndex(i);
            return true;
        }
    }
    return false;
}

QSize TrbTabSet::sizeHint() const
{
    // One tab row plus 3 pixels, but never under 21.
    return QSize(185, qMax(21, m_layout.tabHeight + 3));
}

QSize TrbTabSet::minimumSizeHint() const
{
    return QSize(0, m_layout.tabHeight);
}

void TrbTabSet::scrollerClick()
{
    const int position = m_scroller->Position();
    // The scroller's position becomes the first visible tab only when it names an existing tab.
    if (position >= 0 && position < m_tabs.count()) {
        m_layout.firstVisible = position;
        update();
    }
}

void TrbTabSet::paintEvent(QPaintEvent *)
{
    prepareLayout();
    QPainter painter(this);
    const int bitmapWidth = width();
    const int bitmapHeight = m_layout.bitmapHeight();
    const int h = m_layout.tabHeight;
    const QColor frame = palette().color(QPalette::Shadow);
    const QColor highlight = palette().color(QPalette::Light);

    // The layout's bitmap height is at least one tab row plus 3, so it can exceed the widget's
    // height.
    painter.fillRect(QRect(0, 0, bitmapWidth, bitmapHeight), QBrush(m_pattern));
    if (m_drawTopLine) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, bitmapWidth + 1, 0);
        painter.setPen(frame);
        painter.drawLine(0, 1, bitmapWidth + 1, 1);
    }

    // The tab row sits in the bottom tabHeight pixels of that height.
    const int y = bitmapHeight - h;
    const int shown = int(m_layout.positions.size());
    for (int i = 0; i < shown; ++i) {
        const TrbTabPos &pos = m_layout.positions.at(i);
        const int tab = m_layout.firstVisible + i;
        const bool selected = tab == m_tabIndex;
        const int edgeX = pos.start - TrbTabLayout::EdgeWidth;

        // The leading edge also closes the previous tab's trailing side.
        if (i == 0) {
            painter.drawPixmap(edgeX, y, m_edges[selected ? SelectedLeft : UnselectedLeft]);
        } else if (tab - 1 == m_tabIndex) {
            painter.drawPixmap(edgeX, y, m_edges[UnselectedLeft]);
            painter.drawPixmap(edgeX, y, m_edges[SelectedRight]);
        } else if (selected) {
            // For the selected tab, its own left edge is drawn over the previous tab's right edge.
            painter.drawPixmap(edgeX, y, m_edges[UnselectedRight]);
            painter.drawPixmap(edgeX, y, m_edges[SelectedLeft]);
        } else {
            painter.drawPixmap(edgeX, y, m_edges[UnselectedLeft]);
            painter.drawPixmap(edgeX, y, m_edges[UnselectedRight]);
        }

        const QRect rect(pos.start, y, pos.size, bitmapHeight - y);
        painter.fillRect(rect, selected ? SelectedColor() : UnselectedColor());
        if (m_style == TabStyle::Standard) {
            painter.setPen(m_fontColor);
            painter.setFont(font());
            painter.drawText(rect.translated(0, 2), Qt::AlignHCenter | Qt::AlignTop,
                             m_tabs.at(tab));
        } else {
            // An owner-draw tab is painted by the OnDrawTab handler into its text area.
            emit OnDrawTab(&painter, rect, tab, selected);
        }

        // The last tab shown closes its own trailing side, since no next tab draws over it.
        if (i == shown - 1)
            painter.drawPixmap(pos.start + pos.size, y,
                               m_edges[selected ? SelectedRight : UnselectedRight]);

        painter.setPen(frame);
        // A frame line runs along the top of each text area; the selected tab gets a highlight
        // line just below it.
        painter.drawLine(pos.start, y, pos.start + pos.size, y);
        if (selected) {
            painter.setPen(highlight);
            painter.drawLine(pos.start, y + 1, pos.start + pos.size, y + 1);
        }
    }
}

void TrbTabSet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // prepareLayout runs first, so resized compares against the visible count at the new size.
    prepareLayout();
    m_layout.resized(width(), height());
    update();
}

void TrbTabSet::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press outside every tab does nothing.
    const int index = tabAt(event->position().toPoint());
    if (index >= 0)
        setTabIndex(index);
}

void TrbTabSet::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Only a single printable character can pick a tab by accelerator; any other key goes to the
    // base class.
    if (text.size() == 1 && text.at(0).isPrint() && selectAccelerator(text.at(0))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TrbTabSet::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        measureTabHeight();
        update();
        break;
    case QEvent::PaletteChange:
        // Palette colors are drawn into the edge pictures and into the default background.
        buildEdgePictures();
        buildBackgroundPattern();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TrbTabSet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is looked up each time the widget is shown; watchWindow changes nothing while it
    // stays the same.
    watchWindow();
}

void TrbTabSet::watchWindow()
{
    QWidget *top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    // A tab set that is its own window installs no filter; it then sees keys only through
    // keyPressEvent.
    m_watchedWindow = top != this ? top : nullptr;
    if (m_watchedWindow)
        m_watchedWindow->installEventFilter(this);
}

bool TrbTabSet::eventFilter(QObject *watched, QEvent *event)
{
    // Alt and a key anywhere in the window, unless a control took it, picks the tab it marks.
    if (watched == m_watchedWindow && event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key();
        // Only Alt with a digit or letter key is tried; returning true stops the window from
        // handling the key further.
        if ((key->modifiers() & Qt::AltModifier) && code >= Qt::Key_0 && code <= Qt::Key_Z &&
            selectAccelerator(QChar(code)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
