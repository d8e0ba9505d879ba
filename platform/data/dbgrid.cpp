#include "platform/data/dbgrid.h"

#include "platform/net/field.h"
#include "platform/net/transport.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace data {

namespace {

// Room beside a cell's text: the delegate's margins and the grid line.
constexpr int kCellPadding = 8;
// Rows whose values a column's width is measured on.
constexpr int kSampleRows = 100;
// A view catching up with keys pressed while the dataset moved stops after this many
// rounds (each round is a move of the dataset).
constexpr int kMaxCatchUp = 1000;

// Paints each cell with the colours the grid's callback gives it.
class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const GridCellColors c = m_grid->cellColors(index.row(), index.column(), selected);
        if (selected) {
            if (c.background.isValid())
                option->palette.setColor(QPalette::Highlight, c.background);
            if (c.foreground.isValid())
                option->palette.setColor(QPalette::HighlightedText, c.foreground);
        } else {
            if (c.background.isValid())
                option->backgroundBrush = c.background;
            if (c.foreground.isValid())
                option->palette.setColor(QPalette::Text, c.foreground);
        }
    }

private:
    DBGrid *m_grid;
};

}  // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CellDelegate(this));
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(1000);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { m_searchText.clear(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::onTitleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        if (m_applyingLayout || m_syncing)
            return;
        emit columnMoved();
        if (m_autoSave)
            saveLayout();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (m_applyingLayout || m_syncing)
            return;
        emit columnWidthChanged();
        if (m_autoSave)
            saveLayout();
    });
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    auto *old = m_model;
    m_model = new DatasetModel(source, this);
    m_model->titleColor = [this](const QString &field) -> std::optional<QColor> {
        return m_titleSort ? m_titleSort->titleColor(field) : std::nullopt;
    };
    setModel(m_model);
    delete old;
    m_connections << connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A closed dataset has no columns: the arrangement of its last rows is kept for
        // the rows it reads next (a refresh closes and opens it again).
        if (m_model->columnCount() == 0 || m_model->showsPendingColumns())
            return;
        m_savedHeader = horizontalHeader()->saveState();
        m_savedFields = m_model->fieldNames();
    });
    m_connections << connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_syncing = true;
        if (!m_savedFields.isEmpty() && m_savedFields == m_model->fieldNames())
            horizontalHeader()->restoreState(m_savedHeader);
        else if (m_model->columnCount() > 0)
            applyFieldDefaults();
        m_syncing = false;
        // Rows read anew: the highlight and the focus go to the dataset's current row.
        syncFromDataset();
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        updateSortIndicator();
    });
    // A sort or a filter keeps the selected rows and the current row (the model moves them
    // with their rows).
    m_connections << connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        updateSortIndicator();
    });
    if (net::Dataset *ds = source->dataset())
        m_connections << connect(ds, &net::Dataset::currentChanged, this, [this] { syncFromDataset(); });
    applyFieldDefaults();
    syncFromDataset();
}

DataSource *DBGrid::dataSource() const
{
    return m_source;
}

net::Dataset *DBGrid::dataset() const
{
    return m_model ? m_model->dataset() : nullptr;
}

void DBGrid::applyFieldDefaults()
{
    if (!m_model)
        return;
    const ArrangeScope arranging(*this);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const net::Field *f = m_model->fieldAt(c);
        if (!f)
            continue;
        setColumnHidden(c, !f->isVisible());
        if (f->displayWidth() > 0)
            QTableView::setColumnWidth(c, widthForChars(f->name(), f->displayWidth()));
    }
}

void DBGrid::syncFromDataset()
{
    net::Dataset *ds = dataset();
    // While the dataset follows the view, the view leads: keys pressed meanwhile have
    // moved it on already.
    if (!ds || !m_model || m_syncing || m_moving)
        return;
    const int row = ds->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (currentIndex().isValid() && currentIndex().row() == row) {
        // The view stands on the row already (it moved there itself when the row it stood on
        // was removed): the highlight comes along when it has none.
        if (highlightFollowsCurrent() && !selectionModel()->isRowSelected(row, {})) {
            const QScopedValueRollback<bool> syncing(m_syncing, true);
            selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        }
        return;
    }
    m_syncing = true;
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (isColumnHidden(column))
        column = firstShownColumn();
    const QModelIndex idx = m_model->index(row, std::max(column, 0));
    // The highlight goes with the current row, so that what is highlighted is what the
    // actions work on; only several rows chosen by the user stay as they are (a walk
    // through them moves the dataset from one to the next).
    const auto flags = highlightFollowsCurrent()
                           ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                           : QItemSelectionModel::NoUpdate;
    selectionModel()->setCurrentIndex(idx, flags);
    scrollTo(idx);
    m_syncing = false;
}

