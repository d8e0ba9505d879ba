// The paginator: bands, groups, master/detail, sums, page breaks, variables, memo views,
// bar codes and composite reports, checked against reference dumps and directly.

#include "report_test_support.h"

#include "platform/report/barcode.h"
#include "platform/report/layoutfiles.h"
#include "platform/report/painterrenderer.h"
#include "platform/report/report.h"
#include "platform/report/reporterror.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace report {
namespace {

using test::carsCursor;
using test::layoutPath;
using test::textsOf;
using test::textsWithPages;

// A fixed clock keeps dates and times printed in the layouts, and so the golden dumps, the same
// from run to run.
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 30, 0));

// The default user is quoted the way the host passes it. Loading comes first, because the data
// source, variable and memo setters act on the loaded layout.
Document prepareCars(MemoryCursor &cars, const QString &user = QStringLiteral("'jsmith'"))
{
    Report r;
    r.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    r.setDataSource(QStringLiteral("Cars"), &cars);
    r.setVariable(QStringLiteral("USERNAME"), user);
    r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("Sales of the first quarter"));
    r.setNow(kNow);
    return r.prepare();
}

TEST(ReportEngine, CarsByStateMatchesReference)
{
    auto cars = carsCursor();
    const Document doc = prepareCars(*cars);
    test::expectGolden(QStringLiteral("cars_by_state.dump.txt"), doc.dump());
}

TEST(ReportEngine, GroupsPrintHeadersFootersAndSums)
{
    auto cars = carsCursor();
    const Document doc = prepareCars(*cars);
    // mid(0, 3) keeps only the first pass, because the group header is printed again on every new
    // page.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memState")).mid(0, 3),
              (QStringList{QStringLiteral("State: GA"), QStringLiteral("State: NC"),
                           QStringLiteral("State: SC")}));
    // Footers read the last row of their group, never the first row of the next one.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memStateTotal")),
              (QStringList{QStringLiteral("3 cars in GA, total 17,231.25, net 16,801.00"),
                           QStringLiteral("3 cars in NC, total 257.58, net 257.58"),
                           QStringLiteral("6 cars in SC, total 5,700.00, net 5,580.00")}));
    EXPECT_EQ(textsOf(doc, QStringLiteral("memGrandTotal")),
              QStringList{QStringLiteral("Grand total: $23,188.83")});
    // Display formats of the data rows: negative amounts in brackets, dates by picture.
    const QStringList amounts = textsOf(doc, QStringLiteral("memAmount"));
    ASSERT_EQ(amounts.size(), 12);
    EXPECT_EQ(amounts.at(4), QStringLiteral("(45.10)"));
    // Row 6 holds "2.675" as text, and here it rounds up to two decimals.
    EXPECT_EQ(amounts.at(5), QStringLiteral("2.68"));
    EXPECT_EQ(textsOf(doc, QStringLiteral("memSold")).first(), QStringLiteral("05-Jan-2026"));
    // [LINE#] counts the rows of the band.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memCtrl")).last(), QStringLiteral("12. 1000112"));
}

TEST(ReportEngine, PageBreaksKeepEveryRowOnceAndNumberEveryPage)
{
    auto cars = carsCursor();
    const Document doc = prepareCars(*cars);
    ASSERT_GE(doc.pageCount(), 2);

    const auto pages = textsWithPages(doc, QStringLiteral("memPage"));
    ASSERT_EQ(pages.size(), doc.pageCount());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages.at(i).first, i + 1);
        EXPECT_EQ(pages.at(i).second,
                  QStringLiteral("Page %1 of %2").arg(i + 1).arg(doc.pageCount()));
    }
    // Every row exactly once, and no row runs into the page footer.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memCtrl")).size(), 12);
    for (const Page &page : doc.pages) {
        // The start value stands for no page footer, so on a page without one every row passes the
        // check below.
        qreal footerTop = 1e9;
        for (const Primitive &item : page.items)
            if (const auto *t = std::get_if<TextItem>(&item); t && t->object == u"memPage")
                footerTop = t->rect.top();
        for (const Primitive &item : page.items) {
            if (const auto *t = std::get_if<TextItem>(&item); t && t->object == u"memOwner") {
                // A 0.01 point tolerance absorbs rounding in the layout arithmetic.
                EXPECT_LE(t->rect.bottom(), footerTop + 0.01);
            }
        }
    }
    // The column header and the current group header come again on each new page.
    for (int p = 2; p <= doc.pageCount(); ++p) {
        bool header = false;
        for (const auto &entry : textsWithPages(doc, QStringLiteral("memHdrOwner")))
            header = header || entry.first == p;
        EXPECT_TRUE(header) << "no column header on page " << p;
    }
    // Page sums add up to the grand total: each row counts on the page it is printed on.
    double pageSums = 0;
    for (const QString &text : textsOf(doc, QStringLiteral("memPageSum")))
        pageSums += text.section(u' ', 2, 2).toDouble();
    // Each page sum is rounded on its own, so the tolerance allows a cent of drift against the
    // unrounded 23,188.825.
    EXPECT_NEAR(pageSums, 23188.825, 0.011);
}

