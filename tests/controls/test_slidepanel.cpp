// The slide panel: size limits, dragging its handle live and with an outline, collapsing,
// handle placement by alignment, the caption on the handle and proportional placement.

#include "frame/controls/slidepanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTest>
#include <QVBoxLayout>

// Qt Test case that drives TSlidePanel with synthetic mouse events, widget grabs and geometry
// checks: size limits, live and outline dragging, double-click collapse, handle placement per
// alignment, the caption drawn on the handle, and proportional resizing with the parent. QTest
// runs each _data slot first to build the rows that its partner slot fetches. Helpers in the
// anonymous namespace send press, move and release events with matching local and global points,
// build a 400 x 300 window with the panel docked at its bottom, and scan grabbed images for rows
// holding dark pixels.
class TestSlidePanel : public QObject
{
    Q_OBJECT
private slots:
    void sizeLimits_data();
    void sizeLimits();
    void bottomPanelDraggedUp_data();
    void bottomPanelDraggedUp();
    void leftHandleMovesLeftEdge();
    void outlineDragResizesOnRelease();
    void doubleClickCollapses();
    void handlePositionFollowsAlign_data();
    void handlePositionFollowsAlign();
    void disabledHandleDoesNotDrag();
    void childrenKeepOffHandle();
    void captionOnHandle_data();
    void captionOnHandle();
    void proportionalPanels_data();
    void proportionalPanels();
};

namespace {

// Press and release report the left button as the event's button, a move reports none. The held
// buttons travel separately in `buttons`, so a release passes NoButton there: nothing is held once
// it is done.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses on the panel at `local`, moves the mouse by `offset` in steps and releases it.
void drag(TSlidePanel *panel, QPoint local, QPoint offset, bool release = true)
{
    // The move to the halfway point and then the full offset lets the panel see an intermediate
    // position, as in a real drag. With release false the button stays down, so a caller can
    // inspect the state in mid-drag.
    const QPoint start = panel->mapToGlobal(local);
    sendMouse(panel, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, start + offset / 2, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, start + offset, Qt::LeftButton);
    if (release)
        sendMouse(panel, QEvent::MouseButtonRelease, start + offset, Qt::NoButton);
}

// A 400 x 300 window with a filler above a bottom-docked panel of height 60.
struct BottomDock
{
    // The filler gets stretch 1, so the zero-margin column hands all spare height to it and the
    // panel keeps its own height at the bottom. SetBounds puts it at y 240 = 300 - 60 before the
    // layout runs, and activate() applies the layout at once rather than on a later event-loop
    // pass.
    BottomDock()
    {
        window.resize(400, 300);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new QWidget(&window), 1);
        panel = new TSlidePanel(&window);
        panel->setObjectName(QStringLiteral("pnlEdit"));
        panel->setAlign(TSlidePanel::alBottom);
        panel->SetBounds(0, 240, 400, 60);
        column->addWidget(panel);
        window.show();
        column->activate();
    }
    QWidget window;
    TSlidePanel *panel = nullptr;
};

// Rows of the image that hold a pixel darker than mid grey, within the columns from x0 to x1.
QList<int> inkRows(const QImage &image, int x0, int x1)
{
    // Rows come out in increasing order, each at most once, because the inner loop breaks on the
    // first pixel with qGray below 100.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x <= x1 && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                rows.append(y);
                break;
            }
    return rows;
}

} // namespace

// Each row gives the values passed to setMinSize and setMaxSize and the ones read back. For
// example, "max below min" sets 20 then 10 and reads 20 for both, so a maximum under the minimum
// is raised to it. A maximum of 0 stays 0 and means no upper limit.
void TestSlidePanel::sizeLimits_data()
{
    QTest::addColumn<int>("minSet");
    QTest::addColumn<int>("maxSet");
    QTest::addColumn<int>("minWanted");
    QTest::addColumn<int>("maxWanted");
    // The handle's minimum extent is 4 + 2 for the raised outer bevel.
    QTest::newRow("defaults") << 0 << 0 << 6 << 0;
    // A minimum of 3 is lifted to the handle's extent of 6.
    QTest::newRow("min below extent") << 3 << 0 << 6 << 0;
    QTest::newRow("max below min") << 20 << 10 << 20 << 20;
    QTest::newRow("max at min") << 20 << 20 << 20 << 20;
    QTest::newRow("max above min") << 20 << 200 << 20 << 200;
    QTest::newRow("max 0 no limit") << 20 << 0 << 20 << 0;
}

