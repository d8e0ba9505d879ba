#pragma once

// The data list window: master and detail datasets of the application server opened once
// the user is logged in, the main grid with saved layouts and title sort, refresh that
// keeps the current row, delete by key, re-reading a list that stayed in the background,
// the change reason reported while the window is active, and a history of repeatable
// actions.

#include "frame/frmmdichildbase.h"

#include "platform/data/gridlayoutstore.h"
#include "platform/data/titlesort.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QToolButton;
class TMainWindowServices;

namespace data {
class DataSource;
class DBGrid;
class IGridLayoutStore;
} // namespace data

namespace net {
class Dataset;
struct Bookmark;
} // namespace net

// What ForEachSelectedRow did: whether every row was handled, how many were, and the
// error that ended the loop early.
struct TForEachResult
{
    bool Completed = false;
    int Processed = 0;
    QString Error;
    explicit operator bool() const { return Completed; }
};

class TfrmMDIChildData : public TfrmMDIChildBase
{
    Q_OBJECT
public:
    explicit TfrmMDIChildData(QWidget *parent = nullptr);
    ~TfrmMDIChildData() override;

    // A list left in the background this long is read again at its next activation.
    static constexpr qint64 RefreshIntervalMs = 180000;

    // --- Hooks and operations descendants override -----------------------------------
    virtual void PrepareMasterQuery() {}
    virtual void SaveKey();
    virtual void RestoreKey();
    virtual void RefreshCurrentRow() {}
    virtual void LoadMainGridLayout();
    virtual void SaveMainGridLayout();
    virtual void SaveGridLayout(data::DBGrid *grid);
    virtual void LoadGridLayout(data::DBGrid *grid);
    // Reads the master rows again, keeping the current row; without keepSort the title
    // sort is dropped.
    virtual void RefreshData(bool keepSort);
    // Sorts the dataset by the title sort, keeping its current row. Fields the dataset
    // lacks (a sort taken over from the detail grid) are left out.
    virtual void ApplySort(net::Dataset *dataset);
    virtual QString KeyFieldName() const { return KeyField; }
    // The field whose value Edit hands to EditForm; the key field unless a list edits
    // something its rows belong to.
    virtual QString EditKeyFieldName() const { return KeyField; }
    // Shows only the row whose key field holds keyText (a locate file's car); false when
    // the window has no such filter.
    virtual bool ApplyKeyFilter(const QString &keyText)
    {
        Q_UNUSED(keyText);
        return false;
    }
    // Field names of gridMain's visible columns in display order.
    virtual QStringList SelectedFieldNames() const;
    virtual void ReopenDetail();
    // The main grid's columns before the window's first rows arrive (titles and widths);
    // the user's saved layout comes before them.
    virtual QList<data::GridColumnLayout> DefaultColumnLayout() const { return {}; }
    // The question Delete asks for the given number of rows (the master on the row when
    // it is one).
    virtual QString DeleteQuestion(int count) const;
    // The category the rows are narrowed to on the server, named in the record count;
    // empty when the list shows all its rows.
    virtual QString RecordCountLabel() const { return {}; }
    // True while the list or its details wait for rows from the server.
    bool ReadingRows() const;
    // Whether this list is the one the user sees: counts and read progress are its own.
    bool IsFrontList() const;
    // The rows the list's actions work on: the rows selected in gridMain, or the current
    // row when none is selected.
    QList<net::Bookmark> SelectedRows() const;
    int SelectedRowCount() const;

    // Runs callback once per selected row of gridMain, the master on that row, with the
    // progress text (each "%d" taking the row number, then the count) in the main
    // window's status bar. An error of the callback ends the loop and is returned.
    TForEachResult ForEachSelectedRow(const QString &progressFormat, bool disableControls,
                                      const std::function<void()> &callback);

