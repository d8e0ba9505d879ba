/*
 * A read-only string grid on QTableView whose cells all live in THGridModel, row 0 included, in
 * grid numbering. While FixedRows is 1, the model hides row 0 from the view rows and serves it as
 * header data, so THGridHeader shows it frozen; view rows are always grid rows minus FixedRows.
 * Header sections and data cells are both painted through THGrid::DrawCell. DrawCell emits
 * OnGetCellColor, paints the background, then draws the pieces CellTextRuns places, which for
 * plain data cells first emits OnGetCellData. The HCol and HRow titles reach row 0 and column 0
 * only through Loaded.
 */
#include "frame/controls/hgrid.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>

// --- Layout rules ----------------------------------------------------------------------------

QStringList hgrid::HeadingLines(const QString &text)
{
    // "Qty;;Unit" gives ["Qty", "Unit"], since the empty piece between the two semicolons is
    // skipped; pieces past kMaxHeadingLines are dropped.
    QStringList lines = text.split(u';', Qt::SkipEmptyParts);
    if (lines.size() > kMaxHeadingLines)
        lines.resize(kMaxHeadingLines);
    return lines;
}

QChar hgrid::JustLetter(const QString &just, int column)
{
    // A negative column or one past the text gives a null QChar, which JustifyOffset handles like
    // left justification.
    if (column < 0 || column >= just.size())
        return {};
    return just.at(column).toUpper();
}

int hgrid::JustifyOffset(QChar letter, int cellWidth, int textWidth)
{
    // The 2 is the left margin that CellTextRuns adds at left + 2. With width 64 and text 40, free
    // is 22, so C gives 11 and R gives 22. Text 70 wide gives free -8, and C gives -4, so the text
    // starts left of the margin and the clip cuts it.
    const int free = cellWidth - 2 - textWidth;
    if (letter == u'C')
        return free / 2; // C++ division rounds toward zero, as the layout wants
    if (letter == u'R')
        return free;
    return 0;
}

// --- The cells -------------------------------------------------------------------------------

// The grid's strings, row 0 included; the view sees the rows below the fixed ones.
class THGridModel : public QAbstractTableModel
{
public:
    explicit THGridModel(THGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // With 5 grid rows and 1 fixed row the view sees 4 rows; max keeps the count at 0 when
        // there are fewer rows than fixed ones.
        return parent.isValid() ? 0 : std::max(0, m_rows - m_grid->FixedRows());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_cols;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        // Adds FixedRows back to turn the view row into the grid row that m_cells is indexed by.
        return cell(index.column(), index.row() + m_grid->FixedRows());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // With FixedRows 0, row 0 is ordinary view row 0, so the header gets no text.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_grid->FixedRows() > 0)
            return cell(section, 0);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    QString cell(int col, int row) const
    {
        if (col < 0 || row < 0 || row >= m_rows || col >= m_cols)
            return {};
        // value() returns an empty string for a column past the row's list, because rows only grow
        // when a cell in them is written.
        return m_cells.at(row).value(col);
    }
    void setCell(int col, int row, const QString &text)
    {
        if (col < 0 || row < 0 || row >= m_rows || col >= m_cols)
            return;
        QStringList &line = m_cells[row];
        // A row's list may be shorter than m_cols, so it is lengthened just far enough for this
        // column.
        if (line.size() <= col)
            line.resize(col + 1);
        // Writing the same text returns before any change signal, so views do not repaint for it.
        if (line.at(col) == text)
            return;
        line[col] = text;
        // While it is fixed, row 0 has no view index (viewRow -1), so the header's change signal
        // repaints it instead of dataChanged.
        const int viewRow = row - m_grid->FixedRows();
        if (viewRow < 0)
            emit headerDataChanged(Qt::Horizontal, col, col);
        else
            emit dataChanged(index(viewRow, col), index(viewRow, col));
    }

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }

