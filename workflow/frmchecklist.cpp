/*
 * The report field chooser dialog. Execute builds it for one grid, loads the last-used layout,
 * runs it modally, and on OK saves that layout under the selected report name and copies it into
 * the caller's references. The dialog holds one TReportLayout in Layout: LoadLayout fills the
 * controls from m_layouts, the list and property controls edit it, and SaveLayout reads the
 * controls back and writes it under a name. Programmatic fills block signals so the slots do not
 * write half-built state into Layout, and callers then run cbReportChange themselves. A custom
 * field is a listed name that is not one of the caller's Columns.
 */
#include "workflow/frmchecklist.h"

#include "frame/appuser.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Foreground of custom fields in the field list; the caller's columns keep the list's colour.
const QColor kCustomColor(Qt::blue);

QString errorCaption()
{
    return QStringLiteral("Error");
}

// Adds text to the choices when it is not among them (case ignored); empty texts are not kept.
void addChoice(QStringList &choices, const QString &text)
{
    // Matching ignores case, so with "Weekly" already a choice, "weekly" is not added a second
    // time.
    if (!text.isEmpty() && !choices.contains(text, Qt::CaseInsensitive))
        choices << text;
}

// Creates a tool button owned by parent, with its object name, caption and tooltip set from the
// arguments.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    return button;
}

} // namespace

// Whatever is on screen when OK is pressed is saved under the current report name before the
// outputs are filled, so edits persist even without pressing Save. On Cancel, layouts already
// saved or deleted with the report buttons stay that way.
bool TfrmCheckList::Execute(const QString &name, const QStringList &columns, QStringList &chosen,
                            TCustomFields &customFields, const QStringList &valueChoices,
                            QString &title, QString &footer, bool &shading, bool &landscape,
                            double &magnification, QWidget *parent)
{
    // Layouts are kept per key. For example, name "Cars" with title "Weekly" uses the layouts of
    // "Weekly"; with an empty title it uses those of "Cars".
    const QString gridKey = title.isEmpty() ? name : title;
    const QString defaultFooter = footer.isEmpty() ? qvUser().UserName : footer;
    TfrmCheckList dialog(gridKey, defaultFooter, columns, parent);
    // Runs before SetValueChoices, which keeps whatever value text is already being edited.
    dialog.LoadInitialLayout();
    if (!valueChoices.isEmpty())
        dialog.SetValueChoices(valueChoices);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Writes the controls into Layout, so the assignments below read what the user confirmed.
    dialog.SaveLayout(dialog.cbReport->currentText());
    const TReportLayout &layout = dialog.Layout;
    chosen = layout.Columns;
    title = layout.Title;
    footer = layout.Footer;
    shading = layout.Shading;
    landscape = layout.LandScape;
    magnification = layout.Magnification;
    // Only ticked custom fields are returned. An unticked field stays defined in the saved layout
    // but is left out of customFields.
    customFields.Clear();
    for (const TCustomField &field : layout.CustomFields)
        if (chosen.contains(field.Name))
            customFields.Add(field);
    return true;
}

// m_registry is declared before m_layouts, so it is built first; m_layouts is constructed from it.
TfrmCheckList::TfrmCheckList(const QString &gridKey, const QString &defaultFooter,
                             const QStringList &columns, QWidget *parent)
    : QDialog(parent), GridKey(gridKey), DefaultFooter(defaultFooter), Columns(columns),
      m_registry(ucl::ProgramRegistry()), m_layouts(m_registry, gridKey, defaultFooter)
{
    buildUi();
}

TfrmCheckList::~TfrmCheckList() = default;

