/*
 * Runs the photos tab of the car editor: slot panels, a list of other repository files and a
 * preview. The slots show the pictures named by the car record's PICTUREn columns, or the pool
 * record's when the car names none. Reset sets the cache folder and clears the notes; LoadIfNeeded
 * then lists the car's and pool's files once, fetches missing slot photos and shows them.
 * PlacePicture uploads a file under a free name into a slot, noting uploads and replaced names for
 * Commit and Rollback to delete. Opened files are noted with their time and hash so
 * StoreChangedFiles can send edited copies back.
 */
#include "workflow/carphotos.h"

#include "frame/controls/slidepanel.h"
#include "frame/dmmain.h"
#include "frame/documentfiles.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/widgets.h"
#include "output/email.h"
#include "platform/files/wholefile.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmdocmanager.h"
#include "workflow/frmeditcar.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCarPhotos, "fendrake.workflow.carphotos", QtWarningMsg)

namespace {

// Item data roles in which each Other Files row keeps its file's area, object id and name, so
// RowFile can rebuild the repository file from the row alone.
constexpr int kAreaRole = Qt::UserRole + 1;
constexpr int kObjectRole = Qt::UserRole + 2;
constexpr int kNameRole = Qt::UserRole + 3;

struct SlotCaption
{
    const char *caption;
    const char *hint;
};

// Captions and tool tips of slots one to six, in slot order; later slots get "Picture n" for both.
const SlotCaption kSlotCaptions[6] = {
    {"Left Front", "Drivers Side Front Angle (Left Front...)"},
    {"Right Front", "Passenger Front Angle (Right Front...)"},
    {"Right Rear", "Passenger Rear Angle (Right Rear...)"},
    {"Left Rear", "Drivers Rear Angle (Left Rear...)"},
    {"Dash/Airbag", "Interior picture showing dash and airbags (Dash/Airbag...)"},
    {"Misc", "Damage Detail/Optional (Misc...)"},
};

// Slots count from 1, so slot 3 reads and writes the column PICTURE3.
QString slotColumn(int slot)
{
    return QStringLiteral("PICTURE%1").arg(slot);
}

bool containsName(const QStringList &names, const QString &name)
{
    // Names compare without case wherever this is used: "CAR.JPG" and "car.jpg" count as one name.
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

// --- Rules -----------------------------------------------------------------------------------

QString carphotos::OtherFileLine(const QString &name, qint64 size, bool pool)
{
    // The name is upper-cased and padded to 30 columns, followed by three spaces and then the size
    // with English digit grouping right-aligned in 12. For example, "est.pdf" of 12345 bytes gives
    // "EST.PDF", 23 spaces, three spaces, six spaces and "12,345 bytes". Longer names are not cut,
    // so they push the size out of line.
    const QString line =
        name.toUpper().leftJustified(30, QLatin1Char(' ')) + QStringLiteral("   ") +
        QLocale(QLocale::English).toString(size).rightJustified(12, QLatin1Char(' ')) +
        QStringLiteral(" bytes");
    return pool ? QStringLiteral("Pool: ") + line : line;
}

bool carphotos::IsPhotoName(const QString &name)
{
    // Only a .jpg ending, in any case, makes a photo; LoadIfNeeded lists every other file under
    // Other Files.
    return name.endsWith(QLatin1String(".JPG"), Qt::CaseInsensitive);
}

QString carphotos::FreeName(const QString &name, const QStringList &taken)
{
    if (!containsName(taken, name))
        return name;
    // The number goes before the last suffix only: "a.b.jpg" becomes "a.b_2.jpg", and a name
    // without a suffix gets no dot.
    const QFileInfo fi(name);
    const QString stem = fi.completeBaseName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    // Counts up from 2 to the first unused candidate: with "car.jpg" and "CAR_2.JPG" taken,
    // "car.jpg" becomes "car_3.jpg". The loop ends because the taken list is finite.
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(n) + ext;
        if (!containsName(taken, candidate))
            return candidate;
    }
}

QStringList carphotos::NotNamed(const QStringList &candidates, const QStringList &named)
{
    QStringList out;
    for (const QString &c : candidates) {
        // Keeps candidates in order, dropping empty names, names in the named list and repeats,
        // all without case; the first spelling of a repeat is kept.
        if (!c.isEmpty() && !containsName(named, c) && !containsName(out, c))
            out.append(c);
    }
    return out;
}

QDateTime carphotos::FileTime(const QString &path)
{
    const QDateTime t = QFileInfo(path).lastModified();
    // A missing file has no valid time and gets the fixed 1900 time, which sorts before any real
    // file time; OpenOtherFile uses the same value as a baseline that any existing file is newer
    // than.
    return t.isValid() ? t.toLocalTime() : QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

// --- The page --------------------------------------------------------------------------------

TCarPhotosPage::TCarPhotosPage(TfrmEditCar *editor) : QWidget(editor->tsPhotos), m_editor(editor)
{
    // Email1 is created for the editor, and buildUi lays this page into the editor's photos tab
    // beside the preview column.
    setObjectName(QStringLiteral("pgPhotos"));
    Email1 = new TEmail(editor);
    Email1->setObjectName(QStringLiteral("Email1"));
    Email1->ShowDialog = true;
    // The recipient sees the files under their own names.
    Email1->TruncAttFN = false;
    buildUi(editor->tsPhotos);
}

TCarPhotosPage::~TCarPhotosPage() = default;

void TCarPhotosPage::buildUi(QWidget *page)
{
    // The tab's layout puts this page on the left, taking the spare width, and the preview and
    // mail button on the right.
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->addWidget(this, 1);

    auto *left = new QVBoxLayout(this);
    left->setContentsMargins(0, 0, 0, 0);
    sbPhotos = new QScrollArea(this);
    sbPhotos->setObjectName(QStringLiteral("sbPhotos"));
    sbPhotos->setWidgetResizable(true);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("sbPhotosBox"));
    // The slots keep the heights they are given and the area scrolls; a box that could shrink
    // would share the visible height among the twelve slots instead.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    // One context menu serves every slot; the right-click handler stores the slot in m_menuSlot
    // before showing it, and the actions read it back.
    popPicture = new QMenu(this);
    popPicture->setObjectName(QStringLiteral("popPicture"));
    QAction *view = popPicture->addAction(QStringLiteral("View Photo"));
    view->setObjectName(QStringLiteral("itmViewPhoto"));
    connect(view, &QAction::triggered, this, [this] { ViewPhoto(m_menuSlot); });
    QAction *replace = popPicture->addAction(QStringLiteral("Replace Photo..."));
    replace->setObjectName(QStringLiteral("itmReplacePhoto"));
    connect(replace, &QAction::triggered, this, [this] { ReplacePhoto(m_menuSlot); });

    for (int slot = 1; slot <= carphotos::kSlots; ++slot) {
        auto *panel = new TSlidePanel(box);
        panel->setObjectName(QStringLiteral("pnlPic%1").arg(slot));
        panel->setAlign(TSlidePanel::alTop);
        panel->setHandlePosition(TSlidePanel::hpBottom);
        const QString caption = slot <= 6 ? QString::fromLatin1(kSlotCaptions[slot - 1].caption)
                                          : QStringLiteral("Picture %1").arg(slot);
        panel->setHandleCaption(caption);
        panel->setToolTip(slot <= 6 ? QString::fromLatin1(kSlotCaptions[slot - 1].hint) : caption);
        // The panel starts 200 high and can shrink to 24; the inner bottom margin keeps the
        // picture clear of the handle at the bottom.
        panel->setMinSize(24);
        panel->SetBounds(0, 0, 320, 200);
        auto *inner = new QVBoxLayout(panel);
        inner->setContentsMargins(2, 2, 2, panel->HandleThickness() + 2);
        auto *image = new QLabel(panel);
        image->setObjectName(QStringLiteral("imgPic%1").arg(slot));
        image->setAlignment(Qt::AlignCenter);
        // Scaled contents with an Ignored size policy stretch the picture to the panel rather than
        // letting the picture's size set the panel's.
        image->setScaledContents(true);
        image->setMinimumSize(1, 1);
        image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // The slot number on the label lets eventFilter tell which slot was clicked.
        image->setProperty("slot", slot);
        image->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(image, &QLabel::customContextMenuRequested, this, [this, slot, image](QPoint p) {
            m_menuSlot = slot;
            popPicture->popup(image->mapToGlobal(p));
        });
        // A click on a slot's picture previews it through eventFilter.
        image->installEventFilter(this);
        inner->addWidget(image);
        column->addWidget(panel);
        pnlPics.append(panel);
        imgPics.append(image);
    }
    column->addStretch(1);
    sbPhotos->setWidget(box);
    // The slots and Other Files share the column's spare height three to two.
    left->addWidget(sbPhotos, 3);

    pnlOtherFiles = new TSlidePanel(this);
    pnlOtherFiles->setObjectName(QStringLiteral("pnlOtherFiles"));
    pnlOtherFiles->setAlign(TSlidePanel::alBottom);
    pnlOtherFiles->setHandlePosition(TSlidePanel::hpTop);
    pnlOtherFiles->setHandleCaption(QStringLiteral("Other Files"));
    pnlOtherFiles->setHandleDisabled(true);
    pnlOtherFiles->SetBounds(0, 0, 320, 170);
    auto *files = new QVBoxLayout(pnlOtherFiles);
    files->setContentsMargins(2, pnlOtherFiles->HandleThickness() + 2, 2, 2);
    lbOtherFiles = new QListWidget(pnlOtherFiles);
    lbOtherFiles->setObjectName(QStringLiteral("lbOtherFiles"));
    // A fixed-pitch font keeps the padded columns of OtherFileLine in line.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    lbOtherFiles->setFont(mono);
    lbOtherFiles->setToolTip(QStringLiteral("Double Click to View an Estimate File"));
    lbOtherFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    files->addWidget(lbOtherFiles);
    left->addWidget(pnlOtherFiles, 2);
    connect(lbOtherFiles, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { OpenOtherFile(item); });

    popOtherFiles = new QMenu(this);
    popOtherFiles->setObjectName(QStringLiteral("popOtherFiles"));
    QAction *open = popOtherFiles->addAction(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("itmOpen"));
    connect(open, &QAction::triggered, this,
            [this] { OpenOtherFile(lbOtherFiles->currentItem()); });
    QAction *mail = popOtherFiles->addAction(QStringLiteral("Email..."));
    mail->setObjectName(QStringLiteral("itmEmail"));
    connect(mail, &QAction::triggered, this,
            [this] { MailOtherFile(lbOtherFiles->currentItem()); });
    // A right-click first makes the row under the cursor current, so Open and Email act on it;
    // over empty space the current row stays and the menu still opens.
    connect(lbOtherFiles, &QListWidget::customContextMenuRequested, this, [this](QPoint p) {
        if (QListWidgetItem *item = lbOtherFiles->itemAt(p))
            lbOtherFiles->setCurrentItem(item);
        popOtherFiles->popup(lbOtherFiles->viewport()->mapToGlobal(p));
    });

    auto *right = new QVBoxLayout;
    gbPreview = new QGroupBox(QStringLiteral(" Preview "), page);
    gbPreview->setObjectName(QStringLiteral("gbPreview"));
    auto *preview = new QVBoxLayout(gbPreview);
    imgPreview = new QLabel(gbPreview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setMinimumSize(360, 270);
    preview->addWidget(imgPreview);
    right->addWidget(gbPreview);
    btnEmailPictures = new QPushButton(QStringLiteral("E-Mail Pictures"), page);
    btnEmailPictures->setObjectName(QStringLiteral("btnEmailPictures"));
    btnEmailPictures->setAutoDefault(false);
    connect(btnEmailPictures, &QPushButton::clicked, this, &TCarPhotosPage::btnEmailPicturesClick);
    right->addWidget(btnEmailPictures);
    right->addStretch(1);
    outer->addLayout(right);
}

bool TCarPhotosPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // Only the slot labels react, on mouse release; the event is passed on either way, so the
        // label still gets it.
        if (auto *image = qobject_cast<QLabel *>(watched); image && imgPics.contains(image))
            ShowPreview(image->property("slot").toInt());
    }
    return QWidget::eventFilter(watched, event);
}