void TestSlidePanel::sizeLimits()
{
    QFETCH(int, minSet);
    QFETCH(int, maxSet);
    QFETCH(int, minWanted);
    QFETCH(int, maxWanted);
    QWidget parent;
    parent.resize(500, 500);
    auto *panel = new TSlidePanel(&parent);
    panel->setAlign(TSlidePanel::alTop);
    panel->SetBounds(0, 0, 500, 100);
    panel->setMaxSize(50); // a limit that the next setters replace
    panel->setMinSize(minSet);
    panel->setMaxSize(maxSet);
    QCOMPARE(panel->MinSize(), minWanted);
    QCOMPARE(panel->MaxSize(), maxWanted);

    // The setters re-apply the bounds: the height lies within the limits.
    panel->SetBounds(0, 0, 500, 1);
    // A height of 1 is raised to the minimum, e.g. 6 in the "defaults" row.
    QCOMPARE(panel->height(), minWanted);
    panel->SetBounds(0, 0, 500, 450);
    // A height of 450 is cut down to the maximum when one is set. With 0 it stays 450, which fits
    // inside the 500-high parent.
    QCOMPARE(panel->height(), maxWanted > 0 ? maxWanted : 450);
    QCOMPARE(panel->width(), 500);
}

// offset is the vertical mouse move from the handle on the panel's top edge; negative moves up and
// grows the panel. Traces: "a little up" gives 60 + 40 = 100; -1000 stops at the 300-high parent's
// top, or at the maximum of 200; +500 shrinks it to the minimum of 6.
void TestSlidePanel::bottomPanelDraggedUp_data()
{
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("heightWanted");
    QTest::newRow("up to the parent's top") << 0 << -1000 << 300;
    QTest::newRow("max size 200") << 200 << -1000 << 200;
    QTest::newRow("a little up") << 0 << -40 << 100;
    QTest::newRow("down to min size") << 0 << 500 << 6;
}

void TestSlidePanel::bottomPanelDraggedUp()
{
    QFETCH(int, maxSize);
    QFETCH(int, offset);
    QFETCH(int, heightWanted);
    BottomDock dock;
    TSlidePanel *panel = dock.panel;
    // A bottom-docked panel gets its handle on its top edge, so the press at y 1 lands on the
    // handle.
    QCOMPARE(panel->HandlePosition(), TSlidePanel::hpTop);
    QCOMPARE(panel->geometry(), QRect(0, 240, 400, 60));
    panel->setMaxSize(maxSize);

    // Drag by the handle.
    drag(panel, QPoint(50, 1), QPoint(0, offset));
    QCOMPARE(panel->height(), heightWanted);
    // The parent's layout keeps the size and the panel's bottom edge.
    dock.window.layout()->activate();
    // After the layout pass, the panel's bottom edge sits on the window's bottom at 300.
    QCOMPARE(panel->geometry(), QRect(0, 300 - heightWanted, 400, heightWanted));
}

// A right-docked panel gets its handle on its left edge. Dragging it left moves the left edge
// while the right edge stays at 600.
void TestSlidePanel::leftHandleMovesLeftEdge()
{
    QWidget parent;
    parent.resize(600, 200);
    auto *panel = new TSlidePanel(&parent);
    panel->setAlign(TSlidePanel::alRight);
    QCOMPARE(panel->HandlePosition(), TSlidePanel::hpLeft);
    panel->SetBounds(400, 0, 200, 200);
    parent.show();

    drag(panel, QPoint(1, 50), QPoint(-50, 7));
    // The left edge moves from 400 to 350, giving a width of 250. The 7-pixel vertical part of the
    // move is ignored.
    QCOMPARE(panel->geometry(), QRect(350, 0, 250, 200));
    // Dragging far to the left stops at the parent's left edge.
    drag(panel, QPoint(1, 50), QPoint(-2000, 0));
    // The panel is clamped at the parent's left edge, at x 0 and width 600.
    QCOMPARE(panel->geometry(), QRect(0, 0, 600, 200));
}

