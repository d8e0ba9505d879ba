// The Oracle-dialect rewriting, case by case: what each rewrite produces, what passes
// through untouched, and what is refused.

#include "server/dialect/rewriter.h"
#include "server/dialect/sqltokenizer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Whitespace runs count as one blank; the cases are about tokens, not layout.
QString squeeze(const QString &s)
{
    // Compiled once through the function-local static. Every whitespace run becomes one blank and
    // the ends are trimmed, so "a \r\n b " compares as "a b".
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    return QString(s).replace(ws, QStringLiteral(" ")).trimmed();
}

// in is the source SQL and out the expected result after squeezing. params lists the expected
// parameter names in $1, $2, … order.
struct Case
{
    const char *name;
    const char *in;
    const char *out;
    QStringList params;
};

// When a case fails, gtest prints the case's name through this overload.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Rewrite : public ::testing::TestWithParam<Case>
{
};

// For each case the rewritten SQL must equal the expected text after squeezing, the parameter
// names must match in order, and the result must not be a block. The strings are compared as
// std::string so a mismatch prints both texts.
TEST_P(Rewrite, ProducesPostgresSql)
{
    const Case &c = GetParam();
    const dialect::Rewritten r = dialect::rewrite(QString::fromUtf8(c.in));
    EXPECT_EQ(squeeze(r.sql).toStdString(), squeeze(QString::fromUtf8(c.out)).toStdString());
    EXPECT_EQ(r.parameters, c.params);
    EXPECT_FALSE(r.block);
}

// The parameter list for cases with no named parameters.
const QStringList none;

// seq.nextval and seq.currval become nextval('schema.seq') and currval('schema.seq'), always under
// one fixed schema. Unquoted names are lower-cased and a schema already given is not repeated,
// while a quoted name keeps its case and quotes. A literal that looks the same stays as written.
// Each suite names its tests by index, 0, 1, 2 and so on.
INSTANTIATE_TEST_SUITE_P(Sequences, Rewrite, ::testing::Values(
    Case{"car id", "select seq_nw_assignment.nextval nextid from dual",
         "select nextval('mossbridge.seq_nw_assignment') nextid from dual", none},
    Case{"vendor id with alias", "select seq_nw_vendor.nextval as result from dual",
         "select nextval('mossbridge.seq_nw_vendor') as result from dual", none},
    Case{"upper case, schema given", "SELECT MOSSBRIDGE.SEQ_NW_POOL.NEXTVAL FROM DUAL",
         "SELECT nextval('mossbridge.seq_nw_pool') FROM DUAL", none},
    Case{"currval", "select seq_nw_orgbox.currval from dual",
         "select currval('mossbridge.seq_nw_orgbox') from dual", none},
    Case{"quoted name keeps its case", "select \"Seq\".nextval from dual",
         "select nextval('mossbridge.\"Seq\"') from dual", none},
    Case{"inside an insert", "insert into t (id, n) values (seq_t.nextval, :n)",
         "insert into t (id, n) values (nextval('mossbridge.seq_t'), $1)", {"n"}},
    Case{"literal untouched", "select 'seq_x.nextval' from dual", "select 'seq_x.nextval' from dual", none}),
    [](const auto &info) { return std::to_string(info.index); });

