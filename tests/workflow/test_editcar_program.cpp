// The car editor in the whole program against the real application server: the question about
// another car with the same VIN is asked only for a VIN the editing brought (a changed one), so
// a clerk's ordinary saves never count against the server's limit of VINs asked, and a check
// the server refuses or cannot make never keeps the car from being saved. The vendor, adjuster
// and filing entity chosen are what is stored, and so are money and dates as typed.

#include "harness/programsession.h"

#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "workflow/frmeditcar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

// Fixture for the whole-program tests. The harness, home directory, clerk and vendor are created
// once in initTestCase and shared by every test function and data row. Each car a test inserts has
// a claim number starting with VINPROG-, so cleanupTestCase can delete all of them with one
// pattern.
class TestEditCarProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Its path is given to ProgramSession::PrepareProcess as the program's home, so initTestCase
    // checks that it exists before anything else runs.
    QTemporaryDir m_home;
    TestUser m_user;
    // Numbers the claims VINPROG-1, VINPROG-2 and so on across both data-driven tests, so each row
    // works on its own car and never on one an earlier row saved.
    int m_cars = 0;
    // The VIN of a car of another network.
    const QString m_takenVin = QStringLiteral("1FKVINPROGTAKEN01");
    // The second vendor of the user's network, with an adjuster and the office it files under.
    struct Vendor
    {
        // Ids kept as the text value() returns, so they can be passed straight back as query
        // parameters and compared with concatenated query results.
        QString id, adjuster, office;
    };
    Vendor m_vendor;

    // Returns the first column of the first row as text. It serves both plain selects and inserts
    // with returning id.
    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // A car of the user's network that the editor saves without other complaints (unless it
    // has no disposition).
    qint64 insertCar(const QString &claim, const QString &vin, bool disposition = true)
    {
        // The network, adjuster and office of TARN. The network fills both origin and network
        // columns, so the car belongs to the clerk's network and already has an adjuster and
        // filing entity.
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("TARN"));
        // nullif turns an empty VIN into SQL null, so QString() gives a car with no VIN. The
        // disposition is passed as "1" or empty, and an empty value becomes null before the
        // integer cast. The returned id is parsed to qint64, and callers check it is positive.
        return value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                    "network_id, ctrl_num, claim_num, vin, make, model, year, "
                                    "action_pending, adjuster_id, filing_id, disposition_id) "
                                    "values ($1, $1, 0, $2, nullif($3, ''), 'VOLVO', '240', 1988, "
                                    "1, $4, $5, nullif($6, '')::integer) returning id"),
                     {orgs.net, claim, vin, orgs.adjuster, orgs.office,
                      disposition ? QStringLiteral("1") : QString()})
            .toLongLong();
    }

