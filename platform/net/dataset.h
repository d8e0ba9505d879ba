#pragma once

// A client dataset: the rows of one query held as the wire's encoded rows, with fields,
// a cursor, editing that posts each row at once to its update table, a local filter, an
// in-memory sort and master/detail links.

#include "platform/net/field.h"
#include "platform/net/fielddef.h"
#include "platform/net/filter.h"
#include "platform/net/params.h"
#include "platform/net/rowstore.h"
#include "platform/net/transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace net {

// Thrown by a handler (before-post, before-delete...) to stop the operation without an
// error message; the application's error display ignores it.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

struct SortField
{
    QString field;
    bool descending = false;
    friend bool operator==(const SortField &, const SortField &) = default;
};

struct LocateOptions
{
    bool caseInsensitive = false;
    bool partialKey = false;  // a text value matches the start of the field's text
};

// A remembered row. Within one read of the rows it names the row itself; after a refresh
// it finds the row again by the values of the key fields.
struct Bookmark
{
    int row = -1;
    quint64 generation = 0;
    QVariantList key;
    bool isValid() const { return row >= 0; }
    friend bool operator==(const Bookmark &, const Bookmark &) = default;
};

class Dataset : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    using Handler = std::function<void(Dataset &)>;

    explicit Dataset(QObject *parent = nullptr);
    explicit Dataset(IDataTransport *transport, QObject *parent = nullptr);
    // A transport that is a QObject as well (the client socket) is taken as the
    // transport, not as the parent.
    template<class T, std::enable_if_t<std::is_base_of_v<IDataTransport, T>, int> = 0>
    explicit Dataset(T *transport, QObject *parent = nullptr)
        : Dataset(static_cast<IDataTransport *>(transport), parent)
    {
    }
    ~Dataset() override;

    void setTransport(IDataTransport *transport) { m_transport = transport; }
    IDataTransport *transport() const { return m_transport; }

    // --- Statement -------------------------------------------------------------------
    // The SQL text with ":name" parameters. Setting it closes the dataset, and lists the
    // names it uses as parameters (values of names that stay are kept).
    void setSql(const QString &sql);
    void setSql(const QStringList &lines) { setSql(lines.join(QStringLiteral("\r\n"))); }
    const QString &sql() const { return m_sql; }
    Params &params() { return m_params; }
    const Params &params() const { return m_params; }
    // True when ":name" occurs in the SQL text (as a parameter or a macro).
    bool hasParam(QStringView name) const { return m_params.contains(name); }
    Param &paramByName(QStringView name) { return m_params.byName(name); }
    void setParam(const QString &name, const QVariant &value, FieldType type = FieldType::Null);
    // Makes ":name" a text macro: sqlText is pasted into the statement in its place. Only
    // SQL that the program builds itself from known pieces may be given here; every value
    // that comes from a user goes in as a bound parameter.
    void setMacro(const QString &name, const QString &sqlText);
    bool isMacro(QStringView name) const;
    QString macro(QStringView name) const;
    // The statement as sent: macros pasted, parameters left as ":name".
    QString expandedSql() const;
    // The parameters sent with the statement: every name of the statement as sent (macros
    // pasted, so a macro's own ":name"s count) that is not a macro; set them with setParam.
    Params boundParams() const;
    void setMaxRows(int rows) { m_maxRows = rows; }
    int maxRows() const { return m_maxRows; }

    // Stored procedure mode: execProc calls the procedure with params (In, Out and InOut
    // parameters added by the caller) and leaves the Out values in params.
    void setStoredProcName(const QString &name) { m_procName = name; }
    const QString &storedProcName() const { return m_procName; }
    void execProc();
    // Runs the SQL text as a statement without rows; returns the rows affected.
    qint64 execSql();

    // --- Open and close -------------------------------------------------------------
    void open();
    void close();
    void setActive(bool on) { on ? open() : close(); }
    bool isActive() const { return m_state != State::Inactive; }
    // Reads the rows again and goes back to the current row (by its key fields).
    void refresh();
    State state() const { return m_state; }
    bool isEmpty() const { return m_order.empty(); }
    // True while the dataset reads rows or writes a row through the transport.
    bool isBusy() const { return m_busy > 0; }

    // --- Fields ---------------------------------------------------------------------
    const QList<Field *> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    Field &field(int index) const { return *m_fields.at(index); }
    Field *findField(QStringView name) const;
    // Throws net::Error when there is no such field.
    Field &fieldByName(QStringView name) const;
    // The settings of a field (label, format, width, visibility, in update) that hold
    // whenever a column of that name is in the result; may be called before open.
    Field &fieldSettings(const QString &name);
    // Fields computed for each row by onCalcFields (set in the handler with setValue).
    Field &addCalcField(const QString &name, FieldType type, int size = 0);
    // A field whose value is resultField of the row of lookup whose lookupKeyFields equal
    // this dataset's keyFields (";" between several names).
    Field &addLookupField(const QString &name, FieldType type, const QString &keyFields,
                          Dataset *lookup, const QString &lookupKeyFields,
                          const QString &resultField, int size = 0);
    const FieldDefs &fieldDefs() const { return m_defs; }

    // --- Cursor ---------------------------------------------------------------------
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const { return m_pos < 0 ? 0 : m_pos + 1; }  // 1-based; 0 when empty
    void setRecNo(int recNo);
    // Rows shown (those that pass the filter).
    int recordCount() const { return int(m_order.size()); }
    // All rows held, filtered or not.
    int totalRecordCount() const;
    bool locate(const QString &fields, const QVariantList &values, LocateOptions options = {});
    bool locate(const QString &field, const QVariant &value, LocateOptions options = {})
    {
        return locate(field, QVariantList{value}, options);
    }
    // The value of resultField in the first row whose keyFields equal values (no move).
    QVariant lookup(const QString &keyFields, const QVariantList &values,
                    const QString &resultField) const;
    Bookmark bookmark() const;
    bool gotoBookmark(const Bookmark &bookmark);

    // --- Editing --------------------------------------------------------------------
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    void setUpdateTableName(const QString &table) { m_updateTable = table; }
    const QString &updateTableName() const { return m_updateTable; }
    void setKeyFields(const QString &fields);  // ";" between several names
    const QStringList &keyFields() const { return m_keyFields; }

    void edit();
    void insert();  // a new row before the current one
    void append();  // a new row at the end
    // Writes the current row to the update table (only the changed columns of an
    // edit) and takes back what the server filled in. A write the server refuses
    // leaves the row in its edit or insert state with every value and rethrows.
    void post();
    // A post went out and its answer never came (the server did not answer in time, or the
    // connection was lost for good): whether the server stored it is not known. The row
    // stays in its edit or insert state with its values until settlePost says.
    bool isPostOutcomeUnknown() const { return m_postOutcomeUnknown; }
    enum class PostOutcome
    {
        Stored,   // the row is posted, as the post sent it, with what the server filled in
        NotStored // never stored, and never will be: the row is still being edited
    };
    // Asks the server what became of that post (after a lost connection, once the program
    // has reconnected). Throws net::Error when the server cannot be asked now; the outcome
    // is then still unknown.
    PostOutcome settlePost();
    void cancel();
    void deleteRecord();
    // Removes the current row from the dataset only; the server is not asked.
    void removeCurrentRow();
    bool isModified() const { return m_modified; }
    // Re-reads the current row with sql (which selects that one row through bound
    // params); returns false, leaving the row as it was, when no row comes back.
    bool refetchRow(const QString &sql, const Params &params);

    // --- Local filter and sort ------------------------------------------------------
    // The filter expression (grammar in filter.h); throws net::Error on a bad expression
    // when the dataset is active and filtered.
    void setFilter(const QString &expression);
    const QString &filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }
    void setFilterOptions(FilterOptions options);
    FilterOptions filterOptions() const { return m_filterOptions; }
    // A test in code beside the expression; a row passes when both pass.
    std::function<bool(Dataset &)> onFilterRecord;
    // Tests the rows again (after the conditions of onFilterRecord changed).
    void refilter();
    // Computes the calculated fields of every row again (after values outside the rows that
    // onCalcFields reads changed); views show the new values.
    void recalcFields();

    // Orders the rows in memory by the fields, in list order, keeping the current row.
    void sort(const QList<SortField> &fields);
    void clearSort();
    const QList<SortField> &sortFields() const { return m_sort; }

    // --- Master and detail ----------------------------------------------------------
    // Links this dataset as a detail of master: each paramNames[i] takes the value of
    // masterFields[i] (";" between names; paramNames empty = the same names). Whenever
    // the master moves to another row or is read again, an open detail reads its rows
    // again with the new values; a closed master closes it.
    void setMaster(Dataset *master, const QString &masterFields, const QString &paramNames = {});
    Dataset *master() const { return m_master.data(); }

    // --- Controls -------------------------------------------------------------------
    // While disabled, views and details are not told of moves and changes; enabling
    // again makes them read everything anew.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // --- Row access for views (no move) --------------------------------------------
    // The value of field fieldIndex in shown row pos (0-based); the edit buffer for the
    // current row while it is edited.
    QVariant rowValue(int pos, int fieldIndex) const;
    QString rowDisplayText(int pos, int fieldIndex) const;
    // The same by field name; null when there is no such field.
    QVariant rowValue(int pos, QStringView fieldName) const;
    int currentRow() const { return m_pos; }  // 0-based; -1 when empty
    // The place of shown row pos among the rows read (it stays with the row through sorts,
    // filters and removals of other rows until the rows are read again); -1 when pos shows
    // no row.
    int rowIdAt(int pos) const
    {
        return pos >= 0 && pos < int(m_order.size()) ? m_order[size_t(pos)] : -1;
    }
    // True from the "about to" signal of a change of the shown rows to its "done" signal.
    // The rows, the cursor and the current record are then being changed: the cursor does
    // not move meanwhile.
    bool isChangingRows() const { return m_changingRows; }
    // Bookmark of shown row pos.
    Bookmark bookmarkAt(int pos) const;
    // The shown position of a row remembered within the same read (after a sort or a
    // filter, say); -1 when the row is not shown or the rows were read again.
    int positionOf(const Bookmark &bookmark) const;

    // --- Handlers (may throw Abort or net::Error to stop the operation) -------------
    Handler onBeforeOpen, onAfterOpen, onBeforeClose, onAfterClose;
    Handler onAfterScroll;
    Handler onBeforeEdit, onBeforeInsert, onAfterInsert;
    Handler onBeforePost, onAfterPost, onAfterCancel;
    Handler onNewRecord, onCalcFields;
    Handler onBeforeDelete, onAfterDelete;

    // Editors that hold a typed value not yet written to its field (a line edit being
    // typed in) register here; post and every move write them first. A handler may
    // throw net::Error (a value that does not fit its field), which stops the post.
    int addUpdateHandler(std::function<void()> handler);
    void removeUpdateHandler(int id);
    // Lets those editors write what they hold now (a dialog that reads the fields before it
    // posts, or that saves them through a procedure of the server).
    void runUpdateHandlers();

    // Used by Field.
    QVariant fieldValue(const Field &field) const;
    QVariant fieldOldValue(const Field &field) const;
    void setFieldValue(Field &field, const QVariant &value);

