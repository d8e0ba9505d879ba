/*
 * Runs a dialog that manages server-stored documents for one record of each of six kinds: vehicle,
 * vendor, adjuster, office, buyer and bidder. The caller sets the ID fields, and OpenData shows
 * only the tabs whose ID is not zero. PageChange then reads the current page's file list from the
 * data module and its history through adsMaster, filtered by the page's directory. The
 * context-menu actions fetch the selected file into a local cache through fetchSelected and then
 * open, save or email it. Add and delete go to the server and then read the page again.
 * FetchForUser and OpenFetchedDocument are free helpers that other code can use too.
 */
#include "workflow/frmdocmanager.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/documentfiles.h"
#include "frame/frmeditmessages.h"
#include "frame/security.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/email.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/files/wholefile.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/gridcolumns.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

// Info and above are logged by default.
Q_LOGGING_CATEGORY(lcDocManager, "fendrake.workflow.documents", QtInfoMsg)

namespace {

// Holds the bare file name on each list item, because the shown line also carries padding and the
// size.
constexpr int kNameRole = Qt::UserRole + 1;

// The history grid's columns in display order, by field name and caption.
const QList<gridcolumns::Column> kHistoryColumns = {
    {"ACTION_DATE", "Date", 21},   {"ACTION", "Action", 9},        {"USER_NAME", "User Name", 13},
    {"FILE_TYPE", "Doc Type", 17}, {"FILE_NAME", "File Name", 40}, {"FILE_SIZE", "Size (kB)", 10}};

} // namespace

TfrmDocManager *frmDocManager()
{
    return AutoFormInstance<TfrmDocManager>().data();
}

TfrmDocManager *TfrmDocManager::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmDocManager>(owner);
}

TFetchOutcome FetchForUser(QWidget *owner, const QString &caption, const QString &path,
                           const std::function<bool()> &fetch)
{
    // A local copy changed since its last fetch needs the user's choice. An unchanged or
    // never-fetched path is fetched without a question.
    if (docfiles::ChangedSinceFetched(path)) {
        const int choice = formMessages().choose(
            owner, caption,
            QStringLiteral("Your copy of \"%1\" was changed after it was fetched from the "
                           "server.\n\nUse your copy, or replace it with the server's copy? "
                           "Replacing it loses your changes.")
                .arg(QFileInfo(path).fileName()),
            QStringLiteral("Use My Copy"), QStringLiteral("Use Server's Copy"));
        // Choice 0 cancels and 1 keeps the local copy. Any other answer falls through to a fresh
        // fetch.
        if (choice == 0)
            return TFetchOutcome::Cancelled;
        if (choice == 1)
            return TFetchOutcome::OwnCopy;
    }
    if (!fetch())
        return TFetchOutcome::Failed;
    // Recording the fetch lets the next call tell whether the copy was changed since then.
    docfiles::RecordFetched(path);
    return TFetchOutcome::Fetched;
}

void OpenFetchedDocument(QWidget *owner, const QString &caption, const QString &path,
                         QFileDialog *saveDialog)
{
    const QString name = QFileInfo(path).fileName();
    // Types that docfiles::MayOpen allows are handed to the system. If no program opens them, the
    // user is told.
    if (docfiles::MayOpen(path)) {
        if (!docfiles::OpenDocument(path))
            formMessages().information(owner, caption, ucl::NoProgramText(path));
        return;
    }
    // Other types are not run from here; the user may keep a copy.
    if (!formMessages().confirm(owner, caption,
                                QStringLiteral("Files like \"%1\" are not opened from here. Do you "
                                               "want to save a copy of it?")
                                    .arg(name)))
        return;
    QString target;
    // With a dialog given, its last folder is used and remembered, even when the user cancels.
    // Without one, a save dialog starts in the documents folder.
    if (saveDialog) {
        ucl::StartSaveDialog(saveDialog);
        saveDialog->selectFile(name);
        if (saveDialog->exec() == QDialog::Accepted && !saveDialog->selectedFiles().isEmpty())
            target = saveDialog->selectedFiles().constFirst();
        ucl::RememberSaveFolder(saveDialog, target);
    } else {
        target = QFileDialog::getSaveFileName(owner, QStringLiteral("Save As"),
                                              QDir(ucl::DocumentsFolder()).filePath(name));
    }
    // An empty target means the user cancelled.
    if (target.isEmpty())
        return;
    QString why;
    // A failed copy is reported with the reason the copy gave.
    if (!files::CopyWholeFile(path, target, &why))
        formMessages().error(owner, caption,
                             QStringLiteral("Cannot save the file \"%1\"!!!\n%2").arg(target, why));
}

