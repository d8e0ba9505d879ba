#pragma once

// The report preview window: a prepared report with Export and E-mail buttons (PDF, and CSV
// and XLS for grid prints), remembering its left edge and state per report name.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class QToolButton;

namespace report {
struct Document;
class PreviewWidget;
} // namespace report

// The exports of a grid print, offered beside the PDF when a grid printer made the report.
class IGridPrinterExport
{
public:
    virtual ~IGridPrinterExport() = default;
    virtual void ExportToCSV(const QString &fileName, bool titleRow, const QString &delimiter) = 0;
    virtual void ExportToXLS(const QString &fileName, bool titleRow) = 0;
};

// The format menu and the save dialog behind a report's Export and E-mail buttons: popFormats
// with itmPDF "PDF..." (tag 0), itmCSV "CSV..." (1) and itmXLS "XLS..." (2), and dlgSave with
// the filters of the three. Children of parent; choosing an item runs onFormat with its tag.
struct TExportFormats
{
    QMenu *popFormats = nullptr;
    QAction *itmPDF = nullptr;
    QAction *itmCSV = nullptr;
    QAction *itmXLS = nullptr;
    QFileDialog *dlgSave = nullptr;
};
TExportFormats NewExportFormats(QWidget *parent, const std::function<void(int tag)> &onFormat);
// Runs dlgSave with the format's filter preselected and the report's name suggested, at
// first in the user's documents folder and later where the user last saved: the name chosen
// with the format's extension added unless it has it; empty when cancelled.
QString AskExportFileName(QFileDialog *dlgSave, int tag, const QString &reportName = {});
// After an export: asks whether to open the file (and opens it with its program), or says
// that it is not there.
void OfferToOpenExport(const QString &fileName, QWidget *parent);

class TfrmFRPreview : public QDialog
{
    Q_OBJECT
public:
    // Hands a written file to the workstation's mail client as a new message.
    using MailSender = std::function<void(const QString &subject, const QString &attachment)>;

    explicit TfrmFRPreview(QWidget *parent = nullptr);
    ~TfrmFRPreview() override;

    // The one window of the run, created at program start as frmFRPreview; deleted with owner.
    static TfrmFRPreview *CreateAutoForm(QObject *owner);

    // The window caption, the base name of mailed files and the section of the remembered
    // position.
    void SetReportName(const QString &name);
    QString ReportName() const { return m_reportName; }

    // Shows the window modally (to every other window of the program, in front of the window
    // in front) with the report and returns when it is closed. A null report keeps what was
    // prepared into frPreview1. gridPrinter (may be null) offers CSV and XLS; it is dropped
    // before the call returns, so it may end with the caller. False, and nothing changed,
    // while the window shows a report already: callers that prepare into frPreview1 ask
    // isVisible() first.
    bool ShowPreview(std::shared_ptr<const report::Document> report,
                     IGridPrinterExport *gridPrinter = nullptr);
    // The same without waiting: the window opens modal and ShowPreview's work ends at close;
    // gridPrinter must outlive the showing.
    bool OpenPreview(std::shared_ptr<const report::Document> report,
                     IGridPrinterExport *gridPrinter = nullptr);

    // How mail is sent; without a sender the E-mail formats say that no mail client is there.
    static void SetMailSender(MailSender sender);

    // The file a format item writes: the name chosen in the save dialog (or, in mail mode,
    // the report name in the run's temporary folder) with the format's extension added when
    // it is missing. Exposed for tests.
    static QString FileNameWithExtension(const QString &fileName, int tag);
    static QString MailFileName(const QString &reportName, int tag);
    // The report's name as a plain file name without folder or extension, without a dash
    // left at its end by an empty name ("Report" when nothing of it is left).
    static QString ReportFileBaseName(const QString &reportName);

    // Components.
    report::PreviewWidget *frPreview1 = nullptr;
    QToolButton *btnCSV = nullptr;
    QToolButton *btnEMail = nullptr;
    QFileDialog *dlgSave = nullptr;
    QMenu *popFormats = nullptr;
    QAction *itmPDF = nullptr;
    QAction *itmCSV = nullptr;
    QAction *itmXLS = nullptr;

    // Handlers.
    void btnCSVClick(QToolButton *sender);
    void popFormatsPopup();
    // Writes the format of the item's tag (0 PDF, 1 CSV, 2 XLS); returns the file written,
    // empty when the save dialog was cancelled.
    QString itmFormatClick(int tag);
    bool MailMode() const { return m_mailMode; }
    // The preview's Print button: the shown report on the printer of "DefaultReport". Returns
    // the print job's id; 0 when the usage could not be selected.
    int frPreview1Print();

protected:
    void done(int result) override;

private:
    void buildUi();
    void restorePosition(const QString &section, bool withState);
    void storePosition();
    void runHandler(const std::function<void()> &handler);

    QString m_reportName;
    std::shared_ptr<const report::Document> m_report;
    IGridPrinterExport *m_gridPrinter = nullptr;
    bool m_mailMode = false;
};

// The one preview window of the run (null until the program creates it).
extern TfrmFRPreview *frmFRPreview;