// A bare sysdate becomes a schema-qualified sysdate() call, also inside trunc. A qualified column
// named sysdate, an existing sysdate() call, and the quoted and literal forms all stay. The first
// case also shows ten named parameters numbered $1 to $10 in the order they appear.
INSTANTIATE_TEST_SUITE_P(Sysdate, Rewrite, ::testing::Values(
    Case{"file log insert",
         "insert into app_scanned_images (app_name,domain_name,user_name,action,car_id,file_type,file_name,  "
         "file_size,directory,directory_prefix,action_date) values (:ProgName,:Domain,:UserName,:Oper,:CarID,"
         ":FileType,:FileName,  :FileSize,:Directory,:DirPrefix,sysdate)",
         "insert into app_scanned_images (app_name,domain_name,user_name,action,car_id,file_type,file_name, "
         "file_size,directory,directory_prefix,action_date) values ($1,$2,$3,$4,$5,$6,$7, $8,$9,$10,oracle.sysdate())",
         {"ProgName", "Domain", "UserName", "Oper", "CarID", "FileType", "FileName", "FileSize", "Directory",
          "DirPrefix"}},
    Case{"close a car", "update nw_assignment Set action_pending=0, closed_date=trunc(sysdate) Where id=17",
         "update nw_assignment Set action_pending=0, closed_date=trunc(oracle.sysdate()) Where id=17", none},
    Case{"month filter", "(TRUNC(DATE_TIME, 'MONTH') = TRUNC(SYSDATE, 'MONTH'))",
         "(TRUNC(DATE_TIME, 'MONTH') = TRUNC(oracle.sysdate(), 'MONTH'))", none},
    Case{"column and call untouched", "select a.sysdate, sysdate(), \"sysdate\", 'sysdate' from t a",
         "select a.sysdate, sysdate(), \"sysdate\", 'sysdate' from t a", none}),
    [](const auto &info) { return std::to_string(info.index); });

// Comparing with '' becomes IS NULL with =, and IS NOT NULL with <> or !=. '' as an assigned,
// inserted, selected or function-argument value becomes NULL. Inside a || chain it stays '' as a
// concat argument. Doubled quotes inside literals are not taken for an empty text.
INSTANTIATE_TEST_SUITE_P(EmptyText, Rewrite, ::testing::Values(
    Case{"comparisons", "select * from t where a = '' and b <> '' and c != ''",
         "select * from t where a IS NULL and b IS NOT NULL and c IS NOT NULL", none},
    Case{"no blanks around", "select * from t where a=''", "select * from t where a IS NULL", none},
    Case{"update assigns null, where compares", "update t set a = '', b = 'x' where c = ''",
         "update t set a = NULL, b = 'x' where c IS NULL", none},
    Case{"row update with subquery", "update t set (a, b) = (select '', x from dual where y = '') where d = ''",
         "update t set (a, b) = (select NULL, x from dual where y IS NULL) where d IS NULL", none},
    Case{"insert", "insert into t (a, b) values ('', 'x')", "insert into t (a, b) values (NULL, 'x')", none},
    Case{"concatenation keeps ''", "select a || '' || b, nvl(c, '') from t",
         "select NULLIF(concat(a, '', b), ''), nvl(c, NULL) from t", none},
    Case{"quote inside a literal", "select 'it''s', '''' from t where a = ''",
         "select 'it''s', '''' from t where a IS NULL", none}),
    [](const auto &info) { return std::to_string(info.index); });

// A DD-Mon-YYYY text passes unchanged as a To_Date argument or when compared with a column. In
// arithmetic or as a date-function argument it becomes a typed date with a full time; '14-Dec-2026
// 13:05' becomes '2026-12-14 13:05:00'. Two-digit year 75 reads as 1975 and 26 as 2026. A text
// with an unknown month or day 32 is left alone.
INSTANTIATE_TEST_SUITE_P(Dates, Rewrite, ::testing::Values(
    Case{"one-argument To_Date passes", "update nw_assignment set pickup_date=TO_DATE('14-Dec-2026') Where ID=5",
         "update nw_assignment set pickup_date=TO_DATE('14-Dec-2026') Where ID=5", none},
    Case{"To_Date with format passes",
         "where buyer_date between to_date('01-Jan-2026', 'DD-MON-YYYY') and to_date('31-Jan-2026', 'DD-MON-YYYY')",
         "where buyer_date between to_date('01-Jan-2026', 'DD-MON-YYYY') and to_date('31-Jan-2026', 'DD-MON-YYYY')",
         none},
    Case{"compared with a column passes", "select * from t where d >= '14-DEC-2026 10:30:00'",
         "select * from t where d >= '14-DEC-2026 10:30:00'", none},
    Case{"arithmetic", "select '14-Dec-2026' + 30, sysdate - '01-jan-2026' from dual",
         "select oracle.date '2026-12-14 00:00:00' + 30, oracle.sysdate() - oracle.date '2026-01-01 00:00:00' from dual", none},
    Case{"date functions", "select trunc('14-Dec-2026 13:05'), months_between(sysdate, '01-JAN-26') from dual",
         "select trunc(oracle.date '2026-12-14 13:05:00'), months_between(oracle.sysdate(), "
         "oracle.date '2026-01-01 00:00:00') from dual",
         none},
    Case{"two-digit years as Oracle reads them", "select last_day('05-Feb-75') from dual",
         "select last_day(oracle.date '1975-02-05 00:00:00') from dual", none},
    Case{"not a date", "select '14-Foo-2026' + 1, trunc('32-Dec-2026') from dual",
         "select '14-Foo-2026' + 1, trunc('32-Dec-2026') from dual", none}),
    [](const auto &info) { return std::to_string(info.index); });