QString TCarPhotosPage::questionCaption() const
{
    return m_editor->windowTitle();
}

qint64 TCarPhotosPage::carId() const
{
    const net::Dataset *car = m_editor->adsMaster;
    // 0 when the editor has no current car record; callers read 0 as no car.
    return car->isActive() && !car->isEmpty() ? car->fieldByName(u"ID").asInteger() : 0;
}

QString TCarPhotosPage::slotName(int slot, bool pool, bool oldValue) const
{
    // Reads the slot's column from the pool's record or the car's. With oldValue set, it gives the
    // field's value from before this edit, which Rollback uses. A closed or empty dataset, or no
    // such column, gives an empty name.
    const net::Dataset *d = pool ? m_editor->adsPoolPictures : m_editor->adsMaster;
    if (!d->isActive() || d->isEmpty())
        return {};
    const net::Field *f = d->findField(slotColumn(slot));
    if (!f)
        return {};
    const QVariant v = oldValue ? d->fieldOldValue(*f) : f->value();
    return v.toString().trimmed();
}

QStringList TCarPhotosPage::slotNames(bool oldValues) const
{
    QStringList out;
    for (int slot = 1; slot <= carphotos::kSlots; ++slot)
        out.append(slotName(slot, false, oldValues));
    return out;
}

