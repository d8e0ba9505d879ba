// Printers, trays and jobs against the local CUPS with the test queues of
// scripts/cups-test-setup (fk-pdf, fk-trays, fk-rejecting), all on the
// cups-pdf backend: every job ends as a PDF file that the test reads back.
#include "platform/print/job.h"
#include "platform/print/printerror.h"
#include "platform/print/printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cups/cups.h>

namespace tc = print::traycode;

namespace {

// Runs a program with an argument list; its standard output.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The output folder of a cups-pdf queue: the `Out` setting of its own
// configuration file, else of the shared one.
QString cupsPdfOutFolder(const QString &queue)
{
    for (const QString &path : {QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue),
                                QStringLiteral("/etc/cups/cups-pdf.conf")}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QLatin1String("Out ")))
                return line.mid(4).trimmed();
        }
    }
    return {};
}

// The attributes of a job as the scheduler keeps them (Get-Job-Attributes),
// read independently of the code under test.
struct JobAttributes
{
    int state = 0;
    int copies = 0;
    QString inputSlot;
    QString mediaSource;
    QString stateMessage;
};

JobAttributes jobAttributes(int id)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    const char *const all[] = {"all"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  all);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    JobAttributes out;
    if (!response)
        return out;
    auto text = [response](const char *name) {
        ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_ZERO);
        return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
    };
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        out.state = ippGetInteger(a, 0);
    if (ipp_attribute_t *a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER))
        out.copies = ippGetInteger(a, 0);
    out.inputSlot = text("InputSlot");
    out.mediaSource = text("media-source");
    out.stateMessage = text("job-printer-state-message");
    ippDelete(response);
    return out;
}

// Waits until the job has left the queue; its final attributes.
JobAttributes waitForJob(int id)
{
    QElapsedTimer clock;
    clock.start();
    JobAttributes a;
    while (clock.elapsed() < 90000) {
        a = jobAttributes(id);
        if (a.state >= IPP_JSTATE_CANCELED)
            break;
        QThread::msleep(200);
    }
    return a;
}

QString findJobOutput(const QString &folder, int id)
{
    // The queue's configuration labels files "job_<id>-<title>.pdf"; the stock
    // driver's own label option can turn that into "<title>-job_<id>.pdf".
    const QStringList files = QDir(folder).entryList(
        {QStringLiteral("job_%1-*.pdf").arg(id), QStringLiteral("*-job_%1.pdf").arg(id)},
        QDir::Files);
    return files.isEmpty() ? QString() : QDir(folder).filePath(files.first());
}

} // namespace

class PrintCupsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printersAreListed();
    void defaultPrinterIsTheSchedulers();
    void traysOfThePpdWithCodes();
    void traysOfAPrinterWithoutTrays();
    void traysOfAnUnknownPrinter();
    void jobReachesThePrinter_data();
    void jobReachesThePrinter();
    void jobErrors_data();
    void jobErrors();
    void refusedJobCarriesTheSchedulersMessage();

private:
    QTemporaryDir m_tmp;    // TMPDIR of the test: where jobs render by default
    QTemporaryDir m_jobTmp; // the folder some jobs are given
};

void PrintCupsTest::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_jobTmp.isValid());
    // Jobs render into the temp folder; a private one shows that they clean up.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    QCOMPARE(QDir::tempPath(), m_tmp.path());
}

void PrintCupsTest::printersAreListed()
{
    const QStringList names = print::printerNames();
    QVERIFY2(names.contains(QStringLiteral("fk-pdf")), qPrintable(names.join(u',')));
    QVERIFY(names.contains(QStringLiteral("fk-trays")));
    QVERIFY(print::isInstalled(QStringLiteral("fk-trays")));
    QVERIFY(!print::isInstalled(QStringLiteral("fk-trays-none")));
    QVERIFY(!print::isInstalled(QString()));
}

