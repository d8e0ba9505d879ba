// The claims import from the car editor in the whole program: the "..." button shows the import
// window for the car's claim, "Go" fetches the estimates and pictures from the stand-in claims
// site into the car's folder, and the editor places the pictures into the car's slots and stores
// everything in the document repository on the real application server. A later import for
// another car never takes over the files of the earlier one.

#include "claimssitepeer.h"
#include "harness/programsession.h"

#include "platform/net/dataset.h"
#include "workflow/carphotos.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmemitchell.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using BoxScript = fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

const QString kSiteUser = QStringLiteral("claims-fixture");
const QString kSitePassword = QStringLiteral("Fixture-Claims-Pw-2");
// The claim the stand-in site holds (estimates and three pictures).
const QString kClaim = QStringLiteral("24-0042 A&B/7");

} // namespace

class TestClaimsImportProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    std::unique_ptr<ClaimsSitePeer> m_site;
    QTemporaryDir m_home;
    TestUser m_user;
    QString m_net, m_office, m_adjuster, m_pool;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    static QString n(qint64 v) { return QString::number(v); }

    // An active car of the test's network with the claim number.
    qint64 car(const QString &claim, const QString &vin) const
    {
        return value(QStringLiteral(
                         "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                         "ctrl_num, claim_num, year, make, model, vin, filing_id, adjuster_id, "
                         "disposition_id, pool_id, pickup_date, action_pending, isvalid) values "
                         "($1, $1, nextval('mossbridge.seq_nw_assignment') + 80000, $2, 2020, "
                         "'MAZDA', 'CX-5', $3, $4, $5, 1, $6, current_date, 1, 1) returning id"),
                     {m_net, claim, vin, m_office, m_adjuster, m_pool})
            .toLongLong();
    }
    QString repoFolder(qint64 id) const
    {
        return m_h->repositoryDir() + u'/' + carphotos::kOwnArea + u'/' + n(id);
    }
    QStringList repoFiles(qint64 id) const
    {
        return QDir(repoFolder(id)).entryList(QDir::Files, QDir::Name);
    }
    QStringList pictures(qint64 id) const
    {
        return m_h
            ->query(QStringLiteral("select picture1, picture2, picture3, picture4 from "
                                   "mossbridge.nw_assignment where id = $1"),
                    {n(id)})
            .value(0);
    }

    // Opens the car in the editor (Edit of the Active tab), clicks the claims-import button,
    // runs onWindow on the import window, then closes the editor with OK.
    void importInEditor(ProgramSession &s, qint64 id, std::function<void(TfrmEmitchell *)> onWindow,
                        QString *cacheFolder = nullptr)
    {
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        bool ran = false;
        onNextModal<TfrmEditCar>(
            [&](TfrmEditCar *editor) {
                ran = true;
                QVERIFY(editor->btnClaimsImport->isVisible());
                QVERIFY(editor->btnClaimsImport->isEnabled());
                bool shown = false;
                onNextModal<TfrmEmitchell>(
                    [&](TfrmEmitchell *window) {
                        shown = true;
                        // Kept above the editor by the window manager.
                        QVERIFY(window->windowHandle());
                        QCOMPARE(window->windowHandle()->transientParent(), editor->windowHandle());
                        onWindow(window);
                    },
                    60000);
                QTest::mouseClick(editor->btnClaimsImport, Qt::LeftButton);
                QVERIFY(shown);
                if (cacheFolder)
                    *cacheFolder = editor->CacheFolder();
                QTest::mouseClick(editor->btnOk, Qt::LeftButton);
            },
            120000);
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(ran);
        QVERIFY(s.returnToList(list));
    }

    static void pressGo(TfrmEmitchell *window)
    {
        QVERIFY(window->Button1->isEnabled());
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        // The window closes itself when the run has ended.
        QVERIFY(QTest::qWaitFor([window] { return !window->isVisible(); }, 60000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("claims"),
                                            QStringLiteral("Claims-Import-26"));
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        m_net = orgs.net;
        m_office = orgs.office;
        m_adjuster = orgs.adjuster;
        m_pool = orgs.pool;
        m_site = std::make_unique<ClaimsSitePeer>(kSiteUser, kSitePassword);
        QVERIFY(m_site->port() > 0);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_claims_site (network_id, base_url, "
                                 "organization_code, account_name, account_password) values ($1, "
                                 "$2, 'AP', $3, $4)"),
                  {m_net, m_site->baseUrl(), kSiteUser, kSitePassword});
    }

    void cleanupTestCase()
    {
        if (!m_h)
            return;
        for (const QStringList &c : m_h->query(
                 QStringLiteral("select id from mossbridge.nw_assignment where vin like 'CI26-%'")))
            QDir(repoFolder(c.value(0).toLongLong())).removeRecursively();
        m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where vin like 'CI26-%'"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_claims_site where network_id = $1"),
                  {m_net});
        ProgramSession::DropUser(*m_h, m_user);
    }

    // The estimates and the three pictures of the claim go through the car's folder into its
    // slots and the repository.
    void importsTheClaimIntoTheCar()
    {
        const qint64 id = car(kClaim, QStringLiteral("CI26-WHOLE"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        QString folder;
        importInEditor(
            s, id,
            [&](TfrmEmitchell *window) {
                QCOMPARE(window->ClaimNumber(), kClaim);
                pressGo(window);
                QCOMPARE(window->Pictures().size(), 3);
            },
            &folder);

        QVERIFY(boxes.saw(QStringLiteral("Would you like to replace car photos with new ones?")));
        QVERIFY(boxes.saw(QStringLiteral("Successfully uploaded 3.")));
        QVERIFY(boxes.saw(QStringLiteral("Successfully uploaded PDF estimate.")));
        QVERIFY(boxes.saw(QStringLiteral("Successfully uploaded Text estimate.")));
        // The pictures taken are among the car's photos of that opening; the estimate the
        // import downloaded stays in the import's own folder.
        QVERIFY(!folder.isEmpty());
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Photo_1.jpg"))));
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("E5123_estimate.pdf"))));

        QCOMPARE(pictures(id),
                 (QStringList{QStringLiteral("Photo_1.jpg"), QStringLiteral("Photo_2.jpg"),
                              QStringLiteral("Photo_3.jpg"), QString()}));
        const QStringList files = repoFiles(id);
        for (const QString &photo : {QStringLiteral("Photo_1.jpg"), QStringLiteral("Photo_2.jpg"),
                                     QStringLiteral("Photo_3.jpg")})
            QVERIFY2(files.contains(photo), qPrintable(files.join(u',')));
        // Both estimates stored as new files of type "Estimate".
        const QString estimate = QStringLiteral("Estimate_\\d+.*\\.%1$");
        QCOMPARE(files.filter(QRegularExpression(estimate.arg(QStringLiteral("pdf")))).size(), 1);
        QCOMPARE(files.filter(QRegularExpression(estimate.arg(QStringLiteral("txt")))).size(), 1);
    }

    // Pictures the user does not take never show or mail as the car's photos (the car has a
    // stored photo of the same name); the estimates taken show in "Other Files" at once.
    void refusedPicturesStayApartAndEstimatesListAtOnce()
    {
        const qint64 id = car(kClaim, QStringLiteral("CI26-REFUSED"));
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set picture1 = 'Photo_1.jpg' "
                                 "where id = $1"),
                  {n(id)});
        const QString stored = repoFolder(id) + QStringLiteral("/Photo_1.jpg");
        {
            QDir().mkpath(repoFolder(id));
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(Qt::darkGreen);
            QVERIFY(photo.save(stored, "JPG"));
        }
        QFile storedFile(stored);
        QVERIFY(storedFile.open(QIODevice::ReadOnly));
        const QByteArray storedBytes = storedFile.readAll();

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        boxes.answer(QStringLiteral("Would you like to replace car photos"), QMessageBox::No);
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        QByteArray cached;
        QStringList otherFiles;
        bool slotShown = false;
        onNextModal<TfrmEditCar>(
            [&](TfrmEditCar *editor) {
                onNextModal<TfrmEmitchell>([](TfrmEmitchell *window) { pressGo(window); }, 60000);
                QTest::mouseClick(editor->btnClaimsImport, Qt::LeftButton);
                QFile f(QDir(editor->CacheFolder()).filePath(QStringLiteral("Photo_1.jpg")));
                if (f.open(QIODevice::ReadOnly))
                    cached = f.readAll();
                auto *slot1 = editor->findChild<QLabel *>(QStringLiteral("imgPic1"));
                slotShown = slot1 && !slot1->pixmap().isNull();
                QListWidget *list = editor->pgPhotos->lbOtherFiles;
                for (int i = 0; i < list->count(); ++i)
                    otherFiles << TCarPhotosPage::RowFile(list->item(i)).name;
                QTest::mouseClick(editor->btnOk, Qt::LeftButton);
            },
            120000);
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(s.returnToList(list));
        QVERIFY(boxes.saw(QStringLiteral("Would you like to replace car photos with new ones?")));
        QVERIFY(!boxes.saw(QStringLiteral("Successfully uploaded 3.")));
        // The slot shows the car's stored photo, not the downloaded one.
        QCOMPARE(cached, storedBytes);
        QVERIFY(slotShown);
        QCOMPARE(pictures(id).value(0), QStringLiteral("Photo_1.jpg"));
        QCOMPARE(otherFiles.filter(QRegularExpression(QStringLiteral("_Estimate_"))).size(), 2);
        QCOMPARE(repoFiles(id).filter(QStringLiteral("_Estimate_")).size(), 2);
    }

    // A new car that is cancelled goes, and the estimates imported for it go with it.
    void aCancelledNewCarTakesItsEstimatesAway()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        boxes.answer(QStringLiteral("Would you like to replace car photos"), QMessageBox::No);
        boxes.answer(QStringLiteral("Do you want to"), QMessageBox::Yes);
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        qint64 id = 0;
        QStringList duringEdit;
        onNextModal<TfrmEditCar>(
            [&](TfrmEditCar *editor) {
                id = editor->adsMaster->fieldByName(u"ID").asInteger();
                if (editor->adsMaster->state() == net::Dataset::State::Browse)
                    editor->adsMaster->edit();
                editor->adsMaster->fieldByName(u"CLAIM_NUM").setAsString(kClaim);
                editor->adsMaster->fieldByName(u"VIN").setAsString(QStringLiteral("CI26-NEWCAR"));
                onNextModal<TfrmEmitchell>([](TfrmEmitchell *window) { pressGo(window); }, 60000);
                QTest::mouseClick(editor->btnClaimsImport, Qt::LeftButton);
                duringEdit = repoFiles(id);
                QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
            },
            120000);
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actAdd")));
        QVERIFY(s.returnToList(list));
        QVERIFY(id > 0);
        QVERIFY2(duringEdit.filter(QStringLiteral("_Estimate_")).size() == 2,
                 qPrintable(duringEdit.join(u',') + u'|' + boxes.seen()));
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_assignment where id = $1"),
                  {n(id)}),
            QStringLiteral("0"));
        QVERIFY2(repoFiles(id).isEmpty(), qPrintable(repoFiles(id).join(u',')));
    }

    // After an import for one car, the import for another whose claim the site does not know,
    // or one cancelled before "Go", hands nothing to that car.
    void anotherCarNeverTakesTheEarlierFiles()
    {
        const qint64 first = car(kClaim, QStringLiteral("CI26-FIRST"));
        const qint64 other = car(QStringLiteral("NOT-ON-SITE-26"), QStringLiteral("CI26-OTHER"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        importInEditor(s, first, [&](TfrmEmitchell *window) { pressGo(window); });
        QVERIFY(boxes.saw(QStringLiteral("Successfully uploaded 3.")));

        boxes.texts.clear();
        importInEditor(s, other, [&](TfrmEmitchell *window) {
            QVERIFY(window->Pictures().isEmpty());
            pressGo(window);
        });
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Did not find RO# NOT-ON-SITE-26")});

        importInEditor(s, other, [&](TfrmEmitchell *window) {
            QTest::mouseClick(window->btnCancel, Qt::LeftButton);
        });
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Did not find RO# NOT-ON-SITE-26")});
        QCOMPARE(pictures(other), (QStringList{QString(), QString(), QString(), QString()}));
        QVERIFY(repoFiles(other).isEmpty());
    }
};

QTEST_MAIN(TestClaimsImportProgram)
#include "test_claimsimport_program.moc"
