// The printer setup dialog against a private registry (QSettings under a temporary
// XDG_CONFIG_HOME), prnsetup.ini files in a temporary folder, and the CUPS test queues of
// scripts/cups-test-setup: fk-pdf and fk-trays (seven InputSlot trays, no digits in their names).
#include "cupsjobs.h"
#include "frame/test_periph_modal.h"
#include "usageregistry.h"

#include "frame/appuser.h"
#include "frame/controls/hgrid.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/frmprintsetup.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "output/printsetup.h"
#include "platform/print/printers.h"
#include "platform/settings/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Values = QMap<QString, QString>;
using Trays = QList<TTrayEntry>;
// Registers the tray list with Qt's meta-type system so that addColumn and QFETCH can carry it as
// a column of the data-driven tests below.
Q_DECLARE_METATYPE(Trays)

namespace {

// name, configured mark, TraySelect as the server sets it.
struct UsageRow
{
    // Usage name; init appends it to the user's PrinterUsages and writes a registry section of the
    // same name under the Default location.
    const char *name;
    // Appended to PrinterUsageMarks in init, so the user's marks stay parallel to the usages, one
    // per row of kUsages.
    int mark;
    // Written as the section's TraySelect value. With "1" the dialog enables its tray box and Set
    // All picks a tray by number. With "0" the tray keys are left alone.
    const char *traySelect;
};
// The order fixes the grid: usage i sits at grid row i+1. The tests compare key counts and subkey
// counts against std::size(kUsages), which is six, so adding a row changes those expectations too.
const UsageRow kUsages[] = {
    {"DefaultReport", 1, "0"}, {"LabelPrinter", 1, "0"}, {"CarStickers", 0, "1"},
    {"Card_Printer", 0, "0"},  {"Copy1", 0, "1"},        {"Copy2", 0, "1"},
};
// Row 0 of the grid holds the headings, so the usage at index 2 (CarStickers) is at row 3, as
// opensAtTheUsage checks.
constexpr int kRowOf(int usageIndex)
{
    return usageIndex + 1;
}

// Gives each name a code, counting up from 256 in list order. For example, {"Bin 1", "Bin 2", "Bin
// 3"} gets 256, 257 and 258. The rule tests compare only indexes, so the codes just need to
// differ.
Trays trays(std::initializer_list<const char *> names)
{
    Trays out;
    int code = 256;
    for (const char *n : names)
        out.append({QString::fromLatin1(n), code++});
    return out;
}

// Builds the registry path with backslash separators. For example, ("Office", "Copy1") gives
// Printers\Office\Copy1, the path the dialog reads and writes for that usage.
QString sectionKey(const QString &location, const QString &usage)
{
    return QStringLiteral("Printers\\") + location + u'\\' + usage;
}

// Writes each pair on its own and never deletes, so keys not named in values keep what init or an
// earlier call wrote. The sync makes the values visible to a dialog or function built afterwards.
void writeSection(const QString &usage, const Values &values,
                  const QString &location = QStringLiteral("Default"))
{
    settings::Registry reg = ucl::ProgramRegistry();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        reg.writeValue(sectionKey(location, usage), it.key(), it.value());
    reg.sync();
}

QString readValue(const QString &usage, const QString &name,
                  const QString &location = QStringLiteral("Default"))
{
    return ucl::ProgramRegistry().readString(sectionKey(location, usage), name,
                                             QStringLiteral("<none>"));
}

// Truncate makes the file hold exactly the given bytes, so the byte-for-byte comparisons that
// follow see only what the test wrote.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Yields an empty array when the path cannot be opened, for example when the file is absent or a
// folder takes its place.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds the PDF that the CUPS queue wrote for the job and converts it with pdftotext to standard
// output ("-"). It then removes the PDF so the output folder does not fill up. With no output it
// returns an empty string, so the callers' text checks fail with the empty text shown.
QString pdfText(const QString &queue, int job)
{
    const QString pdf = fk::test::cupsJobOutput(queue, job);
    if (pdf.isEmpty())
        return {};
    const QString text =
        fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QFile::remove(pdf);
    return text;
}

} // namespace

// QtTest runs the private slots in declaration order: initTestCase once, init before each test
// function and before each row of a data-driven one, and cleanupTestCase at the end.
class TestPrintSetup : public QObject
{
    Q_OBJECT

private slots:
    // Points the profile at the temporary folder and checks that both CUPS test queues exist.
    void initTestCase();
    // Resets the user, the registry sections, the ini files and the UI hooks to the same starting
    // state.
    void init();
    void cleanupTestCase();

    // Each _data slot fills the rows that the slot of the same name fetches with QFETCH. These
    // rule tests call free functions and need no dialog.
    void findTrayByNumber_data();
    void findTrayByNumber();
    void setAllTray_data();
    void setAllTray();
    void twinUsage_data();
    void twinUsage();
    void serverFile_data();
    void serverFile();
    void saveWritesExactlySevenKeys();
    void loadTakesImportDefaults();

    // These tests build the dialog on the private registry and drive its buttons, menus and combo
    // boxes directly.
    void opensAtTheUsage();
    void setAndClearOneUsage();
    void setLeavesTheTrayOfAUsageWithoutTraySelection();
    void setOnAPrinterWithoutTrays();
    void setAllKeepsCardPrintersButMarksThem();
    void advancedTestFollowsTwins();
    void importsWhenTheLocationHasNoPrinter_data();
    void importsWhenTheLocationHasNoPrinter();
    void iniMenuStatesAndOverwriteQuestion();
    void closingWritesOnlyWithClose();
    void locations();
    void refusedLocationNames_data();
    void refusedLocationNames();

    // These tests send real jobs to the CUPS queues and read the PDFs back with pdftotext.
    void testPageOnTheUsagesPrinter();
    void advancedTestPrintsFourPages();
    void testCardHasTwoSides();
    void printerProperties();
    void headingsAreNotCut();
    void selectionOpensTheDialogAtTheUsage();

private:
    // Name of the kUsages row at index, as a QString.
    QString usage(int index) const { return QString::fromLatin1(kUsages[index].name); }
    // Local and server prnsetup.ini paths handed to each dialog. A dialog given an empty server
    // path behaves as if there were no shared folder.
    TPrintSetupFiles files() const { return {m_local, m_server}; }

    // Holds the private profile, the run folders and both ini files. It is deleted with the test
    // object.
    QTemporaryDir m_home;
    QString m_local;
    QString m_server;
    // Filled by the PrinterUsageUi warning hook in place of a message box, so tests can require
    // that no warning was raised.
    QStringList m_warnings;
    // Filled with the usage names for which a selection would have reopened the printer setup.
    QStringList m_dialogs;
};