const QList<TfrmDocManager::Page> &TfrmDocManager::Pages()
{
    // The order is the tab order and matches the cases of idOfPage, 0 to 5. Each entry gives the
    // tab name, caption, area, history directory and directory prefix.
    static const QList<Page> pages = {
        {"tsVehicle", "Vehicle", "CarPhotos", "FENDRAKE.ROOT", "CARPHOTOS"},
        {"tsVendor", "Vendor", "Companies", "FENDRAKE.ROOT", "COMPANIES"},
        {"tsAdjuster", "Adjuster", "People", "FENDRAKE.ROOT", "PEOPLE"},
        {"tsOffice", "Office", "People", "FENDRAKE.ROOT", "PEOPLE"},
        {"tsBuyer", "Buyer", "Companies", "FENDRAKE.ROOT", "COMPANIES"},
        {"tsBidder", "Bidder", "People", "FENDRAKE.ROOT", "PEOPLE"},
    };
    return pages;
}

QString TfrmDocManager::HistoryFilter(const Page &page)
{
    const auto quoted = [](const QString &text) -> QString {
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    const QString prefix = QString::fromLatin1(page.prefix);
    // For the vehicle page this gives
    // ((directory='FENDRAKE.ROOT')and(directory_prefix='CARPHOTOS'))or(directory='FENDRAKE.CARPHOTOS').
    // The quoted values come only from the fixed page table.
    return QStringLiteral("((directory=%1)and(directory_prefix=%2))or(directory=%3)")
        .arg(quoted(QString::fromLatin1(page.directory)), quoted(prefix),
             quoted(QStringLiteral("FENDRAKE.") + prefix));
}

TfrmDocManager::TfrmDocManager(QWidget *parent) : TfrmEditBase(parent)
{
    setObjectName(QStringLiteral("frmDocManager"));
    setWindowTitle(QStringLiteral("Document Management"));
    // The dialog has only one button to close it.
    btnCancel->hide();

    adsMaster = new net::Dataset(this);
    adsMaster->setObjectName(QStringLiteral("adsMaster"));
    // Without the data module the history dataset has no transport.
    if (TdmMain *dm = dmMain())
        adsMaster->setTransport(dm->AstaClient);
    adsMaster->setReadOnly(true);
    // Sizes in kilobytes keep their fraction (a whole number of bytes divided by a whole
    // 1024 would drop it).
    adsMaster->setSql(QStringList{
        QStringLiteral("select app_name,domain_name,user_name,action,car_id,"),
        QStringLiteral("nvl(file_type,"), QStringLiteral("    substr(file_name,"),
        QStringLiteral("           InStr(file_name,'_')+1,"),
        QStringLiteral("           (InStr(file_name,'_',1,2)-InStr(file_name,'_')-1))"),
        QStringLiteral("   ) as file_type,"),
        QStringLiteral("file_name,round(file_size/1024.0,3) as file_size,action_date,directory,"
                       "directory_prefix"),
        QStringLiteral("from app_scanned_images"),
        QStringLiteral("where upper(app_name)='FENDRAKE' "),
        QStringLiteral("and upper(domain_name)=upper(:domain)"), QStringLiteral("and car_id=:key"),
        QStringLiteral("and (:subfilter)"), QStringLiteral("order by action_date desc")});
    // In the query above, a null file_type is taken from the name between its first two
    // underscores. For "123_Title_a.pdf" the underscores are at 4 and 10, so substr starts at 5
    // with length 10-4-1=5, which gives "Title".
    adsMaster->setParam(QStringLiteral("domain"), QString(), net::FieldType::Text);
    adsMaster->setParam(QStringLiteral("key"), 0, net::FieldType::Integer);
    // (1=1) matches every row until PageChange puts in the page's filter.
    adsMaster->setMacro(QStringLiteral("subfilter"), QStringLiteral("(1=1)"));
    gridcolumns::Define(*adsMaster, kHistoryColumns, {});
    // Sizes show one decimal with thousands separators, for example 1,234.5.
    adsMaster->fieldSettings(QStringLiteral("FILE_SIZE"))
        .setDisplayFormat(QStringLiteral("#,##0.0"));
    dsHistory = new data::DataSource(adsMaster, this);
    dsHistory->setObjectName(QStringLiteral("dsHistory"));

    Email1 = new TEmail(this);
    Email1->setObjectName(QStringLiteral("Email1"));
    Email1->TruncAttFN = false;
    buildUi();
}

TfrmDocManager::~TfrmDocManager()
{
    // The grid is removed here, before the base destroys this form's other children, dsHistory and
    // adsMaster among them.
    delete gridHistory;
    gridHistory = nullptr;
}

void TfrmDocManager::buildUi()
{
    resize(720, 560);
    auto *column = new QVBoxLayout(pnlClient);
    pcMain = new QTabWidget(pnlClient);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // The tabs are empty widgets used only to choose the page. A tab's index is its index in
    // Pages().
    for (const Page &page : Pages()) {
        auto *tab = new QWidget(pcMain);
        tab->setObjectName(QString::fromLatin1(page.name));
        pcMain->addTab(tab, QString::fromLatin1(page.caption));
    }
    // Maximum height keeps the empty tab bar from taking room from the list and the grid.
    pcMain->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(pcMain);

    auto *split = new QSplitter(Qt::Vertical, pnlClient);
    split->setObjectName(QStringLiteral("splFiles"));
    lbFiles = new QListWidget(split);
    lbFiles->setObjectName(QStringLiteral("lbFiles"));
    lbFiles->setToolTip(
        QStringLiteral("Double Click to View a File, Right Click for more options"));
    // A fixed-width font lines up the padded names and sizes into columns.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    lbFiles->setFont(mono);
    lbFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    gridHistory = new data::DBGrid(split);
    gridHistory->setObjectName(QStringLiteral("gridHistory"));
    gridHistory->setDataSource(dsHistory);
    gridHistory->setToolTip(QStringLiteral(
        "This is the item (vehicle, company, office, bidder or buyer) document history..."));
    column->addWidget(split, 1);

    popFiles = new QMenu(this);
    popFiles->setObjectName(QStringLiteral("popFiles"));
    // Each action is named, tied to its member slot and added to the popup menu in order.
    const auto action = [this](const char *name, const QString &caption,
                               void (TfrmDocManager::*slot)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        popFiles->addAction(a);
        return a;
    };
    actOpen = action("actOpen", QStringLiteral("&Open"), &TfrmDocManager::actOpenExecute);
    actSaveAs =
        action("actSaveAs", QStringLiteral("&Save As..."), &TfrmDocManager::actSaveAsExecute);
    actEmailFile = action("actEmailFile", QStringLiteral("&Email File..."),
                          &TfrmDocManager::actEmailFileExecute);
    popFiles->addSeparator();
    actAdd = action("actAdd", QStringLiteral("&Add..."), &TfrmDocManager::actAddExecute);
    popFiles->addSeparator();
    actDelete = action("actDelete", QStringLiteral("&Delete"), &TfrmDocManager::actDeleteExecute);
    actDelete->setShortcut(QKeySequence::Delete);
    // The Delete key works only while the file list has focus, which is why the action is also
    // added to the list.
    actDelete->setShortcutContext(Qt::WidgetShortcut);
    lbFiles->addAction(actDelete);

    connect(lbFiles, &QListWidget::customContextMenuRequested, this, [this](QPoint p) {
        // The line under the mouse is the one the menu works on.
        if (QListWidgetItem *item = lbFiles->itemAt(p))
            lbFiles->setCurrentItem(item);
        updateActions();
        popFiles->popup(lbFiles->viewport()->mapToGlobal(p));
    });
    connect(lbFiles, &QListWidget::itemDoubleClicked, this, [this] { actOpenExecute(); });
    connect(lbFiles, &QListWidget::itemSelectionChanged, this, [this] { updateActions(); });
    // A double click on the history reads it again with the current parameters.
    connect(gridHistory, &QAbstractItemView::doubleClicked, this, [this] {
        adsMaster->close();
        adsMaster->open();
    });
    connect(pcMain, &QTabWidget::currentChanged, this, [this] {
        // Changing pages while the dialog runs reads the page anew; opening reads it before.
        if (isVisible())
            PageChange();
    });

    // Both dialogs are made once and reused. dlgSave is also the one OpenFetchedDocument gets from
    // actOpenExecute.
    dlgSave = new QFileDialog(this, QStringLiteral("Save As"));
    dlgSave->setObjectName(QStringLiteral("dlgSave"));
    dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave->setOption(QFileDialog::DontUseNativeDialog);
    // Every file: a name without an extension is a file too.
    dlgOpen =
        new QFileDialog(this, QStringLiteral("Add"), QString(), QStringLiteral("All files (*)"));
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen->setFileMode(QFileDialog::ExistingFile);
    dlgOpen->setOption(QFileDialog::DontUseNativeDialog);
    ucl::FitFileDialog(dlgOpen);
    ucl::FitFileDialog(dlgSave);
    // No page is current yet, so the file actions start disabled.
    updateActions();
}

qint32 TfrmDocManager::idOfPage(int page) const
{
    // An ID of 0 means the page has no record. Any index outside 0 to 5 also gives 0.
    switch (page) {
    case 0:
        return CarID;
    case 1:
        return VendorID;
    case 2:
        return AdjusterID;
    case 3:
        return OfficeID;
    case 4:
        return BuyerID;
    case 5:
        return BidderID;
    default:
        return 0;
    }
}

// Names are trimmed and upper-cased, and blank ones are dropped, so PageChange can compare them
// without regard to case.
int TfrmDocManager::ShowDocuments(const QStringList &excludedNames)
{
    ExcludedNames.clear();
    for (const QString &name : excludedNames) {
        if (!name.trimmed().isEmpty())
            ExcludedNames.append(name.trimmed().toUpper());
    }
    return Execute(0, false);
}

void TfrmDocManager::OpenData()
{
    TfrmEditBase::OpenData();
    int first = -1;
    {
        // Signals are blocked while tabs are hidden and moved, so the single PageChange below is
        // the only read.
        const QSignalBlocker block(pcMain);
        for (int page = 0; page < Pages().size(); ++page) {
            const bool shown = idOfPage(page) != 0;
            pcMain->setTabVisible(page, shown);
            if (shown && first < 0)
                first = page;
        }
        // When no page has an ID, the current tab is left as it is, and PageChange finds no ID for
        // it.
        if (first >= 0)
            pcMain->setCurrentIndex(first);
    }
    PageChange();
}

void TfrmDocManager::AfterClose()
{
    TfrmEditBase::AfterClose();
    // The next show starts with no pages unless the caller sets the IDs again.
    CarID = VendorID = AdjusterID = OfficeID = BuyerID = BidderID = 0;
}

void TfrmDocManager::PageChange()
{
    QString subFilter = QStringLiteral("(1=1)");
    const int index = pcMain->currentIndex();
    // A hidden tab or a zero ID counts as no page. The list is then left empty and the history is
    // read for ID 0.
    const bool shown = index >= 0 && pcMain->isTabVisible(index) && idOfPage(index) != 0;
    if (shown) {
        const Page &page = Pages().at(index);
        CurrentArea = QString::fromLatin1(page.area);
        subFilter = HistoryFilter(page);
        CurrentId = idOfPage(index);
    } else {
        CurrentId = 0;
    }

    lbFiles->clear();
    if (shown) {
        QList<TdmMainBASE::DocumentEntry> files;
        TdmMain *dm = dmMain();
        // Only names that start with the ID and an underscore belong to this record, for example
        // "123_" for ID 123.
        const QString prefix = QString::number(CurrentId) + QLatin1Char('_');
        if (dm && dm->ListDocuments(CurrentId, Namespace(), files)) {
            for (const auto &f : std::as_const(files)) {
                if (ExcludedNames.contains(f.name.toUpper()) || !f.name.startsWith(prefix))
                    continue;
                // The name is padded to 40 characters and the size is right-aligned in 10 with
                // English grouping, for example "1,234,567".
                const QString line =
                    QStringLiteral("%1 : %2 bytes")
                        .arg(f.name.leftJustified(40, QLatin1Char(' ')),
                             QLocale(QLocale::English).toString(f.value).rightJustified(10));
                auto *item = new QListWidgetItem(line, lbFiles);
                item->setData(kNameRole, f.name);
            }
        }
    }

    // The dataset is closed before the parameters change so that open() reads with the new ones.
    adsMaster->close();
    adsMaster->setParam(QStringLiteral("domain"), qvUser().LoginDomain, net::FieldType::Text);
    adsMaster->setParam(QStringLiteral("key"), CurrentId, net::FieldType::Integer);
    adsMaster->setMacro(QStringLiteral("subfilter"), subFilter);
    try {
        adsMaster->open();
        gridcolumns::Arrange(*adsMaster, *gridHistory, kHistoryColumns);
        // The window takes the width of its columns as it opens; while the user works in it
        // (an add, a delete, another page) it keeps its size and the grid scrolls sideways.
        if (!isVisible())
            ucl::FitTableColumns(this, gridHistory);
    } catch (const std::exception &e) {
        qCWarning(lcDocManager) << "history not read:" << e.what();
    }
    pcMain->setToolTip(
        shown ? QStringLiteral("%1 ID: %2").arg(pcMain->tabText(index).trimmed()).arg(CurrentId)
              : QString());
    updateActions();
}

QString TfrmDocManager::SelectedFileName() const
{
    const QListWidgetItem *item = lbFiles->currentItem();
    // The current item counts only while it is selected. Otherwise the name is empty and the file
    // actions are disabled.
    return item && item->isSelected() ? item->data(kNameRole).toString() : QString();
}

void TfrmDocManager::updateActions()
{
    const bool selected = !SelectedFileName().isEmpty();
    for (QAction *a : {actOpen, actSaveAs, actEmailFile, actDelete})
        setEnabledSecured(a, selected);
    // Adding needs only a record on the page, not a selected file.
    setEnabledSecured(actAdd, CurrentId != 0);
}

QString TfrmDocManager::fetchSelected()
{
    const QString name = SelectedFileName();
    if (name.isEmpty())
        return {};
    TdmMain *dm = dmMain();
    const QString folder = docfiles::DocumentCacheFolder(Namespace(), CurrentId);
    // The cache folder depends on the namespace and the ID. A name that CheckedName refuses, or no
    // folder, makes the path empty and the outcome Failed.
    const auto checked = docfiles::CheckedName(name);
    const QString path = checked && !folder.isEmpty() ? folder + *checked : QString();
    const TFetchOutcome outcome =
        dm && !path.isEmpty()
            ? FetchForUser(
                  this, windowTitle(), path,
                  [&] { return dm->FetchDocument(CurrentId, {name}, Namespace(), {path}); })
            : TFetchOutcome::Failed;
    // Only a failure shows a message. A cancel returns empty silently, and both the own copy and a
    // fresh fetch return the path.
    if (outcome == TFetchOutcome::Failed)
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("Cannot Download the file \"%1\" from the server!!!").arg(name));
    if (outcome == TFetchOutcome::Failed || outcome == TFetchOutcome::Cancelled)
        return {};
    return path;
}