TEST(ReportEngine, ApostrophesPrintUnchanged)
{
    auto cars = carsCursor();
    // The value as the host passes it: in single quotes, the inner quote not doubled.
    const Document doc = prepareCars(*cars, QStringLiteral("'O'Brien'"));
    EXPECT_EQ(textsOf(doc, QStringLiteral("memTitle")),
              QStringList{QStringLiteral("Cars by state for O'Brien")});
    EXPECT_TRUE(textsOf(doc, QStringLiteral("memOwner")).contains(QStringLiteral("O'Brien")));

    auto again = carsCursor();
    // A doubled inner quote gives the same printed title as a single one.
    const Document doubled = prepareCars(*again, QStringLiteral("'O''Brien'"));
    EXPECT_EQ(textsOf(doubled, QStringLiteral("memTitle")),
              QStringList{QStringLiteral("Cars by state for O'Brien")});
}

TEST(ReportEngine, MemoViewsAreSetByName)
{
    Report r;
    r.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    auto cars = carsCursor();
    r.setDataSource(QStringLiteral("Cars"), cars.get());
    r.setNow(kNow);
    // The lookup ignores case: "headercenter" finds HeaderCenter. [USERNAME] is evaluated at
    // prepare time, so setting the variable afterwards still fills it.
    EXPECT_TRUE(r.setMemoText(QStringLiteral("headercenter"),
                              QStringLiteral("Commission, \"Q1\" for O'Brien [USERNAME]")));
    r.setVariable(QStringLiteral("USERNAME"), QStringLiteral("'jsmith'"));
    EXPECT_FALSE(r.setMemoText(QStringLiteral("NoSuchMemo"), QStringLiteral("x")));
    const Document doc = r.prepare();
    const QStringList headers = textsOf(doc, QStringLiteral("HeaderCenter"));
    ASSERT_EQ(headers.size(), doc.pageCount());
    EXPECT_EQ(headers.first(), QStringLiteral("Commission, \"Q1\" for O'Brien jsmith"));

    // A literal text keeps its brackets; an evaluated one reads them as an expression.
    EXPECT_TRUE(r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("Draft [v2]"), true));
    EXPECT_EQ(textsOf(r.prepare(), QStringLiteral("HeaderCenter")).first(),
              QStringLiteral("Draft [v2]"));
    r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("Draft [v2]"));
    // Without the literal flag, v2 is read as an unknown name, and prepare fails instead of
    // printing.
    EXPECT_THROW(r.prepare(), ReportError);

    // A named object of another kind is refused.
    Layout layout = Layout::loadFile(layoutPath(QStringLiteral("assignment_charges.frf")));
    Report charges(layout);
    EXPECT_THROW(charges.setMemoText(QStringLiteral("shpBox"), QStringLiteral("x")), ReportError);
}

// Assignment IDs 1 and 3 match master rows. The NULL row matches none and is never printed, so 5
// charges total 40+1000+125+60+18.5 = 1,243.50. The last row uses qlonglong and a double amount,
// so matching and summing must accept mixed value types.
std::unique_ptr<MemoryCursor> chargesCursor()
{
    auto charges = std::make_unique<MemoryCursor>(QStringList{
        QStringLiteral("ASSIGNMENT_ID"), QStringLiteral("CHARGE_TEXT"), QStringLiteral("AMOUNT")});
    charges->addRow({3, QStringLiteral("Towing"), QStringLiteral("125.00")});
    charges->addRow({1, QStringLiteral("Storage"), QStringLiteral("40.00")});
    charges->addRow({3, QStringLiteral("Storage"), QStringLiteral("60.00")});
    charges->addRow({1, QStringLiteral("Advance"), QStringLiteral("1000.00")});
    charges->addRow({QVariant(), QStringLiteral("Unassigned"), QStringLiteral("5.00")});
    charges->addRow({qlonglong(3), QStringLiteral("Title fee"), 18.5});
    return charges;
}

