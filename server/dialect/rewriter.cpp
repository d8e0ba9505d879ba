#include "rewriter.h"

#include "queryblock.h"
#include "sqltokenizer.h"

#include <QHash>
#include <QRegularExpression>

namespace dialect {

namespace {

const QString kSchema = QStringLiteral("mossbridge");

bool isSignificant(const Token &t)
{
    return t.kind != Token::End;
}

// seq.NEXTVAL, schema.seq.CURRVAL -> nextval('schema.seq')
void rewriteSequences(Tokens &t)
{
    for (qsizetype i = 2; i < t.size(); ++i) {
        const bool next = t[i].isWord(QLatin1String("nextval"));
        const bool curr = t[i].isWord(QLatin1String("currval"));
        if (!(next || curr) || !t[i - 1].isOp(QLatin1String(".")))
            continue;
        if (i + 1 < t.size() && t[i + 1].isOp(QLatin1String("(")))
            continue; // a function of that name, not a pseudo-column
        // name . NEXTVAL or schema . name . NEXTVAL
        const auto isName = [](const Token &x) { return x.kind == Token::Word || x.kind == Token::QuotedName; };
        const auto nameOf = [](const Token &x) {
            return x.kind == Token::QuotedName ? x.text.mid(1, x.text.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""))
                                               : x.text.toLower();
        };
        qsizetype start = i - 2;
        if (!isName(t[start]))
            continue;
        QStringList parts{nameOf(t[start])};
        if (start >= 2 && t[start - 1].isOp(QLatin1String(".")) && isName(t[start - 2])) {
            start -= 2;
            parts.prepend(nameOf(t[start]));
        }
        if (parts.size() == 1)
            parts.prepend(kSchema);
        // Plain lower-case names go as they are; others quoted, so that nextval finds
        // exactly the sequence Oracle meant.
        static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_$]*$"));
        QStringList quoted;
        for (const QString &p : std::as_const(parts))
            quoted << (plain.match(p).hasMatch() ? p
                                                 : QLatin1Char('"') + QString(p).replace(QLatin1String("\""), QLatin1String("\"\""))
                                                       + QLatin1Char('"'));
        const QString name = quoted.join(QLatin1Char('.')).replace(QLatin1String("'"), QLatin1String("''"));
        Token repl{Token::Word, (next ? QStringLiteral("nextval('") : QStringLiteral("currval('")) + name
                                    + QStringLiteral("')"),
                   t[start].lead};
        t.remove(start, i - start + 1);
        t.insert(start, repl);
        i = start;
    }
}

// A bare sysdate (not a column of a table, not a function call).
void rewriteSysdate(Tokens &t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!t[i].isWord(QLatin1String("sysdate")))
            continue;
        if (i > 0 && t[i - 1].isOp(QLatin1String(".")))
            continue;
        if (i + 1 < t.size() && t[i + 1].isOp(QLatin1String("(")))
            continue;
        t[i].text = QStringLiteral("oracle.sysdate()");
    }
}

// Oracle's MINUS between two queries is EXCEPT (both remove duplicates).
void rewriteMinus(Tokens &t)
{
    for (qsizetype i = 1; i + 1 < t.size(); ++i) {
        if (!t[i].isWord(QLatin1String("minus")))
            continue;
        const Token &next = t[i + 1];
        if (next.isWord(QLatin1String("select")) || next.isOp(QLatin1String("(")))
            t[i].text = QStringLiteral("EXCEPT");
    }
}

bool isEmptyString(const Token &t)
{
    return t.kind == Token::String && t.text == QLatin1String("''");
}

