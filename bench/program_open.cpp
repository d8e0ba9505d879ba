// The whole client program as a user meets it: logs in (as the login dialog's OK would,
// with the credentials given), waits until the first tab's list is read and painted, then
// selects every other tab once, as a click on it would, and waits for its window the same
// way. For each step it prints the client's time and appserver's own time for the requests
// of that step, summed from appserver's request log (one line per request with its
// duration, "session N Kind M ms"); run-performance compares the two. With --first-sql it
// prints, after the first list, that list's statement as PostgreSQL runs it, its parameters
// written in as the literals appserver binds them (texts of unknown type), base64-encoded:
// what an outside reader (psql) is given to deliver the same rows.
//
//   bench_program_open HOST PORT CAFILE DOMAIN USER PASSWORD SERVER_LOG [--tabs|--first-sql]
//
// Output: one line per step, "step=NAME client_ms=X server_ms=Y requests=N rows=R".

#include "app/program.h"
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/controls/tabset.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/loginhandler.h"
#include "frame/mainwindowtexts.h"
#include "frame/ucl/unit.h"
#include "platform/net/dataset.h"
#include "platform/wire/value.h"
#include "server/dialect/rewriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until done() holds or timeoutMs passed; false on time-out.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The request lines appserver wrote since the last call: their summed time and count.
class ServerLog
{
public:
    explicit ServerLog(const QString &path) : m_file(path) {}
    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_file.seek(m_file.size());
        return true;
    }
    struct Span
    {
        double ms = 0;
        int requests = 0;
    };
    Span take()
    {
        // The lines of the last requests may still be on their way to the file.
        QThread::msleep(20);
        static const QRegularExpression line(QStringLiteral("session \\d+ (\\w+) (\\d+) ms$"));
        Span s;
        m_pending += m_file.readAll();
        const qsizetype end = m_pending.lastIndexOf('\n');
        if (end < 0)
            return s;
        const QList<QByteArray> lines = m_pending.left(end).split('\n');
        m_pending.remove(0, end + 1);
        for (const QByteArray &l : lines) {
            const auto m = line.match(QString::fromUtf8(l).trimmed());
            if (!m.hasMatch() || m.captured(1) == QLatin1String("heartbeat"))
                continue;
            s.ms += m.captured(2).toDouble();
            ++s.requests;
        }
        return s;
    }

private:
    QFile m_file;
    QByteArray m_pending;
};

// The value as the literal appserver's binding amounts to: NULL, or the value's text of
// unknown type (an empty text is NULL, Booleans are 1 and 0).
QString sqlLiteral(const net::Param &p)
{
    if (p.value.isNull())
        return QStringLiteral("NULL");
    QString text;
    switch (p.value.typeId()) {
    case QMetaType::Bool:
        text = p.value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case QMetaType::QDateTime:
        text = wire::formatDateTime(p.value.toDateTime());
        break;
    case QMetaType::QDate:
        text = wire::formatDateTime(QDateTime(p.value.toDate(), QTime(0, 0)));
        break;
    default:
        text = p.value.toString();
        break;
    }
    if (text.isEmpty())
        return QStringLiteral("NULL");
    return u'\'' + text.replace(u'\'', QLatin1String("''")) + u'\'';
}

// The list's statement as PostgreSQL runs it, with its parameters written in.
QString postgresSql(const net::Dataset &ds)
{
    const dialect::Rewritten r = dialect::rewrite(ds.expandedSql());
    const net::Params params = ds.boundParams();
    QString sql = r.sql;
    // $10 before $1, so that no number is taken for the start of a longer one.
    for (qsizetype i = r.parameters.size(); i >= 1; --i) {
        const net::Param *p = params.find(r.parameters.at(i - 1));
        sql.replace(u'$' + QString::number(i), p ? sqlLiteral(*p) : QStringLiteral("NULL"));
    }
    return sql;
}

TfrmMDIChildData *activeList(TfrmMain *main)
{
    return main ? qobject_cast<TfrmMDIChildData *>(main->ActiveListWindow()) : nullptr;
}

