// The list filter without a window: how a request becomes a filter, its caption, the test
// of the rows a list holds, and the server condition with every typed value bound.

#include "workflow/listfilter.h"
#include "workflow/workflowerror.h"

#include "harness/injectioncorpus.h"
#include "platform/net/params.h"

#include <gtest/gtest.h>

using namespace listfilter;

namespace {

// Builds a Filter from a mode, a Latin-1 field name and up to two values; the tests below use the
// second value as a date range's end date or as the caption of a Condition filter.
Filter filter(int mode, const char *field, const QString &value, const QString &value2 = {})
{
    return Filter{mode, QString::fromLatin1(field), value, value2};
}

// Every name of the condition is a bound parameter, and no parameter is unused.
void expectBound(const ServerCondition &c)
{
    // Both directions are checked: a bound parameter the SQL never names fails the first loop, and
    // a name in the SQL with no bound value fails the second.
    QStringList used;
    for (const net::SqlName &n : net::scanSqlNames(c.sql))
        used << n.name;
    for (const QString &name : c.params.names())
        EXPECT_TRUE(used.contains(name)) << name.toStdString() << " in " << c.sql.toStdString();
    for (const QString &name : used)
        EXPECT_TRUE(c.params.contains(name)) << name.toStdString() << " in " << c.sql.toStdString();
}

} // namespace

// The second argument of normalise is the minimum length: "ab" is two characters against a minimum
// of 3, so the request is marked too short and its filter is switched off.
TEST(ListFilter, RequestsBecomeFilters)
{
    // Too short: off, with the message naming the minimum.
    Request r = normalise(filter(Contains, "INSURED", QStringLiteral("ab")), 3);
    EXPECT_TRUE(r.tooShort);
    EXPECT_EQ(r.filter.mode, NoFilter);
    EXPECT_EQ(tooShortMessage(3), QStringLiteral("Filter String Too Short!  Minimum Size is 3"));
    // "~" turns contains into does-not-contain, without the tilde.
    r = normalise(filter(Contains, "CLAIM_NUM", QStringLiteral("~123")), 3);
    EXPECT_FALSE(r.tooShort);
    EXPECT_EQ(r.filter.mode, NotContains);
    EXPECT_EQ(r.filter.value, QStringLiteral("123"));
    EXPECT_EQ(caption(r.filter), QStringLiteral("123 in CLAIM_NUM"));
    // A mode the lists do not know filters nothing.
    r = normalise(filter(5, "VIN", QStringLiteral("abc")), 1);
    EXPECT_EQ(r.filter.mode, NoFilter);
    EXPECT_EQ(caption(r.filter), QStringLiteral("None"));
}

// Each mode has its own caption form: Equal uses "=", EqualNoCase uses "~", DateRange uses
// "between", KeyList hides the keys, and Condition shows its second value instead of the SQL held
// in the first.
TEST(ListFilter, Captions)
{
    EXPECT_EQ(caption(filter(Equal, "CTRL_NUM", QStringLiteral("4711"))),
              QStringLiteral("CTRL_NUM = 4711"));
    EXPECT_EQ(caption(filter(EqualNoCase, "POOL_STOCK_NUM", QStringLiteral("s1"))),
              QStringLiteral("POOL_STOCK_NUM ~ s1"));
    EXPECT_EQ(caption(filter(DateRange, "CALL_DATE", QStringLiteral("01/01/2003"),
                             QStringLiteral("01/31/2003"))),
              QStringLiteral("CALL_DATE between 01/01/2003 and 01/31/2003"));
    EXPECT_EQ(caption(filter(KeyList, "ID", QStringLiteral("1,2"))),
              QStringLiteral("Selected Rows"));
    EXPECT_EQ(
        caption(filter(Condition, "x", QStringLiteral("(1=1)"), QStringLiteral("Invoice #=12"))),
        QStringLiteral("Invoice #=12"));
    // With only the make filled in, the year and model read ANY, and the search's default flags
    // end the caption with "ACTIVE ONLY, ALL".
    YearMakeModelSearch ymm;
    ymm.make = QStringLiteral("mazda");
    EXPECT_EQ(
        caption(Filter{YearMakeModel, {}, yearMakeModelValue(ymm), yearMakeModelCaptionItems(ymm)}),
        QStringLiteral("Year=ANY, Make=mazda, Model=ANY, ACTIVE ONLY, ALL"));
}

