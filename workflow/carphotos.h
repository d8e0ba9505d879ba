#pragma once

// The car editor's "Photos/Estimates" page: the car's twelve photo slots (its own photos, or
// the pool's while it has none) and its other repository files, fetched into the car's
// private folder, opened, mailed, and stored back when the user changed them. A picture
// placed into a slot is uploaded before the car names it; the file it replaces is deleted
// only once the car is posted and no other slot names it, and Cancel takes the new uploads
// away again.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QScrollArea;
class TEmail;
class TfrmEditCar;
class TSlidePanel;

namespace carphotos {

// The repository areas of a car's files: its own, under the car's ID, and the pool's
// photos of the car, under its POOL_INVENTORY_ID.
inline const QString kOwnArea = QStringLiteral("Fendrake.CarPhotos");
inline const QString kPoolArea = QStringLiteral("Glimmet.CarPhotos");
constexpr int kSlots = 12;

// One file of the repository, as a list row keeps it.
struct TRepositoryFile
{
    QString area;
    qint64 objectId = 0;
    QString name;
};

// The "Other Files" line of a file: the name upper-cased and padded to 30 characters (never
// cut), three blanks, the size with thousands separators right-aligned in 12, " bytes";
// "Pool: " before the pool's files.
QString OtherFileLine(const QString &name, qint64 size, bool pool);

// Whether a repository name is a photo of the slots (".JPG", any case).
bool IsPhotoName(const QString &name);

// name when no name of taken has it (any case), else the first "<stem>_<n>.<ext>" from n = 2
// that is free.
QString FreeName(const QString &name, const QStringList &taken);

// The names of candidates that no entry of named holds (any case), each once.
QStringList NotNamed(const QStringList &candidates, const QStringList &named);

// A file's last-write time in local time; 1 January 1900 when it cannot be read.
QDateTime FileTime(const QString &path);

// What the claims-site import hands over: the pictures it downloaded and the local paths of
// the PDF and text estimates (empty when not downloaded).
struct TClaimsImportResult
{
    QStringList Pictures;
    QString PdfEstimate;
    QString TextEstimate;
};

} // namespace carphotos

// A repository file fetched for the user to look at: where it came from, where it is, and
// its time and contents when it was fetched.
class TDownloadedFile
{
public:
    TDownloadedFile(carphotos::TRepositoryFile source, QString path, QDateTime fileTime,
                    QByteArray hash)
        : Source(std::move(source)), Path(std::move(path)), FileTime(std::move(fileTime)),
          Hash(std::move(hash))
    {}
    carphotos::TRepositoryFile Source;
    QString Path;
    QDateTime FileTime;
    QByteArray Hash;
};

class TCarPhotosPage : public QWidget
{
    Q_OBJECT
public:
    // Builds the page into the editor's tsPhotos; the editor owns it.
    explicit TCarPhotosPage(TfrmEditCar *editor);
    ~TCarPhotosPage() override;

    // A new opening of the editor: the car's folder, nothing loaded, nothing pending.
    void Reset(const QString &cacheFolder);
    // The page is shown: fills it once per opening.
    void LoadIfNeeded();
    bool Loaded() const { return m_loaded; }
    QString CacheFolder() const { return m_cacheFolder; }
    // The photo names the repository offers for the car.
    const QList<carphotos::TRepositoryFile> &PhotoNames() const { return m_photoNames; }
    QList<TDownloadedFile> &DownloadedFiles() { return m_downloaded; }

    // Uploads the picture and lets slot (1-12) name it; false with the reason when the
    // picture could not be stored (the slot is unchanged).
    bool PlacePicture(const QString &path, int slot, QString *error = nullptr);
    // Places the pictures in order into slots 1, 2, ... (the first kSlots of them) and tells
    // the user how many were stored, which failed and which did not fit.
    void PlacePictures(const QStringList &paths);
    // The results of the claims-site import (files of its own folder, apart from the car's
    // photos until the user takes them): asks, places the pictures and uploads the estimates,
    // which "Other Files" lists at once.
    void TakeClaimsImport(const carphotos::TClaimsImportResult &result);

    // The car was posted: files replaced in the slots that no slot names any more are
    // deleted from the repository.
    void Commit();
    // The car is being cancelled (before its edits are dropped): the pictures uploaded in this
    // opening that the car as it was does not name are deleted again, and so are the imported
    // estimates of a new car (which goes with the cancel).
    void Rollback();
    // The editor closes: changed downloaded files are offered for storing back.
    void StoreChangedFiles();

    // Handlers.
    void OpenOtherFile(QListWidgetItem *item);
    void MailOtherFile(QListWidgetItem *item);
    void btnEmailPicturesClick();
    void ViewPhoto(int slot);
    void ReplacePhoto(int slot);
    void ShowPreview(int slot);

    // Components.
    QScrollArea *sbPhotos = nullptr;
    QList<TSlidePanel *> pnlPics;
    QList<QLabel *> imgPics;
    TSlidePanel *pnlOtherFiles = nullptr;
    QListWidget *lbOtherFiles = nullptr;
    QMenu *popOtherFiles = nullptr;
    QMenu *popPicture = nullptr;
    QGroupBox *gbPreview = nullptr;
    QLabel *imgPreview = nullptr;
    QPushButton *btnEmailPictures = nullptr;
    TEmail *Email1 = nullptr;

    // The row data of an "Other Files" line.
    static carphotos::TRepositoryFile RowFile(const QListWidgetItem *item);

protected:
    // A click on a photo shows it in the preview.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi(QWidget *page);
    qint64 carId() const;
    QString slotName(int slot, bool pool, bool oldValue = false) const;
    QStringList slotNames(bool oldValues) const;
    QString folderOf(const QString &area) const;
    // The local path of a repository file in the car's folder; empty for a refused name.
    QString localPath(const carphotos::TRepositoryFile &file) const;
    bool fetch(const carphotos::TRepositoryFile &file, QString *path);
    // Fetches the file of a list row; its local path, empty (after the message) when it
    // could not be fetched.
    QString fetchRow(QListWidgetItem *item, carphotos::TRepositoryFile *file,
                     bool *fetched = nullptr);
    // The file at path was fetched again: the openings noted of it compare with this fetch.
    void refreshDownloads(const QString &path);
    void addOtherFileLine(const carphotos::TRepositoryFile &file, qint64 size, bool pool);
    void loadPhotos();
    void showPhoto(int slot, const QString &path);
    void showFetchError(const QString &name, const QString &folder);
    QString questionCaption() const;

    TfrmEditCar *m_editor;
    QString m_cacheFolder;
    bool m_loaded = false;
    bool m_ownPhotos = false;
    QList<carphotos::TRepositoryFile> m_photoNames;
    QStringList m_ownNames;  // every name of the car's own area
    QStringList m_uploaded;  // placed in this opening
    QStringList m_replaced;  // named by a slot before a picture took its place
    QStringList m_estimates; // estimates of the claims-site import stored in this opening
    QList<TDownloadedFile> m_downloaded;
    int m_menuSlot = 0;
};
