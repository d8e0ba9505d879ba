// The seeding of the printer usages at login against the real appserver and PostgreSQL of
// the test harness, through the data module's own socket, with the CUPS test queues as the
// workstation's printers.
#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"
#include "output/printerusages.h"
#include "platform/net/clientsocket.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class PrinterUsagesServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void seedsTheWorkstationFromTheServer();

private:
    QString readValue(const QString &location, const QString &usage, const QString &name) const;

    QTemporaryDir m_home;
    std::unique_ptr<fk::test::Harness> m_harness;
    std::unique_ptr<TdmMain> m_dm;
    QString m_appId;
};

void PrinterUsagesServerTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.path()));
    // The server knows the program by its file name.
    ucl::InitRunFolders(QStringLiteral("fendrake"));
    m_harness = std::make_unique<fk::test::Harness>();
    m_appId = m_harness
                  ->query(QStringLiteral(
                      "select id from mossbridge.apps where upper(appname) = 'FENDRAKE'"))
                  .value(0)
                  .value(0);
    QVERIFY(!m_appId.isEmpty());

    // Domain defaults of the Northwest network, written as the administrator would.
    m_harness->exec(
        QStringLiteral("delete from mossbridge.app_domain_printers where domain = 'NWST'"));
    m_harness->exec(
        QStringLiteral(
            "insert into mossbridge.app_domain_printers (appid, domain, printerusage, printername, "
            "trayname, traycode) values ($1, 'NWST', 'DefaultReport', 'fk-trays', 'Lower Tray', "
            "2), "
            "($1, 'NWST', 'CarStickers', 'fk-trays', 'Upper Tray', 1), "
            "($1, 'NWST', 'LabelPrinter', 'fk-gone', null, null)"),
        {m_appId});

    qputenv("FK_CA_FILE", QFile::encodeName(m_harness->caFile()));
    TConnectionSettings &cs = connectionSettings();
    cs.SetAppName(QStringLiteral("fendrake"));
    cs.SetAppVersion(QStringLiteral("2.05.00"));
    cs.SetHost(m_harness->host());
    cs.SetPort(int(m_harness->port()));
    cs.SetShowLogin(true);
    // Typed in lower case: the query asks for the domain in upper case.
    cs.SetUserDomain(m_harness->domain(QStringLiteral("nwst_clerk")).toLower(),
                     m_harness->user(QStringLiteral("nwst_clerk")));
    cs.SetUserCode(m_harness->password(QStringLiteral("nwst_clerk")));

    m_dm = std::make_unique<TdmMain>(nullptr, m_home.filePath(QStringLiteral("fendrake.ini")));
    QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
    m_dm->Activate();
    QVERIFY(login.wait(20000));
    QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));

    qvUser().clear();
    qvApplication().ID = m_appId.toInt();
    qvUser().LoginDomain = cs.GetDomain();
    PrinterUsageUi().warning = [](const QString &) {};
}

void PrinterUsagesServerTest::cleanupTestCase()
{
    if (m_dm)
        m_dm->Disconnect();
    m_dm.reset();
    if (m_harness)
        m_harness->exec(
            QStringLiteral("delete from mossbridge.app_domain_printers where domain = 'NWST'"));
    ucl::RemoveRunFolders();
}

QString PrinterUsagesServerTest::readValue(const QString &location, const QString &usage,
                                           const QString &name) const
{
    return ucl::ProgramRegistry().readString(
        QStringLiteral("Printers\\%1\\%2").arg(location, usage), name, QStringLiteral("<none>"));
}

// The configured mark of each usage, by usage name (the server gives no order).
static QMap<QString, int> usageMarks()
{
    QMap<QString, int> marks;
    for (qsizetype i = 0; i < qvUser().PrinterUsages.size(); ++i)
        marks.insert(qvUser().PrinterUsages.at(i), qvUser().PrinterUsageMarks.value(i, -1));
    return marks;
}

