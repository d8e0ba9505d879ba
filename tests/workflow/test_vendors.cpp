// The vendors window and the orgbox editor against the real application server, as
// TARN\admin: vendors and entities with their filters, links from both sides and the links
// refused (on the client and by the server), adding, renaming and copying, combining with a
// confirmation that names both sides, the diagram's rows, and the web logins: set through
// the editor, stored only as a hash that verifies, shared, detached, and removed with a
// cancelled new entity. The vendors ("ZV...") and logins ("zv...") are this test's own.

#include "../frame/test_editbase_session.h"
#include "test_workflow_support.h"

#include "frame/appuser.h"
#include "harness/harness.h"
#include "output/idselect.h"
#include "platform/data/dbgrid.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/diagrams.h"
#include "workflow/frmeditorgbox.h"
#include "workflow/frmvendors.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using fk::test::LoggedInSession;

namespace {

// The action of the add-link menu that names the entity.
QAction *menuItem(QMenu *menu, const QString &text)
{
    // Searches only the second level: each top-level action that carries a submenu is a type
    // group, and its items are the entities of that type. Returns the first item whose text
    // matches exactly, or nullptr when no submenu has it.
    for (QAction *typeItem : menu->actions())
        if (QMenu *sub = typeItem->menu())
            for (QAction *item : sub->actions())
                if (item->text() == text)
                    return item;
    return nullptr;
}

// Registers a one-shot handler for the next TfrmIDSelect dialog, so it must be called before the
// click that opens the dialog. The handler selects the entry by its text and presses Button1.
void pickWhenShown(const QString &text)
{
    // The text is captured by value because the handler runs later, after this function has
    // returned. If the text is not in the list, findText gives -1 and the selection is cleared.
    whenShown<TfrmIDSelect>([text](TfrmIDSelect *d) {
        d->cmbID->setCurrentIndex(d->cmbID->findText(text));
        d->Button1->click();
    });
}

} // namespace

// Each test builds its own vendors and entities in the TARN network through the harness. It drives
// TfrmVendors or TfrmEditOrgbox with a script and then checks the database and the recorded
// messages. init() clears the previous test's rows first, so every test starts from the same
// state.
class TestVendors : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    // Id of the TARN network, set once in initTestCase. It is used as network_id for every row
    // inserted here and is passed to the vendors window.
    qint64 m_tarn = 0;

    fk::test::Harness &h() { return m_session->harness; }
    // Returns the first column of the first row of the query, as text, so ids and counts come back
    // as strings.
    QString value(const QString &sql, const QStringList &params = {})
    {
        return FirstValue(h(), sql, params);
    }
    // Creates a vendor in TARN and returns its new id as text, ready to pass as a query parameter.
    QString addVendor(const QString &name)
    {
        return value(QStringLiteral("insert into mossbridge.nw_vendor (network_id, name) values "
                                    "($1, $2) returning id"),
                     {QString::number(m_tarn), name});
    }
    // Type 1 is shown as OFFICE, 2 as REGION and 3 as ADJUSTER, as the assertions below expect.
    // Every entity gets the same address, which the window joins into "1 Main St, Dallas, TX
    // 75201".
    QString addOrgbox(const QString &vendor, int type, const QString &name)
    {
        return value(
            QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, type, "
                           "name, address1, city, state, zip) values ($1, $2, $3, $4, "
                           "'1 Main St', 'Dallas', 'TX', '75201') returning id"),
            {QString::number(m_tarn), vendor, QString::number(type), name});
    }
    // The values are positional: parent first, then child, in the table's column order.
    void link(const QString &parent, const QString &child)
    {
        h().exec(QStringLiteral("insert into mossbridge.nw_orgbox_relationship values ($1, $2)"),
                 {parent, child});
    }
    // Gives every link whose child belongs to the vendor as "parent>child", sorted, for example
    // "North>Bob". Links are read by the child's vendor, so a link only appears when its child
    // entity is this vendor's.
    QStringList links(const QString &vendor)
    {
        QStringList out;
        for (const QStringList &row : h().query(
                 QStringLiteral("select p.name || '>' || c.name from "
                                "mossbridge.nw_orgbox_relationship r join mossbridge.nw_orgbox p "
                                "on p.id = r.parent_orgbox_id join mossbridge.nw_orgbox c on c.id "
                                "= r.child_orgbox_id where c.vendor_id = $1 order by 1"),
                 {vendor}))
            out << row.value(0);
        return out;
    }
    // The texts of every message the session recorded since init(), in the order they were shown,
    // including confirmations whatever the answer was.
    QStringList messages()
    {
        QStringList out;
        for (const auto &m : m_session->messages.messages)
            out << m.text;
        return out;
    }
    // Entities are deleted before vendors because the entity delete finds its rows through the
    // vendor names; once the vendors are gone the subquery would match nothing. The "**new ZV"
    // pattern catches the vendor the New Vendors filter test adds.
    void removeOwn()
    {
        const QString own = QStringLiteral("(name like 'ZV%' or name like '**new ZV%')");
        h().exec(QStringLiteral("delete from mossbridge.nw_orgbox where vendor_id in (select id "
                                "from mossbridge.nw_vendor where %1)")
                     .arg(own));
        h().exec(QStringLiteral("delete from mossbridge.nw_vendor where %1").arg(own));
        // LIKE is case-sensitive, so this removes only the lowercase "zv" logins these tests
        // create.
        h().exec(
            QStringLiteral("delete from mossbridge.nw_login_info where login_name like 'zv%'"));
    }
    // Runs the vendors window standing on the vendor; script acts inside it.
    void runVendors(TfrmVendors &dlg, const QString &vendor, const std::function<void()> &script)
    {
        // The first lambda is the script run while the window is open; the second opens the window
        // and blocks in Execute until the window closes.
        RunWithScript(
            dlg,
            [&] {
                // On failure QVERIFY returns from this lambda, so the script is skipped and the
                // window is still closed below.
                QVERIFY(dlg.adsMaster->locate(QStringLiteral("ID"), vendor.toLongLong()));
                script();
                // A script may close the window itself, so done() is called only when the window
                // is still showing; otherwise Execute would never return.
                if (dlg.isVisible())
                    dlg.done(QDialog::Accepted);
            },
            [&] {
                dlg.Execute(int(m_tarn));
                return 0;
            });
    }

