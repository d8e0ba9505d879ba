#pragma once

// The statements of a car list, composed from their parts: the list statement with its
// network and sub-filter macros, the network clause, and the re-read of one row.

#include "workflow/assignment.h"

#include <QString>
#include <QStringList>

namespace carlist {

// The text macros of every list statement.
inline constexpr char SECURITY_MACRO[] = "Security";
inline constexpr char SUBFILTER_MACRO[] = "SubFilter";
// The condition that lets every row through.
QString allRows();

// "(network_id = %d or origin_network_id = %d)": the cars a network sees.
QString networkClause(qint32 networkId);
// "(network_id = %d)": the rows that a network owns (pools, vendors).
QString ownNetworkClause(qint32 networkId);

// The key of a list's row: the view's own key column and the dataset field that holds its
// value. In most lists both are ID; in the checks and invoices lists the field ID is the
// car's id, and the row's own id is CHECK_ID or INVOICE_ID (the view's ID).
struct RowKey
{
    QString column;
    QString field;
};

// A list statement: the select lines, the condition lines (holding the macros) and lines
// after the condition (an order by). The lines are the program's own.
class TListStatement
{
public:
    TListStatement() = default;
    TListStatement(QStringList select, QStringList where, QStringList tail = {});

    // The car lists' shape: "select * ", "from <view>", "where  :Security and :SubFilter".
    static TListStatement forView(const QString &view);

    const QStringList &select() const { return m_select; }
    const QStringList &where() const { return m_where; }
    const QStringList &tail() const { return m_tail; }
    bool isEmpty() const { return m_select.isEmpty(); }

    // The whole statement, lines joined with CR LF.
    QString text() const;

    // The statement that re-reads one row: the select lines, then a where line with the
    // network clause and the key compared with the bound parameter :row_key, then the
    // tail. The key column must be a plain name; anything else is refused.
    assignment::Statement rowStatement(const QString &networkClause, const QString &keyColumn,
                                       const QVariant &keyValue) const;

private:
    QStringList m_select;
    QStringList m_where;
    QStringList m_tail;
};

// True for a plain SQL name (letters, digits and underscores, not starting with a digit).
bool isPlainName(const QString &name);

}  // namespace carlist
