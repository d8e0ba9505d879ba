// The pool list and the pool editor against the real application server, as TARN\admin:
// the filters on the server, the full address, adding, editing and deleting through the
// editor, the ZIP decode, and the Pools tab opening the same editor. The pools ("ZQ...")
// are this test's own and removed at the end.

#include "../frame/test_editbase_session.h"
#include "test_workflow_support.h"

#include "frame/appuser.h"
#include "harness/harness.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmeditpool.h"
#include "workflow/frmpools.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using fk::test::LoggedInSession;

namespace {

// Keeps only this test's "ZQ" codes, in the order the dataset holds them, so the server's other
// pools do not disturb the comparisons.
QStringList ourCodes(const net::Dataset &ds)
{
    return ColumnTexts(ds, "CODE").filter(QRegularExpression(QStringLiteral("^ZQ")));
}

} // namespace

// initTestCase logs in once, and init clears the ZQ pools and the recorded messages before each
// test. Each test builds its own dialogs, which read and write the live server through the shared
// session.
class TestPools : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    // These are the ids of the TARN and MOSB networks. Pools are planted under both so that the
    // list can be shown to leave the other network's pools out.
    qint64 m_own = 0;
    qint64 m_other = 0;

    // Inserts straight through SQL, bypassing the editor. The name becomes "Yard " plus the code,
    // the address is fixed to 5 Gate St, Dallas, TX, and the new id comes back as text. An empty
    // email argument plants the blank e-mail case.
    QString addPool(qint64 network, const QString &code, int active, const QString &zip,
                    const QString &email = QStringLiteral("yard@example.org"))
    {
        return FirstValue(
            m_session->harness,
            QStringLiteral("insert into mossbridge.nw_pool (network_id, code, pool_name, "
                           "pool_address, pool_city, pool_state, pool_zip, pool_email, "
                           "active) values ($1, $2::text, 'Yard ' || $2::text, '5 Gate St', "
                           "'Dallas', 'TX', $3, $4, $5) returning id"),
            {QString::number(network), code, zip, email, QString::number(active)});
    }

    // Every pool this test creates has a code starting with ZQ, so the prefix delete removes
    // exactly those.
    void removePools()
    {
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_pool where code like 'ZQ%'"));
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        // The network ids are looked up only after a successful login, and both must exist for the
        // later cases to mean anything.
        m_own = NetworkId(m_session->harness, "TARN");
        m_other = NetworkId(m_session->harness, "MOSB");
        QVERIFY(m_own > 0 && m_other > 0);
        // The editor takes the network of new pools from the current user, so the user is set to
        // TARN here.
        qvUser().NetworkID = qint32(m_own);
    }

    void cleanupTestCase()
    {
        if (m_session)
            removePools();
        m_session.reset();
    }

    void init()
    {
        // Clearing at the start as well as the end means leftovers from a failed run cannot change
        // the filter counts.
        removePools();
        m_session->messages.messages.clear();
        // Questions are answered yes, so the delete confirmation goes through.
        m_session->messages.answer = true;
    }

    // The list opens on the network's active pools; each filter asks the server.
    void filtersOnTheServer()
    {
        // There is one pool per filter: active, inactive, an unknown ZIP (99999), a blank e-mail,
        // and an active pool of the other network, which must never appear.
        addPool(m_own, QStringLiteral("ZQACT"), 1, QStringLiteral("10001"));
        addPool(m_own, QStringLiteral("ZQINA"), 0, QStringLiteral("10001"));
        addPool(m_own, QStringLiteral("ZQBAD"), 1, QStringLiteral("99999"));
        addPool(m_own, QStringLiteral("ZQNOM"), 1, QStringLiteral("10001"), QString());
        addPool(m_other, QStringLiteral("ZQOTH"), 1, QStringLiteral("10001"));
        TfrmPools dlg;
        QStringList filters;
        QHash<QString, QStringList> shown;
        QString address;
        // The first callable drives the open dialog and closes it with done. The second opens it
        // for TARN.
        RunWithScript(
            dlg,
            [&] {
                auto *combo = dlg.findChild<QComboBox *>(QStringLiteral("cmbFilter"));
                for (int i = 0; i < combo->count(); ++i)
                    filters << combo->itemText(i);
                // The first entry records the list as it opens, under the filter selected at that
                // point.
                shown[combo->currentText()] = ourCodes(*dlg.adsMaster);
                dlg.adsMaster->locate(QStringLiteral("CODE"), QStringLiteral("ZQACT"));
                // The full address is built as address, comma, city, comma, state, space and ZIP.
                address = dlg.adsMaster->fieldByName(u"POOL_FULL_ADDRESS").asString();
                for (int i = 1; i < combo->count(); ++i) {
                    // setCurrentIndex alone does not emit activated, which fires only on user
                    // interaction, so the signal is emitted by hand to make the list ask the
                    // server again.
                    combo->setCurrentIndex(i);
                    emit combo->activated(i);
                    shown[combo->currentText()] = ourCodes(*dlg.adsMaster);
                }
                dlg.done(QDialog::Accepted);
            },
            [&] {
                dlg.Execute(int(m_own));
                return 0;
            });
        QCOMPARE(filters, (QStringList{QStringLiteral("Active"), QStringLiteral("All"),
                                       QStringLiteral("Bad Zip Codes"), QStringLiteral("Inactive"),
                                       QStringLiteral("Blank E-Mail")}));
        // "All" includes the inactive pool but still leaves out ZQOTH of the other network.
        const QStringList all{QStringLiteral("ZQACT"), QStringLiteral("ZQBAD"),
                              QStringLiteral("ZQINA"), QStringLiteral("ZQNOM")};
        QCOMPARE(shown[QStringLiteral("Active")],
                 (QStringList{QStringLiteral("ZQACT"), QStringLiteral("ZQBAD"),
                              QStringLiteral("ZQNOM")}));
        QCOMPARE(shown[QStringLiteral("All")], all);
        QCOMPARE(shown[QStringLiteral("Bad Zip Codes")], QStringList{QStringLiteral("ZQBAD")});
        QCOMPARE(shown[QStringLiteral("Inactive")], QStringList{QStringLiteral("ZQINA")});
        QCOMPARE(shown[QStringLiteral("Blank E-Mail")], QStringList{QStringLiteral("ZQNOM")});
        QCOMPARE(address, QStringLiteral("5 Gate St, Dallas, TX 10001"));
    }

    // Add: the editor stores a pool of the user's network under a key of the sequence and
    // the list stands on it. Edit: only that row is read again. Delete asks first.
    void addEditAndDeleteThroughTheEditor()
    {
        TfrmEditPool editor;
        TfrmPools dlg;
        // Both add and edit on the list open this editor instance.
        dlg.SetPoolEditor(&editor);
        QString addedCode, editedName, addedId;
        bool gone = false;
        RunWithScript(
            dlg,
            [&] {
                // The handler is registered before the click that shows the editor, so it fills
                // the code and name and confirms.
                whenShown<TfrmEditPool>([&](TfrmEditPool *e) {
                    QTest::keyClicks(e->findChild<QLineEdit *>(QStringLiteral("txtCode")),
                                     QStringLiteral("ZQNEW"));
                    QTest::keyClicks(e->findChild<QLineEdit *>(QStringLiteral("txtPoolName")),
                                     QStringLiteral("New Yard"));
                    e->btnOk->click();
                });
                dlg.findChild<QPushButton *>(QStringLiteral("btnAddVendor"))->click();
                addedCode = dlg.adsMaster->fieldByName(u"CODE").asString();
                // After the add, the list's current row is the new pool, so its code and id can be
                // read here.
                addedId = dlg.adsMaster->fieldByName(u"ID").asString();

                // Changed behind the list's back: a re-read of the edited row alone shows it.
                m_session->harness.exec(QStringLiteral("update mossbridge.nw_pool set "
                                                       "pool_city = 'Austin' where id = $1"),
                                        {addedId});
                whenShown<TfrmEditPool>([&](TfrmEditPool *e) {
                    QLineEdit *name = e->findChild<QLineEdit *>(QStringLiteral("txtPoolName"));
                    name->selectAll();
                    QTest::keyClicks(name, QStringLiteral("Renamed Yard"));
                    e->btnOk->click();
                });
                // Opens the editor on the current row. After OK, only that row is read again, so
                // the Austin change made behind the list's back appears with the new name.
                dlg.GridDblClick();
                // The expected "Renamed Yard/, Austin,  " follows from the full-address format.
                // The added pool has no address, state or ZIP, so it is "" + ", " + "Austin" + ",
                // " + "" + " " + "".
                editedName = dlg.adsMaster->fieldByName(u"POOL_NAME").asString() +
                             QLatin1Char('/') +
                             dlg.adsMaster->fieldByName(u"POOL_FULL_ADDRESS").asString();

                dlg.findChild<QPushButton *>(QStringLiteral("btntDeleteVendor"))->click();
                // The row is gone from the list once locate no longer finds its id.
                gone = !dlg.adsMaster->locate(QStringLiteral("ID"), addedId.toLongLong());
                dlg.done(QDialog::Accepted);
            },
            [&] {
                dlg.Execute(int(m_own));
                return 0;
            });
        QCOMPARE(addedCode, QStringLiteral("ZQNEW"));
        QCOMPARE(editedName, QStringLiteral("Renamed Yard/, Austin,  "));
        QVERIFY(gone);
        // The delete question is the only message the whole add, edit and delete shows.
        QCOMPARE(m_session->messages.messages.size(), 1);
        QCOMPARE(m_session->messages.messages[0].text,
                 QStringLiteral("Do you want to delete this pool?"));
        QCOMPARE(FirstValue(m_session->harness,
                            QStringLiteral("select count(*) from mossbridge.nw_pool where id = $1"),
                            {addedId}),
                 QStringLiteral("0"));
    }

    void addedPoolBelongsToTheNetwork()
    {
        TfrmEditPool editor;
        // The editor is opened alone, with a null key and true, and the test checks what it
        // stores.
        const int result = RunWithScript(
            editor,
            [&] {
                editor.findChild<QLineEdit *>(QStringLiteral("txtCode"))->setFocus();
                QTest::keyClicks(editor.txtCode, QStringLiteral("ZQKEY"));
                editor.btnOk->click();
            },
            [&] { return editor.Execute(QVariant(), true); });
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        const QList<QStringList> rows = m_session->harness.query(
            QStringLiteral("select id, network_id from mossbridge.nw_pool where code = 'ZQKEY'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], editor.Key.toString());
        QCOMPARE(rows[0][1], QString::number(m_own));
        // A sequence value at or above the stored key shows that the key came from seq_nw_pool.
        QVERIFY(FirstValue(m_session->harness,
                           QStringLiteral("select last_value from mossbridge.seq_nw_pool"))
                    .toLongLong() >= editor.Key.toLongLong());
    }

    // A decoded city comes in proper case; a ZIP the server does not know shows its error
    // and leaves city and state alone.
    void zipDecode_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        // The known ZIP replaces city and state with no message. The unknown one keeps the planted
        // Dallas/TX and shows exactly one error.
        QTest::newRow("known") << "10001"
                               << "New York"
                               << "NY"
                               << "";
        QTest::newRow("unknown") << "00000"
                                 << "Dallas"
                                 << "TX"
                                 << "ZIP code 00000 not found";
    }
    void zipDecode()
    {
        QFETCH(QString, zip);
        QFETCH(QString, city);
        QFETCH(QString, state);
        QFETCH(QString, error);
        // The pool starts at 75201, Dallas, TX, which is what the unknown ZIP must leave in place.
        const QString id = addPool(m_own, QStringLiteral("ZQZIP"), 1, QStringLiteral("75201"));
        TfrmEditPool editor;
        QString shownCity, shownState;
        RunWithScript(
            editor,
            [&] {
                editor.txtPoolZip->setFocus();
                // Selecting first makes the typed ZIP replace 75201 instead of being appended to
                // it.
                editor.txtPoolZip->selectAll();
                QTest::keyClicks(editor.txtPoolZip, zip);
                editor.findChild<QPushButton *>(QStringLiteral("btnZipDecode"))->click();
                shownCity = editor.txtPoolCity->text();
                shownState = editor.txtPoolState->text();
                // Saving lets the last check confirm that the server holds the city and state that
                // were shown.
                editor.btnOk->click();
            },
            [&] { return editor.Execute(id.toLongLong(), false); });
        QCOMPARE(shownCity, city);
        QCOMPARE(shownState, state);
        QStringList texts;
        for (const auto &m : m_session->messages.messages)
            texts << m.text;
        // Without an error no message at all may appear, and with one it must be the only message.
        QCOMPARE(texts, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(FirstValue(m_session->harness,
                            QStringLiteral("select pool_city || '/' || pool_state from "
                                           "mossbridge.nw_pool where id = $1"),
                            {id}),
                 city + QLatin1Char('/') + state);
    }

    // The Pools and Vendors tabs open the pool editor that the program created.
    void tabsOpenThePoolEditor()
    {
        QObject owner;
        TfrmEditPool *editor = TfrmEditPool::CreateAutoForm(&owner);
        TfrmPoolsGrid pools;
        TfrmVendorsGrid vendors;
        // Both grids must hold the very editor that CreateAutoForm returned, not a copy of their
        // own.
        QCOMPARE(pools.EditForm.data(), static_cast<TfrmEditBase *>(editor));
        QCOMPARE(vendors.EditForm.data(), static_cast<TfrmEditBase *>(editor));
        // Edit (F2, a double click on a row) is offered, not only add and delete.
        for (TfrmMDIChildData *list :
             {static_cast<TfrmMDIChildData *>(&pools), static_cast<TfrmMDIChildData *>(&vendors)}) {
            // Each list must offer edit as well as add.
            QVERIFY(list->actEdit->isVisible());
            QVERIFY(list->actAdd->isVisible());
        }
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPools)
#include "test_pools.moc"
