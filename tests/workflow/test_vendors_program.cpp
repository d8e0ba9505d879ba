// The vendors window and the orgbox editor as a user reaches them in the logged-in program:
// Tools > Vendors... combining two vendors only after the confirmation says Yes, the Vendors
// tab's "Vendors...", and the car editor's "+" for a new adjuster of the car's vendor.

#include "harness/harness.h"
#include "harness/programsession.h"
#include "platform/mail/mailtohandler.h"

#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "output/idselect.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/diagrams.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditorgbox.h"
#include "workflow/frmvendors.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::answerNextMessageBox;
using fk::test::FileDialogEnter;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

// Each test logs in its own ProgramSession against one shared harness and one user made in
// initTestCase. All rows a test adds carry a "ZVP" name or claim number, so removeOwn can find
// them before each test and again at the end.
class TestVendorsProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Home directory handed to PrepareProcess; the diagram tests also make their save folders
    // inside it, so every file they write goes when the object is destroyed.
    QTemporaryDir m_home;
    // Login created once in initTestCase and dropped in cleanupTestCase; every test logs in as
    // this user.
    TestUser m_user;
    // Id of the network with code TARN, kept as text because it is bound as $1 in the inserts of
    // addVendor, addOrgbox and the car insert.
    QString m_network;

    // First column of the first row, as text. It serves both plain selects and "insert ...
    // returning id", so the helpers get the new row's id back as a string.
    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    // The name must start with "ZVP" for removeOwn to delete the vendor and its orgboxes
    // afterwards.
    QString addVendor(const QString &name) const
    {
        return value(QStringLiteral("insert into mossbridge.nw_vendor (network_id, name) values "
                                    "($1, $2) returning id"),
                     {m_network, name});
    }
    // type is the stored orgbox code: the tests pass 1 and 3, which orgboxTypes in assignment.cpp
    // names Office and Adjuster.
    QString addOrgbox(const QString &vendor, int type, const QString &name) const
    {
        return value(QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, "
                                    "type, name) values ($1, $2, $3, $4) returning id"),
                     {m_network, vendor, QString::number(type), name});
    }
    // Deletes children before parents: cars that name orgboxes as adjuster or filing entity go
    // first, then the orgboxes of ZVP vendors, then the vendors themselves.
    void removeOwn() const
    {
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                 "'ZVP-%'"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where vendor_id in (select id "
                                 "from mossbridge.nw_vendor where name like 'ZVP%')"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_vendor where name like 'ZVP%'"));
    }

    // Tools > Vendors..., Diagram of the vendor, and script on the diagram before it is
    // closed; false when the diagram did not show.
    bool vendorDiagram(ProgramSession &s, const QString &vendor,
                       const std::function<void(TfrmDiagram *)> &script)
    {
        // Set only inside the diagram's handler. So a vendor that the grid cannot locate, or a
        // diagram that never opens, makes the result false even when the menu action itself ran.
        bool shown = false;
        // The handlers are queued before the action that opens the window, because the modal runs
        // while trigger waits; the nested handler for the diagram is queued just before its own
        // button is clicked.
        onNextModal<TfrmVendors>([&](TfrmVendors *vendors) {
            // locate moves the vendors grid onto the vendor's row, which is the row btnDiagram
            // works on. When the vendor is not found, the window is closed with no diagram shown.
            if (vendors->adsMaster->locate(QStringLiteral("ID"), vendor.toLongLong())) {
                onNextModal<TfrmDiagram>([&](TfrmDiagram *diagram) {
                    shown = true;
                    script(diagram);
                    diagram->btnOk->click();
                });
                vendors->btnDiagram->click();
            }
            // Closing the vendors window is what lets trigger return.
            vendors->btnOk->click();
        });
        return s.trigger(QStringLiteral("Vendors1")) && shown;
    }

private slots:
    // QVERIFY returns from this function on failure, so a bad temporary directory leaves m_h
    // unset. The network id is read only after CreateUser has run.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("vendors"),
                                            QStringLiteral("Vendors-Program-7"));
        QVERIFY(m_user.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
    }

    // Checks m_h because initTestCase may have stopped before the harness was made.
    void cleanupTestCase()
    {
        if (m_h) {
            removeOwn();
            ProgramSession::DropUser(*m_h, m_user);
        }
    }

    // Clears rows a failed earlier test may have left, so locates, counts and list contents start
    // the same in each test.
    void init() { removeOwn(); }

    // Combine asks first, naming both vendors: No keeps both, Yes merges the selected one
    // into the picked one. Afterwards the car editor reads its vendor lists again.
    void toolsMenuCombinesAfterConfirmation()
    {
        const QString keep = addVendor(QStringLiteral("ZVP Keep"));
        const QString old = addVendor(QStringLiteral("ZVP Old"));
        // Old gets an office so the merge can be seen moving orgboxes: after Yes, this office's
        // vendor_id must be Keep's id.
        const QString office = addOrgbox(old, 1, QStringLiteral("ZVP Old Office"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.menuItem(QStringLiteral("Vendors1"))->isVisible());
        QString askedFirst, askedSecond;
        qint64 afterNo = 0, afterYes = 0;
        onNextModal<TfrmVendors>([&](TfrmVendors *vendors) {
            // Puts the grid on Old, the vendor that Combine merges away into the one picked next.
            QVERIFY(vendors->adsMaster->locate(QStringLiteral("ID"), old.toLongLong()));
            // Answers the ID-select dialog with "ZVP Keep". It is queued again before each Combine
            // click, because each click opens its own pick dialog ahead of the confirmation.
            const auto pickKeep = [] {
                onNextModal<TfrmIDSelect>([](TfrmIDSelect *pick) {
                    pick->cmbID->setCurrentIndex(pick->cmbID->findText(QStringLiteral("ZVP Keep")));
                    pick->Button1->click();
                });
            };
            pickKeep();
            answerNextMessageBox(QMessageBox::No, &askedFirst);
            vendors->btnCombineVendors->click();
            // After No the grid must still stand on Old, since nothing was merged.
            afterNo = vendors->adsMaster->fieldByName(u"ID").asInteger();
            pickKeep();
            answerNextMessageBox(QMessageBox::Yes, &askedSecond);
            vendors->btnCombineVendors->click();
            // After Yes the grid must stand on Keep, because Old no longer exists.
            afterYes = vendors->adsMaster->fieldByName(u"ID").asInteger();
            vendors->btnOk->click();
        });
        QVERIFY(s.trigger(QStringLiteral("Vendors1")));
        // The question names both vendors in double quotes; on failure the whole text is printed.
        QVERIFY2(askedFirst.contains(QStringLiteral("\"ZVP Old\"")) &&
                     askedFirst.contains(QStringLiteral("\"ZVP Keep\"")),
                 qPrintable(askedFirst));
        // The second question, answered Yes, must read the same as the first.
        QCOMPARE(askedSecond, askedFirst);
        QCOMPARE(afterNo, old.toLongLong());
        QCOMPARE(afterYes, keep.toLongLong());
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_vendor where id = $1"), {old}),
            QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("select vendor_id from mossbridge.nw_orgbox where id = $1"),
                       {office}),
                 keep);
        // frmEditCar() must exist and have VendorsChanged set, so the car editor reloads its
        // vendor lists.
        QVERIFY(frmEditCar() && frmEditCar()->VendorsChanged);
    }

    // The Vendors tab's Action menu opens the same window.
    void vendorsTabOpensTheWindow()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Vendors")));
        QString shown;
        onNextModal<TfrmVendors>([&](TfrmVendors *vendors) {
            shown = vendors->windowTitle();
            // reject closes the window without OK; the test only needs the title.
            vendors->reject();
        });
        // actVendors is the Vendors tab's action that must open the same window as Tools >
        // Vendors...
        QVERIFY(s.trigger(QStringLiteral("actVendors")));
        QCOMPARE(shown, QStringLiteral("Vendors"));
    }

    // The organisation diagram's Save as a user does it, twice, in a folder holding one file
    // and one sub-folder: the name box starts empty each time, and Enter saves under the name
    // typed there, touching nothing else (the second Save offered the first one's name, and
    // Enter took the folder's first entry in its place and went into the sub-folder).
    void diagramSaveTakesTheTypedNameOnEnter()
    {
        const QString vendor = addVendor(QStringLiteral("ZVP Diagram"));
        addOrgbox(vendor, 1, QStringLiteral("ZVP Diagram Office"));
        const QString folder = m_home.filePath(QStringLiteral("diagrams"));
        // The folder holds one file and one sub-folder. These are exactly the two entries that an
        // Enter which ignored the typed name could have taken in its place.
        fk::test::WriteFile(folder + QStringLiteral("/Older.jpg"), "an older picture");
        fk::test::WriteFile(folder + QStringLiteral("/QIF/TARN.qif"), "!Type:Bank\n");
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QStringList offered;
        QList<FileDialogEnter> enters;
        // Records what the name box holds before anything is typed, types the name, then lets
        // PressEnterInFileDialog press Enter and report whether the dialog stayed in a folder.
        const auto save = [&](TfrmDiagram *diagram, const QString &name) {
            onNextModal<QFileDialog>([&, name](QFileDialog *dialog) {
                // Set on every dialog, so the second Save starts from the same folder as the
                // first.
                dialog->setDirectory(folder);
                auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                offered << box->text();
                QTest::keyClicks(box, name);
                enters << fk::test::PressEnterInFileDialog(
                    dialog, {QStringLiteral("Older.jpg"), QStringLiteral("QIF")});
            });
            // btnPrint is the diagram's Save, which opens the file dialog handled above.
            diagram->btnPrint->click();
        };
        QVERIFY(vendorDiagram(s, vendor, [&](TfrmDiagram *diagram) {
            save(diagram, QStringLiteral("Org chart"));
            save(diagram, QStringLiteral("Org chart 2"));
        }));
        // Both boxes started empty; the second Save must not offer "Org chart".
        QCOMPARE(offered, (QStringList{QString(), QString()}));
        QCOMPARE(enters.size(), 2);
        for (const FileDialogEnter &enter : std::as_const(enters))
            QVERIFY2(enter.stayedIn.isEmpty(), qPrintable(enter.stayedIn));
        // Exactly three files: the untouched Older.jpg plus each typed name with ".jpg" added.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("Older.jpg"), QStringLiteral("Org chart 2.jpg"),
                              QStringLiteral("Org chart.jpg")}));
        // The format is read from the file's content by QImageReader, so this checks the data as
        // well as the name.
        for (const QString &saved : {QStringLiteral("Org chart.jpg"), QStringLiteral("Org chart 2.jpg")})
            QCOMPARE(QImageReader(folder + u'/' + saved).format(), QByteArray("jpeg"));
        QFile older(folder + QStringLiteral("/Older.jpg"));
        QVERIFY(older.open(QIODevice::ReadOnly));
        // Older.jpg still holds its original bytes: neither save overwrote it.
        QCOMPARE(older.readAll(), QByteArray("an older picture"));
        // Nothing was saved into the sub-folder, and the file already in it is untouched.
        QCOMPARE(QDir(folder + QStringLiteral("/QIF")).entryList(QDir::Files),
                 QStringList{QStringLiteral("TARN.qif")});
    }

    // The diagram saved under a name whose extension names a format is written in that format
    // whatever type the dialog shows ("Org.bmp" with the JPEG type held JPEG data), and its
    // mail reaches the desktop's mail client (the real xdg-email and a registered client)
    // with the attachment named "diagram.jpg" (it had been named like "m-pciDJV.jpg").
    void diagramFilesAreWhatTheirNamesSay()
    {
        const QString vendor = addVendor(QStringLiteral("ZVP Files"));
        addOrgbox(vendor, 1, QStringLiteral("ZVP Files Office"));
        const QString folder = m_home.filePath(QStringLiteral("diagram-files"));
        QVERIFY(QDir().mkpath(folder));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // Stands as the desktop's mail client and records each start with its arguments, so the
        // Fax button's mail can be checked.
        MailtoHandler client(QStringLiteral("mailclient"));
        const auto save = [&](TfrmDiagram *diagram, const QString &name, int type) {
            onNextModal<QFileDialog>([&, name, type](QFileDialog *dialog) {
                dialog->setDirectory(folder);
                auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                QVERIFY(types);
                // The type chosen with the keyboard, as a user may.
                QTest::keyClick(types, type == 0 ? Qt::Key_Up : Qt::Key_Down);
                QCOMPARE(types->currentIndex(), type);
                auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QTest::keyClicks(box, name);
                // Return in the name box accepts the dialog, the way a user would save.
                QTest::keyClick(box, Qt::Key_Return);
            });
            diagram->btnPrint->click();
        };
        QVERIFY(vendorDiagram(s, vendor, [&](TfrmDiagram *diagram) {
            // The third save, which has no extension, shows that index 1 gives ".bmp". So
            // "Org.bmp" is saved with the other type and "Org.jpg" with BMP, and each name's
            // extension must win over the type.
            save(diagram, QStringLiteral("Org.bmp"), 0);
            save(diagram, QStringLiteral("Org.jpg"), 1);
            save(diagram, QStringLiteral("Org chart"), 1);
            // btnFax mails the diagram through the desktop's mail client, not through a file
            // dialog.
            diagram->btnFax->click();
        }));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("Org chart.bmp"), QStringLiteral("Org.bmp"),
                              QStringLiteral("Org.jpg")}));
        QCOMPARE(QImageReader(folder + QStringLiteral("/Org.bmp")).format(), QByteArray("bmp"));
        QCOMPARE(QImageReader(folder + QStringLiteral("/Org.jpg")).format(), QByteArray("jpeg"));
        QCOMPARE(QImageReader(folder + QStringLiteral("/Org chart.bmp")).format(),
                 QByteArray("bmp"));
        // The client starts outside this thread of control, so the test polls for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(client.starts().size(), 1, 30000);
        const QStringList attached = MailtoHandler::attachments(client.starts().constFirst());
        QCOMPARE(attached.size(), 1);
        // The attachment has the fixed name "diagram.jpg" and holds JPEG data, whichever types
        // were used in the saves before it.
        QCOMPARE(QFileInfo(attached.constFirst()).fileName(), QStringLiteral("diagram.jpg"));
        QCOMPARE(QImageReader(attached.constFirst()).format(), QByteArray("jpeg"));
    }

    // The car editor's "+" beside the adjuster: a new adjuster of the car's vendor, which
    // the car then names (and its filing entity is cleared).
    void carEditorAddsAnAdjuster()
    {
        const QString vendor = addVendor(QStringLiteral("ZVP Car Vendor"));
        const QString office = addOrgbox(vendor, 1, QStringLiteral("ZVP Car Office"));
        const QString adjuster = addOrgbox(vendor, 3, QStringLiteral("ZVP Car Adjuster"));
        // Makes the adjuster belong to the office, and the car names both: the adjuster as
        // ADJUSTER_ID and the office as FILING_ID.
        m_h->exec(QStringLiteral("insert into mossbridge.nw_orgbox_relationship values ($1, $2)"),
                  {office, adjuster});
        const QString car = value(
            QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                           "ctrl_num, claim_num, action_pending, adjuster_id, filing_id) values "
                           "($1, $1, 0, 'ZVP-1', 1, $2, $3) returning id"),
            {m_network, adjuster, office});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TfrmMDIChildData *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        // Refreshes the list so it shows the car inserted after login; pickRow then selects it for
        // actEdit.
        list->ExecuteAction(list->actRefreshData);
        QVERIFY(s.pickRow(QStringLiteral("ID"), car.toLongLong()));
        // carFiling starts as non-null text, so isNull passes only if the script really read a
        // null FILING_ID.
        QVariant added, carAdjuster, carFiling = QStringLiteral("unchanged");
        QString preset;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            onNextModal<TfrmEditOrgbox>([&](TfrmEditOrgbox *orgbox) {
                // Records the type and vendor the orgbox editor was preset with before anything is
                // typed; the expected "ADJUSTER/ZVP Car Vendor" is the car's vendor.
                preset = orgbox->cmbType->currentText() + QLatin1Char('/') +
                         orgbox->adsMaster->fieldByName(u"NAME_FOR_TITLE").asString();
                QTest::keyClicks(orgbox->txtName, QStringLiteral("ZVP New Adjuster"));
                orgbox->btnOk->click();
                // Key is read after OK, when it holds the new orgbox's id.
                added = orgbox->Key;
            });
            editor->btnAddAdjuster->click();
            // Both fields are read before Cancel, so they show the editor's record right after the
            // add. Cancel keeps the car itself from being saved.
            carAdjuster = editor->adsMaster->fieldByName(u"ADJUSTER_ID").value();
            carFiling = editor->adsMaster->fieldByName(u"FILING_ID").value();
            editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(added.isValid());
        QCOMPARE(preset, QStringLiteral("ADJUSTER/ZVP Car Vendor"));
        QCOMPARE(carAdjuster.toLongLong(), added.toLongLong());
        QVERIFY(carFiling.isNull());
        // The stored row must have type 3, the car's vendor and the typed name.
        QCOMPARE(value(QStringLiteral("select type || '/' || vendor_id || '/' || name from "
                                      "mossbridge.nw_orgbox where id = $1"),
                       {added.toString()}),
                 QStringLiteral("3/%1/ZVP New Adjuster").arg(vendor));
    }
};

QTEST_MAIN(TestVendorsProgram)
#include "test_vendors_program.moc"
