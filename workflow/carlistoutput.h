#pragma once

// The car lists' actions that reach beyond the row itself: labels, the link with the sibling
// tracking program's car, the title application form, the car reports and remaining-balance
// invoices, the document manager, scanning into the document repository, and printing the
// grid with the column chooser. The list windows call InstallListActions once they are built.

#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class TfrmChildCarData;

namespace carlistoutput {

// Adds the actions, their menu items (the list's "&Action" menu and its "Reports" sub-menu)
// and buttons (print grid, scan with its menu) to a car list, or gives actions of those names
// that the window already has their work.
void InstallListActions(TfrmChildCarData &list);

// --- Pieces the actions are made of (exposed for tests) ---------------------------------------

// The values of field of the selected rows, joined with separator.
QString JoinSelectedKeys(TfrmChildCarData &list, const QString &field, const QString &separator);

// A partner car id as typed: decimal digits only, above 0; nullopt otherwise.
std::optional<qint64> PartnerCarId(const QString &text);

// Starts the sibling tracking program on its car (the program of the INI file's
// [Hallowick] Program), without waiting; tells the user why not when it cannot.
void LaunchPartnerLocate(TfrmChildCarData &list, const QString &carId);

// The sibling program's arguments for its car: host, port and the locate file's name.
QStringList PartnerLocateArguments(const QString &host, int port, qint64 carId);

// Asks for the partner car and links the current car with it (Set Link To Hallowick Car).
void SetHallowickCar(TfrmChildCarData &list);

// The document type of a scan option's caption (docfiles::DocumentType).
QString ScanDocumentType(const QString &caption);

// Stores scanned files for the current car; exactly one row must be selected. Returns the
// files stored. note (when given) is told with the outcome, and makes it an error.
int UploadScannedFiles(TfrmChildCarData &list, qint64 carId, const QStringList &files,
                       const QString &documentType, const QString &note = {});

// Scans with the option text and stores the whole pages for the current car; a cancelled
// scan stores nothing.
void RunScanner(TfrmChildCarData &list, const QString &options, const QString &documentType);

// The option text every scan option of the scan menu runs with.
inline const QString kScanOptions =
    QStringLiteral("PaperSize=3,DPI=150,Duplex=1,Print=1,Color=0,ShowPrintDlg=0,ShowPreview=0,"
                   "SourceQuality=1");

} // namespace carlistoutput