// Checks how each mode judges one row's text on the client, without the server.
TEST(ListFilter, LocalTests)
{
    struct Case
    {
        Filter f;
        const char *text;
        bool passes;
    };
    // Equal is exact and case-sensitive ("47110" fails, and "AB" fails against "ab"), while
    // EqualNoCase and Contains ignore case. Empty text fails Contains but passes NotContains.
    // KeyList only matches a whole key, so "1" fails even though it begins "12", and "12,15" is
    // not a single key.
    const Case cases[] = {
        {filter(Equal, "CTRL_NUM", QStringLiteral("4711")), "4711", true},
        {filter(Equal, "CTRL_NUM", QStringLiteral("4711")), "47110", false},
        {filter(Equal, "CLAIM_NUM", QStringLiteral("ab")), "AB", false},
        {filter(EqualNoCase, "CLAIM_NUM", QStringLiteral("ab")), "AB", true},
        {filter(Contains, "VIN", QStringLiteral("xy")), "1XYZ", true},
        {filter(Contains, "VIN", QStringLiteral("xy")), "", false},
        {filter(NotContains, "CLAIM_NUM", QStringLiteral("123")), "A-1234", false},
        {filter(NotContains, "CLAIM_NUM", QStringLiteral("123")), "", true},
        // Wildcards are plain characters here.
        {filter(Contains, "VIN", QStringLiteral("%")), "ABC", false},
        {filter(KeyList, "ID", QStringLiteral("12,15,20")), "15", true},
        {filter(KeyList, "ID", QStringLiteral("12,15,20")), "1", false},
        {filter(KeyList, "ID", QStringLiteral("12,15,20")), "12,15", false},
        {filter(NoFilter, "ID", QString()), "anything", true},
    };
    for (const Case &c : cases) {
        const LocalTest test(c.f);
        EXPECT_EQ(test.passesText(QString::fromUtf8(c.text)), c.passes)
            << c.f.mode << " " << c.f.value.toStdString() << " / " << c.text;
    }

    // A date range keeps midnight of the last day and drops a later time of that day,
    // reading the dates month first.
    const LocalTest range(
        filter(DateRange, "CALL_DATE", QStringLiteral("01/01/2003"), QStringLiteral("01/31/2003")));
    // Only the DateRange filter reads dates, so the list has to ask for passesDate rather than
    // passesText.
    EXPECT_TRUE(range.testsDate());
    // The end date counts only up to midnight at its start: 31 January at 00:00 passes, but at
    // 10:00 it fails.
    EXPECT_TRUE(range.passesDate(QDateTime(QDate(2003, 1, 31), QTime(0, 0))));
    EXPECT_FALSE(range.passesDate(QDateTime(QDate(2003, 1, 31), QTime(10, 0))));
    EXPECT_TRUE(range.passesDate(QDateTime(QDate(2003, 1, 1), QTime(0, 0))));
    EXPECT_FALSE(range.passesDate(QDateTime(QDate(2002, 12, 31), QTime(23, 59))));
    // A null date time never passes the range.
    EXPECT_FALSE(range.passesDate(QDateTime()));
}

