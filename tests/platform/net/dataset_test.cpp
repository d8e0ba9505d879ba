// Client datasets over the in-memory transport: statement and parameters, cursor,
// posting each row, refusals, bookmarks over a refresh, sort, master/detail, calculated
// and lookup fields, re-reading one row and stored procedures.

#include "platform/net/dataset.h"
#include "platform/net/fieldcodec.h"
#include "platform/net/memorytransport.h"
#include "platform/net/rowstore.h"
#include "platform/net/transport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace net;

namespace {

// A null QVariant, used for the cells that hold SQL null in the seeded rows.
QVariant null() { return QVariant(); }

// Each test gets a fresh in-memory transport with three seeded tables, and cars_ set up over
// NW_ASSIGNMENT keyed by ID but not yet opened. t.requests records each request the datasets send,
// and the tests read their statements, parameters and applies from it.
class DatasetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three cars, with nulls placed for later tests: car 2 has no CALL_DATE, and car 3 has
        // neither AMOUNT nor POOL_ID. The trailing ID names the column the transport fills on
        // insert; after ids 1 to 3 the insert test receives 4.
        auto &cars = t.addTable(
            QStringLiteral("NW_ASSIGNMENT"),
            {{QStringLiteral("ID"), FieldType::Integer, 0, 0, 0, false},
             {QStringLiteral("CTRL_NUM"), FieldType::Text, 10},
             {QStringLiteral("NAME"), FieldType::Text, 20},
             {QStringLiteral("AMOUNT"), FieldType::Decimal, 0, 12, 2},
             {QStringLiteral("CALL_DATE"), FieldType::DateTime},
             {QStringLiteral("POOL_ID"), FieldType::Integer},
             {QStringLiteral("CREATED_BY"), FieldType::Text}},
            {{qint64(1), QStringLiteral("100"), QStringLiteral("Alpha"), QStringLiteral("10.00"),
              QDateTime(QDate(2003, 1, 1), QTime(0, 0)), qint64(7), QStringLiteral("seed")},
             {qint64(2), QStringLiteral("101"), QStringLiteral("beta"), QStringLiteral("5.50"),
              null(), qint64(8), QStringLiteral("seed")},
             {qint64(3), QStringLiteral("102"), QStringLiteral("Gamma"), null(),
              QDateTime(QDate(2003, 1, 3), QTime(0, 0)), null(), QStringLiteral("seed")}},
            QStringLiteral("ID"));
        // Filled by the transport when an insert leaves CREATED_BY out; the insert test reads
        // 'server' back.
        cars.defaults.insert(QStringLiteral("CREATED_BY"), QStringLiteral("server"));

        // Pool ids 7 and 8 match the cars' POOL_ID, so car 3 with a null pool finds no name in the
        // lookup test.
        t.addTable(QStringLiteral("NW_POOL"),
                   {{QStringLiteral("ID"), FieldType::Integer}, {QStringLiteral("POOL_NAME"), FieldType::Text}},
                   {{qint64(7), QStringLiteral("North")}, {qint64(8), QStringLiteral("South")}});

        // Two comments under car 1, one under car 2 and none under car 3; the detail tests expect
        // exactly these.
        t.addTable(QStringLiteral("NW_ASSIGNMENT_COMMENT"),
                   {{QStringLiteral("ID"), FieldType::Integer},
                    {QStringLiteral("ASSIGNMENT_ID"), FieldType::Integer},
                    {QStringLiteral("CMTS"), FieldType::Text}},
                   {{qint64(10), qint64(1), QStringLiteral("first of 1")},
                    {qint64(11), qint64(1), QStringLiteral("second of 1")},
                    {qint64(12), qint64(2), QStringLiteral("only of 2")}});

        cars_.setObjectName(QStringLiteral("adsMaster"));
        cars_.setTransport(&t);
        cars_.setSql(QStringLiteral("select * from NW_ASSIGNMENT"));
        cars_.setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
        cars_.setKeyFields(QStringLiteral("ID"));
    }

    // Walks from first to eof collecting IDs. It leaves the cursor at eof, so callers that need a
    // row locate it again.
    QList<qint64> ids(Dataset &ds)
    {
        QList<qint64> out;
        ds.first();
        while (!ds.eof()) {
            out << ds.fieldByName(u"ID").asInteger();
            ds.next();
        }
        return out;
    }

    // Searches the transport's own table by the ID in column 0, which is the server's copy and not
    // the dataset's. It returns nullptr once the row has been deleted there.
    const QVariantList *tableRow(qint64 id)
    {
        for (const QVariantList &r : t.table(u"NW_ASSIGNMENT")->rows)
            if (r.at(0).toLongLong() == id)
                return &r;
        return nullptr;
    }

    // Counts the recorded requests of one kind, such as opens, to prove that a move read nothing.
    int countRequests(MemoryTransport::Request::Kind kind) const
    {
        return int(std::count_if(t.requests.begin(), t.requests.end(),
                                 [&](const auto &r) { return r.kind == kind; }));
    }

    // Declared before cars_, so cars_ is destroyed first while the transport it points to still
    // exists.
    MemoryTransport t;
    Dataset cars_;
};

