/*
 * Builds the printer test page layouts in code. Small helpers make objects, a title band and a
 * page. onePage puts one title band on one page, and cardSide builds each side of the two-page
 * test card. Sizes are in points (1/72 inch), so 612 x 792 is 8.5 x 11 inches. The card, badge and
 * label layouts also get sample variables that fill their bracketed fields. TestPageKindOf picks
 * the layout a usage is tested with.
 */
#include "output/printtestpages.h"

namespace {

// Sets only kind, name, rect and text; every other field keeps report::ReportObject's default, and
// an omitted text stays a null QString.
report::ReportObject object(report::ObjectKind kind, const QString &name, const QRectF &rect,
                            const QString &text = QString())
{
    report::ReportObject o;
    o.kind = kind;
    o.name = name;
    o.rect = rect;
    o.text = text;
    return o;
}

// Every memo starts in DejaVu Sans, 10 points and not bold unless size and bold say otherwise; a
// caller may change the family afterwards.
report::ReportObject memo(const QString &name, const QRectF &rect, const QString &text,
                          qreal size = 10, bool bold = false)
{
    report::ReportObject o = object(report::ObjectKind::Memo, name, rect, text);
    o.font.family = QStringLiteral("DejaVu Sans");
    o.font.size = size;
    o.font.bold = bold;
    return o;
}

report::ReportObject roundRect(const QRectF &rect)
{
    report::ReportObject o = object(report::ObjectKind::RoundRect, QStringLiteral("Shape"), rect);
    o.radius = 10;
    o.lineWidth = 1.5;
    return o;
}

report::ReportObject barcode(const QRectF &rect)
{
    // The text brackets the name BarcodeValue, which the card and badge layouts also declare as a
    // sample variable.
    return object(report::ObjectKind::BarCode, QStringLiteral("Barcode"), rect,
                  QStringLiteral("[BarcodeValue]"));
}

report::Band titleBand(qreal height)
{
    report::Band band;
    band.kind = report::BandKind::ReportTitle;
    band.name = QStringLiteral("Title");
    band.height = height;
    return band;
}

report::PageLayout page(const QSizeF &size, qreal margin)
{
    report::PageLayout p;
    p.size = size;
    p.margins = QMarginsF(margin, margin, margin, margin);
    return p;
}

// A layout of one page whose title band holds the objects.
report::Layout onePage(const QString &title, report::PageLayout p, qreal bandHeight,
                       std::vector<report::ReportObject> objects)
{
    report::Layout layout;
    layout.title = title;
    report::Band band = titleBand(bandHeight);
    band.objects = std::move(objects);
    p.bands.push_back(std::move(band));
    layout.pages.push_back(std::move(p));
    return layout;
}

// One side of a CR80 card (85.6 x 54 mm): a rounded rectangle, its title and the objects.
report::PageLayout cardSide(const QString &titleName, const QString &title,
                            std::vector<report::ReportObject> objects)
{
    // 242.6 x 153 points is 85.6 x 54 mm. Less the 6-point margins that leaves about 230.6 x 141,
    // so the 140-high band and the 230 x 140 rectangle fill it.
    report::PageLayout side = page(QSizeF(242.6, 153), 6);
    report::Band band = titleBand(140);
    band.objects.push_back(roundRect(QRectF(0, 0, 230, 140)));
    // The title runs from 8 to 222, leaving 8 points inside each side of the 230-wide rectangle;
    // the card objects passed in use the same span.
    band.objects.push_back(memo(titleName, QRectF(8, 6, 214, 16), title, 9, true));
    band.objects.insert(band.objects.end(), objects.begin(), objects.end());
    side.bands.push_back(band);
    return side;
}

// Values that make a card or badge look filled; the variables hold them as text expressions.
void addSampleVariables(report::Layout &layout, const QStringList &names)
{
    const QHash<QString, QString> samples{
        {QStringLiteral("BarcodeValue"), QStringLiteral("'1234567890'")},
        {QStringLiteral("Name"), QStringLiteral("'Test Name'")},
        {QStringLiteral("Company"), QStringLiteral("'Test Company'")},
        {QStringLiteral("Phone"), QStringLiteral("'555-0100'")},
        {QStringLiteral("FAX"), QStringLiteral("'555-0101'")},
        {QStringLiteral("Email"), QStringLiteral("'test@example.com'")},
        {QStringLiteral("Type"), QStringLiteral("'Buyer'")},
        {QStringLiteral("TempCode"), QStringLiteral("'0001'")},
        {QStringLiteral("MidText"), QStringLiteral("'TEST'")},
    };
    // Variables are appended in the order of names; a name missing from samples gets an empty
    // expression, since QHash::value returns a default QString.
    for (const QString &name : names)
        layout.variables.push_back({name, samples.value(name)});
}

} // namespace

report::Layout PrinterTestPageLayout(bool landscape)
{
    // The memo starts without text; TestPagePrinterText builds the text meant for a memo of this
    // name.
    report::ReportObject printer =
        memo(QStringLiteral("PrinterName"), QRectF(0, 50, 500, 60), QString(), 12);
    // Set after memo(), so only this memo uses Courier New while the heading and page number keep
    // DejaVu Sans.
    printer.font.family = QStringLiteral("Courier New");
    // Letter with 36-point (half-inch) margins leaves 540 x 720 points; the 200-high band holds
    // the heading at 0, the printer memo at 50 and the page number at 130.
    report::Layout layout = onePage(
        QStringLiteral("Printer Test Page"), page(QSizeF(612, 792), 36), 200,
        {memo(QStringLiteral("Heading"), QRectF(0, 0, 500, 30), QStringLiteral("Printer Test Page"),
              20, true),
         printer, memo(QStringLiteral("PageNumber"), QRectF(0, 130, 200, 20), QString(), 12)});
    // Only the flag changes; the stored size stays 612 x 792 in both orientations.
    layout.pages.front().landscape = landscape;
    return layout;
}