void TestPrintSetup::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Must come before any registry access, so that every QSettings read and write lands in the
    // temporary profile and not in the real one.
    fk::test::UsePrivateProfile(m_home);
    // Run folders for this program name. cleanupTestCase removes them.
    ucl::InitRunFolders(QStringLiteral("setuptest"));
    QDir(m_home.path()).mkpath(QStringLiteral("local"));
    QDir(m_home.path()).mkpath(QStringLiteral("share"));
    // The local and share subfolders keep the two prnsetup.ini files apart, because both carry the
    // same file name.
    m_local = m_home.filePath(QStringLiteral("local/prnsetup.ini"));
    m_server = m_home.filePath(QStringLiteral("share/prnsetup.ini"));
    // Without these queues every printing test would fail later and less clearly. The failure
    // message lists the queues that were found.
    const QStringList printers = print::printerNames();
    for (const char *queue : {"fk-pdf", "fk-trays"})
        QVERIFY2(printers.contains(QLatin1String(queue)), qPrintable(printers.join(u',')));
}

void TestPrintSetup::init()
{
    // Drops any location added by an earlier test, such as Office, so each test starts with
    // Default only.
    fk::test::ClearPrinterLocations();
    // Each test starts without ini files. Tests that need one write it themselves.
    QFile::remove(m_local);
    QFile::remove(m_server);
    TqvUser &user = qvUser();
    user.clear();
    // The workstation's location is Default, which writeSection and readValue use unless told
    // otherwise.
    user.PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
    // The user's usage list, its marks and the registry sections are filled in the same order.
    // This keeps PrinterUsages, PrinterUsageMarks and the grid rows aligned by index.
    for (const UsageRow &u : kUsages) {
        user.PrinterUsages << QString::fromLatin1(u.name);
        user.PrinterUsageMarks << u.mark;
        writeSection(QString::fromLatin1(u.name),
                     {{"Required", "1"}, {"TraySelect", QString::fromLatin1(u.traySelect)}});
    }
    m_warnings.clear();
    m_dialogs.clear();
    // Both hooks record instead of showing anything. The print tests then check that the lists
    // stay empty, meaning no warning appeared and the setup was not reopened.
    PrinterUsageUi().warning = [this](const QString &text) { m_warnings << text; };
    PrinterUsageUi().showPrinterSetup = [this](const QString &u) { m_dialogs << u; };
}

void TestPrintSetup::cleanupTestCase()
{
    ucl::RemoveRunFolders();
}

// --- Rules -------------------------------------------------------------------------------------

void TestPrintSetup::findTrayByNumber_data()
{
    // Expects the index of the first entry whose name holds the number. For n = 1, "Tray 12" at
    // index 1 comes before "Tray 1" at index 2. Names without that number, and an empty list, give
    // -1.
    QTest::addColumn<Trays>("list");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("index");
    QTest::newRow("first holder") << trays({"Tray 2", "Tray 12", "Tray 1"}) << 1 << 1;
    QTest::newRow("two digits") << trays({"Tray 2", "Tray 12"}) << 12 << 1;
    QTest::newRow("none") << trays({"Upper", "Lower"}) << 3 << -1;
    QTest::newRow("empty list") << Trays{} << 1 << -1;
}

void TestPrintSetup::findTrayByNumber()
{
    QFETCH(Trays, list);
    QFETCH(int, n);
    QFETCH(int, index);
    QCOMPARE(FindTrayByNumber(list, n), index);
}

void TestPrintSetup::setAllTray_data()
{
    QTest::addColumn<QString>("usage");
    QTest::addColumn<Trays>("list");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("index");
    // The rows expect the following picks. A name ending in Copy1 takes the tray numbered 3. One
    // ending in Copy2 takes the tray numbered 2. CarStickers takes the tray numbered 1, and
    // LabelPrinter does so when there are three trays. Any other usage keeps the chosen index.
    // Case is ignored.
    const Trays three = trays({"Bin 1", "Bin 2", "Bin 3"});
    const Trays shuffled = trays({"Main 2", "Side 3", "Manual 1"});
    QTest::newRow("3 trays, COPY1") << "InvoiceCopy1" << three << 0 << 2;
    QTest::newRow("3 trays, COPY2") << "InvoiceCOPY2" << three << 0 << 1;
    QTest::newRow("3 trays, other") << "DefaultReport" << three << 2 << 0;
    QTest::newRow("3 trays, CarStickers") << "carstickers" << shuffled << 0 << 2;
    QTest::newRow("3 trays, LabelPrinter") << "LabelPrinter" << shuffled << 0 << 2;
    // In the shuffled list the tray numbered 3 is "Side 3" at index 1, so Copy1 gets 1, whatever
    // index was chosen.
    QTest::newRow("3 trays, COPY1 shuffled") << "Copy1" << shuffled << 2 << 1;
    // No tray holds the wanted number, so the first tray (index 0) is taken instead of the chosen
    // index 2.
    QTest::newRow("3 trays, nothing found") << "Copy1" << trays({"A", "B", "C"}) << 2 << 0;
    QTest::newRow("2 trays, chosen") << "DefaultReport" << trays({"A", "B"}) << 1 << 1;
    // With only two trays, LabelPrinter keeps the chosen index 1 even though "A 1" carries the
    // number 1.
    QTest::newRow("2 trays, LabelPrinter chosen")
        << "LabelPrinter" << trays({"A 1", "B"}) << 1 << 1;
    QTest::newRow("2 trays, CarStickers") << "CarStickers" << trays({"A", "B 1"}) << 0 << 1;
    // With two trays and no tray numbered 1, CarStickers falls back to index 0, not to the chosen
    // 1.
    QTest::newRow("2 trays, CarStickers none") << "CarStickers" << trays({"A", "B"}) << 1 << 0;
    // An empty list gives -1 even when a choice is passed.
    QTest::newRow("no trays") << "DefaultReport" << Trays{} << -1 << -1;
}

void TestPrintSetup::setAllTray()
{
    QFETCH(QString, usage);
    QFETCH(Trays, list);
    QFETCH(int, chosen);
    QFETCH(int, index);
    QCOMPARE(SetAllTrayIndex(usage, list, chosen), index);
}

void TestPrintSetup::twinUsage_data()
{
    QTest::addColumn<QStringList>("usages");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("twin");
    // The rows expect that a name ending in 1 pairs with the same stem ending in 2, and the other
    // way round, ignoring case: "Invoice1" at 0 pairs with "invoice2" at 2. "Check1" has no
    // "Check2", and the bare "Check" does not count. "Form2" has no "Form1", and "Form3" does not
    // count.
    const QStringList list{"Invoice1", "Label", "invoice2", "Check1", "Check", "Form2", "Form3"};
    QTest::newRow("ends in 1") << list << 0 << 2;
    QTest::newRow("ends in 2, case ignored") << list << 2 << 0;
    QTest::newRow("no 1 or 2 at the end") << list << 1 << -1;
    QTest::newRow("stem without digit is no twin") << list << 3 << -1;
    QTest::newRow("3 is no twin") << list << 5 << -1;
    // Index 9 lies past the seven entries and gives -1 rather than an out-of-range access.
    QTest::newRow("out of range") << list << 9 << -1;
}