// decode(x, s1, r1, s2, r2, d) becomes CASE x WHEN s1 THEN r1 WHEN s2 THEN r2 ELSE d END when
// every search value is a literal, signed ones included. Without a trailing default there is no
// ELSE. A NULL, '' or column search value keeps decode, since CASE x WHEN compares with =, and =
// never matches NULL. A '' result still becomes NULL.
INSTANTIATE_TEST_SUITE_P(Decode, Rewrite, ::testing::Values(
    Case{"number among integer literals",
         "select decode(b.service_amount, 15, 0, 0, 15, greatest(b.service_amount/2,10)) as amount from b",
         "select CASE b.service_amount WHEN 15 THEN 0 WHEN 0 THEN 15 ELSE greatest(b.service_amount/2,10) END "
         "as amount from b", none},
    Case{"division only in the branch taken",
         "select trunc(decode(nvl(actual_value,0), 0, 0, nvl(sale_amount, 0)/nvl(actual_value, 0) * 100), 2) x from a",
         "select trunc(CASE nvl(actual_value,0) WHEN 0 THEN 0 ELSE nvl(sale_amount, 0)/nvl(actual_value, 0) * 100 END, 2) "
         "x from a", none},
    Case{"signed search values, nested, no default",
         "select decode(sign(r.x),-1,-1,1), decode(a, 1, decode(b, 'Y', 2)) from r",
         "select CASE sign(r.x) WHEN -1 THEN -1 ELSE 1 END, CASE a WHEN 1 THEN CASE b WHEN 'Y' THEN 2 END END from r",
         none},
    Case{"texts, a parameter in the expression, '' as a result, an alias right after",
         "select Count(Decode(Sign(Age-:limit),1,1,'')), decode(upper(t),'UPD','Edit','Other')as edittype from v",
         "select Count(CASE Sign(Age-$1) WHEN 1 THEN 1 ELSE NULL END), CASE upper(t) WHEN 'UPD' THEN 'Edit' "
         "ELSE 'Other' END as edittype from v", {"limit"}},
    Case{"NULL, '' or a column as search value stays decode",
         "select decode(a, null, 1, 2), decode(a, '', 1, 2), decode(a, b, 1, 2), x.decode(1, 2, 3) from t x",
         "select decode(a, null, 1, 2), decode(a, NULL, 1, 2), decode(a, b, 1, 2), x.decode(1, 2, 3) from t x", none},
    Case{"two arguments and a literal untouched", "select decode(a, 1), 'decode(a, 1, 2)' from t",
         "select decode(a, 1), 'decode(a, 1, 2)' from t", none}),
    [](const auto &info) { return std::to_string(info.index); });

