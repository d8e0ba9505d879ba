/*
 * Builds the SQL text of the car lists. Fixed clauses give all rows, the rows a network sees and
 * the rows it owns. TListStatement keeps a statement as select, condition and tail lines and joins
 * them with CR LF. rowStatement reuses the select and tail lines around a keyed condition to
 * re-read one row.
 */
#include "workflow/carlistsql.h"

#include "workflow/workflowerror.h"

#include <QRegularExpression>

namespace carlist {

namespace {
const QString kLineBreak = QStringLiteral("\r\n");
}

QString allRows()
{
    return QStringLiteral("(1=1)");
}

QString networkClause(qint32 networkId)
{
    // The one id fills both placeholders: 7 gives "(network_id = 7 or origin_network_id = 7)".
    return QStringLiteral("(network_id = %1 or origin_network_id = %1)").arg(networkId);
}

QString ownNetworkClause(qint32 networkId)
{
    return QStringLiteral("(network_id = %1)").arg(networkId);
}

bool isPlainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

TListStatement::TListStatement(QStringList select, QStringList where, QStringList tail)
    : m_select(std::move(select)), m_where(std::move(where)), m_tail(std::move(tail))
{
}

TListStatement TListStatement::forView(const QString &view)
{
    return TListStatement({QStringLiteral("select * "), QStringLiteral("from ") + view},
                          {QStringLiteral("where  :Security and :SubFilter")});
}

QString TListStatement::text() const
{
    return (m_select + m_where + m_tail).join(kLineBreak);
}

assignment::Statement TListStatement::rowStatement(const QString &networkClause,
                                                   const QString &keyColumn,
                                                   const QVariant &keyValue) const
{
    // The key column is pasted into the SQL text while the key value goes in as the :row_key
    // parameter, so only names that pass isPlainName are let through.
    if (!isPlainName(keyColumn))
        throw workflow::UserError(QStringLiteral("Invalid key column %1").arg(keyColumn));
    if (m_select.isEmpty())
        throw workflow::UserError(QStringLiteral("The list has no statement"));
    QString condition = keyColumn + QStringLiteral(" = :row_key");
    if (!networkClause.isEmpty())
        condition = networkClause + QStringLiteral(" and (") + condition + QLatin1Char(')');
    assignment::Statement st;
    st.sql = (m_select + QStringList{QStringLiteral("where ") + condition} + m_tail).join(kLineBreak);
    st.params.setValue(QStringLiteral("row_key"), keyValue);
    return st;
}

}  // namespace carlist