// With stLine the drag moves a QRubberBand outline, a child of the window named SlideOutline, and
// the panel is resized only on release.
void TestSlidePanel::outlineDragResizesOnRelease()
{
    BottomDock dock;
    TSlidePanel *panel = dock.panel;
    panel->setSlideType(TSlidePanel::stLine);

    drag(panel, QPoint(50, 2), QPoint(0, -30), false);
    auto *outline = dock.window.findChild<QRubberBand *>(QStringLiteral("SlideOutline"));
    QVERIFY(outline);
    QVERIFY(outline->isVisible());
    // In mid-drag the outline is 4 high at y 240 - 30 = 210, spanning the panel's width, while the
    // panel itself is still 60 high.
    QCOMPARE(outline->geometry(), QRect(0, 210, 400, 4));
    QCOMPARE(panel->height(), 60);

    // Releasing at the point 30 above the press hides the outline and applies the new height, 60 +
    // 30 = 90.
    sendMouse(panel, QEvent::MouseButtonRelease, panel->mapToGlobal(QPoint(50, 2 - 30)),
              Qt::NoButton);
    QVERIFY(!outline->isVisible());
    QCOMPARE(panel->height(), 90);
}

void TestSlidePanel::doubleClickCollapses()
{
    BottomDock dock;
    TSlidePanel *panel = dock.panel;
    panel->setMinSize(17);
    // A double-click on the handle collapses the panel to its minimum, 17 here.
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(30, 2));
    QCOMPARE(panel->height(), 17);
    dock.window.layout()->activate();
    // After the layout pass the bottom edge stays at 300, so y is 300 - 17 = 283.
    QCOMPARE(panel->geometry(), QRect(0, 283, 400, 17));

    // Off the handle nothing happens.
    panel->SetBounds(0, 200, 400, 100);
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(30, 50));
    QCOMPARE(panel->height(), 100);
}

// For the four docked alignments only the edge facing away from the docked side is kept. Any other
// request leaves the handle there, e.g. alLeft with hpLeft still gives hpRight. alNone and
// alClient accept any edge.
void TestSlidePanel::handlePositionFollowsAlign_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("wanted");
    QTest::newRow("top takes left: ignored")
        << int(TSlidePanel::alTop) << int(TSlidePanel::hpLeft) << int(TSlidePanel::hpBottom);
    QTest::newRow("top takes bottom")
        << int(TSlidePanel::alTop) << int(TSlidePanel::hpBottom) << int(TSlidePanel::hpBottom);
    QTest::newRow("bottom takes right: ignored")
        << int(TSlidePanel::alBottom) << int(TSlidePanel::hpRight) << int(TSlidePanel::hpTop);
    QTest::newRow("left takes left: ignored")
        << int(TSlidePanel::alLeft) << int(TSlidePanel::hpLeft) << int(TSlidePanel::hpRight);
    QTest::newRow("right takes top: ignored")
        << int(TSlidePanel::alRight) << int(TSlidePanel::hpTop) << int(TSlidePanel::hpLeft);
    QTest::newRow("none takes any")
        << int(TSlidePanel::alNone) << int(TSlidePanel::hpTop) << int(TSlidePanel::hpTop);
    QTest::newRow("client takes any")
        << int(TSlidePanel::alClient) << int(TSlidePanel::hpRight) << int(TSlidePanel::hpRight);
}

