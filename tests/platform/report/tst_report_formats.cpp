// Display formats and expressions of report texts.

#include "platform/report/displayformat.h"
#include "platform/report/expression.h"
#include "platform/report/reporterror.h"

#include <QHash>

#include <gtest/gtest.h>

namespace report {
namespace {

// One picture case: the pattern, the number to format and the exact expected text.
struct NumberCase
{
    const char *pattern;
    double value;
    const char *expected;
};

class FormatFloatTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(FormatFloatTest, FormatsByPicture)
{
    const NumberCase &c = GetParam();
    // Compared as std::string so that a mismatch prints both texts.
    EXPECT_EQ(formatFloat(QString::fromLatin1(c.pattern), c.value).toStdString(), c.expected)
        << "pattern " << c.pattern << " value " << c.value;
}

// The ';' in a pattern splits it into sections for positive, negative and zero values, and quoted
// text is copied as written. 999.5 rounds to 1000 and gains a thousands group. An empty pattern
// gives the shortest plain form. 2.675 as a double lies just below 2.675, so "2.68" shows rounding
// is done on the decimal value.
INSTANTIATE_TEST_SUITE_P(
    Pictures, FormatFloatTest,
    ::testing::Values(
        NumberCase{"#,##0.00", 1234567.891, "1,234,567.89"}, NumberCase{"#,##0.00", 0, "0.00"},
        NumberCase{"#,##0.00", -1234.5, "-1,234.50"},
        NumberCase{"#,##0.00", 2.675, "2.68"},  // half away from zero, as written
        NumberCase{"#,##0.00", -0.004, "0.00"}, // no "-0.00"
        NumberCase{"0.##", 3.1, "3.1"}, NumberCase{"0.##", 3, "3"},
        NumberCase{"00000000", 12345, "00012345"}, NumberCase{"#", 0, "0"},
        NumberCase{"#,##0", 999.5, "1,000"}, NumberCase{"$#,##0.00", 1500, "$1,500.00"},
        NumberCase{"#,##0.00;(#,##0.00)", -45.1, "(45.10)"},
        NumberCase{"#,##0.00;(#,##0.00);'nil'", 0, "nil"}, NumberCase{"0.0 'kg'", 12.34, "12.3 kg"},
        NumberCase{"", 0.5, "0.5"}, NumberCase{"", 42, "42"}));

struct DateCase
{
    const char *pattern;
    const char *expected;
};

class FormatDateTimeTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(FormatDateTimeTest, FormatsByPicture)
{
    // A fixed afternoon moment with 42 milliseconds, so "zzz" gives three digits and "am/pm" gives
    // PM.
    const QDateTime value(QDate(2026, 3, 7), QTime(14, 5, 9, 42));
    const DateCase &c = GetParam();
    EXPECT_EQ(formatDateTime(QString::fromLatin1(c.pattern), value).toStdString(), c.expected)
        << "pattern " << c.pattern;
}

// Upper and lower case pictures give the same text. "m" right after an hour means minutes. "c" is
// the short date followed by the time with seconds.
INSTANTIATE_TEST_SUITE_P(
    Pictures, FormatDateTimeTest,
    ::testing::Values(
        DateCase{"mm/dd/yyyy", "03/07/2026"}, DateCase{"m/d/yy", "3/7/26"},
        DateCase{"dd-mmm-yyyy", "07-Mar-2026"}, DateCase{"DD-MMM-YYYY", "07-Mar-2026"},
        DateCase{"dddd, mmmm d", "Saturday, March 7"}, DateCase{"hh:nn:ss", "14:05:09"},
        DateCase{"hh:mm", "14:05"}, // minutes right after an hour
        DateCase{"h:nn am/pm", "2:05 PM"}, DateCase{"yyyy-mm-dd'T'hh", "2026-03-07T14"},
        DateCase{"c", "03/07/2026 14:05:09"}, DateCase{"zzz", "042"}));

// A context with a few fields and variables, enough to evaluate expressions on their own.
class MapContext : public EvalContext
{
public:
    // Keys are upper-cased: "SOURCE.FIELD" for a qualified field, or just "FIELD" when there is no
    // source.
    QHash<QString, QVariant> fields;
    QHash<QString, QString> variables;