void PrintCupsTest::defaultPrinterIsTheSchedulers()
{
    // lpstat -d: "system default destination: NAME"
    const QString out = run(QStringLiteral("lpstat"), {QStringLiteral("-d")});
    const QString marker = QStringLiteral("system default destination: ");
    const qsizetype at = out.indexOf(marker);
    QVERIFY2(at >= 0, qPrintable(out));
    const QString expected = out.mid(at + marker.size()).section(u'\n', 0, 0).trimmed();
    QCOMPARE(print::defaultPrinter(), expected);
    QVERIFY(print::isInstalled(expected));
}

void PrintCupsTest::traysOfThePpdWithCodes()
{
    const QList<print::Tray> trays = print::trays(QStringLiteral("fk-trays"));
    const struct
    {
        const char *choice;
        const char *text;
        int code;
    } expected[] = {
        {"Auto", "Automatically Select", tc::Auto},
        {"Upper", "Upper Tray", tc::Upper},
        {"Lower", "Lower Tray", tc::Lower},
        {"Manual", "Manual Feed", tc::Manual},
        {"Envelope", "Envelope Feeder", tc::Envelope},
        {"Tray5", "Side Feeder", tc::FirstCustom + 5},
        {"PhotoTray", "Photo Tray", tc::FirstCustom + 6},
    };
    QCOMPARE(trays.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < trays.size(); ++i) {
        QCOMPARE(trays[i].option, QStringLiteral("InputSlot"));
        QCOMPARE(trays[i].choice, QString::fromUtf8(expected[i].choice));
        QCOMPARE(trays[i].text, QString::fromUtf8(expected[i].text));
        QCOMPARE(trays[i].code, expected[i].code);
        QCOMPARE(trays[i].isDefault, i == 0);
    }
    // Codes are stable from one reading to the next.
    QCOMPARE(print::trays(QStringLiteral("fk-trays")), trays);
}

void PrintCupsTest::traysOfAPrinterWithoutTrays()
{
    // The stock cups-pdf driver offers no paper source.
    QVERIFY(print::trays(QStringLiteral("fk-pdf")).isEmpty());
}

void PrintCupsTest::traysOfAnUnknownPrinter()
{
    try {
        print::trays(QStringLiteral("fk-trays-none"));
        QFAIL("no error for a printer that is not installed");
    } catch (const print::Error &e) {
        QVERIFY2(e.message().contains(QStringLiteral("fk-trays-none")), qPrintable(e.message()));
    }
}

void PrintCupsTest::jobReachesThePrinter_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("trayCode");
    QTest::addColumn<QString>("trayName");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("expectedSlot");
    QTest::addColumn<int>("expectedPages");

    // fk-trays has no hardware copies, so the filters repeat the two pages
    // per copy; the stock driver leaves copies to the device.
    QTest::newRow("tray by code") << "fk-trays" << tc::Lower << QString() << 3 << "Lower" << 6;
    QTest::newRow("custom tray by code")
        << "fk-trays" << tc::FirstCustom + 6 << QString() << 1 << "PhotoTray" << 2;
    QTest::newRow("tray by driver name wins over code")
        << "fk-trays" << tc::Upper << "Envelope Feeder" << 2 << "Envelope" << 4;
    QTest::newRow("tray by choice keyword")
        << "fk-trays" << tc::Auto << "manual" << 1 << "Manual" << 2;
    QTest::newRow("unknown tray name falls back to the code")
        << "fk-trays" << tc::Upper << "Tray 9" << 1 << "Upper" << 2;
    QTest::newRow("automatic tray") << "fk-trays" << tc::Auto << QString() << 1 << "Auto" << 2;
    QTest::newRow("legacy automatic code")
        << "fk-trays" << tc::AutoLegacy << QString() << 1 << "Auto" << 2;
    QTest::newRow("no trays, automatic")
        << "fk-pdf" << tc::Auto << QString() << 2 << QString() << 2;
}