void TfrmCheckList::buildUi()
{
    setObjectName(QStringLiteral("frmCheckList"));
    setWindowTitle(QStringLiteral("Report Field Chooser"));
    setMinimumSize(335, 400);

    auto *column = new QVBoxLayout(this);

    auto *reports = new QHBoxLayout;
    cbReport = new QComboBox(this);
    cbReport->setObjectName(QStringLiteral("cbReport"));
    cbReport->setEditable(false);
    btnSave = toolButton(this, "btnSave", QStringLiteral("Save"), QStringLiteral("Save Report"));
    btnSaveAs =
        toolButton(this, "btnSaveAs", QStringLiteral("Save As"), QStringLiteral("Save Repors As"));
    btnDelete =
        toolButton(this, "btnDelete", QStringLiteral("Delete"), QStringLiteral("Delete Report"));
    reports->addWidget(cbReport, 1);
    reports->addWidget(btnSave);
    reports->addWidget(btnSaveAs);
    reports->addWidget(btnDelete);
    column->addLayout(reports);

    column->addWidget(new QLabel(QStringLiteral("Fields:"), this));
    auto *fields = new QHBoxLayout;
    lstCheck = new QListWidget(this);
    lstCheck->setObjectName(QStringLiteral("lstCheck"));
    // Items are reordered by dragging them within the list; nothing is dropped from outside.
    lstCheck->setDragDropMode(QAbstractItemView::InternalMove);
    lstCheck->setDefaultDropAction(Qt::MoveAction);
    lstCheck->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette palette = lstCheck->palette();
    palette.setColor(QPalette::HighlightedText, Qt::white);
    lstCheck->setPalette(palette);
    fields->addWidget(lstCheck, 1);
    auto *fieldButtons = new QVBoxLayout;
    btnUp = toolButton(this, "btnUp", QStringLiteral("Up"), QString());
    btnUp->setArrowType(Qt::UpArrow);
    btnDown = toolButton(this, "btnDown", QStringLiteral("Down"), QString());
    btnDown->setArrowType(Qt::DownArrow);
    fieldButtons->addWidget(btnUp);
    fieldButtons->addWidget(btnDown);
    fieldButtons->addStretch(1);
    fields->addLayout(fieldButtons);
    column->addLayout(fields, 1);

    auto *customButtons = new QHBoxLayout;
    btnAddField = new QPushButton(QStringLiteral("Add Custom Field"), this);
    btnAddField->setObjectName(QStringLiteral("btnAddField"));
    btnDeleteField = new QPushButton(QStringLiteral("Delete Custom Field"), this);
    btnDeleteField->setObjectName(QStringLiteral("btnDeleteField"));
    // Enabled only while a custom field is selected (see lstCheckClick).
    btnDeleteField->setEnabled(false);
    customButtons->addWidget(btnAddField);
    customButtons->addWidget(btnDeleteField);
    column->addLayout(customButtons);

    grProperties = new QGroupBox(QStringLiteral(" Field Properties "), this);
    grProperties->setObjectName(QStringLiteral("grProperties"));
    auto *properties = new QFormLayout(grProperties);
    txtName = new QLineEdit(grProperties);
    txtName->setObjectName(QStringLiteral("txtName"));
    txtName->setReadOnly(true);
    txtWidth = new QDoubleSpinBox(grProperties);
    txtWidth->setObjectName(QStringLiteral("txtWidth"));
    // A custom field's width in inches, from 0 to 10 in half-inch steps.
    txtWidth->setRange(0, 10);
    txtWidth->setSingleStep(0.5);
    txtWidth->setDecimals(2);
    auto *width = new QHBoxLayout;
    width->addWidget(txtWidth);
    width->addWidget(new QLabel(QStringLiteral("Inches"), grProperties));
    width->addStretch(1);
    txtValue = new QComboBox(grProperties);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    txtValue->setEditable(true);
    // The typed value is not added as a choice. Each edit is written to the selected custom field
    // through txtValueChange.
    txtValue->setInsertPolicy(QComboBox::NoInsert);
    properties->addRow(QStringLiteral("Name"), txtName);
    properties->addRow(QStringLiteral("Width"), width);
    properties->addRow(QStringLiteral("Value"), txtValue);
    // Stays hidden until a custom field is selected.
    grProperties->setVisible(false);
    column->addWidget(grProperties);

    auto *print = new QFormLayout;
    cboTitle = new QComboBox(this);
    cboTitle->setObjectName(QStringLiteral("cboTitle"));
    cboTitle->setEditable(true);
    // A typed title becomes a choice only when SaveLayout adds it.
    cboTitle->setInsertPolicy(QComboBox::NoInsert);
    cboFooter = new QComboBox(this);
    cboFooter->setObjectName(QStringLiteral("cboFooter"));
    cboFooter->setEditable(true);
    cboFooter->setInsertPolicy(QComboBox::NoInsert);
    chkShading = new QCheckBox(this);
    chkShading->setObjectName(QStringLiteral("chkShading"));
    chkLandScape = new QCheckBox(this);
    chkLandScape->setObjectName(QStringLiteral("chkLandScape"));
    txtMagnification = new QDoubleSpinBox(this);
    txtMagnification->setObjectName(QStringLiteral("txtMagnification"));
    txtMagnification->setRange(0.1, 10);
    txtMagnification->setSingleStep(0.2);
    txtMagnification->setDecimals(2);
    print->addRow(QStringLiteral("Title:"), cboTitle);
    print->addRow(QStringLiteral("Footer:"), cboFooter);
    print->addRow(QStringLiteral("Shading:"), chkShading);
    print->addRow(QStringLiteral("Landscape:"), chkLandScape);
    print->addRow(QStringLiteral("Magnification:"), txtMagnification);
    column->addLayout(print);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    column->addWidget(buttons);

    // OK only closes the dialog; the saving happens in Execute after exec returns.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Index changes made by code are blocked and followed by an explicit cbReportChange, so each
    // layout is loaded once.
    connect(cbReport, &QComboBox::currentIndexChanged, this, &TfrmCheckList::cbReportChange);
    connect(btnSave, &QToolButton::clicked, this, &TfrmCheckList::btnSaveClick);
    connect(btnSaveAs, &QToolButton::clicked, this, &TfrmCheckList::btnSaveAsClick);
    connect(btnDelete, &QToolButton::clicked, this, &TfrmCheckList::btnDeleteClick);
    connect(btnUp, &QToolButton::clicked, this, &TfrmCheckList::btnUpClick);
    connect(btnDown, &QToolButton::clicked, this, &TfrmCheckList::btnDownClick);
    // currentRowChanged also fires on keyboard navigation, not only on clicks.
    connect(lstCheck, &QListWidget::currentRowChanged, this, &TfrmCheckList::lstCheckClick);
    connect(lstCheck, &QListWidget::itemDoubleClicked, this, &TfrmCheckList::lstCheckDblClick);
    connect(btnAddField, &QPushButton::clicked, this, &TfrmCheckList::btnAddFieldClick);
    connect(btnDeleteField, &QPushButton::clicked, this, &TfrmCheckList::btnDeleteFieldClick);
    // Width and value edits go straight into the selected custom field in Layout; they reach the
    // registry only when the layout is saved.
    connect(txtWidth, &QDoubleSpinBox::valueChanged, this, &TfrmCheckList::txtWidthChange);
    connect(txtValue, &QComboBox::editTextChanged, this, &TfrmCheckList::txtValueChange);
}