void TfrmDocManager::actOpenExecute()
{
    const QString path = fetchSelected();
    if (!path.isEmpty())
        OpenFetchedDocument(this, windowTitle(), path, dlgSave);
}

void TfrmDocManager::actSaveAsExecute()
{
    const QString name = SelectedFileName();
    if (name.isEmpty())
        return;
    // The target is asked for before the fetch, so a cancel downloads nothing. The folder is
    // remembered only for an accepted choice.
    ucl::StartSaveDialog(dlgSave);
    dlgSave->selectFile(name);
    if (dlgSave->exec() != QDialog::Accepted || dlgSave->selectedFiles().isEmpty())
        return;
    const QString target = dlgSave->selectedFiles().constFirst();
    ucl::RememberSaveFolder(dlgSave, target);
    const QString path = fetchSelected();
    if (path.isEmpty())
        return;
    // The file the user chose is replaced only by a whole copy.
    QString why;
    if (!files::CopyWholeFile(path, target, &why))
        formMessages().error(this, windowTitle(),
                             QStringLiteral("Cannot save the file \"%1\"!!!\n%2").arg(target, why));
}

void TfrmDocManager::actEmailFileExecute()
{
    const QString path = fetchSelected();
    if (path.isEmpty())
        return;
    // Message, recipients and attachments from an earlier send are cleared before the file is
    // attached.
    Email1->ClearMessage();
    Email1->Recipient.clear();
    Email1->Attachment.clear();
    Email1->SetSubject(QStringLiteral("Subject"));
    Email1->ShowDialog = true;
    Email1->Attachment.append(path);
    // A send error is shown only when its text is not empty.
    if (Email1->SendMail() != 0 && !Email1->LastErrorText().isEmpty())
        formMessages().error(this, windowTitle(), Email1->LastErrorText());
}

