// Plain pieces of appserver: type mapping, bound values, statements built from the
// catalogue, broadcast texts, settings and the login throttle (on a clock of its own).

#include "server/applycheck.h"
#include "server/broadcast.h"
#include "server/catalogue.h"
#include "server/codedmessages.h"
#include "server/loginguard.h"
#include "server/serverconfig.h"
#include "server/typemap.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Integers of every width share Integer, and the date and timestamp kinds all become DateTime; the
// two oids given as plain numbers, for which pgtype names no constant here, come out as Text.
TEST(TypeMap, DatabaseTypesMeetWireTypes)
{
    using wire::FieldType;
    const struct
    {
        Oid oid;
        FieldType type;
    } cases[] = {
        {pgtype::Int2, FieldType::Integer},      {pgtype::Int4, FieldType::Integer},
        {pgtype::Int8, FieldType::Integer},      {pgtype::Numeric, FieldType::Decimal},
        {pgtype::Float4, FieldType::Float},      {pgtype::Float8, FieldType::Float},
        {pgtype::Text, FieldType::Text},         {pgtype::Varchar, FieldType::Text},
        {pgtype::Bpchar, FieldType::Text},       {pgtype::Date, FieldType::DateTime},
        {pgtype::Timestamp, FieldType::DateTime}, {pgtype::Timestamptz, FieldType::DateTime},
        {pgtype::Bytea, FieldType::Bytes},       {pgtype::Bool, FieldType::Boolean},
        {3802 /* jsonb */, FieldType::Text},     {2950 /* uuid */, FieldType::Text},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wireTypeForOid(c.oid), c.type) << c.oid;
}

// pgTextFor gives the text bound as a parameter, or no value for NULL, and an empty QString counts
// as NULL too. Text passes unchanged because it travels as a parameter, never inside the SQL.
// Booleans become 1 and 0, bytes become \x followed by two hex digits per byte (0x01, 0xff gives
// \x01ff), and a date-time becomes ISO text without a zone.
TEST(TypeMap, BoundValuesInTextForm)
{
    EXPECT_FALSE(pgTextFor(wire::Value()).has_value());
    EXPECT_FALSE(pgTextFor(wire::Value(QString())).has_value());  // empty text is NULL
    EXPECT_EQ(pgTextFor(wire::Value(QStringLiteral("O'Brien; drop"))), QByteArray("O'Brien; drop"));
    EXPECT_EQ(pgTextFor(wire::Value(qint64(-42))), QByteArray("-42"));
    EXPECT_EQ(pgTextFor(wire::Value::decimal(QStringLiteral("1234.50"))), QByteArray("1234.50"));
    EXPECT_EQ(pgTextFor(wire::Value(true)), QByteArray("1"));
    EXPECT_EQ(pgTextFor(wire::Value(false)), QByteArray("0"));
    EXPECT_EQ(pgTextFor(wire::Value(QByteArray("\x01\xff", 2))), QByteArray("\\x01ff"));
    // Bytes are announced as bytea, so the hex text above is read back as binary rather than as
    // text.
    EXPECT_EQ(pgTypeFor(wire::Value(QByteArray("x"))), Oid(pgtype::Bytea));
    EXPECT_EQ(pgTextFor(wire::Value(QDateTime(QDate(2026, 3, 1), QTime(12, 0)))),
              QByteArray("2026-03-01T12:00:00"));
}

TEST(TypeMap, ColumnNamesAsTheClientDialectGivesThem)
{
    // ctrl_num and count come back upper-cased, while "Model Year" keeps its spaces and capitals
    // as written.
    EXPECT_EQ(clientColumnName("ctrl_num"), QStringLiteral("CTRL_NUM"));
    EXPECT_EQ(clientColumnName("Model Year"), QStringLiteral("Model Year"));
    EXPECT_EQ(clientColumnName("count"), QStringLiteral("COUNT"));
}

// One catalogue entry in which id is the only key column (third field true), plus a column whose
// name holds a double quote, to check quoting.
TableInfo carTable()
{
    return TableInfo{QStringLiteral("mossbridge"), QStringLiteral("nw_assignment"),
                     {{QStringLiteral("id"), QStringLiteral("int8"), true},
                      {QStringLiteral("vin"), QStringLiteral("varchar"), false},
                      {QStringLiteral("make"), QStringLiteral("varchar"), false},
                      {QStringLiteral("odd\"name"), QStringLiteral("text"), false}}};
}