void TestPrintSetup::twinUsage()
{
    QFETCH(QStringList, usages);
    QFETCH(int, index);
    QFETCH(int, twin);
    QCOMPARE(FindTwinUsage(usages, index), twin);
}

void TestPrintSetup::serverFile_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("expected");
    // The last part of FileOnServer is replaced by prnsetup.ini in the same folder, so an absolute
    // value yields a file next to it.
    QTest::newRow("absolute") << "[General]\nFileOnServer=/srv/share/Fendrake/fendrake\n"
                              << "/srv/share/Fendrake/prnsetup.ini";
    // A missing key and a blank value both mean no server file, so the result is empty.
    QTest::newRow("no key") << "[General]\nConnCount=2\n"
                            << "";
    QTest::newRow("blank") << "[General]\nFileOnServer=  \n"
                           << "";
    // A relative FileOnServer is resolved against the application's folder, not against the
    // working directory.
    QTest::newRow("relative") << "[General]\nFileOnServer=share/fendrake\n"
                              << QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("share/prnsetup.ini"));
}

void TestPrintSetup::serverFile()
{
    QFETCH(QString, ini);
    QFETCH(QString, expected);
    const QString path = m_home.filePath(QStringLiteral("program.INI"));
    writeFile(path, ini.toUtf8());
    const settings::IniFile programIni(path);
    QCOMPARE(ServerPrnSetupFile(&programIni), expected);
    // A null program ini is allowed and also gives an empty path.
    QCOMPARE(ServerPrnSetupFile(nullptr), QString());
}

void TestPrintSetup::saveWritesExactlySevenKeys()
{
    writeSection("CarStickers", {{"Enabled", "1"},
                                 {"PrinterName", "fk-trays"},
                                 {"TrayName", "Lower Tray"},
                                 {"TrayCode", "2"},
                                 {"Copies", "2"}});
    // Card_Printer: nothing but the server's values; the rest read with the file's defaults.
    writeFile(m_local, "[Other]\nKeep=1\n[CarStickers]\nStale=1\nPrinterName=old\n");
    TPrinterLocation location(TPrinterLocation::KeyOfLocation(QStringLiteral("Default")));
    settings::IniFile ini(m_local);
    // Only the two named usages are written. The other registry sections do not appear in the
    // file.
    SaveUsagesToIni(location, {QStringLiteral("CarStickers"), QStringLiteral("Card_Printer")}, ini);
    const QByteArray text = readFile(m_local);
    // The unrelated section survives, and the CarStickers section is rewritten rather than merged,
    // so Stale and the old printer vanish. Each section gets exactly seven keys in a fixed order,
    // and a blank line separates sections.
    QCOMPARE(text, QByteArray("[Other]\nKeep=1\n\n"
                              "[CarStickers]\nRequired=1\nEnabled=1\nPrinterName=fk-trays\n"
                              "TrayName=Lower Tray\nTrayCode=2\nCopies=2\nTraySelect=1\n\n"
                              "[Card_Printer]\nRequired=1\nEnabled=0\nPrinterName=\nTrayName=\n"
                              "TrayCode=0\nCopies=1\nTraySelect=0\n"));
}

