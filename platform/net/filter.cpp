/*
 * Compiles a filter expression into a tree of Filter::Node and evaluates that tree against rows.
 * tokenize splits the text into tokens and always closes the list with an End token. Parser reads
 * the tokens by recursive descent: OR over AND over NOT, parentheses and predicates. While parsing
 * it resolves field names to column indexes, converts each literal to the type of the field it
 * meets and prebuilds wildcard regexes, and it records every column it reads in the Filter's
 * column list. Filter::matches walks the tree, and column values are fetched through the caller's
 * ValueOf callback.
 */
#include "platform/net/filter.h"

#include "platform/net/field.h"
#include "platform/net/transport.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace net {

namespace {

enum class Tok { End, Name, String, Number, LParen, RParen, Comma, Op };

struct Token
{
    Tok kind = Tok::End;
    QString text;  // names and strings unquoted; operators as written
    int pos = 0;   // 1-based position in the expression
    // Set for names written in brackets or double quotes, so that such a name is never taken as a
    // keyword or a function.
    bool quotedName = false;
};

QString filterError(const QString &what)
{
    return QStringLiteral("Filter expression: %1").arg(what);
}

[[noreturn]] void fail(const QString &what)
{
    throw Error(filterError(what));
}

// The closing End token lies one position past the text, so the parser can always peek and can
// report where a missing piece was expected.
QList<Token> tokenize(const QString &s)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = int(i + 1);
        // Inside quoted text a doubled quote stands for one quote, so 'O''Brien' gives O'Brien.
        // Reaching the end of the text before the closing quote fails.
        if (c == u'\'') {
            QString text;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == u'\'') {
                    if (i + 1 < s.size() && s[i + 1] == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                text += s[i++];
            }
            if (!closed)
                fail(QStringLiteral("unterminated text starting at position %1").arg(t.pos));
            t.kind = Tok::String;
            t.text = text;
        } else if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : u'"';
            const qsizetype end = s.indexOf(close, i + 1);
            if (end < 0)
                fail(QStringLiteral("unterminated field name starting at position %1").arg(t.pos));
            t.kind = Tok::Name;
            t.text = s.mid(i + 1, end - i - 1);
            t.quotedName = true;
            i = end + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < s.size() && s[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < s.size() && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                if (k < s.size() && s[k].isDigit()) {
                    j = k;
                    while (j < s.size() && s[j].isDigit())
                        ++j;
                }
            }
            t.kind = Tok::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$'
                                    || s[j] == u'#' || s[j] == u'.'))
                ++j;
            t.kind = Tok::Name;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'(') {
            t.kind = Tok::LParen;
            t.text = c;
            ++i;
        } else if (c == u')') {
            t.kind = Tok::RParen;
            t.text = c;
            ++i;
        } else if (c == u',') {
            t.kind = Tok::Comma;
            t.text = c;
            ++i;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            QString op = c;
            if (i + 1 < s.size()) {
                const QChar n = s[i + 1];
                if ((c == u'<' && (n == u'>' || n == u'=')) || (c == u'>' && n == u'=')
                    || (c == u'!' && n == u'='))
                    op += n;
            }
            if (op == u"!")
                fail(QStringLiteral("unexpected character '!' at position %1").arg(t.pos));
            t.kind = Tok::Op;
            t.text = op;
            i += op.size();
        } else if (c == u'-' && i + 1 < s.size() && (s[i + 1].isDigit() || s[i + 1] == u'.')) {
            qsizetype j = i + 1;
            while (j < s.size() && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            t.kind = Tok::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else {
            fail(QStringLiteral("unexpected character '%1' at position %2").arg(c).arg(t.pos));
        }
        out.append(t);
    }
    Token end;
    end.pos = int(s.size() + 1);
    out.append(end);
    return out;
}

// An invalid QVariant and a null one both count as null.
bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool isNumeric(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Decimal;
}