bool DBGrid::highlightFollowsCurrent() const
{
    if (selectionMode() == QAbstractItemView::SingleSelection)
        return true;
    // No row highlighted (rows read anew, the highlighted row removed), or only the row
    // that was current.
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() || (rows.size() == 1 && currentIndex().isValid() &&
                              rows.first().row() == currentIndex().row());
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    net::Dataset *ds = dataset();
    if (m_syncing || !ds || !current.isValid() || !ds->isActive())
        return;
    // The view's current row moves by itself when the dataset removes it; the dataset
    // decides which row is current then, and the view follows once the change is over.
    if (ds->isChangingRows())
        return;
    // A move under way (waiting for the details of its row) takes this one up when it
    // returns.
    if (m_moving)
        return;
    moveDatasetToView();
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    // The current cell may lie in a column hidden after it was set (a layout read after the
    // rows): the keys start from the first column shown, on the same row.
    const QModelIndex current = currentIndex();
    const int shown = firstShownColumn();
    if (current.isValid() && isColumnHidden(current.column()) && shown >= 0) {
        m_syncing = true;
        selectionModel()->setCurrentIndex(m_model->index(current.row(), shown),
                                          QItemSelectionModel::NoUpdate);
        m_syncing = false;
    }
    QTableView::focusInEvent(event);
}

int DBGrid::firstShownColumn() const
{
    const QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!isColumnHidden(logical))
            return logical;
    }
    return -1;
}

void DBGrid::moveDatasetToView()
{
    net::Dataset *ds = dataset();
    m_moving = true;
    // Moving the dataset reads the new row's details and waits for them; keys that
    // arrive meanwhile (a held arrow key) move the view on, and the dataset follows
    // until both stand on the same row.
    int round = 0;
    for (; round < kMaxCatchUp; ++round) {
        const QModelIndex current = currentIndex();
        if (!ds || !ds->isActive() || !current.isValid() || current.row() == ds->currentRow()
            || current.row() >= ds->recordCount())
            break;
        try {
            ds->setRecNo(current.row() + 1);
        } catch (const net::Error &e) {
            m_moving = false;
            if (m_source)
                m_source->reportError(e.text());
            syncFromDataset();
            return;
        } catch (const net::Abort &) {
            break;
        }
    }
    m_moving = false;
    // A move the dataset refused leaves the view where the dataset stands.
    syncFromDataset();
    if (round > 1 && selectionMode() != SingleSelection) {
        // The key that started this move selects its own row once this returns, after the
        // keys that came meanwhile: the highlight goes back to the row in front then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QModelIndex current = currentIndex();
                const QModelIndexList rows = selectionModel()->selectedRows();
                if (current.isValid() && rows.size() == 1 && rows.first().row() != current.row())
                    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect
                                                          | QItemSelectionModel::Rows);
            },
            Qt::QueuedConnection);
    }
}

void DBGrid::setColumnTitle(const QString &fieldName, const QString &title)
{
    if (m_model)
        m_model->setTitle(fieldName, title);
}

void DBGrid::setColumnWidth(const QString &fieldName, int width)
{
    const int c = m_model ? m_model->columnOfField(fieldName) : -1;
    if (c >= 0)
        QTableView::setColumnWidth(c, width);
}

int DBGrid::titleWidth(const QString &title) const
{
    const QHeaderView *header = horizontalHeader();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics fm = header->fontMetrics();
    // The text, its margins and room for the sort arrow beside it.
    return fm.horizontalAdvance(title) + 3 * margin + fm.height() + kCellPadding;
}

