// The address book and the buyer book against the real application server: the rows of
// the user's own network only, a fresh key on every post, Cancel that keeps the edit, the
// filters, the county list following the state, title click and search, the ZIP decode,
// picking, and the car editor's picks, as TARN\admin. The entries ("BOOKS-...") are this
// test's own and removed at the end.

#include "../frame/test_editbase_dialog.h"
#include "../frame/test_editbase_session.h"
#include "../frame/test_periph_modal.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmaddressbook.h"
#include "workflow/frmbuyerbook.h"
#include "workflow/frmeditcar.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>

using fk::test::LoggedInSession;

namespace {

// Runs script once the dialog shows as the modal dialog (reading its rows waits in an
// event loop of its own, before the dialog shows); a dialog still open after 20 s is closed.
template <class Dialog, class Run>
auto whileShown(Dialog &dlg, const std::function<void()> &script, Run run)
{
    // The script is registered to run once a Dialog shows as the modal one, and run() then opens
    // it. The timer has dlg as its context, so it is dropped if dlg is destroyed first. It rejects
    // a dialog that is still visible, so a script that fails before closing the dialog cannot
    // leave run() blocked. run's value is passed back, either the dialog's result or 0.
    whenShown<Dialog>([script](Dialog *) { script(); });
    QTimer::singleShot(20000, &dlg, [&dlg] {
        if (dlg.isVisible())
            dlg.done(QDialog::Rejected);
    });
    return run();
}

// Takes the web addresses the program would open in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The slot is found by name and called with the QUrl, so that setUrlHandler(..., "open") sends
    // links here instead of to the browser.
    void open(const QUrl &url) { urls << url; }
};

// Reads one field of every row as text, in the dataset's current row order, so it reflects the
// sorting and filtering the dialog applied.
QStringList column(net::Dataset &ds, const char *name)
{
    QStringList out;
    const int index = ds.fieldByName(QString::fromLatin1(name)).index();
    for (int row = 0; row < ds.recordCount(); ++row)
        out << ds.rowValue(row, index).toString();
    return out;
}

} // namespace

