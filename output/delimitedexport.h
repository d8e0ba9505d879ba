#pragma once

// The reports window's "XLS" export: a prepared report as semicolon-delimited text lines that
// a spreadsheet opens, one field per text object, each field followed by the delimiter.

#include "platform/report/document.h"

#include <QByteArray>
#include <QChar>
#include <QString>

class TfrXLSExport
{
public:
    QChar Delimiter = u';';
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    bool KillEmptyLines = true;
    bool ConvertToOEM = false; // the DOS code page (437) instead of Windows-1252
    bool ShowDialog = false;   // never asks: the export runs at once

    // How the export is offered in a save dialog.
    static QString Description() { return QStringLiteral("CSV File (*.csv)"); }
    static QString FileMask() { return QStringLiteral("*.csv"); }

    // The lines of every page, each ended by CR LF.
    QByteArray ExportBytes(const report::Document &document) const;
    // Writes them to a file, whole or not at all; throws report::ReportError naming the file.
    void Export(const report::Document &document, const QString &fileName) const;

    // One field: quoted when it holds the delimiter, a comma, a double quote or a line break,
    // with the quotes inside doubled; an empty text is one blank.
    QString Field(const QString &text) const;
};
