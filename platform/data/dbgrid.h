#pragma once

// The data grid: a table view over a dataset with title-click sort, cell colours by
// callback, incremental search, multi-row selection by bookmarks, and column layouts
// (order, widths, titles, visibility) saved under GridSettings.

#include "platform/data/gridlayoutstore.h"
#include "platform/data/gridmodel.h"
#include "platform/data/titlesort.h"

#include <QColor>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>

namespace data {

struct GridCell
{
    int row = -1;
    const net::Field *field = nullptr;
    bool selected = false;
    const net::Dataset *dataset = nullptr;
};

struct GridCellColors
{
    QColor background;  // invalid: the grid's own
    QColor foreground;
};

class DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // Binds the grid; the source's dataset must be set already.
    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    DatasetModel *datasetModel() const { return m_model; }
    net::Dataset *dataset() const;

    // Columns by field name.
    void setColumnTitle(const QString &fieldName, const QString &title);
    void setColumnWidth(const QString &fieldName, int width);
    // The width in pixels of a column given as a number of characters: that many average
    // characters of the grid's font, but never less than its title (with room for the
    // sort arrow) nor than its values: a date or number column fits its widest value
    // among the first rows (a date always fits whole), a text column too, up to half
    // again its given width (longer texts show whole in their cell hint). A column the
    // grid does not show yet is measured with the given title.
    int widthForChars(const QString &fieldName, int chars, const QString &title = {}) const;
    // Titles and widths to show while the dataset is still closed, so that the headers
    // are there before the first rows.
    void showPendingColumns(const QList<GridColumnLayout> &columns);

    // While one exists, changes of the columns' order and widths are the program's own
    // arrangement: they are not saved as the user's layout.
    class ArrangeScope
    {
    public:
        explicit ArrangeScope(DBGrid &grid) : m_grid(grid), m_was(grid.m_applyingLayout)
        {
            grid.m_applyingLayout = true;
        }
        ~ArrangeScope() { m_grid.m_applyingLayout = m_was; }
        ArrangeScope(const ArrangeScope &) = delete;
        ArrangeScope &operator=(const ArrangeScope &) = delete;

    private:
        DBGrid &m_grid;
        bool m_was;
    };
    void setColumnVisible(const QString &fieldName, bool visible);
    bool isColumnVisible(const QString &fieldName) const;
    // Field names of the visible columns in display order.
    QStringList fieldNamesInDisplayOrder() const;
    // The field of the column at a visual position.
    QString fieldAtVisual(int visual) const;

    // Title-click sort with a sort list (shared by the grids of a window); without one
    // a title click only emits titleButtonClick.
    void setTitleSort(TitleSort *sort);
    TitleSort *titleSort() const { return m_titleSort; }

    using CellColorFunction = std::function<void(const GridCell &, GridCellColors &)>;
    void setCellColors(CellColorFunction function);
    // Colours of a cell, as painted.
    GridCellColors cellColors(int row, int column, bool selected) const;

    // Typing on a column finds the first row whose value in that column starts with
    // the typed text (without case); a pause of a second starts a new search.
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    const QString &searchText() const { return m_searchText; }

    // True while the dataset is being moved to the row the view stands on (the move may
    // wait for the row's details).
    bool isFollowingView() const { return m_moving; }

    // Multi-row selection.
    void setMultiSelect(bool on);
    QList<net::Bookmark> selectedBookmarks() const;
    int selectedCount() const;
    void selectCurrentRow();
    // Makes the rows of the bookmarks that are still in the dataset the selection (with
    // several rows to choose from; a single-row grid's selection is its current row).
    void selectBookmarks(const QList<net::Bookmark> &marks);

    // Layouts: saved under the store's "GridSettings" with layoutName (by default the
    // window's and the grid's object names, "frmActive.gridMain").
    void setLayoutStore(IGridLayoutStore *store, const QString &layoutName = {});
    QString layoutName() const;
    void saveLayout();
    // Applies the stored layout; fields missing from it stay after the stored columns.
    bool loadLayout();
    // Saves after every column move and width change by the user.
    void setAutoSaveLayout(bool on) { m_autoSave = on; }
    QList<GridColumnLayout> currentLayout() const;

signals:
    void titleButtonClick(const QString &fieldName, Qt::KeyboardModifiers modifiers);
    void columnMoved();
    void columnWidthChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void syncFromDataset();
    // Whether a move of the dataset takes the highlight along (see syncFromDataset).
    bool highlightFollowsCurrent() const;
    // The first column shown, in display order; -1 when none is.
    int firstShownColumn() const;
    void moveDatasetToView();
    void applyFieldDefaults();
    void onTitleClicked(int logical);
    void updateSortIndicator();
    int titleWidth(const QString &title) const;

    DatasetModel *m_model = nullptr;
    QPointer<DataSource> m_source;
    TitleSort *m_titleSort = nullptr;
    CellColorFunction m_cellColors;
    bool m_incrementalSearch = true;
    QString m_searchText;
    int m_searchColumn = -1;
    QTimer m_searchTimer;
    IGridLayoutStore *m_store = nullptr;
    QString m_layoutName;
    bool m_autoSave = false;
    bool m_syncing = false;    // the view follows the dataset
    bool m_moving = false;     // the dataset follows the view (it may wait for its details)
    bool m_applyingLayout = false;
    QByteArray m_savedHeader;
    QStringList m_savedFields;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace data
