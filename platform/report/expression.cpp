/*
 * Parses report expressions into ExprNode trees by recursive descent and evaluates them against an
 * EvalContext, which supplies fields, names, aggregate results and the current time. Precedence
 * runs from or, and, not and comparison down through + and -, then *, /, div and mod, then unary
 * signs and primaries; each level calls the next for its operands. Evaluation walks the tree
 * recursively, short-circuits and/or, and applies loose typing rules for mixed numbers, texts,
 * dates and NULLs. TextTemplate splits text with bracketed expressions into literal and expression
 * pieces, and aggregates() lists the aggregate nodes without entering their arguments.
 */
#include "platform/report/expression.h"

#include "platform/report/displayformat.h"
#include "platform/report/reporterror.h"

#include <cmath>

namespace report {

namespace {

using NodePtr = std::unique_ptr<ExprNode>;

// Receives an upper-cased name; these five names make a call an aggregate rather than a function.
bool isAggregateName(const QString &upper)
{
    return upper == u"SUM" || upper == u"COUNT" || upper == u"AVG" || upper == u"MIN" ||
           upper == u"MAX";
}

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isIdentChar(QChar c)
{
    // '#' may appear inside a name but cannot start one, since isIdentStart excludes it.
    return c.isLetterOrNumber() || c == u'_' || c == u'#';
}

class Parser
{
public:
    explicit Parser(const QString &text) : m_text(text) {}

    NodePtr parseAll()
    {
        NodePtr node = parseOr();
        skipSpace();
        // Text left over after a complete expression is an error, and the message quotes up to ten
        // of the following characters.
        if (m_pos < m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_pos, 10)));
        return node;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        // Positions in messages are 1-based.
        throw ReportError(QStringLiteral("Error in expression \"%1\" at position %2: %3")
                              .arg(m_text)
                              .arg(m_pos + 1)
                              .arg(what));
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    bool peekChar(QChar c)
    {
        skipSpace();
        return m_pos < m_text.size() && m_text.at(m_pos) == c;
    }

    bool acceptText(const QString &token)
    {
        skipSpace();
        // The match is exact and case-sensitive with no word-boundary check, so it is used only
        // for symbols; word operators go through acceptWord.
        if (m_text.mid(m_pos, token.size()) == token) {
            m_pos += int(token.size());
            return true;
        }
        return false;
    }

    // A word operator (and, or, not, div, mod) that is not the beginning of a longer name.
    bool acceptWord(const QString &word)
    {
        skipSpace();
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const int end = m_pos + int(word.size());
        // Rejects a match that continues into a name, so "order" is a name and not "or" followed
        // by "der".
        if (end < m_text.size() && isIdentChar(m_text.at(end)))
            return false;
        m_pos = end;
        return true;
    }

    void expect(QChar c)
    {
        if (!peekChar(c))
            fail(QStringLiteral("\"%1\" expected").arg(c));
        ++m_pos;
    }

    static NodePtr makeBinary(const QString &op, NodePtr left, NodePtr right)
    {
        auto node = std::make_unique<ExprNode>();
        node->kind = ExprNode::Kind::Binary;
        node->op = op;
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (acceptWord(QStringLiteral("or")))
            left = makeBinary(QStringLiteral("or"), std::move(left), parseAnd());
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (acceptWord(QStringLiteral("and")))
            left = makeBinary(QStringLiteral("and"), std::move(left), parseNot());
        return left;
    }

    NodePtr parseNot()
    {
        if (acceptWord(QStringLiteral("not"))) {
            auto node = std::make_unique<ExprNode>();
            node->kind = ExprNode::Kind::Unary;
            node->op = QStringLiteral("not");
            node->args.push_back(parseNot());
            return node;
        }
        return parseComparison();
    }

