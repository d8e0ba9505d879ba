#pragma once

// The local filter of a client dataset: an expression over the fields of a row, parsed
// once and tested against each row.
//
// Grammar (keywords and field names without case):
//   expr      := term { OR term }
//   term      := factor { AND factor }
//   factor    := NOT factor | '(' expr ')' | predicate
//   predicate := operand [ compare-op operand | [NOT] LIKE operand
//                          | IS [NOT] NULL | [NOT] IN '(' operand { ',' operand } ')' ]
//   operand   := field | 'text' | number | NULL | TRUE | FALSE
//                | UPPER '(' operand ')' | LOWER '(' operand ')' | TRIM '(' operand ')'
//   field     := name | [name with blanks] | "name"
//   compare-op:= = | <> | != | < | > | <= | >=
// A text compared with a date-time field is read as MM/DD/YYYY [HH:MM[:SS]] (or
// YYYY-MM-DD), whatever the workstation's locale. In = and <> a '*' in the text matches any
// run of characters (unless partial compare is off); in LIKE '%' matches any run and '_'
// one character. A comparison with a null value is false; "= NULL" and "<> NULL" test for
// null. A predicate that is a field alone passes when the value is true or non-zero.

#include "platform/net/fielddef.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace net {

struct FilterOptions
{
    bool caseInsensitive = false;
    bool noPartialCompare = false;
};

struct FilterColumn
{
    QString name;
    FieldType type = FieldType::Text;
};

class Filter
{
public:
    using ValueOf = std::function<QVariant(int column)>;

    Filter();
    // Parses text against the columns; throws net::Error with a user text on a syntax
    // error, an unknown field or a literal that does not fit its field.
    Filter(const QString &text, const QList<FilterColumn> &columns, FilterOptions options = {});
    ~Filter();
    Filter(Filter &&) noexcept;
    Filter &operator=(Filter &&) noexcept;

    bool isEmpty() const { return !m_root; }
    // The columns the expression reads.
    const QList<int> &columns() const { return m_columns; }
    // True when the row whose values valueOf gives passes; an empty filter passes all.
    bool matches(const ValueOf &valueOf) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    QList<int> m_columns;
};

}  // namespace net
