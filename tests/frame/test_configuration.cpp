// The network settings dialog against the real application server: the network's own row
// and lists, posting edits, the Hallowick page for privileged users only, the code that
// cannot change, and the label printers offered.

#include "test_editbase_dialog.h"
#include "test_editbase_session.h"

#include "frame/appuser.h"
#include "frame/frmconfiguration.h"
#include "platform/net/dataset.h"
#include "platform/print/printers.h"
#include "platform/settings/inifile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using fk::test::LoggedInSession;
using fk::test::runDialog;

namespace {

// Collects a combo box's item texts in order so a whole list can be compared at once; an empty
// combo gives an empty list.
QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Drives the network settings dialog on the session's TARN network. initTestCase must run first,
// because every test uses the network id, saved row, labels and user it sets up. cleanup writes
// the row and the privileged list back after each test, so the tests do not depend on their order.
class TestConfiguration : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    QString m_network;   // TARN's id
    QStringList m_saved; // TARN's row as it was, restored after each test
    QString m_savedPrivileged;
    QStringList m_labels; // labels made for the tests (TARN, TARN, MOSB)
    QString m_user;       // a user of the tracking program made for the tests

    // The columns read by row(), in the order cleanup relies on. The bigint and integer columns
    // are cast to text so every value arrives as a string, and code comes last at index 8.
    static QString columns()
    {
        return QStringLiteral("name, address, label_printer, file_begin_label::text, "
                              "stale_active::text, stale_needs_pickup::text, qv_user_id::text, "
                              "qv_pool_id::text, code");
    }
    // Reads the network's current row as strings; value(0) takes the single result row, so a
    // missing network gives an empty list rather than an error.
    QStringList row() const
    {
        return m_session->harness
            .query(
                QStringLiteral("select %1 from mossbridge.nw_network where id = $1").arg(columns()),
                {m_network})
            .value(0);
    }
    // Inserts a label on the network with the given code and returns the new id as text. The
    // insert selects from nw_network, so an unknown code inserts nothing and the double value(0)
    // yields an empty string.
    QString label(const QString &network, const QString &name)
    {
        return m_session->harness
            .query(QStringLiteral(
                       "insert into mossbridge.nw_label (network_id, name) "
                       "select id, $2 from mossbridge.nw_network where code = $1 returning id"),
                   {network, name})
            .value(0)
            .value(0);
    }
    // Replaces PrivilegedUsers in the General section of the session's ini file; cleanup calls it
    // with the saved value to undo each test's change.
    void setPrivileged(const QString &names)
    {
        m_session->dm->iniFile()->WriteString(QStringLiteral("General"),
                                              QStringLiteral("PrivilegedUsers"), names);
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        // Everything below queries through the logged-in session, so a failed login stops the
        // whole case here.
        QVERIFY(m_session->login());
        // What the login does: the user and the user's network.
        m_network = m_session->harness
                        .query(QStringLiteral(
                            "select id::text from mossbridge.nw_network where code = 'TARN'"))
                        .value(0)
                        .value(0);
        qvUser().NetworkID = m_network.toInt();
        qvUser().NetworkCode = QStringLiteral("TARN");
        qvUser().UserName = m_session->harness.user(QStringLiteral("tarn_admin"));
        // Guards that the id just written into the global user really belongs to TARN before any
        // test edits that row.
        QCOMPARE(m_session->harness
                     .query(QStringLiteral("select code from mossbridge.nw_network where id = $1"),
                            {m_network})
                     .value(0)
                     .value(0),
                 QStringLiteral("TARN"));
        // The row and the privileged list are captured before anything changes them, so cleanup
        // can put back exactly what the database and ini held.
        m_saved = row();
        m_savedPrivileged = m_session->dm->iniFile()->ReadString(QStringLiteral("General"),
                                                                 QStringLiteral("PrivilegedUsers"));
        // Two labels on TARN and one on another network; the dialog's label list must show only
        // the two TARN ones, in this order.
        m_labels << label(QStringLiteral("TARN"), QStringLiteral("CFG OPEN"))
                 << label(QStringLiteral("TARN"), QStringLiteral("CFG CLOSE"))
                 << label(QStringLiteral("MOSB"), QStringLiteral("CFG OTHER"));
        // The new user id is one past the current maximum so it clashes with no existing user;
        // cleanupTestCase deletes it by this id.
        m_user = m_session->harness
                     .query(QStringLiteral("insert into mossbridge.users (userid, username) "
                                           "select coalesce(max(userid), 0) + 1, 'cfgtester' "
                                           "from mossbridge.users returning userid::text"))
                     .value(0)
                     .value(0);
        // Fixes the installed printers to three queues, two flagged as network ones, so the
        // offered list does not depend on the machine running the tests.
        TfrmConfiguration::SetPrinterSource([] {
            return QList<print::PrintQueue>{
                {QStringLiteral("Zebra"), QStringLiteral("socket://print01:9100"), true},
                {QStringLiteral("LocalLaser"), QStringLiteral("usb://Laser/1"), false},
                {QStringLiteral("Dymo"), QStringLiteral("ipp://print02/printers/dymo"), true}};
        });
    }
    void cleanup()
    {
        // Writes each saved column back, casting the text values to their column types; code, the
        // ninth saved value, is not written.
        m_session->harness.exec(
            QStringLiteral(
                "update mossbridge.nw_network set name = $2, address = $3, label_printer = $4, "
                "file_begin_label = $5::bigint, stale_active = $6::integer, "
                "stale_needs_pickup = $7::integer, qv_user_id = $8::bigint, "
                "qv_pool_id = $9::bigint where id = $1"),
            {m_network, m_saved.value(0), m_saved.value(1), m_saved.value(2), m_saved.value(3),
             m_saved.value(4), m_saved.value(5), m_saved.value(6), m_saved.value(7)});
        setPrivileged(m_savedPrivileged);
        // Clears the recorded messages so okPostsTheEdits' check for no messages sees only what
        // its own dialog reported.
        m_session->messages.messages.clear();
    }
    void cleanupTestCase()
    {
        // Passing an empty function resets the printer source set in initTestCase.
        TfrmConfiguration::SetPrinterSource({});
        // The labels and the user are deleted through the session's harness, so this must happen
        // before the session is reset.
        for (const QString &id : std::as_const(m_labels))
            m_session->harness.exec(QStringLiteral("delete from mossbridge.nw_label where id = $1"),
                                    {id});
        if (!m_user.isEmpty())
            m_session->harness.exec(
                QStringLiteral("delete from mossbridge.users where userid = $1"), {m_user});
        m_session.reset();
    }

