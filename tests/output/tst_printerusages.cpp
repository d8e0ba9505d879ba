// Printer usages against a private registry (QSettings under a temporary XDG_CONFIG_HOME),
// server rows from a memory transport, and the real CUPS queues of scripts/cups-test-setup:
// fk-pdf (no tray choice), fk-trays (seven InputSlot trays, copies repeated by the filters)
// and fk-rejecting (not accepting jobs).
#include "cupsjobs.h"
#include "usageregistry.h"

#include "frame/appuser.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/printerusages.h"
#include "platform/net/memorytransport.h"
#include "platform/print/printerror.h"
#include "platform/print/printers.h"
#include "platform/report/report.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace tc = print::traycode;
using Values = QMap<QString, QString>;
using Usages = QList<QPair<QString, int>>; // name, configured mark

// Registered so addColumn and QFETCH accept these map and list types in the data-driven tests.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Usages)

namespace {

// Registry path of the location named Default below the program registry; each usage is a subkey
// of it.
const QString kLocationKey = QStringLiteral("Printers\\Default");

// A cursor that counts how often the report walks it, to see how often it was prepared.
class CountingCursor : public report::MemoryCursor
{
public:
    // Three rows whose n is 1, 2 and 3; the end-to-end test looks for the text of the last one.
    CountingCursor() : MemoryCursor({QStringLiteral("n")})
    {
        for (int i = 1; i <= 3; ++i)
            addRow({i});
    }
    // Counts each rewind to the first row; how many rewinds one preparation makes is measured by
    // walksOfOnePreparation, not assumed.
    void first() override
    {
        ++walks;
        MemoryCursor::first();
    }
    int walks = 0;
};

// How often one preparation of the report walks its cursor.
int walksOfOnePreparation(report::Report &rep, CountingCursor &rows)
{
    // Zeroed before and after, so the result covers only this preparation and the caller continues
    // from a zero count.
    rows.walks = 0;
    rep.prepare();
    const int walks = rows.walks;
    rows.walks = 0;
    return walks;
}

// Two pages: a title page with the marker, then the rows.
report::Layout twoPageLayout(const QString &marker)
{
    // The title band breaks the page after itself, so title and rows land on separate pages,
    // giving the two pages per copy that the end-to-end test counts.
    report::Layout layout;
    layout.title = QStringLiteral("usage test");
    report::PageLayout page;
    page.size = QSizeF(595, 842);
    report::Band title;
    title.kind = report::BandKind::ReportTitle;
    title.name = QStringLiteral("Title");
    title.height = 40;
    title.pageBreakAfter = true;
    report::ReportObject memo;
    memo.name = QStringLiteral("memTitle");
    memo.rect = QRectF(0, 0, 500, 30);
    memo.text = QStringLiteral("Usage test ") + marker;
    memo.font.family = QStringLiteral("DejaVu Sans");
    memo.font.size = 14;
    title.objects.push_back(memo);
    report::Band rows;
    rows.kind = report::BandKind::MasterData;
    rows.name = QStringLiteral("Rows");
    rows.dataSource = QStringLiteral("rows");
    rows.height = 20;
    // memo was copied into the title band by push_back, so renaming it here changes only the row
    // object.
    memo.name = QStringLiteral("memRow");
    memo.text = QStringLiteral("Row [n]");
    rows.objects.push_back(memo);
    page.bands = {title, rows};
    layout.pages.push_back(page);
    return layout;
}

} // namespace

// The UI hooks set in init record warnings and setup-dialog calls in these lists instead of
// showing anything; m_onDialog lets a test act as the dialog would, at the moment it would open.
class PrinterUsagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void syncSeedsOnlyALocationNeverSetUp();
    void syncMarksUsages_data();
    void syncMarksUsages();
    void syncUsesTheCurrentLocation();

    void trayChoice_data();
    void trayChoice();

    void selectsPrinterAndTrayOfAUsage();
    void selectionRefusals_data();
    void selectionRefusals();
    void trayThatDoesNotFitThePrinter();
    void nameThatIsAPrinter_data();
    void nameThatIsAPrinter();
    void unconfiguredUsageTail_data();
    void unconfiguredUsageTail();
    void readingCreatesNoKeys();
    void usageCopies();

    void printToUsagesSkipsAndReports();
    void printToUsagesEndToEnd();

private:
    void setUsages(const Usages &usages);
    void writeSection(const QString &usage, const Values &values);
    QString readValue(const QString &usage, const QString &name) const;

    QTemporaryDir m_home;
    QStringList m_warnings;
    QStringList m_dialogs;
    std::function<void(const QString &)> m_onDialog;
};

// The private profile must be in place before the run folders are set up, so the registry lands in
// the temporary home; the three CUPS queues must exist for the printer checks to mean anything.
void PrinterUsagesTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    fk::test::UsePrivateProfile(m_home);
    ucl::InitRunFolders(QStringLiteral("usagetest"));
    QCOMPARE(ucl::RegistryRoot(), QStringLiteral("Software\\Mossbridge\\usagetest"));
    const QStringList printers = print::printerNames();
    for (const char *queue : {"fk-pdf", "fk-trays", "fk-rejecting"})
        QVERIFY2(printers.contains(QLatin1String(queue)), qPrintable(printers.join(u',')));
}

