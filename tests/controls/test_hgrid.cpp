// The heading grid: heading lines and justification, headings copied into the cells, the
// owner's colour and text events, and what the grid actually paints offscreen.

#include "frame/controls/hgrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

class TestHGrid : public QObject
{
    Q_OBJECT
private slots:
    void headingLines_data();
    void headingLines();
    void justifyOffset_data();
    void justifyOffset();
    void colJustIsStoredUpperCase();
    void headingsFillOnlyExistingCells();
    void headingCellsDrawTheirLines();
    void cellDataChangesOnlyTheShownText();
    void paintsWithTheOwnersBrushAndJustification();
    void currentRowIsReported();
    void withoutFixedRowTheHeadingsScroll();
};

namespace {

// A grid of 3 columns of 80 pixels and 4 rows, shown offscreen.
struct ShownGrid
{
    // Fixed column widths and row height give predictable cell rectangles for the pixel checks.
    // Waiting until the window is exposed means later grabs show real painting.
    ShownGrid()
    {
        grid.setColCount(3);
        grid.setRowCount(4);
        grid.setDefaultRowHeight(18);
        for (int c = 0; c < 3; ++c)
            grid.setColWidths(c, 80);
        // 300 by 200 holds the 240 pixels of columns and all four rows without scrolling.
        grid.resize(300, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }
    THGrid grid;
};

// The columns of the image between x0 and x1 (exclusive) in rows y0..y1 that differ from bg.
QList<int> inkColumns(const QImage &image, const QRect &rect, QRgb background)
{
    QList<int> columns;
    // x covers the full width of rect, both edges included. y skips the first and last rows so
    // that grid lines along the top and bottom edges are not counted as ink. A column is added
    // once, at its first pixel that differs from the background.
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
            if (image.pixel(x, y) != background) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

} // namespace

// Heading text splits at ';' and empty pieces are dropped, so outer and doubled separators vanish
// and empty text gives no lines. Only five lines are kept, so the sixth piece of "1;2;3;4;5;6" is
// lost.
void TestHGrid::headingLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one") << "Printer" << QStringList{"Printer"};
    QTest::newRow("two words") << "Printer;Usage" << QStringList{"Printer", "Usage"};
    QTest::newRow("double separator") << "Printer;;Usage" << QStringList{"Printer", "Usage"};
    QTest::newRow("outer separators") << ";Tray;" << QStringList{"Tray"};
    QTest::newRow("six pieces") << "1;2;3;4;5;6" << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestHGrid::headingLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(hgrid::HeadingLines(text), lines);
}

// The rows imply that C gives (cell - 2 - text) / 2, R gives cell - 2 - text, and any other letter
// gives 0. With a 100-pixel cell and 40-pixel text, that is 58 / 2 = 29 for centre and 58 for
// right; a 40-pixel cell with 50-pixel text gives -12 for right.
void TestHGrid::justifyOffset_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<int>("offset");
    QTest::newRow("centre") << QChar(u'C') << 100 << 40 << 29;
    QTest::newRow("right") << QChar(u'R') << 100 << 40 << 58;
    QTest::newRow("left") << QChar(u'L') << 100 << 40 << 0;
    QTest::newRow("no letter") << QChar() << 100 << 40 << 0;
    QTest::newRow("unknown letter") << QChar(u'Q') << 100 << 40 << 0;
    QTest::newRow("right, too wide") << QChar(u'R') << 40 << 50 << -12;
    // -13 / 2 rounds toward zero.
    QTest::newRow("centre, too wide") << QChar(u'C') << 40 << 51 << -6;
}

void TestHGrid::justifyOffset()
{
    QFETCH(QChar, letter);
    QFETCH(int, cellWidth);
    QFETCH(int, textWidth);
    QFETCH(int, offset);
    QCOMPARE(hgrid::JustifyOffset(letter, cellWidth, textWidth), offset);
}

