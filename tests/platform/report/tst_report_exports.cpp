// Renderers of the prepared document: PDF, text, CSV and images. They never change it.

#include "report_test_support.h"

#include "harness/smalldisk.h"

#include "platform/report/painterrenderer.h"
#include "platform/report/pdfexport.h"
#include "platform/report/report.h"
#include "platform/report/reporterror.h"
#include "platform/report/textexport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace report {
namespace {

// A fixed clock for the cars report, handed to Report::setNow, so any time or date the layout
// prints is the same on every run.
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 30, 0));

// Builds the cars report shared by several tests. It loads the layout, binds the "Cars" cursor,
// sets a variable and a memo text, fixes the clock and prepares. The cursor is destroyed when this
// returns, yet callers go on using the returned Document, so the tests rely on the prepared pages
// standing on their own.
Document carsDocument()
{
    auto cars = test::carsCursor();
    Report r;
    r.loadFile(test::layoutPath(QStringLiteral("cars_by_state.frf")));
    r.setDataSource(QStringLiteral("Cars"), cars.get());
    // The variable's value is an expression, not plain text: a quoted text with a lone quote
    // inside. The PDF test expects the text between the outer quotes in the title.
    r.setVariable(QStringLiteral("USERNAME"), QStringLiteral("'O'Brien'"));
    r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("First quarter"));
    r.setNow(kNow);
    return r.prepare();
}

// Runs an external tool and returns its standard output. If it times out after 30 s, fails to
// start or exits non-zero, it returns a marker holding the program name and its standard error
// instead of throwing. The callers' contains() checks then fail and print that marker.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ReportExports, PdfHoldsEveryPageAndItsText)
{
    const Document doc = carsDocument();
    // A dump taken before the export, compared after it to prove exportPdf does not change the
    // document.
    const QString before = doc.dump();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cars.pdf"));
    exportPdf(doc, file);
    EXPECT_EQ(doc.dump(), before); // the renderer left the document alone

    // pdfinfo reports the page count, page size and title, which the checks below pick out with
    // regular expressions.
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    EXPECT_EQ(pages.captured(1).toInt(), doc.pageCount());
    // 400 x 300 is the layout's page size in points, carried into the PDF unchanged.
    EXPECT_TRUE(info.contains(QStringLiteral("400 x 300 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Cars by state\n"))))
        << info.toStdString();

    // Each page is extracted on its own with -f/-l, so a footer "Page p of n" only counts if it
    // sits on page p. The "-" argument sends the text to standard output.
    for (int p = 1; p <= doc.pageCount(); ++p) {
        const QString text =
            run(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(p),
                 QStringLiteral("-l"), QString::number(p), file, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(doc.pageCount())))
            << text.toStdString();
        // The title and the formatted amount are only looked for on the first page.
        if (p == 1) {
            EXPECT_TRUE(text.contains(QStringLiteral("Cars by state for O'Brien")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("1,250.50")));
        }
    }
    // The grand total is searched in the whole file, so it may fall on any page.
    const QString all = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(all.contains(QStringLiteral("Grand total: $23,188.83"))) << all.toStdString();
}

