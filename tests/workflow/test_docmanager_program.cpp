// The document manager in the whole program against the real application server and its
// repository: reached from a car list's Action menu, a page for each object of the current row
// (and only those the row has), files listed by their object's id, opened only when their
// type may be, added and deleted with the user's consent, every operation in the history, and
// a history row the server would not write reported to the user.

#include "harness/programsession.h"
#include "harness/smalldisk.h"
#include "platform/mail/mailtohandler.h"

#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/runfolders.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmdocmanager.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using BoxScript = fk::test::MessageBoxScript;
using fk::test::FileDialogEnter;
using fk::test::onNextModal;
using fk::test::OpenedFiles;
using fk::test::ProgramSession;
using fk::test::TestUser;
using fk::test::WriteFile;

namespace {

QStringList files(TfrmDocManager *d)
{
    QStringList names;
    for (int i = 0; i < d->lbFiles->count(); ++i)
        names << d->lbFiles->item(i)->data(Qt::UserRole + 1).toString();
    names.sort();
    return names;
}

QStringList visiblePages(TfrmDocManager *d)
{
    QStringList pages;
    for (int i = 0; i < d->pcMain->count(); ++i)
        if (d->pcMain->isTabVisible(i))
            pages << d->pcMain->tabText(i);
    return pages;
}

void clickPage(TfrmDocManager *d, const QString &caption)
{
    QTabBar *bar = d->pcMain->tabBar();
    for (int i = 0; i < d->pcMain->count(); ++i)
        if (d->pcMain->tabText(i) == caption)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}

void select(TfrmDocManager *d, const QString &name)
{
    for (int i = 0; i < d->lbFiles->count(); ++i)
        if (d->lbFiles->item(i)->data(Qt::UserRole + 1).toString() == name) {
            QListWidgetItem *item = d->lbFiles->item(i);
            QTest::mouseClick(d->lbFiles->viewport(), Qt::LeftButton, {},
                              d->lbFiles->visualItemRect(item).center());
        }
}

// The history rows the grid shows: action and file name.
QStringList history(TfrmDocManager *d)
{
    QStringList rows;
    net::Dataset *h = d->adsMaster;
    for (int row = 0; row < h->recordCount(); ++row)
        rows << h->rowValue(row, u"ACTION").toString() + u' ' +
                    h->rowValue(row, u"FILE_NAME").toString();
    return rows;
}

// The texts of the history's first row that do not show whole: wider than their column (the
// grid scrolls sideways to a column past its right edge).
QStringList cutHistoryTexts(TfrmDocManager *d)
{
    const data::DBGrid *grid = d->gridHistory;
    const QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics metrics = grid->fontMetrics();
    QStringList cut;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString text = grid->model()->index(0, c).data().toString();
        if (metrics.horizontalAdvance(text) >= header->sectionSize(c))
            cut << text;
    }
    return cut;
}

