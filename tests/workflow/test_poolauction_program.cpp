// A car's pool, auction and award in the whole program, logged in against the real
// application server: the New Assignments tab assigns a car to its nearest pool and sends it
// to the partner system, prints the network's copy on "DefaultReport" (the CUPS test queue
// fk-pdf) and faxes the pool's copy; a send the partner system refuses leaves the car as it
// was; Needs Pickup marks the car picked up; the start dialog refuses a close before the
// start and opens a partner auction; the award mails the pool through the desktop's mail
// client, which here hands the message to the loopback SMTP peer.

#include "harness/programsession.h"
#include "output/cupsjobs.h"

#include "frame/dmmain.h"
#include "frame/frmconfiguration.h"
#include "frame/frmmain.h"
#include "frame/ucl/profile.h"
#include "output/dlgfilter.h"
#include "output/email.h"
#include "platform/data/dbdateedit.h"
#include "platform/data/dbgrid.h"
#include "platform/mail/mailclient.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/settings/inifile.h"
#include "platform/settings/registry.h"
#include "platform/transfer/smtppeer.h"
#include "workflow/frmassigntopool.h"
#include "workflow/frmawardcar.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmstartauction.h"
#include "workflow/poolauction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// Answers every message box while it lives: Yes where it asks, else OK; keeps the texts.
class BoxAnswerer : public QObject
{
public:
    // Every message-box text seen, in the order the timer found them; saw() searches these, and
    // tests may clear them between steps.
    QStringList texts;
    BoxAnswerer()
    {
        // The timer is a child of the answerer, so answering stops when the answerer goes out of
        // scope; each 20 ms tick inspects the active modal widget.
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [this] {
            // Modal widgets that are not message boxes, such as the program's own dialogs, are
            // left to the onNextModal handlers.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A box can remain the active modal widget for a moment after it is hidden; skipping
            // it keeps one text from being recorded twice.
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            // Yes wins over OK, so every question is answered affirmatively; a box with neither
            // button is accepted directly.
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->accept();
        });
        timer->start();
    }
    // Substring match over all recorded texts, so callers check a fragment instead of the whole
    // wording.
    bool saw(const QString &part) const
    {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString &t) { return t.contains(part); });
    }
};

// Types text into an edit as a user would, over what it shows.
void type(QLineEdit *edit, const QString &text)
{
    // Selecting all first makes the typed keys replace what the edit shows rather than append to
    // it.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Runs check once it returns true (polled), then act; gives up after 20 s.
void when(QObject *owner, std::function<bool()> check, std::function<void()> act)
{
    // The timer belongs to owner, so if a dialog closes before the check turns true, the timer
    // goes with it and act never runs.
    auto *timer = new QTimer(owner);
    timer->setInterval(30);
    // Shared so every copy of the lambda updates one counter; each tick adds its 30 ms.
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, check, act, waited] {
        // After about 20000 ms of false checks act runs anyway, so the test reaches its own
        // assertions and fails there instead of hanging.
        if (!check() && (*waited += 30) < 20000)
            return;
        timer->stop();
        // deleteLater because the timer is being destroyed from inside its own timeout handler.
        timer->deleteLater();
        act();
    });
    timer->start();
}

// The desktop's mail client of the tests (standin_mailclient.py in place of xdg-email): it
// sends what the program hands it, as the user's Send would, through the SMTP peer at port.
TEmail::SettingsProvider mailClientSendingTo(int port)
{
    // The port travels through the environment, which the child mail script inherits; the returned
    // provider itself captures nothing.
    qputenv("FK_SMTP_PORT", QByteArray::number(port));
    return [] {
        // Starts from the program's default settings and changes only the compose program, so
        // everything else the program sets stays as TEmail::DefaultSettings gives it.
        mail::Client::Settings s = TEmail::DefaultSettings();
        s.composeProgram = qEnvironmentVariable("FK_SOURCE_DIR") +
                           QStringLiteral("/tests/workflow/standin_mailclient.py");
        return s;
    };
}

// Envelope recipients the SMTP peer recorded, sorted so comparisons do not depend on the order of
// the RCPT commands.
QStringList recipients(const QJsonObject &message)
{
    QStringList to;
    for (const QJsonValue &v : message.value(QStringLiteral("rcpt_tos")).toArray())
        to << v.toString();
    to.sort();
    return to;
}

// One field of the peer's parsed form of the message; a missing key or a non-string value gives an
// empty string.
QString parsed(const QJsonObject &message, const char *key)
{
    return message.value(QStringLiteral("parsed"))
        .toObject()
        .value(QString::fromLatin1(key))
        .toString();
}

} // namespace

