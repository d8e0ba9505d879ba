/*
 * Holds the rows of one statement read through an IDataTransport and offers cursor, edit, filter,
 * sort and master-detail handling over them. Rows stay encoded in m_rows, and m_order lists which
 * stored rows are shown and in what order. m_pos is the cursor into m_order, and m_record is the
 * current row decoded, with its calculated and lookup fields added. Each server call waits while
 * the event loop runs, so BusyGuard, the m_generation counter and QPointer checks keep a second
 * request, a reopen or the dataset's destruction during the wait from corrupting state. Views
 * learn of changes through signals that RowChange brackets; while disableControls() is in force
 * these collapse into one reset when controls come back.
 */
#include "platform/net/dataset.h"

#include <QScopeGuard>

#include "platform/net/fieldcodec.h"
#include "platform/net/transport.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <numeric>
#include <utility>

// Messages below warning level, such as the debug and info lines here, are off unless logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcDataset, "fendrake.net.dataset", QtWarningMsg)

namespace net {

namespace {

// A row's decoded cells live in slot row % 256, so rows 3 and 259 share a slot and push each other
// out.
constexpr int kCacheSlots = 256;

// Both an invalid QVariant and one holding a null value count as null.
bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Two nulls are equal and a null never equals a value; otherwise QVariant equality decides, so an
// invalid variant and a null string compare as the same.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = isNullValue(a), bn = isNullValue(b);
    if (an || bn)
        return an == bn;
    return a == b;
}

// Splits on ';', trims each part and drops blank ones: " a ; ;b" gives ["a", "b"].
QStringList splitNames(const QString &names)
{
    QStringList out;
    for (const QString &n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Orders two stored values of one column: nulls first, texts without case first.
int compareStored(const QVariant &a, const QVariant &b, FieldType type)
{
    const bool an = isNullValue(a), bn = isNullValue(b);
    if (an || bn)
        return an == bn ? 0 : an ? -1 : 1;
    switch (type) {
    case FieldType::Integer:
        return a.toLongLong() < b.toLongLong() ? -1 : a.toLongLong() > b.toLongLong() ? 1 : 0;
    case FieldType::Float:
    case FieldType::Decimal: {
        double x = 0, y = 0;
        try {
            x = convert::toFloat(a, type);
            y = convert::toFloat(b, type);
        } catch (const Error &) {
        }
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case FieldType::DateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case FieldType::Boolean:
        // Booleans order false before true.
        return int(a.toBool()) - int(b.toBool());
    default: {
        const QString x = convert::toText(a, type), y = convert::toText(b, type);
        // The case-insensitive order comes first, and a case-sensitive compare breaks its ties, so
        // "abc" and "ABC" still get a fixed order and only identical texts give 0.
        int c = x.compare(y, Qt::CaseInsensitive);
        if (c == 0)
            c = x.compare(y, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    }
}

// Guards the transport against a second request from the same dataset while the first
// waits for its answer (the wait runs a local event loop). The dataset may be destroyed
// during that wait (its window closed): the guard then touches nothing of it, and
// ensureAlive() ends the caller's work with an error.
class BusyGuard
{
public:
    // m_busy refers to the dataset's own counter; a second guard while it is above zero throws
    // before anything is sent.
    BusyGuard(QObject *owner, int &busy) : m_owner(owner), m_busy(busy)
    {
        if (m_busy > 0)
            throw Error(QStringLiteral("The dataset is busy with another request"));
        ++m_busy;
    }
    // When the owner is gone, m_busy points into freed memory, so the null check must come before
    // the decrement.
    ~BusyGuard()
    {
        if (!m_owner || --m_busy > 0)
            return;
        // The idle signal is queued to a later event loop turn and emitted only if no new request
        // has made the dataset busy by then; the copied QPointer and the cast leave nothing to do
        // if the dataset was destroyed meanwhile.
        QMetaObject::invokeMethod(
            m_owner.data(),
            [owner = m_owner] {
                auto *d = qobject_cast<Dataset *>(owner.data());
                if (d && !d->isBusy())
                    emit d->idle();
            },
            Qt::QueuedConnection);
    }
    bool ownerAlive() const { return !m_owner.isNull(); }
    // Called after a wait returns, so that no caller goes on to touch the members of a destroyed
    // dataset.
    void ensureAlive() const
    {
        if (!ownerAlive())
            throw Error(QStringLiteral("The dataset was closed while waiting for the server"));
    }

private:
    QPointer<QObject> m_owner;
    // Valid only while m_owner is non-null.
    int &m_busy;
};

// A request lost with its connection is sent this many times at most.
constexpr int kMaxSends = 4;

// Sends a request that may be sent again (a read, a row write with its id). When the
// connection is lost meanwhile it waits, still busy, until the program has reconnected and
// sends it once more; reset undoes what the lost attempt left behind.
template <class Send, class Reset>
void sendResending(IDataTransport *transport, const BusyGuard &guard, Send send, Reset reset)
{
    // With kMaxSends 4, attempts 1 to 4 are made; a fourth connection loss is rethrown.
    for (int attempt = 1;; ++attempt) {
        try {
            send();
            return;
        } catch (const Error &e) {
            // reset touches the dataset's members, so it runs only while the dataset exists.
            if (guard.ownerAlive())
                reset();
            // Another attempt follows only for a connection loss with attempts left, after the
            // transport reports it is back and the dataset still exists; any other error, or a
            // refused reconnect, goes to the caller unchanged.
            if (!e.isConnectionLoss() || attempt >= kMaxSends || !transport->waitForReconnect()
                || !guard.ownerAlive())
                throw;
            qCInfo(lcDataset) << "connection back: request sent again";
        }
    }
}

// A random id for one change: a resent apply carries the same id, and settlePost asks the server
// for the outcome under it.
QString newApplyId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// Receives the transport's callbacks during open(); the QPointer makes rows that arrive after the
// dataset is destroyed throw instead of writing into freed memory.
class Dataset::Sink : public RowSink
{
public:
    explicit Sink(Dataset &d) : m_d(&d) {}
    // Replaces the column definitions; buildFields turns them into fields after the read.
    void fieldDefs(const FieldDefs &fields) override { alive().m_defs = fields; }
    // Rows are kept encoded and decoded only when read.
    void row(QByteArray encodedRow) override { alive().m_rows.append(encodedRow); }
    void progress(qint64 rows) override { emit alive().readProgress(rows); }

private:
    // Rows that arrive after the dataset was destroyed end the read.
    Dataset &alive() const
    {
        if (!m_d)
            throw Error(QStringLiteral("The dataset was closed while waiting for the server"));
        return *m_d;
    }
    QPointer<Dataset> m_d;
};

// Without a transport, open, execSql and execProc throw.
Dataset::Dataset(QObject *parent) : QObject(parent), m_cache(kCacheSlots) {}

Dataset::Dataset(IDataTransport *transport, QObject *parent)
    : QObject(parent), m_transport(transport), m_cache(kCacheSlots)
{
}

// QPointer entries would turn null on their own; removing this one keeps the master's detail list
// from gathering dead entries.
Dataset::~Dataset()
{
    if (m_master)
        m_master->m_details.removeAll(QPointer<Dataset>(this));
}

// --- Statement ----------------------------------------------------------------------

void Dataset::setSql(const QString &sql)
{
    // Rows of the old statement are closed before the text changes.
    closeInternal();
    m_sql = sql;
    Params next;
    // The new list holds the names scanSqlNames finds, each once, in order of first appearance; a
    // name already known keeps its type, value and direction, and names no longer in the text are
    // dropped.
    for (const SqlName &n : scanSqlNames(sql)) {
        if (next.contains(n.name))
            continue;
        Param &p = next.add(n.name);
        if (const Param *old = m_params.find(n.name)) {
            p.type = old->type;
            p.value = old->value;
            p.dir = old->dir;
        }
    }
    m_params = next;
}

void Dataset::setParam(const QString &name, const QVariant &value, FieldType type)
{
    m_params.setValue(name, value, type);
}

void Dataset::setMacro(const QString &name, const QString &sqlText)
{
    // Macro names are stored lower-case, and isMacro and macro lower-case their argument, so
    // lookups ignore case.
    m_macros.insert(name.toLower(), sqlText);
}

bool Dataset::isMacro(QStringView name) const
{
    return m_macros.contains(name.toString().toLower());
}

QString Dataset::macro(QStringView name) const
{
    return m_macros.value(name.toString().toLower());
}

// Pastes each macro's text over its name and copies the text between names unchanged: for text "A
// x B" with macro x at start 2, length 1 and text "y", the result is "A y B". The pasted text is
// not expanded again here.
QString Dataset::expandedSql() const
{
    if (m_macros.isEmpty())
        return m_sql;
    QString out;
    qsizetype at = 0;
    for (const SqlName &n : scanSqlNames(m_sql)) {
        const auto it = m_macros.constFind(n.name.toLower());
        if (it == m_macros.constEnd())
            continue;
        out += QStringView(m_sql).mid(at, n.start - at);
        out += it.value();
        at = n.start + n.length;
    }
    out += QStringView(m_sql).mid(at);
    return out;
}

// Sends a value for each name in the expanded text, each once; names that are still macros are
// skipped, and a name with no param of its own goes out as an empty param.
Params Dataset::boundParams() const
{
    Params out;
    // A macro the program built may hold parameters of its own (a condition on dates that
    // are bound, not pasted); they are sent with the others.
    for (const SqlName &n : scanSqlNames(expandedSql())) {
        if (isMacro(n.name) || out.contains(n.name))
            continue;
        const Param *p = m_params.find(n.name);
        Param &q = out.add(n.name);
        if (p) {
            q.value = p->value;
            // A param set without a type takes the type of its value.
            q.type = p->type != FieldType::Null ? p->type : fieldTypeOf(p->value);
            q.dir = p->dir;
        }
    }
    return out;
}

void Dataset::execProc()
{
    if (m_procName.isEmpty())
        throw Error(QStringLiteral("No stored procedure name is set"));
    if (!m_transport)
        throw Error(QStringLiteral("The dataset has no connection to the server"));
    BusyGuard guard(this, m_busy);
    // callProc takes the params by reference and may write output values into them; those reach
    // m_params only after ensureAlive shows the dataset still exists.
    Params params = m_params;  // written back only while the dataset still exists
    m_transport->callProc(m_procName, params);
    guard.ensureAlive();
    m_params = params;
}

qint64 Dataset::execSql()
{
    if (!m_transport)
        throw Error(QStringLiteral("The dataset has no connection to the server"));
    BusyGuard guard(this, m_busy);
    // Returns what the transport's exec reports; this call is not resent after a connection loss.
    return m_transport->exec(expandedSql(), boundParams());
}

// --- Open and close -----------------------------------------------------------------

void Dataset::open()
{
    // masterChanged reopens a detail only while this flag is set; close() clears it, so a detail
    // the program closed stays closed when its master moves.
    m_detailWanted = true;
    openInternal();
}

void Dataset::close()
{
    m_detailWanted = false;
    closeInternal();
}

void Dataset::openInternal()
{
    // Already open: nothing is reread; refresh() closes first.
    if (isActive())
        return;
    if (!m_procName.isEmpty() && m_sql.isEmpty())
        throw Error(QStringLiteral("A stored procedure is run with execProc, not opened"));
    if (!m_transport)
        throw Error(QStringLiteral("The dataset has no connection to the server"));
    // Checked before onBeforeOpen so that a refused open runs no callback and changes no params or
    // rows.
    if (m_busy)
        throw Error(QStringLiteral("The dataset is busy with another request"));
    if (onBeforeOpen)
        onBeforeOpen(*this);
    // Pairs m_masterParams[i] with m_masterFields[i] from the master's current record; extra names
    // on either side are ignored, and each param takes the master field's type.
    if (m_master) {
        const QVariantList values = masterValues();
        for (int i = 0; i < m_masterParams.size() && i < values.size(); ++i) {
            const Field *mf = m_master->isActive() ? m_master->findField(m_masterFields.at(i)) : nullptr;
            m_params.setValue(m_masterParams.at(i), values.at(i),
                              mf ? mf->type() : FieldType::Null);
        }
        // masterChanged compares against these to skip a reopen when the master's key values did
        // not change.
        m_lastMasterValues = values;
    }
    // Cleared before the read because the Sink appends.
    clearRows();
    m_defs.clear();
    Sink sink(*this);
    {
        BusyGuard guard(this, m_busy);
        // Runs between resend attempts and on final failure, so a failed open leaves no partial
        // rows or definitions behind.
        const auto reset = [this] {
            clearRows();
            m_defs.clear();
        };
        try {
            sendResending(
                m_transport, guard,
                [&] { m_transport->open(expandedSql(), boundParams(), m_maxRows, sink); }, reset);
        } catch (...) {
            if (guard.ownerAlive())
                reset();
            throw;
        }
        // Rows read for a dataset destroyed during the wait end here with an error.
        guard.ensureAlive();
    }
    // New rows: bookmarks and waits begun before the open no longer match by row index.
    ++m_generation;
    buildFields();
    // A fresh read starts in the server's order.
    m_sort.clear();
    // A filter text that fails to compile drops the rows and fields just read and rethrows, before
    // the state reaches Browse.
    try {
        compileFilter();
    } catch (...) {
        clearRows();
        m_fields.clear();
        throw;
    }
    // -1 puts the cursor on the first shown row, or none when nothing passes.
    rebuildOrder(-1);
    loadCurrent();
    m_bof = true;
    m_eof = m_order.empty();
    setState(State::Browse);
    qCDebug(lcDataset) << "opened" << objectName() << m_rows.size() << "rows";
    // Views reset first, then hear the current row, and only then do details reopen against the
    // new current record, before the program's callbacks run.
    notifyReset();
    notifyCurrent();
    notifyDetails();
    if (onAfterOpen)
        onAfterOpen(*this);
    if (onAfterScroll)
        onAfterScroll(*this);
}

void Dataset::closeInternal()
{
    if (!isActive())
        return;
    // An unposted edit or insert is discarded here, not posted.
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (onBeforeClose)
        onBeforeClose(*this);
    clearRows();
    ++m_generation;  // rows read before are gone, even if the same rows are read again
    m_pos = -1;
    m_eof = m_bof = true;
    m_record.clear();
    m_old.clear();
    setState(State::Inactive);
    notifyReset();
    // Details see their master inactive and close too.
    notifyDetails();
    if (onAfterClose)
        onAfterClose(*this);
}

// Pending edits are posted or cancelled before the reopen. Close and open each bump m_generation
// (5 becomes 7), so the bookmark's row index no longer applies and gotoBookmark finds the row
// again by its key values when key fields are set.
void Dataset::refresh()
{
    requireActive();
    checkBrowseMode();
    const Bookmark bm = bookmark();
    closeInternal();
    openInternal();
    if (bm.isValid())
        gotoBookmark(bm);
}

// Called after a wait; a close or reopen during that wait changed m_generation.
void Dataset::ensureSameRows(quint64 generation) const
{
    if (m_generation != generation || !isActive())
        throw Error(QStringLiteral("The dataset was closed while waiting for the server"));
}

void Dataset::clearRows()
{
    m_rows.clear();
    m_order.clear();
    // Frees the memory of a large order, not only its contents.
    m_order.shrink_to_fit();
    m_pos = -1;
    m_insertRow = -1;
    // Row indices are reused by the next read, so cached cells would belong to the wrong rows.
    invalidateCaches();
}

void Dataset::invalidateCaches()
{
    for (CacheEntry &e : m_cache) {
        e.row = -1;
        e.cells.clear();
    }
    m_derivedCache.clear();
}

void Dataset::setState(State state)
{
    // stateChanged is emitted only for a real change.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void Dataset::requireActive() const
{
    if (!isActive())
        throw Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

int Dataset::addUpdateHandler(std::function<void()> handler)
{
    // Ids come from a counter and are not reused, so removing one handler never removes another.
    const int id = m_nextHandlerId++;
    m_updateHandlers.append({id, std::move(handler)});
    return id;
}

void Dataset::removeUpdateHandler(int id)
{
    m_updateHandlers.removeIf([id](const auto &h) { return h.first == id; });
}

void Dataset::runUpdateHandlers()
{
    // Runs a copy, so a handler may add or remove handlers while they run.
    const auto handlers = m_updateHandlers;
    for (const auto &h : handlers)
        h.second();
}

void Dataset::checkBrowseMode()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert) {
        // Handlers run before m_modified is read, so values they set count as a change and get
        // posted.
        runUpdateHandlers();
        if (m_modified)
            post();
        else
            cancel();
    }
}

// --- Fields -------------------------------------------------------------------------

Field *Dataset::findField(QStringView name) const
{
    // Searches only the fields of the open statement, ignoring case; a defined field not yet built
    // in returns null.
    for (Field *f : m_fields)
        if (name.compare(f->name(), Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

Field &Dataset::fieldByName(QStringView name) const
{
    if (Field *f = findField(name))
        return *f;
    throw Error(QStringLiteral("%1: Field '%2' not found")
                    .arg(objectName().isEmpty() ? QStringLiteral("Dataset") : objectName(),
                         name.toString()));
}

// Returns the Field of that name among every field ever made for this dataset, creating it on
// first use. Fields are heap-owned and kept across close and reopen, so settings made before open
// apply to the column of that name, and pointers to them stay valid as the list grows.
Field &Dataset::fieldSettings(const QString &name)
{
    for (auto &f : m_allFields)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return *f;
    m_allFields.push_back(std::unique_ptr<Field>(new Field(this, name)));
    return *m_allFields.back();
}

Field &Dataset::addCalcField(const QString &name, FieldType type, int size)
{
    Field &f = fieldSettings(name);
    // m_defined marks a field the program defined; buildFields places such fields after the data
    // columns.
    f.m_kind = Field::Calculated;
    f.m_type = type;
    f.m_size = size;
    f.m_defined = true;
    // Calculated fields never go into an ApplyRequest.
    f.m_inUpdate = false;
    return f;
}

Field &Dataset::addLookupField(const QString &name, FieldType type, const QString &keyFields,
                               Dataset *lookup, const QString &lookupKeyFields,
                               const QString &resultField, int size)
{
    // Key names of this dataset are matched, in order, against the lookup dataset's key names,
    // both lists ';'-separated; the value comes from resultField of the first matching row.
    Field &f = addCalcField(name, type, size);
    f.m_kind = Field::Lookup;
    f.m_keyFields = splitNames(keyFields);
    f.m_lookupDataset = lookup;
    f.m_lookupKeyFields = splitNames(lookupKeyFields);
    f.m_lookupResultField = resultField;
    return f;
}

void Dataset::buildFields()
{
    m_fields.clear();
    // A field not built again below keeps -1, so reading it reports that it is not part of the
    // open dataset.
    for (auto &f : m_allFields)
        f->m_index = -1;
    for (int i = 0; i < m_defs.size(); ++i) {
        const FieldDef &def = m_defs.at(i);
        QString name = def.name;
        Field *field = nullptr;
        // A column name already used by an earlier column or by a defined field gets a suffix: two
        // columns "id" become "id" and "id_1", or "id_2" when "id_1" is taken too.
        for (int n = 1;; ++n) {
            Field &candidate = fieldSettings(name);
            if (candidate.m_index < 0 && !candidate.m_defined) {
                field = &candidate;
                break;
            }
            name = def.name + QLatin1Char('_') + QString::number(n);
        }
        field->m_type = def.type;
        field->m_size = def.size;
        field->m_precision = def.precision;
        field->m_scale = def.scale;
        field->m_kind = Field::Data;
        field->m_column = i;
        // For data fields the field index equals the column index in the encoded row.
        field->m_index = i;
        m_fields.append(field);
    }
    // Indexes below this are stored columns; those from it on are derived fields.
    m_dataFieldCount = int(m_defs.size());
    // Defined fields follow in the order they were first created.
    for (auto &f : m_allFields) {
        if (f->m_defined && f->m_index < 0) {
            f->m_index = int(m_fields.size());
            m_fields.append(f.get());
        }
    }
}

QVariant Dataset::fieldValue(const Field &field) const
{
    // m_active is the record that computeDerived or rowPasses points at while it runs; with none,
    // or an index past its end, the value is empty.
    if (field.m_index < 0)
        throw Error(QStringLiteral("Field '%1' is not part of the open dataset").arg(field.name()));
    if (!m_active || field.m_index >= m_active->size())
        return {};
    return m_active->at(field.m_index);
}

QVariant Dataset::fieldOldValue(const Field &field) const
{
    // m_old holds the record as it was when loaded or when editing began.
    if (field.m_index < 0 || field.m_index >= m_old.size())
        return {};
    return m_old.at(field.m_index);
}

void Dataset::setFieldValue(Field &field, const QVariant &value)
{
    if (field.m_index < 0)
        throw Error(QStringLiteral("Field '%1' is not part of the open dataset").arg(field.name()));
    // Converted to the field's stored type and size first, so a value that cannot convert throws
    // before anything changes.
    const QVariant stored = convert::toStored(value, field.type(), field.size());
    // Inside a calculation only derived fields may be set, and only in the record being computed;
    // no signals go out.
    if (m_inCalc) {
        if (field.kind() == Field::Data)
            throw Error(QStringLiteral("Field '%1' cannot be modified in a calculation")
                            .arg(field.name()));
        (*m_active)[field.m_index] = stored;
        return;
    }
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(QStringLiteral("Dataset not in edit or insert mode"));
    if (field.kind() != Field::Data || field.isReadOnly())
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(field.name()));
    // Setting the value a field already has neither marks the record modified nor signals.
    if (sameValue(m_record.at(field.m_index), stored))
        return;
    m_record[field.m_index] = stored;
    m_modified = true;
    // Derived fields are recomputed because they may depend on the field just changed.
    computeDerived(m_record);
    if (m_disableCount == 0) {
        emit fieldChanged(&field);
        emit rowChanged(m_pos);
    } else {
        // Views hear of it as a reset when controls are enabled again.
        m_pendingReset = true;
    }
}

// --- Rows ---------------------------------------------------------------------------

const QVariantList &Dataset::decoded(int row) const
{
    // Decodes a stored row once and keeps it in its slot until another row takes the slot.
    CacheEntry &e = m_cache[size_t(row) % kCacheSlots];
    if (e.row != row) {
        const QByteArrayView raw = m_rows.at(row);
        // The slot is marked empty before decoding, so a throw from decodeRow cannot leave
        // half-decoded cells under a row number.
        e.row = -1;
        // An empty stored row decodes to nulls.
        if (raw.isEmpty())
            e.cells.clear();
        else
            decodeRow(raw, e.cells);
        // Padding keeps every data field index valid even for short rows.
        if (e.cells.size() < m_dataFieldCount)
            e.cells.resize(m_dataFieldCount);
        e.row = row;
    }
    return e.cells;
}

void Dataset::fillRecord(int row, QVariantList &out) const
{
    // Shares the decoded cells: a row that is only read (moving through the rows, each
    // cell read) copies none of them; an edit or a calculated field copies on its write.
    out = decoded(row);
    // Room for the derived fields, which computeDerived fills.
    if (out.size() != m_fields.size())
        out.resize(m_fields.size());
    computeDerived(out);
}

void Dataset::computeDerived(QVariantList &record) const
{
    // No derived fields: nothing to compute.
    if (m_fields.size() == m_dataFieldCount)
        return;
    // Derived values are cleared first, so a lookup that is skipped or fails leaves null rather
    // than a value left over from another row.
    for (int i = m_dataFieldCount; i < m_fields.size(); ++i)
        record[i] = QVariant();
    // The previous target and flag are saved and restored, so a nested computation, such as a
    // lookup into another dataset that computes its own fields, does not lose the outer record.
    QVariantList *saved = m_active;
    const bool savedCalc = m_inCalc;
    m_active = &record;
    m_inCalc = true;
    try {
        for (int i = m_dataFieldCount; i < m_fields.size(); ++i) {
            const Field *f = m_fields.at(i);
            // A lookup whose dataset is missing or closed stays null.
            if (f->kind() != Field::Lookup || !f->m_lookupDataset || !f->m_lookupDataset->isActive())
                continue;
            QVariantList keys;
            for (const QString &k : f->m_keyFields) {
                const Field *kf = findField(k);
                // A key field that is not found adds null, which matches only null.
                keys << (kf ? record.value(kf->m_index) : QVariant());
            }
            // The key names are joined back with ';' because lookup() takes them as one list.
            record[i] = f->m_lookupDataset->lookup(f->m_lookupKeyFields.join(QLatin1Char(';')),
                                                   keys, f->m_lookupResultField);
        }
        // Runs after the lookups, so the callback can read their values; the cast is needed
        // because this method is const and the callback takes a Dataset.
        if (onCalcFields)
            const_cast<Dataset *>(this)->onCalcFields(*const_cast<Dataset *>(this));
    } catch (const std::exception &e) {
        // Failures are logged, not thrown: derived fields keep what was computed before the error.
        qCWarning(lcDataset) << objectName() << "calculated fields failed:" << e.what();
    }
    m_active = saved;
    m_inCalc = savedCalc;
}

QVariant Dataset::cellOfRow(int row, int fieldIndex) const
{
    // Derived fields need the whole record, so they go through valueOfRow.
    if (fieldIndex >= m_dataFieldCount)
        return valueOfRow(row, fieldIndex);
    const CacheEntry &e = m_cache[size_t(row) % kCacheSlots];
    if (e.row == row)
        return e.cells.value(fieldIndex);
    // A row not in its slot has just this cell decoded, without filling the cache, so filtering or
    // sorting over many rows leaves the cached rows in place.
    const QByteArrayView raw = m_rows.at(row);
    return raw.isEmpty() ? QVariant() : decodeCell(raw, fieldIndex);
}

QVariant Dataset::valueOfRow(int row, int fieldIndex) const
{
    if (fieldIndex < m_dataFieldCount)
        return decoded(row).value(fieldIndex);
    // Derived values are computed once per row and kept, without the data part, until
    // storeCurrent, forgetCachedRow or invalidateCaches drops them; with 3 data fields, field 4 is
    // entry 1 of the kept list.
    auto it = m_derivedCache.constFind(row);
    if (it == m_derivedCache.constEnd()) {
        QVariantList record;
        fillRecord(row, record);
        it = m_derivedCache.insert(row, record.mid(m_dataFieldCount));
    }
    return it->value(fieldIndex - m_dataFieldCount);
}

QVariant Dataset::rowValue(int pos, int fieldIndex) const
{
    if (pos < 0 || pos >= int(m_order.size()) || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return {};
    // The current row is read from m_record, so unposted edits show.
    if (pos == m_pos)
        return m_record.value(fieldIndex);
    return valueOfRow(m_order[size_t(pos)], fieldIndex);
}

QString Dataset::rowDisplayText(int pos, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= m_fields.size())
        return {};
    const Field *f = m_fields.at(fieldIndex);
    try {
        return convert::formatValue(rowValue(pos, fieldIndex), f->type(), f->displayFormat());
    } catch (const Error &) {
        // A value the display format rejects is shown as plain text.
        return convert::toText(rowValue(pos, fieldIndex), f->type());
    }
}

QVariant Dataset::rowValue(int pos, QStringView fieldName) const
{
    const Field *f = findField(fieldName);
    return f ? rowValue(pos, f->index()) : QVariant();
}

Bookmark Dataset::bookmarkAt(int pos) const
{
    Bookmark bm;
    if (pos < 0 || pos >= int(m_order.size()))
        return bm;
    // The stored row index and generation allow a quick return; the key values allow finding the
    // row after a reopen.
    bm.row = m_order[size_t(pos)];
    bm.generation = m_generation;
    for (const QString &k : m_keyFields)
        if (const Field *f = findField(k))
            bm.key << rowValue(pos, f->index());
    return bm;
}

int Dataset::positionOf(const Bookmark &bm) const
{
    // A bookmark from another generation or past the stored rows has no position.
    if (!bm.isValid() || bm.generation != m_generation || bm.row >= m_rows.size())
        return -1;
    return posOfRow(bm.row);
}

int Dataset::totalRecordCount() const
{
    int count = 0;
    // Counts stored rows regardless of the filter; rows cleared by removeRowAt or appended empty
    // are left out.
    for (int row = 0; row < m_rows.size(); ++row)
        count += m_rows.isEmpty(row) ? 0 : 1;
    return count;
}

void Dataset::loadCurrent()
{
    if (m_pos < 0) {
        // No current row: a record of nulls, one for each field.
        m_record = QVariantList(m_fields.size());
    } else {
        fillRecord(m_order[size_t(m_pos)], m_record);
    }
    // The snapshot against which post() finds changed fields and cancel() restores an edit.
    m_old = m_record;
    m_modified = false;
}

void Dataset::storeCurrent()
{
    const int row = m_order[size_t(m_pos)];
    // Only the data part is encoded; derived fields are recomputed when read.
    m_rows.replace(row, encodeRow(m_record.mid(0, m_dataFieldCount), m_defs));
    CacheEntry &e = m_cache[size_t(row) % kCacheSlots];
    // The cache slot and derived entry of this row are dropped so reads decode the new bytes.
    if (e.row == row)
        e.row = -1;
    m_derivedCache.remove(row);
}

int Dataset::posOfRow(int row) const
{
    // A linear search of the shown order.
    const auto it = std::find(m_order.begin(), m_order.end(), row);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

// --- Notifications ------------------------------------------------------------------

// Brackets a change of the shown rows: views hear its "about to" signal before anything
// changes and its "done" signal once the rows, the cursor and the current record agree again,
// as a pair even when the change stops with an exception. The cursor does not move in
// between (a view that follows a row being removed would otherwise move it, and read that
// row's details, in the middle of the change). While the controls are disabled views hear
// neither, and enabling them resets the views.
class Dataset::RowChange
{
public:
    enum Kind
    {
        Insert,
        Remove,
        Layout
    };

    // Whether to notify is decided once, so the begin and end signals always come as a pair even
    // if controls are enabled or disabled in between.
    RowChange(Dataset &ds, Kind kind, int pos = -1)
        : m_ds(ds), m_kind(kind), m_pos(pos), m_notify(ds.m_disableCount == 0),
          m_wasChanging(ds.m_changingRows)
    {
        // Cursor methods return at once while this is set; m_wasChanging lets changes nest.
        m_ds.m_changingRows = true;
        if (!m_notify)
            return;
        switch (m_kind) {
        case Insert:
            emit m_ds.rowAboutToBeInserted(m_pos);
            break;
        case Remove:
            emit m_ds.rowAboutToBeRemoved(m_pos);
            break;
        case Layout:
            emit m_ds.layoutAboutToChange();
            break;
        }
    }
    ~RowChange()
    {
        m_ds.m_changingRows = m_wasChanging;
        if (!m_notify) {
            // With controls disabled, the change is reported as a reset when they are enabled
            // again.
            m_ds.m_pendingReset = true;
            return;
        }
        switch (m_kind) {
        case Insert:
            emit m_ds.rowInserted(m_pos);
            break;
        case Remove:
            emit m_ds.rowRemoved(m_pos);
            break;
        case Layout:
            emit m_ds.layoutChanged();
            break;
        }
    }
    RowChange(const RowChange &) = delete;
    RowChange &operator=(const RowChange &) = delete;

private:
    Dataset &m_ds;
    const Kind m_kind;
    const int m_pos;
    const bool m_notify;
    const bool m_wasChanging;
};

void Dataset::notifyReset()
{
    // With controls disabled, a reset is only remembered.
    if (m_disableCount > 0)
        m_pendingReset = true;
    else
        emit dataReset();
}

void Dataset::notifyCurrent()
{
    if (m_disableCount == 0)
        emit currentChanged(m_pos);
}

void Dataset::scrolled()
{
    // Views learn of the new row first, then details reopen for it, then the program's callback
    // runs.
    notifyCurrent();
    notifyDetails();
    if (onAfterScroll)
        onAfterScroll(*this);
}

void Dataset::disableControls()
{
    // Disabling nests: each call needs a matching enableControls.
    ++m_disableCount;
}

void Dataset::enableControls()
{
    // An extra enable beyond the disables is ignored.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        // Reaching zero always resets the views and tells them and the details of the current row,
        // whether or not anything was pending.
        m_pendingReset = false;
        emit dataReset();
        emit currentChanged(m_pos);
        notifyDetails();
    }
}

// --- Cursor -------------------------------------------------------------------------

void Dataset::moveTo(int pos, bool notify)
{
    // Out-of-range positions are clamped: with 3 rows, 10 becomes 2 and -5 becomes 0; with none
    // the cursor is -1.
    if (m_order.empty())
        pos = -1;
    else
        pos = std::clamp(pos, 0, int(m_order.size()) - 1);
    const bool moved = pos != m_pos;
    m_pos = pos;
    // The record is reloaded even when the position is unchanged, which drops anything not posted.
    loadCurrent();
    if (notify && moved)
        scrolled();
}

void Dataset::first()
{
    // A view reacting to a cancel or a row change cannot move the cursor in the middle of it.
    if (m_cancelling || m_changingRows)
        return;
    // A pending edit is posted, or cancelled when unchanged, before the cursor moves.
    checkBrowseMode();
    moveTo(0);
    m_bof = true;
    m_eof = m_order.empty();
}

void Dataset::last()
{
    if (m_cancelling || m_changingRows)
        return;
    checkBrowseMode();
    moveTo(int(m_order.size()) - 1);
    m_eof = true;
    m_bof = m_order.empty();
}

void Dataset::next()
{
    if (m_cancelling || m_changingRows)
        return;
    checkBrowseMode();
    // At the last row the cursor stays and only eof is set.
    if (m_pos + 1 < int(m_order.size())) {
        moveTo(m_pos + 1);
        m_bof = m_eof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    if (m_cancelling || m_changingRows)
        return;
    checkBrowseMode();
    // At the first row the cursor stays and only bof is set.
    if (m_pos > 0) {
        moveTo(m_pos - 1);
        m_bof = m_eof = false;
    } else {
        m_bof = true;
    }
}

int Dataset::moveBy(int distance)
{
    if (m_cancelling || m_changingRows)
        return 0;
    checkBrowseMode();
    const int from = m_pos;
    // Returns the distance actually moved: at position 1 of 5 rows, moveBy(10) ends at 4, returns
    // 3 and sets eof.
    const int target = m_pos + distance;
    moveTo(target);
    m_bof = target < 0 || m_order.empty();
    m_eof = target >= int(m_order.size()) || m_order.empty();
    return m_pos - from;
}

void Dataset::setRecNo(int recNo)
{
    if (m_cancelling || m_changingRows)
        return;
    checkBrowseMode();
    // Record numbers start at 1: setRecNo(1) goes to position 0.
    moveTo(recNo - 1);
    m_bof = m_pos <= 0;
    m_eof = m_order.empty();
}

QList<Field *> Dataset::fieldList(const QString &names) const
{
    QList<Field *> out;
    // An unknown name throws.
    for (const QString &n : splitNames(names))
        out << &fieldByName(n);
    return out;
}

bool Dataset::rowMatches(int pos, const QList<Field *> &fields, const QVariantList &values,
                         LocateOptions options) const
{
    for (int i = 0; i < fields.size(); ++i) {
        const Field *f = fields.at(i);
        const QVariant have = rowValue(pos, f->index());
        const QVariant want = values.value(i);
        // A null search value matches only a null cell, and a null cell only a null search value.
        if (isNullValue(want) || isNullValue(have)) {
            if (isNullValue(want) != isNullValue(have))
                return false;
            continue;
        }
        // Text fields, and any field when a partial or case-insensitive search is asked for, are
        // compared as text first.
        if (f->type() == FieldType::Text || options.partialKey || options.caseInsensitive) {
            // Only Text, Decimal or a search value given as a string is compared as text; a Text
            // field that fails here does not match, while other types go on to the typed
            // comparison.
            if (f->type() == FieldType::Text || f->type() == FieldType::Decimal
                || want.metaType().id() == QMetaType::QString) {
                const QString h = convert::toText(have, f->type());
                const QString w = want.metaType().id() == QMetaType::QString
                    ? want.toString()
                    : convert::toText(want, f->type());
                const auto cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                const bool ok = options.partialKey ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
                if (ok)
                    continue;
                if (f->type() == FieldType::Text)
                    return false;
            }
        }
        QVariant stored;
        try {
            // A search value that cannot be converted to the field's type matches no row.
            stored = convert::toStored(want, f->type(), 0);
        } catch (const Error &) {
            return false;
        }
        if (compareStored(have, stored, f->type()) != 0)
            return false;
    }
    return true;
}

bool Dataset::locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    // A pending edit is posted or cancelled first, since the cursor may move.
    checkBrowseMode();
    const QList<Field *> list = fieldList(fields);
    // Searches the shown rows in their current order and stops at the first match; with none, the
    // cursor stays.
    for (int pos = 0; pos < int(m_order.size()); ++pos) {
        if (rowMatches(pos, list, values, options)) {
            moveTo(pos);
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

QVariant Dataset::lookup(const QString &keyFields, const QVariantList &values,
                         const QString &resultField) const
{
    // Reads without moving the cursor; a closed dataset gives null, and an unknown result field
    // throws.
    if (!isActive())
        return {};
    const QList<Field *> list = fieldList(keyFields);
    const Field &result = fieldByName(resultField);
    for (int pos = 0; pos < int(m_order.size()); ++pos)
        if (rowMatches(pos, list, values, {}))
            return rowValue(pos, result.index());
    return {};
}

QVariantList Dataset::keyOf(const QVariantList &record) const
{
    QVariantList out;
    // Key fields that are not found are skipped, so the list may be shorter than the key names.
    for (const QString &k : m_keyFields)
        if (const Field *f = findField(k))
            out << record.value(f->index());
    return out;
}

Bookmark Dataset::bookmark() const
{
    return bookmarkAt(m_pos);
}

bool Dataset::gotoBookmark(const Bookmark &bm)
{
    checkBrowseMode();
    if (!bm.isValid())
        return false;
    // The fast path needs the same generation, a row that was not cleared, and a row still shown
    // under the current filter.
    if (bm.generation == m_generation && bm.row < m_rows.size()
        && !m_rows.isEmpty(bm.row)) {
        const int pos = posOfRow(bm.row);
        if (pos >= 0) {
            moveTo(pos);
            m_bof = m_eof = false;
            return true;
        }
    }
    // Otherwise the row is searched by its key values, which needs one value for each key field.
    if (!m_keyFields.isEmpty() && bm.key.size() == m_keyFields.size())
        return locate(m_keyFields.join(QLatin1Char(';')), bm.key);
    return false;
}

// --- Editing ------------------------------------------------------------------------

void Dataset::setKeyFields(const QString &fields)
{
    m_keyFields = splitNames(fields);
}

void Dataset::edit()
{
    requireActive();
    // Already editing: nothing changes and the snapshot is kept.
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    // An empty dataset edits by appending a row.
    if (m_order.empty()) {
        append();
        return;
    }
    if (onBeforeEdit)
        onBeforeEdit(*this);
    // The snapshot tells post() which fields changed and which old key values find the row.
    m_old = m_record;
    m_modified = false;
    // A new edit is a new change with an id of its own.
    m_applyId.clear();
    m_postOutcomeUnknown = false;
    setState(State::Edit);
}

void Dataset::insert()
{
    checkBrowseMode();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (onBeforeInsert)
        onBeforeInsert(*this);
    // The new row is shown before the current one, or first when there is none.
    const int pos = m_pos < 0 ? 0 : m_pos;
    // Stored rows are only appended, so the new row's storage index is the old count, whatever its
    // shown position.
    const int row = m_rows.size();
    {
        const RowChange change(*this, RowChange::Insert, pos);
        m_rows.appendEmpty();
        m_order.insert(m_order.begin() + pos, row);
        m_pos = pos;
        m_insertRow = row;
        m_record = QVariantList(m_fields.size());
        m_old = m_record;
        m_applyId.clear();
        m_postOutcomeUnknown = false;
        m_bof = m_eof = false;
    }
    setState(State::Insert);
    // onNewRecord may set defaults; marking the record unmodified afterwards means defaults alone
    // do not count as a change, so checkBrowseMode cancels such an insert rather than posting it.
    if (onNewRecord)
        onNewRecord(*this);
    m_modified = false;
    computeDerived(m_record);
    scrolled();
    if (onAfterInsert)
        onAfterInsert(*this);
}

void Dataset::append()
{
    checkBrowseMode();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    // Appending is inserting before a position past the last row.
    const int savedPos = m_pos;
    // With m_pos equal to the row count, insert() puts the new row after the last one.
    m_pos = int(m_order.size());
    try {
        insert();
    } catch (...) {
        // If insert() failed before entering Insert state, the cursor goes back to where it was.
        if (m_state != State::Insert)
            m_pos = savedPos;
        throw;
    }
}

void Dataset::post()
{
    requireActive();
    // Outside edit or insert, post does nothing.
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    runUpdateHandlers();
    if (onBeforePost)
        onBeforePost(*this);
    const bool inserting = m_state == State::Insert;
    // Without an update table or a transport, the change is stored locally only.
    if (!m_updateTable.isEmpty() && m_transport) {
        ApplyRequest req;
        req.table = m_updateTable;
        req.kind = inserting ? ApplyRequest::Insert : ApplyRequest::Update;
        // Only data fields marked for update are sent.
        for (int i = 0; i < m_dataFieldCount; ++i) {
            const Field *f = m_fields.at(i);
            if (!f->inUpdate())
                continue;
            const QVariant &v = m_record.at(i);
            // An insert sends the non-null fields; an edit sends the fields that differ from the
            // snapshot, each with its old value.
            const bool changed = inserting ? !isNullValue(v) : !sameValue(v, m_old.at(i));
            if (changed) {
                req.changedFields.append({f->name(), v});
                req.types.insert(f->name(), f->type());
                if (!inserting)
                    req.oldValues.append({f->name(), m_old.at(i)});
            }
        }
        if (!inserting) {
            // The row is found by the key values of the snapshot, so an edit of a key field still
            // finds the old row.
            if (m_keyFields.isEmpty())
                throw Error(QStringLiteral("No key fields are set for posting to %1").arg(m_updateTable));
            for (const QString &k : m_keyFields) {
                const Field &f = fieldByName(k);
                req.keyFields.append({f.name(), m_old.at(f.index())});
                req.types.insert(f.name(), f.type());
            }
        }
        // An edit that changed nothing sends no request and is finished locally.
        if (inserting || !req.changedFields.isEmpty()) {
            // The id is kept across a failed post, so posting again is the same change and the
            // server can recognise a repeat.
            if (m_applyId.isEmpty())
                m_applyId = newApplyId();
            req.applyId = m_applyId;
            ApplyResult result;
            {
                const quint64 generation = m_generation;
                BusyGuard guard(this, m_busy);
                // The record may change during the wait; m_sent keeps what actually went out.
                m_sent = m_record;
                m_postOutcomeUnknown = false;
                try {
                    sendResending(
                        m_transport, guard, [&] { result = m_transport->apply(req); }, [] {});
                } catch (const Error &e) {
                    // Sent, and not answered: the server may have stored it (or may yet).
                    if (guard.ownerAlive() && (e.code() == Error::Timeout || e.isConnectionLoss()))
                        m_postOutcomeUnknown = true;
                    throw;
                }
                guard.ensureAlive();
                // Rows reread during the wait mean the current row is not the one that was posted,
                // so finishing here would overwrite another row.
                ensureSameRows(generation);
            }
            finishPost(result);
            return;
        }
    }
    finishPost({});
}

Dataset::PostOutcome Dataset::settlePost()
{
    requireActive();
    // Only a post whose outcome is unknown can be settled.
    if (!m_postOutcomeUnknown || !m_transport)
        throw Error(QStringLiteral("No change of %1 waits for its outcome").arg(m_updateTable));
    std::optional<ApplyResult> result;
    {
        const quint64 generation = m_generation;
        BusyGuard guard(this, m_busy);
        sendResending(
            m_transport, guard, [&] { result = m_transport->applyOutcome(m_applyId); }, [] {});
        guard.ensureAlive();
        ensureSameRows(generation);
    }
    m_postOutcomeUnknown = false;
    // No result means the server did not store the change.
    if (!result) {
        // That change is never stored: the next post is a change of its own.
        m_applyId.clear();
        return PostOutcome::NotStored;
    }
    // What was typed after that post went out was not sent with it.
    m_record = m_sent;
    finishPost(*result);
    return PostOutcome::Stored;
}

void Dataset::finishPost(const ApplyResult &result)
{
    // Columns the server returned, such as values it generated, replace those in the record; a
    // value that cannot be converted is kept as it came.
    for (auto it = result.returnedColumns.cbegin(); it != result.returnedColumns.cend(); ++it) {
        Field *f = findField(it.key());
        if (!f || f->kind() != Field::Data)
            continue;
        try {
            m_record[f->index()] = convert::toStored(it.value(), f->type(), 0);
        } catch (const Error &) {
            m_record[f->index()] = it.value();
        }
    }
    computeDerived(m_record);
    // The record is written into the stored rows before the snapshot and state are reset.
    storeCurrent();
    m_old = m_record;
    m_modified = false;
    m_insertRow = -1;
    m_applyId.clear();
    m_sent.clear();
    m_postOutcomeUnknown = false;
    setState(State::Browse);
    if (m_disableCount == 0)
        emit rowChanged(m_pos);
    else
        m_pendingReset = true;
    notifyDetails();
    if (onAfterPost)
        onAfterPost(*this);
}

void Dataset::cancel()
{
    // The row being written waits for the server's answer: it cannot be undone meanwhile.
    if (m_busy > 0 && (m_state == State::Insert || m_state == State::Edit))
        throw Error(QStringLiteral("The dataset is busy with another request"));
    m_applyId.clear();
    m_postOutcomeUnknown = false;
    if (m_state == State::Insert) {
        // The inserted row is the last stored one, so removeLast takes it off; its position in the
        // order is removed separately.
        const int pos = m_pos;
        // Cursor methods return at once while views react to the removal signals.
        m_cancelling = true;
        const auto done = qScopeGuard([this] { m_cancelling = false; });
        {
            const RowChange change(*this, RowChange::Remove, pos);
            m_order.erase(m_order.begin() + pos);
            m_rows.removeLast();
            m_insertRow = -1;
            // The next row becomes current: an insert at 3 of 6 rows stays at 3; at the last
            // position, 5 becomes 4; with no rows left, -1.
            m_pos = std::min(pos, int(m_order.size()) - 1);
            // The state changes with the rows; it is signalled once they agree again.
            m_state = State::Browse;
            loadCurrent();
        }
        emit stateChanged(m_state);
        scrolled();
    } else if (m_state == State::Edit) {
        // An edit is undone from the snapshot taken when editing began.
        m_record = m_old;
        m_modified = false;
        setState(State::Browse);
        if (m_disableCount == 0)
            emit rowChanged(m_pos);
        else
            m_pendingReset = true;
    } else {
        return;
    }
    if (onAfterCancel)
        onAfterCancel(*this);
}

void Dataset::forgetCachedRow(int row)
{
    CacheEntry &e = m_cache[size_t(row) % kCacheSlots];
    if (e.row == row)
        e.row = -1;
    m_derivedCache.remove(row);
}

void Dataset::removeRowAt(int pos)
{
    // The row is cleared in place, not taken out, so other rows keep their storage indices and
    // their bookmarks stay valid.
    const int row = m_order[size_t(pos)];
    const bool wasCurrent = pos == m_pos;
    {
        const RowChange change(*this, RowChange::Remove, pos);
        m_order.erase(m_order.begin() + pos);
        m_rows.clearRow(row);
        forgetCachedRow(row);
        // The row after the removed current row becomes current (the one before it when it
        // was the last); another current row stays current.
        if (wasCurrent)
            m_pos = m_order.empty() ? -1 : std::min(pos, int(m_order.size()) - 1);
        else if (pos < m_pos)
            --m_pos;
        loadCurrent();
        m_eof = m_order.empty();
        m_bof = m_order.empty();
    }
    // Details reopen only when the current row changed.
    if (wasCurrent)
        scrolled();
    else
        notifyCurrent();
}

void Dataset::deleteRecord()
{
    requireActive();
    // An insert not yet posted is only cancelled; nothing reaches the server.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    // An edit is cancelled first, so the key values below are the ones the row had.
    if (m_state == State::Edit)
        cancel();
    if (m_order.empty())
        throw Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (onBeforeDelete)
        onBeforeDelete(*this);
    if (!m_updateTable.isEmpty() && m_transport) {
        if (m_keyFields.isEmpty())
            throw Error(QStringLiteral("No key fields are set for deleting from %1").arg(m_updateTable));
        ApplyRequest req;
        req.table = m_updateTable;
        req.kind = ApplyRequest::Delete;
        // Each delete is a new change with an id of its own.
        req.applyId = newApplyId();
        for (const QString &k : m_keyFields) {
            const Field &f = fieldByName(k);
            req.keyFields.append({f.name(), m_record.at(f.index())});
            req.types.insert(f.name(), f.type());
        }
        // The cursor may move while the server works (the wait runs the event loop): the
        // row removed here is the one deleted there.
        const int row = m_order[size_t(m_pos)];
        const quint64 generation = m_generation;
        BusyGuard guard(this, m_busy);
        sendResending(m_transport, guard, [&] { m_transport->apply(req); }, [] {});
        guard.ensureAlive();
        ensureSameRows(generation);
        // The row may no longer be shown after the wait; then nothing is removed locally.
        const int pos = posOfRow(row);
        if (pos >= 0)
            removeRowAt(pos);
    } else {
        // Without an update table, the row is removed locally only.
        removeRowAt(m_pos);
    }
    if (onAfterDelete)
        onAfterDelete(*this);
}

void Dataset::removeCurrentRow()
{
    requireActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_pos >= 0)
        removeRowAt(m_pos);
}

bool Dataset::refetchRow(const QString &sql, const Params &params)
{
    checkBrowseMode();
    if (m_pos < 0)
        return false;
    if (!m_transport)
        throw Error(QStringLiteral("The dataset has no connection to the server"));

    // Keeps only the first row; the request also asks for at most one.
    class OneRow : public RowSink
    {
    public:
        FieldDefs defs;
        QByteArray first;
        bool have = false;
        void fieldDefs(const FieldDefs &f) override { defs = f; }
        void row(QByteArray r) override
        {
            if (!have) {
                first = std::move(r);
                have = true;
            }
        }
    } sink;
    // The row to replace is the one current now, wherever the cursor is after the wait.
    const int row = m_order[size_t(m_pos)];
    {
        const quint64 generation = m_generation;
        BusyGuard guard(this, m_busy);
        // This read is not resent after a connection loss.
        m_transport->open(sql, params, 1, sink);
        guard.ensureAlive();
        ensureSameRows(generation);
    }
    // No row returned: the current row stays as it was.
    if (!sink.have)
        return false;
    QVariantList fresh;
    decodeRow(sink.first, fresh);
    // A copy of the stored cells; columns missing from the answer keep their values.
    QVariantList cells = decoded(row);
    // Columns are matched by name; names that are not data fields of this dataset are ignored.
    for (int j = 0; j < sink.defs.size() && j < fresh.size(); ++j) {
        const Field *f = findField(sink.defs.at(j).name);
        if (f && f->kind() == Field::Data) {
            try {
                cells[f->index()] = convert::toStored(fresh.at(j), f->type(), 0);
            } catch (const Error &) {
                cells[f->index()] = fresh.at(j);
            }
        }
    }
    m_rows.replace(row, encodeRow(cells, m_defs));
    CacheEntry &e = m_cache[size_t(row) % kCacheSlots];
    if (e.row == row)
        e.row = -1;
    m_derivedCache.remove(row);
    loadCurrent();
    if (m_disableCount == 0) {
        if (const int pos = posOfRow(row); pos >= 0)
            emit rowChanged(pos);
    }
    else
        m_pendingReset = true;
    notifyDetails();
    return true;
}

// --- Filter and sort ----------------------------------------------------------------

void Dataset::compileFilter()
{
    m_filter.reset();
    // With filtering off or a blank text, no compiled filter is kept.
    if (!m_filtered || m_filterText.trimmed().isEmpty())
        return;
    QList<FilterColumn> columns;
    // Columns are listed in field order, so the filter's column index is the field index cellOfRow
    // expects.
    for (const Field *f : m_fields)
        columns.append(FilterColumn{f->name(), f->type()});
    m_filter = std::make_unique<Filter>(m_filterText, columns, m_filterOptions);
}

bool Dataset::rowPasses(int row) const
{
    if (!m_filtered)
        return true;
    // A row must pass both the compiled filter and onFilterRecord.
    if (m_filter && !m_filter->isEmpty()) {
        const bool ok = m_filter->matches([&](int column) { return cellOfRow(row, column); });
        if (!ok)
            return false;
    }
    if (onFilterRecord) {
        QVariantList record;
        fillRecord(row, record);
        // Field reads in the callback go to this row's record; the previous target comes back even
        // when the callback throws.
        QVariantList *saved = m_active;
        m_active = &record;
        bool ok = false;
        try {
            ok = onFilterRecord(*const_cast<Dataset *>(this));
        } catch (...) {
            m_active = saved;
            throw;
        }
        m_active = saved;
        return ok;
    }
    return true;
}

void Dataset::rebuildOrder(int keepRow)
{
    // Shown rows are listed in storage order, leaving out cleared rows and those the filter
    // rejects.
    std::vector<int> order;
    order.reserve(size_t(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row)
        if (!m_rows.isEmpty(row) && rowPasses(row))
            order.push_back(row);
    m_order = std::move(order);
    if (!m_sort.isEmpty())
        applySortToOrder();
    // The kept row's new position, or the first row when it is no longer shown.
    m_pos = keepRow >= 0 ? posOfRow(keepRow) : -1;
    if (m_pos < 0)
        m_pos = m_order.empty() ? -1 : 0;
}

void Dataset::applySortToOrder()
{
    QList<const Field *> keys;
    QList<bool> desc;
    for (const SortField &s : m_sort) {
        keys << &fieldByName(s.field);
        desc << s.descending;
    }
    // Each sort key of each row is read once into a table, with row i's key j at i * k + j: 3 rows
    // and 2 keys give 6 values, so comparisons do not decode rows.
    const size_t n = m_order.size();
    const size_t k = size_t(keys.size());
    std::vector<QVariant> table(n * k);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < k; ++j)
            table[i * k + j] = cellOfRow(m_order[i], keys[qsizetype(j)]->index());
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    // stable_sort keeps the previous order among rows with equal keys; a descending key negates
    // its comparison.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        for (size_t j = 0; j < k; ++j) {
            int c = compareStored(table[size_t(a) * k + j], table[size_t(b) * k + j],
                                  keys[qsizetype(j)]->type());
            if (desc[qsizetype(j)])
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    std::vector<int> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = m_order[size_t(idx[i])];
    m_order = std::move(sorted);
}

void Dataset::setFilter(const QString &expression)
{
    // The same text is skipped unless filtering is on and nothing is compiled, so a text that
    // failed to compile is tried again.
    if (expression == m_filterText && (m_filter || !m_filtered))
        return;
    m_filterText = expression;
    if (isActive() && m_filtered)
        refilter();
}

void Dataset::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (isActive())
        refilter();
}

void Dataset::setFilterOptions(FilterOptions options)
{
    m_filterOptions = options;
    if (isActive() && m_filtered)
        refilter();
}

void Dataset::refilter()
{
    requireActive();
    checkBrowseMode();
    // The current row is remembered by storage index, and stays current if it still passes.
    const int current = m_pos >= 0 ? m_order[size_t(m_pos)] : -1;
    {
        const RowChange change(*this, RowChange::Layout);
        compileFilter();
        rebuildOrder(current);
        loadCurrent();
        m_bof = m_pos <= 0;
        m_eof = m_order.empty();
    }
    scrolled();
}

void Dataset::recalcFields()
{
    requireActive();
    checkBrowseMode();
    // Drops cached derived values so every calculated and lookup field is computed again.
    invalidateCaches();
    loadCurrent();
    notifyReset();
}

void Dataset::sort(const QList<SortField> &fields)
{
    requireActive();
    checkBrowseMode();
    // Every name is checked before anything changes; an unknown field throws here.
    for (const SortField &s : fields)
        fieldByName(s.field);
    const int current = m_pos >= 0 ? m_order[size_t(m_pos)] : -1;
    {
        const RowChange change(*this, RowChange::Layout);
        m_sort = fields;
        applySortToOrder();
        // The current row stays current; bof and eof are left as they were.
        m_pos = current >= 0 ? posOfRow(current) : (m_order.empty() ? -1 : 0);
    }
    notifyCurrent();
}

void Dataset::clearSort()
{
    m_sort.clear();
    if (!isActive())
        return;
    checkBrowseMode();
    const int current = m_pos >= 0 ? m_order[size_t(m_pos)] : -1;
    {
        const RowChange change(*this, RowChange::Layout);
        // Rebuilding restores storage order and applies the filter again.
        rebuildOrder(current);
    }
    notifyCurrent();
}

// --- Master and detail --------------------------------------------------------------

void Dataset::setMaster(Dataset *master, const QString &masterFields, const QString &paramNames)
{
    if (m_master)
        m_master->m_details.removeAll(QPointer<Dataset>(this));
    m_master = master;
    m_masterFields = splitNames(masterFields);
    // With no param names given, each param is named like its master field.
    m_masterParams = paramNames.isEmpty() ? m_masterFields : splitNames(paramNames);
    m_lastMasterValues.clear();
    // Only registers the detail; it is opened by open() or by a later masterChanged().
    if (master)
        master->m_details.append(QPointer<Dataset>(this));
}

QVariantList Dataset::masterValues() const
{
    QVariantList out;
    for (const QString &name : m_masterFields) {
        const Field *f = m_master && m_master->isActive() ? m_master->findField(name) : nullptr;
        // Null for each name when the master is closed, the field is missing or the master has no
        // current row.
        out << (f && m_master->m_pos >= 0 ? m_master->m_record.value(f->index()) : QVariant());
    }
    return out;
}

void Dataset::notifyDetails()
{
    // With controls disabled details are not told; enableControls tells them.
    if (m_disableCount > 0)
        return;
    // A copy, since a detail's reopen may change the list.
    const auto details = m_details;
    for (const QPointer<Dataset> &d : details)
        if (d)
            d->masterChanged();
}

void Dataset::masterChanged()
{
    if (!m_master)
        return;
    // The detail closes with its master, but m_detailWanted stays set so it reopens when the
    // master is opened again.
    if (!m_master->isActive()) {
        closeInternal();
        m_lastMasterValues.clear();
        return;
    }
    // A detail that was never opened, or that the program closed, stays closed.
    if (!m_detailWanted)
        return;
    if (m_busy) {
        // The master moved while this detail waits for its rows (the wait runs the event
        // loop): look again once the wait is over.
        QMetaObject::invokeMethod(this, &Dataset::masterChanged, Qt::QueuedConnection);
        return;
    }
    const QVariantList values = masterValues();
    // Same master values as at the last open: the rows already match.
    if (isActive() && values == m_lastMasterValues)
        return;
    closeInternal();
    openInternal();
}

}  // namespace net
