#pragma once

// "Report Field Chooser": before a grid is printed, the user picks the columns and their
// order, title, footer, shading, orientation and magnification, adds custom columns, and
// keeps the whole as named layouts of the grid in the registry.

#include "frame/customfields.h"
#include "workflow/reportlayout.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

class TfrmCheckList : public QDialog
{
    Q_OBJECT
public:
    // Runs the chooser for the grid name (the layouts' key is title when it is not empty,
    // else name) with the grid's column names. On OK (true) the chosen columns, the ticked
    // custom fields, title, footer, shading, landscape and magnification are written out;
    // on Cancel nothing is. An empty footer proposes the user's name. valueChoices are
    // offered as the values of custom columns.
    static bool Execute(const QString &name, const QStringList &columns, QStringList &chosen,
                        TCustomFields &customFields, const QStringList &valueChoices,
                        QString &title, QString &footer, bool &shading, bool &landscape,
                        double &magnification, QWidget *parent = nullptr);

    TfrmCheckList(const QString &gridKey, const QString &defaultFooter, const QStringList &columns,
                  QWidget *parent = nullptr);
    ~TfrmCheckList() override;

    // --- Components -----------------------------------------------------------------------
    QComboBox *cbReport = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnSaveAs = nullptr;
    QToolButton *btnDelete = nullptr;
    QListWidget *lstCheck = nullptr;
    QToolButton *btnUp = nullptr;
    QToolButton *btnDown = nullptr;
    QPushButton *btnAddField = nullptr;
    QPushButton *btnDeleteField = nullptr;
    QGroupBox *grProperties = nullptr;
    QLineEdit *txtName = nullptr;
    QDoubleSpinBox *txtWidth = nullptr;
    QComboBox *txtValue = nullptr;
    QComboBox *cboTitle = nullptr;
    QComboBox *cboFooter = nullptr;
    QCheckBox *chkShading = nullptr;
    QCheckBox *chkLandScape = nullptr;
    QDoubleSpinBox *txtMagnification = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // --- State ----------------------------------------------------------------------------
    const QString GridKey;
    const QString DefaultFooter;
    const QStringList Columns; // the caller's
    TReportLayout Layout;      // the layout as last loaded or saved
    TCustomFields &CustomFields() { return Layout.CustomFields; }

    // Selects the layout to start with (the last one used, else "Default") and loads it.
    void LoadInitialLayout();
    // Reads the layout of that name into the controls.
    void LoadLayout(const QString &name);
    // Takes the controls into Layout and writes it under that name.
    void SaveLayout(const QString &name);
    // The ticked items in list order.
    QStringList CheckedNames() const;
    void SetValueChoices(const QStringList &choices);
    // A custom field: a listed name that is not one of the caller's columns.
    bool IsCustomName(const QString &name) const;

public slots:
    void cbReportChange();
    void btnSaveClick();
    void btnSaveAsClick();
    void btnDeleteClick();
    void btnUpClick();
    void btnDownClick();
    void lstCheckClick();
    void lstCheckDblClick(QListWidgetItem *item);
    void btnAddFieldClick();
    void btnDeleteFieldClick();
    void txtWidthChange();
    void txtValueChange();

private:
    void buildUi();
    void fillList();
    QListWidgetItem *addItem(const QString &name, bool checked);
    // Exchanges the selected item with the one offset rows away.
    void moveSelected(int offset);
    // The custom field shown in the properties, or -1.
    int selectedCustomIndex() const;
    // One line of text from the user; false when cancelled.
    bool inputQuery(const QString &caption, const QString &prompt, QString &value);
    void showError(const QString &text);

    settings::Registry m_registry;
    TReportLayouts m_layouts;
};
