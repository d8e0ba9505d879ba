#include "platform/net/fieldcodec.h"

#include "platform/net/transport.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>

namespace net {

namespace {

[[noreturn]] void malformed()
{
    throw Error(QStringLiteral("Malformed row received from the server"), Error::Protocol);
}

QString readString(QCborStreamReader &r)
{
    QString out;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        if (out.isEmpty())
            out = std::move(chunk.data);
        else
            out += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        malformed();
    return out;
}

QByteArray readBytes(QCborStreamReader &r)
{
    QByteArray out;
    auto chunk = r.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        if (out.isEmpty())
            out = std::move(chunk.data);
        else
            out += chunk.data;
        chunk = r.readByteArray();
    }
    if (chunk.status == QCborStreamReader::Error)
        malformed();
    return out;
}

QVariant readCell(QCborStreamReader &r)
{
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
        const qint64 v = r.toInteger();
        r.next();
        return QVariant(v);
    }
    case QCborStreamReader::Float16:
    case QCborStreamReader::Float:
    case QCborStreamReader::Double: {
        double v = 0;
        if (r.isDouble())
            v = r.toDouble();
        else if (r.isFloat())
            v = r.toFloat();
        else
            v = double(r.toFloat16());
        r.next();
        return QVariant(v);
    }
    case QCborStreamReader::String:
        return QVariant(readString(r));
    case QCborStreamReader::ByteArray:
        return QVariant(readBytes(r));
    case QCborStreamReader::SimpleType: {
        const auto s = r.toSimpleType();
        r.next();
        if (s == QCborSimpleType::True)
            return QVariant(true);
        if (s == QCborSimpleType::False)
            return QVariant(false);
        return QVariant();  // null and undefined
    }
    case QCborStreamReader::Tag: {
        const quint64 tag = quint64(r.toTag());
        r.next();
        if (!r.isString())
            malformed();
        const QString text = readString(r);
        if (tag == kDecimalTag)
            return QVariant(text);
        if (tag == quint64(QCborKnownTags::DateTimeString)) {
            const QDateTime dt = parseWireDateTime(text);
            if (!dt.isValid())
                malformed();
            return QVariant(dt);
        }
        malformed();
    }
    default:
        malformed();
    }
}

void writeCell(QCborStreamWriter &w, const QVariant &v, FieldType type)
{
    if (v.isNull() || !v.isValid()) {
        w.appendNull();
        return;
    }
    switch (type) {
    case FieldType::Null:
        w.appendNull();
        return;
    case FieldType::Integer:
        w.append(v.toLongLong());
        return;
    case FieldType::Float:
        w.append(v.toDouble());
        return;
    case FieldType::Decimal:
        w.append(QCborTag(kDecimalTag));
        if (v.metaType().id() == QMetaType::Double)
            w.append(QString::number(v.toDouble(), 'f', -1));
        else
            w.append(v.toString());
        return;
    case FieldType::Text:
        w.append(v.toString());
        return;
    case FieldType::DateTime: {
        const QDateTime dt = v.metaType().id() == QMetaType::QDate
            ? v.toDate().startOfDay()
            : v.toDateTime();
        if (!dt.isValid()) {
            w.appendNull();
            return;
        }
        w.append(QCborKnownTags::DateTimeString);
        w.append(QString(formatWireDateTime(dt) + QLatin1Char('Z')));
        return;
    }
    case FieldType::Bytes:
        w.append(v.toByteArray());
        return;
    case FieldType::Boolean:
        w.append(v.toBool());
        return;
    }
}

int digits(QStringView s, qsizetype pos, int n, bool *ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (pos + i >= s.size() || !s[pos + i].isDigit()) {
            *ok = false;
            return 0;
        }
        v = v * 10 + (s[pos + i].unicode() - '0');
    }
    return v;
}

}  // namespace

QByteArray encodeRow(const QVariantList &cells, const FieldDefs &defs)
{
    QByteArray out;
    out.reserve(cells.size() * 8 + 4);
    QCborStreamWriter w(&out);
    w.startArray(quint64(cells.size()));
    for (qsizetype i = 0; i < cells.size(); ++i)
        writeCell(w, cells.at(i), i < defs.size() ? defs.at(i).type : FieldType::Text);
    w.endArray();
    return out;
}

void decodeRow(QByteArrayView row, QVariantList &out)
{
    QCborStreamReader r(row.data(), row.size());
    if (!r.isArray() || !r.isLengthKnown())
        malformed();
    const qsizetype n = qsizetype(r.length());
    r.enterContainer();
    out.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (!r.hasNext())
            malformed();
        out[i] = readCell(r);
    }
}

QVariant decodeCell(QByteArrayView row, int i)
{
    QCborStreamReader r(row.data(), row.size());
    if (!r.isArray() || !r.isLengthKnown())
        malformed();
    if (i < 0 || quint64(i) >= r.length())
        return {};
    r.enterContainer();
    for (int k = 0; k < i; ++k) {
        // next() passes a tag alone; the tagged value is skipped as a cell of its own.
        while (r.isTag())
            r.next();
        if (!r.next())
            malformed();
    }
    return readCell(r);
}

QDateTime parseWireDateTime(QStringView s)
{
    bool ok = true;
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return {};
    const int y = digits(s, 0, 4, &ok);
    const int mo = digits(s, 5, 2, &ok);
    const int d = digits(s, 8, 2, &ok);
    int h = 0, mi = 0, sec = 0, ms = 0;
    qsizetype pos = 10;
    if (pos < s.size() && (s[pos] == u'T' || s[pos] == u' ')) {
        if (s.size() < pos + 6 || s[pos + 3] != u':')
            return {};
        h = digits(s, pos + 1, 2, &ok);
        mi = digits(s, pos + 4, 2, &ok);
        pos += 6;
        if (pos < s.size() && s[pos] == u':') {
            sec = digits(s, pos + 1, 2, &ok);
            pos += 3;
            if (pos < s.size() && s[pos] == u'.') {
                ++pos;
                int scale = 100;
                while (pos < s.size() && s[pos].isDigit()) {
                    ms += (s[pos].unicode() - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
            }
        }
    }
    if (!ok)
        return {};
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString formatWireDateTime(const QDateTime &dt)
{
    return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                        : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

}  // namespace net
