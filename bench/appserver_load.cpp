// Many clients at once against appserver, each on the program's own path: its own thread
// with a net::ClientSocket that connects with TLS and logs in, then opens the SQL given a
// number of times into a net::Dataset and reads every cell of every row through the
// dataset's fields (as a grid or a report does), then leaves. Clients start one after the
// other, `ramp` ms apart, so that logins happen while earlier clients run their queries.
// run-performance times the whole process (its start, the logins and the queries) against
// as many psql processes; this line gives the parts: queries per second over the span in
// which queries ran, median and 99th percentile of a query (open and read), median and 99th
// percentile of a login (connect, TLS, verdict), rows and cells read, errors and refused
// logins.
//
//   bench_appserver_load HOST PORT CAFILE DOMAIN USER PASSWORD SQL CLIENTS QUERIES RAMP_MS [HOLD_MS
//   [SECONDS]]
//
// HOLD_MS (given, 0 or more): every client, once logged in, waits until all clients have
// logged in (or failed), and then HOLD_MS more, before its queries: CLIENTS sessions at once,
// idle (run-appserver-memory's cycles). SECONDS: each client runs its queries again and
// again until SECONDS have passed since the run began (a steady load), at least QUERIES.

#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Outcome
{
    double loginSeconds = -1;
    std::vector<double> querySeconds;
    qint64 rows = 0;
    qint64 cells = 0;
    int errors = 0;
    bool refused = false;
    QString firstError;
};

struct Settings
{
    QString host, caFile, domain, user, password, sql;
    quint16 port = 0;
    int queries = 0;
    // -1: no holding; else every client waits for all to have logged in, then this long.
    int holdMs = -1;
    // Queries go on until this many seconds of the run have passed (0: QUERIES only).
    double seconds = 0;
};

// The clients that have logged in or failed, for HOLD_MS.
class Arrivals
{
public:
    explicit Arrivals(int clients) : m_clients(clients) {}
    void arrive()
    {
        QMutexLocker lock(&m_mutex);
        if (++m_arrived >= m_clients)
            m_all.wakeAll();
    }
    void waitForAll()
    {
        QMutexLocker lock(&m_mutex);
        while (m_arrived < m_clients)
            m_all.wait(&m_mutex);
    }

private:
    QMutex m_mutex;
    QWaitCondition m_all;
    int m_arrived = 0;
    const int m_clients;
};

// Reads every cell of the dataset: each row made current (decoded into the record), each
// field's value taken.
qint64 readAll(net::Dataset &ds)
{
    qint64 cells = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        for (const net::Field *f : ds.fields()) {
            if (f->value().isValid())
                ++cells;
        }
    }
    return cells;
}

