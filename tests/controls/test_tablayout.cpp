// Geometry of the tab row: positions per alignment and width, scrolling, hit-testing.

#include "frame/controls/tablayout.h"

#include <QTest>

namespace {

// Three tabs of text widths 30, 40 and 50 on a row 17 pixels high in a control 21 high.
TrbTabLayout threeTabs(int width, TrbTabAlignment alignment = TrbTabAlignment::Left)
{
    TrbTabLayout layout;
    layout.tabWidths = {30, 40, 50};
    layout.tabHeight = 17;
    layout.width = width;
    layout.height = 21;
    layout.alignment = alignment;
    return layout;
}

QList<int> starts(const TrbTabLayout &layout)
{
    QList<int> result;
    for (const TrbTabPos &tab : layout.positions)
        result.append(tab.start);
    return result;
}

} // namespace

class TestTabLayout : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void rightAlignmentKeepsStartMarginAtTheEnd();
    void hitTest_data();
    void hitTest();
    void hitTestAfterScrolling();
    void tabRect();
    void fixFirstVisible();
    void widenShowsAllTabsAgain();
    void narrowKeepsSelectionVisible();
};

void TestTabLayout::positions_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("autoScroll");
    QTest::addColumn<QList<int>>("expectedStarts");
    QTest::addColumn<bool>("scroller");
    QTest::addColumn<int>("scrollerMax");

    const int left = int(TrbTabAlignment::Left);
    const int right = int(TrbTabAlignment::Right);
    const int centre = int(TrbTabAlignment::Center);
    // Row from 5 + 9 = 14; each tab advances by its width + 9: 14, 53, 102, ending at 161.
    QTest::newRow("left, wide") << 400 << left << true << QList<int>{14, 53, 102} << false << 0;
    // Right: shifted by 400 - 161 - 5 = 234.
    QTest::newRow("right, wide") << 400 << right << true << QList<int>{248, 287, 336} << false << 0;
    // Centre: shifted by (400 - 161) / 2 = 119 (rounded towards zero).
    QTest::newRow("centre, wide") << 400 << centre << true << QList<int>{133, 172, 221} << false
                                  << 0;
    QTest::newRow("centre, even") << 401 << centre << true << QList<int>{134, 173, 222} << false
                                  << 0;
    // Exactly fitting: the last edge ends on the stop at 166 - 5.
    QTest::newRow("left, just fits")
        << 166 << left << true << QList<int>{14, 53, 102} << false << 0;
    // One pixel less: the stop shrinks by 29 for the scroll buttons, two tabs remain.
    QTest::newRow("left, one short") << 165 << left << true << QList<int>{14, 53} << true << 1;
    // Not all fit: alignment has no effect and the scroll buttons appear.
    QTest::newRow("right, narrow") << 120 << right << true << QList<int>{14} << true << 2;
    QTest::newRow("centre, narrow") << 120 << centre << true << QList<int>{14} << true << 2;
    QTest::newRow("no autoscroll") << 120 << right << false << QList<int>{14, 53} << false << 0;
    QTest::newRow("too narrow for any") << 40 << left << true << QList<int>{} << true << 3;
}

void TestTabLayout::positions()
{
    QFETCH(int, width);
    QFETCH(int, alignment);
    QFETCH(bool, autoScroll);
    QFETCH(QList<int>, expectedStarts);
    QFETCH(bool, scroller);
    QFETCH(int, scrollerMax);

    TrbTabLayout layout = threeTabs(width, TrbTabAlignment(alignment));
    layout.autoScroll = autoScroll;
    layout.layout(0);
    QCOMPARE(starts(layout), expectedStarts);
    QCOMPARE(layout.visibleTabs, int(expectedStarts.size()));
    QCOMPARE(layout.scrollerVisible, scroller);
    QCOMPARE(layout.scrollerMax, scrollerMax);
}

void TestTabLayout::rightAlignmentKeepsStartMarginAtTheEnd()
{
    // With different margins the row's right end is placed by StartMargin, not EndMargin.
    TrbTabLayout layout = threeTabs(400, TrbTabAlignment::Right);
    layout.startMargin = 3;
    layout.endMargin = 20;
    layout.layout(0);
    QCOMPARE(layout.visibleTabs, 3);
    const TrbTabPos last = layout.positions.last();
    QCOMPARE(last.start + last.size + TrbTabLayout::EdgeWidth, 400 - 3);
    QCOMPARE(layout.scrollerRect(), QRect(400 - 33 - 2, 3, 33, 18));
}

