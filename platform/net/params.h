#pragma once

// Named, typed parameters of a statement or a stored procedure call.

#include "platform/net/fielddef.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace net {

enum class ParamDirection : quint8 { In, Out, InOut };

// One named parameter. A decimal value is held as its text (QString) with type Decimal;
// a date-time as a QDateTime with the wall-clock fields of the database.
struct Param
{
    QString name;
    FieldType type = FieldType::Null;  // Null: taken from the value when it is set
    QVariant value;
    ParamDirection dir = ParamDirection::In;

    bool isNull() const { return value.isNull(); }
    friend bool operator==(const Param &, const Param &) = default;
};

// The wire type that fits a QVariant (Null for a null or unknown variant).
FieldType fieldTypeOf(const QVariant &value);

// A parameter list with access by name (case-insensitive). A name that occurs several
// times in the SQL text is one parameter with one value.
class Params
{
public:
    Params() = default;
    Params(std::initializer_list<Param> list);

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    void clear() { m_items.clear(); }

    const Param &at(qsizetype i) const { return m_items.at(i); }
    Param &operator[](qsizetype i) { return m_items[i]; }
    const Param &operator[](qsizetype i) const { return m_items[i]; }

    Param *find(QStringView name);
    const Param *find(QStringView name) const;
    bool contains(QStringView name) const { return find(name) != nullptr; }

    // The parameter called name; throws net::Error when there is none.
    Param &byName(QStringView name);
    const Param &byName(QStringView name) const;

    // Adds a parameter, or returns the one of that name already there.
    Param &add(const QString &name, FieldType type = FieldType::Null,
               ParamDirection dir = ParamDirection::In);
    // Sets the value of name (adding it when missing); the type follows the value
    // unless type is given.
    void setValue(const QString &name, const QVariant &value, FieldType type = FieldType::Null);
    // Sets name to value as an integer (or text) parameter; a null value stays a NULL of
    // that type.
    void setInteger(const QString &name, const QVariant &value);
    void setText(const QString &name, const QVariant &value);
    QVariant value(QStringView name) const;
    void remove(QStringView name);

    QStringList names() const;

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const Params &, const Params &) = default;

private:
    QList<Param> m_items;
};

// A ":name" of an SQL text: where it starts (at the colon), its length with the colon,
// and the name. Colons inside quoted texts, quoted names and comments, the "::" cast and
// the ":=" assignment are not names.
struct SqlName
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString name;
};
QList<SqlName> scanSqlNames(const QString &sql);

}  // namespace net
