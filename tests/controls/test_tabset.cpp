// The tab set as a widget: selection events, list edits, mouse, keys, scroll buttons, painting.

#include "frame/controls/scroller.h"
#include "frame/controls/tabset.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

// Exercises TrbTabSet as a widget: OnChange, whose bool pointer lets a handler veto the move, and
// OnClick; edits made through Tabs(); mouse and Alt-key selection; the TrbScroller child; and
// painting checked pixel by pixel. QSignalSpy objects record each emission with its arguments.
// They are created after setup wherever earlier emissions must not count.
class TestTabSet : public QObject
{
    Q_OBJECT
private slots:
    void onChangeOncePerChange();
    void vetoKeepsSelection();
    void outOfBoundsThrows();
    void editsKeepSelectedTab_data();
    void editsKeepSelectedTab();
    void clearLeavesNoSelection();
    void mouseSelects();
    void altKeySelectsAccelerator();
    void scrollButtons();
    void painting();
    void ownerDraw();
};

namespace {

// Records every OnChange and OnClick emission with its arguments.
struct Spies
{
    explicit Spies(TrbTabSet *tabs)
        : change(tabs, &TrbTabSet::OnChange), click(tabs, &TrbTabSet::OnClick)
    {}
    QSignalSpy change;
    QSignalSpy click;
};

} // namespace

void TestTabSet::onChangeOncePerChange()
{
    TrbTabSet tabs;
    Spies spies(&tabs);
    // Filling an empty set selects tab 0 and raises OnChange once, with index 0.
    tabs.setTabs({QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("All")});
    QCOMPARE(tabs.TabIndex(), 0);
    QCOMPARE(spies.change.count(), 1);
    QCOMPARE(spies.change.at(0).at(0).toInt(), 0);

    // Selecting the current tab again raises OnClick but not OnChange.
    tabs.setTabIndex(0);
    QCOMPARE(spies.change.count(), 1);
    QCOMPARE(spies.click.count(), 1);

    tabs.setTabIndex(2);
    QCOMPARE(spies.change.count(), 2);
    QCOMPARE(spies.change.at(1).at(0).toInt(), 2);
    QCOMPARE(spies.click.count(), 2);
    QCOMPARE(tabs.TabIndex(), 2);

    // The event is raised before the index moves.
    int seenIndex = -2;
    // TabIndex() read inside the handler still shows the old index, 2.
    connect(&tabs, &TrbTabSet::OnChange, &tabs, [&](int, bool *) { seenIndex = tabs.TabIndex(); });
    tabs.setTabIndex(1);
    QCOMPARE(seenIndex, 2);

    // Writing an empty list only clears.
    tabs.setTabs({});
    QCOMPARE(tabs.TabIndex(), -1);
    // Clearing raised OnChange a third time and left the index at -1.
    QCOMPARE(spies.change.count(), 3);
}

void TestTabSet::vetoKeepsSelection()
{
    TrbTabSet tabs;
    tabs.setTabs({QStringLiteral("A"), QStringLiteral("B")});
    Spies spies(&tabs);
    // The handler writes false through the allow pointer. The index stays 0; OnChange was raised
    // once, but OnClick was not.
    connect(&tabs, &TrbTabSet::OnChange, &tabs, [](int, bool *allow) { *allow = false; });
    tabs.setTabIndex(1);
    QCOMPARE(tabs.TabIndex(), 0);
    QCOMPARE(spies.change.count(), 1);
    QCOMPARE(spies.click.count(), 0);
}

void TestTabSet::outOfBoundsThrows()
{
    TrbTabSet tabs;
    tabs.setTabs({QStringLiteral("A"), QStringLiteral("B")});
    Spies spies(&tabs);
    // Each index outside -1 to count - 1 throws std::out_of_range with this message, before any
    // signal is raised.
    for (int bad : {2, -2, 100}) {
        try {
            tabs.setTabIndex(bad);
            QFAIL("no exception");
        } catch (const std::out_of_range &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Tab index out of bounds"));
        }
    }
    QCOMPARE(spies.change.count(), 0);
    // -1 is accepted: it clears the selection and raises OnChange.
    tabs.setTabIndex(-1);
    QCOMPARE(tabs.TabIndex(), -1);
    QCOMPARE(spies.change.count(), 1);
}

