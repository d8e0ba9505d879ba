/*
 * Keeps a statement's named parameters, each typed from its value unless a type is given, and
 * finds ":name" placeholders in SQL text. Lookups ignore case and add returns an existing entry,
 * so a name has one parameter however it is spelled.
 */
#include "platform/net/params.h"

#include "platform/net/transport.h"

#include <QDateTime>

namespace net {

// Unknown variant types also give Null, which setValue takes as nothing to infer.
FieldType fieldTypeOf(const QVariant &value)
{
    if (value.isNull())
        return FieldType::Null;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QString:
    case QMetaType::QChar:
        return FieldType::Text;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Bytes;
    default:
        return FieldType::Null;
    }
}

// A repeated name keeps one entry: the later value replaces the earlier, while the earlier type
// stays unless it was Null.
Params::Params(std::initializer_list<Param> list)
{
    for (const Param &p : list) {
        Param &mine = add(p.name, p.type, p.dir);
        mine.value = p.value;
        if (mine.type == FieldType::Null)
            mine.type = fieldTypeOf(p.value);
    }
}

Param *Params::find(QStringView name)
{
    for (Param &p : m_items)
        if (name.compare(p.name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param *Params::find(QStringView name) const
{
    return const_cast<Params *>(this)->find(name);
}

Param &Params::byName(QStringView name)
{
    if (Param *p = find(name))
        return *p;
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

const Param &Params::byName(QStringView name) const
{
    return const_cast<Params *>(this)->byName(name);
}

// For an existing name the type and dir given here are ignored.
Param &Params::add(const QString &name, FieldType type, ParamDirection dir)
{
    if (Param *p = find(name))
        return *p;
    m_items.append(Param{name, type, QVariant(), dir});
    return m_items.last();
}

// For a Decimal parameter, setValue("p", "12.50") infers Text but the type stays Decimal; a null
// or unknown value leaves the type unchanged.
void Params::setValue(const QString &name, const QVariant &value, FieldType type)
{
    Param &p = add(name);
    p.value = value;
    if (type != FieldType::Null) {
        p.type = type;
        return;
    }
    const FieldType inferred = fieldTypeOf(value);
    // A decimal parameter stays decimal when given its text or a number.
    const bool keepDecimal = p.type == FieldType::Decimal
        && (inferred == FieldType::Text || inferred == FieldType::Integer
            || inferred == FieldType::Float);
    if (inferred != FieldType::Null && !keepDecimal)
        p.type = inferred;
}

void Params::setInteger(const QString &name, const QVariant &value)
{
    // A non-numeric value converts to 0; a null one is stored as an invalid QVariant typed
    // Integer.
    setValue(name, value.isNull() ? QVariant() : QVariant(value.toLongLong()), FieldType::Integer);
}

void Params::setText(const QString &name, const QVariant &value)
{
    setValue(name, value.isNull() ? QVariant() : QVariant(value.toString()), FieldType::Text);
}

QVariant Params::value(QStringView name) const
{
    const Param *p = find(name);
    return p ? p->value : QVariant();
}

void Params::remove(QStringView name)
{
    m_items.removeIf([&](const Param &p) { return name.compare(p.name, Qt::CaseInsensitive) == 0; });
}

QStringList Params::names() const
{
    QStringList out;
    for (const Param &p : m_items)
        out << p.name;
    return out;
}

// "select :id, a::int from t -- :x" gives one name, id, starting at the colon at 7 with length 3.
// An unclosed quote or block comment runs to the end.
QList<SqlName> scanSqlNames(const QString &sql)
{
    QList<SqlName> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text or name; a doubled quote stays inside.
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && (sql[i + 1] == u':' || sql[i + 1] == u'=')) {
                i += 2;
                continue;
            }
            // A colon right after another colon, such as the third of ":::", belongs to a cast.
            if (i > 0 && sql[i - 1] == u':') {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // A colon followed by no name character, or by a digit as in an unquoted 10:30, gives
            // no name.
            if (j > i + 1 && !sql[i + 1].isDigit())
                out.append(SqlName{i, j - i, sql.mid(i + 1, j - i - 1)});
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace net