private slots:
    // Logs in as the test user and points the application user at TARN. The windows read their
    // network from qvUser(), so without this they would list another network's vendors.
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        m_tarn = NetworkId(h(), "TARN");
        QVERIFY(m_tarn > 0);
        qvUser().NetworkID = qint32(m_tarn);
    }

    // The guard covers a run in which no session was ever made. Clean-up runs before the session
    // is released because removeOwn needs its harness.
    void cleanupTestCase()
    {
        if (m_session)
            removeOwn();
        m_session.reset();
    }

    // Runs before each test: stale rows from a failed run are removed, and confirmations default
    // to Yes so only tests that set answer to false see a refusal.
    void init()
    {
        removeOwn();
        m_session->messages.messages.clear();
        m_session->messages.answer = true;
    }

    // The vendor's entities with their type names and addresses, the filters of both
    // lists, and the links of the selected entity on both sides. The Delete buttons stay
    // disabled.
    void listsFiltersAndLinks()
    {
        const QString v = addVendor(QStringLiteral("ZV Acme"));
        // A vendor named like a new one, so the New Vendors filter has something of this test's
        // own to show.
        addVendor(QStringLiteral("**new ZV Lower"));
        const QString region = addOrgbox(v, 2, QStringLiteral("North"));
        const QString office = addOrgbox(v, 1, QStringLiteral("Main"));
        const QString adjuster = addOrgbox(v, 3, QStringLiteral("Bob"));
        // The two "new" adjusters differ only in case, which shows that the entity filter "New"
        // matches "**NEW" exactly.
        addOrgbox(v, 3, QStringLiteral("**NEW Ann"));
        addOrgbox(v, 3, QStringLiteral("**new ann"));
        // Builds the chain North > Main > Bob, so Main has exactly one parent and one child.
        link(region, office);
        link(office, adjuster);
        TfrmVendors dlg;
        QStringList orgboxFilters, typeNames, children, parents, columns;
        QHash<QString, QStringList> shown;
        QString address;
        QStringList newVendors;
        // Starts as true so the assertion fails if the script never reaches the assignment.
        bool deleteEnabled = true;
        runVendors(dlg, v, [&] {
            for (int i = 0; i < dlg.cmbFilterOrgBox->count(); ++i)
                orgboxFilters << dlg.cmbFilterOrgBox->itemText(i);
            // The entities were inserted as REGION, OFFICE, ADJUSTER, yet they come back ordered
            // by type: OFFICE (1), REGION (2), then the three ADJUSTERs (3).
            typeNames = ColumnTexts(*dlg.adsOrgBox, "TYPE_MEMO");
            // The entities were read again for this vendor: the columns keep their order.
            columns = dlg.GridOrgbox->fieldNamesInDisplayOrder();
            // Standing on Main makes the children and parents datasets follow it.
            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), office.toLongLong()));
            address = dlg.adsOrgBox->fieldByName(u"ORGBOX_FULL_ADDRESS").asString();
            // The names column followed by the types column, so one child gives ["Bob",
            // "ADJUSTER"].
            children = ColumnTexts(*dlg.adsChildren, "CHILD_NAME") +
                       ColumnTexts(*dlg.adsChildren, "CHILD_TYPE_MEMO");
            parents = ColumnTexts(*dlg.adsParents, "PARENT_NAME") +
                      ColumnTexts(*dlg.adsParents, "PARENT_TYPE_MEMO");
            // Index 0 is "All" and is skipped. setCurrentIndex does not emit activated, which Qt
            // emits only on user interaction, so the signal is emitted by hand to make the window
            // refilter.
            for (int i = 1; i < dlg.cmbFilterOrgBox->count(); ++i) {
                dlg.cmbFilterOrgBox->setCurrentIndex(i);
                emit dlg.cmbFilterOrgBox->activated(i);
                shown[dlg.cmbFilterOrgBox->currentText()] = ColumnTexts(*dlg.adsOrgBox, "NAME");
            }
            deleteEnabled = dlg.btntDeleteVendor->isEnabled() || dlg.btnDeleteOrgbox->isEnabled();
            // Index 1 of the vendor filter is "New Vendors", matched case-insensitively, so "**new
            // ZV Lower" appears.
            dlg.cmbFilter->setCurrentIndex(1);
            emit dlg.cmbFilter->activated(1);
            // Only this test's vendors are kept; other vendors of TARN may match the filter too.
            newVendors = ColumnTexts(*dlg.adsMaster, "NAME").filter(QStringLiteral("ZV"));
        });
        QCOMPARE(orgboxFilters, (QStringList{"All", "OFFICE", "REGION", "ADJUSTER", "New"}));
        QCOMPARE(typeNames, (QStringList{"OFFICE", "REGION", "ADJUSTER", "ADJUSTER", "ADJUSTER"}));
        QCOMPARE(columns, (QStringList{"TYPE_MEMO", "NAME", "ORGBOX_FULL_ADDRESS"}));
        QCOMPARE(address, QStringLiteral("1 Main St, Dallas, TX 75201"));
        QCOMPARE(children, (QStringList{"Bob", "ADJUSTER"}));
        QCOMPARE(parents, (QStringList{"North", "REGION"}));
        QCOMPARE(shown[QStringLiteral("OFFICE")], QStringList{"Main"});
        // Bob, "**NEW Ann" and "**new ann" are all type 3.
        QCOMPARE(shown[QStringLiteral("ADJUSTER")].size(), 3);
        // "New" of the entities is case-sensitive, "New Vendors" is not.
        QCOMPARE(shown[QStringLiteral("New")], QStringList{"**NEW Ann"});
        QCOMPARE(newVendors, QStringList{"**new ZV Lower"});
        QVERIFY(!deleteEnabled);
    }

    // From the parents side the chosen entity becomes the parent, from the children side
    // the child. A link to itself, a link that exists and a link closing a loop are refused
    // before anything is sent; the server refuses them too. Remove asks first.
    void linkFromBothSidesAndRefusals()
    {
        // Only North > Main exists at the start.
        const QString v = addVendor(QStringLiteral("ZV Links"));
        const QString region = addOrgbox(v, 2, QStringLiteral("North"));
        const QString office = addOrgbox(v, 1, QStringLiteral("Main"));
        const QString adjuster = addOrgbox(v, 3, QStringLiteral("Bob"));
        link(region, office);
        TfrmVendors dlg;
        QStringList menuTypes;
        QStringList shownChildren;
        runVendors(dlg, v, [&] {
            // The top-level actions are the type groups, one per type in type order.
            for (QAction *a : dlg.popOrgboxes->actions())
                menuTypes << a->text();
            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), adjuster.toLongLong()));
            // From the parents side (LinkSide 1) the selected entity becomes the child, so picking
            // Main stores Main > Bob.
            dlg.RxSpeedButton3->click(); // Bob reports to Main
            QVERIFY(dlg.popOrgboxes->isVisible());
            QCOMPARE(dlg.LinkSide, 1);
            menuItem(dlg.popOrgboxes, QStringLiteral("Main"))->trigger();
            // The menu is hidden so that triggering its actions again does not depend on it still
            // being open.
            dlg.popOrgboxes->hide();
            // Main > Bob now exists, so this is refused with a message and nothing is sent.
            menuItem(dlg.popOrgboxes, QStringLiteral("Main"))->trigger(); // again: refused
            menuItem(dlg.popOrgboxes, QStringLiteral("Bob"))->trigger();  // itself: refused

            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), adjuster.toLongLong()));
            // From the children side (LinkSide 0) the selected Bob would become North's parent.
            // North > Main > Bob already exists, so that closes a loop and is refused.
            dlg.RxSpeedButton1->click(); // Bob would manage North: a loop
            dlg.popOrgboxes->hide();
            QCOMPARE(dlg.LinkSide, 0);
            menuItem(dlg.popOrgboxes, QStringLiteral("North"))->trigger();

            // North > Bob is allowed even though North reaches Bob through Main, because a second
            // path is not a loop.
            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), region.toLongLong()));
            dlg.RxSpeedButton1->click(); // North manages Bob directly
            dlg.popOrgboxes->hide();
            menuItem(dlg.popOrgboxes, QStringLiteral("Bob"))->trigger();
            shownChildren = ColumnTexts(*dlg.adsChildren, "CHILD_NAME");

            // The first delete is declined, but its confirmation is still recorded, which is why
            // the question appears twice in the messages.
            m_session->messages.answer = false;
            dlg.RxSpeedButton2->click(); // not confirmed
            m_session->messages.answer = true;
            // The child row selects which link is removed: here North > Main.
            QVERIFY(dlg.adsChildren->locate(QStringLiteral("CHILD_NAME"), QStringLiteral("Main")));
            dlg.RxSpeedButton2->click();
        });
        QCOMPARE(menuTypes, (QStringList{"OFFICE", "REGION", "ADJUSTER"}));
        QCOMPARE(shownChildren, (QStringList{"Main", "Bob"}));
        // North > Main is gone, and the only links added are Main > Bob and North > Bob.
        QCOMPARE(links(v), (QStringList{"Main>Bob", "North>Bob"}));
        QCOMPARE(messages(),
                 (QStringList{"\"Bob\" already reports to \"Main\"",
                              "An entity can not report to itself",
                              "\"North\" can not report to \"Bob\", which already reports to it",
                              "Are you sure you want to delete this record?",
                              "Are you sure you want to delete this record?"}));

        // The server keeps the organisation a hierarchy whatever a client sends.
        fk::test::PgConnection tarn(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
        const QString insert =
            QStringLiteral("insert into mossbridge.nw_orgbox_relationship (parent_orgbox_id, "
                           "child_orgbox_id) values ($1, $2)");
        // The pairs are Bob > North (a loop, since North > Bob exists), Main > Main (itself) and
        // Main > Bob (already stored). Each insert must raise an SqlError; an accepted one fails
        // the test.
        for (const QStringList &pair : {QStringList{adjuster, region}, QStringList{office, office},
                                        QStringList{office, adjuster}}) {
            try {
                tarn.query(insert, pair);
                QFAIL(qPrintable(QStringLiteral("accepted %1").arg(pair.join(QLatin1Char(',')))));
            } catch (const fk::test::SqlError &) {
            }
        }
        // The refused inserts left the links unchanged.
        QCOMPARE(links(v), (QStringList{"Main>Bob", "North>Bob"}));
    }

    // Add asks for a name and stores it in the user's network; a blank name adds nothing and
    // renames nothing (with a message). Add Copy makes "Copy Of " + the name, cut to the
    // column, with the copied fields but without the web login, and stands on it.
    void addRenameAndCopy()
    {
        const QString v = addVendor(QStringLiteral("ZV Before"));
        // This name is 46 characters and is padded with four x's to 50. "Copy Of " adds 8 more,
        // making 58, which the copy cuts to 56, so the last two x's are dropped.
        const QString longName = QStringLiteral("ZV Adjuster with a name of fifty characters ok");
        const QString adjuster = addOrgbox(v, 3, longName.leftJustified(50, QLatin1Char('x')));
        // Phone and company name are set so the copy can be checked for copied fields.
        h().exec(QStringLiteral("update mossbridge.nw_orgbox set phone = '555-1234', "
                                "company_name = 'Payee Inc' where id = $1"),
                 {adjuster});
        TfrmVendors dlg;
        QString copyName;
        QVariant copyLogin;
        QString copyPhone;
        runVendors(dlg, v, [&] {
            // The handler must be in place before the click, because the input box blocks inside
            // it.
            whenShown<QInputDialog>([](QInputDialog *box) {
                box->setTextValue(QStringLiteral("ZV Added Vendor"));
                box->accept();
            });
            dlg.btnAddVendor->click();
            whenShown<QInputDialog>([](QInputDialog *box) {
                // A name of only blanks adds no vendor and records no message; the only recorded
                // message comes from the blank rename below.
                box->setTextValue(QStringLiteral("   "));
                box->accept();
            });
            dlg.btnAddVendor->click();

            // Adding may leave the list on the new vendor, so the original is selected again
            // before renaming.
            QVERIFY(dlg.adsMaster->locate(QStringLiteral("ID"), v.toLongLong()));
            whenShown<QInputDialog>([](QInputDialog *box) {
                box->setTextValue(QString());
                box->accept();
            });
            // An empty rename is refused with "Vendor name can not be blank", and the name stays
            // "ZV Before".
            dlg.VendorGridDblClick();
            whenShown<QInputDialog>([](QInputDialog *box) {
                // The box opens holding the current name.
                QCOMPARE(box->textValue(), QStringLiteral("ZV Before"));
                box->setTextValue(QStringLiteral("ZV Renamed"));
                box->accept();
            });
            dlg.VendorGridDblClick();

            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), adjuster.toLongLong()));
            // After the copy the list stands on the new entity, so the fields read next are the
            // copy's.
            dlg.btnAddCopy->click();
            copyName = dlg.adsOrgBox->fieldByName(u"NAME").asString();
            copyLogin = dlg.adsOrgBox->fieldByName(u"LOGIN_INFO_ID").value();
            copyPhone = dlg.adsOrgBox->fieldByName(u"PHONE").asString();
        });
        // Expects "1/<TARN id>": exactly one vendor was added, and it is in TARN.
        QCOMPARE(value(QStringLiteral("select count(*) || '/' || min(network_id) from "
                                      "mossbridge.nw_vendor where name like 'ZV Added%'")),
                 QStringLiteral("1/%1").arg(m_tarn));
        QCOMPARE(value(QStringLiteral("select name from mossbridge.nw_vendor where id = $1"), {v}),
                 QStringLiteral("ZV Renamed"));
        QCOMPARE(messages(), QStringList{QStringLiteral("Vendor name can not be blank")});
        QCOMPARE(copyName.size(), 56);
        QCOMPARE(copyName,
                 QString(QStringLiteral("Copy Of ") + longName.leftJustified(50, 'x')).left(56));
        // The copy has no web login even though other fields were copied.
        QVERIFY(copyLogin.isNull());
        QCOMPARE(copyPhone, QStringLiteral("555-1234"));
        QCOMPARE(
            value(QStringLiteral("select company_name || '/' || type from mossbridge.nw_orgbox "
                                 "where name = $1"),
                  {copyName}),
            QStringLiteral("Payee Inc/3"));
    }

    // Combining asks first, naming both sides; No changes nothing. Yes merges the selected
    // vendor (or entity) into the picked one, which the list then stands on.
    void combineAsksNamingBothSides()
    {
        // Keep Office has Ann below it, so the test can also show that merging entities keeps the
        // surviving side's links and names.
        const QString keep = addVendor(QStringLiteral("ZV Keep"));
        const QString old = addVendor(QStringLiteral("ZV Old"));
        const QString oldOffice = addOrgbox(old, 1, QStringLiteral("Old Office"));
        const QString keepOffice = addOrgbox(keep, 1, QStringLiteral("Keep Office"));
        const QString adjuster = addOrgbox(keep, 3, QStringLiteral("Ann"));
        link(keepOffice, adjuster);
        TfrmVendors dlg;
        qint64 standsOn = 0;
        qint64 entityAfter = 0;
        runVendors(dlg, old, [&] {
            // Declining the first confirmation must leave the list on ZV Old.
            m_session->messages.answer = false;
            pickWhenShown(QStringLiteral("ZV Keep"));
            dlg.btnCombineVendors->click();
            QCOMPARE(dlg.adsMaster->fieldByName(u"ID").asInteger(), old.toLongLong());
            pickWhenShown(QStringLiteral("ZV Old"));
            // Combining a vendor with itself is refused with a message of its own, without a
            // confirmation.
            dlg.btnCombineVendors->click(); // with itself

            m_session->messages.answer = true;
            pickWhenShown(QStringLiteral("ZV Keep"));
            dlg.btnCombineVendors->click();
            // After a confirmed combine the list stands on the vendor that was kept.
            standsOn = dlg.adsMaster->fieldByName(u"ID").asInteger();

            // Old Office now belongs to ZV Keep and is merged into Keep Office, a second
            // confirmation naming both entities.
            QVERIFY(dlg.adsOrgBox->locate(QStringLiteral("ID"), oldOffice.toLongLong()));
            pickWhenShown(QStringLiteral("Keep Office"));
            dlg.btnCombineOrgboxes->click();
            entityAfter = dlg.adsOrgBox->fieldByName(u"ID").asInteger();
        });
        const QStringList texts = messages();
        // The messages are the declined confirmation, the self-combine refusal, the accepted
        // vendor confirmation and the entity confirmation, in that order.
        QCOMPARE(texts.size(), 4);
        for (const int i : {0, 2})
            QVERIFY2(texts[i].contains(QStringLiteral("\"ZV Old\"")) &&
                         texts[i].contains(QStringLiteral("\"ZV Keep\"")),
                     qPrintable(texts[i]));
        QCOMPARE(texts[1], QStringLiteral("You can not combine vendor with itself"));
        QVERIFY2(texts[3].contains(QStringLiteral("\"Old Office\"")) &&
                     texts[3].contains(QStringLiteral("\"Keep Office\"")),
                 qPrintable(texts[3]));
        QCOMPARE(standsOn, keep.toLongLong());
        QCOMPARE(entityAfter, keepOffice.toLongLong());
        // The merged-away vendor row is deleted.
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_vendor where id = $1"), {old}),
            QStringLiteral("0"));
        // Only Ann and Keep Office remain under ZV Keep; Old Office was merged into Keep Office.
        QCOMPARE(value(QStringLiteral("select string_agg(name, ',' order by name) from "
                                      "mossbridge.nw_orgbox where vendor_id = $1"),
                       {keep}),
                 QStringLiteral("Ann,Keep Office"));
    }

    // The diagram's rows come from one query: every entity of the vendor, whatever the
    // list's filter, with its type name (marked when it has a web login) and parents; the
    // Diagram button draws them.
    void diagramRowsAndWindow()
    {
        const QString v = addVendor(QStringLiteral("ZV Diagram"));
        const QString region = addOrgbox(v, 2, QStringLiteral("North"));
        // The quotes in the name check that the row quotes its text field CSV-style, doubling
        // inner quotes.
        const QString office = addOrgbox(v, 1, QStringLiteral("Main \"HQ\""));
        const QString adjuster = addOrgbox(v, 3, QStringLiteral("Bob"));
        // Bob gets two parents, North and Main, so his row ends with two parent ids.
        link(region, office);
        link(region, adjuster);
        link(office, adjuster);
        // The web login on Main makes its type name show as "**OFFICE**".
        h().exec(QStringLiteral("insert into mossbridge.nw_login_info (network_id, login_name) "
                                "values ($1, 'zvdiagram')"),
                 {QString::number(m_tarn)});
        h().exec(QStringLiteral(
                     "update mossbridge.nw_orgbox set login_info_id = (select id from "
                     "mossbridge.nw_login_info where login_name = 'zvdiagram') where id = $1"),
                 {office});
        TfrmVendors dlg;
        QStringList rows;
        int boxes = 0;
        runVendors(dlg, v, [&] {
            // The list is filtered to OFFICE only, yet the diagram rows below still hold all three
            // entities.
            dlg.cmbFilterOrgBox->setCurrentIndex(1);
            emit dlg.cmbFilterOrgBox->activated(1);
            rows = dlg.DiagramRows();
            // The diagram window is modal, so its node count is read and the window is closed from
            // the handler.
            whenShown<TfrmDiagram>([&](TfrmDiagram *d) {
                boxes = int(d->Diagram->Nodes().size());
                d->btnOk->click();
            });
            dlg.btnDiagram->click();
        });
        const QStringList parents = QStringList{region, office};
        // Each row is the id, then "TYPE||name" in quotes, then the parent ids. The rows come in
        // type order, as the list does. Main "HQ" becomes "**OFFICE**||Main ""HQ""" with its
        // single parent, North.
        QCOMPARE(rows,
                 (QStringList{
                     QStringLiteral("%1,\"**OFFICE**||Main \"\"HQ\"\"\",%2").arg(office, region),
                     QStringLiteral("%1,\"REGION||North\"").arg(region),
                     QStringLiteral("%1,\"ADJUSTER||Bob\",%2").arg(adjuster, parents.join(','))}));
        QCOMPARE(boxes, 3);
    }

    // A new entity from the vendors window: stored when the editor opens, refused without a
    // type, then a web login typed with blanks around it: the name is stored trimmed, the
    // password only as a bcrypt hash that verifies, and no network session can read it.
    void newEntityWithWebLogin()
    {
        const QString v = addVendor(QStringLiteral("ZV Logins"));
        TfrmEditOrgbox editor;
        TfrmVendors dlg;
        // The vendors window opens this editor instance, so whenShown finds it and the script
        // drives it.
        dlg.SetOrgboxEditor(&editor);
        QString existedWhileOpen;
        QStringList reasons;
        bool createEnabled = false, userEnabledBefore = true;
        qint64 standsOn = 0;
        runVendors(dlg, v, [&] {
            whenShown<TfrmEditOrgbox>([&](TfrmEditOrgbox *e) {
                // The new entity is already stored while the editor is open, with the vendor
                // preset and the vendor's name as name_for_title.
                existedWhileOpen = value(QStringLiteral("select vendor_id || '/' || name_for_title "
                                                        "from mossbridge.nw_orgbox where id = $1"),
                                         {e->Key.toString()});
                QTest::keyClicks(e->txtName, QStringLiteral("ZV Web Office"));
                // The buttons for creating a login or joining an existing one are enabled on a new
                // entity. The name and password fields stay disabled until Create New is pressed.
                createEnabled =
                    e->btnCreateNew->isEnabled() && e->btnAddToExistingLogin->isEnabled();
                userEnabledBefore = e->txtUsername->isEnabled() || e->txtPassword->isEnabled();
                // The first message is kept as soon as it is shown, and the hook then removes
                // itself, so reasons holds only the missing-type refusal.
                m_session->messages.onMessage = [&] {
                    reasons = messages();
                    m_session->messages.onMessage = nullptr;
                };
                // Refused because no type is chosen; the editor stays open and the script goes on.
                e->btnOk->click(); // no type yet
                const int office = e->cmbType->findText(QStringLiteral("OFFICE"));
                e->cmbType->setCurrentIndex(office);
                emit e->cmbType->activated(office);
                e->PageControl1->setCurrentWidget(e->tsLogin);
                e->btnCreateNew->click();
                // The blanks are trimmed before saving: the name is stored as "zvweb". The two
                // passwords differ only in a trailing blank and are still accepted, and the hash
                // verifies "S3cret-pass".
                QTest::keyClicks(e->txtUsername, QStringLiteral("  zvweb  "));
                QTest::keyClicks(e->txtPassword, QStringLiteral(" S3cret-pass "));
                QTest::keyClicks(e->txtPasswordConfirm, QStringLiteral(" S3cret-pass"));
                e->btnSaveLoginInfo->click();
                // After the save, the login's umbrella lists only this entity.
                QCOMPARE(ColumnTexts(*e->adsLoginUmbrella, "ORGBOX_ID"),
                         QStringList{e->Key.toString()});
                // The password field is emptied after a save, so the typed text does not stay on
                // screen.
                QVERIFY(e->txtPassword->text().isEmpty());
                e->btnOk->click();
            });
            dlg.btnAddOrgbox->click();
            // Read after the editor has closed, so it shows which entity the list stands on then.
            standsOn = dlg.adsOrgBox->fieldByName(u"ID").asInteger();
        });
        QCOMPARE(existedWhileOpen, v + QStringLiteral("/ZV Logins"));
        QVERIFY(createEnabled);
        QVERIFY(!userEnabledBefore);
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons[0].contains(QStringLiteral("Entity type must be selected")),
                 qPrintable(reasons[0]));
        // crypt() with the stored hash as salt gives that hash back only for the right password,
        // so column 3 is "t" when the hash verifies "S3cret-pass".
        const QList<QStringList> stored = h().query(QStringLiteral(
            "select o.id, li.login_name, c.password_hash, "
            "public.crypt('S3cret-pass', c.password_hash) = c.password_hash, o.type "
            "from mossbridge.nw_orgbox o join mossbridge.nw_login_info li on li.id = "
            "o.login_info_id join mossbridge.nw_login_credentials c on "
            "c.login_info_id = li.id where o.name = 'ZV Web Office'"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][0].toLongLong(), standsOn);
        QCOMPARE(stored[0][1], QStringLiteral("zvweb"));
        // "$2a$" is the bcrypt prefix.
        QVERIFY(stored[0][2].startsWith(QStringLiteral("$2a$")));
        QVERIFY(!stored[0][2].contains(QStringLiteral("S3cret")));
        QCOMPARE(stored[0][3], QStringLiteral("t"));
        QCOMPARE(stored[0][4], QStringLiteral("1"));

        // No statement of a network session reads the hash; the login row has no password.
        fk::test::PgConnection tarn(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
        // The network's role has no right to select the hash column, so the query must fail.
        QVERIFY_THROWS_EXCEPTION(fk::test::SqlError,
                                 tarn.query(QStringLiteral(
                                     "select password_hash from mossbridge.nw_login_credentials")));
        // The same row read through the application's client connection, the way a screen would
        // see it.
        net::Dataset row(dmMain()->AstaClient);
        row.setSql(QStringLiteral("select li.* from nw_login_info li where login_name = 'zvweb'"));
        row.open();
        QCOMPARE(row.recordCount(), 1);
        // Every field is checked, so no column whose name contains PASS is exposed.
        for (const net::Field *f : row.fields())
            QVERIFY2(!f->name().contains(QStringLiteral("PASS"), Qt::CaseInsensitive),
                     qPrintable(f->name()));
    }

    // The car editor's "+" runs the editor for a new adjuster of the car's vendor: type 3,
    // the vendor's id and name preset, already stored while open. Cancel removes it, and
    // the login made for it meanwhile.
    void cancelledNewEntityTakesItsLogin()
    {
        const QString v = addVendor(QStringLiteral("ZV Cancel"));
        // Parent for the auto-created editor, so the form is destroyed with it when the test
        // returns.
        QObject owner;
        TfrmEditOrgbox::CreateAutoForm(&owner);
        QString key, preset;
        // Starts non-null so that a null result can only come from AddOrgboxForVendor.
        QVariant result = QStringLiteral("not run");
        RunWithScript(
            *frmEditOrgbox(),
            [&] {
                TfrmEditOrgbox *e = frmEditOrgbox();
                key = e->Key.toString();
                // Expects "3/<vendor id>/ZV Cancel": the adjuster type and the vendor were preset
                // in the stored row.
                preset =
                    value(QStringLiteral("select type || '/' || vendor_id || '/' || "
                                         "name_for_title from mossbridge.nw_orgbox where id = $1"),
                          {key});
                e->btnCreateNew->click();
                QTest::keyClicks(e->txtUsername, QStringLiteral("zvgone"));
                QTest::keyClicks(e->txtPassword, QStringLiteral("pw-123"));
                QTest::keyClicks(e->txtPasswordConfirm, QStringLiteral("pw-123"));
                e->btnSaveLoginInfo->click();
                // The login exists while the editor is still open.
                QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_login_info "
                                              "where login_name = 'zvgone'")),
                         QStringLiteral("1"));
                // Cancel deletes the new entity together with the login made for it, without
                // asking, since no message is recorded.
                e->btnCancel->click();
            },
            [&] {
                // Arguments are the vendor's id, its name and type 3. A cancelled editor gives a
                // null result.
                result = AddOrgboxForVendor(v.toLongLong(), QStringLiteral("ZV Cancel"), 3);
                return 0;
            });
        QVERIFY(result.isNull());
        QCOMPARE(preset, QStringLiteral("3/%1/ZV Cancel").arg(v));
        QCOMPARE(
            value(QStringLiteral("select count(*) from mossbridge.nw_orgbox where id = $1"), {key}),
            QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_login_info where "
                                      "login_name = 'zvgone'")),
                 QStringLiteral("0"));
        QVERIFY(messages().isEmpty());
    }

    // A second entity joins an existing login; disabling it leaves the login with the
    // first. Passwords typed differently, a blank name and a name in use are refused with
    // the server's reason, and an attach the server refuses says why.
    void sharedLoginAttachDisableAndRefusals()
    {
        const QString v = addVendor(QStringLiteral("ZV Shared"));
        const QString first = addOrgbox(v, 1, QStringLiteral("First"));
        const QString second = addOrgbox(v, 1, QStringLiteral("Second"));
        const QString third = addOrgbox(v, 1, QStringLiteral("Third"));
        // Logins are made through the server function, as a network session would make them.
        fk::test::PgConnection tarn(h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
        // The function's result, the new login's id, is the first column of the first row.
        const QString login = tarn.query(QStringLiteral("select mossbridge.nw_create_web_login($1, "
                                                        "'zvshared', 'pw-1')"),
                                         {first})
                                  .value(0)
                                  .value(0);
        // Third holds "zvother", used for the name-in-use refusal and for the attach that fails
        // later.
        tarn.query(QStringLiteral("select mossbridge.nw_create_web_login($1, 'zvother', 'pw-2')"),
                   {third});
        TfrmEditOrgbox editor;
        QStringList entities;
        RunWithScript(
            editor,
            [&] {
                editor.PageControl1->setCurrentWidget(editor.tsLogin);
                // Second is attached to First's login, "zvshared".
                pickWhenShown(QStringLiteral("zvshared"));
                editor.btnAddToExistingLogin->click();
                entities = ColumnTexts(*editor.adsLoginUmbrella, "ORGBOX_NAME");
                entities.sort();
                // Once attached, a new login cannot be created for this entity.
                QVERIFY(!editor.btnCreateNew->isEnabled());

                // Renaming to a name in use, then passwords that differ, then a blank name.
                editor.txtUsername->selectAll();
                QTest::keyClicks(editor.txtUsername, QStringLiteral("zvother"));
                QVERIFY(editor.btnSaveLoginInfo->isEnabled());
                // Refused: "zvother" belongs to Third.
                editor.btnSaveLoginInfo->click();
                QTest::keyClicks(editor.txtPassword, QStringLiteral("a"));
                QTest::keyClicks(editor.txtPasswordConfirm, QStringLiteral("b"));
                editor.btnSaveLoginInfo->click();
                // With the name cleared, the save is refused as blank.
                editor.txtUsername->clear();
                editor.btnSaveLoginInfo->click();
                // Cancelling the edit brings back the stored name.
                editor.btnCancelLoginInfo->click();
                QCOMPARE(editor.txtUsername->text(), QStringLiteral("zvshared"));

                // The disable button acts on the entity selected in the umbrella list, here
                // Second.
                QVERIFY(editor.adsLoginUmbrella->locate(QStringLiteral("ORGBOX_NAME"),
                                                        QStringLiteral("Second")));
                // The confirmation is answered Yes. Second loses the login, and the login stays
                // with First.
                editor.btnDisableSelectedLogin->click();
                QVERIFY(editor.adsLoginInfo->isEmpty());
                QVERIFY(editor.btnCreateNew->isEnabled());

                // The login disappears between the pick and the attach.
                whenShown<TfrmIDSelect>([&](TfrmIDSelect *d) {
                    d->cmbID->setCurrentIndex(d->cmbID->findText(QStringLiteral("zvother")));
                    h().exec(QStringLiteral("delete from mossbridge.nw_orgbox where id = $1"),
                             {third});
                    d->Button1->click();
                });
                editor.btnAddToExistingLogin->click();
                editor.btnOk->click();
            },
            [&] { return editor.Execute(second.toLongLong(), false); });
        QCOMPARE(entities, (QStringList{"First", "Second"}));
        const QStringList texts = messages();
        // The messages are name in use, passwords differ, blank name, the disable confirmation,
        // and the failed attach.
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts[0], QStringLiteral("The login name \"zvother\" is already in use"));
        QCOMPARE(texts[1], QStringLiteral("The two passwords do not match"));
        QCOMPARE(texts[2], QStringLiteral("Username and password can not be blank"));
        QCOMPARE(texts[3], QStringLiteral("Do you want to disable login for this entity/vendor"));
        // The message must carry a reason after its first line, not only the heading.
        QVERIFY2(texts[4].startsWith(QStringLiteral("Error creating umbrella account\n")) &&
                     texts[4].size() > QStringLiteral("Error creating umbrella account\n").size(),
                 qPrintable(texts[4]));
        // "-" means Second has no login after being disabled.
        QCOMPARE(value(QStringLiteral("select coalesce(login_info_id::text, '-') from "
                                      "mossbridge.nw_orgbox where id = $1"),
                       {second}),
                 QStringLiteral("-"));
        QCOMPARE(
            value(QStringLiteral("select login_name from mossbridge.nw_login_info where id = $1"),
                  {login}),
            QStringLiteral("zvshared"));
        // Deleting Third also removed its login "zvother".
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_login_info where "
                                      "login_name = 'zvother'")),
                 QStringLiteral("0"));
    }
};

// Builds the test executable's main with an application object for the widgets.
QTEST_MAIN(TestVendors)
#include "test_vendors.moc"