report::Layout TestCardLayout()
{
    report::Layout layout;
    layout.title = QStringLiteral("Test Card");
    // These seven names cover every bracketed field of both sides: Name, Company, Type and the bar
    // code on the front, Phone, FAX and Email on the back.
    addSampleVariables(layout,
                       {QStringLiteral("BarcodeValue"), QStringLiteral("Name"),
                        QStringLiteral("Company"), QStringLiteral("Phone"), QStringLiteral("FAX"),
                        QStringLiteral("Email"), QStringLiteral("Type")});
    report::PageLayout front = cardSide(
        QStringLiteral("FrontTitle"), QStringLiteral("Front Side of Test Card"),
        {memo(QStringLiteral("NameText"), QRectF(8, 30, 214, 14), QStringLiteral("[Name]"), 9),
         memo(QStringLiteral("CompanyText"), QRectF(8, 46, 214, 14), QStringLiteral("[Company]"),
              8),
         memo(QStringLiteral("TypeText"), QRectF(8, 62, 214, 14), QStringLiteral("[Type]"), 8),
         barcode(QRectF(8, 82, 160, 40))});
    report::PageLayout back =
        cardSide(QStringLiteral("BackTitle"), QStringLiteral("Back Side of Test Card"),
                 {memo(QStringLiteral("Contact"), QRectF(8, 30, 214, 60),
                       QStringLiteral("Phone: [Phone]\nFax: [FAX]\nE-Mail: [Email]"), 8)});
    layout.pages = {front, back};
    return layout;
}

report::Layout PaperBadgeLayout()
{
    // A 4 x 3 inch badge.
    report::Layout layout = onePage(
        QStringLiteral("Paper Badge"), page(QSizeF(288, 216), 9), 198,
        {memo(QStringLiteral("NameText"), QRectF(0, 0, 270, 22), QStringLiteral("[Name]"), 14,
              true),
         memo(QStringLiteral("CompanyText"), QRectF(0, 24, 270, 18), QStringLiteral("[Company]"),
              11),
         memo(QStringLiteral("TypeText"), QRectF(0, 46, 130, 18), QStringLiteral("[Type]"), 11,
              true),
         memo(QStringLiteral("MidTextText"), QRectF(140, 46, 130, 18), QStringLiteral("[MidText]"),
              11),
         memo(QStringLiteral("Number"), QRectF(0, 68, 130, 18), QStringLiteral("No. [TempCode]"),
              10),
         barcode(QRectF(0, 92, 200, 60)),
         memo(QStringLiteral("DateText"), QRectF(0, 170, 200, 16), QStringLiteral("[DATE]"), 9)});
    // The six names cover every bracketed field of the badge except [DATE], which gets no sample
    // variable.
    addSampleVariables(layout, {QStringLiteral("BarcodeValue"), QStringLiteral("Name"),
                                QStringLiteral("Company"), QStringLiteral("Type"),
                                QStringLiteral("TempCode"), QStringLiteral("MidText")});
    return layout;
}

report::Layout FileLabelLayout()
{
    // A 4 x 2 inch label with a text in each corner.
    const qreal w = 120;
    const qreal h = 16;
    // The printable width is 288 - 2 x 6 = 276, so x = 276 - 120 = 156 puts the right boxes flush
    // with the right margin; right alignment keeps their text on that edge.
    report::ReportObject topRight =
        memo(QStringLiteral("TopRight"), QRectF(276 - w, 0, w, h), QStringLiteral("Top-Right"));
    topRight.hAlign = report::HAlign::Right;
    // The band is 144 - 12 = 132 high, so y = 132 - 16 = 116 puts the bottom boxes on its lower
    // edge.
    report::ReportObject bottomRight =
        memo(QStringLiteral("BottomRight"), QRectF(276 - w, 132 - h, w, h),
             QStringLiteral("Bottom-Right"));
    bottomRight.hAlign = report::HAlign::Right;
    return onePage(QStringLiteral("File Label"), page(QSizeF(288, 144), 6), 132,
                   {memo(QStringLiteral("TopLeft"), QRectF(0, 0, w, h), QStringLiteral("Top-Left")),
                    memo(QStringLiteral("BottomLeft"), QRectF(0, 132 - h, w, h),
                         QStringLiteral("Bottom-Left")),
                    topRight, bottomRight});
}

TTestPageKind TestPageKindOf(const QString &usage)
{
    // Case and surrounding blanks are ignored: " Card_Printer " becomes "CARD_PRINTER" and gives
    // Card, while an empty or unknown usage gives General.
    const QString name = usage.trimmed().toUpper();
    if (name == QLatin1String("CARD_PRINTER"))
        return TTestPageKind::Card;
    if (name == QLatin1String("PAPER_BADGE"))
        return TTestPageKind::Badge;
    if (name == QLatin1String("LABELPRINTER"))
        return TTestPageKind::FileLabel;
    return TTestPageKind::General;
}

QString TestPagePrinterText(const QString &printer, const QString &tray, const QString &trayCode)
{
    // The three-argument arg() substitutes in one pass, so a name containing "%2" is not replaced
    // again. Printer "P1", tray "Main" and code "7" give "Printer: P1,\nTray: Main,\nTray code:
    // 7".
    return QStringLiteral("Printer: %1,\nTray: %2,\nTray code: %3").arg(printer, tray, trayCode);
}
