// The car list window on the real application server, driven offscreen: the first open
// with the user's network and the first sub-filter, another sub-filter, the detail row and
// comments of the current car, and the re-read of one row that keeps the selection.

#include "harness/harness.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmchildcardata.h"
#include "workflow/subfiltermenuitem.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using fk::test::Harness;

namespace {
// Errors the windows would show; a test fails on any.
class RecordingMessages : public TFormMessages
{
public:
    QStringList errors;
    // Answers every confirmation with no.
    bool confirm(QWidget *, const QString &, const QString &) override { return false; }
    // Warnings are recorded just as errors are, so cleanup fails a test on either one.
    void error(QWidget *, const QString &, const QString &text) override { errors.append(text); }
    void warning(QWidget *, const QString &, const QString &text) override { errors.append(text); }
};
}  // namespace

class TestFrmChildCarData : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // This folder holds the fendrake.ini that TdmMain is given.
    QTemporaryDir m_dir;
    std::unique_ptr<TdmMain> m_dm;
    RecordingMessages m_messages;
    qint64 m_net = 0;
    // These are the ids of the seeded car that needs attention and the seeded car with new notes.
    // Several tests locate them.
    qint64 m_attentionCar = 0;
    qint64 m_notesCar = 0;

    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

    // Inserts a car that belongs to the DEMO network both as origin and as network, located at
    // Dallas, TX 75201 with business_location 1, and returns the new row's id.
    qint64 insertCar(const QString &claim, int attention, int newNotes) const
    {
        return m_h->query(QStringLiteral(
            "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, "
            "make, model, year, needs_attention, new_notes, location_city, location_state, location_zip, "
            "business_location) values ($1, $1, 0, $2, 'TOYOTA', 'CAMRY', 2021, $3, $4, 'Dallas', 'TX', "
            "'75201', 1) returning id"),
            {QString::number(m_net), claim, QString::number(attention), QString::number(newNotes)})
            .value(0).value(0).toLongLong();
    }

    // Counts the view with the same network predicate that the window's Security macro holds.
    // extra is appended inside the WHERE clause, for example " and needs_attention = 1".
    qint64 expected(const QString &extra = QString()) const
    {
        return scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_new_assignment "
                                     "where (network_id = $1 or origin_network_id = $1)") + extra,
                      {QString::number(m_net)});
    }

    // FormActivate is called directly after show(), so the data opens without depending on the
    // window getting activated.
    std::unique_ptr<TfrmChildCarData> openWindow()
    {
        auto w = std::make_unique<TfrmChildCarData>();
        w->resize(1400, 900);
        w->show();
        w->FormActivate();
        return w;
    }

