#pragma once

// The printer setup dialog: maps the printer usages of one location to printers, trays, copies
// and enabled flags, manages the locations, prints test pages to a usage, and exchanges a
// location's settings with "prnsetup.ini" locally and in the shared folder.

#include "output/printsetup.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QToolButton;
class THGrid;
class TPrinterLocation;
namespace settings {
class IniFile;
}

// Where the dialog finds "prnsetup.ini".
struct TPrintSetupFiles
{
    QString local;  // beside the program
    QString server; // in the shared folder; empty when the program's INI file names none
    // The program's own files: LocalPrnSetupFile() and the data module's INI file.
    static TPrintSetupFiles Current();
};

class TfrmPrintSetup : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPrintSetup(QWidget *parent = nullptr,
                            TPrintSetupFiles files = TPrintSetupFiles::Current());
    ~TfrmPrintSetup() override;

    // Creates the dialog at the usage (the first row when it is not a usage, as for the
    // empty text of the main menu), shows it modally and frees it.
    static void ShowPrinterSetup(const QString &usage);

    // The line above the grid when a print run opened the dialog for a usage that has no
    // printer yet.
    static QString ReasonText(const QString &usage);
    void ShowReason(const QString &usage);

    // Selects the usage's row (the first when it is not a usage) and loads its settings into
    // the editing controls.
    void SelectUsage(const QString &usage);

    // The location shown, and its settings.
    QString ShownLocation() const;
    TPrinterLocation &Location() { return *m_location; }

    // --- Handlers (named after their components) --------------------------------------------
    void cbLocationsChange();
    void cbPrintersChange();
    void GridSelectCell(int ACol, int ARow);
    void btnSetClick();
    void btnClearClick();
    void itmSetAllClick();
    // The test pages return the ids of the queued print jobs.
    QList<int> btnTestClick();
    QList<int> btnAdvTestClick();
    void btnPropertiesClick();
    void btnAddLocationClick();
    void btnDelLocationClick();
    void btnSetLocationClick();
    void popPrintersPopup();
    void itmSetFromLocalClick();
    void itmSetFromServerClick();
    void itmSaveToLocalClick();
    void itmSaveToServerClick();

    void FillUsageGrid();
    void SaveUsagesToIni(settings::IniFile &ini);
    void LoadUsagesFromIni(const settings::IniFile &ini);
    int FindTrayByNumber(int n) const;

    // Closing with Close (accepted) writes the shown location into an existing local file.
    void done(int result) override;

    // Components, named as in the dialog's design.
    QComboBox *cbLocations = nullptr;
    QLabel *lblReason = nullptr;
    QToolButton *btnAddLocation = nullptr;
    QToolButton *btnDelLocation = nullptr;
    QToolButton *btnSetLocation = nullptr;
    THGrid *Grid = nullptr;
    QComboBox *cbPrinters = nullptr;
    QComboBox *cbTrays = nullptr;
    QCheckBox *cbxEnabled = nullptr;
    QSpinBox *txtCopies = nullptr;
    QPushButton *btnSet = nullptr;
    QToolButton *btnSetAll = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnTest = nullptr;
    QPushButton *btnProperties = nullptr;
    QPushButton *btnAdvTest = nullptr;
    QPushButton *btnClose = nullptr;
    QMenu *popPrinters = nullptr;
    QAction *itmSetAll = nullptr;
    QAction *itmSetFromLocal = nullptr;
    QAction *itmSetFromServer = nullptr;
    QAction *itmSaveToLocal = nullptr;
    QAction *itmSaveToServer = nullptr;
    QStatusBar *StatusBar1 = nullptr;

private:
    void buildUi();
    void fillLocations(const QString &select);
    void fillRow(int row);
    // The usage of a grid row; empty for the heading row and rows beyond the list.
    QString usageOfRow(int row) const;
    const TTrayEntry *chosenTray() const;
    QList<int> printTestPage(const QString &usage, int row, const QString &pageNumber,
                             bool landscape);
    void saveToFile(const QString &fileName);
    void loadFromFile(const QString &fileName);

    TPrintSetupFiles m_files;
    std::unique_ptr<TPrinterLocation> m_location;
    QList<TTrayEntry> m_trays; // the entries of cbTrays
};

// Lets the printer usages open this dialog (PrinterUsageUi().showPrinterSetup).
void InstallPrinterSetupDialog();