// Unnamed subqueries in FROM or after JOIN get fk_subN, numbered in the order they open. In the
// nested case the outer subquery opens first and takes fk_sub2, and its inner one takes fk_sub3.
// Named subqueries, and subqueries outside FROM, are left alone.
INSTANTIATE_TEST_SUITE_P(SubqueryAliases, Rewrite, ::testing::Values(
    Case{"unnamed subquery gets an alias", "select count(*) from (select id from t where a = 1)",
         "select count(*) from (select id from t where a = 1) fk_sub1", none},
    Case{"before where, in a list, nested", "select * from (select 1 x from dual), t, (select * from (select 2 y from dual)) where x = y",
         "select * from (select 1 x from dual) fk_sub1, t, (select * from (select 2 y from dual) fk_sub3) fk_sub2 where x = y", none},
    Case{"joined, then ON", "select * from t join (select id from u) on t.id = fk_sub1.id",
         "select * from t join (select id from u) fk_sub1 on t.id = fk_sub1.id", none},
    Case{"named ones untouched", "select * from (select 1 from dual) a, (select 2 from dual) as b, (select 3 from dual) \"C\"",
         "select * from (select 1 from dual) a, (select 2 from dual) as b, (select 3 from dual) \"C\"", none},
    Case{"not in FROM: IN list, function call, select list", "select (select 1 from dual), f((select 2 from dual)) from t where a in (select b from u)",
         "select (select 1 from dual), f((select 2 from dual)) from t where a in (select b from u)", none},
    Case{"a union inside", "select * from (select 1 from dual union select 2 from dual) order by 1",
         "select * from (select 1 from dual union select 2 from dual) fk_sub1 order by 1", none}),
    [](const auto &info) { return std::to_string(info.index); });

// Each :name becomes $n, numbered by first appearance. A later use of the same name in any letter
// case reuses its number, and the list keeps the first spelling, "Key". Casts, literals, quoted
// names, comments and E'' strings with an escaped quote are not parameters, and their text stays
// as written.
INSTANTIATE_TEST_SUITE_P(Parameters, Rewrite, ::testing::Values(
    Case{"application row", "Select * \r\nfrom APPS\r\nWhere Upper(AppName) = Upper(:AppName)",
         "Select * from APPS Where Upper(AppName) = Upper($1)", {"AppName"}},
    Case{"user row",
         "  Select U.*, R.ID As RoleID, R.Role, R.Tabs, R.External As RoleExternal\r\n"
         "from App_Users U, App_Roles R, Apps A, App_Access AA\r\nWhere A.ID=:AppID\r\nAnd A.ID = AA.AppID\r\n"
         "And U.ID = AA.UserID\r\nAnd R.ID = AA.RoleID\r\nAnd Upper(U.UserName)=Upper(:UserName)\r\n"
         "And Upper(U.LoginDomain)=Upper(:LoginDomain)",
         "Select U.*, R.ID As RoleID, R.Role, R.Tabs, R.External As RoleExternal "
         "from App_Users U, App_Roles R, Apps A, App_Access AA Where A.ID=$1 And A.ID = AA.AppID "
         "And U.ID = AA.UserID And R.ID = AA.RoleID And Upper(U.UserName)=Upper($2) "
         "And Upper(U.LoginDomain)=Upper($3)",
         {"AppID", "UserName", "LoginDomain"}},
    Case{"one name several times",
         "Select distinct AppID, UserID, Form, Control, Value, FormMode \r\nFrom App_Security\r\nWhere AppID = :AppID \r\n"
         " and ((:UserID = 0) or (UserID = :UserID) or (UserID in (select RoleID from App_Access where UserID = :UserID))) ",
         "Select distinct AppID, UserID, Form, Control, Value, FormMode From App_Security Where AppID = $1 "
         "and (($2 = 0) or (UserID = $2) or (UserID in (select RoleID from App_Access where UserID = $2)))",
         {"AppID", "UserID"}},
    Case{"names ignore case", "select * from t where a = :Key or b = :KEY", "select * from t where a = $1 or b = $1",
         {"Key"}},
    Case{"casts, literals, quoted names and comments are no parameters",
         "select x::text, ':no', \":no\" from t -- :no\n where y = :yes /* :no */ and z = E':no\\''",
         "select x::text, ':no', \":no\" from t -- :no\n where y = $1 /* :no */ and z = E':no\\''", {"yes"}}),
    [](const auto &info) { return std::to_string(info.index); });