// Edits shift the index so the same text stays selected. With C selected at 2, "-0" moves it to 1
// and "+2" to 3. Deleting the selected tab selects the one that takes its place (D), or the new
// last tab when it was last. That raises OnClick, never OnChange.
void TestTabSet::editsKeepSelectedTab_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("edit"); // "-n": delete tab n, "+n": insert before tab n
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<int>("expectedClicks");

    // Tabs A B C D E.
    QTest::newRow("delete before") << 2 << "-0"
                                   << "C" << 1 << 0;
    QTest::newRow("delete just before") << 2 << "-1"
                                        << "C" << 1 << 0;
    QTest::newRow("delete after") << 2 << "-3"
                                  << "C" << 2 << 0;
    QTest::newRow("delete selected") << 2 << "-2"
                                     << "D" << 2 << 1;
    QTest::newRow("delete selected last") << 4 << "-4"
                                          << "D" << 3 << 1;
    QTest::newRow("insert before") << 2 << "+0"
                                   << "C" << 3 << 0;
    QTest::newRow("insert at selected") << 2 << "+2"
                                        << "C" << 3 << 0;
    QTest::newRow("insert after") << 2 << "+3"
                                  << "C" << 2 << 0;
}

void TestTabSet::editsKeepSelectedTab()
{
    QFETCH(int, selected);
    QFETCH(QString, edit);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedIndex);
    QFETCH(int, expectedClicks);

    TrbTabSet tabs;
    tabs.setTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                  QStringLiteral("D"), QStringLiteral("E")});
    tabs.setTabIndex(selected);
    Spies spies(&tabs);
    // The character after the sign is the tab position; the sign chooses remove or insert.
    const int at = edit.mid(1).toInt();
    if (edit.startsWith(QLatin1Char('-')))
        tabs.Tabs()->remove(at);
    else
        tabs.Tabs()->insert(at, QStringLiteral("new"));
    QCOMPARE(tabs.TabIndex(), expectedIndex);
    QCOMPARE(tabs.Tabs()->at(tabs.TabIndex()), expectedText);
    QCOMPARE(spies.change.count(), 0);
    QCOMPARE(spies.click.count(), expectedClicks);
}

void TestTabSet::clearLeavesNoSelection()
{
    TrbTabSet tabs;
    tabs.setTabs({QStringLiteral("A"), QStringLiteral("B")});
    tabs.setTabIndex(1);
    Spies spies(&tabs);
    // Clearing the list drops the selection, and tabs added afterwards do not select one.
    tabs.Tabs()->clear();
    QCOMPARE(tabs.TabIndex(), -1);
    tabs.Tabs()->add(QStringLiteral("C"));
    tabs.Tabs()->addStrings({QStringLiteral("D"), QStringLiteral("E")});
    QCOMPARE(tabs.Tabs()->count(), 3);
    QCOMPARE(tabs.TabIndex(), -1);
    QCOMPARE(spies.change.count(), 0);
    // Deleting the only tab when it is selected leaves no selection.
    tabs.setTabs({QStringLiteral("only")});
    tabs.Tabs()->remove(0);
    QCOMPARE(tabs.TabIndex(), -1);
}

void TestTabSet::mouseSelects()
{
    TrbTabSet tabs;
    tabs.resize(400, 21);
    tabs.setTabs({QStringLiteral("Active"), QStringLiteral("Needs Pickup"), QStringLiteral("All")});
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    Spies spies(&tabs);

    const QRect second = tabs.tabRect(1);
    QVERIFY(!second.isNull());
    QCOMPARE(tabs.tabAt(second.center()), 1);

    // A right click and a left click at y 0, above the row, both leave tab 0 selected.
    QTest::mouseClick(&tabs, Qt::RightButton, {}, second.center());
    QCOMPARE(tabs.TabIndex(), 0);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(second.center().x(), 0));
    QCOMPARE(tabs.TabIndex(), 0);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, second.center());
    QCOMPARE(tabs.TabIndex(), 1);
    QCOMPARE(spies.change.count(), 1);
    // A second click on the selected tab changes nothing.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, second.center());
    QCOMPARE(spies.change.count(), 1);
}

