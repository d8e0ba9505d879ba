#pragma once

// The prepared report: pages of positioned primitives in points, drawn by the renderers.

#include "platform/report/layout.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace report {

// Text already broken into lines; line i occupies the box lineRect(i).
struct TextItem
{
    QString object;
    QRectF rect;
    qreal padding = 0;
    QStringList lines;
    FontStyle font;
    QColor color = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    qreal lineHeight = 12;
    qreal ascent = 9;

    QRectF lineRect(int line) const;
};

struct LineItem
{
    QPointF from;
    QPointF to;
    qreal width = 1;
    QColor color = Qt::black;
};

// A rectangle, rounded when radius > 0. An invalid colour draws nothing of that part.
struct RectItem
{
    QRectF rect;
    QColor fill;
    QColor stroke = Qt::black;
    qreal strokeWidth = 1;
    qreal radius = 0;
};

struct ImageItem
{
    QString object;
    QRectF rect;
    QImage image;
};

// A bar code as bars in page coordinates (vector output, sharp on every device).
struct BarcodeItem
{
    QString object;
    QRectF rect;
    QString data;
    QList<QRectF> bars;
    QColor color = Qt::black;
};

using Primitive = std::variant<TextItem, LineItem, RectItem, ImageItem, BarcodeItem>;

struct Page
{
    QSizeF size; // points
    std::vector<Primitive> items;
};

struct Document
{
    QString title;
    std::vector<Page> pages;

    int pageCount() const { return int(pages.size()); }
    // A stable text form of every primitive, for comparing prepared reports with reference
    // files. Numbers are rounded to 0.01 point.
    QString dump() const;
};

} // namespace report
