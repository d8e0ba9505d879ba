#pragma once

// Draws prepared pages with QPainter: on screen, on printers, into PDF files and images.

#include "platform/report/document.h"

#include <QImage>

class QPainter;
class QPagedPaintDevice;

namespace report {

// Draws one page with the painter's current transform mapping points to device units scaled
// by `scale` (device pixels per point). Never changes the page.
void renderPage(QPainter &painter, const Page &page, qreal scale);

// The page as an image of `dpi` dots per inch on a white background.
QImage renderPageToImage(const Page &page, qreal dpi);

// Prints pages `fromPage`..`toPage` (1-based; 0 = to the last) on a printer or PDF writer,
// each page on paper of its own size. Throws ReportError when the device cannot be painted.
void printDocument(const Document &doc, QPagedPaintDevice &device, int fromPage = 1,
                   int toPage = 0);

} // namespace report