// Builds a regex anchored at both ends. In LIKE mode, '%' matches any run of characters and '_'
// matches one; otherwise only '*' is a wildcard. Every other character is escaped, so LIKE 'a_c%'
// becomes \Aa.c.*\z. DotMatchesEverything lets a wildcard span line breaks.
QRegularExpression wildcardRegex(const QString &pattern, bool like, bool caseInsensitive)
{
    QString rx = QStringLiteral("\\A");
    for (const QChar c : pattern) {
        if (like && c == u'%')
            rx += QStringLiteral(".*");
        else if (like && c == u'_')
            rx += u'.';
        else if (!like && c == u'*')
            rx += QStringLiteral(".*");
        else
            rx += QRegularExpression::escape(QString(c));
    }
    rx += QStringLiteral("\\z");
    QRegularExpression::PatternOptions opts = QRegularExpression::DotMatchesEverythingOption;
    if (caseInsensitive)
        opts |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(rx, opts);
    re.optimize();
    return re;
}

}  // namespace

enum class FilterCmp { Eq, Ne, Lt, Gt, Le, Ge };
using Cmp = FilterCmp;

// An operand: a column, a literal or a text function of an operand.
struct FilterOperand
{
    // Upper, Lower and Trim take their argument from arg, and their own type is Text.
    enum Kind { Column, Literal, Upper, Lower, Trim } kind = Literal;
    int column = -1;
    FieldType type = FieldType::Null;  // column type, or the literal's own
    QVariant value;                   // literal
    QString text;                     // literal as written (strings and numbers)
    bool isString = false;            // a quoted literal
    std::unique_ptr<FilterOperand> arg;     // functions

    // A column is read through valueOf. A function returns null when its argument is null.
    // Otherwise it converts the argument to text according to the argument's type, then
    // upper-cases, lower-cases or trims that text.
    QVariant eval(const Filter::ValueOf &valueOf) const
    {
        switch (kind) {
        case Column:
            return valueOf(column);
        case Literal:
            return value;
        case Upper:
        case Lower:
        case Trim: {
            const QVariant v = arg->eval(valueOf);
            if (isNullValue(v))
                return {};
            const QString s = convert::toText(v, arg->type);
            return kind == Upper ? s.toUpper() : kind == Lower ? s.toLower() : s.trimmed();
        }
        }
        return {};
    }
};

// And, Or and Not use a and b. Compare and Like use lhs and rhs. IsNull and Truth use lhs alone,
// and In uses lhs and list. The Parser fills in compareType, regex and negate.
struct Filter::Node
{
    enum Kind { And, Or, Not, Compare, Like, IsNull, In, Truth } kind = Truth;
    std::unique_ptr<Node> a, b;
    std::unique_ptr<FilterOperand> lhs, rhs;
    std::vector<std::unique_ptr<FilterOperand>> list;
    Cmp cmp = Cmp::Eq;
    bool negate = false;
    bool wildcard = false;
    QRegularExpression regex;
    FieldType compareType = FieldType::Text;
    bool caseInsensitive = false;

