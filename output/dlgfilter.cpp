/*
 * Builds a six-page filter dialog in which each page's tab index equals a Kind value, and Execute
 * shows only the chosen page, sets its prompt and starting values, runs it modally and reads the
 * controls back into value1 and value2. The lookup page's combo is filled from a read-only dataset
 * that is reopened only when its SQL changes or a refresh is asked. CreateAutoForm keeps the
 * global dlgFilter pointing at its dialog until that dialog is destroyed. showEvent centres a
 * parentless dialog on a visible "frmMain" window and gives focus to the page's first tab-stop
 * control.
 */
#include "output/dlgfilter.h"

#include "frame/ucl/widgets.h"
#include "output/pickdialogs.h"
#include "platform/net/dataset.h"
#include "platform/report/displayformat.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Set by CreateAutoForm and reset to null only when that same dialog is destroyed.
TdlgFilter *dlgFilter = nullptr;

namespace {

QWidget *addPage(QTabWidget *pages, const QString &name, const QString &caption)
{
    auto *page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

QLabel *newLabel(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *newUpperCaseEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    pick::SetUpperCase(edit);
    return edit;
}

// report::formatDateTime takes a date-time, so the date is given at midnight; a format with a time
// part therefore shows 00:00.
QString formatDate(const QString &dateFormat, const QDate &date)
{
    return report::formatDateTime(dateFormat, QDateTime(date, QTime(0, 0)));
}

} // namespace

// The dataset may start with a null transport; openLookup then supplies pick::LookupTransport
// before the first open.
TdlgFilter::TdlgFilter(QWidget *parent, net::IDataTransport *transport) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgFilter"));
    adsLookupValue = new net::Dataset(this);
    adsLookupValue->setObjectName(QStringLiteral("adsLookupValue"));
    adsLookupValue->setReadOnly(true);
    adsLookupValue->setTransport(transport);
    adsLookupValue->setSql(
        QStringLiteral("Select Abbreviation As Key, State As Display from State"));
    buildUi();
}

TdlgFilter *TdlgFilter::CreateAutoForm(QObject *owner)
{
    auto *parent = qobject_cast<QWidget *>(owner);
    auto *dialog = new TdlgFilter(parent);
    // An owner that is no widget cannot be the Qt parent, so its destruction deletes the dialog
    // through this connection; a widget owner deletes it as a child, and a null owner never does.
    if (!parent && owner)
        QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    dlgFilter = dialog;
    QObject::connect(dialog, &QObject::destroyed, [dialog] {
        // The comparison keeps the dialog of a later CreateAutoForm call from being forgotten when
        // an earlier dialog dies.
        if (dlgFilter == dialog)
            dlgFilter = nullptr;
    });
    return dialog;
}

// Pages must be added in Kind order, because showPage and Execute use the kind directly as the tab
// index; adding a page elsewhere shifts every later kind.
void TdlgFilter::buildUi()
{
    setWindowTitle(QStringLiteral("Filter Dialog"));
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));

    shtJobStatus = addPage(pgMain, QStringLiteral("shtJobStatus"), QStringLiteral("Lookup Value"));
    lblLUValue = newLabel(shtJobStatus, QStringLiteral("lblLUValue"));
    cboLookupValue = new QComboBox(shtJobStatus);
    cboLookupValue->setObjectName(QStringLiteral("cboLookupValue"));
    pick::AllowClearKey(cboLookupValue);
    auto *lookupRows = new QFormLayout(shtJobStatus);
    lookupRows->addRow(lblLUValue);
    lookupRows->addRow(cboLookupValue);

    // Never finished: the kind only says so.
    shtJobNumber = addPage(pgMain, QStringLiteral("shtJobNumber"), QStringLiteral("Lookup Range"));

    shtJobCity = addPage(pgMain, QStringLiteral("shtJobCity"), QStringLiteral("Value"));
    Label5 = newLabel(shtJobCity, QStringLiteral("Label5"));
    txtJobCity = newUpperCaseEdit(shtJobCity, QStringLiteral("txtJobCity"));
    auto *valueRows = new QFormLayout(shtJobCity);
    valueRows->addRow(Label5);
    valueRows->addRow(txtJobCity);

    TabSheet1 = addPage(pgMain, QStringLiteral("TabSheet1"), QStringLiteral("Range"));
    Label4 = newLabel(TabSheet1, QStringLiteral("Label4"));
    Edit1 = newUpperCaseEdit(TabSheet1, QStringLiteral("Edit1"));
    Label6 = newLabel(TabSheet1, QStringLiteral("Label6"));
    Edit2 = newUpperCaseEdit(TabSheet1, QStringLiteral("Edit2"));
    auto *rangeRows = new QFormLayout(TabSheet1);
    rangeRows->addRow(Label4);
    rangeRows->addRow(Edit1);
    rangeRows->addRow(Label6);
    rangeRows->addRow(Edit2);

    tshDate = addPage(pgMain, QStringLiteral("tshDate"), QStringLiteral("Date"));
    dtDate = pick::NewDatePicker(tshDate, QStringLiteral("dtDate"));
    auto *dateRows = new QFormLayout(tshDate);
    dateRows->addRow(QStringLiteral("Date:"), dtDate);

    tshDateRange = addPage(pgMain, QStringLiteral("tshDateRange"), QStringLiteral("Date Range"));
    dtFrom = pick::NewDatePicker(tshDateRange, QStringLiteral("dtFrom"));
    dtTo = pick::NewDatePicker(tshDateRange, QStringLiteral("dtTo"));
    auto *dateRangeRows = new QFormLayout(tshDateRange);
    dateRangeRows->addRow(QStringLiteral("From Date:"), dtFrom);
    dateRangeRows->addRow(QStringLiteral("To Date:"), dtTo);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pgMain);
    const pick::OkCancel buttons =
        pick::AddOkCancel(this, layout, QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"));
    BitBtn1 = buttons.ok;
    BitBtn2 = buttons.cancel;
}