    // Every print queue is offered below an empty entry: those that print over the network
    // first, then the others, each in the order the print system lists them.
    void labelPrinterChoices_data()
    {
        QTest::addColumn<QList<print::PrintQueue>>("installed");
        QTest::addColumn<QStringList>("offered");
        // Builds each queue with its network flag taken from print::isNetworkDevice, so these rows
        // agree with the networkDevices cases.
        const auto q = [](const char *name, const char *uri) {
            const QString device = QString::fromLatin1(uri);
            return print::PrintQueue{QString::fromLatin1(name), device,
                                     print::isNetworkDevice(device)};
        };
        // No queues still gives the single empty entry, so the printer can always be left unset.
        QTest::newRow("none") << QList<print::PrintQueue>{} << QStringList{QString()};
        QTest::newRow("local only")
            << QList<print::PrintQueue>{q("Laser", "usb://HP/Laser"), q("PDF", "cups-pdf:/")}
            << QStringList{QString(), "Laser", "PDF"};
        // The socket, ipp and lpd queues move ahead of parallel and file, and each group keeps its
        // input order: Front, Back, Office, then Laser, Archive.
        QTest::newRow("network first")
            << QList<print::PrintQueue>{q("Laser", "parallel:/dev/lp0"),
                                        q("Front", "socket://10.0.0.7:9100"),
                                        q("Archive", "file:/dev/null"),
                                        q("Back", "ipp://print02/printers/back"),
                                        q("Office", "lpd://print03/queue")}
            << QStringList{QString(), "Front", "Back", "Office", "Laser", "Archive"};
        // A queue with no device but with the network flag set counts as network and goes first.
        QTest::newRow("shared by another print server")
            << QList<print::PrintQueue>{q("Local", "usb://Zebra/LP2844"),
                                        {QStringLiteral("Remote"), QString(), true}}
            << QStringList{QString(), "Remote", "Local"};
    }
    void labelPrinterChoices()
    {
        QFETCH(QList<print::PrintQueue>, installed);
        QFETCH(QStringList, offered);
        QCOMPARE(LabelPrinterChoices(installed), offered);
    }