// The desktop's documents folder (user-dirs.dirs of the test's own settings folder).
void setDocumentsFolder(const QString &folder)
{
    WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
              "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(folder) + "\"\n");
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), folder);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDocManagerProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    QTemporaryDir m_local;
    TestUser m_user;
    QString m_net, m_office, m_adjuster, m_vendor, m_pool;
    qint64 m_car = 0;
    OpenedFiles m_opened;
    std::unique_ptr<fk::test::DesktopPrograms> m_programs;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    static QString n(qint64 v) { return QString::number(v); }
    QString folder(const QString &area, const QString &id) const
    {
        return m_h->repositoryDir() + u'/' + area + u'/' + id;
    }
    QStringList repoFiles(const QString &area, const QString &id) const
    {
        return QDir(folder(area, id)).entryList(QDir::Files, QDir::Name);
    }

    // Runs the document manager of the row the active list has current, then script on it.
    // The test's own script answers the message boxes meanwhile (a second one would race it
    // for each box).
    void documents(ProgramSession &s, const BoxScript &boxes,
                   std::function<void(TfrmDocManager *)> script)
    {
        bool ran = false;
        onNextModal<TfrmDocManager>(
            [&](TfrmDocManager *d) {
                ran = true;
                script(d);
                if (d->isVisible())
                    QTest::mouseClick(d->btnOk, Qt::LeftButton);
            },
            60000);
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actDocManagement")));
        QVERIFY2(ran, qPrintable(boxes.seen()));
        QVERIFY(s.returnToList(list));
    }

    // Logs in and makes the test's car the current row of the Active list.
    bool atTheCar(ProgramSession &s)
    {
        return s.login(m_user) && s.selectTab(QStringLiteral("Active")) &&
               s.pickRow(QStringLiteral("ID"), m_car);
    }

    // The next file dialog takes path as the user's choice.
    static void chooseFile(const QString &path)
    {
        onNextModal<QFileDialog>([path](QFileDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_local.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("documents"),
                                       QStringLiteral("Doc-Manager-24"));
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        m_net = orgs.net;
        m_office = orgs.office;
        m_adjuster = orgs.adjuster;
        m_vendor = value(QStringLiteral("select vendor_id from mossbridge.nw_orgbox where id = $1"),
                         {m_office});
        m_pool = orgs.pool;
        m_car =
            value(QStringLiteral(
                      "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                      "ctrl_num, "
                      "claim_num, filing_id, adjuster_id, pool_id, pickup_date, action_pending, "
                      "picture1) values ($1, $1, nextval('mossbridge.seq_nw_assignment') + 70000, "
                      "'DM24-CAR', $2, $3, $4, current_date, 1, "
                      "$5) returning id"),
                  {m_net, m_office, m_adjuster, m_pool, QStringLiteral("%1_Photo_1.jpg")})
                .toLongLong();
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set picture1 = id || "
                                 "'_Photo_1.jpg' where id = $1"),
                  {n(m_car)});
        m_h->exec(
            QStringLiteral(
                "insert into mossbridge.nw_check (num, date_time, amount, incoming, check_type, "
                "assignment_id) values ('DM24', current_date, 10, 1, 1, $1)"),
            {n(m_car)});
        const QString car = n(m_car);
        WriteFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + u'/' + car +
                      QStringLiteral("_Estimate_1.pdf"),
                  "%PDF estimate");
        WriteFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + u'/' + car +
                      QStringLiteral("_Tool_1.sh"),
                  "#!/bin/sh\n");
        WriteFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + u'/' + car +
                      QStringLiteral("_Photo_1.jpg"),
                  "JPEG");
        WriteFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + QStringLiteral("/front.jpg"),
                  "JPEG");
        WriteFile(folder(QStringLiteral("Fendrake.Companies"), m_vendor) + u'/' + m_vendor +
                      QStringLiteral("_Contract_1.pdf"),
                  "%PDF contract");
        WriteFile(folder(QStringLiteral("Fendrake.People"), m_adjuster) + u'/' + m_adjuster +
                      QStringLiteral("_Card_1.pdf"),
                  "%PDF card");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        // The desktop shows PDF files (the program started goes to m_opened).
        m_programs = std::make_unique<fk::test::DesktopPrograms>();
        m_programs->set({QStringLiteral("application/pdf")});
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_programs.reset();
        if (!m_h)
            return;
        QDir(folder(QStringLiteral("Fendrake.CarPhotos"), n(m_car))).removeRecursively();
        QDir(folder(QStringLiteral("Fendrake.Companies"), m_vendor)).removeRecursively();
        QDir(folder(QStringLiteral("Fendrake.People"), m_adjuster)).removeRecursively();
        m_h->exec(
            QStringLiteral("grant insert on mossbridge.app_scanned_images to mossbridge_network"));
        m_h->exec(QStringLiteral(
                      "delete from mossbridge.app_scanned_images where car_id in ($1, $2, $3)"),
                  {n(m_car), m_vendor, m_adjuster});
        m_h->exec(QStringLiteral("delete from mossbridge.nw_check where assignment_id = $1"),
                  {n(m_car)});
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"), {n(m_car)});
        ProgramSession::DropUser(*m_h, m_user);
    }

    void aPageForEachObjectOfTheRowWithItsFiles()
    {
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        boxes.answer(QStringLiteral("are not opened from here"), QMessageBox::No);
        m_opened.paths.clear();
        const QString car = n(m_car);
        documents(s, boxes, [&](TfrmDocManager *d) {
            QCOMPARE(visiblePages(d),
                     (QStringList{QStringLiteral("Vehicle"), QStringLiteral("Vendor"),
                                  QStringLiteral("Adjuster"), QStringLiteral("Office")}));
            QCOMPARE(d->pcMain->tabText(d->pcMain->currentIndex()), QStringLiteral("Vehicle"));
            QCOMPARE(d->pcMain->toolTip(), QStringLiteral("Vehicle ID: ") + car);
            // The car's own photo and names without its id are not the manager's.
            QCOMPARE(files(d), (QStringList{car + QStringLiteral("_Estimate_1.pdf"),
                                            car + QStringLiteral("_Tool_1.sh")}));

            select(d, car + QStringLiteral("_Estimate_1.pdf"));
            d->actOpen->trigger();
            QCOMPARE(m_opened.paths.size(), 1);
            QVERIFY(m_opened.paths.first().endsWith(
                QStringLiteral("/Documents/Fendrake.CarPhotos/") + car + u'/' + car +
                QStringLiteral("_Estimate_1.pdf")));
            select(d, car + QStringLiteral("_Tool_1.sh"));
            d->actOpen->trigger();
            QCOMPARE(m_opened.paths.size(), 1);

            clickPage(d, QStringLiteral("Vendor"));
            QCOMPARE(files(d), QStringList{m_vendor + QStringLiteral("_Contract_1.pdf")});
            QCOMPARE(d->pcMain->toolTip(), QStringLiteral("Vendor ID: ") + m_vendor);
            clickPage(d, QStringLiteral("Adjuster"));
            QCOMPARE(files(d), QStringList{m_adjuster + QStringLiteral("_Card_1.pdf")});
            clickPage(d, QStringLiteral("Office"));
            QVERIFY(files(d).isEmpty());
        });
        QVERIFY(boxes.saw(QStringLiteral("are not opened from here")));

        // A check's row names only its car: no page of the last car's vendor or adjuster.
        QVERIFY(s.selectTab(QStringLiteral("Checks")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        documents(s, boxes, [&](TfrmDocManager *d) {
            QCOMPARE(visiblePages(d), QStringList{QStringLiteral("Vehicle")});
            QCOMPARE(d->CarID, m_car);
        });
        // The Pools list has no documents of its own.
        QVERIFY(s.selectTab(QStringLiteral("Pools")));
        QVERIFY(!s.trigger(QStringLiteral("actDocManagement")));
    }

    // Open on a desktop without a program for the file's type says so (the desktop's opener
    // counted as success once it had started, and nothing showed).
    void openWithoutAProgramSaysSo()
    {
        const QString estimate = n(m_car) + QStringLiteral("_Estimate_1.pdf");
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        m_programs->set({});
        const auto restore =
            qScopeGuard([this] { m_programs->set({QStringLiteral("application/pdf")}); });
        BoxScript boxes;
        m_opened.paths.clear();
        documents(s, boxes, [&](TfrmDocManager *d) {
            select(d, estimate);
            d->actOpen->trigger();
        });
        QVERIFY(m_opened.paths.isEmpty());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("No program to show \"%1\" is set up on "
                                                         "this computer.")
                                              .arg(estimate)});
    }

    // Add and Delete ask, write the history and show its rows whole; the window keeps its
    // width while the user works in it.
    void addAndDeleteAskAndStayInTheHistory()
    {
        const QString local = m_local.filePath(QStringLiteral("My Scan 1.pdf"));
        // 3,000 bytes: 2.9 kB in the history.
        WriteFile(local, QByteArray("%PDF my scan").leftJustified(3000, ' '));
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        const QString car = n(m_car);
        QString stored;
        QStringList afterAdd, afterNo, afterYes, cutAfterAdd;
        QString addedSize;
        QList<int> widths;
        documents(s, boxes, [&](TfrmDocManager *d) {
            widths << d->width();
            chooseFile(local);
            d->actAdd->trigger();
            const QStringList names = files(d).filter(QStringLiteral("_My_Scan_1_"));
            QCOMPARE(names.size(), 1);
            stored = names.first();
            afterAdd = history(d);
            addedSize =
                d->adsMaster->rowDisplayText(0, d->adsMaster->findField(u"FILE_SIZE")->index());
            // The columns widen to the rows once the history's read has ended.
            const QDeadlineTimer until(5000);
            while (!(cutAfterAdd = cutHistoryTexts(d)).isEmpty() && !until.hasExpired())
                QTest::qWait(50);
            widths << d->width();
            select(d, stored);
            boxes.answer(QStringLiteral("Do You Really Want To Delete"), QMessageBox::No);
            d->actDelete->trigger();
            afterNo = files(d);
            boxes.rules.clear();
            d->actDelete->trigger();
            afterYes = files(d);
            widths << d->width();
        });
        QVERIFY(stored.startsWith(car + QStringLiteral("_My_Scan_1_")) &&
                stored.endsWith(QStringLiteral(".pdf")));
        QCOMPARE(afterAdd.value(0), QStringLiteral("ADD ") + stored.toUpper());
        QCOMPARE(addedSize, QStringLiteral("2.9"));
        QVERIFY2(cutAfterAdd.isEmpty(), qPrintable(cutAfterAdd.join(QLatin1Char('|'))));
        // The window keeps the width it opened with (it grew with each add and delete).
        QCOMPARE(widths.size(), 3);
        QCOMPARE(widths, QList<int>(3, widths.constFirst()));
        QVERIFY(afterNo.contains(stored));
        QVERIFY(!afterYes.contains(stored));
        QCOMPARE(
            boxes.texts.filter(QStringLiteral("Do You Really Want To Delete the file \"") + stored)
                .size(),
            2);
        QVERIFY(!repoFiles(QStringLiteral("Fendrake.CarPhotos"), car).contains(stored));
        const auto logged = m_h->query(
            QStringLiteral("select action, file_type, directory from mossbridge.app_scanned_images "
                           "where car_id = $1 and file_name = $2 order by id"),
            {car, stored.toUpper()});
        QCOMPARE(logged, (QList<QStringList>{{QStringLiteral("ADD"), QStringLiteral("MY_SCAN_1"),
                                              QStringLiteral("FENDRAKE.CARPHOTOS")},
                                             {QStringLiteral("DELETE"), QString(),
                                              QStringLiteral("FENDRAKE.CARPHOTOS")}}));
    }

    // Save As replaces the chosen file with the server's file whole; a copy the user changed
    // in the cache is not fetched over without asking. The Add dialog shows every file, also
    // one without an extension.
    void saveAsAndAddWithAnyFile()
    {
        const QString car = n(m_car);
        const QString name = car + QStringLiteral("_Estimate_1.pdf");
        const QString target = m_local.filePath(QStringLiteral("saved estimate.pdf"));
        WriteFile(target, "an older file of the user");
        const QString plain = m_local.filePath(QStringLiteral("Scan notes"));
        WriteFile(plain, "notes without an extension");
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        const auto saveAs = [&](TfrmDocManager *d) {
            chooseFile(target);
            d->actSaveAs->trigger();
        };
        QByteArray saved, savedOwn;
        QStringList filters;
        bool listed = false;
        QStringList added;
        m_opened.paths.clear();
        documents(s, boxes, [&](TfrmDocManager *d) {
            select(d, name);
            saveAs(d);
            saved = readFile(target);
            // The user edits the opened file; Save As asks which copy, and saves theirs.
            d->actOpen->trigger();
            QCOMPARE(m_opened.paths.size(), 1);
            WriteFile(m_opened.paths.first(), "%PDF estimate, edited");
            boxes.answer(QStringLiteral("was changed after it was fetched"), QMessageBox::Yes);
            saveAs(d);
            savedOwn = readFile(target);

            onNextModal<QFileDialog>([&](QFileDialog *dialog) {
                filters = dialog->nameFilters();
                dialog->setDirectory(m_local.path());
                auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
                listed =
                    view && QTest::qWaitFor(
                                [view] {
                                    const QAbstractItemModel *m = view->model();
                                    const QModelIndex root = view->rootIndex();
                                    for (int r = 0; r < m->rowCount(root); ++r)
                                        if (m->index(r, 0, root).data().toString() == u"Scan notes")
                                            return true;
                                    return false;
                                },
                                5000);
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(plain);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            d->actAdd->trigger();
            added = files(d).filter(QStringLiteral("_Scan_notes_"));
        });
        QCOMPARE(saved, QByteArray("%PDF estimate"));
        QCOMPARE(savedOwn, QByteArray("%PDF estimate, edited"));
        QVERIFY(boxes.saw(QStringLiteral("Your copy of \"%1\" was changed").arg(name)));
        QCOMPARE(filters, QStringList{QStringLiteral("All files (*)")});
        QVERIFY(listed);
        QCOMPARE(added.size(), 1);
        // The server's file is as it was.
        QCOMPARE(readFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + u'/' + name),
                 QByteArray("%PDF estimate"));
    }

    // Save As as a user does it: the dialog offers the file's name in a folder holding one file
    // and one sub-folder, and Enter saves under that name, touching nothing else (the name box
    // took the folder's first entry in its place and went into the sub-folder).
    void saveAsTakesTheOfferedNameOnEnter()
    {
        const QString contract = m_vendor + QStringLiteral("_Contract_1.pdf");
        const QString folder = m_local.filePath(QStringLiteral("offered"));
        WriteFile(folder + QStringLiteral("/Older.pdf"), "an older file");
        WriteFile(folder + QStringLiteral("/QIF/TARN.qif"), "!Type:Bank\n");
        setDocumentsFolder(folder);
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        FileDialogEnter enter;
        documents(s, boxes, [&](TfrmDocManager *d) {
            clickPage(d, QStringLiteral("Vendor"));
            select(d, contract);
            onNextModal<QFileDialog>([&](QFileDialog *dialog) {
                enter = fk::test::PressEnterInFileDialog(
                    dialog, {QStringLiteral("Older.pdf"), QStringLiteral("QIF")});
            });
            d->actSaveAs->trigger();
        });
        QCOMPARE(enter.shown, contract);
        QVERIFY2(enter.stayedIn.isEmpty(), qPrintable(enter.stayedIn));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        QCOMPARE(readFile(folder + u'/' + contract), QByteArray("%PDF contract"));
        QCOMPARE(readFile(folder + QStringLiteral("/Older.pdf")), QByteArray("an older file"));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{contract, QStringLiteral("Older.pdf")}));
        QCOMPARE(QDir(folder + QStringLiteral("/QIF")).entryList(QDir::Files),
                 QStringList{QStringLiteral("TARN.qif")});
    }

    // Save As starts in the user's documents folder, and the next one where the last went (a
    // folder typed into the name box too); each had started in the program's working folder.
    void saveAsStartsInTheDocumentsThenWhereTheLastWent()
    {
        const QString card = m_adjuster + QStringLiteral("_Card_1.pdf");
        const QString docs = m_local.filePath(QStringLiteral("My Documents"));
        const QString elsewhere = m_local.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(docs) && QDir().mkpath(elsewhere));
        setDocumentsFolder(docs);
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        QStringList startedIn;
        const auto saveAs = [&](TfrmDocManager *d, const QString &target) {
            onNextModal<QFileDialog>([&startedIn, target](QFileDialog *dialog) {
                startedIn << dialog->directory().absolutePath();
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            d->actSaveAs->trigger();
        };
        documents(s, boxes, [&](TfrmDocManager *d) {
            clickPage(d, QStringLiteral("Adjuster"));
            select(d, card);
            saveAs(d, elsewhere + QStringLiteral("/card.pdf"));
            saveAs(d, QStringLiteral("card again.pdf"));
        });
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        QCOMPARE(startedIn, (QStringList{docs, elsewhere}));
        QCOMPARE(readFile(elsewhere + QStringLiteral("/card.pdf")), QByteArray("%PDF card"));
        QCOMPARE(readFile(elsewhere + QStringLiteral("/card again.pdf")), QByteArray("%PDF card"));
    }

    // Save As onto a full disk holding an older file of the name: the error names the file and
    // the system's reason, once, and the older file stays byte for byte (it had been replaced
    // by an empty file without a word).
    void saveAsOnAFullDiskKeepsTheOlderFile()
    {
        const QString card = m_adjuster + QStringLiteral("_Card_1.pdf");
        fk::test::SmallDisk disk(m_local.filePath(QStringLiteral("full")));
        FK_REQUIRE_MOUNTED(disk);
        const QString target = disk.folder() + QStringLiteral("/saved card.pdf");
        const QByteArray older = "an older file of the user";
        WriteFile(target, older);
        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        documents(s, boxes, [&](TfrmDocManager *d) {
            clickPage(d, QStringLiteral("Adjuster"));
            select(d, card);
            chooseFile(target);
            d->actSaveAs->trigger();
        });
        QCOMPARE(boxes.texts.filter(QStringLiteral("Cannot save")),
                 QStringList{QStringLiteral("Cannot save the file \"%1\"!!!\nNo space left on device")
                                 .arg(target)});
        QCOMPARE(readFile(target), older);
    }

    // Email File hands a copy of the document to the desktop's mail client (the real
    // xdg-email and a registered client). With the data folder full, the copy cannot be
    // written and no mail tool runs: one box says why, and no message file is offered in the
    // same full folder (the box said "No mail client took the message", offered the file, and
    // a second box gave the reason).
    void emailFileOnAFullDataFolderSaysWhyOnce_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("room in the data folder") << false;
        QTest::newRow("full data folder") << true;
    }
    void emailFileOnAFullDataFolderSaysWhyOnce()
    {
        QFETCH(bool, full);
        const QString contract = m_vendor + QStringLiteral("_Contract_1.pdf");
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        MailtoHandler client(QStringLiteral("mailclient"));
        const QString mail = ucl::MailFolder();
        QVERIFY(!mail.isEmpty());
        // The program's own data folder, which holds the mail folder.
        const QString own = QFileInfo(QDir::cleanPath(mail)).path();
        std::unique_ptr<fk::test::SmallDisk> disk;
        if (full) {
            disk = std::make_unique<fk::test::SmallDisk>(own);
            FK_REQUIRE_MOUNTED(*disk);
            QCOMPARE(ucl::MailFolder(), mail);
            QVERIFY2(disk->fill(), qPrintable(disk->error()));
        }
        BoxScript boxes;
        documents(s, boxes, [&](TfrmDocManager *d) {
            clickPage(d, QStringLiteral("Vendor"));
            select(d, contract);
            d->actEmailFile->trigger();
        });
        if (!full) {
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
            QTRY_COMPARE_WITH_TIMEOUT(client.starts().size(), 1, 30000);
            const QStringList handed = MailtoHandler::attachments(client.starts().constFirst());
            QCOMPARE(handed.size(), 1);
            QCOMPARE(QFileInfo(handed.constFirst()).fileName(), contract);
            QCOMPARE(readFile(handed.constFirst()), QByteArray("%PDF contract"));
            return;
        }
        QCOMPARE(boxes.texts.size(), 1);
        const QString text = boxes.texts.constFirst();
        QVERIFY2(text.startsWith(QStringLiteral("The mail could not be sent.")) &&
                     text.contains(QStringLiteral("No space left on device")) &&
                     text.contains(QDir::cleanPath(mail)),
                 qPrintable(text));
        // Nothing was handed to a mail tool, and the full folder holds nothing of the mail.
        QTest::qWait(1000);
        QVERIFY(client.starts().isEmpty());
        QCOMPARE(QDir(mail).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // An upload the server's disk cannot take: the server refuses it, the user is told once,
    // the history records nothing, and the object's older file in the repository stays byte
    // for byte (the server had stored an empty file, and the history said ADD).
    void aFullRepositoryRefusesTheUpload()
    {
        // The office's files on a disk of their own, filled up; appserver, started again from
        // here, stores into it.
        fk::test::SmallDisk disk(folder(QStringLiteral("Fendrake.People"), m_office));
        FK_REQUIRE_MOUNTED(disk);
        const QString note = m_office + QStringLiteral("_Note_1.txt");
        WriteFile(disk.folder() + u'/' + note, "the older note");
        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        m_h->stopAppserver();
        m_h->startAppserver();
        const QString local = m_local.filePath(QStringLiteral("Note.txt"));
        WriteFile(local, "a new note for the office");
        const auto historyRows = [this] {
            return value(QStringLiteral("select count(*) from mossbridge.app_scanned_images "
                                        "where car_id = $1"),
                         {m_office});
        };
        const QString before = historyRows();
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        QStringList listed;
        documents(s, boxes, [&](TfrmDocManager *d) {
            clickPage(d, QStringLiteral("Office"));
            chooseFile(local);
            d->actAdd->trigger();
            listed = files(d);
        });
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("Cannot Save the file \"%1\" on the server!!!").arg(local)});
        QCOMPARE(listed, QStringList{note});
        QCOMPARE(historyRows(), before);
        QCOMPARE(readFile(disk.folder() + u'/' + note), QByteArray("the older note"));
    }

    // A file named with letters beyond ASCII and an apostrophe is stored, listed and recorded
    // under its letters ("Müller" had become "Mller"); the apostrophe goes like the other
    // punctuation a document type leaves out.
    void aDocumentNameKeepsItsLetters()
    {
        const QString local = m_local.filePath(QString::fromUtf8("Müller's Rechnung łódź.pdf"));
        WriteFile(local, "%PDF Rechnung");
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        BoxScript boxes;
        const QString car = n(m_car);
        const QString stem = car + QString::fromUtf8("_Müllers_Rechnung_łódź_");
        QStringList stored, afterAdd;
        documents(s, boxes, [&](TfrmDocManager *d) {
            chooseFile(local);
            d->actAdd->trigger();
            stored = files(d).filter(stem);
            afterAdd = history(d);
        });
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        QCOMPARE(stored.size(), 1);
        const QString name = stored.first();
        QVERIFY2(name.startsWith(stem) && name.endsWith(QStringLiteral(".pdf")), qPrintable(name));
        QCOMPARE(readFile(folder(QStringLiteral("Fendrake.CarPhotos"), car) + u'/' + name),
                 QByteArray("%PDF Rechnung"));
        QCOMPARE(afterAdd.value(0), QStringLiteral("ADD ") + name.toUpper());
        QCOMPARE(value(QStringLiteral("select file_type from mossbridge.app_scanned_images "
                                      "where car_id = $1 and file_name = $2"),
                       {car, name.toUpper()}),
                 QString::fromUtf8("MÜLLERS_RECHNUNG_ŁÓDŹ"));
    }

    void aHistoryRowTheServerRefusesIsReported()
    {
        const QString local = m_local.filePath(QStringLiteral("Unlogged.pdf"));
        WriteFile(local, "%PDF unlogged");
        ProgramSession s(*m_h);
        QVERIFY(atTheCar(s));
        m_h->exec(QStringLiteral(
            "revoke insert on mossbridge.app_scanned_images from mossbridge_network"));
        BoxScript boxes;
        documents(s, boxes, [&](TfrmDocManager *d) {
            chooseFile(local);
            d->actAdd->trigger();
        });
        m_h->exec(
            QStringLiteral("grant insert on mossbridge.app_scanned_images to mossbridge_network"));
        QVERIFY2(boxes.saw(QStringLiteral(
                     "\"Unlogged.pdf\" was stored, but the document history could not record it")),
                 qPrintable(boxes.seen()));
        QCOMPARE(repoFiles(QStringLiteral("Fendrake.CarPhotos"), n(m_car))
                     .filter(QStringLiteral("_Unlogged_"))
                     .size(),
                 1);
    }
};

QTEST_MAIN(TestDocManagerProgram)
#include "test_docmanager_program.moc"