    void setRows(int rows)
    {
        rows = std::max(rows, 0);
        if (rows == m_rows)
            return;
        const int fixed = m_grid->FixedRows();
        const int oldView = std::max(0, m_rows - fixed);
        const int newView = std::max(0, rows - fixed);
        // Only view rows are announced. With 1 fixed row, going from 5 to 3 rows gives oldView 4
        // and newView 2, so view rows 2..3 are removed. Going from 1 row to 0 leaves both counts
        // at 0, so nothing is announced while m_cells still shrinks.
        if (newView > oldView)
            beginInsertRows({}, oldView, newView - 1);
        else if (newView < oldView)
            beginRemoveRows({}, newView, oldView - 1);
        // The counts and storage change between the begin and end calls, so attached views never
        // read a half-updated model.
        m_rows = rows;
        m_cells.resize(rows);
        if (newView > oldView)
            endInsertRows();
        else if (newView < oldView)
            endRemoveRows();
    }
    void setCols(int cols)
    {
        cols = std::max(cols, 0);
        if (cols == m_cols)
            return;
        // Equal counts returned above, so exactly one of the insert or remove pairs runs.
        const bool more = cols > m_cols;
        if (more)
            beginInsertColumns({}, m_cols, cols - 1);
        else
            beginRemoveColumns({}, cols, m_cols - 1);
        m_cols = cols;
        // Shrinking trims every row to the new count; growing leaves rows short until cells are
        // written.
        for (QStringList &line : m_cells) {
            if (line.size() > cols)
                line.resize(cols);
        }
        if (more)
            endInsertColumns();
        else
            endRemoveColumns();
    }
    // Used when every view row changes meaning at once, as when FixedRows shifts them all by one;
    // change runs inside the reset so views re-read everything afterwards.
    void reset(const std::function<void()> &change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    THGrid *m_grid;
    int m_rows = 5;
    int m_cols = 5;
    // The grid starts at 5 x 5, with one empty list per row, so m_cells.size() equals m_rows from
    // the start.
    QList<QStringList> m_cells = QList<QStringList>(5);
};

// The frozen heading row: row 0 drawn by the grid's DrawCell.
class THGridHeader : public QHeaderView
{
public:
    explicit THGridHeader(THGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        // The header only displays row 0: clicks and selection highlighting are off, while column
        // widths stay user-resizable.
        setSectionsClickable(false);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::Interactive);
        setMinimumSectionSize(4);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        // DrawCell sets the clip, font and pen, so the painter is saved and restored around it for
        // the next section.
        painter->save();
        m_grid->DrawCell(*painter, logicalIndex, 0, rect, TGridDrawStateFlag::gdFixed);
        painter->restore();
    }
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const QFontMetrics metrics(m_grid->font());
        int lines = 1;
        // A heading with 3 lines under a 15-pixel font asks for 3 * 15 + 2 = 47 pixels, unless
        // DefaultRowHeight is larger.
        if (m_grid->IsHeadingCell(logicalIndex, 0))
            lines = std::max<int>(1, hgrid::HeadingLines(m_grid->Cells(logicalIndex, 0)).size());
        const int height = std::max(m_grid->DefaultRowHeight(), lines * metrics.height() + 2);
        return {m_grid->ColWidths(logicalIndex), height};
    }

private:
    THGrid *m_grid;
};

// Data cells drawn by the grid's DrawCell.
class THGridDelegate : public QStyledItemDelegate
{
public:
    explicit THGridDelegate(THGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        TGridDrawState state;
        // Turns the view's style state into the grid's draw flags; focus is flagged only on the
        // current index.
        if (option.state & QStyle::State_Selected)
            state |= TGridDrawStateFlag::gdSelected;
        if ((option.state & QStyle::State_HasFocus) && index == m_grid->currentIndex())
            state |= TGridDrawStateFlag::gdFocused;
        painter->save();
        // The view row becomes a grid row, so DrawCell and the events always see grid numbering.
        m_grid->DrawCell(*painter, index.column(), index.row() + m_grid->FixedRows(), option.rect,
                         state);
        painter->restore();
    }

private:
    THGrid *m_grid;
};