void TestPrintSetup::loadTakesImportDefaults()
{
    // Copy1 has no section in the file, so its registry values must stay as they are.
    writeSection("Copy1", {{"PrinterName", "kept"}, {"Enabled", "1"}});
    // The Unlisted section is not one of the user's usages and must not be imported.
    writeFile(m_local, "[CarStickers]\nPrinterName=fk-pdf\nCopies=3\n"
                       "[Unlisted]\nPrinterName=x\n");
    // Kept to show that importing changes the registry only, not the user's marks.
    const QList<int> marks = qvUser().PrinterUsageMarks;
    TPrinterLocation location(TPrinterLocation::KeyOfLocation(QStringLiteral("Default")));
    const QStringList imported =
        LoadUsagesFromIni(location, qvUser().PrinterUsages, settings::IniFile(m_local));
    // Only usages that are both listed and present in the file are imported. The return value
    // names them.
    QCOMPARE(imported, QStringList{QStringLiteral("CarStickers")});
    // Keys missing from the file take the import defaults, not the values already in the registry.
    // Required and TraySelect were "1" from init and become "0", while Copies takes the file's 3.
    const Values expected{{"Required", "0"},  {"Enabled", "0"},  {"PrinterName", "fk-pdf"},
                          {"TrayName", ""},   {"TrayCode", "0"}, {"Copies", "3"},
                          {"TraySelect", "0"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(readValue("CarStickers", it.key()), it.value());
    QCOMPARE(readValue("Copy1", "PrinterName"), QStringLiteral("kept"));
    QCOMPARE(readValue("Unlisted", "PrinterName"), QStringLiteral("<none>"));
    QCOMPARE(qvUser().PrinterUsageMarks, marks);
}

// --- The dialog ------------------------------------------------------------------------------

void TestPrintSetup::opensAtTheUsage()
{
    // Copies holds text that is not a number, to show that the grid and the spin box treat it
    // differently.
    writeSection("CarStickers", {{"Enabled", "0"},
                                 {"PrinterName", "fk-trays"},
                                 {"TrayName", "Lower Tray"},
                                 {"TrayCode", "2"},
                                 {"Copies", "x"}});
    // LabelPrinter has no Enabled key, so the dialog falls back to its default for it.
    writeSection("LabelPrinter", {{"PrinterName", "fk-pdf"}, {"Copies", "4"}});
    TfrmPrintSetup dialog(nullptr, files());
    THGrid *grid = dialog.findChild<THGrid *>(QStringLiteral("Grid"));
    QVERIFY(grid);
    // Seven rows: one heading row plus the six usages.
    QCOMPARE(grid->RowCount(), 7);
    QCOMPARE(grid->Cells(0, 0), QStringLiteral("Printer Usage"));
    QCOMPARE(grid->Cells(6, 0), QStringLiteral("Copies"));
    QCOMPARE(grid->ColWidths(3), 328);
    // The grid shows the stored Copies text unchanged. Column 1 shows Required=1 from init as
    // "Yes", and column 2 shows Enabled=0 as "No".
    const QStringList row3{"CarStickers", "Yes", "No", "fk-trays", "Lower Tray", "2", "x"};
    for (int c = 0; c < 7; ++c)
        QCOMPARE(grid->Cells(c, 3), row3.at(c));
    // Defaults of a section that holds only the server's values.
    QCOMPARE(grid->Cells(2, 5), QStringLiteral("Yes"));
    QCOMPARE(grid->Cells(5, 5), QStringLiteral("0"));
    QCOMPARE(grid->Cells(6, 5), QStringLiteral("1"));

    // The usage is found ignoring case: "carstickers" still selects grid row 3.
    dialog.SelectUsage(QStringLiteral("carstickers"));
    QCOMPARE(grid->Row(), 3);
    QCOMPARE(dialog.cbPrinters->currentText(), QStringLiteral("fk-trays"));
    // Enabled because CarStickers has TraySelect "1" in kUsages.
    QVERIFY(dialog.cbTrays->isEnabled());
    QCOMPARE(dialog.cbTrays->currentText(), QStringLiteral("Lower Tray"));
    QVERIFY(!dialog.cbxEnabled->isChecked());
    // "x" does not parse as a number, so the spin box shows 1.
    QCOMPARE(dialog.txtCopies->value(), 1);

    // LabelPrinter selects no trays.
    dialog.SelectUsage(QStringLiteral("LabelPrinter"));
    QCOMPARE(grid->Row(), 2);
    QCOMPARE(dialog.cbPrinters->currentText(), QStringLiteral("fk-pdf"));
    // LabelPrinter has TraySelect "0", so the tray box is disabled.
    QVERIFY(!dialog.cbTrays->isEnabled());
    // Checked although no Enabled key was written, so the dialog treats a missing Enabled as on.
    QVERIFY(dialog.cbxEnabled->isChecked());
    QCOMPARE(dialog.txtCopies->value(), 4);

    // Not a usage (the main menu's empty text): the first row.
    dialog.SelectUsage(QString());
    QCOMPARE(grid->Row(), 1);
    QCOMPARE(dialog.ShownLocation(), QStringLiteral("Default"));
    // The Default location cannot be deleted, so its button stays disabled.
    QVERIFY(!dialog.btnDelLocation->isEnabled());
}

void TestPrintSetup::setAndClearOneUsage()
{
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("CarStickers"));
    dialog.cbPrinters->setCurrentText(QStringLiteral("fk-trays"));
    dialog.cbTrays->setCurrentText(QStringLiteral("Photo Tray"));
    dialog.cbxEnabled->setChecked(true);
    dialog.txtCopies->setValue(3);
    // A real mouse click goes through the button's clicked signal, the same path a user takes.
    QTest::mouseClick(dialog.btnSet, Qt::LeftButton);
    // Set also marks the usage as configured, which an earlier selection would not do on its own.
    QVERIFY(IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
    const Values set{{"Enabled", "1"},
                     {"PrinterName", "fk-trays"},
                     {"TrayName", "Photo Tray"},
                     {"TrayCode", QString::number(print::traycode::FirstCustom + 6)},
                     {"Copies", "3"}};
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        QCOMPARE(readValue("CarStickers", it.key()), it.value());
    QCOMPARE(dialog.Grid->Cells(4, 3), QStringLiteral("Photo Tray"));
    // The grid row is refilled after Set, so it shows the new tray and copies without reopening
    // the dialog.
    QCOMPARE(dialog.Grid->Cells(6, 3), QStringLiteral("3"));
    // The usage's settings now print: the selection takes them.
    QVERIFY(SelectPrinterForUsage(QStringLiteral("CarStickers")));
    // The registry holds the tray's display name, while the selected printer reports the queue's
    // slot name without the space.
    QCOMPARE(CurrentPrinter().trayName, QStringLiteral("PhotoTray"));

    // Clear undoes the mark and resets the section to defaults, but keeps TraySelect "1", the
    // server's value for CarStickers.
    QTest::mouseClick(dialog.btnClear, Qt::LeftButton);
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
    const Values cleared{{"Enabled", "0"},  {"PrinterName", ""}, {"TrayName", ""},
                         {"TrayCode", "0"}, {"TraySelect", "1"}, {"Copies", "1"}};
    for (auto it = cleared.cbegin(); it != cleared.cend(); ++it)
        QCOMPARE(readValue("CarStickers", it.key()), it.value());
    QCOMPARE(dialog.Grid->Cells(2, 3), QStringLiteral("No"));
    QCOMPARE(dialog.Grid->Cells(3, 3), QString());
}

void TestPrintSetup::setLeavesTheTrayOfAUsageWithoutTraySelection()
{
    // DefaultReport has TraySelect "0", so its stored tray must survive both Set and Set All.
    writeSection("DefaultReport", {{"TrayName", "Upper Tray"}, {"TrayCode", "1"}});
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("DefaultReport"));
    QVERIFY(!dialog.cbTrays->isEnabled());
    dialog.cbPrinters->setCurrentText(QStringLiteral("fk-trays"));
    dialog.cbTrays->setCurrentText(QStringLiteral("Lower Tray"));
    // Calls the handler directly instead of clicking. The printer changes, but the tray keys
    // written above stay.
    dialog.btnSetClick();
    QCOMPARE(readValue("DefaultReport", "PrinterName"), QStringLiteral("fk-trays"));
    QCOMPARE(readValue("DefaultReport", "TrayName"), QStringLiteral("Upper Tray"));
    QCOMPARE(readValue("DefaultReport", "TrayCode"), QStringLiteral("1"));

    // Set All also follows the TraySelect "0" rule for this usage and leaves its tray keys alone.
    dialog.itmSetAllClick();
    QCOMPARE(readValue("DefaultReport", "TrayName"), QStringLiteral("Upper Tray"));
    QCOMPARE(readValue("DefaultReport", "TrayCode"), QStringLiteral("1"));
}

void TestPrintSetup::setOnAPrinterWithoutTrays()
{
    writeSection("Copy1", {{"TrayName", "Lower Tray"}, {"TrayCode", "2"}});
    TPrinterLocation location(TPrinterLocation::KeyOfLocation(QStringLiteral("Default")));
    // Writes a choice for a printer given without trays. The stored tray name is emptied and the
    // code becomes Auto, replacing the Lower Tray written above.
    WriteUsageChoice(location, QStringLiteral("Copy1"),
                     {true, QStringLiteral("fk-pdf"), 1, nullptr});
    QCOMPARE(readValue("Copy1", "TrayName"), QString());
    QCOMPARE(readValue("Copy1", "TrayCode"), QString::number(print::traycode::Auto));
    // The selection accepts it whether or not the printer offers trays.
    SetPrinterUsageConfigured(QStringLiteral("Copy1"), true);
    const QList<print::Tray> offered = print::trays(QStringLiteral("fk-pdf"));
    // Whether fk-pdf lists trays depends on the CUPS setup. Either way the usage must be usable:
    // by full selection when there are no trays, or by choosing a tray from those offered.
    if (offered.isEmpty())
        QVERIFY(SelectPrinterForUsage(QStringLiteral("Copy1")));
    else
        QVERIFY(ChooseUsageTray(offered, location.read(QStringLiteral("Copy1"))).has_value());
}

void TestPrintSetup::setAllKeepsCardPrintersButMarksThem()
{
    // Card_Printer has its own printer, which Set All must not overwrite.
    writeSection("Card_Printer", {{"PrinterName", "card-queue"}, {"Copies", "1"}});
    TfrmPrintSetup dialog(nullptr, files());
    dialog.cbPrinters->setCurrentText(QStringLiteral("fk-trays"));
    dialog.cbTrays->setCurrentText(QStringLiteral("Manual Feed"));
    dialog.txtCopies->setValue(2);
    // The menu's item states are computed when its popup is about to show, so the popup handler
    // has to run before itmSetAll is checked or triggered.
    dialog.popPrintersPopup();
    QVERIFY(dialog.itmSetAll->isEnabled());
    dialog.itmSetAll->trigger();

    // Set All marks every usage, including Card_Printer whose settings it skipped.
    for (int i = 0; i < int(std::size(kUsages)); ++i)
        QVERIFY2(IsPrinterUsageConfigured(usage(i)), qPrintable(usage(i)));
    QCOMPARE(readValue("Card_Printer", "PrinterName"), QStringLiteral("card-queue"));
    QCOMPARE(readValue("Card_Printer", "Copies"), QStringLiteral("1"));
    // LabelPrinter had no printer: it gets the chosen one like the rest.
    QCOMPARE(readValue("LabelPrinter", "PrinterName"), QStringLiteral("fk-trays"));
    // fk-trays has 7 trays and no digits in their names: every search ends at the first tray.
    for (const char *name : {"CarStickers", "Copy1", "Copy2"}) {
        QCOMPARE(readValue(name, "PrinterName"), QStringLiteral("fk-trays"));
        QCOMPARE(readValue(name, "Enabled"), QStringLiteral("1"));
        QCOMPARE(readValue(name, "Copies"), QStringLiteral("2"));
        QCOMPARE(readValue(name, "TrayName"), QStringLiteral("Automatically Select"));
        QCOMPARE(readValue(name, "TrayCode"), QString::number(print::traycode::Auto));
    }
    // Column 3 of row 5, which belongs to Copy1 at index 4, shows the new printer, so the grid was
    // refilled.
    QCOMPARE(dialog.Grid->Cells(3, kRowOf(4)), QStringLiteral("fk-trays"));
}

void TestPrintSetup::advancedTestFollowsTwins()
{
    TfrmPrintSetup dialog(nullptr, files());
    const struct
    {
        const char *usage;
        bool enabled;
    } cases[] = {
        {"Copy1", true}, {"DefaultReport", false}, {"Copy2", true}, {"CarStickers", false}};
    for (const auto &c : cases) {
        dialog.SelectUsage(QLatin1String(c.usage));
        QVERIFY2(dialog.btnAdvTest->isEnabled() == c.enabled, c.usage);
    }
    // A usage ending in "1" without a twin.
    qvUser().PrinterUsages[5] = QStringLiteral("Other2");
    dialog.FillUsageGrid();
    dialog.SelectUsage(QStringLiteral("Copy1"));
    QVERIFY(!dialog.btnAdvTest->isEnabled());
    // Called with the button disabled, the handler sends no jobs and returns an empty list.
    QCOMPARE(dialog.btnAdvTestClick(), QList<int>{});
}

void TestPrintSetup::importsWhenTheLocationHasNoPrinter_data()
{
    QTest::addColumn<bool>("onePrinter");
    QTest::addColumn<bool>("localFile");
    QTest::addColumn<bool>("serverFile");
    QTest::addColumn<QString>("imported");
    // The local file wins over the server file. The server file is used only when there is no
    // local one.
    QTest::newRow("local first") << false << true << true << "local-queue";
    QTest::newRow("server without local") << false << false << true << "server-queue";
    QTest::newRow("neither") << false << false << false << "<none>";
    // A single PrinterName anywhere in the location counts as set up, and then nothing is
    // imported.
    QTest::newRow("one printer name") << true << true << true << "<none>";
}

void TestPrintSetup::importsWhenTheLocationHasNoPrinter()
{
    QFETCH(bool, onePrinter);
    QFETCH(bool, localFile);
    QFETCH(bool, serverFile);
    QFETCH(QString, imported);
    if (onePrinter)
        writeSection("Copy2", {{"PrinterName", "fk-pdf"}});
    if (localFile)
        writeFile(m_local, "[CarStickers]\nPrinterName=local-queue\nEnabled=1\n");
    if (serverFile)
        writeFile(m_server, "[CarStickers]\nPrinterName=server-queue\nEnabled=1\n");
    // The import happens in the constructor, before anything else is done with the dialog.
    TfrmPrintSetup dialog(nullptr, files());
    QCOMPARE(readValue("CarStickers", "PrinterName"), imported);
    if (imported != QLatin1String("<none>"))
        QCOMPARE(dialog.Grid->Cells(3, kRowOf(2)), imported);
}

void TestPrintSetup::iniMenuStatesAndOverwriteQuestion()
{
    writeSection("CarStickers", {{"PrinterName", "fk-pdf"}});
    {
        // An empty server path: the server items are disabled. Loading from the local file is
        // disabled because that file does not exist yet.
        TfrmPrintSetup dialog(nullptr, {m_local, QString()});
        dialog.popPrintersPopup();
        QVERIFY(dialog.itmSetAll->isEnabled());
        QVERIFY(dialog.itmSaveToLocal->isEnabled());
        QVERIFY(!dialog.itmSetFromLocal->isEnabled());
        QVERIFY(!dialog.itmSaveToServer->isEnabled());
        QVERIFY(!dialog.itmSetFromServer->isEnabled());
        // Calling the handler directly while the item is disabled writes nothing to the server
        // path.
        dialog.itmSaveToServerClick(); // no shared folder: nothing happens
        QVERIFY(!QFile::exists(m_server));
    }

    TfrmPrintSetup dialog(nullptr, files());
    dialog.popPrintersPopup();
    QVERIFY(dialog.itmSaveToServer->isEnabled());
    QVERIFY(!dialog.itmSetFromServer->isEnabled());
    // No file yet: written without a question.
    dialog.itmSaveToServer->trigger();
    QVERIFY(
        readFile(m_server).contains("[CarStickers]\nRequired=1\nEnabled=0\nPrinterName=fk-pdf\n"));
    // Reopening the popup recomputes the states. Loading from the server is allowed only once its
    // file exists.
    dialog.popPrintersPopup();
    QVERIFY(dialog.itmSetFromServer->isEnabled());

    writeFile(m_local, "[Mine]\nA=1\n");
    QString question;
    // Queues the answer for the next message box and captures its text. "No" must leave the
    // existing file byte for byte.
    answerMessageBox(&question, QMessageBox::No);
    dialog.itmSaveToLocalClick();
    QCOMPARE(question, QStringLiteral("File prnsetup.ini already exists. Overwrite?"));
    QCOMPARE(readFile(m_local), QByteArray("[Mine]\nA=1\n"));
    // With "Yes", the same handler overwrites the file with the registry's sections.
    answerMessageBox(&question, QMessageBox::Yes);
    dialog.itmSaveToLocalClick();
    QVERIFY(readFile(m_local).contains("PrinterName=fk-pdf"));

    // Back from the file: a change in the registry is undone by the import.
    writeSection("CarStickers", {{"PrinterName", "other"}});
    dialog.popPrintersPopup();
    QVERIFY(dialog.itmSetFromLocal->isEnabled());
    dialog.itmSetFromLocal->trigger();
    QCOMPARE(readValue("CarStickers", "PrinterName"), QStringLiteral("fk-pdf"));
    QCOMPARE(dialog.Grid->Cells(3, kRowOf(2)), QStringLiteral("fk-pdf"));
}

void TestPrintSetup::closingWritesOnlyWithClose()
{
    writeSection("CarStickers", {{"PrinterName", "fk-pdf"}});
    {
        // No local file: Close creates none.
        TfrmPrintSetup dialog(nullptr, files());
        dialog.show();
        QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!QFile::exists(m_local));
    }
    writeFile(m_local, "[Old]\nA=1\n");
    {
        TfrmPrintSetup dialog(nullptr, files());
        dialog.show();
        // The title bar's close box rejects, and the file is left untouched.
        dialog.close(); // the title bar's close box
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(readFile(m_local), QByteArray("[Old]\nA=1\n"));
    }
    {
        TfrmPrintSetup dialog(nullptr, files());
        dialog.show();
        QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
        const QByteArray text = readFile(m_local);
        // Close keeps the file's other sections and adds one section per usage. The count of
        // TraySelect keys equals the six usages.
        QVERIFY(text.startsWith("[Old]\nA=1\n"));
        QVERIFY(text.contains("[CarStickers]\nRequired=1\nEnabled=0\nPrinterName=fk-pdf\n"));
        QCOMPARE(text.count("TraySelect="), qsizetype(std::size(kUsages)));
    }
    // A local file that cannot be written (a folder stands in its place): Close says so once
    // and closes all the same.
    QVERIFY(QFile::remove(m_local));
    // A folder at the file's path makes the write fail.
    QVERIFY(QDir().mkpath(m_local));
    {
        TfrmPrintSetup dialog(nullptr, files());
        dialog.show();
        int boxes = 0;
        // The message box is modal and would block the click. The timer checks the active modal
        // widget every 20 ms, accepts any message box and counts it, so a second box would show up
        // as boxes == 2.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        closer.start();
        QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
        // Gives the timer ten rounds to see a second box, if one appears.
        QTest::qWait(200);
        QCOMPARE(boxes, 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // Removes the folder here, because init only removes files and would leave it in the path for
    // the next test.
    QDir(m_local).removeRecursively();
}

void TestPrintSetup::locations()
{
    writeSection("CarStickers", {{"PrinterName", "fk-pdf"}});
    TfrmPrintSetup dialog(nullptr, files());
    QVERIFY(!dialog.btnDelLocation->isEnabled());
    // Called directly while disabled, the handler deletes nothing from the Default location.
    dialog.btnDelLocationClick(); // "Default" cannot be deleted
    QCOMPARE(readValue("CarStickers", "PrinterName"), QStringLiteral("fk-pdf"));

    // Answers the name prompt as a user would, and checks its title, label and empty start value.
    whenShown<QInputDialog>([](QInputDialog *box) {
        QCOMPARE(box->windowTitle(), QStringLiteral("New Location"));
        QCOMPARE(box->labelText(), QStringLiteral("Location Name:"));
        QCOMPARE(box->textValue(), QString());
        box->setTextValue(QStringLiteral("Office"));
        box->accept();
    });
    QTest::mouseClick(dialog.btnAddLocation, Qt::LeftButton);
    QCOMPARE(dialog.ShownLocation(), QStringLiteral("Office"));
    QVERIFY(dialog.btnDelLocation->isEnabled());
    // The new location is appended to the list, and one empty section is created for each usage.
    QCOMPARE(ucl::GetPrinterLocations(), QStringLiteral("Default,Office"));
    settings::Registry reg = ucl::ProgramRegistry();
    for (int i = 0; i < int(std::size(kUsages)); ++i)
        QVERIFY(reg.keyExists(sectionKey(QStringLiteral("Office"), usage(i))));
    // The new location's sections hold no settings: the grid shows the defaults.
    QCOMPARE(dialog.Grid->Cells(3, kRowOf(2)), QString());
    QCOMPARE(dialog.Location().read(QStringLiteral("CarStickers")).PrinterName, QString());

    // Set writes into the location shown; Set Location makes it the workstation's.
    dialog.SelectUsage(QStringLiteral("Copy1"));
    dialog.cbPrinters->setCurrentText(QStringLiteral("fk-trays"));
    dialog.btnSetClick();
    // Set writes into the shown location, Office, and not into the workstation's own location.
    QCOMPARE(readValue("Copy1", "PrinterName", QStringLiteral("Office")),
             QStringLiteral("fk-trays"));
    // Default's Copy1 never had a PrinterName, so it is still missing.
    QCOMPARE(readValue("Copy1", "PrinterName"), QStringLiteral("<none>"));
    // Only Set Location changes the workstation's current location.
    QTest::mouseClick(dialog.btnSetLocation, Qt::LeftButton);
    QCOMPARE(ucl::GetCurrentLocation(), QStringLiteral("Office"));

    // Switching back shows the other location.
    dialog.cbLocations->setCurrentText(QStringLiteral("Default"));
    QCOMPARE(dialog.Grid->Cells(3, kRowOf(2)), QStringLiteral("fk-pdf"));
    dialog.cbLocations->setCurrentText(QStringLiteral("Office"));
    // Deleting removes the whole Printers\Office key and switches back to Default, whose values
    // stay.
    QTest::mouseClick(dialog.btnDelLocation, Qt::LeftButton);
    QCOMPARE(dialog.ShownLocation(), QStringLiteral("Default"));
    QVERIFY(!dialog.btnDelLocation->isEnabled());
    QVERIFY(!reg.keyExists(QStringLiteral("Printers\\Office")));
    QCOMPARE(readValue("CarStickers", "PrinterName"), QStringLiteral("fk-pdf"));
}

void TestPrintSetup::refusedLocationNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("warned");
    // "DEFAULT" matches the existing location ignoring case and is refused without a warning.
    // Empty and blank names, and names with a slash or backslash, are refused with one.
    QTest::newRow("default") << "DEFAULT" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blank") << "   " << true;
    QTest::newRow("backslash") << "Default\\CarStickers" << true;
    QTest::newRow("slash") << "../GridSettings" << true;
}

void TestPrintSetup::refusedLocationNames()
{
    QFETCH(QString, name);
    QFETCH(bool, warned);
    writeSection("CarStickers", {{"PrinterName", "fk-pdf"}});
    TfrmPrintSetup dialog(nullptr, files());
    const QStringList before = ucl::ProgramRegistry().subKeys(QStringLiteral("Printers"));
    whenShown<QInputDialog>([name](QInputDialog *box) {
        box->setTextValue(name);
        box->accept();
    });
    QString warning;
    // A message box is expected only for the warned rows. With no answer queued, warning stays
    // empty for the others.
    if (warned)
        answerMessageBox(&warning);
    dialog.btnAddLocationClick();
    QCOMPARE(warning.isEmpty(), !warned);
    // Neither kind of refusal adds a location, and Default keeps its six sections.
    QCOMPARE(ucl::ProgramRegistry().subKeys(QStringLiteral("Printers")), before);
    QCOMPARE(ucl::ProgramRegistry().subKeys(QStringLiteral("Printers\\Default")).size(),
             qsizetype(std::size(kUsages)));
    QCOMPARE(dialog.ShownLocation(), QStringLiteral("Default"));
}

// --- Test pages on the CUPS test queues --------------------------------------------------------

void TestPrintSetup::testPageOnTheUsagesPrinter()
{
    // The usage has printer settings but is not marked as configured.
    writeSection("CarStickers", {{"Enabled", "1"},
                                 {"PrinterName", "fk-trays"},
                                 {"TrayName", "Lower Tray"},
                                 {"TrayCode", "2"},
                                 {"Copies", "1"}});
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("CarStickers"));
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
    // The test page prints with the section's settings without first asking for the setup. It must
    // neither reopen the dialog nor mark the usage.
    const QList<int> jobs = dialog.btnTestClick();
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    QVERIFY2(m_dialogs.isEmpty(), "the test opened the setup again");
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
    QCOMPARE(jobs.size(), 1);
    const fk::test::CupsJob job = fk::test::waitForCupsJob(jobs.at(0));
    QVERIFY2(job.state == fk::test::kJobCompleted, qPrintable(job.stateMessage));
    QCOMPARE(job.printer, QStringLiteral("fk-trays"));
    // The job's InputSlot is the queue's slot name for the stored Lower Tray.
    QCOMPARE(job.inputSlot, QStringLiteral("Lower"));
    const QString text = pdfText(QStringLiteral("fk-trays"), jobs.at(0));
    // The page names the printer, the tray and its code, and is numbered 1 of 1.
    for (const char *line :
         {"Printer Test Page", "Printer: fk-trays,", "Tray: Lower Tray,", "Tray code: 2", "1 of 1"})
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
}

