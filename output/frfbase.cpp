/*
 * Runs one report over a set of read-only datasets. AddDataset makes each dataset a child of the
 * host, wraps it in a cursor and registers it with frMain, which frCompositeMain prepares.
 * ExecuteReport stores the run's settings, loads the first layout and fills in variables, memos
 * and adsMaster parameters. RunReport then opens the data through PrepareReportData, prepares the
 * document, prints, exports or previews it, and always calls CloseReportData. m_running stays set
 * for the whole of ExecuteReport, and while it is set each setter that calls RefuseWhileRunning
 * throws.
 */
#include "output/frfbase.h"

#include "frame/dmmain.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/frfbaseprinter.h"
#include "output/frfpreview.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/report/pdfexport.h"
#include "platform/report/previewwidget.h"
#include "platform/report/reporterror.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <optional>

Q_LOGGING_CATEGORY(lcReportHost, "fendrake.output.reporthost", QtWarningMsg)

namespace {

// The data module's connection, when there is one.
net::IDataTransport *dataModuleTransport()
{
    return dmMain() ? static_cast<net::IDataTransport *>(dmMain()->GetSocket()) : nullptr;
}

// Calls CloseReportData when a run ends, whichever way it ends.
class CloseGuard
{
public:
    explicit CloseGuard(std::function<void()> close) : m_close(std::move(close)) {}
    ~CloseGuard()
    {
        // A destructor may run while an exception unwinds, and letting a second one escape would
        // end the program, so a close failure is only logged.
        try {
            m_close();
        } catch (const std::exception &e) {
            qCWarning(lcReportHost) << "closing the report data failed:" << e.what();
        }
    }
    CloseGuard(const CloseGuard &) = delete;
    CloseGuard &operator=(const CloseGuard &) = delete;

private:
    std::function<void()> m_close;
};

// The items in order, each name once: a name given twice keeps its first value.
TReportValues firstOfEachName(const TReportValues &items)
{
    TReportValues out;
    QStringList seen;
    for (const TReportValue &item : items) {
        // Names compare without case, so "Total" followed by "TOTAL" keeps only the first.
        if (seen.contains(item.name, Qt::CaseInsensitive))
            continue;
        seen << item.name;
        out << item;
    }
    return out;
}

} // namespace