// Dates are read as month/day/year. Surrounding blanks are trimmed and single digits are accepted,
// so " 2/3/2004 " is 3 February. "31/01/2003" fails because 31 is not a month, and ISO form is
// refused. searchDateText writes both parts with two digits.
TEST(ListFilter, SearchDatesAreMonthFirst)
{
    EXPECT_EQ(parseSearchDate(QStringLiteral("01/31/2003")), QDate(2003, 1, 31));
    EXPECT_EQ(parseSearchDate(QStringLiteral(" 2/3/2004 ")), QDate(2004, 2, 3));
    EXPECT_FALSE(parseSearchDate(QStringLiteral("31/01/2003")).isValid());
    EXPECT_FALSE(parseSearchDate(QStringLiteral("2003-01-31")).isValid());
    EXPECT_EQ(searchDateText(QDate(2003, 1, 5)), QStringLiteral("01/05/2003"));
}

// Blanks are trimmed, leading zeros dropped and a minus sign kept. Hex, exponent, fractional,
// empty, sign-only and spaced input is refused, and so is a non-ASCII digit.
TEST(ListFilter, DecimalNumbersOnly)
{
    EXPECT_EQ(parseDecimal(QStringLiteral(" 4711 ")), 4711);
    EXPECT_EQ(parseDecimal(QStringLiteral("0012")), 12);
    EXPECT_EQ(parseDecimal(QStringLiteral("-3")), -3);
    for (const char *bad : {"$1F", "0x1F", "1F", "", "-", "1 2", "1e5", "1.5", "12 or 1=1", "٣"})
        EXPECT_FALSE(parseDecimal(QString::fromUtf8(bad)).has_value()) << bad;
}

// Whatever is typed reaches the server as a parameter; the statement is the program's own.
TEST(ListFilter, TypedValuesAreBound)
{
    // Every text mode is tested, plus Contains on a number column, which is still bound as a text
    // pattern.
    const struct
    {
        int mode;
        ColumnKind kind;
    } textModes[] = {{Equal, ColumnKind::Text},
                     {EqualNoCase, ColumnKind::Text},
                     {Contains, ColumnKind::Text},
                     {NotContains, ColumnKind::Text},
                     {Contains, ColumnKind::Number}};
    // The statement built for the harmless value "x" is the reference that every typed value's
    // statement must match exactly.
    const auto neutral = [](int mode, ColumnKind kind) {
        return serverCondition(filter(mode, "VIN", QStringLiteral("x")), kind).sql;
    };
    // The year-make-model reference has make and model filled and the year left empty, so the
    // typed runs below use the same clauses.
    YearMakeModelSearch plain;
    plain.make = plain.model = QStringLiteral("x");
    const QString plainYmm = yearMakeModelCondition(plain).sql;
    // Each corpus entry goes through every mode and the year-make-model search. Only the bound
    // values may differ; the SQL must not.
    for (const QString &typed : fk::test::InjectionCorpus()) {
        // The statement is the same whatever was typed: the text travels only as a value.
        for (const auto &m : textModes) {
            const ServerCondition c = serverCondition(filter(m.mode, "VIN", typed), m.kind);
            expectBound(c);
            EXPECT_EQ(c.sql, neutral(m.mode, m.kind)) << typed.left(20).toStdString();
            // The equal modes bind the typed text itself. The like modes bind the escaped text,
            // wrapped in "%", so the check uses contains rather than equality.
            EXPECT_TRUE(c.params.value(u"flt_value")
                            .toString()
                            .contains(m.mode == Equal || m.mode == EqualNoCase
                                          ? typed
                                          : escapeLike(typed)));
        }
        // Make and model are set from the typed text and the year is left empty, matching the
        // reference built above.
        YearMakeModelSearch ymm;
        ymm.make = typed;
        ymm.model = typed;
        const ServerCondition c = yearMakeModelCondition(ymm);
        expectBound(c);
        EXPECT_EQ(c.sql, plainYmm);
    }
    // Contains matches the typed wildcards as themselves.
    const ServerCondition like =
        serverCondition(filter(Contains, "VIN", QStringLiteral("50%_off!")), ColumnKind::Text);
    // "upper" is applied on both sides, which makes the match case-insensitive. "!" is declared as
    // the escape character.
    EXPECT_EQ(like.sql, QStringLiteral("upper(VIN) like upper(:flt_value) escape '!'"));
    // Worked through for "50%_off!": the "!" is doubled, "%" and "_" each get a "!" in front, and
    // the result is wrapped in "%", giving "%50!%!_off!!%".
    EXPECT_EQ(like.params.value(u"flt_value").toString(), QStringLiteral("%50!%!_off!!%"));
    // Does-not-contain keeps the rows without a value.
    EXPECT_EQ(
        serverCondition(filter(NotContains, "VIN", QStringLiteral("x")), ColumnKind::Text).sql,
        QStringLiteral("VIN is null or upper(VIN) not like upper(:flt_value) escape '!'"));
}

