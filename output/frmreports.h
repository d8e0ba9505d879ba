#pragma once

// The Reports tab: management reports chosen from its "Reports" menu (merged into the main
// window's menu bar while the tab is in front), shown in the window's own preview, exported
// as PDF, CSV or XLS and mailed; and the batches that fax a report to every vendor office or
// pool of a list.

#include "frame/frmmdichildbase.h"
#include "output/reportbatch.h"
#include "output/reportstatements.h"

#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QFileDialog;
class QMdiArea;
class QMenu;
class QToolButton;
class TEmail;
class TfrmMainBase;
namespace net {
class Dataset;
}
namespace report {
class PreviewWidget;
}

class TfrmReports : public TfrmMDIChildBase
{
    Q_OBJECT
public:
    explicit TfrmReports(QWidget *parent = nullptr);
    ~TfrmReports() override;

    static QString Caption() { return QStringLiteral("Reports"); }
    static QString NothingToProcess() { return QStringLiteral("There is nothing to process!!!"); }

    // The preview and its tool bar buttons.
    report::PreviewWidget *frPreview = nullptr;
    QToolButton *btnCSV = nullptr;   // "Export"
    QToolButton *btnEMail = nullptr; // "EMail"
    QToolButton *btnClear = nullptr; // "Clear Report Area"
    QMenu *popFormats = nullptr;
    QAction *itmPDF = nullptr;
    QAction *itmCSV = nullptr;
    QAction *itmXLS = nullptr;
    QFileDialog *dlgSave = nullptr;
    TEmail *Email1 = nullptr;

    // The batches' lists.
    net::Dataset *adsStatisticReportBatch = nullptr;
    net::Dataset *adsActionPendingBatch = nullptr;
    net::Dataset *adsTitleReportBatch = nullptr;

    // "Reports", group 5 of the main window's menu bar.
    QMenu *MainMenu1 = nullptr;
    QMenu *StatisticalReport1 = nullptr;
    QAction *itmStatisticReportBatchMode = nullptr;
    QAction *itmStatisticReportSingleVendor = nullptr;
    QAction *SingleVendor1 = nullptr;
    QAction *itmStatisticalMasterReport = nullptr;
    QMenu *ActionPendingReport1 = nullptr;
    QAction *itmActionPendingReportBatchMode = nullptr;
    QAction *itmActionPendingReportSingleVendor = nullptr;
    QMenu *TitlesSentToState1 = nullptr;
    QAction *itmTitleToStateReportBatchMode = nullptr;
    QAction *SinglePool1 = nullptr; // never shown
    QAction *AveragesReport1 = nullptr;
    QAction *TimeReport1 = nullptr;
    QAction *itmCommissionReport = nullptr;
    QMenu *ConsolidatedVendorReport1 = nullptr;
    QAction *DunmarshStyle1 = nullptr;
    QAction *HalvergateStyle1 = nullptr;

    // Whether the mail client shows each fax of a batch before it goes (the default); off,
    // the faxes go through the SMTP relay of the program's settings.
    bool BatchMailDialog = true;

    // The title of the report the preview shows: the base name of mailed files.
    QString CurrentReportTitle() const { return m_reportTitle; }
    bool MailMode() const { return m_mailMode; }
    // What the last batch did (for the summary the user was shown).
    const reportbatch::Outcome &LastBatchOutcome() const { return m_lastOutcome; }

    // The window came to the front: the commission report is offered to holders of its
    // right, asked of the server once per login.
    void FormActivate();

    // Menu handlers.
    void itmStatisticReportBatchModeClick();
    void itmStatisticReportClick();
    void SingleVendor1Click();
    void itmStatisticalMasterReportClick();
    void itmActionPendingReportClick();
    void itmActionPendingReportSingleVendorClick();
    void TitlesSentToStateBatch1Click();
    void AveragesReport1Click();
    void TimeReport1Click();
    void itmCommissionReportClick();
    void DunmarshStyle1Click();
    void HalvergateStyle1Click();

    // Tool bar.
    void btnCSVClick(QToolButton *sender);
    void btnClearClick();
    // Writes the shown report in the format of the item's tag (0 PDF, 1 CSV, 2 XLS), then
    // mails it or offers to open it; returns the file, empty when nothing was written.
    QString itmFormatClick(int tag);

protected:
    bool event(QEvent *event) override;

private:
    void buildUi();
    void buildMenu();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption,
                     void (TfrmReports::*handler)());
    void runHandler(const std::function<void()> &handler);
    void attachToArea();
    void information(const QString &text, const QString &name);

    // A report of frmFRList into the preview under its engine title (the mail file's name).
    void showListReport(const QString &engineTitle, const std::function<TReportRun()> &print);
    // The reports of frmFRAssignments into the preview.
    void showCarReport(const QString &layout, const QString &title, const QString &where,
                       const net::Params &params, const TReportValues &variables);
    void showStatistic(const QString &layout, const QString &where, const net::Params &ids,
                       const reportsql::DateRange &range, const QString &name);
    bool pickRange(const QString &caption, reportsql::DateRange &range);
    // A row of lookup and a date range, the previous month to start with; false on Cancel.
    // choice names what the rows are, in the question when OK is pressed without one.
    bool pickWithRange(const QString &caption, const QString &lookup, qint64 &id, QString &name,
                       reportsql::DateRange &range,
                       const QString &choice = QStringLiteral("vendor"));
    void consolidated(bool halvergate);
    void vendorList(bool times);

    // Reads the rows of a batch list and runs the batch over them.
    QList<reportbatch::Row> batchRows(net::Dataset *rows, const QString &id, const QString &name,
                                      const QString &address, const QString &fax);
    void runBatch(const QList<reportbatch::Row> &rows,
                  const reportbatch::TReportBatch::ExportRow &exportRow,
                  const reportbatch::TReportBatch::Subject &subject);

    QString m_reportTitle;
    bool m_mailMode = false;
    qint64 m_rightCheckedFor = -1;
    QPointer<QMdiArea> m_area;
    reportbatch::Outcome m_lastOutcome;
};

// Registers the factory of "frmReports", which adds the window to the main window's tabs.
void RegisterReportsTab(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory,
    const std::function<TfrmMainBase *()> &mainWindow);
