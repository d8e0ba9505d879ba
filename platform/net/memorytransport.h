#pragma once

// An IDataTransport over tables held in memory, for tests and benchmarks: it answers the
// simple statements datasets send ("select * | columns from T [where C = :p and ...]
// [order by ...]"), applies posted rows to its tables and records every request.

#include "platform/net/transport.h"

#include <QHash>
#include <QList>
#include <QVariantList>

#include <functional>

namespace net {

class MemoryTransport : public IDataTransport
{
public:
    struct Table
    {
        QString name;
        FieldDefs defs;
        QList<QVariantList> rows;
        QString serialColumn;            // filled from nextSerial on insert when not given
        qint64 nextSerial = 1;
        QHash<QString, QVariant> defaults;  // columns the server fills on insert
    };

    struct Request
    {
        enum Kind { Open, Exec, Apply, Proc } kind = Open;
        QString sql;  // the statement, or the procedure name
        Params params;
        ApplyRequest apply;
    };

    Table &addTable(const QString &name, const FieldDefs &defs, const QList<QVariantList> &rows = {},
                    const QString &serialColumn = {});
    Table *table(QStringView name);

    // Replaces the built-in reading of statements when set.
    std::function<void(const QString &sql, const Params &params, int maxRows, RowSink &sink)> openHandler;
    std::function<qint64(const QString &sql, const Params &params)> execHandler;
    std::function<void(const QString &name, Params &params)> procHandler;
    // Called before a row is applied; throw net::Error to refuse it.
    std::function<void(const ApplyRequest &request)> beforeApply;
    // Answers applyOutcome when set; unset, this transport cannot tell and throws.
    std::function<std::optional<ApplyResult>(const QString &applyId)> outcomeHandler;
    int progressEvery = 1000;

    QList<Request> requests;

    void open(const QString &sql, const Params &params, int maxRows, RowSink &sink) override;
    qint64 exec(const QString &sql, const Params &params) override;
    ApplyResult apply(const ApplyRequest &request) override;
    std::optional<ApplyResult> applyOutcome(const QString &applyId) override;
    ProcResult callProc(const QString &name, Params &params) override;

    // Sends rows of defs to sink as the socket would.
    static void deliver(const FieldDefs &defs, const QList<QVariantList> &rows, int maxRows,
                        RowSink &sink, int progressEvery = 1000);

private:
    QList<Table> m_tables;
};

}  // namespace net
