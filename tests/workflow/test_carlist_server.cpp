// The car list's statements and the car record's changes against the real application
// server: one network's list with its count, row-level security without the client's
// clause, sub-filters, comments of the detail, the single-row re-read, control numbers
// under concurrent sessions, the change log with the change reason, partner links and the
// network rules of a car.

#include "harness/harness.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/runfolders.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "workflow/assignment.h"
#include "workflow/carlistsql.h"
#include "workflow/workflowerror.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using fk::test::Harness;

namespace {

const QString kView = QStringLiteral("VW_NW_NEW_ASSIGNMENT");

qint64 toId(const QString &s)
{
    return s.toLongLong();
}

}  // namespace

// Runs the car list's statements and the car record's changes through a logged-in TdmMain session
// for the DEMO network, or through separate sockets. Results are checked against the harness
// connection, which sees every row. initTestCase seeds the cars and users that the test slots
// read. Qt runs the slots in declaration order, and several slots change the seeded cars that
// later slots read.
class TestCarListServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Holds the ini file given to TdmMain. QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Logged in during initTestCase as DEMO\carlist. It is disconnected and destroyed in
    // cleanupTestCase before the seed rows are deleted.
    std::unique_ptr<TdmMain> m_dm;
    // Ids of the DEMO and NWST networks, looked up by code. DEMO is the session's own network, and
    // NWST is registered as a handler of DEMO.
    qint64 m_own = 0;
    qint64 m_other = 0;
    qint64 m_attentionCar = 0;  // a car of the own network with needs_attention = 1
    qint64 m_otherCar = 0;      // a car of the other network, never seen by the own one
    // Holds origin DEMO and network NWST, so it appears in DEMO's list only through the
    // origin_network_id half of the network clause.
    qint64 m_sharedCar = 0;     // created by the own network, handled by the other

    // Settings for sockets that are independent of m_dm, with a 10 s connect timeout and a 30 s
    // request timeout.
    net::ConnectionSettings socketSettings() const
    {
        net::ConnectionSettings s;
        s.host = m_h->host();
        s.port = m_h->port();
        s.caFile = m_h->caFile();
        s.connectTimeoutMs = 10000;
        s.requestTimeoutMs = 30000;
        return s;
    }

    // A user of these tests in each of their networks: other tests change the seeded
    // users' passwords while they run.
    static QString userName() { return QStringLiteral("carlist"); }
    static QString password() { return QStringLiteral("Car-List-Test-7"); }
    // The insert is skipped on a rerun when the user already exists, but set_password runs on
    // every call, so the password is reset to password() even after other tests changed it.
    void addUser(const QString &domain) const
    {
        m_h->exec(QStringLiteral("insert into mossbridge.app_users (username, logindomain, fullname) "
                                 "values ($1, $2, 'Car List Test') on conflict do nothing"),
                  {userName(), domain});
        m_h->query(QStringLiteral("select mossbridge.set_password(id, $3) from mossbridge.app_users "
                                  "where username = $1 and logindomain = $2"),
                   {userName(), domain, password()});
    }

    // Opens a second session as "DOMAIN\carlist", for example "NWST\carlist". It uses the same
    // program name and version that initTestCase gives connectionSettings. A refused login ends
    // the whole test program through qFatal instead of failing one test.
    std::unique_ptr<net::ClientSocket> socketFor(const QString &domain) const
    {
        auto c = std::make_unique<net::ClientSocket>();
        c->setSettings(socketSettings());
        const wire::Verdict v = c->connectAndLogin(
            {QStringLiteral("fendrake"), QStringLiteral("2.05.00"), {},
             domain + QLatin1Char('\\') + userName(), password()});
        if (!v.accepted)
            qFatal("login to %s refused: %s", qPrintable(domain), qPrintable(v.text));
        return c;
    }

    // Reads the first column of the first row. An empty result or a null value becomes 0 through
    // the QList defaults and toLongLong, which is why initTestCase checks the ids are above 0.
    qint64 scalar(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0).toLongLong();
    }

    // Every seeded car gets a claim number starting with CARLIST-, so cleanupTestCase's like
    // 'CARLIST-%' deletes them all. filing_id and pool_id are not set here. The id comes back from
    // the returning clause.
    qint64 insertCar(qint64 origin, qint64 handler, const QString &claim, int attention = 0) const
    {
        return toId(m_h->query(QStringLiteral(
            "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
            "claim_num, make, model, year, needs_attention, new_notes) "
            "values ($1, $2, 0, $3, 'FORD', 'F-150', 2020, $4, 0) returning id"),
            {QString::number(origin), QString::number(handler), claim,
             QString::number(attention)}).value(0).value(0));
    }

    // The list dataset of the window, with both macros.
    std::unique_ptr<net::Dataset> listDataset(const QString &security,
                                              const QString &subFilter = carlist::allRows()) const
    {
        // Builds the window's list statement for kView and fills both macros. The default
        // sub-filter is the same allRows() value that the security test uses as "no clause".
        auto d = m_dm->NewDataset(carlist::TListStatement::forView(kView).text());
        d->setMacro(QString::fromLatin1(carlist::SECURITY_MACRO), security);
        d->setMacro(QString::fromLatin1(carlist::SUBFILTER_MACRO), subFilter);
        d->setKeyFields(QStringLiteral("ID"));
        return d;
    }

    // Walks the whole dataset and leaves the cursor at eof, so a caller that needs a current row
    // has to position it again afterwards.
    QSet<qint64> idsOf(net::Dataset &d) const
    {
        QSet<qint64> ids;
        for (d.first(); !d.eof(); d.next())
            ids.insert(d.fieldByName(u"ID").asInteger());
        return ids;
    }

    // The reference count through the harness, using the same network condition that the client's
    // clause expands to. extra is appended after the closing parenthesis, so it must start with "
    // and ...". For example, " and needs_attention = 1" gives "(network_id = $1 or
    // origin_network_id = $1) and needs_attention = 1".
    qint64 expectedCount(qint64 network, const QString &extra = QString()) const
    {
        return scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_new_assignment "
                                     "where (network_id = $1 or origin_network_id = $1)") +
                          extra,
                      {QString::number(network)});
    }