// Client names arrive upper-cased and are matched against the catalogue, and the SQL uses the
// catalogue spelling, double-quoted with inner quotes doubled. Parameters are numbered with the
// changes first and the key last, so two changes put the key at $3 with text "7".
TEST(ApplyStatement, UpdateWritesOnlyChangedColumnsByKey)
{
    wire::Apply a;
    a.table = QStringLiteral("NW_ASSIGNMENT");
    a.kind = wire::ApplyKind::Update;
    a.keys = {{QStringLiteral("ID"), qint64(7)}};
    a.changes = {{QStringLiteral("MAKE"), QStringLiteral("Ford")}, {QStringLiteral("ODD\"NAME"), QStringLiteral("x")}};
    const BoundStatement st = buildApply(carTable(), a);
    EXPECT_EQ(st.sql, QByteArray("update \"mossbridge\".\"nw_assignment\" set \"make\" = $1, "
                                 "\"odd\"\"name\" = $2 where \"id\" = $3 returning *"));
    ASSERT_EQ(st.params.size(), 3);
    EXPECT_EQ(st.params.at(0).text, QByteArray("Ford"));
    EXPECT_EQ(st.params.at(2).text, QByteArray("7"));
}

// The insert lists only the given columns, in order, and a change without a value binds NULL, so
// $2 carries no text.
TEST(ApplyStatement, InsertAndDelete)
{
    wire::Apply ins;
    ins.kind = wire::ApplyKind::Insert;
    ins.changes = {{QStringLiteral("vin"), QStringLiteral("1HGCM82633A004352")}, {QStringLiteral("make"), wire::Value()}};
    const BoundStatement i = buildApply(carTable(), ins);
    EXPECT_EQ(i.sql, QByteArray("insert into \"mossbridge\".\"nw_assignment\" (\"vin\", \"make\") "
                                "values ($1, $2) returning *"));
    EXPECT_FALSE(i.params.at(1).text.has_value());

    wire::Apply del;
    del.kind = wire::ApplyKind::Delete;
    // A key without a value becomes "is null" and takes no parameter number, so the key with id 9
    // alone is $1; an "= NULL" test would match no row.
    del.keys = {{QStringLiteral("id"), qint64(9)}, {QStringLiteral("vin"), wire::Value()}};
    EXPECT_EQ(buildApply(carTable(), del).sql,
              QByteArray("delete from \"mossbridge\".\"nw_assignment\" where \"id\" = $1 and \"vin\" is null returning *"));
}

// A change naming a column that carTable lacks throws RequestError instead of being quoted into
// the SQL; an update or delete without keys throws as well.
TEST(ApplyStatement, RefusesNamesOutsideTheCatalogueAndMissingKeys)
{
    wire::Apply a;
    a.kind = wire::ApplyKind::Update;
    a.keys = {{QStringLiteral("id"), qint64(1)}};
    a.changes = {{QStringLiteral("make\" = 'x'; drop table nw_assignment; --"), QStringLiteral("x")}};
    EXPECT_THROW(buildApply(carTable(), a), RequestError);

    a.changes = {{QStringLiteral("make"), QStringLiteral("x")}};
    a.keys = {};
    EXPECT_THROW(buildApply(carTable(), a), RequestError);  // an update without a key would hit every row

    a.kind = wire::ApplyKind::Delete;
    EXPECT_THROW(buildApply(carTable(), a), RequestError);
}

// Only an update that carries old values gets a check. It selects the old-value columns in the
// order of a.old and locks the keyed row for update, so the compare and the write that follows see
// the same row.
TEST(ApplyStatement, CheckReadsAndLocksTheChangedFieldsOfAnUpdateThatCarriesOldValues)
{
    wire::Apply a;
    a.kind = wire::ApplyKind::Update;
    a.keys = {{QStringLiteral("ID"), qint64(7)}};
    a.changes = {{QStringLiteral("MAKE"), QStringLiteral("Ford")}};
    EXPECT_FALSE(buildApplyCheck(carTable(), a).has_value());  // no old values: no check
    a.old = {{QStringLiteral("MAKE"), wire::Value()}, {QStringLiteral("VIN"), QStringLiteral("X")}};
    const std::optional<BoundStatement> check = buildApplyCheck(carTable(), a);
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->sql, QByteArray("select \"make\", \"vin\" from \"mossbridge\".\"nw_assignment\" "
                                     "where \"id\" = $1 for update"));
    // Old-value names are checked against the catalogue just as changes are.
    a.old = {{QStringLiteral("make\" = 'x'; --"), QStringLiteral("x")}};
    EXPECT_THROW(buildApplyCheck(carTable(), a), RequestError);
    // A delete gets no check even though old values remain set.
    a.kind = wire::ApplyKind::Delete;
    EXPECT_FALSE(buildApplyCheck(carTable(), a).has_value());
}