void TfrmCheckList::LoadInitialLayout()
{
    {
        // Without the blocker, clear and addItems would call cbReportChange for every intermediate
        // index.
        const QSignalBlocker block(cbReport);
        cbReport->clear();
        cbReport->addItems(m_layouts.Names());
        const int index = cbReport->findText(m_layouts.LastReport(), Qt::MatchFixedString);
        // The last report is matched ignoring case; when it no longer exists, the first name is
        // selected.
        cbReport->setCurrentIndex(index >= 0 ? index : 0);
    }
    // Loads the chosen layout once, after the combo box is fully filled.
    cbReportChange();
}

void TfrmCheckList::SetValueChoices(const QStringList &choices)
{
    // Blocked so rebuilding the items does not write a value into the selected custom field; the
    // text being edited is put back after clear.
    const QSignalBlocker block(txtValue);
    const QString text = txtValue->currentText();
    txtValue->clear();
    txtValue->addItems(choices);
    txtValue->setEditText(text);
}

bool TfrmCheckList::IsCustomName(const QString &name) const
{
    // Comparison is case-sensitive: with caller column "VIN", a listed "vin" counts as custom.
    return !Columns.contains(name);
}

void TfrmCheckList::LoadLayout(const QString &name)
{
    // Replaces Layout entirely, so unsaved edits of the previously shown layout are lost.
    Layout = m_layouts.Load(name);
    fillList();
    {
        const QSignalBlocker blockTitle(cboTitle);
        cboTitle->clear();
        cboTitle->addItems(Layout.Titles);
        cboTitle->setEditText(Layout.Title);
    }
    {
        const QSignalBlocker blockFooter(cboFooter);
        cboFooter->clear();
        cboFooter->addItems(Layout.Footers);
        cboFooter->setEditText(Layout.Footer);
    }
    chkShading->setChecked(Layout.Shading);
    chkLandScape->setChecked(Layout.LandScape);
    txtMagnification->setValue(Layout.Magnification);
}

