// Client datasets against the real application server of the test fixture: macros and
// bound parameters, posting an edit, an insert that receives its server key, a delete,
// re-reading one row, master/detail, and a post the database refuses.

#include "harness/harness.h"

#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"

#include <QScopeGuard>
#include <QTest>

using namespace net;

// Qt Test runs these private slots in declaration order against one shared socket. initTestCase
// logs in once, and every later slot reuses m_socket and m_tarn, so no slot can run without it.
class DatasetServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_harness;
    // Owned by the fixture and shared as the transport of every dataset here. It is disconnected
    // only in cleanupTestCase.
    std::unique_ptr<ClientSocket> m_socket;
    // Id of the network whose code is 'TARN', read in initTestCase. It stays 0 until then, and
    // securityClause pastes it into the car statement.
    qint64 m_tarn = 0;

    // Runs a statement straight through the harness, not through a dataset, and returns the first
    // column of the first row. It returns a null QString when no row comes back, which is how the
    // tests check a dataset's work against the table.
    QString one(const QString &sql, const QStringList &params = {}) const
    {
        const auto rows = m_harness->query(sql, params);
        return rows.isEmpty() ? QString() : rows.first().value(0);
    }

    // The network clause the car lists paste as their Security macro.
    QString securityClause() const
    {
        // Both %1 places get the same number: with m_tarn = 5 the clause reads (network_id = 5 or
        // origin_network_id = 5).
        return QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(m_tarn);
    }

    // Prepares a car list without opening it. Security limits rows to the TARN network, SubFilter
    // is the always-true (1=1), and posts go to NW_ASSIGNMENT keyed by ID. Callers may replace the
    // statement afterwards, as macrosArePastedAndParametersBound does.
    void tarnCars(Dataset &ds)
    {
        ds.setTransport(m_socket.get());
        // Each list element is one line of the statement; oneRowIsReadAgain repeats the first two
        // lines joined with CRLF.
        ds.setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from nw_assignment"),
                              QStringLiteral("where  :Security and :SubFilter"),
                              QStringLiteral("order by id")});
        // Macros are pasted into the text before it is sent, so this clause has to be valid SQL on
        // its own.
        ds.setMacro(QStringLiteral("Security"), securityClause());
        ds.setMacro(QStringLiteral("SubFilter"), QStringLiteral("(1=1)"));
        ds.setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
        ds.setKeyFields(QStringLiteral("ID"));
    }

