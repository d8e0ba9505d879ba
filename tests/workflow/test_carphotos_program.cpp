// The car editor's "Photos/Estimates" page in the whole program against the real application
// server and its document repository: photos shown from the car's own files or the pool's,
// a picture placed into a slot, replaced and cancelled with the repository's files checked
// after each step, the claims-site import's results with more pictures than slots, the other
// files opened and mailed by the names their rows keep, and changed files stored back.

#include "harness/programsession.h"
#include "platform/mail/standintools.h"

#include "frame/frmmain.h"
#include "frame/ucl/runfolders.h"
#include "platform/net/dataset.h"
#include "workflow/carphotos.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmeditcar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using BoxScript = fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::OpenedFiles;
using fk::test::ProgramSession;
using fk::test::TestUser;
using fk::test::WriteFile;

namespace {

// Creates the parent folders first, so a picture can be written straight into a repository folder
// that does not exist yet. Each call fills the 64 by 48 image with one colour, so pictures of
// different colours have different bytes. A failed save records a test failure and returns from
// this helper only.
void writeJpeg(const QString &path, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPG"));
}

// Returns an empty array when the file cannot be opened, so a missing file makes byte comparisons
// fail instead of stopping the test. A size check of more than zero therefore also shows that the
// file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user saves the local copy with new bytes, its time ahead of now.
void editCopy(const QString &path, const QByteArray &bytes, int secondsAhead)
{
    // WriteFile replaces the content first. The file is then reopened only to move its
    // modification time, so the copy's time is ahead of the moment it was fetched even when both
    // happen within the same second.
    WriteFile(path, bytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(secondsAhead),
                          QFileDevice::FileModificationTime));
}

// A slot counts as showing a photo only if its label imgPic<slot> exists and holds a non-null
// pixmap. For example, shows(editor, 4) is false both for a blank label and for a slot with no
// label at all.
bool shows(TfrmEditCar *editor, int slot)
{
    auto *image = editor->findChild<QLabel *>(QStringLiteral("imgPic%1").arg(slot));
    return image && !image->pixmap().isNull();
}

// A click on the editor's "Photos/Estimates" tab.
void showPhotosPage(TfrmEditCar *editor)
{
    // The tab rectangle is found through the index of tsPhotos, so the click lands on that tab
    // wherever it sits in the bar. The page is reached by the mouse, as a user reaches it, rather
    // than by setting the current index.
    QTabBar *bar = editor->pcMain->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->tabRect(editor->pcMain->indexOf(editor->tsPhotos)).center());
}

// Chooses the item of a slot's pop-up menu, opened as a right click opens it.
void slotMenuItem(TfrmEditCar *editor, int slot, const QString &item)
{
    auto *image = editor->findChild<QLabel *>(QStringLiteral("imgPic%1").arg(slot));
    QVERIFY(image);
    // The event carries both the local point inside the label and the matching global point, so
    // the label's own handling opens popPicture as it would for a real right click.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                           image->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(image, &menu);
    auto *pop = editor->findChild<QMenu *>(QStringLiteral("popPicture"));
    // The menu must be open and visible after the event, so a slot without a menu fails here
    // rather than at the trigger.
    QVERIFY(pop && pop->isVisible());
    QAction *action = pop->findChild<QAction *>(item);
    QVERIFY(action);
    // The menu closes before its action runs, as it does when a user clicks an item. The action's
    // own dialogs and message boxes therefore run with no pop-up left open.
    pop->close();
    action->trigger();
}

// "Replace Photo..." of a slot's pop-up menu, choosing path in the file dialog.
void replacePhoto(TfrmEditCar *editor, int slot, const QString &path)
{
    // The handler is registered before the menu item is chosen, so it is in place when the action
    // opens its file dialog modally. It finds the dialog's name box by its object name.
    onNextModal<QFileDialog>([path](QFileDialog *d) {
        // The whole path typed into the name box, as a user may.
        auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // Accepting through the meta-object acts like the dialog's accept button, with the typed
        // full path as the choice.
        QMetaObject::invokeMethod(d, "accept");
    });
    slotMenuItem(editor, slot, QStringLiteral("itmReplacePhoto"));
}

// MIME types the desktop has programs for in most tests. viewPhotoSaysWhenNoProgramShowsIt clears
// them for one row and restores them afterwards.
const QStringList kShownTypes = {QStringLiteral("application/pdf"), QStringLiteral("text/plain"),
                                 QStringLiteral("image/jpeg")};