// The pool area's files are cached in a Pool subfolder; every other area uses the cache folder
// itself.
QString TCarPhotosPage::folderOf(const QString &area) const
{
    // The pool's files have a folder of their own: their names may be the car's too.
    return area == carphotos::kPoolArea ? m_cacheFolder + QStringLiteral("Pool/") : m_cacheFolder;
}

QString TCarPhotosPage::localPath(const carphotos::TRepositoryFile &file) const
{
    // An empty path means the file cannot be cached, because its name fails CheckedName or Reset
    // set no cache folder; callers treat that as unavailable.
    const auto name = docfiles::CheckedName(file.name);
    if (!name || m_cacheFolder.isEmpty())
        return {};
    return folderOf(file.area) + *name;
}

bool TCarPhotosPage::fetch(const carphotos::TRepositoryFile &file, QString *path)
{
    *path = localPath(file);
    // The path is set before the checks, so the caller gets it even when nothing is fetched.
    TdmMain *dm = dmMain();
    if (path->isEmpty() || !dm)
        return false;
    return dm->FetchDocument(file.objectId, {file.name}, file.area, {*path});
}

void TCarPhotosPage::Reset(const QString &cacheFolder)
{
    // Starts a new opening: the next LoadIfNeeded lists and shows everything again, and the
    // uploaded, replaced, estimate and opened-file notes of the last one are dropped without being
    // acted on.
    m_cacheFolder = cacheFolder;
    m_loaded = false;
    m_ownPhotos = false;
    m_photoNames.clear();
    m_ownNames.clear();
    m_uploaded.clear();
    m_replaced.clear();
    m_estimates.clear();
    m_downloaded.clear();
    lbOtherFiles->clear();
    imgPreview->clear();
    for (QLabel *image : std::as_const(imgPics))
        image->clear();
}