TEST(ReportEngine, DetailRowsFollowTheirMaster)
{
    auto cars = carsCursor();
    auto charges = chargesCursor();
    MemoryCursor orgbox({QStringLiteral("NAME")});
    orgbox.addRow({QStringLiteral("Dunmarsh Salvage")});
    Report r;
    r.loadFile(layoutPath(QStringLiteral("assignment_charges.frf")));
    r.setDataSource(QStringLiteral("Master"), cars.get());
    r.setDataSource(QStringLiteral("Charges"), charges.get());
    r.setDataSource(QStringLiteral("Orgbox"), &orgbox); // a one-row source read where it stands
    r.setNow(kNow);
    const Document doc = r.prepare();
    test::expectGolden(QStringLiteral("assignment_charges.dump.txt"), doc.dump());

    // Details come in master order (ID 1, then ID 3) and keep their source order within each
    // master.
    EXPECT_EQ(
        textsOf(doc, QStringLiteral("memChargeText")),
        (QStringList{QStringLiteral("Storage"), QStringLiteral("Advance"), QStringLiteral("Towing"),
                     QStringLiteral("Storage"), QStringLiteral("Title fee")}));
    // [LINE#] restarts for each master row.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memChargeLine")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"),
                           QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(textsOf(doc, QStringLiteral("memChargesTotal")),
              QStringList{QStringLiteral("5 charges: 1,243.50")});
    // The Orgbox memo sits in the master band, so it prints once for each of the 12 cars.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memOrg")).size(), 12);
}

TEST(ReportEngine, TotalPagesIsKnownOnTheFirstPage)
{
    // Many rows on a small page: the first page already shows the final page count.
    MemoryCursor rows({QStringLiteral("N")});
    for (int i = 1; i <= 95; ++i)
        rows.addRow({i});
    // A raw string literal is used, so JSON quotes need no escaping.
    const QByteArray json = R"({"format": "fendrake-report", "version": 1,
      "pages": [{"width": 200, "height": 200, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10},
        "bands": [
          {"kind": "pageHeader", "height": 12, "objects": [
            {"type": "memo", "name": "memTop", "x": 0, "y": 0, "width": 180, "height": 12,
             "text": "[PAGE#]/[TOTALPAGES]", "font": {"family": "DejaVu Sans", "size": 7}}]},
          {"kind": "masterData", "name": "mdRows", "dataSource": "Rows", "height": 10, "objects": [
            {"type": "memo", "name": "memN", "x": 0, "y": 0, "width": 50, "height": 10,
             "text": "[N]", "font": {"family": "DejaVu Sans", "size": 7}}]},
          {"kind": "reportSummary", "height": 12, "pageBreakAfter": true, "objects": [
            {"type": "memo", "name": "memEnd", "x": 0, "y": 0, "width": 180, "height": 12,
             "text": "[COUNT()] rows", "font": {"family": "DejaVu Sans", "size": 7}}]}
        ]}]})";
    Report r(Layout::fromJson(json));
    r.setDataSource(QStringLiteral("Rows"), &rows);
    const Document doc = r.prepare();
    // 200 - 20 margins - 12 header = 168 points: 16 rows a page.
    ASSERT_EQ(doc.pageCount(), 6); // a break after the last band adds no empty page
    const QStringList tops = textsOf(doc, QStringLiteral("memTop"));
    ASSERT_EQ(tops.size(), 6);
    for (int i = 0; i < tops.size(); ++i)
        EXPECT_EQ(tops.at(i), QStringLiteral("%1/6").arg(i + 1));
    EXPECT_EQ(textsOf(doc, QStringLiteral("memEnd")), QStringList{QStringLiteral("95 rows")});
    EXPECT_EQ(textsOf(doc, QStringLiteral("memN")).size(), 95);
}