// A dataset's rows cost their bytes, their dates in the short form, and little else: no
// allocation of their own per row. Rows replaced, cleared and removed read as they should.
TEST(RowStore, PacksRowsWithTheirDatesShort)
{
    const FieldDefs defs{{QStringLiteral("ID"), FieldType::Integer},
                         {QStringLiteral("NAME"), FieldType::Text, 40},
                         {QStringLiteral("CALL_DATE"), FieldType::DateTime},
                         {QStringLiteral("LOSS_DATE"), FieldType::DateTime}};
    // Row i always has a CALL_DATE and has a LOSS_DATE only when i % 3 == 0, so rows 0, 3, 6 and
    // so on carry two dates.
    auto rowOf = [&](int i) {
        return encodeRow({qint64(i), QStringLiteral("Vehicle %1").arg(i),
                          QDateTime(QDate(2003, 1, 1).addDays(i % 400), QTime(0, 0)),
                          i % 3 ? QVariant() : QVariant(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)))},
                         defs);
    };
    RowStore store;
    constexpr int kRows = 20000;
    qsizetype wire = 0;
    for (int i = 0; i < kRows; ++i) {
        const QByteArray row = rowOf(i);
        wire += row.size();
        store.append(row);
    }
    ASSERT_EQ(store.size(), kRows);
    // 16 bytes less for each date; the blocks hold the rows and at most one block's free end.
    const qsizetype dates = kRows + (kRows + 2) / 3;
    qsizetype packed = 0;
    for (int i = 0; i < kRows; ++i)
        packed += store.at(i).size();
    EXPECT_EQ(packed, wire - 16 * dates);
    // Slack of at most one block over the packed bytes.
    EXPECT_LE(store.allocatedBytes(), packed + RowStore::kBlockBytes);
    // 399 and 400 sit on both sides of the point where i % 400 takes CALL_DATE back to its first
    // day; 0 and kRows - 1 are the two ends.
    for (int i : {0, 1, 2, 399, 400, kRows - 1}) {
        QVariantList before, after;
        decodeRow(rowOf(i), before);
        decodeRow(store.at(i), after);
        EXPECT_EQ(after, before) << i;
    }

    // Replacing row 5 with a row of the same shape must leave row 6 as it was.
    store.replace(5, rowOf(77));
    QVariantList cells;
    decodeRow(store.at(5), cells);
    EXPECT_EQ(cells.value(0).toLongLong(), 77);
    decodeRow(store.at(6), cells);
    EXPECT_EQ(cells.value(0).toLongLong(), 6);
    // A cleared row reads as empty, and so does a row added by appendEmpty. removeLast brings the
    // count back to kRows.
    store.clearRow(7);
    EXPECT_TRUE(store.isEmpty(7));
    store.appendEmpty();
    EXPECT_TRUE(store.isEmpty(kRows));
    store.removeLast();
    EXPECT_EQ(store.size(), kRows);
    // A row larger than a block gets one of its own; the rows after it still pack.
    store.append(encodeRow({qint64(1), QString(RowStore::kBlockBytes, QLatin1Char('x')), QVariant(), QVariant()}, defs));
    store.append(rowOf(3));
    decodeRow(store.at(kRows), cells);
    EXPECT_EQ(cells.value(1).toString().size(), RowStore::kBlockBytes);
    decodeRow(store.at(kRows + 1), cells);
    EXPECT_EQ(cells.value(0).toLongLong(), 3);
    // Clearing releases every block, not only the rows.
    store.clear();
    EXPECT_EQ(store.size(), 0);
    EXPECT_EQ(store.allocatedBytes(), 0);
}

// Parameter names are found outside quoted strings, line and block comments and double-quoted
// identifiers, and the :: of a cast is not a name. :x and :X count as one parameter, so only x and
// w remain.
TEST(DatasetSql, NamesOfTheStatementAreParametersOnce)
{
    Dataset ds;
    ds.setSql(QStringLiteral("select * from T where A = :x and B = :X and C = ':y' -- :z\n"
                             " and D = :w::int /* :v */ and E = \"COL:u\""));
    EXPECT_EQ(ds.params().names(), (QStringList{QStringLiteral("x"), QStringLiteral("w")}));
    ds.setParam(QStringLiteral("x"), 5);
    // :X is the same name as x, so the value 5 set under the earlier statement carries over.
    ds.setSql(QStringLiteral("select * from T where A = :X"));
    EXPECT_EQ(ds.params().value(u"x"), QVariant(5));  // a name that stays keeps its value
}

// Two macros are pasted as text, while :name keeps its place in the statement and travels as a
// bound Text value. A value with quotes therefore matches nothing.
TEST_F(DatasetTest, MacroIsPastedAndParameterStaysBound)
{
    cars_.setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from NW_ASSIGNMENT"),
                             QStringLiteral("where  :Security and :SubFilter and NAME = :name")});
    // Before setMacro, :Security is listed like a parameter; once both macros are set, only name
    // is sent as one.
    ASSERT_TRUE(cars_.hasParam(u"Security"));
    cars_.setMacro(QStringLiteral("Security"), QStringLiteral("(1=1)"));
    cars_.setMacro(QStringLiteral("SubFilter"), QStringLiteral("(1=1)"));
    const QString hostile = QStringLiteral("x' or '1'='1");
    cars_.setParam(QStringLiteral("name"), hostile);
    cars_.open();

    const auto &req = t.requests.last();
    // The list lines are joined with CRLF and the two macro texts replace their names.
    EXPECT_EQ(req.sql, QStringLiteral("select * \r\nfrom NW_ASSIGNMENT\r\nwhere  (1=1) and (1=1) and NAME = :name"));
    ASSERT_EQ(req.params.size(), 1);
    EXPECT_EQ(req.params.at(0).name, QStringLiteral("name"));
    EXPECT_EQ(req.params.at(0).value, QVariant(hostile));
    EXPECT_EQ(req.params.at(0).type, FieldType::Text);
    EXPECT_TRUE(cars_.isEmpty());  // the quote stayed part of the value

    cars_.close();
    cars_.setParam(QStringLiteral("name"), QStringLiteral("beta"));
    cars_.open();
    ASSERT_EQ(cars_.recordCount(), 1);
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 2);
}

// Names that appear only inside a macro's text are still bound. The id set from an int goes out
// typed Integer, and the two values pick car 2.
TEST_F(DatasetTest, ParametersOfAMacroAreBound)
{
    cars_.setSql(QStringLiteral("select * from NW_ASSIGNMENT :whereclause"));
    cars_.setMacro(QStringLiteral("whereclause"), QStringLiteral("where NAME = :name and ID = :id"));
    cars_.setParam(QStringLiteral("name"), QStringLiteral("beta"));
    cars_.setParam(QStringLiteral("id"), 2);
    cars_.open();
    const auto &req = t.requests.last();
    EXPECT_EQ(req.sql, QStringLiteral("select * from NW_ASSIGNMENT where NAME = :name and ID = :id"));
    ASSERT_EQ(req.params.size(), 2);
    EXPECT_EQ(req.params.at(0).name, QStringLiteral("name"));
    EXPECT_EQ(req.params.at(1).type, FieldType::Integer);
    ASSERT_EQ(cars_.recordCount(), 1);
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 2);
}

