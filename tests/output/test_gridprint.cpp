// The grid printer over a data grid of an in-memory dataset: the report it builds (reference
// dumps), its CSV and XLS bytes, column numbering, row numbers of a two-pass report, a PDF read
// back as text, the preview window's CSV and XLS items, and the delimited export of a report.

#include "frame/appuser.h"
#include "harness/smalldisk.h"
#include "frame/ucl/runfolders.h"
#include "output/delimitedexport.h"
#include "output/frfpreview.h"
#include "output/gridprinter.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"
#include "platform/report/pdfexport.h"
#include "platform/report/previewwidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace net;

namespace {

const QString kLongText = QString(300, u'x');

// One record of a BIFF stream as the test reads it back.
struct BiffRecord
{
    quint16 id = 0;
    QByteArray body;
};

QList<BiffRecord> readBiff(const QByteArray &bytes)
{
    QList<BiffRecord> out;
    int pos = 0;
    while (pos + 4 <= bytes.size()) {
        BiffRecord r;
        r.id = qFromLittleEndian<quint16>(bytes.constData() + pos);
        const int length = qFromLittleEndian<quint16>(bytes.constData() + pos + 2);
        if (pos + 4 + length > bytes.size())
            throw std::runtime_error("truncated record");
        r.body = bytes.mid(pos + 4, length);
        out << r;
        pos += 4 + length;
    }
    if (pos != bytes.size())
        throw std::runtime_error("trailing bytes");
    return out;
}

// A cell of the worksheet: "L:text" for a label, "N:value" for a number.
QMap<QPair<int, int>, QString> biffCells(const QList<BiffRecord> &records)
{
    QMap<QPair<int, int>, QString> cells;
    for (const BiffRecord &r : records) {
        if (r.id != 0x0203 && r.id != 0x0204)
            continue;
        const int row = qFromLittleEndian<quint16>(r.body.constData());
        const int col = qFromLittleEndian<quint16>(r.body.constData() + 2);
        if (r.id == 0x0203) {
            const quint64 bits = qFromLittleEndian<quint64>(r.body.constData() + 6);
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            cells[{row, col}] = QStringLiteral("N:") + QString::number(v, 'g', 15);
        } else {
            const int n = qFromLittleEndian<quint16>(r.body.constData() + 6);
            cells[{row, col}] = QStringLiteral("L:") + QString::fromLatin1(r.body.mid(8, n));
        }
    }
    return cells;
}

QString goldenPath(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("FK_SOURCE_DIR")))
        .filePath(QStringLiteral("tests/output/golden/") + name);
}

void compareGolden(const QString &name, const QString &actual)
{
    QFile file(goldenPath(name));
    if (qEnvironmentVariable("FK_UPDATE_GOLDEN") == u"1") {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(goldenPath(name)));
    const QString expected = QString::fromUtf8(file.readAll());
    QCOMPARE(actual, expected);
}

} // namespace