void TCarPhotosPage::LoadIfNeeded()
{
    // Lists at most once per Reset; with no data module or no car it stays unloaded, so a later
    // call tries again.
    if (m_loaded)
        return;
    TdmMain *dm = dmMain();
    if (!dm || carId() == 0)
        return;
    ucl::WaitCursor wait;
    m_photoNames.clear();
    m_ownNames.clear();
    // The pool dataset is closed first so that, with no pool inventory id, it stays closed and
    // loadPhotos shows no pool pictures.
    m_editor->adsPoolPictures->close();

    const qint64 car = carId();
    QList<TdmMainBASE::DocumentEntry> own;
    if (!dm->ListDocuments(car, carphotos::kOwnArea, own))
        qCWarning(lcCarPhotos) << "the car's files could not be listed" << car;
    QList<TdmMainBASE::DocumentEntry> pool;
    const net::Field *inventory = m_editor->adsMaster->findField(u"POOL_INVENTORY_ID");
    const qint64 poolId = inventory ? inventory->asInteger() : 0;
    if (poolId > 0) {
        m_editor->adsPoolPictures->setParam(QStringLiteral("pool_inventory_id"), poolId,
                                            net::FieldType::Integer);
        m_editor->adsPoolPictures->open();
        // A failed listing is only logged; the page loads with whatever was listed.
        if (!dm->ListDocuments(poolId, carphotos::kPoolArea, pool))
            qCWarning(lcCarPhotos) << "the pool's files could not be listed" << poolId;
    }

    lbOtherFiles->clear();
    imgPreview->clear();
    const auto addLine = [this](const carphotos::TRepositoryFile &file, qint64 size, bool isPool) {
        addOtherFileLine(file, size, isPool);
    };
    bool ownPhotos = false;
    // Every own name goes to m_ownNames, which FreeName and Commit check; own .jpg files become
    // the offered photos and the rest become Other Files rows.
    for (const auto &entry : std::as_const(own)) {
        m_ownNames.append(entry.name);
        const carphotos::TRepositoryFile file{carphotos::kOwnArea, car, entry.name};
        if (carphotos::IsPhotoName(entry.name)) {
            m_photoNames.append(file);
            ownPhotos = true;
        } else {
            addLine(file, entry.value, false);
        }
    }
    // The pool's photos are offered only when the car has no photo file of its own; the pool's
    // other files are always listed, with the Pool prefix.
    for (const auto &entry : std::as_const(pool)) {
        const carphotos::TRepositoryFile file{carphotos::kPoolArea, poolId, entry.name};
        if (!carphotos::IsPhotoName(entry.name))
            addLine(file, entry.value, true);
        else if (!ownPhotos)
            m_photoNames.append(file);
    }
    loadPhotos();
    m_loaded = true;
}

void TCarPhotosPage::addOtherFileLine(const carphotos::TRepositoryFile &file, qint64 size,
                                      bool pool)
{
    auto *item = new QListWidgetItem(carphotos::OtherFileLine(file.name, size, pool));
    item->setData(kAreaRole, file.area);
    item->setData(kObjectRole, file.objectId);
    item->setData(kNameRole, file.name);
    lbOtherFiles->addItem(item);
}

