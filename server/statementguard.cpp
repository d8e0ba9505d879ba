/*
 * Tokenizes a client's SQL and walks the tokens once, throwing RequestError at the first explicit
 * LOCK statement, role statement or change of the timeout settings it meets. A dollar-quoted body
 * is tokenized again and walked one level deeper, so the same rules hold inside DO blocks and
 * function bodies. Keywords are matched only as word tokens, so the same words inside string
 * literals pass.
 */
#include "server/statementguard.h"

#include "server/catalogue.h"
#include "server/dialect/rewriter.h"
#include "server/dialect/sqltokenizer.h"

namespace {

using dialect::Token;
using dialect::Tokens;

// Names compare in lower case, so STATEMENT_TIMEOUT or Lock_Timeout are caught too.
bool isTimeoutSetting(const QString &name)
{
    static const QStringList names = {QStringLiteral("statement_timeout"), QStringLiteral("lock_timeout"),
                                      QStringLiteral("idle_in_transaction_session_timeout")};
    return names.contains(name.toLower());
}

// True when token i starts a statement: first of all, or after ";" or a block keyword.
bool startsStatement(const Tokens &t, qsizetype i)
{
    // LOCK counts only where a statement begins, so a column or alias named lock, as in "select
    // lock from t", passes; begin, then, else and loop cover statements inside procedural blocks,
    // e.g. "BEGIN LOCK TABLE t; END".
    if (i == 0)
        return true;
    const Token &prev = t[i - 1];
    return prev.isOp(QLatin1String(";")) || prev.isWord(QLatin1String("begin"))
           || prev.isWord(QLatin1String("then")) || prev.isWord(QLatin1String("else"))
           || prev.isWord(QLatin1String("loop"));
}

[[noreturn]] void refuse(const QString &text)
{
    throw RequestError(wire::ErrorCode::Denied, text);
}

void checkTokens(const Tokens &t, int depth)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        const Token &tok = t[i];
        if (tok.kind == Token::DollarString && depth < 4) {
            // $tag$ body $tag$: the body of a DO block or function is code.
            const qsizetype open = tok.text.indexOf(u'$', 1);
            // For $a$ lock t $a$ (14 characters): open is 2, the body starts at 3, and searching
            // back from index 12 skips the last $ and finds the closing tag's first $ at 11, so "
            // lock t " is checked.
            const qsizetype bodyStart = open + 1;
            const qsizetype bodyEnd = tok.text.lastIndexOf(u'$', tok.text.size() - 2);
            // open > 0 needs a second $ in the opening tag; bodyEnd > bodyStart skips an empty
            // body such as $$$$.
            if (open > 0 && bodyEnd > bodyStart) {
                try {
                    checkTokens(dialect::tokenize(tok.text.mid(bodyStart, bodyEnd - bodyStart)), depth + 1);
                } catch (const dialect::RewriteError &) {
                    // Not SQL text: a literal.
                }
            }
            // Once depth reaches 4, a dollar-quoted token is passed over like any other literal.
            continue;
        }
        if (tok.kind != Token::Word)
            continue;
        const Token *next = i + 1 < t.size() ? &t[i + 1] : nullptr;
        const Token *after = i + 2 < t.size() ? &t[i + 2] : nullptr;
        // LOCK must be followed by some token other than End or ";".
        if (tok.isWord(QLatin1String("lock")) && startsStatement(t, i) && next && next->kind != Token::End
            && !next->isOp(QLatin1String(";")))
            refuse(QStringLiteral("Explicit table locks (LOCK) are not allowed"));
        // This pair is refused wherever it stands, not only at the start of a statement.
        if ((tok.isWord(QLatin1String("alter")) || tok.isWord(QLatin1String("create"))
             || tok.isWord(QLatin1String("drop")))
            && next
            && (next->isWord(QLatin1String("role")) || next->isWord(QLatin1String("user"))
                || next->isWord(QLatin1String("group"))))
            refuse(QStringLiteral("Statements that create, change or drop database roles are not allowed"));
        if (tok.isWord(QLatin1String("set")) || tok.isWord(QLatin1String("reset"))) {
            const Token *name = next;
            // SET SESSION x and SET LOCAL x name their setting one token later.
            if (name && (name->isWord(QLatin1String("session")) || name->isWord(QLatin1String("local"))))
                name = after;
            // A quoted name keeps its double quotes, so size > 2 means at least one character
            // inside, and mid strips them: "lock_timeout" in quotes becomes lock_timeout.
            const bool quoted = name && name->kind == Token::QuotedName && name->text.size() > 2;
            // RESET ALL is refused as well, since it would also reset the timeouts the server set.
            if (name &&
                ((name->kind == Token::Word && isTimeoutSetting(name->text)) ||
                 (quoted && isTimeoutSetting(name->text.mid(1, name->text.size() - 2))) ||
                 (tok.isWord(QLatin1String("reset")) && name->isWord(QLatin1String("all")))))
                refuse(QStringLiteral("The statement and lock time-outs are set by the server"));
        }
        // Only a string literal as set_config's first argument is matched; its quotes are stripped
        // the same way.
        if (tok.isWord(QLatin1String("set_config")) && next && next->isOp(QLatin1String("(")) && after
            && after->kind == Token::String && isTimeoutSetting(after->text.mid(1, after->text.size() - 2)))
            refuse(QStringLiteral("The statement and lock time-outs are set by the server"));
    }
}

}  // namespace

void checkClientStatement(const QString &sql)
{
    Tokens tokens;
    // Text the tokenizer cannot read is an Sql error, not Denied.
    try {
        tokens = dialect::tokenize(sql);
    } catch (const dialect::RewriteError &e) {
        throw RequestError(wire::ErrorCode::Sql, QString::fromUtf8(e.what()));
    }
    checkTokens(tokens, 0);
}
