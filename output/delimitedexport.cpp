/*
 * Turns a laid-out report document into delimited text. On each page the text items are grouped
 * into lines by their top edge and sorted left to right. Each line is written as delimited fields
 * ending in CRLF, then encoded either to IBM437 or through gridexport::ToAnsi. Export writes these
 * bytes to a file.
 */
#include "output/delimitedexport.h"

#include "output/gridprinter.h"
#include "platform/report/layout.h"
#include "platform/report/textexport.h"

#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

struct Cell
{
    qreal x = 0;
    QString text;
};

// ASCII passes through unchanged. Each other character is encoded on its own; it becomes '?' when
// the codec is missing, reports an error, does not give exactly one byte, or gives 0x1a or NUL.
QByteArray toOem(const QString &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        QStringEncoder encoder("IBM437", QStringEncoder::Flag::Stateless);
        const QByteArray bytes =
            encoder.isValid() ? encoder.encode(QStringView(&c, 1)) : QByteArray();
        const bool ok = encoder.isValid() && !encoder.hasError() && bytes.size() == 1 &&
                        bytes.at(0) != '\x1a' && bytes.at(0) != '\0';
        out += ok ? bytes : QByteArray("?");
    }
    return out;
}

} // namespace

// Empty text becomes one space. Text holding the delimiter, a comma, a quote or a line break is
// quoted with its inner quotes doubled, so a"b becomes "a""b".
QString TfrXLSExport::Field(const QString &text) const
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    const bool quote = text.contains(Delimiter) || text.contains(u',') || text.contains(u'"') ||
                       text.contains(u'\r') || text.contains(u'\n');
    if (!quote)
        return text;
    QString inner = text;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QByteArray TfrXLSExport::ExportBytes(const report::Document &document) const
{
    // Lines of 14 design units (scaled), as the text exports of the engine count them.
    const qreal lineStep = 14.0 * report::kDesignUnit / (ScaleY > 0 ? ScaleY : 1.0);
    QByteArray out;
    for (const report::Page &page : document.pages) {
        std::map<int, std::vector<Cell>> lines;
        for (const report::Primitive &item : page.items) {
            const auto *text = std::get_if<report::TextItem>(&item);
            if (!text)
                continue;
            // Rounding puts items whose tops lie within half a step of the same multiple onto one
            // line.
            const int line = int(std::lround(text->rect.top() / lineStep));
            lines[line].push_back(
                {text->rect.left() * (ScaleX > 0 ? ScaleX : 1.0), text->lines.join(u' ')});
        }
        if (lines.empty())
            continue;
        // Line indexes between the first and last with no items give empty strings, which still
        // end in CRLF unless KillEmptyLines is set.
        for (int line = lines.begin()->first; line <= lines.rbegin()->first; ++line) {
            QString s;
            const auto found = lines.find(line);
            if (found != lines.end()) {
                std::vector<Cell> &cells = found->second;
                // A stable sort keeps document order for cells at the same x.
                std::stable_sort(cells.begin(), cells.end(),
                                 [](const Cell &a, const Cell &b) { return a.x < b.x; });
                for (const Cell &cell : cells)
                    s += Field(cell.text) + Delimiter;
            }
            if (KillEmptyLines && s.isEmpty())
                continue;
            s += QStringLiteral("\r\n");
            out += ConvertToOEM ? toOem(s) : gridexport::ToAnsi(s);
        }
    }
    return out;
}

void TfrXLSExport::Export(const report::Document &document, const QString &fileName) const
{
    report::writeExportFile(fileName, ExportBytes(document));
}
