/*
 * Turns prepared pages into text. collectCells takes the text primitives of a page as cells,
 * shifted so that the leftmost text is at x 0. exportText groups per-line cells into rows by their
 * tops and pads each one to a character column. exportCsv snaps per-object cells onto a row grid
 * through gridRows and writes delimiters by column step. writeExportFile turns a failed write into
 * a ReportError.
 */
#include "platform/report/textexport.h"

#include "platform/files/wholefile.h"
#include "platform/report/reporterror.h"
#include "platform/report/textmeasure.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <map>

namespace report {

namespace {

// x and y are the top-left of the line or object box. textX is where the glyphs start after
// alignment, and exportText places columns by it.
struct Cell
{
    qreal x = 0;
    qreal y = 0;
    qreal textX = 0;
    QString text;
};

// The texts of a page: one cell per text line (`perLine`), or per text object at its top-left
// corner with its lines joined by blanks (`withEmpty` keeps objects without text). Columns
// count from the leftmost text, so the page margin adds no columns.
std::vector<Cell> collectCells(const Page &page, bool perLine, bool withEmpty = false)
{
    std::vector<Cell> cells;
    for (const Primitive &item : page.items) {
        const auto *t = std::get_if<TextItem>(&item);
        // Non-text primitives are skipped. Empty texts are kept only in per-object mode with
        // withEmpty; per-line mode ignores withEmpty.
        if (!t || (t->lines.isEmpty() && !(withEmpty && !perLine)))
            continue;
        if (!perLine) {
            cells.push_back(
                Cell{t->rect.left(), t->rect.top(), t->rect.left(), t->lines.join(u' ')});
            continue;
        }
        const TextMeasure measure(t->font);
        for (int i = 0; i < t->lines.size(); ++i) {
            const QRectF r = t->lineRect(i);
            const QString &line = t->lines.at(i);
            qreal textX = r.left();
            // The free space is added whole for right alignment and halved for centring. For
            // example, a line box 100 wide holding text 40 wide gives textX = left + 60 when
            // right-aligned and left + 30 when centred.
            if (t->hAlign != HAlign::Left) {
                const qreal free = r.width() - measure.width(line);
                textX += t->hAlign == HAlign::Right ? free : free / 2;
            }
            cells.push_back(Cell{r.left(), r.top(), textX, line});
        }
    }
    // With no cells, left stays at the maximum and the shifting loop does nothing.
    qreal left = std::numeric_limits<qreal>::max();
    for (const Cell &cell : cells)
        left = std::min(left, cell.x);
    for (Cell &cell : cells) {
        cell.x -= left;
        cell.textX -= left;
    }
    return cells;
}

// Cells on a grid of rows `rowStep` high, each row sorted left to right.
std::map<int, std::vector<Cell>> gridRows(std::vector<Cell> cells, qreal rowStep)
{
    std::map<int, std::vector<Cell>> rows;
    for (Cell &cell : cells)
        rows[qRound(cell.y / rowStep)].push_back(std::move(cell));
    for (auto &entry : rows)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const Cell &a, const Cell &b) { return a.x < b.x; });
    return rows;
}