private slots:
    // Order matters: the database is seeded and the users are created before the connection
    // settings are filled, and TdmMain is built and activated last. The relationship insert is
    // skipped on conflict, so reruns do not fail on it.
    void initTestCase()
    {
        m_h = std::make_unique<Harness>();
        QVERIFY(m_dir.isValid());
        // DEMO works the cars of these tests and hands some to NWST; the cars and the
        // relationship are removed again at the end.
        m_own = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'DEMO'"));
        m_other = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"));
        QVERIFY(m_own > 0 && m_other > 0);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_network_relationship (owner_network_id, "
                                 "handler_network_id) values ($1, $2) on conflict do nothing"),
                  {QString::number(m_own), QString::number(m_other)});

        // Four plain DEMO cars, the attention car and the shared car make six cars with DEMO as
        // network or origin. This is the lower bound that listShowsOneNetworksCars checks.
        for (int i = 0; i < 4; ++i)
            insertCar(m_own, m_own, QStringLiteral("CARLIST-D-%1").arg(i));
        m_attentionCar = insertCar(m_own, m_own, QStringLiteral("CARLIST-D-ATT"), 1);
        // Two cars belong to NWST alone. The harness counts them, but no DEMO session should.
        m_otherCar = insertCar(m_other, m_other, QStringLiteral("CARLIST-O-1"), 1);
        insertCar(m_other, m_other, QStringLiteral("CARLIST-O-2"));
        m_sharedCar = insertCar(m_own, m_other, QStringLiteral("CARLIST-OH-1"));

        // The server knows the program by its file name.
        ucl::InitRunFolders(QStringLiteral("fendrake"));
        // Both users are needed because networkRulesOfACar logs in as DEMO and as NWST.
        addUser(QStringLiteral("DEMO"));
        addUser(QStringLiteral("NWST"));
        // The harness's CA file is exported before TdmMain is created.
        qputenv("FK_CA_FILE", m_h->caFile().toUtf8());
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetAppVersion(QStringLiteral("2.05.00"));
        cs.SetHost(m_h->host());
        cs.SetPort(int(m_h->port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(QStringLiteral("DEMO"), userName());
        cs.SetUserCode(password());
        // The ini file goes into the temporary directory, so the test leaves no settings behind.
        m_dm = std::make_unique<TdmMain>(nullptr, m_dir.filePath(QStringLiteral("fendrake.ini")));
        // The spy is attached before Activate, so a signal emitted during Activate itself is not
        // missed. In that case wait() times out, but size() is already 1.
        QSignalSpy login(m_dm.get(), &TdmMain::loginAttempt);
        m_dm->Activate();
        QVERIFY(login.wait(20000) || login.size() == 1);
        // The first signal argument is the success flag, and the second is the message shown when
        // login failed.
        QVERIFY2(login.first().at(0).toBool(), qPrintable(login.first().at(1).toString()));
        // Makes networkClause(qvUser().NetworkID) name DEMO in every test below.
        qvUser().NetworkID = qint32(m_own);
    }

    // Disconnects before the rows are deleted. The claim prefix also removes CARLIST-NEW, which
    // networkRulesOfACar inserted, and the cars rows 880001 and 880002 come from the partner test.
    void cleanupTestCase()
    {
        if (m_dm)
            m_dm->Disconnect();
        m_dm.reset();
        ucl::RemoveRunFolders();
        // m_h is null only if initTestCase stopped before creating the harness.
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CARLIST-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.cars where carid in (880001, 880002)"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_network_relationship where owner_network_id = $1 "
                                     "and handler_network_id = $2"),
                      {QString::number(m_own), QString::number(m_other)});
        }
    }

    // Checks the client's clause, the row count against the harness, each row's network, and that
    // the shared car is included while the other network's car is not.
    void listShowsOneNetworksCars()
    {
        auto d = listDataset(carlist::networkClause(qvUser().NetworkID));
        // expandedSql is the statement after macro substitution. With DEMO's id 5, for example, it
        // must contain "(network_id = 5 or origin_network_id = 5)".
        QVERIFY(d->expandedSql().contains(QStringLiteral("(network_id = %1 or origin_network_id = %1)")
                                              .arg(m_own)));
        d->open();
        QCOMPARE(qint64(d->recordCount()), expectedCount(m_own));
        QVERIFY(d->recordCount() >= 6);
        for (d->first(); !d->eof(); d->next()) {
            const qint64 net = d->fieldByName(u"NETWORK_ID").asInteger();
            const qint64 origin = d->fieldByName(u"ORIGIN_NETWORK_ID").asInteger();
            QVERIFY2(net == m_own || origin == m_own, qPrintable(d->fieldByName(u"CLAIM_NUM").asString()));
        }
        // Called after the row loop, because idsOf repositions the cursor itself.
        const QSet<qint64> ids = idsOf(*d);
        QVERIFY(ids.contains(m_sharedCar));
        QVERIFY(!ids.contains(m_otherCar));
    }

    // Without the client's clause, or with a clause naming another network, row-level
    // security still keeps the other network's cars out.
    void rowLevelSecurityWithoutTheClause_data()
    {
        // Each data row supplies the text put into the security macro in place of the client's
        // network clause.
        QTest::addColumn<QString>("clause");
        QTest::newRow("no clause") << carlist::allRows();
        // Under this clause, the shared car (network NWST, origin DEMO) can pass both the clause
        // and row-level security. m_otherCar passes only the clause and must still be missing.
        QTest::newRow("other network's clause") << QStringLiteral("(network_id = %1)").arg(m_other);
    }
    void rowLevelSecurityWithoutTheClause()
    {
        QFETCH(QString, clause);
        auto d = listDataset(clause);
        d->open();
        const QSet<qint64> ids = idsOf(*d);
        QVERIFY(!ids.contains(m_otherCar));
        // Row-level security alone may show at most what DEMO's own clause shows.
        QVERIFY(qint64(ids.size()) <= expectedCount(m_own));
        for (d->first(); !d->eof(); d->next()) {
            QVERIFY(d->fieldByName(u"NETWORK_ID").asInteger() == m_own ||
                    d->fieldByName(u"ORIGIN_NETWORK_ID").asInteger() == m_own);
        }
        // The harness count includes the NWST cars, so it is larger than what the session sees.
        // This shows that the rows were really hidden, not simply absent.
        const qint64 all = scalar(QStringLiteral("select count(*) from mossbridge.vw_nw_new_assignment"));
        QVERIFY(all > qint64(ids.size()));
    }

    // The companions of another network's car can be neither read nor added, whatever the
    // statement says.
    void companionsFollowTheirCar()
    {
        // Inserted through the harness, so a comment for the foreign car exists even though the
        // session cannot see it.
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_comment (assignment_id, username, cmts) "
                                 "values ($1, 'other', 'not for you')"),
                  {QString::number(m_otherCar)});
        const QString car = QString::number(m_otherCar);
        // Each of the five tables is queried by the session for the foreign car, and each count
        // must be 0, even in nw_assignment_comment, which has a row for it.
        for (const QString &table : {QStringLiteral("nw_assignment_comment"), QStringLiteral("nw_assignment_charge"),
                                     QStringLiteral("nw_check"), QStringLiteral("nw_invoice"),
                                     QStringLiteral("nw_translog")}) {
            QCOMPARE(m_dm->QueryInteger(QStringLiteral("select count(*) from ") + table +
                                        QStringLiteral(" where assignment_id = ") + car),
                     qint64(0));
        }
        // The session's insert for the foreign car must be refused with net::Error.
        QVERIFY_THROWS_EXCEPTION(net::Error, m_dm->ExecuteSql(QStringLiteral(
            "insert into nw_assignment_comment (assignment_id, username, cmts) values (:car, 'x', 'y')"),
            {{QStringLiteral("car"), net::FieldType::Integer, m_otherCar}}));
        // Exactly the one harness-inserted comment remains, so the refused insert added nothing.
        QVERIFY(scalar(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment where assignment_id = $1"),
                       {car}) == 1);
    }

    // The editor's outer joins: a car without filing entity or pool still gives its row,
    // with the vendor and the pool's full name null.
    void poolFullNameAndVendorThroughOuterJoins()
    {
        // The car with pool and filing comes from existing DEMO data, because insertCar sets
        // neither column. It is the lowest such id.
        const qint64 withPool = scalar(QStringLiteral(
            "select a.id from mossbridge.nw_assignment a where a.origin_network_id = $1 and a.pool_id is not null "
            "and a.filing_id is not null order by a.id limit 1"), {QString::number(m_own)});
        QVERIFY(withPool > 0);
        // The (+) marks make nw_orgbox and nw_pool outer-joined, so a car lacking filing_id or
        // pool_id still yields one row with nulls on those sides.
        const QString sql = QStringLiteral("select a.id, o.vendor_id, ") + assignment::poolFullNameSql() +
                            QStringLiteral(" pool_full_name from nw_assignment a, nw_orgbox o, nw_pool p "
                                           "where a.filing_id = o.id(+) and a.pool_id = p.id(+) and a.id = :id");
        auto d = m_dm->NewDataset(sql);
        // The attention car has neither filing_id nor pool_id, so this run tests the outer-join
        // path.
        d->setParam(QStringLiteral("id"), m_attentionCar, net::FieldType::Integer);
        d->open();
        QCOMPARE(d->recordCount(), 1);
        QVERIFY(d->fieldByName(u"VENDOR_ID").isNull());
        QVERIFY(d->fieldByName(u"POOL_FULL_NAME").isNull());
        // Closed so that the next open runs the statement again with the new :id.
        d->close();
        d->setParam(QStringLiteral("id"), withPool, net::FieldType::Integer);
        d->open();
        QCOMPARE(d->recordCount(), 1);
        QVERIFY(!d->fieldByName(u"VENDOR_ID").isNull());
        // Compared with the exact text built by poolFullNameSql for the seeded pool, so a change
        // to that format breaks this check.
        QCOMPARE(d->fieldByName(u"POOL_FULL_NAME").asString(), QStringLiteral("DEMO North Pool  -  Dallas,TX"));
    }

    // The sub-filter macro narrows the list on top of the network clause.
    void subFilterNarrowsTheList()
    {
        auto d = listDataset(carlist::networkClause(qvUser().NetworkID),
                             QStringLiteral("needs_attention=1"));
        d->open();
        // The harness reference applies the same condition after DEMO's network condition.
        QCOMPARE(qint64(d->recordCount()), expectedCount(m_own, QStringLiteral(" and needs_attention = 1")));
        QVERIFY(d->recordCount() >= 1);
        // The four plain DEMO cars were inserted with needs_attention 0, so the narrowed list must
        // be strictly smaller.
        QVERIFY(qint64(d->recordCount()) < expectedCount(m_own));
        QVERIFY(idsOf(*d).contains(m_attentionCar));
    }

    // A detail dataset linked to the list's ID shows a comment added behind its back only after it
    // is reopened.
    void commentAddedOnTheServerShowsAfterRefresh()
    {
        auto master = listDataset(carlist::networkClause(qvUser().NetworkID));
        // The lines are joined with CRLF, so the statement text contains line breaks.
        auto tracking = m_dm->NewDataset(QStringList{QStringLiteral("select * "),
                                                     QStringLiteral("from nw_assignment_comment"),
                                                     QStringLiteral("where assignment_id = :id")}
                                             .join(QStringLiteral("\r\n")));
        // The master's ID fills the detail's :id, so the detail reads the comments of the master's
        // current row.
        tracking->setMaster(master.get(), QStringLiteral("ID"), QStringLiteral("id"));
        master->open();
        // Positions the master on the attention car before the detail opens, so the detail's :id
        // is that car.
        QVERIFY(master->locate(QStringLiteral("ID"), m_attentionCar));
        tracking->open();
        const int before = tracking->recordCount();

        // The timestamp makes the text unique across runs, so it identifies this comment later.
        const QString text = QStringLiteral("Server-side note %1").arg(QDateTime::currentMSecsSinceEpoch());
        m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment_comment "
                                 "(assignment_id, username, cmts) values ($1, 'other', $2)"),
                  {QString::number(m_attentionCar), text});
        // An open dataset does not pick up the server-side insert, so the count stays as it was.
        QCOMPARE(tracking->recordCount(), before);
        tracking->close();
        tracking->open();
        QCOMPARE(tracking->recordCount(), before + 1);
        bool found = false;
        for (tracking->first(); !tracking->eof(); tracking->next())
            found = found || tracking->fieldByName(u"CMTS").asString() == text;
        QVERIFY(found);
        // The comment's id was filled by the server.
        QVERIFY(scalar(QStringLiteral("select id from mossbridge.nw_assignment_comment where cmts = $1"),
                       {text}) > 0);
    }

    // refetchRow re-reads only the current row, keeps its position, and leaves other cached rows
    // untouched.
    void refreshCurrentRowReReadsOneRow()
    {
        const carlist::TListStatement list = carlist::TListStatement::forView(kView);
        auto d = listDataset(carlist::networkClause(qvUser().NetworkID));
        d->open();
        QVERIFY(d->recordCount() >= 2);
        QVERIFY(d->locate(QStringLiteral("ID"), m_attentionCar));
        const int recNo = d->recNo();
        d->first();
        // Takes the first row's ID, or the second row's if the first is the attention car. The
        // check above that there are at least two rows guarantees that the second row exists.
        const qint64 otherId = d->fieldByName(u"ID").asInteger() == m_attentionCar
                                   ? (d->next(), d->fieldByName(u"ID").asInteger())
                                   : d->fieldByName(u"ID").asInteger();
        // The cached status of that row is read before the server changes it, to show later that
        // the re-read did not reach it.
        const QString otherBefore = d->lookup(QStringLiteral("ID"), {otherId}, QStringLiteral("TEXT_STATUS")).toString();
        // Returns to the attention car, because the row statement below is built from the current
        // row's ID.
        d->setRecNo(recNo);

        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set text_status = $2 where id = $1"),
                  {QString::number(m_attentionCar), QStringLiteral("changed on the server")});
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set text_status = $2 where id = $1"),
                  {QString::number(otherId), QStringLiteral("other changed too")});

        // The single-row statement uses the same network clause as the list, with ID as the key
        // and the current row's value.
        const assignment::Statement st = list.rowStatement(
            carlist::networkClause(qvUser().NetworkID), QStringLiteral("ID"),
            d->fieldByName(u"ID").value());
        // true means a row came back. It replaces the current row's values in place, so recNo
        // stays the same and the new status shows.
        QVERIFY(d->refetchRow(st.sql, st.params));
        QCOMPARE(d->recNo(), recNo);
        QCOMPARE(d->fieldByName(u"ID").asInteger(), m_attentionCar);
        QCOMPARE(d->fieldByName(u"TEXT_STATUS").asString(), QStringLiteral("changed on the server"));
        // The other row was also changed on the server, but its cached value must still be the old
        // one.
        QCOMPARE(d->lookup(QStringLiteral("ID"), {otherId}, QStringLiteral("TEXT_STATUS")).toString(),
                 otherBefore);

        // The re-read keeps the network clause: a key of a car this network does not see
        // gives no row, and the current row stays as it was.
        const assignment::Statement foreign = list.rowStatement(
            carlist::networkClause(qvUser().NetworkID), QStringLiteral("ID"), m_otherCar);
        // The network clause stays in the re-read, so the foreign car's key returns no row and
        // refetchRow returns false.
        QVERIFY(!d->refetchRow(foreign.sql, foreign.params));
        QCOMPARE(d->fieldByName(u"ID").asInteger(), m_attentionCar);
    }

    // Two sessions draw control numbers for DEMO at the same time, and no number may be handed out
    // twice or skipped.
    void controlNumbersNeverCollideAcrossSessions()
    {
        constexpr int kPerSession = 40;
        // The counter before drawing. If it is 100, the 80 draws must give exactly 101 to 180.
        // This holds only if nothing else draws DEMO numbers meanwhile.
        const qint64 before = scalar(QStringLiteral("select ctrl_num from mossbridge.nw_network where id = $1"),
                                     {QString::number(m_own)});
        // Each thread writes only its own slot, and the main thread reads the slots only after
        // wait(), so no lock is needed.
        QList<qint64> taken[2];
        QString failures[2];
        QList<QThread *> threads;
        for (int s = 0; s < 2; ++s) {
            // s is captured by value, so each thread keeps its own index. Everything else is
            // captured by reference and outlives the threads because of the waits below.
            QThread *t = QThread::create([&, s] {
                try {
                    auto socket = socketFor(QStringLiteral("DEMO"));
                    for (int i = 0; i < kPerSession; ++i)
                        taken[s].append(assignment::drawNumber(*socket, assignment::NEXT_CTRL_NUM_PROC, m_own));
                    socket->disconnectFromServer();
                } catch (const std::exception &e) {
                    failures[s] = QString::fromUtf8(e.what());
                }
            });
            threads.append(t);
        }
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0]));
        QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1]));
        QSet<qint64> all;
        for (const auto &list : taken)
            for (qint64 n : list)
                all.insert(n);
        // 80 distinct values out of 80 draws means the two sessions never received the same
        // number.
        QCOMPARE(all.size(), 2 * kPerSession);
        // Every number of the range was handed out exactly once.
        for (qint64 n = before + 1; n <= before + 2 * kPerSession; ++n)
            QVERIFY(all.contains(n));
    }

    // The logged-in DEMO session may draw numbers for itself and for NWST, its handler, but not
    // for MOSB.
    void numbersOnlyForOwnOrHandlerNetworks()
    {
        // NWST is a handler of DEMO; MOSB is not.
        const qint64 mosb = scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'"));
        // This advances NWST's control counter as a side effect.
        QVERIFY(assignment::drawNumber(*m_dm->AstaClient, assignment::NEXT_CTRL_NUM_PROC, m_other) > 0);
        // The refused call draws an invoice number, not a control number, for MOSB.
        QVERIFY_THROWS_EXCEPTION(net::Error, assignment::drawNumber(*m_dm->AstaClient,
                                                                    assignment::NEXT_INVOICE_NUM_PROC, mosb));
        // Two car ids drawn in a row must increase.
        const qint64 a = assignment::drawCarId(*m_dm->AstaClient);
        const qint64 b = assignment::drawCarId(*m_dm->AstaClient);
        QVERIFY(b > a);
    }

    // The change reason set on the session reaches the change log row written for the update.
    void updateWritesTheChangeLogWithTheReason()
    {
        // The modulo keeps the reason short while still varying from run to run.
        const QString reason = QStringLiteral("Car list test %1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
        // The reason is sent before the update, because the log row is written when the update
        // runs.
        m_dm->SendWhyString(reason);
        const assignment::Statement st = assignment::setNeedsAttention(m_sharedCar, true);
        QCOMPARE(m_dm->ExecuteSql(st.sql, st.params), qint64(1));
        // Takes the newest log row for the shared car, which the update just wrote.
        const auto rows = m_h->query(QStringLiteral(
            "select edittype, fk_type, whystring, username, notes, ipaddress, userid from mossbridge.nw_translog "
            "where fk_id = $1 and fk_type = 'NW_ASSIGNMENT' order by id desc limit 1"),
            {QString::number(m_sharedCar)});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QStringLiteral("UPD"));
        QCOMPARE(rows[0][2], reason);
        QVERIFY(!rows[0][3].isEmpty());
        // The notes record the changed column in the form NEEDS_ATTENTION:= "1".
        QVERIFY(rows[0][4].contains(QStringLiteral("NEEDS_ATTENTION:= \"1\"")));
        // Expects the session to connect from the loopback address.
        QVERIFY(rows[0][5].contains(QStringLiteral("127.0.0.1")));
        // userid is stored as text and must equal the id of DEMO\carlist, the user of m_dm's
        // session.
        QCOMPARE(rows[0][6], m_h->query(QStringLiteral("select id::text from mossbridge.app_users where "
                                                       "username = $1 and logindomain = 'DEMO'"),
                                        {userName()}).value(0).value(0));
    }

    void singleColumnChangesRunOnTheServer()
    {
        // Returns the number of rows the statement changed.
        auto run = [&](const assignment::Statement &st) { return m_dm->ExecuteSql(st.sql, st.params); };
        const QString id = QString::number(m_attentionCar);
        // Reads a column of the attention car through the harness as text. An SQL null comes back
        // as a null QString, which the isNull checks rely on.
        auto col = [&](const char *column) {
            return m_h->query(QStringLiteral("select %1::text from mossbridge.nw_assignment where id = $1")
                                  .arg(QLatin1String(column)), {id}).value(0).value(0);
        };
        // startsWith allows for a time part in the text form of the date.
        QCOMPARE(run(assignment::markPickedUp(m_attentionCar, QDate(2026, 3, 4))), qint64(1));
        QVERIFY(col("pickup_date").startsWith(QStringLiteral("2026-03-04")));
        // Sent to the state and forwarded to the pool: both dates are the picked one, also
        // over an earlier state-sent date, and clearing takes both away.
        QCOMPARE(run(assignment::setTitleDates(m_attentionCar, 2, QDate(2026, 4, 1))), qint64(1));
        QCOMPARE(run(assignment::setTitleDates(m_attentionCar, 3, QDate(2026, 5, 6))), qint64(1));
        QVERIFY(col("title_state_sent_date").startsWith(QStringLiteral("2026-05-06")));
        QVERIFY(col("title_pool_sent_date").startsWith(QStringLiteral("2026-05-06")));
        // Code 3 with an empty QDate clears both columns.
        QCOMPARE(run(assignment::setTitleDates(m_attentionCar, 3, QDate())), qint64(1));
        QVERIFY(col("title_state_sent_date").isNull());
        QVERIFY(col("title_pool_sent_date").isNull());
        // Both dates are set again, and then code 5 with an empty date clears the pool-sent date.
        QCOMPARE(run(assignment::setTitleDates(m_attentionCar, 3, QDate(2026, 5, 6))), qint64(1));
        QCOMPARE(run(assignment::setTitleDates(m_attentionCar, 5, QDate())), qint64(1));
        QVERIFY(col("title_pool_sent_date").isNull());
        // Closing one car clears action_pending and sets closed_date. reopenCar then makes it
        // pending again, which the later checks of the attention car rely on.
        QCOMPARE(run(assignment::closeCars({m_attentionCar})), qint64(1));
        QCOMPARE(col("action_pending"), QStringLiteral("0"));
        QVERIFY(!col("closed_date").isNull());
        QCOMPARE(run(assignment::reopenCar(m_attentionCar)), qint64(1));
        // The car this network only originated is closed and reopened by the network that
        // handles it: a statement that would close it changes nothing, not even this
        // network's own car beside it.
        const QString sharedState = QStringLiteral("select action_pending || ' ' || (closed_date "
                                                   "is null) from mossbridge.nw_assignment "
                                                   "where id = $1");
        const QString shared = QString::number(m_sharedCar);
        // Snapshots the shared car, runs the statement, and expects a server error with the
        // handler message. Neither car may change, so closeCars on both cars leaves the attention
        // car pending too. No error leaves refusal empty, and the prefix check fails.
        const auto refusedOnTheSharedCar = [&](const assignment::Statement &st) {
            const QString before = m_h->query(sharedState, {shared}).value(0).value(0);
            QString refusal;
            try {
                run(st);
            } catch (const net::Error &e) {
                refusal = e.text();
            }
            QVERIFY2(refusal.startsWith(QStringLiteral("Northwest Network handles this car")),
                     qPrintable(st.sql + QStringLiteral(": ") + refusal));
            QCOMPARE(m_h->query(sharedState, {shared}).value(0).value(0), before);
            QCOMPARE(col("action_pending"), QStringLiteral("1"));
        };
        // The mixed call lists the attention car beside the shared one. The check that the
        // attention car stays pending shows that the whole statement was refused.
        refusedOnTheSharedCar(assignment::closeCars({m_attentionCar, m_sharedCar}));
        refusedOnTheSharedCar(assignment::closeCar(m_sharedCar));
        // Closed by its handler, the origin does not open it again.
        m_h->exec(
            QStringLiteral("update mossbridge.nw_assignment set action_pending = 0 where id = $1"),
            {shared});
        refusedOnTheSharedCar(assignment::reopenCar(m_sharedCar));
        // Restores the pending state that the following checks of the shared car expect.
        m_h->exec(
            QStringLiteral("update mossbridge.nw_assignment set action_pending = 1 where id = $1"),
            {shared});
        QCOMPARE(run(assignment::setLegalHold(m_attentionCar, true)), qint64(1));
        QCOMPARE(col("legal_hold"), QStringLiteral("1"));
        // Clearing the pool also clears pickup_date, which markPickedUp set above.
        QCOMPARE(run(assignment::unassignPool(m_attentionCar)), qint64(1));
        QVERIFY(col("pickup_date").isNull());
        // Another network's car is not changed.
        QCOMPARE(run(assignment::clearNewNotes(m_otherCar)), qint64(0));
    }

    // Linking a partner car writes cars.nw_assignment_id and nw_assignment.qv_carid in one
    // statement, or writes neither.
    void partnerLinkWritesBothSidesOrNeither()
    {
        // Skipped on conflict, so a rerun finds the same two cars. cleanupTestCase deletes them.
        m_h->exec(QStringLiteral("insert into mossbridge.cars (carid, vin, qa_status) values "
                                 "(880001, 'VINA', 2), (880002, 'VINB', 2) on conflict do nothing"));
        // The surrounding spaces are trimmed, so " 880001 " gives 880001.
        const qint64 partner = assignment::parsePartnerCarId(QStringLiteral(" 880001 "));
        const assignment::Statement st = assignment::linkPartnerCar(m_attentionCar, partner);
        // Reports one changed row, yet both sides are checked below.
        QCOMPARE(m_dm->ExecuteSql(st.sql, st.params), qint64(1));
        QCOMPARE(scalar(QStringLiteral(
                     "select nw_assignment_id from mossbridge.cars where carid = 880001")),
                 m_attentionCar);
        QCOMPARE(
            scalar(QStringLiteral("select qv_carid from mossbridge.nw_assignment where id = $1"),
                   {QString::number(m_attentionCar)}),
            qint64(880001));

        // The car this network only originated is linked by its handler, whose auction runs on
        // the partner car: the origin's link is refused, and neither side changes.
        const assignment::Statement shared = assignment::linkPartnerCar(m_sharedCar, 880002);
        // The origin's link of the shared car raises an error, and both columns stay null.
        QVERIFY_THROWS_EXCEPTION(net::Error, m_dm->ExecuteSql(shared.sql, shared.params));
        QVERIFY(m_h->query(QStringLiteral(
                               "select nw_assignment_id from mossbridge.cars where carid = 880002"))
                    .value(0)
                    .value(0)
                    .isNull());
        QVERIFY(m_h->query(QStringLiteral(
                               "select qv_carid from mossbridge.nw_assignment where id = $1"),
                           {QString::number(m_sharedCar)})
                    .value(0)
                    .value(0)
                    .isNull());

        // A car the session cannot see: neither side changes.
        const assignment::Statement foreign = assignment::linkPartnerCar(m_otherCar, 880002);
        // The foreign car yields 0 rows and no error, and the cars side of 880002 stays unlinked.
        QCOMPARE(m_dm->ExecuteSql(foreign.sql, foreign.params), qint64(0));
        QVERIFY(m_h->query(QStringLiteral("select nw_assignment_id from mossbridge.cars where carid = 880002"))
                    .value(0).value(0).isNull());
    }

    // A handler network's session may work the car but not take it over, and a car is
    // handed only to a network its origin may give cars to.
    void networkRulesOfACar_data()
    {
        // Each row gives the domain to log in with, the statement, and whether it must change
        // exactly one row.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        const QString shared = QString::number(m_sharedCar);
        // MOSB is not registered as a handler of DEMO.
        const QString stranger = QString::number(scalar(QStringLiteral("select id from mossbridge.nw_network where code = 'MOSB'")));
        QTest::newRow("handler edits the car") << "NWST"
            << QStringLiteral("update nw_assignment set text_status = 'handler note' where id = ") + shared << true;
        QTest::newRow("handler takes the origin") << "NWST"
            << QStringLiteral("update nw_assignment set origin_network_id = %1 where id = %2").arg(m_other).arg(shared) << false;
        QTest::newRow("handler changes the handler") << "NWST"
            << QStringLiteral("update nw_assignment set network_id = %1 where id = %2").arg(m_own).arg(shared) << false;
        // arg(stranger, shared) fills %1 with MOSB's id and %2 with the shared car's id.
        QTest::newRow("origin hands to a non-handler") << "DEMO"
            << QStringLiteral("update nw_assignment set network_id = %1 where id = %2").arg(stranger, shared) << false;
        // Rows run in order: this one moves the shared car back to DEMO, and the next hands it to
        // NWST again.
        QTest::newRow("origin takes it back") << "DEMO"
            << QStringLiteral("update nw_assignment set network_id = %1 where id = %2").arg(m_own).arg(shared) << true;
        QTest::newRow("origin hands to its handler") << "DEMO"
            << QStringLiteral("update nw_assignment set network_id = %1 where id = %2").arg(m_other).arg(shared) << true;
        // This insert has no claim number, so if it were accepted the CARLIST- cleanup would miss
        // it.
        QTest::newRow("create for another origin") << "DEMO"
            << QStringLiteral("insert into nw_assignment (origin_network_id, network_id) values (%1, %1)").arg(m_other) << false;
        // The accepted insert uses the CARLIST-NEW claim, which cleanupTestCase removes.
        QTest::newRow("create for a handler") << "DEMO"
            << QStringLiteral("insert into nw_assignment (origin_network_id, network_id, claim_num) values (%1, %2, 'CARLIST-NEW')")
                   .arg(m_own).arg(m_other) << true;
    }
    // Each data row uses a fresh session in its own domain.
    void networkRulesOfACar()
    {
        QFETCH(QString, domain);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        auto socket = socketFor(domain);
        bool refused = false;
        qint64 rows = 0;
        try {
            rows = socket->exec(sql, {});
        } catch (const net::Error &) {
            refused = true;
        }
        // A refusal may be either an error or no changed row, and both count as not allowed.
        // Allowed means no error and exactly one row.
        QCOMPARE(!refused && rows == 1, allowed);
        socket->disconnectFromServer();
    }
};

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestCarListServer)
#include "test_carlist_server.moc"