void TestTabLayout::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");

    // Tabs: [14, 44], [53, 93], [102, 152]; row from y = 21 - 17 = 4.
    QTest::newRow("inside first") << QPoint(20, 10) << 0;
    QTest::newRow("inside last") << QPoint(150, 20) << 2;
    QTest::newRow("above the row") << QPoint(20, 3) << -1;
    QTest::newRow("top row of tabs") << QPoint(20, 4) << 0;
    QTest::newRow("left of the row") << QPoint(5, 10) << -1;
    // Margin 4 in the lower part of the row (y >= H / 2), 3 in the upper part.
    QTest::newRow("lower, margin 4 before first") << QPoint(10, 10) << 0;
    QTest::newRow("upper, margin 3 before first") << QPoint(10, 5) << -1;
    QTest::newRow("upper, inside margin 3") << QPoint(11, 5) << 0;
    QTest::newRow("end of first incl. margin") << QPoint(48, 10) << 0;
    QTest::newRow("start of second incl. margin") << QPoint(49, 10) << 1;
    QTest::newRow("gap between edges") << QPoint(97, 5) << -1;
    QTest::newRow("past the last") << QPoint(157, 10) << -1;
}

void TestTabLayout::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    TrbTabLayout layout = threeTabs(400);
    layout.layout(0);
    QCOMPARE(layout.hitTest(point), expected);
}

void TestTabLayout::hitTestAfterScrolling()
{
    TrbTabLayout layout = threeTabs(120);
    layout.firstVisible = 1;
    layout.layout(1);
    QCOMPARE(starts(layout), QList<int>{14});
    QCOMPARE(layout.hitTest(QPoint(20, 10)), 1);
    QCOMPARE(layout.hitTest(QPoint(70, 10)), -1);
}

void TestTabLayout::tabRect()
{
    TrbTabLayout layout = threeTabs(400, TrbTabAlignment::Right);
    layout.layout(0);
    QCOMPARE(layout.tabRect(1), QRect(287, 4, 40, 17));
    // A control lower than one row plus three keeps the row at the bottom of that height.
    layout.height = 15;
    layout.layout(0);
    QCOMPARE(layout.bitmapHeight(), 20);
    QCOMPARE(layout.tabRect(0), QRect(248, 3, 30, 17));
    layout = threeTabs(120);
    layout.layout(0);
    QVERIFY(layout.tabRect(1).isNull());
}

void TestTabLayout::fixFirstVisible()
{
    TrbTabLayout layout = threeTabs(120);
    layout.layout(0);
    QCOMPARE(layout.visibleTabs, 1);
    // Counting back from tab 2 with the stop reduced by 33 + 4: only tab 2 fits.
    layout.fixFirstVisible(2);
    QCOMPARE(layout.firstVisible, 2);
    layout.layout(2);
    QCOMPARE(layout.visibleTabs, 1);
    layout.fixFirstVisible(0);
    QCOMPARE(layout.firstVisible, 0);

    // Wide enough for two in front of the scroll buttons: selecting the last shows 1 and 2.
    layout = threeTabs(170);
    layout.tabWidths = {30, 40, 50, 20};
    layout.layout(0);
    QCOMPARE(layout.visibleTabs, 2);
    layout.fixFirstVisible(3);
    QCOMPARE(layout.firstVisible, 2);
}

void TestTabLayout::widenShowsAllTabsAgain()
{
    TrbTabLayout layout = threeTabs(120);
    layout.firstVisible = 2;
    layout.layout(2);
    QCOMPARE(layout.visibleTabs, 1);
    layout.resized(400, 21);
    QCOMPARE(layout.firstVisible, 0);
    QVERIFY(layout.refixRequested);
    layout.layout(2);
    QVERIFY(!layout.refixRequested);
    QCOMPARE(layout.visibleTabs, 3);
    QVERIFY(!layout.scrollerVisible);
}

void TestTabLayout::narrowKeepsSelectionVisible()
{
    TrbTabLayout layout = threeTabs(400);
    layout.layout(2);
    QCOMPARE(layout.visibleTabs, 3);
    layout.resized(120, 21);
    layout.layout(2);
    QCOMPARE(layout.firstVisible, 2);
    QCOMPARE(starts(layout), QList<int>{14});
}

QTEST_GUILESS_MAIN(TestTabLayout)
#include "test_tablayout.moc"
