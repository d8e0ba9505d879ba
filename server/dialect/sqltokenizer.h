#pragma once

// Splits SQL text into tokens that keep their exact source text, so that rewriting can
// replace single tokens and join the rest back unchanged.

#include <QList>
#include <QString>

namespace dialect {

struct Token
{
    enum Kind {
        Word,         // identifier or keyword, unquoted
        QuotedName,   // "identifier"
        String,       // 'text' (also E'..', N'..'); text keeps the quotes
        DollarString, // $tag$ ... $tag$
        Number,
        Parameter,    // :name; text keeps the colon
        Operator,     // punctuation and operators: ( ) , ; . = <> <= >= != || :: := + - * / ...
        End
    };

    Kind kind = End;
    QString text;
    QString lead; // whitespace and comments before the token, kept as they were

    bool isWord(QLatin1String word) const { return kind == Word && text.compare(word, Qt::CaseInsensitive) == 0; }
    bool isOp(QLatin1String op) const { return kind == Operator && text == op; }
};

using Tokens = QList<Token>;

// Tokenizes sql. The last token is always an End token that carries trailing whitespace.
// Throws RewriteError for an unterminated literal, quoted name or comment.
Tokens tokenize(const QString &sql);

// Joins tokens back into text: lead + text of each.
QString join(const Tokens &tokens);

} // namespace dialect
