// The car editor against the real application server: a new car's number and key, Cancel
// of a new car, editing and OK with the change reason in the change log, validation with
// several reasons at once, the VIN and ZIP decodes, the damage text, the mileage boxes and
// the lists of a car of another origin network. The cars are this test's own (claim numbers
// "CAREDIT-...") in the DEMO network, worked by a user of its own, and are removed at the end.

#include "../frame/test_editbase_dialog.h"
#include "../frame/test_editbase_session.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using fk::test::Harness;
using fk::test::RecordingMessages;
using fk::test::runDialog;

// Qt Test class: initTestCase logs in once as the test's own DEMO user through TdmMain. Each test
// then inserts its car rows directly through the harness, drives TfrmEditCar inside runDialog's
// callback, and reads the stored row back. Every row it creates carries a CAREDIT prefix so that
// cleanupTestCase can remove them all.
class TestEditCar : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Holds the ini file of the data module for the run.
    QTemporaryDir m_dir;
    // The logged-in data module the dialogs use; it is disconnected before it is destroyed at the
    // end.
    std::unique_ptr<TdmMain> m_dm;
    // Takes every dialog message instead of a real box, records its kind, caption and text, and
    // answers confirmations with its answer flag.
    RecordingMessages m_messages;
    // Ids of the DEMO and NWST networks, read in initTestCase and zero until then.
    qint64 m_own = 0;
    qint64 m_other = 0;
    QString m_adjuster; // an adjuster of a DEMO vendor
    QString m_filing;   // one of its filing entities

    // These credentials are used both for the password set on the server and for the login of the
    // connection settings, so the two must stay equal.
    static QString userName() { return QStringLiteral("careditor"); }
    static QString password() { return QStringLiteral("Car-Editor-Test-3"); }

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        // Returns the first column of the first row as text; with no row, QList::value gives an
        // empty list and then an empty string.
        return m_h->query(sql, params).value(0).value(0);
    }

    // A car of the test with the columns given (names are this test's constants).
    QString insertCar(const QString &claim, const QMap<QString, QString> &columns = {},
                      qint64 origin = 0) const
    {
        // Origin 0 stands for the test's own network, while network_id is always the own network
        // and ctrl_num 0. Extra columns follow in the map's key order. Values are bound as $1..$n,
        // and only the column names, all constants of this test, are pasted into the SQL text.
        QStringList names{QStringLiteral("origin_network_id"), QStringLiteral("network_id"),
                          QStringLiteral("ctrl_num"), QStringLiteral("claim_num")};
        QStringList values{QString::number(origin ? origin : m_own), QString::number(m_own),
                           QStringLiteral("0"), claim};
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
            names << it.key();
            values << it.value();
        }
        QStringList marks;
        // Produces one placeholder per value, for example "$1,$2,$3,$4,$5" for the four fixed
        // columns plus one extra.
        for (int i = 1; i <= values.size(); ++i)
            marks << QStringLiteral("$%1").arg(i);
        return value(QStringLiteral("insert into mossbridge.nw_assignment (%1) values (%2) returning id")
                         .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                     values);
    }

    QString column(const QString &id, const QString &name) const
    {
        // The ::text cast makes every column type compare as a plain string in the tests.
        return value(QStringLiteral("select %1::text from mossbridge.nw_assignment where id = $1").arg(name), {id});
    }

    static net::Field &field(TfrmEditCar &dlg, const char *name)
    {
        // The field of the dialog's master dataset under the given column name, read in the
        // dialog's own upper-case naming.
        return dlg.adsMaster->fieldByName(QString::fromLatin1(name));
    }

    template<typename T>
    static T *find(TfrmEditCar &dlg, const char *name)
    {
        // Stops the whole run with a message naming the widget rather than handing back a null
        // pointer.
        T *w = dlg.findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }

private slots:
    void initTestCase()
    {
        m_h = std::make_unique<Harness>();
        QVERIFY(m_dir.isValid());
        m_own = value(QStringLiteral("select id from mossbridge.nw_network where code = 'DEMO'")).toLongLong();
        m_other = value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'")).toLongLong();
        QVERIFY(m_own > 0 && m_other > 0);
        // Picks the lowest adjuster box (type 3) of DEMO that has a parent and takes that parent
        // as the filing entity, so every run uses the same pair.
        const auto pair = m_h->query(QStringLiteral(
            "select r.child_orgbox_id::text, r.parent_orgbox_id::text from mossbridge.nw_orgbox_relationship r "
            "join mossbridge.nw_orgbox c on c.id = r.child_orgbox_id where c.type = 3 and c.network_id = $1 "
            "order by r.child_orgbox_id limit 1"),
            {QString::number(m_own)});
        QCOMPARE(pair.size(), 1);
        m_adjuster = pair[0][0];
        m_filing = pair[0][1];

        // "on conflict do nothing" lets reruns find the user already there; the password is set
        // again on every run either way.
        m_h->exec(QStringLiteral("insert into mossbridge.app_users (username, logindomain, fullname) "
                                 "values ($1, 'DEMO', 'Car Editor Test') on conflict do nothing"),
                  {userName()});
        m_h->query(QStringLiteral("select mossbridge.set_password(id, $2) from mossbridge.app_users "
                                  "where username = $1 and logindomain = 'DEMO'"),
                   {userName(), password()});

        // The run folders are set up before TdmMain is created.
        ucl::InitRunFolders(QStringLiteral("fendrake"));
        // The data module takes its CA file from this variable to verify the harness server's
        // certificate.
        qputenv("FK_CA_FILE", m_h->caFile().toUtf8());
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(QStringLiteral("DEMO"), userName());
        cs.SetUserCode(password());
        m_dm = std::make_unique<TdmMain>(nullptr, m_dir.filePath(QStringLiteral("fendrake.ini")));
        // The spy exists before Activate so that no loginAttempt can be missed.
        QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
        m_dm->Activate();
        // wait() returns false when the signal already came during Activate, which the size check
        // accepts.
        QVERIFY(login.wait(20000) || login.size() == 1);
        // The first signal argument tells success, and the second carries the reason shown on
        // failure.
        QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));
        m_dm->LoggedIn = true;
        // The editor reads the user's network from qvUser. claimsImportByNetworkCode changes these
        // values and puts them back.
        qvUser().NetworkID = qint32(m_own);
        qvUser().NetworkCode = QStringLiteral("DEMO");
        // From here on, dialog messages reach m_messages instead of the screen.
        setFormMessages(&m_messages);
    }

    void cleanupTestCase()
    {
        // The recorder is unhooked and the session closed before the data module is destroyed. The
        // harness then deletes all rows by prefix, including those made through the second user's
        // session.
        setFormMessages(nullptr);
        if (m_dm)
            m_dm->Disconnect();
        m_dm.reset();
        ucl::RemoveRunFolders();
        if (m_h)
        {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CAREDIT-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_address_book where name like 'CAREDIT%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_buyers where name like 'CAREDIT%'"));
        }
    }

    void init()
    {
        // Before each test: nothing recorded, confirmations answered Yes, and no callback on a
        // message.
        m_messages.messages.clear();
        m_messages.answer = true;
        m_messages.onMessage = nullptr;
    }

    // The server has the new car with its id, control number, networks and flags before the
    // user types anything; Cancel removes it again and leaves nothing behind.
    void newCarIsCreatedAndCancelRemovesIt()
    {
        TfrmEditCar dlg;
        // The highest control number of DEMO so far; the new car's number must lie above it.
        const qint64 lastCtrl = value(QStringLiteral("select coalesce(max(ctrl_num), 0)::text from "
                                                     "mossbridge.nw_assignment where network_id = $1"),
                                      {QString::number(m_own)})
                                    .toLongLong();
        QString id;
        QList<QStringList> row;
        // Opened with no key and true, the dialog has already stored the new row when the callback
        // runs, so the callback can read the key and query the row before cancelling.
        const int result = runDialog(dlg, QVariant(), true, [&] {
            id = dlg.Key.toString();
            row = m_h->query(QStringLiteral("select ctrl_num::text, origin_network_id::text, network_id::text, "
                                            "isvalid::text, action_pending::text from mossbridge.nw_assignment "
                                            "where id = $1"),
                             {id});
            dlg.btnCancel->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrCancel));
        QVERIFY(!id.isEmpty());
        QCOMPARE(row.size(), 1);
        QVERIFY(row[0][0].toLongLong() > lastCtrl);
        QCOMPARE(row[0][1], QString::number(m_own));
        QCOMPARE(row[0][2], QString::number(m_own));
        // Both isvalid and action_pending come back as the text "1" from the ::text cast.
        QCOMPARE(row[0][3], QStringLiteral("1"));
        QCOMPARE(row[0][4], QStringLiteral("1"));
        // After Cancel the row with that key no longer exists.
        QCOMPARE(value(QStringLiteral("select count(*)::text from mossbridge.nw_assignment where id = $1"), {id}),
                 QStringLiteral("0"));
        QVERIFY(m_messages.messages.isEmpty());
    }

    // The control number shown is the one on the server; the dialog edits the new car by the
    // key the server kept.
    void newCarShowsItsControlNumber()
    {
        TfrmEditCar dlg;
        QString shown, stored;
        // The shown control number is compared with the stored one while the dialog is still open,
        // before Cancel removes the row.
        runDialog(dlg, QVariant(), true, [&] {
            shown = dlg.edtCtrlNum->text();
            stored = column(dlg.Key.toString(), QStringLiteral("ctrl_num"));
            dlg.btnCancel->click();
        });
        QVERIFY(!stored.isEmpty());
        QCOMPARE(shown, stored);
    }

    // Opened by key: a change and OK write the row, and the change log carries the editor's
    // caption as the reason.
    void editAndOkWritesTheRow()
    {
        const QString id = insertCar(QStringLiteral("CAREDIT-EDIT"),
                                     {{QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("1")}});
        TfrmEditCar dlg;
        QString vendorShown;
        // Opened by key with false, the dialog edits an existing car; only the claimant is typed
        // before OK.
        const int result = runDialog(dlg, id.toLongLong(), false, [&] {
            vendorShown = dlg.lcbVendor->currentText();
            fk::test::type(find<QLineEdit>(dlg, "edtClaimant"), QStringLiteral("Jane Roe"));
            dlg.btnOk->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        QCOMPARE(column(id, QStringLiteral("claimant")), QStringLiteral("Jane Roe"));
        // The vendor of the filing entity shows in the vendor box.
        QCOMPARE(vendorShown, value(QStringLiteral("select v.name from mossbridge.nw_vendor v join "
                                                   "mossbridge.nw_orgbox o on o.vendor_id = v.id where o.id = $1"),
                                    {m_filing}));
        // The newest change-log row for this car: whystring holds the editor's caption,
        // "Assignment", and notes name the changed column in upper case.
        const auto log = m_h->query(QStringLiteral("select whystring, notes from mossbridge.nw_translog where fk_id = $1 "
                                                   "and fk_type = 'NW_ASSIGNMENT' order by id desc limit 1"),
                                    {id});
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0][0], QStringLiteral("Assignment"));
        QVERIFY2(log[0][1].contains(QStringLiteral("CLAIMANT")), qPrintable(log[0][1]));
    }

    // Two users of the network edit one car at once, through two sessions of the real
    // appserver. When the second user changed the colour the first one changes too, the
    // first OK is refused: the editor says so, keeps the typed colour and, when asked to,
    // loads the car as stored. Changes of different fields both stay.
    void secondUsersChange_data()
    {
        // Each data row names the column the second user changes, its new value, and whether the
        // first user's OK must be refused.
        QTest::addColumn<QString>("otherField");
        QTest::addColumn<QString>("otherValue");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("same field") << QStringLiteral("COLOR") << QStringLiteral("BLUE") << true;
        QTest::newRow("other field")
            << QStringLiteral("LICENSE_PLATE_NUM") << QStringLiteral("P2") << false;
        // Both users setting the same colour to RED is no conflict, because the stored value
        // already equals the typed one.
        QTest::newRow("same field, same value")
            << QStringLiteral("COLOR") << QStringLiteral("RED") << false;
    }
    void secondUsersChange()
    {
        QFETCH(QString, otherField);
        QFETCH(QString, otherValue);
        QFETCH(bool, conflict);
        // The data tag goes into the claim number, so each data row works on its own car.
        const QString id = insertCar(QStringLiteral("CAREDIT-TWO-%1").arg(QTest::currentDataTag()),
                                     {{QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("1")},
                                      {QStringLiteral("color"), QStringLiteral("WHITE")},
                                      {QStringLiteral("license_plate_num"), QStringLiteral("P1")}});

        // The second user, in a session of their own.
        m_h->exec(QStringLiteral(
            "insert into mossbridge.app_users (username, logindomain, fullname) "
            "values ('careditor2', 'DEMO', 'Second Editor') on conflict do nothing"));
        m_h->query(
            QStringLiteral("select mossbridge.set_password(id, $1) from mossbridge.app_users "
                           "where username = 'careditor2' and logindomain = 'DEMO'"),
            {password()});
        // A second, independent client session to the same appserver, with timeouts in
        // milliseconds, logged in as careditor2.
        net::ClientSocket other;
        net::ConnectionSettings settings;
        settings.host = m_h->host();
        settings.port = m_h->port();
        settings.caFile = m_h->caFile();
        settings.connectTimeoutMs = 10000;
        settings.requestTimeoutMs = 30000;
        other.setSettings(settings);
        const wire::Verdict verdict = other.connectAndLogin({QStringLiteral("fendrake"),
                                                             QStringLiteral("2.05.00"),
                                                             {},
                                                             QStringLiteral("DEMO\\careditor2"),
                                                             password()});
        QVERIFY2(verdict.accepted, qPrintable(verdict.text));
        net::Dataset car;
        car.setTransport(&other);
        // A dataset on the second session, keyed by ID and writing to NW_ASSIGNMENT, plays the
        // second user's editor.
        car.setSql(QStringList{QStringLiteral("select * from nw_assignment where id = :id")});
        car.setParam(QStringLiteral("id"), id.toLongLong(), net::FieldType::Integer);
        car.setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
        car.setKeyFields(QStringLiteral("ID"));

        TfrmEditCar dlg;
        bool openAfterRefusal = false;
        QString keptColor, reloadedColor;
        QStringList asked;
        const int result = runDialog(dlg, id.toLongLong(), false, [&] {
            auto *color = find<QLineEdit>(dlg, "edtColor");
            // The first user's RED is typed but not yet saved when the second user posts.
            fk::test::type(color, QStringLiteral("RED"));
            // Meanwhile the second user saves their change.
            car.open();
            car.edit();
            car.fieldByName(otherField).setValue(otherValue);
            car.post();
            // When a conflict is expected, the first OK is answered No: the dialog stays open with
            // RED typed. The second OK is answered Yes: the car is reloaded as stored, so the
            // colour box shows the second user's value. The closing OK at the end then saves.
            if (conflict) {
                m_messages.answer = false;
                dlg.btnOk->click();
                openAfterRefusal = dlg.isVisible();
                keptColor = color->text();
                m_messages.answer = true;
                dlg.btnOk->click();
                reloadedColor = color->text();
                // Collects only the confirmation texts: one per refused OK, so two in all.
                for (const auto &m : std::as_const(m_messages.messages))
                    if (m.kind == u"confirm")
                        asked << m.text;
            }
            dlg.btnOk->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        if (conflict) {
            QVERIFY(openAfterRefusal);
            QCOMPARE(keptColor, QStringLiteral("RED"));
            QCOMPARE(asked.size(), 2);
            QVERIFY2(asked.first().startsWith(QStringLiteral(
                         "Someone else changed the car while you were editing it.")) &&
                         asked.first().contains(QStringLiteral("COLOR")),
                     qPrintable(asked.first()));
            // After the reload, both the box and the stored row hold the second user's colour, for
            // example BLUE.
            QCOMPARE(reloadedColor, otherValue);
            QCOMPARE(column(id, QStringLiteral("color")), otherValue);
        } else {
            // Without a conflict, both changes stay: the first user's colour and the second user's
            // column.
            QCOMPARE(column(id, QStringLiteral("color")), QStringLiteral("RED"));
            QCOMPARE(column(id, otherField.toLower()), otherValue);
        }
        other.disconnectFromServer();
    }

    // OK with no filing entity, adjuster or disposition and a duplicated VIN typed and
    // answered No: all four reasons in one message, the VIN question between the second and
    // third; the dialog stays open and nothing is written.
    void validationListsEveryReason()
    {
        // The VIN contains a quote to show it travels as a bound value. The time suffix keeps
        // reruns from meeting a VIN left over from an earlier run.
        const QString vin = QStringLiteral("CAREDIT'DUP%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
        // The first car, in the other origin network, owns the VIN. The edited car has no filing
        // entity, adjuster or disposition, so three reasons come from those.
        insertCar(QStringLiteral("CAREDIT-VIN-A"), {{QStringLiteral("vin"), vin}}, m_other);
        const QString id = insertCar(QStringLiteral("CAREDIT-VIN-B"), {});
        // The duplicate-VIN question is answered No, which adds the "Duplicate VIN" reason.
        m_messages.answer = false;
        TfrmEditCar dlg;
        bool stillOpen = false;
        runDialog(dlg, id.toLongLong(), false, [&] {
            fk::test::type(find<QLineEdit>(dlg, "edtClaimant"), QStringLiteral("Not Saved"));
            fk::test::type(find<QLineEdit>(dlg, "edtVin"), vin);
            dlg.btnOk->click();
            stillOpen = dlg.isVisible();
            dlg.btnCancel->click();
        });
        QVERIFY(stillOpen);
        // Exactly two messages: the VIN question first, then one warning listing every reason.
        QCOMPARE(m_messages.messages.size(), 2);
        QCOMPARE(m_messages.messages[0].kind, QStringLiteral("confirm"));
        QVERIFY(m_messages.messages[0].text.startsWith(QStringLiteral("There is car in the system with the same VIN.")));
        QCOMPARE(m_messages.messages[1].kind, QStringLiteral("warning"));
        const QStringList lines = m_messages.messages[1].text.split(QLatin1Char('\n'));
        // The warning is a heading followed by one reason per line, in this fixed order.
        QCOMPARE(lines, (QStringList{TfrmEditBase::ValidationHeading(), QStringLiteral("Filing Entity must be selected"),
                                     QStringLiteral("Adjuster must be selected"), QStringLiteral("Duplicate VIN"),
                                     QStringLiteral("Car disposition must be set to Physical, Internet or Internet "
                                                    "Enhanced on the Location tab")}));
        // The claimant typed before OK was never written.
        QVERIFY(column(id, QStringLiteral("claimant")).isEmpty());
    }

    // The VIN check counts the cars of every network, also one that the user's network cannot
    // see (origin and handler another network): the question comes for the VIN typed, and No
    // keeps the dialog open with the reason.
    void duplicateVinOfAnotherNetworksCar()
    {
        const QString vin = QStringLiteral("CAREDITHID%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
        // Origin and handler are both the other network, which hides this car from the DEMO user.
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                                 "claim_num, vin) values ($1, $1, 0, 'CAREDIT-VIN-HIDDEN', $2)"),
                  {QString::number(m_other), vin});
        const QString id = insertCar(QStringLiteral("CAREDIT-VIN-SEEN"),
                                     {{QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("2")}});
        // Counted through the user's own session the car is invisible, so the editor's duplicate
        // check must find it another way.
        QCOMPARE(dmMain()->QueryInteger(
                     QStringLiteral("select count(*) from nw_assignment where vin = :vin"),
                     [&] {
                         net::Params p;
                         p.setValue(QStringLiteral("vin"), vin, net::FieldType::Text);
                         return p;
                     }()),
                 0); // the other network's car is not visible to this user
        m_messages.answer = false;
        TfrmEditCar dlg;
        bool stillOpen = false;
        runDialog(dlg, id.toLongLong(), false, [&] {
            fk::test::type(find<QLineEdit>(dlg, "edtVin"), vin);
            dlg.btnOk->click();
            stillOpen = dlg.isVisible();
            dlg.btnCancel->click();
        });
        QVERIFY(stillOpen);
        QCOMPARE(m_messages.messages.size(), 2);
        QVERIFY(m_messages.messages[0].text.startsWith(QStringLiteral("There is car in the system with the same VIN.")));
        // Only the VIN reason remains, because filing entity, adjuster and disposition 2 are all
        // set, so it is the warning's second line, right under the heading.
        QCOMPARE(m_messages.messages[1].text.split(QLatin1Char('\n')).value(1), QStringLiteral("Duplicate VIN"));
    }

    // The VIN check ignores the car itself: a unique VIN asks nothing and a valid car is kept.
    void ownVinIsNoDuplicate()
    {
        const QString vin = QStringLiteral("CAREDITOWN%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
        const QString id = insertCar(QStringLiteral("CAREDIT-VIN-OWN"),
                                     {{QStringLiteral("vin"), vin}, {QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("2")}});
        TfrmEditCar dlg;
        // OK with the car's own VIN asks nothing and saves, so the duplicate check leaves the car
        // itself out.
        const int result = runDialog(dlg, id.toLongLong(), false, [&] { dlg.btnOk->click(); });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        QVERIFY(m_messages.messages.isEmpty());
    }

    // Dates as people type them, two-digit years from 1950 on; an empty Pickup Date stays
    // empty under a stray wheel or arrow press (an empty date does not move the car on).
    void datesAsTyped()
    {
        const QString id = insertCar(QStringLiteral("CAREDIT-DATES"),
                                     {{QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("1")},
                                      {QStringLiteral("loss_date"), QStringLiteral("2020-01-01")}});
        TfrmEditCar dlg;
        const int result = runDialog(dlg, id.toLongLong(), false, [&] {
            auto *pickup = find<QWidget>(dlg, "dtPickupDate");
            pickup->setFocus();
            // One wheel notch (angle delta 120) and an Up key on the empty Pickup Date must leave
            // it empty.
            QWheelEvent wheel(QPointF(5, 5), pickup->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(pickup, &wheel);
            QTest::keyClick(pickup, Qt::Key_Up);
            // Select all and Delete clear the box, the typed text follows, and Tab moves focus
            // away so the text is taken as the date.
            const auto typeDate = [&](const char *name, const QString &text) {
                auto *edit = find<QWidget>(dlg, name);
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, text);
                QTest::keyClick(edit, Qt::Key_Tab);
            };
            // "030426" is read as month, day, two-digit year, giving 2026-03-04, as does "3/4/26".
            // "12/31/49" gives 2049, which puts two-digit years from 1950 to 2049.
            typeDate("dtLossDate", QStringLiteral("030426"));
            typeDate("dtCallDate", QStringLiteral("3/4/26"));
            typeDate("dtReleaseDate", QStringLiteral("12/31/49"));
            dlg.btnOk->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        // concat_ws joins the four dates with "|", and a Pickup Date left null shows as "none".
        QCOMPARE(value(QStringLiteral("select concat_ws('|', to_char(loss_date, 'YYYY-MM-DD'), "
                                      "to_char(call_date, 'YYYY-MM-DD'), to_char(release_date, 'YYYY-MM-DD'), "
                                      "coalesce(to_char(pickup_date, 'YYYY-MM-DD'), 'none')) "
                                      "from mossbridge.nw_assignment where id = $1"),
                       {id}),
                 QStringLiteral("2026-03-04|2026-03-04|2049-12-31|none"));
    }

    // The claims-site import is offered to networks other than the program's own three, told
    // by the network's code whatever its id (ids follow the order of creation).
    void claimsImportByNetworkCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("offered");
        // The ids are chosen against the codes, a high id for an own network and a low one for
        // another, so a check by id would fail these rows; "tarn" in lower case shows the code
        // comparison ignores case.
        QTest::newRow("own network with a high id") << "DEMO" << 7 << false;
        QTest::newRow("own network, lower case") << "tarn" << 4 << false;
        QTest::newRow("another network with a low id") << "NWST" << 2 << true;
    }
    void claimsImportByNetworkCode()
    {
        QFETCH(QString, code);
        QFETCH(int, id);
        QFETCH(bool, offered);
        const QString car = insertCar(QStringLiteral("CAREDIT-CLAIMS"));
        // The user's network is changed only for this dialog and restored before the comparison,
        // so a failure cannot leave it changed for later tests.
        const TqvUser saved = qvUser();
        qvUser().NetworkCode = code;
        qvUser().NetworkID = id;
        TfrmEditCar dlg;
        // Starts opposite to the expected value, so a callback that never runs makes the
        // comparison fail.
        bool shown = !offered;
        runDialog(dlg, car.toLongLong(), false, [&] {
            shown = !dlg.btnClaimsImport->isHidden();
            dlg.btnCancel->click();
        });
        qvUser() = saved;
        QCOMPARE(shown, offered);
    }

    void vinDecode_data()
    {
        QTest::addColumn<QString>("vin");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("message"); // kind of the one message, empty for none
        // A valid VIN decodes silently. A wrong check digit asks, and the answer decides whether
        // the decoded year replaces 1999. A VIN too short to decode gives an error and leaves the
        // fields as stored.
        QTest::newRow("valid") << "1HGCM82633A004352" << true << "2003" << "";
        QTest::newRow("bad check digit, used") << "1HGCM82643A004352" << true << "2003" << "confirm";
        QTest::newRow("bad check digit, not used") << "1HGCM82643A004352" << false << "1999" << "confirm";
        QTest::newRow("invalid") << "1HGCM826" << true << "1999" << "error";
    }
    void vinDecode()
    {
        QFETCH(QString, vin);
        QFETCH(bool, answer);
        QFETCH(QString, year);
        QFETCH(QString, message);
        const QString id = insertCar(QStringLiteral("CAREDIT-DECODE"),
                                     {{QStringLiteral("year"), QStringLiteral("1999")},
                                      {QStringLiteral("make"), QStringLiteral("OLD")}});
        m_messages.answer = answer;
        TfrmEditCar dlg;
        QString shownYear, shownMake;
        runDialog(dlg, id.toLongLong(), false, [&] {
            fk::test::type(dlg.edtVin, vin);
            dlg.btnDecodeVin->click();
            shownYear = find<QLineEdit>(dlg, "edtYear")->text();
            shownMake = find<QLineEdit>(dlg, "edtMake")->text();
            dlg.btnCancel->click();
        });
        QCOMPARE(shownYear, year);
        // Make and year change together: the make stays "OLD" exactly when the year stays 1999.
        QCOMPARE(shownMake == QLatin1String("OLD"), year == QLatin1String("1999"));
        QCOMPARE(m_messages.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(m_messages.messages[0].kind, message);
            QCOMPARE(m_messages.messages[0].caption, QStringLiteral("VIN is incorrect"));
        }
        if (message == QLatin1String("confirm")) {
            // The question opens with the check-digit notice and lists decoded lines such as
            // "Model Year:2003", but no "Code:" line.
            QVERIFY(m_messages.messages[0].text.startsWith(
                QStringLiteral("Check digit is invalid.\nDo you want to use this information?\n\n")));
            QVERIFY(m_messages.messages[0].text.contains(QStringLiteral("Model Year:2003")));
            QVERIFY(!m_messages.messages[0].text.contains(QStringLiteral("Code:")));
        }
        // Cancel keeps the stored car as it was.
        QCOMPARE(column(id, QStringLiteral("year")), QStringLiteral("1999"));
    }

    void zipDecode_data()
    {
        QTest::addColumn<bool>("buyer");
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("state");
        // Tab 1 holds the location address and tab 2 the buyer address. An unknown ZIP keeps the
        // stored city and state and gives one message, but the typed ZIP is still saved by OK.
        QTest::newRow("location") << false << "60601" << "Chicago" << "IL";
        QTest::newRow("buyer") << true << "30301" << "Atlanta" << "GA";
        QTest::newRow("unknown") << false << "00009" << "Keep" << "KS";
    }
    void zipDecode()
    {
        QFETCH(bool, buyer);
        QFETCH(QString, zip);
        QFETCH(QString, city);
        QFETCH(QString, state);
        const QString id = insertCar(QStringLiteral("CAREDIT-ZIP"),
                                     {{QStringLiteral("location_city"), QStringLiteral("Keep")},
                                      {QStringLiteral("location_state"), QStringLiteral("KS")},
                                      {QStringLiteral("buyer_city"), QStringLiteral("Keep")},
                                      {QStringLiteral("buyer_state"), QStringLiteral("KS")},
                                      {QStringLiteral("adjuster_id"), m_adjuster},
                                      {QStringLiteral("filing_id"), m_filing},
                                      {QStringLiteral("disposition_id"), QStringLiteral("1")}});
        TfrmEditCar dlg;
        QString shownCity, shownState;
        const int result = runDialog(dlg, id.toLongLong(), false, [&] {
            // The right tab is shown before its ZIP box is typed into and its lookup button
            // pressed.
            dlg.pcDetails->setCurrentIndex(buyer ? 2 : 1);
            fk::test::type(buyer ? dlg.edtBuyerZip : dlg.edtLocationZip, zip);
            (buyer ? dlg.btnBuyerZip : dlg.btnLocationZip)->click();
            shownCity = (buyer ? dlg.edtBuyerCity : dlg.edtLocationCity)->text();
            shownState = (buyer ? dlg.edtBuyerState : dlg.edtLocationState)->text();
            dlg.btnOk->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        QCOMPARE(shownCity, city);
        QCOMPARE(shownState, state);
        const QString prefix = buyer ? QStringLiteral("buyer_") : QStringLiteral("location_");
        QCOMPARE(column(id, prefix + QStringLiteral("city")), city);
        QCOMPARE(column(id, prefix + QStringLiteral("state")), state);
        QCOMPARE(column(id, prefix + QStringLiteral("zip")), zip);
        if (city == QLatin1String("Keep")) {
            QCOMPARE(m_messages.messages.size(), 1);
            QCOMPARE(m_messages.messages[0].text, QStringLiteral("ZIP code %1 not found").arg(zip));
        } else {
            QVERIFY(m_messages.messages.isEmpty());
        }
    }

    void damageText_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("front and roll") << QStringList{"FRONT", "ROLL"} << "FRONT,ROLL";
        // Each flag column set to 1 adds one word to the text. WATER reads as FLOOD and SALT_WATER
        // as SALT WATER, the words are joined by commas with no spaces, and with no flag the old
        // text becomes empty.
        QTest::newRow("flood and theft") << QStringList{"WATER", "SALT_WATER", "THEFT"} << "FLOOD,SALT WATER,THEFT";
    }
    void damageText()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, text);
        const QString id = insertCar(QStringLiteral("CAREDIT-DAMAGE"),
                                     {{QStringLiteral("primary_damage"), QStringLiteral("OLD TEXT")}});
        TfrmEditCar dlg;
        QString shown;
        QVariant stored;
        runDialog(dlg, id.toLongLong(), false, [&] {
            // The master dataset is put into edit before the flag fields are set directly,
            // bypassing their widgets.
            dlg.adsMaster->edit();
            for (const QString &f : flags)
                dlg.adsMaster->fieldByName(f).setValue(1);
            dlg.btnDamageText->click();
            shown = dlg.lcbPrimaryDamage->currentText();
            stored = field(dlg, "PRIMARY_DAMAGE").value();
            dlg.btnCancel->click();
        });
        QCOMPARE(shown, text);
        QCOMPARE(stored.toString(), text);
    }

    // The mileage boxes keep ACTUAL_MILEAGE and MILEAGE_EXCEEDS consistent.
    void mileageBoxes()
    {
        const QString id = insertCar(QStringLiteral("CAREDIT-MILES"),
                                     {{QStringLiteral("actual_mileage"), QStringLiteral("1")}});
        TfrmEditCar dlg;
        QList<QPair<qint64, qint64>> seen;
        bool notActualAfterExceeds = false;
        runDialog(dlg, id.toLongLong(), false, [&] {
            auto state = [&] {
                seen.append({field(dlg, "ACTUAL_MILEAGE").asInteger(), field(dlg, "MILEAGE_EXCEEDS").asInteger()});
            };
            // Each click is followed by a snapshot of ACTUAL_MILEAGE and MILEAGE_EXCEEDS. Ticking
            // Exceeds gives (0,1) and ticks Not Actual; ticking Actual gives (1,0); ticking Not
            // Actual gives (0,0); unticking it gives (1,0) again.
            dlg.chkMileageExceeds->click(); // ticked
            state();
            notActualAfterExceeds = dlg.chkNotActualMileage->isChecked() && !dlg.chkActualMileage->isChecked();
            dlg.chkActualMileage->click(); // ticked
            state();
            dlg.chkNotActualMileage->click(); // ticked
            state();
            dlg.chkNotActualMileage->click(); // not ticked
            state();
            dlg.btnCancel->click();
        });
        const QList<QPair<qint64, qint64>> expected{{0, 1}, {1, 0}, {0, 0}, {1, 0}};
        QCOMPARE(seen, expected);
        QVERIFY(notActualAfterExceeds);
    }

    // A car of another origin network: its vendor list is that network's, and the vendor,
    // adjuster, filing entity, handler and both "+" buttons are disabled. The damage groups
    // follow their heading boxes.
    void otherOriginNetwork()
    {
        // With collision set to 1, the collision group is enabled while the fire group, whose flag
        // is unset, is not.
        const QString id = insertCar(QStringLiteral("CAREDIT-FOREIGN"), {{QStringLiteral("collision"), QStringLiteral("1")}},
                                     m_other);
        TfrmEditCar dlg;
        QList<bool> enabled;
        bool collisionGroup = false, fireGroup = true;
        runDialog(dlg, id.toLongLong(), false, [&] {
            // Vendor, adjuster, filing entity, handler and both "+" buttons must all be disabled
            // for a car of another origin network.
            for (QWidget *w : std::initializer_list<QWidget *>{dlg.lcbVendor, dlg.lcbAdjuster, dlg.lcbFilingEntity,
                                                               dlg.lcbHandler, dlg.btnAddAdjuster,
                                                               dlg.btnAddFilingEntity})
                enabled << w->isEnabled();
            collisionGroup = dlg.gbCollision->isEnabled();
            fireGroup = dlg.gbFire->isEnabled();
            dlg.btnCancel->click();
        });
        QCOMPARE(enabled, QList<bool>(6, false));
        // The vendor list is read with the car's origin network as its network_id parameter.
        QCOMPARE(dlg.adsVendor->params().value(u"network_id").toLongLong(), m_other);
        QVERIFY(collisionGroup);
        QVERIFY(!fireGroup);

        // The own network's car enables them again and reads the own vendors.
        const QString own = insertCar(QStringLiteral("CAREDIT-OWN"));
        bool vendorEnabled = false;
        // The same dialog object opens a second car, so both the enabled state and the vendor
        // parameter must switch back for an own car.
        runDialog(dlg, own.toLongLong(), false, [&] {
            vendorEnabled = dlg.lcbVendor->isEnabled() && dlg.btnAddAdjuster->isEnabled();
            dlg.btnCancel->click();
        });
        QVERIFY(vendorEnabled);
        QCOMPARE(dlg.adsVendor->params().value(u"network_id").toLongLong(), m_own);
    }

    // Adding the car's location to the address book, or its buyer to the buyers list: the
    // texts travel as values (a quote is a character), a second add of the same entry is
    // refused and the book keeps one row.
    void addToBook_data()
    {
        QTest::addColumn<bool>("buyer");
        QTest::newRow("address book") << false;
        QTest::newRow("buyers list") << true;
    }
    void addToBook()
    {
        QFETCH(bool, buyer);
        // The apostrophe in the name shows that texts travel as values; the B or L suffix keeps
        // the two data rows apart.
        const QString name = QStringLiteral("CAREDIT O'Hara %1").arg(buyer ? QStringLiteral("B") : QStringLiteral("L"));
        const QString prefix = buyer ? QStringLiteral("buyer_") : QStringLiteral("location_");
        const QString id = insertCar(QStringLiteral("CAREDIT-BOOK"),
                                     {{prefix + QStringLiteral("name"), name},
                                      {prefix + QStringLiteral("address"), QStringLiteral("1 Main St")},
                                      {prefix + QStringLiteral("city"), QStringLiteral("Dallas")},
                                      {prefix + QStringLiteral("state"), QStringLiteral("TX")},
                                      {prefix + QStringLiteral("zip"), QStringLiteral("75201")}});
        TfrmEditCar dlg;
        runDialog(dlg, id.toLongLong(), false, [&] {
            dlg.pcDetails->setCurrentIndex(buyer ? 2 : 1);
            QPushButton *add = find<QPushButton>(dlg, buyer ? "btnAddToBuyersList" : "btnAddToAddressBook");
            // The second click meets the entry the first one added and is refused, so the table
            // keeps one row.
            add->click();
            add->click();
            dlg.btnCancel->click();
        });
        const QString table = buyer ? QStringLiteral("nw_buyers") : QStringLiteral("nw_address_book");
        const auto rows = m_h->query(QStringLiteral("select network_id::text, address, zip from mossbridge.%1 "
                                                    "where name = $1").arg(table),
                                     {name});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QString::number(m_own));
        QCOMPARE(rows[0][1], QStringLiteral("1 Main St"));
        QCOMPARE(rows[0][2], QStringLiteral("75201"));
        // Three messages: the first is the confirmation of the first add, and the third is the
        // refusal of the second.
        QCOMPARE(m_messages.messages.size(), 3);
        QCOMPARE(m_messages.messages[0].kind, QStringLiteral("confirm"));
        QCOMPARE(m_messages.messages[2].text,
                 buyer ? QStringLiteral("List of buyers has the same buyer you tried to add. This buyer was not added.")
                       : QStringLiteral("Address Book has the same Address you tried to add. This Location was not "
                                        "added."));
    }

    // "+" without a vendor or an adjuster explains what is missing.
    void addOrgboxNeedsVendorAndAdjuster()
    {
        const QString noVendor = insertCar(QStringLiteral("CAREDIT-PLUS"));
        TfrmEditCar dlg;
        runDialog(dlg, noVendor.toLongLong(), false, [&] {
            // The car has no vendor, so "+" for a filing entity stops at a single message naming
            // the missing vendor.
            dlg.btnAddFilingEntity->click();
            dlg.btnCancel->click();
        });
        QCOMPARE(m_messages.messages.size(), 1);
        QCOMPARE(m_messages.messages[0].text, QStringLiteral("You must select vendor before adding new filing entity"));
    }
};

// Builds the application object and runs the private slots: initTestCase first, init before each
// test, cleanupTestCase last.
QTEST_MAIN(TestEditCar)
#include "test_editcar.moc"