void TfrmDocManager::reportHistoryFailure(const QString &operation, const QString &name)
{
    TdmMain *dm = dmMain();
    // The message shows only when the data module left a history error. The file operation itself
    // succeeded.
    if (!dm || dm->LastFileLogError.isEmpty())
        return;
    qCWarning(lcDocManager) << operation << name
                            << "not written to the history:" << dm->LastFileLogError;
    formMessages().warning(this, windowTitle(),
                           QStringLiteral("The file \"%1\" was %2, but the document history could "
                                          "not record it:\n%3")
                               .arg(name, operation, dm->LastFileLogError));
}

void TfrmDocManager::actDeleteExecute()
{
    const QString name = SelectedFileName();
    TdmMain *dm = dmMain();
    if (name.isEmpty() || !dm)
        return;
    if (!formMessages().confirm(
            this, windowTitle(),
            QStringLiteral("Do You Really Want To Delete the file \"%1\" on the server?")
                .arg(name)))
        return;
    bool deleted = false;
    {
        // The wait cursor lasts only for the server call, so the messages after it show the normal
        // cursor.
        ucl::WaitCursor wait;
        deleted = dm->DeleteDocument(CurrentId, name, Namespace());
    }
    // Each delete is logged with namespace, ID, name, user and result.
    qCInfo(lcDocManager).noquote() << "delete" << Namespace() << CurrentId << name << "by"
                                   << qvUser().UserName << (deleted ? "done" : "refused");
    if (!deleted) {
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("Cannot Delete the file \"%1\" on the server!!!").arg(name));
        return;
    }
    reportHistoryFailure(QStringLiteral("deleted"), name);
    // Reading the page again drops the deleted file from the list and adds its history line.
    PageChange();
}

void TfrmDocManager::actAddExecute()
{
    TdmMain *dm = dmMain();
    if (!dm || CurrentId == 0)
        return;
    if (dlgOpen->exec() != QDialog::Accepted || dlgOpen->selectedFiles().isEmpty())
        return;
    const QString path = dlgOpen->selectedFiles().constFirst();
    // The file's own name gives its type.
    const QString type = docfiles::DocumentType(QFileInfo(path).completeBaseName());
    bool added = false;
    {
        ucl::WaitCursor wait;
        added = dm->UploadDocument(type, CurrentId, Namespace(), {path});
    }
    qCInfo(lcDocManager).noquote() << "add" << Namespace() << CurrentId << path << "by"
                                   << qvUser().UserName << (added ? "done" : "refused");
    if (!added) {
        formMessages().error(
            this, windowTitle(),
            QStringLiteral("Cannot Save the file \"%1\" on the server!!!").arg(path));
        return;
    }
    // The history warning names the file without its folder.
    reportHistoryFailure(QStringLiteral("stored"), QFileInfo(path).fileName());
    PageChange();
}