// Oracle stores '' as NULL: comparisons with '' become IS [NOT] NULL and other uses NULL,
// except next to ||, where Oracle reads NULL as '' and PostgreSQL needs the ''.
void rewriteEmptyStrings(Tokens &t)
{
    // Paren depth at which an UPDATE's SET list is open: its "=" are assignments.
    QList<int> setDepths;
    int depth = 0;
    bool inUpdate = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        Token &tok = t[i];
        if (tok.isOp(QLatin1String("(")))
            ++depth;
        else if (tok.isOp(QLatin1String(")"))) {
            while (!setDepths.isEmpty() && setDepths.last() >= depth)
                setDepths.removeLast();
            --depth;
        } else if (tok.isWord(QLatin1String("update")))
            inUpdate = true;
        else if (tok.isWord(QLatin1String("set")) && inUpdate) {
            setDepths.append(depth);
            inUpdate = false;
        } else if (tok.isWord(QLatin1String("where")) || tok.isWord(QLatin1String("returning"))
                   || tok.isOp(QLatin1String(";"))) {
            while (!setDepths.isEmpty() && setDepths.last() >= depth)
                setDepths.removeLast();
        }
        if (!isEmptyString(tok))
            continue;
        const bool afterConcat = i > 0 && t[i - 1].isOp(QLatin1String("||"));
        const bool beforeConcat = i + 1 < t.size() && t[i + 1].isOp(QLatin1String("||"));
        if (afterConcat || beforeConcat)
            continue;
        const bool inSet = !setDepths.isEmpty() && setDepths.last() == depth;
        if (i > 0 && !inSet) {
            Token &op = t[i - 1];
            if (op.isOp(QLatin1String("="))) {
                op.text = QStringLiteral("IS");
                op.kind = Token::Word;
                if (op.lead.isEmpty())
                    op.lead = QStringLiteral(" ");
                tok.text = QStringLiteral("NULL");
                tok.kind = Token::Word;
                if (tok.lead.isEmpty())
                    tok.lead = QStringLiteral(" ");
                continue;
            }
            if (op.isOp(QLatin1String("<>")) || op.isOp(QLatin1String("!=")) || op.isOp(QLatin1String("^="))) {
                op.text = QStringLiteral("IS NOT");
                op.kind = Token::Word;
                if (op.lead.isEmpty())
                    op.lead = QStringLiteral(" ");
                tok.text = QStringLiteral("NULL");
                tok.kind = Token::Word;
                if (tok.lead.isEmpty())
                    tok.lead = QStringLiteral(" ");
                continue;
            }
        }
        tok.text = QStringLiteral("NULL");
        tok.kind = Token::Word;
    }
}

// 'DD-Mon-YYYY[ HH:MI[:SS]]' (also a two-digit year, read as Oracle's RR) as ISO text,
// or a null string when the text is no such date.
QString isoDate(const QString &literal)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^'(\d{1,2})-([A-Za-z]{3})-(\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?'$)"));
    const auto m = re.match(literal);
    if (!m.hasMatch())
        return {};
    static const QStringList months = {QStringLiteral("JAN"), QStringLiteral("FEB"), QStringLiteral("MAR"),
                                       QStringLiteral("APR"), QStringLiteral("MAY"), QStringLiteral("JUN"),
                                       QStringLiteral("JUL"), QStringLiteral("AUG"), QStringLiteral("SEP"),
                                       QStringLiteral("OCT"), QStringLiteral("NOV"), QStringLiteral("DEC")};
    const int month = int(months.indexOf(m.captured(2).toUpper())) + 1;
    if (month == 0)
        return {};
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    const int day = m.captured(1).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return {};
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

// The function whose argument list the token at i is directly in, or an empty string.
QString enclosingFunction(const Tokens &t, qsizetype i)
{
    int depth = 0;
    for (qsizetype k = i - 1; k >= 0; --k) {
        if (t[k].isOp(QLatin1String(")")))
            ++depth;
        else if (t[k].isOp(QLatin1String("("))) {
            if (depth == 0)
                return k > 0 && t[k - 1].kind == Token::Word ? t[k - 1].text.toLower() : QString();
            --depth;
        }
    }
    return {};
}

void rewriteDates(Tokens &t)
{
    static const QStringList dateFunctions = {QStringLiteral("trunc"), QStringLiteral("add_months"),
                                              QStringLiteral("last_day"), QStringLiteral("next_day"),
                                              QStringLiteral("months_between")};
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::String)
            continue;
        const QString iso = isoDate(t[i].text);
        if (iso.isNull())
            continue;
        const auto arithmetic = [](const Token &x) {
            return x.isOp(QLatin1String("+")) || x.isOp(QLatin1String("-"));
        };
        const bool inArithmetic = (i > 0 && arithmetic(t[i - 1])) || (i + 1 < t.size() && arithmetic(t[i + 1]));
        bool asArgument = false;
        if (!inArithmetic && i > 0 && (t[i - 1].isOp(QLatin1String("(")) || t[i - 1].isOp(QLatin1String(",")))
            && i + 1 < t.size() && (t[i + 1].isOp(QLatin1String(")")) || t[i + 1].isOp(QLatin1String(",")))) {
            asArgument = dateFunctions.contains(enclosingFunction(t, i));
        }
        if (inArithmetic || asArgument)
            t[i].text = QStringLiteral("oracle.date '") + iso + QLatin1Char('\'');
    }
}

