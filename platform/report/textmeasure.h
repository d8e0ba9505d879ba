#pragma once

// Measures and wraps text in points, independent of any screen (needs a QGuiApplication).

#include "platform/report/layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

namespace report {

// The QFont of a font style at its point size, without hinting so that measuring and drawing
// agree on every device.
QFont makeFont(const FontStyle &style);

class TextMeasure
{
public:
    explicit TextMeasure(const FontStyle &font);

    qreal lineHeight() const { return m_lineHeight; }
    qreal ascent() const { return m_ascent; }
    qreal width(const QString &text) const;
    // Breaks text at its line breaks and, with wordWrap, between words so that each line fits
    // `width`; a word wider than the line is broken between characters, or with elideLongWords
    // kept on a line of its own and cut with an ellipsis.
    QStringList wrap(const QString &text, qreal width, bool wordWrap,
                     bool elideLongWords = false) const;

    // A key that tells fonts apart, for caching measurers.
    static QString key(const FontStyle &font);

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
};

} // namespace report