void TCarPhotosPage::loadPhotos()
{
    // A slot's file is fetched only when the repository listing held it; a name that was not
    // listed is left alone.
    const auto offered = [this](const QString &area, const QString &name) {
        return std::any_of(
            m_photoNames.cbegin(), m_photoNames.cend(), [&](const carphotos::TRepositoryFile &f) {
                return f.area == area && f.name.compare(name, Qt::CaseInsensitive) == 0;
            });
    };
    const auto fetchSlots = [&](bool pool, qint64 objectId) {
        const QString area = pool ? carphotos::kPoolArea : carphotos::kOwnArea;
        for (int slot = 1; slot <= carphotos::kSlots; ++slot) {
            const QString name = slotName(slot, pool);
            const carphotos::TRepositoryFile file{area, objectId, name};
            const QString path = localPath(file);
            // Files already in the cache are used as they are.
            if (name.isEmpty() || path.isEmpty() || QFileInfo::exists(path) || !offered(area, name))
                continue;
            // One photo that cannot be fetched leaves only its own slot empty.
            QString fetched;
            if (!fetch(file, &fetched))
                qCWarning(lcCarPhotos) << "photo not fetched:" << area << objectId << name;
        }
    };
    // The car counts as having its own photos when any slot column of its record names a file,
    // whether or not that file exists.
    m_ownPhotos = false;
    for (int slot = 1; slot <= carphotos::kSlots; ++slot)
        m_ownPhotos = m_ownPhotos || !slotName(slot, false).isEmpty();
    fetchSlots(false, carId());
    const bool poolOpen =
        m_editor->adsPoolPictures->isActive() && !m_editor->adsPoolPictures->isEmpty();
    // The pool id is read back from the parameter LoadIfNeeded set on the pool dataset.
    const qint64 poolId =
        m_editor->adsPoolPictures->params().value(u"pool_inventory_id").toLongLong();
    if (!m_ownPhotos && poolOpen)
        fetchSlots(true, poolId);

    // The slots show the car's pictures, or the pool's when the car names none; with the pool
    // dataset closed every slot is cleared. localPath uses only the area and the name, hence the
    // object id of 0.
    const bool pool = !m_ownPhotos;
    for (int slot = 1; slot <= carphotos::kSlots; ++slot) {
        const QString name = pool && !poolOpen ? QString() : slotName(slot, pool);
        const QString path =
            localPath({pool ? carphotos::kPoolArea : carphotos::kOwnArea, 0, name});
        showPhoto(slot, !name.isEmpty() && QFileInfo::exists(path) ? path : QString());
    }
}

void TCarPhotosPage::showPhoto(int slot, const QString &path)
{
    QLabel *image = imgPics.value(slot - 1);
    if (!image)
        return;
    // The shown path is kept on the label, empty for none, and ShowPreview and ViewPhoto read it
    // back. A file that cannot be read still keeps its path but shows nothing.
    image->setProperty("path", path);
    if (path.isEmpty()) {
        image->clear();
        return;
    }
    QImageReader reader(path);
    // Applies the picture's orientation metadata, so a photo taken on its side shows upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        image->clear();
    else
        image->setPixmap(QPixmap::fromImage(picture));
}