// The window in front, whatever kind it is.
QWidget *activeWindow(TfrmMain *main)
{
    QMdiSubWindow *sub = main ? main->mdiArea->activeSubWindow() : nullptr;
    return sub ? sub->widget() : nullptr;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QElapsedTimer process;
    process.start();
    QApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() != 8 && a.size() != 9) {
        std::fprintf(stderr, "usage: bench_program_open HOST PORT CAFILE DOMAIN USER PASSWORD SERVER_LOG "
                             "[--tabs|--first-sql]\n");
        return 2;
    }
    const bool tabs = a.size() == 9 && a.at(8) == QLatin1String("--tabs");
    const bool firstSql = a.size() == 9 && a.at(8) == QLatin1String("--first-sql");

    // A fresh user profile each run: no saved grid layouts, as at a first start.
    QTemporaryDir home;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = QDir(home.path()).filePath(QLatin1String(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    qputenv("FK_CA_FILE", QFile::encodeName(a.at(3)));
    const ucl::UnitScope unit(QStringLiteral("fendrake"));
    TConnectionSettings &cs = connectionSettings();
    cs.SetAppName(QStringLiteral("Fendrake"));
    cs.SetAppVersion(QStringLiteral("2.05.00"));
    cs.SetHost(a.at(1));
    cs.SetPort(a.at(2).toInt());
    cs.SetShowLogin(true);
    cs.SetUserDomain(a.at(4), a.at(5));
    cs.SetUserCode(a.at(6));
    qvApplication().AppName = QStringLiteral("Fendrake");

    ServerLog log(a.at(7));
    if (!log.open()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(a.at(7)));
        return 1;
    }
    auto report = [&](const QString &step, double clientMs, int rows) {
        const ServerLog::Span s = log.take();
        std::printf("step=%s client_ms=%.1f server_ms=%.1f requests=%d rows=%d\n",
                    qPrintable(QString(step).replace(u' ', u'_')), clientMs, s.ms, s.requests, rows);
        std::fflush(stdout);
    };

    const double startMs = double(process.nsecsElapsed()) / 1e6;
    QElapsedTimer timer;
    timer.start();
    TProgramRun program{QString()};
    program.createForms();
    TLoginHandler *login = program.run().loginHandler();
    TfrmMain *main = program.mainWindow();
    const bool loggedIn = waitFor([&] {
        return login && login->lastOutcome() != TLoginHandler::Outcome::None;
    });
    if (!loggedIn || login->lastOutcome() != TLoginHandler::Outcome::FirstLogin) {
        std::fprintf(stderr, "login did not complete\n");
        return 1;
    }
    if (!waitFor([&] {
            TfrmMDIChildData *list = activeList(main);
            return list && list->adsMaster->isActive();
        })) {
        std::fprintf(stderr, "the first list was not read\n");
        return 1;
    }
    // Shown: what the read left for the event loop (layout, painting) is done too.
    QCoreApplication::processEvents();
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    TfrmMDIChildData *first = activeList(main);
    std::printf("process_start_ms=%.1f\n", startMs);
    report(QStringLiteral("login:") + first->windowTitle(), firstMs, first->adsMaster->recordCount());
    if (firstSql) {
        try {
            std::printf("first_sql_b64=%s\n", postgresSql(*first->adsMaster).toUtf8().toBase64().constData());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the first list's statement: %s\n", e.what());
            return 1;
        }
    }

    if (tabs) {
        const QStringList captions = main->tabMain->Tabs()->strings();
        for (const QString &caption : captions) {
            const QString wanted = mainwindow::NormalisedName(caption);
            QWidget *front = activeWindow(main);
            if (front && mainwindow::NormalisedName(front->windowTitle()) == wanted)
                continue;  // the first list, measured above
            // Tabs whose window is no list (the locate file, the summary, the reports) show
            // what they show at once; they are timed to the end of the switch.
            bool isList = false;
            for (QMdiSubWindow *sub : main->mdiArea->subWindowList()) {
                auto *list = qobject_cast<TfrmMDIChildData *>(sub->widget());
                isList = isList || (list && mainwindow::NormalisedName(list->windowTitle()) == wanted);
            }
            timer.restart();
            main->SelectTab(caption);
            if (!isList) {
                QCoreApplication::processEvents();
                report(QStringLiteral("window:") + caption, double(timer.nsecsElapsed()) / 1e6, 0);
                continue;
            }
            const bool shown = waitFor(
                [&] {
                    QWidget *w = activeWindow(main);
                    if (!w || mainwindow::NormalisedName(w->windowTitle()) != wanted)
                        return false;
                    // A window that reads its rows otherwise (the summary) does so while it
                    // is brought to the front.
                    auto *list = qobject_cast<TfrmMDIChildData *>(w);
                    return list && (list->adsMaster->isActive() || list->adsMaster->sql().isEmpty());
                },
                120000);
            QCoreApplication::processEvents();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (!shown) {
                std::fprintf(stderr, "tab %s did not open\n", qPrintable(caption));
                report(QStringLiteral("tab:") + caption + QStringLiteral(":timeout"), ms, 0);
                continue;
            }
            auto *list = qobject_cast<TfrmMDIChildData *>(activeWindow(main));
            report(QStringLiteral("tab:") + caption, ms, list ? list->adsMaster->recordCount() : 0);
        }
    }
    return 0;
}