// Runs before each test: printer locations and user are wiped so no test sees another's registry
// sections, and the application ID and login domain match the rows the memory server tables offer.
void PrinterUsagesTest::init()
{
    fk::test::ClearPrinterLocations();
    qvUser().clear();
    qvApplication().ID = 7;
    qvUser().LoginDomain = QStringLiteral("tarn");
    m_warnings.clear();
    m_dialogs.clear();
    m_onDialog = nullptr;
    PrinterUsageUi().warning = [this](const QString &text) { m_warnings << text; };
    // Records the usage, then runs the test's hook, which may write the section and mark the usage
    // configured as the real dialog would.
    PrinterUsageUi().showPrinterSetup = [this](const QString &usage) {
        m_dialogs << usage;
        if (m_onDialog)
            m_onDialog(usage);
    };
}

void PrinterUsagesTest::cleanupTestCase()
{
    ucl::RemoveRunFolders();
}

// Points the user at the Default location and fills names and marks as parallel lists; index i of
// one belongs to index i of the other.
void PrinterUsagesTest::setUsages(const Usages &usages)
{
    TqvUser &user = qvUser();
    user.PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
    user.PrinterUsages.clear();
    user.PrinterUsageMarks.clear();
    for (const auto &[name, mark] : usages) {
        user.PrinterUsages << name;
        user.PrinterUsageMarks << mark;
    }
}

// Values go under the usage's subkey of the Default location, and sync flushes them so the code
// under test reads them back.
void PrinterUsagesTest::writeSection(const QString &usage, const Values &values)
{
    settings::Registry reg = ucl::ProgramRegistry();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        reg.writeValue(kLocationKey + u'\\' + usage, it.key(), it.value());
    reg.sync();
}

QString PrinterUsagesTest::readValue(const QString &usage, const QString &name) const
{
    return ucl::ProgramRegistry().readString(kLocationKey + u'\\' + usage, name,
                                             QStringLiteral("<none>"));
}

// --- Seeding at login ---------------------------------------------------------------------

namespace {

// Per application and login domain, the default printer and tray of each usage.
net::FieldDefs domainPrinterDefs()
{
    return {{QStringLiteral("appid"), net::FieldType::Integer},
            {QStringLiteral("domain"), net::FieldType::Text},
            {QStringLiteral("printerusage"), net::FieldType::Text},
            {QStringLiteral("printername"), net::FieldType::Text},
            {QStringLiteral("trayname"), net::FieldType::Text},
            {QStringLiteral("traycode"), net::FieldType::Integer}};
}

// Per application, the usages that exist, whether each is required and whether it selects trays.
net::FieldDefs appPrinterDefs()
{
    return {{QStringLiteral("appid"), net::FieldType::Integer},
            {QStringLiteral("printerusage"), net::FieldType::Text},
            {QStringLiteral("required"), net::FieldType::Integer},
            {QStringLiteral("trayselect"), net::FieldType::Integer}};
}

} // namespace