TEST(ReportEngine, GroupHeaderStaysWithItsFirstRow)
{
    MemoryCursor rows({QStringLiteral("G"), QStringLiteral("N")});
    for (int i = 1; i <= 8; ++i)
        rows.addRow({QStringLiteral("A"), i});
    for (int i = 9; i <= 11; ++i)
        rows.addRow({QStringLiteral("B"), i});
    // 100 points of body: the header of A and its eight rows fill 90, leaving no room for
    // the header of B together with a row.
    const QByteArray json = R"({"format": "fendrake-report", "version": 1,
      "pages": [{"width": 200, "height": 120, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10},
        "bands": [
          {"kind": "groupHeader", "name": "ghG", "condition": "G", "height": 10, "objects": [
            {"type": "memo", "name": "memG", "x": 0, "y": 0, "width": 100, "height": 10,
             "padding": 0, "text": "Group [G]", "font": {"family": "DejaVu Sans", "size": 6}}]},
          {"kind": "masterData", "name": "mdRows", "dataSource": "Rows", "height": 10, "objects": [
            {"type": "memo", "name": "memN", "x": 0, "y": 0, "width": 50, "height": 10,
             "padding": 0, "text": "[N]", "font": {"family": "DejaVu Sans", "size": 6}}]}
        ]}]})";
    Report r(Layout::fromJson(json));
    r.setDataSource(QStringLiteral("Rows"), &rows);
    const Document doc = r.prepare();
    // After group A's 90 points, 10 points are left: room for the header of B alone, but not with
    // a row. The header therefore moves to page 2.
    ASSERT_EQ(doc.pageCount(), 2);
    const auto groups = textsWithPages(doc, QStringLiteral("memG"));
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(1), qMakePair(2, QStringLiteral("Group B")));
    // Index 8 is the ninth row, the first of group B, and it follows its header onto page 2.
    EXPECT_EQ(textsWithPages(doc, QStringLiteral("memN")).at(8), qMakePair(2, QStringLiteral("9")));
}

TEST(ReportEngine, ColumnFootersCloseTheRowsOfEveryPage)
{
    MemoryCursor rows({QStringLiteral("N")});
    for (int i = 1; i <= 30; ++i)
        rows.addRow({i});
    // 180 points of body less page footer, column header and column footer: 15 rows a page,
    // so 30 rows fill exactly two pages.
    const QByteArray json = R"json({"format": "fendrake-report", "version": 1,
      "pages": [{"width": 200, "height": 200, "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10},
        "bands": [
          {"kind": "columnHeader", "height": 10, "objects": [
            {"type": "memo", "name": "memHead", "x": 0, "y": 0, "width": 100, "height": 10,
             "padding": 0, "text": "N", "font": {"family": "DejaVu Sans", "size": 6}}]},
          {"kind": "masterData", "name": "mdRows", "dataSource": "Rows", "height": 10, "objects": [
            {"type": "memo", "name": "memN", "x": 0, "y": 0, "width": 50, "height": 10,
             "padding": 0, "text": "[N]", "font": {"family": "DejaVu Sans", "size": 6}}]},
          {"kind": "columnFooter", "height": 10, "objects": [
            {"type": "memo", "name": "memFoot", "x": 0, "y": 0, "width": 100, "height": 10,
             "padding": 0, "text": "carried [SUM(N)]", "font": {"family": "DejaVu Sans", "size": 6}}]},
          {"kind": "pageFooter", "height": 10, "objects": [
            {"type": "memo", "name": "memPage", "x": 0, "y": 0, "width": 100, "height": 10,
             "padding": 0, "text": "[PAGE#]", "font": {"family": "DejaVu Sans", "size": 6}}]}
        ]}]})json";
    Report r(Layout::fromJson(json));
    r.setDataSource(QStringLiteral("Rows"), &rows);
    const Document doc = r.prepare();
    ASSERT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(textsWithPages(doc, QStringLiteral("memHead")),
              (QList<QPair<int, QString>>{{1, QStringLiteral("N")}, {2, QStringLiteral("N")}}));
    // SUM in the column footer covers only its own page: 1+…+15 = 120 and 16+…+30 = 345, not the
    // running 465.
    EXPECT_EQ(textsWithPages(doc, QStringLiteral("memFoot")),
              (QList<QPair<int, QString>>{{1, QStringLiteral("carried 120")},
                                          {2, QStringLiteral("carried 345")}}));
    // The footer follows the last row of its page directly.
    for (const Page &page : doc.pages) {
        qreal lastRow = 0;
        qreal footer = 0;
        for (const Primitive &item : page.items) {
            const auto *t = std::get_if<TextItem>(&item);
            if (t && t->object == u"memN")
                lastRow = std::max(lastRow, t->rect.bottom());
            if (t && t->object == u"memFoot")
                footer = t->rect.top();
        }
        // An exact comparison: the footer must start at the bottom of the last row, with no gap or
        // overlap.
        EXPECT_DOUBLE_EQ(footer, lastRow);
    }
}

