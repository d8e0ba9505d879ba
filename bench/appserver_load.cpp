// Many clients at once against appserver: each connects with TLS, logs in, opens the SQL
// given a number of times (reading every row) and leaves. Clients start one after the
// other, `ramp` ms apart, so that logins happen while earlier clients run their queries.
// Prints one line: clients, queries per second over the time queries ran, median and
// 99th percentile of a query, median and 99th percentile of a login, rows read, errors
// and refused logins.
//
//   bench_appserver_load HOST PORT CAFILE DOMAIN USER PASSWORD SQL CLIENTS QUERIES RAMP_MS

#include "platform/wire/frame.h"
#include "platform/wire/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Outcome
{
    double loginSeconds = -1;
    std::vector<double> querySeconds;
    qint64 rows = 0;
    int errors = 0;
    bool refused = false;
    QString firstError;
};

struct Settings
{
    QString host, caFile, domain, user, password, sql;
    quint16 port = 0;
    int queries = 0;
};

Outcome runClient(const Settings &s, const QElapsedTimer &clock, std::vector<double> &starts, std::vector<double> &ends)
{
    Outcome out;
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(s.caFile, QSsl::Pem));
    socket.setSslConfiguration(tls);
    socket.setReadBufferSize(4 * 1024 * 1024);
    QElapsedTimer timer;
    timer.start();
    socket.connectToHostEncrypted(s.host, s.port);
    if (!socket.waitForEncrypted(60000)) {
        out.errors = 1;
        out.firstError = QStringLiteral("connect: ") + socket.errorString();
        return out;
    }
    wire::FrameDecoder decoder;
    auto send = [&](quint64 id, wire::Body body) {
        wire::Message m;
        m.id = id;
        m.body = std::move(body);
        socket.write(wire::encodeMessage(m));
    };
    auto await = [&](quint64 id) -> std::optional<wire::Message> {
        while (true) {
            while (auto body = decoder.next()) {
                wire::Message m = wire::decodeBody(*body);
                if (m.re != id)
                    continue;
                if (const auto *batch = m.get<wire::Rows>()) {
                    out.rows += batch->rows.size();
                    continue;
                }
                if (m.is<wire::Fields>())
                    continue;
                return m;
            }
            if (!socket.waitForReadyRead(120000))
                return std::nullopt;
            decoder.feed(socket.readAll());
        }
    };
    send(1, wire::Login{QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {}, s.domain + u'\\' + s.user, s.password});
    const auto verdict = await(1);
    out.loginSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!verdict || !verdict->is<wire::Verdict>() || !verdict->as<wire::Verdict>().accepted) {
        out.refused = true;
        out.firstError = verdict && verdict->is<wire::Verdict>() ? verdict->as<wire::Verdict>().text
                                                                 : QStringLiteral("no verdict");
        return out;
    }
    starts.push_back(double(clock.nsecsElapsed()) / 1e9);
    for (int q = 0; q < s.queries; ++q) {
        timer.restart();
        send(quint64(q + 2), wire::Open{s.sql, {}, -1});
        const auto end = await(quint64(q + 2));
        if (!end || !end->is<wire::End>()) {
            ++out.errors;
            if (out.firstError.isEmpty())
                out.firstError = end && end->is<wire::Error>() ? end->as<wire::Error>().text : QStringLiteral("no answer");
            continue;
        }
        out.querySeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    ends.push_back(double(clock.nsecsElapsed()) / 1e9);
    send(0, wire::Disconnect{QStringLiteral("done")});
    socket.flush();
    socket.disconnectFromHost();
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
    if (a.size() != 11) {
        std::fprintf(stderr, "usage: bench_appserver_load HOST PORT CAFILE DOMAIN USER PASSWORD SQL CLIENTS QUERIES RAMP_MS\n");
        return 2;
    }
    const Settings s{a.at(1), a.at(3), a.at(4), a.at(5), a.at(6), a.at(7), quint16(a.at(2).toUInt()), a.at(9).toInt()};
    const int clients = a.at(8).toInt();
    const int rampMs = a.at(10).toInt();

    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    std::vector<Outcome> outcomes;
    std::vector<double> starts, ends;
    std::vector<QThread *> threads;
    for (int i = 0; i < clients; ++i) {
        QThread *t = QThread::create([&] {
            std::vector<double> myStarts, myEnds;
            Outcome o = runClient(s, clock, myStarts, myEnds);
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
    qint64 rows = 0;
    int errors = 0, refused = 0;
    QString firstError;
    for (const Outcome &o : outcomes) {
        queries.insert(queries.end(), o.querySeconds.begin(), o.querySeconds.end());
        if (o.loginSeconds >= 0 && !o.refused)
            logins.push_back(o.loginSeconds);
        rows += o.rows;
        errors += o.errors;
        refused += o.refused ? 1 : 0;
        if (firstError.isEmpty())
            firstError = o.firstError;
    }
    // Queries per second over the span in which queries ran.
    const double span = starts.empty() ? 0 : *std::max_element(ends.begin(), ends.end())
                                                 - *std::min_element(starts.begin(), starts.end());
    std::printf("clients=%d queries=%zu qps=%.1f median_ms=%.0f p99_ms=%.0f login_median_ms=%.0f login_p99_ms=%.0f "
                "rows=%lld errors=%d refused=%d%s%s\n",
                clients, queries.size(), span > 0 ? double(queries.size()) / span : 0.0, quantile(queries, 0.5) * 1000,
                quantile(queries, 0.99) * 1000, quantile(logins, 0.5) * 1000, quantile(logins, 0.99) * 1000,
                static_cast<long long>(rows), errors, refused, firstError.isEmpty() ? "" : " first_error=",
                qPrintable(QString(firstError).replace(u' ', u'_')));
    return 0;
}