// Every tab but one is hidden; for example kind 3 leaves only "Range" visible and current.
void TdlgFilter::showPage(int kind)
{
    for (int i = 0; i < pgMain->count(); ++i)
        pgMain->setTabVisible(i, i == kind);
    pgMain->setCurrentIndex(kind);
}

void TdlgFilter::openLookup(const QString &sql, bool refresh)
{
    if (!adsLookupValue->transport())
        adsLookupValue->setTransport(pick::LookupTransport());
    // Blanks at either end are ignored: " Select x " equals "Select x", so the dataset stays open
    // and the combo keeps its items and current choice.
    if (refresh || sql.trimmed() != adsLookupValue->sql().trimmed()) {
        adsLookupValue->close();
        adsLookupValue->setSql(sql);
    }
    // An open dataset with unchanged SQL is not read again; closing it above is what forces the
    // reopen and refill.
    if (adsLookupValue->isActive())
        return;
    adsLookupValue->open();
    // The combo's item data comes from KEY, which Execute hands back as value2, while DISPLAY and
    // KEY are shown in columns 30 and 6 wide.
    pick::FillLookupCombo(cboLookupValue, *adsLookupValue, QStringLiteral("KEY"),
                          {{QStringLiteral("DISPLAY"), 30}, {QStringLiteral("KEY"), 6}});
}

int TdlgFilter::showModal()
{
    // Closing by the title bar or Escape yields Rejected, which is mapped to mrCancel.
    const int result = exec();
    // Closing the window any other way than by OK is a cancel.
    return result == mrOk ? mrOk : mrCancel;
}

void TdlgFilter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without the main window as parent (created with the other forms of the program), the
    // dialog is centred on the main window all the same.
    if (!parentWidget()) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (w != this && w->isVisible() && w->objectName() == QLatin1String("frmMain")) {
                // The frame centre is moved onto the main window's centre; a 400 by 300 dialog
                // over a centre at (800, 450) moves to (600, 300).
                move(w->frameGeometry().center() - QPoint(frameGeometry().width() / 2,
                                                          frameGeometry().height() / 2));
                break;
            }
        }
    }
    // The first control of the page in the tab order takes the focus.
    if (QWidget *page = pgMain->currentWidget()) {
        // Walks the focus chain from the page until it wraps back to it, skipping widgets outside
        // the page, those without tab focus and disabled ones.
        for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
            if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

int TdlgFilter::Execute(int kind, QString &value1, QString &value2, const QString &prompt,
                        const QString &caption, const QString &sql, bool refresh,
                        const QString &dateFormat)
{
    // Checked against the tab count before anything changes, so showPage never gets an invalid
    // index.
    if (kind < 0 || kind >= pgMain->count())
        throw EAssertionFailed(
            QStringLiteral("Bad Filter Dialog Selection Value (FdlgFilter.pas, line 71)"));
    setWindowTitle(caption);
    showPage(kind);
    ucl::FitWindowTitle(this);
    // A kind that never reaches showModal returns mrCancel.
    int result = mrCancel;

    switch (kind) {
    case kLookupValue:
        openLookup(sql, refresh);
        lblLUValue->setText(prompt);
        result = showModal();
        // Values are read whichever button closed the dialog, so the caller must check the result
        // before using them.
        value1 = cboLookupValue->currentText();
        value2 = cboLookupValue->currentData().toString();
        break;
    case kLookupRange:
        QMessageBox::information(this, caption, QStringLiteral("Not Implemented"));
        break;
    case kValue:
        Label5->setText(prompt);
        result = showModal();
        value1 = txtJobCity->text();
        // The single text is returned in both values.
        value2 = txtJobCity->text();
        break;
    case kRange:
        Label4->setText(prompt + QStringLiteral(", Start Value"));
        Label6->setText(prompt + QStringLiteral(", End Value"));
        result = showModal();
        value1 = Edit1->text();
        value2 = Edit2->text();
        break;
    case kDate:
        // The starting date is converted before the dialog shows, so a failing conversion leaves
        // it unshown.
        dtDate->setDate(pick::StrToDate(value1));
        result = showModal();
        value1 = formatDate(dateFormat, dtDate->date());
        break;
    case kDateRange: {
        // Both dates are converted before either picker is set, so a bad value2 leaves both
        // pickers unchanged.
        const QDate from = pick::StrToDate(value1);
        const QDate to = pick::StrToDate(value2);
        dtFrom->setDate(from);
        dtTo->setDate(to);
        result = showModal();
        value1 = formatDate(dateFormat, dtFrom->date());
        value2 = formatDate(dateFormat, dtTo->date());
        break;
    }
    default:
        break;
    }
    return result;
}