// NULL equals empty text, and text compares case-sensitively. Numbers compare by value across
// decimal, integer, float and boolean: 175.00 equals 175, 0.10 equals 0.1, -0.00 equals 0, and
// true equals 1. Date-times compare to the millisecond, and a date-time equals its ISO text when
// that text carries the same milliseconds.
TEST(ApplyCheck, StoredValueAgainstTheValueTheClientRead)
{
    using wire::Value;
    const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0, 0, 250));
    const struct
    {
        const char *name;
        Value stored;
        Value client;
        bool same;
    } cases[] = {
        {"null and null", Value(), Value(), true},
        {"null and empty text", Value(), Value(QString()), true},
        {"null and a text", Value(), Value(QStringLiteral("RED")), false},
        {"text and null", Value(QStringLiteral("RED")), Value(), false},
        {"same text", Value(QStringLiteral("RED")), Value(QStringLiteral("RED")), true},
        {"text differs in case", Value(QStringLiteral("RED")), Value(QStringLiteral("Red")), false},
        {"decimal with other zeros", Value::decimal(QStringLiteral("175.00")), Value::decimal(QStringLiteral("175")), true},
        {"decimal and integer", Value::decimal(QStringLiteral("2019")), Value(qint64(2019)), true},
        {"decimal and float", Value::decimal(QStringLiteral("0.10")), Value(0.1), true},
        {"decimal differs", Value::decimal(QStringLiteral("175.01")), Value::decimal(QStringLiteral("175.1")), false},
        {"negative zero", Value::decimal(QStringLiteral("-0.00")), Value(qint64(0)), true},
        {"sign", Value::decimal(QStringLiteral("-5")), Value::decimal(QStringLiteral("5")), false},
        {"number and text", Value(qint64(5)), Value(QStringLiteral("five")), false},
        {"date-time to the millisecond", Value(noon), Value(noon), true},
        {"date-time a second off", Value(noon), Value(noon.addSecs(1)), false},
        {"date-time as text", Value(noon), Value(QStringLiteral("2026-03-01T12:00:00.250")), true},
        {"boolean and number", Value(true), Value(qint64(1)), true},
        {"boolean differs", Value(true), Value(false), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sameStoredValue(c.stored, c.client), c.same) << c.name;
}

TEST(ApplyStatement, QualifiedNames)
{
    // splitQualifiedName returns schema and name, with an empty schema when there is no dot; two
    // dots, quotes, spaces, a semicolon, a leading digit or empty text give no value.
    EXPECT_EQ(splitQualifiedName(QStringLiteral("MOSSBRIDGE.NW_CAR")),
              qMakePair(QStringLiteral("MOSSBRIDGE"), QStringLiteral("NW_CAR")));
    EXPECT_EQ(splitQualifiedName(QStringLiteral("nw_car")), qMakePair(QString(), QStringLiteral("nw_car")));
    for (const char *bad : {"a.b.c", "x; drop table y", "\"quoted\"", "", "a b", "1abc"})
        EXPECT_FALSE(splitQualifiedName(QString::fromLatin1(bad)).has_value()) << bad;
}

