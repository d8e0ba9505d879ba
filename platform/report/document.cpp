/*
 * Implements the line geometry of text items and the text dump of a prepared Document. dump writes
 * a header line, then for each page a size line followed by one line per primitive, produced by
 * the Dumper visitor. The helpers turn numbers, rectangles, colours and strings into fixed text
 * forms, so the same document always yields the same dump.
 */
#include "platform/report/document.h"

#include <QCryptographicHash>

namespace report {

namespace {

QString num(qreal v)
{
    QString s = QString::number(qRound64(v * 100) / 100.0, 'f', 2);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

QString rectText(const QRectF &r)
{
    return num(r.x()) + u',' + num(r.y()) + u' ' + num(r.width()) + u'x' + num(r.height());
}

QString colorText(const QColor &c)
{
    return c.isValid() ? c.name() : QStringLiteral("none");
}

// The backslash is escaped first, so the escapes added later for quotes and newlines are not
// doubled again. Escaping newlines keeps every text on one dump line.
QString quoted(const QString &s)
{
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    out.replace(u'\n', QStringLiteral("\\n"));
    return u'"' + out + u'"';
}

const char *hName(HAlign a)
{
    switch (a) {
    case HAlign::Left:
        return "left";
    case HAlign::Center:
        return "center";
    case HAlign::Right:
        return "right";
    }
    return "";
}

const char *vName(VAlign a)
{
    switch (a) {
    case VAlign::Top:
        return "top";
    case VAlign::Center:
        return "center";
    case VAlign::Bottom:
        return "bottom";
    }
    return "";
}

struct Dumper
{
    QString &out;

    void operator()(const TextItem &t)
    {
        QString style;
        if (t.font.bold)
            style += u'b';
        if (t.font.italic)
            style += u'i';
        if (t.font.underline)
            style += u'u';
        out += QStringLiteral("  text %1 %2 font=%3,%4%5 %6 align=%7,%8\n")
                   .arg(t.object.isEmpty() ? QStringLiteral("-") : t.object, rectText(t.rect),
                        quoted(t.font.family), num(t.font.size),
                        style.isEmpty() ? QString() : u',' + style, colorText(t.color),
                        QLatin1String(hName(t.hAlign)), QLatin1String(vName(t.vAlign)));
        // Each line is listed with its top y from lineRect, so alignment or padding changes show
        // up in the dump.
        for (int i = 0; i < t.lines.size(); ++i)
            out += QStringLiteral("    %1 %2\n").arg(num(t.lineRect(i).y()), quoted(t.lines.at(i)));
    }
    void operator()(const LineItem &l)
    {
        out += QStringLiteral("  line %1,%2 %3,%4 w=%5 %6\n")
                   .arg(num(l.from.x()), num(l.from.y()), num(l.to.x()), num(l.to.y()),
                        num(l.width), colorText(l.color));
    }
    void operator()(const RectItem &r)
    {
        out += QStringLiteral("  rect %1 fill=%2 stroke=%3 w=%4 r=%5\n")
                   .arg(rectText(r.rect), colorText(r.fill), colorText(r.stroke),
                        num(r.strokeWidth), num(r.radius));
    }
    void operator()(const ImageItem &i)
    {
        // Converting to ARGB32 makes the hash independent of the stored pixel format. Each row
        // hashes exactly width*4 bytes, which leaves out any padding at row ends, and only the
        // first 12 hex digits of the SHA-1 are printed.
        const QImage img = i.image.convertToFormat(QImage::Format_ARGB32);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (int y = 0; y < img.height(); ++y)
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(img.constScanLine(y)),
                                        img.width() * 4));
        out += QStringLiteral("  image %1 %2 %3x%4 sha1=%5\n")
                   .arg(i.object.isEmpty() ? QStringLiteral("-") : i.object, rectText(i.rect))
                   .arg(img.width())
                   .arg(img.height())
                   .arg(QString::fromLatin1(hash.result().toHex().left(12)));
    }
    void operator()(const BarcodeItem &b)
    {
        QString bars;
        // Bars are summarised by their count and total width ("ink") instead of being listed one
        // by one.
        qreal total = 0;
        for (const QRectF &r : b.bars)
            total += r.width();
        out += QStringLiteral("  barcode %1 %2 data=%3 bars=%4 ink=%5\n")
                   .arg(b.object.isEmpty() ? QStringLiteral("-") : b.object, rectText(b.rect),
                        quoted(b.data))
                   .arg(b.bars.size())
                   .arg(num(total));
    }
};

} // namespace

QRectF TextItem::lineRect(int line) const
{
    const QRectF inner = rect.adjusted(padding, padding, -padding, -padding);
    const qreal block = lineHeight * lines.size();
    qreal top = inner.top();
    if (vAlign == VAlign::Center)
        top = inner.top() + (inner.height() - block) / 2;
    else if (vAlign == VAlign::Bottom)
        top = inner.bottom() - block;
    return QRectF(inner.left(), top + line * lineHeight, inner.width(), lineHeight);
}

QString Document::dump() const
{
    QString out = QStringLiteral("document %1 pages=%2\n").arg(quoted(title)).arg(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        out += QStringLiteral("page %1 %2x%3\n")
                   .arg(p + 1)
                   .arg(num(pages[p].size.width()), num(pages[p].size.height()));
        // A fresh Dumper for each page appends to the same output string.
        Dumper dumper{out};
        for (const Primitive &item : pages[p].items)
            std::visit(dumper, item);
    }
    return out;
}

} // namespace report