// Rows of another application or another domain must be ignored; only application 7 and the
// upper-cased login domain TARN apply.
void PrinterUsagesTest::syncSeedsOnlyALocationNeverSetUp()
{
    net::MemoryTransport server;
    server.addTable(QStringLiteral("app_domain_printers"), domainPrinterDefs(),
                    {{7, "TARN", "DefaultReport", "fk-trays", "Lower Tray", 2},
                     {7, "TARN", "LabelPrinter", "fk-pdf", QVariant(), QVariant()},
                     {7, "MOSB", "DefaultReport", "fk-pdf", QVariant(), QVariant()},
                     {8, "TARN", "CarStickers", "fk-pdf", QVariant(), QVariant()}});
    server.addTable(QStringLiteral("app_printers"), appPrinterDefs(),
                    {{7, "DefaultReport", 1, 1},
                     {7, "LabelPrinter", 1, 0},
                     {7, "CarStickers", 0, 1},
                     {8, "Other", 1, 1}});

    // After init the Default location does not exist yet, so the domain defaults are read and
    // seeded.
    SyncPrinterSetup(server);

    QCOMPARE(qvUser().PrinterKey,
             QStringLiteral("Software\\Mossbridge\\usagetest\\Printers\\Default"));
    // The usage list comes from app_printers for application 7 in table order; CarStickers is
    // listed although its only domain row belongs to application 8.
    QCOMPARE(qvUser().PrinterUsages, QStringList({"DefaultReport", "LabelPrinter", "CarStickers"}));
    // DefaultReport has printer and tray, LabelPrinter is required but selects no trays, and
    // CarStickers is not required, so each is marked configured.
    QCOMPARE(qvUser().PrinterUsageMarks, QList<int>({1, 1, 1}));
    QCOMPARE(readValue("DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
    QCOMPARE(readValue("DefaultReport", "TrayName"), QStringLiteral("Lower Tray"));
    QCOMPARE(readValue("DefaultReport", "TrayCode"), QStringLiteral("2"));
    QCOMPARE(readValue("DefaultReport", "Required"), QStringLiteral("1"));
    QCOMPARE(readValue("DefaultReport", "TraySelect"), QStringLiteral("1"));
    // Required, installed, no tray choice: the printer's own tray.
    QCOMPARE(readValue("LabelPrinter", "PrinterName"), QStringLiteral("fk-pdf"));
    QCOMPARE(readValue("LabelPrinter", "TrayName"), QString());
    // A required usage without tray choice gets an empty tray name and code 15, the code the
    // trayChoice rows give the automatic tray.
    QCOMPARE(readValue("LabelPrinter", "TrayCode"), QStringLiteral("15"));
    // No section at all: seeding wrote none for CarStickers, nor for Other of application 8.
    QCOMPARE(readValue("CarStickers", "PrinterName"), QStringLiteral("<none>"));
    QCOMPARE(readValue("Other", "Required"), QStringLiteral("<none>"));

    // The login domain travels as a bound parameter, in upper case, never inside the SQL.
    QCOMPARE(server.requests.size(), 2);
    const net::MemoryTransport::Request &first = server.requests.at(0);
    QVERIFY2(!first.sql.contains(QStringLiteral("TARN"), Qt::CaseInsensitive),
             qPrintable(first.sql));
    QCOMPARE(first.params.byName(u"domain").value.toString(), QStringLiteral("TARN"));
    QCOMPARE(first.params.byName(u"appid").value.toLongLong(), 7);

    // The server's defaults change; the workstation keeps its own settings and only the
    // usage list is read again.
    server.table(u"app_domain_printers")->rows[0][3] = QStringLiteral("fk-pdf");
    server.table(u"app_printers")->rows[1][3] = 1; // LabelPrinter now selects trays
    server.requests.clear();
    SyncPrinterSetup(server);
    // The location exists now, so only the usage list is requested, not the domain defaults.
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.at(0).sql.contains(QStringLiteral("app_printers")));
    // The section keeps its own printer despite the changed domain default, while Required and
    // TraySelect are rewritten from the usage list.
    QCOMPARE(readValue("DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
    QCOMPARE(readValue("LabelPrinter", "TraySelect"), QStringLiteral("1"));
    // Required with tray choice and no tray: not configured.
    QCOMPARE(qvUser().PrinterUsageMarks, QList<int>({1, 0, 1}));
    // Usage names are matched without regard to case.
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("labelprinter")));
    QVERIFY(IsPrinterUsageConfigured(QStringLiteral("DEFAULTREPORT")));
}

// The rows pin the marking rules: a usage that is not required is always marked 1 and gets nothing
// written; a required one needs an installed printer; without tray choice its tray is reset to an
// empty name and code 15; with tray choice it needs a tray name, and an existing TrayCode stays.
void PrinterUsagesTest::syncMarksUsages_data()
{
    QTest::addColumn<int>("required");
    QTest::addColumn<int>("traySelect");
    QTest::addColumn<Values>("section"); // empty: no section
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("trayName");
    QTest::addColumn<QString>("trayCode");

    const Values trays = {
        {"PrinterName", "fk-trays"}, {"TrayName", "Upper Tray"}, {"TrayCode", "1"}};
    QTest::newRow("not required, no section") << 0 << 1 << Values() << 1 << "<none>"
                                              << "<none>";
    QTest::newRow("not required, printer missing")
        << 0 << 1 << Values{{"PrinterName", "fk-gone"}} << 1 << "<none>"
        << "<none>";
    QTest::newRow("required, no section") << 1 << 0 << Values() << 0 << "<none>"
                                          << "<none>";
    QTest::newRow("required, no printer") << 1 << 0 << Values{{"Copies", "2"}} << 0 << "<none>"
                                          << "<none>";
    QTest::newRow("required, printer missing")
        << 1 << 0 << Values{{"PrinterName", "fk-gone"}, {"TrayName", "Upper Tray"}} << 0
        << "Upper Tray"
        << "<none>";
    QTest::newRow("required, installed, no tray choice: first tray") << 1 << 0 << trays << 1 << ""
                                                                     << "15";
    // The installed queue is fk-pdf, so printer names are compared ignoring case, and the stored
    // name stays as written.
    QTest::newRow("required, installed in other case")
        << 1 << 0 << Values{{"PrinterName", "FK-PDF"}} << 1 << ""
        << "15";
    QTest::newRow("required, tray choice, tray set") << 1 << 1 << trays << 1 << "Upper Tray"
                                                     << "1";
    QTest::newRow("required, tray choice, no tray")
        << 1 << 1 << Values{{"PrinterName", "fk-trays"}, {"TrayCode", "1"}} << 0 << "<none>"
        << "1";
    QTest::newRow("not required, tray choice, no tray")
        << 0 << 1 << Values{{"PrinterName", "fk-trays"}} << 1 << "<none>"
        << "<none>";
}

void PrinterUsagesTest::syncMarksUsages()
{
    QFETCH(int, required);
    QFETCH(int, traySelect);
    QFETCH(Values, section);
    QFETCH(int, mark);
    QFETCH(QString, trayName);
    QFETCH(QString, trayCode);

    // The location exists, so no domain defaults are read.
    writeSection(QStringLiteral("Unrelated"), {{"Copies", "1"}});
    if (!section.isEmpty())
        writeSection(QStringLiteral("Checks"), section);
    net::MemoryTransport server;
    server.addTable(QStringLiteral("app_domain_printers"), domainPrinterDefs(),
                    {{7, "TARN", "Checks", "fk-pdf", QVariant(), QVariant()}});
    server.addTable(QStringLiteral("app_printers"), appPrinterDefs(),
                    {{7, "Checks", required, traySelect}});

    SyncPrinterSetup(server);

    QCOMPARE(qvUser().PrinterUsages, QStringList{"Checks"});
    QCOMPARE(qvUser().PrinterUsageMarks, QList<int>{mark});
    QCOMPARE(readValue("Checks", "Required"), QString::number(required));
    QCOMPARE(readValue("Checks", "TraySelect"), QString::number(traySelect));
    QCOMPARE(readValue("Checks", "TrayName"), trayName);
    QCOMPARE(readValue("Checks", "TrayCode"), trayCode);
    // Sync never writes a printer name into an existing location.
    QCOMPARE(readValue("Checks", "PrinterName"), section.value("PrinterName", "<none>"));
}

// The location set before the sync decides where the key and the sections go; Default is never
// created, and Yard is the only location listed afterwards.
void PrinterUsagesTest::syncUsesTheCurrentLocation()
{
    ucl::SetCurrentLocation(QStringLiteral("Yard"));
    net::MemoryTransport server;
    server.addTable(QStringLiteral("app_domain_printers"), domainPrinterDefs(),
                    {{7, "TARN", "DefaultReport", "fk-pdf", QVariant(), QVariant()}});
    server.addTable(QStringLiteral("app_printers"), appPrinterDefs(), {{7, "DefaultReport", 1, 0}});
    SyncPrinterSetup(server);
    QCOMPARE(qvUser().PrinterKey,
             QStringLiteral("Software\\Mossbridge\\usagetest\\Printers\\Yard"));
    QCOMPARE(ucl::ProgramRegistry().readString(QStringLiteral("Printers\\Yard\\DefaultReport"),
                                               QStringLiteral("PrinterName")),
             QStringLiteral("fk-pdf"));
    QVERIFY(!ucl::ProgramRegistry().keyExists(kLocationKey));
    QCOMPARE(ucl::GetPrinterLocations(), QStringLiteral("Yard"));
}

// --- Tray choice ----------------------------------------------------------------------------

void PrinterUsagesTest::trayChoice_data()
{
    // An expected code of -1 means ChooseUsageTray must refuse. A tray name matches display name
    // or keyword in any case, but the stored code must agree; the automatic tray answers 15 even
    // for a stored 7; an unknown or empty name is refused with tray choice and falls back to
    // Upper, code 1, without; a printer with no trays always gets 15 and no name.
    QTest::addColumn<QString>("trayName");
    QTest::addColumn<int>("trayCode");
    QTest::addColumn<bool>("traySelect");
    QTest::addColumn<bool>("printerHasTrays");
    QTest::addColumn<int>("expectedCode"); // -1: the settings do not fit
    QTest::addColumn<QString>("expectedTray");

    // The printer's trays: Upper (1) first, so "first tray" differs from "automatic".
    QTest::newRow("name and code match") << "Lower Tray" << 2 << true << true << 2 << "Lower";
    QTest::newRow("name as keyword, case ignored") << "lower" << 2 << true << true << 2 << "Lower";
    QTest::newRow("name found, other code") << "Lower Tray" << 3 << true << true << -1 << "";
    QTest::newRow("name found, code by default 15")
        << "Lower Tray" << 15 << true << true << -1 << "";
    QTest::newRow("automatic tray") << "Automatically Select" << 15 << true << true << 15 << "Auto";
    QTest::newRow("automatic tray, legacy code") << "Auto" << 7 << true << true << 15 << "Auto";
    QTest::newRow("custom tray") << "Photo Tray" << tc::FirstCustom + 3 << true << true
                                 << tc::FirstCustom + 3 << "PhotoTray";
    QTest::newRow("unknown name, tray choice") << "Tray 9" << 1 << true << true << -1 << "";
    QTest::newRow("unknown name, no tray choice: first tray")
        << "Tray 9" << 2 << false << true << 1 << "Upper";
    QTest::newRow("no name, tray choice") << "" << 15 << true << true << -1 << "";
    QTest::newRow("no name, no tray choice: first tray")
        << "" << 15 << false << true << 1 << "Upper";
    QTest::newRow("printer without trays") << "" << 15 << true << false << 15 << "";
    QTest::newRow("printer without trays, tray named")
        << "Upper Tray" << 1 << true << false << 15 << "";
}

void PrinterUsagesTest::trayChoice()
{
    QFETCH(QString, trayName);
    QFETCH(int, trayCode);
    QFETCH(bool, traySelect);
    QFETCH(bool, printerHasTrays);
    QFETCH(int, expectedCode);
    QFETCH(QString, expectedTray);

    QList<print::Tray> trays;
    // Codes are filled by assignTrayCodes; by the rows, Upper gets 1, Lower 2, the entry flagged
    // true 15, and Photo Tray tc::FirstCustom + 3.
    if (printerHasTrays) {
        trays = {{"InputSlot", "Upper", "Upper Tray", 0, false},
                 {"InputSlot", "Lower", "Lower Tray", 0, false},
                 {"InputSlot", "Auto", "Automatically Select", 0, true},
                 {"InputSlot", "PhotoTray", "Photo Tray", 0, false}};
        print::assignTrayCodes(trays);
    }
    TPrinterUsageSettings s;
    s.PrinterName = QStringLiteral("any");
    s.TrayName = trayName;
    s.TrayCode = trayCode;
    s.TraySelect = traySelect;
    // An empty optional means the settings do not fit this printer.
    const std::optional<TUsageTray> tray = ChooseUsageTray(trays, s);
    if (expectedCode < 0) {
        QVERIFY(!tray);
        return;
    }
    QVERIFY(tray);
    QCOMPARE(tray->code, expectedCode);
    QCOMPARE(tray->name, expectedTray);
}

// --- Selection ------------------------------------------------------------------------------

void PrinterUsagesTest::selectsPrinterAndTrayOfAUsage()
{
    // Usage name and stored printer name are both looked up ignoring case; FK-TRAYS selects the
    // installed fk-trays.
    setUsages({{"DefaultReport", 1}, {"LabelPrinter", 1}});
    writeSection("DefaultReport",
                 {{"PrinterName", "FK-TRAYS"}, {"TrayName", "Lower Tray"}, {"TrayCode", "2"}});
    writeSection("LabelPrinter", {{"PrinterName", "fk-pdf"}, {"TraySelect", "0"}});

    QVERIFY(SelectPrinterForUsage(QStringLiteral("defaultreport")));
    QCOMPARE(CurrentPrinter().printer, QStringLiteral("fk-trays"));
    QCOMPARE(CurrentPrinter().trayCode, 2);
    // The current printer carries the tray's keyword, not its display name.
    QCOMPARE(CurrentPrinter().trayName, QStringLiteral("Lower"));

    // The next selection replaces the whole setup, tray included.
    QVERIFY(SelectPrinterForUsage(QStringLiteral("LabelPrinter")));
    QCOMPARE(CurrentPrinter().printer, QStringLiteral("fk-pdf"));
    // fk-pdf offers no tray choice, so the automatic code and an empty name replace the Lower tray
    // of the previous selection.
    QCOMPARE(CurrentPrinter().trayCode, tc::Auto);
    QCOMPARE(CurrentPrinter().trayName, QString());
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    QVERIFY(m_dialogs.isEmpty());
}

// Enabled 0 refuses quietly even when the printer is missing; a missing printer gives a message
// naming printer and usage; no printer name, or no section, gives a message naming the usage.
void PrinterUsagesTest::selectionRefusals_data()
{
    QTest::addColumn<Values>("section");
    QTest::addColumn<QStringList>("warningParts"); // empty: no message

    QTest::newRow("switched off") << Values{{"PrinterName", "fk-pdf"}, {"Enabled", "0"}}
                                  << QStringList();
    QTest::newRow("switched off, printer missing")
        << Values{{"PrinterName", "fk-gone"}, {"Enabled", "0"}} << QStringList();
    QTest::newRow("printer not installed")
        << Values{{"PrinterName", "fk-gone"}, {"Enabled", "1"}}
        << QStringList{"\"fk-gone\"", "\"Checks\"", "not installed"};
    QTest::newRow("no printer") << Values{{"Copies", "2"}}
                                << QStringList{"No printer", "\"Checks\""};
    QTest::newRow("no section") << Values() << QStringList{"No printer", "\"Checks\""};
}

void PrinterUsagesTest::selectionRefusals()
{
    QFETCH(Values, section);
    QFETCH(QStringList, warningParts);
    setUsages({{"Checks", 1}});
    if (!section.isEmpty())
        writeSection("Checks", section);
    // Every row returns false; only the message differs.
    QVERIFY(!SelectPrinterForUsage(QStringLiteral("Checks")));
    if (warningParts.isEmpty()) {
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
        return;
    }
    QCOMPARE(m_warnings.size(), 1);
    for (const QString &part : warningParts)
        QVERIFY2(m_warnings.first().contains(part), qPrintable(m_warnings.first()));
}

void PrinterUsagesTest::trayThatDoesNotFitThePrinter()
{
    setUsages({{"Checks", 1}, {"Invoices", 1}});
    // Tray of another printer (the code of "Lower Tray" on fk-trays is 2).
    writeSection("Checks",
                 {{"PrinterName", "fk-trays"}, {"TrayName", "Lower Tray"}, {"TrayCode", "3"}});
    // Tray choice without a tray.
    writeSection("Invoices", {{"PrinterName", "fk-trays"}});
    // A tray that does not fit is an exception, not a false return, with the same message for a
    // wrong code and for a missing tray.
    for (const char *usage : {"Checks", "Invoices"}) {
        try {
            SelectPrinterForUsage(QLatin1String(usage));
            QFAIL("a tray that does not fit was accepted");
        } catch (const print::Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Printers were not properly setup."));
        }
    }
    // With its tray choice switched off the usage prints from the printer's first tray.
    writeSection("Invoices", {{"TraySelect", "0"}, {"TrayName", "Tray 9"}});
    // The values are merged into the existing section, so the printer stays fk-trays; on that
    // queue the first tray is the one whose keyword is Auto, unlike the list in trayChoice.
    QVERIFY(SelectPrinterForUsage(QStringLiteral("Invoices")));
    QCOMPARE(CurrentPrinter().trayName, QStringLiteral("Auto"));
}

void PrinterUsagesTest::nameThatIsAPrinter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("printer"); // empty: nothing selected

    QTest::newRow("queue name") << "fk-pdf"
                                << "fk-pdf";
    QTest::newRow("queue name, other case") << "FK-Trays"
                                            << "fk-trays";
    QTest::newRow("server share") << "\\\\printsrv\\fk-trays"
                                  << "fk-trays";
    QTest::newRow("port prefix") << "ipp:fk-pdf"
                                 << "fk-pdf";
    QTest::newRow("neither usage nor printer") << "fk-gone"
                                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void PrinterUsagesTest::nameThatIsAPrinter()
{
    QFETCH(QString, name);
    QFETCH(QString, printer);
    setUsages({{"DefaultReport", 1}});
    writeSection("DefaultReport",
                 {{"PrinterName", "fk-trays"}, {"TrayName", "Lower Tray"}, {"TrayCode", "2"}});
    // Selecting DefaultReport first sets the Lower tray, so the rows can show that a printer
    // chosen by name drops it.
    QVERIFY(SelectPrinterForUsage(QStringLiteral("DefaultReport")));

    const bool selected = SelectPrinterForUsage(name);
    QCOMPARE(selected, !printer.isEmpty());
    if (selected) {
        // The printer with its own defaults: no tray of the usage selected before.
        QCOMPARE(CurrentPrinter().printer, printer);
        QCOMPARE(CurrentPrinter().trayCode, tc::Auto);
        QCOMPARE(CurrentPrinter().trayName, QString());
        QVERIFY(m_warnings.isEmpty());
    } else {
        QCOMPARE(m_warnings.size(), 1);
        // The single warning quotes the name as given, the empty name included.
        QVERIFY2(m_warnings.first().contains(u'"' + name + u'"'), qPrintable(m_warnings.first()));
    }
    QVERIFY(m_dialogs.isEmpty());
}

// For a usage marked 0, a listed usage whose name is a tail of it is used when configured;
// otherwise the setup dialog opens for the usage asked for. The printer column shows whose section
// was read.
void PrinterUsagesTest::unconfiguredUsageTail_data()
{
    QTest::addColumn<Usages>("usages");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("dialogAt"); // empty: no dialog
    QTest::addColumn<QString>("printer");  // the printer of the section that was read

    // Sections: LabelPrinter, Checks -> fk-pdf; every other usage -> fk-trays (Upper Tray).
    QTest::newRow("configured usage")
        << Usages{{"XLabelPrinter", 1}, {"LabelPrinter", 1}} << "XLabelPrinter"
        << ""
        << "fk-trays";
    QTest::newRow("listed tail configured")
        << Usages{{"XLabelPrinter", 0}, {"LabelPrinter", 1}} << "XLabelPrinter"
        << ""
        << "fk-pdf";
    QTest::newRow("listed tail configured, case ignored")
        << Usages{{"XLABELPRINTER", 0}, {"LabelPrinter", 1}} << "xlabelprinter"
        << ""
        << "fk-pdf";
    QTest::newRow("listed tail not configured")
        << Usages{{"XLabelPrinter", 0}, {"LabelPrinter", 0}} << "XLabelPrinter"
        << "XLabelPrinter"
        << "fk-trays";
    // YLabelPrinter is the tail found first and is not configured, so the configured LabelPrinter
    // is not tried.
    QTest::newRow("first listed tail not configured, shorter one is")
        << Usages{{"XYLabelPrinter", 0}, {"YLabelPrinter", 0}, {"LabelPrinter", 1}}
        << "XYLabelPrinter"
        << "XYLabelPrinter"
        << "fk-trays";
    QTest::newRow("no tail listed")
        << Usages{{"XLabelPrinter", 0}, {"Checks", 1}} << "XLabelPrinter"
        << "XLabelPrinter"
        << "fk-trays";
    QTest::newRow("seven characters, six-character tail")
        << Usages{{"XChecks", 0}, {"Checks", 1}} << "XChecks"
        << ""
        << "fk-pdf";
    // For the six-character Checks no tail is used although hecks is listed and configured, while
    // XChecks in the row before uses its six-character tail.
    QTest::newRow("six characters: dialog at once")
        << Usages{{"Checks", 0}, {"hecks", 1}} << "Checks"
        << "Checks"
        << "fk-pdf";
}

void PrinterUsagesTest::unconfiguredUsageTail()
{
    QFETCH(Usages, usages);
    QFETCH(QString, usage);
    QFETCH(QString, dialogAt);
    QFETCH(QString, printer);
    setUsages(usages);
    // LabelPrinter and Checks get fk-pdf without tray choice, every other listed usage fk-trays
    // with Upper Tray, so the chosen printer shows which section was read.
    for (const auto &[name, mark] : usages) {
        Q_UNUSED(mark);
        if (name == QLatin1String("LabelPrinter") || name == QLatin1String("Checks"))
            writeSection(name, {{"PrinterName", "fk-pdf"}, {"TraySelect", "0"}});
        else
            writeSection(
                name, {{"PrinterName", "fk-trays"}, {"TrayName", "Upper Tray"}, {"TrayCode", "1"}});
    }

    // Each row ends in a selection, even after the dialog, since the recording hook writes nothing
    // and the asked usage's own section already names a printer.
    QVERIFY(SelectPrinterForUsage(usage));
    QCOMPARE(m_dialogs, dialogAt.isEmpty() ? QStringList() : QStringList{dialogAt});
    QCOMPARE(CurrentPrinter().printer, printer);
}

void PrinterUsagesTest::readingCreatesNoKeys()
{
    setUsages({{"DefaultReport", 0}});
    // What the setup dialog writes is what the selection reads afterwards.
    m_onDialog = [this](const QString &usage) {
        // No Printers key may exist when the dialog opens: GetUsageCopies and the selection read
        // the absent location without creating it.
        QVERIFY(!ucl::ProgramRegistry().keyExists(QStringLiteral("Printers")));
        writeSection(usage, {{"PrinterName", "fk-pdf"}, {"TraySelect", "0"}});
        SetPrinterUsageConfigured(usage, true);
    };
    // An absent location gives one copy.
    QCOMPARE(GetUsageCopies(QStringLiteral("DefaultReport")), 1);
    QVERIFY(SelectPrinterForUsage(QStringLiteral("DefaultReport")));
    QCOMPARE(m_dialogs, QStringList{"DefaultReport"});
    QCOMPARE(CurrentPrinter().printer, QStringLiteral("fk-pdf"));
    QVERIFY(IsPrinterUsageConfigured(QStringLiteral("DefaultReport")));

    // Without a dialog to fill it, an absent location stays absent.
    ucl::ProgramRegistry().deleteKey(QStringLiteral("Printers"));
    m_onDialog = nullptr;
    SetPrinterUsageConfigured(QStringLiteral("DefaultReport"), false);
    // With the mark reset and no hook filling the section, the selection fails, and neither it nor
    // the copies lookup for another usage creates a key.
    QVERIFY(!SelectPrinterForUsage(QStringLiteral("DefaultReport")));
    QCOMPARE(GetUsageCopies(QStringLiteral("Labels")), 1);
    QVERIFY(!ucl::ProgramRegistry().keyExists(QStringLiteral("Printers")));
}

void PrinterUsagesTest::usageCopies()
{
    setUsages({{"DefaultReport", 1}});
    // Copies is trimmed before parsing; an absent, empty or non-numeric value gives 1.
    const struct
    {
        const char *stored; // nullptr: no value
        int copies;
    } cases[] = {{nullptr, 1}, {"3", 3}, {" 12 ", 12}, {"three", 1}, {"", 1}};
    for (const auto &c : cases) {
        settings::Registry reg = ucl::ProgramRegistry();
        // Deleted each round, so a case without a value cannot read the previous case's.
        reg.deleteKey(kLocationKey);
        if (c.stored)
            reg.writeValue(kLocationKey + QStringLiteral("\\DefaultReport"),
                           QStringLiteral("Copies"), QString::fromLatin1(c.stored));
        reg.sync();
        // The usage name is matched ignoring case.
        QCOMPARE(GetUsageCopies(QStringLiteral("defaultreport")), c.copies);
    }
    // Before a login there is no location at all.
    qvUser().PrinterKey.clear();
    // An empty location key gives one copy.
    QCOMPARE(GetUsageCopies(QStringLiteral("DefaultReport")), 1);
}

// --- Printing to usages ---------------------------------------------------------------------

void PrinterUsagesTest::printToUsagesSkipsAndReports()
{
    // Missing names an uninstalled queue, Rejecting a queue that refuses jobs, Labels an accepting
    // one with two copies.
    setUsages({{"Missing", 1}, {"Rejecting", 1}, {"Labels", 1}});
    writeSection("Missing", {{"PrinterName", "fk-gone"}});
    writeSection("Rejecting", {{"PrinterName", "fk-rejecting"}, {"TraySelect", "0"}});
    writeSection("Labels", {{"PrinterName", "fk-pdf"}, {"TraySelect", "0"}, {"Copies", "2"}});

    CountingCursor rows;
    report::Report rep(twoPageLayout(QStringLiteral("skip")));
    rep.setDataSource(QStringLiteral("rows"), &rows);
    // Measured first, so the count during PrintToUsages can be compared with a single preparation.
    const int onePreparation = walksOfOnePreparation(rep, rows);
    QVERIFY(onePreparation > 0);
    // The list is split at commas; spaces and quotes around names are dropped.
    const QList<int> jobs = PrintToUsages(rep, QStringLiteral("Missing, Rejecting,\"Labels\""));

    // The usage that cannot be selected is skipped with a message, the refused job is shown
    // with the print system's reason, and the last usage still prints.
    QCOMPARE(rows.walks, onePreparation);
    // The report is prepared once for all usages, and the returned list holds only the job that
    // was accepted.
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(m_warnings.size(), 2);
    QVERIFY2(m_warnings.at(0).contains(QStringLiteral("\"fk-gone\"")),
             qPrintable(m_warnings.at(0)));
    QVERIFY2(
        m_warnings.at(1).startsWith(QStringLiteral("Error printing to fk-rejecting\nReason: ")),
        qPrintable(m_warnings.at(1)));
    QVERIFY2(m_warnings.at(1).contains(QStringLiteral("not accepting")),
             qPrintable(m_warnings.at(1)));
    // The accepted job reached fk-pdf with the copies from its section.
    const fk::test::CupsJob job = fk::test::cupsJob(jobs.first());
    QCOMPARE(job.printer, QStringLiteral("fk-pdf"));
    QCOMPARE(job.copies, 2);

    // A usage whose tray does not fit stops the run with the selection's error.
    writeSection("BadTray",
                 {{"PrinterName", "fk-trays"}, {"TrayName", "Lower Tray"}, {"TrayCode", "9"}});
    // Appended to the parallel lists directly, with mark 1, so it counts as configured.
    qvUser().PrinterUsages << QStringLiteral("BadTray");
    qvUser().PrinterUsageMarks << 1;
    rows.walks = 0;
    // The selection error is raised before any preparation, so Labels after it never prints.
    QVERIFY_THROWS_EXCEPTION(print::Error, PrintToUsages(rep, QStringLiteral("BadTray,Labels")));
    QCOMPARE(rows.walks, 0);

    // Nothing selectable: nothing prepared, nothing printed.
    rows.walks = 0;
    m_warnings.clear();
    // fk-gone is neither a usage nor an installed printer, so both names warn and nothing is
    // prepared.
    QVERIFY(PrintToUsages(rep, QStringLiteral("Missing,fk-gone")).isEmpty());
    QCOMPARE(rows.walks, 0);
    QCOMPARE(m_warnings.size(), 2);
}

void PrinterUsagesTest::printToUsagesEndToEnd()
{
    setUsages({{"DefaultReport", 1}, {"LabelPrinter", 1}});
    writeSection("DefaultReport", {{"PrinterName", "fk-trays"},
                                   {"TrayName", "Lower Tray"},
                                   {"TrayCode", "2"},
                                   {"Copies", "3"}});
    // On the real queue the Photo Tray code is tc::FirstCustom + 6; with no Copies value the usage
    // prints one copy.
    writeSection("LabelPrinter", {{"PrinterName", "fk-trays"},
                                  {"TrayName", "Photo Tray"},
                                  {"TrayCode", QString::number(tc::FirstCustom + 6)}});
    // Digits only: letter pairs may be set as ligatures and not come back as text.
    const QString marker = QString::number(
        QUuid::createUuid().toString(QUuid::Id128).left(10).toULongLong(nullptr, 16));

    CountingCursor rows;
    // The marker, the first ten hex digits of a fresh UUID read as a number, differs per run, so
    // text found in the PDF belongs to this job.
    report::Report rep(twoPageLayout(marker));
    rep.setDataSource(QStringLiteral("rows"), &rows);
    const int onePreparation = walksOfOnePreparation(rep, rows);
    const QList<int> jobs = PrintToUsages(rep, QStringLiteral("DefaultReport,LabelPrinter"));
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    QCOMPARE(jobs.size(), 2);
    // Both jobs come from one preparation.
    QCOMPARE(rows.walks, onePreparation);

    const struct
    {
        const char *slot;
        int copies;
    } expected[] = {{"Lower", 3}, {"PhotoTray", 1}};
    for (int i = 0; i < 2; ++i) {
        // Waits until CUPS has finished the job, then checks its state, queue, InputSlot and
        // copies.
        const fk::test::CupsJob job = fk::test::waitForCupsJob(jobs.at(i));
        QVERIFY2(job.state == fk::test::kJobCompleted, qPrintable(job.stateMessage));
        QCOMPARE(job.printer, QStringLiteral("fk-trays"));
        QCOMPARE(job.inputSlot, QString::fromLatin1(expected[i].slot));
        QCOMPARE(job.copies, expected[i].copies);

        const QString pdf = fk::test::cupsJobOutput(QStringLiteral("fk-trays"), jobs.at(i));
        QVERIFY2(!pdf.isEmpty(), "cups-pdf wrote no file for the job");
        const QString text =
            fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Usage test ") + marker), qPrintable(text));
        // Row 3 is the last cursor row, on the second page.
        QVERIFY2(text.contains(QStringLiteral("Row 3")), qPrintable(text));
        // fk-trays repeats the pages per copy: two pages, three copies.
        const QString info = fk::test::runProgram(QStringLiteral("pdfinfo"), {pdf});
        // Two pages per copy: the three copies of DefaultReport give 6 pages, the single copy of
        // LabelPrinter 2.
        QVERIFY2(info.contains(QRegularExpression(
                     QStringLiteral("Pages:\\s+%1\\n").arg(2 * expected[i].copies))),
                 qPrintable(info));
        QFile::remove(pdf);
    }
}

QTEST_MAIN(PrinterUsagesTest)
#include "tst_printerusages.moc"