QString csvField(const QString &text, const CsvOptions &options)
{
    // A text with a double quote but no delimiter, or no comma when quoteComma applies, stays
    // unquoted and unchanged.
    const bool quote =
        text.contains(options.delimiter) || (options.quoteComma && text.contains(u','));
    if (!quote)
        return text;
    QString inner = text;
    if (options.doubleQuotes)
        inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace

QString exportText(const Document &doc, const TextExportOptions &options)
{
    QString out;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0)
            out += options.pageSeparator;
        std::vector<Cell> cells = collectCells(doc.pages[p], true);
        // The sort is stable, so texts with equal tops keep their order from collectCells.
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell &a, const Cell &b) { return a.y < b.y; });
        // Texts whose tops lie within half a line of a row's first text share that row; a gap
        // of more than one line between rows keeps its blank lines.
        std::vector<std::vector<Cell>> rows;
        std::vector<qreal> rowTops;
        for (Cell &cell : cells) {
            // The distance is measured from the row's first top, not its latest one, so a row
            // cannot creep downwards. With lineHeight 12, tops 0 and 5 share a row (5 < 6), while
            // a top of 7 starts a new row.
            if (rows.empty() || cell.y - rowTops.back() >= options.lineHeight / 2) {
                rows.emplace_back();
                rowTops.push_back(cell.y);
            }
            rows.back().push_back(std::move(cell));
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r > 0) {
                // For example, tops 0 and 36 with lineHeight 12 give round(3) - 1 = 2 blank lines,
                // while tops 0 and 7 give round(0.58) - 1 = 0.
                const int blanks = qRound((rowTops[r] - rowTops[r - 1]) / options.lineHeight) - 1;
                for (int i = 0; i < blanks; ++i)
                    out += u'\n';
            }
            std::stable_sort(rows[r].begin(), rows[r].end(),
                             [](const Cell &a, const Cell &b) { return a.textX < b.textX; });
            QString line;
            for (const Cell &cell : rows[r]) {
                // With charWidth 6, a textX of 30 is column 5. When the line already reaches that
                // column, one blank is inserted instead, so that adjacent texts do not run
                // together.
                const int column = std::max(0, qRound(cell.textX / options.charWidth));
                if (column > line.size())
                    line += QString(column - line.size(), u' ');
                else if (!line.isEmpty())
                    line += u' ';
                line += cell.text;
            }
            // Trailing blanks are chopped, including blanks that end a text itself.
            while (line.endsWith(u' '))
                line.chop(1);
            out += line + u'\n';
        }
    }
    return out;
}

QByteArray exportCsv(const Document &doc, const CsvOptions &options)
{
    QString out;
    for (const Page &page : doc.pages) {
        const bool trailing = options.layout == CsvOptions::Layout::Trailing;
        // Trailing mode keeps empty objects, so each of them still gets its field (written as one
        // blank).
        const auto rows = gridRows(collectCells(page, false, trailing), options.rowStep);
        // A page without texts adds nothing to the output, not even an empty line.
        if (rows.empty())
            continue;
        // Starting at the first row means no blank lines come before it.
        int previous = rows.begin()->first;
        for (const auto &[row, cells] : rows) {
            if (!options.killEmptyLines) {
                // One CR LF is written for each grid row that holds no text.
                for (int blank = previous + 1; blank < row; ++blank)
                    out += QStringLiteral("\r\n");
            }
            previous = row;
            QString line;
            int lastColumn = 0;
            bool first = true;
            for (const Cell &cell : cells) {
                if (options.layout == CsvOptions::Layout::Trailing) {
                    line +=
                        csvField(cell.text.isEmpty() ? QStringLiteral(" ") : cell.text, options) +
                        options.delimiter;
                    continue;
                }
                // The default columnStep is about 50.39 points. Cells at x 0, 0 and 110 give
                // columns 0, 0 and 2 and the line "a;b;c". The second cell gets the minimum of one
                // delimiter and moves lastColumn to 1, so the third cell needs only one more
                // delimiter.
                const int column = std::max(0, qRound(cell.x / options.columnStep));
                int delimiters = column - lastColumn;
                if (!first)
                    delimiters = std::max(delimiters, 1);
                delimiters = std::max(delimiters, 0);
                line += QString(delimiters, options.delimiter);
                line += csvField(cell.text, options);
                lastColumn = std::max(column, lastColumn + (first ? 0 : 1));
                first = false;
            }
            out += line + QStringLiteral("\r\n");
        }
    }
    // UTF-8 is written without a byte order mark.
    return out.toUtf8();
}

void writeExportFile(const QString &fileName, const QByteArray &bytes)
{
    QString error;
    // The reason that WriteWholeFile reports goes into the message.
    if (!files::WriteWholeFile(fileName, bytes, &error))
        throw ReportError(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, error));
}

} // namespace report
