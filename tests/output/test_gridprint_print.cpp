// The grid printer printing through the printer usage "DefaultReport" onto the CUPS test
// queue fk-pdf (fixture "cups"), and refusing quietly when the usage is not set up.
#include "cupsjobs.h"

#include "frame/appuser.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/gridprinter.h"
#include "output/printerlocation.h"
#include "output/printerusages.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"
#include "platform/settings/registry.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace net;

class TestGridPrintPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The home, config and temp variables all point into the temporary folder before
        // InitRunFolders runs, so anything derived from them during the run lands there and is
        // gone with m_home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("TMPDIR", QFile::encodeName(m_home.path()));
        ucl::InitRunFolders(QStringLiteral("gridprintprinttest"));
        // The second owner holds an apostrophe and a semicolon; printsOnTheUsagesPrinter looks for
        // that exact text in the PDF, so such characters must pass through the grid and the
        // printer unchanged.
        m_transport.addTable(
            QStringLiteral("CARS"),
            {{QStringLiteral("ID"), FieldType::Integer},
             {QStringLiteral("OWNER"), FieldType::Text}},
            {{qint64(1), QStringLiteral("Alpha")}, {qint64(2), QStringLiteral("O'Brien; Sons")}});
    }

    // Removes the run folders that initTestCase created under the name "gridprintprinttest".
    void cleanupTestCase() { ucl::RemoveRunFolders(); }

    void init()
    {
        // Each case starts from the same user: location "Default" with the single usage
        // "DefaultReport", the pair that makes up the registry section
        // "Printers\Default\DefaultReport" written below.
        qvUser().clear();
        qvApplication().ID = 7;
        qvUser().PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
        qvUser().PrinterUsages = {QStringLiteral("DefaultReport")};
        qvUser().PrinterUsageMarks = {1};
        m_warnings.clear();
        // Warnings are collected, not shown, so a failed print puts its reasons in the QVERIFY2
        // message and usageNotSetUp can check that one was given.
        PrinterUsageUi().warning = [this](const QString &text) { m_warnings << text; };
        // A no-op, so asking for printer setup never opens a dialog that would block the run.
        PrinterUsageUi().showPrinterSetup = [](const QString &) {};
        settings::Registry reg = ucl::ProgramRegistry();
        // Dropping the whole Printers key before every case leaves the usage unset unless the case
        // writes it again, which is what usageNotSetUp depends on.
        reg.deleteKey(QStringLiteral("Printers"));
        reg.sync();
    }

    void printsOnTheUsagesPrinter()
    {
        settings::Registry reg = ucl::ProgramRegistry();
        reg.writeValue(QStringLiteral("Printers\\Default\\DefaultReport"),
                       QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
        reg.sync();

        Dataset cars(&m_transport);
        cars.setSql(QStringLiteral("select * from CARS"));
        cars.open();
        data::DataSource source(&cars);
        data::DBGrid grid;
        grid.setDataSource(&source);
        // The title replaces the field name in the printed header, so the PDF must hold "Owner
        // Name" rather than "OWNER".
        grid.setColumnTitle(QStringLiteral("OWNER"), QStringLiteral("Owner Name"));
        TfrPrintwwGridEx printer;
        printer.SetDBGrid(&grid);
        printer.PageHeader.Text = QStringLiteral("Printed cars");

        // A positive return is the CUPS job id that the checks below follow to its output file.
        const int job = printer.PrintReport();
        QVERIFY2(job > 0, qPrintable(m_warnings.join(u'\n')));
        const fk::test::CupsJob done = fk::test::waitForCupsJob(job);
        QCOMPARE(done.state, fk::test::kJobCompleted);
        QCOMPARE(done.printer, QStringLiteral("fk-pdf"));
        const QString pdf = fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job);
        QVERIFY(!pdf.isEmpty());
        // pdftotext with "-" as the output writes the extracted text to standard output, which
        // runProgram returns.
        const QString text =
            fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        for (const QString &s : {QStringLiteral("Printed cars"), QStringLiteral("Owner Name"),
                                 QStringLiteral("Alpha"), QStringLiteral("O'Brien; Sons")})
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
    }

    void usageNotSetUp()
    {
        Dataset cars(&m_transport);
        cars.setSql(QStringLiteral("select * from CARS"));
        cars.open();
        data::DataSource source(&cars);
        data::DBGrid grid;
        grid.setDataSource(&source);
        TfrPrintwwGridEx printer;
        printer.SetDBGrid(&grid);
        // With no printer written for the usage, PrintReport returns 0 instead of a job id and
        // reports through the warning callback.
        QCOMPARE(printer.PrintReport(), 0);
        QVERIFY(!m_warnings.isEmpty());
        // The report itself was prepared: the preview can still show it.
        QVERIFY(printer.PreparedReport());
    }

private:
    // Created with the test object, so its folder exists before initTestCase checks it and is
    // deleted when the object is destroyed.
    QTemporaryDir m_home;
    MemoryTransport m_transport;
    QStringList m_warnings;
};

QTEST_MAIN(TestGridPrintPrint)

#include "test_gridprint_print.moc"