// Justification letters are stored upper-cased, one per column. Here column 0 gets X and column 1
// gets R, and column 2, beyond the string, is left-aligned.
void TestHGrid::colJustIsStoredUpperCase()
{
    THGrid grid;
    grid.setColCount(3);
    grid.setColJust(QStringLiteral("xr"));
    grid.setColHeadJust(QStringLiteral("cr"));
    QCOMPARE(grid.ColJust(), QStringLiteral("XR"));
    QCOMPARE(grid.ColHeadJust(), QStringLiteral("CR"));
    for (int c = 0; c < 3; ++c)
        grid.setCells(c, 1, QStringLiteral("Copies"));

    const QFontMetrics metrics(grid.font());
    const int width = metrics.horizontalAdvance(QStringLiteral("Copies"));
    const QRect rect(100, 50, 90, 18);
    // Column 0: the string grid's own drawing, two pixels in from the corner.
    QCOMPARE(grid.CellTextRuns(0, 1, rect, metrics, {}),
             (QList<THGridTextRun>{{QPoint(102, 52), QStringLiteral("Copies")}}));
    // Column 1: right-aligned, ending exactly at the cell's right edge.
    const QList<THGridTextRun> right = grid.CellTextRuns(1, 1, rect, metrics, {});
    QCOMPARE(right.size(), 1);
    // The y position stays at the top of rect, without the two-pixel inset that column 0 gets.
    QCOMPARE(right.at(0).pos, QPoint(rect.left() + rect.width() - width, 50));
    // Column 2 and beyond: left-aligned at the top.
    QCOMPARE(grid.CellTextRuns(2, 1, rect, metrics, {}),
             (QList<THGridTextRun>{{QPoint(102, 50), QStringLiteral("Copies")}}));
    // Text wider than the cell starts left of left + 2.
    const QRect narrow(100, 50, width - 10, 18);
    // Right-aligning text wider than the cell gives a negative offset, as the "too wide" rows of
    // justifyOffset show.
    QVERIFY(grid.CellTextRuns(1, 1, narrow, metrics, {}).at(0).pos.x() < 102);
}

void TestHGrid::headingsFillOnlyExistingCells()
{
    THGrid grid;
    grid.setColCount(3);
    grid.setRowCount(3);
    // Five headings for three columns: only A to C reach row 0, and the same texts become the
    // model's horizontal header data.
    grid.setHCol({"A", "B", "C", "D", "E"});
    QCOMPARE(grid.Cells(0, 0), QStringLiteral("A"));
    QCOMPARE(grid.Cells(2, 0), QStringLiteral("C"));
    QCOMPARE(grid.model()->headerData(2, Qt::Horizontal), QVariant(QStringLiteral("C")));
    grid.setColCount(5);
    QCOMPARE(grid.Cells(3, 0), QString());

    // Row titles go into column 0 starting at row 1, below the headings. With three rows, only r1
    // and r2 find a cell.
    grid.setHRow({"r1", "r2", "r3", "r4"});
    QCOMPARE(grid.Cells(0, 1), QStringLiteral("r1"));
    QCOMPARE(grid.Cells(0, 2), QStringLiteral("r2"));
    grid.setRowCount(6);
    QCOMPARE(grid.Cells(0, 3), QString());
    // Assigning again fills the grid as it now is; cells beyond the lists stay as they were.
    grid.setCells(0, 5, QStringLiteral("kept"));
    // The list has four titles, so rows 1 to 4 are rewritten and row 5 keeps its text.
    grid.setHRow(grid.HRow());
    QCOMPARE(grid.Cells(0, 4), QStringLiteral("r4"));
    QCOMPARE(grid.Cells(0, 5), QStringLiteral("kept"));
    // Reassigning the row titles also rewrites the column headings, so the stored fourth heading
    // now reaches the column added earlier.
    QCOMPARE(grid.Cells(3, 0), QStringLiteral("D"));
}