// A subquery in FROM needs an alias in PostgreSQL; Oracle lets it go without one. Each
// unnamed one gets "fk_subN".
void aliasFromSubqueries(Tokens &t)
{
    // Words after which a FROM item has no alias: the clauses that follow a FROM list.
    static const QStringList clauseWords = {
        QStringLiteral("where"), QStringLiteral("group"), QStringLiteral("order"), QStringLiteral("having"),
        QStringLiteral("union"), QStringLiteral("minus"), QStringLiteral("except"), QStringLiteral("intersect"),
        QStringLiteral("join"), QStringLiteral("inner"), QStringLiteral("left"), QStringLiteral("right"),
        QStringLiteral("full"), QStringLiteral("cross"), QStringLiteral("natural"), QStringLiteral("on"),
        QStringLiteral("connect"), QStringLiteral("start"), QStringLiteral("window"), QStringLiteral("limit"),
        QStringLiteral("offset"), QStringLiteral("fetch"), QStringLiteral("for"), QStringLiteral("returning"),
        QStringLiteral("using"), QStringLiteral("model"), QStringLiteral("pivot"), QStringLiteral("unpivot")};
    // Words that end a FROM list at their depth.
    static const QStringList endWords = {
        QStringLiteral("where"), QStringLiteral("group"), QStringLiteral("order"), QStringLiteral("having"),
        QStringLiteral("union"), QStringLiteral("minus"), QStringLiteral("except"), QStringLiteral("intersect"),
        QStringLiteral("connect"), QStringLiteral("start"), QStringLiteral("select"), QStringLiteral("set"),
        QStringLiteral("values"), QStringLiteral("returning"), QStringLiteral("limit"), QStringLiteral("window")};
    const auto isWordIn = [](const Token &x, const QStringList &words) {
        return x.kind == Token::Word && words.contains(x.text.toLower());
    };
    QList<bool> inFrom{false};  // by paren depth
    int count = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const Token &tok = t[i];
        if (tok.isOp(QLatin1String("("))) {
            const Token *prev = i > 0 ? &t[i - 1] : nullptr;
            const bool fromItem = prev
                                  && (prev->isWord(QLatin1String("from")) || prev->isWord(QLatin1String("join"))
                                      || prev->isWord(QLatin1String("lateral"))
                                      || (prev->isOp(QLatin1String(",")) && inFrom.last()));
            qsizetype k = i + 1;
            while (k < t.size() && t[k].isOp(QLatin1String("(")))
                ++k;
            const bool query = k < t.size() && (t[k].isWord(QLatin1String("select")) || t[k].isWord(QLatin1String("with")));
            if (fromItem && query) {
                int depth = 0;
                qsizetype close = -1;
                for (qsizetype j = i; j < t.size(); ++j) {
                    if (t[j].isOp(QLatin1String("(")))
                        ++depth;
                    else if (t[j].isOp(QLatin1String(")")) && --depth == 0) {
                        close = j;
                        break;
                    }
                }
                if (close >= 0 && close + 1 < t.size()) {
                    const Token &after = t[close + 1];
                    const bool named = after.kind == Token::QuotedName
                                       || (after.kind == Token::Word && !isWordIn(after, clauseWords));
                    if (!named)
                        t.insert(close + 1, Token{Token::Word, QStringLiteral("fk_sub%1").arg(++count),
                                                  QStringLiteral(" ")});
                }
            }
            inFrom.append(false);
        } else if (tok.isOp(QLatin1String(")"))) {
            if (inFrom.size() > 1)
                inFrom.removeLast();
        } else if (tok.isWord(QLatin1String("from"))) {
            inFrom.last() = true;
        } else if (tok.isOp(QLatin1String(";")) || isWordIn(tok, endWords)) {
            inFrom.last() = false;
        }
    }
}

// The argument token ranges [first, last) of the call whose "(" is at open; close receives the
// index of its ")". Empty when the parentheses do not match.
QList<std::pair<qsizetype, qsizetype>> callArguments(const Tokens &t, qsizetype open, qsizetype &close)
{
    QList<std::pair<qsizetype, qsizetype>> args;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype k = open; k < t.size(); ++k) {
        if (t[k].isOp(QLatin1String("(")) || t[k].isOp(QLatin1String("["))) {
            ++depth;
        } else if (t[k].isOp(QLatin1String(")")) || t[k].isOp(QLatin1String("]"))) {
            if (--depth == 0) {
                args.append({start, k});
                close = k;
                return args;
            }
        } else if (depth == 1 && t[k].isOp(QLatin1String(","))) {
            args.append({start, k});
            start = k + 1;
        }
    }
    return {};
}