// A (+) on a column marks its table as the outer side. The comma list in FROM is rebuilt as LEFT
// JOIN … ON, marked conditions move from WHERE into ON, and WHERE keeps the rest or disappears. In
// "chain listed backwards", x is the one unmarked table and goes first, then y joins on y.id =
// x.id, then z on z.id = y.id. Unmarked tables beyond the first are CROSS JOINed before the outer
// ones.
INSTANTIATE_TEST_SUITE_P(OuterJoins, Rewrite, ::testing::Values(
    Case{"car editor: two outer tables, blank before (+)",
         "select a.*, o.vendor_id, p.pool_name || '  -  ' ||  p.pool_city ||  ','  || p.pool_state pool_full_name\n"
         "from nw_assignment a, nw_orgbox o, nw_pool p\nwhere a.id = :key and a.filing_id = o.id (+)\n"
         "and p.id (+) = a.pool_id ",
         "select a.*, o.vendor_id, NULLIF(concat(p.pool_name, '  -  ', p.pool_city, ',', p.pool_state), '') pool_full_name "
         "from nw_assignment a LEFT JOIN nw_orgbox o ON a.filing_id = o.id LEFT JOIN nw_pool p ON p.id = a.pool_id "
         "where a.id = $1",
         {"key"}},
    Case{"marked column in a function comparison",
         "select a.*, nvl(l.latitude, 0) latitude from vw_nw_assignment_pool_vendor a, locate l "
         "where id = :key and l.zip_code(+) = trim(a.location_zip)",
         "select a.*, nvl(l.latitude, 0) latitude from vw_nw_assignment_pool_vendor a "
         "LEFT JOIN locate l ON l.zip_code = trim(a.location_zip) where id = $1",
         {"key"}},
    Case{"report: five outer tables, no blanks",
         "select c.id, n.name from nw_assignment c,nw_network n,nw_orgbox f,nw_orgbox a,nw_pool p,vw_nw_loss_codes d "
         "where n.id(+)=c.network_id and f.id(+)=c.filing_id and a.id(+)=c.adjuster_id and p.id(+)=c.pool_id "
         "and d.id(+)=c.id and c.id in (1,2) order by c.id",
         "select c.id, n.name from nw_assignment c LEFT JOIN nw_network n ON n.id=c.network_id "
         "LEFT JOIN nw_orgbox f ON f.id=c.filing_id LEFT JOIN nw_orgbox a ON a.id=c.adjuster_id "
         "LEFT JOIN nw_pool p ON p.id=c.pool_id LEFT JOIN vw_nw_loss_codes d ON d.id=c.id "
         "where c.id in (1,2) order by c.id",
         none},
    Case{"inner tables cross-joined, their conditions stay",
         "select * from nw_assignment c, nw_assignment_charge ch, qv_string_type ch_type "
         "where ch.assignment_id(+)=c.id and ch_type.id=ch.charge_type and c.id in (3) order by c.id",
         "select * from nw_assignment c CROSS JOIN qv_string_type ch_type "
         "LEFT JOIN nw_assignment_charge ch ON ch.assignment_id=c.id "
         "where ch_type.id=ch.charge_type and c.id in (3) order by c.id",
         none},
    Case{"chain listed backwards", "select * from c z, b y, a x where z.id(+) = y.id and y.id(+) = x.id",
         "select * from a x LEFT JOIN b y ON y.id = x.id LEFT JOIN c z ON z.id = y.id", none},
    Case{"constant condition joins the ON", "select * from t a, u b where b.id(+) = a.id and b.kind(+) = 3",
         "select * from t a LEFT JOIN u b ON b.id = a.id AND b.kind = 3", none},
    Case{"between keeps its and", "select * from t a, u b where a.d between 1 and 2 and b.id(+) = a.id",
         "select * from t a LEFT JOIN u b ON b.id = a.id where a.d between 1 and 2", none},
    Case{"in a subquery", "select * from (select a.id from t a, u b where a.x = b.x(+)) R order by 1",
         "select * from (select a.id from t a LEFT JOIN u b ON a.x = b.x) R order by 1", none},
    Case{"each side of a union", "select a.id from t a, u b where b.id(+) = a.id union select c.id from v c",
         "select a.id from t a LEFT JOIN u b ON b.id = a.id union select c.id from v c", none},
    Case{"schema-qualified tables", "select * from mossbridge.t, mossbridge.u where u.id(+) = t.id",
         "select * from mossbridge.t LEFT JOIN mossbridge.u ON u.id = t.id", none},
    Case{"(+) in a literal is text", "select '(+)' from dual where x = '(+)'",
         "select '(+)' from dual where x = '(+)'", none}),
    [](const auto &info) { return std::to_string(info.index); });