void TestSlidePanel::handlePositionFollowsAlign()
{
    QFETCH(int, align);
    QFETCH(int, requested);
    QFETCH(int, wanted);
    TSlidePanel panel;
    // A panel with no alignment set starts with its handle on the left.
    QCOMPARE(panel.HandlePosition(), TSlidePanel::hpLeft);
    // The alignment is set before the request, so the request is checked against it.
    panel.setAlign(TSlidePanel::TAlign(align));
    panel.setHandlePosition(TSlidePanel::THandlePosition(requested));
    QCOMPARE(int(panel.HandlePosition()), wanted);
}

void TestSlidePanel::disabledHandleDoesNotDrag()
{
    BottomDock dock;
    // With the handle disabled, a press on it does not start a drag and the height stays 60.
    dock.panel->setHandleDisabled(true);
    drag(dock.panel, QPoint(50, 1), QPoint(0, -50));
    QCOMPARE(dock.panel->height(), 60);
    dock.panel->setHandleDisabled(false);
    dock.panel->setHandleVisible(false);
    // A hidden handle has an empty rectangle, so the same press at y 1 misses it and does nothing
    // either.
    QVERIFY(dock.panel->HandleRect().isEmpty());
    drag(dock.panel, QPoint(50, 1), QPoint(0, -50));
    QCOMPARE(dock.panel->height(), 60);
}

// The panel's contents margins reserve its bevel and handle, so a child in a layout on the panel
// stays off them.
void TestSlidePanel::childrenKeepOffHandle()
{
    BottomDock dock;
    TSlidePanel *panel = dock.panel;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *child = new QWidget(panel);
    layout->addWidget(child);
    child->show();
    layout->activate();
    // One pixel of bevel all round, the 4-pixel handle on top.
    QCOMPARE(child->geometry(), QRect(1, 5, 398, 54));
    panel->setHandleVisible(false);
    layout->activate();
    // Hiding the handle gives back its 4 pixels: the child starts at y 1 and is 58 high.
    QCOMPARE(child->geometry(), QRect(1, 1, 398, 58));
}

// inkAtTop says at which end of the handle the mark "W" should show. The left handle's caption
// reads downward and the right handle's upward.
void TestSlidePanel::captionOnHandle_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<bool>("inkAtTop");
    QTest::newRow("left reads top to bottom") << int(TSlidePanel::hpLeft) << true;
    QTest::newRow("right reads bottom to top") << int(TSlidePanel::hpRight) << false;
}

void TestSlidePanel::captionOnHandle()
{
    QFETCH(int, handle);
    QFETCH(bool, inkAtTop);
    QWidget parent;
    parent.resize(300, 400);
    auto *panel = new TSlidePanel(&parent);
    // A white background with black text lets the grey threshold in inkRows tell the caption apart
    // from the background.
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(pal);
    panel->setHandlePosition(TSlidePanel::THandlePosition(handle));
    panel->SetBounds(0, 0, 120, 400);
    // A mark followed by blanks: the mark shows which end of the caption comes first.
    const QString caption = QStringLiteral("W") + QString(30, QLatin1Char(' '));
    panel->setHandleCaption(caption);
    // A caption thickens the handle to the font height + 2. The minimum size and the horizontal
    // margins both become that thickness + 2, which adds the one-pixel bevel on each side.
    const int thickness = panel->fontMetrics().height() + 2;
    QCOMPARE(panel->HandleThickness(), thickness);
    QCOMPARE(panel->MinSize(), thickness + 2);
    QCOMPARE(panel->contentsMargins().left() + panel->contentsMargins().right(), thickness + 2);
    parent.show();

    const QImage image = panel->grab().toImage();
    // The first handle column inside the bevel: 1 for a left handle, width - thickness for a right
    // one. With x1 = x0 + thickness - 2, the right handle's last scanned column is width - 2, just
    // inside the right bevel.
    const int x0 = handle == TSlidePanel::hpLeft ? 1 : panel->width() - thickness;
    // The handle's columns inside the panel's bevel.
    const QList<int> rows = inkRows(image, x0, x0 + thickness - 2);
    QVERIFY(!rows.isEmpty());
    const int captionLength = panel->fontMetrics().horizontalAdvance(caption);
    // Quarter marks along the caption's pixel length, offset by 1 for the bevel. A top-first
    // caption must have all its ink before the first quarter; a bottom-first one after the third
    // quarter.
    const int firstQuarter = 1 + captionLength / 4;
    const int lastQuarter = 1 + captionLength * 3 / 4;
    // The grip follows the caption on the handle; only the caption's own rows count here.
    QList<int> captionRows;
    for (int row : rows)
        if (row <= captionLength + 2)
            captionRows.append(row);
    QVERIFY(!captionRows.isEmpty());
    if (inkAtTop)
        QVERIFY2(captionRows.last() < firstQuarter, "the mark is at the top");
    else
        QVERIFY2(captionRows.first() > lastQuarter, "the mark is at the bottom");

    // Clearing the caption gives back the thin handle; the minimum stays.
    panel->setHandleCaption(QString());
    QCOMPARE(panel->HandleThickness(), TSlidePanel::DefaultThickness);
    QCOMPARE(panel->MinSize(), thickness + 2);
}