TEST_F(DatasetTest, CursorWalksLocatesAndLooksUp)
{
    cars_.open();
    EXPECT_EQ(ids(cars_), (QList<qint64>{1, 2, 3}));
    EXPECT_TRUE(cars_.eof());
    cars_.last();
    EXPECT_EQ(cars_.recNo(), 3);
    cars_.prior();
    cars_.prior();
    EXPECT_FALSE(cars_.bof());
    cars_.prior();
    // From row 3, two priors reach row 1 without bof; only a third prior, tried at the first row,
    // sets it.
    EXPECT_TRUE(cars_.bof());
    EXPECT_EQ(cars_.recNo(), 1);

    // As these calls show, the first option allows a match without case (BETA finds beta), and the
    // second also allows a match on the start of the value (gam finds Gamma).
    EXPECT_FALSE(cars_.locate(QStringLiteral("NAME"), QStringLiteral("BETA")));
    EXPECT_TRUE(cars_.locate(QStringLiteral("NAME"), QStringLiteral("BETA"), {true, false}));
    EXPECT_EQ(cars_.recNo(), 2);
    EXPECT_TRUE(cars_.locate(QStringLiteral("name"), QStringLiteral("gam"), {true, true}));
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 3);
    // Several fields are separated by a semicolon and take their values in the same order.
    EXPECT_TRUE(cars_.locate(QStringLiteral("ID;CTRL_NUM"), {1, QStringLiteral("100")}));
    EXPECT_EQ(cars_.recNo(), 1);
    // The decimal is compared as a number, so 5.5 finds the stored 5.50.
    EXPECT_TRUE(cars_.locate(QStringLiteral("AMOUNT"), QStringLiteral("5.5")));
    EXPECT_EQ(cars_.recNo(), 2);
    EXPECT_FALSE(cars_.locate(QStringLiteral("ID"), 99));
    EXPECT_EQ(cars_.recNo(), 2);  // a failed locate does not move

    // lookup returns NAME of the matching row without moving the cursor, which stays on row 2.
    EXPECT_EQ(cars_.lookup(QStringLiteral("ID"), {3}, QStringLiteral("NAME")), QVariant(QStringLiteral("Gamma")));
    EXPECT_EQ(cars_.recNo(), 2);
    EXPECT_THROW(cars_.fieldByName(u"NOPE"), Error);
    EXPECT_EQ(cars_.findField(u"nope"), nullptr);
}

// The update carries only the columns whose value really changed, each with its type, and finds
// the row by the key value it was read with. Afterwards the dataset keeps the posted values as the
// row's own.
TEST_F(DatasetTest, EditPostsOnlyChangedColumnsWithTheOldKey)
{
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 2);
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Beta Two"));
    cars_.fieldByName(u"AMOUNT").setValue(QStringLiteral("7.25"));
    // The same text as the stored 101, so CTRL_NUM is not counted as a change.
    cars_.fieldByName(u"CTRL_NUM").setAsString(QStringLiteral("101"));  // same value: no change
    EXPECT_TRUE(cars_.isModified());
    cars_.post();

    const auto &req = t.requests.last();
    ASSERT_EQ(req.kind, MemoryTransport::Request::Apply);
    EXPECT_EQ(req.apply.kind, ApplyRequest::Update);
    EXPECT_EQ(req.apply.table, QStringLiteral("NW_ASSIGNMENT"));
    ASSERT_EQ(req.apply.keyFields.size(), 1);
    EXPECT_EQ(req.apply.keyFields.at(0), qMakePair(QStringLiteral("ID"), QVariant(qint64(2))));
    ASSERT_EQ(req.apply.changedFields.size(), 2);
    EXPECT_EQ(req.apply.changedFields.at(0).first, QStringLiteral("NAME"));
    EXPECT_EQ(req.apply.changedFields.at(1), qMakePair(QStringLiteral("AMOUNT"), QVariant(QStringLiteral("7.25"))));
    EXPECT_EQ(req.apply.types.value(QStringLiteral("AMOUNT")), FieldType::Decimal);
    EXPECT_EQ(cars_.state(), Dataset::State::Browse);
    // Column 2 of the server's row is NAME.
    EXPECT_EQ(tableRow(2)->at(2), QVariant(QStringLiteral("Beta Two")));

    // The posted values are the row's values from now on, also after moving away and back.
    cars_.first();
    cars_.locate(QStringLiteral("ID"), 2);
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("Beta Two"));
    EXPECT_EQ(cars_.fieldByName(u"AMOUNT").asFloat(), 7.25);

    // An edit without a change sends nothing.
    const auto before = t.requests.size();
    cars_.edit();
    cars_.post();
    EXPECT_EQ(t.requests.size(), before);
}

// An append puts the new row at the end and runs onNewRecord before any typing. The insert sends
// only the columns that are not null, and gets back the server's key and CREATED_BY. insert()
// instead puts the row before the current one.
TEST_F(DatasetTest, InsertReceivesServerKeyAndFilledColumns)
{
    cars_.fieldSettings(QStringLiteral("CREATED_BY")).setInUpdate(true);
    cars_.open();
    cars_.onNewRecord = [](Dataset &d) { d.fieldByName(u"CTRL_NUM").setAsString(QStringLiteral("200")); };
    cars_.append();
    EXPECT_EQ(cars_.state(), Dataset::State::Insert);
    // Three loaded rows, so the appended row is the fourth.
    EXPECT_EQ(cars_.recNo(), 4);
    EXPECT_TRUE(cars_.fieldByName(u"ID").isNull());
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Delta"));
    cars_.post();

    const auto &req = t.requests.last().apply;
    EXPECT_EQ(req.kind, ApplyRequest::Insert);
    // An insert has no old key to send; the transport assigns ID itself.
    EXPECT_TRUE(req.keyFields.isEmpty());
    QStringList sent;
    for (const auto &c : req.changedFields)
        sent << c.first;
    EXPECT_EQ(sent, (QStringList{QStringLiteral("CTRL_NUM"), QStringLiteral("NAME")}));  // nulls are not sent

    // ID 4 comes from the transport's key column and CREATED_BY from its defaults, both written
    // into the new row.
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 4);
    EXPECT_EQ(cars_.fieldByName(u"CREATED_BY").asString(), QStringLiteral("server"));
    EXPECT_EQ(cars_.recordCount(), 4);
    cars_.first();
    cars_.last();
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 4);

    // Insert puts the new row before the current one; cancel takes it away again.
    cars_.first();
    cars_.insert();
    EXPECT_EQ(cars_.recNo(), 1);
    // insert() adds the row at position 1, making five rows until cancel takes it away.
    EXPECT_EQ(cars_.recordCount(), 5);
    cars_.cancel();
    EXPECT_EQ(cars_.recordCount(), 4);
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 1);
}

