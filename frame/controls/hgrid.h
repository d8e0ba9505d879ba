#pragma once

// The program's string grid with headings: column titles for the first row, row titles for the
// first column, one justification letter per column for data and for heading cells, headings
// of several lines ("Line one;Line two"), and events through which the owner colours a cell
// and changes the text shown in it.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTableView>

class QFontMetrics;
class QPainter;
class THGridModel;

enum class TGridDrawStateFlag
{
    gdSelected = 1,
    gdFocused = 2,
    gdFixed = 4
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// One piece of text as a cell draws it: its top-left corner and the text.
struct THGridTextRun
{
    QPoint pos;
    QString text;
    bool operator==(const THGridTextRun &) const = default;
};

namespace hgrid {
// The most lines a heading cell shows.
constexpr int kMaxHeadingLines = 5;
// The lines of a heading text: split at ";", empty pieces skipped, at most five.
QStringList HeadingLines(const QString &text);
// The justification letter of a column: the column's character of the text (column 0 the
// first), upper case; a null character when the text is shorter.
QChar JustLetter(const QString &just, int column);
// How far right of left + 2 a text starts: "C" half the free room (rounded toward zero),
// "R" all of it, anything else nothing. Negative when the text is wider than the cell.
int JustifyOffset(QChar letter, int cellWidth, int textWidth);
} // namespace hgrid

class THGrid : public QTableView
{
    Q_OBJECT
public:
    explicit THGrid(QWidget *parent = nullptr);
    ~THGrid() override;

    // --- The string grid -------------------------------------------------------------------
    // Row 0 is the heading row, shown frozen at the top while FixedRows is 1 (the default);
    // with FixedRows 0 it scrolls with the data. Columns are never fixed.
    int ColCount() const;
    void setColCount(int count);
    int RowCount() const;
    void setRowCount(int count);
    int FixedRows() const { return m_fixedRows; }
    void setFixedRows(int rows); // 0 or 1
    // Cells outside the grid read empty; writing one is ignored.
    QString Cells(int ACol, int ARow) const;
    void setCells(int ACol, int ARow, const QString &text);
    int ColWidths(int ACol) const;
    void setColWidths(int ACol, int width);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int height);
    // The current cell (grid numbering: the heading row is row 0); -1 without one.
    int Row() const;
    void setRow(int ARow);
    int Col() const;
    // The rectangle of a cell in viewport coordinates (the heading row's in the header's).
    QRect CellRect(int ACol, int ARow) const;

    // --- Headings and justification --------------------------------------------------------
    const QStringList &HCol() const { return m_hcol; }
    void setHCol(const QStringList &titles);
    const QStringList &HRow() const { return m_hrow; }
    void setHRow(const QStringList &titles);
    const QString &ColJust() const { return m_colJust; }
    void setColJust(const QString &letters);
    const QString &ColHeadJust() const { return m_colHeadJust; }
    void setColHeadJust(const QString &letters);

    // Copies the headings into row 0 and column 0; called by the HCol and HRow setters and
    // by the owner once the grid is set up.
    void Loaded();

    // Whether a cell is drawn as a heading: column 0 while HRow has items, row 0 while HCol has.
    bool IsHeadingCell(int ACol, int ARow) const;
    // Where the cell's text goes in rect, measured with metrics. Data cells pass their text
    // through OnGetCellData. "X" data cells give the string grid's own position (left + 2,
    // top + 2).
    QList<THGridTextRun> CellTextRuns(int ACol, int ARow, const QRect &rect,
                                      const QFontMetrics &metrics, TGridDrawState state);

    // Draws one cell: OnGetCellColor, the background, then the text.
    virtual void DrawCell(QPainter &painter, int ACol, int ARow, const QRect &rect,
                          TGridDrawState state);

signals:
    // Before every cell is drawn, with the brush, font and text colour it is drawn with.
    void OnGetCellColor(int ARow, int ACol, TGridDrawState AState, QBrush *ABrush, QFont *AFont,
                        QColor *AFontColor);
    // For data cells drawn by the grid itself: may change the text shown (not the cell).
    void OnGetCellData(int ARow, int ACol, TGridDrawState AState, QString *sData);
    // The current cell moved to (ACol, ARow).
    void OnSelectCell(int ACol, int ARow);

private:
    friend class THGridHeader;
    friend class THGridDelegate;

    int modelRow(int ARow) const { return ARow - m_fixedRows; }

    THGridModel *m_model = nullptr;
    class THGridHeader *m_header = nullptr;
    int m_fixedRows = 1;
    int m_defaultRowHeight = 24;
    QStringList m_hcol;
    QStringList m_hrow;
    QString m_colJust;
    QString m_colHeadJust;
};