int DBGrid::widthForChars(const QString &fieldName, int chars, const QString &title) const
{
    const QFontMetrics fm = fontMetrics();
    int width = chars * fm.averageCharWidth() + kCellPadding;
    const int logical = m_model ? m_model->columnOfField(fieldName) : -1;
    QString shown = title;
    if (shown.isEmpty())
        shown = logical >= 0 ? m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()
                             : fieldName;
    width = std::max(width, titleWidth(shown));
    net::Dataset *ds = dataset();
    const net::Field *f = logical >= 0 ? m_model->fieldAt(logical) : nullptr;
    if (!f || !ds)
        return width;
    int sample = 0;
    if (f->type() == net::FieldType::DateTime) {
        // A whole date even when no row has one yet.
        const QDateTime widest(QDate(2088, 12, 28), QTime(0, 0));
        sample = fm.horizontalAdvance(
                     net::convert::formatValue(widest, f->type(), f->displayFormat()))
            + kCellPadding;
    }
    const int rows = std::min(ds->recordCount(), kSampleRows);
    for (int r = 0; r < rows; ++r)
        sample = std::max(sample,
                          fm.horizontalAdvance(ds->rowDisplayText(r, f->index())) + kCellPadding);
    if (f->type() == net::FieldType::Text)
        sample = std::min(sample, width * 3 / 2);
    return std::max(width, sample);
}

void DBGrid::showPendingColumns(const QList<GridColumnLayout> &columns)
{
    if (!m_model)
        return;
    net::Dataset *ds = dataset();
    if (ds && ds->isActive())
        return;
    QList<std::pair<QString, QString>> titles;
    for (const GridColumnLayout &c : columns)
        titles.append({c.field, c.title});
    m_model->setPendingColumns(titles);
    const ArrangeScope arranging(*this);
    for (int i = 0; i < columns.size() && i < m_model->columnCount(); ++i) {
        const int logical = m_model->columnOfField(columns.at(i).field);
        if (logical < 0)
            continue;
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), i);
        setColumnHidden(logical, false);
        if (columns.at(i).width > 0)
            QTableView::setColumnWidth(logical, columns.at(i).width);
    }
}

void DBGrid::setColumnVisible(const QString &fieldName, bool visible)
{
    const int c = m_model ? m_model->columnOfField(fieldName) : -1;
    if (c >= 0)
        setColumnHidden(c, !visible);
}

bool DBGrid::isColumnVisible(const QString &fieldName) const
{
    const int c = m_model ? m_model->columnOfField(fieldName) : -1;
    return c >= 0 && !isColumnHidden(c);
}

QString DBGrid::fieldAtVisual(int visual) const
{
    if (!m_model)
        return {};
    const int logical = horizontalHeader()->logicalIndex(visual);
    const QStringList names = m_model->fieldNames();
    return logical >= 0 && logical < names.size() ? names.at(logical) : QString();
}

QStringList DBGrid::fieldNamesInDisplayOrder() const
{
    QStringList out;
    if (!m_model)
        return out;
    for (int v = 0; v < m_model->columnCount(); ++v) {
        const int logical = horizontalHeader()->logicalIndex(v);
        if (!isColumnHidden(logical))
            out << m_model->fieldNames().value(logical);
    }
    return out;
}

void DBGrid::setTitleSort(TitleSort *sort)
{
    m_titleSort = sort;
}

void DBGrid::onTitleClicked(int logical)
{
    if (!m_model)
        return;
    const QString field = m_model->fieldNames().value(logical);
    if (field.isEmpty())
        return;
    const auto modifiers = QGuiApplication::keyboardModifiers();
    if (m_titleSort && dataset()) {
        m_titleSort->click(field, modifiers.testFlag(Qt::ControlModifier));
        try {
            m_titleSort->apply(*dataset());
        } catch (const net::Error &e) {
            if (m_source)
                m_source->reportError(e.text());
        }
        emit m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
        updateSortIndicator();
    }
    emit titleButtonClick(field, modifiers);
}

