// Outgoing invoice numbers given by the server inside the insert, checked through libpq
// against the fixture's cluster as network sessions: sessions inserting at once never share
// a number and leave no gaps, a refused insert gives its number back, numbers loaded with
// rows of their own are skipped, and a session cannot change an outgoing number.

#include "harness/harness.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using fk::test::Harness;
using fk::test::PgConnection;
using fk::test::SqlError;

namespace {

// The server ignores the number the client passes in $2 and returns the one it assigned. The tests
// compare that returned number with the network's counter.
const QString kInsertOutgoing =
    QStringLiteral("insert into nw_invoice (assignment_id, num, amount, incoming, invoice_type) "
                   "values ($1, $2::bigint, 10, 0, 2) returning num");

// One Harness serves the whole suite. Each test gets its own assignment row, and all invoices in
// the test hang off that row.
class InvoiceNumbersTest : public ::testing::Test
{
protected:
    // The Harness is created once per suite, so h() is only valid between SetUpTestSuite and
    // TearDownTestSuite.
    static void SetUpTestSuite() { s_harness = new Harness(); }
    static void TearDownTestSuite()
    {
        delete s_harness;
        s_harness = nullptr;
    }
    static Harness &h() { return *s_harness; }

    void SetUp() override
    {
        // Inserts an assignment on network TARN and keeps its id as text in m_car, which every
        // invoice insert passes as $1.
        m_car = h().query(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                         "network_id, claim_num) select id, id, 'INVNUM-1' from "
                                         "mossbridge.nw_network where code = 'TARN' returning id"))
                    .value(0)
                    .value(0);
    }
    void TearDown() override
    {
        // Removes every assignment whose claim_num starts with INVNUM-, which covers the row made
        // in SetUp.
        h().exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'INVNUM-%'"));
    }

    // Each call opens a separate network session as the TARN role. The concurrent test needs this
    // because it gives one connection to each thread.
    static std::unique_ptr<PgConnection> tarn()
    {
        return std::make_unique<PgConnection>(
            h().networkConninfo(QStringLiteral("mossbridge_net_tarn")));
    }
    static qint64 counter()
    {
        // Reads TARN's invoice_num through the harness session on the mossbridge schema. The tests
        // treat this value as the last number handed out.
        return h()
            .query(
                QStringLiteral("select invoice_num from mossbridge.nw_network where code = 'TARN'"))
            .value(0)
            .value(0)
            .toLongLong();
    }
    qint64 insertOutgoing(PgConnection &db, const QString &num = QString())
    {
        return db.query(kInsertOutgoing, {m_car, num}).value(0).value(0).toLongLong();
    }

    QString m_car;
    static Harness *s_harness;
};

Harness *InvoiceNumbersTest::s_harness = nullptr;

