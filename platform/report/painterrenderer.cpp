/*
 * Turns prepared pages into QPainter calls. renderPage scales the painter from points to device
 * units and hands each primitive on the page to a visitor that draws text, lines, rectangles,
 * images and barcodes. renderPageToImage and printDocument both go through renderPage: the first
 * paints onto a white image sized from the page's point size, and the second paints onto a paged
 * device, setting the paper to each page's own size and orientation before drawing it. Painter
 * state is saved and restored around each page and each text item, so callers keep their transform
 * and clip.
 */
#include "platform/report/painterrenderer.h"

#include "platform/report/logging.h"
#include "platform/report/reporterror.h"
#include "platform/report/textmeasure.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

namespace report {

namespace {

// Any value outside the three cases falls back to left alignment.
Qt::Alignment alignmentOf(HAlign a)
{
    switch (a) {
    case HAlign::Left:
        return Qt::AlignLeft;
    case HAlign::Center:
        return Qt::AlignHCenter;
    case HAlign::Right:
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

struct Drawer
{
    QPainter &p;
    qreal fontScale; // converts point sizes to the painter's logical units

    void operator()(const TextItem &t)
    {
        FontStyle style = t.font;
        QFont font = makeFont(style);
        // Point sizes are divided by the device's dpi/72 because the painter is already scaled by
        // that factor. Example: at 96 dpi, 10 pt text is set at 7.5 pt, and the 96/72 transform
        // brings it back to 10 points of page space.
        font.setPointSizeF(style.size * fontScale);
        p.setFont(font);
        p.setPen(t.color);
        // Text never runs over the sides of its box (it may reach into the padding).
        p.save();
        const qreal top = t.lines.isEmpty() ? t.rect.top() : t.lineRect(0).top();
        // The clip spans exactly the box width, but vertically it runs from one line above the
        // first line to (lines + 2) line heights past the box height. Example: 3 lines of height
        // 12 give 12 above and 60 below, so only sideways overflow is cut.
        p.setClipRect(QRectF(t.rect.left(), std::min(t.rect.top(), top) - t.lineHeight,
                             t.rect.width(), t.rect.height() + (t.lines.size() + 2) * t.lineHeight),
                      Qt::IntersectClip);
        for (int i = 0; i < t.lines.size(); ++i) {
            const QRectF line = t.lineRect(i);
            // Lines were broken when the report was prepared; draw each as one line.
            p.drawText(
                line,
                int(alignmentOf(t.hAlign) | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine),
                t.lines.at(i));
        }
        // Restoring drops the clip, so later items on the page are not cut by this box.
        p.restore();
    }
    void operator()(const LineItem &l)
    {
        // A line with an invalid colour or a non-positive width draws nothing.
        if (!l.color.isValid() || l.width <= 0)
            return;
        QPen pen(l.color, l.width);
        // Flat caps end the stroke exactly at its end points instead of extending it by half the
        // width.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(l.from, l.to);
    }
    void operator()(const RectItem &r)
    {
        // An invalid fill means no fill, and an invalid stroke colour or a non-positive width
        // means no outline.
        p.setBrush(r.fill.isValid() ? QBrush(r.fill) : QBrush(Qt::NoBrush));
        if (r.stroke.isValid() && r.strokeWidth > 0)
            p.setPen(QPen(r.stroke, r.strokeWidth));
        else
            p.setPen(Qt::NoPen);
        if (r.radius > 0)
            p.drawRoundedRect(r.rect, r.radius, r.radius);
        else
            p.drawRect(r.rect);
        p.setBrush(Qt::NoBrush);
    }
    void operator()(const ImageItem &i) { p.drawImage(i.rect, i.image); }
    void operator()(const BarcodeItem &b)
    {
        // All bars go into one path and are filled in a single call, with no outline.
        QPainterPath path;
        for (const QRectF &bar : b.bars)
            path.addRect(bar);
        p.fillPath(path, b.color);
    }
};

} // namespace

void renderPage(QPainter &painter, const Page &page, qreal scale)
{
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Falls back to 72 dpi when there is no device or it reports a non-positive dpi.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    Drawer drawer{painter, 72.0 / (dpi > 0 ? dpi : 72)};
    for (const Primitive &item : page.items)
        std::visit(drawer, item);
    painter.restore();
}

QImage renderPageToImage(const Page &page, qreal dpi)
{
    // Example: at 150 dpi an A4 page of 595×842 points becomes ceil(1239.6)×ceil(1754.2) =
    // 1240×1755 pixels. Each side is at least 1 pixel.
    const qreal scale = dpi / 72.0;
    QImage image(qMax(1, qCeil(page.size.width() * scale)),
                 qMax(1, qCeil(page.size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    // Stores the resolution in the image: 150 dpi / 0.0254 gives 5906 dots per meter.
    const int dpm = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    // The image is filled with white first, because a new QImage's pixels are not initialized.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderPage(painter, page, scale);
    painter.end();
    return image;
}

void printDocument(const Document &doc, QPagedPaintDevice &device, int fromPage, int toPage)
{
    // A toPage of 0 or less means the last page, and a larger value is cut to the page count. A
    // fromPage below 1 becomes 1. Example: with 10 pages, 3..0 prints 3..10. An empty range,
    // including an empty document, returns before the device is opened.
    const int last = toPage <= 0 ? doc.pageCount() : std::min(toPage, doc.pageCount());
    const int first = std::max(1, fromPage);
    if (first > last)
        return;
    auto setPaper = [&device](const Page &page) {
        const QSizeF size = page.size;
        const QPageLayout::Orientation orientation =
            size.width() > size.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        // QPageSize is given portrait dimensions, so landscape pages are transposed. ExactMatch
        // keeps the point size instead of snapping it to the nearest standard paper. A refused
        // layout is only logged.
        const QPageSize pageSize(orientation == QPageLayout::Landscape ? size.transposed() : size,
                                 QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (!device.setPageLayout(QPageLayout(pageSize, orientation, QMarginsF(0, 0, 0, 0))))
            qCWarning(lcRender) << "the device refused the paper" << size << "points";
    };
    // Full-page mode puts the origin at the paper corner rather than at the printable area.
    if (auto *printer = dynamic_cast<QPrinter *>(&device))
        printer->setFullPage(true);
    // The first page's paper must be set before begin() opens the device. Later pages get their
    // paper set before newPage().
    setPaper(doc.pages[size_t(first - 1)]);
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("The report cannot be printed: the output device "
                                         "cannot be opened"));
    for (int i = first; i <= last; ++i) {
        const Page &page = doc.pages[size_t(i - 1)];
        if (i > first) {
            setPaper(page);
            device.newPage();
        }
        // Full-page coordinates: the page layout has no margins, so (0, 0) is the paper corner.
        const qreal scale = device.logicalDpiX() / 72.0;
        renderPage(painter, page, scale);
    }
    painter.end();
    qCDebug(lcRender) << "printed pages" << first << "to" << last;
}

} // namespace report