void TestHGrid::headingCellsDrawTheirLines()
{
    THGrid grid;
    grid.setColCount(3);
    grid.setHCol({"Printer;Usage", "Tray;;Code", "1;2;3;4;5;6"});
    grid.setColHeadJust(QStringLiteral("lcr"));
    const QFontMetrics metrics(grid.font());
    const QRect rect(10, 0, 120, 80);

    // Heading lines stack one font height apart from the top of rect, and left justification
    // places them at left + 2.
    const QList<THGridTextRun> left = grid.CellTextRuns(0, 0, rect, metrics, {});
    QCOMPARE(left, (QList<THGridTextRun>{{QPoint(12, 0), QStringLiteral("Printer")},
                                         {QPoint(12, metrics.height()), QStringLiteral("Usage")}}));

    const QList<THGridTextRun> centred = grid.CellTextRuns(1, 0, rect, metrics, {});
    QCOMPARE(centred.size(), 2);
    QCOMPARE(centred.at(1).text, QStringLiteral("Code"));
    // Centring uses the cell width less 2, measured from left + 2: 12 + (118 - text) / 2.
    QCOMPARE(centred.at(1).pos.x(),
             12 + (120 - 2 - metrics.horizontalAdvance(QStringLiteral("Code"))) / 2);

    const QList<THGridTextRun> right = grid.CellTextRuns(2, 0, rect, metrics, {});
    QCOMPARE(right.size(), 5);
    QCOMPARE(right.last().text, QStringLiteral("5"));
    // Only five of the six pieces appear. The last sits four line heights down and ends flush with
    // the right edge, 10 + 120 = 130.
    QCOMPARE(right.last().pos.y(), 4 * metrics.height());
    QCOMPARE(right.last().pos.x() + metrics.horizontalAdvance(QStringLiteral("5")), 130);

    // Column 0 with row titles is a heading column: its cells split at ";" as well.
    grid.setRowCount(3);
    grid.setHRow({"Row;One"});
    // "Row;One" in a heading column gives two runs.
    QCOMPARE(grid.CellTextRuns(0, 1, rect, metrics, {}).size(), 2);
}

void TestHGrid::cellDataChangesOnlyTheShownText()
{
    THGrid grid;
    grid.setColCount(2);
    grid.setHCol({"Enabled", "Raw"});
    grid.setColJust(QStringLiteral("LX"));
    grid.setCells(0, 1, QStringLiteral("1"));
    grid.setCells(1, 1, QStringLiteral("1"));
    QList<QPair<int, int>> asked;
    // The handler turns "1" into "Yes" and records each (row, col) it is asked about.
    connect(&grid, &THGrid::OnGetCellData, &grid,
            [&](int row, int col, TGridDrawState, QString *text) {
                asked.append({row, col});
                *text = *text == QStringLiteral("1") ? QStringLiteral("Yes") : *text;
            });
    const QFontMetrics metrics(grid.font());
    const QRect rect(0, 0, 80, 18);
    QCOMPARE(grid.CellTextRuns(0, 1, rect, metrics, {}).at(0).text, QStringLiteral("Yes"));
    // Only the drawn text changed; the stored cell still holds "1".
    QCOMPARE(grid.Cells(0, 1), QStringLiteral("1"));
    // Neither heading cells nor "X" cells ask.
    QCOMPARE(grid.CellTextRuns(1, 1, rect, metrics, {}).at(0).text, QStringLiteral("1"));
    QCOMPARE(grid.CellTextRuns(0, 0, rect, metrics, {}).at(0).text, QStringLiteral("Enabled"));
    // A single call, for column 0 row 1, with the row passed first.
    QCOMPARE(asked, (QList<QPair<int, int>>{{1, 0}}));
}

