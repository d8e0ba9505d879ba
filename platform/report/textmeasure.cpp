/*
 * Measures text in points by laying fonts out on one shared 1×1 image at 720 dpi and dividing
 * device units by ten. makeFont builds the unhinted QFont, TextMeasure keeps its metrics together
 * with line height and ascent, and wrap splits text into lines by those widths. Because layout and
 * export use the same measurer, their line breaks and positions agree.
 */
#include "platform/report/textmeasure.h"

#include <QFontMetricsF>
#include <QImage>

namespace report {

namespace {

// Measuring happens on an image of 720 dots per inch: ten device pixels per point.
constexpr qreal kMeasureScale = 10.0;

const QImage &measureDevice()
{
    // The image is built once, on first use; 72 × 10 / 0.0254 rounds to 28346 dots per metre.
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        const int dpm = qRound(72.0 * kMeasureScale / 0.0254);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return image;
}

} // namespace

QFont makeFont(const FontStyle &style)
{
    QFont font(style.family);
    // A size of zero or less falls back to 10 points.
    font.setPointSizeF(style.size > 0 ? style.size : 10);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

TextMeasure::TextMeasure(const FontStyle &font)
    : m_font(makeFont(font)), m_metrics(m_font, &measureDevice())
{
    // lineSpacing includes the font's leading, so it is the step from one baseline to the next.
    m_lineHeight = m_metrics.lineSpacing() / kMeasureScale;
    m_ascent = m_metrics.ascent() / kMeasureScale;
}

qreal TextMeasure::width(const QString &text) const
{
    return m_metrics.horizontalAdvance(text) / kMeasureScale;
}

QString TextMeasure::key(const FontStyle &font)
{
    // The size goes in as a number and the three flags as adjacent digits, for example
    // "Sans|10|100" for bold, not italic, not underlined.
    return QStringLiteral("%1|%2|%3%4%5")
        .arg(font.family)
        .arg(font.size)
        .arg(int(font.bold))
        .arg(int(font.italic))
        .arg(int(font.underline));
}

QStringList TextMeasure::wrap(const QString &text, qreal width, bool wordWrap,
                              bool elideLongWords) const
{
    QString normalized = text;
    // CR LF is replaced first, so that it becomes one break and not two.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    const QStringList paragraphs = normalized.split(u'\n');
    // Without wrapping, or with a width of zero or less, only hard breaks split the text.
    if (!wordWrap || width <= 0)
        return paragraphs;
    QStringList lines;
    for (const QString &paragraph : paragraphs) {
        // A paragraph that fits is kept whole, with its spaces as they are.
        if (this->width(paragraph) <= width) {
            lines.append(paragraph);
            continue;
        }
        QString line;
        const QStringList words = paragraph.split(u' ');
        for (const QString &word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (this->width(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                lines.append(line);
            line = word;
            if (elideLongWords) {
                if (this->width(line) > width) {
                    // elidedText takes device units, so the width in points is scaled by ten.
                    lines.append(m_metrics.elidedText(line, Qt::ElideRight, width * kMeasureScale));
                    line.clear();
                }
                continue;
            }
            // A single word wider than the line is broken between characters.
            while (this->width(line) > width && line.size() > 1) {
                int fit = 1;
                while (fit < line.size() && this->width(line.left(fit + 1)) <= width)
                    ++fit;
                lines.append(line.left(fit));
                line = line.mid(fit);
            }
        }
        // A paragraph that ended with a cut word has no line left open.
        if (!line.isEmpty() || !elideLongWords)
            lines.append(line);
    }
    return lines;
}

} // namespace report
