/*
 * Builds and runs modal pick dialogs that read an SQL lookup into a combo box and return the
 * chosen row's ID and display text. TfrmIDSelect owns the read-only dataset, the combo and a form
 * layout. Subclasses add date pickers and a sort list as further rows of that layout. Each static
 * Execute builds a dialog on the stack, then calls Prepare (caption and query), then fills in any
 * extra pickers, shows the dialog modally, and copies the choice back only on OK.
 */
#include "output/idselect.h"

#include "frame/frmeditmessages.h"
#include "frame/ucl/widgets.h"
#include "output/pickdialogs.h"
#include "platform/net/dataset.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// --- TfrmIDSelect --------------------------------------------------------------------------

TfrmIDSelect::TfrmIDSelect(net::IDataTransport *transport, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmIDSelect"));
    // The dataset belongs to the dialog as its Qt parent, so it is destroyed with the dialog that
    // Execute creates on the stack.
    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    adsMaster->setReadOnly(true);
    // A null transport falls back to pick::LookupTransport(), so callers that pass nothing, like
    // every static Execute here, read through that shared lookup transport.
    adsMaster->setTransport(transport ? transport : pick::LookupTransport());

    Label1 = new QLabel(QStringLiteral("Please select"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmbID = new QComboBox(this);
    cmbID->setObjectName(QStringLiteral("cmbID"));
    cmbID->setMinimumContentsLength(40);
    m_rows = new QFormLayout;
    m_rows->addRow(Label1);
    m_rows->addRow(cmbID);
    auto *layout = new QVBoxLayout(this);
    // m_rows is added before the OK/Cancel buttons, so rows that subclasses add later appear below
    // the combo and above the buttons.
    layout->addLayout(m_rows);
    const pick::OkCancel buttons =
        pick::AddOkCancel(this, layout, QStringLiteral("Button1"), QStringLiteral("Button2"));
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
}

void TfrmIDSelect::Prepare(const QString &caption, const QString &sql)
{
    setWindowTitle(caption);
    ucl::FitWindowTitle(this);
    // Closing before setting the SQL makes a second Prepare on the same dialog run the new query
    // rather than keep the old result open.
    adsMaster->close();
    adsMaster->setSql(sql);
    adsMaster->open();
    pick::FillLookupCombo(cmbID, *adsMaster, QStringLiteral("ID"), {{QStringLiteral("NAME"), 100}});
}

int TfrmIDSelect::ShowModal()
{
    // Any exec() result other than mrOk is reported as mrCancel, so callers only have to test the
    // two values.
    return exec() == mrOk ? mrOk : mrCancel;
}

qint64 TfrmIDSelect::ChosenId() const
{
    bool ok = false;
    // The key is read from the item's data, not its text. " 42 " trims to 42. No current item
    // gives an invalid variant and an empty string, which fails to parse.
    const qint64 id = cmbID->currentData().toString().trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

QString TfrmIDSelect::ChosenName() const
{
    return cmbID->currentText();
}

qint64 TfrmIDSelect::Execute(const QString &caption, const QString &sql, QString &name)
{
    // The dialog is built with no transport, so the lookup uses pick::LookupTransport().
    TfrmIDSelect dialog;
    dialog.Prepare(caption, sql);
    // On cancel, name is left untouched and 0 is returned. A chosen row whose key is not a number
    // also gives 0, but its name is still written.
    if (dialog.ShowModal() != mrOk)
        return 0;
    name = dialog.ChosenName();
    return dialog.ChosenId();
}

// --- TfrmVendorDateSelect ------------------------------------------------------------------

TfrmVendorDateSelect::TfrmVendorDateSelect(net::IDataTransport *transport, QWidget *parent)
    : TfrmIDSelect(transport, parent)
{
    setObjectName(QStringLiteral("frmVendorDateSelect"));
    setWindowTitle(QStringLiteral("Select Vendor and Date Range"));
    // The date pickers become extra rows of the base dialog's form, under the ID combo.
    txtStartDate = pick::NewDatePicker(this, QStringLiteral("txtStartDate"));
    txtEndDate = pick::NewDatePicker(this, QStringLiteral("txtEndDate"));
    m_rows->addRow(QStringLiteral("Start Date"), txtStartDate);
    m_rows->addRow(QStringLiteral("End Date"), txtEndDate);
}

void TfrmVendorDateSelect::SetDates(const QDateTime &startDate, const QDateTime &endDate)
{
    txtStartDate->setDate(startDate.date());
    txtEndDate->setDate(endDate.date());
}

void TfrmVendorDateSelect::TakeChoice(qint64 &id, QString &name, QDateTime &startDate,
                                      QDateTime &endDate) const
{
    id = ChosenId();
    name = ChosenName();
    // Only the calendar dates are kept: both values come back at midnight, so any time of day that
    // was passed in is lost on OK.
    startDate = QDateTime(txtStartDate->date(), QTime(0, 0));
    endDate = QDateTime(txtEndDate->date(), QTime(0, 0));
}

void TfrmVendorDateSelect::done(int result)
{
    // A report for no vendor would only print its title: the choice is asked for.
    if (result == mrOk && cmbID->currentIndex() < 0) {
        formMessages().error(this, windowTitle(),
                             QStringLiteral("Please select a %1.").arg(m_choice));
        cmbID->setFocus();
        return;
    }
    TfrmIDSelect::done(result);
}

int TfrmVendorDateSelect::Execute(const QString &caption, const QString &sql, qint64 &id,
                                  QString &name, QDateTime &startDate, QDateTime &endDate,
                                  const QString &choice)
{
    TfrmVendorDateSelect dialog;
    // m_choice must be set before the dialog shows, because done() puts it into the message. The
    // sort variant's Execute does not set it, so it asks for a "vendor".
    dialog.m_choice = choice;
    dialog.Prepare(caption, sql);
    dialog.SetDates(startDate, endDate);
    const int result = dialog.ShowModal();
    if (result == mrOk)
        dialog.TakeChoice(id, name, startDate, endDate);
    return result;
}

// --- TfrmVendorDateSelectAndSort -----------------------------------------------------------

TfrmVendorDateSelectAndSort::TfrmVendorDateSelectAndSort(net::IDataTransport *transport,
                                                         QWidget *parent)
    : TfrmVendorDateSelect(transport, parent)
{
    setObjectName(QStringLiteral("frmVendorDateSelectAndSort"));
    txtSortBy = new QComboBox(this);
    txtSortBy->setObjectName(QStringLiteral("txtSortBy"));
    m_rows->addRow(QStringLiteral("Sort By"), txtSortBy);
}

int TfrmVendorDateSelectAndSort::Execute(const QString &caption, const QString &sql,
                                         QString &sortFields, qint64 &id, QString &name,
                                         QDateTime &startDate, QDateTime &endDate)
{
    TfrmVendorDateSelectAndSort dialog;
    dialog.Prepare(caption, sql);
    dialog.SetDates(startDate, endDate);
    // Items are split on commas exactly as given, without trimming. "Name, City" gives "Name" and
    // " City". An empty sortFields still gives one empty item, so index 0 always exists.
    dialog.txtSortBy->addItems(sortFields.split(QLatin1Char(',')));
    dialog.txtSortBy->setCurrentIndex(0);
    const int result = dialog.ShowModal();
    if (result == mrOk) {
        dialog.TakeChoice(id, name, startDate, endDate);
        // sortFields is overwritten with the one chosen item, so the comma list passed in is gone
        // after OK.
        sortFields = dialog.txtSortBy->currentText();
    }
    return result;
}
