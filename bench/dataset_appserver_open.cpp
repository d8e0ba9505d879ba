// The client's own path through appserver: connects with net::ClientSocket, logs in,
// opens the SQL given into a net::Dataset with a data::DatasetModel over it, then walks
// every cell of the model in chunks of rows, one chunk per event-loop turn, as a grid
// scrolled through all rows would. A 0 ms timer measures the longest gap between two
// turns of the event loop, during the open and during the walk. Prints one line of
// key=value pairs; run-appserver-bench compares them with psql. With REPEAT, the dataset
// is first opened and closed that many times on the same session, as a list window's
// refresh does, and each of those opens' times is printed (open_ms). CHUNK_ROWS 0 leaves
// the walk out: the process then connects, logs in, opens and ends.
//
//   bench_dataset_appserver_open HOST PORT CAFILE|--plain DOMAIN USER PASSWORD SQL [CHUNK_ROWS [REPEAT]]

#include "platform/data/datasource.h"
#include "platform/data/gridmodel.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QModelRoleData>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: bench_dataset_appserver_open HOST PORT CAFILE|--plain DOMAIN USER "
                         "PASSWORD SQL [CHUNK_ROWS [REPEAT]]\n");
    return 2;
}

// Peak resident memory of this process so far (VmHWM), in kB; 0 where it is unknown.
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Files of /proc have no size: read to the end, not while !atEnd().
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The longest time between two turns of the event loop while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_worstNs = 0;
        m_clock.start();
        m_timer.start();
    }
    // Stops and returns the longest gap in milliseconds.
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_worstNs) / 1e6;
    }
    void tick()
    {
        m_worstNs = std::max(m_worstNs, m_clock.nsecsElapsed());
        m_clock.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worstNs = 0;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() < 8 || a.size() > 10)
        return usage();
    const int chunkRows = a.size() >= 9 ? std::max(0, a.at(8).toInt()) : 50;
    const int repeat = a.size() == 10 ? std::max(0, a.at(9).toInt()) : 0;

    net::ConnectionSettings settings;
    settings.host = a.at(1);
    settings.port = quint16(a.at(2).toUInt());
    if (a.at(3) == QLatin1String("--plain"))
        settings.plainTcp = true;
    else
        settings.caFile = a.at(3);
    net::ClientSocket socket;
    socket.setSettings(settings);
    try {
        const wire::Verdict verdict = socket.connectAndLogin(
            {QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {}, a.at(4) + u'\\' + a.at(5), a.at(6)});
        if (!verdict.accepted) {
            std::fprintf(stderr, "login refused: %s\n", qPrintable(verdict.text));
            return 1;
        }
    } catch (const net::Error &e) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(e.text()));
        return 1;
    }
    const long idleKb = peakKb();

    net::Dataset ds(&socket);
    ds.setSql(a.at(7));
    data::DataSource source(&ds);
    data::DatasetModel model(&source);

    QStringList each;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        try {
            ds.open();
        } catch (const net::Error &e) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(e.text()));
            return 1;
        }
        each.append(QString::number(double(t.nsecsElapsed()) / 1e6, 'f', 2));
        ds.close();
    }

    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    try {
        ds.open();
    } catch (const net::Error &e) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    const double openSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double openStallMs = stalls.stop();
    const long openKb = peakKb();

    // The roles a grid's delegate asks of every cell it paints.
    std::array<QModelRoleData, 7> roles = {
        QModelRoleData(Qt::FontRole),       QModelRoleData(Qt::TextAlignmentRole),
        QModelRoleData(Qt::ForegroundRole), QModelRoleData(Qt::CheckStateRole),
        QModelRoleData(Qt::DecorationRole), QModelRoleData(Qt::DisplayRole),
        QModelRoleData(Qt::BackgroundRole)};
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    qint64 chars = 0;
    int next = chunkRows > 0 ? 0 : rows;
    QElapsedTimer walk;
    stalls.start();
    walk.start();
    while (next < rows) {
        const int end = std::min(next + chunkRows, rows);
        for (int r = next; r < end; ++r) {
            for (int c = 0; c < columns; ++c) {
                model.multiData(model.index(r, c), roles);
                chars += roles[5].data().toString().size();
            }
        }
        next = end;
        QCoreApplication::processEvents();
    }
    const double walkSeconds = double(walk.nsecsElapsed()) / 1e9;
    const double walkStallMs = stalls.stop();

    std::printf("rows=%d columns=%d chars=%lld open_seconds=%.3f open_stall_ms=%.1f walk_seconds=%.3f "
                "walk_stall_ms=%.1f chunk_rows=%d idle_peak_kb=%ld open_peak_kb=%ld client_peak_kb=%ld\n",
                rows, columns, static_cast<long long>(chars), openSeconds, openStallMs, walkSeconds,
                walkStallMs, chunkRows, idleKb, openKb, peakKb());
    if (!each.isEmpty())
        std::printf("open_ms=%s\n", qPrintable(each.join(u',')));
    socket.disconnectFromServer();
    return rows > 0 ? 0 : 1;
}