TEST(ReportEngine, RunningTotalsInTheDataBandIncludeTheRow)
{
    MemoryCursor rows({QStringLiteral("N")});
    for (int n : {1, 2, 3, 4})
        rows.addRow({n});
    const QByteArray json = R"json({"format": "fendrake-report", "version": 1,
      "variables": [{"name": "RUNNING", "expression": "SUM(N * 10)"}],
      "pages": [{"bands": [
          {"kind": "masterData", "name": "mdRows", "dataSource": "Rows", "height": 12, "objects": [
            {"type": "memo", "name": "memN", "x": 0, "y": 0, "width": 300, "height": 12,
             "text": "[N] [SUM(N)] [COUNT()] [MAX(N)] [RUNNING]"}]}]}]})json";
    Report r(Layout::fromJson(json));
    r.setDataSource(QStringLiteral("Rows"), &rows);
    // Aggregates evaluated in the data band already include the current row. For row 2: SUM 1+2 =
    // 3, COUNT 2, MAX 2, and RUNNING 10+20 = 30.
    EXPECT_EQ(textsOf(r.prepare(), QStringLiteral("memN")),
              (QStringList{QStringLiteral("1 1 1 1 10"), QStringLiteral("2 3 2 2 30"),
                           QStringLiteral("3 6 3 3 60"), QStringLiteral("4 10 4 4 100")}));
}

TEST(ReportEngine, BeforePrintHookChangesTextAndColours)
{
    auto cars = carsCursor();
    Report r;
    r.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    r.setDataSource(QStringLiteral("Cars"), cars.get());
    int calls = 0;
    // The hook sees every printed object, so it filters by name. p.line is the 1-based row line,
    // and p.text already holds the formatted value.
    r.setBeforePrint([&calls](BeforePrint &p) {
        if (p.object.name != u"memAmount")
            return;
        ++calls;
        if (p.text.startsWith(u'('))
            p.color = Qt::red;
        p.text = QStringLiteral("%1: %2").arg(p.line).arg(p.text);
    });
    const Document doc = r.prepare();
    // At least once per data row. The check allows further calls for the same object.
    EXPECT_GE(calls, 12);
    const QStringList amounts = textsOf(doc, QStringLiteral("memAmount"));
    ASSERT_EQ(amounts.size(), 12);
    EXPECT_EQ(amounts.at(4), QStringLiteral("5: (45.10)"));
    for (const Page &page : doc.pages) {
        for (const Primitive &item : page.items) {
            const auto *t = std::get_if<TextItem>(&item);
            if (t && t->object == u"memAmount") {
                // Objects the hook leaves alone keep black, so only bracketed negatives turn red.
                EXPECT_EQ(t->color,
                          t->lines.first().contains(u'(') ? QColor(Qt::red) : QColor(Qt::black));
            }
        }
    }
}

TEST(ReportEngine, EmptyDataAndPrintIfEmpty)
{
    MemoryCursor none({QStringLiteral("ID"), QStringLiteral("OWNER")});
    Layout layout = Layout::loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    {
        // Report takes the layout by value here, so changing layout afterwards leaves this report
        // as it was.
        Report r(layout);
        r.setDataSource(QStringLiteral("Cars"), &none);
        const Document doc = r.prepare();
        // With printIfEmpty at its loaded value, an empty source still gives one page, and the
        // sums come out as zero.
        EXPECT_EQ(doc.pageCount(), 1);
        EXPECT_TRUE(textsOf(doc, QStringLiteral("memOwner")).isEmpty());
        EXPECT_EQ(textsOf(doc, QStringLiteral("memGrandTotal")),
                  QStringList{QStringLiteral("Grand total: $0.00")});
    }
    layout.printIfEmpty = false;
    Report r(layout);
    r.setDataSource(QStringLiteral("Cars"), &none);
    // With printIfEmpty false, nothing is printed and the document has no pages.
    EXPECT_EQ(r.prepare().pageCount(), 0);
}

TEST(ReportEngine, ErrorsNameTheReportAndObject)
{
    auto cars = carsCursor();
    Report r;
    r.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    r.setDataSource(QStringLiteral("Cars"), cars.get());
    r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("[Cars.\"NO_SUCH\"]"));
    try {
        r.prepare();
        FAIL() << "no error for an unknown field";
    } catch (const ReportError &e) {
        // The message starts with the layout's file name and the failing object's name before the
        // cause.
        EXPECT_EQ(e.message(), QStringLiteral("Report \"cars_by_state.frf\", object "
                                              "\"HeaderCenter\": Unknown field \"NO_SUCH\" of "
                                              "data source \"Cars\""));
    }
    r.setMemoText(QStringLiteral("HeaderCenter"), QStringLiteral("[1 +]"));
    // A malformed expression in a memo fails at prepare time.
    EXPECT_THROW(r.prepare(), ReportError);
    // Variables are parsed as soon as they are set, so an unbalanced parenthesis fails here and
    // not at prepare.
    EXPECT_THROW(r.setVariable(QStringLiteral("USERNAME"), QStringLiteral("(1")), ReportError);

    Report unbound;
    unbound.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    try {
        // A missing data source is reported at prepare, not at loadFile.
        unbound.prepare();
        FAIL() << "no error without a data source";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("data source \"Cars\" is not set")))
            << e.message().toStdString();
    }
}