void DBGrid::updateSortIndicator()
{
    // The arrow marks the first key the rows are sorted by, when this grid shows it.
    QHeaderView *header = horizontalHeader();
    net::Dataset *ds = dataset();
    const QList<net::SortField> keys =
        ds && ds->isActive() ? ds->sortFields() : QList<net::SortField>();
    const int logical = keys.isEmpty() || !m_model ? -1 : m_model->columnOfField(keys.first().field);
    const QSignalBlocker quiet(header);
    if (logical < 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicator(logical, keys.first().descending ? Qt::DescendingOrder
                                                               : Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
}

void DBGrid::setCellColors(CellColorFunction function)
{
    m_cellColors = std::move(function);
    viewport()->update();
}

GridCellColors DBGrid::cellColors(int row, int column, bool selected) const
{
    GridCellColors colors;
    if (!m_cellColors || !m_model)
        return colors;
    GridCell cell;
    cell.row = row;
    cell.field = m_model->fieldAt(column);
    cell.selected = selected;
    cell.dataset = dataset();
    if (cell.field)
        m_cellColors(cell, colors);
    return colors;
}

void DBGrid::setMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<net::Bookmark> DBGrid::selectedBookmarks() const
{
    QList<net::Bookmark> out;
    net::Dataset *ds = dataset();
    if (!ds || !selectionModel())
        return out;
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        out << ds->bookmarkAt(r);
    return out;
}

int DBGrid::selectedCount() const
{
    return selectionModel() ? int(selectionModel()->selectedRows().size()) : 0;
}

void DBGrid::selectCurrentRow()
{
    net::Dataset *ds = dataset();
    if (!ds || ds->currentRow() < 0 || !m_model)
        return;
    selectionModel()->select(m_model->index(ds->currentRow(), 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void DBGrid::selectBookmarks(const QList<net::Bookmark> &marks)
{
    net::Dataset *ds = dataset();
    if (!ds || !ds->isActive() || !m_model || selectionMode() == SingleSelection)
        return;
    QItemSelection rows;
    for (const net::Bookmark &b : marks) {
        const int pos = ds->positionOf(b);
        if (pos >= 0 && pos < m_model->rowCount())
            rows.select(m_model->index(pos, 0), m_model->index(pos, 0));
    }
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    net::Dataset *ds = dataset();
    const QString text = event->text();
    // The keypad's plus belongs to the window (it repeats the list's actions).
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        && !(event->key() == Qt::Key_Plus && event->modifiers().testFlag(Qt::KeypadModifier));
    if (m_incrementalSearch && ds && ds->isActive() && plain && currentIndex().isValid()) {
        const int column = currentIndex().column();
        if (event->key() == Qt::Key_Backspace && !m_searchText.isEmpty()) {
            m_searchText.chop(1);
            m_searchTimer.start();
            event->accept();
            return;
        }
        if (!text.isEmpty() && text.at(0).isPrint() && !(text == u" " && m_searchText.isEmpty())) {
            if (column != m_searchColumn)
                m_searchText.clear();
            m_searchColumn = column;
            m_searchText += text;
            m_searchTimer.start();
            if (const net::Field *f = m_model->fieldAt(column)) {
                try {
                    // The row found is the one the user goes on with: it is highlighted.
                    if (ds->locate(f->name(), m_searchText, {true, true})
                        && selectionMode() != SingleSelection)
                        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect
                                                                      | QItemSelectionModel::Rows);
                } catch (const net::Error &e) {
                    if (m_source)
                        m_source->reportError(e.text());
                }
            }
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::setLayoutStore(IGridLayoutStore *store, const QString &layoutName)
{
    m_store = store;
    m_layoutName = layoutName;
}

QString DBGrid::layoutName() const
{
    if (!m_layoutName.isEmpty())
        return m_layoutName;
    const QWidget *w = window();
    const QString owner = w && w != this ? w->objectName() : QString();
    return owner.isEmpty() ? objectName() : owner + QLatin1Char('.') + objectName();
}

QList<GridColumnLayout> DBGrid::currentLayout() const
{
    QList<GridColumnLayout> out;
    if (!m_model)
        return out;
    const QStringList names = m_model->fieldNames();
    for (int v = 0; v < names.size(); ++v) {
        const int logical = horizontalHeader()->logicalIndex(v);
        GridColumnLayout c;
        c.field = names.value(logical);
        c.width = columnWidth(logical);
        c.visible = !isColumnHidden(logical);
        c.title = m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (c.width == 0 && !c.visible)
            c.width = horizontalHeader()->defaultSectionSize();
        out << c;
    }
    return out;
}

void DBGrid::saveLayout()
{
    if (!m_store || !m_model || m_model->columnCount() == 0)
        return;
    m_store->write(layoutName(), currentLayout());
}

bool DBGrid::loadLayout()
{
    if (!m_store || !m_model || m_model->columnCount() == 0)
        return false;
    const QList<GridColumnLayout> stored = m_store->read(layoutName());
    if (stored.isEmpty())
        return false;
    const ArrangeScope arranging(*this);
    QHeaderView *header = horizontalHeader();
    int visual = 0;
    for (const GridColumnLayout &c : stored) {
        const int logical = m_model->columnOfField(c.field);
        if (logical < 0)
            continue;  // a column the query no longer has
        header->moveSection(header->visualIndex(logical), visual++);
        setColumnHidden(logical, !c.visible);
        if (c.width > 0)
            QTableView::setColumnWidth(logical, c.width);
        if (!c.title.isEmpty() && c.title != m_model->title(c.field))
            m_model->setTitle(c.field, c.title);
    }
    return true;
}

}  // namespace data
