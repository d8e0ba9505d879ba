// The car list window's statements as sent, over an in-memory transport: the network
// clause of the user, the first sub-filter on the first open and the chosen one later, a
// window without sub-filters, the re-read of one row by the view's own key, and the
// security rules of the shared form name and the window's own.

#include "frame/appuser.h"
#include "frame/frmeditmessages.h"
#include "frame/security.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/memorytransport.h"
#include "workflow/frmchildcardata.h"
#include "workflow/subfiltermenuitem.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using net::FieldType;

namespace {

// Collects the text of each error shown, so a test can count refused reads and read their
// messages. Confirmations always answer no, and warnings are dropped.
class RecordingMessages : public TFormMessages
{
public:
    QStringList errors;
    bool confirm(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &, const QString &text) override { errors.append(text); }
    void warning(QWidget *, const QString &, const QString &) override {}
};

// The column layout the in-memory handler returns for every open. Its order matches the values of
// each row in m_rows: ID, CHECK_ID, NEW_NOTES, NEEDS_ATTENTION, MODEL.
net::FieldDefs carDefs()
{
    net::FieldDefs defs;
    for (const auto &[name, type] : {std::pair{"ID", FieldType::Integer}, {"CHECK_ID", FieldType::Integer},
                                     {"NEW_NOTES", FieldType::Integer}, {"NEEDS_ATTENTION", FieldType::Integer},
                                     {"MODEL", FieldType::Text}}) {
        net::FieldDef d;
        d.name = QString::fromLatin1(name);
        d.type = type;
        defs.append(d);
    }
    return defs;
}

}  // namespace

class TestFrmChildCarDataUi : public QObject
{
    Q_OBJECT

    net::MemoryTransport m_transport;
    // The rows a full open returns. init refills them before each test, so a test that clears them
    // (the empty-list case) affects only itself.
    QList<QVariantList> m_rows;
    // The MODEL of every row from a full read. A one-row re-read answers COROLLA instead, so a
    // test can tell which read a row came from.
    QString m_model = QStringLiteral("CAMRY");

    // Points the window's three datasets at the shared transport before anything opens, so every
    // statement they send ends up in m_transport.requests.
    std::unique_ptr<TfrmChildCarData> window()
    {
        auto w = std::make_unique<TfrmChildCarData>();
        for (net::Dataset *d : {w->adsMaster, w->adsDetail, w->adsTracking})
            d->setTransport(&m_transport);
        return w;
    }

    // Keeps the recorded statements of one request kind, in the order they were sent.
    QStringList statements(net::MemoryTransport::Request::Kind kind = net::MemoryTransport::Request::Open) const
    {
        QStringList out;
        for (const auto &r : m_transport.requests) {
            if (r.kind == kind)
                out.append(r.sql);
        }
        return out;
    }

private slots:
    // QtTest runs this before each test function: network 7, no recorded requests, the three CAMRY
    // rows and a fresh open handler.
    void init()
    {
        qvUser().clear();
        qvUser().NetworkID = 7;
        m_transport.requests.clear();
        m_rows = {{1233, 91, 0, 0, m_model}, {1234, 92, 1, 1, m_model}, {1235, 93, 0, 0, m_model}};
        // A maxRows of 1 marks the re-read of one row and answers car 1234 as COROLLA. A statement
        // naming nw_assignment_comment gets no rows, and any other statement gets m_rows.
        m_transport.openHandler = [this](const QString &sql, const net::Params &, int maxRows, net::RowSink &sink) {
            QList<QVariantList> rows = m_rows;
            if (maxRows == 1)
                rows = {{1234, 92, 1, 1, QStringLiteral("COROLLA")}};
            net::MemoryTransport::deliver(carDefs(), sql.contains(QStringLiteral("nw_assignment_comment"))
                                                         ? QList<QVariantList>{} : rows,
                                          maxRows, sink);
        };
    }

