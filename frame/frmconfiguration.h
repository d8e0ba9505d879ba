#pragma once

// The network settings dialog: the one nw_network row of the logged-in user's network
// (address, fax suffix, file labels, label printer, staleness thresholds and, for
// privileged users, the link to the tracking program's user and pool).

#include "frame/frmeditdata.h"
#include "platform/print/printers.h"

#include <QList>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace data {
class ComboBoxBinding;
}
namespace net {
class Dataset;
}

// The printer names offered for the label printer: below an empty entry, the installed
// queues that print over the network (a label printer serves the network's workstations),
// then the others, each group in the order installed lists it.
QStringList LabelPrinterChoices(const QList<print::PrintQueue> &installed);

class TfrmConfiguration : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmConfiguration(QWidget *parent = nullptr);
    ~TfrmConfiguration() override;

    // The auto-created form "frmConfiguration"; owner decides its lifetime.
    static TfrmConfiguration *CreateAutoForm(QObject *owner);

    // Where the workstation's print queues come from; by default the print system.
    // Read when a dialog is created and each time it is opened.
    static void SetPrinterSource(std::function<QList<print::PrintQueue>()> source);

    // The label printer drop-down's items, read again each time the dialog is opened.
    QStringList PrinterList;

    net::Dataset *adsLabels = nullptr;
    net::Dataset *adsUsers = nullptr;
    net::Dataset *adsPools = nullptr;

    QTabWidget *PageControl1 = nullptr;
    QWidget *tshGeneral = nullptr;
    QWidget *tshSummary = nullptr;
    QWidget *tshHallowick = nullptr;
    QLineEdit *edtCode = nullptr;
    QLineEdit *edtName = nullptr;
    QLineEdit *edtAddress = nullptr;
    QLineEdit *edtCity = nullptr;
    QLineEdit *edtState = nullptr;
    QLineEdit *edtZip = nullptr;
    QLineEdit *edtPhone = nullptr;
    QLineEdit *edtFax = nullptr;
    QLineEdit *edtTaxId = nullptr;
    QLineEdit *edtFaxSuffix = nullptr;
    QComboBox *cmbLabelPrinter = nullptr;
    QComboBox *lcbFileBeginLabel = nullptr;
    QComboBox *lcbFileCloseLabel = nullptr;
    QSpinBox *speNewAssignment = nullptr;
    QSpinBox *speNeedsPickup = nullptr;
    QSpinBox *speAwaitingOrigTitle = nullptr;
    QSpinBox *speAwaitingFinalTitle = nullptr;
    QSpinBox *speActive = nullptr;
    QComboBox *lcbQvUser = nullptr;
    QComboBox *lcbQvPool = nullptr;

    // The label printer's hint: where the file-begin label goes, and where a workstation
    // sets up a label printer of its own that comes first.
    static QString LabelPrinterHint();

    static QString HallowickHint()
    {
        return QStringLiteral(
            "Set this value to be able create an assignment for Mossbridge/Hallowick...");
    }

protected:
    // The lookup lists of the user's network are read before the first show (reading
    // waits for the server, which does not belong inside the show).
    void OpenData() override;
    void BeforeFirstShow() override;
    // Every show: the Hallowick page only for privileged users.
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void OpenLookups();
    void ReadPrinterList();
    bool m_lookupsOpen = false;
    data::ComboBoxBinding *m_labelPrinterBinding = nullptr;
};

// The form "frmConfiguration" once the program created it; null before.
TfrmConfiguration *frmConfiguration();

// Tools > "Configuration Options...": runs the auto-created dialog on the user's network
// row (never as a new record); an error of reading reaches the user as a message. Returns
// the dialog's modal result, 0 when it did not run.
int RunConfigurationOptions();

// Registers the frame's auto-created dialogs with the form order through its register
// function (RegisterFormFactory), which lives above this library.
void RegisterFrameForms(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory);
