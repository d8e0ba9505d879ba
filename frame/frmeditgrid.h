#pragma once

// The modal grid of the rows of one record (the comments, charges, checks or invoices of a
// car, the pools of a network): filters, title sort, a navigator, an edit panel for the
// descendant's controls, adding and editing through a named one-row dialog, and the print
// slot of the grid printer.

#include "frame/customfields.h"
#include "platform/data/titlesort.h"
#include "platform/net/dataset.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TfrmEditData;
class TReasonHint;

namespace data {
class DataSource;
class DBGrid;
class DBNavigator;
} // namespace data

class TfrmEditGrid : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditGrid(QWidget *parent = nullptr);
    ~TfrmEditGrid() override;

    // Shows the rows of the record id (-1: all rows) modally. Errors of reading the rows
    // reach the caller as exceptions.
    virtual void Execute(int id);
    virtual void ExecuteAll() { Execute(-1); }

    // The given title, or the caption when it is empty.
    virtual QString GetTitle(const QString &title) const;

    void AddFilter(const QString &name, const QString &condition);
    // Empties the filter list and builds it again with AddDefaultFilters; a descendant
    // that overrides AddDefaultFilters calls it from its constructor (the base's own
    // default list is built while the base is constructed).
    void ResetFilters();

    // The one-row dialog that adds and edits rows; none: rows are edited in the grid's
    // edit panel. Not owned.
    void SetEditDialog(TfrmEditData *dialog) { EditDialog = dialog; }
    // Runs the edit dialog for a new record; on OK the rows are read again and the new
    // row becomes current. True when a row was added.
    bool AddRecord();
    // Runs the edit dialog for the current row; on OK the rows are read again (the title
    // sort is kept) and the row stays current. True when the dialog ended with OK.
    bool EditRecord();
    // Asks question (Yes/No) and deletes the current row on the server. A refused delete
    // is reported and the row stays.
    bool DeleteRecord(const QString &question);

    // Shows the rows for reading only, with note above the grid (whose rows they are, why
    // they cannot be changed here); an empty note offers the changes again. Meanwhile no row
    // is added, changed or deleted: the navigator offers none and the edit panel is off.
    // Called before the rows are read, so that the edit controls follow.
    void SetRowsReadOnly(const QString &note);
    bool RowsReadOnly() const;

    // Shows the chosen print columns of the grid through the grid printer that the report
    // layer installs (the column chooser runs before, filling the print settings).
    using PrintHandler =
        std::function<void(TfrmEditGrid &grid, const QString &title, const QString &footer)>;
    static void SetPrintHandler(PrintHandler handler);
    static bool HasPrintHandler();

    // --- Components -----------------------------------------------------------------------
    QWidget *pnlTop = nullptr;
    QComboBox *cmbFilter = nullptr;
    data::DBNavigator *dbNavigator = nullptr;
    QToolButton *btnPrintGrid = nullptr;
    QWidget *pnlCenter = nullptr;
    // Why the rows are shown read-only; hidden while they may be changed.
    QLabel *lblReadOnly = nullptr;
    data::DBGrid *Grid = nullptr;
    // The descendant's edit controls, bound to dsMaster.
    QWidget *pnlEdit = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *btnOk = nullptr;
    // SQL, parameters ("id", normally), update table and key fields are the descendant's.
    net::Dataset *adsMaster = nullptr;
    data::DataSource *dsMaster = nullptr;
    net::Dataset *adsTemp = nullptr;
    QObject *ActionList = nullptr;

    // --- State ----------------------------------------------------------------------------
    QString KeptWhyString;
    data::TitleSort SortList;
    QStringList FilterNames;
    QStringList FilterWheres;
    bool AlternateShading = false;
    QStringList PrintColumns;
    TCustomFields PrintCustomFields;
    int RecordID = -1;
    bool FirstShow = true;
    bool KeepRowsOnShow = false;
    bool ReopenOnShow = true;
    // True: filters are applied to the rows in memory; false: the chosen condition goes
    // to the server as the text macro "filter".
    bool LocalFilter = true;
    TfrmEditData *EditDialog = nullptr;

    static QString DebugLine() { return QStringLiteral("Entered TfrmEditGrid.Execute"); }
    static QString DeleteQuestion() { return QStringLiteral("Delete record?"); }

public slots:
    void cmbFilterChange();
    void btnOkClick();
    void btnPrintGridClick();
    void GridDblClick();
    // New rows: through the edit dialog when there is one, else in the grid.
    void dbNavigatorInsertClick();

protected:
    virtual void BeforeFirstShow();
    virtual void AddDefaultFilters();
    // Runs before every show: sets the id, reads the rows, applies the first filter.
    virtual void FormShow();
    virtual void FormActivate();
    // Selects the filter at index and applies it.
    void ApplyFilter(int index);
    // Reads the rows again keeping the current row by its key; the title sort is applied
    // again.
    void ReopenKeepingRow(const QVariant &key);

    // Cancels the changes of adsMaster's current row (a new row is taken away).
    void CancelMaster();
    // Reads the row of dataset with that id again: the dataset's select up to its first
    // "where", then "where id = :id" with the id bound. False when no row comes back.
    static bool RefetchRowById(net::Dataset &dataset, const QVariant &id);

    // Marks the run of a dialog opened from this one (the edit dialog; a descendant's own
    // dialogs) while it lasts: meanwhile an activation of this dialog reports no reason.
    class ChildRun
    {
    public:
        explicit ChildRun(TfrmEditGrid &grid) : m_count(grid.m_childRuns) { ++m_count; }
        ~ChildRun() { --m_count; }
        ChildRun(const ChildRun &) = delete;
        ChildRun &operator=(const ChildRun &) = delete;

    private:
        int &m_count;
    };

    void ReportError(const QString &text);
    void changeEvent(QEvent *event) override;

private:
    void buildUi();

    TReasonHint *m_reasonHint = nullptr;
    int m_childRuns = 0;
    bool m_executing = false;
};