    // Which devices print over the network.
    void networkDevices_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("network");
        for (const char *uri : {"ipp://h/p", "ipps://h/p", "http://h:631/p", "https://h/p",
                                "socket://h:9100", "lpd://h/q", "smb://h/p", "dnssd://Zebra._ipp"})
            QTest::newRow(uri) << QString::fromLatin1(uri) << true;
        for (const char *uri : {"usb://Zebra/LP2844", "parallel:/dev/lp0", "serial:/dev/ttyS0",
                                "file:/dev/null", "cups-pdf:/", ""})
            QTest::newRow(uri) << QString::fromLatin1(uri) << false;
    }
    void networkDevices()
    {
        QFETCH(QString, uri);
        QFETCH(bool, network);
        QCOMPARE(print::isNetworkDevice(uri), network);
        // A queue another print server shares is on the network whatever its device says.
        QVERIFY(print::isNetworkDevice(uri, true));
    }

    // The dialog shows the own network's row and lists; the code cannot be edited.
    void showsTheNetworksRowAndLists()
    {
        // Values are read inside the callback while the dialog runs and checked after runDialog
        // returns. codeEnabled and stale start opposite to what the checks expect, so a callback
        // that never runs fails.
        TfrmConfiguration dlg;
        QStringList shown, labels, printers, pools;
        bool codeEnabled = true;
        int stale = -1;
        runDialog(dlg, m_network, false, [&] {
            auto *code = dlg.findChild<QLineEdit *>(QStringLiteral("edtCode"));
            auto *name = dlg.findChild<QLineEdit *>(QStringLiteral("edtName"));
            shown << code->text() << name->text();
            codeEnabled = code->isEnabled();
            labels = items(dlg.findChild<QComboBox *>(QStringLiteral("lcbFileBeginLabel")));
            printers = items(dlg.findChild<QComboBox *>(QStringLiteral("cmbLabelPrinter")));
            pools = items(dlg.findChild<QComboBox *>(QStringLiteral("lcbQvPool")));
            stale = dlg.findChild<QSpinBox *>(QStringLiteral("speActive"))->value();
            // Cancel closes without posting, so this test leaves the row unchanged.
            dlg.btnCancel->click();
        });
        QCOMPARE(shown, (QStringList{QStringLiteral("TARN"), m_saved.value(0)}));
        QVERIFY(!codeEnabled);
        QCOMPARE(labels, (QStringList{QStringLiteral("CFG OPEN"), QStringLiteral("CFG CLOSE")}));
        // The two network queues come first in the source's order, then the local one, all below
        // the empty entry.
        QCOMPARE(printers, (QStringList{QString(), "Zebra", "Dymo", "LocalLaser"}));
        const QList<QStringList> tarnPools = m_session->harness.query(
            QStringLiteral(
                "select pool_name from mossbridge.nw_pool where network_id = $1 order by id"),
            {m_network});
        // Pools are compared by count and membership only, so their order in the combo does not
        // matter.
        QCOMPARE(pools.size(), tarnPools.size());
        for (const QStringList &p : tarnPools)
            QVERIFY(pools.contains(p.value(0)));
        // speActive shows stale_active, the fifth saved column, compared here as text.
        QCOMPARE(QString::number(stale), m_saved.value(4));
    }

    // OK posts the edits to the network's row at once.
    void okPostsTheEdits()
    {
        TfrmConfiguration dlg;
        int result = 0;
        result = runDialog(dlg, m_network, false, [&] {
            fk::test::type(dlg.findChild<QLineEdit *>(QStringLiteral("edtName")),
                           QStringLiteral("Tarn Renamed"));
            auto *printer = dlg.findChild<QComboBox *>(QStringLiteral("cmbLabelPrinter"));
            // Setting the index does not emit activated, so the signal is emitted by hand as a
            // user's pick would. Index 2 is the third offered entry, which must come back in
            // label_printer.
            printer->setCurrentIndex(2);
            emit printer->activated(2);
            auto *open = dlg.findChild<QComboBox *>(QStringLiteral("lcbFileBeginLabel"));
            // Index 1 is the second TARN label made in initTestCase, so its id, m_labels.value(1),
            // must land in file_begin_label.
            open->setCurrentIndex(1);
            emit open->activated(1);
            auto *active = dlg.findChild<QSpinBox *>(QStringLiteral("speActive"));
            // The text is selected first so the typed 45 replaces the old value instead of being
            // added to it.
            active->setFocus();
            active->selectAll();
            QTest::keyClicks(active, QStringLiteral("45"));
            // Focus leaves the spin box before OK is clicked, as a user's mouse click would make
            // it.
            dlg.btnOk->setFocus();
            dlg.btnOk->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        // Any message the dialog showed means the post did not go through cleanly; the first one's
        // text is printed if so.
        QVERIFY2(m_session->messages.messages.isEmpty(),
                 qPrintable(m_session->messages.messages.value(0).text));
        const QStringList now = row();
        QCOMPARE(now.value(0), QStringLiteral("Tarn Renamed"));
        QCOMPARE(now.value(2), QStringLiteral("Dymo"));
        QCOMPARE(now.value(3), m_labels.value(1));
        QCOMPARE(now.value(4), QStringLiteral("45"));
        // stale_needs_pickup was not edited and must keep its saved value, and the code must still
        // be TARN.
        QCOMPARE(now.value(5), m_saved.value(5));
        QCOMPARE(now.value(8), QStringLiteral("TARN"));
    }

    // The Hallowick page shows for privileged users only; for the others its stored values
    // stay as they are when the dialog posts.
    void hallowickPageForPrivilegedUsersOnly_data()
    {
        QTest::addColumn<QString>("privileged");
        QTest::addColumn<bool>("visible");
        QTest::newRow("not listed") << QStringLiteral("someone,else") << false;
        QTest::newRow("listed") << QStringLiteral("someone,ADMIN") << true;
        QTest::newRow("empty list") << QString() << false;
    }
    void hallowickPageForPrivilegedUsersOnly()
    {
        QFETCH(QString, privileged);
        QFETCH(bool, visible);
        // Stores TARN's first pool and the test user on the row, so the Hallowick fields hold
        // values that the post must keep.
        const QString pool = m_session->harness
                                 .query(QStringLiteral("select id::text from mossbridge.nw_pool "
                                                       "where network_id = $1 order by id limit 1"),
                                        {m_network})
                                 .value(0)
                                 .value(0);
        m_session->harness.exec(
            QStringLiteral(
                "update mossbridge.nw_network set qv_user_id = $2::bigint, qv_pool_id = $3::bigint "
                "where id = $1"),
            {m_network, m_user, pool});
        setPrivileged(privileged);
        TfrmConfiguration dlg;
        // Starts opposite to the expected visibility so the check fails if the callback never ran.
        bool shown = !visible;
        QString user, poolShown;
        runDialog(dlg, m_network, false, [&] {
            auto *pages = dlg.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
            shown = pages->isTabVisible(
                pages->indexOf(dlg.findChild<QWidget *>(QStringLiteral("tshHallowick"))));
            // The user combo is read whether or not its page is visible; it shows the stored
            // user's name in upper case.
            user = dlg.findChild<QComboBox *>(QStringLiteral("lcbQvUser"))->currentText();
            // Only the address is edited, so the posted row must keep qv_user_id and qv_pool_id
            // unchanged whether the page was shown or not.
            fk::test::type(dlg.findChild<QLineEdit *>(QStringLiteral("edtAddress")),
                           QStringLiteral("1 Cfg Road"));
            dlg.btnOk->click();
        });
        QCOMPARE(shown, visible);
        QCOMPARE(user, QStringLiteral("CFGTESTER"));
        const QStringList now = row();
        QCOMPARE(now.value(1), QStringLiteral("1 Cfg Road"));
        QCOMPARE(now.value(6), m_user);
        QCOMPARE(now.value(7), pool);
    }

    // A network session writes its own row only, and never its code.
    void sessionWritesItsOwnRowOnly()
    {
        // A separate connection with the conninfo the harness gives for mossbridge_net_tarn,
        // bypassing the dialog; exec returns the number of rows it changed.
        fk::test::PgConnection tarn(
            m_session->harness.networkConninfo(QStringLiteral("mossbridge_net_tarn")));
        // A no-op update of another network's row changes zero rows without an error, so that row
        // is simply not reachable from this connection.
        QCOMPARE(tarn.exec(QStringLiteral(
                     "update mossbridge.nw_network set fax = fax where code = 'MOSB'")),
                 0);
        // The same no-op on its own row reaches exactly one row.
        QCOMPARE(tarn.exec(QStringLiteral(
                     "update mossbridge.nw_network set fax = fax where code = 'TARN'")),
                 1);
        bool refused = false;
        // refused becomes true only for an error with this exact SQL state; any other error, or
        // none, leaves it false.
        try {
            tarn.exec(QStringLiteral(
                "update mossbridge.nw_network set code = 'TARX' where code = 'TARN'"));
        } catch (const fk::test::SqlError &e) {
            refused = e.sqlState() == QStringLiteral("42501");
        }
        QVERIFY(refused);
        // Read back through the harness, the row still has its code.
        QCOMPARE(row().value(8), QStringLiteral("TARN"));
    }
};

QTEST_MAIN(TestConfiguration)
#include "test_configuration.moc"
