#pragma once

// "Document Management": the repository files of the objects around one car (the vehicle,
// its vendor, adjuster and office, its buyer and bidder), a page per object, with the
// history of file operations on each; files are opened, saved, mailed, added and deleted.

#include "frame/frmeditbase.h"

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QFileDialog;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTabWidget;
class TEmail;

namespace data {
class DataSource;
class DBGrid;
} // namespace data

class TfrmDocManager : public TfrmEditBase
{
    Q_OBJECT
public:
    explicit TfrmDocManager(QWidget *parent = nullptr);
    ~TfrmDocManager() override;

    // The auto-created form "frmDocManager"; owner decides its lifetime.
    static TfrmDocManager *CreateAutoForm(QObject *owner);

    // Set by the caller before ShowDocuments; 0: no such object.
    qint32 CarID = 0;
    qint32 VendorID = 0;
    qint32 AdjusterID = 0;
    qint32 OfficeID = 0;
    qint32 BuyerID = 0;
    qint32 BidderID = 0;

    // Shows the pages of the objects set; files named in excludedNames (any case) are not
    // listed. Returns the modal result.
    virtual int ShowDocuments(const QStringList &excludedNames);

    // One page per object, in page order.
    struct Page
    {
        const char *name;
        const char *caption;
        const char *area;
        const char *directory;
        const char *prefix;
    };
    static const QList<Page> &Pages();
    // The history's condition of a page: the program's own texts.
    static QString HistoryFilter(const Page &page);

    // The active page's area ("CarPhotos") and object id; the repository's name of the area.
    QString CurrentArea;
    qint64 CurrentId = 0;
    QString Namespace() const { return QStringLiteral("Fendrake.") + CurrentArea; }
    QStringList ExcludedNames;

    // Lists the active page's files and reads its history again.
    void PageChange();
    // The selected file's name; empty without a selection.
    QString SelectedFileName() const;

    // Handlers.
    void actOpenExecute();
    void actSaveAsExecute();
    void actEmailFileExecute();
    void actDeleteExecute();
    void actAddExecute();

    // Components.
    QTabWidget *pcMain = nullptr;
    QListWidget *lbFiles = nullptr;
    QMenu *popFiles = nullptr;
    QAction *actOpen = nullptr;
    QAction *actSaveAs = nullptr;
    QAction *actEmailFile = nullptr;
    QAction *actAdd = nullptr;
    QAction *actDelete = nullptr;
    data::DBGrid *gridHistory = nullptr;
    net::Dataset *adsMaster = nullptr;
    data::DataSource *dsHistory = nullptr;
    QFileDialog *dlgSave = nullptr;
    QFileDialog *dlgOpen = nullptr;
    TEmail *Email1 = nullptr;

protected:
    // Shows the pages of the ids set and reads the first one, before the dialog shows.
    void OpenData() override;
    void AfterClose() override;

private:
    void buildUi();
    qint32 idOfPage(int page) const;
    void updateActions();
    // Fetches the selected file into the cache; its local path, empty (after the message)
    // when it could not be fetched.
    QString fetchSelected();
    // Tells the user when the history row of the last operation could not be written.
    void reportHistoryFailure(const QString &operation, const QString &name);
};

// The form "frmDocManager" once the program created it; null before.
TfrmDocManager *frmDocManager();

// How a repository file came to its local copy for the user.
enum class TFetchOutcome
{
    Fetched,   // the server's copy, just fetched
    OwnCopy,   // the user's changed copy, kept at the user's word
    Cancelled, // the user cancelled the question
    Failed     // the fetch failed (the caller tells it)
};
// Fetches a repository file into its local copy at path with fetch(). A copy there that the
// user changed since it was fetched is never overwritten without asking: the user takes
// their copy or the server's (which replaces theirs), or cancels. A copy fetched is recorded
// as the server's (docfiles::RecordFetched).
TFetchOutcome FetchForUser(QWidget *owner, const QString &caption, const QString &path,
                           const std::function<bool()> &fetch);

// Opens a file fetched from the repository with the desktop's program for its type. A type
// that is not opened from the program is offered for saving a copy where the user chooses
// (through saveDialog when given, else a file dialog of its own).
void OpenFetchedDocument(QWidget *owner, const QString &caption, const QString &path,
                         QFileDialog *saveDialog = nullptr);
