/*
 * Decides whether a row changed in the database since a client read it, by comparing values that
 * may arrive with different wire types. sameStoredValue picks a comparison by the stored type:
 * numbers by canonical text, or with a relative tolerance when either is a float. changedSinceRead
 * applies this column by column to a freshly read row, and refuseChangedSinceRead turns a
 * non-empty result into a Conflict error.
 */
#include "server/applycheck.h"

#include "server/catalogue.h"
#include "server/typemap.h"

#include <cmath>

namespace {

bool isEmpty(const wire::Value &v)
{
    return v.isNull() || (v.type() == wire::FieldType::Text && v.toText().isEmpty());
}

// A number's text without sign noise, leading or trailing zeros: "+007.50" -> "7.5".
QString canonicalNumber(QString text)
{
    // Example "-0.00": the sign is removed, whole stays "0", fraction "00" is chopped to empty,
    // and the result "0" drops the minus.
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    qsizetype point = text.indexOf(u'.');
    QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    // Any non-digit, such as an exponent or a separator, gives an empty string, which sameNumber
    // never counts as equal.
    for (const QChar c : QString(whole + fraction))
        if (!c.isDigit())
            return {};
    // At least one digit is kept, so "000" becomes "0".
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    // ".5" leaves whole empty, and it becomes "0.5".
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString out = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    // This makes "-0" and "0" compare equal.
    if (negative && out != QLatin1String("0"))
        out.prepend(u'-');
    return out;
}

bool sameNumber(const wire::Value &stored, const wire::Value &heldByClient)
{
    using wire::FieldType;
    // Booleans are written as 1 and 0.
    const wire::Value client = heldByClient.type() == FieldType::Boolean
                                   ? wire::Value(qint64(heldByClient.toBool()))
                                   : heldByClient;
    // Two floats are equal within 1e-12 of the larger magnitude, so 0.1+0.2 matches 0.3. Two zeros
    // match at zero tolerance, and a failed conversion never matches.
    if (stored.type() == FieldType::Float || client.type() == FieldType::Float) {
        bool a = false, b = false;
        const double x = stored.toDouble(&a);
        const double y = client.toDouble(&b);
        return a && b && std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    // Integer 7 and decimal "7.00" both become "7" and match; "7.5" and "7" do not.
    const QString x = canonicalNumber(stored.toText());
    return !x.isEmpty() && x == canonicalNumber(client.toText());
}

} // namespace

bool sameStoredValue(const wire::Value &stored, const wire::Value &client)
{
    using wire::FieldType;
    // An empty value matches only another empty one.
    if (isEmpty(stored) || isEmpty(client))
        return isEmpty(stored) && isEmpty(client);
    switch (stored.type()) {
    case FieldType::Integer:
    case FieldType::Decimal:
    case FieldType::Float:
        return sameNumber(stored, client);
    case FieldType::DateTime: {
        // The client may hold a date-time as text; text that does not parse never matches.
        const QDateTime held = client.type() == FieldType::DateTime
                                   ? client.toDateTime()
                                   : wire::parseDateTime(client.toText());
        return held.isValid() && stored.toDateTime() == held;
    }
    case FieldType::Boolean:
        // A stored true compares as 1 against a numeric client value.
        return client.type() == FieldType::Boolean ? stored.toBool() == client.toBool()
                                                   : sameNumber(wire::Value(qint64(stored.toBool())), client);
    case FieldType::Bytes:
        return stored.toBytes() == client.toBytes();
    default:
        return stored.toText() == client.toText();
    }
}

QStringList changedSinceRead(const PGresult *current, const wire::Apply &apply)
{
    QStringList changed;
    // A row that is gone yields no conflict here.
    if (PQntuples(current) < 1)
        return changed;
    // The loop stops at the shorter of apply.old and current's columns.
    for (int i = 0; i < apply.old.size() && i < PQnfields(current); ++i) {
        const wire::Param &read = apply.old.at(i);
        const wire::Value stored = valueOfCell(current, 0, i);
        if (sameStoredValue(stored, read.value))
            continue;
        // The lookup is case-insensitive. A stored value equal to what is being written loses
        // nothing, so it is not a conflict.
        const wire::Param *written = wire::findParam(apply.changes, read.name);
        if (written && sameStoredValue(stored, written->value))
            continue;
        changed << read.name.toUpper();
    }
    return changed;
}

void refuseChangedSinceRead(const PGresult *current, const wire::Apply &apply)
{
    const QStringList changed = changedSinceRead(current, apply);
    if (changed.isEmpty())
        return;
    // Two fields A and B give "Another user changed fields since it was read: A, B. Nothing was
    // saved."
    throw RequestError(wire::ErrorCode::Conflict,
                       QStringLiteral("Another user changed %1 since it was read: %2. Nothing was saved.")
                           .arg(changed.size() == 1 ? QStringLiteral("a field") : QStringLiteral("fields"),
                                changed.join(QStringLiteral(", "))));
}
