// Rewritten client statements run on the real schema as a network session and give the
// results the client relies on.

#include "harness/harness.h"
#include "server/dialect/rewriter.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

using fk::test::Harness;
using fk::test::PgConnection;

namespace {

// Fixture shared by every test below. The harness comes first, and each test then talks to the
// database through m_db, a session opened for one network, so every rewritten statement sees only
// what that network may see.
class DialectOnPostgres : public ::testing::Test
{
protected:
    // The connection is opened here rather than in a member initializer because it needs conninfo
    // from m_harness. This runs before each test body, so each test starts on a fresh session.
    void SetUp() override
    {
        m_db = std::make_unique<PgConnection>(m_harness.networkConninfo(QStringLiteral("mossbridge_net_tarn")));
    }

    // Rewrites and runs an Oracle-dialect statement with named parameter values.
    QList<QStringList> run(const QString &oracleSql, const QHash<QString, QString> &values = {})
    {
        // rewrite() gives back PostgreSQL text plus the list of placeholder names. Values are
        // appended in that list's order, so that order decides which positional parameter each
        // value binds to.
        const dialect::Rewritten r = dialect::rewrite(oracleSql);
        QStringList params;
        for (const QString &name : r.parameters) {
            // Names are looked up case-sensitively in the QHash. A missing name fails the test but
            // does not stop it: QHash::value then yields a null QString, which is still appended,
            // so the parameter count stays right.
            EXPECT_TRUE(values.contains(name)) << name.toStdString();
            params << values.value(name);
        }
        // Rows come back as text. Every comparison in these tests is therefore made on strings
        // such as "t", "0" or "15.00", not on typed values.
        return m_db->query(r.sql, params);
    }

    // Returns the first column of the first row. QList::value returns a default-constructed value
    // when out of range, so an empty result gives a null QString instead of crashing.
    QString one(const QString &oracleSql, const QHash<QString, QString> &values = {})
    {
        return run(oracleSql, values).value(0).value(0);
    }