// The list order is: the layout's ticked columns in their saved order, then the caller's remaining
// columns unticked, then custom fields not yet listed. Example: saved [Make, VIN], columns [VIN,
// Make, Year] and custom Notes give Make✓, VIN✓, Year, Notes. A saved column that the caller no
// longer passes stays ticked and shows in the custom colour.
void TfrmCheckList::fillList()
{
    // Blocked so clearing and refilling do not run lstCheckClick; the properties are hidden
    // explicitly at the end.
    const QSignalBlocker block(lstCheck);
    lstCheck->clear();
    QStringList listed;
    auto add = [&](const QString &name, bool checked) {
        // The first occurrence wins, so a ticked saved column is not listed again as an unticked
        // caller column.
        if (listed.contains(name))
            return;
        listed << name;
        addItem(name, checked);
    };
    for (const QString &name : std::as_const(Layout.Columns))
        add(name, true);
    for (const QString &name : Columns)
        add(name, false);
    for (const TCustomField &field : Layout.CustomFields)
        add(field.Name, false);
    grProperties->setVisible(false);
    btnDeleteField->setEnabled(false);
}

QListWidgetItem *TfrmCheckList::addItem(const QString &name, bool checked)
{
    auto *item = new QListWidgetItem(name, lstCheck);
    // Items can be ticked and dragged but are not drop targets, so a drag lands between items
    // rather than onto one.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled) &
                   ~Qt::ItemIsDropEnabled);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Custom fields in blue, the caller's columns in the list's colour; the selected item in
    // the highlight colours with white text (the list's palette).
    if (IsCustomName(name))
        item->setForeground(kCustomColor);
    return item;
}

// List order matters: reordering items decides the column order of the report.
QStringList TfrmCheckList::CheckedNames() const
{
    QStringList names;
    for (int i = 0; i < lstCheck->count(); ++i)
        if (lstCheck->item(i)->checkState() == Qt::Checked)
            names << lstCheck->item(i)->text();
    return names;
}