    void firstOpenSendsTheNetworkClauseAndTheFirstSubFilter()
    {
        auto w = window();
        w->adsMaster->open();
        const QStringList sent = statements();
        QVERIFY(!sent.isEmpty());
        // The 7 comes from the user's NetworkID set in init. "(1=1)" is what the first sub-filter,
        // "All", adds to the clause.
        QCOMPARE(sent.first(), QStringLiteral("select * \r\nfrom VW_NW_NEW_ASSIGNMENT\r\n"
                                              "where  (network_id = 7 or origin_network_id = 7) and (1=1)"));
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("All"));
        QVERIFY(w->adsDetail->isActive());
        QVERIFY(w->adsTracking->isActive());
        // The detail dataset's statement is sent too: opening the master also opens the detail and
        // tracking datasets.
        QVERIFY(sent.contains(QStringLiteral("select A.*\r\nfrom vw_nw_assignment_pool_adjuster A\r\nwhere id = :id")));
    }

    void chosenSubFilterIsKeptByLaterOpens()
    {
        auto w = window();
        // With no hint given, the item's tooltip falls back to its caption, as the next line
        // checks.
        TSubFilterMenuItem *titles = w->AddSubFilter(QStringLiteral("Original Title In"),
                                                     QStringLiteral("(TITLE_VENDOR_RECEIVED_DATE Is Not Null)"));
        QCOMPARE(titles->toolTip(), QStringLiteral("Original Title In"));
        w->adsMaster->open();
        QVERIFY(w->LayoutLoaded);
        titles->trigger();
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("Original Title In"));
        // The network may have changed meanwhile: every open names it again.
        qvUser().NetworkID = 9;
        // Clears the first open's requests so that first() is the statement sent by RefreshData.
        m_transport.requests.clear();
        w->RefreshData(true);
        QCOMPARE(statements().first(),
                 QStringLiteral("select * \r\nfrom VW_NW_NEW_ASSIGNMENT\r\nwhere  (network_id = 9 or "
                                "origin_network_id = 9) and (TITLE_VENDOR_RECEIVED_DATE Is Not Null)"));
    }

    // A caption of "-" makes a separator with no WHERE clause. An empty hint makes the caption the
    // tooltip.
    void addSubFilterForms_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<QString>("tip");
        QTest::newRow("separator") << "-" << QString() << true << QString();
        QTest::newRow("own hint") << "Active" << "Cars still open" << false << "Cars still open";
        QTest::newRow("caption as hint") << "Active" << QString() << false << "Active";
    }
    void addSubFilterForms()
    {
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, separator);
        QFETCH(QString, tip);
        auto w = window();
        QMenu parent;
        TSubFilterMenuItem *item = w->AddSubFilter(caption, QStringLiteral("(action_pending = 1)"), {}, &parent, hint);
        // The item is owned by the window even when another menu lists it.
        QCOMPARE(item->parent(), w.get());
        QCOMPARE(item->isSeparator(), separator);
        QCOMPARE(item->WhereClause.isEmpty(), separator);
        QCOMPARE(parent.actions().size(), 1);
        // An item put in a given menu is not also added to popSubFilter, which keeps only its
        // built-in entry.
        QCOMPARE(w->popSubFilter->actions().size(), 1);  // only "All"
        if (!separator)
            QCOMPARE(item->toolTip(), tip);
    }

    // A click handler given to AddSubFilter runs instead of the selection, so the button keeps its
    // default caption.
    void customClickHandlerReplacesTheSelection()
    {
        auto w = window();
        int clicks = 0;
        TSubFilterMenuItem *item = w->AddSubFilter(QStringLiteral("Mine"), QStringLiteral("(1=0)"), [&] { ++clicks; });
        item->trigger();
        QCOMPARE(clicks, 1);
        QCOMPARE(w->btnSubFilter->text(), QStringLiteral("Sub Filter..."));
    }

    void withoutSubFiltersTheButtonHides()
    {
        auto w = window();
        w->show();
        // Clearing the menu also removes "All". After the open the button is hidden, and the
        // clause still ends in "(1=1)".
        w->popSubFilter->clear();
        w->adsMaster->open();
        QVERIFY(w->btnSubFilter->isHidden());
        QVERIFY(statements().first().endsWith(QStringLiteral("and (1=1)")));
    }

    // The replacing statement has only the :Security parameter. A macro whose name the statement
    // lacks is not registered, and :Security expands to the network clause.
    void macroOnlyForParametersOfTheStatement()
    {
        auto w = window();
        w->SetListStatement(carlist::TListStatement({QStringLiteral("select * from nw_pool")},
                                                    {QStringLiteral("where :Security")}));
        w->SetMacroParam(QStringLiteral("Missing"), QStringLiteral("(1=0)"));
        QVERIFY(!w->adsMaster->isMacro(u"Missing"));
        w->adsMaster->open();
        QCOMPARE(statements().first(),
                 QStringLiteral("select * from nw_pool\r\nwhere (network_id = 7 or origin_network_id = 7)"));
    }

    void refreshCurrentRowBindsTheRowKey_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("key");
        // The car list: ID. A checks list: the field ID is the car, the row is CHECK_ID.
        QTest::newRow("car list") << "ID" << "ID" << qint64(1234);
        // The WHERE clause names the column, while the bound key is the field's value in the
        // current row: CHECK_ID of car 1234 is 92.
        QTest::newRow("checks list") << "ID" << "CHECK_ID" << qint64(92);
    }
    void refreshCurrentRowBindsTheRowKey()
    {
        QFETCH(QString, column);
        QFETCH(QString, field);
        QFETCH(qint64, key);
        auto w = window();
        w->RowKey = {column, field};
        w->adsMaster->open();
        // Moves the cursor to the middle row. Its recNo is kept to show that the re-read does not
        // move the cursor.
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), 1234));
        const int recNo = w->adsMaster->recNo();
        // Only the re-read's own request should remain, so that first() is the one-row statement.
        m_transport.requests.clear();
        w->RefreshCurrentRow();
        const auto &requests = m_transport.requests;
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().sql,
                 QStringLiteral("select * \r\nfrom VW_NW_NEW_ASSIGNMENT\r\nwhere (network_id = 7 or "
                                "origin_network_id = 7) and (%1 = :row_key)").arg(column));
        // The key is bound as the row_key parameter, not written into the SQL text.
        QCOMPARE(requests.first().params.value(u"row_key").toLongLong(), key);
        QCOMPARE(w->adsMaster->recNo(), recNo);
        QCOMPARE(w->adsMaster->fieldByName(u"MODEL").asString(), QStringLiteral("COROLLA"));
        // The other rows were not read again.
        QCOMPARE(w->adsMaster->lookup(QStringLiteral("ID"), {1235}, QStringLiteral("MODEL")).toString(),
                 QStringLiteral("CAMRY"));
    }

    // A re-read or a sub-filter the server refuses is shown; the list stays as it was.
    void refusedReadsLeaveTheListAsItWas()
    {
        RecordingMessages messages;
        setFormMessages(&messages);
        auto w = window();
        w->adsMaster->open();
        QVERIFY(w->adsMaster->locate(QStringLiteral("ID"), 1234));
        TSubFilterMenuItem *item = w->AddSubFilter(QStringLiteral("Broken"), QStringLiteral("(no_such_column = 1)"));
        // From here on every open fails with an SQL error, both the re-read and the sub-filter's
        // reopen.
        m_transport.openHandler = [](const QString &, const net::Params &, int, net::RowSink &) {
            throw net::Error(QStringLiteral("column \"no_such_column\" does not exist"), net::Error::Sql);
        };
        w->RefreshCurrentRow();
        QCOMPARE(messages.errors.size(), 1);
        // The failed re-read leaves the current row's CAMRY in place; the cursor had been moved to
        // it at 227.
        QCOMPARE(w->adsMaster->fieldByName(u"MODEL").asString(), QStringLiteral("CAMRY"));
        item->trigger();
        QCOMPARE(messages.errors.size(), 2);
        QVERIFY(messages.errors.last().contains(QStringLiteral("no_such_column")));
        // After the refused reopen, the SubFilter macro still holds the "All" clause.
        QCOMPARE(w->adsMaster->macro(u"SubFilter"), QStringLiteral("(1=1)"));
        setFormMessages(nullptr);
    }

    // With no rows there is no current row, so the re-read sends no request at all.
    void emptyListReReadsNothing()
    {
        m_rows.clear();
        auto w = window();
        w->adsMaster->open();
        m_transport.requests.clear();
        w->RefreshCurrentRow();
        QVERIFY(m_transport.requests.isEmpty());
    }

    void securityOfTheSharedFormAndTheOwnName()
    {
        TSecurity security;
        // Builds one restriction of role R1 for form mode 0, matching the user and role loaded
        // below.
        auto rule = [](const char *form, const char *control, int value) {
            return QVariantMap{{QStringLiteral("UserID"), QStringLiteral("R1")},
                               {QStringLiteral("Form"), QString::fromLatin1(form)},
                               {QStringLiteral("Control"), QString::fromLatin1(control)},
                               {QStringLiteral("Value"), value},
                               {QStringLiteral("FormMode"), 0}};
        };
        // Rules are filed under the window class's form name, under the object name set below, and
        // under an unrelated form. Only the first two must take effect.
        security.LoadUserSecurity({rule("frmChildCarData", "btnFilter", TRestriction::Hidden),
                                   rule("frmNewAssignment", "lblFilter", TRestriction::Hidden),
                                   rule("frmActive", "btnSubFilter", TRestriction::Hidden)},
                                  QStringLiteral("U1"), QStringLiteral("R1"));
        auto w = window();
        w->setObjectName(QStringLiteral("frmNewAssignment"));
        w->show();
        QVERIFY(w->ApplySecurity(security, 0));
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("btnFilter"))->isHidden());
        QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblFilter"))->isHidden());
        // The frmActive rule names neither of this window's form names, so btnSubFilter stays
        // visible.
        QVERIFY(!w->findChild<QToolButton *>(QStringLiteral("btnSubFilter"))->isHidden());
    }
};

// Generates main, which creates the application and runs every private slot of the test class.
QTEST_MAIN(TestFrmChildCarDataUi)
#include "test_frmchildcardata_ui.moc"