TEST(ReportExports, PrinterGetsEachPageOnItsPaper)
{
    // A landscape Letter report and the cars report in one document, printed through a
    // QPrinter in PDF mode: each page keeps its own paper and orientation.
    const QByteArray json = R"({"format": "fendrake-report", "version": 1, "title": "Wide",
      "pages": [{"paper": "Letter", "orientation": "landscape",
        "bands": [{"kind": "reportTitle", "height": 20, "objects": [
          {"type": "memo", "name": "memWide", "x": 0, "y": 0, "width": 400, "height": 20,
           "text": "Landscape [PAGE#]", "font": {"family": "DejaVu Sans", "size": 10}}]}]}]})";
    // A Letter page in landscape must come out as 792 x 612 points, width and height swapped from
    // portrait. The assertion checks this before any printing.
    Report wide(Layout::fromJson(json));
    Document doc = wide.prepare();
    ASSERT_EQ(doc.pages.front().size, QSizeF(792, 612));
    // The cars pages are copied in after the wide page, giving a document whose pages differ in
    // size and orientation.
    for (Page &page : carsDocument().pages)
        doc.pages.push_back(page);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // The arguments 1 and 2 are expected to print exactly two pages: the wide page, then the first
    // cars page.
    printDocument(doc, printer, 1, 2);
    // With -f and -l, pdfinfo lists each page's size, so both pages' sizes can be checked.
    const QString info =
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("2"), file});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\n"))))
        << info.toStdString();
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+792 x 612 pts"))))
        << info.toStdString();
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Page\\s+2 size:\\s+400 x 300 pts"))))
        << info.toStdString();
    // Full-page mode: the text sits at its place from the paper's corner, not shifted by
    // the printer's margins.
    const QString text =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), file, QStringLiteral("-")});
    // -bbox writes one element per word with its box in points. The regex takes xMin and yMin of
    // the word "Landscape".
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Landscape<"))
            .match(text);
    ASSERT_TRUE(word.hasMatch()) << text.toStdString();
    // Positions are measured from the paper's corner, with a tolerance of 1 point across and 2
    // points down.
    EXPECT_NEAR(word.captured(1).toDouble(), 36 + 2, 1.0);
    EXPECT_NEAR(word.captured(2).toDouble(), 36 + 2, 2.0);
}

TEST(ReportExports, PdfPicturesAreJpeg)
{
    // An opaque solid image, stored as PNG bytes in the LOGO field, so the test sees a picture
    // arrive in a format other than JPEG.
    QImage logo(64, 32, QImage::Format_ARGB32);
    logo.fill(QColor(30, 120, 200, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // A one-row cursor whose field names match what the car_label layout reads.
    MemoryCursor label({QStringLiteral("OWNER"), QStringLiteral("CTRL_NUM"), QStringLiteral("VIN"),
                        QStringLiteral("LOGO")});
    // The owner text holds non-ASCII characters, a diaeresis and a euro sign, so the extracted PDF
    // text proves they survive the round trip. The layout turns CTRL_NUM 12345 into the text
    // checked below.
    label.addRow(
        {QString::fromUtf8("Zoë O'Brien €"), 12345, QStringLiteral("1HGCM82633A004352"), png});
    Report r;
    r.loadFile(test::layoutPath(QStringLiteral("car_label.frf")));
    r.setDataSource(QStringLiteral("Label"), &label);
    const Document doc = r.prepare();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("label.pdf"));
    exportPdf(doc, file);
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // /DCTDecode is the PDF filter name for JPEG data. It appears as plain bytes in the object
    // dictionaries, so a raw byte search is enough to find it.
    EXPECT_TRUE(bytes.contains("/DCTDecode"));
    const QString text = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QString::fromUtf8("Zoë O'Brien €"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4000012345")));
}

// Exporting into a folder that does not exist must raise ReportError whose message names the file.
TEST(ReportExports, PdfToAMissingFolderFails)
{
    const Document doc = carsDocument();
    QTemporaryDir dir;
    try {
        exportPdf(doc, dir.filePath(QStringLiteral("no/such/folder/cars.pdf")));
        // Only reached when exportPdf returned without throwing.
        FAIL() << "no error";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cars.pdf"))) << e.message().toStdString();
    }
}

// On a full disk an export fails with the system's reason and leaves the older file of its
// name byte for byte (the PDF export had emptied it before writing, the CSV export had put an
// empty file in its place and said nothing).
TEST(ReportExports, AFullDiskLeavesTheOlderFile)
{
    const Document doc = carsDocument();
    QTemporaryDir dir;
    // A small disk mounted inside the temporary folder, so filling it does not touch the real
    // disk.
    fk::test::SmallDisk disk(dir.filePath(QStringLiteral("disk")));
    FK_GTEST_REQUIRE_MOUNTED(disk);
    const QByteArray older = "the older export, as the user left it";
    // Pairs of a file name and the export that writes it. The lambdas hold doc by reference, and
    // doc outlives the list. CSV goes through writeExportFile with the bytes from exportCsv.
    const QList<QPair<QString, std::function<void(const QString &)>>> exports = {
        {QStringLiteral("cars.pdf"), [&doc](const QString &file) { exportPdf(doc, file); }},
        {QStringLiteral("cars.csv"),
         [&doc](const QString &file) { writeExportFile(file, exportCsv(doc)); }},
    };
    // Both older files are written before the disk is filled, so each export later finds an
    // existing file of its name.
    for (const auto &[name, write] : exports) {
        QFile f(QDir(disk.folder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(older) == older.size());
    }
    // Takes the remaining space. If it cannot, disk.error() gives the reason.
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.error());
    for (const auto &[name, write] : exports) {
        const QString file = QDir(disk.folder()).filePath(name);
        try {
            // ADD_FAILURE rather than FAIL, so a missing error still lets the loop check the file
            // contents and the other export.
            write(file);
            ADD_FAILURE() << "no error for " << qPrintable(name);
        } catch (const ReportError &e) {
            // The message must hold the full path and end with the system's text for a full
            // device.
            EXPECT_TRUE(e.message().contains(file) &&
                        e.message().endsWith(QStringLiteral(": No space left on device")))
                << qPrintable(e.message());
        }
        // Whatever happened, the file must still hold the older bytes exactly.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), older) << qPrintable(name);
    }
    // Hidden files are listed too, so a temporary or partly written file left beside the two
    // exports makes the list differ.
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("cars")),
              (QStringList{QStringLiteral("cars.csv"), QStringLiteral("cars.pdf")}));
}

