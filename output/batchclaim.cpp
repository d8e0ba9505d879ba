/*
 * Drives one outgoing-check or invoice batch through server-side functions called as SQL selects
 * through the main data module. The public constructor starts a batch with batch_start, and Take
 * adopts an existing one with batch_take. Both leave the batch id in m_id, which every later call
 * passes as batch_id. The calls follow the batch's life: claim rows, keep check numbers (checks
 * only), mark the printed rows, record the QIF file. The destructor then sends batch_end. Any
 * server failure in these calls reaches the caller as an exception.
 */
#include "output/batchclaim.h"

#include "frame/dmmain.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QLoggingCategory>
#include <QStringList>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcBatchClaim, "fendrake.output.batchclaim", QtWarningMsg)

namespace {

// Every server call goes through here, so a missing data module becomes a std::runtime_error
// rather than a null dereference.
TdmMain &dataModule()
{
    TdmMain *dm = dmMain();
    if (!dm)
        throw std::runtime_error("The program is not connected to the server.");
    return *dm;
}

// Turns the ids into the single comma-separated text parameter the server functions take: {3, 17,
// 42} gives "3,17,42", and an empty list gives an empty string.
QString idList(const QList<qint64> &ids)
{
    QStringList items;
    items.reserve(ids.size());
    for (const qint64 id : ids)
        items << QString::number(id);
    return items.join(QLatin1Char(','));
}

net::Params batchParams(qint64 batchId)
{
    net::Params params;
    params.setValue(QStringLiteral("batch_id"), batchId, net::FieldType::Integer);
    return params;
}

// A null column becomes an invalid QDateTime, which the structs in the header read as "not held"
// or "not idle".
QDateTime dateTime(const net::Dataset &rows, QStringView name)
{
    const net::Field &field = rows.fieldByName(name);
    return field.isNull() ? QDateTime() : field.asDateTime();
}

// Copies each parameter onto a fresh dataset and opens it. The caller owns the returned dataset,
// which is closed when the unique_ptr goes.
std::unique_ptr<net::Dataset> openBatchQuery(const QString &sql, const net::Params &params)
{
    std::unique_ptr<net::Dataset> d = dataModule().NewDataset(sql);
    for (const net::Param &p : params)
        d->setParam(p.name, p.value, p.type);
    d->open();
    return d;
}

} // namespace

// Checks go to the server as kind "C" and invoices as "I". A non-positive id throws from the
// constructor, so no object exists without a server batch, and no batch_end is sent for it.
TBatchClaim::TBatchClaim(Kind kind, int rowType)
{
    net::Params params;
    params.setValue(QStringLiteral("kind"),
                    kind == Kind::Checks ? QStringLiteral("C") : QStringLiteral("I"),
                    net::FieldType::Text);
    params.setValue(QStringLiteral("row_type"), rowType, net::FieldType::Integer);
    m_id =
        dataModule().QueryInteger(QStringLiteral("select batch_start(:kind, :row_type)"), params);
    if (m_id <= 0)
        throw std::runtime_error("The server did not start the batch.");
}

// An empty result or a false first column means another session holds the batch, so nothing is
// built. Otherwise the private constructor adopts the id without starting a new batch.
std::unique_ptr<TBatchClaim> TBatchClaim::Take(qint64 batchId)
{
    const std::unique_ptr<net::Dataset> taken = openBatchQuery(
        QStringLiteral("select batch_take(:batch_id) as taken"), batchParams(batchId));
    if (taken->isEmpty() || !taken->field(0).asBoolean())
        return nullptr;
    return std::unique_ptr<TBatchClaim>(new TBatchClaim(batchId));
}

// Errors are logged, not thrown, because an exception leaving a destructor would terminate the
// program. With no data module, nothing is sent.
TBatchClaim::~TBatchClaim()
{
    // A batch not released here is released with the connection that holds it.
    try {
        if (TdmMain *dm = dmMain())
            dm->ExecuteSql(QStringLiteral("select batch_end(:batch_id)"), batchParams(m_id));
    } catch (const std::exception &e) {
        qCWarning(lcBatchClaim) << "batch" << m_id << "not released:" << e.what();
    }
}