// A search value decode can compare with "=": a number (with its sign) or a non-empty text.
// '' is Oracle's NULL, which only decode matches with a NULL expression.
bool isPlainLiteral(const Tokens &t, qsizetype first, qsizetype last)
{
    if (last - first == 1)
        return t[first].kind == Token::Number || (t[first].kind == Token::String && !isEmptyString(t[first]));
    return last - first == 2 && (t[first].isOp(QLatin1String("-")) || t[first].isOp(QLatin1String("+")))
           && t[first + 1].kind == Token::Number;
}

// decode(e, s1, r1, ..., [default]) with literal search values -> CASE e WHEN s1 THEN r1 ...
// [ELSE default] END. CASE evaluates only the branch it takes (orafce's decode evaluates
// every argument, so decode(x, 0, 0, y / x) divided by zero) and gives the branches a common
// type (orafce has no decode of a number among integer literals). Inner decodes are rewritten
// first. A NULL search value, or one that is no literal, keeps orafce's decode, which matches
// NULL with NULL as Oracle does.
void rewriteDecode(Tokens &t)
{
    for (qsizetype i = t.size() - 2; i >= 0; --i) {
        if (!t[i].isWord(QLatin1String("decode")) || !t[i + 1].isOp(QLatin1String("(")))
            continue;
        if (i > 0 && t[i - 1].isOp(QLatin1String(".")))
            continue;
        qsizetype close = -1;
        const auto args = callArguments(t, i + 1, close);
        if (args.size() < 3)
            continue;
        bool literals = true;
        for (qsizetype a = 1; a + 1 < args.size(); a += 2)
            literals = literals && isPlainLiteral(t, args[a].first, args[a].second);
        if (!literals)
            continue;
        Tokens out;
        const auto word = [&out](const char *text) {
            out.append(Token{Token::Word, QString::fromLatin1(text), QStringLiteral(" ")});
        };
        const auto arg = [&](qsizetype a) {
            for (qsizetype k = args[a].first; k < args[a].second; ++k) {
                Token tok = t[k];
                if (k == args[a].first && tok.lead.isEmpty())
                    tok.lead = QStringLiteral(" ");
                out.append(tok);
            }
        };
        out.append(Token{Token::Word, QStringLiteral("CASE"), t[i].lead});
        arg(0);
        qsizetype a = 1;
        for (; a + 1 < args.size(); a += 2) {
            word("WHEN");
            arg(a);
            word("THEN");
            arg(a + 1);
        }
        if (a < args.size()) {
            word("ELSE");
            arg(a);
        }
        word("END");
        if (!t[close].lead.isEmpty())
            out.last().lead = t[close].lead;
        // "decode(...)as name": the word after END needs a blank of its own.
        if (close + 1 < t.size() && t[close + 1].lead.isEmpty() && t[close + 1].kind != Token::Operator
            && t[close + 1].kind != Token::End)
            t[close + 1].lead = QStringLiteral(" ");
        t.remove(i, close - i + 1);
        for (qsizetype k = 0; k < out.size(); ++k)
            t.insert(i + k, out[k]);
    }
}

// --- a || b: NULL joins as empty text --------------------------------------------------------

