/*
 * Builds the modal report preview window around a report::PreviewWidget, adding Export and E-mail
 * buttons that open one format menu (PDF, CSV, XLS). A chosen format goes through runHandler to
 * itmFormatClick. That method gets a file name from the save dialog, or in mail mode from the
 * report name in the run's temporary folder, writes the file, and then offers to open it or hands
 * it to the static mail sender. OpenPreview and ShowPreview install the report and the optional
 * grid printer. done stores the left edge and window state under the caption in the program
 * registry and drops the grid printer; restorePosition reads them back.
 */
#include "output/frfpreview.h"

#include "frame/security.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/frfbase.h"
#include "output/frfbaseprinter.h"
#include "platform/report/document.h"
#include "platform/report/pdfexport.h"
#include "platform/report/previewwidget.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

Q_LOGGING_CATEGORY(lcPreview, "fendrake.output.preview", QtWarningMsg)

TfrmFRPreview *frmFRPreview = nullptr;

namespace {

const QString kCaption = QStringLiteral("Report Preview");
const QString kPositionsKey = QStringLiteral("FormPositions");
const QStringList kExtensions = {QStringLiteral(".PDF"), QStringLiteral(".CSV"),
                                 QStringLiteral(".XLS")};
const QStringList kFilters = {QStringLiteral("PDF Files (*.PDF)"),
                              QStringLiteral("CSV Files (*.CSV)"),
                              QStringLiteral("XLS Files (*.XLS)")};

// A function-local static, so SetMailSender and itmFormatClick share one sender; an empty function
// means no sender was set.
TfrmFRPreview::MailSender &mailSender()
{
    static TfrmFRPreview::MailSender sender;
    return sender;
}

// The registry key of a caption's remembered position. The caption is one key level: the
// separators of key paths are replaced.
QString positionKey(const QString &caption)
{
    // Example: caption "A/B\C" gives the key "FormPositions\A_B_C".
    QString section = caption;
    section.replace(QLatin1Char('\\'), QLatin1Char('_'));
    section.replace(QLatin1Char('/'), QLatin1Char('_'));
    return kPositionsKey + QLatin1Char('\\') + section;
}

} // namespace

// Each item's tag is its index in items, and also its index into kExtensions and kFilters, so the
// three lists must keep the same order. The connections use parent as context, so they end when
// parent is destroyed.
TExportFormats NewExportFormats(QWidget *parent, const std::function<void(int tag)> &onFormat)
{
    TExportFormats f;
    f.dlgSave = new QFileDialog(parent);
    f.dlgSave->setObjectName(QStringLiteral("dlgSave"));
    f.dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    f.dlgSave->setFileMode(QFileDialog::AnyFile);
    f.dlgSave->setNameFilters(kFilters);
    f.dlgSave->setOption(QFileDialog::DontUseNativeDialog);
    ucl::FitFileDialog(f.dlgSave);

    f.popFormats = new QMenu(parent);
    f.popFormats->setObjectName(QStringLiteral("popFormats"));
    f.itmPDF = f.popFormats->addAction(QStringLiteral("PDF..."));
    f.itmPDF->setObjectName(QStringLiteral("itmPDF"));
    f.itmCSV = f.popFormats->addAction(QStringLiteral("CSV..."));
    f.itmCSV->setObjectName(QStringLiteral("itmCSV"));
    f.itmXLS = f.popFormats->addAction(QStringLiteral("XLS..."));
    f.itmXLS->setObjectName(QStringLiteral("itmXLS"));
    const QList<QAction *> items = {f.itmPDF, f.itmCSV, f.itmXLS};
    for (int tag = 0; tag < items.size(); ++tag) {
        items[tag]->setData(tag);
        QObject::connect(items[tag], &QAction::triggered, parent,
                         [onFormat, tag] { onFormat(tag); });
    }
    return f;
}