// DefaultReport: required, installed; LabelPrinter: required, printer not installed here;
// the rest are not required.
static const QMap<QString, int> kSeededMarks{{"DefaultReport", 1}, {"LabelPrinter", 0},
                                             {"CarStickers", 1}, {"Card_Printer", 1},
                                             {"Paper_Badge", 1}};

void PrinterUsagesServerTest::seedsTheWorkstationFromTheServer()
{
    SyncPrinterSetup(*m_dm->GetSocket());

    QStringList serverUsages;
    for (const QStringList &row : m_harness->query(
             QStringLiteral("select printerusage from mossbridge.app_printers where appid = $1"),
             {m_appId}))
        serverUsages << row.value(0);
    // The server gives the usages in no particular order.
    QStringList seeded = qvUser().PrinterUsages;
    seeded.sort();
    serverUsages.sort();
    QCOMPARE(seeded, serverUsages);
    QCOMPARE(seeded, QStringList({"CarStickers", "Card_Printer", "DefaultReport", "LabelPrinter",
                                  "Paper_Badge"}));
    // DefaultReport: required, installed, no tray choice; LabelPrinter: required, printer
    // not installed here; the rest are not required.
    QCOMPARE(usageMarks(), kSeededMarks);
    QCOMPARE(qvUser().PrinterKey,
             QStringLiteral("Software\\Mossbridge\\fendrake\\Printers\\Default"));
    QCOMPARE(readValue("Default", "DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
    QCOMPARE(readValue("Default", "DefaultReport", "TrayName"), QString());
    QCOMPARE(readValue("Default", "DefaultReport", "TrayCode"), QStringLiteral("15"));
    QCOMPARE(readValue("Default", "CarStickers", "TrayName"), QStringLiteral("Upper Tray"));
    QCOMPARE(readValue("Default", "CarStickers", "TrayCode"), QStringLiteral("1"));
    QCOMPARE(readValue("Default", "CarStickers", "TraySelect"), QStringLiteral("1"));
    QCOMPARE(readValue("Default", "LabelPrinter", "PrinterName"), QStringLiteral("fk-gone"));
    QCOMPARE(readValue("Default", "LabelPrinter", "TrayCode"), QStringLiteral("<none>"));
    QCOMPARE(readValue("Default", "Card_Printer", "Required"), QStringLiteral("0"));

    // The seeded settings print: the usage's tray on the usage's printer.
    QVERIFY(SelectPrinterForUsage(QStringLiteral("CarStickers")));
    QCOMPARE(CurrentPrinter().printer, QStringLiteral("fk-trays"));
    QCOMPARE(CurrentPrinter().trayName, QStringLiteral("Upper"));

    // The administrator changes the defaults: this location keeps its own settings ...
    m_harness->exec(
        QStringLiteral("update mossbridge.app_domain_printers set printername = 'fk-pdf', "
                       "trayname = null, traycode = null where domain = 'NWST'"));
    SyncPrinterSetup(*m_dm->GetSocket());
    QCOMPARE(readValue("Default", "DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
    QCOMPARE(readValue("Default", "LabelPrinter", "PrinterName"), QStringLiteral("fk-gone"));
    QCOMPARE(usageMarks(), kSeededMarks);

    // ... and a location that was never set up starts from the new ones.
    ucl::SetCurrentLocation(QStringLiteral("Annex"));
    SyncPrinterSetup(*m_dm->GetSocket());
    QCOMPARE(qvUser().PrinterKey,
             QStringLiteral("Software\\Mossbridge\\fendrake\\Printers\\Annex"));
    QCOMPARE(readValue("Annex", "DefaultReport", "PrinterName"), QStringLiteral("fk-pdf"));
    QCOMPARE(readValue("Annex", "LabelPrinter", "PrinterName"), QStringLiteral("fk-pdf"));
    QCOMPARE(readValue("Annex", "CarStickers", "TrayName"), QString());
    QCOMPARE(qvUser().PrinterUsageMarks, QList<int>({1, 1, 1, 1, 1}));
    QCOMPARE(readValue("Default", "DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
}

QTEST_MAIN(PrinterUsagesServerTest)
#include "tst_printerusages_server.moc"