// beforeApply throws before the transport stores anything, so the dataset must keep its Edit
// state, its modified flag and the typed value while the server row still reads Alpha.
TEST_F(DatasetTest, RefusedPostKeepsTheEditAndEveryValue)
{
    cars_.open();
    t.beforeApply = [](const ApplyRequest &) {
        throw Error(QStringLiteral("ORA-12899: value too large for column NAME"), Error::Sql);
    };
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Refused"));
    try {
        cars_.post();
        FAIL() << "post did not fail";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), Error::Sql);
        EXPECT_EQ(e.text(), QStringLiteral("ORA-12899: value too large for column NAME"));
    }
    EXPECT_EQ(cars_.state(), Dataset::State::Edit);
    EXPECT_TRUE(cars_.isModified());
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("Refused"));
    EXPECT_EQ(tableRow(1)->at(2), QVariant(QStringLiteral("Alpha")));
    // Moving away would post again: it fails the same way and the row stays in edit.
    EXPECT_THROW(cars_.next(), Error);
    EXPECT_EQ(cars_.recNo(), 1);
    EXPECT_EQ(cars_.state(), Dataset::State::Edit);

    t.beforeApply = nullptr;
    cars_.post();
    EXPECT_EQ(tableRow(1)->at(2), QVariant(QStringLiteral("Refused")));

    // A refused insert keeps the new row and its values too.
    t.beforeApply = [](const ApplyRequest &) { throw Error(QStringLiteral("no"), Error::Denied); };
    cars_.append();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("New one"));
    EXPECT_THROW(cars_.post(), Error);
    EXPECT_EQ(cars_.state(), Dataset::State::Insert);
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("New one"));
    // Three rows plus the refused new one, which is kept.
    EXPECT_EQ(cars_.recordCount(), 4);
}

// A post sent and not answered (time-out) is settled by the server's word on its apply id:
// stored, the row is posted as sent, with what the server filled in, and what was typed
// afterwards is not taken for stored; not stored, the row stays being edited and its next
// post is a change of its own.
TEST_F(DatasetTest, APostWhoseAnswerWasLostIsSettledByTheServersWord)
{
    cars_.open();
    QString sentId;
    t.beforeApply = [&](const ApplyRequest &r) {
        sentId = r.applyId;
        throw Error(QStringLiteral("The server did not answer within 60 seconds."), Error::Timeout);
    };
    QString askedId;
    std::optional<ApplyResult> answer;
    t.outcomeHandler = [&](const QString &applyId) {
        askedId = applyId;
        return answer;
    };
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Sent"));
    EXPECT_THROW(cars_.post(), Error);
    // A time-out leaves the outcome open, unlike the Denied refusal at the end of the test.
    EXPECT_TRUE(cars_.isPostOutcomeUnknown());
    EXPECT_EQ(cars_.state(), Dataset::State::Edit);
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Typed afterwards"));
    // The server had stored it.
    (*t.table(u"NW_ASSIGNMENT")->rows.begin())[2] = QStringLiteral("Sent");
    answer = ApplyResult{{{QStringLiteral("CREATED_BY"), QStringLiteral("server")}}, 1};
    EXPECT_EQ(cars_.settlePost(), Dataset::PostOutcome::Stored);
    EXPECT_FALSE(sentId.isEmpty());
    EXPECT_EQ(askedId, sentId);
    EXPECT_FALSE(cars_.isPostOutcomeUnknown());
    EXPECT_EQ(cars_.state(), Dataset::State::Browse);
    // The value that was sent replaces Typed afterwards, and CREATED_BY comes from the answer.
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("Sent"));
    EXPECT_EQ(cars_.fieldByName(u"CREATED_BY").asString(), QStringLiteral("server"));
    // Nothing waits to be settled any more, so asking again is an error.
    EXPECT_THROW(cars_.settlePost(), Error); // nothing waits any more

    // Not stored: the edit stays, and the next post goes under another id.
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Lost"));
    EXPECT_THROW(cars_.post(), Error);
    const QString lostId = sentId;
    answer.reset();
    // With no answer the post counts as lost: the dataset stays in Edit with the typed value, and
    // the next post gets a new applyId.
    EXPECT_EQ(cars_.settlePost(), Dataset::PostOutcome::NotStored);
    EXPECT_EQ(askedId, lostId);
    EXPECT_EQ(cars_.state(), Dataset::State::Edit);
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("Lost"));
    EXPECT_FALSE(cars_.isPostOutcomeUnknown());
    t.beforeApply = [&](const ApplyRequest &r) { sentId = r.applyId; };
    cars_.post();
    EXPECT_NE(sentId, lostId);
    EXPECT_EQ(tableRow(1)->at(2), QVariant(QStringLiteral("Lost")));

    // A post the server refused is known not stored: nothing to ask.
    t.beforeApply = [](const ApplyRequest &) { throw Error(QStringLiteral("no"), Error::Denied); };
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("Refused"));
    EXPECT_THROW(cars_.post(), Error);
    // A Denied error means the server refused, so nothing is left to settle.
    EXPECT_FALSE(cars_.isPostOutcomeUnknown());
    t.beforeApply = nullptr;
}