private slots:
    // Connects with the harness's host, port and CA file, then logs in as the tarn_admin account
    // written as domain backslash user. A refused login fails the whole test case with the
    // server's text. A missing TARN network leaves m_tarn at 0, and the QVERIFY below stops there.
    void initTestCase()
    {
        m_harness = std::make_unique<fk::test::Harness>();
        m_socket = std::make_unique<ClientSocket>();
        ConnectionSettings s;
        s.host = m_harness->host();
        s.port = m_harness->port();
        s.caFile = m_harness->caFile();
        // Time-outs in milliseconds: ten seconds to connect, twenty for each request.
        s.connectTimeoutMs = 10000;
        s.requestTimeoutMs = 20000;
        m_socket->setSettings(s);
        const QString key = QStringLiteral("tarn_admin");
        const wire::Verdict v = m_socket->connectAndLogin(
            {QStringLiteral("fendrake"), QStringLiteral("2.05.00"), {},
             m_harness->domain(key) + QLatin1Char('\\') + m_harness->user(key), m_harness->password(key)});
        QVERIFY2(v.accepted, qPrintable(v.text));
        // A null result reads as 0 through toLongLong, which the check below turns into a failure.
        m_tarn = one(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'")).toLongLong();
        QVERIFY(m_tarn > 0);
    }

    // :Security appears twice and must be pasted at both places, while :claim goes as a bound
    // value. The seeded car TARN-CLAIM-1 has to be exactly one row of the TARN network with its
    // seeded call date.
    void macrosArePastedAndParametersBound()
    {
        Dataset ds;
        tarnCars(ds);
        ds.setSql(QStringList{QStringLiteral("select * from nw_assignment"),
                              QStringLiteral("where :Security and claim_num = :claim and :Security")});
        ds.setParam(QStringLiteral("claim"), QStringLiteral("TARN-CLAIM-1"));
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName(u"NETWORK_ID").asInteger(), m_tarn);
        QCOMPARE(ds.fieldByName(u"CALL_DATE").asDateTime().date(), QDate(2026, 12, 1));

        // A value that would change the statement if it were pasted stays a value.
        ds.close();
        ds.setParam(QStringLiteral("claim"), QStringLiteral("x' or '1'='1"));
        ds.open();
        // No row, because the whole string is compared with claim_num. Pasted into the text, its
        // or '1'='1' would have matched every TARN car.
        QCOMPARE(ds.recordCount(), 0);
    }

    // Edits two columns of a seeded car through the dataset and reads them back from the table
    // directly. The scope guard writes the earlier insured and year back when the slot ends, also
    // when a failed QCOMPARE returns early.
    void editIsPostedToTheTable()
    {
        Dataset ds;
        tarnCars(ds);
        ds.open();
        QVERIFY(ds.locate(QStringLiteral("CLAIM_NUM"), QStringLiteral("TARN-CLAIM-1")));
        const QString id = ds.fieldByName(u"ID").asString();
        // Read before the edit so the guard below has the seeded values to put back.
        const auto before = m_harness->query(
            QStringLiteral("select insured, year from mossbridge.nw_assignment where id = $1"), {id});
        // Other tests read this seeded car: put it back as it was.
        auto restore = qScopeGuard([&] {
            m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set insured = $2, year = $3 "
                                           "where id = $1"),
                            {id, before.value(0).value(0), before.value(0).value(1)});
        });
        ds.edit();
        // The apostrophe checks that a posted value reaches the table unchanged.
        ds.fieldByName(u"INSURED").setAsString(QStringLiteral("O'Hara Edited"));
        ds.fieldByName(u"YEAR").setAsString(QStringLiteral("2018"));
        ds.post();
        // A successful post leaves the dataset browsing again.
        QCOMPARE(ds.state(), Dataset::State::Browse);
        const auto rows = m_harness->query(
            QStringLiteral("select insured, year from mossbridge.nw_assignment where id = $1"), {id});
        QCOMPARE(rows.value(0).value(0), QStringLiteral("O'Hara Edited"));
        QCOMPARE(rows.value(0).value(1), QStringLiteral("2018"));
    }

    // Adds a comment under the first TARN car and expects the post to bring back the server's new
    // ID and its filled ADDED_DATE. It then deletes that row, so the comment table ends as it
    // started.
    void insertReceivesItsServerKeyAndDeleteRemovesIt()
    {
        Dataset cars;
        tarnCars(cars);
        cars.open();
        const qint64 carId = cars.fieldByName(u"ID").asInteger();

        // Passing the socket to the constructor stands in for setTransport.
        Dataset comments(m_socket.get());
        comments.setSql(QStringLiteral("select * from nw_assignment_comment where assignment_id = :id order by id"));
        comments.setParam(QStringLiteral("id"), carId);
        comments.setUpdateTableName(QStringLiteral("NW_ASSIGNMENT_COMMENT"));
        comments.setKeyFields(QStringLiteral("ID"));
        comments.open();
        // Kept to show that the post adds exactly one row to the list and the delete takes it away
        // again.
        const int before = comments.recordCount();
        comments.append();
        comments.fieldByName(u"ASSIGNMENT_ID").setAsInteger(carId);
        comments.fieldByName(u"USERNAME").setAsString(QStringLiteral("tester"));
        comments.fieldByName(u"CMTS").setAsString(QStringLiteral("added by the dataset test"));
        comments.post();
        const qint64 newId = comments.fieldByName(u"ID").asInteger();
        QVERIFY(newId > 0);
        QVERIFY(!comments.fieldByName(u"ADDED_DATE").isNull());  // filled by the server
        QCOMPARE(one(QStringLiteral("select cmts from mossbridge.nw_assignment_comment where id = $1"),
                     {QString::number(newId)}),
                 QStringLiteral("added by the dataset test"));
        QCOMPARE(comments.recordCount(), before + 1);

        // Deletes the current row, which after the post is the inserted comment whose ID was just
        // read.
        comments.deleteRecord();
        QCOMPARE(comments.recordCount(), before);
        QCOMPARE(one(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment where id = $1"),
                     {QString::number(newId)}),
                 QStringLiteral("0"));
    }

    // Changes MAKE of the last car behind the dataset's back, then has refetchRow read only that
    // row by its key. The dataset must show the new value and stay on the last row.
    void oneRowIsReadAgain()
    {
        Dataset ds;
        tarnCars(ds);
        ds.open();
        QVERIFY(ds.recordCount() >= 2);
        ds.last();
        const QString id = ds.fieldByName(u"ID").asString();
        // Written directly, so the dataset still holds the old MAKE until the row is read again.
        m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set make = 'CHANGED' where id = $1"), {id});
        // The list's statement cut before its where line, with the key bound.
        Params key;
        key.setValue(QStringLiteral("ID"), ds.fieldByName(u"ID").asInteger());
        // The first two lines of the tarnCars statement joined with CRLF, with a where on the key
        // instead of the Security and SubFilter macros.
        QVERIFY(ds.refetchRow(QStringLiteral("select * \r\nfrom nw_assignment\r\nwhere ID=:ID"), key));
        QCOMPARE(ds.fieldByName(u"MAKE").asString(), QStringLiteral("CHANGED"));
        // recNo counts from 1, so equal to recordCount means the cursor is still on the last row.
        QCOMPARE(ds.recNo(), ds.recordCount());
    }

    // Links the comment list to the car list through the master's ID and the detail's :id. For
    // every car, the detail's row count must equal a direct count, and every detail row must carry
    // that car's ID.
    void detailFollowsTheMaster()
    {
        Dataset cars;
        tarnCars(cars);
        Dataset comments(m_socket.get());
        comments.setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from nw_assignment_comment"),
                                    QStringLiteral("where assignment_id = :id")});
        comments.setMaster(&cars, QStringLiteral("ID"), QStringLiteral("id"));
        cars.open();
        comments.open();
        cars.first();
        while (!cars.eof()) {
            const QString expected = one(
                QStringLiteral("select count(*) from mossbridge.nw_assignment_comment where assignment_id = $1"),
                {cars.fieldByName(u"ID").asString()});
            // Compared as text because one() returns the count as a string.
            QCOMPARE(QString::number(comments.recordCount()), expected);
            comments.first();
            while (!comments.eof()) {
                QCOMPARE(comments.fieldByName(u"ASSIGNMENT_ID").asInteger(), cars.fieldByName(u"ID").asInteger());
                comments.next();
            }
            // Moving the master makes the detail read the next car's comments before the loop
            // checks them.
            cars.next();
        }
    }

    // Clears a NOT NULL column so the database refuses the update. The dataset must stay in Edit
    // with both typed values, and the table must be unchanged. Giving the column a value then lets
    // the same pending edit post.
    void refusedPostKeepsTheEdit()
    {
        Dataset ds;
        tarnCars(ds);
        ds.open();
        const QString id = ds.fieldByName(u"ID").asString();
        const QString before = one(QStringLiteral("select origin_network_id from mossbridge.nw_assignment where id = $1"), {id});
        const QString insuredBefore = one(QStringLiteral("select insured from mossbridge.nw_assignment where id = $1"), {id});
        // Puts insured back after the second post has written 'kept' into it.
        auto restore = qScopeGuard([&] {
            m_harness->exec(QStringLiteral("update mossbridge.nw_assignment set insured = $2 where id = $1"),
                            {id, insuredBefore});
        });
        ds.edit();
        ds.fieldByName(u"ORIGIN_NETWORK_ID").clear();  // NOT NULL in the table
        ds.fieldByName(u"INSURED").setAsString(QStringLiteral("kept"));
        bool refused = false;
        try {
            ds.post();
        } catch (const Error &e) {
            refused = true;
            QVERIFY(!e.text().isEmpty());
        }
        QVERIFY(refused);
        QCOMPARE(ds.state(), Dataset::State::Edit);
        QVERIFY(ds.fieldByName(u"ORIGIN_NETWORK_ID").isNull());
        QCOMPARE(ds.fieldByName(u"INSURED").asString(), QStringLiteral("kept"));
        // Still the value read before the edit, so nothing of the refused post reached the table.
        QCOMPARE(one(QStringLiteral("select origin_network_id from mossbridge.nw_assignment where id = $1"), {id}),
                 before);
        // Put right, the same edit goes through.
        ds.fieldByName(u"ORIGIN_NETWORK_ID").setAsInteger(m_tarn);
        ds.post();
        QCOMPARE(one(QStringLiteral("select insured from mossbridge.nw_assignment where id = $1"), {id}),
                 QStringLiteral("kept"));
    }

    // The socket exists only if initTestCase got as far as creating it.
    void cleanupTestCase()
    {
        if (m_socket)
            m_socket->disconnectFromServer();
    }
};

// Runs the slots under a QCoreApplication without a GUI. The moc include supplies the Q_OBJECT
// code for a class declared in a .cpp.
QTEST_GUILESS_MAIN(DatasetServerTest)
#include "dataset_server_test.moc"