QString AskExportFileName(QFileDialog *dlgSave, int tag, const QString &reportName)
{
    ucl::StartSaveDialog(dlgSave);
    // tag must be a valid index of kFilters and kExtensions (0 to 2).
    dlgSave->selectNameFilter(kFilters.at(tag));
    // The dialog gives a name typed without an extension the format's own, so the name it
    // asks about before replacing a file is the name written.
    dlgSave->setDefaultSuffix(kExtensions.at(tag).mid(1));
    dlgSave->selectFile(
        TfrmFRPreview::FileNameWithExtension(TfrmFRPreview::ReportFileBaseName(reportName), tag));
    // Repeats until the user accepts a name that already ends in the extension, names no existing
    // file, or is confirmed for replacement. A cancel or an empty selection returns an empty
    // string.
    for (;;) {
        if (dlgSave->exec() != QDialog::Accepted || dlgSave->selectedFiles().isEmpty())
            return {};
        const QString chosen = dlgSave->selectedFiles().constFirst();
        const QString fileName = TfrmFRPreview::FileNameWithExtension(chosen, tag);
        // The folder is remembered even when the user then declines to replace the file.
        ucl::RememberSaveFolder(dlgSave, fileName);
        // A name with a dot of its own ("May.v2") gets the extension only here, after the
        // dialog asked about the name without it: the file written is asked about here.
        if (fileName == chosen || !QFileInfo::exists(fileName) ||
            ucl::ConfirmYesNo(dlgSave->windowTitle(),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                  .arg(QFileInfo(fileName).fileName()),
                              dlgSave->parentWidget()))
            return fileName;
        // After a declined replacement the dialog opens again, suggesting only the file name part
        // of the extended name.
        dlgSave->selectFile(QFileInfo(fileName).fileName());
    }
}

void OfferToOpenExport(const QString &fileName, QWidget *parent)
{
    // Without a parent the message boxes have an empty caption.
    const QString caption = parent ? parent->windowTitle() : QString();
    if (QFileInfo::exists(fileName)) {
        if (ucl::ConfirmYesNo(caption,
                              QStringLiteral("Do You Want To Open the File \"%1\"?").arg(fileName),
                              parent))
            ucl::RunProgram(fileName);
    } else {
        QMessageBox box(QMessageBox::Critical, caption,
                        QStringLiteral("Error: File \"%1\" not found!!!").arg(fileName),
                        QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("dlgFileNotFound"));
        box.exec();
    }
}

TfrmFRPreview::TfrmFRPreview(QWidget *parent) : QDialog(parent)
{
    buildUi();
    // Only the left edge is restored here, under the fixed caption. The window state is applied
    // when a report opens under its own title.
    restorePosition(kCaption, false);
}

TfrmFRPreview::~TfrmFRPreview()
{
    // Cleared only while the global still points at this window, so deleting another instance
    // leaves it alone.
    if (frmFRPreview == this)
        frmFRPreview = nullptr;
}

TfrmFRPreview *TfrmFRPreview::CreateAutoForm(QObject *owner)
{
    // A top-level window: owner is not a widget, so it only decides the lifetime.
    auto *window = new TfrmFRPreview;
    frmFRPreview = window;
    // With window as the context, the connection ends if the window is deleted first. Without
    // owner, nothing here deletes the window.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, window, [window] { delete window; });
    return window;
}

void TfrmFRPreview::buildUi()
{
    setObjectName(QStringLiteral("frmFRPreview"));
    setWindowTitle(kCaption);
    setModal(true);
    resize(900, 700);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frPreview1 = new report::PreviewWidget(this);
    frPreview1->setObjectName(QStringLiteral("frPreview1"));
    layout->addWidget(frPreview1);

    // The two buttons sit on the preview's own tool bar, after its buttons.
    QToolBar *bar = frPreview1->toolBar();
    bar->addSeparator();
    btnCSV = new QToolButton(bar);
    btnCSV->setObjectName(QStringLiteral("btnCSV"));
    btnCSV->setText(QStringLiteral("Export"));
    btnCSV->setToolTip(QStringLiteral("Export"));
    bar->addWidget(btnCSV);
    btnEMail = new QToolButton(bar);
    btnEMail->setObjectName(QStringLiteral("btnEMail"));
    btnEMail->setText(QStringLiteral("E-mail"));
    btnEMail->setToolTip(QStringLiteral("EMail"));
    bar->addWidget(btnEMail);

    // Each format choice runs inside runHandler, so an exception from an export shows as a message
    // box.
    const TExportFormats formats = NewExportFormats(
        this, [this](int tag) { runHandler([this, tag] { itmFormatClick(tag); }); });
    popFormats = formats.popFormats;
    itmPDF = formats.itmPDF;
    itmCSV = formats.itmCSV;
    itmXLS = formats.itmXLS;
    dlgSave = formats.dlgSave;
    // The items are enabled anew each time the menu opens, because the grid printer changes from
    // one preview to the next.
    connect(popFormats, &QMenu::aboutToShow, this, &TfrmFRPreview::popFormatsPopup);

    // Both buttons share one handler; which button was clicked sets mail mode for the next format
    // choice.
    connect(btnCSV, &QToolButton::clicked, this, [this] { btnCSVClick(btnCSV); });
    connect(btnEMail, &QToolButton::clicked, this, [this] { btnCSVClick(btnEMail); });
    connect(frPreview1, &report::PreviewWidget::printRequested, this,
            [this] { runHandler([this] { frPreview1Print(); }); });
    // Closing through the preview's own control rejects the dialog, which goes through done and
    // stores the position.
    connect(frPreview1, &report::PreviewWidget::closeRequested, this, &QDialog::reject);
}