// A refused delete keeps the row and the cursor. An accepted one sends the row's key and removes
// the row from both the server and the list.
TEST_F(DatasetTest, DeleteRemovesTheRowOnTheServerAndHere)
{
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 2);
    t.beforeApply = [](const ApplyRequest &) { throw Error(QStringLiteral("child rows exist"), Error::Sql); };
    EXPECT_THROW(cars_.deleteRecord(), Error);
    EXPECT_EQ(cars_.recordCount(), 3);
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 2);

    t.beforeApply = nullptr;
    cars_.deleteRecord();
    const auto &req = t.requests.last().apply;
    EXPECT_EQ(req.kind, ApplyRequest::Delete);
    EXPECT_EQ(req.keyFields.at(0).second, QVariant(qint64(2)));
    EXPECT_EQ(tableRow(2), nullptr);
    EXPECT_EQ(ids(cars_), (QList<qint64>{1, 3}));

    // A read-only list removes a row from the display only.
    Dataset list(&t);
    list.setSql(QStringLiteral("select * from NW_ASSIGNMENT"));
    list.setReadOnly(true);
    list.open();
    EXPECT_THROW(list.edit(), Error);
    const auto before = t.requests.size();
    list.removeCurrentRow();
    EXPECT_EQ(list.recordCount(), 1);
    EXPECT_EQ(t.requests.size(), before);
}

// With POOL_ID marked outside the update table, its change stays in the dataset but is not sent;
// only NAME goes in the apply.
TEST_F(DatasetTest, ColumnsOutsideTheUpdateTableAreNotWritten)
{
    cars_.setSql(QStringLiteral("select * from NW_ASSIGNMENT"));
    cars_.fieldSettings(QStringLiteral("POOL_ID")).setInUpdate(false);
    cars_.open();
    cars_.edit();
    cars_.fieldByName(u"POOL_ID").setAsInteger(8);
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("x"));
    cars_.post();
    const auto &req = t.requests.last().apply;
    ASSERT_EQ(req.changedFields.size(), 1);
    EXPECT_EQ(req.changedFields.at(0).first, QStringLiteral("NAME"));
    EXPECT_EQ(cars_.fieldByName(u"POOL_ID").asInteger(), 8);
}

// A bookmark finds its row again after a refresh has shifted positions. It fails, leaving the
// cursor where it was, once the row is gone.
TEST_F(DatasetTest, BookmarkFindsItsRowAfterARefresh)
{
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 2);
    const Bookmark bm = cars_.bookmark();
    cars_.first();
    EXPECT_TRUE(cars_.gotoBookmark(bm));
    EXPECT_EQ(cars_.recNo(), 2);

    // New rows before it on the server: the row has another position after the refresh.
    auto *table = t.table(u"NW_ASSIGNMENT");
    table->rows.prepend({qint64(50), QStringLiteral("150"), QStringLiteral("Zulu"), null(), null(), null(), null()});
    table->rows.prepend({qint64(51), QStringLiteral("151"), QStringLiteral("Yankee"), null(), null(), null(), null()});
    cars_.first();
    // After the refresh the rows read 51, 50, 1, 2 and 3, and the cursor is kept on ID 1.
    cars_.refresh();  // keeps the current row
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 1);
    cars_.first();
    EXPECT_TRUE(cars_.gotoBookmark(bm));
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 2);
    // Row 2 has moved to position 4 behind the two prepended rows.
    EXPECT_EQ(cars_.recNo(), 4);

    // Gone from the server: the bookmark fails and the cursor stays.
    table->rows.removeIf([](const QVariantList &r) { return r.at(0).toLongLong() == 2; });
    cars_.first();
    cars_.refresh();
    EXPECT_FALSE(cars_.gotoBookmark(bm));
    // The cursor was on row 1 before the failed goto and is still there.
    EXPECT_EQ(cars_.recNo(), 1);
}

// Each sort pair names a field and a descending flag, as the POOL_ID case shows. The current row
// survives a sort, an unknown field throws, and clearSort gives back the loaded order.
TEST_F(DatasetTest, SortOrdersByFieldsKeepingTheCurrentRow)
{
    auto *table = t.table(u"NW_ASSIGNMENT");
    // Car 4 with the name alpha, amount 1 and pool 7, to test ties without case and numeric order.
    table->rows.append({qint64(4), QStringLiteral("103"), QStringLiteral("alpha"), QStringLiteral("1"), null(), qint64(7), null()});
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 3);

    cars_.sort({{QStringLiteral("NAME"), false}});
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 3);
    EXPECT_EQ(ids(cars_), (QList<qint64>{1, 4, 2, 3}));  // without case; "Alpha" before "alpha"

    // POOL_ID descending puts car 2 (pool 8) first. The pool 7 cars follow in ascending AMOUNT, 1
    // for car 4 before 10.00 for car 1, and car 3 with a null pool comes last.
    cars_.sort({{QStringLiteral("POOL_ID"), true}, {QStringLiteral("AMOUNT"), false}});
    EXPECT_EQ(ids(cars_), (QList<qint64>{2, 4, 1, 3}));  // 8, 7(1), 7(10.00), null last when descending

    cars_.sort({{QStringLiteral("AMOUNT"), false}});
    // As text, 10.00 would sort before 5.50; as numbers it comes after 1 and 5.50.
    EXPECT_EQ(ids(cars_), (QList<qint64>{3, 4, 2, 1}));  // numeric order of decimals, null first

    EXPECT_THROW(cars_.sort({{QStringLiteral("NOPE"), false}}), Error);
    cars_.clearSort();
    EXPECT_EQ(ids(cars_), (QList<qint64>{1, 2, 3, 4}));
}