TEST_F(InvoiceNumbersTest, SessionsInsertingAtOnceNeverShareANumber)
{
    // 4 sessions times 25 inserts makes 100 numbers, which must all be distinct and form one
    // unbroken run.
    constexpr int kSessions = 4;
    constexpr int kEach = 25;
    std::vector<std::vector<qint64>> drawn(kSessions);
    // An exception cannot cross join(), so each thread stores its error text here. An empty string
    // means the session finished cleanly.
    std::vector<std::string> failures(kSessions);
    {
        // The block scope closes all connections only after every thread has been joined.
        std::vector<std::unique_ptr<PgConnection>> sessions;
        for (int s = 0; s < kSessions; ++s)
            sessions.push_back(tarn());
        std::vector<std::thread> threads;
        for (int s = 0; s < kSessions; ++s) {
            // s is captured by value, and each thread touches only its own slot in drawn, failures
            // and sessions. Both vectors are sized before any thread starts, so they never
            // reallocate and need no lock.
            threads.emplace_back([&, s] {
                try {
                    // A number the client sends for an outgoing invoice is not taken.
                    for (int i = 0; i < kEach; ++i)
                        drawn[s].push_back(
                            insertOutgoing(*sessions[s], i % 2 ? QStringLiteral("7") : QString()));
                } catch (const std::exception &e) {
                    failures[s] = e.what();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
    }
    QSet<qint64> all;
    for (int s = 0; s < kSessions; ++s) {
        EXPECT_EQ(failures[s], std::string()) << "session " << s;
        for (const qint64 n : drawn[s])
            all.insert(n);
    }
    // The QSet collapses duplicates, so a size below 100 means two sessions got the same number.
    // ASSERT stops here so min/max never run on a short set.
    ASSERT_EQ(all.size(), kSessions * kEach);
    const qint64 first = *std::min_element(all.cbegin(), all.cend());
    const qint64 last = *std::max_element(all.cbegin(), all.cend());
    // For example, if first is 41, last must be 140; any gap makes the span larger than 100.
    EXPECT_EQ(last - first + 1, kSessions * kEach) << "numbers were skipped";
    // The counter must end on the highest number handed out, not beyond it.
    EXPECT_EQ(counter(), last);
}

TEST_F(InvoiceNumbersTest, ARefusedInsertGivesItsNumberBack)
{
    auto db = tarn();
    const qint64 first = insertOutgoing(*db);
    db->exec(QStringLiteral("begin"));
    // The number first+1 is drawn inside the transaction. The rollback must undo the counter's
    // advance along with the row.
    EXPECT_EQ(insertOutgoing(*db), first + 1);
    db->exec(QStringLiteral("rollback"));
    // A row the database refuses after the number was drawn (no such car).
    EXPECT_THROW(
        db->query(QStringLiteral("insert into nw_invoice (assignment_id, incoming, invoice_type) "
                                 "values (-1, 0, 2)")),
        SqlError);
    // Neither the rolled-back insert nor the refused one used up a number, so first+1 is still the
    // next one.
    EXPECT_EQ(insertOutgoing(*db), first + 1);
}

TEST_F(InvoiceNumbersTest, NumbersLoadedWithTheirRowsAreSkipped)
{
    auto db = tarn();
    // The number the following outgoing insert would get if nothing else happened.
    const qint64 next = insertOutgoing(*db) + 1;
    // The installer loads an outgoing invoice that already carries the next numbers.
    h().exec(QStringLiteral(
                 "insert into mossbridge.nw_invoice (assignment_id, num, incoming, invoice_type) "
                 "values ($1, $2, 0, 5)"),
             {m_car, QString::number(next + 3)});
    // The result is next+4, not next. The counter moves past the loaded number next+3 and leaves
    // next to next+2 unused.
    EXPECT_EQ(insertOutgoing(*db), next + 4);
    // ...but not one that another outgoing invoice of the network has.
    try {
        h().exec(
            QStringLiteral(
                "insert into mossbridge.nw_invoice (assignment_id, num, incoming, invoice_type) "
                "values ($1, $2, 0, 5)"),
            {m_car, QString::number(next + 3)});
        ADD_FAILURE() << "a second outgoing invoice with the same number was stored";
    } catch (const SqlError &e) {
        // 23505 is PostgreSQL's unique_violation. It shows that one network's outgoing numbers
        // must be distinct even for loaded rows.
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505")) << e.what();
    }
}

TEST_F(InvoiceNumbersTest, OutgoingNumbersAreTheServersIncomingOnesTheSenders)
{
    auto db = tarn();
    // An outgoing invoice inserted with no num, so the server numbers it.
    const QString id =
        db->query(QStringLiteral("insert into nw_invoice (assignment_id, incoming, invoice_type) "
                                 "values ($1, 0, 4) returning id"),
                  {m_car})
            .value(0)
            .value(0);
    try {
        db->exec(QStringLiteral("update nw_invoice set num = 1 where id = $1"), {id});
        ADD_FAILURE() << "an outgoing number was changed";
    } catch (const SqlError &e) {
        // 42501 is PostgreSQL's insufficient_privilege. The session may not write num on an
        // outgoing row.
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.what();
    }
    // exec returns the count of rows changed. Other columns of the same row remain editable.
    EXPECT_EQ(db->exec(QStringLiteral("update nw_invoice set amount = 99 where id = $1"), {id}), 1);

    // Two senders may use one number, and it may equal an outgoing one.
    const QString outgoingNum =
        db->query(QStringLiteral("select num from nw_invoice where id = $1"), {id})
            .value(0)
            .value(0);
    // Both incoming inserts return the sender's number unchanged. Incoming numbers are neither
    // unique nor drawn from the counter.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(
            db->query(QStringLiteral(
                          "insert into nw_invoice (assignment_id, num, incoming, invoice_type) "
                          "values ($1, $2::bigint, 1, 2) returning num"),
                      {m_car, outgoingNum})
                .value(0)
                .value(0),
            outgoingNum);

    // An incoming invoice turned outgoing takes the network's next number.
    const qint64 next = counter() + 1;
    const QString incoming =
        db->query(QStringLiteral("insert into nw_invoice (assignment_id, num, incoming, "
                                 "invoice_type) values ($1, 5, 1, 2) returning id"),
                  {m_car})
            .value(0)
            .value(0);
    // Setting incoming to 0 replaces the sender's 5 with the counter's next value.
    EXPECT_EQ(
        db->query(QStringLiteral("update nw_invoice set incoming = 0 where id = $1 returning num"),
                  {incoming})
            .value(0)
            .value(0)
            .toLongLong(),
        next);
    // The network that numbered an invoice stays its network.
    db->exec(
        QStringLiteral(
            "update nw_invoice set network_id = (select id from nw_network where code = 'MOSB') "
            "where id = $1"),
        {id});
    // The update to MOSB raises no error, yet the stored network is still TARN.
    EXPECT_EQ(
        h().query(QStringLiteral(
                      "select n.code from mossbridge.nw_invoice i join mossbridge.nw_network n "
                      "on n.id = i.network_id where i.id = $1"),
                  {id})
            .value(0)
            .value(0),
        QStringLiteral("TARN"));
}

} // namespace