class TestGridPrint : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MemoryTransport> transport;
    std::unique_ptr<Dataset> dataset;
    std::unique_ptr<data::DataSource> source;
    std::unique_ptr<data::DBGrid> grid;
    std::unique_ptr<TfrPrintwwGridEx> printer;

    QByteArray csv(bool header, const QString &delimiter)
    {
        return printer->CsvBytes(header, delimiter);
    }

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("TMPDIR", QFile::encodeName(m_home.path()));
        ucl::InitRunFolders(QStringLiteral("gridprinttest"));
    }

    void cleanupTestCase() { ucl::RemoveRunFolders(); }

    void init()
    {
        transport = std::make_unique<MemoryTransport>();
        transport->addTable(
            QStringLiteral("CARS"),
            {{QStringLiteral("ID"), FieldType::Integer},
             {QStringLiteral("OWNER"), FieldType::Text, 300},
             {QStringLiteral("AMOUNT"), FieldType::Decimal, 0, 12, 2},
             {QStringLiteral("NOTE"), FieldType::Text},
             {QStringLiteral("SECRET"), FieldType::Text}},
            {{qint64(1), QStringLiteral("Alpha"), QStringLiteral("1234.50"),
              QStringLiteral("plain"), QStringLiteral("s1")},
             {qint64(2), QStringLiteral("Semi;colon"), QVariant(), QStringLiteral("say \"hi\""),
              QStringLiteral("s2")},
             {qint64(3), QStringLiteral("Comma, Inc"), QStringLiteral("-5.25"),
              QStringLiteral("O'Brien [x]"), QStringLiteral("s3")},
             {qint64(4), kLongText, QStringLiteral("0"), QString(), QStringLiteral("s4")}});
        dataset = std::make_unique<Dataset>(transport.get());
        dataset->setSql(QStringLiteral("select * from CARS"));
        dataset->fieldSettings(QStringLiteral("AMOUNT"))
            .setDisplayFormat(QStringLiteral("$#,##0.00"));
        dataset->open();
        source = std::make_unique<data::DataSource>(dataset.get());
        grid = std::make_unique<data::DBGrid>();
        grid->setObjectName(QStringLiteral("gridMain"));
        grid->setDataSource(source.get());
        grid->setColumnTitle(QStringLiteral("OWNER"), QStringLiteral("Owner Name"));
        grid->setColumnVisible(QStringLiteral("SECRET"), false);
        grid->setColumnWidth(QStringLiteral("ID"), 40);
        grid->setColumnWidth(QStringLiteral("OWNER"), 150);
        grid->setColumnWidth(QStringLiteral("AMOUNT"), 90);
        grid->setColumnWidth(QStringLiteral("NOTE"), 120);
        printer = std::make_unique<TfrPrintwwGridEx>();
        printer->SetDBGrid(grid.get());
        printer->Now = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0));
    }

    void cleanup()
    {
        printer.reset();
        grid.reset();
        source.reset();
        dataset.reset();
        transport.reset();
    }

    // The visible columns in display order with the grid's titles; every line ends with the
    // delimiter, rows start with CR LF, fields with the delimiter or a quote are quoted.
    void csvBytes_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray longText(300, 'x');
        QTest::newRow("semicolon, titles") << true << QStringLiteral(";")
                                           << QByteArray("ID;Owner Name;AMOUNT;NOTE;"
                                                         "\r\n1;Alpha;$1,234.50;plain;"
                                                         "\r\n2;\"Semi;colon\";;\"say \"\"hi\"\"\";"
                                                         "\r\n3;Comma, Inc;-$5.25;O'Brien [x];"
                                                         "\r\n4;" +
                                                         longText + ";$0.00;;");
        QTest::newRow("comma, no titles") << false << QStringLiteral(",")
                                          << QByteArray("\r\n1,Alpha,\"$1,234.50\",plain,"
                                                        "\r\n2,Semi;colon,,\"say \"\"hi\"\"\","
                                                        "\r\n3,\"Comma, Inc\",-$5.25,O'Brien [x],"
                                                        "\r\n4," +
                                                        longText + ",$0.00,,");
    }
    void csvBytes()
    {
        QFETCH(bool, header);
        QFETCH(QString, delimiter);
        QFETCH(QByteArray, expected);
        QCOMPARE(csv(header, delimiter), expected);
    }

    // Moving a column and choosing columns change the order; a title with the delimiter is
    // quoted; text outside the single-byte code page becomes "?".
    void csvColumnsAndTexts()
    {
        grid->horizontalHeader()->moveSection(3, 0); // NOTE first
        grid->setColumnTitle(QStringLiteral("ID"), QStringLiteral("No; Id"));
        QVERIFY(csv(true, QStringLiteral(";"))
                    .startsWith("NOTE;\"No; Id\";Owner Name;AMOUNT;\r\nplain;1;"));

        printer->SetPrintColumns(
            {QStringLiteral("amount"), QStringLiteral("NOPE"), QStringLiteral("ID")});
        QVERIFY(
            csv(true, QStringLiteral(";")).startsWith("AMOUNT;\"No; Id\";\r\n$1,234.50;1;\r\n"));

        QCOMPARE(gridexport::ToAnsi(QStringLiteral("Caf\u00e9 \u20ac \u4e2d")),
                 QByteArray("Caf\xe9 \x80 ?"));
        QCOMPARE(gridexport::CsvField(QStringLiteral("a\r\nb"), QStringLiteral(",")),
                 QStringLiteral("\"a\r\nb\""));
    }

    // Section styles: the defaults, and copying that keeps the frame width.
    void sections()
    {
        TfrPrintwwGridEx p;
        QCOMPARE(p.Header.Color, QColor(0, 0, 0x80));
        QCOMPARE(p.Header.FontColor, QColor(Qt::white));
        QVERIFY(p.Header.Font.bold);
        QCOMPARE(p.Body.Frame, frAllLines);
        QCOMPARE(p.Title.Frame, 0);
        QCOMPARE(p.Title.Font.size, 12.0);
        QCOMPARE(p.FooterLeft.Text, QStringLiteral("[DATE] [TIME]"));
        QCOMPARE(p.FooterRight.Text, QStringLiteral("Page: [PAGE#] of [TOTALPAGES]"));
        QCOMPARE(p.PageSize, 9);

        TfrAdvSectionParams from;
        from.Font.family = QStringLiteral("Courier");
        from.Color = Qt::yellow;
        from.Frame = frTop | frBottom;
        from.FrameWidth = 3;
        from.Align = TfrAlignment::taRightJustify;
        from.Text = QStringLiteral("x");
        TfrAdvSectionParams to;
        to.Assign(from);
        QCOMPARE(to.Font.family, QStringLiteral("Courier"));
        QCOMPARE(to.Color, QColor(Qt::yellow));
        QCOMPARE(to.Frame, frTop | frBottom);
        QCOMPARE(to.FrameWidth, 1.0f);
        QCOMPARE(to.Align, TfrAlignment::taRightJustify);
        QCOMPARE(to.Text, QStringLiteral("x"));
    }

    // The worksheet: BOF, titles in row 0, rows from 1, numbers as their stored value, an
    // empty number as an empty label, long texts cut to 247 bytes, EOF.
    void xlsBytes()
    {
        const QByteArray bytes = printer->XlsBytes(true);
        QVERIFY(bytes.startsWith(QByteArray::fromHex("0908080000001000"
                                                     "00000000")));
        QVERIFY(bytes.endsWith(QByteArray::fromHex("0a000000")));
        QList<BiffRecord> records;
        try {
            records = readBiff(bytes);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const auto cells = biffCells(records);
        QCOMPARE(cells.size(), 4 + 4 * 4);
        QCOMPARE(cells.value({0, 1}), QStringLiteral("L:Owner Name"));
        QCOMPARE(cells.value({1, 0}), QStringLiteral("N:1"));
        QCOMPARE(cells.value({1, 2}), QStringLiteral("N:1234.5"));
        QCOMPARE(cells.value({2, 1}), QStringLiteral("L:Semi;colon"));
        QCOMPARE(cells.value({2, 2}), QStringLiteral("L:"));
        QCOMPARE(cells.value({2, 3}), QStringLiteral("L:say \"hi\""));
        QCOMPARE(cells.value({3, 2}), QStringLiteral("N:-5.25"));
        QCOMPARE(cells.value({4, 1}), QStringLiteral("L:") + QString(247, u'x'));
        QCOMPARE(cells.value({4, 3}), QStringLiteral("L:"));
        // The long label's record: length 255, text length 247.
        bool sawLong = false;
        for (const BiffRecord &r : records) {
            if (r.id == 0x0204 && r.body.size() == 255) {
                QCOMPARE(qFromLittleEndian<quint16>(r.body.constData() + 6), quint16(247));
                sawLong = true;
            }
        }
        QVERIFY(sawLong);
        // A NUMBER record byte for byte: row 1, column 0, format 0, 1.0.
        QVERIFY(bytes.contains(QByteArray::fromHex("03020e00010000000000000000000000f03f")));

        // Without titles row 0 stays empty.
        const auto plain = biffCells(readBiff(printer->XlsBytes(false)));
        QVERIFY(!plain.contains({0, 0}));
        QCOMPARE(plain.value({1, 1}), QStringLiteral("L:Alpha"));
    }

    // Row and column numbers of the worksheet are 16-bit: a grid with more rows than a
    // worksheet holds is refused before any file is written, rather than wrapped over row 0.
    void xlsRowLimit()
    {
        QList<QVariantList> rows;
        for (int i = 0; i < gridexport::BiffWriter::kMaxRows; ++i)
            rows << QVariantList{qint64(i)};
        transport->addTable(QStringLiteral("MANY"), {{QStringLiteral("ID"), FieldType::Integer}},
                            rows);
        Dataset many(transport.get());
        many.setSql(QStringLiteral("select * from MANY"));
        many.open();
        data::DataSource manySource(&many);
        data::DBGrid manyGrid;
        manyGrid.setDataSource(&manySource);
        TfrPrintwwGridEx manyPrinter;
        manyPrinter.SetDBGrid(&manyGrid);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("many.xls"));
        QVERIFY_THROWS_EXCEPTION(EGridPrintError, manyPrinter.ExportToXLS(file, true));
        QVERIFY(!QFile::exists(file));
        // One row fewer fits: the last row is 65535.
        many.last();
        many.removeCurrentRow();
        const auto cells = biffCells(readBiff(manyPrinter.XlsBytes(true)));
        QCOMPARE(cells.value({65535, 0}), QStringLiteral("N:65534"));
        QCOMPARE(cells.value({0, 0}), QStringLiteral("L:ID"));
    }

    // Files: written whole to the chosen name, replacing an older file; the position of the
    // dataset and its controls are as before.
    void exportFiles()
    {
        QTemporaryDir dir;
        const QString csvFile = dir.filePath(QStringLiteral("cars.csv"));
        const QString xlsFile = dir.filePath(QStringLiteral("cars.xls"));
        {
            QFile old(csvFile);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older and longer content than the export itself "
                      "............................................................................"
                      "............................................................................"
                      "............................................................................"
                      "............................................................................"
                      "..........................");
        }
        dataset->setRecNo(3);
        printer->ExportToCSV(csvFile, true, QStringLiteral(","));
        printer->ExportToXLS(xlsFile, true);
        QFile c(csvFile);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), csv(true, QStringLiteral(",")));
        QFile x(xlsFile);
        QVERIFY(x.open(QIODevice::ReadOnly));
        QCOMPARE(x.readAll(), printer->XlsBytes(true));
        QCOMPARE(dataset->recNo(), 3);
        QVERIFY(!dataset->controlsDisabled());

        // A folder that does not exist: an error naming the file, nothing written.
        const QString missing = dir.filePath(QStringLiteral("none/cars.csv"));
        try {
            printer->ExportToCSV(missing, true, QStringLiteral(","));
            QFAIL("no error");
        } catch (const EGridPrintError &e) {
            QVERIFY(e.text().contains(missing));
        }
        QVERIFY(!dataset->controlsDisabled());

        // A closed dataset: no columns and no rows, but no failure either.
        dataset->close();
        QCOMPARE(csv(true, QStringLiteral(";")), QByteArray());
        const auto closed = printer->PrepareReport();
        QVERIFY(closed);
        QCOMPARE(closed->pageCount(), 1);
        dataset->open();

        // Without a grid: no dataset, no file, no report.
        TfrPrintwwGridEx unbound;
        const QString none = dir.filePath(QStringLiteral("unbound.csv"));
        unbound.ExportToCSV(none, true, QStringLiteral(","));
        unbound.ExportToXLS(none, true);
        QVERIFY(!QFile::exists(none));
        QVERIFY(!unbound.ShowReport());
    }

    // On a full disk holding older files of the names, each export fails with an error naming
    // the file and the system's reason, and the older file stays byte for byte (the CSV and XLS
    // were written as empty files over them and reported done).
    void exportFilesOnAFullDisk()
    {
        QTemporaryDir dir;
        fk::test::SmallDisk disk(dir.filePath(QStringLiteral("full")));
        FK_REQUIRE_MOUNTED(disk);
        const QByteArray older = "an older export, as the user left it";
        const QString csvFile = disk.folder() + QStringLiteral("/cars.csv");
        const QString xlsFile = disk.folder() + QStringLiteral("/cars.xls");
        for (const QString &file : {csvFile, xlsFile}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(older) == older.size());
        }
        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        const QList<QPair<QString, std::function<void()>>> exports = {
            {csvFile, [&] { printer->ExportToCSV(csvFile, true, QStringLiteral(",")); }},
            {xlsFile, [&] { printer->ExportToXLS(xlsFile, true); }},
        };
        for (const auto &[file, write] : exports) {
            QString error;
            try {
                write();
            } catch (const EGridPrintError &e) {
                error = e.text();
            }
            QCOMPARE(error, QStringLiteral("Cannot write the file \"%1\": No space left on device")
                                .arg(file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), older);
        }
        QVERIFY(!dataset->controlsDisabled());
    }

    // Column numbering through the events: the caller's order and titles; a number given
    // twice, or a gap, is "Invalid column numbering" and writes nothing.
    void columnNumbering_data()
    {
        QTest::addColumn<QStringList>("numbers"); // "FIELD=n"; fields not named are left out
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("expected"); // CSV title line, or "error"
        QTest::newRow("reordered") << QStringList{QStringLiteral("NOTE=0"), QStringLiteral("ID=1")}
                                   << 0 << QStringLiteral("t:NOTE;t:ID;");
        QTest::newRow("with an extra column")
            << QStringList{QStringLiteral("ID=0"), QStringLiteral("1=1"), QStringLiteral("OWNER=2")}
            << 1 << QStringLiteral("t:ID;Extra 1;t:OWNER;");
        QTest::newRow("same number twice")
            << QStringList{QStringLiteral("ID=0"), QStringLiteral("OWNER=0")} << 0
            << QStringLiteral("error");
        QTest::newRow("gap") << QStringList{QStringLiteral("ID=0"), QStringLiteral("NOTE=2")} << 0
                             << QStringLiteral("error");
        QTest::newRow("beyond the columns")
            << QStringList{QStringLiteral("ID=5")} << 0 << QStringLiteral("error");
    }
    void columnNumbering()
    {
        QFETCH(QStringList, numbers);
        QFETCH(int, extra);
        QFETCH(QString, expected);
        QHash<QString, int> numberOf;
        for (const QString &entry : numbers)
            numberOf.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1).toInt());
        printer->ExtraColumns = extra;
        printer->OnGetColumnInfo = [&](const QString &field, QString &title, int &n) {
            title = QStringLiteral("t:") + field;
            n = numberOf.value(field, -1);
        };
        printer->OnGetExtraColumnInfo = [&](const QString &text, QString &title, int &n) {
            title = QStringLiteral("Extra ") + text;
            n = numberOf.value(text, -1);
        };
        printer->OnGetCellData = [](TfrCustomPrintGridEx *, int row, int column,
                                    const QString &field, QColor &, report::FontStyle &,
                                    QString &text) {
            if (field == u"1")
                text = QStringLiteral("r%1c%2").arg(row).arg(column);
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.csv"));
        if (expected == u"error") {
            try {
                printer->ExportToCSV(file, true, QStringLiteral(";"));
                QFAIL("no error");
            } catch (const EGridPrintError &e) {
                QCOMPARE(e.text(), QStringLiteral("Invalid column numbering"));
            }
            QVERIFY(!QFile::exists(file));
            QVERIFY_THROWS_EXCEPTION(EGridPrintError, printer->PrepareReport());
            return;
        }
        const QByteArray bytes = csv(true, QStringLiteral(";"));
        QCOMPARE(QString::fromLatin1(bytes.left(bytes.indexOf("\r\n"))), expected);
        if (extra)
            QVERIFY(bytes.contains("\r\n1;r1c1;Alpha;\r\n2;r2c1;\"Semi;colon\";"));
    }

    // A two-pass report numbers its rows from 1 on each pass; the cell hook sees the same
    // numbers on both, and the shading follows them.
    void doublePassRowNumbers()
    {
        printer->DoublePass = true;
        QList<int> rows;
        printer->OnGetCellData = [&](TfrCustomPrintGridEx *, int row, int column, const QString &,
                                     QColor &, report::FontStyle &, QString &) {
            if (column == 0)
                rows << row;
        };
        const auto doc = printer->PrepareReport();
        QVERIFY(doc);
        QCOMPARE(rows, (QList<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    }

    // The report as built: reference dumps of a portrait print with the chooser's choices
    // (shading, titles, footer with the user, brackets in the title printed as they are) and
    // of a grid too wide for the page.
    void reportDump_data()
    {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<bool>("wide");
        QTest::newRow("portrait") << QStringLiteral("gridprint_portrait.txt") << false;
        QTest::newRow("wide") << QStringLiteral("gridprint_wide.txt") << true;
    }
    void reportDump()
    {
        QFETCH(QString, golden);
        QFETCH(bool, wide);
        qvUser().UserName = QStringLiteral("jsmith");
        TGridPrintChoice choice;
        choice.Title = QStringLiteral("Cars [all] of O'Brien");
        printer->ApplyChoice(choice);
        QCOMPARE(printer->FooterCenter.Text, QStringLiteral("jsmith"));
        if (wide) {
            printer->AutoOrientation = true;
            printer->Magnification = 3.0; // wider than a landscape page too
            printer->Title.Text = QStringLiteral("Wide");
        }
        const auto doc = printer->PrepareReport();
        QVERIFY(doc);
        const report::PageLayout &page = printer->Layout().pages.front();
        QCOMPARE(page.landscape, wide);
        // The columns never run past the right margin.
        const qreal right = page.paperSize().width() - page.margins.left() - page.margins.right();
        for (const report::Band &band : page.bands)
            for (const report::ReportObject &obj : band.objects)
                QVERIFY(obj.rect.right() <= right + 0.01);
        compareGolden(golden, doc->dump());
        qvUser().clear();
    }

    // A column the grid shows as a check box prints a check mark for a ticking value and
    // nothing otherwise, never the value; the exports keep the values.
    void checkBoxColumns()
    {
        grid->datasetModel()->setCheckBoxField(QStringLiteral("ID"), 1);
        const auto doc = printer->PrepareReport();
        QVERIFY(doc);
        const QStringList lines = doc->dump().split(u'\n');
        QStringList printed;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(QStringLiteral("  text Cell0 ")))
                continue;
            const QString next = lines.value(i + 1);
            printed << (next.startsWith(QStringLiteral("    ")) ? next.section(u'"', 1, 1) : QString());
        }
        QCOMPARE(printed, (QStringList{QStringLiteral("\u2713"), QString(), QString(), QString()}));
        QVERIFY(csv(false, QStringLiteral(",")).startsWith("\r\n1,Alpha,"));
    }

    // The report as PDF, read back as text.
    void pdfText()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        printer->PageHeader.Text = QStringLiteral("Car list");
        const auto doc = printer->PrepareReport();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
        report::exportPdf(*doc, pdf);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString &s :
             {QStringLiteral("Car list"), QStringLiteral("Owner Name"), QStringLiteral("Alpha"),
              QStringLiteral("$1,234.50"), QStringLiteral("Semi;colon"),
              QStringLiteral("03/05/2024"), QStringLiteral("Page: 1 of 1")})
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
        QVERIFY(!text.contains(QStringLiteral("s2")));
    }

    // The preview window offers CSV and XLS only with a grid printer, and its CSV item in mail
    // mode writes the grid's rows into the run's own folder.
    void previewItems()
    {
        TfrmFRPreview preview;
        printer->SetPreview(
            preview.findChild<report::PreviewWidget *>(QStringLiteral("frPreview1")));
        QVERIFY(printer->ShowReport());
        QVERIFY(printer->Preview()->document());
        preview.SetReportName(QStringLiteral("Cars"));
        preview.OpenPreview(nullptr, printer.get());
        auto *menu = preview.findChild<QMenu *>(QStringLiteral("popFormats"));
        auto *csvItem = preview.findChild<QAction *>(QStringLiteral("itmCSV"));
        auto *xlsItem = preview.findChild<QAction *>(QStringLiteral("itmXLS"));
        QVERIFY(menu && csvItem && xlsItem);
        emit menu->aboutToShow();
        QVERIFY(csvItem->isEnabled());
        QVERIFY(xlsItem->isEnabled());

        QStringList mailed;
        TfrmFRPreview::SetMailSender([&](const QString &, const QString &file) { mailed << file; });
        auto *mail = preview.findChild<QToolButton *>(QStringLiteral("btnEMail"));
        QVERIFY(mail);
        mail->click();
        menu->hide();
        const QString written = preview.itmFormatClick(1);
        QCOMPARE(mailed, QStringList{written});
        QVERIFY(written.startsWith(ucl::RunTempFolder()));
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), csv(true, QStringLiteral(",")));
        TfrmFRPreview::SetMailSender({});
        preview.reject();

        TfrmFRPreview plain;
        plain.OpenPreview(printer->PreparedReport(), nullptr);
        auto *plainMenu = plain.findChild<QMenu *>(QStringLiteral("popFormats"));
        emit plainMenu->aboutToShow();
        QVERIFY(!plain.findChild<QAction *>(QStringLiteral("itmCSV"))->isEnabled());
        QVERIFY(!plain.findChild<QAction *>(QStringLiteral("itmXLS"))->isEnabled());
        plain.reject();
    }

    // The reports window's delimited export: fields side by side, each followed by the
    // delimiter; commas and quotes quoted; an empty text is a blank.
    void delimitedExport()
    {
        report::Document doc;
        report::Page page;
        page.size = {612, 792};
        auto text = [&](qreal x, qreal y, const QStringList &lines) {
            report::TextItem t;
            t.rect = QRectF(x, y, 60, 14);
            t.lines = lines;
            page.items.push_back(t);
        };
        text(400, 50, {QStringLiteral("Total")});
        text(20, 50, {QStringLiteral("Name")});
        text(20, 80, {QStringLiteral("1,200.00")});
        text(200, 80, {});
        text(300, 80, {QStringLiteral("say \"hi\"")});
        text(20, 140, {QStringLiteral("two"), QStringLiteral("lines")});
        doc.pages.push_back(page);

        TfrXLSExport filter;
        QCOMPARE(filter.Delimiter, QChar(u';'));
        QVERIFY(!filter.ShowDialog);
        QCOMPARE(TfrXLSExport::Description(), QStringLiteral("CSV File (*.csv)"));
        QCOMPARE(filter.ExportBytes(doc),
                 QByteArray("Name;Total;\r\n\"1,200.00\"; ;\"say \"\"hi\"\"\";\r\ntwo lines;\r\n"));
        filter.KillEmptyLines = false;
        // Lines of 14 design units: the texts at 50, 80 and 140 points are on lines 5, 7 and 13.
        QCOMPARE(filter.ExportBytes(doc),
                 QByteArray("Name;Total;\r\n\r\n\"1,200.00\"; ;\"say \"\"hi\"\"\";\r\n"
                            "\r\n\r\n\r\n\r\n\r\ntwo lines;\r\n"));

        // Code pages: Windows-1252 by default, the DOS code page on request.
        report::Document accents;
        report::Page accentPage;
        report::TextItem cafe;
        cafe.lines = QStringList{QStringLiteral("Caf\u00e9")};
        accentPage.items.push_back(cafe);
        accents.pages.push_back(accentPage);
        QCOMPARE(TfrXLSExport().ExportBytes(accents), QByteArray("Caf\xe9;\r\n"));
        TfrXLSExport oem;
        oem.ConvertToOEM = true;
        QCOMPARE(oem.ExportBytes(accents), QByteArray("Caf\x82;\r\n"));

        // A prepared grid report through the filter, written to a file.
        const auto grid = printer->PrepareReport();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.csv"));
        TfrXLSExport().Export(*grid, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.contains("ID;Owner Name;AMOUNT;NOTE;\r\n"), bytes.constData());
        QVERIFY2(bytes.contains("1;Alpha;\"$1,234.50\";plain;\r\n"), bytes.constData());
        QVERIFY2(bytes.contains("2;\"Semi;colon\"; ;\"say \"\"hi\"\"\";\r\n"), bytes.constData());
    }
};

QTEST_MAIN(TestGridPrint)

#include "test_gridprint.moc"