// Words that end an operand of || (clause words, logic and comparison words); NULL, CASE's
// own words inside a CASE and function names are not among them.
bool endsOperand(const Token &t)
{
    static const QStringList words = {
        QStringLiteral("select"),    QStringLiteral("from"),     QStringLiteral("where"),
        QStringLiteral("and"),       QStringLiteral("or"),       QStringLiteral("not"),
        QStringLiteral("then"),      QStringLiteral("else"),     QStringLiteral("when"),
        QStringLiteral("case"),      QStringLiteral("as"),       QStringLiteral("is"),
        QStringLiteral("in"),        QStringLiteral("like"),     QStringLiteral("ilike"),
        QStringLiteral("between"),   QStringLiteral("escape"),   QStringLiteral("by"),
        QStringLiteral("set"),       QStringLiteral("values"),   QStringLiteral("into"),
        QStringLiteral("return"),    QStringLiteral("returning"), QStringLiteral("on"),
        QStringLiteral("having"),    QStringLiteral("distinct"), QStringLiteral("all"),
        QStringLiteral("any"),       QStringLiteral("some"),     QStringLiteral("exists"),
        QStringLiteral("union"),     QStringLiteral("intersect"), QStringLiteral("except"),
        QStringLiteral("minus"),     QStringLiteral("using"),    QStringLiteral("if"),
        QStringLiteral("elsif"),     QStringLiteral("loop"),     QStringLiteral("begin"),
        QStringLiteral("declare"),   QStringLiteral("raise"),    QStringLiteral("with"),
        QStringLiteral("order"),     QStringLiteral("group"),    QStringLiteral("limit"),
        QStringLiteral("offset"),    QStringLiteral("join"),     QStringLiteral("for"),
        QStringLiteral("end"),       QStringLiteral("prior"),    QStringLiteral("connect"),
        QStringLiteral("start"),     QStringLiteral("update"),   QStringLiteral("delete"),
        QStringLiteral("insert")};
    return t.kind == Token::Word && words.contains(t.text.toLower());
}

// The index of the ")" or "]" that closes the bracket at open; -1 when none does.
qsizetype closingBracket(const Tokens &t, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < t.size(); ++k) {
        if (t[k].isOp(QLatin1String("(")) || t[k].isOp(QLatin1String("[")))
            ++depth;
        else if ((t[k].isOp(QLatin1String(")")) || t[k].isOp(QLatin1String("]"))) && --depth == 0)
            return k;
    }
    return -1;
}

// The index of the END that closes the CASE at i; -1 when none does.
qsizetype caseEnd(const Tokens &t, qsizetype i)
{
    int depth = 0;
    for (qsizetype k = i; k < t.size(); ++k) {
        if (t[k].isWord(QLatin1String("case")))
            ++depth;
        else if (t[k].isWord(QLatin1String("end")) && --depth == 0)
            return k;
    }
    return -1;
}

// The index after the primary that starts at i (a literal, parameter, name, call, bracketed
// expression, CASE ... END or typed literal, with its qualifiers, calls, subscripts and
// casts); -1 when no primary starts there.
qsizetype primaryEnd(const Tokens &t, qsizetype i)
{
    if (i >= t.size())
        return -1;
    const Token &first = t[i];
    qsizetype j = -1;
    bool name = false;
    if (first.isOp(QLatin1String("("))) {
        const qsizetype close = closingBracket(t, i);
        j = close < 0 ? -1 : close + 1;
    } else if (first.kind == Token::String || first.kind == Token::DollarString || first.kind == Token::Number
               || first.kind == Token::Parameter) {
        j = i + 1;
    } else if (first.kind == Token::QuotedName) {
        j = i + 1;
        name = true;
    } else if (first.isWord(QLatin1String("case"))) {
        const qsizetype end = caseEnd(t, i);
        j = end < 0 ? -1 : end + 1;
    } else if (first.kind == Token::Word && !endsOperand(first)) {
        static const QStringList typed = {QStringLiteral("date"), QStringLiteral("timestamp"),
                                          QStringLiteral("time"), QStringLiteral("interval")};
        if (typed.contains(first.text.toLower()) && i + 1 < t.size() && t[i + 1].kind == Token::String)
            j = i + 2;
        else {
            j = i + 1;
            name = true;
        }
    }
    if (j < 0)
        return -1;
    for (;;) {
        if (j + 1 < t.size() && t[j].isOp(QLatin1String("."))
            && (t[j + 1].kind == Token::Word || t[j + 1].kind == Token::QuotedName)) {
            j += 2;
            name = true;
        } else if (name && j < t.size() && t[j].isOp(QLatin1String("("))) {
            const qsizetype close = closingBracket(t, j);
            if (close < 0)
                return -1;
            j = close + 1;
            name = false;
        } else if (j < t.size() && t[j].isOp(QLatin1String("["))) {
            const qsizetype close = closingBracket(t, j);
            if (close < 0)
                return -1;
            j = close + 1;
        } else if (j + 1 < t.size() && t[j].isOp(QLatin1String("::"))
                   && (t[j + 1].kind == Token::Word || t[j + 1].kind == Token::QuotedName)) {
            j += 2;
            name = false;
            if (j < t.size() && t[j].isOp(QLatin1String("("))) {
                const qsizetype close = closingBracket(t, j);
                if (close < 0)
                    return -1;
                j = close + 1;
            }
        } else {
            return j;
        }
    }
}