private slots:
    // Order matters here: the harness must exist before the process is prepared and the user is
    // created, and every later query goes through it.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("vinclerk"),
                                       QStringLiteral("Vin-Clerk-7"), QStringLiteral("Clerk"));
        // A user id of zero or less means the clerk was not created, so every later login would
        // fail.
        QVERIFY(m_user.id > 0);
        // A car of another network holds the VIN asked about.
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, vin, action_pending) select id, "
                                 "id, 0, 'VINPROG-OTHER', $1, 1 from mossbridge.nw_network where "
                                 "code = 'MOSB'"),
                  {m_takenVin});
        // The TARN network id, needed because the vendor and its orgboxes are inserted under the
        // clerk's own network.
        const QString net =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        m_vendor.id = value(QStringLiteral("insert into mossbridge.nw_vendor (network_id, code, "
                                           "name) values ($1, 'VPROG', 'VENDORPROG Insurer') "
                                           "returning id"),
                            {net});
        // One insert is reused for both orgboxes of the vendor: the adjuster is given type 3 and
        // the office type 1.
        const QString orgbox = QStringLiteral(
            "insert into mossbridge.nw_orgbox (network_id, vendor_id, type, name) values ($1, $2, "
            "$3::integer, $4) returning id");
        m_vendor.adjuster = value(
            orgbox, {net, m_vendor.id, QStringLiteral("3"), QStringLiteral("VENDORPROG Adjuster")});
        m_vendor.office = value(
            orgbox, {net, m_vendor.id, QStringLiteral("1"), QStringLiteral("VENDORPROG Office")});
        // Makes the office the parent of the adjuster. The vendor test expects this pair to be
        // accepted together once both are chosen.
        m_h->exec(QStringLiteral("insert into mossbridge.nw_orgbox_relationship (parent_orgbox_id, "
                                 "child_orgbox_id) values ($1, $2)"),
                  {m_vendor.office, m_vendor.adjuster});
    }

    // m_h is null if initTestCase failed before creating the harness, so the deletes are skipped
    // in that case. UnitShutdown runs either way.
    void cleanupTestCase()
    {
        if (m_h) {
            // The pattern also matches VINPROG-OTHER, the other network's car that holds the taken
            // VIN.
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'VINPROG-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.app_vin_check where user_id = $1"),
                      {QString::number(m_user.id)});
            // The vendor's orgboxes are removed before the vendor they name.
            m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where vendor_id = $1"),
                      {m_vendor.id});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_vendor where id = $1"),
                      {m_vendor.id});
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    // Runs before each test function and each data row. It clears the clerk's VIN checks so that
    // askedBefore alone sets how many checks exist when the editor opens.
    void init()
    {
        m_h->exec(QStringLiteral("delete from mossbridge.app_vin_check where user_id = $1"),
                  {QString::number(m_user.id)});
    }

    // OK in the editor of a car of New Assignments after an edit of the claimant and, when
    // typed is set, of the VIN: what the editor said, what the server stored, and whether the
    // server was asked about the VIN. A car that another check keeps from being saved is
    // never said to be saved.
    void saveWithOrWithoutTheVin_data()
    {
        QTest::addColumn<int>("askedBefore"); // different VINs the user had asked lately
        QTest::addColumn<QString>("stored");  // the car's VIN before
        QTest::addColumn<QString>("typed");   // the VIN typed; null: not touched
        QTest::addColumn<bool>("disposition"); // the car has its disposition
        QTest::addColumn<QString>("said");    // the start of the editor's message; empty: none
        QTest::addColumn<bool>("asked");      // the server was asked about the VIN
        QTest::addColumn<bool>("saved");

        // A null string. An empty "said" means no message box is expected at all.
        const QString none;
        const QString question = QStringLiteral("There is car in the system with the same VIN.");
        // Keeps only the part of the not-checked text before the first colon, so the comparison
        // does not depend on which VIN is filled into the message.
        const QString notChecked = TfrmEditCar::VinNotCheckedText(QString()).section(u':', 0, 0);
        // The heading the editor puts before its list of missing fields when it refuses to save.
        const QString refused = TfrmEditCar::ValidationHeading();
        // Rows with 30 earlier checks stand at the server's limit. With the VIN untouched, no
        // check is made, no message is shown and the car is saved.
        QTest::newRow("VIN untouched at the limit")
            << 30 << "1FKVINPROGOWN0001" << QString() << true << none << false << true;
        QTest::newRow("VIN untouched, another car has it")
            << 0 << m_takenVin << QString() << true << none << false << true;
        QTest::newRow("no VIN at the limit")
            << 30 << QString() << QString() << true << none << false << true;
        // The changed VIN is held by the MOSB car, so the server is asked and the same-VIN
        // question appears. The car is still saved.
        QTest::newRow("VIN changed to another car's")
            << 0 << "1FKVINPROGOWN0002" << m_takenVin << true << question << true << true;
        QTest::newRow("VIN changed to a free one")
            << 0 << "1FKVINPROGOWN0003"
            << "1FKVINPROGNEW0003" << true << none << true << true;
        // The changed VIN at the limit is not checked. The editor only tells the clerk so, and
        // then saves.
        QTest::newRow("VIN changed at the limit")
            << 30 << "1FKVINPROGOWN0004"
            << "1FKVINPROGNEW0004" << true << notChecked << false << true;
        // At the limit with no disposition, the missing disposition makes the editor refuse with
        // its validation heading. Nothing is asked and nothing is stored.
        QTest::newRow("VIN changed at the limit, no disposition")
            << 30 << "1FKVINPROGOWN0005"
            << "1FKVINPROGNEW0005" << false << refused << false << false;
    }

    void saveWithOrWithoutTheVin()
    {
        QFETCH(int, askedBefore);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, disposition);
        QFETCH(QString, said);
        QFETCH(bool, asked);
        QFETCH(bool, saved);

        // Each row gets a fresh car, with the disposition set or not as the row says.
        const qint64 car =
            insertCar(QStringLiteral("VINPROG-%1").arg(++m_cars), stored, disposition);
        QVERIFY(car > 0);
        const QString user = QString::number(m_user.id);
        // Inserts askedBefore distinct VINs: for 30 these are 1FKVINPROGSEEN1 through
        // 1FKVINPROGSEEN30, and for 0 none are inserted.
        m_h->exec(QStringLiteral("insert into mossbridge.app_vin_check (user_id, vin) select $1, "
                                 "'1FKVINPROGSEEN' || n from generate_series(1, $2::integer) n"),
                  {user, QString::number(askedBefore)});

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        // Records the texts of the message boxes shown during the session, so they can be checked
        // once the editor has closed.
        MessageBoxScript boxes;
        bool closed = false;
        // Runs when actEdit opens the editor modally. If OK leaves the editor open, the handler
        // clicks Cancel so the modal loop ends and trigger can return.
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            // The claimant is always changed, so every row has an edit to save even when the VIN
            // is untouched.
            QLineEdit *claimant = editor->findChild<QLineEdit *>(QStringLiteral("edtClaimant"));
            claimant->setFocus();
            claimant->selectAll();
            QTest::keyClicks(claimant, QStringLiteral("Saved Claimant"));
            // A null typed value leaves the VIN field alone. This differs from typing an empty
            // VIN.
            if (!typed.isNull()) {
                editor->edtVin->setFocus();
                editor->edtVin->selectAll();
                QTest::keyClicks(editor->edtVin, typed);
            }
            editor->btnOk->click();
            // Read right after OK: an editor still visible means the save was refused.
            closed = !editor->isVisible();
            if (!closed)
                editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QCOMPARE(closed, saved);
        // When a message is expected, exactly one box must appear and its text must begin with
        // that message.
        if (said.isEmpty())
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        else
            QVERIFY2(boxes.texts.size() == 1 && boxes.texts.first().startsWith(said),
                     qPrintable(boxes.seen()));
        // A refused save must never be reported as saved by any box.
        if (!saved)
            QVERIFY2(!boxes.saw(QStringLiteral("saved")), qPrintable(boxes.seen()));
        // coalesce turns null columns into empty text, so a car without a VIN compares equal to an
        // empty stored value.
        const QStringList row = m_h->query(QStringLiteral("select coalesce(claimant, ''), "
                                                          "coalesce(vin, '') from "
                                                          "mossbridge.nw_assignment where id = $1"),
                                           {QString::number(car)})
                                    .value(0);
        // When saved, the VIN is the typed one or the old one if untouched. When not saved, the
        // claimant is still empty and the VIN unchanged.
        if (saved)
            QCOMPARE(row, (QStringList{QStringLiteral("Saved Claimant"),
                                       typed.isNull() ? stored : typed}));
        else
            QCOMPARE(row, (QStringList{QString(), stored}));
        // The count rises by one only when the server was asked. For example, "VIN changed to a
        // free one" goes from 0 to 1, and "VIN changed at the limit" stays at 30.
        const QString askedNow =
            value(QStringLiteral("select count(*) from mossbridge.app_vin_check where user_id = "
                                 "$1"),
                  {user});
        QCOMPARE(askedNow.toInt(), askedBefore + (asked ? 1 : 0));
    }

    // Another vendor chosen for a car: the adjuster and filing entity of the vendor before are
    // no longer shown, OK names them as missing and stores nothing; chosen among the new
    // vendor's, they are stored, and with them the vendor.
    void aNewVendorIsStoredWithItsAdjusterAndFilingEntity()
    {
        // A car with no VIN, so the VIN check plays no part in this test.
        const qint64 car = insertCar(QStringLiteral("VINPROG-VENDOR"), QString());
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("TARN"));
        // Builds one text of adjuster id, filing id and the filing orgbox's vendor id, separated
        // by spaces, so a single comparison covers all three.
        const QString stored = QStringLiteral(
            "select a.adjuster_id || ' ' || a.filing_id || ' ' || o.vendor_id from "
            "mossbridge.nw_assignment a join mossbridge.nw_orgbox o on o.id = a.filing_id where "
            "a.id = $1");
        const QString before = value(stored, {QString::number(car)});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        MessageBoxScript boxes;
        // setCurrentIndex alone does not emit activated, which Qt emits only for user picks, so it
        // is emitted by hand to act like the clerk choosing.
        const auto choose = [](QComboBox *combo, const QString &text) {
            const int at = combo->findText(text);
            // A text missing from the list fails here with that text in the message.
            QVERIFY2(at >= 0, qPrintable(text));
            combo->setCurrentIndex(at);
            emit combo->activated(at);
        };
        // Set to "not seen" so a test where the editor never opened fails the empty-text
        // comparisons.
        QString adjusterShown = QStringLiteral("not seen");
        QString filingShown = QStringLiteral("not seen");
        bool stayed = false;
        QString storedWhileOpen;
        bool closed = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            choose(editor->lcbVendor, QStringLiteral("VENDORPROG Insurer"));
            adjusterShown = editor->lcbAdjuster->currentText();
            filingShown = editor->lcbFilingEntity->currentText();
            // The first OK comes after changing only the vendor, with the adjuster and filing
            // entity left blank. It is expected to be refused.
            editor->btnOk->click();
            stayed = editor->isVisible();
            // Read while the editor is still open, to show the refused OK stored nothing.
            storedWhileOpen = value(stored, {QString::number(car)});
            choose(editor->lcbAdjuster, QStringLiteral("VENDORPROG Adjuster"));
            choose(editor->lcbFilingEntity, QStringLiteral("VENDORPROG Office"));
            editor->btnOk->click();
            closed = !editor->isVisible();
            if (!closed)
                editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QCOMPARE(adjusterShown, QString());
        QCOMPARE(filingShown, QString());
        QVERIFY(stayed);
        // One box: the heading followed by one line for the filing entity and one for the
        // adjuster.
        QCOMPARE(boxes.texts,
                 QStringList{TfrmEditCar::ValidationHeading() +
                             QStringLiteral("\nFiling Entity must be selected\nAdjuster must be "
                                            "selected")});
        // Confirms the car started with TARN's own adjuster and office and the vendor of that
        // office.
        QCOMPARE(before, orgs.adjuster + u' ' + orgs.office + u' ' +
                             value(QStringLiteral("select vendor_id from mossbridge.nw_orgbox "
                                                  "where id = $1"),
                                   {orgs.office}));
        QCOMPARE(storedWhileOpen, before);
        QVERIFY(closed);
        QCOMPARE(value(stored, {QString::number(car)}),
                 m_vendor.adjuster + u' ' + m_vendor.office + u' ' + m_vendor.id);
    }

    // What the car editor shows is what is stored: money typed with thousands separators, a
    // day typed into a date that had a time of day.
    void whatIsTypedIsStoredAsShown_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // once saved
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        // Separators are dropped both in the field and in storage.
        QTest::newRow("ACV with a thousands separator") << "edtActualValue"
                                                        << "1,500.25"
                                                        << "1500.25"
                                                        << "actual_value::text"
                                                        << "1500.25";
        // The stored text has two decimals, so the column keeps cents even when none are typed.
        QTest::newRow("Min.Bid in millions") << "edtSalvageValue"
                                             << "1,234,567"
                                             << "1234567"
                                             << "salvage_value::text"
                                             << "1234567.00";
        // The car is stored at 02:49:01 on 2026-07-04. Typing another day stores that day at
        // midnight.
        QTest::newRow("loss date with a time before")
            << "dtLossDate"
            << "07/05/2026"
            << "07/05/2026"
            << "to_char(loss_date, 'YYYY-MM-DD HH24:MI:SS')"
            << "2026-07-05 00:00:00";
        // 7/4/26 is the stored day itself. It is shown as 07/04/2026 and stored at midnight, so
        // the earlier time of day is dropped.
        QTest::newRow("the same loss date typed again")
            << "dtLossDate"
            << "7/4/26"
            << "07/04/2026"
            << "to_char(loss_date, 'YYYY-MM-DD HH24:MI:SS')"
            << "2026-07-04 00:00:00";
    }

    void whatIsTypedIsStoredAsShown()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        const qint64 car = insertCar(QStringLiteral("VINPROG-%1").arg(++m_cars), QString());
        // Gives the car a loss date with a time of day, which the date rows expect to be dropped.
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set loss_date = "
                                 "'2026-07-04 02:49:01' where id = $1"),
                  {QString::number(car)});
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        MessageBoxScript boxes;
        QString shownAfter;
        bool closed = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            // Each field is found by object name as a QLineEdit, including dtLossDate.
            auto *field = editor->findChild<QLineEdit *>(edit);
            QVERIFY(field);
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, typed);
            editor->btnOk->click();
            closed = !editor->isVisible();
            // The field's text after OK, which should be the formatted value the editor saved.
            shownAfter = field->text();
            if (!closed)
                editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        QVERIFY(closed);
        QCOMPARE(shownAfter, shown);
        // %1 inserts the column expression into the SQL text before $1 is bound to the car id.
        QCOMPARE(
            value(
                QStringLiteral("select %1 from mossbridge.nw_assignment where id = $1").arg(column),
                {QString::number(car)}),
            stored);
    }
};

// Generates main for this test class. The moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestEditCarProgram)
#include "test_editcar_program.moc"
