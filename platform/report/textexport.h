#pragma once

// Plain text and delimited (CSV) exports of a prepared report, line by line of its texts.

#include "platform/report/document.h"

#include <QByteArray>

namespace report {

struct TextExportOptions
{
    qreal charWidth = 6;   // points per character column
    qreal lineHeight = 12; // points per text line
    QString pageSeparator = QStringLiteral("\f");
};

// The pages as fixed-pitch text: each text line of the report at the row and column its
// position gives (texts within half a line of each other share a row, larger gaps keep their
// blank lines); pages separated by a form feed.
QString exportText(const Document &doc, const TextExportOptions &options = {});

struct CsvOptions
{
    enum class Layout
    {
        // Fields in fixed columns: one delimiter per column step between texts, the delimiter
        // before each text but the first of a line.
        FixedColumns,
        // Texts side by side, each followed by the delimiter; an empty text becomes one blank.
        Trailing
    };
    Layout layout = Layout::FixedColumns;
    QChar delimiter = u';';
    // Steps of the line and column grid in points (14 and 64 of the old design units of
    // 5/18 mm).
    qreal rowStep = 14 * 72.0 * 5.0 / 18.0 / 25.4;
    qreal columnStep = 64 * 72.0 * 5.0 / 18.0 / 25.4;
    bool killEmptyLines = true;
    bool quoteComma = false;  // also quote texts that contain a comma
    bool doubleQuotes = true; // a double quote inside a quoted text is written twice
};

// The text objects of every page as delimited lines, each ended by CR LF, in UTF-8: one field
// per text object (its lines joined by blanks), on the row of its first line.
QByteArray exportCsv(const Document &doc, const CsvOptions &options = {});

// Writes `bytes` to a file; throws ReportError naming the file when it cannot be written.
void writeExportFile(const QString &fileName, const QByteArray &bytes);

} // namespace report