bool isSign(const Token &t)
{
    return t.isOp(QLatin1String("+")) || t.isOp(QLatin1String("-"));
}

// The index after the operand of || that starts at i: primaries joined by the operators
// that bind more tightly than || (+ - * / % ^), each with its signs; -1 when none starts.
qsizetype operandEnd(const Tokens &t, qsizetype i)
{
    static const QStringList arithmetic = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                           QStringLiteral("/"), QStringLiteral("%"), QStringLiteral("^")};
    qsizetype j = i;
    while (j < t.size() && isSign(t[j]))
        ++j;
    j = primaryEnd(t, j);
    while (j > 0 && j < t.size() && t[j].kind == Token::Operator && arithmetic.contains(t[j].text)) {
        qsizetype k = j + 1;
        while (k < t.size() && isSign(t[k]))
            ++k;
        const qsizetype next = primaryEnd(t, k);
        if (next < 0)
            break;
        j = next;
    }
    return j;
}

// Where the operand that ends just before the || at i starts: back to the nearest bracket,
// list separator, comparison or clause word at its depth; -1 when nothing is left of it.
qsizetype operandStart(const Tokens &t, qsizetype i)
{
    static const QStringList ends = {QStringLiteral(","),  QStringLiteral(";"),  QStringLiteral(":="),
                                     QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("!="),
                                     QStringLiteral("^="), QStringLiteral("<"),  QStringLiteral(">"),
                                     QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("=>"),
                                     QStringLiteral("||")};
    int depth = 0;
    qsizetype k = i - 1;
    for (; k >= 0; --k) {
        const Token &tok = t[k];
        if (tok.isOp(QLatin1String(")")) || tok.isOp(QLatin1String("]"))) {
            ++depth;
        } else if (tok.isOp(QLatin1String("(")) || tok.isOp(QLatin1String("["))) {
            if (depth == 0)
                break;
            --depth;
        } else if (depth == 0 && tok.isWord(QLatin1String("end"))) {
            // The end of a CASE: the whole CASE belongs to the operand.
            int cases = 0;
            for (; k >= 0; --k) {
                if (t[k].isWord(QLatin1String("end")))
                    ++cases;
                else if (t[k].isWord(QLatin1String("case")) && --cases == 0)
                    break;
            }
            if (k < 0)
                return -1;
        } else if (depth == 0 && ((tok.kind == Token::Operator && ends.contains(tok.text)) || endsOperand(tok))) {
            break;
        }
    }
    return k + 1 < i ? k + 1 : -1;
}

Tokens operandTokens(const Tokens &t, qsizetype first, qsizetype last)
{
    Tokens out(t.begin() + first, t.begin() + last);
    // A bare parameter has no type of its own inside concat(): it is text, as || took it.
    if (out.size() == 1 && out[0].kind == Token::Parameter) {
        out.append(Token{Token::Operator, QStringLiteral("::"), QString()});
        out.append(Token{Token::Word, QStringLiteral("text"), QString()});
    }
    return out;
}