// Custom field widths and values are already in Layout through the property slots; this adds the
// print settings, title and footer, and the ticked columns.
void TfrmCheckList::SaveLayout(const QString &name)
{
    Layout.Shading = chkShading->isChecked();
    Layout.LandScape = chkLandScape->isChecked();
    Layout.Magnification = txtMagnification->value();
    Layout.Title = cboTitle->currentText();
    Layout.Footer = cboFooter->currentText();
    // New non-empty titles and footers are remembered in the layout and offered in the combo boxes
    // from then on.
    addChoice(Layout.Titles, Layout.Title);
    addChoice(Layout.Footers, Layout.Footer);
    {
        const QSignalBlocker blockTitle(cboTitle);
        const QSignalBlocker blockFooter(cboFooter);
        // MatchFixedString ignores case, matching addChoice, so the combo box and Layout.Titles
        // stay in step.
        if (cboTitle->findText(Layout.Title, Qt::MatchFixedString) < 0 && !Layout.Title.isEmpty())
            cboTitle->addItem(Layout.Title);
        if (cboFooter->findText(Layout.Footer, Qt::MatchFixedString) < 0 &&
            !Layout.Footer.isEmpty())
            cboFooter->addItem(Layout.Footer);
        // Sets the typed text again after the item lists have changed.
        cboTitle->setEditText(Layout.Title);
        cboFooter->setEditText(Layout.Footer);
    }
    // Taken last, from the list as it is now, so the current order and ticks are what gets saved.
    Layout.Columns = CheckedNames();
    m_layouts.Save(name, Layout);
}

void TfrmCheckList::cbReportChange()
{
    const QString name = cbReport->currentText();
    // The default layout cannot be deleted, so the Delete button is disabled while it is shown.
    btnDelete->setEnabled(!TReportLayouts::IsDefault(name));
    LoadLayout(name);
}

void TfrmCheckList::btnSaveClick()
{
    SaveLayout(cbReport->currentText());
}

void TfrmCheckList::btnSaveAsClick()
{
    QString name;
    // Starts from an empty name; Cancel leaves everything unchanged.
    if (!inputQuery(QStringLiteral("Save Report As"), QStringLiteral("Report Name"), name))
        return;
    // Leading and trailing spaces are removed before the checks below.
    name = name.trimmed();
    // A layout is a registry key of its own: a name with a key separator would land
    // elsewhere in the tree.
    if (TReportLayouts::IsDefault(name) || name.contains(u'\\') || name.contains(u'/')) {
        showError(QStringLiteral("Invalid Report name"));
        return;
    }
    // Names are compared ignoring case: with "Weekly" already saved, "weekly" is refused.
    if (cbReport->findText(name, Qt::MatchFixedString) >= 0) {
        showError(QStringLiteral("Report already exists"));
        return;
    }
    // Saves the current controls under the new name first; the report is then added and selected,
    // and cbReportChange reloads it from the registry.
    SaveLayout(name);
    {
        const QSignalBlocker block(cbReport);
        cbReport->addItem(name);
        cbReport->setCurrentIndex(cbReport->count() - 1);
    }
    cbReportChange();
}

void TfrmCheckList::btnDeleteClick()
{
    const QString name = cbReport->currentText();
    if (TReportLayouts::IsDefault(name))
        return;
    if (!formMessages().confirm(this, QStringLiteral("Delete Report"),
                                QStringLiteral("Do you really want to delete report?")))
        return;
    // The layout is removed from the registry at once, even if the dialog is later cancelled.
    m_layouts.Delete(name);
    {
        const QSignalBlocker block(cbReport);
        cbReport->removeItem(cbReport->currentIndex());
        // After deletion the first report is shown, and cbReportChange below loads it.
        cbReport->setCurrentIndex(0);
    }
    cbReportChange();
}

// Example: with row 2 selected, offset -1 moves it to row 1. Nothing happens at either end or when
// no row is selected. Signals are blocked so the move does not refresh the properties, and the
// moved item stays selected.
void TfrmCheckList::moveSelected(int offset)
{
    const int row = lstCheck->currentRow();
    const int target = row + offset;
    if (row < 0 || target < 0 || target >= lstCheck->count())
        return;
    const QSignalBlocker block(lstCheck);
    QListWidgetItem *item = lstCheck->takeItem(row);
    lstCheck->insertItem(target, item);
    lstCheck->setCurrentRow(target);
}