// --- The grid --------------------------------------------------------------------------------

THGrid::THGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new THGridModel(this);
    m_header = new THGridHeader(this);
    setHorizontalHeader(m_header);
    // The selection model that the connect below needs exists only once setModel has run, so the
    // connect comes after it.
    setModel(m_model);
    setItemDelegate(new THGridDelegate(this));
    // Row titles are cells of column 0, not a vertical header, so that header stays hidden and
    // rows keep one fixed height.
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    horizontalHeader()->setDefaultSectionSize(64);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // Reported in grid numbering, so the first data row under a fixed heading is row
                // 1.
                if (current.isValid())
                    emit OnSelectCell(current.column(), current.row() + m_fixedRows);
            });
}

THGrid::~THGrid() = default;

int THGrid::ColCount() const
{
    return m_model->cols();
}

void THGrid::setColCount(int count)
{
    m_model->setCols(count);
}

int THGrid::RowCount() const
{
    return m_model->rows();
}

void THGrid::setRowCount(int count)
{
    m_model->setRows(count);
}

void THGrid::setFixedRows(int rows)
{
    // Only 0 or 1 fixed row is kept: 3 becomes 1 and -2 becomes 0.
    rows = std::clamp(rows, 0, 1);
    if (rows == m_fixedRows)
        return;
    // The reset is needed because every view row maps to a different grid row once the fixed count
    // changes.
    m_model->reset([&] { m_fixedRows = rows; });
    // With no fixed row the header is hidden and row 0 scrolls with the data.
    m_header->setVisible(m_fixedRows > 0);
}

QString THGrid::Cells(int ACol, int ARow) const
{
    return m_model->cell(ACol, ARow);
}

void THGrid::setCells(int ACol, int ARow, const QString &text)
{
    m_model->setCell(ACol, ARow, text);
}

int THGrid::ColWidths(int ACol) const
{
    return horizontalHeader()->sectionSize(ACol);
}

void THGrid::setColWidths(int ACol, int width)
{
    horizontalHeader()->resizeSection(ACol, width);
}

void THGrid::setDefaultRowHeight(int height)
{
    // Kept at least 1. updateGeometry makes the header ask sectionSizeFromContents again, and that
    // reads this height.
    m_defaultRowHeight = std::max(height, 1);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    m_header->updateGeometry();
}

int THGrid::Row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + m_fixedRows : -1;
}

void THGrid::setRow(int ARow)
{
    // Keeps the current column, or column 0 when there is none. Row 0 while it is fixed maps to
    // view row -1, the index is invalid, and nothing happens.
    const QModelIndex target = m_model->index(modelRow(ARow), std::max(Col(), 0));
    if (target.isValid())
        setCurrentIndex(target);
}

int THGrid::Col() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

QRect THGrid::CellRect(int ACol, int ARow) const
{
    // The fixed heading row has no view index, so its rectangle comes from the header section, in
    // header coordinates.
    if (ARow < m_fixedRows) {
        return QRect(m_header->sectionViewportPosition(ACol), 0, m_header->sectionSize(ACol),
                     m_header->height());
    }
    return visualRect(m_model->index(modelRow(ARow), ACol));
}

void THGrid::setHCol(const QStringList &titles)
{
    m_hcol = titles;
    Loaded();
}

void THGrid::setHRow(const QStringList &titles)
{
    m_hrow = titles;
    Loaded();
}

void THGrid::setColJust(const QString &letters)
{
    // Stored in upper case; JustLetter also uppercases each letter it reads.
    m_colJust = letters.toUpper();
    viewport()->update();
}

void THGrid::setColHeadJust(const QString &letters)
{
    m_colHeadJust = letters.toUpper();
    m_header->viewport()->update();
    viewport()->update();
}

