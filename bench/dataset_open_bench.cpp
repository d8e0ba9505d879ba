// Opening a wide row set into a client dataset and its grid model, against the baseline
// of decoding the same encoded rows once; the dataset's memory against the rows' encoded
// size; and a scrolling pass through the grid model's data(), timed per 1,000 rows.
//
// Usage: dataset_open_bench [rows]   (default 100000)

#include "platform/data/datasource.h"
#include "platform/data/gridmodel.h"
#include "platform/net/dataset.h"
#include "platform/net/fieldcodec.h"
#include "platform/net/memorytransport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>

using namespace net;

namespace {

// Four rounds of the nine-column type pattern chosen below.
constexpr int kColumns = 36;

FieldDefs wideDefs()
{
    FieldDefs defs;
    for (int c = 0; c < kColumns; ++c) {
        FieldType type;
        // Each run of nine columns holds two Integer, one Decimal, four Text and one DateTime
        // column, then Boolean for odd c and Float for even c. So columns 8 and 26 are Float, and
        // 17 and 35 are Boolean.
        switch (c % 9) {
        case 0: case 1: type = FieldType::Integer; break;
        case 2: type = FieldType::Decimal; break;
        case 3: case 4: case 5: case 6: type = FieldType::Text; break;
        case 7: type = FieldType::DateTime; break;
        default: type = c % 2 ? FieldType::Boolean : FieldType::Float; break;
        }
        // Names run from COL00 to COL35. The sort and filter below use COL00 and COL01 as Integer
        // columns and COL03 and COL04 as Text columns.
        defs.append({QStringLiteral("COL%1").arg(c, 2, 10, QLatin1Char('0')), type, 40});
    }
    return defs;
}

QList<QByteArray> makeRows(int count, const FieldDefs &defs)
{
    // A fixed seed gives the same rows on every run, so timings compare across runs.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> len(4, 28), num(0, 1000000);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz");
    QList<QByteArray> rows;
    rows.reserve(count);
    QVariantList cells(kColumns);
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // About one cell in ten is null, and this draw is taken before the type's own draws.
            if (num(rng) % 10 == 0) {
                cells[c] = QVariant();
                continue;
            }
            switch (defs.at(c).type) {
            case FieldType::Integer: cells[c] = qint64(num(rng)); break;
            // The fraction is padded to two digits, so 1234 and 7 give "1234.07".
            case FieldType::Decimal: cells[c] = QStringLiteral("%1.%2").arg(num(rng)).arg(num(rng) % 100, 2, 10, QLatin1Char('0')); break;
            case FieldType::Text: {
                QString s;
                const int n = len(rng);
                for (int i = 0; i < n; ++i)
                    s += letters.at(num(rng) % letters.size());
                cells[c] = s;
                break;
            }
            // Dates run from 2000-01-01 up to 8,999 days later, always on the full hour.
            case FieldType::DateTime: cells[c] = QDateTime(QDate(2000, 1, 1).addDays(num(rng) % 9000), QTime(num(rng) % 24, 0)); break;
            case FieldType::Boolean: cells[c] = bool(num(rng) % 2); break;
            default: cells[c] = num(rng) / 7.0; break;
            }
        }
        // Each row is encoded once, and the baseline and the transport both use these same bytes.
        rows.append(encodeRow(cells, defs));
    }
    return rows;
}