// The detail's :id follows the master's ID on every move. Staying on the same row reads nothing.
// While the master's controls are disabled the detail does not follow, and closing or reopening
// the master does the same to an open detail.
TEST_F(DatasetTest, DetailFollowsTheMasterRow)
{
    Dataset comments(&t);
    comments.setSql(QStringLiteral("select * from NW_ASSIGNMENT_COMMENT where ASSIGNMENT_ID = :id"));
    comments.setMaster(&cars_, QStringLiteral("ID"), QStringLiteral("id"));
    cars_.open();
    comments.open();
    EXPECT_EQ(ids(comments), (QList<qint64>{10, 11}));

    cars_.next();
    EXPECT_EQ(ids(comments), (QList<qint64>{12}));
    // The last open was the detail's read for car 2.
    EXPECT_EQ(t.requests.last().params.value(u"id"), QVariant(qint64(2)));
    cars_.next();
    // Car 3 has no comments.
    EXPECT_TRUE(comments.isEmpty());

    // The same master row again reads nothing; a reread master reads the detail again.
    const int opens = countRequests(MemoryTransport::Request::Open);
    cars_.locate(QStringLiteral("ID"), 3);
    EXPECT_EQ(countRequests(MemoryTransport::Request::Open), opens);

    // While controls are disabled the detail waits; enabling brings it up to date.
    cars_.disableControls();
    cars_.first();
    EXPECT_TRUE(comments.isEmpty());
    cars_.enableControls();
    EXPECT_EQ(ids(comments), (QList<qint64>{10, 11}));

    cars_.close();
    EXPECT_FALSE(comments.isActive());
    cars_.open();  // an open detail comes back with its master
    EXPECT_TRUE(comments.isActive());
    EXPECT_EQ(comments.recordCount(), 2);
}

// The master moves while the detail still waits for its rows: the detail reads again for
// the new master row once its wait is over, instead of failing.
TEST_F(DatasetTest, MasterMovingDuringTheDetailsWaitIsFollowedAfterwards)
{
    static int argc = 1;
    static char name[] = "net_dataset_test";
    static char *argv[] = {name, nullptr};
    // Qt allows one QCoreApplication per process, so a static keeps it for the rest of the run.
    static QCoreApplication app(argc, argv);  // the queued look-again needs an event loop
    Dataset comments(&t);
    comments.setSql(QStringLiteral("select * from NW_ASSIGNMENT_COMMENT where ASSIGNMENT_ID = :id"));
    comments.setMaster(&cars_, QStringLiteral("ID"), QStringLiteral("id"));
    cars_.open();
    comments.open();
    bool movedDuringWait = false;
    // On the first detail read this handler moves the master to car 3 while the detail still waits
    // for car 2. It removes itself during its own call so that the read it starts is not
    // intercepted again, and puts itself back afterwards.
    t.openHandler = [&](const QString &sql, const Params &params, int maxRows, RowSink &sink) {
        const auto saved = t.openHandler;
        t.openHandler = nullptr;
        if (!movedDuringWait && sql.contains(QStringLiteral("COMMENT"))) {
            movedDuringWait = true;
            EXPECT_NO_THROW(cars_.next());  // an event during the wait moves the master
        }
        t.open(sql, params, maxRows, sink);
        t.openHandler = saved;
    };
    // Moving from car 1 to car 2 starts the detail read that the handler interrupts.
    cars_.next();
    t.openHandler = nullptr;
    ASSERT_TRUE(movedDuringWait);
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 3);
    // Runs the queued look-again, which reads the detail for car 3.
    QCoreApplication::processEvents();
    EXPECT_TRUE(comments.isEmpty());  // the rows of car 3, not of car 2
    EXPECT_EQ(comments.params().value(u"id"), QVariant(qint64(3)));
}

// POOL_NAME takes the pool name whose ID equals the car's POOL_ID, and LABEL is filled by
// onCalcFields. A calc handler may not write data fields. Both recalculate as soon as a field
// changes and go back on cancel.
TEST_F(DatasetTest, CalculatedAndLookupFields)
{
    Dataset pools(&t);
    pools.setSql(QStringLiteral("select * from NW_POOL"));
    pools.open();
    cars_.addLookupField(QStringLiteral("POOL_NAME"), FieldType::Text, QStringLiteral("POOL_ID"), &pools,
                         QStringLiteral("ID"), QStringLiteral("POOL_NAME"));
    cars_.addCalcField(QStringLiteral("LABEL"), FieldType::Text, 50);
    int calcs = 0;
    cars_.onCalcFields = [&](Dataset &d) {
        ++calcs;
        d.fieldByName(u"LABEL").setAsString(
            QStringLiteral("%1 @ %2").arg(d.fieldByName(u"NAME").asString(), d.fieldByName(u"POOL_NAME").asString()));
        EXPECT_THROW(d.fieldByName(u"NAME").setAsString(QStringLiteral("no")), Error);
    };
    cars_.open();
    // Seven table columns plus the lookup and the calculated field.
    EXPECT_EQ(cars_.fieldCount(), 9);
    EXPECT_EQ(cars_.fieldByName(u"LABEL").asString(), QStringLiteral("Alpha @ North"));
    // rowValue takes a zero-based row index, so 1 is car 2, whose calculated label comes back
    // without moving the cursor.
    EXPECT_EQ(cars_.rowValue(1, cars_.fieldByName(u"LABEL").index()), QVariant(QStringLiteral("beta @ South")));
    // Car 3's null POOL_ID finds no pool, so the lookup is null.
    EXPECT_EQ(cars_.rowValue(2, cars_.fieldByName(u"POOL_NAME").index()), QVariant());

    cars_.edit();
    cars_.fieldByName(u"POOL_ID").setAsInteger(8);
    EXPECT_EQ(cars_.fieldByName(u"LABEL").asString(), QStringLiteral("Alpha @ South"));
    cars_.cancel();
    EXPECT_EQ(cars_.fieldByName(u"LABEL").asString(), QStringLiteral("Alpha @ North"));
    EXPECT_GT(calcs, 0);
}

TEST_F(DatasetTest, RefetchRowReplacesOnlyTheCurrentRow)
{
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 2);
    auto *table = t.table(u"NW_ASSIGNMENT");
    (*table).rows[0][2] = QStringLiteral("changed 1");
    (*table).rows[1][2] = QStringLiteral("changed 2");
    Params key;
    key.setValue(QStringLiteral("ID"), qint64(2));
    EXPECT_TRUE(cars_.refetchRow(QStringLiteral("select * from NW_ASSIGNMENT\r\nwhere ID=:ID"), key));
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("changed 2"));
    EXPECT_EQ(cars_.rowValue(0, 2), QVariant(QStringLiteral("Alpha")));
    cars_.first();
    cars_.next();
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("changed 2"));

    key.setValue(QStringLiteral("ID"), qint64(99));
    // No row with ID 99: refetchRow returns false and leaves the current values.
    EXPECT_FALSE(cars_.refetchRow(QStringLiteral("select * from NW_ASSIGNMENT where ID=:ID"), key));
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("changed 2"));
}