    // --- Actions ----------------------------------------------------------------------
    // Adds an action to ActionList1: run through the history and the hidden-action rule,
    // recorded for repeating when its tag is at least 1 and its category not "Repeat".
    QAction *AddListAction(const QString &name, const QString &caption, const QString &category,
                           int tag, std::function<void()> handler);
    // The rule that enables an action; checked whenever the list's state may have changed.
    void SetActionUpdate(QAction *action, std::function<bool()> rule);
    // Gives an action made with AddListAction the work it runs (the features that own an
    // action install it after the window was built).
    void SetActionHandler(QAction *action, std::function<void()> handler);
    // An action marked safe may be repeated by the Enter and keypad-plus keys; others only
    // through F11 and the repeat buttons.
    static void SetSafeToRepeat(QAction *action, bool safe);
    static bool IsSafeToRepeat(const QAction *action);
    // Runs an action of the window as its shortcut or button would.
    void ExecuteAction(QAction *action);
    // Runs work now, or, while the list's rows are being read, once they are all in: a
    // search or refresh asked for during a read waits for it.
    void AfterRead(std::function<void()> work);
    void UpdateActions();

    // Enabling rules for descendants' actions.
    bool ActionUpdate_Dataset(const QAction *action) const;
    bool ActionUpdate_OnlyOne(const QAction *action) const;
    bool ActionUpdate_AtLeastOne(const QAction *action) const;
    // The same rules under the names that actions shared between windows use.
    bool ActionUpdate_SharedDataset(const QAction *action) const
    {
        return ActionUpdate_Dataset(action);
    }
    bool ActionUpdate_SharedOnlyOne(const QAction *action) const
    {
        return ActionUpdate_OnlyOne(action);
    }
    bool ActionUpdate_SharedAtLeastOne(const QAction *action) const
    {
        return ActionUpdate_AtLeastOne(action);
    }

    // --- Services (injectable) ----------------------------------------------------------
    // Monotonic milliseconds; tests move it on.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The main window's status services; by default the top-level window when it offers them.
    void setMainWindowServices(TMainWindowServices *services) { m_services = services; }
    // Where the grids keep their layouts; by default "GridSettings" under the program's
    // registry root.
    void setLayoutStore(data::IGridLayoutStore *store);
    data::IGridLayoutStore *layoutStore() const { return m_store; }

    // --- Components -----------------------------------------------------------------------
    QWidget *pnlTop = nullptr;
    QWidget *pnlTopInside = nullptr;
    QWidget *pnlTopRight = nullptr;
    QToolButton *btnRepeatLastAction = nullptr;
    QToolButton *btnRepeatAllActions = nullptr;
    QWidget *pnlClient = nullptr;
    data::DBGrid *gridMain = nullptr;
    QMenu *MainMenu1 = nullptr; // "&Action", merged into the main window's menu
    net::Dataset *adsMaster = nullptr;
    net::Dataset *adsDetail = nullptr;
    data::DataSource *dsMaster = nullptr;
    data::DataSource *dsDetail = nullptr;
    QObject *ActionList1 = nullptr;
    QAction *actAdd = nullptr;
    QAction *actEdit = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefreshData = nullptr;
    QAction *actRepeatLastAction = nullptr;
    QAction *actRepeatAllActions = nullptr;
    QAction *actRepeatClear = nullptr;
    QMenu *popRepeat = nullptr;

    // --- State --------------------------------------------------------------------------
    QString KeptWhyString;
    data::TitleSort SortList;
    bool NeedsRefresh = false;
    // Executed actions, newest first.
    QList<QPointer<QAction>> ActionHistory;
    bool Repeating = false;