TEST(ReportEngine, BarCodesBecomeBarsAndAnImage)
{
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");

    MemoryCursor label({QStringLiteral("OWNER"), QStringLiteral("CTRL_NUM"), QStringLiteral("VIN"),
                        QStringLiteral("LOGO")});
    // The LOGO field carries raw PNG bytes, which the engine decodes into the image checked below.
    // The second row has no logo.
    label.addRow({QStringLiteral("O'Brien"), 12345, QStringLiteral("1HGCM82633A004352"), png});
    label.addRow(
        {QStringLiteral("Hopper"), 1000103, QStringLiteral("JH4KA8260MC000000"), QVariant()});
    Report r;
    r.loadFile(layoutPath(QStringLiteral("car_label.frf")));
    r.setDataSource(QStringLiteral("Label"), &label);
    const Document doc = r.prepare();
    test::expectGolden(QStringLiteral("car_label.dump.txt"), doc.dump());
    ASSERT_EQ(doc.pageCount(), 2);

    const BarcodeItem *bar = nullptr;
    const ImageItem *picture = nullptr;
    for (const Primitive &item : doc.pages[0].items) {
        if (const auto *b = std::get_if<BarcodeItem>(&item); b && b->object == u"barCtrl")
            bar = b;
        if (const auto *i = std::get_if<ImageItem>(&item))
            picture = i;
    }
    ASSERT_NE(bar, nullptr);
    // The layout turns CTRL_NUM 12345 into the data "4000012345". The same object also yields a
    // text item, which textsOf reads below.
    EXPECT_EQ(bar->data, QStringLiteral("4000012345"));
    EXPECT_GT(bar->bars.size(), 10);
    for (const QRectF &r : bar->bars)
        EXPECT_TRUE(bar->rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(r));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image.size(), QSize(40, 20));
    EXPECT_EQ(textsOf(doc, QStringLiteral("barCtrl")),
              (QStringList{QStringLiteral("4000012345"), QStringLiteral("4001000103")}));

    // Drawn, the bar code is a row of dark and light stripes across its rectangle.
    const QImage image = renderPageToImage(doc.pages[0], 300);
    // Page coordinates are in points (72 per inch), so this converts them to pixels at 300 dpi.
    const qreal scale = 300 / 72.0;
    const int y = qRound((bar->rect.top() + bar->rect.height() / 2) * scale);
    // Counts the dark/light changes along a scan line through the middle of the bar code, taking
    // gray below 128 as dark.
    int changes = 0;
    bool dark = false;
    for (int x = qRound(bar->rect.left() * scale); x < qRound(bar->rect.right() * scale); ++x) {
        const bool d = qGray(image.pixel(x, y)) < 128;
        if (d != dark)
            ++changes;
        dark = d;
    }
    EXPECT_GT(changes, 20);
    // The rendered page is saved for inspection only when FK_BINARY_DIR is set. The test never
    // reads it back.
    if (const QString out = qEnvironmentVariable("FK_BINARY_DIR"); !out.isEmpty())
        image.save(out + QStringLiteral("/report_label_page1.png"));

    // Data the symbology cannot hold is an error naming the object.
    MemoryCursor bad({QStringLiteral("OWNER"), QStringLiteral("CTRL_NUM"), QStringLiteral("VIN"),
                      QStringLiteral("LOGO")});
    // The VIN field has characters code 39 cannot encode, so prepare must fail and name barVin.
    bad.addRow({QStringLiteral("X"), 1, QStringLiteral("bad~vin\x01"), QVariant()});
    Report badReport;
    badReport.loadFile(layoutPath(QStringLiteral("car_label.frf")));
    badReport.setDataSource(QStringLiteral("Label"), &bad);
    try {
        badReport.prepare();
        FAIL() << "no error for data code 39 cannot hold";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("object \"barVin\"")))
            << e.message().toStdString();
    }
}