// Opening fires AfterScroll once. Moving away from a pending edit posts it before the next
// AfterScroll. An Abort thrown by BeforePost stops the post and keeps the edit.
TEST_F(DatasetTest, EventsRunInOrderAndScrollingPostsAPendingEdit)
{
    QStringList log;
    cars_.onBeforeOpen = [&](Dataset &) { log << QStringLiteral("BeforeOpen"); };
    cars_.onAfterOpen = [&](Dataset &) { log << QStringLiteral("AfterOpen"); };
    cars_.onAfterScroll = [&](Dataset &) { log << QStringLiteral("AfterScroll"); };
    cars_.onBeforePost = [&](Dataset &) { log << QStringLiteral("BeforePost"); };
    cars_.onAfterPost = [&](Dataset &) { log << QStringLiteral("AfterPost"); };
    cars_.onBeforeClose = [&](Dataset &) { log << QStringLiteral("BeforeClose"); };
    cars_.onAfterClose = [&](Dataset &) { log << QStringLiteral("AfterClose"); };
    cars_.open();
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("moved"));
    cars_.next();
    cars_.close();
    EXPECT_EQ(log, (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforePost", "AfterPost",
                                "AfterScroll", "BeforeClose", "AfterClose"}));
    // The move posted moved to the server.
    EXPECT_EQ(tableRow(1)->at(2), QVariant(QStringLiteral("moved")));

    // A before-post handler can stop the post; the edit stays.
    cars_.onBeforePost = [](Dataset &) { throw Abort(); };
    cars_.open();
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("stopped"));
    EXPECT_THROW(cars_.post(), Abort);
    EXPECT_EQ(cars_.state(), Dataset::State::Edit);
}

TEST_F(DatasetTest, FieldsRefuseWritesOutsideEditing)
{
    // A closed dataset has no fields at all.
    EXPECT_THROW(cars_.fieldByName(u"ID"), Error);  // closed
    cars_.open();
    try {
        cars_.fieldByName(u"NAME").setAsString(QStringLiteral("x"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Dataset not in edit or insert mode"));
    }
    cars_.edit();
    // seven cannot be read as an integer, so the write is refused.
    EXPECT_THROW(cars_.fieldByName(u"POOL_ID").setAsString(QStringLiteral("seven")), Error);
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("a name much longer than twenty characters"));
    // Cut to the 20 characters declared for NAME.
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString().size(), 20);
}

TEST_F(DatasetTest, StoredProcedureReturnsOutValues)
{
    t.procHandler = [](const QString &name, Params &p) {
        EXPECT_EQ(name, QStringLiteral("MOSSBRIDGE.GET_NEXT_CTRL_NUM"));
        // With NETWORK_ID 7 the handler returns 7 * 1000 + 1 = 7001 in RESULT.
        p.byName(u"RESULT").value = p.value(u"NETWORK_ID").toLongLong() * 1000 + 1;
    };
    Dataset proc(&t);
    proc.setStoredProcName(QStringLiteral("MOSSBRIDGE.GET_NEXT_CTRL_NUM"));
    proc.params().add(QStringLiteral("NETWORK_ID"), FieldType::Integer).value = 7;
    proc.params().add(QStringLiteral("RESULT"), FieldType::Integer, ParamDirection::Out);
    proc.execProc();
    EXPECT_EQ(proc.params().value(u"RESULT").toLongLong(), 7001);
    // A dataset set up for a stored procedure cannot be opened as a query.
    EXPECT_THROW(proc.open(), Error);
}

TEST_F(DatasetTest, ReadProgressIsReportedWhileRowsArrive)
{
    auto *table = t.table(u"NW_ASSIGNMENT");
    // Three seeded rows plus 2497 make 2500.
    for (int i = 0; i < 2497; ++i)
        table->rows.append({qint64(100 + i), QString(), QString(), QVariant(), QVariant(), QVariant(), QVariant()});
    QList<qint64> seen;
    QObject::connect(&cars_, &Dataset::readProgress, [&](qint64 rows) {
        seen << rows;
        EXPECT_EQ(cars_.recordCount(), 0);  // rows are shown only once all have arrived
    });
    cars_.open();
    // Progress comes every 1000 rows and once at the end: 1000, 2000, then 2500.
    EXPECT_EQ(seen, (QList<qint64>{1000, 2000, 2500}));
    EXPECT_EQ(cars_.recordCount(), 2500);
}

TEST_F(DatasetTest, FailedOpenLeavesTheDatasetClosed)
{
    // The transport knows no such table and answers with an Sql error.
    cars_.setSql(QStringLiteral("select * from NO_SUCH_VIEW"));
    try {
        cars_.open();
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), Error::Sql);
    }
    EXPECT_FALSE(cars_.isActive());
    EXPECT_EQ(cars_.recordCount(), 0);
}

// Socket events and timers run while a request waits for its answer; a second request of
// the same dataset from such an event is refused instead of interleaving with the first.
TEST_F(DatasetTest, ASecondRequestDuringTheWaitIsRefused)
{
    cars_.open();
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("during"));
    bool refused = false;
    t.beforeApply = [&](const ApplyRequest &) {
        try {
            // The dataset is still waiting for its own apply, so a second request is refused.
            cars_.execSql();
        } catch (const Error &e) {
            refused = e.text() == QStringLiteral("The dataset is busy with another request");
        }
    };
    cars_.post();
    EXPECT_TRUE(refused);
    // The busy mark is cleared once the post has ended.
    EXPECT_FALSE(cars_.isBusy());
    EXPECT_EQ(tableRow(1)->at(2), QVariant(QStringLiteral("during")));
}