void TfrmCheckList::btnUpClick()
{
    moveSelected(-1);
}

void TfrmCheckList::btnDownClick()
{
    moveSelected(1);
}

void TfrmCheckList::lstCheckDblClick(QListWidgetItem *item)
{
    // Double-clicking toggles the item's tick, like clicking its check box.
    if (item)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Gives -1 when no item is selected or the item is one of the caller's columns; otherwise it gives
// whatever CustomFields.IndexOfName returns for that name.
int TfrmCheckList::selectedCustomIndex() const
{
    const QListWidgetItem *item = lstCheck->currentItem();
    if (!item || !IsCustomName(item->text()))
        return -1;
    return Layout.CustomFields.IndexOfName(item->text());
}

// Shows the properties box only for a custom field. The values are set with signals blocked;
// otherwise setValue, which clamps the width to 0–10, would write straight back into the field.
void TfrmCheckList::lstCheckClick()
{
    const int index = selectedCustomIndex();
    grProperties->setVisible(index >= 0);
    btnDeleteField->setEnabled(index >= 0);
    if (index < 0)
        return;
    const TCustomField &field = Layout.CustomFields[index];
    const QSignalBlocker blockWidth(txtWidth);
    const QSignalBlocker blockValue(txtValue);
    txtName->setText(field.Name);
    txtWidth->setValue(field.Width);
    txtValue->setEditText(field.Value);
}

void TfrmCheckList::txtWidthChange()
{
    // Writes through to the selected custom field; the change reaches the registry when the layout
    // is saved.
    if (const int index = selectedCustomIndex(); index >= 0)
        Layout.CustomFields[index].Width = txtWidth->value();
}

void TfrmCheckList::txtValueChange()
{
    if (const int index = selectedCustomIndex(); index >= 0)
        Layout.CustomFields[index].Value = txtValue->currentText();
}

void TfrmCheckList::btnAddFieldClick()
{
    // Unlike Save As, the name is not trimmed.
    QString name;
    if (!inputQuery(QStringLiteral("Add Custom Field"), QStringLiteral("Field Name"), name))
        return;
    if (name.isEmpty()) {
        showError(QStringLiteral("Invalid Field name"));
        return;
    }
    // Compared ignoring case against every listed name, the caller's columns included, so a custom
    // field can never shadow a real column.
    for (int i = 0; i < lstCheck->count(); ++i) {
        if (lstCheck->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            showError(QStringLiteral("Field already exists"));
            return;
        }
    }
    TCustomField field;
    field.Name = name;
    // The new field is added unticked and, not being a caller column, shows in the custom colour;
    // it is then selected so its properties appear.
    Layout.CustomFields.Add(field);
    QListWidgetItem *item = addItem(name, false);
    lstCheck->setCurrentItem(item);
    lstCheck->scrollToItem(item);
    lstCheckClick();
}

void TfrmCheckList::btnDeleteFieldClick()
{
    const int index = selectedCustomIndex();
    if (index < 0)
        return;
    // Removed from Layout and from the list together. The registry keeps the field until the
    // layout is saved again.
    Layout.CustomFields.Delete(index);
    {
        // Blocked so the row that becomes current does not show its properties; the box is hidden
        // just below.
        const QSignalBlocker block(lstCheck);
        delete lstCheck->takeItem(lstCheck->currentRow());
    }
    grProperties->setVisible(false);
    btnDeleteField->setEnabled(false);
}

// value is both the preset text and the result; it is changed only when the user presses OK.
bool TfrmCheckList::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
    QInputDialog input(this);
    input.setObjectName(QStringLiteral("InputQuery"));
    input.setWindowTitle(caption);
    input.setLabelText(prompt);
    input.setTextValue(value);
    if (input.exec() != QDialog::Accepted)
        return false;
    value = input.textValue();
    return true;
}

void TfrmCheckList::showError(const QString &text)
{
    formMessages().error(this, errorCaption(), text);
}