// Rows are matched by the name RowFile reads from the item, not by the row's text, which can
// differ: the pool's "yard notes.txt" shows as "Pool: YARD NOTES.TXT". The first row with the name
// wins, and nullptr means no row has it.
QListWidgetItem *otherFile(TfrmEditCar *editor, const QString &name)
{
    QListWidget *list = editor->pgPhotos->lbOtherFiles;
    for (int i = 0; i < list->count(); ++i)
        if (TCarPhotosPage::RowFile(list->item(i)).name == name)
            return list->item(i);
    return nullptr;
}

} // namespace

// Each test inserts its own cars, with claim numbers starting "PH24-", and writes their repository
// files. It then logs in a fresh ProgramSession and drives the editor through editCar. The
// harness, user and organisation ids are set once in initTestCase. cleanupTestCase removes the
// rows and folders those cars left behind.
class TestCarPhotosProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Home folder handed to PrepareProcess for the program's process.
    QTemporaryDir m_home;
    // Folder of the pictures a user picks in file dialogs, kept apart from the repository.
    QTemporaryDir m_pictures;
    TestUser m_user;
    // Organisation ids of the NWST network, read once and bound as parameters whenever a car is
    // inserted.
    QString m_net, m_office, m_adjuster, m_pool;
    // Receives every file URL the program asks the desktop to open, in order. Tests count these
    // paths and read the opened copies through them.
    OpenedFiles m_opened;
    // Decides which file types the desktop has a program for. It is reset to kShownTypes after any
    // test that changes it.
    std::unique_ptr<fk::test::DesktopPrograms> m_programs;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        // Returns the first column of the first row as text. An empty result gives an empty
        // string, because QList::value falls back to a default value.
        return m_h->query(sql, params).value(0).value(0);
    }
    static QString n(qint64 v) { return QString::number(v); }

    // An active car of the test's network that the editor accepts on OK.
    qint64 car(const QString &claim, const QString &set = QString()) const
    {
        // The car belongs to the test's network both as origin and as network. Its ctrl_num is the
        // next sequence value plus 70000, and its vin is 'PH24' followed by the claim, so claim
        // PH24-PLACE gives vin 'PH24PH24-PLACE'. The new row's id is returned.
        const qint64 id =
            value(QStringLiteral(
                      "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                      "ctrl_num, "
                      "claim_num, year, make, model, vin, filing_id, adjuster_id, disposition_id, "
                      "pool_id, pickup_date, action_pending, isvalid) values ($1, $1, "
                      "nextval('mossbridge.seq_nw_assignment') + 70000, $2::text, 2021, 'SUBARU', "
                      "'OUTBACK', "
                      "'PH24' || $2::text, $3, $4, 1, $5, current_date, 1, 1) returning id"),
                  {m_net, claim, m_office, m_adjuster, m_pool})
                .toLongLong();
        // The set text is spliced into the SQL as given, so callers pass literal assignments such
        // as "picture1 = 'front.jpg'". An empty set leaves the row as inserted.
        if (!set.isEmpty())
            m_h->exec(QStringLiteral("update mossbridge.nw_assignment set ") + set +
                          QStringLiteral(" where id = $1"),
                      {n(id)});
        return id;
    }
    QString repoFolder(const QString &area, qint64 id) const
    {
        // The folder is <repository>/<area>/<id>. Own-area folders are keyed by the car id and
        // pool-area folders by the pool inventory id, so the two areas never share a folder.
        return m_h->repositoryDir() + u'/' + area + u'/' + n(id);
    }
    QStringList repoFiles(const QString &area, qint64 id) const
    {
        // Only files are listed, sorted by name, so comparisons with expected lists do not depend
        // on directory order. A folder that does not exist yet gives an empty list.
        QStringList files = QDir(repoFolder(area, id)).entryList(QDir::Files, QDir::Name);
        return files;
    }
    QString picture(qint64 id, int slot) const
    {
        // The slot number picks the column, so slot 5 reads picture5 of the car's row.
        return value(QStringLiteral("select picture%1 from mossbridge.nw_assignment where id = $1")
                         .arg(slot),
                     {n(id)});
    }
    QString local(const QString &name, QColor colour) const
    {
        // Writes the picture into m_pictures and returns its full path, ready to be typed into a
        // file dialog.
        const QString path = m_pictures.filePath(name);
        writeJpeg(path, colour);
        return path;
    }

    // Opens the car in the editor (Edit of the Active tab), runs script on it and waits until
    // the editor has closed.
    void editCar(ProgramSession &s, qint64 id, std::function<void(TfrmEditCar *)> script)
    {
        // The handler is registered before actEdit is triggered, because the editor opens modally.
        // The trigger is expected to return only after the editor closes, which is why ran is
        // checked right after it. An editor the script left open is rejected, so the trigger can
        // return.
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        bool ran = false;
        onNextModal<TfrmEditCar>(
            [&](TfrmEditCar *editor) {
                ran = true;
                script(editor);
                if (editor->isVisible())
                    editor->reject();
            },
            60000);
        // The list is captured before the edit, so returnToList can check the session comes back
        // to that same list.
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(ran);
        QVERIFY(s.returnToList(list));
    }

