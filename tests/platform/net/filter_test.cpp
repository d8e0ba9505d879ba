// The local filter expression: a table of expressions over a few rows, and the messages
// of expressions that cannot be read.

#include "platform/net/dataset.h"
#include "platform/net/filter.h"
#include "platform/net/memorytransport.h"
#include "platform/net/transport.h"

#include <gtest/gtest.h>

using namespace net;

namespace {

// Checks that a textual filter condition, parsed against a fixed column list, picks the right
// rows. passing() builds a Filter from kColumns and the options, hands it each of the four rows
// through a callback that returns a cell by column index, and collects the ID of every row that
// matches, so each test compares ID lists. kColumns sets the column order, and every row in rows()
// lists its cells in that same order, because the filter reads cells by position. Expressions that
// cannot be read, or that go past the limits, must throw Error from the Filter constructor with an
// exact message. The last test puts the same columns and rows in a MemoryTransport table and
// checks the filter as a Dataset applies it.
const QList<FilterColumn> kColumns = {
    {QStringLiteral("ID"), FieldType::Integer},     {QStringLiteral("NAME"), FieldType::Text},
    {QStringLiteral("AMOUNT"), FieldType::Decimal}, {QStringLiteral("CALL_DATE"), FieldType::DateTime},
    {QStringLiteral("ACTIVE"), FieldType::Boolean}, {QStringLiteral("TYPE"), FieldType::Integer},
};

// Four rows chosen so the cases can tell them apart. Row 3 has a null AMOUNT and CALL_DATE, and
// row 4 has a null NAME and ACTIVE. Rows 1 and 2 fall on the same date and differ only in their
// time. NAME mixes upper and lower case, and AMOUNT is given as decimal text.
QList<QVariantList> rows()
{
    // A default, invalid QVariant stands for a database null in the cells below.
    const QVariant null;
    return {
        {qint64(1), QStringLiteral("Alpha Motors"), QStringLiteral("12.50"),
         QDateTime(QDate(2003, 1, 31), QTime(0, 0)), true, qint64(1)},
        {qint64(2), QStringLiteral("beta cars"), QStringLiteral("100.00"),
         QDateTime(QDate(2003, 1, 31), QTime(10, 0)), false, qint64(2)},
        {qint64(3), QStringLiteral("**NEW Gamma"), null, null, true, qint64(3)},
        {qint64(4), null, QStringLiteral("-5"), QDateTime(QDate(2003, 2, 1), QTime(0, 0)), null,
         qint64(1)},
    };
}

// Returns the IDs of the passing rows, in row order; an empty list means no row passed. The lambda
// gives the filter cell c of the current row, c being a position in kColumns. A parse error thrown
// by the Filter constructor is not caught here.
QList<int> passing(const QString &expr, FilterOptions options = {})
{
    const Filter f(expr, kColumns, options);
    QList<int> ids;
    for (const QVariantList &r : rows())
        if (f.matches([&](int c) { return r.at(c); }))
            ids << int(r.at(0).toLongLong());
    return ids;
}

// One entry of the table test: the expression, whether text comparisons ignore case, and the IDs
// expected to pass.
struct Case
{
    const char *expr;
    bool caseInsensitive;
    QList<int> ids;
};

TEST(Filter, ExpressionsSelectTheExpectedRows)
{
    // Some worked cases. 'ID = 1 or ID = 2 and TYPE = 2' gives {1, 2} because AND binds tighter
    // than OR, while the bracketed form gives only {2}. A trailing * in an equality value compares
    // only the prefix, so 'Alpha*' passes row 1. 'NAME <> 'beta cars'' gives {1, 3}: row 4's null
    // NAME passes no ordinary comparison. 'NAME = NULL' acts like IS NULL. A date with no time
    // means midnight, so the >= and <= pair on 01/31/2003 keeps row 1 but not row 2 at 10:00.
    const Case cases[] = {
        {"", false, {1, 2, 3, 4}},
        {"TYPE=1", false, {1, 4}},
        {"type = 1 and active", false, {1}},
        {"ACTIVE = TRUE", false, {1, 3}},
        {"NAME = 'Alpha*'", false, {1}},
        {"NAME = 'alpha*'", false, {}},
        {"NAME = 'alpha*'", true, {1}},
        {"NAME = 'BETA CARS'", true, {2}},
        {"NAME <> 'beta cars'", false, {1, 3}},
        {"NAME like '**NEW%'", false, {3}},
        {"NAME like '%cars'", false, {2}},
        {"NAME like 'b_ta%'", false, {2}},
        {"NAME not like 'A%'", false, {2, 3}},
        {"NAME like '%new%'", true, {3}},
        {"CALL_DATE >= '01/31/2003' and CALL_DATE <= '01/31/2003'", false, {1}},
        {"CALL_DATE < '02/01/2003'", false, {1, 2}},
        {"CALL_DATE = '2003-01-31 10:00'", false, {2}},
        {"CALL_DATE >= '1/31/2003 10:00 AM'", false, {2, 4}},
        {"NAME is null", false, {4}},
        {"AMOUNT is not null", false, {1, 2, 4}},
        {"NAME = NULL", false, {4}},
        {"NAME <> NULL", false, {1, 2, 3}},
        {"AMOUNT > 10", false, {1, 2}},
        {"AMOUNT < 0", false, {4}},
        {"AMOUNT = 12.5", false, {1}},
        {"not (TYPE = 1) or ID = 4", false, {2, 3, 4}},
        {"ID = 1 or ID = 2 and TYPE = 2", false, {1, 2}},
        {"(ID = 1 or ID = 2) and TYPE = 2", false, {2}},
        {"ID in (1, 3)", false, {1, 3}},
        {"ID not in (1,3)", false, {2, 4}},
        {"upper(NAME) = 'BETA CARS'", false, {2}},
        {"[NAME] = 'beta cars'", false, {2}},
        {"1 = ID", false, {1}},
        {"2 < ID", false, {3, 4}},
        {"ID >= 2 AND ID <= 3", false, {2, 3}},
        {"ID != 1 and TYPE <> 3", false, {2, 4}},
    };
    // Each case gets fresh options. The failure message names the expression and marks the
    // case-insensitive runs, so the failing entry can be found in the table.
    for (const Case &c : cases) {
        FilterOptions o;
        o.caseInsensitive = c.caseInsensitive;
        EXPECT_EQ(passing(QString::fromUtf8(c.expr), o), c.ids)
            << c.expr << (c.caseInsensitive ? " (case-insensitive)" : "");
    }
}

TEST(Filter, PartialCompareCanBeSwitchedOff)
{
    FilterOptions o;
    // With partial compare switched off, the * is compared literally. The expression that passes
    // row 1 in the table then passes no row.
    o.noPartialCompare = true;
    EXPECT_EQ(passing(QStringLiteral("NAME = 'Alpha*'"), o), QList<int>{});
}

TEST(Filter, BadExpressionsGiveClearMessages)
{
    // Positions are 1-based. In "NAME = 'abc" the opening quote is the 8th character. In "ID = "
    // the missing operand is reported at 6, one past the end of the five-character input. "ID = 1
    // and" is reported at 11 in the same way.
    const std::pair<const char *, const char *> cases[] = {
        {"NAME = 'abc", "Filter expression: unterminated text starting at position 8"},
        {"FOO = 1", "Filter expression: unknown field 'FOO'"},
        {"(ID = 1", "Filter expression: missing ')' for the '(' at position 1"},
        {"ID = ", "Filter expression: incomplete expression, something is missing at position 6"},
        {"CALL_DATE = '31/01/2003'",
         "Filter expression: '31/01/2003' is not a valid date for field CALL_DATE; dates are "
         "written MM/DD/YYYY"},
        {"ID = 'x'", "Filter expression: 'x' is not a valid number for field ID"},
        {"ID = 1 ID = 2", "Filter expression: unexpected 'ID' at position 8"},
        {"ID ? 1", "Filter expression: unexpected character '?' at position 4"},
        {"NAME is 1", "Filter expression: IS must be followed by NULL or NOT NULL at position 9"},
        {"ID = 1 and", "Filter expression: incomplete expression, something is missing at position 11"},
        {"'abc'", "Filter expression: a comparison is missing after 'abc'"},
        {"foo(ID) = 1", "Filter expression: unknown function 'foo' at position 1"},
        {"NAME and ID = 1", "Filter expression: 'NAME' alone is not a condition; compare it with a value"},
    };
    for (const auto &[expr, message] : cases) {
        // The constructor alone must throw. Reaching ADD_FAILURE means the expression was
        // accepted.
        try {
            Filter f(QString::fromUtf8(expr), kColumns);
            ADD_FAILURE() << "no error for " << expr;
        } catch (const Error &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(message)) << expr;
        }
    }
}