    NodePtr parseComparison()
    {
        NodePtr left = parseAdditive();
        // Two-character operators are tried first, so "<=" is not read as "<" then "=". Only one
        // comparison is taken, so in "a < b < c" the trailing "< c" is left over and parseAll
        // rejects it.
        static const QString ops[] = {QStringLiteral("<>"), QStringLiteral("<="),
                                      QStringLiteral(">="), QStringLiteral("="),
                                      QStringLiteral("<"),  QStringLiteral(">")};
        for (const QString &op : ops) {
            if (acceptText(op))
                return makeBinary(op, std::move(left), parseAdditive());
        }
        return left;
    }

    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        for (;;) {
            // Builds left-associative trees, so "10 - 3 - 2" is (10 - 3) - 2.
            if (acceptText(QStringLiteral("+")))
                left = makeBinary(QStringLiteral("+"), std::move(left), parseMultiplicative());
            else if (acceptText(QStringLiteral("-")))
                left = makeBinary(QStringLiteral("-"), std::move(left), parseMultiplicative());
            else
                return left;
        }
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        for (;;) {
            if (acceptText(QStringLiteral("*")))
                left = makeBinary(QStringLiteral("*"), std::move(left), parseUnary());
            else if (acceptText(QStringLiteral("/")))
                left = makeBinary(QStringLiteral("/"), std::move(left), parseUnary());
            else if (acceptWord(QStringLiteral("div")))
                left = makeBinary(QStringLiteral("div"), std::move(left), parseUnary());
            else if (acceptWord(QStringLiteral("mod")))
                left = makeBinary(QStringLiteral("mod"), std::move(left), parseUnary());
            else
                return left;
        }
    }

    NodePtr parseUnary()
    {
        // Unary signs bind tighter than * and / and may nest, so "--5" is 5 and "+x" is just x.
        if (acceptText(QStringLiteral("-"))) {
            auto node = std::make_unique<ExprNode>();
            node->kind = ExprNode::Kind::Unary;
            node->op = QStringLiteral("-");
            node->args.push_back(parseUnary());
            return node;
        }
        if (acceptText(QStringLiteral("+")))
            return parseUnary();
        return parsePrimary();
    }

    QString parseQuoted(QChar quote)
    {
        // m_pos is at the opening quote; a doubled quote stands for one.
        QString out;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size())
                fail(QStringLiteral("text not closed"));
            const QChar c = m_text.at(m_pos++);
            // A doubled quote adds one quote and continues, so 'it''s' reads as it's.
            if (c == quote) {
                if (m_pos < m_text.size() && m_text.at(m_pos) == quote) {
                    out.append(quote);
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out.append(c);
        }
    }