signals:
    // Changes of the shown rows come in pairs: the "about to" signal before anything changes,
    // the "done" signal once the rows, the cursor and the current record agree again. Nothing
    // else is signalled and no handler runs in between, and a pair is never cut short (while
    // the controls are disabled neither comes; enabling them resets the views).
    void stateChanged(net::Dataset::State state);
    void dataReset();  // rows replaced: open, close, refresh, recalculated values
    void rowAboutToBeInserted(int pos);
    void rowInserted(int pos);
    void rowAboutToBeRemoved(int pos);
    void rowRemoved(int pos);
    // The same rows in another order, or fewer or more of them (a sort, a filter): each row
    // keeps its rowIdAt.
    void layoutAboutToChange();
    void layoutChanged();
    void rowChanged(int pos);
    void fieldChanged(net::Field *field);  // a value of the current row changed
    void currentChanged(int pos);          // the cursor moved
    void readProgress(qint64 rows);
    // The last request of the dataset has ended (its rows are in, or it failed); emitted
    // from the event loop once the caller that started it has returned.
    void idle();

private:
    class Sink;
    friend class Sink;
    class RowChange;
    friend class RowChange;
    struct CacheEntry
    {
        int row = -1;
        QVariantList cells;
    };

    void requireActive() const;
    void requireBrowseOrActive();
    void checkBrowseMode();
    void setState(State state);
    void buildFields();
    void clearRows();
    // Throws when the rows read before a wait are no longer those of the dataset.
    void ensureSameRows(quint64 generation) const;
    void rebuildOrder(int keepRow);
    void applySortToOrder();
    bool rowPasses(int row) const;
    const QVariantList &decoded(int row) const;
    void fillRecord(int row, QVariantList &out) const;
    void computeDerived(QVariantList &record) const;
    void loadCurrent();
    void moveTo(int pos, bool notify = true);
    void scrolled();
    void notifyReset();
    void notifyCurrent();
    int posOfRow(int row) const;
    bool rowMatches(int pos, const QList<Field *> &fields, const QVariantList &values,
                    LocateOptions options) const;
    QVariantList keyOf(const QVariantList &record) const;
    QList<Field *> fieldList(const QString &names) const;
    void storeCurrent();
    // The end of a post the server answered: takes what it filled in and leaves the row.
    void finishPost(const ApplyResult &result);
    void compileFilter();
    void openInternal();
    void closeInternal();
    void removeRowAt(int pos);
    void forgetCachedRow(int row);
    QVariant valueOfRow(int row, int fieldIndex) const;
    // One value without decoding the whole row (sort keys, filter tests).
    QVariant cellOfRow(int row, int fieldIndex) const;
    void notifyDetails();
    void masterChanged();
    QVariantList masterValues() const;
    void invalidateCaches();

    IDataTransport *m_transport = nullptr;
    QString m_sql;
    Params m_params;
    QHash<QString, QString> m_macros;  // lower-case name -> SQL text
    int m_maxRows = -1;
    QString m_procName;

    State m_state = State::Inactive;
    FieldDefs m_defs;
    std::vector<std::unique_ptr<Field>> m_allFields;
    QList<Field *> m_fields;
    int m_dataFieldCount = 0;

    RowStore m_rows;  // encoded rows in the order read; empty = deleted
    std::vector<int> m_order;        // rows shown, in shown order
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;
    quint64 m_generation = 0;

    QVariantList m_record;  // current row: data fields, then calculated and lookup fields
    QVariantList m_old;
    // The id of the change being posted: kept while a post fails, so that the change sent
    // again is written once (the server answers a known id as before).
    QString m_applyId;
    // The row as the last post sent it, while its outcome is not known.
    QVariantList m_sent;
    bool m_postOutcomeUnknown = false;
    mutable QVariantList *m_active = &m_record;
    mutable bool m_inCalc = false;
    bool m_modified = false;
    int m_insertRow = -1;

    mutable std::vector<CacheEntry> m_cache;
    mutable QHash<int, QVariantList> m_derivedCache;  // calculated and lookup values by row

    bool m_readOnly = false;
    QString m_updateTable;
    QStringList m_keyFields;

    QString m_filterText;
    bool m_filtered = false;
    FilterOptions m_filterOptions;
    std::unique_ptr<Filter> m_filter;

    QList<SortField> m_sort;

    QPointer<Dataset> m_master;
    QStringList m_masterFields;
    QStringList m_masterParams;
    QVariantList m_lastMasterValues;
    bool m_detailWanted = false;
    QList<QPointer<Dataset>> m_details;

    QList<QPair<int, std::function<void()>>> m_updateHandlers;
    int m_nextHandlerId = 1;

    int m_disableCount = 0;
    bool m_pendingReset = false;
    // Set while a new row is being taken back: views that move the cursor meanwhile must
    // not post the row they leave.
    bool m_cancelling = false;
    bool m_changingRows = false;
    int m_busy = 0;
};

}  // namespace net