void TestHGrid::paintsWithTheOwnersBrushAndJustification()
{
    ShownGrid shown;
    THGrid &grid = shown.grid;
    grid.setHCol({"Usage", "Copies", "Tray"});
    grid.setColJust(QStringLiteral("LR"));
    grid.setCells(1, 1, QStringLiteral("WWW"));
    grid.setCells(0, 2, QStringLiteral("WWW"));
    QList<int> askedColumns;
    // Cells in the heading row arrive with gdFixed set. Data cells get black text on a white
    // brush, except column 2 row 3, which is red, so the image can be checked for both fill colour
    // and ink position.
    connect(&grid, &THGrid::OnGetCellColor, &grid,
            [&](int row, int col, TGridDrawState state, QBrush *brush, QFont *, QColor *color) {
                if (row == 0)
                    QVERIFY(state.testFlag(TGridDrawStateFlag::gdFixed));
                else
                    askedColumns.append(col);
                if (row == 3 && col == 2)
                    *brush = QBrush(Qt::red);
                if (row >= 1) {
                    *color = Qt::black;
                    if (row != 3 || col != 2)
                        *brush = QBrush(Qt::white);
                }
            });
    grid.viewport()->update();
    const QImage image = grid.viewport()->grab().toImage();
    QVERIFY(!askedColumns.isEmpty());

    // CellRect takes the column first and then the row, so (2, 3) is the red cell.
    const QRect coloured = grid.CellRect(2, 3);
    QCOMPARE(QColor(image.pixel(coloured.center())), QColor(Qt::red));

    // Right-aligned: the ink ends at the cell's right edge; left-aligned: it starts at left + 2.
    const QRgb white = QColor(Qt::white).rgb();
    const QRect right = grid.CellRect(1, 1);
    // Dropping the rect's last column keeps the grid line on the right edge out of the ink.
    // Right-aligned ink must end within three pixels of that edge and start past the cell's
    // middle.
    const QList<int> rightInk = inkColumns(image, right.adjusted(0, 0, -1, 0), white);
    QVERIFY(!rightInk.isEmpty());
    QVERIFY2(rightInk.last() >= right.right() - 3, qPrintable(QString::number(rightInk.last())));
    QVERIFY(rightInk.first() > right.left() + right.width() / 2);
    const QRect left = grid.CellRect(0, 2);
    const QList<int> leftInk = inkColumns(image, left.adjusted(0, 0, -1, 0), white);
    QVERIFY(!leftInk.isEmpty());
    // Left-aligned ink must start within two pixels of left + 2, allowing for where a glyph's ink
    // begins.
    QVERIFY2(qAbs(leftInk.first() - (left.left() + 2)) <= 2,
             qPrintable(QString::number(leftInk.first())));
}

void TestHGrid::currentRowIsReported()
{
    ShownGrid shown;
    THGrid &grid = shown.grid;
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    // With whole-row selection, setRow moves the current row and emits OnSelectCell once, with the
    // row as the second argument.
    QSignalSpy spy(&grid, &THGrid::OnSelectCell);
    grid.setRow(2);
    QCOMPARE(grid.Row(), 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(1).toInt(), 2);
    // The heading row is not a row one can stand on.
    grid.setRow(0);
    QCOMPARE(grid.Row(), 2);
    // A click in column 1, row 3 makes that row current and reports column 1 first and row 3
    // second.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 3).center());
    QCOMPARE(grid.Row(), 3);
    QCOMPARE(spy.last().at(1).toInt(), 3);
    QCOMPARE(spy.last().at(0).toInt(), 1);
}

void TestHGrid::withoutFixedRowTheHeadingsScroll()
{
    ShownGrid shown;
    THGrid &grid = shown.grid;
    grid.setHCol({"Usage", "Copies"});
    grid.setCells(0, 1, QStringLiteral("DefaultReport"));
    // With the default single fixed row, the headings live in the horizontal header, so the model
    // shows only 3 of the 4 grid rows.
    QCOMPARE(grid.model()->rowCount(), 3);
    QVERIFY(grid.horizontalHeader()->isVisible());

    // With no fixed rows the header hides and grid rows map one to one onto model rows. The
    // headings become model row 0, which scrolls with the data and can be made current.
    grid.setFixedRows(0);
    QVERIFY(grid.horizontalHeader()->isHidden());
    QCOMPARE(grid.model()->rowCount(), 4);
    QCOMPARE(grid.model()->index(0, 1).data().toString(), QStringLiteral("Copies"));
    QCOMPARE(grid.model()->index(1, 0).data().toString(), QStringLiteral("DefaultReport"));
    // Row 0 is still drawn as a heading, now inside the data area.
    QVERIFY(grid.IsHeadingCell(1, 0));
    // CellRect(1, 0) is grid column 1, row 0, which is the same place as model index (0, 1).
    QCOMPARE(grid.CellRect(1, 0), grid.visualRect(grid.model()->index(0, 1)));
    grid.setRow(0);
    QCOMPARE(grid.Row(), 0);
}

QTEST_MAIN(TestHGrid)
#include "test_hgrid.moc"