// On the server side, values are checked against the column's kind, and anything that cannot be
// bound as that kind throws UserError instead of reaching the statement.
TEST(ListFilter, ValuesMustFitTheirColumns)
{
    // A number column takes whole decimal numbers only.
    const ServerCondition n =
        serverCondition(filter(Equal, "CTRL_NUM", QStringLiteral("0012")), ColumnKind::Number);
    // "0012" on a number column is bound as the integer 12 with a plain equality.
    EXPECT_EQ(n.sql, QStringLiteral("CTRL_NUM = :flt_value"));
    EXPECT_EQ(n.params.value(u"flt_value"), QVariant(qint64(12)));
    for (const char *bad : {"$1F", "0x1F", "1 or 1=1", "' or 1=1 or 'x"})
        EXPECT_THROW(serverCondition(filter(Equal, "CTRL_NUM", QString::fromLatin1(bad)),
                                     ColumnKind::Number),
                     workflow::UserError)
            << bad;
    // Keys of selected rows, each bound.
    const ServerCondition keys =
        serverCondition(filter(KeyList, "ID", QStringLiteral("12,15,20")), ColumnKind::Number);
    // One parameter is bound per key, numbered from zero in the order typed, so "12,15,20" gives
    // flt_k0 to flt_k2, with flt_k2 holding 20.
    EXPECT_EQ(keys.sql, QStringLiteral("ID in (:flt_k0, :flt_k1, :flt_k2)"));
    EXPECT_EQ(keys.params.value(u"flt_k2"), QVariant(qint64(20)));
    // Text that is not a comma list of whole numbers is refused rather than placed inside the
    // parentheses.
    EXPECT_THROW(
        serverCondition(filter(KeyList, "ID", QStringLiteral("1) or (1=1")), ColumnKind::Number),
        workflow::UserError);
    // Dates as dates, month first.
    const ServerCondition dates = serverCondition(
        filter(DateRange, "CALL_DATE", QStringLiteral("01/01/2003"), QStringLiteral("01/31/2003")),
        ColumnKind::DateTime);
    // The month-first dates are bound again as ISO text and converted back with to_date on the
    // server. A day-first date throws.
    EXPECT_EQ(dates.params.value(u"flt_from").toString(), QStringLiteral("2003-01-01"));
    EXPECT_EQ(dates.params.value(u"flt_to").toString(), QStringLiteral("2003-01-31"));
    EXPECT_TRUE(dates.sql.contains(QStringLiteral("to_date(:flt_from, 'YYYY-MM-DD')")));
    EXPECT_THROW(serverCondition(filter(DateRange, "CALL_DATE", QStringLiteral("31/01/2003"),
                                        QStringLiteral("01/31/2003")),
                                 ColumnKind::DateTime),
                 workflow::UserError);
    // A field that is not a plain name is refused.
    EXPECT_THROW(
        serverCondition(filter(Equal, "ID=1 or 1", QStringLiteral("1")), ColumnKind::Number),
        workflow::UserError);
    // An inactive filter and an unknown mode filter nothing.
    EXPECT_EQ(serverCondition(Filter{}, ColumnKind::Unknown).sql, QStringLiteral("1=1"));
    // A default Filter and the unknown mode 9 both give "1=1", which keeps every row.
    EXPECT_EQ(serverCondition(filter(9, "ID", QStringLiteral("1")), ColumnKind::Unknown).sql,
              QStringLiteral("1=1"));
}

