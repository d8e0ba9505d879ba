#pragma once

// Printing a label of the user's network for one car: the label chosen by id, or by the user
// in the "Print Label" dialog, with a number of copies.

#include <QDialog>
#include <QList>

class QComboBox;
class QPushButton;
class QSpinBox;
namespace net {
class Dataset;
class IDataTransport;
} // namespace net

class TfrmLabelSelect : public QDialog
{
    Q_OBJECT
public:
    // transport: the connection of the datasets (null: the data module's socket).
    explicit TfrmLabelSelect(net::IDataTransport *transport = nullptr, QWidget *parent = nullptr);

    // Prints label labelId of the user's network for the car assignmentId, copies times
    // (each run also prints the printer usage's own copies); labelId 0 lets the user choose
    // the label and the copies, and Cancel prints nothing. A label map prints on "LabelPrinter",
    // a legacy text label as raw text to "lpt1:". With the network's label printer (a print
    // queue) given, a workstation that has not set up its own printer for the kind of label
    // (the usage's printer for a map, the port for a text label) prints on that queue instead:
    // a map with the queue's own settings, a text label raw. Throws ELabelError when the label
    // does not exist or the network's queue is not installed here, and the errors of
    // printing. Returns the queued print jobs.
    static QList<int> PrintLabelForAssignment(qint64 assignmentId, qint64 labelId, int copies,
                                              net::IDataTransport *transport = nullptr,
                                              const QString &networkLabelPrinter = QString());

    // Components.
    QComboBox *cmbID = nullptr;
    QSpinBox *spnCopies = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    net::Dataset *adsMaster = nullptr;
    net::Dataset *adsLabel = nullptr;

    // OK only with a label chosen.
    void done(int result) override;
};

// The file-begin label of a car that has just been given to a pool: when the user's network
// names a label printer, prints the user's file-begin label (FileBeginLabel; 0 lets the user
// choose) once, on the workstation's own label printer or, where it has none, on the
// network's. Returns the queued print jobs; nothing without a label printer.
QList<int> PrintFileBeginLabel(qint64 assignmentId);