TEST(Barcodes, EveryTypeEncodesIntoItsRectangle)
{
    const QRectF box(10, 20, 200, 60);
    struct
    {
        const char *type;
        const char *data;
        int heights; // distinct bar heights: 2 for POSTNET and for the guard bars of EAN/UPC
    } cases[] = {
        {"code39", "VIN-1234", 1},   {"code128", "4000012345", 1},
        {"code128b", "Lot 7", 1},    {"ean13", "590123412345", 2},
        {"upca", "72527273070", 2},  {"interleaved2of5", "1234567890", 1},
        {"postnet", "123456789", 2}, {"qr", "https://example.invalid/car/1", 0},
    };
    for (const auto &c : cases) {
        const QList<QRectF> bars =
            encodeBarcode(QString::fromLatin1(c.type), QString::fromLatin1(c.data), box);
        ASSERT_GT(bars.size(), 10) << c.type;
        QSet<int> heights;
        for (const QRectF &bar : bars) {
            EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(bar)) << c.type;
            // Heights are counted at 0.01 point resolution, so float noise does not split one
            // height into two.
            heights.insert(qRound(bar.height() * 100));
        }
        // A value of 0 skips the height check, as for QR, whose modules are not bars of distinct
        // heights.
        if (c.heights > 0) {
            EXPECT_EQ(heights.size(), c.heights) << c.type;
        }
    }
    // Empty data encodes to no bars rather than raising an error.
    EXPECT_TRUE(encodeBarcode(QStringLiteral("code39"), QString(), box).isEmpty());
    EXPECT_THROW(encodeBarcode(QStringLiteral("code39"), QStringLiteral("lower~case"), box),
                 ReportError);
    EXPECT_THROW(encodeBarcode(QStringLiteral("ean13"), QStringLiteral("12AB"), box), ReportError);
    // An unknown symbology name is an error and not an empty result.
    EXPECT_THROW(encodeBarcode(QStringLiteral("morse"), QStringLiteral("1"), box), ReportError);
}

TEST(ReportEngine, CompositeReportsFollowEachOther)
{
    auto cars = carsCursor();
    auto cars2 = carsCursor();
    auto charges = chargesCursor();
    MemoryCursor orgbox({QStringLiteral("NAME")});
    Report first;
    first.loadFile(layoutPath(QStringLiteral("cars_by_state.frf")));
    first.setDataSource(QStringLiteral("Cars"), cars.get());
    first.setNow(kNow);
    Report second;
    second.loadFile(layoutPath(QStringLiteral("assignment_charges.frf")));
    second.setDataSource(QStringLiteral("Master"), cars2.get());
    second.setDataSource(QStringLiteral("Charges"), charges.get());
    second.setDataSource(QStringLiteral("Orgbox"), &orgbox);
    CompositeReport composite;
    composite.setTitle(QStringLiteral("Quarter"));
    composite.addReport(&first);
    composite.addReport(&second);
    const Document doc = composite.prepare();
    // Each report is prepared again after the composite run, to learn its own page count.
    const int firstPages = first.prepare().pageCount();
    const int secondPages = second.prepare().pageCount();
    EXPECT_EQ(doc.pageCount(), firstPages + secondPages);
    EXPECT_EQ(doc.title, QStringLiteral("Quarter"));
    // The second report's pages come after the first's, on their own paper.
    EXPECT_EQ(doc.pages.back().size, QSizeF(second.prepare().pages.back().size));
    // The expected text uses the first report's page count on both sides, so the page total is not
    // carried across the composite.
    EXPECT_EQ(textsOf(doc, QStringLiteral("memPage")).last(),
              QStringLiteral("Page %1 of %1").arg(firstPages));
}

TEST(ReportEngine, LayoutsSurviveJsonRoundTrip)
{
    // Every layout written back to JSON and read again prepares the same document.
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    for (const char *name : {"cars_by_state.frf", "assignment_charges.frf", "car_label.frf"}) {
        const Layout layout = Layout::loadFile(layoutPath(QString::fromLatin1(name)));
        // The copy goes through toJson and fromJson once. Equal dumps show that nothing the engine
        // prints is lost.
        const Layout copy = Layout::fromJson(layout.toJson());
        QStringList dumps;
        for (const Layout *l : {&layout, &copy}) {
            // Cursors are made fresh for both runs, so the copy does not start on already-read
            // data. Each layout uses only the sources it names.
            auto cars = carsCursor();
            auto charges = chargesCursor();
            MemoryCursor orgbox({QStringLiteral("NAME")});
            orgbox.addRow({QStringLiteral("Halvergate")});
            MemoryCursor label({QStringLiteral("OWNER"), QStringLiteral("CTRL_NUM"),
                                QStringLiteral("VIN"), QStringLiteral("LOGO")});
            label.addRow({QStringLiteral("O'Brien"), 77, QStringLiteral("VIN77"), png});
            Report r(*l);
            r.setDataSource(QStringLiteral("Cars"), cars.get());
            // The same cursor serves both names, since each layout reads only one of them.
            r.setDataSource(QStringLiteral("Master"), cars.get());
            r.setDataSource(QStringLiteral("Charges"), charges.get());
            r.setDataSource(QStringLiteral("Orgbox"), &orgbox);
            r.setDataSource(QStringLiteral("Label"), &label);
            r.setNow(kNow);
            dumps.append(r.prepare().dump());
        }
        // Guards against two empty dumps, which would compare equal.
        EXPECT_GT(dumps.at(0).count(u'\n'), 10) << name;
        EXPECT_EQ(dumps.at(0), dumps.at(1)) << name;
    }
}