TEST(ReportExports, TextAndCsvMatchReferences)
{
    const Document doc = carsDocument();
    // Compares the plain text and the default CSV with reference files.
    test::expectGolden(QStringLiteral("cars_by_state.txt"), exportText(doc));
    test::expectGolden(QStringLiteral("cars_by_state.csv"), QString::fromUtf8(exportCsv(doc)));
    // The trailing layout ends every field with ';' and, with quoteComma, quotes fields that
    // contain a comma. The CSV cases below show both.
    CsvOptions trailing;
    trailing.layout = CsvOptions::Layout::Trailing;
    trailing.quoteComma = true;
    test::expectGolden(QStringLiteral("cars_by_state_trailing.csv"),
                       QString::fromUtf8(exportCsv(doc, trailing)));
}

// One line of texts, placed by hand, to pin the delimited layouts down.
Document oneLine(const QList<QPair<qreal, QString>> &texts)
{
    // Every text gets a 40 x 12 box at y = 20, so all items fall on one row and only x decides
    // their order and columns.
    Document doc;
    Page page;
    page.size = QSizeF(600, 100);
    for (const auto &[x, text] : texts) {
        TextItem t;
        t.rect = QRectF(x, 20, 40, 12);
        if (!text.isEmpty()) // an empty memo is a text without lines
            t.lines = QStringList{text};
        t.lineHeight = 10;
        page.items.push_back(t);
    }
    doc.pages.push_back(page);
    return doc;
}