// Each row the server returns is one it did not claim. Null times become invalid, so a row with an
// invalid since is read as no longer waiting.
QList<TBatchClaim::Unclaimed> TBatchClaim::claim(const QList<qint64> &ids)
{
    net::Params params = batchParams(m_id);
    params.setValue(QStringLiteral("ids"), idList(ids), net::FieldType::Text);
    const std::unique_ptr<net::Dataset> rows = openBatchQuery(
        QStringLiteral("select row_id, held_by, held_since, held_batch, held_idle_since from "
                       "batch_claim(:batch_id, :ids)"),
        params);
    QList<Unclaimed> unclaimed;
    for (rows->first(); !rows->eof(); rows->next())
        unclaimed.append({rows->fieldByName(u"ROW_ID").asInteger(),
                          rows->fieldByName(u"HELD_BY").asString(), dateTime(*rows, u"HELD_SINCE"),
                          rows->fieldByName(u"HELD_BATCH").asInteger(),
                          dateTime(*rows, u"HELD_IDLE_SINCE")});
    return unclaimed;
}

// Uses the other batch's id, not m_id: the server answers for the batch being released.
bool TBatchClaim::release(qint64 otherBatch)
{
    const std::unique_ptr<net::Dataset> released = openBatchQuery(
        QStringLiteral("select batch_release(:batch_id) as released"), batchParams(otherBatch));
    return !released->isEmpty() && released->field(0).asBoolean();
}

// A row with FIRST_NUM means the run was kept. Every other row updates nextFree, so the last such
// row's value wins, and it adds a taken range only when TAKEN_FIRST is present. For example, one
// row with FIRST_NUM 1001 and LAST_NUM 1010 yields kept, first 1001, last 1010.
TBatchClaim::Numbers TBatchClaim::keepNumbers(qint64 first)
{
    net::Params params = batchParams(m_id);
    params.setValue(QStringLiteral("first"), first, net::FieldType::Integer);
    const std::unique_ptr<net::Dataset> rows = openBatchQuery(
        QStringLiteral("select first_num, last_num, next_free, taken_first, taken_last, held_by, "
                       "held_since, ctrl_num from batch_reserve(:batch_id, :first)"),
        params);
    Numbers numbers;
    for (rows->first(); !rows->eof(); rows->next()) {
        if (!rows->fieldByName(u"FIRST_NUM").isNull()) {
            numbers.kept = true;
            numbers.first = rows->fieldByName(u"FIRST_NUM").asInteger();
            numbers.last = rows->fieldByName(u"LAST_NUM").asInteger();
            continue;
        }
        numbers.nextFree = rows->fieldByName(u"NEXT_FREE").asInteger();
        if (rows->fieldByName(u"TAKEN_FIRST").isNull())
            continue;
        numbers.taken.append(
            {rows->fieldByName(u"TAKEN_FIRST").asInteger(),
             rows->fieldByName(u"TAKEN_LAST").asInteger(), rows->fieldByName(u"HELD_BY").asString(),
             dateTime(*rows, u"HELD_SINCE"), rows->fieldByName(u"CTRL_NUM").asInteger()});
    }
    return numbers;
}

// The row texts go to the server as one comma-joined parameter. The returned ids are those newly
// marked, so a printed id missing from the set was marked elsewhere.
QSet<qint64> TBatchClaim::mark(const QStringList &rows)
{
    net::Params params = batchParams(m_id);
    params.setValue(QStringLiteral("rows"), rows.join(QLatin1Char(',')), net::FieldType::Text);
    const std::unique_ptr<net::Dataset> marked =
        openBatchQuery(QStringLiteral("select row_id from batch_mark(:batch_id, :rows)"), params);
    QSet<qint64> ids;
    for (marked->first(); !marked->eof(); marked->next())
        ids.insert(marked->field(0).asInteger());
    return ids;
}

// Each check is sent as "id:number": id 55 printed as check 1001 gives "55:1001".
QSet<qint64> TBatchClaim::markChecks(const QList<QPair<qint64, qint64>> &idAndNumber)
{
    QStringList rows;
    for (const auto &[id, number] : idAndNumber)
        rows << QStringLiteral("%1:%2").arg(id).arg(number);
    return mark(rows);
}

QSet<qint64> TBatchClaim::markInvoices(const QList<qint64> &ids)
{
    QStringList rows;
    for (const qint64 id : ids)
        rows << QString::number(id);
    return mark(rows);
}

// Any failure throws. The caller reports it to the user, because the file exists on disk either
// way.
void TBatchClaim::qifWritten(const QString &file)
{
    net::Params params = batchParams(m_id);
    params.setValue(QStringLiteral("file"), file, net::FieldType::Text);
    dataModule().ExecuteSql(QStringLiteral("select batch_qif_written(:batch_id, :file)"), params);
}