// Parsing and evaluating recurse: an expression nested past any hand-written one is refused
// with a message instead of overflowing the stack.
TEST(Filter, ExpressionsBeyondTheLimitsAreRefused)
{
    // Each position is where the first refused level starts. With '(' one character long, 101 is
    // the 101st bracket. With 'not ' four characters long, 401 = 4 × 100 + 1 is the 101st NOT.
    // With 'upper(' six characters long, 595 = 6 × 99 + 1 is the 100th call. The last case is
    // refused by its number of conditions, not by its depth.
    const std::pair<QString, QString> cases[] = {
        {QString(20000, QLatin1Char('(')) + QStringLiteral("ID = 1"),
         QStringLiteral("Filter expression: the expression is nested too deeply at position 101")},
        {QStringLiteral("not ").repeated(20000) + QStringLiteral("ACTIVE"),
         QStringLiteral("Filter expression: the expression is nested too deeply at position 401")},
        {QStringLiteral("upper(").repeated(20000) + QStringLiteral("NAME"),
         QStringLiteral("Filter expression: the expression is nested too deeply at position 595")},
        {QStringLiteral("ID = 1 and ").repeated(50000) + QStringLiteral("ID = 1"),
         QStringLiteral("Filter expression: the expression has more than 1000 conditions")},
    };
    for (const auto &[expr, message] : cases) {
        try {
            Filter f(expr, kColumns);
            // Only the first 40 characters are printed, so a failure does not dump a 20000-level
            // expression.
            ADD_FAILURE() << "no error for " << expr.left(40).toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.text(), message) << expr.left(40).toStdString();
        }
    }
    // Nesting and conditions within the limits still work.
    EXPECT_EQ(passing(QString(50, QLatin1Char('(')) + QStringLiteral("ID = 2") + QString(50, QLatin1Char(')'))),
              QList<int>{2});
    // 500 OR terms plus the last one make 501 conditions, under the 1000 limit. Only row 3 passes,
    // since no row has ID 9.
    EXPECT_EQ(passing(QStringLiteral("ID = 9 or ").repeated(500) + QStringLiteral("ID = 3")), QList<int>{3});
}