    static QString RepeatCategory() { return QStringLiteral("Repeat"); }
    static QString NotAvailableCaption() { return QStringLiteral("Not Available"); }

public slots:
    virtual void FormActivate();
    virtual void FormDeactivate();
    void actAddExecute();
    void actEditExecute();
    virtual void actDeleteExecute();
    void actRefreshDataExecute();
    void actRepeatLastActionExecute();
    void actRepeatAllActionsExecute();
    void actRepeatClearExecute();
    void gridMainDblClick();

protected:
    // Descendants may refuse the close.
    virtual void FormCloseQuery(bool &canClose) { canClose = true; }
    // The close is certain: the layout is saved, the datasets closed, and the data
    // module told that the program is ending.
    virtual void FormClose();
    virtual void adsMasterBeforeOpen() {}
    virtual void adsMasterAfterOpen();

    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    TMainWindowServices *mainWindowServices() const;
    void ShowRecordCount();
    // The read progress of the list in front: rows so far, a negative number clears it.
    void ShowReadProgress(qint64 rows);
    void ReportError(const QString &text);

private:
    void buildUi();
    void buildActions();
    void placeRepeatButtons();
    void attachToSubWindow();
    void runAction(QAction *action);
    bool repeatLast(bool fromKey);
    bool repeatAll(bool fromKey);
    bool checkEnabled(QAction *action);
    void historyChanged();
    bool textEditorHasFocus() const;
    // Input that reaches the list in front while it comes to the front and reads its rows
    // (its activation, a refresh, a search) is held and handled once the rows are in, in
    // the order it came: keys (a key of one of the list's actions runs the action, and the
    // keys after it reach the dialog it opens), and a double click on the grid, which opens
    // the editor of the row it was on. Edit asked for while a detail of the row is read
    // waits for it the same way. Held input acts on the row it was typed on, found again by
    // its key in the rows read (whatever their order now), or is dropped with a word when
    // that row is gone; input after it acts where the input before it left the list.
    struct HeldInput
    {
        std::unique_ptr<QKeyEvent> key; // null: open the editor
        QVariant row; // the key of the row typed on; null: where the input before it left
    };
    // The rows the list showed before a read took them away (for input typed or clicked
    // on them while the new rows are read).
    struct RowShown
    {
        int top = 0; // on the screen
        int height = 0;
        QVariant key;
    };
    struct RowsBeforeRead
    {
        QString statement; // what the rows were read with
        QVariant current;
        QRect area; // the grid's rows on the screen
        QList<RowShown> shown;
    };
    bool holdsInput() const;
    // True once input held does something (a key press, an edit), not only key releases:
    // input after it acts where that input leaves the list.
    bool holdsActingInput() const;
    void holdEdit(const QVariant &row);
    // The statement and values the rows are read with: the same again reads the same rows,
    // perhaps in another order; another reads other rows.
    QString rowsStatement() const;
    void noteRowsBeforeRead();
    // The key of the row the list stands on, or stood on before the read under way.
    QVariant rowTypedOn() const;
    // The key of the row shown at a place on the screen, or shown there before the read.
    QVariant rowShownAt(const QPoint &global) const;
    // Makes the row of a key the current and highlighted one; false when it is gone.
    bool goToHeldRow(const QVariant &row);
    // Drops the input at the front typed on a row that is gone, and the input after it on
    // that row, and says so.
    void dropInputOnAGoneRow();
    // Opens the editor now, or once the rows and details are read.
    void requestEdit();
    void scheduleRelease(int ms);
    // Hands on the next piece of held input, or waits for the read.
    void releaseHeldInput();
    QAction *actionForKey(const QKeyEvent &key) const;
    void deleteKeys(const QVariantList &keys);
    void showPendingColumns();
    // Reads the master rows for the first time (or again after a read that failed), with
    // the titles at once and the rows read so far in the status bar.
    void openMaster();
    // A read of the master rows is over: no more progress, and no count when it failed.
    void readEnded();
    void runAfterRead();
    // Runs work, showing its error the way the list's actions do.
    void runReporting(const std::function<void()> &work);
    qint64 now() const;

    std::function<qint64()> m_clock;
    TMainWindowServices *m_services = nullptr;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<data::IGridLayoutStore> m_ownStore;
    data::IGridLayoutStore *m_store = nullptr;
    QHash<QAction *, std::function<void()>> m_handlers;
    QList<std::function<void()>> m_afterRead;
    QHash<QAction *, std::function<bool()>> m_rules;
    QPointer<QMdiSubWindow> m_subWindow;
    bool m_active = false;
    bool m_activating = false; // an activation waits for the server
    bool m_activationPending = false; // activated, the activation not handled yet
    std::deque<HeldInput> m_held;
    RowsBeforeRead m_rowsBeforeRead;
    QString m_rowsStatement; // what the rows shown were read with
    bool m_releaseScheduled = false;
    bool m_releasing = false;        // held input is being handed on
    bool m_runningHeldInput = false; // held input is handled (its dialogs take the keys after it)
    bool m_findingHeldRow = false;   // the row held input was typed on is being made current
    qint64 m_inactiveSince = -1;
};