private slots:
    void initTestCase()
    {
        // Both temporary folders must exist before the process is prepared, since the home folder
        // is handed to it.
        QVERIFY(m_home.isValid() && m_pictures.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("photos"),
                                            QStringLiteral("Car-Photos-24"));
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        m_net = orgs.net;
        m_office = orgs.office;
        m_adjuster = orgs.adjuster;
        m_pool = orgs.pool;
        // Every QDesktopServices::openUrl call for a file URL now reaches m_opened's open slot, so
        // opened files are recorded in order. cleanupTestCase removes this handler again.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        // The desktop shows PDF files, texts and JPEG pictures (the program started goes to
        // m_opened).
        m_programs = std::make_unique<fk::test::DesktopPrograms>();
        m_programs->set(kShownTypes);
    }

    void cleanupTestCase()
    {
        // The URL handler is removed before the early return, because it was set even if a later
        // step failed. A null m_h means initTestCase failed before the harness existed, so there
        // are no rows to clean.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_programs.reset();
        if (!m_h)
            return;
        // For each PH24 car, its own folder goes, and so does its pool folder when
        // pool_inventory_id is set. The rows are deleted only afterwards, because the folder paths
        // are read from them.
        const auto cars =
            m_h->query(QStringLiteral("select id, pool_inventory_id from mossbridge.nw_assignment "
                                      "where claim_num like 'PH24-%'"));
        for (const QStringList &c : cars) {
            QDir(repoFolder(carphotos::kOwnArea, c.value(0).toLongLong())).removeRecursively();
            if (!c.value(1).isEmpty())
                QDir(repoFolder(carphotos::kPoolArea, c.value(1).toLongLong())).removeRecursively();
        }
        // Pool rows are recognised by picture1 'ph24pool.jpg', which both pool tests insert.
        m_h->exec(
            QStringLiteral("delete from mossbridge.pl_inventory where picture1 = 'ph24pool.jpg'"));
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'PH24-%'"));
        ProgramSession::DropUser(*m_h, m_user);
    }

    void placedReplacedAndCancelledAgainstTheRepository()
    {
        // Slots 2 and 3 both name side.jpg, which the last step uses to show that a photo still
        // named by another slot stays.
        const qint64 id = car(
            QStringLiteral("PH24-PLACE"),
            QStringLiteral("picture1 = 'front.jpg', picture2 = 'side.jpg', picture3 = 'side.jpg'"));
        const QString own = repoFolder(carphotos::kOwnArea, id);
        writeJpeg(own + QStringLiteral("/front.jpg"), Qt::red);
        writeJpeg(own + QStringLiteral("/side.jpg"), Qt::green);
        // The repository folder holds this file, yet the page must list no other files for it.
        WriteFile(own + QStringLiteral("/bad\x01name.pdf"), "hidden");
        // The picked picture has the same name as the repository's front.jpg, so storing it needs
        // a free name.
        const QString sameName = local(QStringLiteral("front.jpg"), Qt::blue);
        const QString fresh = local(QStringLiteral("new photo.jpg"), Qt::yellow);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;

        // Shown from the repository; a picture of the same name is stored under a free name
        // first, and Cancel takes it away again.
        bool shown = false;
        QList<int> slotHeights;
        QStringList during;
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            shown = shows(editor, 1) && shows(editor, 2) && shows(editor, 3) && !shows(editor, 4);
            // The slots keep their height; the page scrolls instead of squeezing them.
            QCoreApplication::processEvents();
            for (int slot : {1, 12}) {
                auto *panel = editor->findChild<QWidget *>(QStringLiteral("pnlPic%1").arg(slot));
                slotHeights << (panel ? panel->height() : -1);
            }
            // A name the repository lists with a control character never becomes a file.
            QCOMPARE(editor->pgPhotos->lbOtherFiles->count(), 0);
            replacePhoto(editor, 1, sameName);
            during = repoFiles(carphotos::kOwnArea, id);
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QVERIFY(shown);
        // Both the first and the last slot keep a height of 200. A value of -1 would mean no panel
        // of that name was found.
        QCOMPARE(slotHeights, (QList<int>{200, 200}));
        // While the editor is still open, the picked picture is already stored as front_2.jpg
        // beside the original: the free name puts _2 before the extension.
        QCOMPARE(during,
                 (QStringList{QStringLiteral("bad\x01name.pdf"), QStringLiteral("front.jpg"),
                              QStringLiteral("front_2.jpg"), QStringLiteral("side.jpg")}));
        // After Cancel, front_2.jpg is gone while front.jpg is still stored and still named by
        // picture1.
        QCOMPARE(repoFiles(carphotos::kOwnArea, id),
                 (QStringList{QStringLiteral("bad\x01name.pdf"), QStringLiteral("front.jpg"),
                              QStringLiteral("side.jpg")}));
        QCOMPARE(picture(id, 1), QStringLiteral("front.jpg"));
        QCOMPARE(readFile(own + QStringLiteral("/front.jpg")).size() > 0, true);

        // OK: the replaced photo goes once the car is posted, as no other slot names it.
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            // During this edit the old front.jpg is still in the repository; it goes only when OK
            // posts the car.
            replacePhoto(editor, 1, fresh);
            QVERIFY(shows(editor, 1));
            QCOMPARE(repoFiles(carphotos::kOwnArea, id).contains(QStringLiteral("front.jpg")),
                     true);
            QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        });
        QCOMPARE(picture(id, 1), QStringLiteral("new photo.jpg"));
        // The new name keeps its blank, and the stored bytes equal the picked local file.
        QCOMPARE(repoFiles(carphotos::kOwnArea, id),
                 (QStringList{QStringLiteral("bad\x01name.pdf"), QStringLiteral("new photo.jpg"),
                              QStringLiteral("side.jpg")}));
        QCOMPARE(readFile(own + QStringLiteral("/new photo.jpg")), readFile(fresh));

        // A photo that another slot still names stays.
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            // Slot 2's side.jpg is replaced while slot 3 still names it, so side.jpg must remain
            // after OK.
            replacePhoto(editor, 2, local(QStringLiteral("other.jpg"), Qt::cyan));
            QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        });
        QCOMPARE(picture(id, 2), QStringLiteral("other.jpg"));
        QCOMPARE(picture(id, 3), QStringLiteral("side.jpg"));
        QCOMPARE(repoFiles(carphotos::kOwnArea, id),
                 (QStringList{QStringLiteral("bad\x01name.pdf"), QStringLiteral("new photo.jpg"),
                              QStringLiteral("other.jpg"), QStringLiteral("side.jpg")}));
    }

    void claimsImportPlacesTheFirstTwelveAndCountsWhatWasStored()
    {
        const qint64 id = car(QStringLiteral("PH24-IMPORT"));
        QStringList pictures;
        // Thirteen pictures, one more than the twelve slots. Each gets a different red value, from
        // 15 to 195, so their bytes differ.
        for (int i = 1; i <= 13; ++i)
            pictures << local(QStringLiteral("import%1.jpg").arg(i), QColor(i * 15, 80, 120));
        // The fifth picture, for slot 5, points to a file that does not exist. Twelve placed
        // pictures minus this one gives the 11 that are stored, and import13.jpg is beyond the
        // slots.
        pictures[4] = m_pictures.filePath(QStringLiteral("missing.jpg"));
        const QString estimate = m_pictures.filePath(QStringLiteral("estimate.pdf"));
        WriteFile(estimate, "%PDF-1.4 estimate");

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        // The import window hands over what it downloaded into its work folder.
        QString folder;
        QVERIFY(frmEditCar());
        // The editor's claims import is replaced by a function that records the work folder it was
        // given. It returns the prepared results only for this car's claim; any other claim gets
        // std::nullopt.
        frmEditCar()->ClaimsImport =
            [&](const QString &claim,
                const QString &work) -> std::optional<carphotos::TClaimsImportResult> {
            folder = work;
            if (claim != QStringLiteral("PH24-IMPORT"))
                return std::nullopt;
            return carphotos::TClaimsImportResult{pictures, estimate, QString()};
        };
        editCar(s, id, [&](TfrmEditCar *editor) {
            QVERIFY(editor->btnClaimsImport->isVisible() && editor->btnClaimsImport->isEnabled());
            QTest::mouseClick(editor->btnClaimsImport, Qt::LeftButton);
            // The import works in a folder of its own, apart from the car's fetched photos.
            QCOMPARE(folder, ucl::RunTempFolder() + QStringLiteral("ClaimsImport/%1/").arg(id));
            QVERIFY(folder != editor->CacheFolder());
            // Slot 5 stays empty because its picture was missing, while slot 12 shows the twelfth
            // picture.
            QVERIFY(shows(editor, 1) && !shows(editor, 5) && shows(editor, 12));
            QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        });
        // The hook is cleared, so the editors opened by later tests do not reach this function,
        // which captures locals of this test.
        frmEditCar()->ClaimsImport = nullptr;
        QVERIFY(boxes.saw(QStringLiteral("Would you like to replace car photos with new ones?")));
        // The first box text containing "Successfully uploaded" is the report. If there is none,
        // value(0) gives an empty string and the startsWith check fails, printing that empty
        // report.
        const QString report = boxes.texts.filter(QStringLiteral("Successfully uploaded")).value(0);
        QVERIFY2(report.startsWith(QStringLiteral("Successfully uploaded 11.")),
                 qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("missing.jpg")));
        QVERIFY(report.contains(QStringLiteral("the first 12 of 13 pictures")));
        QVERIFY(boxes.saw(QStringLiteral("Successfully uploaded PDF estimate.")));

        const QStringList files = repoFiles(carphotos::kOwnArea, id);
        QCOMPARE(files.filter(QStringLiteral("import")).size(), 11);
        QVERIFY(!files.contains(QStringLiteral("import13.jpg")));
        // The estimate is stored once, under a name of the form <car id>_Estimate_<anything>.pdf.
        QCOMPARE(files.filter(QRegularExpression(QStringLiteral("^%1_Estimate_.*\\.pdf$").arg(id)))
                     .size(),
                 1);
        QCOMPARE(picture(id, 1), QStringLiteral("import1.jpg"));
        // Slot 5's column stays empty, since its picture was never stored.
        QVERIFY(picture(id, 5).isEmpty());
        QCOMPARE(picture(id, 12), QStringLiteral("import12.jpg"));
    }

    void otherFilesOpenAndMailByTheirOwnNames()
    {
        const qint64 id = car(QStringLiteral("PH24-FILES"));
        const QString own = repoFolder(carphotos::kOwnArea, id);
        // The blank in the name checks that names travel unchanged through opening and mailing.
        WriteFile(own + QStringLiteral("/estimate 1.pdf"), "%PDF-1.4 first");
        WriteFile(own + QStringLiteral("/run me.sh"), "#!/bin/sh\n");
        StandInTools tools;

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // The first BoxScript is held by a pointer, so it can be ended before the second part's
        // BoxScript starts.
        auto boxesOwner = std::make_unique<BoxScript>();
        BoxScript &boxes = *boxesOwner;
        // No is the answer to the offer for the script and to the conflict question, so the script
        // is not saved and the server's copy is kept.
        boxes.answer(QStringLiteral("are not opened from here"), QMessageBox::No);
        boxes.answer(QStringLiteral("was changed after you opened it"), QMessageBox::No);
        m_opened.paths.clear();
        QString localCopy;
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            QListWidget *list = editor->pgPhotos->lbOtherFiles;
            QCOMPARE(list->count(), 2);
            QListWidgetItem *estimate = otherFile(editor, QStringLiteral("estimate 1.pdf"));
            QVERIFY(estimate);
            // The row line is built from the name, a size of 14 (the byte length of "%PDF-1.4
            // first") and false.
            QCOMPARE(estimate->text(),
                     carphotos::OtherFileLine(QStringLiteral("estimate 1.pdf"), 14, false));
            // Double click opens it by the name the row keeps, blanks and all.
            const QPoint at = list->visualItemRect(estimate).center();
            // A single click selects the row before the double click opens it.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            // On failure, the message shows every box text seen so far, joined by "|".
            QVERIFY2(m_opened.paths.size() == 1, qPrintable(boxes.texts.join(u'|')));
            localCopy = m_opened.paths.value(0);
            QCOMPARE(QFileInfo(localCopy).fileName(), QStringLiteral("estimate 1.pdf"));
            QCOMPARE(readFile(localCopy), QByteArray("%PDF-1.4 first"));
            // A script is not run: it is only offered for saving.
            list->setCurrentItem(otherFile(editor, QStringLiteral("run me.sh")));
            editor->findChild<QAction *>(QStringLiteral("itmOpen"))->trigger();
            // The count is still one: the script was not handed to the desktop.
            QCOMPARE(m_opened.paths.size(), 1);
            // "Email..." attaches the file.
            list->setCurrentItem(estimate);
            // Mailing goes through the tools, which record one call whose arguments hold --attach
            // followed by the local copy's path.
            editor->findChild<QAction *>(QStringLiteral("itmEmail"))->trigger();
            // The user edits the opened file while someone else replaces the server's copy.
            WriteFile(localCopy, "%PDF-1.4 edited here");
            {
                QFile f(localCopy);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                      QFileDevice::FileModificationTime));
            }
            WriteFile(own + QStringLiteral("/estimate 1.pdf"), "%PDF-1.4 changed elsewhere");
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QVERIFY(boxes.saw(QStringLiteral("are not opened from here")));
        const QList<QJsonObject> calls = tools.calls();
        QCOMPARE(calls.size(), 1);
        const QStringList args =
            calls.first().value(QStringLiteral("args")).toVariant().toStringList();
        QVERIFY(args.contains(QStringLiteral("--attach")));
        QCOMPARE(QFileInfo(args.value(args.indexOf(QStringLiteral("--attach")) + 1)).fileName(),
                 QStringLiteral("estimate 1.pdf"));
        // Asked to store the change; told the server's copy changed meanwhile; kept it.
        QVERIFY(boxes.saw(QStringLiteral("It seems like you modified 1 files(s).")));
        QVERIFY(boxes.saw(
            QStringLiteral("\"estimate 1.pdf\" on the server was changed after you opened it")));
        // Answering No to the conflict leaves the server's bytes in place.
        QCOMPARE(readFile(own + QStringLiteral("/estimate 1.pdf")),
                 QByteArray("%PDF-1.4 changed elsewhere"));

        // Unchanged on the server: the user's edit is stored without a second question. The
        // copy of the first opening is still the user's edit: asked, the user takes the
        // server's copy this time.
        boxesOwner.reset();
        BoxScript again;
        // No answers the question about the earlier edit that is still in the local copy.
        again.answer(QStringLiteral("was changed after it was fetched"), QMessageBox::No);
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            QListWidget *list = editor->pgPhotos->lbOtherFiles;
            list->setCurrentItem(otherFile(editor, QStringLiteral("estimate 1.pdf")));
            editor->findChild<QAction *>(QStringLiteral("itmOpen"))->trigger();
            // The last opened path is the local copy of this opening. The second edit goes into
            // it, with a time 120 seconds ahead.
            WriteFile(m_opened.paths.last(), "%PDF-1.4 second edit");
            QFile f(m_opened.paths.last());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(120),
                                  QFileDevice::FileModificationTime));
            f.close();
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QVERIFY(again.saw(QStringLiteral("Your copy of \"estimate 1.pdf\" was changed after it "
                                         "was fetched from the server.")));
        QVERIFY(again.saw(QStringLiteral("It seems like you modified 1 files(s).")));
        // The server's copy did not change after this opening, so no conflict question comes, and
        // the second edit is stored.
        QVERIFY(!again.saw(QStringLiteral("was changed after you opened it")));
        QCOMPARE(readFile(own + QStringLiteral("/estimate 1.pdf")),
                 QByteArray("%PDF-1.4 second edit"));
    }

    // Opening or mailing a file again never overwrites the copy the user changed without
    // asking: the user takes their copy (stored back when the editor closes) or the server's
    // (which replaces it, and is then not offered for storing).
    void anEditedCopyIsNeverOverwrittenWithoutAsking()
    {
        const qint64 id = car(QStringLiteral("PH24-EDITED"));
        const QString own = repoFolder(carphotos::kOwnArea, id);
        WriteFile(own + QStringLiteral("/notes.txt"), "server v1");
        StandInTools tools;
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const QString question =
            QStringLiteral("Your copy of \"notes.txt\" was changed after it was fetched");
        m_opened.paths.clear();
        QString copy;
        QStringList seen;
        QByteArray afterCancel, afterOwn;
        // Number of opened paths right after the open answered with Cancel.
        int openedAfterCancel = 0;
        {
            BoxScript boxes;
            editCar(s, id, [&](TfrmEditCar *editor) {
                showPhotosPage(editor);
                QListWidget *list = editor->pgPhotos->lbOtherFiles;
                list->setCurrentItem(otherFile(editor, QStringLiteral("notes.txt")));
                QAction *open = editor->findChild<QAction *>(QStringLiteral("itmOpen"));
                open->trigger();
                QCOMPARE(m_opened.paths.size(), 1);
                copy = m_opened.paths.first();
                // The first edit gets a time 60 seconds ahead, so the next open finds the copy
                // changed since it was fetched.
                editCopy(copy, "my edit", 60);
                // Cancel: nothing opened, the edit stays.
                boxes.answer(question, QMessageBox::Cancel);
                open->trigger();
                openedAfterCancel = int(m_opened.paths.size());
                afterCancel = readFile(copy);
                // The user's copy: opened as it is, and mailed as it is.
                boxes.rules.clear();
                open->trigger();
                editor->findChild<QAction *>(QStringLiteral("itmEmail"))->trigger();
                afterOwn = readFile(copy);
                QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
            });
            seen = boxes.texts;
        }
        QCOMPARE(openedAfterCancel, 1);
        QCOMPARE(afterCancel, QByteArray("my edit"));
        QCOMPARE(afterOwn, QByteArray("my edit"));
        // Two openings reached the desktop: the first one and the one after the rules were
        // cleared. The Cancel answer opened nothing.
        QCOMPARE(m_opened.paths.size(), 2);
        QCOMPARE(m_opened.paths.last(), copy);
        // The question came three times: for the Cancel open, the second open and the mail.
        QCOMPARE(seen.filter(question).size(), 3);
        const QList<QJsonObject> calls = tools.calls();
        QCOMPARE(calls.size(), 1);
        const QStringList args =
            calls.first().value(QStringLiteral("args")).toVariant().toStringList();
        QVERIFY(args.contains(QStringLiteral("--attach")));
        // The user's edit went to the server when the editor closed, without a second question.
        QVERIFY(!seen.filter(QStringLiteral("It seems like you modified 1 files(s).")).isEmpty());
        QVERIFY(seen.filter(QStringLiteral("was changed after you opened it")).isEmpty());
        QCOMPARE(readFile(own + QStringLiteral("/notes.txt")), QByteArray("my edit"));

        // Stored, the copy is the server's again: opened without a question. Edited once more
        // and then replaced by the server's copy, it is not offered for storing.
        BoxScript boxes;
        // This time No picks the server's copy over the user's.
        boxes.answer(question, QMessageBox::No);
        QByteArray replaced;
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            editor->pgPhotos->lbOtherFiles->setCurrentItem(
                otherFile(editor, QStringLiteral("notes.txt")));
            QAction *open = editor->findChild<QAction *>(QStringLiteral("itmOpen"));
            open->trigger();
            // No box appears, because the stored copy matches the server.
            QVERIFY(boxes.texts.isEmpty());
            // A time of 120 seconds ahead puts this edit later than the 60 seconds the copy
            // already had.
            editCopy(copy, "second edit", 120);
            open->trigger();
            replaced = readFile(copy);
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QCOMPARE(boxes.texts.filter(question).size(), 1);
        // The copy now holds the server's bytes, "my edit", which replaced the second edit.
        QCOMPARE(replaced, QByteArray("my edit"));
        // The replaced copy is not offered for storing, and the server keeps "my edit".
        QVERIFY(!boxes.saw(QStringLiteral("It seems like you modified")));
        QCOMPARE(readFile(own + QStringLiteral("/notes.txt")), QByteArray("my edit"));
    }

    // A changed file of the pool's area goes back to the pool's area, never over the car's own
    // file of the same name.
    void aChangedPoolFileGoesBackWhereItCameFrom()
    {
        // The pool row's picture1 'ph24pool.jpg' is what cleanupTestCase uses to find and delete
        // it.
        const QString inventory = value(
            QStringLiteral("insert into mossbridge.pl_inventory (pool_id, picture1) values ($1, "
                           "'ph24pool.jpg') returning id"),
            {m_pool});
        const qint64 id = car(QStringLiteral("PH24-POOLBACK"),
                              QStringLiteral("pool_inventory_id = ") + inventory);
        const QString pool = repoFolder(carphotos::kPoolArea, inventory.toLongLong());
        const QString own = repoFolder(carphotos::kOwnArea, id);
        // Both areas hold a file named "yard notes.txt" with different bytes.
        WriteFile(pool + QStringLiteral("/yard notes.txt"), "pool notes");
        WriteFile(own + QStringLiteral("/yard notes.txt"), "car notes");

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        m_opened.paths.clear();
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            QListWidget *list = editor->pgPhotos->lbOtherFiles;
            QListWidgetItem *poolNotes = nullptr;
            // Rows are told apart by area, since both carry the same name. The last pool row found
            // is kept.
            for (int i = 0; i < list->count(); ++i)
                if (TCarPhotosPage::RowFile(list->item(i)).area == carphotos::kPoolArea)
                    poolNotes = list->item(i);
            QVERIFY(poolNotes);
            list->setCurrentItem(poolNotes);
            editor->findChild<QAction *>(QStringLiteral("itmOpen"))->trigger();
            QCOMPARE(m_opened.paths.size(), 1);
            QCOMPARE(readFile(m_opened.paths.first()), QByteArray("pool notes"));
            editCopy(m_opened.paths.first(), "pool notes, edited", 60);
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QVERIFY(boxes.saw(QStringLiteral("It seems like you modified 1 files(s).")));
        QVERIFY2(!boxes.saw(QStringLiteral("was changed after you opened it")),
                 qPrintable(boxes.seen()));
        // Only the pool's file takes the edit; the car's own file of the same name is unchanged.
        QCOMPARE(readFile(pool + QStringLiteral("/yard notes.txt")),
                 QByteArray("pool notes, edited"));
        QCOMPARE(readFile(own + QStringLiteral("/yard notes.txt")), QByteArray("car notes"));
    }

    // "View Photo" of a slot opens the photo with the desktop's picture viewer; a desktop
    // without one says so (nothing showed, and nothing was said).
    void viewPhotoSaysWhenNoProgramShowsIt_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("picture viewer set up") << true;
        QTest::newRow("no picture viewer") << false;
    }
    void viewPhotoSaysWhenNoProgramShowsIt()
    {
        QFETCH(bool, viewer);
        const QString name = QStringLiteral("ph24view.jpg");
        // Each data row uses its own claim and car, so the two rows never share a repository
        // folder.
        const qint64 id = car(viewer ? QStringLiteral("PH24-VIEW1") : QStringLiteral("PH24-VIEW2"),
                              QStringLiteral("picture1 = '") + name + u'\'');
        writeJpeg(repoFolder(carphotos::kOwnArea, id) + u'/' + name, Qt::blue);
        // The row without a viewer clears every type. The scope guard restores kShownTypes however
        // the test ends, including an early return from a failed QVERIFY.
        m_programs->set(viewer ? kShownTypes : QStringList());
        const auto restore = qScopeGuard([this] { m_programs->set(kShownTypes); });
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        m_opened.paths.clear();
        bool shown = false;
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            shown = shows(editor, 1);
            slotMenuItem(editor, 1, QStringLiteral("itmViewPhoto"));
        });
        QVERIFY(shown);
        if (viewer) {
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
            QCOMPARE(m_opened.paths.size(), 1);
            QCOMPARE(QFileInfo(m_opened.paths.constFirst()).fileName(), name);
            return;
        }
        QVERIFY(m_opened.paths.isEmpty());
        // The user sees exactly one box, naming the photo, and nothing is opened.
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("No program to show \"%1\" is set up on this "
                                            "computer.")
                                 .arg(name)});
    }

    void thePoolsPhotosShowUntilTheCarHasItsOwn()
    {
        const QString inventory = value(
            QStringLiteral("insert into mossbridge.pl_inventory (pool_id, picture1) values ($1, "
                           "'ph24pool.jpg') returning id"),
            {m_pool});
        const qint64 id =
            car(QStringLiteral("PH24-POOL"), QStringLiteral("pool_inventory_id = ") + inventory);
        const QString pool = repoFolder(carphotos::kPoolArea, inventory.toLongLong());
        writeJpeg(pool + QStringLiteral("/ph24pool.jpg"), Qt::magenta);
        WriteFile(pool + QStringLiteral("/yard notes.txt"), "pool notes");

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        m_opened.paths.clear();
        bool poolShown = false, onlyOwn = false;
        editCar(s, id, [&](TfrmEditCar *editor) {
            showPhotosPage(editor);
            poolShown = shows(editor, 1);
            QListWidgetItem *notes = otherFile(editor, QStringLiteral("yard notes.txt"));
            QVERIFY(notes);
            // Pool files show with the prefix "Pool: " and an uppercased name.
            QVERIFY(notes->text().startsWith(QStringLiteral("Pool: YARD NOTES.TXT")));
            editor->pgPhotos->lbOtherFiles->setCurrentItem(notes);
            editor->findChild<QAction *>(QStringLiteral("itmOpen"))->trigger();
            // A photo of its own: from now on only the car's photos show.
            replacePhoto(editor, 2, local(QStringLiteral("own.jpg"), Qt::darkGreen));
            onlyOwn = !shows(editor, 1) && shows(editor, 2);
            QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
        });
        QVERIFY(poolShown);
        QVERIFY(onlyOwn);
        QCOMPARE(m_opened.paths.size(), 1);
        QCOMPARE(readFile(m_opened.paths.first()), QByteArray("pool notes"));
        // Cancel removed the car's own picture again, while both pool files stay where they were.
        QVERIFY(repoFiles(carphotos::kOwnArea, id).isEmpty());
        QCOMPARE(repoFiles(carphotos::kPoolArea, inventory.toLongLong()).size(), 2);
    }
};

// QTEST_MAIN creates the application and runs every private slot in order. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCarPhotosProgram)
#include "test_carphotos_program.moc"