// Deleting each panel in turn checks that the survivor keeps tracking the parent whichever one is
// removed.
void TestSlidePanel::proportionalPanels_data()
{
    QTest::addColumn<bool>("removeFirstEarly");
    QTest::newRow("first removed first") << true;
    QTest::newRow("second removed first") << false;
}

void TestSlidePanel::proportionalPanels()
{
    QFETCH(bool, removeFirstEarly);
    QWidget parent;
    parent.resize(400, 200);
    parent.show();
    auto *first = new TSlidePanel(&parent);
    first->SetBounds(0, 0, 100, 50);
    first->setKeepProportion(true);
    auto *second = new TSlidePanel(&parent);
    second->SetBounds(200, 100, 200, 100);
    second->setKeepProportion(true);

    // Doubling the parent from 400 x 200 to 800 x 400 doubles each panel's geometry, e.g.
    // (0,0,100,50) becomes (0,0,200,100). QTRY_COMPARE waits, since the update may arrive through
    // later events.
    parent.resize(800, 400);
    QTRY_COMPARE(first->geometry(), QRect(0, 0, 200, 100));
    QTRY_COMPARE(second->geometry(), QRect(400, 200, 400, 200));

    TSlidePanel *gone = removeFirstEarly ? first : second;
    TSlidePanel *kept = removeFirstEarly ? second : first;
    const QRect keptBefore = kept->geometry();
    delete gone;
    parent.resize(400, 200);
    // Halving the parent halves the survivor, e.g. the second panel goes from (400,200,400,200) to
    // (200,100,200,100).
    QTRY_COMPARE(kept->geometry(), QRect(keptBefore.x() / 2, keptBefore.y() / 2,
                                         keptBefore.width() / 2, keptBefore.height() / 2));

    // Switching it off leaves the panel where it is; the parent still resizes.
    kept->setKeepProportion(false);
    const QRect fixed = kept->geometry();
    parent.resize(600, 300);
    // With proportion off, the panel keeps its geometry while the parent grows to 600 x 300.
    QCOMPARE(kept->geometry(), fixed);
    QCOMPARE(parent.size(), QSize(600, 300));

    // A panel moved to another parent keeps proportion there, not on the old one.
    kept->setKeepProportion(true);
    QWidget other;
    other.resize(100, 100);
    other.show();
    // After reparenting, the panel follows the new parent's size and ignores the old parent's.
    kept->setParent(&other);
    kept->SetBounds(0, 0, 50, 50);
    parent.resize(900, 900);
    QCOMPARE(kept->geometry(), QRect(0, 0, 50, 50));
    other.resize(200, 300);
    // Growing the new parent from 100 x 100 to 200 x 300 scales (0,0,50,50) by 2 across and 3
    // down.
    QTRY_COMPARE(kept->geometry(), QRect(0, 0, 100, 150));
}

QTEST_MAIN(TestSlidePanel)
#include "test_slidepanel.moc"