TEST(ReportExports, CsvQuotingAndColumns)
{
    // Each case holds the texts with their x positions, the layout and the comma rule, and the
    // exact bytes expected. Fields are separated by ';', lines end in CRLF, and fields holding ';'
    // or '"' are quoted with inner quotes doubled. In the case "A" at 0 and "B" at 101, the extra
    // step leaves one empty field: "A;;B".
    struct
    {
        QList<QPair<qreal, QString>> texts;
        CsvOptions::Layout layout;
        bool quoteComma;
        const char *expected;
    } cases[] = {
        {{{0, QStringLiteral("Name")}, {300, QStringLiteral("Total")}},
         CsvOptions::Layout::Trailing,
         true,
         "Name;Total;\r\n"},
        {{{0, QStringLiteral("Amount")}, {60, QStringLiteral("1,200.00")}},
         CsvOptions::Layout::Trailing,
         true,
         "Amount;\"1,200.00\";\r\n"},
        {{{0, QStringLiteral("Amount")}, {60, QStringLiteral("1,200.00")}},
         CsvOptions::Layout::FixedColumns,
         false,
         "Amount;1,200.00\r\n"},
        {{{0, QStringLiteral("a;b")}, {60, QStringLiteral("say \"hi\";")}},
         CsvOptions::Layout::FixedColumns,
         false,
         "\"a;b\";\"say \"\"hi\"\";\"\r\n"},
        // Texts two column steps apart keep an empty field between them.
        {{{0, QStringLiteral("A")}, {101, QStringLiteral("B")}},
         CsvOptions::Layout::FixedColumns,
         false,
         "A;;B\r\n"},
        {{{0, QStringLiteral("A")}, {10, QStringLiteral("B")}},
         CsvOptions::Layout::FixedColumns,
         false,
         "A;B\r\n"},
        // An empty text object is a field of one blank in the trailing layout only.
        {{{0, QStringLiteral("Name")}, {60, QString()}, {120, QStringLiteral("Total")}},
         CsvOptions::Layout::Trailing,
         true,
         "Name; ;Total;\r\n"},
        {{{0, QStringLiteral("Name")}, {60, QString()}, {120, QStringLiteral("Total")}},
         CsvOptions::Layout::FixedColumns,
         false,
         "Name;;Total\r\n"},
    };
    // Each case starts from default options, so only layout and quoteComma differ between cases.
    for (const auto &c : cases) {
        CsvOptions options;
        options.layout = c.layout;
        options.quoteComma = c.quoteComma;
        EXPECT_EQ(exportCsv(oneLine(c.texts), options).toStdString(), c.expected);
    }
}

TEST(ReportExports, TextStaysInsideItsBox)
{
    // A long text that may not wrap is cut at the sides of its memo when drawn; the exports
    // still carry all of it.
    const QByteArray json = R"json({"format": "fendrake-report", "version": 1,
      "pages": [{"width": 300, "height": 100, "margins": {"left": 0, "top": 0, "right": 0, "bottom": 0},
        "bands": [{"kind": "reportTitle", "height": 30, "objects": [
          {"type": "memo", "name": "memLong", "x": 20, "y": 10, "width": 60, "height": 14,
           "wordWrap": false, "text": "WWWWWWWWWWWWWWWWWWWWWWWWWWWW",
           "font": {"family": "DejaVu Sans", "size": 10}}]}]}]})json";
    Report r(Layout::fromJson(json));
    const Document doc = r.prepare();
    // At 144 dpi one point is two pixels. The memo's right edge at 20 + 60 = 80 pt is pixel 160,
    // so x < 161 counts as inside.
    const QImage image = renderPageToImage(doc.pages[0], 144);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts as ink only when its gray is 128 or less; lighter anti-aliased edges
            // are skipped.
            if (qGray(image.pixel(x, y)) > 128)
                continue;
            (x < 2 * 80 + 1 ? inside : outside) += 1;
        }
    }
    // More than 100 ink pixels prove the text was drawn. None beyond the right edge prove it was
    // cut there. The left side is not checked.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    // The text export carries the full string even though the drawing cuts it.
    EXPECT_TRUE(exportText(doc).contains(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWW")));
}

TEST(ReportExports, PageImage)
{
    const Document doc = carsDocument();
    const QImage image = renderPageToImage(doc.pages[0], 150);
    // At 150 dpi: 400 * 150 / 72 = 833.33, rounded up to 834 pixels wide, and 300 * 150 / 72 =
    // exactly 625 pixels high.
    EXPECT_EQ(image.size(), QSize(qCeil(400 * 150 / 72.0), qCeil(300 * 150 / 72.0)));
    // Ink on the page: the title's row has dark pixels, the corner margin stays white.
    int dark = 0;
    // The title band between 22 and 38 pt covers pixel rows 46 up to, but not including, 79 at 150
    // dpi.
    for (int x = 0; x < image.width(); ++x)
        for (int y = qRound(22 * 150 / 72.0); y < qRound(38 * 150 / 72.0); ++y)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 100);
    // Pixel (2, 2) lies in the page margin, so it must be pure white.
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    // The image is saved for inspection only when FK_BINARY_DIR is set; otherwise nothing is
    // written.
    const QString out = qEnvironmentVariable("FK_BINARY_DIR");
    if (!out.isEmpty())
        image.save(out + QStringLiteral("/report_cars_page1.png"));
}

} // namespace
} // namespace report
