#include "platform/net/params.h"

#include "platform/net/transport.h"

#include <QDateTime>

namespace net {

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

Param &Params::add(const QString &name, FieldType type, ParamDirection dir)
{
    if (Param *p = find(name))
        return *p;
    m_items.append(Param{name, type, QVariant(), dir});
    return m_items.last();
}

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

}  // namespace net