class TestBooks : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    // The id of the TARN network, which becomes the user's network in initTestCase.
    qint64 m_own = 0;
    // The id of the MOSB network, used only as somebody else's network whose rows must never show.
    qint64 m_other = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_session->harness.query(sql, params).value(0).value(0);
    }

    // $3 is cast to text at both of its uses so the server sees one type for it. The contact
    // becomes "Contact " plus the name, and the ZIP and phones are fixed; the car editor test
    // compares against these values. business defaults to 1, a business.
    QString addEntry(qint64 network, const QString &name, const QString &city, const QString &state,
                     int business = 1) const
    {
        return value(
            QStringLiteral(
                "insert into mossbridge.nw_address_book (network_id, business_location, "
                "name, contact, address, city, state, zip, phone_business, phone_home) "
                "values ($1, $2, $3::text, 'Contact ' || $3::text, '1 Main St', $4, $5, '10001', "
                "'555-0100', '555-0101') returning id"),
            {QString::number(network), QString::number(business), name, city, state});
    }

    // The state, ZIP and phone are fixed at TX, 75201 and 555-0199, which the car editor test
    // expects to see copied into the car.
    QString addBuyer(qint64 network, const QString &name, const QString &city) const
    {
        return value(
            QStringLiteral(
                "insert into mossbridge.nw_buyers (network_id, name, address, city, state, "
                "zip, phone_business) values ($1, $2, '9 Yard Rd', $3, 'TX', '75201', "
                "'555-0199') returning id"),
            {QString::number(network), name, city});
    }

    // Deletes only rows whose name starts with BOOKS-, so other entries in the shared database are
    // left alone.
    void removeEntries() const
    {
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_address_book where name like 'BOOKS-%'"));
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_buyers where name like 'BOOKS-%'"));
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        m_own = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                    .toLongLong();
        m_other = value(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"))
                      .toLongLong();
        QVERIFY(m_own > 0 && m_other > 0);
        // The books list and stamp rows by the signed-in user's network, which from here on is
        // TARN.
        qvUser().NetworkID = qint32(m_own);
    }

    void cleanupTestCase()
    {
        // If the session was never created, there is nothing to remove.
        if (!m_session)
            return;
        removeEntries();
        // Also removes the car that carEditorPicksFromTheBooks inserts.
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'BOOKS-%'"));
        m_session.reset();
    }

    void init()
    {
        // Each test starts with none of its own entries and no collected messages.
        // cancelKeepsTheEditUnderAFreshKey relies on the message list being empty.
        removeEntries();
        m_session->messages.messages.clear();
    }

    // Whatever network the caller names, or none, the list is the user's network.
    void onlyTheUsersNetworkIsListed_data()
    {
        QTest::addColumn<bool>("buyers");
        // A callerId of 0 is only a marker that means pass the other network's id. The value
        // itself is never used as an id.
        QTest::addColumn<int>("callerId"); // -1: shown without an id (the main menu)
        QTest::newRow("address book, no id") << false << -1;
        QTest::newRow("address book, other network's id") << false << 0;
        QTest::newRow("buyers, no id") << true << -1;
        QTest::newRow("buyers, other network's id") << true << 0;
    }
    void onlyTheUsersNetworkIsListed()
    {
        QFETCH(bool, buyers);
        QFETCH(int, callerId);
        if (buyers) {
            addBuyer(m_own, QStringLiteral("BOOKS-OWN"), QStringLiteral("DALLAS"));
            addBuyer(m_other, QStringLiteral("BOOKS-OTHER"), QStringLiteral("DALLAS"));
        } else {
            addEntry(m_own, QStringLiteral("BOOKS-OWN"), QStringLiteral("DALLAS"),
                     QStringLiteral("TX"));
            addEntry(m_other, QStringLiteral("BOOKS-OTHER"), QStringLiteral("DALLAS"),
                     QStringLiteral("TX"));
        }
        std::unique_ptr<TfrmLookupBook> book;
        if (buyers)
            book = std::make_unique<TfrmBuyerBook>();
        else
            book = std::make_unique<TfrmAddressBook>();
        QStringList names, networks;
        // The script reads the rows and then clicks Cancel, which is what lets run() return.
        const auto script = [&] {
            names = column(*book->adsMaster, "NAME");
            networks = column(*book->adsMaster, "NETWORK_ID");
            book->btnCancel->click();
        };
        whileShown(*book, script, [&] {
            // With no caller id the book shows everything; otherwise it is opened to pick with
            // MOSB's id. Either way only TARN rows may appear.
            if (callerId < 0)
                book->ExecuteAll();
            else
                book->ExecutePick(int(m_other));
            return 0;
        });
        QVERIFY(names.contains(QStringLiteral("BOOKS-OWN")));
        QVERIFY(!names.contains(QStringLiteral("BOOKS-OTHER")));
        // After removing duplicates, exactly TARN's id must remain, so that no row of any other
        // network was listed.
        networks.removeDuplicates();
        QCOMPARE(networks, QStringList{QString::number(m_own)});
    }

    // An edited entry is stored under a fresh key of the sequence; Cancel writes the edit
    // and tells the caller that nothing was picked. Esc and the window's close button are
    // Cancel too: one rule for every way out without OK.
    void cancelKeepsTheEditUnderAFreshKey_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close button") << "close";
    }
    void cancelKeepsTheEditUnderAFreshKey()
    {
        QFETCH(QString, way);
        removeEntries();
        const QString oldId = addEntry(m_own, QStringLiteral("BOOKS-EDIT"),
                                       QStringLiteral("DALLAS"), QStringLiteral("TX"));
        TfrmAddressBook book;
        const int result = whileShown(
            book,
            [&] {
                // Makes BOOKS-EDIT the current row so that typing edits that entry.
                QVERIFY(book.adsMaster->locate(QStringLiteral("ID"), oldId.toLongLong()));
                fk::test::type(book.edContact, QStringLiteral("Changed Contact"));
                if (way == u"cancel")
                    book.btnCancel->click();
                else if (way == u"esc")
                    QTest::keyClick(book.edContact, Qt::Key_Escape);
                else
                    book.close();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        // Every way out without OK ends Rejected and shows no message. The table still holds
        // exactly one BOOKS-EDIT row, now under a larger key with the new contact, and the
        // dataset's current row carries that new key.
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(m_session->messages.messages.isEmpty());
        const auto rows = m_session->harness.query(
            QStringLiteral("select id::text, contact, network_id::text from "
                           "mossbridge.nw_address_book where name = 'BOOKS-EDIT'"));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0][0].toLongLong() > oldId.toLongLong());
        QCOMPARE(rows[0][1], QStringLiteral("Changed Contact"));
        QCOMPARE(rows[0][2], QString::number(m_own));
        QCOMPARE(book.adsMaster->fieldByName(u"ID").asString(), rows[0][0]);
    }

    // A new entry is a business, gets the focus in "Name", the user's network and a key.
    void newEntryIsABusinessOfTheUsersNetwork()
    {
        TfrmAddressBook book;
        bool nameFocused = false;
        QString business;
        const int result = whileShown(
            book,
            [&] {
                book.activateWindow();
                // Insert must move the focus into Name and default BUSINESS_LOCATION to 1; both
                // are read at once, before any typing.
                book.dbNavigator->button(data::DBNavigator::Insert)->click();
                nameFocused = book.focusWidget() == book.edName;
                business = book.adsMaster->fieldByName(u"BUSINESS_LOCATION").asString();
                fk::test::type(book.edName, QStringLiteral("BOOKS-NEW"));
                fk::test::type(book.edCity, QStringLiteral("Austin"));
                book.btnOk->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        // OK accepts the dialog. The stored row carries TARN and the business flag, and the book's
        // accessors return the picked entry's values.
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(nameFocused);
        QCOMPARE(business, QStringLiteral("1"));
        const auto rows = m_session->harness.query(
            QStringLiteral("select network_id::text, business_location::text, city, "
                           "id::text from mossbridge.nw_address_book "
                           "where name = 'BOOKS-NEW'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QString::number(m_own));
        QCOMPARE(rows[0][1], QStringLiteral("1"));
        QCOMPARE(book.EntryName(), QStringLiteral("BOOKS-NEW"));
        QCOMPARE(book.City(), QStringLiteral("Austin"));
        QCOMPARE(book.BusinessLocation(), 1);
    }

    void filtersSplitBusinessesAndResidences_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("All") << "All" << QStringList{"BOOKS-HOME", "BOOKS-SHOP"};
        QTest::newRow("Business") << "Business" << QStringList{"BOOKS-SHOP"};
        QTest::newRow("Residence") << "Residence" << QStringList{"BOOKS-HOME"};
    }
    void filtersSplitBusinessesAndResidences()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        // One business and one residence, so each filter leaves a single BOOKS- row and "All"
        // leaves both.
        addEntry(m_own, QStringLiteral("BOOKS-SHOP"), QStringLiteral("DALLAS"),
                 QStringLiteral("TX"), 1);
        addEntry(m_own, QStringLiteral("BOOKS-HOME"), QStringLiteral("DALLAS"),
                 QStringLiteral("TX"), 0);
        TfrmAddressBook book;
        QStringList shown;
        whileShown(
            book,
            [&] {
                const int index = book.cmbFilter->findText(filter);
                QVERIFY(index >= 0);
                book.cmbFilter->setCurrentIndex(index);
                // setCurrentIndex does not emit activated, which Qt raises only for a user's
                // choice, so the signal is emitted here to apply the filter as a pick would.
                emit book.cmbFilter->activated(index);
                // Only BOOKS- names are kept, so other rows of TARN do not affect the comparison.
                shown = column(*book.adsMaster, "NAME").filter(QStringLiteral("BOOKS-"));
                book.btnCancel->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        QCOMPARE(shown, names);
    }

    // One letter of a state leaves the counties alone; the second reads the state's list
    // once.
    void countiesFollowTheState()
    {
        addEntry(m_own, QStringLiteral("BOOKS-COUNTY"), QStringLiteral("SEATTLE"),
                 QStringLiteral("WA"));
        TfrmAddressBook book;
        QStringList before, afterOne, afterTwo;
        int readsAfterOne = -1, readsAfterTwo = -1;
        whileShown(
            book,
            [&] {
                QVERIFY(
                    book.adsMaster->locate(QStringLiteral("NAME"), QStringLiteral("BOOKS-COUNTY")));
                before = column(*book.adsCounty, "COUNTY_NAME");
                // Each dataReset of the county dataset counts as one reading of the county list.
                QSignalSpy reads(book.adsCounty, &net::Dataset::dataReset);
                book.edState->setFocus();
                book.edState->selectAll();
                // Empties the state so that the letters typed next are the whole value.
                book.edState->del();
                QTest::keyClicks(book.edState, QStringLiteral("T"));
                readsAfterOne = int(reads.size());
                afterOne = column(*book.adsCounty, "COUNTY_NAME");
                QTest::keyClicks(book.edState, QStringLiteral("X"));
                readsAfterTwo = int(reads.size());
                for (int i = 0; i < book.cmbCounty->count(); ++i)
                    afterTwo << book.cmbCounty->itemText(i);
                // The state edit is dropped before Cancel, because Cancel writes pending edits
                // (see cancelKeepsTheEditUnderAFreshKey) and would otherwise store "TX".
                book.adsMaster->cancel();
                book.btnCancel->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        // A single letter causes no read and leaves WA's counties unchanged. "TX" reads at least
        // once, and the combo box then lists the Texas counties.
        QCOMPARE(before, QStringList{"KING"});
        QCOMPARE(readsAfterOne, 0);
        QCOMPARE(afterOne, before);
        QVERIFY(readsAfterTwo >= 1);
        QCOMPARE(afterTwo, (QStringList{"DALLAS", "HARRIS", "TRAVIS"}));
    }

    // Clicking "City" sorts by city and the search box then finds cities.
    void titleClickSortsAndSearchesThatColumn()
    {
        addEntry(m_own, QStringLiteral("BOOKS-A"), QStringLiteral("SEATTLE"), QStringLiteral("WA"));
        addEntry(m_own, QStringLiteral("BOOKS-B"), QStringLiteral("ATLANTA"), QStringLiteral("GA"));
        addEntry(m_own, QStringLiteral("BOOKS-C"), QStringLiteral("PHOENIX"), QStringLiteral("AZ"));
        TfrmAddressBook book;
        QStringList cities;
        QString searchField, found, foundByName;
        whileShown(
            book,
            [&] {
                QHeaderView *header = book.Grid->horizontalHeader();
                // The header section is taken to be the CITY field's position among the model's
                // field names.
                const int section =
                    int(book.Grid->datasetModel()->fieldNames().indexOf(QStringLiteral("CITY")));
                QVERIFY(section >= 0);
                // The click lands 4 pixels inside the section at half the header's height, so it
                // hits the title and not the border beside it.
                QTest::mouseClick(
                    header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
                cities = column(*book.adsMaster, "CITY");
                searchField = book.SearchField();
                // After sorting by City, the incremental search matches cities, so "pho" moves to
                // PHOENIX.
                QTest::keyClicks(book.IncSearch, QStringLiteral("pho"));
                found = book.City();
                book.btnCancel->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        // The rows as read must equal their sorted copy, which proves the list was ascending by
        // city.
        QStringList sorted = cities;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(cities, sorted);
        QCOMPARE(searchField, QStringLiteral("CITY"));
        QCOMPARE(found, QStringLiteral("PHOENIX"));
    }

    // The ZIP's city, state and county (stored by its code) go into the row; a ZIP the
    // server does not know changes nothing.
    void zipDecodeFillsCityStateAndCounty_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QStringList>("expected"); // city, state, county
        // A known ZIP sets the city, the state and the county's code (LOSANG), while the combo box
        // shows the county's name. The unknown 00000 leaves DALLAS and TX and no county.
        QTest::newRow("known") << "90001" << QStringList{"LOS ANGELES", "CA", "LOSANG"};
        QTest::newRow("unknown") << "00000" << QStringList{"DALLAS", "TX", ""};
    }
    void zipDecodeFillsCityStateAndCounty()
    {
        QFETCH(QString, zip);
        QFETCH(QStringList, expected);
        addEntry(m_own, QStringLiteral("BOOKS-ZIP"), QStringLiteral("DALLAS"),
                 QStringLiteral("TX"));
        TfrmAddressBook book;
        QStringList got;
        QString countyShown;
        whileShown(
            book,
            [&] {
                QVERIFY(
                    book.adsMaster->locate(QStringLiteral("NAME"), QStringLiteral("BOOKS-ZIP")));
                fk::test::type(book.edZip, zip);
                book.btnZipDecode->click();
                got = QStringList{book.City(), book.State(),
                                  book.adsMaster->fieldByName(u"COUNTY").asString()};
                countyShown = book.cmbCounty->currentText();
                // OK writes the row, so the database check below sees what the decode put in.
                book.btnOk->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        QCOMPARE(got, expected);
        if (!expected.at(2).isEmpty())
            QCOMPARE(countyShown, QStringLiteral("LOS ANGELES"));
        // coalesce turns a null county into "", so both data rows can be compared against the
        // database as plain lists.
        const auto rows = m_session->harness.query(
            QStringLiteral("select city, state, coalesce(county, '') from "
                           "mossbridge.nw_address_book where name = 'BOOKS-ZIP'"));
        QCOMPARE(rows.value(0), expected);
    }

    // "Find ZIP - Internet" opens the map of the row's address, city and state without a ZIP
    // and leaves the focus in "Zip".
    void findZipOpensTheMapWithoutZip()
    {
        addEntry(m_own, QStringLiteral("BOOKS-MAP"), QStringLiteral("SEATTLE"),
                 QStringLiteral("WA"));
        UrlCatcher catcher;
        // Both schemes go to the catcher, so no browser opens. They are unset again after the
        // dialog closes.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        TfrmAddressBook book;
        bool zipFocused = false;
        whileShown(
            book,
            [&] {
                QVERIFY(
                    book.adsMaster->locate(QStringLiteral("NAME"), QStringLiteral("BOOKS-MAP")));
                book.btnFindLocationZip->click();
                zipFocused = book.focusWidget() == book.edZip;
                book.btnCancel->click();
            },
            [&] { return book.ExecutePick(int(m_own)); });
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QVERIFY(zipFocused);
        // Exactly one address must have been opened, and it is the one MapUrl builds from the
        // row's address, city and state with an empty ZIP.
        QCOMPARE(catcher.urls, QList<QUrl>{m_session->dm->MapUrl(QStringLiteral("1 Main St"),
                                                                 QStringLiteral("SEATTLE"),
                                                                 QStringLiteral("WA"), QString())});
    }

    // The car editor copies the picked entries into the car; the books keep the rows of
    // their first show.
    void carEditorPicksFromTheBooks()
    {
        // A residence (0), so the car's BUSINESS_LOCATION has to come out as "0".
        addEntry(m_own, QStringLiteral("BOOKS-PLACE"), QStringLiteral("ATLANTA"),
                 QStringLiteral("GA"), 0);
        addBuyer(m_own, QStringLiteral("BOOKS-BUYER"), QStringLiteral("DALLAS"));
        const QString car =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num) values ($1, $1, 0, "
                                 "'BOOKS-CAR') returning id"),
                  {QString::number(m_own)});
        QObject owner;
        TfrmAddressBook *addressBook = TfrmAddressBook::CreateAutoForm(&owner);
        TfrmBuyerBook *buyerBook = TfrmBuyerBook::CreateAutoForm(&owner);
        // The automatic forms are registered as the program's global books, and these are the
        // instances whileShown waits on when the editor's buttons open a book.
        QCOMPARE(frmAddressBook(), addressBook);
        QCOMPARE(frmBuyerBook(), buyerBook);
        TfrmEditCar dlg;
        QMap<QString, QString> fields;
        const auto pick = [](TfrmLookupBook *book, const QString &name) {
            return [book, name] {
                QVERIFY(book->adsMaster->locate(QStringLiteral("NAME"), name));
                book->btnOk->click();
            };
        };
        const int result = fk::test::runDialog(dlg, car.toLongLong(), false, [&] {
            whileShown(*addressBook, pick(addressBook, QStringLiteral("BOOKS-PLACE")), [&] {
                // The comma operator clicks the button and then hands 0 back as run's result.
                return dlg.findChild<QPushButton *>(QStringLiteral("btnAddressBook"))->click(), 0;
            });
            whileShown(*buyerBook, pick(buyerBook, QStringLiteral("BOOKS-BUYER")), [&] {
                return dlg.findChild<QPushButton *>(QStringLiteral("btnBuyersList"))->click(), 0;
            });
            for (const char *name :
                 {"BUSINESS_LOCATION", "LOCATION_NAME", "LOCATION_CONTACT", "LOCATION_CITY",
                  "LOCATION_STATE", "LOCATION_ZIP", "PHONE_HOME", "BUYER_NAME", "BUYER_CITY",
                  "BUYER_ZIP", "BUYER_PHONE"})
                fields[QString::fromLatin1(name)] =
                    dlg.adsMaster->fieldByName(QString::fromLatin1(name)).asString();
            // Cancel leaves the car unsaved. The fields were read from the editor's dataset before
            // this, so the check does not depend on the database.
            dlg.btnCancel->click();
        });
        QCOMPARE(result, int(TfrmEditBase::mrCancel));
        QCOMPARE(fields.value("BUSINESS_LOCATION"), QStringLiteral("0"));
        QCOMPARE(fields.value("LOCATION_NAME"), QStringLiteral("BOOKS-PLACE"));
        QCOMPARE(fields.value("LOCATION_CONTACT"), QStringLiteral("Contact BOOKS-PLACE"));
        QCOMPARE(fields.value("LOCATION_CITY"), QStringLiteral("ATLANTA"));
        QCOMPARE(fields.value("LOCATION_STATE"), QStringLiteral("GA"));
        QCOMPARE(fields.value("LOCATION_ZIP"), QStringLiteral("10001"));
        QCOMPARE(fields.value("PHONE_HOME"), QStringLiteral("555-0101"));
        QCOMPARE(fields.value("BUYER_NAME"), QStringLiteral("BOOKS-BUYER"));
        QCOMPARE(fields.value("BUYER_CITY"), QStringLiteral("DALLAS"));
        QCOMPARE(fields.value("BUYER_ZIP"), QStringLiteral("75201"));
        QCOMPARE(fields.value("BUYER_PHONE"), QStringLiteral("555-0199"));
        // The books are set to keep the rows they read when first shown, rather than reopening
        // their data on each show.
        QVERIFY(addressBook->KeepRowsOnShow);
        QVERIFY(!addressBook->ReopenOnShow);
        QVERIFY(buyerBook->KeepRowsOnShow);
    }
};

// The moc include is needed because UrlCatcher and TestBooks are Q_OBJECT classes defined in this
// file.
QTEST_MAIN(TestBooks)
#include "test_books.moc"
