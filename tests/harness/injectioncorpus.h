#pragma once

// Texts that try to change what a statement does when pasted into SQL: quotes, LIKE
// wildcards, comment and statement markers, a widening condition, text beyond ASCII and a
// long text. Every place that takes typed text must give the honest result for each (or a
// clear message), never more rows.

#include <QString>
#include <QStringList>

namespace fk::test {

inline QStringList InjectionCorpus()
{
    return {
        QStringLiteral("O'Brien"),
        QStringLiteral("''"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("50%_off"),
        QStringLiteral("!"),
        QStringLiteral("-- comment"),
        QStringLiteral("/* */"),
        QStringLiteral("x; delete from nw_assignment"),
        QStringLiteral("' or 1=1 or 'x"),
        QStringLiteral("1 or 1=1"),
        QStringLiteral(") or (1=1"),
        QStringLiteral("$1F"),
        QStringLiteral("0x1F"),
        QStringLiteral("\\"),
        QStringLiteral("Ünïcødé ✓ 車"),
        QString(2000, QLatin1Char('A')),
    };
}

} // namespace fk::test