// The function's third field is isProcedure, and its argument modes "i" and "o" mark network_id as
// input and result as output.
TEST(CallStatement, FunctionsByArgumentNameProceduresByPosition)
{
    FunctionInfo f{QStringLiteral("mossbridge"), QStringLiteral("get_next_ctrl_num"), false,
                   {QStringLiteral("network_id"), QStringLiteral("result")},
                   {QStringLiteral("i"), QStringLiteral("o")}};
    wire::Call call;
    call.params = {{QStringLiteral("NETWORK_ID"), wire::Direction::In, wire::FieldType::Integer, qint64(3)},
                   {QStringLiteral("RESULT"), wire::Direction::Out, wire::FieldType::Integer, {}}};
    // A function call binds only the In parameter, by its catalogue name with "=>", and runs as a
    // select so the output comes back as a row; the Out parameter adds neither a parameter nor an
    // argument.
    const BoundStatement st = buildCall(f, call);
    EXPECT_EQ(st.sql, QByteArray("select * from \"mossbridge\".\"get_next_ctrl_num\"(\"network_id\" => $1)"));
    ASSERT_EQ(st.params.size(), 1);

    f.isProcedure = true;
    // As a procedure, arguments go by position, and the Out argument is written as a literal NULL
    // while the bound parameter count stays the same.
    EXPECT_EQ(buildCall(f, call).sql, QByteArray("call \"mossbridge\".\"get_next_ctrl_num\"($1, NULL)"));
}

TEST(Broadcast, CommaListReadsBackAsThreeItems)
{
    // Text, seconds and kind number are joined as three comma items. Plain text goes unquoted,
    // text holding a comma or quote is quoted with inner quotes doubled, and empty text is written
    // as "" so the list still reads back as three items.
    EXPECT_EQ(broadcastText(QStringLiteral("Hello"), 30, BroadcastKind::Message), QStringLiteral("Hello,30,0"));
    EXPECT_EQ(broadcastText(QStringLiteral("Back at 5, \"really\""), 0, BroadcastKind::Maintenance),
              QStringLiteral("\"Back at 5, \"\"really\"\"\",0,1"));
    EXPECT_EQ(broadcastText(QString(), 10, BroadcastKind::ForcedClose), QStringLiteral("\"\",10,2"));
    // parseBroadcastKind accepts a word or the kind's number; an unknown number gives no value.
    EXPECT_EQ(parseBroadcastKind(QStringLiteral("close")), BroadcastKind::ForcedClose);
    EXPECT_EQ(parseBroadcastKind(QStringLiteral("1")), BroadcastKind::Maintenance);
    EXPECT_FALSE(parseBroadcastKind(QStringLiteral("7")).has_value());
}

TEST(VinAnswer, ItemsTheCarEditorReads)
{
    // A valid VIN gives Code 0 together with model year and make items; a malformed one gives Code
    // -1 and no Make item at all.
    const wire::ParamList ok = vinAnswer(QStringLiteral("1HGCM82633A004352"), 2026);
    EXPECT_EQ(wire::findParam(ok, u"Code")->value.toInt(), 0);
    EXPECT_EQ(wire::findParam(ok, u"Model Year")->value.toText(), QStringLiteral("2003"));
    EXPECT_EQ(wire::findParam(ok, u"Make")->value.toText(), QStringLiteral("Honda"));
    const wire::ParamList bad = vinAnswer(QStringLiteral("XYZ"), 2026);
    EXPECT_EQ(wire::findParam(bad, u"Code")->value.toInt(), -1);
    EXPECT_EQ(wire::findParam(bad, u"Make"), nullptr);
}

TEST(ServerConfig, CommandLineOverridesTheConfigFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/appserver.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# settings\nport = 9300\ndb = dbname=x\nalternate = backup1:9201\nalternate = 10.0.0.2:9401\n"
            "compression = true\n");
    f.close();
    // Values from the file survive unless an argument names them again: port 9300 becomes 0,
    // --plain is added, and db and compression come from the file. The two "alternate" lines
    // accumulate into the numbered Count/Host/Port text.
    const ServerConfig c = ServerConfig::fromArguments(
        {QStringLiteral("appserver"), QStringLiteral("--config"), path, QStringLiteral("--port"),
         QStringLiteral("0"), QStringLiteral("--plain")});
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.db, QStringLiteral("dbname=x"));
    EXPECT_TRUE(c.plain);
    EXPECT_TRUE(c.compression);
    EXPECT_EQ(c.alternateConnectionsText(),
              QStringLiteral("Count=2\nHost1=backup1\nPort1=9201\nHost2=10.0.0.2\nPort2=9401"));
    // An unknown option and a port above 65535 both throw during parsing.
    EXPECT_THROW(ServerConfig::fromArguments({QStringLiteral("appserver"), QStringLiteral("--bogus"), QStringLiteral("1")}),
                 ConfigError);
    EXPECT_THROW(ServerConfig::fromArguments({QStringLiteral("appserver"), QStringLiteral("--port"), QStringLiteral("70000")}),
                 ConfigError);
    EXPECT_THROW(c.validateForServer(), ConfigError);  // no --db-network
}

