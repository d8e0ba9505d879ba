// Errors that escape an event handler: reported to the server, shown, and the program goes on.

#include "app/application.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/unit.h"
#include "harness/harness.h"
#include "platform/net/clientsocket.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <unistd.h>
#include <stdexcept>

namespace {

// Fails in its event handler.
class Failing : public QObject
{
public:
    // Throws for the posted QEvent::User, so the error leaves the handler while the event loop
    // delivers it; every other event goes to the base handling.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("The grid lost its dataset");
        return QObject::event(e);
    }
};

// The data module's view of the workstation is not needed here.
class SilentUi : public TdmMainUi
{
public:
    // Each notification from the data module does nothing, and serverMaintenance answers false, so
    // the login test needs no dialogs.
    void information(const QString &, const QString &) override {}
    void warning(const QString &, const QString &) override {}
    void error(const QString &, const QString &) override {}
    void countDown(const QString &, int) override {}
    bool serverMaintenance(const QString &, int) override { return false; }
    void showReconnect() override {}
    void closeReconnect() override {}
    void closeMainWindow() override {}
    void terminate() override {}
    void beep() override {}
};

} // namespace

// Runs inside the TFendrakeApplication made in main; initTestCase replaces its showError hook so
// each error shown is collected in m_shown for the tests to compare.
class TestErrors : public QObject
{
    Q_OBJECT

    struct Shown
    {
        QString caption, text;
    };
    // Errors in the order they were shown; each test that counts them clears it first.
    QList<Shown> m_shown;
    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_iniDir;

    // Valid only because main builds a TFendrakeApplication before running the tests; static_cast
    // checks nothing.
    TFendrakeApplication *app() { return static_cast<TFendrakeApplication *>(qApp); }

private slots:
    void initTestCase()
    {
        m_h = std::make_unique<fk::test::Harness>();
        ucl::UnitStartup(QStringLiteral("test_app_errors"));
        connectionSettings().SetAppName(QStringLiteral("Fendrake"));
        connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));
        // From here on, each error the application shows is appended here instead of opening a
        // box.
        app()->showError = [this](const QString &caption, const QString &text) {
            m_shown.append({caption, text});
        };
    }

    void cleanupTestCase() { ucl::UnitShutdown(); }

    void escapingErrorIsShownAndTheProgramGoesOn()
    {
        m_shown.clear();
        Failing failing;
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        bool later = false;
        QTimer::singleShot(0, &failing, [] { throw std::logic_error("A timer handler failed"); });
        // Queued after the failing timer: once it sets later, the earlier errors have been handled
        // and the loop kept running.
        QTimer::singleShot(0, &failing, [&later] { later = true; });
        QTRY_VERIFY(later);
        // One error from the posted event and one from the timer, each shown once, in that order.
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown[0].caption, QStringLiteral("Fendrake"));
        QCOMPARE(m_shown[0].text, QStringLiteral("The grid lost its dataset"));
        QCOMPARE(m_shown[1].text, QStringLiteral("A timer handler failed"));
    }

    void escapingErrorIsReportedToTheServer()
    {
        TConnectionSettings &cs = connectionSettings();
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(m_h->domain(QStringLiteral("nwst_clerk")), m_h->user(QStringLiteral("nwst_clerk")));
        cs.SetUserCode(m_h->password(QStringLiteral("nwst_clerk")));
        qputenv("FK_CA_FILE", m_h->caFile().toLocal8Bit());
        SilentUi ui;
        TdmMain dm(nullptr, m_iniDir.filePath(QStringLiteral("FENDRAKE.INI")));
        dm.setUi(&ui);
        dm.ProgramFile = QStringLiteral("fendrake");
        // The first argument of loginAttempt is true when the login succeeded; the wait below
        // allows 15 s.
        QSignalSpy verdict(&dm, &TdmMain::loginAttempt);
        dm.Activate();
        QVERIFY(verdict.wait(15000));
        QVERIFY(verdict.first().at(0).toBool());

        // Milliseconds since the epoch make the context unique per run, so the count below matches
        // only this test's report.
        const QString context =
            QStringLiteral("Unhandled check %1").arg(QDateTime::currentMSecsSinceEpoch());
        m_shown.clear();
        QObject target;
        QTimer::singleShot(0, &target, [context] { throw std::runtime_error(context.toStdString()); });
        QTRY_COMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().text, context);
        const QString count = QStringLiteral(
            "select count(*) from mossbridge.app_error_report where context = $1 and user_name = $2");
        // The report reaches the server later than the error is shown, so the count is retried for
        // up to 10 s until it is exactly 1.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_h->query(count, {context, m_h->user(QStringLiteral("nwst_clerk"))}).first().first(),
            QStringLiteral("1"), 10000);
        // Removes this run's row so the table does not grow with each run.
        m_h->exec(QStringLiteral("delete from mossbridge.app_error_report where context = $1"), {context});
        dm.Disconnect();
    }

    // An error that ends the start (here the unit start-up, which finds no place for its
    // private temporary folder) is shown in the error box, not only written to the standard
    // error output; the program ends with 1.
    void fatalStartErrorIsShown()
    {
        m_shown.clear();
        QTemporaryDir dir;
        // A file where the user's private folder of the temporary folder should be.
        const QString file =
            dir.filePath(QStringLiteral("Mossbridge-%1").arg(QString::number(::getuid())));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // TMPDIR is saved here and restored after the run, so later code sees the usual temporary
        // folder again.
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        // RunGuarded turns the error thrown by the unit start-up into a shown error and the return
        // value 1, instead of letting it escape.
        const int code = app()->RunGuarded([] {
            const ucl::UnitScope unit(QStringLiteral("fendrake"));
            return 0;
        });
        qputenv("TMPDIR", tmp);
        QCOMPARE(code, 1);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].caption, QStringLiteral("Fendrake"));
        // The shown text names the file that is in the way, so the user can see what blocks the
        // start.
        QVERIFY2(m_shown[0].text.contains(file), qPrintable(m_shown[0].text));
    }
};

int main(int argc, char *argv[])
{
    // Built before the test object so that qApp, which app() casts, is a TFendrakeApplication.
    TFendrakeApplication app(argc, argv);
    TestErrors test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_errors.moc"