// Both flags are cleared first, so the first condition shows only the clauses that require a year,
// a make and a model. Its last clause, action_pending is not null, does not depend on the flags.
TEST(ListFilter, YearMakeModelTakesWhatIsFilledIn)
{
    YearMakeModelSearch s;
    s.activeOnly = false;
    s.soldOnly = false;
    // Nothing filled in: the cars that have a year, a make and a model.
    EXPECT_EQ(yearMakeModelCondition(s).sql,
              QStringLiteral("(year is not null) and (length(make) > 0) and (length(model) > 0) "
                             "and (action_pending is not null)"));

    // The filled year is compared with an integer parameter and the make with a contains pattern
    // ("%maz%"), while the empty model keeps its length test. activeOnly adds action_pending = 1,
    // and soldOnly adds sale_date is not null.
    s.year = QStringLiteral("2018");
    s.make = QStringLiteral("maz");
    s.activeOnly = true;
    s.soldOnly = true;
    const ServerCondition c = yearMakeModelCondition(s);
    EXPECT_EQ(c.sql,
              QStringLiteral("(year = :ymm_year) and (upper(make) like upper(:ymm_make) escape "
                             "'!') and (length(model) > 0) and (action_pending = 1) and "
                             "(sale_date is not null)"));
    EXPECT_EQ(c.params.value(u"ymm_year"), QVariant(qint64(2018)));
    EXPECT_EQ(c.params.value(u"ymm_make").toString(), QStringLiteral("%maz%"));

    // A year is any whole number that is a year of the calendar, 1 January of it.
    for (const char *bad :
         {"20180", "10000", "２０１８", "0x7E", "0000", "0", "-5", "20a8", "+", "19 99"}) {
        // A year is refused if it has more than four digits, full-width digits, hex, zero, a minus
        // sign, a lone plus, or letters or spaces inside, and building the condition with such a
        // year throws.
        EXPECT_FALSE(isValidYear(QString::fromUtf8(bad))) << bad;
        s.year = QString::fromUtf8(bad);
        EXPECT_THROW(yearMakeModelCondition(s), workflow::UserError) << bad;
    }
    // An empty year means no year filter, and any value from 1 to 9999 is accepted, with blanks
    // around it or a leading plus.
    for (const char *good : {"", "1999", "18", "1", "9999", " 2001 ", "+2001"})
        EXPECT_TRUE(isValidYear(QString::fromUtf8(good))) << good;
    // A short year is bound exactly as typed: " 18 " becomes 18.
    s.year = QStringLiteral(" 18 ");
    EXPECT_EQ(yearMakeModelCondition(s).params.value(u"ymm_year"), QVariant(qint64(18)));

    // The items survive commas, blanks and quotes in what was typed.
    YearMakeModelSearch typed;
    // The round trip through yearMakeModelValue and parseYearMakeModelValue keeps a make
    // containing commas, quotes and blanks, returns the empty year and model as empty, and keeps
    // both flags.
    typed.make = QStringLiteral("Rolls, \"Royce\" Ltd");
    typed.model = QString();
    typed.activeOnly = false;
    typed.soldOnly = true;
    const YearMakeModelSearch back = parseYearMakeModelValue(yearMakeModelValue(typed));
    EXPECT_EQ(back.year, QString());
    EXPECT_EQ(back.make, typed.make);
    EXPECT_EQ(back.model, QString());
    EXPECT_FALSE(back.activeOnly);
    EXPECT_TRUE(back.soldOnly);
}