// a || b || c -> NULLIF(concat(a, b, c), ''): the client's dialect joins a NULL part as empty
// text and gives NULL only where nothing is joined (empty text being its NULL); PostgreSQL's
// || gives NULL as soon as one part is NULL. A chain whose operands do not read as
// expressions is left as it is.
void rewriteConcatenation(Tokens &t)
{
    qsizetype from = 0;
    for (;;) {
        qsizetype i = from;
        while (i < t.size() && !t[i].isOp(QLatin1String("||")))
            ++i;
        if (i >= t.size())
            return;
        from = i + 1;
        const qsizetype start = operandStart(t, i);
        if (start < 0 || operandEnd(t, start) != i)
            continue;
        QList<std::pair<qsizetype, qsizetype>> operands{{start, i}};
        qsizetype j = i;
        bool ok = true;
        while (j < t.size() && t[j].isOp(QLatin1String("||"))) {
            const qsizetype end = operandEnd(t, j + 1);
            if (end <= j + 1) {
                ok = false;
                break;
            }
            operands.append({j + 1, end});
            j = end;
        }
        if (!ok)
            continue;
        Tokens out;
        out.append(Token{Token::Word, QStringLiteral("NULLIF"), t[start].lead});
        out.append(Token{Token::Operator, QStringLiteral("("), QString()});
        out.append(Token{Token::Word, QStringLiteral("concat"), QString()});
        out.append(Token{Token::Operator, QStringLiteral("("), QString()});
        for (qsizetype n = 0; n < operands.size(); ++n) {
            if (n > 0)
                out.append(Token{Token::Operator, QStringLiteral(","), QString()});
            Tokens operand = operandTokens(t, operands[n].first, operands[n].second);
            operand[0].lead = n > 0 ? QStringLiteral(" ") : QString();
            out.append(operand);
        }
        out.append(Token{Token::Operator, QStringLiteral(")"), QString()});
        out.append(Token{Token::Operator, QStringLiteral(","), QString()});
        out.append(Token{Token::String, QStringLiteral("''"), QStringLiteral(" ")});
        out.append(Token{Token::Operator, QStringLiteral(")"), QString()});
        // "a||b as x": what follows keeps a blank before it.
        if (j < t.size() && t[j].lead.isEmpty() && t[j].kind == Token::Word)
            t[j].lead = QStringLiteral(" ");
        t.remove(start, j - start);
        for (qsizetype k = 0; k < out.size(); ++k)
            t.insert(start + k, out[k]);
        // Chains inside the operands (in brackets or calls) come next.
        from = start;
    }
}

// :name -> $n.
QStringList numberParameters(Tokens &t)
{
    QStringList names;
    QHash<QString, int> numbers;
    for (Token &tok : t) {
        if (tok.kind != Token::Parameter)
            continue;
        const QString name = tok.text.mid(1);
        const QString key = name.toLower();
        int n = numbers.value(key);
        if (n == 0) {
            names << name;
            n = int(names.size());
            numbers.insert(key, n);
        }
        tok.text = QLatin1Char('$') + QString::number(n);
    }
    return names;
}

// "begin ... end;" or "declare ... begin ... end;" but not transaction control.
bool isBlock(const Tokens &t)
{
    QList<qsizetype> sig;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (isSignificant(t[i]))
            sig << i;
    }
    if (sig.isEmpty())
        return false;
    const Token &first = t[sig.first()];
    if (first.isWord(QLatin1String("declare")))
        return true;
    if (!first.isWord(QLatin1String("begin")))
        return false;
    if (sig.size() == 1)
        return false; // BEGIN alone starts a transaction
    const Token &second = t[sig[1]];
    if (second.isWord(QLatin1String("transaction")) || second.isWord(QLatin1String("work"))
        || second.isWord(QLatin1String("isolation")) || second.isWord(QLatin1String("read"))
        || second.isOp(QLatin1String(";")))
        return false;
    // The last words must be END [label] [;].
    qsizetype k = sig.size() - 1;
    if (t[sig[k]].isOp(QLatin1String(";")))
        --k;
    if (k >= 0 && t[sig[k]].kind == Token::Word && !t[sig[k]].isWord(QLatin1String("end")))
        --k; // END label
    return k >= 1 && t[sig[k]].isWord(QLatin1String("end"));
}

QString dollarTag(const QString &body)
{
    QString tag = QStringLiteral("$fk$");
    for (int n = 1; body.contains(tag); ++n)
        tag = QStringLiteral("$fk%1$").arg(n);
    return tag;
}

} // namespace

Rewritten rewrite(const QString &oracleSql)
{
    Tokens t = tokenize(oracleSql);
    Rewritten out;
    out.block = isBlock(t);
    aliasFromSubqueries(t);
    t = rewriteOuterJoins(t);
    t = rewriteRownum(t);
    t = rewriteRowAssignments(t);
    rewriteDecode(t);
    rewriteSequences(t);
    rewriteSysdate(t);
    rewriteMinus(t);
    rewriteEmptyStrings(t);
    rewriteDates(t);
    rewriteConcatenation(t);
    out.parameters = numberParameters(t);
    if (out.block) {
        if (!out.parameters.isEmpty())
            throw RewriteError("A statement block cannot take parameters: " + out.parameters.join(QLatin1String(", ")).toStdString());
        // The block's final "end;" may keep its semicolon inside the DO body.
        const QString body = join(t).trimmed();
        const QString tag = dollarTag(body);
        out.sql = QStringLiteral("DO ") + tag + QLatin1Char('\n') + body + QLatin1Char('\n') + tag;
        return out;
    }
    out.sql = join(t);
    return out;
}

} // namespace dialect