    // Converts both values to compareType and returns -1, 0 or 1. All numeric types compare as
    // doubles, so Integer 3 equals Float 3.0. Every other type, Text and Bytes included, compares
    // as text, ignoring case only when the option was set.
    int compareValues(const QVariant &x, const QVariant &y) const
    {
        switch (compareType) {
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Decimal: {
            const double dx = convert::toFloat(x, compareType);
            const double dy = convert::toFloat(y, compareType);
            return dx < dy ? -1 : dx > dy ? 1 : 0;
        }
        case FieldType::DateTime: {
            const QDateTime dx = convert::toDateTime(x, compareType);
            const QDateTime dy = convert::toDateTime(y, compareType);
            return dx < dy ? -1 : dx > dy ? 1 : 0;
        }
        case FieldType::Boolean: {
            const bool bx = convert::toBoolean(x, compareType);
            const bool by = convert::toBoolean(y, compareType);
            return int(bx) - int(by);
        }
        default: {
            const QString sx = convert::toText(x, FieldType::Text);
            const QString sy = convert::toText(y, FieldType::Text);
            const int c = sx.compare(sy, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        }
    }

    bool eval(const ValueOf &valueOf) const
    {
        switch (kind) {
        case And:
            // Because && and || short-circuit, the right branch is never evaluated once the left
            // one has decided.
            return a->eval(valueOf) && b->eval(valueOf);
        case Or:
            return a->eval(valueOf) || b->eval(valueOf);
        case Not:
            return !a->eval(valueOf);
        case Truth: {
            const QVariant v = lhs->eval(valueOf);
            if (isNullValue(v))
                return false;
            return convert::toBoolean(v, lhs->type);
        }
        case IsNull:
            // Comparing with negate turns IS NULL into IS NOT NULL.
            return isNullValue(lhs->eval(valueOf)) != negate;
        case Compare: {
            const QVariant x = lhs->eval(valueOf);
            // "= NULL" and "<> NULL" are settled before the right side is evaluated. Any other
            // operator used with NULL falls through to the null rule below and is false.
            const bool nullLiteral = rhs->kind == FilterOperand::Literal && isNullValue(rhs->value);
            if (nullLiteral && (cmp == Cmp::Eq || cmp == Cmp::Ne))
                return isNullValue(x) == (cmp == Cmp::Eq);
            const QVariant y = rhs->eval(valueOf);
            if (isNullValue(x) || isNullValue(y))
                return false;
            if (wildcard) {
                // The left value is matched as text: = needs a match and <> needs none. With
                // partial compare on, Name = 'Sm*' passes "Smith".
                const bool m = regex.match(convert::toText(x, lhs->type)).hasMatch();
                return cmp == Cmp::Eq ? m : !m;
            }
            const int c = compareValues(x, y);
            switch (cmp) {
            case Cmp::Eq: return c == 0;
            case Cmp::Ne: return c != 0;
            case Cmp::Lt: return c < 0;
            case Cmp::Gt: return c > 0;
            case Cmp::Le: return c <= 0;
            case Cmp::Ge: return c >= 0;
            }
            return false;
        }
        case Like: {
            const QVariant x = lhs->eval(valueOf);
            if (isNullValue(x))
                return false;
            bool m;
            // A literal pattern uses the regex built at parse time. A pattern that comes from a
            // field or a function is compiled again for every row.
            if (rhs->kind == FilterOperand::Literal) {
                m = regex.match(convert::toText(x, lhs->type)).hasMatch();
            } else {
                const QVariant p = rhs->eval(valueOf);
                if (isNullValue(p))
                    return false;
                m = wildcardRegex(convert::toText(p, rhs->type), true, caseInsensitive)
                        .match(convert::toText(x, lhs->type))
                        .hasMatch();
            }
            return m != negate;
        }
        case In: {
            const QVariant x = lhs->eval(valueOf);
            if (isNullValue(x))
                return false;
            // The first non-null item equal to x decides. Null items are skipped, so x NOT IN (1,
            // NULL) passes whenever x is not 1.
            for (const auto &item : list) {
                const QVariant y = item->eval(valueOf);
                if (!isNullValue(y) && compareValues(x, y) == 0)
                    return !negate;
            }
            return negate;
        }
        }
        return false;
    }
};

namespace {

class Parser
{
public:
    // The whole text is tokenized in the member initializers, so a tokenizing error is thrown
    // before any parsing starts. used is the Filter's own column list and is filled while parsing.
    Parser(const QString &text, const QList<FilterColumn> &columns, FilterOptions options,
           QList<int> &used)
        : m_tokens(tokenize(text)), m_columns(columns), m_options(options), m_used(used)
    {
    }

    std::unique_ptr<Filter::Node> parseAll()
    {
        // An empty or all-blank expression yields no tree, and Filter::matches then lets every row
        // pass.
        if (peek().kind == Tok::End)
            return nullptr;
        auto node = parseOr();
        // Tokens left over after a complete expression are refused, e.g. the b in "a = 1 b".
        if (peek().kind != Tok::End)
            unexpected();
        return node;
    }

private:
    const Token &peek() const { return m_tokens.at(m_pos); }
    Token take() { return m_tokens.at(m_pos++); }

    bool isKeyword(const Token &t, const char *kw) const
    {
        // Only an unquoted name can be a keyword, and case is ignored, so [and] still names a
        // field.
        return t.kind == Tok::Name && !t.quotedName
            && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool acceptKeyword(const char *kw)
    {
        if (isKeyword(peek(), kw)) {
            ++m_pos;
            return true;
        }
        return false;
    }

    [[noreturn]] void unexpected() const
    {
        const Token &t = peek();
        if (t.kind == Tok::End)
            fail(QStringLiteral("incomplete expression, something is missing at position %1")
                     .arg(t.pos));
        fail(QStringLiteral("unexpected '%1' at position %2").arg(t.text).arg(t.pos));
    }

    // Parsing, evaluating and freeing the tree recurse: an expression typed by hand never
    // comes near these limits, one that does is refused instead of overflowing the stack.
    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxConditions = 1000;
    struct Deeper
    {
        Deeper(Parser &p, qsizetype pos) : m_p(p)
        {
            if (++m_p.m_depth > kMaxDepth)
                fail(QStringLiteral("the expression is nested too deeply at position %1").arg(pos));
        }
        ~Deeper() { --m_p.m_depth; }
        Parser &m_p;
    };

    std::unique_ptr<Filter::Node> binary(Filter::Node::Kind kind, std::unique_ptr<Filter::Node> a,
                                         std::unique_ptr<Filter::Node> b)
    {
        // Conditions are counted across the whole expression. A long chain of AND or OR never
        // deepens m_depth, yet it does deepen the tree that evaluation and destruction recurse
        // through.
        if (++m_conditions > kMaxConditions)
            fail(QStringLiteral("the expression has more than %1 conditions").arg(kMaxConditions));
        auto n = std::make_unique<Filter::Node>();
        n->kind = kind;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    std::unique_ptr<Filter::Node> parseOr()
    {
        auto left = parseAnd();
        // The loop makes OR left-associative, so "a or b or c" gives Or(Or(a, b), c). AND binds
        // tighter because parseAnd runs inside parseOr.
        while (acceptKeyword("or"))
            left = binary(Filter::Node::Or, std::move(left), parseAnd());
        return left;
    }

    std::unique_ptr<Filter::Node> parseAnd()
    {
        auto left = parseFactor();
        while (acceptKeyword("and"))
            left = binary(Filter::Node::And, std::move(left), parseFactor());
        return left;
    }

    std::unique_ptr<Filter::Node> parseFactor()
    {
        // Every factor adds one level of depth, so "not not x" reaches a depth of 3 and each
        // parenthesis adds one more.
        const Deeper deeper(*this, peek().pos);
        if (acceptKeyword("not")) {
            auto n = std::make_unique<Filter::Node>();
            n->kind = Filter::Node::Not;
            n->a = parseFactor();
            return n;
        }
        if (peek().kind == Tok::LParen) {
            const Token open = take();
            auto inner = parseOr();
            if (peek().kind != Tok::RParen)
                fail(QStringLiteral("missing ')' for the '(' at position %1").arg(open.pos));
            // A parenthesis leaves no node of its own: the inner tree is returned unchanged.
            ++m_pos;
            return inner;
        }
        return parsePredicate();
    }

    std::unique_ptr<FilterOperand> parseOperand()
    {
        const Token t = peek();
        auto op = std::make_unique<FilterOperand>();
        switch (t.kind) {
        case Tok::String:
            ++m_pos;
            op->kind = FilterOperand::Literal;
            op->value = t.text;
            op->text = t.text;
            op->type = FieldType::Text;
            op->isString = true;
            return op;
        case Tok::Number: {
            ++m_pos;
            bool ok = false;
            // The C locale makes '.' the decimal point regardless of the workstation's locale.
            const double d = QLocale::c().toDouble(t.text, &ok);
            if (!ok)
                fail(QStringLiteral("'%1' at position %2 is not a number").arg(t.text).arg(t.pos));
            op->kind = FilterOperand::Literal;
            // A number without a dot or an exponent becomes a qint64 Integer, e.g. "42" or "-5".
            // "4.2" and "1e3" become Float.
            const bool integral = !t.text.contains(QLatin1Char('.'))
                && !t.text.contains(QLatin1Char('e'), Qt::CaseInsensitive);
            op->value = integral ? QVariant(t.text.toLongLong()) : QVariant(d);
            op->type = integral ? FieldType::Integer : FieldType::Float;
            op->text = t.text;
            return op;
        }
        case Tok::Name: {
            // NULL is a Literal with an invalid value and the type Null.
            if (isKeyword(t, "null")) {
                ++m_pos;
                op->kind = FilterOperand::Literal;
                return op;
            }
            if (isKeyword(t, "true") || isKeyword(t, "false")) {
                ++m_pos;
                op->kind = FilterOperand::Literal;
                op->value = isKeyword(t, "true");
                op->type = FieldType::Boolean;
                op->text = t.text;
                return op;
            }
            // An unquoted name followed by '(' has to be one of the three functions. The token at
            // m_pos + 1 always exists, since a Name is never the final End token.
            if (!t.quotedName && m_tokens.at(m_pos + 1).kind == Tok::LParen) {
                const QString fn = t.text.toLower();
                if (fn == u"upper" || fn == u"lower" || fn == u"trim") {
                    // Nested calls each add a level of depth, so upper(lower(trim(x))) counts
                    // three.
                    const Deeper deeper(*this, t.pos);
                    m_pos += 2;
                    op->kind = fn == u"upper" ? FilterOperand::Upper
                        : fn == u"lower"      ? FilterOperand::Lower
                                              : FilterOperand::Trim;
                    op->arg = parseOperand();
                    op->type = FieldType::Text;
                    if (peek().kind != Tok::RParen)
                        fail(QStringLiteral("missing ')' after the argument of %1 at position %2")
                                 .arg(t.text)
                                 .arg(peek().pos));
                    ++m_pos;
                    return op;
                }
                fail(QStringLiteral("unknown function '%1' at position %2").arg(t.text).arg(t.pos));
            }
            // These words cannot serve as field names unless quoted; [or] still works.
            if (!t.quotedName
                && (isKeyword(t, "and") || isKeyword(t, "or") || isKeyword(t, "not")
                    || isKeyword(t, "like") || isKeyword(t, "is") || isKeyword(t, "in")))
                unexpected();
            ++m_pos;
            // Field names are matched ignoring case, and the first matching column wins. Each
            // column enters m_used only once, however often it is named.
            for (int i = 0; i < m_columns.size(); ++i) {
                if (m_columns.at(i).name.compare(t.text, Qt::CaseInsensitive) == 0) {
                    op->kind = FilterOperand::Column;
                    op->column = i;
                    op->type = m_columns.at(i).type;
                    if (!m_used.contains(i))
                        m_used.append(i);
                    return op;
                }
            }
            fail(QStringLiteral("unknown field '%1'").arg(t.text));
        }
        default:
            // Reached for ')', ',', an operator or the end wherever an operand was expected.
            unexpected();
        }
    }

    // Converts a literal to the type of the column it is compared with, so that the
    // conversion (and its error) happens once, here.
    void fitLiteral(FilterOperand &lit, FieldType type, const QString &fieldName)
    {
        // Null literals, columns and functions pass through unchanged.
        if (lit.kind != FilterOperand::Literal || isNullValue(lit.value))
            return;
        if (type == FieldType::DateTime) {
            if (lit.type == FieldType::DateTime)
                return;
            // The literal's written text is parsed, so quoted and unquoted literals are treated
            // alike. If it is not a valid date, the error names the field.
            const QDateTime dt = convert::parseDateText(lit.text);
            if (!dt.isValid())
                fail(QStringLiteral("'%1' is not a valid date for field %2; dates are written "
                                    "MM/DD/YYYY")
                         .arg(lit.text, fieldName));
            lit.value = dt;
            lit.type = FieldType::DateTime;
        } else if (isNumeric(type)) {
            // Quoted text compared with a numeric field must parse as a number once trimmed, so '
            // 12.5 ' becomes Float 12.5. An unquoted number keeps the value it was parsed to.
            if (lit.isString) {
                bool ok = false;
                const double d = QLocale::c().toDouble(lit.text.trimmed(), &ok);
                if (!ok)
                    fail(QStringLiteral("'%1' is not a valid number for field %2")
                             .arg(lit.text, fieldName));
                lit.value = d;
                lit.type = FieldType::Float;
            }
        } else if (type == FieldType::Text || type == FieldType::Bytes) {
            // Against a text field any literal falls back to its written text, so Code = 007
            // compares with "007" rather than 7.
            lit.value = lit.text;
            lit.type = FieldType::Text;
        } else if (type == FieldType::Boolean && lit.isString) {
            try {
                // A conversion Error is replaced by a message that names the field and the value.
                lit.value = convert::toBoolean(lit.text, FieldType::Text);
            } catch (const Error &) {
                fail(QStringLiteral("'%1' is not a valid Boolean value for field %2")
                         .arg(lit.text, fieldName));
            }
            lit.type = FieldType::Boolean;
        }
    }

    // When a field or function meets a literal, the literal is fitted to the other side's type,
    // and that type becomes the comparison type. Otherwise two numeric types give Float: an
    // Integer field against a Decimal field compares as doubles. Equal types keep their type, and
    // anything else compares as Text.
    FieldType settleTypes(FilterOperand &x, FilterOperand &y)
    {
        const bool xCol = x.kind != FilterOperand::Literal;
        const bool yCol = y.kind != FilterOperand::Literal;
        if (xCol && !yCol) {
            fitLiteral(y, x.type, columnName(x));
            return x.type;
        }
        if (yCol && !xCol) {
            fitLiteral(x, y.type, columnName(y));
            return y.type;
        }
        if (isNumeric(x.type) && isNumeric(y.type))
            return FieldType::Float;
        if (x.type == y.type)
            return x.type;
        return FieldType::Text;
    }

    // Follows function arguments down to their field, so upper(Name) gives "Name"; a bare literal
    // gives an empty name.
    QString columnName(const FilterOperand &o) const
    {
        if (o.kind == FilterOperand::Column)
            return m_columns.at(o.column).name;
        if (o.arg)
            return columnName(*o.arg);
        return {};
    }

    std::unique_ptr<Filter::Node> parsePredicate()
    {
        auto n = std::make_unique<Filter::Node>();
        // Case handling is stored on each node, for compareValues and for LIKE patterns that are
        // built per row.
        n->caseInsensitive = m_options.caseInsensitive;
        n->lhs = parseOperand();
        const Token t = peek();
        if (t.kind == Tok::Op) {
            ++m_pos;
            n->kind = Filter::Node::Compare;
            n->cmp = t.text == u"=" ? Cmp::Eq
                : (t.text == u"<>" || t.text == u"!=") ? Cmp::Ne
                : t.text == u"<"  ? Cmp::Lt
                : t.text == u">"  ? Cmp::Gt
                : t.text == u"<=" ? Cmp::Le
                                  : Cmp::Ge;
            n->rhs = parseOperand();
            // A literal on the left is turned round so the column is always on the left.
            if (n->lhs->kind == FilterOperand::Literal && n->rhs->kind != FilterOperand::Literal) {
                std::swap(n->lhs, n->rhs);
                // The operator is mirrored so the meaning holds: 5 < Qty becomes Qty > 5, while =
                // and <> stay as they are.
                n->cmp = n->cmp == Cmp::Lt ? Cmp::Gt
                    : n->cmp == Cmp::Gt    ? Cmp::Lt
                    : n->cmp == Cmp::Le    ? Cmp::Ge
                    : n->cmp == Cmp::Ge    ? Cmp::Le
                                           : n->cmp;
            }
            n->compareType = settleTypes(*n->lhs, *n->rhs);
            // Partial compare applies only to = or <> against a quoted literal holding '*' when
            // the comparison is on text. Thanks to the swap above, '*' = Name qualifies as well.
            if ((n->cmp == Cmp::Eq || n->cmp == Cmp::Ne) && !m_options.noPartialCompare
                && n->rhs->kind == FilterOperand::Literal && n->rhs->isString
                && (n->compareType == FieldType::Text || n->compareType == FieldType::Bytes)
                && n->rhs->text.contains(QLatin1Char('*'))) {
                n->wildcard = true;
                n->regex = wildcardRegex(n->rhs->text, false, m_options.caseInsensitive);
            }
            return n;
        }
        bool negate = false;
        // NOT is taken here only when LIKE or IN follows it. Otherwise it is left unconsumed and
        // later reported as unexpected.
        if (isKeyword(t, "not")) {
            const Token &next = m_tokens.at(m_pos + 1);
            if (isKeyword(next, "like") || isKeyword(next, "in")) {
                ++m_pos;
                negate = true;
            }
        }
        if (acceptKeyword("like")) {
            n->kind = Filter::Node::Like;
            n->negate = negate;
            n->rhs = parseOperand();
            // A NULL pattern is refused while parsing. A number literal serves as a pattern
            // through its written text.
            if (n->rhs->kind == FilterOperand::Literal) {
                if (isNullValue(n->rhs->value))
                    fail(QStringLiteral("LIKE needs a text pattern at position %1").arg(t.pos));
                n->regex = wildcardRegex(n->rhs->text, true, m_options.caseInsensitive);
            }
            return n;
        }
        if (acceptKeyword("in")) {
            n->kind = Filter::Node::In;
            n->negate = negate;
            if (peek().kind != Tok::LParen)
                fail(QStringLiteral("IN needs a list in parentheses at position %1").arg(peek().pos));
            const Token open = take();
            for (;;) {
                auto item = parseOperand();
                // With a field on the left, every item settles to that field's type, and each
                // literal item is fitted to it.
                n->compareType = settleTypes(*n->lhs, *item);
                n->list.push_back(std::move(item));
                if (peek().kind == Tok::Comma) {
                    ++m_pos;
                    continue;
                }
                if (peek().kind != Tok::RParen)
                    fail(QStringLiteral("missing ')' for the '(' at position %1").arg(open.pos));
                ++m_pos;
                break;
            }
            return n;
        }
        if (acceptKeyword("is")) {
            n->kind = Filter::Node::IsNull;
            n->negate = acceptKeyword("not");
            if (!acceptKeyword("null"))
                fail(QStringLiteral("IS must be followed by NULL or NOT NULL at position %1")
                         .arg(peek().pos));
            return n;
        }
        // A literal standing alone is never a condition; the message differs when nothing follows
        // it.
        if (n->lhs->kind == FilterOperand::Literal) {
            if (t.kind == Tok::End)
                fail(QStringLiteral("a comparison is missing after '%1'").arg(n->lhs->text));
            unexpected();
        }
        // A bare field is a condition only when it is Boolean or numeric. Function results are
        // Text, so upper(x) alone is refused.
        if (n->lhs->type != FieldType::Boolean && !isNumeric(n->lhs->type))
            fail(QStringLiteral("'%1' alone is not a condition; compare it with a value")
                     .arg(columnName(*n->lhs)));
        n->kind = Filter::Node::Truth;
        return n;
    }

    QList<Token> m_tokens;
    // m_pos indexes m_tokens; m_depth and m_conditions enforce the limits above.
    qsizetype m_pos = 0;
    int m_depth = 0;
    int m_conditions = 0;
    // Both references point into the constructor's caller, so a Parser lives only for the duration
    // of one Filter construction.
    const QList<FilterColumn> &m_columns;
    FilterOptions m_options;
    QList<int> &m_used;
};

}  // namespace

Filter::Filter() = default;
Filter::~Filter() = default;
Filter::Filter(Filter &&) noexcept = default;
Filter &Filter::operator=(Filter &&) noexcept = default;

Filter::Filter(const QString &text, const QList<FilterColumn> &columns, FilterOptions options)
{
    // The parser appends used columns straight into m_columns. If parsing throws, the constructor
    // fails and no Filter exists.
    Parser parser(text, columns, options, m_columns);
    m_root = parser.parseAll();
}

bool Filter::matches(const ValueOf &valueOf) const
{
    // A filter without a tree lets every row pass.
    return !m_root || m_root->eval(valueOf);
}

}  // namespace net
