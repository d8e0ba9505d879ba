/*
 * Connects grid printing to the column chooser and the shared preview window. PrintGridWithChooser
 * refuses to print while the preview is visible, then runs TfrmCheckList::Execute and writes the
 * choice back through the state's references. It then builds a local grid printer, configures it
 * and hands it to the preview. InstallEditGridPrinting registers this path as TfrmEditGrid's print
 * handler.
 */
#include "workflow/gridprint.h"

#include "frame/frmeditgrid.h"
#include "frame/frmeditmessages.h"
#include "output/frfpreview.h"
#include "output/gridprinter.h"
#include "platform/data/dbgrid.h"
#include "workflow/frmchecklist.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGridPrintRun, "fendrake.workflow.gridprint", QtWarningMsg)

void SetupGridPrinter(TfrPrintwwGridEx &printer)
{
    printer.PageMargins.Left = 5;
    printer.PageMargins.Right = 5;
    printer.UseMargins = false;
    printer.Header.Color = QColor(0xC0, 0xC0, 0xC0);
    printer.Header.Frame = frAllLines;
    printer.Body.Frame = frAllLines;
}

bool PrintGridWithChooser(data::DBGrid *grid, const QString &name, const QStringList &offered,
                          const QStringList &valueChoices, const QString &title,
                          const QString &footer, TGridPrintState state, QWidget *owner,
                          const TGridCellHook &cellHook)
{
    // The preview shows a report (it is modal, so no click of the user's gets here):
    // printing into it would replace that report and the grid printer it exports through.
    if (frmFRPreview && frmFRPreview->isVisible()) {
        qCWarning(lcGridPrintRun) << "the preview shows a report; the grid print is refused";
        return false;
    }
    TGridPrintChoice choice;
    choice.Title = title;
    choice.Footer = footer;
    // Shading goes through a local and reaches the state only after OK, so a cancelled chooser
    // leaves AlternateShading as it was. Columns and CustomFields are handed to Execute directly.
    bool shading = state.AlternateShading;
    if (!TfrmCheckList::Execute(name, offered, state.Columns, state.CustomFields, valueChoices,
                                choice.Title, choice.Footer, shading, choice.Landscape,
                                choice.Magnification, owner))
        return false;
    state.AlternateShading = shading;
    choice.Shading = shading;
    choice.Columns = state.Columns;
    choice.CustomFields = state.CustomFields;
    if (!frmFRPreview) {
        qCWarning(lcGridPrintRun) << "no preview window to show the grid print in";
        // True even with no preview window: the choice is already stored in the state, though
        // nothing is shown.
        return true;
    }
    TfrPrintwwGridEx printer;
    printer.setObjectName(QStringLiteral("frPrintGrid1"));
    SetupGridPrinter(printer);
    printer.SetDBGrid(grid);
    printer.ApplyChoice(choice);
    printer.SetPreview(frmFRPreview->frPreview1);
    if (cellHook)
        printer.OnGetCellData = [cellHook](TfrCustomPrintGridEx *, int row, int, const QString &fieldName,
                                           QColor &, report::FontStyle &, QString &display) {
            cellHook(row, fieldName, display);
        };
    try {
        // A false from ShowReport still returns true, because the chooser was confirmed; only the
        // preview is skipped.
        if (!printer.ShowReport())
            return true;
    } catch (const std::exception &e) {
        // "Invalid column numbering", or the dataset failing while its rows are walked.
        formMessages().error(owner, QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return true;
    }
    frmFRPreview->SetReportName(name);
    frmFRPreview->ShowPreview(nullptr, &printer);
    return true;
}

void InstallEditGridPrinting()
{
    TfrmEditGrid::SetPrintHandler(
        [](TfrmEditGrid &dialog, const QString &title, const QString &footer) {
            // The result is dropped, and no value choices are offered. The state refers to the
            // dialog's own members, so the chosen columns and shading carry over to its next
            // print.
            PrintGridWithChooser(
                dialog.Grid, dialog.windowTitle(), dialog.Grid->fieldNamesInDisplayOrder(), {},
                title, footer,
                {dialog.PrintColumns, dialog.PrintCustomFields, dialog.AlternateShading}, &dialog);
        });
}
