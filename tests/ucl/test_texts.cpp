/*
 * Table-driven tests for small text and number helpers: command-line switch lookup, quoting,
 * one-based search, proper case, dotted IP checks, a distance formula, comma text in both
 * directions, picture formatting, float parsing with a default and a modular string hash. Each
 * table row is checked on its own, with its input or label as the failure message, so one bad row
 * does not hide the rest.
 */
#include "frame/ucl/stringhash.h"
#include "frame/ucl/switches.h"
#include "frame/ucl/texts.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// One row: the arguments with the program name first, the switch name and case mode, the expected
// value, and a label for failure output.
struct SwitchCase
{
    const char *what;
    QStringList args;
    QString name;
    bool ignoreCase;
    QString expected;
};

TEST(CommandLineSwitch, Table)
{
    const QString dflt = QStringLiteral("dflt");
    // A switch needs a / or - prefix, then the name's length in characters must match, then
    // exactly one separator character of any kind is skipped. So for File, /FILENAME:abc matches
    // FILE, skips N and gives AME:abc.
    const QList<SwitchCase> cases = {
        {"slash, exact case", {"fendrake", "/HOST:srv1"}, "HOST", true, "srv1"},
        {"dash, other case", {"fendrake", "-host:srv1"}, "HOST", true, "srv1"},
        {"case counts when asked", {"fendrake", "-host:srv1"}, "HOST", false, "dflt"},
        {"equals sign as separator", {"fendrake", "/PORT=9300"}, "PORT", true, "9300"},
        {"any separator character", {"fendrake", "/PORTx9300"}, "PORT", true, "9300"},
        {"longer word with the name's prefix",
         {"fendrake", "/FILENAME:abc"},
         "File",
         true,
         "AME:abc"},
        {"first of two wins", {"fendrake", "/File:a.1fd", "/FILE:b.1fd"}, "File", true, "a.1fd"},
        {"name only gives empty", {"fendrake", "/HOST"}, "HOST", true, ""},
        {"shorter than the name", {"fendrake", "/HO"}, "HOST", true, "dflt"},
        {"no prefix is no switch", {"fendrake", "HOST:srv1"}, "HOST", true, "dflt"},
        {"program itself is not read", {"/HOST:self"}, "HOST", true, "dflt"},
        {"missing switch", {"fendrake", "/PORT:1"}, "HOST", true, "dflt"},
        {"value keeps separators",
         {"fendrake", "/FILE:C:\\x\\Titles_12.1fd"},
         "FILE",
         true,
         "C:\\x\\Titles_12.1fd"},
    };
    for (const SwitchCase &c : cases)
        EXPECT_EQ(ucl::GetCommandLineSwitch(c.name, dflt, c.ignoreCase, c.args), c.expected)
            << c.what;
}

TEST(Texts, QuoteString)
{
    // A quote inside the text is doubled, so O'Hara becomes 'O''Hara'; only a quote of exactly one
    // character is accepted.
    EXPECT_EQ(ucl::QuoteString(QStringLiteral("O'Hara"), QStringLiteral("'")), "'O''Hara'");
    EXPECT_EQ(ucl::QuoteString(QString(), QStringLiteral("\"")), "\"\"");
    EXPECT_EQ(ucl::QuoteString(QStringLiteral("''"), QStringLiteral("'")), "''''''");
    EXPECT_THROW(ucl::QuoteString(QStringLiteral("x"), QStringLiteral("''")), std::logic_error);
    EXPECT_THROW(ucl::QuoteString(QStringLiteral("x"), QString()), std::logic_error);
}

// Positions are one-based and 0 means not found. In abcabc, b is at 2 and 5, so a start of 3 finds
// 5 and a start of 6 finds nothing. A start of 0 throws.
TEST(Texts, PosFrom)
{
    const QString t = QStringLiteral("abcabc");
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("b"), 1), 2);
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("b"), 2), 2);
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("b"), 3), 5);
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("b"), 6), 0);
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("b"), 99), 0);
    EXPECT_EQ(ucl::PosFrom(t, QStringLiteral("x"), 1), 0);
    EXPECT_EQ(ucl::PosFrom(t, QString(), 1), 0);
    EXPECT_THROW(ucl::PosFrom(t, QStringLiteral("a"), 0), std::logic_error);
}