    // Lookup ignores case by upper-casing both parts. An unknown key throws ReportError quoting
    // the field name as written.
    QVariant fieldValue(const QString &source, const QString &field) override
    {
        const QString k =
            (source.isEmpty() ? QString() : source.toUpper() + u'.') + field.toUpper();
        if (!fields.contains(k))
            throw ReportError(QStringLiteral("Unknown field \"%1\"").arg(field));
        return fields.value(k);
    }
    // Variables come first. A variable's value is parsed like a report variable and evaluated in
    // this same context, so it may use fields. Any other name is read as a field with no source.
    QVariant nameValue(const QString &name) override
    {
        if (variables.contains(name.toUpper()))
            return parseVariableExpression(variables.value(name.toUpper())).evaluate(*this);
        return fieldValue(QString(), name);
    }
    // Every aggregate evaluates to 0 here.
    QVariant aggregateValue(const ExprNode &) override { return 0; }
    QDateTime now() override { return QDateTime(QDate(2026, 12, 14), QTime(9, 30)); }
};

struct ExprCase
{
    const char *expression;
    const char *expected; // the display text of the result
};

class ExpressionTest : public ::testing::TestWithParam<ExprCase>
{
protected:
    // A fresh fixture, and so a fresh context, is built for each case.
    MapContext ctx;
    void SetUp() override
    {
        // AMOUNT is stored as text under both keys, because the cases read it both with and
        // without the Cars source. Arithmetic turns it into a number (Cars."AMOUNT" * 2 gives
        // 2501), while '+' with a text on the left joins it as text ("Total: 1250.50").
        ctx.fields.insert(QStringLiteral("CARS.AMOUNT"), QStringLiteral("1250.50"));
        ctx.fields.insert(QStringLiteral("AMOUNT"), QStringLiteral("1250.50"));
        ctx.fields.insert(QStringLiteral("CARS.OWNER NAME"), QStringLiteral("O'Brien"));
        ctx.fields.insert(QStringLiteral("QTY"), 3);
        // A null value: FormatFloat gives "", "+ 1" gives 1, and joined into text it adds nothing.
        ctx.fields.insert(QStringLiteral("EMPTY"), QVariant());
        ctx.fields.insert(QStringLiteral("SOLD"), QDate(2026, 3, 7));
        ctx.variables.insert(QStringLiteral("USERNAME"), QStringLiteral("'jsmith'"));
    }
};

TEST_P(ExpressionTest, Evaluates)
{
    const ExprCase &c = GetParam();
    const Expression e = Expression::parse(QString::fromUtf8(c.expression));
    EXPECT_EQ(displayText(e.evaluate(ctx)).toStdString(), c.expected) << c.expression;
}

// Worked cases: Round(2.5) + Trunc(-1.7) = 3 + (-1) = 2, so Round goes half away from zero. Copy
// and Pos count from 1: "end" starts at 2 and 'dr' is found at 4. "div" truncates 3.5 to 3. "SOLD
// + 1" is the next day, shown month/day/year.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionTest,
    ::testing::Values(
        ExprCase{"1 + 2 * 3", "7"}, ExprCase{"(1 + 2) * 3", "9"}, ExprCase{"7 / 2", "3.5"},
        ExprCase{"7 div 2", "3"}, ExprCase{"7 mod 2", "1"}, ExprCase{"-QTY + 1", "-2"},
        ExprCase{"Cars.\"AMOUNT\" * 2", "2501"}, ExprCase{"[Cars.\"AMOUNT\"] + 0.5", "1251"},
        ExprCase{"'Total: ' + [AMOUNT]", "Total: 1250.50"},
        ExprCase{"Cars.\"OWNER NAME\"", "O'Brien"},
        ExprCase{"'It''s ' + Cars.\"OWNER NAME\"", "It's O'Brien"},
        ExprCase{"IIF(QTY > 2, 'many', 'few')", "many"},
        ExprCase{"IIF(QTY = 3 and not (AMOUNT < 100), 'yes', 'no')", "yes"},
        ExprCase{"IIF(AMOUNT > 999, 'big', 'small')", "big"}, // numeric text compares as number
        ExprCase{"'abc' < 'abd'", "True"}, ExprCase{"QTY <> 3 or QTY >= 3", "True"},
        ExprCase{"FormatFloat('#,##0.00', AMOUNT)", "1,250.50"},
        ExprCase{"FormatDateTime('dd-mmm-yyyy', SOLD)", "07-Mar-2026"},
        ExprCase{"FormatFloat('0.00', EMPTY)", ""}, ExprCase{"EMPTY + 1", "1"},
        ExprCase{"'[' + EMPTY + ']'", "[]"}, ExprCase{"UpperCase(USERNAME)", "JSMITH"},
        ExprCase{"Copy('Fendrake', 2, 3)", "end"}, ExprCase{"Length(Trim('  ab  '))", "2"},
        ExprCase{"Pos('dr', 'Fendrake')", "4"}, ExprCase{"Round(2.5) + Trunc(-1.7)", "2"},
        ExprCase{"SOLD + 1", "03/08/2026"}, ExprCase{"FormatDateTime('yyyy', Now())", "2026"}));

struct ErrorCase
{
    const char *expression;
    const char *message; // a part of the error text
};

class ExpressionErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(ExpressionErrorTest, RaisesClearError)
{
    // Only QTY is known, so NOSUCH fails as an unknown field.
    MapContext ctx;
    ctx.fields.insert(QStringLiteral("QTY"), 3);
    const ErrorCase &c = GetParam();
    try {
        Expression::parse(QString::fromUtf8(c.expression)).evaluate(ctx);
        // Only reached when the expression raised no error.
        FAIL() << "no error for " << c.expression;
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
            << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionErrorTest,
    ::testing::Values(ErrorCase{"1 +", "value expected"},
                      ErrorCase{"'open text", "text not closed"},
                      ErrorCase{"IIF(1, 2)", "Wrong number of arguments for IIF"},
                      ErrorCase{"Frobnicate(1)", "Unknown function \"Frobnicate\""},
                      ErrorCase{"NOSUCH + 1", "Unknown field \"NOSUCH\""},
                      ErrorCase{"QTY / 0", "Division by zero"},
                      ErrorCase{"'abc' * 2", "\"abc\" is not a number"},
                      ErrorCase{"(1 + 2", "\")\" expected"}));

// From the cases: an empty text or '' gives an empty value, and a doubled quote inside is one
// quote. A text whose quotes cannot parse as an expression, such as a lone inner quote, yields
// what lies between the outer quotes. Outer quotes alone do not make a literal: 'a' + 'b' is still
// evaluated to "ab". "1 +" is no quoted text and fails to parse, so it throws.
TEST(VariableExpression, QuotedValuesKeepTheirQuotes)
{
    MapContext ctx;
    struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"'O'Brien'", "O'Brien"},  // a lone quote inside: the text between the outer quotes
        {"'O''Brien'", "O'Brien"}, // a doubled quote is one quote
        {"'Smith, John'", "Smith, John"},
        {"''", ""},
        {"", ""},
        {"'a' + 'b'", "ab"}, // an expression stays an expression
        {"'It's a 'test''", "It's a 'test'"},
    };
    for (const auto &c : cases) {
        const Expression e = parseVariableExpression(QString::fromUtf8(c.text));
        EXPECT_EQ(displayText(e.evaluate(ctx)).toStdString(), c.expected) << c.text;
    }
    EXPECT_THROW(parseVariableExpression(QStringLiteral("1 +")), ReportError);
}

TEST(TextTemplate, SplitsLiteralsAndNestedExpressions)
{
    // The first bracket holds nested brackets and a ']' inside a quoted string, and it must still
    // end at its own closing bracket. The result is five pieces: literal, expression, literal,
    // expression, literal.
    const TextTemplate t = TextTemplate::parse(
        QStringLiteral("Total [IIF([QTY] > 1, 'items]', 'item')] of [Cars.\"OWNER NAME\"]!"));
    ASSERT_EQ(t.pieces().size(), 5u);
    EXPECT_EQ(t.pieces()[0].literal, QStringLiteral("Total "));
    EXPECT_EQ(t.pieces()[1].expression.text(), QStringLiteral("IIF([QTY] > 1, 'items]', 'item')"));
    EXPECT_EQ(t.pieces()[2].literal, QStringLiteral(" of "));
    EXPECT_EQ(t.pieces()[4].literal, QStringLiteral("!"));
    // A bracket that is never closed makes parsing throw.
    EXPECT_THROW(TextTemplate::parse(QStringLiteral("Open [QTY")), ReportError);
}

} // namespace
} // namespace report