QString ReportStringLiteral(const QString &value)
{
    QString escaped = value;
    // Single quotes are doubled and the whole value is wrapped in quotes, so O'Neil becomes
    // 'O''Neil'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

TfrmFRBase::TfrmFRBase(net::IDataTransport *transport, QObject *parent)
    : QObject(parent), m_transport(transport)
{
    setObjectName(QStringLiteral("frmFRBase"));
    adsMaster = AddDataset(QStringLiteral("adsMaster"), QStringLiteral("frDBMaster"));
    frCompositeMain.addReport(&frMain);
}

TfrmFRBase::~TfrmFRBase()
{
    // The cursors refer to the datasets, which are children of this object.
    m_cursors.clear();
}

net::Dataset *TfrmFRBase::AddDataset(const QString &objectName, const QString &reportName)
{
    auto *dataset = new net::Dataset(this);
    dataset->setObjectName(objectName);
    dataset->setReadOnly(true);
    // With no transport given and no data module yet, the dataset starts without a transport and
    // RunReport sets one later.
    dataset->setTransport(m_transport ? m_transport : dataModuleTransport());
    m_datasets.push_back(dataset);
    m_cursors.push_back(std::make_unique<TDatasetCursor>(dataset));
    // Layouts can name the dataset by its object name or, when one is given, by its report name;
    // both point at the same cursor.
    frMain.setDataSource(objectName, m_cursors.back().get());
    if (!reportName.isEmpty())
        frMain.setDataSource(reportName, m_cursors.back().get());
    return dataset;
}

void TfrmFRBase::ReopenDataset(net::Dataset *dataset)
{
    // Closing first makes a dataset that is already open read again with the current parameters
    // and macros.
    dataset->close();
    dataset->open();
}

bool TfrmFRBase::IsReportDataOpen() const
{
    for (const net::Dataset *dataset : m_datasets)
        if (dataset->isActive())
            return true;
    return false;
}

void TfrmFRBase::RefuseWhileRunning() const
{
    if (m_running)
        throw report::ReportError(QStringLiteral(
            "Another report is being prepared. Please start this one when it has finished."));
}

void TfrmFRBase::SetReportTitle(const QString &title)
{
    RefuseWhileRunning();
    m_reportTitle = title;
    frCompositeMain.setTitle(title);
}

TReportRun TfrmFRBase::ExecuteReport(const QStringList &reportFiles, bool runNow,
                                     const TReportValues &variables,
                                     const TReportValues &memoValues,
                                     const TReportValues &paramValues,
                                     report::PreviewWidget *preview, const QString &exportFile,
                                     bool directPrint, const QString &printerUsage)
{
    RefuseWhileRunning();
    m_running = true;
    // This guard clears m_running however the call ends, including through exceptions from
    // RunReport.
    const auto done = qScopeGuard([this] { m_running = false; });
    m_exportFile = exportFile;
    m_directPrint = directPrint;
    m_reportFiles = reportFiles;
    m_variables = variables;
    m_memoValues = memoValues;
    m_paramValues = paramValues;
    m_preview = preview;
    m_printerUsage = printerUsage;

    // The wait cursor covers the loading only: the run may show a modal preview.
    std::optional<ucl::WaitCursor> wait(std::in_place);
    // The composite holds one report: the first file is its layout.
    if (reportFiles.isEmpty())
        throw report::ReportError(QStringLiteral("No report file was given."));
    if (reportFiles.size() > 1)
        qCWarning(lcReportHost) << "only the first of" << reportFiles.size()
                                << "report files is printed";
    frMain.loadFile(reportFiles.first());
    // Each variable goes in as a quoted string literal, so every value reaches the report as text.
    for (const TReportValue &item : firstOfEachName(variables))
        frMain.setVariable(item.name, ReportStringLiteral(item.value));
    for (const TReportValue &item : firstOfEachName(memoValues)) {
        // A missing memo is only logged, while a missing adsMaster parameter below ends the call
        // with ReportError.
        if (!frMain.setMemoText(item.name, item.value, true))
            qCWarning(lcReportHost)
                << "the report" << reportFiles.first() << "has no memo" << item.name;
    }
    for (const TReportValue &item : firstOfEachName(paramValues)) {
        if (!adsMaster->hasParam(item.name))
            throw report::ReportError(
                QStringLiteral("The report data has no parameter \"%1\".").arg(item.name));
        adsMaster->setParam(item.name, item.value, net::FieldType::Text);
    }
    wait.reset();
    // Without runNow, the layout and values are only set up and the result is a default
    // TReportRun.
    if (!runNow)
        return {};
    return RunReport();
}

void TfrmFRBase::PrepareReportData() {}

void TfrmFRBase::CloseReportData() {}

TReportRun TfrmFRBase::RunReport()
{
    net::IDataTransport *transport = m_transport ? m_transport : dataModuleTransport();
    for (net::Dataset *dataset : m_datasets)
        if (!dataset->transport())
            dataset->setTransport(transport);

    // Whatever happens below, the next run starts from closed datasets and so reads the rows
    // of its own ids.
    CloseGuard closeGuard([this] { CloseReportData(); });
    {
        ucl::WaitCursor wait;
        PrepareReportData();
    }

    // The document is shared because the preview and m_prepared hold the same one; a layout
    // without a title takes the title set by SetReportTitle.
    auto prepared = std::make_shared<report::Document>(frCompositeMain.prepare());
    if (prepared->title.isEmpty())
        prepared->title = m_reportTitle;
    m_prepared = prepared;

    TReportRun run;
    run.pageCount = prepared->pageCount();

    // A PDF export needs no printer; a direct print and a preview (for its print button) do.
    const bool preview = m_exportFile.isEmpty() && !m_directPrint;
    print::JobSettings printer;
    if (m_directPrint || preview) {
        // With no printer, the run returns before ran is set and keeps only its page count;
        // CloseGuard still closes the data.
        const std::optional<print::JobSettings> selected = SelectReportPrinter(m_printerUsage);
        if (!selected) {
            qCInfo(lcReportHost) << "no printer for the usage" << m_printerUsage
                                 << "- the report is not output";
            return run;
        }
        printer = *selected;
    }
    run.ran = true;

    // An empty document is not sent to the printer, and one copy is forced whatever the usage's
    // settings say.
    if (m_directPrint && run.pageCount >= 1) {
        printer.copies = 1;
        printer.title = prepared->title;
        run.printJobs << PrintReportDocument(*prepared, printer);
    }
    // An export may follow a direct print of the same document; the preview opens only when there
    // is neither.
    if (!m_exportFile.isEmpty()) {
        const QFileInfo info(m_exportFile);
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(info.absolutePath()))
            throw report::ReportError(
                QStringLiteral("The folder \"%1\" cannot be created.").arg(info.absolutePath()));
        report::exportPdf(*prepared, m_exportFile);
        run.exportedFile = info.absoluteFilePath();
    } else if (!m_directPrint) {
        if (m_preview)
            m_preview->setDocument(prepared);
        else
            showInOwnWindow();
    }
    return run;
}

void TfrmFRBase::showInOwnWindow()
{
    TfrmFRPreview window;
    // The window name falls back to the document's title when no report title was set.
    window.SetReportName(m_reportTitle.isEmpty() ? m_prepared->title : m_reportTitle);
    window.ShowPreview(m_prepared);
}