    // Declared before m_db, so it is destroyed after it; the connection never outlives the harness
    // that described it.
    Harness m_harness;
    // Owned here, and replaced in each SetUp because the fixture object is built anew per test.
    std::unique_ptr<PgConnection> m_db;
};

// The car editor's query uses Oracle (+) outer joins: o and p are optional, so a car without a
// filing entity or a pool must still come back as exactly one row.
TEST_F(DialectOnPostgres, CarEditorQueryKeepsCarsWithoutFilingEntityOrPool)
{
    // The pool name chain is joined with ||, so a pool-less car exercises the rewritten,
    // NULL-as-empty concatenation.
    const QString sql = QStringLiteral(
        "select a.*, o.vendor_id, p.pool_name || '  -  ' ||  p.pool_city ||  ','  || p.pool_state pool_full_name\n"
        "from nw_assignment a, nw_orgbox o, nw_pool p\nwhere a.id = :key and a.filing_id = o.id (+)\n"
        "and p.id (+) = a.pool_id ");
    // Reference values come from the harness's own schema-qualified PostgreSQL. The candidates are
    // the first three cars without a pool and the first three with one; only those whose origin
    // network is TARN are kept. concat() skips NULL parts, so for a car with no pool the expected
    // full name is "  -  ,".
    const auto cars = m_harness.query(QStringLiteral(
        "select a.id, a.pool_id is null, f.vendor_id, concat(p.pool_name, '  -  ', p.pool_city, ',', p.pool_state) "
        "from mossbridge.nw_assignment a join mossbridge.nw_network n on n.id = a.origin_network_id "
        "left join mossbridge.nw_orgbox f on f.id = a.filing_id left join mossbridge.nw_pool p on p.id = a.pool_id "
        "where n.code = 'TARN' and a.id in ((select id from mossbridge.nw_assignment where pool_id is null order by id limit 3) "
        "union all (select id from mossbridge.nw_assignment where pool_id is not null order by id limit 3)) order by a.id"));
    // At least two cars are needed for the bare and pooled kinds both to be possible; the flags
    // checked at the end demand one of each.
    ASSERT_GE(cars.size(), 2);
    bool sawBare = false, sawPooled = false;
    for (const QStringList &car : cars) {
        // The car id, as text, is bound to :key.
        const auto rows = run(sql, {{QStringLiteral("key"), car[0]}});
        ASSERT_EQ(rows.size(), 1) << car[0].toStdString();
        // Columns are found by name because a.* makes their positions depend on the table. A name
        // that is absent gives index -1, and QStringList::value(-1) is an empty string, so the
        // comparison fails visibly.
        const QStringList columns = m_db->columns();
        const QString vendor = rows[0].value(int(columns.indexOf(QStringLiteral("vendor_id"))));
        const QString full = rows[0].value(int(columns.indexOf(QStringLiteral("pool_full_name"))));
        // The vendor comes through the optional o join: when the car has no filing entity, both
        // sides are empty.
        EXPECT_EQ(vendor, car[2]);
        EXPECT_EQ(full, car[3]);
        (car[1] == QLatin1String("t") ? sawBare : sawPooled) = true;
    }
    // Both kinds of car must have been seen. Otherwise only one side of the (+) handling was
    // exercised.
    EXPECT_TRUE(sawBare);
    EXPECT_TRUE(sawPooled);
}

// Three outer-joined lookups on the same car table. Any of network, filing entity or pool may be
// missing, and no car may be dropped or repeated.
TEST_F(DialectOnPostgres, ReportOuterJoinsReturnEveryVisibleCar)
{
    const auto rows = run(QStringLiteral(
        "select c.id, n.code, f.name, p.pool_name from nw_assignment c,nw_network n,nw_orgbox f,nw_pool p "
        "where n.id(+)=c.network_id and f.id(+)=c.filing_id and p.id(+)=c.pool_id order by c.id"));
    // The expected count is read on the same session and without rewriting, so both sides see the
    // same set of visible cars.
    EXPECT_EQ(QString::number(rows.size()), m_db->query(QStringLiteral("select count(*) from nw_assignment")).value(0).value(0));
}

// The login path: find the app, find the user with its role, then load security rules for everyone
// and for that user.
TEST_F(DialectOnPostgres, LoginQueriesFindTheUserAndTheRules)
{
    // Upper() on both sides makes the lower-case name match whatever case the stored app name has.
    // The \r\n line breaks are kept as the client sends them.
    const QString app = one(QStringLiteral("Select * \r\nfrom APPS\r\nWhere Upper(AppName) = Upper(:AppName)"),
                            {{QStringLiteral("AppName"), QStringLiteral("fendrake")}});
    // The first column of the matched APPS row is used below as the app id. An empty value means
    // no app matched, and the remaining steps would be meaningless.
    ASSERT_FALSE(app.isEmpty());
    // A four-way inner join through App_Access. The user name is sent upper-cased and the domain
    // lower-case, so each Upper() comparison is what lets them match.
    const auto user = run(QStringLiteral(
        "  Select U.*, R.ID As RoleID, R.Role, R.Tabs, R.External As RoleExternal\r\n"
        "from App_Users U, App_Roles R, Apps A, App_Access AA\r\nWhere A.ID=:AppID\r\nAnd A.ID = AA.AppID\r\n"
        "And U.ID = AA.UserID\r\nAnd R.ID = AA.RoleID\r\nAnd Upper(U.UserName)=Upper(:UserName)\r\n"
        "And Upper(U.LoginDomain)=Upper(:LoginDomain)"),
                          {{QStringLiteral("AppID"), app},
                           {QStringLiteral("UserName"), m_harness.user(QStringLiteral("tarn_clerk")).toUpper()},
                           {QStringLiteral("LoginDomain"), QStringLiteral("tarn")}});
    // Exactly one row: the clerk has one access entry for this app.
    ASSERT_EQ(user.size(), 1);
    // PostgreSQL folds unquoted aliases to lower case, so RoleID and Role come back as "roleid"
    // and "role", and are looked up under those names.
    const QStringList columns = m_db->columns();
    EXPECT_EQ(user[0].value(int(columns.indexOf(QStringLiteral("role")))), QStringLiteral("Clerk"));
    const QString userId = user[0].value(int(columns.indexOf(QStringLiteral("id"))));
    const QString roleId = user[0].value(int(columns.indexOf(QStringLiteral("roleid"))));

    // :UserID = 0 selects every rule of the app. Otherwise a rule's UserID may hold either the
    // user's own id or the id of a role granted to that user through App_Access. The same
    // placeholder appears three times.
    const QString rules = QStringLiteral(
        "Select distinct AppID, UserID, Form, Control, Value, FormMode \r\nFrom App_Security\r\nWhere AppID = :AppID \r\n"
        " and ((:UserID = 0) or (UserID = :UserID) or (UserID in (select RoleID from App_Access where UserID = :UserID))) ");
    // Run once with 0 and once with the real user id. The unfiltered set must be strictly larger.
    const auto all = run(rules, {{QStringLiteral("AppID"), app}, {QStringLiteral("UserID"), QStringLiteral("0")}});
    const auto mine = run(rules, {{QStringLiteral("AppID"), app}, {QStringLiteral("UserID"), userId}});
    EXPECT_GT(all.size(), mine.size());
    // Column 1 is UserID.
    QSet<QString> owners;
    for (const auto &row : mine)
        owners << row[1];
    // The owners must be exactly the user and its role, so both must own at least one rule and
    // nothing else may leak in.
    EXPECT_EQ(owners, (QSet<QString>{userId, roleId}));
}

// The data module's login datasets and the security editor's queries, as the client sends them.
TEST_F(DialectOnPostgres, LoginDatasetsOpen)
{
    // Read through the harness, which uses schema-qualified names, rather than through the network
    // session under test.
    const QString app = m_harness.query(QStringLiteral("select id from mossbridge.apps where appname = 'Fendrake'")).value(0).value(0);
    // Both "appid" and "AppID" are given because lookup is case-sensitive and the datasets spell
    // the name both ways. Entries a statement does not use are ignored, since run() reads only the
    // names the rewriter reports.
    const QHash<QString, QString> values{{QStringLiteral("appid"), app},
                                         {QStringLiteral("AppID"), app},
                                         {QStringLiteral("logindomain"), QStringLiteral("tarn")},
                                         {QStringLiteral("domain_name"), QStringLiteral("TARN")}};
    // One dataset the client opens at login or in the security editor, paired with a query giving
    // its expected row count.
    struct Dataset
    {
        // Shown by SCOPED_TRACE, so a failure names the dataset.
        const char *name;
        QString sql;
        QString check; // superuser query giving the expected row count
    };
    // Some checks are constants: "select 1" means exactly one TARN network row, and "select 3"
    // means three orgbox types. qryUsers is checked against every row of app_access, so the
    // session's rows for this app must add up to that whole table.
    const Dataset datasets[] = {
        {"qryAppUsers",
         QStringLiteral("Select * from vw_hw_application_users \nwhere appid = :appid and enabled = 1 and upper(logindomain) = "
                        "upper(:logindomain)\norder by fullname "),
         QStringLiteral("select count(*) from mossbridge.app_users u join mossbridge.app_access a on a.userid = u.id "
                        "where u.logindomain = 'TARN' and u.enabled = 1")},
        {"qryNetwork", QStringLiteral("select * \nfrom nw_network \nwhere code = upper( :logindomain)"),
         QStringLiteral("select 1")},
        {"qryOrgBoxType", QStringLiteral("select id, upper(name) name\nfrom nw_orgbox_type\norder by id"),
         QStringLiteral("select 3")},
        {"qryScanOptions",
         QStringLiteral("select * from qv_string\nwhere stringtype = 32 and skey = :domain_name\norder by sdesc"),
         QStringLiteral("select count(*) from mossbridge.qv_string where stringtype = 32 and skey = 'TARN'")},
        {"adsDamage", QStringLiteral("select * from cardamage order by upper(name)"),
         QStringLiteral("select count(*) from mossbridge.cardamage")},
        {"qryUsers",
         QStringLiteral("Select U.ID, U.UserName As Name, AA.RoleID As RoleID\nFrom  App_Users U, App_Access AA\n"
                        "Where APPID=:AppID\nAnd AA.UserID=U.ID\nAnd AA.AppID=:AppID"),
         QStringLiteral("select count(*) from mossbridge.app_access")},
        {"qryRoles", QStringLiteral("Select R.ID, R.Role As Name, R.Tabs\nFrom App_Roles R\nWhere R.AppID=:AppID"),
         QStringLiteral("select count(*) from mossbridge.app_roles")},
        {"qrySubRoles",
         QStringLiteral("Select S.ID, S.Role As Name, S.Parent_Role\nFrom App_Roles R, App_SubRoles S\n"
                        "Where R.AppID=:AppID\nand S.Parent_Role = R.ID"),
         QStringLiteral("select count(*) from mossbridge.app_subroles")},
    };
    // Each dataset must open non-empty, and its row count must match the harness's count exactly.
    for (const Dataset &d : datasets) {
        SCOPED_TRACE(d.name);
        const auto rows = run(d.sql, values);
        EXPECT_FALSE(rows.isEmpty());
        EXPECT_EQ(QString::number(rows.size()), m_harness.query(d.check).value(0).value(0));
    }
    // qryNetwork is run again because columns() describes only the last query, which after the
    // loop is qrySubRoles.
    const auto network = run(QStringLiteral("select * \nfrom nw_network \nwhere code = upper( :logindomain)"), values);
    const QStringList columns = m_db->columns();
    // select * must expose these columns of nw_network under their plain lower-case names.
    for (const char *column : {"id", "code", "fax_suffix", "file_begin_label", "qv_pool_id", "base_url"})
        EXPECT_TRUE(columns.contains(QLatin1String(column))) << column;
    EXPECT_EQ(network.value(0).value(int(columns.indexOf(QStringLiteral("code")))), QStringLiteral("TARN"));
}

// The client's ||: a NULL part joins as empty text; the whole is NULL only where nothing is
// joined. Where no part is NULL the result is PostgreSQL's own ||.
TEST_F(DialectOnPostgres, ConcatenationTakesNullAsEmptyText)
{
    // A null QString stands for SQL NULL. QStringLiteral("") is not null, which keeps "NULL" and
    // "empty text" apart in the expectations.
    const QString null;
    struct Case
    {
        const char *expression;
        QString param;     // the value of :p
        QString expected;  // a null string: NULL
    };
    // Worked cases: '' || '' gives NULL because nothing non-empty is joined, and '' || null
    // likewise. 'x' || 1.50 || 'y' || 7 * 3 multiplies first and keeps the literal's scale, giving
    // x1.50y21. A NULL :p inside 'pre' || :p || '%' simply drops out, giving pre%.
    const Case cases[] = {
        {"'a' || null || 'b'", {}, QStringLiteral("ab")},
        {"null || null", {}, null},
        {"'' || null", {}, null},
        {"'' || ''", {}, null},
        {"2019 || ' ' || 'HONDA' || ' ' || null", {}, QStringLiteral("2019 HONDA ")},
        {"'x' || 1.50 || 'y' || 7 * 3", {}, QStringLiteral("x1.50y21")},
        {"'pre' || :p || '%'", null, QStringLiteral("pre%")},
        {"'pre' || :p || '%'", QStringLiteral("ab"), QStringLiteral("preab%")},
        {":p || null", null, null},
        {"nvl(null || null, 'none')", {}, QStringLiteral("none")},
        {"upper('a' || null) || lower(null || 'B')", {}, QStringLiteral("Ab")},
        {"'d' || trunc(to_date('2026-01-05', 'YYYY-MM-DD'))", {}, {}},
        {"case when 1 = 1 then 'c' end || (select 'q' from dual where 1 = 0)", {}, QStringLiteral("c")},
    };
    // Each case is wrapped as a select from dual and rewritten on its own, so one case cannot
    // affect the next.
    for (const Case &c : cases) {
        const QString expression = QString::fromLatin1(c.expression);
        SCOPED_TRACE(expression.toStdString());
        // The alias x gives the expression a column name.
        const dialect::Rewritten r = dialect::rewrite(QStringLiteral("select ") + expression + QStringLiteral(" x from dual"));
        // Only :p occurs in these expressions, so every placeholder the rewriter reports gets the
        // case's single value.
        QStringList params;
        for (int i = 0; i < r.parameters.size(); ++i)
            params << c.param;
        const QString got = m_db->query(r.sql, params).value(0).value(0);
        // The date case has no NULL part. Its expected text is taken from the server's own || on
        // the unrewritten statement, so the test does not depend on how the server prints a date.
        if (QByteArray(c.expression).contains("to_date")) {
            // No NULL part: the same text as PostgreSQL's own ||.
            EXPECT_EQ(got, m_db->query(QStringLiteral("select 'd' || trunc(to_date('2026-01-05', 'YYYY-MM-DD'))"))
                               .value(0).value(0));
            continue;
        }
        // QString's == treats null and empty as equal, so null-ness is checked separately;
        // otherwise a NULL result would pass where "" was expected, and the reverse.
        EXPECT_EQ(got.isNull(), c.expected.isNull()) << got.toStdString();
        EXPECT_EQ(got, c.expected);
    }

    // In a condition: the chain is compared whole.
    EXPECT_EQ(one(QStringLiteral("select count(*) from dual where 'a' || null = 'a'")), QStringLiteral("1"));
    // null || null must stay NULL for IS NULL to hold, making the count 1.
    EXPECT_EQ(one(QStringLiteral("select count(*) from dual where null || null is null")), QStringLiteral("1"));
}

// Every write runs inside one transaction that is rolled back at the end, so the shared data is
// left as it was.
TEST_F(DialectOnPostgres, WritesWithSequencesSysdateAndEmptyText)
{
    m_db->exec(QStringLiteral("begin"));
    // Oracle's seq.nextval from dual must map to a sequence call; two calls in a row must
    // increase.
    const qlonglong first = one(QStringLiteral("select seq_nw_assignment.nextval nextid from dual")).toLongLong();
    const qlonglong second = one(QStringLiteral("select seq_nw_assignment.nextval nextid from dual")).toLongLong();
    EXPECT_GT(second, first);

    // min(id) picks a car that exists for this session. The query is plain PostgreSQL and is not
    // rewritten.
    const QString car = m_db->query(QStringLiteral("select min(id) from nw_assignment")).value(0).value(0);
    // The id is spliced into the text, so this statement has no parameters. trunc(sysdate) must
    // yield today's date with no time part.
    run(QStringLiteral("update nw_assignment Set action_pending=0, closed_date=trunc(sysdate) Where id=") + car);
    // The boolean closed_date = current_date reads back as "t", and action_pending reads back as
    // "0".
    EXPECT_EQ(m_db->query(QStringLiteral("select closed_date = current_date, action_pending from nw_assignment where id = $1"),
                          {car}),
              (QList<QStringList>{{QStringLiteral("t"), QStringLiteral("0")}}));

    // A '' literal for username in an insert.
    run(QStringLiteral("insert into nw_assignment_comment (assignment_id, user_id, added_date, username, cmts) "
                       "values (:car, 7, sysdate, '', 'empty user')"),
        {{QStringLiteral("car"), car}});
    // The comment's username is expected to be stored as empty text, not NULL.
    EXPECT_EQ(one(QStringLiteral("select count(*) from nw_assignment_comment where cmts = 'empty user' and username = ''")),
              QStringLiteral("1"));
    // An '' assigned by update to text_status is expected to read back as NULL.
    run(QStringLiteral("update nw_assignment set text_status = '' where id = :id"), {{QStringLiteral("id"), car}});
    EXPECT_TRUE(m_db->query(QStringLiteral("select text_status from nw_assignment where id = $1"), {car}).value(0).value(0).isNull());

    // FileType and DirPrefix are passed as null QStrings. Many placeholders are mixed with sysdate
    // in one values list.
    run(QStringLiteral("insert into app_scanned_images (app_name,domain_name,user_name,action,car_id,file_type,file_name,  "
                       "file_size,directory,directory_prefix,action_date) values (:ProgName,:Domain,:UserName,:Oper,:CarID,"
                       ":FileType,:FileName,  :FileSize,:Directory,:DirPrefix,sysdate)"),
        {{QStringLiteral("ProgName"), QStringLiteral("FENDRAKE")}, {QStringLiteral("Domain"), QStringLiteral("TARN")},
         {QStringLiteral("UserName"), QStringLiteral("ADMIN")}, {QStringLiteral("Oper"), QStringLiteral("ADD")},
         {QStringLiteral("CarID"), car}, {QStringLiteral("FileType"), QString()},
         {QStringLiteral("FileName"), QStringLiteral("A.JPG")}, {QStringLiteral("FileSize"), QStringLiteral("12")},
         {QStringLiteral("Directory"), QStringLiteral("FENDRAKE.CARPHOTOS")}, {QStringLiteral("DirPrefix"), QString()}});
    // The null FileType is expected to be stored as empty text, so file_type = '' finds the row.
    EXPECT_EQ(one(QStringLiteral("select count(*) from app_scanned_images where car_id = :c and file_type = ''"),
                  {{QStringLiteral("c"), car}}),
              QStringLiteral("1"));
    // Also undoes the sequence calls' effect on visible rows; the sequences themselves are not
    // reset by a rollback.
    m_db->exec(QStringLiteral("rollback"));
}

// The Active tab's list with the partner car's release date, and linking a partner car.
TEST_F(DialectOnPostgres, ActiveTabAndPartnerLink)
{
    // %1 takes the security filter and %2 an extra filter. Three scalar subqueries correlate on
    // the view's columns, one of them reaching the cars table.
    const QString listSql = QStringLiteral(
        "Select VW_NW_ACTIVE.*,\n(select charges_done from nw_assignment\n where id = VW_NW_ACTIVE.id) as charges_done,\n"
        "(select sum(amount) from nw_assignment_charge\n where assignment_id = VW_NW_ACTIVE.id) as total_charges,\n"
        "(select C.vehiclerelease_date from cars C\n where C.carid = VW_NW_ACTIVE.qv_carid) as qv_release_date\n"
        "from VW_NW_ACTIVE\nwhere %1 and %2");
    // The network id is read through the harness so the filter below can name it literally.
    const QString tarn = m_harness.query(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'")).value(0).value(0);
    // QString::arg replaces every %1 here, so the id lands in both comparisons.
    const QString security = QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(tarn);
    // Multi-argument arg fills %1 and %2 in one pass, so text already inserted is not rescanned.
    run(listSql.arg(security, QStringLiteral("(1=1)")));
    EXPECT_FALSE(m_db->columns().isEmpty());
    // Only the shape is checked: the subquery alias must survive as a column name.
    EXPECT_TRUE(m_db->columns().contains(QStringLiteral("qv_release_date")));

    // A partner car is a cars row with qa_status 2. If none is visible, one() returns a null
    // string and the test stops.
    const QString partner = one(QStringLiteral("select min(carid) from cars where qa_status = 2"));
    const QString car = m_db->query(QStringLiteral("select min(id) from nw_assignment")).value(0).value(0);
    ASSERT_FALSE(partner.isEmpty());
    // Linking writes both directions, cars to assignment and assignment to cars, inside a
    // transaction that is rolled back.
    m_db->exec(QStringLiteral("begin"));
    // The seeded partner car's VIN starts with this prefix, which confirms the right row was
    // found.
    EXPECT_EQ(one(QStringLiteral("select vin from cars where carid=%1").arg(partner)).left(10), QStringLiteral("PARTNERVIN"));
    run(QStringLiteral("update cars set nw_assignment_id = %1 where carid = %2").arg(car, partner));
    run(QStringLiteral("update nw_assignment set qv_carid = %1 where id = %2").arg(partner, car));
    // The same correlated IN test the client uses to tell that a car has a linked partner.
    EXPECT_EQ(one(QStringLiteral("select count(*) from nw_assignment where id = %1 and qv_carid in (select C.carid from cars C "
                                 "where C.nw_assignment_id is not null and C.qa_status=2)")
                      .arg(car)),
              QStringLiteral("1"));
    // The invoice date is stamped only where it is still NULL, so a second run leaves an earlier
    // stamp alone.
    run(QStringLiteral("update cars set date_invoice_received=sysdate where carid=%1 and date_invoice_received is null").arg(partner));
    EXPECT_EQ(one(QStringLiteral("select count(*) from cars where carid = %1 and date_invoice_received is not null").arg(partner)),
              QStringLiteral("1"));
    m_db->exec(QStringLiteral("rollback"));

    // Another network's partner cars stay out of reach.
    PgConnection nwst(m_harness.networkConninfo(QStringLiteral("mossbridge_net_nwst")));
    // The other network's session is expected to update no row, because it cannot reach this
    // partner car.
    EXPECT_EQ(nwst.exec(QStringLiteral("update cars set nw_assignment_id = null where carid = $1"), {partner}), 0);
}

// The invoice reports' statements: nested subqueries, six outer-joined tables, an inner
// condition on an outer-joined table and dates as To_Date texts.
TEST_F(DialectOnPostgres, InvoiceReportStatements)
{
    // All visible car ids are packed into one comma list for the IN (...) below.
    const auto cars = m_db->query(QStringLiteral("select string_agg(id::text, ',' order by id), count(*) from nw_assignment"));
    const QString ids = cars.value(0).value(0);
    // An empty list would make IN () invalid, so the test stops early.
    ASSERT_FALSE(ids.isEmpty());
    // ch is outer-joined, yet ch_type.id = ch.charge_type has no (+). That condition turns the
    // charges join back into an inner one, exactly as Oracle reads it.
    const QString charges = QStringLiteral(
        "    select c.*,    n.name as network_name,n.address as network_address,n.city as network_city,    n.state as network_state,"
        "n.zip as network_zip,n.phone as network_phone,n.fax as network_fax,    f.name as filing_name,f.company_name as "
        "filing_company_name,f.address1 as filing_address1,    f.address2 as filing_address2,f.city as filing_city,f.state as "
        "filing_state,f.zip as filing_zip,    f.phone as filing_phone,f.fax as filing_fax,    a.name as adjuster_name,    "
        "p.pool_name as pool_name,    d.loss_code,d.loss_code_full,    ch_type.typedesc as charge_desc,ch.charge_text as "
        "charge_text,ch.amount as charge_amount,    (select sum(amount) from nw_assignment_charge     where charge_type = 5 "
        "and  assignment_id = c.id) as advance_charges_total,    (select sum(amount) from nw_assignment_charge     where "
        "charge_type = 6 and  assignment_id = c.id) as pool_charges_total,    (select sum(amount) from nw_assignment_charge     "
        "where charge_type = 7 and  assignment_id = c.id) as network_charges_total,    (select sum(amount) from "
        "nw_assignment_charge     where assignment_id = c.id) as all_charges_total,    (select sum(amount) from nw_check     "
        "where assignment_id = c.id and incoming = 1) as advance_payment_incoming_total,    (select sum(amount) from nw_check"
        "     where assignment_id = c.id and incoming = 0) as advance_payment_outgoing_total    from nw_assignment c,nw_network "
        "n,nw_orgbox f,nw_orgbox a,nw_pool p,    vw_nw_loss_codes d,nw_assignment_charge ch,qv_string_type ch_type    where "
        "n.id(+)=c.network_id    and f.id(+)=c.filing_id    and a.id(+)=c.adjuster_id    and p.id(+)=c.pool_id    and "
        "d.id(+)=c.id    and ch.assignment_id(+)=c.id    and ch_type.id=ch.charge_type    and c.id in (%1)    order by "
        "c.id,ch.charge_type,ch.charge_text");
    const auto lines = run(charges.arg(ids));
    // One line per charge with a known type; the inner condition on the outer-joined
    // charges drops cars without any, as Oracle does.
    EXPECT_EQ(QString::number(lines.size()),
              m_db->query(QStringLiteral("select count(*) from nw_assignment_charge ch join qv_string_type t on t.id = ch.charge_type"))
                  .value(0).value(0));
    // Guards against the expected count being zero, which would make the equality above say
    // nothing.
    EXPECT_GT(lines.size(), 0);

    // The vendor of the first car handled by its own origin network.
    const QString vendor = m_db->query(QStringLiteral("select f.vendor_id from nw_assignment c join nw_orgbox f on f.id = c.filing_id "
                                                      "where c.network_id = c.origin_network_id order by c.id limit 1"))
                               .value(0).value(0);
    ASSERT_FALSE(vendor.isEmpty());
    // decode(nvl(final_invoice_type,0),0,…) takes the first formula when the type is NULL or 0:
    // all charges minus sale amount minus incoming payments. Any other type leaves the sale amount
    // out. Dates arrive as 'DD-MON-YYYY' texts with month names in mixed case.
    const QString statistics = QStringLiteral(
        "select RR.* from (select R.*, decode(nvl(R.final_invoice_type,0),0,R.all_charges_total-R.sale_amount-"
        "R.advance_payment_incoming_total, R.all_charges_total-R.advance_payment_incoming_total) as fin_result from (select c.*, "
        "n.name as network_name,n.address as network_address,n.city as network_city, n.state as network_state,n.zip as "
        "network_zip,n.phone as network_phone,n.fax as network_fax, f.name as filing_name,f.company_name as filing_company_name,"
        "f.address1 as filing_address1, f.address2 as filing_address2,f.city as filing_city,f.state as filing_state,f.zip as "
        "filing_zip, f.phone as filing_phone,f.fax as filing_fax, a.name as adjuster_name, p.pool_name as pool_name, "
        "d.loss_code,d.loss_code_full, (select sum(amount) from nw_assignment_charge  where charge_type = 5 and  assignment_id = "
        "c.id) as advance_charges_total, (select sum(amount) from nw_assignment_charge  where charge_type = 6 and  assignment_id "
        "= c.id) as pool_charges_total, (select sum(amount) from nw_assignment_charge  where charge_type = 7 and  assignment_id "
        "= c.id) as network_charges_total, (select sum(amount) from nw_assignment_charge  where assignment_id = c.id) as "
        "all_charges_total, (select sum(amount) from nw_check  where assignment_id = c.id and incoming = 1) as "
        "advance_payment_incoming_total, (select sum(amount) from nw_check  where assignment_id = c.id and incoming = 0) as "
        "advance_payment_outgoing_total from nw_assignment c,nw_network n,nw_orgbox f,nw_orgbox a,nw_pool p,vw_nw_loss_codes d "
        "where n.id(+)=c.network_id and f.id(+)=c.filing_id and a.id(+)=c.adjuster_id and p.id(+)=c.pool_id and d.id(+)=c.id "
        "and c.filing_id in (select orgbox_id from vw_nw_vendor_orgbox where vendor_id=%1) and c.BUYER_DATE between "
        "to_date('%2','DD-MON-YYYY') and to_date('%3','DD-MON-YYYY') ) R) RR order by RR.claim_num,RR.ctrl_num");
    // The buyer date and sale amount are set only inside this transaction.
    m_db->exec(QStringLiteral("begin"));
    // The chosen day falls inside the December range queried next, for every car filed by this
    // vendor's orgboxes.
    m_db->exec(QStringLiteral("update nw_assignment set buyer_date = date '2026-12-10', sale_amount = 500 "
                              "where filing_id in (select id from nw_orgbox where vendor_id = $1)"),
               {vendor});
    // 'Dec' and 'DEC' are both used, so month names must match regardless of case.
    const auto sold = run(statistics.arg(vendor, QStringLiteral("01-Dec-2026"), QStringLiteral("31-DEC-2026")));
    // Every car of the vendor must be reported, since all now have a December buyer date.
    EXPECT_EQ(QString::number(sold.size()),
              m_db->query(QStringLiteral("select count(*) from nw_assignment where filing_id in "
                                         "(select id from nw_orgbox where vendor_id = $1)"),
                          {vendor}).value(0).value(0));
    EXPECT_GT(sold.size(), 0);
    // A range in another year must match none of them.
    EXPECT_TRUE(run(statistics.arg(vendor, QStringLiteral("01-Jan-2025"), QStringLiteral("31-Jan-2025"))).isEmpty());
    m_db->exec(QStringLiteral("rollback"));
}

// The reports' decodes: a number compared with integer literals, and a division in a branch
// that is not taken.
TEST_F(DialectOnPostgres, DecodeOfNumbersTakesOneBranch)
{
    // Worked traces. For service 30: not 15, not 0, so greatest(15,10) = 15, and 500/1000*100 =
    // 50. For service 15 the result is 0, and since actual_value is 0 the division 700/0 is never
    // evaluated. For service 0: a NULL sale gives sign(NULL) = NULL, which falls to the default 1.
    // For service 8: greatest(4,10) = 10 and 600/400*100 = 150.
    const auto rows = run(QStringLiteral(
        "select x.service_amount, decode(x.service_amount, 15, 0, 0, 15, greatest(x.service_amount/2,10)) as amount, "
        "trunc(decode(nvl(x.actual_value,0), 0, 0, nvl(x.sale_amount, 0)/nvl(x.actual_value, 0) * 100), 2) as retention, "
        "decode(sign(x.sale_amount - 600),-1,-1,1) as los_profit "
        "from (select 30.00 service_amount, 1000 actual_value, 500.00 sale_amount from dual union all "
        "select 15.00, 0, 700.00 from dual union all select 0, null, null from dual union all "
        "select 8.00, 400, 600.00 from dual) x order by 1"));
    // Rows are ordered by service_amount. The division branch keeps PostgreSQL's numeric scale,
    // hence "15.0000000000000000", while constant branches print as plain integers.
    EXPECT_EQ(rows, (QList<QStringList>{{"0", "15", "0.00", "1"},
                                        {"8.00", "10", "150.00", "1"},
                                        {"15.00", "0", "0.00", "1"},
                                        {"30.00", "15.0000000000000000", "50.00", "-1"}}));
}

TEST_F(DialectOnPostgres, TitleDatesMarkedAndCleared)
{
    // The target car is the lowest id this session can see.
    const QString car = m_db->query(QStringLiteral("select min(id) from nw_assignment")).value(0).value(0);
    // The multi-column form SET (a, b) = (SELECT … FROM dual); %3 is the car id spliced in as a
    // literal.
    const QString sql = QStringLiteral("update nw_assignment set (%1) = (select %2 from dual) where id = %3");
    m_db->exec(QStringLiteral("begin"));
    // to_date with one argument must accept the client's default DD-Mon-YYYY text.
    run(sql.arg(QStringLiteral("title_state_sent_date,title_pool_sent_date"),
                QStringLiteral("trunc(to_date('14-Dec-2026')),trunc(to_date('15-Dec-2026'))"), car));
    EXPECT_EQ(m_db->query(QStringLiteral("select to_char(title_state_sent_date, 'YYYY-MM-DD'), to_char(title_pool_sent_date, "
                                         "'YYYY-MM-DD') from nw_assignment where id = $1"),
                          {car}),
              (QList<QStringList>{{QStringLiteral("2026-12-14"), QStringLiteral("2026-12-15")}}));
    // Clears both dates through the list form, then a third date through a one-column list, so
    // both list lengths are covered.
    run(sql.arg(QStringLiteral("title_state_sent_date,title_pool_sent_date"), QStringLiteral("null,null"), car));
    run(sql.arg(QStringLiteral("title_state_received_date"), QStringLiteral("null"), car));
    // A single boolean reads back as "t" only when all three are NULL.
    EXPECT_EQ(m_db->query(QStringLiteral("select title_state_sent_date is null and title_pool_sent_date is null "
                                         "and title_state_received_date is null from nw_assignment where id = $1"),
                          {car}).value(0).value(0),
              QStringLiteral("t"));
    m_db->exec(QStringLiteral("rollback"));
}

// Lists and books as the client reads and writes them: rows it inserts without a network
// belong to the session's network, and another network never sees them.
TEST_F(DialectOnPostgres, BooksAndLookups)
{
    // The TARN id is needed to check which network the new rows were given.
    const QString tarn = m_harness.query(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'")).value(0).value(0);
    m_db->exec(QStringLiteral("begin"));
    // The \n between the select list and FROM is kept as the client sends it.
    const QString id = one(QStringLiteral("select seq_pl_addressbook.nextval id\nfrom dual"));
    // No network_id is given; the row is expected to take the session's network.
    run(QStringLiteral("insert into nw_address_book (id, name, city, state) values (:id, 'Yard', 'DALLAS', 'TX')"),
        {{QStringLiteral("id"), id}});
    // Exactly one address book row belongs to TARN after the insert.
    EXPECT_EQ(one(QStringLiteral("select count(*) from nw_address_book where network_id=:id"), {{QStringLiteral("id"), tarn}}),
              QStringLiteral("1"));
    const QString vendor = one(QStringLiteral("select seq_nw_vendor.nextval as result from dual"));
    // Only id and name are given; the check below expects network_id to be TARN and code to be "V"
    // followed by the id.
    run(QStringLiteral("insert into nw_vendor (id, name) values (:id, 'New Vendor')"), {{QStringLiteral("id"), vendor}});
    EXPECT_EQ(m_db->query(QStringLiteral("select network_id::text, code from nw_vendor where id = $1"), {vendor}),
              (QList<QStringList>{{tarn, QStringLiteral("V") + vendor}}));
    // nextval is used directly inside the values list, not fetched first.
    run(QStringLiteral("insert into nw_login_info (id, login_name) values (seq_nw_login_info.nextval, 'web')"));
    EXPECT_EQ(one(QStringLiteral("select distinct li.id, li.login_name as name from nw_login_info li where li.login_name = 'web'"))
                  .isEmpty(),
              false);
    // A second session, for another network.
    PgConnection nwst(m_harness.networkConninfo(QStringLiteral("mossbridge_net_nwst")));
    // That session counts no address book rows at all.
    EXPECT_EQ(nwst.query(QStringLiteral("select count(*) from nw_address_book")).value(0).value(0), QStringLiteral("0"));
    m_db->exec(QStringLiteral("rollback"));

    // Distinct cities ordered by name; the first for AZ is PHOENIX.
    EXPECT_EQ(one(QStringLiteral("select distinct city_name from locate where state = :state order by city_name"),
                  {{QStringLiteral("state"), QStringLiteral("AZ")}}),
              QStringLiteral("PHOENIX"));
    // The client sends 'tx' in lower case; the Upper() on both sides must still match.
    EXPECT_FALSE(run(QStringLiteral("select statecode,county_code,county_name from v_pl_state_county where "
                                    "(upper(statecode)=upper(:state)) order by county_name"),
                     {{QStringLiteral("state"), QStringLiteral("tx")}})
                     .isEmpty());
    // Key and Display are used as plain aliases.
    EXPECT_FALSE(run(QStringLiteral("Select Abbreviation As Key, State As Display from State")).isEmpty());
    EXPECT_FALSE(run(QStringLiteral("select * from nw_label_type ")).isEmpty());
    // A varchar column and a text expression in one NVL.
    EXPECT_EQ(one(QStringLiteral("select nvl(file_type, substr(file_name, InStr(file_name,'_')+1, 3)) from "
                                 "(select cast(null as varchar(10)) file_type, 'AB_CDE_F.JPG' file_name from dual) x")),
              QStringLiteral("CDE"));
}

TEST_F(DialectOnPostgres, MapTemplateLookupTakesOneRow)
{
    // arg(24) fills %1. The next arg call fills the lowest remaining markers, %2 and %3, with
    // quoted literals. rownum=1 must limit the result to one row.
    const auto rows = run(QStringLiteral("select svalue from qv_string where stringtype=%1 and skey=%2 and Upper(sdesc)=%3 and rownum=1")
                              .arg(24)
                              .arg(QStringLiteral("'*'"), QStringLiteral("'MAPS.EXAMPLE.ORG'")));
    ASSERT_EQ(rows.size(), 1);
    // The stored template carries a %s slot.
    EXPECT_TRUE(rows[0][0].contains(QStringLiteral("%s")));
}

// Oracle reads a text compared with a number as a number; the car search relies on it.
TEST_F(DialectOnPostgres, NumbersComparedWithTextAsOracleDoes)
{
    // The first invoice's car and number are read without rewriting, for use as literals.
    const auto invoice = m_db->query(QStringLiteral("select assignment_id, num from nw_invoice order by id limit 1"));
    ASSERT_EQ(invoice.size(), 1);
    // The number is spliced in unquoted and wrapped in to_char; the comparison with B.num must
    // find the invoice's car.
    EXPECT_EQ(one(QStringLiteral("select id from nw_assignment where (id in (select B.assignment_id from nw_invoice B "
                                 "where B.num=to_char(%1)))")
                      .arg(invoice[0][1])),
              invoice[0][0]);
    const auto check = m_db->query(QStringLiteral("select assignment_id, num from nw_check order by id limit 1"));
    ASSERT_EQ(check.size(), 1);
    // Here the number is compared bare with num; the first check's car must come back.
    EXPECT_EQ(one(QStringLiteral("select assignment_id from nw_check where num = %1").arg(check[0][1])), check[0][0]);
    // The invoices this network wrote, as its invoice batch marks them (another network's
    // invoices on a car it originated are not its to mark).
    const QString own = QStringLiteral("(select id from nw_invoice where network_id = "
                                       "(select id from nw_network where code = 'TARN'))");
    m_db->exec(QStringLiteral("begin"));
    // to_char(num) is written into reference, inside a transaction that is rolled back.
    run(QStringLiteral("update nw_invoice set reference = to_char(num) where id in %1").arg(own));
    // The set of own invoices must be non-empty, or the next check proves nothing.
    EXPECT_NE(one(QStringLiteral("select count(*) from nw_invoice where id in %1").arg(own)), QStringLiteral("0"));
    // No own invoice may have a reference that differs from its number's text.
    EXPECT_EQ(one(QStringLiteral("select count(*) from nw_invoice where id in %1 and reference <> num::text").arg(own)),
              QStringLiteral("0"));
    m_db->exec(QStringLiteral("rollback"));
}

TEST_F(DialectOnPostgres, DatesAsTheClientWritesThem)
{
    // A date text plus 30 days: day 14 of a 31-day month moves to day 13 of the next month, which
    // here is in the next year.
    EXPECT_EQ(one(QStringLiteral("select to_char('14-Dec-2026' + 30, 'YYYY-MM-DD') from dual")), QStringLiteral("2027-01-13"));
    // trunc on a date-time text drops the time, leaving 00:00.
    EXPECT_EQ(one(QStringLiteral("select to_char(trunc('14-Dec-2026 13:05:00'), 'YYYY-MM-DD HH24:MI') from dual")),
              QStringLiteral("2026-12-14 00:00"));
    EXPECT_EQ(one(QStringLiteral("select to_char(TO_DATE('14-Dec-2026'), 'YYYY-MM-DD') from dual")), QStringLiteral("2026-12-14"));
    // With an explicit format the time part is kept.
    EXPECT_EQ(one(QStringLiteral("select to_char(To_Date('14-Dec-2026 13:05:00','DD-MON-YYYY HH24:MI:SS'), 'HH24:MI') from dual")),
              QStringLiteral("13:05"));
    // Text dates on both ends of BETWEEN, one with 'Nov' and one with 'DEC'.
    const QString between = one(QStringLiteral("select count(*) from nw_assignment where call_date between '30-Nov-2026' and '02-DEC-2026'"));
    EXPECT_NE(between, QStringLiteral("0"));
    // Must equal the same range written with PostgreSQL date literals.
    EXPECT_EQ(between, m_db->query(QStringLiteral("select count(*) from nw_assignment "
                                                  "where call_date between date '2026-11-30' and date '2026-12-02'"))
                           .value(0).value(0));
    // sysdate - 1 means one day before now, matching localtimestamp minus one day.
    const QString recent = one(QStringLiteral("select count(*) from nw_assignment where date_created > sysdate - 1"));
    EXPECT_NE(recent, QStringLiteral("0"));
    EXPECT_EQ(recent, m_db->query(QStringLiteral("select count(*) from nw_assignment "
                                                 "where date_created > localtimestamp - interval '1 day'"))
                          .value(0).value(0));
}

TEST_F(DialectOnPostgres, SecuritySaveScriptRunsAsOneBlock)
{
    // App and role ids come from the harness, for splicing into the script.
    const QString app = m_harness.query(QStringLiteral("select id from mossbridge.apps where appname = 'Fendrake'")).value(0).value(0);
    const QString role = m_harness.query(QStringLiteral("select min(id) from mossbridge.app_roles where role = 'Viewer'")).value(0).value(0);
    // The whole script is one begin … end block: delete all of the app's rules, insert one rule
    // owned by the role, and change the role's tabs. 'it''mX' must arrive as it'mX. The role id is
    // given as quoted text.
    const QString script = QStringLiteral(
        "begin \r\nDelete From App_Security Where AppID=%1;\r\n"
        "insert into App_Security (AppID, UserID, Form, Control, Value, FormMode, ID) values (%1, '%2', 'frmMain', 'it''mX', 3, 0, 0);\r\n"
        "update App_Roles set tabs = 'Active,Summary,Reports' where AppID = %1 And Id = '%2';\r\nend;")
                               .arg(app, role);
    // The rules are changed by an administrator's connection only: appserver binds each
    // connection to its user through its login role.
    PgConnection login(m_harness.appConninfo());
    // bind_session takes a backend pid and a user id.
    const QString bind = QStringLiteral("select mossbridge.bind_session($1, $2, '', 'Fendrake')");
    // The pid of m_db's backend, so the binding applies to the session under test.
    const QString pid = m_db->query(QStringLiteral("select pg_backend_pid()")).value(0).value(0);
    // Looks up a TARN user id by exact user name.
    auto userId = [&](const QString &name) {
        return m_harness.query(QStringLiteral("select id from mossbridge.app_users where logindomain = 'TARN' "
                                              "and username = $1"), {name}).value(0).value(0);
    };
    // Bound as the clerk, the script must fail with SqlError.
    login.query(bind, {pid, userId(QStringLiteral("clerk"))});
    m_db->exec(QStringLiteral("begin"));
    EXPECT_THROW(run(script), fk::test::SqlError);
    // The failed script leaves the transaction aborted, so it is rolled back before binding again.
    m_db->exec(QStringLiteral("rollback"));
    // Rebound as the admin, the same script must succeed.
    login.query(bind, {pid, userId(QStringLiteral("admin"))});
    m_db->exec(QStringLiteral("begin"));
    run(script);
    // After the delete only the inserted rule remains. owner_kind is not set by the insert, yet is
    // expected to read "R".
    EXPECT_EQ(m_db->query(QStringLiteral("select userid, control, owner_kind from app_security")),
              (QList<QStringList>{{role, QStringLiteral("it'mX"), QStringLiteral("R")}}));
    // The update inside the block must also take effect.
    EXPECT_EQ(m_db->query(QStringLiteral("select tabs from app_roles where id = $1"), {role}).value(0).value(0),
              QStringLiteral("Active,Summary,Reports"));
    // Rolls back the rules and tabs, leaving the binding to the admin in place.
    m_db->exec(QStringLiteral("rollback"));
}

} // namespace