TEST(ReportEngine, PictureFilesStayInTheLayoutFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Reports/img")));
    QImage logo(30, 10, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("Reports/img/logo.png"))));
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("outside.png"))));
    struct
    {
        QString file;
        bool loads;
    } cases[] = {
        {QStringLiteral("img/logo.png"), true},
        {QStringLiteral("../outside.png"), false},
        {QStringLiteral("img/../../outside.png"), false},
        {dir.filePath(QStringLiteral("outside.png")), false},
        {QStringLiteral("img/missing.png"), false},
    };
    for (const auto &c : cases) {
        // Positions in design units of older layouts: 36 units = 10 mm.
        const QString json =
            QStringLiteral(
                R"({"format": "fendrake-report", "version": 1, "unit": "du", "pages": [{"bands": [
                 {"kind": "reportTitle", "height": 72, "objects": [
                   {"type": "picture", "name": "picLogo", "x": 36, "y": 0, "width": 72,
                    "height": 72, "file": "%1"}]}]}]})")
                .arg(c.file);
        const QString path = dir.filePath(QStringLiteral("Reports/logo.frf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json.toUtf8());
        file.close();
        Report r;
        r.loadFile(path);
        if (!c.loads) {
            // Picture files are read at prepare time, so a refused or missing file shows up there
            // and not at loadFile.
            EXPECT_THROW(r.prepare(), ReportError) << c.file.toStdString();
            continue;
        }
        const Document doc = r.prepare();
        ASSERT_EQ(doc.pages.size(), 1u);
        // The picture is the only object in the layout, so it is the first primitive on the page.
        const auto *image = std::get_if<ImageItem>(&doc.pages[0].items.at(0));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->image.size(), QSize(30, 10));
        // 36 design units past the 36 pt margin are 10 mm; the 20 mm box keeps 3:1.
        EXPECT_NEAR(image->rect.left(), 36 + 72.0 * 10 / 25.4, 0.01);
        EXPECT_NEAR(image->rect.width(), 72.0 * 20 / 25.4, 0.01);
        // The 30×10 image is scaled into the 72×72 unit box without distortion, so its height is a
        // third of its width.
        EXPECT_NEAR(image->rect.height(), image->rect.width() / 3, 0.01);
    }
}

TEST(LayoutFiles, FindsFolderAndFileIgnoringCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shared/REPORTS")));
    // Each path segment is matched ignoring case, and the result uses the spelling found on disk.
    const QString folder = findFolderCaseInsensitive(dir.path(), QStringLiteral("Shared/Reports"));
    EXPECT_EQ(folder, dir.path() + QStringLiteral("/shared/REPORTS"));
    EXPECT_TRUE(findFolderCaseInsensitive(dir.path(), QStringLiteral("Shared/Missing")).isEmpty());
    // A path that climbs out of the base gives an empty result rather than an error.
    EXPECT_TRUE(findFolderCaseInsensitive(dir.path(), QStringLiteral("../x")).isEmpty());

    ASSERT_TRUE(QFile::copy(layoutPath(QStringLiteral("cars_by_state.frf")),
                            folder + QStringLiteral("/VehiclesSold.FRF")));
    // The file name is matched ignoring case, like the folders.
    const QString path = resolveLayoutFile(folder, QStringLiteral("vehiclessold.frf"));
    EXPECT_EQ(path, folder + QStringLiteral("/VehiclesSold.FRF"));
    EXPECT_NO_THROW(Layout::loadFile(path));
    // Unlike the folder lookup, resolving a missing file or a file name with .. throws.
    EXPECT_THROW(resolveLayoutFile(folder, QStringLiteral("missing.frf")), ReportError);
    EXPECT_THROW(findFileCaseInsensitive(folder, QStringLiteral("../cars.frf")), ReportError);

    QFile broken(folder + QStringLiteral("/broken.frf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"format\": \"fendrake-report\", \"pages\": [");
    broken.close();
    try {
        // The file is cut off in the middle of the JSON. The parse error must still name the file.
        Layout::loadFile(broken.fileName());
        FAIL() << "a broken file loaded";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("broken.frf")))
            << e.message().toStdString();
    }
}

} // namespace
} // namespace report