// Each test logs in with its own ProgramSession against the one harness database; every row the
// tests seed carries a PA21 or AA21 prefix so cleanupTestCase can find and remove it.
class TestPoolAuctionProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Home directory handed to the program process in initTestCase; it must stay valid for the
    // whole run.
    QTemporaryDir m_home;
    // Test user created once and dropped in cleanupTestCase; its name and id appear in the
    // partner-call checks.
    TestUser m_user;
    // Id of the NWST network the user belongs to; every seeded car and pool is tied to it.
    qint64 m_net = 0;
    // The near pool shares ZIP 75201 with every car's default location and has partner id 9121;
    // the far pool, at 98101, has none.
    qint64 m_near = 0, m_far = 0;
    // Null until the own-pool test records the network's setting; an empty but non-null string
    // means there was none, and nullif turns it back into null on restore.
    QString m_savedOwnPool;

    // First column of the first row, as text; an empty result set gives an empty string because
    // QList::value returns a default out of range.
    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    static QString n(qint64 v) { return QString::number(v); }

    // Inserts an assignment for the NWST network in Dallas 75201 with isvalid and action_pending
    // set to 1 and returns its id; set is an SQL assignment list applied afterwards, so a test can
    // override vin, pool_id, dates or the network.
    qint64 car(const QString &claim, const QString &set) const
    {
        // ctrl_num is 880000 plus 100 per claim character plus the last character's code:
        // "PA21-NEAR" has 9 characters ending in 'R' (82), giving 880982, and the claims used here
        // all end up with different numbers.
        const qint64 id =
            value(
                QStringLiteral(
                    "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                    "ctrl_num, "
                    "claim_num, make, model, year, vin, location_address, location_city, "
                    "location_state, location_zip, isvalid, action_pending) values ($1, $1, "
                    "$2, $3, 'HONDA', 'CIVIC', 2019, '1HGCM82633A004352', '5 Elm Street', "
                    "'Dallas', 'TX', '75201', 1, 1) returning id"),
                {n(m_net), n(880000 + qint64(claim.size()) * 100 + claim.back().unicode()), claim})
                .toLongLong();
        // An empty set skips the update; set is pasted into the SQL as written, and only the id is
        // bound.
        if (!set.isEmpty())
            m_h->exec(QStringLiteral("update mossbridge.nw_assignment set ") + set +
                          QStringLiteral(" where id = $1"),
                      {n(id)});
        return id;
    }

    // Inserts an active pool whose city, state and coordinates come from the locate row for zip;
    // with no such row nothing is inserted, value() is empty and the id is 0. An empty partnerId
    // becomes null through nullif.
    qint64 pool(const QString &code, const QString &zip, const QString &partnerId) const
    {
        return value(
                   QStringLiteral(
                       "insert into mossbridge.nw_pool (network_id, code, pool_name, pool_city, "
                       "pool_state, pool_zip, pool_fax, pool_email, pool_email_manager, latitude, "
                       "longitude, glimmet_id, active) select $1, $2::text, $2::text || ' Yard', "
                       "l.city, "
                       "l.state, l.zip_code, '(214) 555-0121', lower($2::text) || "
                       "'@pools.example.org', "
                       "'boss.' || lower($2::text) || '@pools.example.org', l.latitude, "
                       "l.longitude, "
                       "nullif($4, '')::bigint, 1 from mossbridge.locate l where l.zip_code = $3 "
                       "returning id"),
                   {n(m_net), code, zip, partnerId})
            .toLongLong();
    }