void TfrmFRPreview::SetReportName(const QString &name)
{
    m_reportName = name;
    setWindowTitle(name);
}

bool TfrmFRPreview::OpenPreview(std::shared_ptr<const report::Document> report,
                                IGridPrinterExport *gridPrinter)
{
    // One report at a time: a second one would replace the report and the grid printer of
    // the one the user is looking at.
    if (isVisible()) {
        qCWarning(lcPreview) << "a preview is open already; the next one is refused";
        return false;
    }
    // A null report keeps the widget's current document. m_report is read back from the widget
    // either way, so exports and printing use what is shown.
    if (report)
        frPreview1->setDocument(report);
    m_report = frPreview1->document();
    m_gridPrinter = gridPrinter;
    m_mailMode = false;
    // The window closes through its frame; the preview's own Exit button is not offered.
    if (QAction *exit = frPreview1->findChild<QAction *>(QStringLiteral("actClose")))
        exit->setVisible(false);
    // Restored under the current title, which SetReportName sets, so each report name keeps its
    // own left edge and state.
    restorePosition(windowTitle(), true);
    // Modal to every other window of the program in every state (open() would make it modal
    // to its parent, and the run's one preview has none), and kept in front of the window it
    // belongs to by the window manager.
    setWindowModality(Qt::ApplicationModal);
    if (QWidget *owner = ucl::FrontWindow(); owner && owner != this) {
        // winId creates the native window, so windowHandle is not null when the transient parent
        // is set.
        winId();
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    show();
    return true;
}

bool TfrmFRPreview::ShowPreview(std::shared_ptr<const report::Document> report,
                                IGridPrinterExport *gridPrinter)
{
    if (!OpenPreview(std::move(report), gridPrinter))
        return false;
    // The window is shown already; exec blocks until done ends it.
    exec();
    // The grid printer is the caller's and ends with this call: no preview stays open with it.
    if (isVisible())
        done(QDialog::Rejected);
    m_gridPrinter = nullptr;
    return true;
}

void TfrmFRPreview::done(int result)
{
    // Runs on every close, whichever way it comes, so the position is stored under the title the
    // window had while open.
    storePosition();
    QDialog::done(result);
    m_gridPrinter = nullptr;
}

void TfrmFRPreview::restorePosition(const QString &section, bool withState)
{
    const settings::Registry reg = ucl::ProgramRegistry();
    const QString key = positionKey(section);
    // Only x is restored and y keeps its current value; a missing LEFT entry reads as 0.
    move(reg.readInteger(key, QStringLiteral("LEFT"), 0), y());
    if (!withState)
        return;
    // Stored codes are 0 normal and 1 minimized. Any other value, including a missing entry
    // (default 2), maximizes.
    switch (reg.readInteger(key, QStringLiteral("STATE"), 2)) {
    case 0:
        setWindowState(Qt::WindowNoState);
        break;
    case 1:
        setWindowState(Qt::WindowMinimized);
        break;
    default:
        setWindowState(Qt::WindowMaximized);
        break;
    }
}

void TfrmFRPreview::storePosition()
{
    settings::Registry reg = ucl::ProgramRegistry();
    const QString key = positionKey(windowTitle());
    int state = 0;
    // Minimized is tested first, so a window flagged both minimized and maximized is stored as 1.
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    reg.writeValue(key, QStringLiteral("LEFT"), x());
    reg.writeValue(key, QStringLiteral("STATE"), state);
    reg.sync();
}

void TfrmFRPreview::btnCSVClick(QToolButton *sender)
{
    m_mailMode = sender == btnEMail;
    // The menu opens at the button's left edge, 1.5 button heights below its top: a 24-pixel
    // button puts it 36 pixels down.
    const QPoint at(0, int(std::lround(sender->height() * 1.5)));
    popFormats->popup(sender->mapToGlobal(at));
}

void TfrmFRPreview::popFormatsPopup()
{
    // PDF is always offered; CSV and XLS only when a grid printer came with the report.
    setEnabledSecured(itmPDF, true);
    setEnabledSecured(itmCSV, m_gridPrinter != nullptr);
    setEnabledSecured(itmXLS, m_gridPrinter != nullptr);
}

QString TfrmFRPreview::FileNameWithExtension(const QString &fileName, int tag)
{
    const QString &extension = kExtensions.at(tag);
    // The test ignores case: "x.pdf" stays as it is, while "x" becomes "x.PDF".
    if (fileName.endsWith(extension, Qt::CaseInsensitive))
        return fileName;
    return fileName + extension;
}

QString TfrmFRPreview::MailFileName(const QString &reportName, int tag)
{
    const QString folder = ucl::RunTempFolder();
    // Like every error of a format choice, this reaches the user through runHandler's message box.
    if (folder.isEmpty())
        throw std::runtime_error("The temporary folder of the program is not available.");
    // The report name becomes a plain file name inside the run's own folder.
    return FileNameWithExtension(QDir(folder).filePath(ReportFileBaseName(reportName)), tag);
}

QString TfrmFRPreview::ReportFileBaseName(const QString &reportName)
{
    QString base = reportName.trimmed();
    // Path separators and control characters become underscores, so the name stays a single file
    // name inside the folder.
    for (QChar &c : base) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Leading dots are removed, so the result never starts with a dot.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    // A title joined to an empty name ("Statistic Report - " of the master report) ends in a
    // dash the file name does not keep.
    while (base.endsWith(QLatin1Char('-')))
        base = base.chopped(1).trimmed();
    // Example: "Statistic Report - " becomes "Statistic Report". A name of only spaces, dots or
    // dashes (" - ") ends empty and falls back to "Report".
    if (base.isEmpty())
        base = QStringLiteral("Report");
    return base;
}

QString TfrmFRPreview::itmFormatClick(int tag)
{
    // Out-of-range tags do nothing and return an empty name.
    if (tag < 0 || tag >= kExtensions.size())
        return {};
    // Checked before any file name is asked for, so the dialog never runs for an export that
    // cannot be written.
    if (tag > 0 && !m_gridPrinter)
        throw std::runtime_error("Only grid prints can be saved as CSV or XLS.");
    QString fileName;
    if (m_mailMode) {
        // No dialog in mail mode: the name comes from the report name alone.
        fileName = MailFileName(m_reportName, tag);
    } else {
        fileName = AskExportFileName(dlgSave, tag, m_reportName);
        if (fileName.isEmpty())
            return {};
    }

    switch (tag) {
    case 0:
        if (!m_report)
            throw std::runtime_error("There is no report to export.");
        report::exportPdf(*m_report, fileName);
        break;
    case 1:
        // Comma-separated, with a title row.
        m_gridPrinter->ExportToCSV(fileName, true, QStringLiteral(","));
        break;
    case 2:
        m_gridPrinter->ExportToXLS(fileName, true);
        break;
    }

    if (m_mailMode) {
        // Testing the function tells whether SetMailSender gave a sender.
        if (mailSender()) {
            mailSender()(QStringLiteral("Attached File"), fileName);
        } else {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            QStringLiteral("The mail client is not available."), QMessageBox::Ok,
                            this);
            box.setObjectName(QStringLiteral("dlgMailNotAvailable"));
            box.exec();
        }
        // A mailed file is not offered for opening.
        return fileName;
    }
    OfferToOpenExport(fileName, this);
    return fileName;
}

void TfrmFRPreview::SetMailSender(MailSender sender)
{
    mailSender() = std::move(sender);
}

int TfrmFRPreview::frPreview1Print()
{
    // Without a report or pages nothing is printed, and 0 is returned, as when the usage cannot be
    // selected.
    if (!m_report || m_report->pageCount() == 0)
        return 0;
    const std::optional<print::JobSettings> printer = SelectReportPrinter(kDefaultReportUsage);
    if (!printer)
        return 0;
    print::JobSettings settings = *printer;
    // The report's title becomes the print job's title.
    settings.title = m_report->title;
    return PrintReportDocument(*m_report, settings);
}

void TfrmFRPreview::runHandler(const std::function<void()> &handler)
{
    // Errors end the action, not the window: the user sees the text and the report stays open.
    try {
        // Only std::exception and its descendants are caught here; anything else passes on.
        handler();
    } catch (const std::exception &e) {
        qCWarning(lcPreview) << "preview action failed:" << e.what();
        QMessageBox box(QMessageBox::Critical, windowTitle(), QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("dlgPreviewError"));
        box.exec();
    }
}
