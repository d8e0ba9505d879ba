#pragma once

// Printing a data grid: the column chooser ("Report Field Chooser"), then the grid printer
// shown in the preview window. The edit-grid dialogs print through it; the car list's print
// action calls PrintGridWithChooser the same way.

#include "frame/customfields.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TfrPrintwwGridEx;

namespace data {
class DBGrid;
}

// What a window keeps between its prints (filled by the chooser).
struct TGridPrintState
{
    QStringList &Columns;
    TCustomFields &CustomFields;
    bool &AlternateShading;
};

// The grid printer's settings of a window's grid print: 5 mm side margins left unused,
// silver column titles, frame lines on titles and cells.
void SetupGridPrinter(TfrPrintwwGridEx &printer);

// A cell's text as the window wants it printed: row counts from 1 in every pass, fieldName
// is the column's field (or custom column's) name, display the text it would print.
using TGridCellHook = std::function<void(int row, const QString &fieldName, QString &display)>;

// Runs the chooser for the grid named name with the offered column names and value choices
// for custom columns; title and footer as TfrmCheckList::Execute takes them. On OK the
// choice goes into state and the chosen columns are shown in the preview window with CSV and
// XLS export. False when the chooser was cancelled, or when the preview window shows a report
// already (nothing is asked then). A print error is shown to the user.
bool PrintGridWithChooser(data::DBGrid *grid, const QString &name, const QStringList &offered,
                          const QStringList &valueChoices, const QString &title,
                          const QString &footer, TGridPrintState state, QWidget *owner,
                          const TGridCellHook &cellHook = {});

// Makes the edit grids' print button run PrintGridWithChooser with the dialog's caption,
// its grid's field names, the title and footer the dialog gives, and its print state.
void InstallEditGridPrinting();
