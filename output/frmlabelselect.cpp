/*
 * Prints one label of the user's network for a car, either the label given by id or one the user
 * picks in a small modal dialog that also sets the copy count. PrintLabelForAssignment opens the
 * network's labels into adsMaster and locates the chosen row. It then reuses adsLabel to run that
 * label's own query text for the car, and passes the resulting row to the map or text printer once
 * per copy. The workstation's own printer for the kind of label is used when it has one. Otherwise
 * the network's queue takes over, after it is checked against this workstation's installed queues.
 * PrintFileBeginLabel is the entry point that takes the network's printer from the data module's
 * network query.
 */
#include "output/frmlabelselect.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "output/labelprint.h"
#include "output/pickdialogs.h"
#include "output/printerlocation.h"
#include "platform/net/dataset.h"
#include "platform/print/job.h"
#include "platform/print/printers.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Both datasets start with this statement, but adsLabel has it replaced by the chosen label's
// query text before it is opened, so only adsMaster runs it, with network_id bound first.
const QStringList kLabelSql{QStringLiteral("select id, name, macro, skip_blank_lines, query_text"),
                            QStringLiteral("from vw_nw_label"),
                            QStringLiteral("where network_id = :network_id")};

// Whether this workstation has its own label printer for label maps: the printer usage
// "LabelPrinter" of its current location names a printer, or is switched off there.
bool workstationPrintsLabelMaps()
{
    // The answer depends on the location this workstation is currently set up for, read through
    // the user's printer key, not on the network.
    const TPrinterLocation location(qvUser().PrinterKey);
    // No section for the usage at all means a label-map printer was never set up here.
    if (!location.hasSection(kLabelPrinterUsage))
        return false;
    const TPrinterUsageSettings settings = location.read(kLabelPrinterUsage);
    // A switched-off usage counts as set up too, so the network's queue does not take over for a
    // workstation that has chosen not to print maps.
    return !settings.PrinterName.trimmed().isEmpty() || !settings.Enabled;
}

// Whether this workstation has set up the port of text labels.
bool workstationPrintsTextLabels()
{
    // ResolveLabelPort is called only for its exception; its result is discarded, and an
    // ELabelError means the port is not set up.
    try {
        ResolveLabelPort(kLabelPort);
        return true;
    } catch (const ELabelError &) {
        return false;
    }
}

// The network's label printer, checked to be a print queue of this workstation.
QString networkQueue(const QString &labelPrinter)
{
    // Matching ignores case, and the queue's name is returned as this workstation spells it, so
    // the job is submitted under the installed name.
    for (const QString &queue : print::printerNames()) {
        if (queue.compare(labelPrinter, Qt::CaseInsensitive) == 0)
            return queue;
    }
    // A queue that is not installed is an error rather than a fallback, so the label is never sent
    // to some other printer.
    throw ELabelError(QStringLiteral("The label printer \"%1\" of your network is not a print "
                                     "queue of this workstation: no label was printed.")
                          .arg(labelPrinter));
}

} // namespace

// Both datasets share one transport and the same read-only statement; they stay closed until
// PrintLabelForAssignment binds network_id and opens adsMaster.
TfrmLabelSelect::TfrmLabelSelect(net::IDataTransport *transport, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLabelSelect"));
    setWindowTitle(QStringLiteral("Print Label"));
    net::IDataTransport *link = transport ? transport : pick::LookupTransport();
    for (net::Dataset **d : {&adsMaster, &adsLabel}) {
        *d = new net::Dataset(link, this);
        (*d)->setReadOnly(true);
        (*d)->setSql(kLabelSql);
    }
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    adsLabel->setObjectName(QStringLiteral("adsLabel"));

    auto *layout = new QVBoxLayout(this);
    auto *rows = new QFormLayout;
    cmbID = new QComboBox(this);
    cmbID->setObjectName(QStringLiteral("cmbID"));
    cmbID->setMinimumContentsLength(30);
    rows->addRow(new QLabel(QStringLiteral("Please select label"), this));
    rows->addRow(cmbID);
    spnCopies = new QSpinBox(this);
    spnCopies->setObjectName(QStringLiteral("spnCopies"));
    // The range starts at 1, so the print loop in PrintLabelForAssignment always runs at least
    // once.
    spnCopies->setRange(1, 1000);
    spnCopies->setValue(1);
    rows->addRow(QStringLiteral("Copies"), spnCopies);
    layout->addLayout(rows);
    const pick::OkCancel buttons =
        pick::AddOkCancel(this, layout, QStringLiteral("btnOK"), QStringLiteral("btnCancel"));
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
}

void TfrmLabelSelect::done(int result)
{
    // Only OK is checked; Cancel and closing pass through. Returning without calling QDialog::done
    // keeps the dialog open so the user can still pick a label.
    if (result == mrOk && cmbID->currentIndex() < 0) {
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("Please select label you want to print"));
        return;
    }
    QDialog::done(result);
}