TEST(Texts, ProperCase)
{
    // A letter is raised at the start and after a blank, digit, '.' or '!', but not after an
    // apostrophe or hyphen; every other letter is lowered.
    const QList<QPair<QString, QString>> cases = {
        {"hello WORLD. bye", "Hello World. Bye"},
        {"1st", "1St"},
        {"o'hara", "O'hara"},
        {"wow!great", "Wow!Great"},
        {"  lead", "  Lead"},
        {"a-b c.d", "A-b C.D"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ucl::ProperCase(in), out) << in.toStdString();
}

TEST(Texts, IsIPAddress)
{
    // True only for exactly four non-empty digit groups joined by dots, with nothing before or
    // after.
    const QList<QPair<QString, bool>> cases = {
        {"10.0.0.1", true},   {"999.300.1.0", true}, // no range check
        {"10.0.0", false},    {"10.0.0.1.5", false}, {"10..0.1", false}, {".10.0.1", false},
        {"10.0.0.1 ", false}, {"a.b.c.d", false},    {"", false},        {"server1", false},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ucl::IsIPAddress(in), out) << in.toStdString();
}

TEST(Texts, GreatCircleMiles)
{
    EXPECT_NEAR(ucl::GreatCircleMiles(40.7, -74.0, 40.7, -74.0), 0.0, 1e-3); // rounding only
    // A quarter of the globe along the equator: pi/4 * 7926.
    EXPECT_NEAR(ucl::GreatCircleMiles(0, 0, 0, 90), 6225.0, 1.0);
    // Half the globe: the arcsine saturates at pi/2.
    EXPECT_NEAR(ucl::GreatCircleMiles(0, 0, 0, 180), 7926 * M_PI / 2, 1e-6);
    // The diameter is taken at the first latitude, so the distance is not symmetric.
    const double ab = ucl::GreatCircleMiles(30, 0, 60, 0);
    const double ba = ucl::GreatCircleMiles(60, 0, 30, 0);
    // From 30 to 60 degrees north the half-angle is 15 degrees, pi/12. The expected distance is
    // its arcsine times a diameter of 7926 less 26 times 0.5 for the first latitude.
    EXPECT_NEAR(ab, std::asin(std::sin(M_PI / 12)) * (7926 - 26 * 0.5), 1e-6);
    EXPECT_GT(ab, ba);
}

TEST(Texts, CommaTextRoundTrip)
{
    // Empty items, blanks at either end, quotes and commas must all survive, so ToCommaText quotes
    // whatever FromCommaText would otherwise split or trim.
    const QList<QStringList> lists = {
        {},
        {""},
        {"a", "b", "c"},
        {"with blank", "with,comma", "with \"quote\"", ""},
        {"", "", "x", ""},
        {" lead", "trail ", "tab\there", "\"", ","},
    };
    for (const QStringList &list : lists) {
        const QString text = ucl::ToCommaText(list);
        EXPECT_EQ(ucl::FromCommaText(text), list) << text.toStdString();
    }
    // An item with a blank, comma or quote is wrapped in quotes with inner quotes doubled; g needs
    // none.
    EXPECT_EQ(ucl::ToCommaText({"a b", "c,d", "e\"f", "g"}), "\"a b\",\"c,d\",\"e\"\"f\",g");
}

TEST(Texts, CommaTextReading)
{
    // Unquoted items are trimmed and end at a blank or comma. A trailing comma adds an empty item,
    // an unterminated quote runs to the end, and empty text gives no items.
    const QList<QPair<QString, QStringList>> cases = {
        {"a,b", {"a", "b"}},
        {"a b", {"a", "b"}}, // unquoted items end at a blank
        {"  a ,  b  ", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"unterminated", {"unterminated"}},
        {"", {}},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ucl::FromCommaText(in), out) << in.toStdString();
}

TEST(Texts, FormatIfNumber)
{
    // Only text that parses whole as a number is formatted; abc and 12abc come back unchanged. A
    // picture may have sections split by ';' for positive, negative and zero values, and text in
    // single quotes is copied as is.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"1234.5", "#,##0.00", "1,234.50"},
        {"-1234.5", "#,##0.00", "-1,234.50"},
        {"5551234567", "(000) 000-0000", "(555) 123-4567"},
        {"123456789", "000-00-0000", "123-45-6789"},
        {"7", "000", "007"},
        {"0.5", "0.##", "0.5"},
        {"2", "0.##", "2"},
        {"12.345", "0.0", "12.3"},
        {"-3", "0;(0)", "(3)"},
        {"0", "0;(0);'none'", "none"},
        {"42", "'No. '0", "No. 42"},
        {"abc", "0.00", "abc"},
        {"12abc", "0.00", "12abc"},
        {"", "0.00", ""},
    };
    for (const auto &[text, picture, out] : cases)
        EXPECT_EQ(ucl::FormatIfNumber(text, picture), out)
            << text.toStdString() << " with " << picture.toStdString();
}

TEST(Texts, StrToFloatDef)
{
    // Blanks around the number are allowed; a comma is not a decimal point, and nan is refused, so
    // those give the default.
    EXPECT_DOUBLE_EQ(ucl::StrToFloatDef(QStringLiteral("1.5"), -1), 1.5);
    EXPECT_DOUBLE_EQ(ucl::StrToFloatDef(QStringLiteral(" -2e3 "), -1), -2000);
    EXPECT_DOUBLE_EQ(ucl::StrToFloatDef(QStringLiteral("1,5"), -1), -1);
    EXPECT_DOUBLE_EQ(ucl::StrToFloatDef(QStringLiteral(""), -1), -1);
    EXPECT_DOUBLE_EQ(ucl::StrToFloatDef(QStringLiteral("nan"), -1), -1);
}

TEST(StringHash, ConstantsAndBytes)
{
    EXPECT_EQ(ucl::StringHash(QByteArray()), ucl::StringHashSeed);
    EXPECT_EQ(ucl::StringHash(QByteArray("A")), 7 + 65 * 31);
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(ucl::StringHash(QByteArray("\xFF")), 7 + 255 * 31);
    // Long enough to wrap the modulus many times: compare with a plain reference loop.
    QByteArray long_(100000, '\0');
    for (int i = 0; i < long_.size(); ++i)
        long_[i] = char(i * 7919);
    // The reference reduces after every byte, so the running value stays below the modulus and the
    // 64-bit sum never overflows.
    qint64 ref = 7;
    for (const char c : long_)
        ref = (ref + qint64(static_cast<unsigned char>(c)) * 31) % 10000019;
    EXPECT_EQ(ucl::StringHash(long_), ref);
    EXPECT_LT(ucl::StringHash(long_), ucl::StringHashModulus);
    // The string_view overload is constexpr, so the seed is checked at compile time too; an ASCII
    // QString hashes like its bytes.
    static_assert(ucl::StringHash(std::string_view("")) == 7);
    EXPECT_EQ(ucl::StringHash(QStringLiteral("Ab")), ucl::StringHash(QByteArray("Ab")));
}

} // namespace