void PrintCupsTest::jobReachesThePrinter()
{
    QFETCH(QString, printer);
    QFETCH(int, trayCode);
    QFETCH(QString, trayName);
    QFETCH(int, copies);
    QFETCH(QString, expectedSlot);
    QFETCH(int, expectedPages);

    const QString outFolder = cupsPdfOutFolder(printer);
    QVERIFY2(!outFolder.isEmpty(), "cups-pdf output folder not configured");
    // Digits only: letter pairs such as "ff" are set as one ligature glyph,
    // which comes back from the PDF as one unknown character.
    const QString marker =
        QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));

    int id = 0;
    {
        print::Job job({printer, trayCode, trayName, copies, QStringLiteral("fendrake test"),
                        m_jobTmp.path(), QString()});
        QPainter &p = job.painter();
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        p.drawText(QPointF(300, 600), QStringLiteral("First page %1").arg(marker));
        job.newPage();
        job.painter().drawText(QPointF(300, 600), QStringLiteral("Second page %1").arg(marker));
        id = job.submit();
    }
    QVERIFY(id > 0);
    QVERIFY2(QDir(m_jobTmp.path()).isEmpty(), "the job's temporary file was left behind");

    const JobAttributes a = waitForJob(id);
    QVERIFY2(a.state == IPP_JSTATE_COMPLETED,
             qPrintable(QStringLiteral("job state %1: %2").arg(a.state).arg(a.stateMessage)));
    QCOMPARE(a.copies, copies);
    QCOMPARE(a.inputSlot, expectedSlot);
    QCOMPARE(a.mediaSource, QString());

    // cups-pdf names its file "job_<id>-<title>.pdf" and writes it when the
    // backend ends, just before the job completes.
    QString pdf;
    QTRY_VERIFY_WITH_TIMEOUT(!(pdf = findJobOutput(outFolder, id)).isEmpty(), 10000);
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("First page %1").arg(marker)),
             qPrintable(marker + u' ' + text));
    QVERIFY2(text.contains(QStringLiteral("Second page %1").arg(marker)), qPrintable(text));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(
        info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(expectedPages))),
        qPrintable(info));
    QFile::remove(pdf);
}

void PrintCupsTest::jobErrors_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("trayCode");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("message");

    QTest::newRow("not installed") << "fk-trays-none" << tc::Auto << 1 << "not installed";
    QTest::newRow("tray code unknown to the printer")
        << "fk-trays" << tc::Cassette << 1 << "no paper tray with code 14";
    QTest::newRow("tray code on a printer without trays")
        << "fk-pdf" << tc::Upper << 1 << "no paper tray with code 1";
    QTest::newRow("no copies") << "fk-trays" << tc::Auto << 0 << "number of copies";
    QTest::newRow("too many copies") << "fk-trays" << tc::Auto << 1001 << "number of copies";
}

void PrintCupsTest::jobErrors()
{
    QFETCH(QString, printer);
    QFETCH(int, trayCode);
    QFETCH(int, copies);
    QFETCH(QString, message);
    {
        print::Job job(
            {printer, trayCode, QString(), copies, QStringLiteral("fendrake error"), QString(),
             QString()});
        job.painter().drawText(QPointF(100, 100), QStringLiteral("never printed"));
        try {
            job.submit();
            QFAIL("the job was accepted");
        } catch (const print::Error &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }
    QVERIFY(QDir(m_tmp.path()).isEmpty());
}

void PrintCupsTest::refusedJobCarriesTheSchedulersMessage()
{
    print::Job job({QStringLiteral("fk-rejecting"), tc::Auto, QString(), 1,
                    QStringLiteral("fendrake refused"), QString(), QString()});
    job.painter().drawText(QPointF(100, 100), QStringLiteral("refused"));
    try {
        job.submit();
        QFAIL("a queue that rejects jobs took one");
    } catch (const print::Error &e) {
        // The scheduler's own reason, not a generic failure.
        QVERIFY2(e.message().contains(QStringLiteral("fk-rejecting")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("not accepting")), qPrintable(e.message()));
    }
}

QTEST_MAIN(PrintCupsTest)
#include "tst_print_cups.moc"