// The filter of a dataset narrows its rows, stays on over a refresh, and combines with a
// test written in code.
TEST(Filter, DatasetShowsOnlyPassingRowsAndKeepsTheFilterOverRefresh)
{
    MemoryTransport t;
    FieldDefs defs;
    // The table takes the names and types of kColumns, so the cells from rows() line up with its
    // fields.
    for (const FilterColumn &c : kColumns)
        defs << FieldDef{c.name, c.type};
    t.addTable(QStringLiteral("CARS"), defs, rows());
    Dataset ds(&t);
    ds.setSql(QStringLiteral("select * from CARS"));
    // The filter text is set before open and applies once filtering is on. TYPE = 1 keeps rows 1
    // and 4 of the 4 loaded.
    ds.setFilter(QStringLiteral("TYPE = 1"));
    ds.setFiltered(true);
    ds.open();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.totalRecordCount(), 4);
    // After a refresh the filter still applies, and the count stays at 2.
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 2);

    // The handler works together with the text filter. Of rows 1 and 4, only row 4 has ID > 1, and
    // it becomes the current record.
    ds.onFilterRecord = [](Dataset &d) { return d.fieldByName(u"ID").asInteger() > 1; };
    ds.refilter();
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName(u"ID").asInteger(), 4);

    // An unknown field makes setFilter throw. The count of 4 that follows, not 3, shows that
    // switching filtering off stops the handler as well as the text filter.
    EXPECT_THROW(ds.setFilter(QStringLiteral("NOPE = 1")), Error);
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 4);
}

}  // namespace