// rownum = 1, <= n and < n leave WHERE along with their joining and, and become LIMIT at the very
// end, after order by. < 5 gives LIMIT 4. When rownum was the only condition, WHERE goes away.
INSTANTIATE_TEST_SUITE_P(RowLimits, Rewrite, ::testing::Values(
    Case{"map template",
         "select svalue from qv_string where stringtype=24 and skey='*' and Upper(sdesc)='MAPS.EXAMPLE.ORG' and rownum=1",
         "select svalue from qv_string where stringtype=24 and skey='*' and Upper(sdesc)='MAPS.EXAMPLE.ORG' LIMIT 1", none},
    Case{"only condition, before order by", "select * from t where rownum <= 10 order by a",
         "select * from t order by a LIMIT 10", none},
    Case{"less than, in a subquery", "select * from (select a from t where rownum < 5 and a > 1) x",
         "select * from (select a from t where a > 1 LIMIT 4) x", none},
    Case{"with an outer join", "select * from t a, u b where b.id(+) = a.id and rownum = 1",
         "select * from t a LEFT JOIN u b ON b.id = a.id LIMIT 1", none}),
    [](const auto &info) { return std::to_string(info.index); });

// a || b: a NULL part joins as empty text, the whole is NULL only where nothing is joined.
INSTANTIATE_TEST_SUITE_P(Concatenation, Rewrite, ::testing::Values(
    Case{"vehicle column", "select year || ' ' || make || ' ' || model vehicle from t",
         "select NULLIF(concat(year, ' ', make, ' ', model), '') vehicle from t", none},
    Case{"no blanks, alias with as", "select a||b as x, c from t",
         "select NULLIF(concat(a, b), '') as x, c from t", none},
    Case{"qualified names, calls, casts and arithmetic are whole parts",
         "select p.pool_name || nvl(p.city, 'x') || x::text || n + 1 || -n * 2 || upper(substr(s, 1, 2)) from p",
         "select NULLIF(concat(p.pool_name, nvl(p.city, 'x'), x::text, n + 1, -n * 2, upper(substr(s, 1, 2))), '') from p",
         none},
    Case{"a bare parameter is text; a comparison ends the chain",
         "select * from t where upper(name) like '%' || :typed || '%' and a || b = c",
         "select * from t where upper(name) like NULLIF(concat('%', $1::text, '%'), '') and NULLIF(concat(a, b), '') = c",
         {"typed"}},
    Case{"nested chains, bracketed and in calls",
         "select (a || b) || upper(c || d) from t",
         "select NULLIF(concat((NULLIF(concat(a, b), '')), upper(NULLIF(concat(c, d), ''))), '') from t", none},
    Case{"a CASE and a subquery as parts",
         "select case when x = 1 then 'a' end || (select max(n) from u) || 'z' from t",
         "select NULLIF(concat(case when x = 1 then 'a' end, (select max(n) from u), 'z'), '') from t", none},
    Case{"literals and comments untouched", "select '||' x, \"a||b\" from t -- a || b",
         "select '||' x, \"a||b\" from t -- a || b", none}),
    [](const auto &info) { return std::to_string(info.index); });

// set (cols) = (select exprs from dual) becomes set (cols) = ROW(exprs). A subquery over a real
// table stays as written.
INSTANTIATE_TEST_SUITE_P(RowAssignments, Rewrite, ::testing::Values(
    Case{"clear two title dates", "update nw_assignment set (title_state_sent_date,title_pool_sent_date) = (select null,null from dual) where id = 7",
         "update nw_assignment set (title_state_sent_date,title_pool_sent_date) = ROW(null,null) where id = 7", none},
    Case{"mark one title date",
         "update nw_assignment set (title_state_received_date) = (select trunc(to_date('14-Dec-2026')) from dual) where id = 7",
         "update nw_assignment set (title_state_received_date) = ROW(trunc(to_date('14-Dec-2026'))) where id = 7", none},
    Case{"a real subquery stays", "update t set (a, b) = (select x, y from u where u.id = t.id)",
         "update t set (a, b) = (select x, y from u where u.id = t.id)", none}),
    [](const auto &info) { return std::to_string(info.index); });

