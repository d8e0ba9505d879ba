// Times opens through appserver: connects with TLS, logs in, opens the SQL given and
// reads every row cell by cell, then prints rows, seconds and its own peak memory. With
// REPEAT, the same session opens the SQL that many times and prints each open's time.

#include "platform/wire/frame.h"
#include "platform/wire/message.h"
#include "platform/wire/rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdio>
#include <sys/resource.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: bench_appserver_open HOST PORT CAFILE DOMAIN USER PASSWORD SQL [REPEAT]\n");
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    // As appserver: name the zone file once instead of the C library checking it per date.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() != 8 && a.size() != 9)
        return usage();
    const int repeat = a.size() == 9 ? qMax(1, a.at(8).toInt()) : 1;

    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(a.at(3), QSsl::Pem));
    socket.setSslConfiguration(tls);
    // Bounded like a real client's: the server waits while this is full.
    socket.setReadBufferSize(4 * 1024 * 1024);
    socket.connectToHostEncrypted(a.at(1), quint16(a.at(2).toUInt()));
    if (!socket.waitForEncrypted(10000)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    wire::FrameDecoder decoder;
    auto sendRequest = [&](quint64 id, wire::Body body) {
        wire::Message m;
        m.id = id;
        m.body = std::move(body);
        socket.write(wire::encodeMessage(m));
    };
    // Waits for the last answer to id; counts rows and touches every cell on the way.
    qint64 rows = 0;
    qint64 cells = 0;
    auto await = [&](quint64 id) -> std::optional<wire::Message> {
        while (true) {
            while (auto body = decoder.next()) {
                wire::Message m = wire::decodeBody(*body);
                if (m.re != id)
                    continue;
                if (const auto *batch = m.get<wire::Rows>()) {
                    for (const QByteArray &row : batch->rows) {
                        // Every cell decoded, as a grid showing the rows would.
                        const QList<wire::Value> values = wire::RowView(row).values();
                        for (const wire::Value &v : values)
                            cells += v.isNull() ? 0 : 1;
                        ++rows;
                    }
                    continue;
                }
                if (m.is<wire::Fields>())
                    continue;
                return m;
            }
            if (!socket.waitForReadyRead(60000))
                return std::nullopt;
            decoder.feed(socket.readAll());
        }
    };

    sendRequest(1, wire::Login{QStringLiteral("Fendrake"), QStringLiteral("2.05.00"), {},
                               a.at(4) + u'\\' + a.at(5), a.at(6)});
    const auto verdict = await(1);
    if (!verdict || !verdict->is<wire::Verdict>() || !verdict->as<wire::Verdict>().accepted) {
        std::fprintf(stderr, "login refused\n");
        return 1;
    }
    QElapsedTimer timer;
    double seconds = 0;
    QStringList each;
    qint64 announced = 0;
    for (int i = 0; i < repeat; ++i) {
        rows = 0;
        timer.start();
        const quint64 id = quint64(i + 2);
        sendRequest(id, wire::Open{a.at(7), {}, -1});
        const auto end = await(id);
        const double s = double(timer.nsecsElapsed()) / 1e9;
        if (!end || !end->is<wire::End>()) {
            std::fprintf(stderr, "open failed: %s\n",
                         end && end->is<wire::Error>() ? qPrintable(end->as<wire::Error>().text) : "no answer");
            return 1;
        }
        announced = end->as<wire::End>().rowCount;
        seconds += s;
        each.append(QString::number(s * 1000, 'f', 2));
    }
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows=%lld cells=%lld seconds=%.3f client_peak_kb=%ld%s%s\n", static_cast<long long>(rows),
                static_cast<long long>(cells), seconds / repeat, usage.ru_maxrss,
                repeat > 1 ? " open_ms=" : "", repeat > 1 ? qPrintable(each.join(u',')) : "");
    return rows == announced ? 0 : 1;
}
