#include "platform/report/textexport.h"

#include "platform/report/reporterror.h"
#include "platform/report/textmeasure.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <map>

namespace report {

namespace {

struct Cell
{
    qreal x = 0;
    qreal textX = 0;
    QString text;
};

// Every line of every text item of a page, keyed by its row on a grid of `rowStep`.
std::map<int, std::vector<Cell>> collectRows(const Page &page, qreal rowStep)
{
    std::map<int, std::vector<Cell>> rows;
    for (const Primitive &item : page.items) {
        const auto *t = std::get_if<TextItem>(&item);
        if (!t)
            continue;
        const TextMeasure measure(t->font);
        for (int i = 0; i < t->lines.size(); ++i) {
            const QRectF r = t->lineRect(i);
            const QString &line = t->lines.at(i);
            qreal textX = r.left();
            if (t->hAlign != HAlign::Left) {
                const qreal free = r.width() - measure.width(line);
                textX += t->hAlign == HAlign::Right ? free : free / 2;
            }
            rows[qRound(r.top() / rowStep)].push_back(Cell{r.left(), textX, line});
        }
    }
    // Columns count from the leftmost text of the page, so the page margin adds no columns.
    qreal left = std::numeric_limits<qreal>::max();
    for (const auto &entry : rows)
        for (const Cell &cell : entry.second)
            left = std::min(left, cell.x);
    for (auto &entry : rows) {
        for (Cell &cell : entry.second) {
            cell.x -= left;
            cell.textX -= left;
        }
    }
    for (auto &entry : rows)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const Cell &a, const Cell &b) { return a.x < b.x; });
    return rows;
}

QString csvField(const QString &text, const CsvOptions &options)
{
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
        const auto rows = collectRows(doc.pages[p], options.lineHeight);
        if (rows.empty())
            continue;
        int previous = rows.begin()->first;
        for (const auto &[row, cells] : rows) {
            for (int blank = previous + 1; blank < row; ++blank)
                out += u'\n';
            previous = row;
            std::vector<Cell> byText = cells;
            std::stable_sort(byText.begin(), byText.end(),
                             [](const Cell &a, const Cell &b) { return a.textX < b.textX; });
            QString line;
            for (const Cell &cell : byText) {
                const int column = std::max(0, qRound(cell.textX / options.charWidth));
                if (column > line.size())
                    line += QString(column - line.size(), u' ');
                else if (!line.isEmpty())
                    line += u' ';
                line += cell.text;
            }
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
        const auto rows = collectRows(page, options.rowStep);
        if (rows.empty())
            continue;
        int previous = rows.begin()->first;
        for (const auto &[row, cells] : rows) {
            if (!options.killEmptyLines) {
                for (int blank = previous + 1; blank < row; ++blank)
                    out += QStringLiteral("\r\n");
            }
            previous = row;
            QString line;
            int lastColumn = 0;
            bool first = true;
            for (const Cell &cell : cells) {
                if (options.layout == CsvOptions::Layout::Trailing) {
                    line += csvField(cell.text.isEmpty() ? QStringLiteral(" ") : cell.text,
                                     options) +
                            options.delimiter;
                    continue;
                }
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
    return out.toUtf8();
}

void writeExportFile(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError(
            QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
}

} // namespace report
