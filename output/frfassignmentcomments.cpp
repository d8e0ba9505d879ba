/*
 * Adds the comments of each car, in writing order, to the car report data, and prints them or
 * previews them in the shared preview window or in a window of its own.
 */
#include "output/frfassignmentcomments.h"

#include "frame/dmmain.h"
#include "output/frfpreview.h"
#include "platform/net/dataset.h"
#include "platform/report/layoutfiles.h"

TfrmFRAssignmentComments::TfrmFRAssignmentComments(net::IDataTransport *transport, QObject *parent)
    : TfrmFRAssignmentBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRAssignmentComments"));
    adsComments = AddDataset(QStringLiteral("adsComments"), QStringLiteral("frDBComments"));
    // In the order they were written.
    adsComments->setSql(QStringLiteral("select * from nw_assignment_comment where assignment_id "
                                       "= :assignment_id order by id"));
    adsComments->setMaster(adsMaster, QStringLiteral("ID"), QStringLiteral("assignment_id"));
}

void TfrmFRAssignmentComments::PrepareReportData()
{
    TfrmFRAssignmentBase::PrepareReportData();
    // The comments are opened after the base datasets, so adsMaster is already open when they read
    // its current ID.
    ReopenDataset(adsComments);
}

void TfrmFRAssignmentComments::CloseReportData()
{
    TfrmFRAssignmentBase::CloseReportData();
    adsComments->close();
}

TReportRun PrintAssignmentComments(qint64 assignmentId, bool directPrint,
                                   net::IDataTransport *transport)
{
    TfrmFRAssignmentComments form(transport);
    form.SetAssignmentIds(assignmentId);
    const QString file = report::resolveLayoutFile(TdmMain::GetReportsFolder(),
                                                   QStringLiteral("salvagecomments.frf"));
    std::unique_ptr<TfrmFRPreview> ownWindow;
    TfrmFRPreview *window = frmFRPreview;
    // The shared preview window is reused only when it exists and is hidden; a direct print makes
    // no window.
    if ((!window || window->isVisible()) && !directPrint) {
        ownWindow = std::make_unique<TfrmFRPreview>();
        window = ownWindow.get();
    }
    // The report runs at once with no variables, memos, parameters or export file; the window is
    // shown below only when a printer was found and the run went ahead.
    const TReportRun run =
        form.ExecuteReport({file}, true, {}, {}, {}, window ? window->frPreview1 : nullptr,
                           QString(), directPrint, kDefaultReportUsage);
    if (run.ran && !directPrint && window) {
        window->SetReportName(QStringLiteral("Assignment Comments"));
        window->ShowPreview(form.PreparedReport());
    }
    return run;
}
