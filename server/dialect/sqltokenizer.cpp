/*
 * Splits SQL text into tokens (words, numbers, string literals, quoted names, dollar-quoted text,
 * :name parameters and operators), and attaches to each token the whitespace and comments before
 * it as its lead. Because every character lands in exactly one lead or text, join gives back the
 * original text for any input tokenize accepts; edited token texts come out in place. A final End
 * token holds trailing whitespace. Unterminated comments, literals, quoted names and dollar-quoted
 * text throw RewriteError.
 */
#include "sqltokenizer.h"

#include "rewriter.h"

namespace dialect {

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    // Besides letters, digits and underscore, $ and # continue a name, so a$b#c is one Word token;
    // neither can start one.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

} // namespace

Tokens tokenize(const QString &sql)
{
    Tokens tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    QString lead;

    // Hands over the lead gathered so far and clears it, so each run of whitespace and comments is
    // attached to exactly one following token.
    auto push = [&](Token::Kind kind, qsizetype from, qsizetype to) {
        tokens.append(Token{kind, sql.mid(from, to - from), lead});
        lead.clear();
    };

    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();

        if (c.isSpace()) {
            lead += c;
            ++i;
            continue;
        }
        // The comment stops before the newline, which the next pass adds to lead as whitespace;
        // with no newline it runs to the end of the text.
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = eol < 0 ? n : eol;
            lead += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                throw RewriteError("Unterminated comment in SQL text");
            lead += sql.mid(i, close + 2 - i);
            i = close + 2;
            continue;
        }
        // String literals, with an optional E or N prefix; '' inside is a quote.
        const bool prefixed = (c == QLatin1Char('E') || c == QLatin1Char('e') || c == QLatin1Char('N')
                               || c == QLatin1Char('n'))
                              && next == QLatin1Char('\'');
        if (c == QLatin1Char('\'') || prefixed) {
            const qsizetype start = i;
            // Only an E prefix makes backslash an escape, so E'it\'s' is one literal; plain and N
            // literals close on a single quote. A backslash skips the next character unchecked,
            // and a trailing one leaves the literal unclosed.
            const bool backslashEscapes = prefixed && (c == QLatin1Char('E') || c == QLatin1Char('e'));
            i += prefixed ? 2 : 1;
            bool closed = false;
            while (i < n) {
                const QChar d = sql.at(i);
                if (backslashEscapes && d == QLatin1Char('\\')) {
                    i += 2;
                    continue;
                }
                if (d == QLatin1Char('\'')) {
                    // A doubled quote stays inside the literal: 'a''b' is one String token of six
                    // characters.
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed)
                throw RewriteError("Unterminated string literal in SQL text");
            push(Token::String, start, i);
            continue;
        }
        if (c == QLatin1Char('"')) {
            const qsizetype start = i++;
            bool closed = false;
            while (i < n) {
                if (sql.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed)
                throw RewriteError("Unterminated quoted name in SQL text");
            push(Token::QuotedName, start, i);
            continue;
        }
        // Dollar-quoted text: $$...$$ or $tag$...$tag$.
        if (c == QLatin1Char('$') && (next == QLatin1Char('$') || isWordStart(next))) {
            qsizetype tagEnd = i + 1;
            while (tagEnd < n && sql.at(tagEnd) != QLatin1Char('$') && isWordChar(sql.at(tagEnd)))
                ++tagEnd;
            if (tagEnd < n && sql.at(tagEnd) == QLatin1Char('$')) {
                const QString tag = sql.mid(i, tagEnd + 1 - i);
                const qsizetype close = sql.indexOf(tag, tagEnd + 1);
                if (close < 0)
                    throw RewriteError("Unterminated dollar-quoted text in SQL text");
                const qsizetype start = i;
                i = close + tag.size();
                push(Token::DollarString, start, i);
                continue;
            }
        }
        if (isWordStart(c)) {
            const qsizetype start = i++;
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            push(Token::Word, start, i);
            continue;
        }
        // Digits and dots are taken greedily. An exponent is taken only when a digit follows e and
        // an optional sign: 1.5e-3 is one Number, but 2e gives Number 2 then Word e.
        if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
            const qsizetype start = i++;
            while (i < n && (sql.at(i).isDigit() || sql.at(i) == QLatin1Char('.')))
                ++i;
            if (i < n && (sql.at(i) == QLatin1Char('e') || sql.at(i) == QLatin1Char('E'))) {
                qsizetype j = i + 1;
                if (j < n && (sql.at(j) == QLatin1Char('+') || sql.at(j) == QLatin1Char('-')))
                    ++j;
                if (j < n && sql.at(j).isDigit()) {
                    i = j;
                    while (i < n && sql.at(i).isDigit())
                        ++i;
                }
            }
            push(Token::Number, start, i);
            continue;
        }
        // :: and := are operators. A parameter's text keeps its colon, and :1 is a parameter too.
        if (c == QLatin1Char(':')) {
            if (next == QLatin1Char(':') || next == QLatin1Char('=')) {
                push(Token::Operator, i, i + 2);
                i += 2;
                continue;
            }
            if (isWordStart(next) || next.isDigit()) {
                const qsizetype start = i++;
                while (i < n && isWordChar(sql.at(i)))
                    ++i;
                push(Token::Parameter, start, i);
                continue;
            }
            push(Token::Operator, i, i + 1);
            ++i;
            continue;
        }
        // Two-character operators are tried first, so || reaches the rewriter as one token. At the
        // last character mid returns one character and matches none.
        static const QLatin1String twoChar[] = {QLatin1String("<>"), QLatin1String("<="), QLatin1String(">="),
                                                QLatin1String("!="), QLatin1String("^="), QLatin1String("||"),
                                                QLatin1String("=>")};
        bool matched = false;
        for (const QLatin1String &op : twoChar) {
            if (sql.mid(i, 2) == op) {
                push(Token::Operator, i, i + 2);
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        push(Token::Operator, i, i + 1);
        ++i;
    }
    // The End token is always present, even for empty input, and keeps trailing whitespace for
    // join.
    tokens.append(Token{Token::End, QString(), lead});
    return tokens;
}

QString join(const Tokens &tokens)
{
    QString out;
    for (const Token &t : tokens) {
        out += t.lead;
        out += t.text;
    }
    return out;
}

} // namespace dialect