// Bytes the allocator has handed out; 0 where the C library cannot tell.
size_t heapInUse()
{
#if defined(__GLIBC__)
    // Adds the in-use arena bytes to the bytes in mmapped blocks, so large allocations count too.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // There are at least 1,000 rows, so there is always one scroll block and the per-block mean
    // never divides by zero. A non-numeric argument gives 0, and so 1,000.
    const int count = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const FieldDefs defs = wideDefs();
    const QList<QByteArray> encoded = makeRows(count, defs);
    qint64 encodedBytes = 0;
    for (const QByteArray &r : encoded)
        encodedBytes += r.size();

    // Baseline: decode every row once.
    QElapsedTimer timer;
    QVariantList cells;
    timer.start();
    for (const QByteArray &r : encoded) {
        decodeRow(r, cells);
        // Keeps the decoded cells observable, so the loop is not removed as dead code.
        benchmark::DoNotOptimize(cells.constData());
    }
    const double baselineMs = timer.nsecsElapsed() / 1e6;

    // The transport hands each row over as fresh bytes, as the socket does from a frame.
    MemoryTransport transport;
    // Ignores the SQL and parameters. It sends the field definitions first, then every row, with a
    // progress call after each 1,000 rows.
    transport.openHandler = [&](const QString &, const Params &, int, RowSink &sink) {
        sink.fieldDefs(defs);
        qint64 n = 0;
        for (const QByteArray &r : encoded) {
            // A deep copy, so the dataset cannot share the encoded list's buffers and its heap
            // growth includes the row bytes.
            sink.row(QByteArray(r.constData(), r.size()));
            if (++n % 1000 == 0)
                sink.progress(n);
        }
    };
#if defined(__GLIBC__)
    // Releases free heap memory back to the system before the first reading.
    malloc_trim(0);
#endif
    const size_t heapBefore = heapInUse();
    Dataset ds(&transport);
    ds.setSql(QStringLiteral("select * from WIDE"));
    data::DataSource source(&ds);
    data::DatasetModel model(&source);
    timer.restart();
    ds.open();
    const double openMs = timer.nsecsElapsed() / 1e6;
    // The difference covers everything allocated from the dataset's construction through open, the
    // model included.
    const size_t heapAfter = heapInUse();

    // Scrolling: every cell's display text, row after row, timed per 1,000 rows.
    double worstMs = 0, totalMs = 0;
    QElapsedTimer block;
    qint64 chars = 0;
    // Blocks hold 1,000 rows, and the last may be shorter: 2,500 rows give 1,000, 1,000 and 500.
    for (int start = 0; start < model.rowCount(); start += 1000) {
        block.start();
        const int end = std::min(start + 1000, model.rowCount());
        for (int r = start; r < end; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                chars += model.data(model.index(r, c), Qt::DisplayRole).toString().size();
        const double ms = block.nsecsElapsed() / 1e6;
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
    }
    benchmark::DoNotOptimize(chars);
    // Rounded up to match the loop, so 2,500 rows give 3 blocks.
    const int blocks = (model.rowCount() + 999) / 1000;

    // Sort by two columns and filter on one, in memory.
    timer.restart();
    // Sorts by the text column COL03 and then the integer column COL00, each with its own flag.
    ds.sort({{QStringLiteral("COL03"), false}, {QStringLiteral("COL00"), true}});
    const double sortMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    ds.setFilter(QStringLiteral("COL01 > 500000 and COL04 like 'A%'"));
    ds.setFiltered(true);
    const double filterMs = timer.nsecsElapsed() / 1e6;
    const int passing = ds.recordCount();

    std::printf("rows                         %d x %d columns\n", count, kColumns);
    std::printf("encoded size                 %.1f MB (%.0f bytes/row)\n", encodedBytes / 1048576.0,
                double(encodedBytes) / count);
    std::printf("baseline: decode all rows    %.1f ms\n", baselineMs);
    std::printf("open dataset + grid model    %.1f ms  (ratio to baseline %.2f)\n", openMs, openMs / baselineMs);
    // Where heapInUse cannot tell, both readings are 0 and this line shows 0 MB.
    std::printf("dataset heap after open      %.1f MB  (ratio to encoded size %.2f)\n",
                (heapAfter - heapBefore) / 1048576.0, double(heapAfter - heapBefore) / encodedBytes);
    std::printf("scroll, data() of all cells  worst %.2f ms, mean %.2f ms per 1,000 rows "
                "(baseline decode %.2f ms per 1,000 rows)\n",
                worstMs, totalMs / blocks, baselineMs * 1000.0 / count);
    std::printf("sort by 2 columns            %.1f ms (ratio to baseline %.2f)\n", sortMs, sortMs / baselineMs);
    std::printf("filter on 2 columns          %.1f ms (ratio to baseline %.2f), %d rows pass\n", filterMs,
                filterMs / baselineMs, passing);
    return 0;
}