void TestTabSet::altKeySelectsAccelerator()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tabs = new TrbTabSet(&window);
    layout->addWidget(tabs);
    // "&" marks the next letter as an accelerator; "&&" draws one literal ampersand.
    tabs->setTabs({QStringLiteral("&Active"), QStringLiteral("Needs &Pickup"),
                   QStringLiteral("Fish && Chips")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Alt+P sent to the window reaches the tab set and selects "Needs &Pickup".
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    QCOMPARE(tabs->TabIndex(), 1);
    // "&&" is a literal ampersand, not an accelerator for the blank after it.
    QVERIFY(!tabs->selectAccelerator(QLatin1Char(' ')));
    QVERIFY(!tabs->selectAccelerator(QLatin1Char('c')));
    QVERIFY(tabs->selectAccelerator(QLatin1Char('a')));
    QCOMPARE(tabs->TabIndex(), 0);
}

void TestTabSet::scrollButtons()
{
    TrbTabSet tabs;
    tabs.resize(160, 21);
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("Tab number %1").arg(i);
    tabs.setTabs(names);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));

    // Ten tabs cannot fit in 160 pixels, so the scroller shows: 33 wide, 2 from the right edge and
    // 3 from the top.
    QVERIFY(tabs.scrollerVisible());
    auto *scroller = tabs.findChild<TrbScroller *>(QStringLiteral("scroller"));
    QVERIFY(scroller);
    QVERIFY(scroller->isVisible());
    QCOMPARE(scroller->geometry(), QRect(160 - 33 - 2, 3, 33, 18));
    const int visible = tabs.VisibleTabs();
    QVERIFY(visible < 10);
    // The scroll range is the number of tabs that can be scrolled out of view.
    QCOMPARE(scroller->Max(), 10 - visible);

    // Back at the first tab: the left button does nothing; the right one scrolls by one.
    QTest::mouseClick(scroller, Qt::LeftButton, {}, QPoint(5, 9));
    QCOMPARE(tabs.FirstVisibleTab(), 0);
    QTest::mouseClick(scroller, Qt::LeftButton, {}, QPoint(25, 9));
    QCOMPARE(tabs.FirstVisibleTab(), 1);
    QTest::mouseClick(scroller, Qt::LeftButton, {}, QPoint(5, 9));
    QCOMPARE(tabs.FirstVisibleTab(), 0);

    // Selecting a tab out of view scrolls it into view.
    tabs.setTabIndex(9);
    tabs.tabRect(9);
    QVERIFY(!tabs.tabRect(9).isNull());
    QCOMPARE(tabs.TabIndex(), 9);

    // Wide again: every tab shows and the buttons go.
    tabs.resize(2000, 21);
    QVERIFY(!tabs.scrollerVisible());
    QCOMPARE(tabs.FirstVisibleTab(), 0);
    QCOMPARE(tabs.VisibleTabs(), 10);
}