// A window may close, destroying its dataset, while a request of that dataset waits for
// the server (the wait runs the event loop). The request then ends with an error, and
// nothing of the destroyed dataset is touched afterwards.
TEST_F(DatasetTest, DestroyedDuringAWaitEndsTheRequestWithAnError)
{
    const QString closed = QStringLiteral("The dataset was closed while waiting for the server");
    struct Case
    {
        const char *what;
        std::function<void(Dataset &)> prepare;
        std::function<void(Dataset &)> request;
        std::function<void(Dataset *&)> arm;  // makes the transport destroy the dataset
    };
    // Deletes the dataset and nulls the test's pointer through the reference, so the loop can see
    // that the handler ran.
    auto destroyIn = [](Dataset *&ds) {
        delete ds;
        ds = nullptr;
    };
    const QList<Case> cases{
        {"open", [](Dataset &) {}, [](Dataset &ds) { ds.open(); },
         [&](Dataset *&ds) {
             // The handler feeds the sink after deleting the dataset, so the open must end with
             // the closed error instead of using the gone dataset.
             t.openHandler = [&, destroyIn](const QString &, const Params &, int, RowSink &sink) {
                 destroyIn(ds);
                 sink.fieldDefs({{QStringLiteral("ID"), FieldType::Integer}});
             };
         }},
        {"post", [](Dataset &ds) {
             ds.open();
             ds.edit();
             ds.fieldByName(u"NAME").setAsString(QStringLiteral("gone"));
         },
         [](Dataset &ds) { ds.post(); },
         [&](Dataset *&ds) { t.beforeApply = [&, destroyIn](const ApplyRequest &) { destroyIn(ds); }; }},
        {"delete", [](Dataset &ds) { ds.open(); }, [](Dataset &ds) { ds.deleteRecord(); },
         [&](Dataset *&ds) { t.beforeApply = [&, destroyIn](const ApplyRequest &) { destroyIn(ds); }; }},
        {"procedure", [](Dataset &ds) {
             ds.setStoredProcName(QStringLiteral("P"));
             // Out parameter for the procedure call, typed Integer with no value.
             ds.setParam(QStringLiteral("OUT_X"), QVariant(), FieldType::Integer);
         },
         [](Dataset &ds) { ds.execProc(); },
         [&](Dataset *&ds) {
             t.procHandler = [&, destroyIn](const QString &, Params &) { destroyIn(ds); };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t.openHandler = nullptr;
        t.beforeApply = nullptr;
        t.procHandler = nullptr;
        auto *ds = new Dataset(&t);
        ds->setSql(QStringLiteral("select * from NW_ASSIGNMENT"));
        ds->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
        ds->setKeyFields(QStringLiteral("ID"));
        c.prepare(*ds);
        c.arm(ds);
        // A copy of the address for the call, because ds is set to null during it.
        Dataset *target = ds;
        try {
            c.request(*target);
            ADD_FAILURE() << "the request of a destroyed dataset reported success";
        } catch (const Error &e) {
            EXPECT_EQ(e.text(), closed);
        }
        // A null ds shows the dataset really was destroyed; deleting a null pointer does nothing.
        EXPECT_EQ(ds, nullptr);
        delete ds;
    }
}

// The wait for the server runs the event loop, in which the user may move through the
// rows or close the list. What the server did is applied to the row it was done to.
TEST_F(DatasetTest, MovesAndClosesDuringAWaitDoNotMisplaceTheResult)
{
    // The cursor moves while a delete waits: the deleted row goes, the other stays.
    cars_.open();
    cars_.locate(QStringLiteral("ID"), 1);
    // The cursor is moved to the last row while row 1's delete waits; the deletion must still
    // remove row 1.
    t.beforeApply = [&](const ApplyRequest &) { cars_.last(); };
    cars_.deleteRecord();
    t.beforeApply = nullptr;
    EXPECT_EQ(tableRow(1), nullptr);
    EXPECT_EQ(ids(cars_), (QList<qint64>{2, 3}));

    // The cursor moves while one row is read again: the fresh values go to that row.
    cars_.locate(QStringLiteral("ID"), 2);
    // The server's first row is now ID 2, because ID 1 was deleted.
    t.table(u"NW_ASSIGNMENT")->rows[0][2] = QStringLiteral("fresh 2");
    t.openHandler = [&](const QString &sql, const Params &params, int maxRows, RowSink &sink) {
        cars_.last();
        t.openHandler = nullptr;
        t.open(sql, params, maxRows, sink);
    };
    Params key;
    key.setValue(QStringLiteral("ID"), qint64(2));
    EXPECT_TRUE(cars_.refetchRow(QStringLiteral("select * from NW_ASSIGNMENT where ID=:ID"), key));
    // The cursor stays on car 3 with its own values, while the fresh NAME lands in row 0, which is
    // ID 2.
    EXPECT_EQ(cars_.fieldByName(u"ID").asInteger(), 3);
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("Gamma"));
    EXPECT_EQ(cars_.rowValue(0, 2), QVariant(QStringLiteral("fresh 2")));

    // An edit being written cannot be cancelled meanwhile; the written values stay.
    cars_.first();
    cars_.edit();
    cars_.fieldByName(u"NAME").setAsString(QStringLiteral("written"));
    bool cancelRefused = false;
    // A cancel while the edit is being written is refused, so the written value remains.
    t.beforeApply = [&](const ApplyRequest &) {
        try {
            cars_.cancel();
        } catch (const Error &) {
            cancelRefused = true;
        }
    };
    cars_.post();
    EXPECT_TRUE(cancelRefused);
    EXPECT_EQ(cars_.fieldByName(u"NAME").asString(), QStringLiteral("written"));

    // The list is closed while a row is read again: nothing is written into rows that are
    // gone, and the caller hears of it.
    t.openHandler = [&](const QString &sql, const Params &params, int maxRows, RowSink &sink) {
        t.openHandler = nullptr;
        cars_.close();
        t.open(sql, params, maxRows, sink);
    };
    cars_.first();
    try {
        // The key still names ID 2, but the rows it would go into are closed before the answer
        // comes.
        cars_.refetchRow(QStringLiteral("select * from NW_ASSIGNMENT where ID=:ID"), key);
        ADD_FAILURE() << "a re-read into rows read again reported success";
    } catch (const Error &e) {
        EXPECT_EQ(e.text(), QStringLiteral("The dataset was closed while waiting for the server"));
    }
    EXPECT_FALSE(cars_.isActive());
    cars_.open();
    // Reopening reads the server, where only cars 2 and 3 remain.
    EXPECT_EQ(ids(cars_), (QList<qint64>{2, 3}));
}

}  // namespace