void TestPrintSetup::advancedTestPrintsFourPages()
{
    // Copy1 prints on fk-pdf without tray selection, and Copy2 on fk-trays' upper tray.
    writeSection("Copy1", {{"PrinterName", "fk-pdf"}, {"TraySelect", "0"}});
    writeSection("Copy2",
                 {{"PrinterName", "fk-trays"}, {"TrayName", "Upper Tray"}, {"TrayCode", "1"}});
    // The twin is set up, the current row is not: only the current row is marked for the run.
    SetPrinterUsageConfigured(QStringLiteral("Copy1"), true);
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("Copy2"));
    QVERIFY(dialog.btnAdvTest->isEnabled());
    const QList<int> jobs = dialog.btnAdvTestClick();
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    QVERIFY(m_dialogs.isEmpty());
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("Copy2")));
    // Four jobs: each twin in portrait, then each in landscape, numbered 1 to 4 of 4.
    QCOMPARE(jobs.size(), 4);
    const struct
    {
        const char *queue;
        const char *printerLine;
        bool landscape;
    } expected[] = {{"fk-pdf", "Printer: fk-pdf,", false},
                    {"fk-trays", "Printer: fk-trays,", false},
                    {"fk-pdf", "Printer: fk-pdf,", true},
                    {"fk-trays", "Printer: fk-trays,", true}};
    for (int i = 0; i < 4; ++i) {
        const fk::test::CupsJob job = fk::test::waitForCupsJob(jobs.at(i));
        QVERIFY2(job.state == fk::test::kJobCompleted, qPrintable(job.stateMessage));
        const QString queue = QLatin1String(expected[i].queue);
        QCOMPARE(job.printer, queue);
        const QString pdf = fk::test::cupsJobOutput(queue, jobs.at(i));
        QVERIFY(!pdf.isEmpty());
        const QString text =
            fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("%1 of 4").arg(i + 1)), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String(expected[i].printerLine)), qPrintable(text));
        // The queue prints on portrait paper: a landscape page arrives turned by a quarter,
        // so the heading's first word stands upright in its box.
        const QString boxes = fk::test::runProgram(
            QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        // pdftotext -bbox writes each word with its box. The pattern takes the box of the first
        // word "Printer" on the page.
        const QRegularExpressionMatch word =
            QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                              "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">Printer<"))
                .match(boxes);
        QVERIFY2(word.hasMatch(), qPrintable(boxes));
        const double width = word.captured(3).toDouble() - word.captured(1).toDouble();
        const double height = word.captured(4).toDouble() - word.captured(2).toDouble();
        // Upright text gives a box wider than it is tall. Turned by a quarter, the box is taller
        // than it is wide. For example, width 40 and height 10 means a portrait page.
        QVERIFY2((height > width) == expected[i].landscape, qPrintable(boxes));
        QFile::remove(pdf);
    }
}