// MINUS between queries, or before a bracketed query, becomes EXCEPT. A column named minus, bare
// or qualified, stays.
INSTANTIATE_TEST_SUITE_P(SetOperators, Rewrite, ::testing::Values(
    Case{"minus", "select id from t MINUS select id from u", "select id from t EXCEPT select id from u", none},
    Case{"minus of a subquery", "select id from t minus (select id from u)", "select id from t EXCEPT (select id from u)", none},
    Case{"a column named minus", "select minus, a.minus from t a where minus > 0",
         "select minus, a.minus from t a where minus > 0", none}),
    [](const auto &info) { return std::to_string(info.index); });

// The refused input, and a fragment that must appear somewhere in the error text.
struct Refusal
{
    const char *name;
    const char *in;
    const char *message; // part of the message
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

class Refuse : public ::testing::TestWithParam<Refusal>
{
};

// Passes only when rewrite throws RewriteError with the fragment in what(). Returning normally
// reaches FAIL, and any other exception type is not caught here and fails the test too.
TEST_P(Refuse, WithAClearMessage)
{
    const Refusal &c = GetParam();
    try {
        dialect::rewrite(QString::fromUtf8(c.in));
        FAIL() << "rewritten: " << c.in;
    } catch (const dialect::RewriteError &e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// The refusals cover outer-join shapes with no join form: OR, both sides marked, an unqualified or
// unknown name, a mix with ANSI JOIN, every table outer, a cycle, and an UPDATE with no FROM. They
// also cover an unterminated literal, unbalanced brackets, rownum used other than as a top-level
// limit, and a block with parameters.
INSTANTIATE_TEST_SUITE_P(All, Refuse, ::testing::Values(
    Refusal{"or", "select * from t a, u b where b.id(+) = a.id or a.x = 1", "OR"},
    Refusal{"two marked tables", "select * from t a, u b, v c where b.id(+) = c.id(+)", "two tables"},
    Refusal{"unqualified column", "select * from t a, u b where id(+) = a.id", "qualified"},
    Refusal{"unknown alias", "select * from t a, u b where z.id(+) = a.id", "not a table"},
    Refusal{"ansi join", "select * from t a join u b on b.id = a.id, v c where c.id(+) = a.id", "JOIN"},
    Refusal{"everything outer", "select * from t a, u b where a.id(+) = b.id and b.id(+) = a.id", "outer-joined"},
    Refusal{"circle", "select * from t a, u b, v c where b.id(+) = c.id and c.id(+) = b.id and a.x = 1", "circle"},
    Refusal{"update", "update t set x = 1 where t.a(+) = 2", "FROM"},
    Refusal{"unterminated literal", "select 'abc from dual", "Unterminated"},
    Refusal{"unbalanced around (+)", "select * from t a, u b where (b.id(+) = a.id", "parentheses"},
    Refusal{"rownum in the select list", "select rownum, a from t where rownum < 3", "outside"},
    Refusal{"rownum greater than", "select a from t where rownum > 3", "rownum = 1"},
    Refusal{"rownum with or", "select a from t where rownum = 1 or a = 2", "OR"},
    Refusal{"block with parameters", "begin update t set a = :a; end;", "parameters"}),
    [](const auto &info) { return std::to_string(info.index); });

// A begin … end script becomes DO $fk$ … $fk$ with the script unchanged byte for byte, CRLFs
// included, and with no parameters.
TEST(Blocks, SecuritySaveScriptBecomesAnAnonymousBlock)
{
    const QString script = QStringLiteral(
        "begin \r\nDelete From App_Security Where AppID=1;\r\n"
        "insert into App_Security (AppID, UserID, Form, Control, Value, FormMode, ID) "
        "values (1, '5', 'frmMain', 'itmAdmin', 2, 0, 0);\r\n"
        "update App_Roles set tabs = 'Active,Summary' where AppID = 1 And Id = '3';\r\nend;");
    const dialect::Rewritten r = dialect::rewrite(script);
    EXPECT_TRUE(r.block);
    EXPECT_TRUE(r.parameters.isEmpty());
    EXPECT_EQ(r.sql, QStringLiteral("DO $fk$\n") + script + QStringLiteral("\n$fk$"));
}

// The body already contains '$fk$', so the tag becomes $fk1$ and cannot close the block early.
// Statements inside the block are still rewritten: the sequence call and the '' assignment.
TEST(Blocks, InnerStatementsAreRewrittenAndTheTagAvoidsTheBody)
{
    const dialect::Rewritten r = dialect::rewrite(QStringLiteral(
        "declare n integer; begin n := seq_x.nextval; update t set a = '' where b = '$fk$'; end;"));
    EXPECT_TRUE(r.block);
    EXPECT_EQ(r.sql, QStringLiteral("DO $fk1$\ndeclare n integer; begin n := nextval('mossbridge.seq_x'); "
                                    "update t set a = NULL where b = '$fk$'; end;\n$fk1$"));
}

// A || chain on the right of := inside a block is rewritten like one in a query.
TEST(Blocks, ConcatenationInAnAssignment)
{
    const dialect::Rewritten r =
        dialect::rewrite(QStringLiteral("declare m varchar2(80); begin m := 'car ' || c; end;"));
    EXPECT_TRUE(r.block);
    EXPECT_EQ(r.sql, QStringLiteral("DO $fk$\ndeclare m varchar2(80); begin m := NULLIF(concat('car ', "
                                    "c), ''); end;\n$fk$"));
}

// Each of these opens or ends a transaction rather than a block, so it comes back unchanged with
// block false, bare "begin" and "begin;" included.
TEST(Blocks, TransactionControlIsNoBlock)
{
    for (const char *sql : {"BEGIN TRANSACTION", "begin", "begin;", "BEGIN WORK", "COMMIT", "begin isolation level serializable"}) {
        const dialect::Rewritten r = dialect::rewrite(QString::fromUtf8(sql));
        EXPECT_FALSE(r.block) << sql;
        EXPECT_EQ(r.sql, QString::fromUtf8(sql));
    }
}

// Only the parameter changes. Double blanks, CRLF, the tab, and comments holding quotes or a :name
// all survive exactly.
TEST(Layout, UntouchedTextKeepsItsWhitespaceAndComments)
{
    const QString sql = QStringLiteral("select  a,\r\n\t'x  y' -- note: 'z'\n  from /* :c */ t\n where q = :p  \n");
    const dialect::Rewritten r = dialect::rewrite(sql);
    EXPECT_EQ(r.sql, QStringLiteral("select  a,\r\n\t'x  y' -- note: 'z'\n  from /* :c */ t\n where q = $1  \n"));
}

// Each literal, operator, parameter, cast, dollar-quoted string, quoted name and number is one
// token, and the list ends with an empty token. The texts leave the blanks out, yet join restores
// the input exactly, so the tokens carry their spacing besides their text.
TEST(Tokenizer, LiteralsAndOperatorsStayWhole)
{
    const dialect::Tokens t = dialect::tokenize(QStringLiteral("a||'b''c'<>:d::int $q$x'y$q$ \"e\"\"f\" 1.5e3"));
    QStringList texts;
    for (const auto &tok : t)
        texts << tok.text;
    EXPECT_EQ(texts, (QStringList{"a", "||", "'b''c'", "<>", ":d", "::", "int", "$q$x'y$q$", "\"e\"\"f\"", "1.5e3", ""}));
    EXPECT_EQ(dialect::join(t), QStringLiteral("a||'b''c'<>:d::int $q$x'y$q$ \"e\"\"f\" 1.5e3"));
}

} // namespace