private slots:
    void init() { m_messages.errors.clear(); }
    void cleanup()
    {
        // Fails the test if any error or warning was recorded during it.
        QVERIFY2(m_messages.errors.isEmpty(), qPrintable(m_messages.errors.join(QStringLiteral("; "))));
    }

    void initTestCase()
    {
        m_h = std::make_unique<Harness>();
        QVERIFY(m_dir.isValid());
        m_net = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'DEMO'"));
        // The user insert does nothing on conflict, so reruns keep the user, and set_password then
        // sets the password on every run.
        m_h->exec(QStringLiteral("insert into mossbridge.app_users (username, logindomain, fullname) "
                                 "values ('carlistwin', 'DEMO', 'Car List Window') on conflict do nothing"));
        m_h->query(QStringLiteral("select mossbridge.set_password(id, 'Car-List-Win-7') from mossbridge.app_users "
                                  "where username = 'carlistwin' and logindomain = 'DEMO'"));
        // Seeds three plain cars, one that needs attention and one with new notes. Only the
        // attention car gets a comment.
        for (int i = 0; i < 3; ++i)
            insertCar(QStringLiteral("CARWIN-%1").arg(i), 0, 0);
        m_attentionCar = insertCar(QStringLiteral("CARWIN-ATT"), 1, 0);
        m_notesCar = insertCar(QStringLiteral("CARWIN-NOTES"), 0, 1);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_comment (assignment_id, username, cmts) "
                                 "values ($1, 'seed', 'First note')"),
                  {QString::number(m_attentionCar)});

        // Messages are redirected before TdmMain exists, so errors raised during login are
        // recorded too.
        setFormMessages(&m_messages);
        ucl::InitRunFolders(QStringLiteral("fendrake"));
        qputenv("FK_CA_FILE", m_h->caFile().toUtf8());
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(QStringLiteral("DEMO"), QStringLiteral("carlistwin"));
        cs.SetUserCode(QStringLiteral("Car-List-Win-7"));
        m_dm = std::make_unique<TdmMain>(nullptr, m_dir.filePath(QStringLiteral("fendrake.ini")));
        QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
        m_dm->Activate();
        QVERIFY(login.wait(20000) || login.size() == 1);
        // The first argument of the signal tells whether the login succeeded; the second is shown
        // as the failure text.
        QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));
        m_dm->LoggedIn = true;
        qvUser().NetworkID = qint32(m_net);
    }

    void cleanupTestCase()
    {
        // Disconnects and frees the data module before the run folders are removed and the seeded
        // CARWIN rows are deleted.
        if (m_dm)
            m_dm->Disconnect();
        m_dm.reset();
        ucl::RemoveRunFolders();
        setFormMessages(nullptr);
        if (m_h)
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CARWIN-%'"));
    }

    void firstOpenUsesTheNetworkAndTheFirstSubFilter()
    {
        auto w = openWindow();
        net::Dataset *master = w->adsMaster;
        QVERIFY(master->isActive());
        // %1 is the DEMO network id, used twice. A SubFilter of "(1=1)" is the unfiltered "All"
        // entry that the button shows.
        QCOMPARE(master->macro(u"Security"),
                 QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(m_net));
        QCOMPARE(master->macro(u"SubFilter"), QStringLiteral("(1=1)"));
        QCOMPARE(qint64(master->recordCount()), expected());
        auto *btn = w->findChild<QToolButton *>(QStringLiteral("btnSubFilter"));
        QVERIFY(btn);
        QCOMPARE(btn->text(), QStringLiteral("All"));
        auto *grid = w->findChild<data::DBGrid *>(QStringLiteral("gridMain"));
        QVERIFY(grid);
        // The grid's rows match the dataset, and exactly one row is selected after the first open.
        QCOMPARE(grid->model()->rowCount(), master->recordCount());
        QCOMPARE(grid->selectedCount(), 1);
        QVERIFY(w->adsDetail->isActive());
        QVERIFY(w->adsTracking->isActive());
    }

    void subFilterNarrowsAndSurvivesARefresh()
    {
        auto w = openWindow();
        // AddSubFilter adds a second action to popSubFilter after "All", and triggering that
        // action renames the button.
        TSubFilterMenuItem *attention =
            w->AddSubFilter(QStringLiteral("Needs Attention"), QStringLiteral("needs_attention=1"));
        auto *menu = w->findChild<QMenu *>(QStringLiteral("popSubFilter"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        attention->trigger();
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("Needs Attention"));
        QCOMPARE(qint64(w->adsMaster->recordCount()), expected(QStringLiteral(" and needs_attention = 1")));
        // The filtered count must be strictly smaller, which the three plain seeded cars
        // guarantee.
        QVERIFY(w->adsMaster->recordCount() < expected());
        // A later refresh (the timer's, or F5) keeps the chosen sub-filter.
        w->RefreshData(false);
        QCOMPARE(w->adsMaster->macro(u"SubFilter"), QStringLiteral("needs_attention=1"));
        QCOMPARE(qint64(w->adsMaster->recordCount()), expected(QStringLiteral(" and needs_attention = 1")));
    }

    void detailAndCommentsFollowTheCurrentCar()
    {
        auto w = openWindow();
        // Locating the attention car moves the detail dataset to the same ID. Its computed fields
        // then give "Action Pending", "Dallas, TX 75201" and "Business" for business_location 1.
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_attentionCar));
        QCOMPARE(w->adsDetail->fieldByName(u"ID").asInteger(), m_attentionCar);
        QCOMPARE(w->adsDetail->fieldByName(u"CLOSED_LABEL").asString(), QStringLiteral("Action Pending"));
        QCOMPARE(w->adsDetail->fieldByName(u"LOCATION_CITY_STATE_ZIP").asString(), QStringLiteral("Dallas, TX 75201"));
        QCOMPARE(w->adsDetail->fieldByName(u"BUSINESS_OR_RESIDENTIAL").asString(), QStringLiteral("Business"));
        auto *label = w->findChild<QLabel *>(QStringLiteral("lblNeedsAttention"));
        QVERIFY(label && label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        auto *make = w->findChild<QLabel *>(QStringLiteral("dbtMAKE"));
        QVERIFY(make);
        QCOMPARE(make->text(), QStringLiteral("TOYOTA"));
        // The comment seeded in initTestCase makes at least one tracking row.
        const int before = w->adsTracking->recordCount();
        QVERIFY(before >= 1);

        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_comment (assignment_id, username, cmts) "
                                 "values ($1, 'other', 'Added on the server')"),
                  {QString::number(m_attentionCar)});
        // ReopenDetail re-reads the comments, so the row added on the server appears both in the
        // dataset and in gridDetail.
        w->ReopenDetail();
        QCOMPARE(w->adsTracking->recordCount(), before + 1);
        auto *grid = w->findChild<data::DBGrid *>(QStringLiteral("gridDetail"));
        QVERIFY(grid);
        QCOMPARE(grid->model()->rowCount(), before + 1);

        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_notesCar));
        // Moving to a car that does not need attention takes the bold away from the label.
        QVERIFY(!label->font().bold());
    }

    void refreshCurrentRowReadsOneRowAndKeepsTheSelection()
    {
        auto w = openWindow();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_attentionCar));
        w->gridMain->clearSelection();
        w->gridMain->selectCurrentRow();
        // Both cars are changed on the server, but RefreshCurrentRow must read back only the
        // current one. The other row keeps CAMRY, while the row position, the single selection and
        // the detail follow COROLLA.
        const int recNo = w->adsMaster->recNo();
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set model = 'COROLLA' where id = $1"),
                  {QString::number(m_attentionCar)});
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set model = 'PRIUS' where id = $1"),
                  {QString::number(m_notesCar)});
        w->RefreshCurrentRow();
        QCOMPARE(w->adsMaster->recNo(), recNo);
        QCOMPARE(w->adsMaster->fieldByName(u"MODEL").asString(), QStringLiteral("COROLLA"));
        QCOMPARE(w->adsMaster->lookup(QStringLiteral("ID"), {m_notesCar}, QStringLiteral("MODEL")).toString(),
                 QStringLiteral("CAMRY"));
        QCOMPARE(w->gridMain->selectedCount(), 1);
        QCOMPARE(w->adsDetail->fieldByName(u"MODEL").asString(), QStringLiteral("COROLLA"));
    }

    // With a local filter on, activating the window goes to the first row that passes.
    void activationWithLocalFilterGoesToTheFirstRow()
    {
        auto w = openWindow();
        // Only the car with new notes fails this filter, so at least two rows pass and they are
        // fewer than the total.
        w->adsMaster->setFilter(QStringLiteral("NEW_NOTES = 0"));
        w->adsMaster->setFiltered(true);
        QVERIFY(w->adsMaster->recordCount() >= 2);
        QVERIFY(w->adsMaster->recordCount() < w->adsMaster->totalRecordCount());
        // The dataset is left on the last row, and the deactivation followed by an activation must
        // bring it back to row 1.
        w->adsMaster->last();
        w->FormDeactivate();
        w->FormActivate();
        QCOMPARE(w->adsMaster->recNo(), 1);
    }

    void newNotesRowsAreAqua()
    {
        auto w = openWindow();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_notesCar));
        const int row = w->adsMaster->currentRow();
        // A new-notes row paints cyan when not selected, and dark blue with cyan text when
        // selected. Other rows return an invalid background, which means the grid's default is
        // used.
        const data::GridCellColors plain = w->gridMain->cellColors(row, 0, false);
        QCOMPARE(plain.background, QColor(Qt::cyan));
        const data::GridCellColors selected = w->gridMain->cellColors(row, 0, true);
        QCOMPARE(selected.background, QColor(Qt::darkBlue));
        QCOMPARE(selected.foreground, QColor(Qt::cyan));
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), m_attentionCar));
        QVERIFY(!w->gridMain->cellColors(w->adsMaster->currentRow(), 0, false).background.isValid());
        // If FK_CARLIST_SHOT names a file, the window is saved there with row 2 current.
        const QString shot = qEnvironmentVariable("FK_CARLIST_SHOT");
        if (!shot.isEmpty()) {
            w->adsMaster->setRecNo(2);
            QVERIFY(w->grab().save(shot));
        }
    }
};

QTEST_MAIN(TestFrmChildCarData)
#include "test_frmchildcardata.moc"