void TestPrintSetup::testCardHasTwoSides()
{
    // Only a printer is set, so the card test runs with the remaining defaults.
    writeSection("Card_Printer", {{"PrinterName", "fk-pdf"}});
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("Card_Printer"));
    const QList<int> jobs = dialog.btnTestClick();
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
    QCOMPARE(jobs.size(), 1);
    const fk::test::CupsJob job = fk::test::waitForCupsJob(jobs.at(0));
    QVERIFY2(job.state == fk::test::kJobCompleted, qPrintable(job.stateMessage));
    const QString text = pdfText(QStringLiteral("fk-pdf"), jobs.at(0));
    // The card usage prints a two-sided test card instead of the standard test page.
    for (const char *line : {"Front Side of Test Card", "Back Side of Test Card", "Test Name"})
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("Printer Test Page")), qPrintable(text));
}

void TestPrintSetup::printerProperties()
{
    writeSection("CarStickers",
                 {{"PrinterName", "fk-trays"}, {"TrayName", "Lower Tray"}, {"TrayCode", "2"}});
    TfrmPrintSetup dialog(nullptr, files());
    dialog.SelectUsage(QStringLiteral("CarStickers"));
    dialog.cbPrinters->setCurrentText(QStringLiteral("fk-pdf"));
    QString shownFor;
    // The page setup dialog opens for the printer chosen in the combo box, fk-pdf, not for the
    // saved fk-trays. Rejecting it stores nothing and marks nothing.
    whenShown<QPageSetupDialog>([&shownFor](QPageSetupDialog *psd) {
        shownFor = psd->printer()->printerName();
        QCOMPARE(psd->objectName(), QStringLiteral("PSD"));
        psd->reject();
    });
    dialog.btnPropertiesClick();
    QCOMPARE(shownFor, QStringLiteral("fk-pdf"));
    QVERIFY(m_dialogs.isEmpty());
    QVERIFY(!IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
    QVERIFY(ReadPrinterProperties(QStringLiteral("fk-pdf")).PaperSize.isEmpty());

    // Settings that do not fit the printer: the selection fails and the box says so.
    writeSection("CarStickers", {{"TrayCode", "3"}});
    QString text;
    answerMessageBox(&text);
    dialog.btnPropertiesClick();
    QCOMPARE(text, QStringLiteral("Error executing printer properties dialog\nfk-pdf"));

    // Accepted, the choices are kept for that printer: the dialog shows them again, and the
    // paper goes with every print to the printer.
    writeSection("CarStickers",
                 {{"Enabled", "1"}, {"PrinterName", "fk-pdf"}, {"TraySelect", "0"}, {"TrayCode", "15"}});
    // Chooses US Legal and landscape in Qt's own page setup widgets and confirms with OK.
    whenShown<QPageSetupDialog>([](QPageSetupDialog *psd) {
        auto *size = psd->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        size->setCurrentIndex(size->findText(QStringLiteral("US Legal")));
        QVERIFY(size->currentIndex() >= 0);
        psd->findChild<QRadioButton *>(QStringLiteral("landscape"))->click();
        psd->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    dialog.btnPropertiesClick();
    // Accepted choices are stored per printer. The page size is kept under its key, "Legal".
    QCOMPARE(ReadPrinterProperties(QStringLiteral("fk-pdf")).PaperSize, QStringLiteral("Legal"));
    QVERIFY(ReadPrinterProperties(QStringLiteral("fk-pdf")).Landscape);
    QString shownSize;
    bool shownLandscape = false;
    // Opening the dialog again starts from the stored size and orientation.
    whenShown<QPageSetupDialog>([&](QPageSetupDialog *psd) {
        shownSize = psd->printer()->pageLayout().pageSize().key();
        shownLandscape = psd->printer()->pageLayout().orientation() == QPageLayout::Landscape;
        psd->reject();
    });
    dialog.btnPropertiesClick();
    QCOMPARE(shownSize, QStringLiteral("Legal"));
    QVERIFY(shownLandscape);
    // Refills the grid and reselects so the test page uses the section written above.
    dialog.FillUsageGrid();
    dialog.SelectUsage(QStringLiteral("CarStickers"));
    const QList<int> jobs = dialog.btnTestClick();
    QCOMPARE(jobs.size(), 1);
    const fk::test::CupsJob job = fk::test::waitForCupsJob(jobs.at(0));
    // The stored paper goes with the job: the media CUPS reports names legal.
    QVERIFY2(job.media.contains(QStringLiteral("legal"), Qt::CaseInsensitive), qPrintable(job.media));
    // Clears the stored properties, so that a later run of printerProperties again starts with no
    // paper size for fk-pdf.
    WritePrinterProperties(QStringLiteral("fk-pdf"), {});
}

// Every heading fits its column in the grid's font: none is cut.
void TestPrintSetup::headingsAreNotCut()
{
    TfrmPrintSetup dialog(nullptr, files());
    const QFontMetrics metrics(dialog.Grid->font());
    for (int c = 0; c < dialog.Grid->ColCount(); ++c) {
        const QString heading = dialog.Grid->Cells(c, 0);
        // Four pixels of margin between each heading and its column edge.
        QVERIFY2(metrics.horizontalAdvance(heading) + 4 <= dialog.Grid->ColWidths(c), qPrintable(heading));
    }
    // Shown, the window has room for every column: the last one ends inside the grid.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int last = dialog.Grid->ColCount() - 1;
    // Any horizontal scrolling would hide the first columns, so the scroll position must stay at
    // zero.
    QCOMPARE(dialog.Grid->horizontalScrollBar()->value(), 0);
    QVERIFY(dialog.Grid->columnViewportPosition(last) + dialog.Grid->columnWidth(last) <=
            dialog.Grid->viewport()->width());
}

void TestPrintSetup::selectionOpensTheDialogAtTheUsage()
{
    // After this call, selecting a usage that is not configured opens the real setup dialog
    // instead of the hook set in init.
    InstallPrinterSetupDialog();
    writeSection("CarStickers", {{"PrinterName", "fk-pdf"}});
    int row = -1;
    // The dialog is modal. The callback records the row it opened at, sets fk-trays' upper tray
    // and clicks Set, then rejects. So Set alone must be enough for the selection to succeed.
    whenShown<TfrmPrintSetup>([&row](TfrmPrintSetup *setup) {
        row = setup->Grid->Row();
        setup->cbPrinters->setCurrentText(QStringLiteral("fk-trays"));
        setup->cbTrays->setCurrentText(QStringLiteral("Upper Tray"));
        setup->cbxEnabled->setChecked(true);
        QTest::mouseClick(setup->btnSet, Qt::LeftButton);
        setup->reject();
    });
    QVERIFY(SelectPrinterForUsage(QStringLiteral("CarStickers")));
    // The dialog opened at CarStickers, row 3.
    QCOMPARE(row, kRowOf(2));
    QCOMPARE(CurrentPrinter().printer, QStringLiteral("fk-trays"));
    // The selection uses the queue's slot name, "Upper", for the stored Upper Tray.
    QCOMPARE(CurrentPrinter().trayName, QStringLiteral("Upper"));
    QVERIFY(IsPrinterUsageConfigured(QStringLiteral("CarStickers")));
}

// Creates the application object that the widgets, dialogs and timers above need, then runs the
// slots.
QTEST_MAIN(TestPrintSetup)
#include "test_printsetup.moc"