void THGrid::Loaded()
{
    // Column titles beyond ColCount are ignored. Row title i goes to row i + 1, below the heading
    // row: with 5 rows, ["A", "B"] fill (0, 1) and (0, 2), and RowCount() - 1 keeps i + 1 inside
    // the grid.
    for (int i = 0; i < m_hcol.size() && i < ColCount(); ++i)
        setCells(i, 0, m_hcol.at(i));
    for (int i = 0; i < m_hrow.size() && i < RowCount() - 1; ++i)
        setCells(0, i + 1, m_hrow.at(i));
    m_header->viewport()->update();
    viewport()->update();
}

bool THGrid::IsHeadingCell(int ACol, int ARow) const
{
    // Column 0 counts as a heading on every row while HRow has items, row 0 included.
    return (ACol == 0 && !m_hrow.isEmpty()) || (ARow == 0 && !m_hcol.isEmpty());
}

QList<THGridTextRun> THGrid::CellTextRuns(int ACol, int ARow, const QRect &rect,
                                          const QFontMetrics &metrics, TGridDrawState state)
{
    QList<THGridTextRun> runs;
    // Every piece starts from left + 2, the margin that JustifyOffset's free room already leaves
    // out.
    const int x = rect.left() + 2;
    if (IsHeadingCell(ACol, ARow)) {
        const QChar letter = hgrid::JustLetter(m_colHeadJust, ACol);
        int y = rect.top();
        // Heading lines are stacked one font height apart from the rectangle's top, and each is
        // justified on its own by the column's heading letter.
        for (const QString &line : hgrid::HeadingLines(Cells(ACol, ARow))) {
            const int offset =
                hgrid::JustifyOffset(letter, rect.width(), metrics.horizontalAdvance(line));
            runs.append({QPoint(x + offset, y), line});
            y += metrics.height();
        }
        return runs;
    }
    const QChar letter = hgrid::JustLetter(m_colJust, ACol);
    // X cells skip OnGetCellData and justification and sit 2 pixels below the top.
    if (letter == u'X') {
        runs.append({QPoint(x, rect.top() + 2), Cells(ACol, ARow)});
        return runs;
    }
    QString text = Cells(ACol, ARow);
    // The handler may replace the shown text through the pointer; the stored cell keeps its own
    // text.
    emit OnGetCellData(ARow, ACol, state, &text);
    const int offset = hgrid::JustifyOffset(letter, rect.width(), metrics.horizontalAdvance(text));
    runs.append({QPoint(x + offset, rect.top()), text});
    return runs;
}

void THGrid::DrawCell(QPainter &painter, int ACol, int ARow, const QRect &rect,
                      TGridDrawState state)
{
    QBrush brush;
    QColor color;
    const bool fixed = state.testFlag(TGridDrawStateFlag::gdFixed);
    if (fixed) {
        brush = palette().button();
        color = palette().buttonText().color();
    } else if (state.testFlag(TGridDrawStateFlag::gdSelected)) {
        brush = palette().highlight();
        color = palette().highlightedText().color();
    } else {
        brush = palette().base();
        color = palette().text().color();
    }
    // Kept so that after the event the code can tell whether the handler replaced the brush.
    const QBrush defaultBrush = brush;
    QFont cellFont = font();
    emit OnGetCellColor(ARow, ACol, state, &brush, &cellFont, &color);

    painter.setClipRect(rect);
    // Fixed cells keep the native header look only while the handler left the brush alone; a
    // changed brush is filled plainly.
    if (fixed && brush == defaultBrush) {
        QStyleOptionHeader option;
        option.initFrom(m_header);
        option.rect = rect;
        option.section = ACol;
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, m_header);
    } else {
        painter.fillRect(rect, brush);
    }
    painter.setFont(cellFont);
    painter.setPen(color);
    // Metrics come from the cell font on the painter's device. Runs hold top-left corners, so the
    // ascent is added to reach the text baseline.
    const QFontMetrics metrics(cellFont, painter.device());
    for (const THGridTextRun &run : CellTextRuns(ACol, ARow, rect, metrics, state))
        painter.drawText(QPoint(run.pos.x(), run.pos.y() + metrics.ascent()), run.text);
}