private slots:
    // Runs once before every test: the process environment, the user and both pools are shared by
    // all test functions.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("poolauction"),
                                       QStringLiteral("Pool-Auction-21"));
        // The network the user was created in, looked up by its code.
        m_net = value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"))
                    .toLongLong();
        m_near = pool(QStringLiteral("AA21N"), QStringLiteral("75201"), QStringLiteral("9121"));
        m_far = pool(QStringLiteral("AA21F"), QStringLiteral("98101"), QString());
        // A zero id means the zip had no locate row and the pool was not created.
        QVERIFY(m_near > 0 && m_far > 0);
        // The workstation prints reports on the test queue.
        settings::Registry reg = ucl::ProgramRegistry();
        // The registry section uses backslashes as its path separator; PrinterName selects the
        // CUPS queue the assign test polls.
        const QString section = QStringLiteral("Printers\\Default\\DefaultReport");
        reg.writeValue(section, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
        reg.writeValue(section, QStringLiteral("TrayName"), QString());
        reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
        // sync writes the values out before any ProgramSession starts and reads them.
        reg.sync();
    }

    // Nothing to clean if initTestCase failed before the harness existed.
    void cleanupTestCase()
    {
        if (!m_h)
            return;
        // Restores the network's own-pool setting only when the own-pool test recorded it.
        if (!m_savedOwnPool.isNull())
            m_h->exec(QStringLiteral("update mossbridge.nw_network set qv_pool_id = "
                                     "nullif($2, '')::bigint where id = $1"),
                      {n(m_net), m_savedOwnPool});
        m_h->exec(QStringLiteral("delete from mossbridge.partner_calls where network_id = $1"),
                  {n(m_net)});
        // Rows are removed by the prefixes the tests gave them: partner cars by VIN, assignments
        // by claim number, pools by code.
        m_h->exec(QStringLiteral("delete from mossbridge.cars where vin like 'PA21%'"));
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'PA21-%'"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code like 'AA21%'"));
        // The user goes last, after the rows that were seeded for it.
        ProgramSession::DropUser(*m_h, m_user);
    }

    // Walks one car through New Assignments and Needs Pickup; the print and fax checks need the
    // CUPS queue and the SMTP peer for the whole test.
    void assignsTheNearestPoolSendsItAndFaxesThePool()
    {
        // Empty set keeps the default Dallas 75201 location, the same zip as the near pool, so its
        // distance comes out as 0.
        const qint64 id = car(QStringLiteral("PA21-NEAR"), QString());
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab =
            qobject_cast<TfrmNewAssignment *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(tab);
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        // Local SMTP peer on a free port; port 0 would mean it failed to listen.
        SmtpPeer peer;
        QVERIFY(peer.port() > 0);
        // Points the New Assignments list's e-mail object at the script that delivers to this
        // peer, so the pool's fax copy lands in peer.messages().
        poolauction::ListEmail(*tab).SetSettingsProvider(mailClientSendingTo(peer.port()));
        // The newest job number before the action, so any larger number afterwards proves a new
        // print job reached the queue.
        const int jobsBefore = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));

        // Lives to the end of the test and answers the coordinates warning, the send question and
        // any later box.
        BoxAnswerer boxes;
        QStringList shownCodes, shownDistances;
        QString comboText;
        // Registered before the action that opens the dialog; the handler waits until the
        // coordinates warning has been answered before reading the dialog.
        onNextModal<TfrmAssignToPool>([&](TfrmAssignToPool *dialog) {
            // The seeded pool of the network has no coordinates: a warning first.
            when(
                dialog, [&] { return boxes.saw(QStringLiteral("no coordinates")); },
                [&, dialog] {
                    // Reads the pool list straight from the dialog's dataset, in the order the
                    // dialog shows it.
                    net::Dataset *pools = dialog->adsPool;
                    for (int row = 0; row < pools->recordCount(); ++row) {
                        shownCodes << pools->rowValue(row, u"CODE").toString();
                        shownDistances << pools->rowValue(row, u"DISTANCE").toString();
                    }
                    comboText = dialog->lcbPool->currentText();
                    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
                });
        });
        QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));

        // The near pool is first at distance 0 because its zip equals the car's; the far pool is
        // second to last, and the last row, the seeded pool without coordinates, shows "?".
        QCOMPARE(shownCodes.value(0), QStringLiteral("AA21N"));
        QCOMPARE(shownDistances.value(0), QStringLiteral("0"));
        QCOMPARE(shownCodes.indexOf(QStringLiteral("AA21F")), shownCodes.size() - 2);
        QCOMPARE(shownDistances.last(), QStringLiteral("?"));
        // The combo shows the first row's pool, so opening the dialog preselects the nearest one.
        QVERIFY(comboText.startsWith(QStringLiteral("AA21N")));
        // BoxAnswerer answered this question with Yes, which leads to the partner call and the fax
        // checked below.
        QVERIFY(boxes.saw(QStringLiteral("Do You Want To Send This Assignment Electronically?")));

        // The car has its pool, the date it got it, and the partner system has the assignment
        // with the session's user.
        const auto row =
            m_h->query(QStringLiteral(
                           "select pool_id, date_assigned_to_pool::date = current_date, "
                           "entered_by, ctrl_num from mossbridge.nw_assignment where id = $1"),
                       {n(id)})
                .value(0);
        // Values come back as text; a true boolean reads "t".
        QCOMPARE(row.value(0), n(m_near));
        QCOMPARE(row.value(1), QStringLiteral("t"));
        // entered_by keeps the first 20 characters of the user name, "Test user poolauction"
        // losing its last letter, while the partner call below has it whole.
        QCOMPARE(row.value(2), QStringLiteral("Test user poolauctio"));
        const auto sent =
            m_h->query(QStringLiteral("select partner_pool_id, user_name, payload->>'A_USER_NAME', "
                                      "payload->>'VIN' from mossbridge.partner_calls where "
                                      "procedure_name = 'NW_SEND_ASSIGNMENT_TO_POOL' and "
                                      "assignment_id = $1"),
                       {n(id)});
        // Exactly one send for this assignment, carrying the near pool's partner id 9121 and the
        // car's VIN.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.value(0).value(0), QStringLiteral("9121"));
        QCOMPARE(sent.value(0).value(1), QStringLiteral("Test user poolauction"));
        QCOMPARE(sent.value(0).value(2), QStringLiteral("Test user poolauction"));
        QCOMPARE(sent.value(0).value(3), QStringLiteral("1HGCM82633A004352"));

        // The network's copy went to the printer, the pool's copy to the pool's fax.
        QTRY_VERIFY_WITH_TIMEOUT(fk::test::newestCupsJob(QStringLiteral("fk-pdf")) > jobsBefore,
                                 20000);
        // Printing and faxing finish asynchronously, so both are polled for up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(peer.messages().size(), 1, 20000);
        const QJsonObject fax = peer.messages().first();
        const QString ctrl = row.value(3);
        // The fax goes out as mail to the digits of the pool's fax number, punctuation dropped, at
        // the network's fax domain.
        QCOMPARE(recipients(fax), QStringList{QStringLiteral("2145550121@fax.nwst.example.org")});
        // Subject and attachment name both carry the control number read back from the row, not
        // the one computed in car().
        QCOMPARE(parsed(fax, "subject"), QStringLiteral("Salvage Assignment #: ") + ctrl);
        const QJsonArray attached = fax.value(QStringLiteral("parsed"))
                                        .toObject()
                                        .value(QStringLiteral("attachments"))
                                        .toArray();
        QCOMPARE(attached.size(), 1);
        QCOMPARE(attached.first().toObject().value(QStringLiteral("filename")).toString(),
                 ctrl + QStringLiteral(".pdf"));
        // Once assigned, the car is no longer among the New Assignments rows.
        QVERIFY(!column(tab, id));

        // Needs Pickup shows the date it was assigned, and marks it picked up.
        backToMainWindow(s);
        // Needs Pickup is reached from the main window, which backToMainWindow just made active
        // again.
        auto *pickup = qobject_cast<TfrmNeedsPickup *>(s.selectTab(QStringLiteral("Needs Pickup")));
        QVERIFY(pickup);
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        // The pickup list carries the assignment date stored by the step above.
        QVERIFY(!pickup->adsMaster->fieldByName(u"DATE_ASSIGNED_TO_POOL").isNull());
        // The filter dialog supplies the pickup date; a fixed date makes the stored value
        // checkable exactly.
        onNextModal<TdlgFilter>([](TdlgFilter *filter) {
            QCOMPARE(filter->windowTitle(), QStringLiteral("Select Pickup Date"));
            filter->dtDate->setDate(QDate(2026, 11, 30));
            filter->accept();
        });
        QVERIFY(s.trigger(QStringLiteral("actMarkAsPickedUp")));
        // to_char gives a date string that does not depend on the server's date style.
        QCOMPARE(
            value(QStringLiteral(
                      "select to_char(pickup_date, 'YYYY-MM-DD') from mossbridge.nw_assignment "
                      "where id = $1"),
                  {n(id)}),
            QStringLiteral("2026-11-30"));
    }

    // No mail client takes the pool's fax (the desktop's real xdg-email finds none) and the
    // user declines the message file: that answer is the only word about it, no box follows
    // saying that the mail could not be sent.
    void aDeclinedMessageFileIsTheOnlyWordAboutTheFax()
    {
        // Seeded before the skip check, so cleanupTestCase removes it even when the test is
        // skipped.
        const qint64 id = car(QStringLiteral("PA21-NOCLIENT"), QString());
        const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (xdgEmail.isEmpty())
            QSKIP("xdg-email is not installed (scripts/setup installs xdg-utils)");
        // Keeps any mail client from being found while it lives.
        const fk::test::NoMailClient noMailClient;
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *tab =
            qobject_cast<TfrmNewAssignment *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(tab);
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        // The real xdg-email is the compose program here, so the program meets the missing-client
        // case the way it would on a desktop.
        poolauction::ListEmail(*tab).SetSettingsProvider([xdgEmail] {
            mail::Client::Settings settings = TEmail::DefaultSettings();
            settings.composeProgram = xdgEmail;
            return settings;
        });
        // Unlike BoxAnswerer, this script answers the offer of a message file with No; other boxes
        // get its default answers.
        fk::test::MessageBoxScript boxes;
        boxes.answer(QStringLiteral("No mail client took the message"), QMessageBox::No);
        onNextModal<TfrmAssignToPool>([&](TfrmAssignToPool *dialog) {
            when(
                dialog, [&] { return boxes.saw(QStringLiteral("no coordinates")); },
                [dialog] { QTest::mouseClick(dialog->btnOk, Qt::LeftButton); });
        });
        QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));
        // Leaves time for any box that would follow the declined offer to appear before the texts
        // are checked.
        QTest::qWait(300);
        QVERIFY2(boxes.saw(QStringLiteral("Do You Want To Send This Assignment Electronically?")),
                 qPrintable(boxes.seen()));
        // Walks back to the last offer of a message file; nothing recorded after it may be another
        // box.
        qsizetype offer = boxes.texts.size() - 1;
        while (offer >= 0 &&
               !boxes.texts.at(offer).startsWith(QStringLiteral("No mail client took the message")))
            --offer;
        QVERIFY2(offer >= 0, qPrintable(boxes.seen()));
        QCOMPARE(boxes.texts.mid(offer + 1), QStringList());
        // The car has its pool all the same.
        QCOMPARE(m_h->query(QStringLiteral("select pool_id from mossbridge.nw_assignment "
                                           "where id = $1"),
                            {n(id)})
                     .value(0)
                     .value(0),
                 n(m_near));
    }

    // A car without a VIN is refused on send: the dialog stays open, and no pool, date or partner
    // call is written.
    void aRefusedSendLeavesTheCarWithoutAPool()
    {
        // The VIN is cleared through the set argument of car().
        const qint64 id = car(QStringLiteral("PA21-NOVIN"), QStringLiteral("vin = null"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        BoxAnswerer boxes;
        bool stayedOpen = false;
        onNextModal<TfrmAssignToPool>([&](TfrmAssignToPool *dialog) {
            when(
                dialog, [&] { return boxes.saw(QStringLiteral("no coordinates")); },
                [&, dialog] {
                    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
                    // This second wait starts only after OK, so it waits for the refusal raised by
                    // that click.
                    when(
                        dialog, [&] { return boxes.saw(QStringLiteral("VIN is missing")); },
                        [&, dialog] {
                            // The dialog is still visible while the refusal shows; Cancel then
                            // closes it without assigning.
                            stayedOpen = dialog->isVisible();
                            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
                        });
                });
        });
        QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));
        QVERIFY2(boxes.saw(QStringLiteral("VIN is missing")), qPrintable(boxes.texts.join(u'|')));
        QVERIFY(stayedOpen);
        const auto row = m_h->query(QStringLiteral("select pool_id, date_assigned_to_pool from "
                                                   "mossbridge.nw_assignment where id = $1"),
                                    {n(id)})
                             .value(0);
        // Neither the pool nor its date was stored.
        QVERIFY(row.value(0).isNull());
        QVERIFY(row.value(1).isNull());
        QCOMPARE(
            value(QStringLiteral(
                      "select count(*) from mossbridge.partner_calls where assignment_id = $1"),
                  {n(id)}),
            QStringLiteral("0"));
        // The car is still a row of the list the session shows.
        QVERIFY(column(qobject_cast<TfrmChildCarData *>(s.activeList()), id));
    }

    void startAuctionRefusesACloseBeforeTheStartAndOpensThePartnerAuction()
    {
        // The car is already at the near pool and was picked up three days ago.
        const qint64 id =
            car(QStringLiteral("PA21-AUCTION"),
                QStringLiteral("pool_id = %1, pickup_date = current_date - 3").arg(m_near));
        // A partner car row linked back through qv_carid gives the auction call a partner_car_id
        // to be found by.
        const QString partner =
            value(QStringLiteral("insert into mossbridge.cars (network_id, nw_assignment_id, vin, "
                                 "qa_status) values ($1, $2, 'PA21AUCTION', 2) returning carid"),
                  {n(m_net), n(id)});
        // qv_carid ties the assignment to the partner car, so the start call can be matched by
        // partner_car_id.
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set qv_carid = $2 where id = $1"),
                  {n(id), partner});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));

        BoxAnswerer boxes;
        // A close before the start is refused; Cancel closes and saves nothing.
        onNextModal<TfrmStartAuction>([&](TfrmStartAuction *dialog) {
            // Close before open on purpose; the dialog must refuse it on OK.
            type(dialog->dtOpen, QStringLiteral("12/16/2026 14:30"));
            type(dialog->dtClose, QStringLiteral("12/15/2026 18:00"));
            dialog->txtReserve->setFocus();
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
            // Waits until the refusal has been answered, then cancels the dialog.
            when(
                dialog, [&] { return boxes.saw(QStringLiteral("after the Start Date")); },
                [dialog] { QTest::mouseClick(dialog->btnCancel, Qt::LeftButton); });
        });
        QVERIFY(s.trigger(QStringLiteral("actStartAuction")));
        QVERIFY2(boxes.saw(QStringLiteral("after the Start Date")),
                 qPrintable(boxes.texts.join(u'|')));
        // Cancel left no end date on the car.
        QVERIFY(value(QStringLiteral(
                          "select auction_end_date from mossbridge.nw_assignment where id = $1"),
                      {n(id)})
                    .isNull());

        // "3 Day" from Wednesday 14:30 closes on Friday 18:00; OK opens the partner auction.
        QString shownClose;
        onNextModal<TfrmStartAuction>([&](TfrmStartAuction *dialog) {
            type(dialog->dtOpen, QStringLiteral("12/16/2026 14:30"));
            dialog->txtReserve->setFocus();
            // DayButtons index 2 is the "3 Day" button; the close is read right after the click,
            // before OK, so it shows what the button computed.
            QTest::mouseClick(dialog->DayButtons.at(2), Qt::LeftButton);
            shownClose = dialog->dtClose->text();
            type(dialog->txtReserve, QStringLiteral("1500"));
            type(dialog->txtBidIncrement, QStringLiteral("25"));
            // Focus leaves the bid increment before OK, as a user's click would.
            dialog->dtOpen->setFocus();
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("actStartAuction")));
        QCOMPARE(shownClose, QStringLiteral("12/18/2026 18:00"));
        const auto saved =
            m_h->query(QStringLiteral(
                           "select to_char(auction_start_date, 'YYYY-MM-DD HH24:MI'), "
                           "to_char(auction_end_date, 'YYYY-MM-DD HH24:MI'), min_bid, bid_inc "
                           "from mossbridge.nw_assignment where id = $1"),
                       {n(id)})
                .value(0);
        // The dates are compared to the minute and the amounts come back with two decimals.
        QCOMPARE(saved, QStringList({QStringLiteral("2026-12-16 14:30"),
                                     QStringLiteral("2026-12-18 18:00"), QStringLiteral("1500.00"),
                                     QStringLiteral("25.00")}));
        // The partner's close time carries seconds; the user id is compared in SQL, so a match
        // reads "t".
        const auto call =
            m_h->query(QStringLiteral("select payload->>'ALOTCLOSEDATETIME_YYYYMMDD_HH', "
                                      "payload->>'AUSERNAME', (payload->>'AUSERID')::bigint = $2 "
                                      "from mossbridge.partner_calls where procedure_name = "
                                      "'USP_QV_START_AUCTION' and partner_car_id = $1"),
                       {partner, n(m_user.id)});
        QCOMPARE(call.size(), 1);
        QCOMPARE(call.value(0), QStringList({QStringLiteral("2026-12-18 18:00:00"),
                                             QStringLiteral("poolauction"), QStringLiteral("t")}));
    }

    void awardMailsThePoolAndACarWithoutPoolIsRefused()
    {
        // An auction that started two days ago and ends in three, at the near pool with stock
        // number S21.
        const qint64 id = car(
            QStringLiteral("PA21-AWARD"),
            QStringLiteral("pool_id = %1, pool_stock_num = 'S21', pickup_date = current_date - 9, "
                           "auction_start_date = current_date - 2, auction_end_date = "
                           "current_date + 3")
                .arg(m_near));
        // A legal-hold car with an auction start but no pool, for the refusal at the end.
        const qint64 noPool =
            car(QStringLiteral("PA21-NOPOOL"),
                QStringLiteral("legal_hold = 1, auction_start_date = current_date - 2"));
        SmtpPeer peer;
        QVERIFY(peer.port() > 0);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // The award mails through the data module's Email_ToSend object, not the list's e-mail
        // object the assign test set.
        auto *email = dmMain()->findChild<TEmail *>(QStringLiteral("Email_ToSend"));
        QVERIFY(email);
        email->SetSettingsProvider(mailClientSendingTo(peer.port()));

        QVERIFY(s.selectTab(QStringLiteral("Live")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), id));
        QString hint;
        onNextModal<TfrmAwardCar>([&](TfrmAwardCar *dialog) {
            // The manager checkbox's tooltip shows the manager address pool() seeded for AA21N.
            hint = dialog->cbxPoolManagerEmail->toolTip();
            // Money as people write it, with a thousands separator.
            type(dialog->edtSaleAmount, QStringLiteral("2,750"));
            // Award date typed into the date edit as a user would.
            type(dialog->dtAwardDate, QStringLiteral("12/14/2026"));
            // Focus leaves the date edit before the boxes are checked.
            dialog->cbxPoolEmail->setFocus();
            dialog->cbxPoolEmail->setChecked(true);
            dialog->cbxPoolManagerEmail->setChecked(true);
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("actAwardCar")));
        QCOMPARE(hint, QStringLiteral("boss.aa21n@pools.example.org"));
        // "2,750" is stored as 2750.00, with the award date as typed.
        QCOMPARE(value(QStringLiteral(
                           "select sale_amount || ' ' || to_char(auction_award_date, 'YYYY-MM-DD') "
                           "from mossbridge.nw_assignment where id = $1"),
                       {n(id)}),
                 QStringLiteral("2750.00 2026-12-14"));
        // The awarded car is no longer live: it leaves the list at once.
        TfrmMDIChildData *live = s.activeList();
        QVERIFY(live);
        // locate fails because the award removed the car from the live list.
        QVERIFY(!live->adsMaster->locate(QStringLiteral("ID"), id));
        QTRY_COMPARE_WITH_TIMEOUT(peer.messages().size(), 1, 20000);
        const QJsonObject got = peer.messages().first();
        // Both checkboxes were ticked, so the one message goes to the pool and its manager.
        QCOMPARE(recipients(got), QStringList({QStringLiteral("aa21n@pools.example.org"),
                                               QStringLiteral("boss.aa21n@pools.example.org")}));
        const QString subject = got.value(QStringLiteral("parsed"))
                                    .toObject()
                                    .value(QStringLiteral("subject"))
                                    .toString();
        // Only the start and the stock part of the subject are fixed; the rest is not compared.
        QVERIFY2(subject.startsWith(QStringLiteral("Assignment #: ")) &&
                     subject.contains(QStringLiteral("Pool Stock #: S21 awarded as of")),
                 qPrintable(subject));

        // A car without a pool has no award: a message, and no row of any kind is written.
        const QString cars = value(QStringLiteral("select count(*) from mossbridge.nw_assignment"));
        // The Legal Hold tab is reached from the main window.
        backToMainWindow(s);
        QVERIFY(s.selectTab(QStringLiteral("Legal Hold")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), noPool));
        BoxAnswerer boxes;
        QVERIFY(s.trigger(QStringLiteral("actAwardCar")));
        // NoPoolText comes from the dialog class, so the check follows its wording; polled because
        // the answerer records boxes only on its timer ticks.
        QTRY_VERIFY(boxes.saw(TfrmAwardCar::NoPoolText()));
        // The assignment count is unchanged and the car has no award date.
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_assignment")), cars);
        QVERIFY(value(QStringLiteral(
                          "select auction_award_date from mossbridge.nw_assignment where id = $1"),
                      {n(noPool)})
                    .isNull());
    }

    // An administrator picks the network's own pool in Tools > Configuration Options
    // ("Hallowick" page). From then on Assign To Pool lists that pool first at 0 miles, far
    // as it is (Atlanta for a car in New York), and a car sent to it is picked up. A car sent
    // to another pool is not, even when that pool's partner id is the own pool's ID.
    void ownPoolChosenInTheNetworkSettings()
    {
        // Saved as text, empty when the network had no own pool, for cleanupTestCase to restore.
        m_savedOwnPool = value(
            QStringLiteral(
                "select coalesce(qv_pool_id::text, '') from mossbridge.nw_network where id = $1"),
            {n(m_net)});
        const qint64 own =
            pool(QStringLiteral("AA21O"), QStringLiteral("30301"), QStringLiteral("9131"));
        // AA21X is given the own pool's id as its partner id, so a send to it carries that id.
        const qint64 other = pool(QStringLiteral("AA21X"), QStringLiteral("60601"), n(own));
        QVERIFY(own > 0 && other > 0);
        // Both cars are moved to New York 10001.
        const QString newYork = QStringLiteral(
            "location_city = 'New York', location_state = 'NY', location_zip = '10001'");
        const qint64 toOwn = car(QStringLiteral("PA21-OWNCAR"), newYork);
        const qint64 toOther = car(QStringLiteral("PA21-ELSEWHERE"), newYork);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // Lists the user as privileged; pageShown below checks that the Hallowick page is then
        // shown.
        dmMain()->iniFile()->WriteString(QStringLiteral("General"),
                                         QStringLiteral("PrivilegedUsers"), m_user.name);
        bool pageShown = false;
        onNextModal<TfrmConfiguration>([&](TfrmConfiguration *dialog) {
            auto *pages = dialog->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
            auto *page = dialog->findChild<QWidget *>(QStringLiteral("tshHallowick"));
            pageShown = pages->isTabVisible(pages->indexOf(page));
            pages->setCurrentWidget(page);
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("lcbQvPool"));
            const int index = combo->findText(QStringLiteral("AA21O Yard"));
            combo->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, the signal for a user's choice, so it is
            // emitted by hand.
            emit combo->activated(index);
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("itmOptions")));
        QVERIFY(pageShown);
        // The choice is saved as the network's qv_pool_id.
        QCOMPARE(value(QStringLiteral("select qv_pool_id from mossbridge.nw_network where id = $1"),
                       {n(m_net)}),
                 n(own));

        backToMainWindow(s);
        auto *tab =
            qobject_cast<TfrmNewAssignment *>(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(tab);
        SmtpPeer peer;
        QVERIFY(peer.port() > 0);
        poolauction::ListEmail(*tab).SetSettingsProvider(mailClientSendingTo(peer.port()));
        // Assigns the car in the dialog to the pool with that code (the first when empty) and
        // answers every question with Yes; gives the codes and distances listed, in order.
        QString chosen; // the pool the dialog's combo showed at OK
        // Gives an empty list when the car's row cannot be picked, which both callers check.
        const auto assign = [&](qint64 id, const QString &code, BoxAnswerer &boxes) {
            QList<std::pair<QString, QString>> listed;
            backToMainWindow(s);
            if (!s.pickRow(QStringLiteral("ID"), id))
                return listed;
            onNextModal<TfrmAssignToPool>([&](TfrmAssignToPool *dialog) {
                when(
                    dialog, [&] { return boxes.saw(QStringLiteral("no coordinates")); },
                    [&, dialog] {
                        net::Dataset *pools = dialog->adsPool;
                        // Row of the wanted code; stays 0, the first pool, when code is empty or
                        // not listed.
                        int row = 0;
                        for (int r = 0; r < pools->recordCount(); ++r) {
                            listed.append({pools->rowValue(r, u"CODE").toString(),
                                           pools->rowValue(r, u"DISTANCE").toString()});
                            if (listed.last().first == code)
                                row = r;
                        }
                        data::DBGrid *grid = dialog->gridPools;
                        int shown = 0;
                        // Skips leading hidden columns, which have no area to click.
                        while (grid->isColumnHidden(shown))
                            ++shown;
                        const QModelIndex cell = grid->model()->index(row, shown);
                        grid->scrollTo(cell);
                        // Clicking the grid row, rather than setting the combo, checks that the
                        // grid selection drives the combo read right after.
                        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                          grid->visualRect(cell).center());
                        chosen = dialog->lcbPool->currentText();
                        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
                    });
            });
            s.trigger(QStringLiteral("actAssignToPool"));
            return listed;
        };
        // Reads one column as text; inside this test it shadows the static column() member.
        const auto column = [&](const char *name, qint64 id) {
            return value(
                QStringLiteral("select %1::text from mossbridge.nw_assignment where id = $1")
                    .arg(QLatin1String(name)),
                {n(id)});
        };

        // One answerer for both cars: two would race for the same box.
        BoxAnswerer boxes;
        // Empty code picks the first listed pool.
        const auto listed = assign(toOwn, QString(), boxes);
        QVERIFY(!listed.isEmpty());
        // The own pool leads at 0 miles though it is in Atlanta; AA21X must show a distance over
        // 500.
        QCOMPARE(listed.first(), (std::pair{QStringLiteral("AA21O"), QStringLiteral("0")}));
        for (const auto &[code, miles] : listed)
            if (code == u"AA21X")
                QVERIFY2(miles.toInt() > 500, qPrintable(miles));
        // Assigning to the own pool announces the pickup, and the pickup date becomes today.
        QVERIFY(boxes.saw(QStringLiteral(
            "Because you assigned car to Mossbridge it will be marked as Picked up.")));
        QCOMPARE(column("pool_id", toOwn), n(own));
        QCOMPARE(value(QStringLiteral("select pickup_date::date = current_date from "
                                      "mossbridge.nw_assignment where id = $1"),
                       {n(toOwn)}),
                 QStringLiteral("t"));

        // Clears the texts so the checks below see only the second car's boxes.
        boxes.texts.clear();
        QVERIFY(!assign(toOther, QStringLiteral("AA21X"), boxes).isEmpty());
        QVERIFY2(chosen.startsWith(QStringLiteral("AA21X")), qPrintable(chosen));
        QVERIFY2(
            boxes.saw(QStringLiteral("Do You Want To Send This Assignment Electronically?")),
            qPrintable(boxes.texts.join(u'|')));
        QVERIFY(!boxes.saw(QStringLiteral("marked as Picked up")));
        QCOMPARE(column("pool_id", toOther), n(other));
        QVERIFY(column("pickup_date", toOther).isNull());
        // The partner call carries the own pool's id, AA21X's partner id, yet the car was not
        // marked picked up.
        QCOMPARE(value(QStringLiteral("select partner_pool_id from mossbridge.partner_calls where "
                                      "assignment_id = $1"),
                       {n(toOther)}),
                 n(own));

        // A pool of the user's network for a car the user's network originated and another
        // network handles: refused, the car keeps no pool.
        const qint64 handled =
            car(QStringLiteral("PA21-HANDLED"),
                QStringLiteral("network_id = (select id from mossbridge.nw_network where code = "
                               "'TARN')"));
        // Calls the server procedure directly, without the dialog, with A_SEND 0.
        net::Params params;
        params.setValue(QStringLiteral("A_ASSIGNMENT_ID"), handled, net::FieldType::Integer);
        params.setValue(QStringLiteral("A_POOL_ID"), m_near, net::FieldType::Integer);
        params.setValue(QStringLiteral("A_ENTERED_BY"), QStringLiteral("x"), net::FieldType::Text);
        params.setValue(QStringLiteral("A_SEND"), 0, net::FieldType::Integer);
        QString refusal;
        // A refusal arrives as net::Error; refusal stays empty if the call went through.
        try {
            dmMain()->AstaClient->callProc(QStringLiteral("MOSSBRIDGE.NW_ASSIGN_CAR_TO_POOL"),
                                           params);
        } catch (const net::Error &e) {
            refusal = e.text();
        }
        QVERIFY2(
            refusal.contains(QStringLiteral("does not belong to the network that handles the car")),
            qPrintable(refusal));
        QVERIFY(column("pool_id", handled).isNull());
    }

private:
    // The desktop gives the main window back its focus when a dialog closes; the offscreen
    // platform has no window manager that does.
    static void backToMainWindow(ProgramSession &s)
    {
        // Sets Qt's active window directly as well, since activateWindow alone depends on a window
        // manager.
        s.main()->activateWindow();
        QApplication::setActiveWindow(s.main());
    }

    // True when the list's dataset has a row with that ID; a null list, as from a failed cast,
    // gives false.
    static bool column(TfrmChildCarData *list, qint64 id)
    {
        if (!list)
            return false;
        for (int row = 0; row < list->adsMaster->recordCount(); ++row)
            if (list->adsMaster->rowValue(row, u"ID").toLongLong() == id)
                return true;
        return false;
    }
};

// QTEST_MAIN creates the QApplication the widgets and timers need and runs each private slot as a
// test.
QTEST_MAIN(TestPoolAuctionProgram)
#include "test_poolauction_program.moc"