TEST(ServerConfig, LoginWorkersFitTheMachineAndTheDatabasesConnections)
{
    struct Case
    {
        const char *setting;  // nullptr: not set
        int cores, room, workers;
    };
    // Worked rows: unset, a machine takes one worker per core but at least 4 and at most 32. The
    // result is then held to a quarter of the database room, with a floor of one: 16 cores with
    // room 40 gives 10, and 8 cores with room 2 gives 1. Room 0 means no limit, and a set value is
    // taken as it is.
    const Case cases[] = {
        {"6", 2, 287, 6},       // set: taken as it is
        {"6", 64, 2, 6},
        {nullptr, 2, 287, 4},   // a small machine keeps four
        {nullptr, 6, 287, 6},   // one per core
        {"0", 12, 287, 12},     // 0 is the same as not set
        {nullptr, 128, 287, 32},
        {nullptr, 16, 40, 10},  // three quarters of the room stay with the sessions
        {nullptr, 8, 2, 1},
        {nullptr, 8, 0, 8},     // the database's limit not known
    };
    for (const Case &c : cases) {
        QStringList arguments{QStringLiteral("appserver")};
        if (c.setting)
            arguments << QStringLiteral("--login-workers") << QString::fromLatin1(c.setting);
        EXPECT_EQ(ServerConfig::fromArguments(arguments).loginWorkerCount(c.cores, c.room), c.workers)
            << (c.setting ? c.setting : "-") << " " << c.cores << " " << c.room;
    }
    // A negative count is refused while parsing, not when the count is computed.
    EXPECT_THROW(ServerConfig::fromArguments({QStringLiteral("appserver"), QStringLiteral("--login-workers"),
                                              QStringLiteral("-1")}),
                 ConfigError);
}

// Free failures 3 per user and address, 6 per address; slots 1 s apart, doubling to 4 s;
// an attempt whose slot lies more than 8 s ahead is refused.
LoginGuard::Settings quickGuard()
{
    // forgetMs keeps its default, which the first LoginGuard test reads back through settings().
    LoginGuard::Settings s;
    s.freeUserFailures = 3;
    s.freeAddressFailures = 6;
    s.baseDelayMs = 1000;
    s.maxDelayMs = 4000;
    s.maxWaitMs = 8000;
    return s;
}

const QString kUser = QStringLiteral("TARN\\ADMIN");
const QString kAttacker = QStringLiteral("10.0.0.1");

// The first three failures are free, so admit keeps returning 0. Five parallel admits then take
// successive slots 1 s apart, and none waits on a failure of its own.
TEST(LoginGuard, GuessingStaysSlowAndFarSlotsAreRefusedAtOnce)
{
    LoginGuard guard(quickGuard());
    qint64 now = 1000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(guard.admit(kUser, kAttacker, now), 0);
        guard.failed(kUser, kAttacker, now);
    }
    // Parallel attempts share the slots; one that would wait past the limit is refused.
    QList<std::optional<qint64>> waits;
    for (int i = 0; i < 5; ++i)
        waits << guard.admit(kUser, kAttacker, now);
    EXPECT_EQ(waits, (QList<std::optional<qint64>>{0, 1000, 2000, 3000, 4000}));
    // These six failures bring the total to nine, which pushes the spacing to its 4 s ceiling.
    for (int i = 0; i < 6; ++i)
        guard.failed(kUser, kAttacker, now);
    // 9 failures: 4 s apart (the ceiling), and the queue reaches past 8 s.
    const auto next = guard.admit(kUser, kAttacker, now);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 5000);
    EXPECT_EQ(guard.admit(kUser, kAttacker, now), std::nullopt);
    // Failures are forgotten after a quiet while.
    now += guard.settings().forgetMs + 60000;
    EXPECT_EQ(guard.admit(kUser, kAttacker, now), 0);
}