void TestTabSet::painting()
{
    // Three distinct colours, so each sampled pixel shows which fill it came from.
    const QColor background(0x80, 0x80, 0x80);
    const QColor selected(0xff, 0xff, 0xc0);
    const QColor unselected(0xc0, 0xe0, 0xff);

    TrbTabSet tabs;
    tabs.resize(400, 30);
    tabs.setBackgroundColor(background);
    tabs.setSelectedColor(selected);
    tabs.setUnselectedColor(unselected);
    tabs.setAlignment(TrbTabAlignment::Right);
    tabs.setTabs({QStringLiteral("Active"), QStringLiteral("Needs Pickup"), QStringLiteral("All")});
    tabs.setTabIndex(1);

    const QPalette pal = tabs.palette();
    QImage image = tabs.grab().toImage();
    // When FK_RENDER_DIR is set, a four-times enlarged copy of the grab is saved there for
    // inspection.
    if (const QByteArray dir = qgetenv("FK_RENDER_DIR"); !dir.isEmpty())
        image.scaled(image.size() * 4)
            .save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("tabset-x4.png")));

    // Two lines across the top, then the dithered background.
    QCOMPARE(image.pixel(10, 0), pal.color(QPalette::Dark).rgb());
    QCOMPARE(image.pixel(10, 1), pal.color(QPalette::Shadow).rgb());
    // At y 2 the dithered background alternates white and the background colour, seen at x 10 and
    // x 11.
    QCOMPARE(image.pixel(10, 2), QColor(Qt::white).rgb());
    QCOMPARE(image.pixel(11, 2), QColor(background).rgb());

    // Tab fills, sampled beside the text at the bottom of each tab.
    const QRect sel = tabs.tabRect(1);
    const QRect other = tabs.tabRect(0);
    // The row sits at the bottom of the 30-high control, so its last line is y 29.
    QCOMPARE(sel.bottom(), 29);
    QCOMPARE(image.pixel(sel.left() + 1, sel.bottom()), QColor(selected).rgb());
    QCOMPARE(image.pixel(other.left() + 1, other.bottom()), QColor(unselected).rgb());
    // Frame line along the closed top side of every tab, highlight below it on the selected one.
    QCOMPARE(image.pixel(other.center().x(), other.top()), pal.color(QPalette::Shadow).rgb());
    QCOMPARE(image.pixel(sel.center().x(), sel.top()), pal.color(QPalette::Shadow).rgb());
    QCOMPARE(image.pixel(sel.center().x(), sel.top() + 1), pal.color(QPalette::Light).rgb());
    // Right alignment: the row ends StartMargin pixels before the right end.
    const QRect last = tabs.tabRect(2);
    // The 9 counts the edge after the last tab. With it added, the row ends StartMargin pixels
    // before 400.
    QCOMPARE(last.right() + 1 + 9, 400 - tabs.StartMargin());
    QCOMPARE(image.pixel(last.right() + 2, 29), QColor(unselected).rgb());
    QCOMPARE(image.pixel(400 - tabs.StartMargin(), 29), QColor(Qt::white).rgb());

    // No top lines and no dithering, as in the main window.
    tabs.setDrawTopLine(false);
    tabs.setDitherBackground(false);
    image = tabs.grab().toImage();
    QCOMPARE(image.pixel(10, 0), QColor(background).rgb());
    QCOMPARE(image.pixel(10, 1), QColor(background).rgb());
    QCOMPARE(image.pixel(10, 2), QColor(background).rgb());
}

void TestTabSet::ownerDraw()
{
    TrbTabSet tabs;
    tabs.resize(400, 40);
    tabs.setStyle(TrbTabSet::TabStyle::OwnerDraw);
    tabs.setTabHeight(30);
    tabs.setTabs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    tabs.setTabIndex(1);
    // Measured widths are 50, 60 and 70. Each tab advances by its width + 9 from x 14, so tab 2
    // starts at 14 + 59 + 69 = 142.
    connect(&tabs, &TrbTabSet::OnMeasureTab, &tabs,
            [](int index, int *width) { *width = 50 + 10 * index; });
    QList<std::pair<int, bool>> drawn;
    QList<QRect> rects;
    connect(&tabs, &TrbTabSet::OnDrawTab, &tabs,
            [&](QPainter *canvas, const QRect &rect, int index, bool selected) {
                QVERIFY(canvas);
                drawn.append({index, selected});
                rects.append(rect);
            });
    QCOMPARE(tabs.RowHeight(), 30);
    // The 30-high row sits at the bottom of the 40-high control, at y 10.
    QCOMPARE(tabs.tabRect(2), QRect(14 + 59 + 69, 10, 70, 30));
    tabs.grab();
    // OnDrawTab runs once per tab, in order, and flags only the selected tab 1.
    QCOMPARE(drawn, (QList<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
    QCOMPARE(rects.at(1), QRect(14 + 59, 10, 60, 30));
}

QTEST_MAIN(TestTabSet)
#include "test_tabset.moc"
