#pragma once

// The report host: runs a report layout over the host's datasets into a preview, a PDF file
// or the printer of a printer usage, and closes its datasets again after every run.

#include "output/datasetcursor.h"
#include "platform/report/report.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace net {
class Dataset;
class IDataTransport;
} // namespace net
namespace report {
class PreviewWidget;
}

// The printer usage every report prints on.
inline const QString kDefaultReportUsage = QStringLiteral("DefaultReport");

// One Name=Value item of a report call (report variables, memo texts, dataset parameters).
// Values are plain texts: the host turns them into what the engine needs, so a value such as
// "O'Brien" prints as it is written.
struct TReportValue
{
    QString name;
    QString value;
    friend bool operator==(const TReportValue &, const TReportValue &) = default;
};
using TReportValues = QList<TReportValue>;

// A text as a string expression of the report engine: in single quotes, inner quotes doubled.
QString ReportStringLiteral(const QString &value);

// What a report run did.
struct TReportRun
{
    // False when the printer of the usage could not be selected: nothing was printed,
    // exported or shown.
    bool ran = false;
    int pageCount = 0;
    // The PDF written by the run; empty when none was asked for.
    QString exportedFile;
    // The print jobs queued by a direct print.
    QList<int> printJobs;

    explicit operator bool() const { return ran; }
};

// The base of the report hosts. Descendants add datasets and the setters that fill them; the
// layouts read the datasets by their component names ("adsMaster", "adsOrgBox", ...) and by
// the names of their report datasets ("frDBMaster", "frDBCharges", ...).
class TfrmFRBase : public QObject
{
    Q_OBJECT
public:
    // transport: the connection the datasets read through; null for the data module's socket.
    explicit TfrmFRBase(net::IDataTransport *transport = nullptr, QObject *parent = nullptr);
    ~TfrmFRBase() override;

    // Loads the first layout file into the report, sets the variables (as texts), the memo
    // texts (printed literally) and the parameters of adsMaster (bound as texts), then runs
    // the report (runNow) into the preview control (null: a preview window of its own), the
    // PDF file exportFile (no printer needed) and/or the printer of printerUsage (direct
    // print; a preview selects it too, for its print button). Errors of the layout, the
    // values and the server are thrown; the datasets are closed on every way out. Without
    // runNow the layout and values are only loaded (the result's ran is false).
    TReportRun ExecuteReport(const QStringList &reportFiles, bool runNow,
                             const TReportValues &variables, const TReportValues &memoValues,
                             const TReportValues &paramValues, report::PreviewWidget *preview,
                             const QString &exportFile, bool directPrint,
                             const QString &printerUsage = kDefaultReportUsage);

    // The title of the prepared report: print job name and preview caption.
    void SetReportTitle(const QString &title);
    QString ReportTitle() const { return m_reportTitle; }

    // The report prepared by the last run (empty before the first).
    std::shared_ptr<const report::Document> PreparedReport() const { return m_prepared; }

    net::Dataset *adsMaster = nullptr;
    report::Report frMain;
    report::CompositeReport frCompositeMain;

    // The state of the last call.
    QString PrinterUsage() const { return m_printerUsage; }
    QStringList ReportFiles() const { return m_reportFiles; }
    TReportValues Variables() const { return m_variables; }
    TReportValues MemoValues() const { return m_memoValues; }
    TReportValues ParamValues() const { return m_paramValues; }
    QString ExportFile() const { return m_exportFile; }
    bool DirectPrint() const { return m_directPrint; }

    // True while a run has the datasets open.
    bool IsReportDataOpen() const;
    // True from the start of ExecuteReport until it returns. The host is shared: while a
    // report waits for the server, another caller's setters and ExecuteReport are refused
    // (report::ReportError), so they never change the rows of the report being prepared.
    bool IsRunning() const { return m_running; }

protected:
    // Throws report::ReportError while a report of this host is being prepared.
    void RefuseWhileRunning() const;
    // Opens the datasets the layouts read, in order (the base opens none).
    virtual void PrepareReportData();
    // Prepares and outputs the report; CloseReportData follows on every way out.
    virtual TReportRun RunReport();
    // Closes what PrepareReportData opened (the base closes none).
    virtual void CloseReportData();

    // A read-only dataset of the host on its connection, named objectName, readable by the
    // layouts under its own name and under reportName (when given).
    net::Dataset *AddDataset(const QString &objectName, const QString &reportName = QString());
    // Makes the dataset read its rows anew with the current parameters.
    static void ReopenDataset(net::Dataset *dataset);
    // The datasets in the order they were added (adsMaster first).
    const std::vector<net::Dataset *> &Datasets() const { return m_datasets; }

private:
    void showInOwnWindow();

    net::IDataTransport *m_transport;
    std::vector<net::Dataset *> m_datasets;
    std::vector<std::unique_ptr<TDatasetCursor>> m_cursors;

    QString m_printerUsage;
    QStringList m_reportFiles;
    TReportValues m_variables;
    TReportValues m_memoValues;
    TReportValues m_paramValues;
    QString m_exportFile;
    bool m_directPrint = false;
    bool m_running = false;
    QString m_reportTitle;
    report::PreviewWidget *m_preview = nullptr;
    std::shared_ptr<const report::Document> m_prepared;
};