QList<int> TfrmLabelSelect::PrintLabelForAssignment(qint64 assignmentId, qint64 labelId, int copies,
                                                    net::IDataTransport *transport,
                                                    const QString &networkLabelPrinter)
{
    // The dialog is built even when labelId is given; it then only holds the two datasets and the
    // copy count and is never shown.
    TfrmLabelSelect dialog(transport);
    const qint64 networkId = qvUser().NetworkID;
    dialog.adsMaster->setParam(QStringLiteral("network_id"), networkId, net::FieldType::Integer);
    {
        // The wait cursor is scoped to the open, so it is gone before the dialog may be shown.
        const ucl::WaitCursor wait;
        dialog.adsMaster->open();
    }
    // The caller's count is clamped to 1..1000 by the spin box; when the user chooses the label,
    // they may change it before OK.
    dialog.spnCopies->setValue(copies);

    qint64 chosen = labelId;
    if (labelId == 0) {
        pick::FillLookupCombo(dialog.cmbID, *dialog.adsMaster, QStringLiteral("ID"),
                              {{QStringLiteral("NAME"), 50}});
        if (dialog.exec() != mrOk)
            return {};
        // The combo's item data carries the label's ID; toLongLong gives 0 for text that is not a
        // number.
        chosen = dialog.cmbID->currentData().toString().trimmed().toLongLong();
    }
    // Another label must never print in place of one that is not there.
    if (!dialog.adsMaster->locate(QStringLiteral("ID"), chosen))
        throw ELabelError(QStringLiteral("The label %1 was not found among the labels of your "
                                         "network; nothing was printed.")
                              .arg(chosen));

    const ucl::WaitCursor wait;
    const QString macro = dialog.adsMaster->fieldByName(u"MACRO").asString();
    const QString query = dialog.adsMaster->fieldByName(u"QUERY_TEXT").asString();
    // Only the stored value 1 switches blank-line skipping on; any other value leaves it off.
    const bool skipBlank = dialog.adsMaster->fieldByName(u"SKIP_BLANK_LINES").asInteger() == 1;
    net::Dataset *rows = dialog.adsLabel;
    // The dataset is closed before its statement is swapped for the label's query, so the new
    // statement is the one opened.
    rows->close();
    rows->setSql(query);
    // An empty query skips the open and the empty-row check, and the label prints without a data
    // row.
    if (!query.trimmed().isEmpty()) {
        if (rows->hasParam(u"network_id"))
            rows->setParam(QStringLiteral("network_id"), networkId, net::FieldType::Integer);
        // The macro narrows the query to the car: assignment 42 becomes " id = 42 ", while no car
        // gives 1=1, which keeps every row.
        if (rows->hasParam(u"assignment"))
            rows->setMacro(QStringLiteral("assignment"),
                           assignmentId != 0 ? QStringLiteral(" id = %1 ").arg(assignmentId)
                                             : QStringLiteral("1=1"));
        rows->open();
        // A car the query does not return would print a label of blanks.
        if (rows->isEmpty())
            throw ELabelError(
                assignmentId != 0
                    ? QStringLiteral("The query of the label \"%1\" returns no row for car %2: "
                                     "no label was printed.")
                          .arg(dialog.adsMaster->fieldByName(u"NAME").asString())
                          .arg(assignmentId)
                    : QStringLiteral("The query of the label \"%1\" returns no row: no label "
                                     "was printed.")
                          .arg(dialog.adsMaster->fieldByName(u"NAME").asString()));
    }

    // The network's label printer serves a workstation that has no label printer of its own
    // for the kind of label.
    const bool isMap = IsLabelMapText(macro);
    // queue stays empty, meaning the usage or port of this workstation, unless the network names a
    // printer and this workstation has none for the label's kind. Example: a text label, network
    // printer "LBL1" and no port set up here give queue "LBL1" if it is installed; otherwise
    // networkQueue throws.
    QString queue;
    if (!networkLabelPrinter.trimmed().isEmpty() &&
        !(isMap ? workstationPrintsLabelMaps() : workstationPrintsTextLabels()))
        queue = networkQueue(networkLabelPrinter.trimmed());

    QList<int> jobs;
    const int runs = dialog.spnCopies->value();
    for (int i = 0; i < runs; ++i) {
        if (isMap) {
            // Without a network queue the map goes to the LabelPrinter usage; with one, the queue
            // goes in the same argument as one-item comma text.
            jobs += PrintLabelMap(rows, macro,
                                  queue.isEmpty() ? kLabelPrinterUsage
                                                  : ucl::ToCommaText(QStringList{queue}),
                                  QDir(TdmMain::GetReportsFolder()).filePath(kLabelTemplate));
        } else {
            static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
            // The macro is split on any line ending, and the empty piece left by a final line
            // break is dropped, so "A\r\nB\r\n" gives two lines, not three.
            QStringList lines = macro.split(lineBreak);
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            if (!queue.isEmpty()) {
                // On the network queue the text label is sent as raw bytes built from the lines
                // and the row's field values.
                jobs.append(print::submitRaw(
                    queue, TextLabelBytes(lines, skipBlank, DatasetFieldValues(rows)),
                    QStringLiteral("Label")));
            } else if (const int job = PrintTextLabel(rows, lines, skipBlank, kLabelPort)) {
                jobs.append(job);
            }
        }
    }
    return jobs;
}

QList<int> PrintFileBeginLabel(qint64 assignmentId)
{
    TdmMain *dm = dmMain();
    // Nothing prints unless the data module exists and its network query is open with a row.
    if (!dm || !dm->qryNetwork || !dm->qryNetwork->isActive() || dm->qryNetwork->isEmpty())
        return {};
    const net::Field *printer = dm->qryNetwork->findField(u"LABEL_PRINTER");
    // A missing or blank LABEL_PRINTER means the network has no label printer, so no label is
    // printed at all.
    if (!printer || printer->asString().trimmed().isEmpty())
        return {};
    // The user's FileBeginLabel is passed as labelId, so a 0 there opens the selection dialog; one
    // copy is printed over the data module's transport.
    return TfrmLabelSelect::PrintLabelForAssignment(assignmentId, qvUser().FileBeginLabel, 1,
                                                    nullptr, printer->asString());
}