void TCarPhotosPage::ShowPreview(int slot)
{
    const QLabel *image = imgPics.value(slot - 1);
    const QString path = image ? image->property("path").toString() : QString();
    if (path.isEmpty()) {
        imgPreview->clear();
        return;
    }
    // The preview reads the file again at click time and scales it to the label, keeping its
    // aspect ratio.
    const QImage picture = QImageReader(path).read();
    imgPreview->setPixmap(QPixmap::fromImage(picture).scaled(
        imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TCarPhotosPage::ViewPhoto(int slot)
{
    // The photo the slot shows, the car's own or the pool's.
    const QLabel *image = imgPics.value(slot - 1);
    const QString path = image ? image->property("path").toString() : QString();
    // Opens the cached file with OpenDocument; when that fails the user gets an information
    // message about the path.
    if (!path.isEmpty() && QFileInfo::exists(path) && !docfiles::OpenDocument(path))
        formMessages().information(m_editor, questionCaption(), ucl::NoProgramText(path));
}

void TCarPhotosPage::showFetchError(const QString &name, const QString &folder)
{
    formMessages().error(m_editor, questionCaption(),
                         QStringLiteral("Cannot Download File \"%1%2\"!!!").arg(folder, name));
}

carphotos::TRepositoryFile TCarPhotosPage::RowFile(const QListWidgetItem *item)
{
    // A null row gives an empty file, whose empty name makes fetchRow stop.
    if (!item)
        return {};
    return {item->data(kAreaRole).toString(), item->data(kObjectRole).toLongLong(),
            item->data(kNameRole).toString()};
}

QString TCarPhotosPage::fetchRow(QListWidgetItem *item, carphotos::TRepositoryFile *file,
                                 bool *fetched)
{
    *file = RowFile(item);
    if (file->name.isEmpty())
        return {};
    const QString path = localPath(*file);
    QString unused;
    // FetchForUser decides, for the local path, whether to fetch; the lambda does the fetch itself
    // and discards the path it sets. No path means Failed without asking.
    const TFetchOutcome outcome =
        path.isEmpty() ? TFetchOutcome::Failed
                       : FetchForUser(m_editor, questionCaption(), path,
                                      [this, file, &unused] { return fetch(*file, &unused); });
    if (fetched)
        *fetched = outcome == TFetchOutcome::Fetched;
    if (outcome == TFetchOutcome::Failed)
        showFetchError(file->name, folderOf(file->area));
    // Failed and Cancelled give an empty path. Any other outcome returns the local path, and only
    // Fetched refreshes the opened-file notes.
    if (outcome == TFetchOutcome::Failed || outcome == TFetchOutcome::Cancelled)
        return {};
    // The server's copy, fetched over an opened one, is not a change of the user's.
    if (outcome == TFetchOutcome::Fetched)
        refreshDownloads(path);
    return path;
}

void TCarPhotosPage::refreshDownloads(const QString &path)
{
    // Makes the fresh file the new baseline of every note on this path, so StoreChangedFiles does
    // not count the fetch as an edit.
    const QDateTime time = carphotos::FileTime(path);
    const QByteArray hash = docfiles::FileHash(path);
    for (TDownloadedFile &f : m_downloaded) {
        if (f.Path == path) {
            f.FileTime = time;
            f.Hash = hash;
        }
    }
}

void TCarPhotosPage::OpenOtherFile(QListWidgetItem *item)
{
    carphotos::TRepositoryFile file;
    bool fetched = false;
    const QString path = fetchRow(item, &file, &fetched);
    if (path.isEmpty())
        return;
    // A freshly fetched file is noted with its own time and hash as the baseline that an edit must
    // move past.
    if (fetched) {
        // Opening the same file twice notes two entries; both compare on closing.
        m_downloaded.append(
            TDownloadedFile(file, path, carphotos::FileTime(path), docfiles::FileHash(path)));
    } else if (std::none_of(m_downloaded.cbegin(), m_downloaded.cend(),
                            [&path](const TDownloadedFile &f) { return f.Path == path; })) {
        // The user's own changed copy (of an earlier opening): offered for storing back when
        // the editor closes, against the server's copy it was fetched from.
        m_downloaded.append(TDownloadedFile(file, path, QDateTime(QDate(1900, 1, 1), QTime(0, 0)),
                                            docfiles::FetchedHash(path)));
    }
    // The file is opened whether it was fetched now or was already cached.
    OpenFetchedDocument(m_editor, questionCaption(), path);
}

void TCarPhotosPage::MailOtherFile(QListWidgetItem *item)
{
    carphotos::TRepositoryFile file;
    const QString path = fetchRow(item, &file);
    if (path.isEmpty())
        return;
    // The message is cleared and the file becomes its only attachment; an error is shown only when
    // SendMail fails and gives a text.
    Email1->ClearMessage();
    Email1->Attachment.clear();
    Email1->Attachment.append(path);
    if (Email1->SendMail() != 0 && !Email1->LastErrorText().isEmpty())
        formMessages().error(m_editor, questionCaption(), Email1->LastErrorText());
}

void TCarPhotosPage::btnEmailPicturesClick()
{
    const net::Dataset *car = m_editor->adsMaster;
    if (!car->isActive() || car->isEmpty())
        return;
    Email1->ClearMessage();
    Email1->Attachment.clear();
    // The subject names the year, make and model. Every offered photo found in the cache is then
    // attached: the pool's photos when the car had no photo files, plus any placed in this
    // opening. Uncached photos are skipped without a word.
    Email1->SetSubject(QStringLiteral("Pictures of %1 %2 %3...")
                           .arg(car->fieldByName(u"YEAR").asString(),
                                car->fieldByName(u"MAKE").asString(),
                                car->fieldByName(u"MODEL").asString()));
    for (const carphotos::TRepositoryFile &photo : std::as_const(m_photoNames)) {
        const QString path = localPath(photo);
        if (!path.isEmpty() && QFileInfo::exists(path))
            Email1->Attachment.append(path);
    }
    if (Email1->SendMail() != 0 && !Email1->LastErrorText().isEmpty())
        formMessages().error(m_editor, questionCaption(),
                             QStringLiteral("Cannot Create E-Mail For This Vehicle.\n") +
                                 Email1->LastErrorText());
}

// --- Placing pictures ------------------------------------------------------------------------

bool TCarPhotosPage::PlacePicture(const QString &path, int slot, QString *error)
{
    // Stores the reason, when the caller asked for one, and reports failure.
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    TdmMain *dm = dmMain();
    const qint64 car = carId();
    if (!dm || car == 0 || slot < 1 || slot > carphotos::kSlots)
        return fail(QStringLiteral("no car"));
    const auto localName = docfiles::CheckedName(QFileInfo(path).fileName());
    if (!localName || !QFileInfo(path).isFile())
        return fail(QStringLiteral("not a file"));
    // A new name: the repository's files of the car stay as they are until the car is posted.
    const QString name = carphotos::FreeName(*localName, m_ownNames + m_uploaded);
    // The copy goes into the car's cache folder under the new name, so the slot shows it like any
    // fetched photo; the copy is skipped when the source is already that file.
    const QString cached = m_cacheFolder + name;
    QDir().mkpath(m_cacheFolder);
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(cached).absoluteFilePath()) {
        QString error;
        if (!files::CopyWholeFile(path, cached, &error))
            return fail(QStringLiteral("cannot copy it: ") + error);
    }
    // If the server refuses, the cached copy is removed and nothing is noted, so the page's lists
    // stay as they were.
    if (!dm->UploadNamedFile(car, cached, carphotos::kOwnArea)) {
        QFile::remove(cached);
        return fail(QStringLiteral("the server did not store it"));
    }
    // The upload is noted for Commit and Rollback, counted as taken by later FreeName calls, and
    // offered for E-Mail Pictures.
    m_uploaded.append(name);
    m_ownNames.append(name);
    m_photoNames.append({carphotos::kOwnArea, car, name});

    const QString previous = slotName(slot, false);
    // The slot's old name is noted once as replaced, so Commit can delete it when no slot names
    // it; placing the same name again notes nothing.
    if (!previous.isEmpty() && previous.compare(name, Qt::CaseInsensitive) != 0 &&
        !containsName(m_replaced, previous))
        m_replaced.append(previous);
    net::Dataset *master = m_editor->adsMaster;
    // The record goes into edit only from browse; a record already being edited or inserted is
    // written as it is.
    if (master->state() == net::Dataset::State::Browse)
        master->edit();
    master->fieldByName(slotColumn(slot)).setValue(name);
    if (!m_ownPhotos) {
        // From now on the car shows its own photos only.
        m_ownPhotos = true;
        for (int other = 1; other <= carphotos::kSlots; ++other)
            if (other != slot)
                showPhoto(other, QString());
    }
    showPhoto(slot, cached);
    return true;
}

void TCarPhotosPage::PlacePictures(const QStringList &paths)
{
    // At most kSlots pictures are placed, into slots 1 upward in order: three paths fill slots 1
    // to 3 and overwrite what those columns named, leaving the other columns unchanged.
    const QStringList placed = paths.mid(0, carphotos::kSlots);
    int stored = 0;
    QStringList failed;
    for (int i = 0; i < placed.size(); ++i) {
        QString why;
        if (PlacePicture(placed.at(i), i + 1, &why))
            ++stored;
        else
            failed.append(QStringLiteral("%1 (%2)").arg(QFileInfo(placed.at(i)).fileName(), why));
    }
    // The summary counts the stored pictures and names each failed one with its reason, such as
    // "a.jpg (not a file)".
    QString text = QStringLiteral("Successfully uploaded %1.").arg(stored);
    if (!failed.isEmpty())
        text += QStringLiteral("\nNot uploaded: ") + failed.join(QStringLiteral(", "));
    if (paths.size() > carphotos::kSlots)
        text += QStringLiteral("\nThe car has %1 photo slots: the first %1 of %2 pictures were "
                               "placed, the others were left out.")
                    .arg(carphotos::kSlots)
                    .arg(paths.size());
    formMessages().information(m_editor, questionCaption(), text);
}

void TCarPhotosPage::TakeClaimsImport(const carphotos::TClaimsImportResult &result)
{
    // Pictures are placed only when the user confirms; the estimates are offered after that either
    // way.
    if (!result.Pictures.isEmpty() &&
        formMessages().confirm(
            m_editor, questionCaption(),
            QStringLiteral("Would you like to replace car photos with new ones?")))
        PlacePictures(result.Pictures);
    TdmMain *dm = dmMain();
    // Estimates are stored under the master's Key parameter rather than carId. Each one is asked
    // about separately, and it is skipped when its path is empty or there is no data module.
    const QVariant key = m_editor->adsMaster->params().value(u"Key");
    const auto uploadEstimate = [&](const QString &path, const QString &question,
                                    const QString &done) {
        if (path.isEmpty() || !dm || !formMessages().confirm(m_editor, questionCaption(), question))
            return;
        QStringList stored;
        if (dm->UploadDocument(QStringLiteral("Estimate"), key.toLongLong(), carphotos::kOwnArea,
                               {path}, &stored)) {
            // "Other Files" shows the estimate at once.
            for (const QString &name : std::as_const(stored)) {
                // Each name is noted as an estimate, so Rollback of a new car can delete it, and
                // as an own name, so FreeName avoids it; the row shows the local file's size.
                m_estimates.append(name);
                m_ownNames.append(name);
                addOtherFileLine({carphotos::kOwnArea, key.toLongLong(), name},
                                 QFileInfo(path).size(), false);
            }
            formMessages().information(m_editor, questionCaption(), done);
        } else
            formMessages().error(m_editor, questionCaption(),
                                 QStringLiteral("The estimate \"%1\" was not stored on the server.")
                                     .arg(QFileInfo(path).fileName()));
    };
    uploadEstimate(result.PdfEstimate, QStringLiteral("Would you like to upload PDF estimate?"),
                   QStringLiteral("Successfully uploaded PDF estimate."));
    uploadEstimate(result.TextEstimate, QStringLiteral("Would you like to upload text estimate?"),
                   QStringLiteral("Successfully uploaded Text estimate."));
}

void TCarPhotosPage::Commit()
{
    TdmMain *dm = dmMain();
    const qint64 car = carId();
    if (!dm || car == 0)
        return;
    const QStringList named = slotNames(false);
    // The candidates are the replaced and uploaded names that no slot names now, so an upload
    // later displaced by another is deleted too; only names known as the car's files are deleted.
    for (const QString &name : carphotos::NotNamed(m_replaced + m_uploaded, named)) {
        if (!containsName(m_ownNames, name))
            continue;
        // A failed delete is only logged; the notes are cleared anyway, so it is not tried again.
        if (!dm->DeleteDocument(car, name, carphotos::kOwnArea))
            qCWarning(lcCarPhotos) << "replaced photo not deleted:" << car << name;
    }
    m_replaced.clear();
    m_uploaded.clear();
    m_estimates.clear();
}

void TCarPhotosPage::Rollback()
{
    TdmMain *dm = dmMain();
    const qint64 car = carId();
    if (dm && car != 0) {
        // The names of the car as it was before this opening's edits.
        const QStringList named = slotNames(true);
        // Uploads that a slot named before the edit are kept; every other upload of this opening
        // is deleted.
        for (const QString &name : carphotos::NotNamed(m_uploaded, named)) {
            if (!dm->DeleteDocument(car, name, carphotos::kOwnArea))
                qCWarning(lcCarPhotos) << "uploaded photo not taken back:" << car << name;
        }
        // A new car goes with the cancel, and so do the estimates imported for it.
        if (m_editor->IsNew) {
            for (const QString &name : std::as_const(m_estimates)) {
                if (!dm->DeleteDocument(car, name, carphotos::kOwnArea))
                    qCWarning(lcCarPhotos) << "imported estimate not taken back:" << car << name;
            }
        }
    }
    // The notes are cleared even when nothing could be deleted.
    m_replaced.clear();
    m_uploaded.clear();
    m_estimates.clear();
}

void TCarPhotosPage::StoreChangedFiles()
{
    // Each changed copy once, with where it came from.
    QList<TDownloadedFile> changed;
    // A note counts as changed when its file is now newer than its baseline. Only the first note
    // per path is kept, so a file opened twice is offered once, with its first baseline.
    for (const TDownloadedFile &f : std::as_const(m_downloaded)) {
        if (f.FileTime < carphotos::FileTime(f.Path) &&
            std::none_of(changed.cbegin(), changed.cend(),
                         [&f](const TDownloadedFile &c) { return c.Path == f.Path; }))
            changed.append(f);
    }
    TdmMain *dm = dmMain();
    if (changed.isEmpty() || !dm || carId() == 0)
        return;
    // One question covers all changed files; declining keeps them all local.
    if (!formMessages().confirm(m_editor, QStringLiteral("Confirm"),
                                QStringLiteral("It seems like you modified %1 files(s). Would you "
                                               "like to save them to the server?")
                                    .arg(changed.size())))
        return;
    QStringList failed;
    for (const TDownloadedFile &entry : std::as_const(changed)) {
        // A file goes back where it came from: the pool's files to the pool's area, under the
        // pool inventory id, never into the car's own files.
        const carphotos::TRepositoryFile &source = entry.Source;
        const QString place = source.area == carphotos::kPoolArea
                                  ? QStringLiteral("the pool's photos of this car")
                                  : QStringLiteral("this car's files");
        // The server's copy now: when it is no longer the one the user opened, the user says
        // whether to replace it.
        const QString serverCopy =
            folderOf(source.area) + QStringLiteral(".server-") + QFileInfo(entry.Path).fileName();
        // The server's copy is fetched beside the local one under a .server- prefix, compared by
        // hash and removed; when it cannot be fetched, the upload goes ahead without asking.
        if (dm->FetchDocument(source.objectId, {source.name}, source.area, {serverCopy})) {
            const bool same = docfiles::FileHash(serverCopy) == entry.Hash;
            QFile::remove(serverCopy);
            if (!same && !formMessages().confirm(
                             m_editor, QStringLiteral("Confirm"),
                             QStringLiteral("The file \"%1\" on the server was changed after "
                                            "you opened it (in %2). Replace it with your "
                                            "copy?")
                                 .arg(source.name, place)))
                continue;
        }
        // A failed upload is collected for the closing message and its file gets no RecordFetched.
        if (!dm->UploadNamedFile(source.objectId, entry.Path, source.area)) {
            failed.append(source.name);
            continue;
        }
        // The local copy is the server's now.
        docfiles::RecordFetched(entry.Path);
    }
    if (!failed.isEmpty())
        formMessages().error(m_editor, questionCaption(),
                             QStringLiteral("These files were not saved to the server: ") +
                                 failed.join(QStringLiteral(", ")));
}

void TCarPhotosPage::ReplacePhoto(int slot)
{
    // Slots outside 1 to kSlots are ignored; cancelling the dialog returns an empty path and
    // nothing happens.
    if (slot < 1 || slot > carphotos::kSlots)
        return;
    const QString path =
        QFileDialog::getOpenFileName(m_editor, QStringLiteral("Replace Photo"), QString(),
                                     QStringLiteral("JPEG pictures (*.jpg *.JPG)"));
    if (path.isEmpty())
        return;
    QString why;
    if (!PlacePicture(path, slot, &why))
        formMessages().error(m_editor, questionCaption(),
                             QStringLiteral("The picture \"%1\" was not uploaded: %2.")
                                 .arg(QFileInfo(path).fileName(), why));
}