Outcome runClient(const Settings &s, const QElapsedTimer &clock, Arrivals &arrivals,
                  std::vector<double> &starts, std::vector<double> &ends)
{
    Outcome out;
    // Every way out before the queries counts as an arrival.
    struct Arrive
    {
        Arrivals &arrivals;
        ~Arrive() { arrivals.arrive(); }
    };
    std::optional<Arrive> arrive(std::in_place, arrivals);
    net::ConnectionSettings settings;
    settings.host = s.host;
    settings.port = s.port;
    settings.caFile = s.caFile;
    net::ClientSocket socket;
    socket.setSettings(settings);
    QElapsedTimer timer;
    timer.start();
    try {
        const wire::Verdict verdict =
            socket.connectAndLogin({QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {}, s.domain + u'\\' + s.user, s.password});
        out.loginSeconds = double(timer.nsecsElapsed()) / 1e9;
        if (!verdict.accepted) {
            out.refused = true;
            out.firstError = verdict.text;
            return out;
        }
    } catch (const net::Error &e) {
        out.errors = 1;
        out.firstError = QStringLiteral("connect: ") + e.text();
        return out;
    }
    arrive.reset();
    if (s.holdMs >= 0) {
        arrivals.waitForAll();
        QThread::msleep(s.holdMs);
    }
    net::Dataset ds(&socket);
    ds.setReadOnly(true);
    ds.setSql(s.sql);
    starts.push_back(double(clock.nsecsElapsed()) / 1e9);
    for (int q = 0; q < s.queries || double(clock.nsecsElapsed()) / 1e9 < s.seconds; ++q) {
        timer.restart();
        try {
            ds.close();
            ds.open();
            out.cells += readAll(ds);
            out.rows += ds.recordCount();
        } catch (const net::Error &e) {
            ++out.errors;
            if (out.firstError.isEmpty())
                out.firstError = e.text();
            continue;
        }
        out.querySeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    ends.push_back(double(clock.nsecsElapsed()) / 1e9);
    socket.disconnectFromServer();
    return out;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() < 11 || a.size() > 13) {
        std::fprintf(
            stderr,
            "usage: bench_appserver_load HOST PORT CAFILE DOMAIN USER PASSWORD SQL CLIENTS QUERIES "
            "RAMP_MS [HOLD_MS [SECONDS]]\n");
        return 2;
    }
    const Settings s{a.at(1),
                     a.at(3),
                     a.at(4),
                     a.at(5),
                     a.at(6),
                     a.at(7),
                     quint16(a.at(2).toUInt()),
                     a.at(9).toInt(),
                     a.size() > 11 ? a.at(11).toInt() : -1,
                     a.size() > 12 ? a.at(12).toDouble() : 0.0};
    const int clients = a.at(8).toInt();
    const int rampMs = a.at(10).toInt();
    Arrivals arrivals(clients);

    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    std::vector<Outcome> outcomes;
    std::vector<double> starts, ends;
    std::vector<QThread *> threads;
    for (int i = 0; i < clients; ++i) {
        // Each client in a thread of its own with its own event loop, as the socket needs.
        QThread *t = QThread::create([&] {
            std::vector<double> myStarts, myEnds;
            Outcome o = runClient(s, clock, arrivals, myStarts, myEnds);
            QMutexLocker lock(&mutex);
            outcomes.push_back(std::move(o));
            starts.insert(starts.end(), myStarts.begin(), myStarts.end());
            ends.insert(ends.end(), myEnds.begin(), myEnds.end());
        });
        t->start();
        threads.push_back(t);
        if (rampMs > 0)
            QThread::msleep(rampMs);
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }

    std::vector<double> queries, logins;
    qint64 rows = 0, cells = 0;
    int errors = 0, refused = 0;
    QString firstError;
    for (const Outcome &o : outcomes) {
        queries.insert(queries.end(), o.querySeconds.begin(), o.querySeconds.end());
        if (o.loginSeconds >= 0 && !o.refused)
            logins.push_back(o.loginSeconds);
        rows += o.rows;
        cells += o.cells;
        errors += o.errors;
        refused += o.refused ? 1 : 0;
        if (firstError.isEmpty())
            firstError = o.firstError;
    }
    // Queries per second over the span in which queries ran.
    const double span = starts.empty() ? 0 : *std::max_element(ends.begin(), ends.end())
                                                 - *std::min_element(starts.begin(), starts.end());
    std::printf("clients=%d queries=%zu qps=%.1f median_ms=%.0f p99_ms=%.0f login_median_ms=%.0f login_p99_ms=%.0f "
                "rows=%lld cells=%lld errors=%d refused=%d%s%s\n",
                clients, queries.size(), span > 0 ? double(queries.size()) / span : 0.0, quantile(queries, 0.5) * 1000,
                quantile(queries, 0.99) * 1000, quantile(logins, 0.5) * 1000, quantile(logins, 0.99) * 1000,
                static_cast<long long>(rows), static_cast<long long>(cells), errors, refused,
                firstError.isEmpty() ? "" : " first_error=", qPrintable(QString(firstError).replace(u' ', u'_')));
    return errors > 0 || refused > 0 ? 1 : 0;
}