TEST(LoginGuard, AnAttackHoldsUpNobodyAtAnAddressWithoutFailures)
{
    LoginGuard guard(quickGuard());
    for (int i = 0; i < 20; ++i)
        guard.failed(kUser, kAttacker, 1000);
    EXPECT_EQ(guard.admit(kUser, QStringLiteral("10.0.0.2"), 1000), 0);
    EXPECT_EQ(guard.admit(QStringLiteral("MOSB\\ADMIN"), QStringLiteral("10.0.0.2"), 1000), 0);
}

TEST(LoginGuard, AnAddressesFailuresSpareTheUsersWhoGotInThere)
{
    LoginGuard guard(quickGuard());
    const QString office = QStringLiteral("10.0.0.3");
    const QString regular = QStringLiteral("DEMO\\DEMO");
    const QString newcomer = QStringLiteral("MOSB\\VIEWER");
    // regular has already got in at the office before the failures arrive, which exempts it from
    // the address's count.
    guard.succeeded(regular, office, 1000);
    // Sixteen wrong logins of other names from the office.
    for (int i = 0; i < 16; ++i)
        guard.failed(QStringLiteral("NWST\\USER%1").arg(i % 4), office, 2000);
    EXPECT_EQ(guard.admit(regular, office, 2000), 0);
    // Someone new there waits for the address's slots; once in, no more.
    EXPECT_EQ(guard.admit(newcomer, office, 2000), 0);
    // The newcomer's first admit takes the slot of now; the second waits 4000, the address's
    // spacing at its ceiling.
    EXPECT_EQ(guard.admit(newcomer, office, 2000), 4000);
    guard.succeeded(newcomer, office, 6000);
    EXPECT_EQ(guard.admit(newcomer, office, 6000), 0);
    // A failure of that user there takes the exemption back.
    guard.failed(newcomer, office, 7000);
    // value_or(1) makes a refusal, which is nullopt, count as greater than zero too, so either a
    // wait or a refusal passes.
    EXPECT_GT(guard.admit(newcomer, office, 7000).value_or(1), 0);
    // A success clears the user's own failures at that address.
    for (int i = 0; i < 5; ++i)
        guard.failed(kUser, office, 8000);
    EXPECT_NE(guard.admit(kUser, office, 8000), 0);
    guard.succeeded(kUser, office, 9000);
    EXPECT_EQ(guard.admit(kUser, office, 9000), 0);
}

TEST(LoginGuard, WhatItHoldsStaysBoundedWhateverThePeersSend)
{
    LoginGuard guard(quickGuard());
    // Failures of ever new long names from ever new addresses, within the time they are kept.
    const QString longName = QString(5000, u'x');
    // Three times the entry limit, each with its own name and an address built from the bits of i,
    // with the clock moving 1 ms per failure so that the oldest entries are the ones dropped.
    const int flood = 3 * int(LoginGuard::kMaxEntries);
    for (int i = 0; i < flood; ++i)
        guard.failed(longName + QString::number(i), QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255),
                     1000 + i);
    // Entries stay within twice the limit, and the characters held stay under a bound set by
    // kMaxEntries and kMaxUserChars, however long the names sent.
    EXPECT_LE(guard.entries(), 2 * LoginGuard::kMaxEntries);
    EXPECT_LE(guard.nameChars(), LoginGuard::kMaxEntries * (LoginGuard::kMaxUserChars + 20));
    // The latest guesser is still slowed down (its next attempt takes the slot of now, the
    // one after it waits): the oldest entries made the room.
    for (int i = 0; i < 10; ++i)
        guard.failed(kUser, kAttacker, 1000 + flood);
    EXPECT_EQ(guard.admit(kUser, kAttacker, 1000 + flood), 0);
    EXPECT_GT(guard.admit(kUser, kAttacker, 1000 + flood).value_or(1), 0);

    // Refusals without a name worth keeping count against their address alone.
    const qsizetype held = guard.entries();
    const QString garbage = QStringLiteral("10.200.0.1");
    for (int i = 0; i < 8; ++i)
        guard.failed(QString(), garbage, 2000 + flood);
    EXPECT_LE(guard.entries(), held + 1);
    EXPECT_EQ(guard.admit(QStringLiteral("DEMO\\DEMO"), garbage, 2000 + flood), 0);
    EXPECT_GT(guard.admit(QString(), garbage, 2000 + flood).value_or(1), 0);
}

}  // namespace