    QString parseIdent()
    {
        const int start = m_pos;
        while (m_pos < m_text.size() && isIdentChar(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    NodePtr parsePrimary()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("value expected"));
        const QChar c = m_text.at(m_pos);
        auto node = std::make_unique<ExprNode>();
        // Single quotes make a text literal. Double quotes make a field name, which lets a field
        // name contain spaces.
        if (c == u'\'') {
            node->kind = ExprNode::Kind::Literal;
            node->value = parseQuoted(u'\'');
            return node;
        }
        if (c == u'"') {
            node->kind = ExprNode::Kind::Field;
            node->name = parseQuoted(u'"');
            return node;
        }
        // Both '(' and '[' group a full expression, and each must be closed by its own partner.
        if (c == u'(' || c == u'[') {
            ++m_pos;
            NodePtr inner = parseOr();
            expect(c == u'(' ? u')' : u']');
            return inner;
        }
        if (c.isDigit()) {
            const int start = m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
                ++m_pos;
            bool isFloat = false;
            // The number is a float only when a digit follows the point, so "3.5" is a double.
            // Integer digits too large for 64 bits fall back to a double.
            if (m_pos + 1 < m_text.size() && m_text.at(m_pos) == u'.' &&
                m_text.at(m_pos + 1).isDigit()) {
                isFloat = true;
                ++m_pos;
                while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
                    ++m_pos;
            }
            const QString digits = m_text.mid(start, m_pos - start);
            node->kind = ExprNode::Kind::Literal;
            if (isFloat) {
                node->value = digits.toDouble();
            } else {
                bool ok = false;
                const qlonglong v = digits.toLongLong(&ok);
                node->value = ok ? QVariant(v) : QVariant(digits.toDouble());
            }
            return node;
        }
        if (isIdentStart(c)) {
            const QString ident = parseIdent();
            // A name directly followed by '(' is a call whose arguments are full expressions
            // separated by commas; "f()" has none.
            if (peekChar(u'(')) {
                ++m_pos;
                node->name = ident;
                if (!peekChar(u')')) {
                    do {
                        node->args.push_back(parseOr());
                    } while (acceptText(QStringLiteral(",")));
                }
                expect(u')');
                const QString upper = ident.toUpper();
                node->kind =
                    isAggregateName(upper) ? ExprNode::Kind::Aggregate : ExprNode::Kind::Call;
                if (node->kind == ExprNode::Kind::Aggregate)
                    shapeAggregate(*node, upper);
                return node;
            }
            // Source.Field and Source."Field name" make a field with a source. The check looks one
            // character past the point, so a point not followed by a name or quote is left in
            // place.
            if (peekChar(u'.') && m_pos + 1 < m_text.size() &&
                (m_text.at(m_pos + 1) == u'"' || isIdentStart(m_text.at(m_pos + 1)))) {
                ++m_pos;
                node->kind = ExprNode::Kind::Field;
                node->source = ident;
                node->name = m_text.at(m_pos) == u'"' ? parseQuoted(u'"') : parseIdent();
                return node;
            }
            // The words true and false, in any case, become boolean literals.
            if (ident.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                ident.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                node->kind = ExprNode::Kind::Literal;
                node->value = ident.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                return node;
            }
            // Any other bare identifier is a Name, which the context resolves at evaluation.
            node->kind = ExprNode::Kind::Name;
            node->name = ident;
            return node;
        }
        fail(QStringLiteral("unexpected \"%1\"").arg(c));
    }

    // SUM(expr[, Band]), AVG/MIN/MAX likewise, COUNT([Band]): the band is a name, not a value.
    void shapeAggregate(ExprNode &node, const QString &upper)
    {
        // Aggregate names are stored upper-cased so the context can compare them directly.
        node.name = upper;
        // The band argument may be a bare name or a quoted text and is never evaluated, so
        // SUM(Amount, Detail) keeps args [Amount] and band "Detail".
        auto bandOf = [this](const ExprNode &arg) {
            if (arg.kind == ExprNode::Kind::Name)
                return arg.name;
            if (arg.kind == ExprNode::Kind::Literal && arg.value.typeId() == QMetaType::QString)
                return arg.value.toString();
            fail(QStringLiteral("a band name expected"));
        };
        if (upper == u"COUNT") {
            if (node.args.size() > 1)
                fail(QStringLiteral("COUNT takes at most a band name"));
            if (node.args.size() == 1)
                node.band = bandOf(*node.args.front());
            // COUNT keeps no arguments: it has no value to evaluate per row.
            node.args.clear();
            return;
        }
        if (node.args.empty() || node.args.size() > 2)
            fail(QStringLiteral("%1 takes a value and optionally a band name").arg(upper));
        if (node.args.size() == 2) {
            node.band = bandOf(*node.args.back());
            node.args.pop_back();
        }
    }

    QString m_text;
    int m_pos = 0;
};

void collectAggregates(const ExprNode &node, std::vector<const ExprNode *> &out)
{
    if (node.kind == ExprNode::Kind::Aggregate) {
        out.push_back(&node);
        return; // an aggregate's own argument is evaluated per row, not collected again
    }
    for (const auto &arg : node.args)
        collectAggregates(*arg, out);
}

bool nodeUsesName(const ExprNode &node, const QString &name)
{
    // Unlike collectAggregates, this also descends into aggregate arguments. The name comparison
    // ignores case.
    if (node.kind == ExprNode::Kind::Name && node.name.compare(name, Qt::CaseInsensitive) == 0)
        return true;
    for (const auto &arg : node.args)
        if (nodeUsesName(*arg, name))
            return true;
    return false;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// NULL counts as 0 in arithmetic. A value that does not convert raises an error naming the
// operator.
double numberOf(const QVariant &v, const QString &op)
{
    if (isNull(v))
        return 0;
    double d = 0;
    if (!toNumber(v, &d))
        throw ReportError(
            QStringLiteral("\"%1\" is not a number (operator %2)").arg(displayText(v), op));
    return d;
}

// Tries a numeric, then a date, then a text comparison. The numeric one applies when either side
// is a number or bool and both convert, with NULL as 0, so 5 = '5' is true and NULL < 1. Dates
// compare when either side is a date and both convert. Otherwise the display texts compare
// case-sensitively, so '10' < '9' as texts.
int compareValues(const QVariant &a, const QVariant &b)
{
    if (isNull(a) && isNull(b))
        return 0;
    double x = 0;
    double y = 0;
    const bool numericSide = isNumeric(a) || isNumeric(b) || a.typeId() == QMetaType::Bool ||
                             b.typeId() == QMetaType::Bool;
    if (numericSide && (isNull(a) || toNumber(a, &x)) && (isNull(b) || toNumber(b, &y)))
        return x < y ? -1 : (x > y ? 1 : 0);
    if (isDateTime(a) || isDateTime(b)) {
        const QDateTime da = toDateTime(a);
        const QDateTime db = toDateTime(b);
        if (da.isValid() && db.isValid())
            return da < db ? -1 : (da > db ? 1 : 0);
    }
    return displayText(a).compare(displayText(b));
}

QVariant binary(const QString &op, const QVariant &a, const QVariant &b)
{
    if (op == u"=")
        return compareValues(a, b) == 0;
    if (op == u"<>")
        return compareValues(a, b) != 0;
    if (op == u"<")
        return compareValues(a, b) < 0;
    if (op == u">")
        return compareValues(a, b) > 0;
    if (op == u"<=")
        return compareValues(a, b) <= 0;
    if (op == u">=")
        return compareValues(a, b) >= 0;
    if (op == u"+") {
        // A number and a text that reads as a number add up (decimals arrive as text); any
        // other text joins.
        double x = 0;
        double y = 0;
        // Examples: 1 + '2' is 3, 'a' + 1 is "a1", and '1' + '2' is "12".
        const bool mixed = (isNumeric(a) && isString(b)) || (isString(a) && isNumeric(b));
        if (mixed && toNumber(a, &x) && toNumber(b, &y))
            return x + y;
        if (isString(a) || isString(b))
            return QString(displayText(a) + displayText(b));
        // Adding a number to a date adds that many days, with the fraction kept as milliseconds,
        // so date + 1.5 is 36 hours later.
        if (isDateTime(a) && !isNull(b))
            return toDateTime(a).addMSecs(qint64(std::llround(numberOf(b, op) * 86400000.0)));
        if (isNull(a) && isNull(b))
            return {};
        // Integers and booleans add as 64-bit integers with NULL as 0, so true + 1 is 2. NULL +
        // NULL has already returned NULL above.
        if ((isInteger(a) || isNull(a)) && (isInteger(b) || isNull(b)))
            return a.toLongLong() + b.toLongLong();
        return numberOf(a, op) + numberOf(b, op);
    }
    if (op == u"-") {
        // Two dates subtract to days as a double: noon minus the previous day's midnight is 1.5.
        if (isDateTime(a) && isDateTime(b))
            return double(toDateTime(b).msecsTo(toDateTime(a))) / 86400000.0;
        if (isDateTime(a) && !isNull(b))
            return toDateTime(a).addMSecs(-qint64(std::llround(numberOf(b, op) * 86400000.0)));
        if ((isInteger(a) || isNull(a)) && (isInteger(b) || isNull(b)))
            return a.toLongLong() - b.toLongLong();
        return numberOf(a, op) - numberOf(b, op);
    }
    if (op == u"*") {
        if (isInteger(a) && isInteger(b))
            return a.toLongLong() * b.toLongLong();
        return numberOf(a, op) * numberOf(b, op);
    }
    // "/" always gives a double, even for two integers, so 7 / 2 is 3.5.
    if (op == u"/") {
        const double d = numberOf(b, op);
        if (d == 0)
            throw ReportError(QStringLiteral("Division by zero"));
        return numberOf(a, op) / d;
    }
    // Both operands are truncated to integers before C++ integer division, so 7 div 2 is 3 and -7
    // mod 2 is -1.
    if (op == u"div" || op == u"mod") {
        const qlonglong x = qlonglong(numberOf(a, op));
        const qlonglong y = qlonglong(numberOf(b, op));
        if (y == 0)
            throw ReportError(QStringLiteral("Division by zero"));
        return op == u"div" ? x / y : x % y;
    }
    throw ReportError(QStringLiteral("Unknown operator \"%1\"").arg(op));
}

void expectArgs(const ExprNode &node, size_t min, size_t max)
{
    if (node.args.size() < min || node.args.size() > max)
        throw ReportError(QStringLiteral("Wrong number of arguments for %1").arg(node.name));
}

// Function names are matched upper-cased, and each checks its argument count first. Arguments are
// evaluated only when arg is called, so IIF evaluates just the chosen branch.
QVariant call(const ExprNode &node, EvalContext &ctx)
{
    const QString fn = node.name.toUpper();
    auto arg = [&](size_t i) { return Expression::evaluateNode(*node.args.at(i), ctx); };
    if (fn == u"IIF") {
        expectArgs(node, 3, 3);
        return isTruthy(arg(0)) ? arg(1) : arg(2);
    }
    if (fn == u"FORMATFLOAT") {
        expectArgs(node, 2, 2);
        const QVariant v = arg(1);
        // A NULL value formats to an empty text instead of raising an error.
        if (isNull(v))
            return QString();
        return formatFloat(displayText(arg(0)), numberOf(v, node.name));
    }
    if (fn == u"FORMATDATETIME") {
        expectArgs(node, 2, 2);
        const QVariant v = arg(1);
        if (isNull(v))
            return QString();
        const QDateTime dt = toDateTime(v);
        if (!dt.isValid())
            throw ReportError(QStringLiteral("\"%1\" is not a date").arg(displayText(v)));
        return formatDateTime(displayText(arg(0)), dt);
    }
    if (fn == u"UPPERCASE") {
        expectArgs(node, 1, 1);
        return displayText(arg(0)).toUpper();
    }
    if (fn == u"LOWERCASE") {
        expectArgs(node, 1, 1);
        return displayText(arg(0)).toLower();
    }
    if (fn == u"TRIM") {
        expectArgs(node, 1, 1);
        return displayText(arg(0)).trimmed();
    }
    if (fn == u"LENGTH") {
        expectArgs(node, 1, 1);
        return qlonglong(displayText(arg(0)).size());
    }
    if (fn == u"COPY") {
        expectArgs(node, 3, 3);
        const QString s = displayText(arg(0));
        // Copy is 1-based: Copy('report', 2, 3) is "epo". A start below 1 counts as 1, and a
        // negative count as 0.
        const qlonglong start = std::max<qlonglong>(1, qlonglong(numberOf(arg(1), fn)));
        const qlonglong count = std::max<qlonglong>(0, qlonglong(numberOf(arg(2), fn)));
        return s.mid(start - 1, count);
    }
    if (fn == u"POS") {
        expectArgs(node, 2, 2);
        // Returns the 1-based index of the first argument within the second, or 0 when it is
        // absent.
        return qlonglong(displayText(arg(1)).indexOf(displayText(arg(0))) + 1);
    }
    if (fn == u"STR" || fn == u"INTTOSTR" || fn == u"FLOATTOSTR" || fn == u"DATETOSTR") {
        expectArgs(node, 1, 1);
        return displayText(arg(0));
    }
    if (fn == u"STRTOINT" || fn == u"STRTOFLOAT") {
        expectArgs(node, 1, 1);
        const double d = numberOf(arg(0), fn);
        return fn == u"STRTOINT" ? QVariant(qlonglong(d)) : QVariant(d);
    }
    if (fn == u"ROUND") {
        expectArgs(node, 1, 1);
        // llround rounds halves away from zero: Round(2.5) is 3 and Round(-2.5) is -3.
        return qlonglong(std::llround(numberOf(arg(0), fn)));
    }
    if (fn == u"TRUNC" || fn == u"INT") {
        expectArgs(node, 1, 1);
        return qlonglong(std::trunc(numberOf(arg(0), fn)));
    }
    if (fn == u"ABS") {
        expectArgs(node, 1, 1);
        const QVariant v = arg(0);
        if (isInteger(v))
            return std::abs(v.toLongLong());
        return std::fabs(numberOf(v, fn));
    }
    if (fn == u"ISNULL") {
        expectArgs(node, 1, 1);
        return isNull(arg(0));
    }
    if (fn == u"NOW") {
        expectArgs(node, 0, 0);
        // Now, Date and Time all come from the context, which decides the moment used.
        return ctx.now();
    }
    if (fn == u"DATE") {
        expectArgs(node, 0, 0);
        return ctx.now().date();
    }
    if (fn == u"TIME") {
        expectArgs(node, 0, 0);
        return ctx.now().time();
    }
    throw ReportError(QStringLiteral("Unknown function \"%1\"").arg(node.name));
}

} // namespace

// A text is false when it is empty, "false" in any case, or "0" after trimming. Other values go
// through QVariant::toBool, so 0 is false.
bool isTruthy(const QVariant &value)
{
    if (isNull(value))
        return false;
    if (isString(value)) {
        const QString s = value.toString().trimmed();
        return !s.isEmpty() && s.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 &&
               s != u"0";
    }
    return value.toBool();
}

Expression Expression::parse(const QString &text)
{
    Expression e;
    e.m_text = text;
    // Blank text gives an expression with no root, which evaluates to NULL, lists no aggregates
    // and uses no names.
    if (text.trimmed().isEmpty())
        return e;
    Parser parser(text);
    e.m_root = parser.parseAll();
    return e;
}

QVariant Expression::evaluate(EvalContext &context) const
{
    if (!m_root)
        return {};
    return evaluateNode(*m_root, context);
}

std::vector<const ExprNode *> Expression::aggregates() const
{
    std::vector<const ExprNode *> out;
    if (m_root)
        collectAggregates(*m_root, out);
    return out;
}

bool Expression::usesName(const QString &name) const
{
    return m_root && nodeUsesName(*m_root, name);
}

QVariant Expression::evaluateNode(const ExprNode &node, EvalContext &context)
{
    switch (node.kind) {
    case ExprNode::Kind::Literal:
        return node.value;
    case ExprNode::Kind::Field:
        return context.fieldValue(node.source, node.name);
    case ExprNode::Kind::Name:
        return context.nameValue(node.name);
    case ExprNode::Kind::Aggregate:
        return context.aggregateValue(node);
    case ExprNode::Kind::Call:
        return call(node, context);
    case ExprNode::Kind::Unary: {
        // Unary minus keeps integers as integers and NULL as NULL, while "not NULL" is true.
        const QVariant v = evaluateNode(*node.args.front(), context);
        if (node.op == u"not")
            return !isTruthy(v);
        if (isNull(v))
            return {};
        if (isInteger(v))
            return -v.toLongLong();
        return -numberOf(v, node.op);
    }
    case ExprNode::Kind::Binary: {
        const QVariant a = evaluateNode(*node.args.at(0), context);
        // The right side is evaluated only when needed, so "B <> 0 and A / B > 1" does not divide
        // when B is 0.
        if (node.op == u"and")
            return isTruthy(a) && isTruthy(evaluateNode(*node.args.at(1), context));
        if (node.op == u"or")
            return isTruthy(a) || isTruthy(evaluateNode(*node.args.at(1), context));
        return binary(node.op, a, evaluateNode(*node.args.at(1), context));
    }
    }
    return {};
}

// Brackets nest, and brackets inside quotes are ignored, so "[IIF(x, '[', ']')]" is one
// expression. The text between the outer brackets is parsed as an expression, and the runs between
// them become literal pieces. A '[' without a matching ']' raises an error, while a lone ']' stays
// literal.
TextTemplate TextTemplate::parse(const QString &text)
{
    TextTemplate t;
    QString literal;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'[') {
            literal.append(c);
            continue;
        }
        int depth = 0;
        QChar quote;
        int end = -1;
        for (int j = i; j < n; ++j) {
            const QChar d = text.at(j);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
                continue;
            }
            if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u'[') {
                ++depth;
            } else if (d == u']' && --depth == 0) {
                end = j;
                break;
            }
        }
        if (end < 0)
            throw ReportError(QStringLiteral("\"[\" without \"]\" in the text \"%1\"").arg(text));
        if (!literal.isEmpty()) {
            t.m_pieces.push_back({literal, {}});
            literal.clear();
        }
        t.m_pieces.push_back({QString(), Expression::parse(text.mid(i + 1, end - i - 1))});
        i = end;
    }
    if (!literal.isEmpty())
        t.m_pieces.push_back({literal, {}});
    return t;
}

TextTemplate TextTemplate::literal(const QString &text)
{
    TextTemplate t;
    if (!text.isEmpty())
        t.m_pieces.push_back({text, {}});
    return t;
}

bool TextTemplate::isConstant() const
{
    // The template is constant when no piece carries an expression.
    for (const Piece &p : m_pieces)
        if (!p.expression.isEmpty())
            return false;
    return true;
}

// Falls back only for text wrapped in single quotes. The inner quotes are doubled and the text is
// parsed again, so 'it's' becomes the text it's; any other parse error is rethrown unchanged.
Expression parseVariableExpression(const QString &text)
{
    try {
        return Expression::parse(text);
    } catch (const ReportError &) {
        const QString t = text.trimmed();
        if (t.size() >= 2 && t.startsWith(u'\'') && t.endsWith(u'\'')) {
            // A quoted value whose inner quotes were not doubled: the text between the outer
            // quotes is the value.
            QString inner = t.mid(1, t.size() - 2);
            QString doubled = inner;
            doubled.replace(u'\'', QStringLiteral("''"));
            return Expression::parse(u'\'' + doubled + u'\'');
        }
        throw;
    }
}

} // namespace report
